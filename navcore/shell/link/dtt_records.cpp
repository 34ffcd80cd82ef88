/*
 * Turns the chip's data-transfer records into epochs for the engine. dt_decode_record files a
 * record in g_store and marks it as received, dt_build_epoch moves the marked records into
 * g_epoch, and dtt_take_epoch hands a finished buffer to the engine context and clears it. The
 * end-of-epoch record is what completes the buffer, so building may be repeated while an epoch is
 * still coming in. Chip information and acknowledgements live outside the epoch, in g_info and two
 * bit masks. This state is file-wide and unlocked, so callers must stay on one thread.
 */
#include "shell/link/dtt_records.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "satdata/geodesy.h"
#include "shell/link/chip_link.h"
#include "shell/link/chip_wire.h"
#include "shell/log/dbglog.h"
#include "shell/os/nmea_checksum.h"
#include "shell/os/osal.h"
#include "shell/engine/param.h"
#include "shell/host/port.h"
#include "shell/host/supl_link.h"
#include "solution/engine_ctx.h"

namespace cw = chip_wire;

namespace {

dtt_record_store g_store;
dtt_epoch_buffer g_epoch;
uint8_t g_info[DTT_INFO_SIZE];
// Bits from info_bit for information that has arrived, plus the group that a DT_KEEP record sets.
uint32_t g_info_mask = 0;
// Requests waiting for the chip's answer. The bits are set from outside through
// dtt_set_pending_word and cleared here as acknowledgements arrive.
uint16_t g_pending = 0;
uint16_t g_ack_value = 0;
uint8_t g_nav_index = 0;  // 0x2B records seen in this epoch
// 0 means no expectation; a mismatch with the tick that arrives is logged and has no other effect.
uint32_t g_expected_tick = 0;
// While set, the next end-of-epoch record first throws away what the store gathered before it.
bool g_wake_mark = false;
uint8_t g_cycle_flag = 0;
uint8_t g_data_flowing = 0;
uint8_t g_pos_aid[61];
bool g_pos_aid_present = false;
// While held, a new position record still reaches the store but does not replace the copy in
// g_pos_aid that a reader may be using.
bool g_pos_aid_hold = false;
uint8_t g_fix_status_option = 0;
uint16_t g_chan_words[DTT_CHANNELS];  // status word at 18 of each channel

// Places of the chip information sub-records: sub-type, size, offset.
struct InfoPlace {
  uint8_t sub;
  uint16_t size;
  uint16_t offset;
};
// Offsets into g_info, whose byte 0 is a separate mark. The places follow one another (1 + 14 =
// 15, 15 + 6 = 21) up to sub-type 16, which ends at 475; 17 starts at 483. A new entry must not
// overlap these, and the assertion below ties the last one to the array's end.
constexpr InfoPlace kInfo[] = {
    {12, 14, 1},   {11, 6, 15},   {10, 6, 21},  {9, 12, 27},  {7, 4, 39},
    {6, 6, 43},    {8, 4, 49},    {13, 392, 53}, {15, 4, 445}, {5, 2, 449},
    {4, 4, 451},   {19, 10, 455}, {16, 10, 465}, {17, 4, 483},
};
static_assert(483 + 4 == DTT_INFO_SIZE, "information record size");

const InfoPlace* info_place(uint8_t sub) {
  for (const InfoPlace& p : kInfo)
    if (p.sub == sub) return &p;
  return nullptr;
}

// The bits do not follow the sub-type numbers, so go through this mapping: sub-type 13 gives
// 0x1000, the bit 12 that dt_build_epoch tests. Sub-type 16 has no bit and is counted in g_info[0]
// instead.
uint32_t info_bit(uint8_t sub) {
  switch (sub) {
    case 4: return 0x1;
    case 5: return 0x2;
    case 6: return 0x4;
    case 7: return 0x8;
    case 8: return 0x10;
    case 9: return 0x20;
    case 10: return 0x40;
    case 11: return 0x80;
    case 12: return 0x100;
    case 13: return 0x1000;
    case 15: return 0x200;
    case 17: return 0x10000;
    case 19: return 0x8000;
    default: return 0;
  }
}

// Returns 0 when there is no engine context yet, which callers cannot tell from a real tick of 0.
uint32_t current_tick() {
  ruk_engine_ctx* c = Core_Get_Context();
  return c && c->tick ? c->tick->tick : 0;
}

void put16(uint8_t* p, uint16_t v) { cw::put16(p, v); }
// Low word first, unlike the two-word values on the wire. The value 0x00010002 arrives as 01 00 02
// 00 and is stored as 02 00 01 00, so 32-bit fields need get2w followed by put32 and cannot be
// copied as bytes.
void put32(uint8_t* p, uint32_t v) {
  cw::put16(p, static_cast<uint16_t>(v));
  cw::put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// The keep record has to outlive the epoch: while bit 11 of g_info_mask is set, a later receiver
// time record still looks at keep[12].
void clear_store_keep() {
  uint8_t keep[sizeof(g_store.keep)];
  std::memcpy(keep, g_store.keep, sizeof(keep));
  std::memset(&g_store, 0, sizeof(g_store));
  std::memcpy(g_store.keep, keep, sizeof(keep));
}

// Writes "\r\n", body, its checksum and "\r\n" to the NMEA output; with
// `to_peer` the sentence also goes, scrambled, to the SUPL peer.
void write_system_sentence(const char* body, bool to_peer = false) {
  char s[32];
  std::snprintf(s, sizeof(s), "%s", body);
  nmea_append_checksum(s, sizeof(s));  // appends "*hh\r\n"
  char line[40];
  int n = std::snprintf(line, sizeof(line), "\r\n%s", s);
  if (n > 0) ruk_nmea_out(line, static_cast<size_t>(n));
  if (to_peer) supl_send_sentence(s);
}

// Rearranges a 0x29 record into the byte layouts that chan_status_from_bytes and
// chan_meas_from_bytes read later. 16-bit fields have the same byte order on both sides and are
// copied directly; 32-bit ones need their words swapped. Bytes not written here, such as status 12
// and 13, keep what the buffer clear left.
void channel_convert(int c, const uint8_t* w) {
  uint8_t* s = g_epoch.status[c];
  uint8_t* m = g_epoch.meas[c];
  s[0] = w[2];
  s[1] = w[5];
  s[2] = w[1];
  s[3] = w[3];
  s[4] = w[3];
  s[5] = w[4];
  s[6] = w[6];
  s[7] = w[45];
  std::memcpy(s + 8, w + 7, 2);
  std::memcpy(s + 10, w + 9, 2);
  std::memcpy(s + 14, w + 12, 2);
  std::memcpy(s + 16, w + 14, 2);
  std::memcpy(s + 18, w + 16, 2);
  g_chan_words[c] = cw::get16(w + 16);
  put16(s + 20, w[18]);
  std::memcpy(s + 22, w + 55, 2);
  put16(s + 24, 0);
  put16(s + 26, 0);
  put16(s + 28, 0);
  put32(s + 32, cw::get16(w + 47));
  m[1] = w[43];
  std::memcpy(m + 2, w + 29, 2);
  std::memcpy(m + 4, w + 39, 2);
  std::memcpy(m + 6, w + 41, 2);
  put16(m + 8, 0);
  // The cast through int16_t extends the sign: 0xFFFF has to become -1 in the 32-bit field, not
  // 65535.
  put32(m + 12, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(cw::get16(w + 19)))));
  put32(m + 16, cw::get2w(w + 21));
  put32(m + 20, cw::get2w(w + 25));
  std::memcpy(m + 24, w + 53, 2);
  put32(m + 28, cw::get2w(w + 31));
  put32(m + 32, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(cw::get16(w + 51)))));
  put32(m + 36, cw::get2w(w + 35));
}

