/*
 * Runs one epoch of the navigation filter from start to end. nav_filter_run loads the last
 * solution, steps it in time, and propagates or rebuilds the covariance in f->ud. It then forms
 * and screens residuals, and applies constraints and measurements to the copy in f->work_ud. The
 * accepted corrections move the solution, which is graded, checked and written to the fix and time
 * records. Stages signal trouble through f->reset_request, which is consulted at fixed points
 * along the way. nav_filter_state_init must have prepared the filter state before the first epoch.
 */
#include "solution/nav/nav_run.h"

#include <cmath>
#include <cstring>

#include "satdata/nvrec.h"
#include "solution/rm/power_ctl.h"
#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/nav/nav_clock_events.h"
#include "solution/nav/nav_condition.h"
#include "solution/nav/nav_constraints.h"
#include "solution/nav/nav_converge.h"
#include "solution/nav/nav_dgps.h"
#include "solution/nav/nav_fix_record.h"
#include "solution/nav/nav_integrity.h"
#include "solution/nav/nav_model.h"
#include "solution/nav/nav_noise.h"
#include "solution/nav/nav_quality.h"
#include "solution/nav/nav_sanity.h"
#include "solution/nav/nav_screen.h"
#include "solution/nav/nav_select.h"
#include "solution/nav/nav_setup.h"
#include "solution/nav/nav_snapshot.h"
#include "solution/nav/nav_static_rules.h"
#include "solution/nav/nav_three_sv.h"

namespace {

constexpr float kPrGate = 25.0f;
constexpr float kDrGate = 25.0f;
constexpr float kFdGate = 16.0f;

// False as long as there has been no first fix. The unsigned subtraction stays right when the tick
// counter wraps.
bool after_first_fix(const ruk_nav_filter_state* f, uint32_t tick, uint32_t ms) {
  return f->first_fix_tick != 0 && tick - f->first_fix_tick > ms;
}

// Dynamics mode from the snapshot or solution speed; -1 keeps the mode.
int mode_from_speed(float v) {
  // Speeds of 515 m/s and more fall through to mode 6, and those up to 50 m/s leave the mode
  // alone.
  if (v > 300.0f && v < 515.0f) return 7;
  if (v > 150.0f) return 6;
  if (v > 50.0f) return 5;
  return -1;
}

// Writes the mode to both the filter and the configuration. If the two differed, the comparison at
// the start of the next epoch could switch the mode back.
void set_mode(ruk_nav_filter_state* f, ruk_nav_config* n, int mode) {
  f->dyn_mode = static_cast<uint8_t>(mode);
  n->nav_mode = static_cast<uint8_t>(mode);
  nav_mode_noise_params(mode, 1, n->osc_mode, f->motion_static, f->noise_p, &f->noise_class);
}

}  // namespace

bool nav_gps_seconds(double week, double tow, int32_t* secs) {
  const double whole = week * 604800.0 + tow;
  // The range is tested before the cast, because converting an out-of-range double to an integer
  // is undefined. NaN fails the test too. Week 3550 still fits up to second 443647. On failure
  // *secs keeps its old value.
  if (!(whole >= -2147483648.0 && whole < 2147483648.0)) return false;
  *secs = static_cast<int32_t>(whole);
  return true;
}

