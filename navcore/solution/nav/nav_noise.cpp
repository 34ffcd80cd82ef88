/*
 * Sets how fast the filter's uncertainty grows between epochs. nav_mode_noise_params turns a
 * dynamics mode into nine parameters, and nav_process_noise spreads them over the clock, position
 * and velocity states as rank-one updates of the factors, scaled by the time step.
 * nav_time_state_noise works later in the epoch, on the working factors, and needs the epoch's
 * correction in f->corr and its convergence flags to be set first.
 */
#include "solution/nav/nav_noise.h"

#include <cmath>

#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/nav/nav_setup.h"

namespace {

// The three tables are indexed by dynamics mode 0 to 12: kA gives the position noise, kB the
// horizontal velocity noise and kC the divisor that turns horizontal into vertical noise.
constexpr float kA[13] = {0.04f, 0.04f, 0.04f, 0.1f, 0.1f, 0.1f, 1, 25, 50, 100, 200, 400, 800};
constexpr float kB[13] = {0.0125f, 0.0025f, 0.13f, 4,     9,      25,    100,
                          400,     1600,    6400,  25600, 102400, 409600};
constexpr float kC[13] = {49, 49, 49, 100, 36, 16, 4, 1, 1, 1, 1, 1, 1};
constexpr float kClockNoise[12] = {1e10f, 4e8f,   4e6f, 111111.0f, 10000.0f, 1111.1f,
                                   100.0f, 11.11f, 1.0f, 0.1111f,   0.01f,    0.0f};

}  // namespace

void nav_mode_noise_params(uint32_t m, uint32_t option, uint8_t osc_mode, uint32_t static_counter,
                           float p[9], uint8_t* cls) {
  if (m > 12) {
    const float loose[9] = {0.1f, 0.5f, 10000.0f, 1e12f, 1e10f, 1e10f, 1e6f, 1e6f, 1.0f};
    for (int i = 0; i < 9; ++i) p[i] = loose[i];
    *cls = 2;
    return;
  }
  p[0] = 0.1f;
  p[3] = 0.023f;
  p[4] = p[5] = kA[m];
  p[6] = kB[m];
  p[8] = 1.0f / kC[m];
  // In mode 4 the horizontal value 9 divided by 36 leaves 0.25 for the vertical.
  p[7] = kB[m] / kC[m];
  if (option == 1 || osc_mode == 1) {
    p[2] = 0.05f;
    p[1] = 0.5f;
  } else {
    p[2] = 0.005f;
    p[1] = 0.002f;
  }
  // Must follow the choice of the clock pair above, which would otherwise overwrite the raised
  // value.
  if (m <= 3 && static_counter > 0) p[1] = 0.5f;
  if (m <= 4) p[5] *= 0.5f;
  // Below mode 5 *cls keeps whatever the caller had in it.
  if (m >= 5) *cls = 2;
}

// A class outside the table gets the noise of class 0, the largest.
float nav_class_clock_noise(uint32_t c) { return kClockNoise[c < 12 ? c : 0]; }

int nav_process_noise(const nav_pvt* pvt, const float p[9], const float accel[3],
                      float ud[NAV_UD], uint8_t* reset, uint32_t* reason,
                      float var[NAV_STATES]) {
  const float dt = pvt->dt;
  // On a negative step the factors and var stay untouched, yet the call reports success.
  if (dt < 0.0f) return 1;
  const float t = nav_class_clock_noise(pvt->time_class);
  bool failed = false;
  auto add = [&](unsigned n, float q, const float* row) {
    float v[NAV_STATES];
    for (unsigned i = 0; i < n; ++i) v[i] = row[i];
    int status = 0;
    ud_rank1_update(ud, n, q, v, &status);
    if (status > 0) failed = true;
  };
  const float sdt = std::sqrt(dt);
  {
    const float row[1] = {1.0f};
    // The drift noise p[2] contributes dt^3/3 to the bias variance. The two-state row below
    // supplies dt^3/4 of it, and the dt^2/12 term here, times dt, supplies the rest.
    add(1, (t + p[3] + dt * dt * p[2] / 12.0f) * dt, row);
  }
  {
    const float row[2] = {dt * sdt / 2.0f, sdt};
    add(2, p[2], row);
  }
  {
    float a = std::sqrt(accel[0] * accel[0] + accel[1] * accel[1] + accel[2] * accel[2]);
    // The cap comes after the floor and so wins. With zero acceleration the factor is 1 from mode
    // 3 up, but 0.0125 in mode 0.
    if (a < 1.0f) a = 1.0f;
    if (a > p[6]) a = p[6];
    const float row[2] = {dt * dt / 2.0f, dt};
    add(2, p[1] * a, row);
  }
  for (int axis = 0; axis < 3; ++axis) {
    float row[6] = {0, 0, 0, pvt->ned[axis * 3], pvt->ned[axis * 3 + 1], pvt->ned[axis * 3 + 2]};
    add(6, (axis < 2 ? p[4] + t : p[5] + t) * dt, row);
  }
  for (int axis = 0; axis < 3; ++axis) {
    float row[9] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      // Treats the noise as an acceleration held over the step, which correlates position with
      // velocity. With dt = 1 the variances grow by a quarter of p[6] and by p[6].
      row[3 + i] = pvt->ned[axis * 3 + i] * dt * dt / 2.0f;
      row[6 + i] = pvt->ned[axis * 3 + i] * dt;
    }
    add(9, axis < 2 ? p[6] : p[7], row);
  }
  // One failed update is enough. var is then not written, and the caller has to rebuild the
  // covariance.
  if (failed) {
    *reset = 1;
    *reason = 21;
    return 0;
  }
  nav_state_variances_ned(ud, pvt->ned, var, nullptr);
  return 1;
}

