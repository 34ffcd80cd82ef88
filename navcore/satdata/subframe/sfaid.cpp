/*
 * Keeps the last ephemeris subframes of the SVs and predicts from them the ten words of the
 * subframe about to start, with the tick it belongs to. The put functions fill the store,
 * sfaid_expire empties what no longer fits the time, and sfaid_build reads it once per subframe.
 * An SV's three subframes stand or fall together by two-hour block and IOD. sfaid_store_init must
 * run first, as it sets the empty block marks and arms the builder.
 */
#include "satdata/subframe/sfaid.h"

#include <cmath>
#include <cstring>

#include "satdata/meas/aa_table.h"
#include "satdata/meas/meas_set.h"
#include "satdata/subframe/navmsg_collect.h"
#include "solution/engine_ctx.h"

namespace {

constexpr uint8_t kNoBlock = 0xFF;

// Second of the week at which the next subframe starts, not the one that carries this HOW.
unsigned how_tow(const uint32_t words[10]) { return ((words[1] >> 7) & 0x1FFFFu) * 6u; }

// A week has 84 two-hour blocks. A time just past its end, such as 604803, gives 84 and folds to
// 0, the first block of the new week.
uint8_t block_of(double tow) {
  const long b = static_cast<long>(tow) / 7200;
  return static_cast<uint8_t>(b >= 0 && b <= 83 ? b : 0);
}

// Leaves `block` alone; the callers set it afterwards.
void wipe(sfaid_store* s, int i) {
  std::memset(s->eph_flag[i], 0, sizeof s->eph_flag[i]);
  std::memset(s->eph_words[i], 0, sizeof s->eph_words[i]);
  s->eph_time[i] = 0;
}

// The IS-GPS-200 parity bits D25..D30 of 24 data bits d (d1 in bit 23)
// after the previous word's D29*, D30*: each the XOR of one of them with
// the data bits under its mask.
uint32_t parity6(uint32_t d, uint32_t p29, uint32_t p30) {
  static const uint32_t kMask[6] = {0xEC7CD2, 0x763E69, 0xBB1F34, 0x5D8F9A, 0xAEC7CD, 0x2DEA27};
  static const bool kFrom29[6] = {true, false, true, false, false, true};
  uint32_t par = 0;
  for (int k = 0; k < 6; ++k) {
    uint32_t x = d & kMask[k], v = 0;
    // x &= x - 1 removes the lowest set bit, so v flips once per set bit: three set bits give 1.
    for (; x != 0; x &= x - 1) v ^= 1u;
    // Shifted in from the right, so D25 ends in bit 5 and D30 in bit 0.
    par = par << 1 | ((kFrom29[k] ? p29 : p30) ^ v);
  }
  return par;
}

}  // namespace

void sfaid_store_init(sfaid_store* s) {
  std::memset(s, 0, sizeof *s);
  sfaid_clear(s);
  s->armed = 1;
}

// Old words and eph_time stay, but the kNoBlock mark makes the SV's next subframe wipe them before
// it is stored.
void sfaid_clear(sfaid_store* s) {
  s->last_time = 0;
  std::memset(s->eph_flag, 0, sizeof s->eph_flag);
  std::memset(s->block, kNoBlock, sizeof s->block);
}

int sfaid_put_tlm(sfaid_store* s, uint32_t tlm) {
  if (((tlm >> 16) & 0xFFu) != 0x8Bu) return 0;
  s->tlm = static_cast<uint16_t>(tlm);
  return 1;
}

// Bits 6..5 of the HOW are the alert and anti-spoof flags.
void sfaid_put_how_flags(sfaid_store* s, uint32_t how) { s->how_flags = static_cast<uint8_t>((how >> 5) & 3u); }

