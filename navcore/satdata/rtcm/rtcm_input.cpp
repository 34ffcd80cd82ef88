/*
 * Turns a stream of RTCM bytes into per-SV corrections and a station position. rtcm_feed unpacks
 * bits into rtcm_frame_bit, which searches bit by bit for a two-word header, collects the data
 * words it announces and hands the frame to rtcm_frame_done. That function verifies the words and
 * recovers their data bits in place before it reads a byte, so it must run once per frame. All
 * progress is kept in the store's framer, so a message may be split across calls.
 */
#include "satdata/rtcm/rtcm_input.h"

#include <cstring>

namespace {

constexpr uint32_t kData = 0x3FFFFFC0u;
constexpr uint32_t kMasks[6] = {0x3B1F3480u, 0x1D8F9A40u, 0x2EC7CD00u,
                                0x1763E680u, 0x2BB1F340u, 0x0B7A89C0u};
const float kHealthScale[8] = {1.0f, 0.75f, 0.5f, 0.3f, 0.2f, 0.1f, 1.0f, 1.0f};
const float kUdreFactor[4] = {1.0f, 4.0f, 8.0f, 16.0f};

// Each fold XORs the upper half of the remaining bits onto the lower half, so bit 0 ends as the
// XOR of all 32 bits: 1 for an odd number of ones.
uint32_t parity32(uint32_t v) {
  v ^= v >> 16;
  v ^= v >> 8;
  v ^= v >> 4;
  v ^= v >> 2;
  v ^= v >> 1;
  return v & 1u;
}

// The six parity bits of a word whose data bits are the transmitted ones.
uint32_t transmitted_parity(uint32_t w) {
  // With D30* set the data bits arrive complemented, which flips the parity only under a mask with
  // an odd number of bits. The first four masks cover 14 bits each, the last two 15 and 13, so
  // D30* cancels out of b29 and enters b30.
  const uint32_t d29 = (w >> 31) & 1u, d30 = (w >> 30) & 1u;
  uint32_t p[6];
  for (int i = 0; i < 6; ++i) p[i] = gps_parity_bit(0, w & kMasks[i]);
  const uint32_t b25 = d29 ^ p[0], b26 = d30 ^ p[1], b27 = d29 ^ p[2], b28 = d30 ^ p[3];
  const uint32_t b29 = p[4], b30 = d29 ^ d30 ^ p[5];
  return b25 << 5 | b26 << 4 | b27 << 3 | b28 << 2 | b29 << 1 | b30;
}

void store_entry(rtcm_store* s, const uint8_t* b, bool delta) {
  const rtcm_framer& f = s->framer;
  // Example: b[0] = 0x65 means the fine scale, UDRE 3 (factor 16 before the health scale) and SV
  // 5; b[1], b[2] = 0x01, 0xF4 make 500, stored as 10 m.
  const bool big = (b[0] & 0x80) != 0;
  const int udre = (b[0] >> 5) & 3;
  int sv = b[0] & 0x1F;
  // Five bits cannot hold 32, so 0 stands for it; this also keeps the index sv - 1 within 0..31.
  if (sv == 0) sv = 32;
  const int16_t prc = static_cast<int16_t>(static_cast<uint16_t>(b[1] << 8 | b[2]));
  const int8_t rrc = static_cast<int8_t>(b[3]);
  rtcm_sv_corr& c = (delta ? s->delta : s->corr)[sv - 1];
  c.valid = 1;
  // The most negative value of either field means "do not use". The entry is still stored, so it
  // replaces an older usable one.
  c.usable = (prc == -32768 || rrc == -128) ? 0 : 1;
  c.sv = static_cast<uint8_t>(sv);
  c.scale_udre = static_cast<uint8_t>(b[0] & 0xE0);
  c.iod = b[4];
  c.prc = static_cast<float>(prc * (big ? 0.32 : 0.02));
  c.rrc = static_cast<float>(rrc * (big ? 0.032 : 0.002));
  c.udre_factor = kUdreFactor[udre] * f.udre_scale;
  c.zcount = f.zcount;
  c.station = f.station;
}

}  // namespace

