/*
 * Gathers subframes 1 to 3 of an SV word by word until they form one set. A change of IOD restarts
 * the SV's masks, parity-clean words are stored or matched against the buffered copy, and a
 * subframe is complete once its needed bits stand in first_mask. Three complete subframes must
 * pass the plausibility check and then, with equal IODs, either raise commit_pending or are
 * reported as a repeat. State between calls lives in navmsg_decoder_state, which needs
 * navmsg_decoder_clear first, since a zeroed IOD would read as a real one. Subframe 1 also feeds
 * the receiver week, and almanac pages are tested for news by their toa.
 */
#include "satdata/subframe/navmsg_collect.h"

#include <cmath>
#include <cstring>

#include "satdata/nvrec.h"
#include "satdata/orbit/eph_words.h"
#include "satdata/subframe/week_extend.h"

namespace {

// One above the largest 8-bit IOD, so a received issue can't equal it.
constexpr uint16_t kNone = 0x100;
constexpr uint16_t kAllWords = 0x3FC;   // words 3..10
// Words 4 to 6 may still be missing when subframe 1 counts as complete.
constexpr uint16_t kSf1Words = 0x3C4;   // words 3, 7, 8, 9, 10

inline uint32_t bits(uint32_t w, int hi, int lo) {
  return ((w & 0xFFFFFFu) >> lo) & ((1u << (hi - lo + 1)) - 1u);
}

// The buffers and iod entries stay: later words can still match old ones, and the old IODs still
// help decide whether the next copy is fresh.
void clear_set(navmsg_decoder_state* d, int s) {
  for (int f = 0; f < 3; ++f) {
    d->have[s][f] = 0;
    d->first_mask[s][f] = 0;
    d->confirmed_mask[s][f] = 0;
  }
}

// The 10-bit week of subframe 1 extended and taken as the receiver week.
void take_week(const uint32_t* w3, navmsg_decoder_state* d, ruk_gps_time* g, int32_t* gps_seconds) {
  int32_t cand = gps_week_extend(*w3, &d->week_confirm);
  // A result of 1023 or less leaves week, week_valid and *gps_seconds untouched.
  if (cand <= 1023) return;
  if (!g->week_valid) {
    g->week = static_cast<int16_t>(cand);
  } else {
    // Lifts the candidate by whole 1024-week cycles until it is at most 512 weeks behind the
    // current week: week 2300 and candidate 1200 give below = 588, one cycle, 2224.
    const int32_t below = g->week - 512 - cand;
    if (below > 0) cand += 1024 * ((below + 1023) / 1024);
    const double t = std::floor(g->tow);
    // A week already valid changes only with time status 3 or more and at least 32 s from either
    // end of the week, where the received and the receiver's week may differ by the rollover.
    if (cand != g->week && cand <= INT16_MAX && g->time_status >= 3 && t >= 32 && t <= 604768) {
      g->week = static_cast<int16_t>(cand);
    }
  }
  g->week_valid = 1;
  // Written even when the week above was left as it was.
  if (gps_seconds) {
    *gps_seconds = g->time_status < 3 ? 0
                                      : static_cast<int32_t>(static_cast<int64_t>(g->week) * 604800 +
                                                             static_cast<int64_t>(std::floor(g->tow)));
  }
}

}  // namespace

void navmsg_decoder_clear(navmsg_decoder_state* d) {
  std::memset(d, 0, sizeof *d);
  for (int s = 0; s < 32; ++s) {
    for (int f = 0; f < 3; ++f) d->iod[s][f] = kNone;
    d->cur_iod[s] = kNone;
    // 0xFF lies more than 73 above a toa of up to 181, so navmsg_alm_page_check takes the first
    // such page as new.
    d->alm_toa[s] = 0xFF;
  }
}

// For subframe 1 this is the low 8 bits of the IODC, which makes it comparable with the IODE of
// subframes 2 and 3.
unsigned sf_get_iod(int f, const uint32_t words[10]) {
  switch (f) {
    case 1: return bits(words[7], 23, 16);
    case 2: return bits(words[2], 23, 16);
    case 3: return bits(words[9], 23, 16);
    default: return 256;
  }
}

