/*
 * Checks the filter's solution and corrects or restarts the filter when it looks wrong. The
 * functions share ruk_nav_filter_state and the epoch work record: measurement counts are gated,
 * innovations that are too large add process noise, height constraints are chosen or applied, and
 * clock steps or mode changes can request a reset. A reset is only requested here, through
 * reset_request and reset_reason, and a pending request makes the other checks that could raise
 * one stand back, so the first reason is kept. nav_fault_detect works on the finished fix record
 * instead, comparing it with a position extrapolated from earlier fixes.
 */
#include "solution/nav/nav_integrity.h"

#include <cmath>
#include <cstring>

#include "shell/log/dbglog.h"
#include "shell/log/diag.h"
#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/nav_math/local_frame.h"
#include "solution/rm/power_ctl.h"
#include "solution/rm/pvt_ring.h"
#include "solution/solution_hooks.h"

namespace {

// Indexed by time class: the better the class, the smaller the clock step tolerated. At class 11
// the limit is 0, so any step reaches it.
constexpr int32_t kClockLimit[12] = {65535, 65535, 65535, 15000, 4500, 1500, 450, 150, 45, 15, 4, 0};

bool after_first_fix(const ruk_nav_filter_state* f, uint32_t tick, uint32_t ms) {
  return f->first_fix_tick != 0 && tick - f->first_fix_tick > ms;
}

void request_reset(ruk_nav_filter_state* f, uint32_t reason) {
  f->reset_request = 1;
  f->reset_reason = reason;
}

// Adds q to the variance of the listed states (0-based); failures counted.
void add_noise(float q, unsigned first, unsigned count, float* ud, int* failures) {
  // A zero, negative or non-finite q adds nothing and does not count as a failure.
  if (q > 0.0f && std::isfinite(q)) ud_add_state_noise(q, first, count, ud, failures);
}

}  // namespace

float nav_fault_threshold(uint32_t t_s, float speed) {
  // The allowance grows with age and speed: 10 s at speed 5 gives 100, while 40 s gives 250 and is
  // cut to 200.
  const float th = static_cast<float>(t_s) * speed + 50.0f;
  return th > 200.0f ? 200.0f : th;
}

