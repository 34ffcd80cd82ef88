/*
 * Keeps the filter's covariance believable and derives from it the figures that leave the filter.
 * The working UD factors are the source: nav_update_state_sigmas turns them into variances and
 * sigmas, and conditioning calls it again whenever it has rewritten the factors. The accuracy
 * outputs, time class and hold reference read those results, so they need sigmas that are up to
 * date, and the time class also reads the ellipse set with the accuracy outputs.
 */
#include "solution/nav/nav_condition.h"

#include <cmath>
#include <cstring>

#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/nav/nav_noise.h"
#include "solution/nav/nav_setup.h"
#include "solution/nav_math/local_frame.h"

namespace {

// Clearing the off-diagonal factors first leaves the states uncorrelated. ud_index counts from 1,
// v from 0.
void set_diagonal(float* ud, const float v[NAV_STATES]) {
  std::memset(ud, 0, NAV_UD * sizeof(float));
  for (unsigned j = 1; j <= NAV_STATES; ++j) ud[ud_index(j, j)] = v[j - 1];
}

float clamp_acc(float v) { return (v > kNavMaxAcc || !std::isfinite(v)) ? kNavMaxAcc : v; }

}  // namespace

void nav_update_state_sigmas(ruk_nav_filter_state* f, nav_epoch_work* w) {
  nav_state_variances_ned(f->work_ud, w->pvt.ned, w->factor_var, &w->ne_cov);
  for (int i = 0; i < NAV_STATES; ++i) {
    float v = w->factor_var[i] + w->proc_noise[i];
    // Velocity states get an extra 0.01 per second of epoch length. sigma is taken from this noisy
    // variance, not from the factor variance.
    if (i >= 6) v += 0.01f * w->pvt.dt;
    w->noisy_var[i] = v;
    w->sigma[i] = std::sqrt(v > 0.0f ? v : 0.0f);
  }
}

void nav_condition_covariance(float drift_tol, uint8_t cfg_mode, ruk_nav_filter_state* f,
                              nav_epoch_work* w) {
  // Inflation when the filter is over-confident against the drift tolerance.
  if (!f->reset_request && !w->pos_held && (f->first_fix_tick == 0 || f->outage_count >= 31)) {
    float major, minor, angle;
    error_ellipse(w->factor_var[3], w->factor_var[4], w->ne_cov, &major, &minor, &angle);
    const float h = major * major, b = w->factor_var[0];
    if (h + b >= 1.6e9f) {
      // 99930820 is a third of the speed of light, so a tolerance of 1e-6 gives ref = 99.9 m/s.
      // The covariance is inflated when the drift variance lies below (ref / 2)^2, here about
      // 2500. The test above asks for a combined position and clock uncertainty of at least 40 km.
      const float ref = drift_tol * 99930820.0f;
      if (0.25f * ref * ref > w->factor_var[1]) {
        // Scaling the whole diagonal by one factor keeps the correlations. 1.07 is about the
        // square root of 1.15.
        for (unsigned j = 1; j <= NAV_STATES; ++j) f->work_ud[ud_index(j, j)] *= 1.15f;
        for (int i = 0; i < NAV_STATES; ++i) {
          w->factor_var[i] *= 1.15f;
          w->noisy_var[i] *= 1.15f;
          w->sigma[i] *= 1.07f;
        }
      }
    }
  }
  const uint32_t reason = f->reset_reason;
  // Other reasons, such as the 70 of nav_clock_events, leave the request standing, and the
  // function returns below without touching the factors.
  if (f->reset_request && (reason == 61 || reason == 62 || (reason >= 64 && reason <= 69))) {
    float l = f->variance_scale < 9.0f ? 9.0f : f->variance_scale;
    float major, minor, angle;
    nav_update_state_sigmas(f, w);
    error_ellipse(w->factor_var[3], w->factor_var[4], w->ne_cov, &major, &minor, &angle);
    float v[NAV_STATES];
    ud_variances(f->work_ud, NAV_STATES, 0, NAV_STATES, v);
    float pv = major * major;
    for (int i = 3; i < 6; ++i) pv = v[i] > pv ? v[i] : pv;
    pv = w->factor_var[5] > pv ? w->factor_var[5] : pv;
    float vv = v[6];
    for (int i = 7; i < 9; ++i) vv = v[i] > vv ? v[i] : vv;
    if (cfg_mode == 2 && f->dyn_mode < 4 && vv * l > nav_mode_vel_var(f->dyn_mode)) {
      ++f->dyn_mode;
      // Dividing by l cancels the scaling of the whole vector below, so the table's variance is
      // what reaches the factors.
      vv = nav_mode_vel_var(f->dyn_mode + 1) / l;
    }
    // One variance for the three axes, the largest found, makes the block hold in any orientation
    // of the axes.
    for (int i = 3; i < 6; ++i) v[i] = pv;
    for (int i = 6; i < 9; ++i) v[i] = vv;
    for (float& x : v) x *= l;
    set_diagonal(f->work_ud, v);
    nav_update_state_sigmas(f, w);
    f->reset_request = 0;
    return;
  }
  if (f->reset_request) return;
  // States whose corrections were not trusted go back to their defaults.
  float target[NAV_STATES] = {};
  int resets = 0;
  const bool stale = f->last_good_fix_tick != 0 && w->tick - f->last_good_fix_tick > 120000;
  for (int i = 0; i < NAV_STATES; ++i) {
    const bool always = stale && (i == 0 || i == 2 || (i >= 3 && i < 6));
    if ((!w->conv[i] || always) && w->default_var[i] > 0.0f && i != 2) {
      target[i] = w->default_var[i];
      if (i >= 6) {
        // A velocity state restarts at twice the largest velocity sigma: sigmas of 1, 2 and 1.5
        // give 4 m/s, a variance of 16.
        float big = w->sigma[6];
        for (int j = 7; j < 9; ++j) big = w->sigma[j] > big ? w->sigma[j] : big;
        const float v = 2.0f * big;
        target[i] = v * v > 0.0f ? v * v : w->default_var[i];
      }
      ++resets;
    }
  }
  (void)drift_tol;
  if (resets == 0) return;
  ud_set_variances(NAV_STATES, target, f->work_ud);
  nav_update_state_sigmas(f, w);
}