// Appends `bits` bits of v (most significant first) at bit position *at.
void put_bits(uint8_t* out, size_t cap, size_t* at, uint32_t v, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    size_t byte = *at / 8;
    if (byte >= cap) return;
    uint8_t mask = static_cast<uint8_t>(0x80 >> (*at % 8));
    if ((v >> i) & 1) out[byte] |= mask;
    else out[byte] = static_cast<uint8_t>(out[byte] & ~mask);
    ++*at;
  }
}

void sbas_convert(dtt_sbas_slot* slot, const uint8_t* w) {
  uint8_t* s = slot->bytes;
  std::memset(s, 0, sizeof(slot->bytes));
  s[0] = 1;
  s[1] = 22;
  s[2] = w[4];
  s[3] = w[5];
  put32(s + 4, cw::get2w(w));
  s[8] = w[6];
  size_t at = 9 * 8;
  put_bits(s, sizeof(slot->bytes), &at, w[7] & 0x0F, 4);
  // After the leading 4 bits the words straddle byte borders: a nibble of 5 followed by the word
  // 0xABCD gives the bytes 5A BC and then D in the upper half of the next. The 4 + 13 x 16 = 212
  // bits start at byte 9 and end in the middle of byte 35.
  for (int i = 0; i < 13; ++i) put_bits(s, sizeof(slot->bytes), &at, cw::get16(w + 9 + 2 * i), 16);
}