void nav_fault_detect(ruk_nav_filter_state* f, const nav_epoch_work* w, ruk_fix_record* fix,
                      const ruk_gps_time* t) {
  // Set before the early return, so the record carries a defined result even when the check is
  // disabled.
  fix->fault_result = NAV_FD_NONE;
  uint32_t status = 0;
  Core_Get_Fix_Status(&status);
  rir_log(DBG_ALO, DBG_IF2, "NkPosFD", "%s", "RIR,Run_Faul_Det");
  if (!alc_is_enabled()) return;
  const uint32_t type = fix->fix_type;
  const uint32_t used = w->kind[0].n_used;
  // Grades the fix by pseudoranges used: 1 for up to four, 2 for five, 3 for six or more. Grade 3
  // is believed even against a jump; grade 0 is a fix type of 3 or less.
  const int r = type <= 3 ? 0 : used > 5 ? 3 : used == 5 ? 2 : 1;
  pvt_hold x{};
  uint32_t c = 0;
  // The extrapolation needs a usable time. Without it c stays 0, and then neither a jump nor a
  // replacement is possible.
  if (w->time_class > 4 && t->week_valid) {
    c = pos_extrapolate(&x, w->week, w->tow);
  } else if (Core_Get_Restart_Condition(nullptr) == 0) {
    rir_log(DBG_ALO, DBG_ERR, "HtStaTS", "%d,%d", static_cast<int>(w->time_class), static_cast<int>(t->week_valid));
  }
  const int age = c != 0 ? static_cast<int>(x.age_s) : 0;
  const float speed = w->pvt.speed_h;
  const int power = alc_power_flag();
  const int engine = w->engine_flag;
  bool jump = false;
  const float limit = c == 2 ? 3.0f : 7.0f;
  // The comparison is limited to low speeds, below 3 for c == 2 and below 7 for c == 3, and to a
  // positive age.
  if ((c == 2 || c == 3) && speed < limit && age > 0) {
    const float th = nav_fault_threshold(static_cast<uint32_t>(age), speed);
    const double a[2] = {x.llh[0], x.llh[1]}, b[2] = {fix->lat, fix->lon};
    const float d = std::sqrt(llh_hdist2(a, b, w->pvt.cos_lat));
    jump = d > th;
    if (jump) {
      rir_log(DBG_ALO, DBG_WRN, "BigPDif", "%.1f,%.1f,%d,%d,%.1f,%d,%d", static_cast<double>(th),
              static_cast<double>(d), age, static_cast<int>(c), static_cast<double>(speed), engine, power);
    } else {
      rir_log(DBG_ALO, DBG_IF2, "NkPosFD", "RIR,No_Jump[%.1f,%.1f],%d,[%d][%.1f],[%d,%d]", static_cast<double>(th),
              static_cast<double>(d), age, static_cast<int>(c), static_cast<double>(speed), engine, power);
    }
  } else if (age <= 0) {
    rir_log(DBG_ALO, DBG_WRN, "ExtrAge", "%d", age);
  }
  const bool replace_allowed = power != 0 || engine != 0;
  const char* name;
  // Example: age 10, speed 2 and c 2 give a threshold of 70, so a distance of 120 is a jump. With
  // four pseudoranges, type 4 and status 4, the position is replaced if the power or engine flag
  // is set (Case B) and otherwise only reported (Case C).
  if (type >= 4 && status >= 4) {
    if (!jump || c <= 1 || r == 3) {
      name = "Case A";
    } else if (replace_allowed) {
      name = "Case B";
      fix->fault_result = NAV_FD_REPLACED;
    } else {
      name = "Case C";
      fix->fault_result = NAV_FD_JUMP;
    }
  } else if (replace_allowed && (c == 2 || c == 3)) {
    // The fix itself is poor here, so an extrapolated position replaces it without any jump test.
    name = "Case D";
    fix->fault_result = NAV_FD_REPLACED;
  } else {
    name = "Case E";
  }
  rir_log(DBG_ALO, DBG_IF2, "NkPosFD", "%s", name);
  if (fix->fault_result == NAV_FD_REPLACED) {
    // Latitude, longitude, height and type change; pos_ecef and the velocity in the record keep
    // the solved values.
    fix->lat = x.llh[0];
    fix->lon = x.llh[1];
    fix->height = x.llh[2];
    fix->fix_type = 1;
  }
  (void)f;
}

float innovation_excess(float x, float v, bool autonomous) {
  // For x = 10 and v = 40 the autonomous result is (100 - 40) / 2 = 30. Otherwise the square
  // shrinks to about 8.2 and the result is negative, which callers take as no noise to add.
  const float k = autonomous ? 1.0f : 0.08163265f;
  return (x * x * k - v) / 2.0f;
}