void nav_accuracy_outputs(const ruk_nav_filter_state* f, nav_epoch_work* w) {
  const float* v = w->noisy_var;
  float* a = w->acc;
  a[ACC_CLOCK] = w->sigma[0];
  if (w->free_time) {
    a[ACC_TIME] = w->sigma[0];
  } else {
    const float b = (f->first_fix_tick != 0 || w->time_class > 8) ? v[0] : 0.0f;
    // v[2] is in ms squared; the factor is the square of the metres light travels in 1 ms.
    a[ACC_TIME] = std::sqrt(b + v[2] * 8.987552e10f);
  }
  a[ACC_N] = w->sigma[3];
  a[ACC_E] = w->sigma[4];
  a[ACC_D] = w->sigma[5];
  a[ACC_H] = std::sqrt(v[3] + v[4]);
  a[ACC_3D] = std::sqrt(v[3] + v[4] + v[5]);
  a[ACC_SPEED] = std::sqrt(v[6] + v[7] + v[8]);
  float vn2 = static_cast<float>(w->pvt.vel_ned[0] * w->pvt.vel_ned[0]);
  float ve2 = static_cast<float>(w->pvt.vel_ned[1] * w->pvt.vel_ned[1]);
  if (vn2 < 1e-4f && ve2 < 1e-4f) vn2 = ve2 = 1e-4f;
  // Propagates the velocity variances through the heading angle. At 10 m/s due north an east sigma
  // of 0.1 m/s gives 0.57 degrees. The floor above keeps the divisor from being zero.
  a[ACC_HEADING] = 57.29578f / (vn2 + ve2) * std::sqrt(vn2 * v[7] + ve2 * v[6]);
  a[ACC_DRIFT] = w->sigma[1];
  error_ellipse(v[3], v[4], w->ne_cov, &w->ellipse[0], &w->ellipse[1], &w->ellipse[2]);
  if (w->pos_held && w->solution_class < 2 && w->ellipse[0] > 1000.0f &&
      w->ellipse[0] < kNavMaxAcc) {
    if (w->ellipse[1] < 0.001f) w->ellipse[1] = 0.001f;
    const float ratio = w->ellipse[0] / w->ellipse[1];
    // Widens a very elongated ellipse: 5100 m by 100 m has ratio 51 and becomes 5100 * 51 / 25 =
    // 10404 m.
    if (ratio > 50.0f) w->ellipse[0] = w->ellipse[0] * ratio / 25.0f;
  }
  for (float& x : w->acc) x = clamp_acc(x);
  for (float& x : w->ellipse) x = clamp_acc(x);
}

