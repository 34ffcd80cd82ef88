/*
 * Judges the pseudoranges of an epoch by residual, C/N0, lock and elevation, and raises the
 * variance of doubtful ones or withdraws them, noting a rule code in pr_code. Much of the evidence
 * lives in the filter state: SV lists, counters and masks let a verdict last over several epochs.
 * nav_static_rules_init has to run first so that empty list slots hold 255. Blocks 1 to 7 wait
 * until 30 s after the first fix; the later ones have their own conditions. The order of the
 * blocks matters, since a withdrawal lowers the count that later rules test.
 */
#include "solution/nav/nav_static_rules.h"

#include <cmath>
#include <cstring>

#include "satdata/orbit/sv_state.h"
#include "solution/engine_ctx.h"

namespace {

// Lies outside the SV range 1..32, so a search over a whole list does not match an unused slot.
constexpr uint8_t kEmpty = 255;

bool after_first_fix(const ruk_nav_filter_state* f, uint32_t tick, uint32_t ms) {
  // A zero tick means no fix yet. The unsigned difference stays right across a wrap of the tick
  // counter.
  return f->first_fix_tick != 0 && tick - f->first_fix_tick > ms;
}

bool in_list(const uint8_t* list, int n, uint8_t sv) {
  for (int i = 0; i < n; ++i)
    if (list[i] == sv) return true;
  return false;
}

int list_index(const uint8_t* list, int n, uint8_t sv) {
  for (int i = 0; i < n; ++i)
    if (list[i] == sv) return i;
  return -1;
}

void empty_list_a(ruk_nav_filter_state* f) {
  std::memset(f->list_a_sv, kEmpty, sizeof f->list_a_sv);
  std::memset(f->list_a_active, 0, sizeof f->list_a_active);
  std::memset(f->list_a_hits, 0, sizeof f->list_a_hits);
  f->list_a_n = 0;
}

void empty_list_b(ruk_nav_filter_state* f) {
  std::memset(f->list_b_sv, kEmpty, sizeof f->list_b_sv);
  std::memset(f->list_b_count, 0, sizeof f->list_b_count);
  f->list_b_n = 0;
}

void disarm_pair(ruk_nav_filter_state* f) {
  f->pair_armed = 0;
  std::memset(f->pair_sv, kEmpty, sizeof f->pair_sv);
  f->pair_count = 0;
}

// Enters sv into list A (up to three different SVs), then marks it.
void list_a_enter(ruk_nav_filter_state* f, uint8_t sv) {
  int at = list_index(f->list_a_sv, 3, sv);
  // A new entry starts with no hits and gets its first from the common lines below. When three
  // other SVs fill the list, the newcomer is ignored.
  if (at < 0 && f->list_a_n < 3) {
    at = f->list_a_n;
    f->list_a_sv[at] = sv;
    f->list_a_active[at] = 1;
    f->list_a_hits[at] = 0;
    ++f->list_a_n;
  }
  if (at < 0) return;
  f->list_a_active[at] = 1;
  if (f->list_a_hits[at] < 255) ++f->list_a_hits[at];
}

// Adds sv to list B or bumps its counter (at most 20).
void list_b_bump(ruk_nav_filter_state* f, uint8_t sv) {
  const int at = list_index(f->list_b_sv, 5, sv);
  if (at >= 0) {
    if (f->list_b_count[at] < 20) ++f->list_b_count[at];
  } else if (f->list_b_n < 5) {
    f->list_b_sv[f->list_b_n] = sv;
    f->list_b_count[f->list_b_n] = 1;
    ++f->list_b_n;
  }
}

// Returns a pseudorange to its table variance and drops what was added, so it can also lift an
// earlier exclusion.
void chan_reset(nav_epoch_work* w, int k, uint8_t code) {
  nav_kind_block& b = w->kind[0];
  if (!b.in_use[k]) return;
  b.r[k] = b.base_var[k];
  b.added_var[k] = 0.0f;
  w->pr_code[k] = code;
}

void chan_add(nav_epoch_work* w, int k, float v, uint8_t code) {
  nav_kind_block& b = w->kind[0];
  // The negated comparison also turns away a NaN.
  if (!b.in_use[k] || !(v > 0.0f)) return;
  b.r[k] += v;
  b.added_var[k] += v;
  w->pr_code[k] = code;
}

// Excludes (code) or, with H above 90 m, withdraws the pseudorange.
void exclude_or_withdraw(nav_epoch_work* w, int k, float H, uint8_t code) {
  if (H > 90.0f) nav_chan_withdraw(w, k, false);
  else nav_chan_raise(w, k, kNavExcludeVar, code);
}

}  // namespace