void nav_innovation_noise_adapt(uint32_t fix_type, uint32_t fix_status, ruk_nav_filter_state* f,
                                nav_epoch_work* w) {
  // A zero counter skips the adaptation. Since adding noise sets it to 0 below, the adaptation
  // then rests until the counter is set again outside this function.
  if (f->reset_counter == 0 || f->reset_request) return;
  const nav_kind_block& pr = w->kind[0];
  const bool autonomous = f->autonomous != 0;
  // The gate applies to squared innovations over their variance, so 16 means four sigma; 0 lets
  // any non-zero innovation through.
  const float g = ((fix_status == 0 && pr.rows_built > 3) || (f->dyn_mode > 5 && fix_type <= 4 &&
                                                              pr.corrections_in_use > 3))
                      ? 0.0f
                      : 16.0f;
  int failures = 0;
  bool added = false;
  // Common-mode term of the pseudorange innovations: a receiver clock jump
  // moves them all alike and goes into the clock bias.
  double sw = 0.0, swx = 0.0;
  int n_pr = 0;
  for (int k = 0; k < NAV_CH; ++k) {
    if (!pr.in_use[k] || !(pr.r[k] > 0.0f)) continue;
    // Weights are 1 / r, so the mean leans towards the more precise pseudoranges and its variance
    // is 1 / sw.
    sw += 1.0 / pr.r[k];
    swx += pr.resid[k] / pr.r[k];
    ++n_pr;
  }
  float m = 0.0f, s = 0.0f;
  if (sw > 0.0) {
    m = static_cast<float>(swx / sw);
    s = static_cast<float>(1.0 / sw);
    bool common = std::fabs(m) >= 900.0f;
    for (int k = 0; k < NAV_CH && common; ++k) {
      if (!pr.in_use[k]) continue;
      const float d = pr.resid[k] - m;
      // All innovations must lie within five sigma of the mean. With r = 100 and a mean of 1000,
      // 1040 passes (1600 against 2500), but 1060 does not, and the mean is then dropped to 0.
      if (d * d > 25.0f * pr.r[k]) common = false;
    }
    if (!common) m = 0.0f;
  }
  float clock_var = 0.0f;
  ud_variances(f->ud, NAV_STATES, 0, 1, &clock_var);
  if (m != 0.0f && m * m > (s + clock_var) * g) {
    add_noise(innovation_excess(m, s + clock_var, autonomous), 0, 1, f->ud, &failures);
    added = true;
  }
  // Largest normalised pseudorange and rate innovations about the common term.
  int n_over = 0;
  int worst_pr = -1;
  float worst_pr_q = -1.0f;
  if (n_pr > 2) {
    for (int k = 0; k < NAV_CH; ++k) {
      // Pseudoranges with a variance of 5625 (75 squared) or more are too coarse to judge the
      // filter by. The negated comparisons also skip NaN.
      if (!pr.in_use[k] || !(pr.r[k] < 5625.0f) || !(pr.s[k] > 0.0f)) continue;
      const float d = pr.resid[k] - m;
      const float q = d * d / pr.s[k];
      if (q > g) ++n_over;
      if (q > worst_pr_q) {
        worst_pr_q = q;
        worst_pr = k;
      }
    }
  }
  // Kind 2 serves as the rate measurement when any of it is in use, otherwise the Doppler block
  // does.
  const nav_kind_block& rate = w->kind[2].n_used > 0 ? w->kind[2] : w->kind[1];
  int worst_rate = -1;
  float worst_rate_q = -1.0f;
  if (n_pr >= 3 && rate.n_used >= 3) {
    for (int k = 0; k < NAV_CH; ++k) {
      if (!rate.in_use[k] || !(rate.s[k] > 0.0f)) continue;
      const float q = rate.resid[k] * rate.resid[k] / rate.s[k];
      if (q > worst_rate_q) {
        worst_rate_q = q;
        worst_rate = k;
      }
    }
  }
  // A single outlier is the screens' business: the filter counts as wrong
  // only when more than two pseudoranges exceed the gate.
  const bool allowed = n_over > 2 && (n_over > 2 || autonomous || w->time_class <= 7);
  if (allowed && worst_pr >= 0) {
    const float q = innovation_excess(pr.resid[worst_pr] - m, pr.s[worst_pr], autonomous);
    if (q > 0.0f) {
      // The excess is spread over several states: a sixteenth to the clock bias, all of it to each
      // position state 3 to 5 and twice as much to state 2.
      add_noise(q / 16.0f, 0, 1, f->ud, &failures);
      add_noise(q, 3, 3, f->ud, &failures);
      add_noise(2.0f * q, 2, 1, f->ud, &failures);
      added = true;
    }
  }
  // Rate noise also waits for more than two pseudoranges over the gate; a large rate innovation
  // alone adds nothing.
  if (allowed && worst_rate >= 0) {
    const float q = innovation_excess(rate.resid[worst_rate], rate.s[worst_rate], autonomous);
    if (q > 0.0f) {
      add_noise(f->quality_flag == 1 ? q : q / 16.0f, 1, 1, f->ud, &failures);
      add_noise(q, 6, 3, f->ud, &failures);
      added = true;
    }
  }
  if (failures != 0) {
    // A failed noise update leaves the factors unreliable, so the filter is restarted and the
    // variances below are not recomputed.
    request_reset(f, 22);
    f->reset_counter = 0;
    return;
  }
  if (added) {
    f->reset_counter = 0;
    ud_variances(f->ud, NAV_STATES, 0, NAV_STATES, w->factor_var);
    // The innovation variances follow the new covariance.
    for (int kind = 0; kind < 3; ++kind) {
      nav_kind_block& b = w->kind[kind];
      for (int k = 0; k < NAV_CH; ++k) {
        if (!b.in_use[k]) continue;
        float h[NAV_STATES];
        // nav_meas_row numbers the kinds from 1, while w->kind counts from 0.
        nav_meas_row(kind + 1, &w->geo[k], w->pvt.dt, h);
        float a = 0.0f;
        ud_innov_var(f->ud, h, NAV_STATES, b.r[k], 0.0f, 1.0f, &a);
        b.s[k] = a;
      }
    }
  } else if (f->reset_counter < 100000000u) {
    ++f->reset_counter;
  }
}