void nav_filter_state_init(ruk_nav_filter_state* f, const ruk_fix_record* fix,
                           const ruk_nav_config* n, const ruk_gps_time* t) {
  // The filter's fields start from zero; the epoch-control fields are kept.
  const uint32_t clock_ref_tick = f->clock_ref_tick;
  const uint8_t pipeline_mark = f->pipeline_mark;
  const uint32_t cfg_words[2] = {f->cfg_words[0], f->cfg_words[1]};
  const float cfg_float = f->cfg_float;
  // The status block carries the elevation mask of the fix-control message.
  uint8_t status[6];
  std::memcpy(status, f->status, sizeof status);
  std::memset(f, 0, sizeof *f);
  std::memcpy(f->status, status, sizeof status);
  // A zero here falls back to 5, so the restored mask is never zero.
  if (f->status[0] == 0) f->status[0] = 5;
  f->clock_ref_tick = clock_ref_tick;
  f->pipeline_mark = pipeline_mark;
  f->cfg_words[0] = cfg_words[0];
  f->cfg_words[1] = cfg_words[1];
  f->cfg_float = cfg_float;
  f->rate_byte = 1;
  f->align_byte = 1;
  f->chan_limit = 32;
  f->min_kind_sv = 1;
  f->cn0_mask = 30;
  f->noise_class = 2;
  f->outage_time_s = 5;
  // Modes beyond the noise tables start as mode 2. nav_filter_run repairs them the same way.
  f->dyn_mode = n->nav_mode <= 12 ? n->nav_mode : 2;
  nav_mode_noise_params(f->dyn_mode, 1, n->osc_mode, 0, f->noise_p, &f->noise_class);
  f->height_ref = fix->height;
  const bool known = fix->status_bytes[0] != 0;
  // The height reference is trusted three times less in the modes above 4, and half as much when
  // the fix record has no position marked as known.
  f->height_ref_sigma = known ? (f->dyn_mode <= 4 ? 1000.0f : 3000.0f)
                              : (f->dyn_mode <= 4 ? 2000.0f : 6000.0f);
  f->hold_ref[0] = f->hold_ref[1] = 9999000.0f;
  f->ring_index = 255;
  f->autonomous = 1;
  f->pos_source = 5;
  f->clk_option = 1;
  nav_static_rules_init(f);
  int32_t dtime = 0;
  double drift = 0.0;
  f->stored_drift = nvrec_load_clock_drift(&dtime, &drift) == 1 ? drift : 0.0;
  uint8_t type = 0;
  int32_t ptime = 0;
  double llh[3];
  if (nvrec_load_position(&type, &ptime, llh) == 1) {
    std::memcpy(f->stored_llh, llh, sizeof llh);
    f->stored_time = static_cast<uint32_t>(ptime);
    // Stays 0 without a valid week, so a stored record with an ordinary time looks far too old and
    // its height is not used.
    int32_t now = 0;
    if (t->week_valid) nav_gps_seconds(t->week, t->tow, &now);
    const int32_t age = now - ptime;
    // The stored height counts for five minutes, with 30 s of tolerance for a record slightly
    // ahead of the clock.
    if (age >= -30 && age <= 300 && llh[2] > -50.0) {
      f->stored_height = static_cast<float>(llh[2]);
      f->stored_height_valid = 60;
    }
  }
  // -99 marks an unknown elevation, the value nav_dop_compute skips.
  for (float& e : f->elev_deg) e = -99.0f;
}