void nav_chan_raise(nav_epoch_work* w, int k, float v, uint8_t code) {
  nav_kind_block& b = w->kind[0];
  // Only ever raises. A second rule asking for the same variance does nothing, so pr_code keeps
  // the code of the first.
  if (!b.in_use[k] || !(b.r[k] < v)) return;
  // The added part grows by the same step, so the difference between total and added stays the
  // same: 100 with 20 added, raised to 1000, becomes 1000 with 920 added.
  b.added_var[k] += v - b.r[k];
  b.r[k] = v;
  if (code != 0) w->pr_code[k] = code;
}

void nav_chan_withdraw(nav_epoch_work* w, int k, bool with_doppler) {
  nav_kind_block& b = w->kind[0];
  if (b.in_use[k]) {
    b.in_use[k] = 0;
    // The test keeps the unsigned count from wrapping below zero.
    if (b.n_used) --b.n_used;
  }
  nav_kind_block& d = w->kind[1];
  if (with_doppler && d.in_use[k]) {
    d.in_use[k] = 0;
    if (d.n_used) --d.n_used;
  }
}

void nav_static_rules_init(ruk_nav_filter_state* f) {
  empty_list_a(f);
  empty_list_b(f);
  disarm_pair(f);
  f->remembered_sv = kEmpty;
  f->remembered_count = 0;
}