int nav_height_constraint(ruk_nav_filter_state* f, const nav_epoch_work* w, uint16_t coarse_count,
                          uint8_t aid_flag, nav_constraint* out) {
  // Cleared first, so a return of 0 leaves an inactive constraint behind.
  std::memset(out, 0, sizeof *out);
  const nav_constraint& held = w->con[NC_HEIGHT];
  const bool fixed = f->first_fix_tick != 0;
  const bool ref_valid = f->height_ref_sigma > 0.0f && f->height_ref_sigma < 9999000.0f;
  const float sigma2 = f->height_ref_sigma * f->height_ref_sigma;
  const uint32_t used = w->kind[0].n_used;
  bool on = false;
  double value = 0.0;
  float var = 0.0f;
  // The rules run in order; the last one that applies wins.
  if ((held.active && (!fixed || w->time_class < 8 || f->autonomous || !ref_valid || sigma2 > held.var[0])) ||
      f->dyn_mode > 4) {
    // A height constraint already active has priority unless there is a fix, a time class of at
    // least 8, no autonomous mode and a valid reference that is no less precise.
    on = false;
  } else if (f->noise_class == 1 && (!held.active || held.var[0] > 100.0f)) {
    on = true;
    value = w->pvt.geoid_sep;
    var = 0.01f;
  } else {
    float v = 0.0f;
    const float rot[3][3] = {{w->pvt.ned[0], w->pvt.ned[1], w->pvt.ned[2]},
                             {w->pvt.ned[3], w->pvt.ned[4], w->pvt.ned[5]},
                             {w->pvt.ned[6], w->pvt.ned[7], w->pvt.ned[8]}};
    float ned_var[3];
    // The position covariance is turned into north, east and down so that the vertical variance
    // can be tested alone.
    ud_cov3_rotated(f->work_ud, NAV_STATES, 3, rot, ned_var);
    v = ned_var[2] + w->vert_extra;
    const nav_constraint& h = w->con[NC_HORIZ];
    const nav_constraint& tc = w->con[NC_TIME];
    uint32_t n = 0;
    if (!(h.active && h.source == 1 && h.var[0] < 900.0f)) {
      // Number of pseudoranges below which the geometry counts as weak; a tight time constraint
      // saves one. At class 8 with such a constraint n is 4, so three pseudoranges are weak. With
      // a good horizontal constraint n stays 0.
      n = w->time_class < 9 ? 5 : 4;
      if (tc.active && tc.var[0] < 1e-9f) --n;
    }
    float limit;
    if (f->autonomous || !fixed || w->time_class < 8) limit = 250000.0f;
    else if (f->dyn_mode >= 2 && f->dyn_mode <= 4) limit = 14400.0f;
    else limit = w->kind[2].n_used > 0 ? 900.0f : 10000.0f;
    const bool weak = used < n || w->dop[2] < 1.5f || v > limit;
    const bool support = used > 0 || (held.active && held.var[0] < 10000.0f);
    // The reference must agree with the solved height to within 80, or be below 500 once more than
    // 60000 ticks have passed since the first fix.
    if (weak && support && ref_valid &&
        (std::fabs(w->pvt.llh[2] - f->height_ref) < 80.0 ||
         (f->height_ref < 500.0 && after_first_fix(f, w->tick, 60000)))) {
      on = true;
      value = f->height_ref;
      var = sigma2;
    }
  }
  if (f->dyn_mode > 4) return 0;
  // Coarse measurements cancel whatever the rules above chose; the rules below can still switch
  // the constraint on.
  if (coarse_count != 0) on = false;
  if (aid_flag == 1 && used > 3 && f->coarse_pending && !fixed && f->dyn_mode <= 4 && f->stored_time != 0) {
    const int32_t age = static_cast<int32_t>(static_cast<int64_t>(w->week) * 604800 +
                                             static_cast<int64_t>(w->tow) - f->stored_time);
    // The stored height is used from 30 s before to 120 s after its time stamp, and then with a
    // sigma of 50.
    if (w->week > 1024 && age >= -30 && age <= 120) {
      on = true;
      value = f->stored_llh[2];
      var = 2500.0f;
    }
  }
  if ((f->coarse_pending && coarse_count != 0 && !fixed) || ((coarse_count == 1 || coarse_count == 31) && used <= 3)) {
    on = true;
    value = 150.0;
    var = 100.0f;
  }
  // Comes last, so the stored height of a held position overrides all the choices above.
  if (f->stored_height_valid > 0 && f->pos_held == 1 && alc_is_enabled()) {
    on = true;
    value = f->stored_height;
    var = 25.0f;
  }
  if (!on) return 0;
  out->active = 1;
  out->source = 2;
  out->tick = w->tick;
  out->value[0] = value;
  out->var[0] = var;
  out->gate = 100.0f;
  return 1;
}

