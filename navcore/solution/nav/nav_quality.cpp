/*
 * Grades the epoch and decides whether the filter must start over. nav_fix_quality_class turns SV
 * counts, accepted constraints and sigmas into the fix and velocity codes and advances the fix and
 * outage counters. nav_solution_checks has to follow it, because it reads the fix code and the run
 * count. It raises reset requests, which the next epoch's covariance set-up acts on, and ends by
 * making the working factors the filter's own. nav_hold_value_test stands apart and tests a single
 * held value.
 */
#include "solution/nav/nav_quality.h"

#include <cmath>
#include <cstring>

#include "satdata/nvrec.h"
#include "solution/engine_ctx.h"
#include "solution/nav_math/local_frame.h"

void nav_fix_quality_class(ruk_nav_filter_state* f, nav_epoch_work* w) {
  const float F = w->sigma[3] > w->sigma[4] ? w->sigma[3] : w->sigma[4];
  const uint32_t S = w->kind[0].n_used;
  // A corrected time tag counts like one more SV in the sums below.
  const uint32_t M = w->conv[2] ? 1u : 0u;
  w->sv_used = S;
  w->dopp_used = w->kind[1].n_used;
  // Once started, the counter runs until it passes 999 epochs or more than three SVs are used.
  // While it runs, larger horizontal sigmas are accepted below.
  if (f->quality_counter != 0) {
    ++f->quality_counter;
    if (f->quality_counter > 999 || S > 3) f->quality_counter = 0;
  }
  const uint32_t since_good =
      f->last_good_fix_tick != 0 ? w->tick - f->last_good_fix_tick : 0xffffffffu;
  uint32_t code = 0;
  const bool trusted = w->conv[3] && !f->reset_request &&
                       (f->pos_held || w->pos_held || (since_good <= 999 && F < 1000.0f) ||
                        (f->quality_counter != 0 && F < 10000.0f) || F < 1000.0f);
  const nav_constraint& hz = w->con[NC_HORIZ];
  const nav_constraint& ht = w->con[NC_HEIGHT];
  // applied is 1 for a constraint the filter took and 2 for one it refused. A refused one bars
  // codes 4 and 5.
  const bool weak = (hz.active && hz.applied == 2) || (ht.active && ht.applied == 2);
  const bool horiz_good = hz.applied == 1 && hz.var[0] < 10000.0f;
  // A height taken from a constraint does not make a fix of fewer than four
  // SVs three-dimensional.
  const bool height_good = ht.applied == 1 && ht.var[0] < 10000.0f && S >= 4;
  // Fully applied: a tight record, or one the clock's time source backs.
  const bool height_full = ht.applied == 1 && (ht.var[0] < 1e6f || f->time_source == 0 ||
                                               (f->time_source == 1 && f->reset_reason != 69));
  if (trusted) {
    // Four SVs with a corrected time tag make 5 and qualify by themselves. Four without it also
    // need a tight horizontal or height constraint.
    if (!weak && (S + M >= 5 || (S + M >= 4 && (horiz_good || height_good)))) {
      code = 5;
    } else if (!weak && height_full && F <= (f->quality_counter != 0 ? 24999.0f : 199.0f) && S + M >= 4) {
      code = 4;
    } else if (S + M >= 2) {
      code = 3;
    } else if (F <= 199.0f) {
      code = 1;
    }
  }
  // Implausible two-dimensional fixes of a fast receiver are dropped.
  if (code == 4 && S == 3 && w->pvt.speed3d > 128.0f) code = 0;
  // Codes 1 and 3 count as outage too. Both counters stop at 30000 instead of wrapping.
  if (code < 4) {
    if (f->outage_count < 30000) ++f->outage_count;
    f->fix_run_count = 0;
  } else {
    if (f->fix_run_count < 30000) ++f->fix_run_count;
    f->outage_count = 0;
  }
  // The promotion works once and is spent even when this epoch's code is not 4.
  if (f->promotion) {
    f->promotion = 0;
    if (code == 4) code = 5;
  }
  // The held position is given up after five fixes in a row, or at once on a well-determined one
  // with more than four SVs.
  if (f->pos_held && (f->fix_run_count > 4 || (F <= 99.0f && w->conv[3] && S > 4))) {
    f->pos_held = 0;
  }
  w->fix_code = code;
  if (code >= 4) {
    // Zero means there has been no fix yet, so a fix at tick 0 is stored as 1.
    f->last_good_fix_tick = w->tick != 0 ? w->tick : 1;
    if (f->first_fix_tick == 0) f->first_fix_tick = f->last_good_fix_tick;
    ++f->fix_count;
    f->epochs_since_fix = 0;
  } else {
    ++f->epochs_since_fix;
  }
  w->ms_since_good_fix = f->last_good_fix_tick != 0 ? w->tick - f->last_good_fix_tick : 0;
  uint32_t vcode = 0;
  const bool vtrust = w->conv[6] && !f->reset_request && w->sigma[6] < 60.0f &&
                      w->sigma[7] < 60.0f && w->sigma[8] < 60.0f;
  if (vtrust) vcode = w->dopp_used >= 3 ? 5 : 3;
  w->vel_code = vcode;
}