void rtcm_store_clear(rtcm_store* s) { std::memset(s, 0, sizeof(*s)); }

bool gps_bit_at(uint32_t word, int index) {
  static const uint32_t kBit[32] = {
      1u << 0,  1u << 1,  1u << 2,  1u << 3,  1u << 4,  1u << 5,  1u << 6,  1u << 7,
      1u << 8,  1u << 9,  1u << 10, 1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15,
      1u << 16, 1u << 17, 1u << 18, 1u << 19, 1u << 20, 1u << 21, 1u << 22, 1u << 23,
      1u << 24, 1u << 25, 1u << 26, 1u << 27, 1u << 28, 1u << 29, 1u << 30, 1u << 31};
  return index >= 0 && index < 32 && (word & kBit[index]) != 0;
}

uint32_t gps_word_parity26(uint32_t word) { return parity32(word & 0xFFFFFFC0u); }

uint32_t gps_parity_bit(uint32_t seed, uint32_t masked) {
  return (seed ^ parity32(masked & kData)) & 1u;
}

// Holds only for words whose data bits are already recovered; raw words go through
// transmitted_parity instead.
bool rtcm_word_parity_ok(uint32_t w) {
  const uint32_t d29 = (w >> 31) & 1u, d30 = (w >> 30) & 1u;
  const uint32_t seeds[6] = {d29, d30, d29, d30, d30, d29};
  uint32_t par = 0;
  for (int i = 0; i < 6; ++i) par = par << 1 | gps_parity_bit(seeds[i], w & kMasks[i]);
  return par == (w & 0x3Fu);
}

void rtcm_check_words(uint32_t* words, int n, uint32_t* fail, uint32_t* complemented) {
  *fail = *complemented = 0;
  if (n > RTCM_MAX_WORDS) n = RTCM_MAX_WORDS;
  for (int i = 0; i < n; ++i) {
    uint32_t& w = words[i];
    // Parity comes first because it is computed from the raw bits. The XOR leaves bit 30 set, so a
    // second pass over the same words would complement them again.
    if (transmitted_parity(w) != (w & 0x3Fu)) *fail |= 1u << i;
    if (w & 0x40000000u) {
      w ^= kData;
      *complemented |= 1u << i;
    }
  }
}

int rtcm_frame_done(rtcm_store* s) {
  rtcm_framer& f = s->framer;
  const int n = f.n > RTCM_MAX_WORDS ? RTCM_MAX_WORDS : f.n;
  rtcm_check_words(f.words, n, &f.fail_mask, &f.complemented_mask);
  // One bad word drops the whole message and leaves the tables as they were.
  if (f.fail_mask) return 0;
  switch (f.type) {
    case 1: case 2: case 9: {
      uint8_t bytes[3 * RTCM_MAX_WORDS];
      for (int i = 0; i < n; ++i) {
        bytes[3 * i] = static_cast<uint8_t>(f.words[i] >> 22);
        bytes[3 * i + 1] = static_cast<uint8_t>(f.words[i] >> 14);
        bytes[3 * i + 2] = static_cast<uint8_t>(f.words[i] >> 6);
      }
      // Entries of 40 bits straddle the 24-bit words: 5 words hold exactly 3 entries, 2 words hold
      // one and 8 unused bits, and the longest frame of 31 words holds 18.
      int entries = n * 24 / 40;
      if (entries > 18) entries = 18;
      for (int e = 0; e < entries; ++e) store_entry(s, bytes + 5 * e, f.type == 2);
      ++s->stored;
      return 1;
    }
    case 3: {
      if (n < 4) return 0;
      uint8_t bytes[12];
      for (int i = 0; i < 4; ++i) {
        bytes[3 * i] = static_cast<uint8_t>(f.words[i] >> 22);
        bytes[3 * i + 1] = static_cast<uint8_t>(f.words[i] >> 14);
        bytes[3 * i + 2] = static_cast<uint8_t>(f.words[i] >> 6);
      }
      // Each coordinate is a signed 32-bit number of centimetres, high byte first, so it crosses a
      // word boundary.
      for (int k = 0; k < 3; ++k) {
        const uint32_t v = static_cast<uint32_t>(bytes[4 * k]) << 24 |
                           static_cast<uint32_t>(bytes[4 * k + 1]) << 16 |
                           static_cast<uint32_t>(bytes[4 * k + 2]) << 8 | bytes[4 * k + 3];
        s->station_pos[k] = static_cast<int32_t>(v) * 0.01;
      }
      s->station_present = 1;
      ++s->stored;
      return 1;
    }
    default:
      return 0;
  }
}

