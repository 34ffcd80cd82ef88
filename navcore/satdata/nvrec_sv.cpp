// Typed NV records kept per SV or per slot: SBAS GEO satellites, bad-SV
// list, SV ranking, SV subframes and almanacs, SV priority list.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "satdata/nvrec.h"
#include "satdata/nvrec_bytes.h"

using namespace nvb;

namespace {

constexpr int32_t kTimeMax = 0x7FFFFFFF;

// SV numbers start at 1, so SV 1 is at the start of the area. Callers must pass sv_ok first, since
// 0 would point before it.
uint8_t* sv_subframes(int sv) {
  return nvrec_image() + NVREC_SUBFRAMES_AT + (sv - 1) * NVREC_SUBFRAME_LEN;
}
uint8_t* sv_almanac(int sv) { return nvrec_image() + NVREC_ALMANACS_AT + (sv - 1) * NVREC_ALMANAC_LEN; }
bool sv_ok(int sv) { return sv >= 1 && sv <= 32; }

// The last check of each SV's subframe and almanac record, with the bytes it
// was worked out on. A session start loads them all from an image just read
// again, mostly unchanged: a record whose bytes are the ones last checked has
// the same result, found by comparing the bytes instead of working the check
// word through again.
template <size_t N>
struct CheckedRecord {
  // Needed because bytes starts out as zeros: without the flag, an all-zero record would match an
  // entry that was never checked and get its default result.
  bool known = false;
  bool ok = false;
  uint8_t bytes[N] = {};
};
CheckedRecord<NVREC_SUBFRAME_LEN> g_checked_subframes[32];
CheckedRecord<NVREC_ALMANAC_LEN> g_checked_almanacs[32];

template <size_t N>
bool checked(CheckedRecord<N>& last, const uint8_t* r) {
  // The comparison spans the whole record including its first word, so a save, an erase or a
  // reloaded image shows up as different bytes and forces a new check. That is why the save
  // functions need not reset the cache.
  if (!last.known || std::memcmp(last.bytes, r, N) != 0) {
    last.ok = nvrec_verify(r, N) == 1;
    std::memcpy(last.bytes, r, N);
    last.known = true;
  }
  return last.ok;
}

// Flipping the sign bit and subtracting it spreads the sign upwards. With bits = 16, 0xFFFF
// becomes 0x7FFF, and less 0x8000 that is -1; 0x0001 becomes 0x8001 and ends as 1. Bits above the
// field are masked off first.
int32_t sign_extend(uint32_t v, int bits) {
  uint32_t m = 1u << (bits - 1);
  v &= (m << 1) - 1;
  return static_cast<int32_t>((v ^ m) - m);
}

// ---- SBAS GEO layout: PRN bytes at 4, then per-field arrays of 3 slots ----
constexpr int kGeoPrn = 4, kGeoD = 8, kGeoF = 80, kGeoTime = 116;

// Wipes all three slots, not just one, and leaves the record invalid.
void geo_clear() {
  uint8_t* r = rec(NVR_SBAS_GEO);
  invalidate(NVR_SBAS_GEO);
  std::memset(r + 4, 0, len(NVR_SBAS_GEO) - 4u);
}

int32_t geo_time(const uint8_t* r, int slot) { return static_cast<int32_t>(get32(r + kGeoTime + 4 * slot)); }

// ---- bad-SV list layout ----
constexpr int kBadSv = 4, kBadTime = 8, kBadCode = 20;

// ---- subframe word indices (words 3..10 of subframes 1, 2, 3) ----
constexpr int kSf1W3 = 0, kSf1W8 = 5, kSf1W9 = 6, kSf1W10 = 7, kSf2W3 = 8, kSf2W8 = 13, kSf2W9 = 14,
              kSf3W5 = 18, kSf3W6 = 19, kSf3W10 = 23;

void unpack_eph(const uint8_t* r, nvrec_raw_eph* out) {
  out->time = static_cast<int32_t>(get32(r + 4));
  // Each word takes three bytes, so the 24 words fill bytes 8..79.
  for (int i = 0; i < 24; ++i) out->words[i] = get24(r + 8 + 3 * i);
}

uint32_t eph_week10(const uint32_t* w) { return (w[kSf1W3] >> 14) & 0x3FFu; }
uint32_t eph_health(const uint32_t* w) { return (w[kSf1W3] >> 2) & 0x1Fu; }

// Two sets count as the same when week, the three issue bytes and the usability of the health code
// agree. A change from one usable health code to another is therefore not a difference, but a
// change from usable to unusable is.
bool same_ephemeris(const nvrec_raw_eph& a, const nvrec_raw_eph& b) {
  auto iod = [](const uint32_t* w, int i) { return (w[i] >> 16) & 0xFFu; };
  return eph_week10(a.words) == eph_week10(b.words) && iod(a.words, kSf1W8) == iod(b.words, kSf1W8) &&
         iod(a.words, kSf2W3) == iod(b.words, kSf2W3) && iod(a.words, kSf3W10) == iod(b.words, kSf3W10) &&
         sv_health_code_usable(eph_health(a.words)) == sv_health_code_usable(eph_health(b.words));
}

void unpack_alm(const uint8_t* r, nvrec_raw_alm* out) {
  out->time = static_cast<int32_t>(get32(r + 4));
  out->week = static_cast<int16_t>(get16(r + 8));
  for (int i = 0; i < 8; ++i) out->words[i] = get24(r + 10 + 3 * i);
}

uint32_t alm_toa(const nvrec_raw_alm& a) { return (a.words[1] >> 16) & 0xFFu; }
int alm_usable(const nvrec_raw_alm& a) { return sv_health_code_usable(a.words[2] & 0x1Fu); }

// ---- SV priority layout ----
constexpr int kPrioValue = 4, kPrioSv = 36, kPrioTime = 68;

}  // namespace