int navmsg_collect_eph_subframe(const navmsg_collect_in& in, navmsg_decoder_state* d,
                                ruk_sv_table* t, ruk_gps_time* g, ruk_fix_record* fix,
                                int32_t* gps_seconds) {
  if (in.sv < 1 || in.sv > 32 || in.subframe < 1 || in.subframe > 3) return 0;
  const int s = in.sv - 1, f = in.subframe - 1;
  const unsigned iod = sf_get_iod(in.subframe, in.words);
  if (iod > 255) return 0;
  // A new issue voids the progress of all three subframes, as words of two issues must not form
  // one set.
  if (iod != d->cur_iod[s]) {
    clear_set(d, s);
    d->cur_iod[s] = static_cast<uint16_t>(iod);
  }
  bool fresh;
  // `fresh` picks the rule for the words below: a fresh subframe accepts a first clean copy on its
  // own, another must match what is buffered. Before a first fix and without a held ephemeris, a
  // changed IOD is fresh while the three stored IODs disagree.
  if (d->iod[s][f] == kNone) {
    fresh = true;
  } else if (in.first_fix_tick != 0 || t->eph_state[s] != 0 || d->iod[s][f] == iod) {
    fresh = false;
  } else {
    fresh = !(d->iod[s][0] == d->iod[s][1] && d->iod[s][1] == d->iod[s][2]);
  }
  uint16_t& first = d->first_mask[s][f];
  uint16_t& conf = d->confirmed_mask[s][f];
  uint32_t* buf = d->words[s][f];
  for (int w = 3; w <= 10; ++w) {
    // Word 3 is bit 2 and word 10 bit 9, the same layout as in.parity.
    const uint16_t b = static_cast<uint16_t>(4u << (w - 3));
    if (in.parity & b) continue;
    const uint32_t word = in.words[w - 1] & 0xFFFFFFu;
    uint32_t& stored = buf[w - 3];
    const bool equal = (stored & 0xFFFFFFu) == word;
    if (fresh) {
      if (!(first & b)) {
        stored = word;
        first |= b;
      } else if (equal) {
        conf |= b;
      } else if (!(conf & b)) {
        // Two unconfirmed copies disagree: the word waits for a third.
        if ((in.parity & kAllWords) == kAllWords) {
          first |= b;
        } else {
          first &= static_cast<uint16_t>(~b);
        }
        stored = word;
      }
    } else if (equal) {
      first |= b;
      conf |= b;
    } else if (!(conf & b)) {
      // Not fresh: a differing word replaces the buffered one and must be repeated before it
      // counts. A word with its conf bit set keeps its value.
      first &= static_cast<uint16_t>(~b);
      d->have[s][f] = 0;
      stored = word;
    }
  }
  const uint16_t need = in.subframe == 1 ? kSf1Words : kAllWords;
  if ((first & need) == need) {
    d->have[s][f] = 1;
    if (d->iod[s][f] != iod) d->iod[s][f] = static_cast<uint16_t>(iod);
  }
  int result = 0;
  if (d->have[s][0] && d->have[s][1] && d->have[s][2]) {
    uint32_t words24[24];
    for (int k = 0; k < 3; ++k) std::memcpy(words24 + 8 * k, d->words[s][k], sizeof(uint32_t) * 8);
    alm_raw alm{};
    const alm_raw* almp = nullptr;
    if (in.alm_slot != nullptr && t->alm_flag[s] == 1) {
      alm = alm_from_slot(in.alm_slot);
      almp = &alm;
    }
    if (!eph_plausibility_check(s, words24, g->week, g->week_valid != 0, g->tow,
                                static_cast<int>(g->time_status), almp)) {
      // The set fails as a whole; with the IODs emptied too, the next subframes are collected as
      // fresh.
      clear_set(d, s);
      for (int k = 0; k < 3; ++k) d->iod[s][k] = kNone;
      d->cur_iod[s] = kNone;
      return 0;
    }
    if (d->iod[s][0] == d->iod[s][1] && d->iod[s][1] == d->iod[s][2]) {
      const int h = sv_health_code_usable(bits(d->words[s][0][0], 6, 2));
      // `fresh` here belongs to the subframe that completed the set. A fresh set is flagged only
      // when it brings a usable health code for an SV not marked usable.
      const bool flagged = fresh ? (t->usable[s] != 1 && h) : true;
      if (flagged) d->commit_pending[s] = 1;
      for (int k = 0; k < 3; ++k) {
        d->have[s][k] = 0;
        // The next completion needs new copies; buffers and confirmed_mask stay for comparison.
        d->first_mask[s][k] = 0;
      }
      if (!flagged) {
        result = 1;
        // The first unflagged set of an SV is still committed and returns 0; later ones return 1,
        // and the caller then just restamps the slot.
        if (!((t->eph_recorded_mask >> s) & 1u)) {
          nvrec_save_sv_subframes(in.sv, 1, nullptr);
          t->eph_recorded_mask |= 1u << s;
          d->commit_pending[s] = 1;
          if (fix) fix->eph_request_mask &= ~(1u << s);
          result = 0;
        }
      }
    }
  }
  // Needs no complete set, but a set rejected above has already returned. Parity bit 4 is word 3,
  // which holds both week and health.
  if (in.subframe == 1 && t->usable[s] == 1 &&
      sv_health_code_usable(bits(in.words[2], 6, 2)) && !(in.parity & 4u)) {
    take_week(&in.words[2], d, g, gps_seconds);
  }
  return result;
}

int navmsg_alm_page_check(int sv, const uint32_t words[10], uint8_t healthy, int16_t week,
                          double tow, uint8_t alm_toa[32], int16_t* alm_week, bool* unchanged) {
  *unchanged = false;
  if (sv < 1 || sv > 32) return 0;
  const unsigned toa = bits(words[3], 23, 16);
  // Picks the week that puts toa within half a week of tow: toa 147 is 602112 s, so at tow 1000
  // the page belongs to the previous week.
  const double dt = toa * 4096.0 - tow;
  int32_t w = week;
  if (dt > 302400) --w;
  if (dt < -302400) ++w;
  *alm_week = static_cast<int16_t>(w);
  const unsigned stored = alm_toa[sv - 1];
  // 73 units are 299008 s, just under half a week. With 80 stored, toa 10 counts as older; with
  // 147 stored, it counts as new, past the week's end.
  if (stored < toa || stored > toa + 73) {
    alm_toa[sv - 1] = static_cast<uint8_t>(toa);
    return 1;
  }
  if (stored == toa) {
    *unchanged = true;
    // Lets an SV return to service on a page whose toa has not changed.
    if (healthy != 1) return sf_health_usable(words);
  }
  return 0;
}
