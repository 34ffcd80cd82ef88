/*
 * Predicts what each candidate channel should measure from its SV state and the current solution,
 * and hands the differences to the residual stages. nav_measurement_model runs once the epoch's
 * candidates are chosen. It leaves residuals, variances and line-of-sight geometry in the epoch
 * work, and the channel directions in the filter state as well. After the measurement updates,
 * nav_dop_compute reads those directions, nav_noise_scale_inflate widens the working factors, and
 * nav_state_apply moves the solution by the corrections whose flags in conv are set.
 */
#include "solution/nav/nav_model.h"

#include <cmath>
#include <cstring>

#include "satdata/meas/meas_residual.h"
#include "satdata/orbit/eph_words.h"
#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/nav_math/local_frame.h"
#include "solution/nav_math/signal_models.h"
#include "solution/nav_math/vec.h"

namespace {

constexpr float kModelAge = 600.0f;

}  // namespace

float nav_sv_group_delay(const ruk_sv_table* sv, int prn, const sv_state* st) {
  // PRNs 1 to 32 index the table at prn - 1. The zero returned otherwise leaves the SV clock as it
  // is when nav_channel_predict subtracts it.
  if (sv == nullptr || st->kind != 1 || prn < 1 || prn > 32 || sv->eph_state[prn - 1] == 0) return 0.0f;
  // Subframe 1 word 7, bits 7..0, 2^-31 s.
  const eph_raw raw = eph_from_slot(sv->eph[prn - 1]);
  // The cast to int8_t makes the low byte signed: 0xF5 becomes -11, which gives -5.12e-9 s, or
  // about -1.5 m of range.
  return static_cast<float>(static_cast<int8_t>(raw.words[4] & 0xFFu) * 0x1p-31);
}

int nav_channel_predict(const sv_state* st, float tgd, const nav_pvt* pvt, int16_t week,
                        double tow, double pr, const iono_params* iono, nav_chan_pred* out) {
  // Terms skipped below, such as the ionospheric delay without parameters, then read as zero.
  std::memset(out, 0, sizeof *out);
  // The receiver's time tag less the pseudorange is the transmit time on the
  // SV's clock; without a pseudorange the time tag is taken to the GPS time.
  const double t = std::fabs(pr) > 0.1 ? tow : tow - pvt->clock_bias;
  if (!sv_state_extrapolate(kModelAge, week, t, pr, st, &out->sv)) return 0;
  // The broadcast clock is that of the dual-frequency combination; L1
  // ranges need the group delay taken off.
  out->sv.clk_bias -= tgd;
  out->range = sv_range_and_los(out->los, pvt->pos, out->sv.pos);
  double ned[3];
  ned_rotate(pvt->ned, out->los, ned);
  look_angle az{};
  look_angle& el = out->el;
  look_sincos(ned, &az, &el);
  look_angles(&az, &el);
  out->elev_deg = el.deg;
  // Azimuth is reported from 0 up to 360 degrees, so -30 becomes 330.
  out->az_deg = az.deg < 0.0f ? az.deg + 360.0f : az.deg;
  out->el_sin = el.sin;
  out->el_cos = el.cos;
  out->az_sin = az.sin;
  out->az_cos = az.cos;
  if (iono != nullptr && iono->valid) {
    out->iono = iono_delay_klobuchar(tow, pvt->llh[0], pvt->llh[1], &az, &el, iono);
  }
  const float z = tropo_zenith_delay(3, pvt->llh[2]);
  out->tropo_zenith = z;
  // No slant delay is formed at or below the horizon. The zenith value is stored regardless, and
  // it is the one nav_measurement_model passes on, together with the elevation.
  if (z > 0.0f && el.sin > 0.0f) out->tropo = z * tropo_mapping_chao(&el);
  return 1;
}

