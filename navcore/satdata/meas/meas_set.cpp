/*
 * Unpacks the epoch buffer's little-endian channel records into host-order structs and derives a
 * channel's tracking class from its status record. The unpackers read fixed byte offsets through
 * shared helpers, so the result does not depend on host byte order or buffer alignment. They check
 * no lengths or values; the caller must supply the full 36, 40 or 48 bytes.
 */
#include "satdata/meas/meas_set.h"

#include "solution/nav_math/channel_checks.h"

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  // Widen before shifting: a top byte of 0x80 or more shifted by 24 as int would not fit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t le32s(const uint8_t* p) { return static_cast<int32_t>(le32(p)); }

}  // namespace

void chan_status_from_bytes(const uint8_t b[36], chan_status_rec* r) {
  r->cn0 = b[0];
  r->lock_grade = b[1];
  r->sv = b[2];
  r->byte3 = b[3];
  r->byte4 = b[4];
  r->byte5 = b[5];
  r->meas_ok = b[6];
  r->lock_byte = b[7];
  r->track_state = le16(b + 8);
  r->track_flags = le16(b + 10);
  r->word12 = le16(b + 12);
  r->lock_ms_a = le16(b + 14);
  r->lock_ms_b = le16(b + 16);
  r->cont_ms = le16(b + 18);
  r->track_mode = static_cast<int16_t>(le16(b + 20));
  r->word22 = le16(b + 22);
  r->word24 = le16(b + 24);
  r->word26 = le16(b + 26);
  r->word28 = le16(b + 28);
  r->word30 = le16(b + 30);
  r->word32 = le32s(b + 32);
}

void chan_meas_from_bytes(const uint8_t b[40], chan_meas_rec* r) {
  r->byte0 = b[0];
  r->byte1 = b[1];
  r->code_frac = le16(b + 2);
  r->carrier_frac = le16(b + 4);
  r->word6 = le16(b + 6);
  r->word8 = le16(b + 8);
  r->word10 = le16(b + 10);
  r->word12 = le32s(b + 12);
  r->code_blocks = le32s(b + 16);
  r->code_chips = le32s(b + 20);
  r->word24 = static_cast<int16_t>(le16(b + 24));
  r->word26 = static_cast<int16_t>(le16(b + 26));
  r->doppler_q16 = le32s(b + 28);
  r->word32 = le32s(b + 32);
  r->carrier_cycles = le32s(b + 36);
}

void navmsg_words_from_bytes(const uint8_t b[48], navmsg_chan_words* w) {
  w->new_subframe = b[0];
  w->sv = b[1];
  w->subframe = b[2];
  w->spare = b[3];
  w->parity = le16(b + 4);
  w->spare2 = le16(b + 6);
  // Ten words fill bytes 8 to 47; the mask drops each one's top byte, leaving the 24 data bits.
  for (int k = 0; k < 10; ++k) w->words[k] = le32(b + 8 + 4 * k) & 0xFFFFFFu;
}

uint32_t meas_channel_class(const chan_status_rec& r) {
  // The tracking class of the channel checks, with the mode as its count:
  // 4 and 5 count as steady, any other non-zero mode as tracking.
  const int m = r.track_mode;
  track_channel ch{};
  ch.valid = r.sv != 0;
  // Map the mode before narrowing it: cast directly, 256 would become 0 and look idle, whereas
  // here it gives 1.
  ch.track_count = static_cast<uint8_t>(m == 0 ? 0 : (m == 4 || m == 5) ? m : 1);
  ch.status = r.track_state;
  return static_cast<uint32_t>(channel_track_class(&ch));
}