void nav_stored_height_update(uint32_t tick, ruk_nav_filter_state* f, nav_epoch_work* w) {
  // Steps aside when a height constraint is already active, so that height information is not
  // applied twice in an epoch.
  if (w->con[NC_HEIGHT].active || !f->stored_height_armed || f->stored_height_valid <= 0) return;
  ud_constraint c{};
  c.active = 1;
  c.reference = f->stored_height;
  c.variance = 25.0f;
  c.threshold = 1e20f;
  uint16_t rejected = 0;
  ud_constraint_update3(3, w->pvt.llh[2], &c, f->work_ud, NAV_STATES, &rejected, &w->pvt.ned[6]);
  if (rejected != 0) {
    f->stored_height_armed = 1;
    // The count rises with each rejection and falls with each accepted update, staying between 0
    // and 65535.
    if (f->rejections[13] < 65535) ++f->rejections[13];
  } else if (f->rejections[13] > 0) {
    --f->rejections[13];
  }
  (void)tick;
}

// A class beyond the table falls back to entry 0, the widest limit.
int32_t nav_clock_adjust_limit(uint32_t time_class) { return kClockLimit[time_class < 12 ? time_class : 0]; }

void nav_clock_adjust(ruk_nav_filter_state* f, nav_epoch_work* w) {
  const int32_t a = w->clock_adjust_ms;
  if (a == 0 || f->reset_request) return;
  // The time-tag error is solved for each epoch from the epoch's own time,
  // so an absorbed adjustment leaves nothing to carry; a large one for the
  // time class restarts the filter with a coarser class.
  const int64_t mag = a < 0 ? -static_cast<int64_t>(a) : a;
  // At class 5 a step of 2000 ms exceeds the limit of 1500, so a reset is requested and the class
  // drops to 4. The copy in pvt has to follow.
  if (w->time_class >= 3 && mag >= nav_clock_adjust_limit(w->time_class)) {
    request_reset(f, 24);
    --w->time_class;
    w->pvt.time_class = w->time_class;
  }
}

