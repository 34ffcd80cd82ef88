/*
 * Prepares the navigation filter for an epoch: it classifies the channels, moves the
 * position-velocity-time record forward, and resets or propagates the U-D covariance. The nine
 * states are clock bias, clock drift, time-tag error, three of position and three of velocity, an
 * order shared by the measurement rows, the initial diagonal and the transition. nav_time_step and
 * nav_damp_velocity_after_gap leave latitude, speeds and heading as they were, so nav_pvt_derive
 * has to follow before those are read. Reset requests travel through reset_request and
 * reset_reason in the filter state, and nav_covariance_init consumes them.
 */
#include "solution/nav/nav_setup.h"

#include <cmath>
#include <cstring>

#include "satdata/geodesy.h"
#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/nav_math/geoid.h"
#include "solution/nav_math/local_frame.h"
#include "solution/nav_math/vec.h"

namespace {

constexpr float kBiasVar[12] = {8e15f,  1e15f,  1e15f,  1e15f,  4.4e14f, 3.2e14f,
                                2.2e14f, 1.4e14f, 1.3e13f, 1.4e12f, 1.3e11f, 9e10f};
constexpr float kTimeVar[12] = {1e16f, 2.3e11f, 2.3e9f, 6.4e7f, 5.76e6f, 6.4e5f,
                                57600.0f, 6400.0f, 576.0f, 64.0f, 4.0f, 1.0f};
constexpr float kVelVar[13] = {4,     4,     4,     100,   400,   1600, 4900,
                               10000, 16900, 28900, 44100, 62500, 90000};

}  // namespace

float nav_class_bias_var(uint32_t c) { return kBiasVar[c < 12 ? c : 0]; }
float nav_class_time_var(uint32_t c) { return kTimeVar[c < 12 ? c : 0]; }
float nav_mode_vel_var(uint32_t m) { return m <= 12 ? kVelVar[m] : 1e8f; }

// Builds the partials of one measurement by the states. Kinds count from 1 here, whereas the
// w->kind blocks count from 0; an unknown kind yields a row of zeros.
void nav_meas_row(int kind, const nav_geometry* g, float t, float row[NAV_STATES]) {
  for (int i = 0; i < NAV_STATES; ++i) row[i] = 0.0f;
  switch (kind) {
    case 1:
      row[0] = 1.0f;
      row[2] = g->time_partial;
      for (int i = 0; i < 3; ++i) row[3 + i] = -g->los[i];
      break;
    case 2:
      row[1] = 1.0f;
      for (int i = 0; i < 3; ++i) row[6 + i] = -g->los[i];
      break;
    case 3:
      // Over an interval t the drift and the velocity act in proportion to t, and the position
      // enters through dpos, not through the line of sight itself.
      row[1] = t;
      for (int i = 0; i < 3; ++i) {
        row[3 + i] = g->dpos[i];
        row[6 + i] = -t * g->los[i];
      }
      break;
    default: break;
  }
}