int rtcm_frame_bit(rtcm_store* s, uint32_t bit) {
  rtcm_framer& f = s->framer;
  // cur holds the newest 32 bits and prev the 32 bits that ended 30 bits earlier. Both thus carry
  // D29* and D30* of the word before them in bits 31 and 30.
  f.prev = (f.prev << 1) | ((f.cur >> 29) & 1u);
  f.cur = (f.cur << 1) | (bit & 1u);
  if (f.collecting) {
    if (++f.bit_count < 30) return 0;
    f.bit_count = 0;
    if (f.word_count < RTCM_MAX_WORDS) f.words[f.word_count] = f.cur;
    if (++f.word_count < f.n) return 0;
  } else {
    uint32_t p = f.prev, c = f.cur;
    // Undone before the preamble test, since a complemented header word would show 0x99 instead of
    // 0x66.
    if (p & 0x40000000u) p ^= kData;
    if (c & 0x40000000u) c ^= kData;
    if (((p >> 22) & 0xFF) != 0x66 || !rtcm_word_parity_ok(p) || !rtcm_word_parity_ok(c)) return 0;
    const uint8_t seq = static_cast<uint8_t>((c >> 14) & 7);
    const uint8_t health = static_cast<uint8_t>((c >> 6) & 7);
    const uint8_t type = static_cast<uint8_t>((p >> 16) & 0x3F);
    // A header that passes its parity moves the sequence on, so one lost
    // frame costs only the frame after it.
    const bool in_sequence = !f.seq_seen || seq == ((f.last_seq + 1) & 7);
    f.seq_seen = 1;
    f.last_seq = seq;
    if (!in_sequence || health == 7 || type == 0) return 0;
    f.header[0] = p;
    f.header[1] = c;
    f.header_d30 = static_cast<uint8_t>((f.prev >> 30) & 1u);
    f.type = type;
    f.station = static_cast<uint16_t>((p >> 6) & 0x3FF);
    f.zcount = ((c >> 17) & 0x1FFF) * 0.6;
    f.seq = seq;
    f.n = static_cast<uint8_t>((c >> 9) & 0x1F);
    f.health = health;
    f.udre_scale = kHealthScale[health];
    f.word_count = 0;
    f.bit_count = 0;
    f.fail_mask = f.complemented_mask = 0;
    // A message without data words is complete with its header and falls through to the end of the
    // frame.
    if (f.n > 0) {
      f.collecting = 1;
      return 0;
    }
  }
  // The frame is complete.
  f.collecting = 0;
  f.complete = 1;
  ++f.frames;
  rtcm_frame_done(s);
  // The old bits are cleared so they cannot match as part of a new header. The last two stay
  // because they are D29* and D30* of the next word.
  f.prev = 0;
  f.cur &= 3u;
  return 1;
}

int rtcm_feed(rtcm_store* s, const uint8_t* bytes, size_t n) {
  const uint32_t before = s->stored;
  for (size_t i = 0; i < n; ++i)
    for (int b = 0; b < 6; ++b) rtcm_frame_bit(s, (bytes[i] >> b) & 1u);
  return static_cast<int>(s->stored - before);
}