void nav_kind_counts_gate(uint8_t apriori, uint32_t dyn_mode, uint32_t min_count, bool horiz_active,
                          uint32_t first_fix_tick, nav_epoch_work* w) {
  uint32_t n[3] = {};
  for (int kind = 0; kind < 3; ++kind) {
    for (int k = 0; k < NAV_CH; ++k) n[kind] += w->kind[kind].in_use[k] ? 1u : 0u;
    // Recounted from the in_use flags, so n_used agrees with them even if entries were dropped
    // earlier.
    w->kind[kind].n_used = static_cast<uint8_t>(n[kind]);
  }
  auto clear = [w](int kind) {
    std::memset(w->kind[kind].in_use, 0, sizeof w->kind[kind].in_use);
    w->kind[kind].n_used = 0;
  };
  // With two pseudoranges or fewer and no horizontal constraint, the epoch needs a prior position;
  // before the first fix with dyn_mode above 1 even that is not enough. Losing the pseudoranges
  // drops the rates too.
  if (n[0] < min_count || (!horiz_active && n[0] <= 2 && (!apriori || (first_fix_tick == 0 && dyn_mode > 1)))) {
    for (int kind = 0; kind < 3; ++kind) clear(kind);
    return;
  }
  // The two rate kinds are counted together: with min_count 3, two of one and one of the other are
  // kept.
  if (n[1] + n[2] < min_count) {
    clear(1);
    clear(2);
  }
}

void nav_mode_transition_checks(ruk_nav_filter_state* f, nav_epoch_work* w) {
  const nav_kind_block& pr = w->kind[0];
  if (!f->reset_request && w->fix_code <= 3 && !f->autonomous) {
    uint32_t i = 0, j = 0;
    for (int k = 0; k < NAV_CH; ++k) {
      // i counts the pseudoranges with a non-zero code, j those in use without one.
      if (pr.code[k] != 0) ++i;
      else if (pr.in_use[k]) ++j;
    }
    const nav_constraint& h = w->con[NC_HORIZ];
    // A constraint is weighed like measurements, two for horizontal and one for height, and goes
    // to i when applied is 2, otherwise to j.
    if (h.active && h.source == 1) (h.applied == 2 ? i : j) += 2;
    const nav_constraint& z = w->con[NC_HEIGHT];
    if (z.active) (z.applied == 2 ? i : j) += 1;
    // Four coded pseudoranges against one in use give i = 4 and j = 1, so the filter restarts in
    // autonomous mode.
    if (j <= 4 && i > 3) {
      request_reset(f, 89);
      f->autonomous = 1;
    }
  }
  if (f->epochs_since_fix >= 600) {
    bool strong = false;
    // 600 epochs without a fix despite a strong signal in use suggest that the held state is at
    // fault, so it is dropped.
    for (int k = 0; k < NAV_CH; ++k) strong = strong || (pr.in_use[k] && w->ch[k].cn0 > 34);
    if (strong) {
      f->pos_held = 0;
      w->pos_held = 0;
      w->solution_class = 0;
      diag_set_word_low(7, 3);
      f->autonomous = 1;
      if (w->time_class > 9) w->time_class = 9;
      // Clearing the tick makes the filter count as never fixed, which also switches off the
      // output smoothing and the static hold until a new first fix.
      if (f->epochs_since_fix > 899) f->first_fix_tick = 0;
    }
  }
}