int nav_epoch_snapshot(const ruk_sv_table* sv, ruk_nav_filter_state* f, nav_epoch_work* w) {
  // The unsigned difference read as signed stays right when the tick counter wraps. An interval of
  // zero becomes 1 ms.
  const int32_t d = static_cast<int32_t>(w->tick - f->prev_tick);
  w->dt_ms = d == 0 ? 1 : d;
  f->prev_tick = w->tick;
  f->epoch_counter = static_cast<uint8_t>(f->epoch_counter >= 9 ? 0 : f->epoch_counter + 1);
  int strong = 0;
  // Below -40 degrees a channel is barred only early on: up to tick 89999 without a first fix, or
  // within 30000 ticks of the last good fix.
  const bool early = (f->first_fix_tick == 0 && w->tick <= 89999) ||
                     (f->last_good_fix_tick != 0 && w->tick - f->last_good_fix_tick <= 30000);
  for (int k = NAV_CH - 1; k >= 0; --k) {
    nav_channel_in& c = w->ch[k];
    w->usable[k] = 1;
    if (early && f->elev_valid[k] && f->elev_deg[k] < -40.0f) {
      w->usable[k] = 0;
      // The bit is only set here, never cleared, and nav_snapshot_fix skips channels that carry
      // it.
      f->exclusion_mask |= 1u << k;
    }
    unsigned ratio = 0;
    if (c.track_count != 0) {
      // Percentage of three locks per track count: 30 locks over 20 counts give 50, and over 10
      // counts 100. The test above avoids a division by zero.
      ratio = static_cast<unsigned>(c.locked_count) * 100u / (3u * c.track_count);
      if (ratio > 100) ratio = 100;
    }
    w->lock_ratio[k] = static_cast<uint8_t>(ratio);
    w->strong_lock[k] = c.locked_count > 49 || (c.locked_count > 29 && ratio == 100);
    const unsigned lock_time = c.lock_a > 255 ? 255u : c.lock_a;
    w->long_lock[k] = (lock_time > 20 && (c.locked_count > 4 || ratio > 4)) || c.locked_count > 9;
    if (c.signal > 8) ++strong;
  }
  int with_eph = 0;
  if (sv != nullptr) {
    for (int k = 0; k < NAV_CH; ++k) {
      const uint8_t s = w->ch[k].sv;
      if (s < 1 || s > 32 || w->ch[k].signal <= 9) continue;
      const uint8_t st = sv->eph_state[s - 1];
      // State 2 counts only when the SV is also usable and carries the broadcast mark. Six such
      // channels set many_eph.
      if (st == 1 || (st == 2 && sv->usable[s - 1] && sv->eph_bcast_mark[s - 1])) ++with_eph;
    }
  }
  w->many_eph = with_eph > 5;
  return strong;
}

void nav_time_step(uint32_t tick, int16_t week, double tow, uint32_t time_class,
                   int32_t clock_jump_ms, nav_pvt* p) {
  // Taken before p->tick is overwritten below; a tick that stands still or runs back still
  // advances the record by 1 ms.
  const int32_t d = static_cast<int32_t>(tick - p->tick);
  const double dt = (d > 0 ? d : 1) * 1e-3;
  p->dt = static_cast<float>(dt);
  p->prev_tick = p->tick;
  p->tick = tick;
  p->week = week;
  p->tow = tow;
  p->time_class = time_class;
  // Uses the velocity of the previous epoch, so any damping has to be applied beforehand to affect
  // this step.
  for (int i = 0; i < 3; ++i) p->pos[i] += dt * p->vel[i];
  p->clock_bias += dt * p->clock_drift;
  if (clock_jump_ms != 0) p->clock_bias -= clock_jump_ms / 1000.0;
}

// Shrinks the velocity the longer the outage exceeds the limit, then widens the velocity
// covariance to match. It reads speed3d as last derived and does not refresh it.
void nav_damp_velocity_after_gap(uint32_t limit, uint32_t outage, nav_pvt* p,
                                 ruk_nav_filter_state* f) {
  if (limit >= outage) return;
  const float speed = p->speed3d;
  float c;
  if (limit > 0 && speed > 0.001f && outage <= 999) {
    const int64_t a = static_cast<int64_t>(outage) - limit, b = static_cast<int64_t>(outage) + limit;
    // With limit 2 and outage 4, a = 2 and b = 6, so g = 1 - 4/36 = 0.889 and the velocity keeps
    // g2 = 0.79 of its size.
    const float g = 1.0f - static_cast<float>(a * a) / static_cast<float>(b * b);
    const float g2 = g * g;
    for (double& v : p->vel) v *= g2;
    c = f->hold_speed - g2 * speed;
  } else {
    for (double& v : p->vel) v = 0.0;
    c = f->hold_speed;
  }
  // At 1 m/s or less the covariance is left alone, though the velocity has already been changed.
  if (speed <= 1.0f) return;
  float q = c * c / 18.0f;
  for (int axis = 0; axis < 3; ++axis) {
    // The down axis comes last, so its scaling of q does not reach north and east.
    if (axis == 2) q *= f->noise_p[8];
    float v[NAV_STATES] = {};
    // Row axis of the rotation matrix, placed in the velocity states, makes the added variance act
    // along that local axis.
    for (int i = 0; i < 3; ++i) v[6 + i] = p->ned[axis * 3 + i];
    int status = 0;
    ud_rank1_update(f->ud, NAV_STATES, q, v, &status);
    if (status != 0) {
      f->reset_request = 1;
      f->reset_reason = 11;
    }
  }
}