void nav_measurement_model(const sv_state_table* orbits, const ruk_sv_table* sv,
                           ruk_nav_filter_state* f, nav_epoch_work* w,
                           const nav_dgps_record* dgps) {
  const iono_params* iono = (sv != nullptr && sv->iono_held) ? &sv->iono : nullptr;
  nav_kind_block* pr = &w->kind[0];
  nav_kind_block* dr = &w->kind[1];
  // The residual stages fill their own blocks; the filter's take them over.
  meas_kind_block mp{}, md{};
  if (dgps != nullptr)
    for (int k = 0; k < NAV_CH; ++k) mp.corrections_in_use |= dgps->valid[k] != 0 ? 1 : 0;
  const meas_rx_state rx{{w->pvt.vel[0], w->pvt.vel[1], w->pvt.vel[2]}, w->pvt.clock_bias,
                         w->pvt.clock_drift};
  for (int k = 0; k < NAV_CH; ++k) {
    pr->in_use[k] = dr->in_use[k] = 0;
    // A candidate must carry an SV number of at least 1, since c.sv - 1 indexes the orbit table
    // below.
    if (!w->candidate[k]) continue;
    const nav_channel_in& c = w->ch[k];
    nav_chan_pred p;
    const sv_state* st = &orbits->sv[c.sv - 1];
    if (!nav_channel_predict(st, nav_sv_group_delay(sv, c.sv, st), &w->pvt, w->week, w->tow, c.pr,
                             iono, &p)) {
      continue;
    }
    f->elev_deg[k] = p.elev_deg;
    f->elev_int[k] = static_cast<int32_t>(std::lround(p.elev_deg));
    // From now on nav_filter_run starts each epoch with this elevation instead of the -99 that
    // marks an unknown one.
    f->elev_valid[k] = 1;
    f->az_sin[k] = p.az_sin;
    f->az_cos[k] = p.az_cos;
    w->elevation[k] = p.elev_deg;
    w->azimuth[k] = p.az_deg;
    w->iono[k] = p.iono;
    double rel = 0.0;
    for (int i = 0; i < 3; ++i) {
      w->geo[k].los[i] = static_cast<float>(p.los[i]);
      rel += (p.sv.vel[i] - w->pvt.vel[i]) * p.los[i];
    }
    // The relative speed along the line of sight, scaled to metres per millisecond, because the
    // time-tag state is in milliseconds. 500 m/s gives 0.5 m of range per millisecond of time
    // error.
    w->geo[k].time_partial = static_cast<float>(rel * 1e-3);
    // Variance floor of the atmosphere's residual error.
    float floor_var;
    if (p.iono > 0.0f) {
      // A quarter of the modelled delay is taken as its one-sigma error: 8 m gives 2 m, hence a
      // variance of 4 m^2.
      const float q = 0.25f * p.iono;
      floor_var = q * q;
    } else {
      // Without a modelled delay the floor depends on elevation, from 25 m^2 at the zenith to 250
      // m^2 at the horizon. The factor 0.9 keeps the divisor from reaching zero.
      floor_var = 25.0f / (1.0f - 0.9f * p.el_cos * p.el_cos);
    }
    // A smoothed variance is carried for up to a minute while it is larger.
    const uint32_t age = w->tick - f->pr_var_tick[k];
    // The held variance grows by 1 m^2 per second: 4 m^2 held for 10 s counts as 14 m^2.
    const float carried = f->pr_var_held[k] + age * 1e-3f;
    // A zero tick means nothing is held yet. While the carried value wins, the held value and its
    // tick stay untouched, so the growth runs from the original epoch and ends after 60 s.
    if (f->pr_var_tick[k] != 0 && age <= 60000 && carried > floor_var) {
      floor_var = carried;
    } else {
      f->pr_var_held[k] = floor_var;
      f->pr_var_tick[k] = w->tick;
    }
    mp.has_meas[k] = pr->has_meas[k];
    md.has_meas[k] = dr->has_meas[k];
    mp.base_var[k] = w->pr_model[k][0];
    mp.added_var[k] = w->pr_model[k][1];
    md.base_var[k] = w->dr_model[k][0];
    md.added_var[k] = w->dr_model[k][1];
    const dgps_chan_corr corr{dgps ? dgps->valid[k] : uint8_t{0},
                              dgps ? dgps->rate_valid[k] : uint8_t{0}, dgps ? dgps->rate[k] : 0.0f,
                              dgps ? dgps->rate_var[k] : 0.0f};
    const meas_residual_in in{k, &rx, &p.sv, &corr, w->strong_lock[k], c.lock_byte, f->counter_hold,
                              f->first_fix_tick};
    double corr_base = 0.0;
    meas_pr_residual(in, dgps ? dgps->mode : 0, c.pr, p.range, p.tropo_zenith, p.iono, floor_var,
                     &p.el, &corr_base, &mp, nullptr);
    meas_dr_residual(in, c.doppler, p.los, &md, nullptr, nullptr);
  }
  const meas_kind_block* from[2] = {&mp, &md};
  for (int i = 0; i < 2; ++i) {
    nav_kind_block& b = w->kind[i];
    const meas_kind_block& m = *from[i];
    b.n_used = m.n_in_use;
    b.rows_built = m.rows_built;
    // The local blocks started zeroed, so a channel skipped above copies zeros here, in_use
    // included, and nothing from an earlier epoch survives in these fields.
    for (int k = 0; k < NAV_CH; ++k) {
      b.in_use[k] = m.in_use[k];
      b.row_built[k] = m.row_built[k];
      b.base_var[k] = m.base_var[k];
      b.added_var[k] = m.added_var[k];
      b.model_var[k] = m.model_var[k];
      b.resid[k] = m.residual[k];
      b.r[k] = m.r[k];
    }
  }
}