// ---- SBAS GEO satellites ----

int nvrec_save_sbas_geo(uint8_t prn, int32_t time, const double d[3], const float f[3]) {
  // A PRN outside 120..138 or an unusable time drops the whole record, including the other
  // satellites in it.
  if (prn < 120 || prn > 138 || !nvrec_time_ok(time)) {
    geo_clear();
    return 0;
  }
  uint8_t* r = rec(NVR_SBAS_GEO);
  // The body of a record that does not verify can't be trusted for slot matching, so it is emptied
  // first; PRN 0 marks a free slot.
  if (!valid(NVR_SBAS_GEO)) std::memset(r + 4, 0, len(NVR_SBAS_GEO) - 4u);
  int slot = -1;
  // The satellite's own slot is looked for before a free one, which keeps a PRN from appearing
  // twice.
  for (int s = 0; s < 3 && slot < 0; ++s)
    if (r[kGeoPrn + s] == prn) slot = s;
  for (int s = 0; s < 3 && slot < 0; ++s)
    if (r[kGeoPrn + s] == 0) slot = s;
  if (slot < 0) {
    int32_t t0 = geo_time(r, 0), t1 = geo_time(r, 1), t2 = geo_time(r, 2);
    // All slots are taken, so the oldest is replaced. Times 500, 300, 400 choose slot 1. On equal
    // oldest times slot 2 loses to the others and slot 0 wins over slot 1. If all three hold
    // kTimeMax, nothing is replaced and 0 is returned.
    if (t2 < t0 && t2 < t1) slot = 2;
    else if (t0 == kTimeMax && t1 >= t0) return 0;
    else slot = t1 < t0 ? 1 : 0;
  }
  r[kGeoPrn + slot] = prn;
  // The arrays run by field first and then by slot: d[1] of slot 2 is at 8 + 24 + 16 = 48. The
  // loader uses the same arithmetic, so both must change together.
  for (int i = 0; i < 3; ++i) putf64(r + kGeoD + 24 * i + 8 * slot, d[i]);
  for (int i = 0; i < 3; ++i) putf32(r + kGeoF + 12 * i + 4 * slot, f[i]);
  put32(r + kGeoTime + 4 * slot, static_cast<uint32_t>(time));
  seal(NVR_SBAS_GEO);
  return 1;
}