// Moves the held SBAS record into the epoch's two message slots (a third
// one in an epoch is dropped).
void take_sbas_record() {
  dtt_epoch_buffer& e = g_epoch;
  dtt_record_store& s = g_store;
  if (!s.sbas_rx) return;
  if (e.sbas_count < 2) {
    sbas_convert(&e.sbas[e.sbas_count], s.sbas);
    if (e.sbas_count == 0) e.first_sbas_time = cw::get2w(s.sbas);
    e.sbas_present = 1;
    ++e.sbas_count;
  }
  s.sbas_rx = 0;
}

}  // namespace

// Returns 0 when the host's clock is unusable. The upper bound keeps the cast within int32_t: week
// 3550 starts at 2147040000 and still fits, week 3551 does not.
int32_t dt_gps_seconds_now() {
  ruk_utc_time t{};
  if (ruk_utc_now(&t) != 0 || t.year < 1980 || t.month < 1 || t.month > 12) return 0;
  int16_t week;
  double tow;
  gps_time_from_calendar(t.year, t.month, t.day, t.hour, t.minute, t.second, &week, &tow);
  double s = week * 604800.0 + tow;
  return s > 0 && s < 2147483647.0 ? static_cast<int32_t>(s) : 0;
}

// The host's time is taken when the record arrives, so a delay before it is decoded does not shift
// the epoch's arrival stamp.
void dt_arrival_hook(uint8_t record_type) {
  if (record_type == cw::DT_END_OF_EPOCH) link_set_epoch_arrival(dt_gps_seconds_now());
}

