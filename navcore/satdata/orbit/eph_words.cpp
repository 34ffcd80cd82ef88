/*
 * Turns raw 24-bit navigation words into scaled orbit and clock parameters and judges whether they
 * are usable. decode_fields does the bit work for both eph_decode, which adds the full week and
 * the age, and eph_plausibility_check, which compares the orbit with an almanac. Words 3..10 of
 * subframes 1..3 lie in one array of 24, so word 3 of subframe 2 is entry 8. The remaining
 * functions convert raw sets to byte layouts and back; each pair must agree on its offsets.
 * Nothing is kept between calls.
 */
#include "satdata/orbit/eph_words.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.1415926535898;  // the signal specification's value

// Bits hi..lo of a 24-bit word, unsigned and sign-extended.
inline uint32_t ubits(uint32_t w, int hi, int lo) {
  return ((w & 0xFFFFFFu) >> lo) & ((1u << (hi - lo + 1)) - 1u);
}
// Flips the sign bit and subtracts its weight: for an 8-bit field 0xFF becomes 0x7F, and 127 - 128
// gives -1.
inline int32_t sbits(uint32_t w, int hi, int lo) {
  const int n = hi - lo + 1;
  const uint32_t v = ubits(w, hi, lo);
  return static_cast<int32_t>(v ^ (1u << (n - 1))) - static_cast<int32_t>(1u << (n - 1));
}
// 8 high bits in bits 7..0 of the first word, 24 low bits in the second.
inline uint32_t uhilo(uint32_t a, uint32_t b) { return ((a & 0xFFu) << 24) | (b & 0xFFFFFFu); }
inline int32_t shilo(uint32_t a, uint32_t b) { return static_cast<int32_t>(uhilo(a, b)); }

// Word n (3..10) of subframe sf (1..3) of a raw ephemeris.
inline uint32_t word(const uint32_t* w, int sf, int n) { return w[(sf - 1) * 8 + (n - 3)]; }

void decode_fields(const uint32_t* w, eph_params* p) {
  const uint32_t s1w3 = word(w, 1, 3);
  p->ura = static_cast<uint8_t>(ubits(s1w3, 11, 8));
  // Index 15 is folded into 14, so users of ura see 0..14 only.
  if (p->ura == 15) p->ura = 14;
  p->health = static_cast<uint8_t>(ubits(s1w3, 6, 2));
  p->tgd = static_cast<float>(sbits(word(w, 1, 7), 7, 0) * 0x1p-31);
  p->iodc = static_cast<uint8_t>(ubits(word(w, 1, 8), 23, 16));
  // Counted in units of 16 s, as toe is below: a raw 37799 gives 604784.
  p->toc = static_cast<int32_t>(ubits(word(w, 1, 8), 15, 0) * 16);
  p->af2 = static_cast<float>(sbits(word(w, 1, 9), 23, 16) * 0x1p-55);
  p->af1 = static_cast<float>(sbits(word(w, 1, 9), 15, 0) * 0x1p-43);
  p->af0 = static_cast<float>(sbits(word(w, 1, 10), 23, 2) * 0x1p-31);

  p->crs = static_cast<float>(sbits(word(w, 2, 3), 15, 0) * 0x1p-5);
  p->delta_n = static_cast<float>(sbits(word(w, 2, 4), 23, 8) * 0x1p-43 * kPi);
  // The 32-bit angles stay in double, since a float's 24-bit significand would lose their low
  // bits. The factor kPi turns half circles into radians.
  p->m0 = shilo(word(w, 2, 4), word(w, 2, 5)) * 0x1p-31 * kPi;
  p->cuc = static_cast<float>(sbits(word(w, 2, 6), 23, 8) * 0x1p-29);
  p->e = uhilo(word(w, 2, 6), word(w, 2, 7)) * 0x1p-33;
  p->cus = static_cast<float>(sbits(word(w, 2, 8), 23, 8) * 0x1p-29);
  p->sqrt_a = uhilo(word(w, 2, 8), word(w, 2, 9)) * 0x1p-19;
  p->toe = static_cast<int32_t>(ubits(word(w, 2, 10), 23, 8) * 16);
  p->fit_flag = static_cast<uint8_t>(ubits(word(w, 2, 10), 7, 7));

  p->cic = static_cast<float>(sbits(word(w, 3, 3), 23, 8) * 0x1p-29);
  p->omega0 = shilo(word(w, 3, 3), word(w, 3, 4)) * 0x1p-31 * kPi;
  p->cis = static_cast<float>(sbits(word(w, 3, 5), 23, 8) * 0x1p-29);
  p->i0 = shilo(word(w, 3, 5), word(w, 3, 6)) * 0x1p-31 * kPi;
  p->crc = static_cast<float>(sbits(word(w, 3, 7), 23, 8) * 0x1p-5);
  p->omega = shilo(word(w, 3, 7), word(w, 3, 8)) * 0x1p-31 * kPi;
  p->omega_dot = sbits(word(w, 3, 9), 23, 0) * 0x1p-43 * kPi;
  p->idot = static_cast<float>(sbits(word(w, 3, 10), 15, 2) * 0x1p-43 * kPi);
}