void nav_filter_run(const nav_run_io* io, nav_epoch_work* w) {
  ruk_nav_filter_state* f = io->filter;
  ruk_nav_config* n = io->config;
  ruk_fix_record* fix = io->fix;
  // Range repair of the modes.
  if (n->nav_mode >= 13) n->nav_mode = 2;
  if (f->dyn_mode >= 13) f->dyn_mode = 2;
  if (n->secondary_mode >= 5) n->secondary_mode = 0;
  // Snapshot of the epoch; the solution starts from the fix record's.
  nav_epoch_snapshot(io->sv, f, w);
  fix_record_get_pvt(fix, &w->pvt);
  for (int i = 0; i < 5; ++i) w->acc[i] = fix->pos_acc[i];
  w->acc_prev_h = fix->pos_acc[2];
  w->pos_held = fix->status_bytes[0];
  w->solution_class = fix->solution_class;
  w->free_time = f->free_time;
  for (int k = 0; k < NAV_CH; ++k) w->elevation[k] = f->elev_valid[k] ? f->elev_deg[k] : -99.0f;
  fix->fix_time_status = 0;
  // A zero interval would divide by zero below, so it is read as one second.
  const uint32_t interval = n->fix_interval != 0 ? n->fix_interval : 1000;
  // Intervals longer than a second divide to 0 and are reported as 1, while 200 ms gives 5.
  fix->epochs_per_second = static_cast<uint8_t>(1000 / interval ? 1000 / interval : 1);
  w->kind[0].gate = kPrGate;
  w->kind[1].gate = kDrGate;
  w->kind[2].gate = kFdGate;
  // Mode taken from the configuration.
  if (n->nav_mode != f->dyn_mode && !(n->nav_mode == 2 && f->dyn_mode < 5)) {
    set_mode(f, n, n->nav_mode);
  }
  if (w->time_class == 0) {
    f->reset_request = 1;
    f->reset_reason = 20;
  }
  // Has to come before nav_time_step, which takes w->clock_adjust_ms.
  nav_clock_adjust(f, w);
  // Outage handling, then the time step.
  const uint32_t coast = f->outage_time_s * 1000u / interval;
  if (f->epochs_since_fix > coast && w->pvt.speed3d > 0.0f) {
    nav_damp_velocity_after_gap(coast, f->epochs_since_fix, &w->pvt, f);
  } else if (w->pvt.speed3d > 0.0f) {
    f->last_speed = w->pvt.speed3d;
  }
  nav_time_step(w->tick, w->week, w->tow, w->time_class, w->clock_adjust_ms, &w->pvt);
  if (!f->started) {
    f->started = 1;
    f->start_tick = w->tick;
  } else if (f->first_fix_tick != 0 && w->pvt.dt > 5.0f) {
    f->start_tick = w->tick;
  }
  if (w->status_byte == 1 && f->time_set_tick == 0) f->time_set_tick = w->tick;
  nav_build_position_constraints(nullptr, w->tick, io->sv, w, f);
  // Snapshot control and the snapshot fix.
  if (f->epochs_since_snap >= 45 && f->snap_countdown == 1) {
    f->snap_countdown = 0;
    f->snap_inhibit = 1;
  }
  // Stops at 255, so a long run cannot wrap and look like a recent snapshot.
  if (f->epochs_since_snap < 255) ++f->epochs_since_snap;
  const bool week_valid = io->gps_time->week_valid != 0 || w->week > 1024;
  if ((f->first_fix_tick == 0 && !f->snap_inhibit && week_valid && w->time_class >= 3) ||
      f->snap_forced || (f->snap_countdown >= 1 && f->snap_countdown <= 9)) {
    if (nav_snapshot_fix(io->orbits, io->sv, nullptr, f, w) == 1) {
      // A forced snapshot leaves the dynamics mode as it was, and so does the configuration's mode
      // lock.
      if (!f->snap_forced) {
        const int mode = mode_from_speed(w->pvt.speed3d);
        if (mode >= 0 && !n->mode_lock) set_mode(f, n, mode);
      }
      if (f->snap_countdown > 0) --f->snap_countdown;
      // A fresh snapshot restarts the covariance around it.
      f->reset_request = 1;
      // A reason already set by an earlier stage is kept.
      if (f->reset_reason == 0) f->reset_reason = 20;
      // Marks the position as known, which also keeps the three-SV solution below from replacing
      // the snapshot's.
      w->pos_held = 1;
    }
  }
  // Before the first fix, without a position, three ranges place the receiver.
  if (f->first_fix_tick == 0 && !f->apriori_used && !w->pos_held && !f->coarse_pending && week_valid &&
      w->time_class >= 2) {
    nav_three_sv_position(io->orbits, io->sv, f, fix, w);
  }
  // The snapshot or the three-SV position may have moved the solution, so its derived values are
  // refreshed before the speed is tested.
  nav_pvt_derive(&w->pvt);
  // Forced high dynamics on request or after a manoeuvre.
  if (n->high_dyn_request && ((n->high_dyn_count >= 6 && w->pvt.speed3d > 25.0f) || n->manoeuvre) &&
      f->dyn_mode < 5) {
    set_mode(f, n, 5);
    f->mode_changed = 1;
  }
  const int reinit = nav_covariance_init(f->apriori_used, f->dyn_mode, n->drift_uncertainty,
                                         w->time_class, f, w);
  // A covariance that was just rebuilt is not aged. Otherwise it is propagated first and the
  // process noise of the step added afterwards.
  if (!reinit) {
    nav_propagate_ud(w->pvt.dt, f->ud);
    // With a zero vector nav_process_noise uses its floor of 1, or the mode's lower cap, for the
    // clock term.
    const float accel[3] = {0.0f, 0.0f, 0.0f};
    nav_process_noise(&w->pvt, f->noise_p, accel, f->ud, &f->reset_request, &f->reset_reason,
                      w->proc_noise);
    // nav_process_noise leaves total state variances here, not increments. They are cleared
    // because nav_time_state_noise adds proc_noise to the factor variance and would count them
    // twice.
    for (float& v : w->proc_noise) v = 0.0f;
    // A failed noise update spoils the factors, so they are rebuilt within the same epoch.
    if (f->reset_request) {
      nav_covariance_init(f->apriori_used, f->dyn_mode, n->drift_uncertainty, w->time_class, f, w);
    }
  }
  // Measurements of the epoch.
  nav_select_measurements(io->orbits, nullptr, false, f->exclusion_mask, f, w);
  // The model variances must exist before nav_measurement_model, which copies pr_model and
  // dr_model into the residual blocks.
  pr_error_model_all(w, n->secondary_mode);
  dr_error_model_all(w, n->secondary_mode);
  fd_error_model_all(w);
  // One millisecond of clock adjustment is 299792.458 m of range.
  f->clock_bias += w->clock_adjust_ms * 299792.458;
  nav_dgps_record dgps;
  uint8_t dgps_flag = 0;
  const int corrected = (n->dgps_mode == 1 || n->dgps_mode == 2)
                            ? dgps_corrections_build(w, n, io->corrections, io->orbits, &dgps_flag,
                                                     n->sbas_flag == 1 ? 1 : 0, &dgps)
                            : 0;
  nav_measurement_model(io->orbits, io->sv, f, w, corrected ? &dgps : nullptr);
  // The model's screening: clock events and the clock-noise option, the
  // fix status byte A, then the static-mode rules.
  nav_clock_events(n, fix->epochs_per_second, f, w);
  nav_fix_status_a(io->sv, f, w, fix);
  nav_static_rules(io->orbits, io->sv, fix->epochs_per_second, f, w);
  fix->dgps_in_use = 0;
  if (corrected) {
    // The fix is differential when at least four of its ranges are corrected.
    const int applied = nav_apply_dgps(&dgps, w);
    // The reported age is the oldest among the corrected ranges in use. It is counted in tenths of
    // a second, so 37 becomes 3.7 s.
    uint32_t age10 = 0;
    for (int k = 0; k < NAV_CH; ++k)
      if (dgps.valid[k] && w->kind[0].in_use[k] && dgps.age10[k] > age10) age10 = dgps.age10[k];
    fix->dgps_in_use = applied >= 4 ? 1 : 0;
    fix->dgps_age = age10 * 0.1f;
    fix->dgps_station = dgps.station;
  }
  // Applies up to 30 s after the first fix, and also while there has been none.
  if (f->first_fix_tick == 0 || !after_first_fix(f, w->tick, 30000)) nav_deweight_inconsistent(w);
  // Works on the predicted factors in f->ud, before any update of this epoch has touched the
  // covariance.
  for (int kind = 1; kind <= 3; ++kind) nav_innovation_variances(kind, w->pvt.dt, f->ud, w);
  nav_residual_screen(f, w);
  nav_kind_counts_gate(f->apriori_used || w->pos_held, f->dyn_mode, f->min_kind_sv, w->con[NC_HORIZ].active != 0,
                       f->first_fix_tick, w);
  if (!f->reset_request) nav_innovation_noise_adapt(fix->fix_type, fix->fix_type, f, w);
  // Catches a reset asked for by any stage since the time step, so that the updates below start
  // from a fresh covariance.
  if (f->reset_request) {
    nav_covariance_init(f->apriori_used, f->dyn_mode, n->drift_uncertainty, w->time_class, f, w);
  }
  // Measurement updates on the working copy.
  ud_augment(f->ud, NAV_STATES, f->work_ud);
  // Kept for the prior variances, which are taken once the updates have changed the working copy.
  std::memcpy(w->ud_before, f->work_ud, sizeof w->ud_before);
  nav_build_time_constraints(w->tick, w, f);
  nav_inflate_constraint_variances(f, w);
  // Constraints go in before the measurements, so the gated updates already work with the
  // tightened covariance.
  nav_apply_constraints(f, w);
  for (int kind = 1; kind <= 3; ++kind) nav_gated_update(kind, w->pvt.dt, 0xffffffffu, f, w);
  nav_residual_exclusion(f, w);
  const bool fix_made = f->first_fix_tick != 0;
  for (int kind = 1; kind <= 3; ++kind) nav_noise_scale_estimate(kind, fix_made, f, w);
  nav_constraint hold;
  if (nav_velocity_hold(f, w, &hold)) {
    ud_constraint u{};
    u.active = 1;
    u.reference = hold.value[0];
    u.variance = hold.var[0];
    u.threshold = hold.gate;
    // Holds the vertical speed: ned[6] starts the down row of the local axes, applied to the
    // velocity states from 6 on, and the minus sign turns down into up.
    ud_constraint_update3(6, -w->pvt.vel_ned[2], &u, f->work_ud, NAV_STATES, &f->rejections[NC_VHOLD],
                          &w->pvt.ned[6]);
    w->con[NC_VHOLD] = hold;
  }
  nav_constraint height;
  // Evaluated after the measurement updates, unlike the constraints applied earlier, and so works
  // on the updated covariance.
  if (nav_height_constraint(f, w, fix->coarse_pos_count, 0, &height)) {
    // The later, binding height record is the epoch's for the fix quality.
    height.applied = nav_apply_height(&height, f, w, &f->rejections[NC_HEIGHT]) ? 1 : 2;
    w->con[NC_HEIGHT] = height;
  }
  if (alc_is_enabled()) nav_stored_height_update(w->tick, f, w);
  nav_dop_compute(w);
  nav_update_state_sigmas(f, w);
  nav_noise_scale_inflate(f, w);
  // A time just set from a channel withdraws the reset until the epoch's end.
  ruk_gps_time* t = io->gps_time;
  // nav_time_state_noise does nothing and nav_fix_quality_class gives code 0 while a reset is
  // pending, so it is lifted for this epoch. The value 2 remembers that it is owed and is turned
  // back into a request further down.
  if (t->from_channel == 1 && f->reset_request) {
    t->from_channel = 2;
    f->reset_request = 0;
  }
  // Convergence, state application and motion.
  float x[NAV_STATES];
  // Read once here, so the convergence test, the applied correction and the stored copy use the
  // same numbers.
  std::memcpy(x, f->work_ud + NAV_UD, sizeof x);
  nav_state_variances_ned(w->ud_before, w->pvt.ned, w->prior_var, nullptr);
  nav_convergence_flags(x, f, w);
  f->conv_flags[0] = w->conv[0];
  f->conv_flags[1] = w->conv[3];
  nav_state_apply(x, w->conv, f, w);
  // Must precede nav_time_state_noise, which takes the time-tag correction from f->corr.
  std::memcpy(f->corr, x, sizeof x);
  // Position and velocity have just moved, and the speed limit in the quality grading needs the
  // updated values.
  nav_pvt_derive(&w->pvt);
  nav_time_state_noise(f, w);
  nav_fix_quality_class(f, w);
  nav_motion_detect(f, w);
  nav_position_sanity(f, w);
  nav_mode_transition_checks(f, w);
  nav_condition_covariance(n->drift_uncertainty, n->nav_mode, f, w);
  nav_solution_checks(io->search_ppb, n->stored_drift, f, w);
  // Manoeuvre: a fast heading change in mode 4 forces high dynamics next epoch.
  f->heading_prev = f->heading_now;
  f->heading_now = w->pvt.heading;
  if (f->static_hold == 0 && after_first_fix(f, w->tick, 30000)) n->manoeuvre = 0;
  float turn = 0.0f;
  if (f->fix_count > 15) {
    // Takes the shorter way round: from 350 to 15 degrees the difference is 335, which becomes a
    // turn of 25 and exceeds the 20 degree limit.
    turn = std::fabs(f->heading_prev - f->heading_now);
    if (turn > 180.0f) turn = 360.0f - turn;
  }
  // Takes effect at the start of the next epoch, where mode 5 is set if high dynamics were
  // requested.
  if (f->dyn_mode == 4 && !f->reset_request && w->pvt.speed3d > 20.0f && turn > 20.0f) n->manoeuvre = 1;
  // Inflation and time-state noise have changed the factors since the first call, so the sigmas
  // are taken again for the outputs below.
  nav_update_state_sigmas(f, w);
  nav_accuracy_outputs(f, w);
  // This accuracy class is what nav_write_fix_record sees. The epoch's own time class replaces it
  // right afterwards, and the time record and storage tests below use that one.
  fix->time_class = nav_time_accuracy_class(f, w);
  nav_write_fix_record(w, f, fix, n->static_speed_threshold);
  fix->time_class = w->time_class;
  // The solution becomes the a priori position of the next epoch.
  if (w->pos_held == 1 || w->fix_code >= 4) f->apriori_used = 1;
  // GPS time record from the fix.
  t->tick = fix->tick;
  t->week = fix->week;
  t->tow = fix->tow;
  t->time_status = fix->time_class;
  t->clock_bias = fix->clock_bias;
  t->clock_term = fix->clock_drift;
  // Validity of the week is only ever set here. A poor fix does not take it back.
  if (w->fix_code > 3 && w->acc[ACC_CLOCK] < 1800.0f) t->week_valid = 1;
  t->time_valid = w->status_byte;
  if (t->from_channel == 1 || t->from_channel == 2) {
    // Restores the reset that was withdrawn after the updates, for the next epoch to carry out.
    if (t->from_channel == 2) f->reset_request = 1;
    t->from_channel = 3;
  }
  nav_hold_reference(f, w);
  // Comes before the storage below, which must know whether the fix was flagged or replaced.
  nav_fault_detect(f, w, fix, t);
  // Stored records for the next start: the time hint, the clock drift and a
  // good three-dimensional position.
  // A fix time without a second count stores neither record, so that the
  // ones already held stay.
  int32_t secs = 0;
  const bool timed = nav_gps_seconds(fix->week, std::floor(fix->tow), &secs);
  if (w->time_class != 0) nvrec_save_time_hint(t->week_valid, static_cast<int32_t>(w->time_class), w->week, w->tow);
  // Needs at least one fix so far and a time class above 2, since the records are stamped with the
  // fix time.
  if (timed && f->fix_count >= 1 && fix->time_class > 2) {
    if (w->acc[ACC_DRIFT] < 1.5f) {
      nvrec_save_clock_drift(1, secs, fix->clock_drift);
      // This is also the drift that nav_solution_checks falls back to when it rejects the
      // estimated one.
      n->stored_drift = fix->clock_drift;
    }
    // A position flagged as a jump or replaced from the history is not stored, as it would mislead
    // the next start.
    if (w->fix_code == 5 && w->acc[ACC_3D] < 1000.0f && fix->fault_result == NAV_FD_NONE) {
      const double llh[3] = {fix->lat, fix->lon, fix->height};
      nvrec_save_position(1, static_cast<uint8_t>(w->fix_code), secs, llh);
      fix->status_bytes[1] = 0;
    }
  }
  // Set last, once the fix record is complete.
  fix->epoch_done = 1;
}