void sfaid_put_eph_subframe(sfaid_store* s, int32_t time, int subframe, int sv, const uint32_t words[10]) {
  if (sv < 1 || sv > 32 || subframe < 1 || subframe > 3) return;
  const int i = sv - 1, f = subframe - 1;
  // The HOW names the next subframe, so 6 s less is this one's start; adding a week keeps count 0
  // positive: 604794.
  const long start = (static_cast<long>(how_tow(words)) - 6 + 604800) % 604800;
  const uint8_t block = block_of(static_cast<double>(start));
  uint32_t held[10] = {};
  // Puts the stored words back at their ten-word positions so that sf_get_iod can read them.
  for (int k = 0; k < 8; ++k) held[2 + k] = s->eph_words[i][f][k];
  if (block != s->block[i] || (s->eph_flag[i][f] && sf_get_iod(subframe, words) != sf_get_iod(subframe, held)))
    wipe(s, i);
  s->block[i] = block;
  // A subframe older than the newest one held is ignored; after a wipe eph_time is 0.
  if (time < s->eph_time[i]) return;
  s->eph_time[i] = time;
  if (time > s->last_time) s->last_time = time;
  s->eph_flag[i][f] = 1;
  for (int k = 0; k < 8; ++k) s->eph_words[i][f][k] = words[2 + k] & 0xFFFFFFu;
}

void sfaid_expire(sfaid_store* s, const ruk_gps_time* g) {
  if (g->time_status <= 3 || g->week_valid != 1) return;
  const double now = static_cast<double>(g->week) * 604800.0 + g->tow;
  if (s->last_time > 0 && now - s->last_time > 604800.0) sfaid_clear(s);
  // Looks one subframe ahead: at tow 7195 the block is already 1, so words of block 0 are gone
  // before they could be predicted into it.
  const uint8_t block = block_of(g->tow + 6.0);
  for (int i = 0; i < 32; ++i) {
    const bool any = s->eph_flag[i][0] || s->eph_flag[i][1] || s->eph_flag[i][2];
    if (any && s->block[i] != block) {
      wipe(s, i);
      s->block[i] = kNoBlock;
    }
  }
}

// Expects plain, uninverted data bits and replaces each word by parity in bits 29..24 and the bits
// as sent in 23..0.
void gps_parity_encode(uint32_t words[10]) {
  uint32_t p29 = 0, p30 = 0;
  for (int w = 0; w < 10; ++w) {
    if (w == 2) p29 = p30 = 0;
    uint32_t d = words[w] & 0xFFFFFFu;
    uint32_t par = 0;
    if (w == 1) {
      // The HOW's last two data bits are free and are chosen so that its parity ends in 00, which
      // word 3 then starts from.
      for (uint32_t t = 0; t < 4; ++t) {
        d = (d & ~3u) | t;
        par = parity6(d, p29, p30);
        if ((par & 3u) == 0) break;
      }
    } else {
      par = parity6(d, p29, p30);
    }
    // A previous D30 of 1 inverts the data bits as sent, while the parity is computed on the
    // uninverted ones.
    const uint32_t sent = p30 ? (~d & 0xFFFFFFu) : d;
    words[w] = par << 24 | sent;
    p29 = (par >> 1) & 1u;
    p30 = par & 1u;
  }
}

// Well-tracked channels come first, then the remaining places go to other SVs from the highest
// elevation down to 0. Both passes demand an aa entry, since sfaid_build times the record from it.
int sfaid_select_svs(uint8_t out[32], const meas_set* ms, const ruk_sky_table* sky, const aa_table* aa) {
  std::memset(out, 0, 32);
  int n = 0;
  bool taken[33] = {};
  for (int c = 0; c < MEAS_CHANNELS && n < SFAID_MAX_SVS; ++c) {
    const int sv = ms->sv[c];
    chan_status_rec r{};
    r.sv = static_cast<uint8_t>(sv);
    r.track_mode = ms->track_mode[c];
    r.track_state = ms->track_state[c];
    if (sv < 1 || sv > 32 || taken[sv] || ms->lock_grade[c] <= 48 || meas_channel_class(r) <= 3 ||
        ms->lock_ms_a[c] <= 99 || aa_entry_of(aa, sv) == nullptr)
      continue;
    taken[sv] = true;
    out[n++] = static_cast<uint8_t>(sv);
  }
  if (sky != nullptr && n < SFAID_MAX_SVS) {
    uint8_t order[32];
    for (int k = 0; k < 32; ++k) order[k] = static_cast<uint8_t>(k + 1);
    for (int a = 1; a < 32; ++a)
      for (int b = a; b > 0 && sky->elevation[order[b] - 1] > sky->elevation[order[b - 1] - 1]; --b) {
        const uint8_t x = order[b];
        order[b] = order[b - 1];
        order[b - 1] = x;
      }
    for (int k = 0; k < 32 && n < SFAID_MAX_SVS; ++k) {
      const int sv = order[k];
      if (taken[sv] || sky->elevation[sv - 1] < 0 || aa_entry_of(aa, sv) == nullptr) continue;
      taken[sv] = true;
      out[n++] = static_cast<uint8_t>(sv);
    }
  }
  return n;
}