// Compares a value with its held reference in units of variance. Beyond the limit, q > 11 for kind
// 1 and q > 16 otherwise, the reference takes the new value. *stored_variance is not touched in
// that case and is left to the caller.
int nav_hold_value_test(int kind, bool held, float value, float* reference, float variance,
                        float* stored_variance, bool angular) {
  if (!held || !(variance > 0.0f)) return 0;
  float d = value - *reference;
  // Wraps the difference into half a turn either way, in radians: 3.1 against -3.1 differs by
  // -0.083, not 6.2.
  if (angular) {
    while (d > 3.14159265f) d -= 6.2831853f;
    while (d < -3.14159265f) d += 6.2831853f;
  }
  const float q = d * d / variance;
  if (kind != 1) {
    if (q > 16.0f) {
      *reference = value;
      return 1;
    }
    // The stored variance can only shrink here, and the disagreement slows it. With variance 4 and
    // d = 6, q is 9 and the stored value comes down to 7.6 if it was larger.
    if (variance + 0.1f * d * d < *stored_variance) *stored_variance = variance + 0.1f * d * d;
    return 0;
  }
  if (q > 11.0f) {
    *reference = value;
    return 1;
  }
  return 0;
}

void nav_solution_checks(int32_t search_ppb, double drift_cfg, ruk_nav_filter_state* f,
                         nav_epoch_work* w) {
  // The checks run in sequence and a later failure overwrites the reason of an earlier one, so
  // reset_reason names the last that failed.
  for (int i = 0; i < NAV_STATES; ++i) {
    if (w->noisy_var[i] > 1e18f) {
      f->reset_request = 1;
      f->reset_reason = 80;
    }
  }
  // Parts per billion to s/s with a quarter of margin: a search range of 2000 allows 6.25e-6. The
  // negated comparison below also catches a drift that is NaN.
  const double limit = (static_cast<double>(search_ppb) + 3000.0) * 1.25e-9;
  if (!(std::fabs(w->pvt.clock_drift) <= limit)) {
    f->reset_request = 1;
    f->reset_reason = 81;
    w->pvt.clock_drift = drift_cfg;
  }
  // A loose drift record far from the solution's drift.
  const nav_constraint& dr = w->con[NC_DRIFT];
  if (dr.active && dr.var[0] > 1.0f) {
    // The record is in m/s, so the solution's drift is scaled by the speed of light before the 5
    // sigma test.
    const double d = dr.value[0] - w->pvt.clock_drift * 299792458.0;
    const double v = static_cast<double>(dr.var[0]) + w->factor_var[1];
    if (d * d > 25.0 * v) {
      f->reset_request = 1;
      f->reset_reason = 71;
      w->pvt.clock_drift = drift_cfg;
    }
  }
  if (f->first_fix_tick == 0 && w->fix_code >= 4 && std::fabs(w->pvt.tow - w->tow) > 5.0) {
    f->reset_request = 1;
    f->reset_reason = 75;
  }
  // The held position or height against the solution: a gross disagreement
  // drops the stored last position.
  if (w->pos_held) {
    const bool settled = f->fix_run_count > 10 || (f->first_fix_tick != 0 && w->tick - f->first_fix_tick > 30000);
    // Limits on the squared distance over its variance. The height limit tightens from 25 to 8
    // sigma once fixes have settled, while the horizontal one goes from 8 to about 7.5.
    const float limit_h = settled ? 56.0f : 64.0f, limit_v = settled ? 64.0f : 625.0f;
    const nav_constraint& hz = w->con[NC_HORIZ];
    const nav_constraint& ht = w->con[NC_HEIGHT];
    uint32_t reason = 0;
    if (hz.active && hz.var[0] > 0.0f) {
      const double here[2] = {w->pvt.llh[0], w->pvt.llh[1]};
      const float d2 = llh_hdist2(here, hz.value, w->pvt.cos_lat);
      const float v = hz.var[0] + std::fmax(w->factor_var[3], w->factor_var[4]);
      if (d2 > limit_h * v) reason = 83;
    }
    if (reason == 0 && ht.active && ht.var[0] > 0.0f) {
      const double d = w->pvt.llh[2] - ht.value[0];
      if (d * d > limit_v * (static_cast<double>(ht.var[0]) + w->factor_var[5])) reason = 84;
    }
    if (reason != 0) {
      f->reset_request = 1;
      f->reset_reason = reason;
      const double none[3] = {0.0, 0.0, 0.0};
      nvrec_save_position(0, 0, 0, none);
    }
  }
  // Solution class: 3 when the measurements alone determine the position.
  int good = 0;
  bool rejected = false;
  const nav_kind_block& b = w->kind[0];
  for (int k = 0; k < NAV_CH; ++k) {
    // One channel with code 1 or 2 is enough to keep the epoch from being raised to class 3.
    if (b.code[k] == 1 || b.code[k] == 2) rejected = true;
    if (b.in_use[k] && w->ch[k].cn0 >= 26) ++good;
  }
  uint32_t cls = w->solution_class;
  if (!rejected && good > 4) {
    cls = 3;
  } else if (w->fix_code >= 4) {
    // A fix raises the class to at least 1 but does not lower a higher one carried over from
    // earlier epochs. Without a fix it falls to 0.
    cls = cls < 1 ? 1 : cls;
  } else {
    cls = 0;
  }
  w->solution_class = cls;
  // Copies the factors alone, since the working array also holds the correction column behind
  // them. The next epoch propagates from here.
  std::memcpy(f->ud, f->work_ud, sizeof(f->ud));
}