uint32_t nav_time_accuracy_class(ruk_nav_filter_state* f, nav_epoch_work* w) {
  uint32_t cls = w->pvt.time_class;
  if (cls == 11 && f->reset_counter < 2) f->reset_counter = 2;
  const bool fix = f->first_fix_tick != 0;
  const double b = (fix || cls > 8) ? w->noisy_var[0] : 0.0;
  double u2 = b / 8.9875515e16;
  if (!w->free_time) u2 += static_cast<double>(w->noisy_var[2]) * 1e-6;
  const double u = std::sqrt(u2 > 0.0 ? u2 : 0.0);
  uint32_t cand = 0;
  const double n = std::floor(u * 1e6 + 0.5);
  if (u <= 200.0) {
    cand = n <= 250 ? 11 : n <= 999 ? 10 : n <= 3330 ? 9 : n <= 9990 ? 8 : n <= 33300 ? 7
         : n <= 99900 ? 6 : n <= 333000 ? 5 : n <= 999000 ? 4 : n <= 3330000 ? 3
         : n <= 20000000 ? 2 : 1;
  }
  if (cand > cls) {
    // Class 11 needs more than a small uncertainty: no pending reset, an ellipse within 50 km and
    // a reset counter of 2. Otherwise the rise ends at 9, or at the present class if higher.
    if (cand == 11 && !(f->reset_request == 0 && w->ellipse[0] <= 50000.0f && f->reset_counter >= 2)) {
      cand = cls > 9 ? cls : 9;
    }
    cls = cand > cls ? cand : cls;
  }
  // The limits for losing a class are wider than those for gaining it, which stops flicker: class
  // 11 is gained at 250 microseconds and kept up to 1700.
  if (fix && !f->reset_request) {
    uint32_t worse;
    if (u > 900.0) {
      worse = 0;
    } else {
      worse = n > 90000000 ? 1 : n > 10000000 ? 2 : n > 3000000 ? 3 : n > 1000000 ? 4
            : n > 300000 ? 5 : n > 100000 ? 6 : n > 30000 ? 7 : n > 10000 ? 8 : n > 3000 ? 9
            : (n > 1700 && cls == 11) ? 10 : 11;
    }
    if (worse < cls) cls = worse;
  }
  w->pvt.time_class = cls;
  w->time_class = cls;
  return cls;
}

void nav_hold_reference(ruk_nav_filter_state* f, nav_epoch_work* w) {
  if (!w->pos_held && f->fix_count == 0) {
    const bool fast = f->dyn_mode > 4;
    f->hold_h_limit = w->pos_held ? (fast ? 6000.0f : 3000.0f) : (fast ? 2000.0f : 1000.0f);
    f->hold_speed_acc = f->hold_heading_acc = kNavMaxAcc;
    return;
  }
  if (f->fix_count > 0 && w->fix_code >= 5 && w->acc[ACC_H] < 50.0f && w->acc[ACC_D] < 60.0f) {
    f->hold_lat = w->pvt.llh[0];
    f->hold_lon = w->pvt.llh[1];
    f->hold_pos_tick = w->tick;
    const float lim = f->dyn_mode < 5 ? 1000.0f : 3000.0f;
    f->hold_h_limit = w->acc[ACC_D] < lim ? w->acc[ACC_D] : lim;
  }
  if (w->vel_code >= 4 && w->acc[ACC_SPEED] < 3.0f) {
    f->hold_speed = w->pvt.speed3d;
    f->hold_speed_tick = w->tick;
    f->hold_speed_acc = w->acc[ACC_SPEED];
    // Heading follows from the velocity direction and means little at low speed, so slow epochs
    // leave the older held heading in place.
    if (w->acc[ACC_HEADING] < 25.0f && w->pvt.speed_h > 3.0f) {
      f->hold_heading = w->pvt.heading;
      f->hold_heading_tick = w->tick;
      f->hold_heading_acc = w->acc[ACC_HEADING];
    }
  }
}