int nvrec_load_sbas_geo(uint8_t prn, int32_t* time, double d[3], float f[3]) {
  if (prn == 0 || !valid(NVR_SBAS_GEO)) return 0;
  const uint8_t* r = rec(NVR_SBAS_GEO);
  for (int s = 0; s < 3; ++s) {
    // A matching slot with an unusable time is passed over, so the load then ends with 0 unless a
    // later slot matches.
    if (r[kGeoPrn + s] != prn || !nvrec_time_ok(geo_time(r, s))) continue;
    *time = geo_time(r, s);
    for (int i = 0; i < 3; ++i) d[i] = getf64(r + kGeoD + 24 * i + 8 * s);
    for (int i = 0; i < 3; ++i) f[i] = getf32(r + kGeoF + 12 * i + 4 * s);
    return 1;
  }
  return 0;
}

// ---- bad-SV list ----

int nvrec_save_bad_sv(int sv, int32_t time, uint8_t code) {
  uint8_t* r = rec(NVR_BAD_SV);
  // Bad arguments empty the whole list, not just the entry of this SV.
  if (!sv_ok(sv) || !nvrec_time_ok(time)) {
    invalidate(NVR_BAD_SV);
    std::memset(r + 4, 0, len(NVR_BAD_SV) - 4u);
    return 0;
  }
  if (!valid(NVR_BAD_SV)) std::memset(r + 4, 0, len(NVR_BAD_SV) - 4u);
  int slot = -1;
  for (int s = 0; s < 3 && slot < 0; ++s)
    if (r[kBadSv + s] == sv) slot = s;
  if (slot < 0) {
    // A code of 0 for an SV that is not listed leaves every other entry alone.
    if (code == 0) return 1;
    for (int s = 0; s < 3 && slot < 0; ++s)
      if (r[kBadSv + s] == 0) slot = s;
  }
  if (slot < 0) {
    for (int s = 0; s < 3; ++s) {
      int32_t ts = static_cast<int32_t>(get32(r + kBadTime + 4 * s));
      // Only entries older than the new one may give way, or entries of the same time with a lower
      // code. The oldest of them is taken: with times 100, 200, 300 and a new time of 250, slot 0
      // goes. With a new time of 50 nothing qualifies and 0 is returned.
      bool older = ts < time || (ts == time && r[kBadCode + s] < code);
      if (older && (slot < 0 || ts < static_cast<int32_t>(get32(r + kBadTime + 4 * slot)))) slot = s;
    }
    if (slot < 0) return 0;
  }
  // A code of 0 removes the SV: its slot goes back to SV 0 with time 0 and can be filled by a
  // later save.
  r[kBadSv + slot] = code == 0 ? 0 : static_cast<uint8_t>(sv);
  put32(r + kBadTime + 4 * slot, code == 0 ? 0 : static_cast<uint32_t>(time));
  r[kBadCode + slot] = code;
  seal(NVR_BAD_SV);
  return 1;
}

int nvrec_load_bad_sv(int sv, int32_t* time, uint8_t* code) {
  if (!sv_ok(sv) || !valid(NVR_BAD_SV)) return 0;
  const uint8_t* r = rec(NVR_BAD_SV);
  for (int s = 0; s < 3; ++s) {
    if (r[kBadSv + s] != sv) continue;
    *time = static_cast<int32_t>(get32(r + kBadTime + 4 * s));
    *code = r[kBadCode + s];
    return 1;
  }
  return 0;
}

// ---- SV ranking ----