void put3(uint8_t* out, uint32_t w) {
  out[0] = static_cast<uint8_t>(w);
  out[1] = static_cast<uint8_t>(w >> 8);
  out[2] = static_cast<uint8_t>(w >> 16);
}
uint32_t get3(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16;
}
void put32(uint8_t* out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t get32(const uint8_t* in) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(in[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

}  // namespace

// Returns the first week with these ten bits that is not earlier than current - 512. For bits 252
// and current 2300, need is 1536, k rounds up to 2 and the result is 2300. When need is not
// positive the bits are returned as they are, so the result is never negative.
int32_t week10_resolve(uint32_t week10, int32_t current) {
  const int64_t base = static_cast<int64_t>(week10 & 0x3FFu);
  const int64_t need = static_cast<int64_t>(current) - 512 - base;
  int64_t k = 0;
  if (need > 0) k = (need + 1023) / 1024;
  return static_cast<int32_t>(base + 1024 * k);
}

int eph_decode(int16_t week, int32_t tow, uint32_t ext_ref, int32_t* age, const eph_raw* raw,
               const eph_use* use, eph_params* out) {
  // out is also an input: sv, and source when use is null, must be saved before the memset wipes
  // them.
  const uint8_t sv = out->sv, source = use ? use->source : out->source;
  std::memset(out, 0, sizeof *out);
  out->sv = sv;
  out->source = source;
  decode_fields(raw->words, out);
  int32_t w = week10_resolve(ubits(word(raw->words, 1, 3), 23, 14), week);
  const int64_t s = static_cast<int64_t>(week) * 604800 + tow;
  // The age is measured from toe and kept within half a week by moving the week. At week 2300,
  // second 600000, with toe 0, the age of 600000 becomes -4800 and the week 2301.
  int64_t a = s - static_cast<int64_t>(w) * 604800 - out->toe;
  if (a > 302400) {
    w += 1;
    a -= 604800;
  } else if (a < -302400) {
    w -= 1;
    a += 604800;
  }
  out->week = static_cast<int16_t>(w);
  // Beyond the int32 range only for hostile weeks; such an age is refused.
  const bool age_ok = a >= INT32_MIN && a <= INT32_MAX;
  *age = age_ok ? static_cast<int32_t>(a) : INT32_MAX;
  // From here on a return of 0 still leaves out and age filled in, and eph_state_at relies on
  // that.
  if (!age_ok) return 0;
  const int64_t abs_age = a < 0 ? -a : a;
  // Without use the strictest case applies: 4 hours unless the fit flag is set. With the flag the
  // limit is 6 hours whatever the held state. An age exactly at the limit passes, and ages before
  // toe count by their size.
  const uint8_t held = use ? use->held_state : 1;
  if (held == 1 && !out->fit_flag && abs_age > 14400) return 0;
  if (held == 2 && use && use->pred_age_index == 0 && abs_age > 21600) return 0;
  if (out->fit_flag && abs_age > 21600) return 0;
  if (source == 2) {
    // ext_ref carries a ten-bit week above a 16-bit time in units of 16 s. The requested time, not
    // toe, must be within 900 s of it.
    const int32_t rw = week10_resolve((ext_ref >> 16) & 0x3FFu, week);
    const int64_t rt = static_cast<int64_t>(rw) * 604800 + 16 * static_cast<int64_t>(ext_ref & 0xFFFFu);
    if (std::llabs(s - rt) > 900) return 0;
  }
  return out->sqrt_a >= 4000.0 && out->sqrt_a <= 7000.0 ? 1 : 0;
}

int alm_decode(const alm_raw* raw, alm_params* out) {
  std::memset(out, 0, sizeof *out);
  const uint32_t* w = raw->words;  // words 3..10 at 0..7
  out->e = static_cast<float>(ubits(w[0], 15, 0) * 0x1p-21);
  out->toa = ubits(w[1], 23, 16) * 4096u;
  // The field is an offset from 0.3 half circles, so a raw 0 means 54 degrees, about 0.942
  // radians.
  out->i = static_cast<float>((0.3 + sbits(w[1], 15, 0) * 0x1p-19) * kPi);
  out->omega_dot = static_cast<float>(sbits(w[2], 23, 8) * 0x1p-38 * kPi);
  out->health = static_cast<uint8_t>(ubits(w[2], 4, 0));
  out->sqrt_a = ubits(w[3], 23, 0) * 0x1p-11;
  out->omega0 = sbits(w[4], 23, 0) * 0x1p-23 * kPi;
  out->omega = sbits(w[5], 23, 0) * 0x1p-23 * kPi;
  out->m0 = sbits(w[6], 23, 0) * 0x1p-23 * kPi;
  // The 11-bit value is split: 8 high bits in 23..16 and 3 low bits in 4..2. Joined, 0x7FF gives
  // 0x3FF - 0x400 = -1 before scaling.
  const uint32_t af0 = (ubits(w[7], 23, 16) << 3) | ubits(w[7], 4, 2);
  out->af0 = static_cast<float>((static_cast<int32_t>(af0 ^ 0x400u) - 0x400) * 0x1p-20);
  out->af1 = static_cast<float>(sbits(w[7], 15, 5) * 0x1p-38);
  out->week = raw->week;
  return out->sqrt_a >= 4000.0 && out->sqrt_a <= 7000.0 ? 1 : 0;
}

int eph_plausibility_check(int sv_index, const uint32_t words[24], int16_t week, bool week_valid,
                           double tow, int time_status, const alm_raw* alm) {
  if (sv_index < 0 || sv_index > 31) return 0;
  eph_params p{};
  decode_fields(words, &p);
  // 604784 is the last multiple of 16 s inside a week. The range tests that follow need no time or
  // almanac and can reject on their own.
  if (p.toc > 604784) return 0;
  if (!(p.e <= 0.05)) return 0;
  if (!(p.sqrt_a >= 4700.0 && p.sqrt_a <= 6000.0)) return 0;
  if (!(p.i0 >= 0.673 && p.i0 <= 1.25)) return 0;
  // From here on, anything that prevents a comparison returns 1: no almanac, no known time, an
  // almanac a day old or more, one that doesn't decode, or one whose two clock terms are both
  // zero. Only a real disagreement returns 0.
  if (!week_valid || time_status <= 2 || alm == nullptr) return 1;
  const double now = static_cast<double>(week) * 604800.0 + tow;
  if (!(now - alm->time < 86400.0)) return 1;
  alm_params a{};
  if (!alm_decode(alm, &a)) return 1;
  if (a.af0 == 0.0f && a.af1 == 0.0f) return 1;
  const double ref = static_cast<double>(a.week) * 604800.0 + a.toa;
  // The almanac's reference time must be within half a week of now, or its orbit is not compared.
  if (std::fabs(ref - now) > 302400.0) return 1;
  if (std::fabs(p.e - a.e) > 0.01 || std::fabs(p.sqrt_a - a.sqrt_a) > 50.0 ||
      std::fabs(p.i0 - a.i) > 0.1) {
    return 0;
  }
  return 1;
}

int sf_health_usable(const uint32_t* words_from_tlm) {
  // Entry 0 is word 1 here, so entry 4 is word 5; the raw arrays elsewhere start at word 3.
  return sv_health_code_usable(ubits(words_from_tlm[4], 4, 0));
}

int16_t sf1_week_plus_1024(uint32_t sf1_word3) {
  // Adds a fixed 1024, so results span 1024..2047; week10_resolve is the one that follows the
  // current week.
  return static_cast<int16_t>(ubits(sf1_word3, 23, 14) + 1024);
}

void eph_pack_words76(const eph_raw* raw, uint8_t out[76]) {
  put32(out, raw->time);
  // 4 bytes of time and 24 words of 3 bytes make up the 76.
  for (int i = 0; i < 24; ++i) put3(out + 4 + 3 * i, raw->words[i]);
}

void words3_unpack25(const uint8_t in[76], eph_raw* raw) {
  raw->time = get32(in);
  for (int i = 0; i < 24; ++i) raw->words[i] = get3(in + 4 + 3 * i);
}

void eph_pack_words3(const eph_raw* raw, uint8_t out[64]) {
  put32(out, raw->time);
  put3(out + 4, raw->words[0]);
  // Entries 1..4 are left out, giving 4 + 3 + 57 = 64 bytes. tgd comes from entry 4, so it decodes
  // as 0 after a round trip, while the clock terms in entries 5..7 survive.
  for (int i = 0; i < 19; ++i) put3(out + 7 + 3 * i, raw->words[5 + i]);
}

void eph_unpack_words3(const uint8_t in[64], eph_raw* raw) {
  raw->time = get32(in);
  raw->words[0] = get3(in + 4);
  for (int i = 1; i < 5; ++i) raw->words[i] = 0;  // subframe 1 words 4..7 are not kept
  for (int i = 0; i < 19; ++i) raw->words[5 + i] = get3(in + 7 + 3 * i);
}

void sf_pack_words3(const alm_raw* raw, uint8_t out[30]) {
  put32(out, raw->time);
  out[4] = static_cast<uint8_t>(static_cast<uint16_t>(raw->week));
  out[5] = static_cast<uint8_t>(static_cast<uint16_t>(raw->week) >> 8);
  for (int i = 0; i < 8; ++i) put3(out + 6 + 3 * i, raw->words[i]);
}

void sf_unpack_words3(const uint8_t in[30], alm_raw* raw) {
  raw->time = get32(in);
  raw->week = static_cast<int16_t>(static_cast<uint16_t>(in[4] | in[5] << 8));
  for (int i = 0; i < 8; ++i) raw->words[i] = get3(in + 6 + 3 * i);
}

eph_raw eph_from_slot(const uint8_t slot[100]) {
  eph_raw r;
  // Slots hold the fields in the host's own byte order, unlike the packed forms above, so the two
  // are not interchangeable.
  std::memcpy(&r.time, slot, 4);
  std::memcpy(r.words, slot + 4, sizeof r.words);
  return r;
}

void eph_to_slot(const eph_raw& e, uint8_t slot[100]) {
  std::memcpy(slot, &e.time, 4);
  std::memcpy(slot + 4, e.words, sizeof e.words);
}

void alm_to_slot(const alm_raw& a, uint8_t slot[40]) {
  // Bytes 4 and 5 belong to no field; clearing the slot first gives them a fixed value.
  std::memset(slot, 0, 40);
  std::memcpy(slot, &a.time, 4);
  std::memcpy(slot + 6, &a.week, 2);
  std::memcpy(slot + 8, a.words, sizeof a.words);
}

alm_raw alm_from_slot(const uint8_t slot[40]) {
  alm_raw r{};
  std::memcpy(&r.time, slot, 4);
  std::memcpy(&r.week, slot + 6, 2);
  std::memcpy(r.words, slot + 8, sizeof r.words);
  return r;
}