void nav_pvt_derive(nav_pvt* p) {
  const geo_datum d = geo_datum_wgs84();
  // The order matters: the rotation needs the new latitude and longitude, and the local velocity
  // needs the new rotation.
  geo_ecef_to_llh(p->pos, &d, p->llh);
  p->geoid_sep = geoid_separation(p->llh[0], p->llh[1]);
  ned_matrix(p->llh[0], p->llh[1], p->ned);
  ned_rotate(p->ned, p->vel, p->vel_ned);
  // The third element of the north row is the cosine of the latitude.
  p->cos_lat = p->ned[2];
  const double n = p->vel_ned[0], e = p->vel_ned[1], dn = p->vel_ned[2];
  p->speed_h = static_cast<float>(std::sqrt(n * n + e * e));
  p->speed3d = static_cast<float>(std::sqrt(n * n + e * e + dn * dn));
  p->heading = heading_from_ne(n, e);
}

int nav_covariance_init(uint8_t apriori, uint32_t mode, float drift_tol, uint32_t time_class,
                        ruk_nav_filter_state* f, nav_epoch_work* w) {
  const float wd = drift_tol * 99930816.0f;
  const float w2 = wd * wd;
  float diag[NAV_STATES];
  // Reasons 67 to 70 keep the position variances saved in default_var, which must be read before
  // they are overwritten at the end.
  const bool keep_pos = f->reset_request && f->reset_reason >= 67 && f->reset_reason <= 70;
  if (keep_pos) {
    for (int i = 0; i < 7; ++i) w->acc[i] = 97.0f;
    diag[3] = w->default_var[3];
    diag[4] = w->default_var[4];
    diag[5] = w->default_var[5];
  } else {
    // A covariance seeded from assistance is kept like an a priori one.
    if (apriori || f->cov_seeded || f->reset_request) {
      // A known position or a seeded covariance survives unless a reset is pending. With none of
      // the three set, the code falls through and initialises on each call.
      if (!f->reset_request) {
        ++f->not_reset_counter;
        return 0;
      }
      for (int i = 0; i < 7; ++i) w->acc[i] = kNavMaxAcc;
      if (time_class == 11) w->acc[ACC_CLOCK] = w->acc[ACC_TIME] = 3000.0f;
    }
    // A standard deviation of 200 km with an a priori position, 100000 km without.
    const float pv = apriori ? 4e10f : 1e16f;
    diag[3] = diag[4] = diag[5] = pv;
  }
  diag[0] = nav_class_bias_var(time_class);
  diag[1] = w2;
  diag[2] = nav_class_time_var(time_class);
  diag[6] = diag[7] = diag[8] = nav_mode_vel_var(mode);
  // Zeroing the factors removes all correlation, so the diagonal alone describes the new
  // covariance. ud_index counts from 1.
  std::memset(f->ud, 0, sizeof(f->ud));
  for (unsigned j = 1; j <= NAV_STATES; ++j) f->ud[ud_index(j, j)] = diag[j - 1];
  for (int i = 0; i < NAV_STATES; ++i) w->default_var[i] = diag[i];
  f->reset_request = 0;
  f->cov_seeded = 0;
  f->not_reset_counter = 0;
  ++f->reset_counter;
  w->reinitialised = 1;
  return 1;
}

void nav_propagate_ud(float dt, float ud[NAV_UD]) {
  // The four terms carry state 2 into 1 and states 7, 8, 9 into 4, 5, 6, counted from 1, each
  // scaled by dt.
  const float values[4] = {dt, dt, dt, dt};
  const uint8_t rows[4] = {2, 7, 8, 9};
  const uint8_t counts[4] = {1, 1, 1, 1};
  const uint8_t columns[4] = {1, 4, 5, 6};
  ud_apply_transition(ud, NAV_STATES, values, rows, counts, columns, 4);
}