int nvrec_save_sv_ranking(int16_t week, double tow, const uint8_t values[32], const uint8_t svs[32],
                          const uint8_t flags[32]) {
  uint8_t rank_sv[32] = {}, rank_value[32] = {};
  bool taken[32] = {};
  int count = 0;
  for (;;) {
    int best = -1;
    // Picks the highest value not yet taken. The strict comparison keeps input order among equals,
    // so flagged values 5, 9, 9 come out as indices 1, 2, 0.
    for (int i = 0; i < 32; ++i)
      if (flags[i] && !taken[i] && (best < 0 || values[i] > values[best])) best = i;
    if (best < 0) break;
    taken[best] = true;
    rank_sv[count] = svs[best];
    rank_value[count] = values[best];
    ++count;
  }
  // Tested before week and tow, so an empty ranking clears the record whatever time comes with it.
  if (count == 0) {
    invalidate(NVR_SV_RANKING);
    return 1;
  }
  if (!(tow >= 0 && tow <= 604800) || week < 1025) return 0;
  uint8_t* r = rec(NVR_SV_RANKING);
  // The fraction of a second is dropped: week 2000 with tow 100.7 is stored as 1209600100 and
  // loads as week 2000, tow 100. The product is formed in 64 bits because it can exceed an int32.
  int64_t t = static_cast<int64_t>(week) * 604800 + static_cast<int64_t>(tow);
  put32(r + 4, static_cast<uint32_t>(t));
  r[8] = static_cast<uint8_t>(count);
  std::memcpy(r + 9, rank_sv, 32);
  std::memcpy(r + 41, rank_value, 32);
  r[73] = r[74] = r[75] = 0;
  seal(NVR_SV_RANKING);
  return 1;
}

// When 0 is returned, week, tow and count have been zeroed but svs and values are untouched. The
// count is capped at 32, so a loop over it stays inside both arrays.
int nvrec_load_sv_ranking(int16_t* week, double* tow, uint8_t* count, uint8_t svs[32], uint8_t values[32]) {
  *week = 0;
  *tow = 0;
  *count = 0;
  if (!valid(NVR_SV_RANKING)) return 0;
  const uint8_t* r = rec(NVR_SV_RANKING);
  uint32_t t = get32(r + 4);
  *week = static_cast<int16_t>(t / 604800);
  *tow = static_cast<double>(t % 604800);
  *count = std::min<uint8_t>(r[8], 32);
  std::memcpy(svs, r + 9, 32);
  std::memcpy(values, r + 41, 32);
  return 1;
}

// ---- SV subframes ----

int sv_health_code_usable(uint32_t code) {
  // One bit for each usable code: 0, 1, 4..10, 13..19, 22 and 25..27. Codes of 32 and more are
  // rejected before the shift, which would be undefined for them.
  static const uint32_t kUsable = (1u << 0) | (1u << 1) | (0x7Fu << 4) | (0x7Fu << 13) | (1u << 22) |
                                  (1u << 25) | (1u << 26) | (1u << 27);
  return code < 32 && ((kUsable >> code) & 1u) ? 1 : 0;
}

// Rebuilds two 32-bit fields from 8 high and 24 low bits. 0xA1 in word 8 and 0x0D0000 in word 9
// give a root of 5153.625, within 4700..6000. The inclination limits of 0.673 and 1.25 radians are
// about 38.6 and 71.6 degrees.
int eph_orbit_plausible(const nvrec_raw_eph* e) {
  const uint32_t* w = e->words;
  uint32_t sqrt_a_raw = ((w[kSf2W8] & 0xFFu) << 24) | (w[kSf2W9] & 0xFFFFFFu);
  int32_t i0_raw = static_cast<int32_t>(((w[kSf3W5] & 0xFFu) << 24) | (w[kSf3W6] & 0xFFFFFFu));
  double sqrt_a = sqrt_a_raw * std::ldexp(1.0, -19);
  double i0 = i0_raw * std::ldexp(3.1415926535898, -31);
  return sqrt_a >= 4700.0 && sqrt_a <= 6000.0 && i0 >= 0.673 && i0 <= 1.25 ? 1 : 0;
}