void nav_state_apply(const float x[NAV_STATES], const uint8_t conv[NAV_STATES],
                     ruk_nav_filter_state* f, nav_epoch_work* w) {
  // An update that diverged on hostile measurements (corrections that are
  // not finite) moves nothing: the solution stays the propagated one.
  for (int i = 0; i < NAV_STATES; ++i) {
    if (!std::isfinite(x[i])) return;
  }
  nav_pvt& p = w->pvt;
  // The drift correction is in m/s and the solution's drift in s/s, hence the division by the
  // speed of light.
  if (conv[1]) p.clock_drift -= static_cast<double>(x[1] / kLightF);
  // One flag stands for a whole vector: conv[3] for the three position states and conv[6] for the
  // three velocity states.
  if (conv[3]) {
    for (int i = 0; i < 3; ++i) {
      p.pos[i] -= x[3 + i];
      f->pos_corr_acc[i] += x[3 + i];
    }
  }
  if (conv[0]) p.clock_bias -= static_cast<double>(x[0]) / kLight;
  if (conv[6]) {
    for (int i = 0; i < 3; ++i) p.vel[i] -= x[6 + i];
  }
  // Only whole milliseconds of the time-tag correction move the time of week.
  // The next epoch's ranges are formed from that time at whole milliseconds,
  // so a fraction would reach them rounded, as an unmodelled millisecond of
  // clock on every range; with fine time the clock bias moves with the time
  // of week for the same reason.
  if (conv[2]) {
    // Truncation is towards zero: 2.7 ms moves the time by 2 ms and -0.9 ms moves nothing.
    const double ms = std::trunc(static_cast<double>(x[2]));
    if (ms != 0.0) {
      p.tow -= ms * 1e-3;
      if (!w->free_time) p.clock_bias -= ms * 1e-3;
    }
  }
}