// Works in two passes: the first switch picks the destination and its size, or refuses the record
// with 0 before anything is copied; the second sets the received marks after the copy. A record
// shorter than its place leaves the remaining bytes as they were.
int dt_decode_record(uint8_t type, size_t length, uint8_t flags, const uint8_t* payload) {
  (void)flags;
  uint8_t* slot = nullptr;
  size_t size = 0;
  uint8_t channel = 0;
  uint8_t nav_slot = 0;
  const InfoPlace* info = nullptr;
  if (payload == nullptr) return 0;
  switch (type) {
    case cw::DT_TIME: slot = g_store.s14; size = sizeof(g_store.s14); break;
    case cw::DT_ACK:
    case cw::DT_ACK2: slot = g_store.ack; size = sizeof(g_store.ack); break;
    case cw::DT_RX_TIME: slot = g_store.rx_time; size = sizeof(g_store.rx_time); break;
    case cw::DT_CHANNEL:
      channel = length > 0 ? payload[0] : 0;
      if (channel >= DTT_CHANNELS) {
        rir_log(DBG_GPS, DBG_ERR, "OutOfCh", "%d,%d", 41, channel);
        return 0;
      }
      slot = g_store.channel[channel];
      size = sizeof(g_store.channel[0]);
      break;
    case cw::DT_CLOCK:
      // Navigation records carry no slot number and are placed in order of arrival, so the clock
      // record restarts the count for those that follow it.
      g_nav_index = 0;
      slot = g_store.clock;
      size = sizeof(g_store.clock);
      break;
    case cw::DT_NAV_WORDS:
      nav_slot = g_nav_index;
      // Records past the store's room are refused rather than written over
      // the next slot.
      if (nav_slot >= DTT_NAV_SLOTS) {
        rir_log(DBG_GPS, DBG_ERR, "OutOfCh", "%d,%d", 43, nav_slot);
        return 0;
      }
      g_nav_index = static_cast<uint8_t>(nav_slot + 1);
      slot = g_store.nav[nav_slot];
      size = sizeof(g_store.nav[0]);
      break;
    case cw::DT_END_OF_EPOCH: slot = g_store.eoe; size = sizeof(g_store.eoe); break;
    case cw::DT_SBAS:
      // The chip may send two messages in one epoch: the first is taken
      // before the second overwrites the record.
      take_sbas_record();
      slot = g_store.sbas;
      size = sizeof(g_store.sbas);
      break;
    case cw::DT_CHIP_INFO:
    case cw::DT_INFO16:
      // A register answer was taken by the chip input as it arrived.
      if (type == cw::DT_CHIP_INFO && length > 0 && payload[0] == cw::INFO_REG_REPLY) return 1;
      // Record 0x31 has no leading sub-type byte and gets the place of sub-type 16. For 0x2F the
      // sub-type is payload byte 0 and is stored along with the rest.
      info = info_place(type == cw::DT_INFO16 ? 16 : (length > 0 ? payload[0] : 0));
      if (info == nullptr) {
        rir_log(DBG_GPS, DBG_ERR, "UdefDtH", "%d,%02X", static_cast<int>(current_tick()), type);
        return 0;
      }
      slot = g_info + info->offset;
      size = info->size;
      break;
    case cw::DT_KEEP: slot = g_store.keep; size = sizeof(g_store.keep); break;
    case cw::DT_POS_AID: slot = g_store.s37; size = sizeof(g_store.s37); break;
    default:
      // These two types carry nothing to store and act on the slot counter alone. A skip leaves a
      // hole: after one navigation record and one skip, the next record goes to slot 2. Both are
      // still logged below and return 0.
      if (type == cw::DT_NAV_RESET) g_nav_index = 0;
      else if (type == cw::DT_NAV_SKIP && g_nav_index < 0xFF) ++g_nav_index;
      rir_log(DBG_GPS, DBG_ERR, "UdefCmd", "%d,%02X", static_cast<int>(current_tick()), type);
      return 0;
  }
  size_t n = length;
  if (n > size) {
    if (dbg_filter_pass(DBG_GPS, DBG_ERR))
      dbg_link_printf("RIR,ERR,DataSize,%d,MaxSize,%d\r\n", static_cast<int>(length),
                      static_cast<int>(size));
    // Clipping keeps an overlong record from running into the neighbouring place in the store.
    n = size;
  }
  if (type == cw::DT_END_OF_EPOCH && g_wake_mark) {
    write_system_sentence("$PKSN010,001", true);
    write_system_sentence("$PKSN010,002");
    rir_log(DBG_GPS, DBG_IF1, "FrstDtt", "%02X,%02x", g_store.channel_mask, g_store.nav_mask);
    // This must come before the copy below, or the end-of-epoch record that triggered it would be
    // wiped too. Unlike clear_store_keep it also drops the keep record. The slot pointer stays
    // valid, since only the contents change.
    std::memset(&g_store, 0, sizeof(g_store));
    g_wake_mark = false;
    g_expected_tick = 0;
    g_nav_index = 0;
  }
  std::memcpy(slot, payload, n);
  switch (type) {
    case cw::DT_TIME: g_store.time_rx = 1; break;
    case cw::DT_RX_TIME: g_store.rx_time_rx = 1; break;
    case cw::DT_CLOCK: g_store.clock_rx = 1; break;
    case cw::DT_END_OF_EPOCH: g_store.eoe_rx = 1; break;
    case cw::DT_SBAS: g_store.sbas_rx = 1; break;
    case cw::DT_CHANNEL: g_store.channel_mask |= 1u << channel; break;
    case cw::DT_NAV_WORDS: g_store.nav_mask |= 1u << nav_slot; break;
    case cw::DT_ACK: {
      g_store.ack_rx = 1;
      // An empty acknowledgement becomes 0xFF, which matches no request and clears nothing.
      uint8_t req = n > 0 ? payload[0] : 0xFF;
      static const struct { uint8_t req; uint16_t bits; } kAck[] = {
          {0, 1u << 0}, {1, 1u << 1}, {2, 1u << 2}, {4, 1u << 4}, {5, 1u << 11}, {20, 0x60},
          {22, 1u << 7}, {23, 1u << 8}, {24, 1u << 9}, {26, 1u << 10}, {27, 1u << 12}};
      if (req == 3) g_info_mask &= ~0x8u;
      else if (req == 21) g_pending = static_cast<uint16_t>((g_pending & ~0x20u) | 0x40u);
      for (const auto& a : kAck)
        if (a.req == req) g_pending = static_cast<uint16_t>(g_pending & ~a.bits);
      break;
    }
    case cw::DT_ACK2:
      g_store.ack_rx = 1;
      g_pending = static_cast<uint16_t>(g_pending & ~0x20u);
      // Holds the number of the acknowledged fragment. The boot acknowledgement (0x31) uses the
      // same variable, so a reader sees whichever came last.
      g_ack_value = n >= 2 ? cw::get16(payload) : 0;
      break;
    case cw::DT_INFO16:
      g_info[0] = 1;
      g_pending = static_cast<uint16_t>(g_pending & ~0x8000u);
      g_ack_value = n >= 2 ? cw::get16(payload) : 0;
      break;
    case cw::DT_CHIP_INFO:
      g_info_mask |= info_bit(info->sub);
      if (info->sub == 16) ++g_info[0];
      break;
    // One keep record raises six bits, among them those of sub-types 6, 7 and 12. Bit 11 (0x800)
    // is used up by dt_build_epoch.
    case cw::DT_KEEP: g_info_mask |= 0x4 | 0x8 | 0x100 | 0x400 | 0x800 | 0x4000; break;
    case cw::DT_POS_AID:
      if (!g_pos_aid_hold) {
        std::memcpy(g_pos_aid, g_store.s37, sizeof(g_pos_aid));
        g_pos_aid_present = true;
      }
      break;
    default: break;
  }
  return 1;
}