int nvrec_save_sv_subframes(int sv, int erase, const nvrec_raw_eph* eph) {
  if (!sv_ok(sv)) return 0;
  uint8_t* r = sv_subframes(sv);
  // eph is not read on this path, so an erase needs no data. The ephemeris bit is cleared together
  // with the record.
  if (erase) {
    put32(r, NVREC_INVALID);
    std::memset(r + 4, 0, NVREC_SUBFRAME_LEN - 4u);
    nvrec_set_eph_bit(sv, 0);
    return 1;
  }
  nvrec_raw_eph stored;
  unpack_eph(r, &stored);
  // A repeat of the stored set is not written again, so the record keeps its first receive time. A
  // stored time of 0 forces a write. The bit is set in either case.
  bool unchanged = nvrec_verify(r, NVREC_SUBFRAME_LEN) && stored.time != 0 && same_ephemeris(stored, *eph);
  if (!unchanged) {
    put32(r + 4, static_cast<uint32_t>(eph->time));
    for (int i = 0; i < 24; ++i) put24(r + 8 + 3 * i, eph->words[i]);
    nvrec_seal(r, NVREC_SUBFRAME_LEN);
  }
  nvrec_set_eph_bit(sv, 1);
  return 1;
}

int nvrec_load_sv_subframes(int sv, nvrec_raw_eph* out) {
  if (!sv_ok(sv)) return 0;
  const uint8_t* r = sv_subframes(sv);
  if (!checked(g_checked_subframes[sv - 1], r)) return 0;
  unpack_eph(r, out);
  // out is already filled when the orbit is judged, so it holds the rejected data on a return of 0
  // from here; use it only after a 1.
  return eph_orbit_plausible(out);
}

int nvrec_load_sv_clock(int sv, int32_t* toc_time, double* af1, double* af0) {
  if (!sv_ok(sv)) return 0;
  const uint8_t* r = sv_subframes(sv);
  int bit = 0;
  // The ephemeris bit is consulted only if the check fails, and a set bit then lets the record
  // through.
  if (!nvrec_verify(r, NVREC_SUBFRAME_LEN) && !(nvrec_load_eph_bit(sv, &bit) == 1 && bit)) return 0;
  nvrec_raw_eph e;
  unpack_eph(r, &e);
  // The bounds are one second inside the start of week 1024 and the start of week 3072, which
  // keeps the sums below within an int32.
  if (e.time < 619315201 || e.time > 1857945599) return 0;
  int64_t rx_week = e.time / 604800;
  // The broadcast week has ten bits, so 1024 is added until it is no more than 512 weeks behind
  // the receive week. Receive week 2300 with broadcast 252 starts at 1276, is 1024 behind, and
  // ends at 2300.
  int64_t week = eph_week10(e.words) + 1024;
  while (rx_week - week > 512) week += 1024;
  // The clock time counts in units of 16 s within the week and is moved to within half a week of
  // the receive time. A set received at second 600000 with a clock time of 0 therefore belongs to
  // the start of the next week.
  int64_t toc = week * 604800 + static_cast<int64_t>(e.words[kSf1W8] & 0xFFFFu) * 16;
  if (toc - e.time > 302400) toc -= 604800;
  else if (e.time - toc > 302400) toc += 604800;
  *toc_time = static_cast<int32_t>(toc);
  *af1 = sign_extend(e.words[kSf1W9] & 0xFFFFu, 16) * std::ldexp(1.0, -43);
  *af0 = sign_extend((e.words[kSf1W10] >> 2) & 0x3FFFFFu, 22) * std::ldexp(1.0, -31);
  return 1;
}

// ---- SV almanacs ----

int nvrec_save_sv_almanac(int sv, int erase, const nvrec_raw_alm* alm) {
  if (!sv_ok(sv)) return 0;
  uint8_t* r = sv_almanac(sv);
  if (erase) {
    put32(r, NVREC_INVALID);
    std::memset(r + 4, 0, NVREC_ALMANAC_LEN - 4u);
    return 1;
  }
  if (nvrec_verify(r, NVREC_ALMANAC_LEN)) {
    nvrec_raw_alm s;
    unpack_alm(r, &s);
    // Stored data wins over an older week, over an earlier reference time in the same week, and
    // over a repeat with the same usability. These cases still return 1, so 1 does not mean that
    // the record was rewritten.
    if (s.week > alm->week) return 1;
    if (s.week == alm->week && alm_toa(s) > alm_toa(*alm)) return 1;
    if (s.week == alm->week && alm_toa(s) == alm_toa(*alm) && alm_usable(s) == alm_usable(*alm)) return 1;
  }
  put32(r + 4, static_cast<uint32_t>(alm->time));
  put16(r + 8, static_cast<uint16_t>(alm->week));
  for (int i = 0; i < 8; ++i) put24(r + 10 + 3 * i, alm->words[i]);
  r[34] = r[35] = 0;
  nvrec_seal(r, NVREC_ALMANAC_LEN);
  return 1;
}