void nav_noise_scale_inflate(ruk_nav_filter_state* f, nav_epoch_work* w) {
  // These huge variances are what remains in the output when a reset is pending and the function
  // returns early.
  for (float& v : w->out_var) v = 1.019896e14f;
  if (f->reset_request) return;
  const float sp = f->noise_scale[0], sd = f->noise_scale[1];
  if (sp > 1.05f || sd > 1.05f) f->reset_counter = 0;
  const float* v = w->factor_var;
  float add[NAV_STATES] = {};
  if (sp > 1.05f) {
    // Six to eight epochs after a snapshot the clock bias gets the full excess, otherwise a
    // sixteenth. With sp = 1.8 that is 0.8 or 0.05 of its variance.
    const bool fresh = f->epochs_since_snap >= 6 && f->epochs_since_snap <= 8;
    add[0] = (fresh ? sp - 1.0f : (sp - 1.0f) / 16.0f) * v[0];
    if (w->kind[0].n_used <= 10) add[2] = 2.0f * (sp - 1.0f) * v[2];
    for (int i = 3; i < 6; ++i) add[i] = (sp - 1.0f) * v[i];
    // The down axis is scaled by noise_p[8], the vertical-to-horizontal ratio of the dynamics
    // mode, 1/49 in mode 0 for example.
    add[5] *= f->noise_p[8];
  }
  if (sd > 1.05f) {
    add[1] = (sd - 1.0f) / 16.0f * v[1];
    for (int i = 6; i < 9; ++i) add[i] = (sd - 1.0f) * v[i];
  }
  int failures = 0;
  for (unsigned k = 0; k < 3; ++k) {
    if (add[k] > 0.0f) ud_add_state_noise(add[k], k, 1, f->work_ud, &failures);
  }
  // Position and velocity grow along the local axes.
  for (int block = 0; block < 2; ++block) {
    for (int axis = 0; axis < 3; ++axis) {
      const float q = add[3 + 3 * block + axis];
      if (!(q > 0.0f)) continue;
      float row[NAV_STATES] = {};
      // The row is one local axis expressed in the solution's frame, so the rank-one update adds
      // variance q along that axis alone.
      for (int i = 0; i < 3; ++i) row[3 + 3 * block + i] = w->pvt.ned[axis * 3 + i];
      int status = 0;
      ud_rank1_update(f->work_ud, NAV_STATES, q, row, &status);
    }
  }
  for (int i = 0; i < NAV_STATES; ++i) w->out_var[i] = v[i] + add[i];
}

float sqrt_capped(double v) {
  // The negated test also sends NaN to zero.
  if (!(v > 0.0)) return 0.0f;
  const double s = std::sqrt(v);
  return s > 99.99 ? 99.99f : static_cast<float>(s);
}

// Computes P - (Ph)(Ph)^T / (1 + h^T P h). P must be symmetric, because ph serves as both the
// column and the row factor. With 20000 on the diagonal and h = (0, 0, -1, 1), the divisor is
// 40001 and the clock term drops to about 10000.
void dop_update_unit(double p[4][4], const double h[4]) {
  double ph[4];
  double s = 1.0;
  for (int i = 0; i < 4; ++i) {
    ph[i] = 0.0;
    for (int j = 0; j < 4; ++j) ph[i] += p[i][j] * h[j];
    s += h[i] * ph[i];
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) p[i][j] -= ph[i] * ph[j] / s;
  }
}

void nav_dop_compute(nav_epoch_work* w) {
  double p[4][4] = {};
  // A large finite start keeps the recursion defined with fewer than four SVs. With none used,
  // GDOP would be the root of 80000, about 283, and is reported as 99.99.
  for (int i = 0; i < 4; ++i) p[i][i] = 20000.0;
  const nav_kind_block& b = w->kind[0];
  for (int k = 0; k < NAV_CH; ++k) {
    if (!b.in_use[k] || w->elevation[k] == -99.0f) continue;
    const double el = w->elevation[k] / 57.29577951308232, az = w->azimuth[k] / 57.29577951308232;
    // The direction in north, east and down components plus the clock. Elevation 30 and azimuth 90
    // degrees give (0, 0.866, -0.5, 1).
    const double h[4] = {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), -std::sin(el), 1.0};
    dop_update_unit(p, h);
  }
  w->dop[0] = sqrt_capped(p[0][0] + p[1][1] + p[2][2] + p[3][3]);
  w->dop[1] = sqrt_capped(p[0][0] + p[1][1] + p[2][2]);
  w->dop[2] = sqrt_capped(p[0][0] + p[1][1]);
  w->dop[3] = sqrt_capped(p[2][2]);
  w->dop[4] = sqrt_capped(p[3][3]);
}