// Moves what has arrived so far and takes back each record's mark, so a repeated call does not
// convert the same record twice. The buffer keeps filling until an end-of-epoch record is
// accepted.
void dt_build_epoch() {
  dtt_epoch_buffer& e = g_epoch;
  dtt_record_store& s = g_store;
  if (s.rx_time_rx) {
    e.rx_time_kind = s.rx_time[0];
    e.rx_time_value = cw::get2w(s.rx_time + 1);
    e.rx_time_extra1 = s.rx_time[5];
    e.rx_time_extra2 = s.rx_time[6];
    // The mark is passed on once: bit 11 is cleared here and stays clear until another keep record
    // arrives.
    if ((g_info_mask & (1u << 11)) && s.keep[12] == 1) {
      e.rx_time_mark = 1;
      g_info_mask &= ~(1u << 11);
    }
    e.rx_time_present = 1;
    // Status byte 2 is the SV number and 0 means idle, so channels that send no record after this
    // one do not keep an old SV. It has to run before the channel loop, which fills the numbers in
    // again.
    for (auto& st : e.status) st[2] = 0;
    s.rx_time_rx = 0;
  }
  for (int c = 0; c < DTT_CHANNELS && s.channel_mask; ++c) {
    if (!(s.channel_mask & (1u << c))) continue;
    channel_convert(c, s.channel[c]);
    ++e.channel_count;
    s.channel_mask &= ~(1u << c);
  }
  if (s.clock_rx) {
    e.clock_kind = s.clock[0] & 0x1F;
    e.clock_value = cw::get2w(s.clock + 1);
    e.clock_present = 1;
    s.clock_rx = 0;
  }
  for (int n = 0; n < DTT_NAV_SLOTS && s.nav_mask; ++n) {
    if (!(s.nav_mask & (1u << n))) continue;
    const uint8_t* w = s.nav[n];
    uint8_t* slot = e.nav[n];
    slot[0] = 1;
    slot[1] = w[2];
    slot[2] = w[4];
    // The parity mask is a 16-bit little-endian word on both sides; the ten words after it are
    // two-word values and need converting.
    std::memcpy(slot + 4, w, 2);
    for (int i = 0; i < 10; ++i) put32(slot + 8 + 4 * i, cw::get2w(w + 6 + 4 * i));
    ++e.nav_count;
    s.nav_mask &= ~(1u << n);
  }
  if (s.eoe_rx) {
    const uint8_t* r = s.eoe;
    // Works across epochs because dtt_buffer_clear preserves the tick.
    e.prev_tick = e.tick;
    e.tick = cw::get2w(r);
    if (e.tick != g_expected_tick && g_expected_tick != 0 && !g_wake_mark)
      rir_log(DBG_COM, DBG_WRN, "DtNxtMM", "%d,%d", static_cast<int>(g_expected_tick),
              static_cast<int>(e.tick));
    if (r[32] || r[33] || r[34] || r[35] || r[36])
      rir_log(DBG_COM, DBG_ERR, "DecDttX", "%d, %d, %d, %d, %d", r[32], r[33], r[34], r[35], r[36]);
    e.value_a = cw::get2w(r + 4);
    e.value_b = cw::get16(r + 8);
    e.rtc_year = r[10];
    e.rtc_invalid = (r[11] & 0x80) ? 1 : 0;
    for (int i = 0; i < 6; ++i) e.rtc[i] = cw::get16(r + 12 + 2 * i);
    e.rtc_tick = cw::get2w(r + 24);
    e.rtc_samples = cw::get16(r + 28);
    // A tick that falls back asks for a kernel reset instead of completing the epoch. The limit
    // lets the 32-bit counter wrap: a previous tick of 0xFFFFFF00 followed by 0x100 is accepted,
    // as it lies within the last 0x80000 ms (about 8.7 minutes) before the overflow.
    if (e.prev_tick < 0xFFF80000u && e.tick < e.prev_tick) {
      rir_log(DBG_GPS, DBG_WRN, "TkGoBak", "%d,%d", static_cast<int>(e.prev_tick),
              static_cast<int>(e.tick));
      if (ruk_set_param(RUK_PARAM_KERNEL_RESET, nullptr) == 0) rir_log(DBG_ALO, DBG_WRN, "RstKrlO", "%s", "");
      else rir_log(DBG_ALO, DBG_ERR, "RstKrlX", "%s", "");
    } else {
      e.complete = 1;
      s.eoe_rx = 0;
      g_cycle_flag = 1;
      // The first epoch accepted after a resume switches the link to running and requests a hot
      // restart; g_data_flowing is left for a later epoch to set.
      if (chip_link_state() == CHIP_LINK_RESUMING) {
        chip_link_set_state(CHIP_LINK_RUNNING);
        uint8_t v[4];
        ruk_put_le32(v, RUK_RESTART_HOT);
        ruk_set_param(RUK_PARAM_RESTART, v);
      } else {
        g_data_flowing = 1;
      }
    }
  }
  // Must run before clear_store_keep below, which would erase an SBAS record still waiting in the
  // store.
  take_sbas_record();
  // Bit 12 is not cleared here, so the mark is repeated in later epochs for as long as the bit
  // stands.
  if (g_info_mask & (1u << 12)) {
    e.condition_mark[0] = 1;
    e.condition_mark[1] = e.condition_mark[2] = e.condition_mark[3] = 0;
  }
  if (e.complete) {
    clear_store_keep();
    g_nav_index = 0;
  }
}