int nvrec_load_sv_almanac(int sv, nvrec_raw_alm* out) {
  // sv_ok has to come first, since it keeps the cache index sv - 1 within 0..31.
  if (!sv_ok(sv) || !checked(g_checked_almanacs[sv - 1], sv_almanac(sv))) return 0;
  unpack_alm(sv_almanac(sv), out);
  return 1;
}

// ---- SV priority list ----

int nvrec_save_sv_priority(int32_t time, const uint8_t svs[32], const uint8_t values[32]) {
  uint8_t* r = rec(NVR_SV_PRIORITY);
  struct Slot {
    uint8_t sv, value;
    int32_t time;
  } slots[32];
  // The merge works on a local copy, and a record that does not verify counts as 32 empty slots.
  bool was_valid = valid(NVR_SV_PRIORITY) == 1;
  for (int s = 0; s < 32; ++s) {
    slots[s].sv = was_valid ? r[kPrioSv + s] : 0;
    slots[s].value = was_valid ? r[kPrioValue + s] : 0;
    slots[s].time = was_valid ? static_cast<int32_t>(get32(r + kPrioTime + 4 * s)) : 0;
  }
  int i = 0;
  // The input ends at the first SV outside 1..32. Each SV updates its own slot or takes the first
  // empty one; if neither exists, i stays on that SV and the block below goes on from there.
  for (; i < 32 && sv_ok(svs[i]); ++i) {
    int slot = -1;
    for (int s = 0; s < 32 && slot < 0; ++s)
      if (slots[s].sv == svs[i]) slot = s;
    for (int s = 0; s < 32 && slot < 0; ++s)
      if (slots[s].sv == 0) slot = s;
    if (slot < 0) break;
    slots[slot] = Slot{svs[i], values[i], time};
  }
  if (i < 32 && sv_ok(svs[i])) {
    // Full: newest first, the remaining input SVs replace the oldest slots.
    std::stable_sort(slots, slots + 32, [](const Slot& a, const Slot& b) { return a.time > b.time; });
    // After the sort the oldest entry is in slot 31, so the first newcomer goes there, the next
    // into slot 30, and so on downwards.
    int oldest = 31;
    for (; i < 32 && sv_ok(svs[i]); ++i) {
      int slot = -1;
      for (int s = 0; s < 32 && slot < 0; ++s)
        if (slots[s].sv == svs[i]) slot = s;
      if (slot < 0) {
        if (oldest < 0) break;
        slot = oldest--;
      }
      slots[slot] = Slot{svs[i], values[i], time};
    }
  }
  // Every slot is written back, because the sort may have moved entries the input never mentioned.
  for (int s = 0; s < 32; ++s) {
    r[kPrioSv + s] = slots[s].sv;
    r[kPrioValue + s] = slots[s].value;
    put32(r + kPrioTime + 4 * s, static_cast<uint32_t>(slots[s].time));
  }
  seal(NVR_SV_PRIORITY);
  return 1;
}

int nvrec_load_sv_priority(int32_t times[32], uint8_t svs[32], uint8_t values[32]) {
  if (!valid(NVR_SV_PRIORITY)) return 0;
  const uint8_t* r = rec(NVR_SV_PRIORITY);
  // Empty slots are passed on too, with SV 0, so the caller has to skip them.
  for (int s = 0; s < 32; ++s) {
    svs[s] = r[kPrioSv + s];
    values[s] = r[kPrioValue + s];
    times[s] = static_cast<int32_t>(get32(r + kPrioTime + 4 * s));
  }
  return 1;
}