void nav_static_rules(const sv_state_table* orbits, const ruk_sv_table* sv, uint32_t epochs_per_second,
                      ruk_nav_filter_state* f, nav_epoch_work* w) {
  nav_kind_block& pr = w->kind[0];
  const nav_kind_block& dr = w->kind[1];
  const uint32_t P = epochs_per_second != 0 ? epochs_per_second : 1;
  const uint32_t M = f->dyn_mode;
  const float Vs = f->last_speed;
  const uint32_t F = f->fix_count, G = f->epochs_since_fix, Q = f->epochs_since_snap;
  const uint32_t T = f->static_count;
  const float H = w->acc_prev_h;
  // Reads the live count, so a channel withdrawn within a loop changes the conditions for the
  // channels after it.
  auto N = [&pr]() { return static_cast<uint32_t>(pr.n_used); };
  auto R = [&pr](int k) { return std::fabs(pr.resid[k]); };
  auto orbit = [orbits](uint8_t s) { return orbits != nullptr && s >= 1 && s <= 32 && orbits->sv[s - 1].kind == 1; };
  // An unknown elevation becomes -99. It therefore passes tests such as "below 20 degrees" but
  // fails those that also ask for at least 0.
  auto E = [f](int k) { return f->elev_valid[k] ? f->elev_int[k] : -99; };
  auto Ef = [f](int k) { return f->elev_valid[k] ? f->elev_deg[k] : -99.0f; };
  const bool slow_mode = M < 4 || (M == 4 && Vs < 17.0f);
  const bool g_window = (G >= 16 && G <= 34);
  const bool run = after_first_fix(f, w->tick, 30000);
  if (run) {
    // 1. Per-SV countdowns.
    for (uint8_t& c : f->sv_countdown)
      if (c != 0) --c;
    // 2. Static preparation.
    if (f->static_done == 0 && Q != 0 && G >= 45) f->static_done = 1;
    else if (f->static_done == 1 && F != 0 && T == 0) f->static_done = 0;
    // Gate for most static rules: static preparation not finished, slow motion, and either 16 to
    // 34 epochs since the fix or fewer than five fixes.
    const bool A = f->static_done == 0 && slow_mode && (g_window || F < 5);
    uint32_t cn_sum = 0, cn_n = 0;
    for (int k = 0; k < NAV_CH; ++k)
      if (pr.in_use[k]) {
        cn_sum += w->ch[k].cn0;
        ++cn_n;
      }
    // With no pseudorange in use the mean is 0, which the condition below treats as unknown.
    const uint32_t mean_cn = cn_n ? cn_sum / cn_n : 0;
    if (f->rearm_countdown != 0) {
      --f->rearm_countdown;
    } else if (Vs >= 8.0f && mean_cn != 0 && mean_cn < 27 && G >= 10 * P && Q == 0 &&
               (f->dopp_deweight == 0 || N() > 2) && T != 0) {
      // Ten seconds in epochs, held to the byte's range: 10 epochs per second give 100, 26 would
      // give 260 and are cut to 255.
      f->rearm_countdown = static_cast<uint8_t>(10 * P > 255 ? 255 : 10 * P);
    }
    // 3. First pass.
    bool B = true;
    uint32_t small = 0, good = 0;
    bool pair_candidate = false;
    int big1 = -1, big2 = -1;
    for (int k = 0; k < NAV_CH; ++k) {
      if (!pr.in_use[k]) continue;
      const nav_channel_in& c = w->ch[k];
      // B stays true only if no used channel is below 40 dB-Hz; it later switches off rule 41 and
      // part of rule 44.
      if (c.cn0 < 40) B = false;
      if (f->code51_switch && N() < 8) {
        const int e = E(k);
        float wt = 0.0f;
        // At 10 degrees a channel of 25 dB-Hz gets 90 * 5000 = 450000, one of 35 dB-Hz 45000. The
        // third case is left with 25 to 40 degrees, where 30 gives 12500.
        if (c.cn0 < 30 && e >= 0 && e <= 24) wt = (100.0f - e) * 5000.0f;
        else if (e >= 0 && e <= 24) wt = (100.0f - e) * 500.0f;
        else if (c.cn0 < 30 && e >= 1 && e <= 40) wt = (55.0f - e) * 500.0f;
        if (wt > 0.0f && pr.r[k] < kNavExcludeVar) chan_add(w, k, wt, 51);
      }
      // Channels without an orbit of kind 1 take no part in the counts, the pair or the largest
      // residuals collected below.
      if (!orbit(c.sv)) continue;
      if (G > 16 && Q == 0 && f->dopp_deweight == 1 && ((c.state >> 12) & 0xF) <= 5 && R(k) > 75.0f) {
        if (c.lock_a >= 50) chan_reset(w, k, 31);
        else if (c.lock_a >= 30 && c.cn0 >= 35) chan_reset(w, k, 32);
      }
      if (T != 0 && f->snap_countdown != 0 && (M < 4 || (M == 4 && Q > 26 && Vs < 20.0f))) {
        if (R(k) < 100.0f) ++small;
        if (R(k) > 250.0f && R(k) < 350.0f) {
          pair_candidate = true;
          // The first SV goes to slot 0, the second to slot 1, and later ones overwrite slot 2.
          // The count stays over epochs until static operation ends.
          f->pair_sv[f->pair_count < 2 ? f->pair_count : 2] = c.sv;
          if (f->pair_count < 2) ++f->pair_count;
        }
      }
      if (R(k) < 30.0f) ++good;
      if (f->static_done == 0 && !w->channel_mark[k]) {
        if (big1 < 0 || R(k) > R(big1)) {
          // The former largest moves down to second place before it is replaced. Rule 47 is
          // limited to these two channels.
          big2 = big1;
          big1 = k;
        } else if (big2 < 0 || R(k) > R(big2)) {
          big2 = k;
        }
      }
      // A lone weak pseudorange far off with a bad Doppler is withdrawn.
      if (Q >= 9 && Q <= 14 && N() == 1 && c.cn0 < 29 && Ef(k) < 25.0f && M < 4 && Vs < 20.0f && c.lock_grade < 52 &&
          c.lock_a < 100 && R(k) >= 5000.0f && std::fabs(dr.resid[k]) >= 10.0f) {
        nav_chan_withdraw(w, k, true);
      }
    }
    // Arming needs enough agreeing channels: two residuals under 100 m among three in use, or
    // three among four to seven.
    if (pair_candidate && ((small > 1 && N() == 3) || (small > 2 && N() >= 4 && N() <= 7))) f->pair_armed = 1;
    // 4. Outside static operation.
    if (T == 0) {
      std::memset(f->weak_counter, 0, sizeof f->weak_counter);
      disarm_pair(f);
      f->weak_list_flag = 0;
      // Kept while the accuracy is poor, because a nonzero count lets the third pass run on after
      // static operation has ended.
      if (H < 100.0f) f->static_epochs = 0;
      if (f->list_a_n != 0 && N() < 9 && H > 100.0f) {
        for (int k = 0; k < NAV_CH; ++k) {
          const int at = list_index(f->list_a_sv, 3, w->ch[k].sv);
          if (pr.in_use[k] && at >= 0 && f->list_a_hits[at] != 0 && R(k) > 200.0f && R(k) < 700.0f)
            nav_chan_raise(w, k, kNavExcludeVar, 33);
        }
        // The hits gathered during static operation are spent one per epoch, so an SV with three
        // hits can be excluded for three more epochs.
        for (uint8_t& h : f->list_a_hits)
          if (h) --h;
      } else {
        empty_list_a(f);
      }
    }
    // 5. The remembered SV and list B.
    if (f->remembered_sv < 32 && f->remembered_count != 0 && N() < 9 && H > 100.0f) {
      for (int k = 0; k < NAV_CH; ++k)
        if (pr.in_use[k] && w->ch[k].sv == f->remembered_sv) nav_chan_raise(w, k, kNavExcludeVar, 34);
      // The count built by the candidate search below is used up here, one per epoch. The SV is
      // forgotten at once when nine pseudoranges are in use or H is no longer above 100 m.
      --f->remembered_count;
    } else {
      f->remembered_sv = kEmpty;
      f->remembered_count = 0;
    }
    if (f->list_b_n != 0 && N() < 10 &&
        (H > 70.0f || (N() != 9 && H > 60.0f) || (N() < 7 && H > 30.0f && f->snap_countdown != 0))) {
      for (int k = 0; k < NAV_CH; ++k) {
        const int at = list_index(f->list_b_sv, 5, w->ch[k].sv);
        if (at < 0 || f->list_b_count[at] == 0) continue;
        // Lifting a count of 1 to 2 leaves 1 after the decrement below, so an SV with a large
        // residual stays listed for the next epoch.
        if (R(k) >= 150.0f && f->list_b_count[at] < 2) f->list_b_count[at] = 2;
        if (pr.in_use[k]) nav_chan_raise(w, k, kNavExcludeVar, 35);
      }
      for (uint8_t& c : f->list_b_count)
        if (c) --c;
    } else {
      empty_list_b(f);
    }
    // 6. Static rules.
    if (T != 0 && f->snap_countdown != 0) {
      // Stops at 10. Several rules below ask for a small value and so apply only at the beginning
      // of a static phase.
      if (Q == 0 && f->static_epochs < 10) ++f->static_epochs;
      int cand = -1;
      for (int k = 0; k < NAV_CH; ++k) {
        const nav_channel_in& c = w->ch[k];
        if (c.sv < 1 || c.sv > 32) continue;
        const int at = list_index(f->list_a_sv, 3, c.sv);
        if (f->list_a_n != 0 && at >= 0 && f->list_a_active[at] != 0) {
          nav_chan_raise(w, k, kNavExcludeVar, 36);
          // The mark is set later in this loop, so an SV entered now is excluded here in the next
          // epoch.
          --f->list_a_active[at];
        }
        if (f->pair_armed && pr.r[k] < kNavExcludeVar && in_list(f->pair_sv, 3, c.sv))
          nav_chan_raise(w, k, kNavExcludeVar, 37);
        if (!pr.in_use[k]) continue;
        const int e = E(k);
        const float r = R(k);
        // A rule fires when elevation, C/N0 and lock_a are below its limits and the residual lies
        // above lo and up to hi. A lo of -1 admits a residual of zero.
        struct Rule { uint8_t code; int e; int cn; int l; bool extra; float lo, hi; };
        const Rule rules[] = {
            {38, 20, 43, 150, N() >= 4 && small < N() && A && f->static_epochs < 4, -1.0f, 70.0f},
            {39, 25, 46, 180, N() >= 8 && f->static_epochs < 3 && small < N() && A, -1.0f, 45.0f},
            {40, 15, 36, 10, N() == 1 && A && Q > 15, -1.0f, 70.0f},
            {41, 30, 255, 150, !B && N() > 4 && A, 45.0f, 300.0f},
            {42, 40, 37, 150, A && N() > 4, 70.0f, 300.0f}};
        // Rules are tried in order and a raised variance is not raised again, so the first match
        // gives the code.
        for (const Rule& u : rules) {
          if (u.extra && e < u.e && c.cn0 < u.cn && c.lock_a < u.l && r > u.lo && r <= u.hi)
            nav_chan_raise(w, k, kNavExcludeVar, u.code);
        }
        // Seeks the lowest channel that fits; an unknown elevation counts as lowest. Each new
        // leader also becomes the remembered SV, so a change of leader restarts its count at 1.
        if (c.cn0 < 36 && c.lock_a < 150 && N() > 4 && A && f->static_epochs > 1 && r >= 100.0f && r <= 300.0f &&
            pr.r[k] < kNavExcludeVar && (cand < 0 || Ef(k) < Ef(cand))) {
          cand = k;
          if (f->remembered_sv == c.sv) {
            if (f->remembered_count < 255) ++f->remembered_count;
          } else {
            f->remembered_sv = c.sv;
            f->remembered_count = 1;
          }
        }
        if (A) {
          uint8_t& wc = f->weak_counter[c.sv - 1];
          // A reference of 45 with 31 dB-Hz gives 45 - 3 - 31 = 11 and counts as a deep drop.
          if (c.ref_cn0 - 3 - static_cast<int>(c.cn0) > 10 && c.lock_a <= 299) {
            if (wc < 3) ++wc;
            nav_chan_raise(w, k, kNavExcludeVar, 43);
          } else if (wc != 0 && r > 30.0f) {
            // After the signal recovers, the counter of at most 3 keeps the channel excluded for
            // up to three epochs while its residual exceeds 30 m.
            --wc;
            nav_chan_raise(w, k, kNavExcludeVar, 43);
          } else {
            wc = 0;
          }
        }
        // Code 44: weak channels enter list B (the second signal-trend word
        // is not reported by the chip here and counts as 0).
        const uint16_t L = c.lock_a;
        const bool weak = (e < 30 && ((L < 500 && c.cn0 <= 30) || (L < 200 && c.cn0 <= 47) ||
                                      (L < 400 && c.cn0 <= 45 && N() >= 5))) ||
                          (e >= 30 && e <= 39 && c.cn0 <= 25 && L < 200);
        if (weak && !(B && N() > 4) && f->static_done == 0 && f->weak_list_flag == 1 &&
            (M < 4 || (M == 4 && Vs < 20.0f)) && (g_window || F <= 4)) {
          const int at = list_index(f->list_b_sv, 5, c.sv);
          if (r >= 10.0f || (r >= 70.0f && r <= 380.0f) || (r > 380.0f && r <= 700.0f && N() > 4 && f->static_epochs > 2)) {
            list_b_bump(f, c.sv);
            nav_chan_raise(w, k, kNavExcludeVar, 44);
          } else if (r < 70.0f && at >= 0 && f->list_b_count[at] != 0) {
            --f->list_b_count[at];
            nav_chan_raise(w, k, kNavExcludeVar, 44);
          }
        }
        // Mode 4 is accepted only after more than 26 epochs without a snapshot and below 20 m/s.
        const bool mode_ok = M < 4 || (M == 4 && Q > 26 && Vs < 20.0f);
        if (c.cn0 < 41 && mode_ok && c.lock_a < 100 && (g_window || F < 5) && r >= 100.0f && r <= 200.0f && good > 4 &&
            N() > 6) {
          nav_chan_raise(w, k, kNavExcludeVar, 45);
        }
        if (c.cn0 < 41 && mode_ok && c.lock_a < 800 && (g_window || F < 3) && r >= 130.0f) {
          // With fewer than four residuals under 30 m there is little agreement to judge by, so
          // only the two largest are excluded; otherwise each channel that meets the condition is.
          if (good < 4) {
            if (k == big1 || k == big2) {
              nav_chan_raise(w, k, kNavExcludeVar, 47);
              list_a_enter(f, c.sv);
              if (w->channel_mark[k]) f->suspect_mask |= 1u << (c.sv - 1);
            }
          } else {
            nav_chan_raise(w, k, kNavExcludeVar, 46);
            if (N() > 6) list_a_enter(f, c.sv);
          }
          // Bit SV - 1, so SV 5 uses bit 4. A later large residual turns this weak mark into a
          // suspect mark.
          if (c.cn0 < 34) f->weak_sv_mask |= 1u << (c.sv - 1);
        }
        // A suspect SV stays under this rule until static operation ends and the mask is cleared.
        if (r > 80.0f && (f->suspect_mask >> (c.sv - 1) & 1u)) exclude_or_withdraw(w, k, H, 48);
        if (f->static_done == 0 && c.lock_b < 300 && r > 300.0f && pr.r[k] < kNavExcludeVar) {
          if ((f->weak_sv_mask >> (c.sv - 1) & 1u) || w->channel_mark[k]) f->suspect_mask |= 1u << (c.sv - 1);
          exclude_or_withdraw(w, k, H, 49);
        }
      }
      // Raised after the loop, because only then is the lowest channel known.
      if (cand >= 0) nav_chan_raise(w, cand, kNavExcludeVar, 102);
    }
    // 7. Third pass.
    if ((T == 0 && f->static_epochs != 0) || (T != 0 && f->snap_countdown != 0)) {
      for (int k = 0; k < NAV_CH; ++k) {
        const nav_channel_in& c = w->ch[k];
        if (!pr.in_use[k] || c.sv < 1 || c.sv > 32) continue;
        if (f->static_done == 0 && R(k) > 30.0f && (c.track_flags & 0x8000)) {
          // An SV that was weak before or whose channel is marked becomes suspect, not just
          // excluded for this epoch.
          if ((f->weak_sv_mask >> (c.sv - 1) & 1u) || w->channel_mark[k]) f->suspect_mask |= 1u << (c.sv - 1);
          exclude_or_withdraw(w, k, H, 103);
        }
        uint8_t& cd = f->sv_countdown[c.sv - 1];
        // Tested again because the rule above may have just withdrawn the channel.
        if (pr.in_use[k] && cd != 0) {
          if (R(k) > 100.0f && Ef(k) < 30.0f) nav_chan_raise(w, k, kNavExcludeVar, 104);
          else cd = 0;
        }
      }
    }
    if (T == 0) {
      // Cleared only after the third pass, which still reads weak_sv_mask.
      f->suspect_mask = 0;
      f->weak_sv_mask = 0;
      f->snap_countdown = 0;
    }
    // The value 2 is a step on the way: a countdown of 6 becomes 2 here and 10 on the next line.
    if (f->snap_countdown >= 1 && f->snap_countdown <= 9 && f->snap_inhibit == 1 && N() > 7) f->snap_countdown = 2;
    if (f->snap_countdown == 2 || (f->snap_countdown != 0 && F > 4)) f->snap_countdown = 10;
  }
  // 8. The added variance stays below the variance.
  for (int k = 0; k < NAV_CH; ++k) {
    if (!pr.in_use[k] || pr.added_var[k] < pr.r[k]) continue;
    for (int i = 1; i <= 99 && pr.added_var[k] >= pr.r[k]; ++i) {
      // The steps grow by 5 each time. With a variance of 100 and 130 added, the added part goes
      // 125, 115, 100, 80 and stops there.
      pr.added_var[k] -= 5.0f * i;
      if (pr.added_var[k] < 0.0f) pr.added_var[k] = 0.0f;
    }
    // The loop removes at most 24750 in total, so larger excesses end at nine tenths of the
    // variance.
    if (pr.added_var[k] >= pr.r[k]) pr.added_var[k] = 0.9f * pr.r[k];
  }
  // 11. Pseudorange offset tracking on the broadcast-orbit channels.
  if (f->offset_epochs > 29 && T == 0) {
    uint32_t broadcast_used = 0;
    for (int k = 0; k < NAV_CH; ++k)
      if (pr.in_use[k] && sv != nullptr && w->ch[k].sv >= 1 && w->ch[k].sv <= 32 && sv->eph_state[w->ch[k].sv - 1] == 1)
        ++broadcast_used;
    for (int k = 0; k < NAV_CH; ++k) {
      const nav_channel_in& c = w->ch[k];
      if (c.sv < 1 || c.sv > 32 || sv == nullptr || sv->eph_state[c.sv - 1] != 1) continue;
      uint32_t& st = f->offset_state[k];
      float& o = f->offset_m[k];
      uint8_t& n = f->offset_confirm[k];
      const uint32_t before = st;
      // Until five resets have been counted no state is kept; the saved earlier state lets the
      // block below clear the offset too.
      if (st != 0 && f->reset_counter < 5) st = 0;
      const bool strong = c.cn0 >= 40 && c.locked_count >= 150 && w->lock_ratio[k] > 99;
      const float r = pr.resid[k];
      // A positive offset drops to a smaller residual, 12 with 4 becoming 4. Below -30 m an offset
      // under the residual rises to it, -50 with -35 becoming -35.
      if (pr.in_use[k] && st == 2 && ((o > 0.0f && o > r) || (r < -30.0f && o < r))) o = r;
      int t = 0;
      if (pr.in_use[k] && dr.in_use[k]) {
        // Grade 3 is close agreement in both range and Doppler with at least six broadcast
        // channels, grade 2 a loose one, and 0 none.
        if (!(H >= 30.0f && c.cn0 < 35) && R(k) < 10.0f && std::fabs(dr.resid[k]) < 1.0f && broadcast_used >= 6) t = 3;
        else if (H < 70.0f && R(k) < 200.0f && std::fabs(dr.resid[k]) < 4.0f) t = 2;
      }
      if (st == 1) {
        if (t == 3) {
          st = 3;
          if (n < 250) ++n;
        } else if (t == 2) {
          st = 2;
          o = r;
          n = 0;
        } else {
          n = 0;
        }
      } else if (t == 3) {
        if (n < 250) ++n;
      } else {
        if (st == 3) st = 2;
        n = 0;
      }
      // Three seconds of unbroken grade 3 clear the offset from whatever state the channel was in.
      if (n >= 3 * P) {
        o = 0.0f;
        f->offset_companion[k] = 0;
        n = 0;
        st = 3;
      }
      if (st == 0 && before != 0) {
        o = 0.0f;
        f->offset_companion[k] = 0;
        n = 0;
      }
      if (!strong && (st == 2 || st == 3) && pr.in_use[k] && r < -30.0f && o < -30.0f) {
        if (r < -50.0f && o < -50.0f) nav_chan_raise(w, k, kNavExcludeVar, 71);
        else nav_chan_raise(w, k, 9.0f * o * o, 72);
        f->offset_applied_mask |= static_cast<uint16_t>(1u << (k & 15));
      }
    }
  }
  // 12. A clock correction of the channel model moves the epoch's clock.
  if (w->clock_correction_m != 0.0 && w->clock_correction_m != -100000.0) {
    // The sign turns over: a correction of 299.792458 m moves the bias by -1 microsecond. The
    // values 0 and -100000 are passed over.
    w->pvt.clock_bias += w->clock_correction_m / -299792458.0;
    if (f->reset_counter != 0) {
      f->reset_request = 1;
      // Reason 51 lies outside 67..70, so nav_covariance_init will open up the position variances
      // as well.
      f->reset_reason = 51;
    }
    if (w->time_class < 12) w->time_class = 9;
  }
  // 13. Low pseudoranges with a negative offset (code 91).
  if (f->offset_epochs > 29) {
    // Counts high satellites whether or not they are in use; four are needed before a low one is
    // penalised.
    int high = 0;
    for (int k = 0; k < NAV_CH; ++k)
      if (E(k) > 25 && orbit(w->ch[k].sv)) ++high;
    for (int k = 0; k < NAV_CH; ++k) {
      const int e = E(k);
      if (pr.in_use[k] && e >= 1 && e <= 25 && high > 3 && pr.resid[k] < -30.0f && std::fabs(f->offset_m[k]) > 3.0f &&
          pr.r[k] < kNavExcludeVar) {
        // Lower satellites get more: 10 degrees adds 9000, 25 degrees 7500.
        chan_add(w, k, (100.0f - e) * 100.0f, 91);
      }
    }
  }
  // 14. Starts with three or four pseudoranges: a short lock beside long ones.
  const bool young = f->first_fix_tick == 0 || (w->tick - f->first_fix_tick < 30000 && f->geom_check_off == 0);
  if ((N() == 3 || N() == 4) && sv != nullptr && sv->short_lock_check == 1 && young) {
    int low = 0, ka = -1, kb = -1;
    uint16_t max_a = 0, max_b = 0, min_a = 6507, min_b = 6507;
    for (int k = 0; k < NAV_CH; ++k) {
      if (!pr.in_use[k]) continue;
      const nav_channel_in& c = w->ch[k];
      if (Ef(k) < 15.0f || c.cn0 < 15) ++low;
      if (c.lock_a > max_a) max_a = c.lock_a;
      if (c.lock_b > max_b) max_b = c.lock_b;
      if (c.lock_a < min_a) {
        min_a = c.lock_a;
        ka = k;
      }
      if (c.lock_b < min_b) {
        min_b = c.lock_b;
        kb = k;
      }
    }
    // Takes the channel with the shortest lock on either counter, lock_a on a tie. It stays -1
    // when no counter is below 6507.
    const int k = (ka >= 0 && min_a <= min_b) ? ka : kb;
    if (k >= 0) {
      const nav_channel_in& c = w->ch[k];
      const int e = E(k);
      // A lock_b of 500 beside a longest of 1400 qualifies, since 500 + 800 is less. A lock_b of
      // 800 or more with a residual up to 100 m is spared.
      if (((c.lock_b < 2000 && c.lock_b + 800 < max_b) || (c.lock_a < 2000 && c.lock_a + 1000 < max_a)) && pr.in_use[k] &&
          e > 0 && e < 50 && !(c.lock_b >= 800 && R(k) <= 100.0f)) {
        nav_chan_withdraw(w, k, true);
      }
    }
    // The low count dates from before the withdrawal but the number in use does not, so four
    // channels with one low can become the case of three.
    if ((low > 1 || (low == 1 && N() == 3)) && (max_a < 800 || max_b < 800)) {
      for (int j = 0; j < NAV_CH; ++j)
        if (pr.in_use[j]) nav_chan_raise(w, j, kNavExcludeVar, 53);
    }
  }
  // 15.
  if (f->three_sv_bad_copy == 1 && after_first_fix(f, w->tick, 60000)) f->three_sv_bad_copy = 0;
  // Starting from 0, the first 30 calls skip blocks 11 and 13. Stopping at the maximum prevents a
  // wrap that would switch them off again.
  if (f->offset_epochs < 0xffffffffu) ++f->offset_epochs;
}