void dt_session_mode() {
  // The option stays set once chosen; neither later ticks nor dtt_reset put it back.
  if (current_tick() < 100) g_fix_status_option = 36;
}

// Returns 0 and touches nothing until the buffer is complete. Context blocks that are null are
// skipped, but the buffer is cleared all the same, so an epoch is handed over once.
int dtt_take_epoch() {
  if (!g_epoch.complete) return 0;
  ruk_engine_ctx* c = Core_Get_Context();
  if (c && c->tick) {
    c->tick->tick = g_epoch.tick;
    c->tick->word0 = 1;  // epoch ready
    // The clock report outlives the buffer: the time step and the time
    // start-up read it after the take.
    ruk_chip_clock& k = c->tick->clock;
    k.invalid = g_epoch.rtc_invalid;
    k.year = g_epoch.rtc_year;
    std::memcpy(k.fields, g_epoch.rtc, sizeof k.fields);
    k.tick = g_epoch.rtc_tick;
    k.samples = g_epoch.rtc_samples;
  }
  if (c && c->meas_block) {
    ruk_meas_block* b = c->meas_block;
    b->channel_count = g_epoch.channel_count;
    b->tick = g_epoch.tick;
    // Channels without a record are converted too; their cleared bytes replace the values of the
    // previous epoch.
    for (int k = 0; k < DTT_CHANNELS; ++k) {
      chan_status_from_bytes(g_epoch.status[k], &b->status[k]);
      chan_meas_from_bytes(g_epoch.meas[k], &b->meas[k]);
      navmsg_words_from_bytes(g_epoch.nav[k], &b->nav[k]);
    }
  }
  if (c && c->sbas_status) {
    ruk_sbas_status* s = c->sbas_status;
    s->msg_count = g_epoch.sbas_present ? g_epoch.sbas_count : 0;
    if (s->msg_count > 2) s->msg_count = 2;
    s->msg_time = g_epoch.first_sbas_time;
    static_assert(sizeof(s->msg[0]) == sizeof(g_epoch.sbas[0].bytes), "SBAS slot size");
    // Both slots are copied whatever the count, so an unused one does not keep an old message.
    for (int k = 0; k < 2; ++k) std::memcpy(s->msg[k], g_epoch.sbas[k].bytes, sizeof(s->msg[k]));
  }
  dtt_buffer_clear();
  return 1;
}