void nav_state_variances_ned(const float ud[NAV_UD], const float ned[9], float var[NAV_STATES],
                             float* ne_cov) {
  ud_variances(ud, NAV_STATES, 0, 3, var);
  const float rot[3][3] = {{ned[0], ned[1], ned[2]}, {ned[3], ned[4], ned[5]},
                           {ned[6], ned[7], ned[8]}};
  const float c = ud_cov3_rotated(ud, NAV_STATES, 3, rot, var + 3);
  if (ne_cov) *ne_cov = c;
  ud_cov3_rotated(ud, NAV_STATES, 6, rot, var + 6);
}

float nav_time_state_noise(ruk_nav_filter_state* f, nav_epoch_work* w) {
  if (f->reset_request || !w->conv[2]) return 0.0f;
  float b = 0.0f;
  ud_variances(f->work_ud, NAV_STATES, 2, 1, &b);
  const float e = w->default_var[2];
  const float r = f->corr[2];
  const float r2 = r * r;
  const nav_constraint& t = w->con[NC_TIME];
  const bool host_time = t.active && t.source == 1;
  float a = 0.0f;
  if (b > 1.0f) {
    if (r2 > 4.0f * e) {
      // Raises the total variance to r^2 / 2.25, so the correction counts as 1.5 sigma. With r =
      // 30, e = 100 and b = 50, 350 is added and sigma becomes 20.
      a = std::fmax(r2 / 2.25f - b, 0.0f);
    } else if (e < 40000.0f && e - b > 0.0f) {
      const float d = e - b;
      // Moves 15 percent of the way back to the default variance, plus a share of the squared
      // correction, and no further than the default. With e = 104, b = 4 and r = 10 it adds 15 + 2
      // = 17.
      a = 0.15f * d;
      if (r2 > 1.0f) a += 0.02f * r2;
      a = std::fmin(a, d);
      // The time record already bounds the error, so the noise must not lift the variance above
      // the record's own.
      if (host_time && t.var[0] > b && t.var[0] < e) a = std::fmin(a, t.var[0] - b);
    }
    if (b + a < 4.0f) a = 4.0f - b;
  } else if (b < 2.5e-9f) {
    a = 2.5e-9f;
  }
  // A stored time far from the prediction (the state starts each epoch at
  // zero, so the record's value is its innovation) widens the state to it.
  if (w->kind[0].n_used > 0 && host_time) {
    const float d = static_cast<float>(t.value[0] * t.value[0]);
    const float s = b + t.var[0];
    // Replaces the amount found above when the record is off by more than 10 ms and 4 sigma, and
    // makes the offset 3 sigma. For 50 ms with s = 5, about 273 is added.
    if (d > 100.0f && d > 16.0f * s) a = d / 9.0f - s;
  }
  if (!(a > 0.0f) || !std::isfinite(a)) return 0.0f;
  float row[NAV_STATES] = {0.0f, 0.0f, 1.0f};
  int status = 0;
  ud_rank1_update(f->work_ud, 3, a, row, &status);
  // The variance is read back from the factors, so that the sigmas of this state agree with them.
  ud_variances(f->work_ud, NAV_STATES, 2, 1, &b);
  w->factor_var[2] = b;
  w->noisy_var[2] = b + w->proc_noise[2];
  w->sigma[2] = std::sqrt(w->noisy_var[2] > 0.0f ? w->noisy_var[2] : 0.0f);
  return a;
}
