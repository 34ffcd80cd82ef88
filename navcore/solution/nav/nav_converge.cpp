/*
 * Decides which of an epoch's state corrections may be applied, then whether the receiver is
 * static or moving. The first step weighs the corrections against variances and measurement counts
 * in the work record, and may rescale them or request a filter reset. The second needs the epoch's
 * post-fit Doppler residuals, accuracies and velocity; its counters and smoothed velocity persist
 * in the filter state between epochs.
 */
#include "solution/nav/nav_converge.h"

#include <cmath>

#include "solution/engine_ctx.h"
#include "solution/nav/nav_noise.h"

float nav_convergence_flags(float x[NAV_STATES], ruk_nav_filter_state* f, nav_epoch_work* w) {
  uint8_t* c = w->conv;
  const float* var = w->noisy_var;
  const float* sd = w->sigma;
  // A correction is tested against the state's spread before the updates.
  const float* pv = w->prior_var;
  float test[NAV_STATES];
  for (int i = 0; i < NAV_STATES; ++i) test[i] = pv[i] * 16.0f;
  // The squared correction is compared with this product, so 25 means a 5 sigma limit; a bias
  // correction of 1023 m or more gets 6 sigma.
  test[0] = pv[0] * (std::fabs(x[0]) >= 1023.0f ? 36.0f : 25.0f);
  test[1] = pv[1] * 25.0f;
  if (f->dyn_mode == 2) {
    for (int i = 3; i < 6; ++i) test[i] *= 2.25f;
  }
  if (f->dyn_mode >= 2 && f->dyn_mode <= 4) {
    for (int i = 6; i < 9; ++i) test[i] *= 2.25f;
  }
  const float P = std::sqrt(x[3] * x[3] + x[4] * x[4] + x[5] * x[5]);
  const float W = std::sqrt(x[6] * x[6] + x[7] * x[7] + x[8] * x[8]);
  w->pos_corr_norm = P;
  w->vel_corr_norm = W;
  const unsigned npr = w->kind[0].n_used, ndr = w->kind[1].n_used;
  for (int i = 0; i < NAV_STATES; ++i) c[i] = 0;
  c[0] = var[0] < 1e8f && test[0] > x[0] * x[0];
  c[1] = var[1] < 20000.0f && test[1] > x[1] * x[1];
  // An applied height record stands in for one pseudorange.
  const unsigned height = w->con[NC_HEIGHT].applied == 1 ? 1u : 0u;
  // Position and clock bias need four rows, and a free time-tag error needs a fifth, so three
  // pseudoranges plus height pass only without it.
  const bool pos = npr + height >= (w->free_time ? 5u : 4u);
  c[3] = c[4] = c[5] = pos;
  bool vel = var[6] < 900.0f && var[7] < 900.0f && var[8] < 900.0f;
  if (vel) {
    bool small = true;
    for (int i = 6; i < 9; ++i) {
      // With fewer than four Dopplers, each component must stay under 2 sigma, capped at 2 m/s:
      // sigma 0.6 allows 1.2, sigma 3 allows 2.
      const float lim = 2.0f * sd[i] < 2.0f ? 2.0f * sd[i] : 2.0f;
      small = small && std::fabs(x[i]) < lim;
    }
    vel = ndr >= 4 || small;
  }
  c[6] = c[7] = c[8] = vel;
  c[2] = f->time_source == 1 || f->time_source == 2 ||
         (npr > 3 && c[0] && pos && var[3] + var[4] < 250000.0f && var[3] + var[4] + var[5] < 250000.0f);
  // The first jump above 50 km blocks every correction and requests a reset; while jump_recorded
  // stays set, later jumps cannot request another.
  if (P > 50000.0f && pos && !f->jump_recorded) {
    for (int i = 0; i < NAV_STATES; ++i) {
      c[i] = 0;
      w->sigma[i] = 10098990.0f;
      w->noisy_var[i] = 1.009798e14f;
    }
    f->reset_request = 1;
    f->reset_reason = 96;
    f->jump_recorded = 1;
  } else if (f->jump_recorded && P > 9.6e6f) {
    // Position and clock bias shrink by the same factor, so a 19.2e6 m correction is halved; the
    // returned norm stays unscaled.
    const float s = 9.6e6f / P;
    for (int i = 3; i < 6; ++i) x[i] *= s;
    x[0] *= s;
    for (int i = 0; i < NAV_STATES; ++i) {
      if (i != 0 && !(i >= 3 && i < 6)) c[i] = 0;
      w->sigma[i] = 10098990.0f;
      w->noisy_var[i] = 1.009798e14f;
    }
  }
  if ((c[1] && std::fabs(x[1]) > 15000.0f) || (c[6] && W > (f->dyn_mode < 5 ? 500.0f : 5000.0f)) ||
      P > 120000.0f) {
    c[1] = c[6] = c[7] = c[8] = 0;
  }
  return P;
}