void dtt_buffer_clear() {
  uint32_t tick = g_epoch.tick;
  std::memset(&g_epoch, 0, sizeof(g_epoch));
  g_epoch.tick = tick;  // the next epoch's previous tick
}
void dtt_buffer_bind() {}

// With the tick back at 0, the next end-of-epoch record cannot count as running backwards. The
// position hold and the fix status option are left as they are.
void dtt_reset() {
  std::memset(&g_store, 0, sizeof(g_store));
  std::memset(&g_epoch, 0, sizeof(g_epoch));
  std::memset(g_info, 0, sizeof(g_info));
  g_info_mask = 0;
  g_pending = 0;
  g_ack_value = 0;
  g_nav_index = 0;
  g_expected_tick = 0;
  g_wake_mark = false;
  g_cycle_flag = 0;
  g_data_flowing = 0;
  g_pos_aid_present = false;
}

dtt_record_store* dtt_store() { return &g_store; }
dtt_epoch_buffer* dtt_epoch() { return &g_epoch; }
uint32_t dtt_epoch_tick() { return g_epoch.tick; }
const uint8_t* dtt_info_record() { return g_info; }
// The pointer is returned for any known sub-type, arrived or not; arrival has to be checked in
// dtt_info_mask. It points into g_info, so a later record of that sub-type changes the data in
// place.
const uint8_t* dtt_info_sub(uint8_t sub, size_t* size) {
  const InfoPlace* p = info_place(sub);
  if (p == nullptr) return nullptr;
  if (size) *size = p->size;
  return g_info + p->offset;
}
uint32_t dtt_info_mask() { return g_info_mask; }
void dtt_set_info_mask(uint32_t mask) { g_info_mask = mask; }
uint16_t dtt_pending_word() { return g_pending; }
void dtt_set_pending_word(uint16_t w) { g_pending = w; }
uint16_t dtt_ack_value() { return g_ack_value; }
void dtt_set_expected_tick(uint32_t tick) { g_expected_tick = tick; }
uint32_t dtt_expected_tick() { return g_expected_tick; }
void dtt_set_wake_mark(bool on) { g_wake_mark = on; }
bool dtt_wake_mark() { return g_wake_mark; }
uint8_t dtt_cycle_flag() { return g_cycle_flag; }
void dtt_clear_cycle_flag() { g_cycle_flag = 0; }
uint8_t dtt_chip_data_flowing() { return g_data_flowing; }
// The pointer is never null, so the present flag is what tells whether the data counts. Set the
// hold while reading, or the next position record may overwrite the bytes.
const uint8_t* dtt_pos_aid(bool* present) {
  if (present) *present = g_pos_aid_present;
  return g_pos_aid;
}
void dtt_clear_pos_aid() { g_pos_aid_present = false; }
void dtt_set_pos_aid_hold(bool hold) { g_pos_aid_hold = hold; }
uint8_t dtt_fix_status_option() { return g_fix_status_option; }