int sfaid_build(const ruk_gps_time* g, uint32_t now_tick, const meas_set* ms, const ruk_sky_table* sky,
                const aa_table* aa, sfaid_store* s, sfaid_record out[SFAID_MAX_SVS]) {
  if (g->time_status <= 10 || g->week_valid != 1) return 0;
  // The signed tick difference holds across a wrap of the counter and for a now_tick before
  // g->tick.
  double tow = g->tow - g->clock_bias + static_cast<double>(static_cast<int32_t>(now_tick - g->tick)) / 1000.0;
  tow = std::fmod(tow, 604800.0);
  if (tow < 0) tow += 604800.0;
  // 750 s is the full 25-page message. tow 757 gives 7 s: subframe f = 2, o = 1 s into it.
  const float gf = std::fmod(static_cast<float>(tow), 750.0f);
  const int p = static_cast<int>(gf / 30.0f);
  const int f = static_cast<int>(std::fmod(gf, 30.0f) / 6.0f) + 1;
  const float o = std::fmod(gf, 6.0f);
  // Allows one build per subframe: it disarms, and the store is armed again near a subframe
  // boundary.
  if (!s->armed) {
    if (o < 1.0f || o > 5.0f) s->armed = 1;
    return 0;
  }
  if (o < 2.5f || o > 4.0f) return 0;
  s->armed = 0;
  int fn = f + 1;
  // Start of the next subframe: at tow 603 f is 1, so fn is 2 and u is 606.
  double u = (std::floor(tow / 6.0) + 1.0) * 6.0;
  if (fn == 6) fn = 1;
  if (u >= 604800.0) {
    u -= 604800.0;
    fn = 1;
  }
  (void)p;
  if (fn > 3) return 0;  // subframes 4 and 5 are not held
  uint8_t sel[32];
  const int n = sfaid_select_svs(sel, ms, sky, aa);
  std::memset(s->weak_aided, 0, sizeof s->weak_aided);
  // The HOW of the subframe starting at u names the one after it: u = 606 gives 102. The modulo
  // below turns 100800 into 0 at the week's end.
  const uint32_t tow_count = static_cast<uint32_t>(std::floor(u / 6.0)) + 1u;
  int count = 0;
  for (int k = 0; k < n; ++k) {
    const int i = sel[k] - 1;
    if (!s->eph_flag[i][fn - 1]) continue;
    const aa_entry* e = aa_entry_of(aa, sel[k]);
    if (e == nullptr) continue;
    uint32_t w[10];
    w[0] = 0x8B0000u | s->tlm;
    // Count in bits 23..7, flags in 6..5, subframe number in 4..2; the low two bits are left for
    // gps_parity_encode.
    w[1] = (tow_count % 100800u) << 7 | static_cast<uint32_t>(s->how_flags) << 5 | static_cast<uint32_t>(fn) << 2;
    for (int m = 0; m < 8; ++m) w[2 + m] = s->eph_words[i][fn - 1][m];
    gps_parity_encode(w);
    sfaid_record& r = out[count++];
    r.sv = sel[k];
    // Records hold the data in bits 29..6 and the parity in 5..0, the order of transmission.
    for (int m = 0; m < 10; ++m) r.words[m] = (w[m] & 0xFFFFFFu) << 6 | (w[m] >> 24);
    // The SV's transmit time at the entry's tick, and whole seconds on to u.
    const double t_e = e->blocks * 1.5 + e->chips / 1023.0 / 1000.0;
    double d = u - t_e;
    // A transmit time later than u means that u lies past the week's end.
    if (t_e > u) d += 604800.0;
    r.tick = e->tick + 1000u * static_cast<uint32_t>(std::floor(d));
  }
  return count;
}