int nav_motion_detect(ruk_nav_filter_state* f, nav_epoch_work* w) {
  // Whole epochs per second, which turns the counter limits below into seconds: at 200 ms e is 5,
  // and 2 * e is 10 epochs.
  const unsigned e = w->dt_ms > 0 && w->dt_ms < 1000 ? 1000u / static_cast<unsigned>(w->dt_ms) : 1u;
  if (f->motion_hold != 0 && f->motion_hold < 20 * e) ++f->motion_hold;
  const nav_kind_block& d = w->kind[1];
  const bool good_fix = w->fix_code == 5 && w->sv_used > 3 && w->acc[ACC_H] <= 20.0f &&
                        w->acc[ACC_3D] <= 70.0f && f->first_fix_tick != 0 &&
                        w->tick - f->first_fix_tick > 30000;
  bool moving = false;
  if ((f->dyn_mode < 3 || (f->dyn_mode == 3 && w->pvt.speed_h < 0.5f)) && good_fix) {
    int pos = 0, neg = 0, n = 0, big = 0;
    for (int k = 0; k < NAV_CH; ++k) {
      if (!d.in_use[k] || w->ch[k].cn0 <= 33 || w->ch[k].signal <= 11) continue;
      ++n;
      const float r = d.post[k];
      pos += r > 0.5f;
      neg += r < -0.5f;
      big += std::fabs(r) > 0.25f;
    }
    // Motion shows as residuals leaning one way on some channels but not all: 0.6, 0.7, 0.8, 0.1
    // counts as moving, four values above 0.5 do not.
    moving = n > 0 && ((pos > 2 && neg == 0 && pos < n) || (neg > 2 && pos == 0 && neg < n));
    if (moving) {
      f->motion_static = 0;
    } else if (big == 0 && n > 0) {
      if (f->motion_static < 6 * e) ++f->motion_static;
    } else if (f->motion_static > 0) {
      --f->motion_static;
    }
  } else {
    f->motion_static = 0;
  }
  const double* v = w->pvt.vel_ned;
  if (f->motion_static > 2 * e) {
    // The gain spreads the average over about four seconds (0.05 at e = 5); when not static, the
    // average restarts from the current velocity.
    const float g = 1.0f / (4.0f * e);
    for (int i = 0; i < 3; ++i) f->smooth_vel[i] += g * (static_cast<float>(v[i]) - f->smooth_vel[i]);
  } else {
    for (int i = 0; i < 3; ++i) f->smooth_vel[i] = static_cast<float>(v[i]);
  }
  f->smooth_speed2 = f->smooth_vel[0] * f->smooth_vel[0] + f->smooth_vel[1] * f->smooth_vel[1] +
                     f->smooth_vel[2] * f->smooth_vel[2];
  if (good_fix && f->motion_static > 2 * e && f->smooth_speed2 < 0.07f) {
    if (f->motion_still < 15 * e) ++f->motion_still;
  } else if (f->smooth_speed2 > 0.5f) {
    f->motion_still = 0;
  } else if (f->motion_still > 0) {
    --f->motion_still;
  }
  for (int i = 0; i < 3; ++i) f->vel_state[i] = static_cast<float>(v[i]);
  const uint8_t old = f->dyn_mode;
  uint8_t mode = old;
  // Limits are squared speeds: 0.0625 is 0.25 m/s, 0.1296 is 0.36 m/s and 0.64 is 0.8 m/s. The
  // ranges overlap, so order matters: from mode 1 at 0.45 m/s, a static count above 2 * e selects
  // mode 0, otherwise mode 2.
  if ((old == 0 || old == 2) && f->motion_static > 2 * e && f->motion_still > 10 * e &&
      f->smooth_speed2 <= 0.0625f) {
    mode = 1;
  } else if ((old == 1 || old == 2) && f->motion_static > 2 * e && f->smooth_speed2 > 0.0625f &&
             f->smooth_speed2 < 0.64f) {
    mode = 0;
  } else if (old <= 1 && (f->smooth_speed2 >= 0.1296f || moving)) {
    mode = 2;
  }
  if (mode == old) return -1;
  f->dyn_mode = mode;
  f->mode_changed = 1;
  nav_mode_noise_params(mode, 1, 0, f->motion_static, f->noise_p, &f->noise_class);
  return mode;
}
