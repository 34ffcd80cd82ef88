/*
 * Turns one epoch's residuals into corrections in the working factor, deciding per kind which
 * channels may contribute. De-weighting raises r and keeps the increase in added_var; the
 * innovation variances then fill s, which the residual screen divides by. The gated updates change
 * work_ud in place, and the exclusion step reads its corrections to judge the fit. That step can
 * roll work_ud back to ud_before, so the copy has to be taken before the updates. The noise-scale
 * estimate comes last, because it uses the post-fit residuals and drops channels whose code is not
 * zero.
 */
#include "solution/nav/nav_screen.h"

#include <cmath>
#include <cstdlib>

#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"

namespace {

void ws_sat(uint32_t* c) {
  if (*c < 65500) ++*c;
}

// Lowers n_used only when the channel was still in use, so a second call cannot count it out
// twice; the code is overwritten either way.
void take_out(nav_kind_block* b, int k, uint8_t code) {
  if (b->in_use[k]) {
    b->in_use[k] = 0;
    if (b->n_used) --b->n_used;
  }
  b->code[k] = code;
}

// Applies one measurement to the working factor; returns alpha (negative
// when gated out).
float apply(int kind, int k, float t, float r, float gate, ruk_nav_filter_state* f,
            nav_epoch_work* w) {
  float hz[NAV_STATES + 1];
  nav_meas_row(kind, &w->geo[k], t, hz);
  // The residual rides as the last element of the row, so the same update that changes the factor
  // also changes the corrections stored behind it.
  hz[NAV_STATES] = w->kind[kind - 1].resid[k];
  float fw[NAV_STATES + 1], gw[NAV_STATES + 1], alpha = 0.0f;
  ud_meas_update(f->work_ud, NAV_STATES, r, hz, fw, gw, &alpha, gate);
  return alpha;
}

}  // namespace

// Tries each valid channel as the reference and acts on the first one that a majority agrees with.
// Residuals 0, 10, 20 and 500 give g = 3 (the reference counts itself) and fcount = 1, so only the
// fourth channel is de-weighted.
void nav_deweight_inconsistent(nav_epoch_work* w) {
  nav_kind_block& b = w->kind[0];
  for (int i = 0; i < NAV_CH; ++i) {
    if (!w->snap_valid[i]) continue;
    int g = 0, fcount = 0;
    bool bad[NAV_CH] = {};
    for (int j = 0; j < NAV_CH; ++j) {
      if (!w->snap_valid[j]) continue;
      const bool loose = w->elevation[j] >= 45.0f || w->ch[j].cn0 >= 40;
      if (std::fabs(w->snap_resid[j] - w->snap_resid[i]) < (loose ? 100.0f : 80.0f)) {
        ++g;
      } else {
        bad[j] = true;
        ++fcount;
      }
    }
    if (g >= 3 && b.n_used >= 4 && fcount > 0 && fcount < g) {
      for (int j = 0; j < NAV_CH; ++j) {
        if (bad[j] && b.in_use[j] && b.r[j] < 99000.0f) {
          // Keeps r - added_var equal to the variance before de-weighting: r = 25 becomes 99000
          // with 98975 added. Later tests subtract it to get the original back.
          b.added_var[j] += 99000.0f - b.r[j];
          b.r[j] = 99000.0f;
        }
      }
      return;
    }
  }
}

void nav_innovation_variances(int kind, float t, const float* ud, nav_epoch_work* w) {
  nav_kind_block& b = w->kind[kind - 1];
  for (int k = 0; k < NAV_CH; ++k) {
    if (!b.in_use[k]) continue;
    float h[NAV_STATES];
    nav_meas_row(kind, &w->geo[k], t, h);
    float a = 0.0f;
    ud_innov_var(ud, h, NAV_STATES, b.r[k], 0.0f, 1.0f, &a);
    b.s[k] = a;
  }
}

void nav_residual_screen(ruk_nav_filter_state* f, nav_epoch_work* w) {
  // Tick difference since the first fix: with free time, screening stops once it exceeds 5000.
  if (w->free_time && f->first_fix_tick != 0 && w->tick - f->first_fix_tick > 5000) return;
  for (int kind = 1; kind <= 2; ++kind) {
    nav_kind_block& b = w->kind[kind - 1];
    float z1[NAV_CH], z2[NAV_CH];
    int small = 0, n = 0, n_z1 = 0, n_z2 = 0;
    int amin = 0x7fffffff, amax = 0;
    for (int k = 0; k < NAV_CH; ++k) {
      if (!b.in_use[k]) continue;
      ++n;
      const float e = b.resid[k];
      // The cap keeps the conversion to int in range; a NaN residual also ends up at 2.0e9,
      // because fmin returns the other operand.
      const int a = static_cast<int>(std::fmin(std::fabs(e), 2.0e9f));
      amin = a < amin ? a : amin;
      amax = a > amax ? a : amax;
      const float v1 = e * e / b.s[k];
      // z2 leaves out the de-weighting variance, so a de-weighted channel cannot hide behind its
      // own large r. A negative or undefined quotient counts as 32767, the worst value.
      const float v2 = e * e / (b.s[k] - b.added_var[k]);
      z1[k] = (v1 >= 0.0f && v1 < 32767.0f) ? v1 : 32767.0f;
      z2[k] = (v2 >= 0.0f && v2 < 32767.0f) ? v2 : 32767.0f;
      n_z1 += z1[k] < 9.0f;
      n_z2 += z2[k] < 9.0f;
      if (std::fabs(e) < (kind == 1 ? 1024.0f : 16.0f)) ++small;
    }
    if (n == 0) continue;
    bool screen[NAV_CH] = {};
    int screened = 0;
    bool orbit_screened = false;
    for (int k = 0; k < NAV_CH; ++k) {
      if (!b.in_use[k]) continue;
      const int a = static_cast<int>(std::fmin(std::fabs(b.resid[k]), 2.0e9f));
      bool s = false;
      if (kind == 1) {
        if (small == 0) {
          // With no small residual there is nothing to measure against, so only the spread counts:
          // 300000, 300100 and 300200 all stay, as a shared offset would look like this.
          s = amax - amin > 250000;
        } else {
          const int m = small;
          // The limit tightens as more channels have small residuals: 50000 with three, 20000 with
          // five, 10000 with seven or more.
          s = a > 250000 || (m > 2 && a > 50000) || (m > 3 && a > 30000) || (m > 4 && a > 20000) ||
              (m > 5 && a > 15000) || (m > 6 && a > 10000);
        }
      } else if (small > 0) {
        s = f->dyn_mode >= 5 ? a >= 100 : a >= 48;
      }
      // Normalised test once the epoch has a good set of consistent channels.
      const bool good_set = (n_z1 >= 7 && w->time_class >= 8) || (n_z1 >= 6 && w->time_class >= 9);
      if (!s && good_set) {
        const bool keep = z1[k] < 81.0f &&
                          (n_z2 < 5 || (z2[k] < 256.0f && ((z1[k] < 36.0f && z2[k] < 45.0f) ||
                                                            w->ch[k].lock_grade > 63 ||
                                                            w->ch[k].cn0 > 34))) &&
                          (z1[k] < 16.0f || w->ch[k].ref_cn0 < w->ch[k].cn0 - 1);
        // Lock exempts a channel from the normalised test only; the size limits above still remove
        // it.
        const bool locked = kind == 1 ? w->strong_lock[k] : w->long_lock[k];
        s = !keep && !locked;
      }
      if (s) {
        screen[k] = true;
        ++screened;
        orbit_screened = true;
      }
    }
    if (kind == 1 && small == 0 && amax - amin > 250000) {
      for (int k = 0; k < NAV_CH; ++k) screen[k] = b.in_use[k] != 0;
    } else if (kind == 1 && orbit_screened && small <= screened + 2 && small > 0 &&
               screened > 0) {
      // When the small residuals outnumber the screened ones by two or less, neither group is
      // believed and every pseudorange goes. Four small against two screened drops all; five
      // against two drops just the two.
      for (int k = 0; k < NAV_CH; ++k) screen[k] = b.in_use[k] != 0;
    }
    for (int k = 0; k < NAV_CH; ++k) {
      if (!screen[k]) continue;
      take_out(&b, k, 6);
      ws_sat(&b.screened);
      if (f->rejections[kind - 1] < 65500) ++f->rejections[kind - 1];
      // Kind 1 runs first, so the Doppler of a screened pseudorange is already gone when kind 2
      // gathers its statistics.
      if (kind == 1 && w->kind[1].in_use[k]) take_out(&w->kind[1], k, 6);
    }
    // Table thresholds once a fix is made.
    if (w->time_class > 7 && f->first_fix_tick != 0 && n_z2 > 2 && small > 2) {
      // More consistent channels select stricter limits: n_z2 = 3 uses 9 and 64 for pseudoranges,
      // 6 or more uses 3 and 25. The size test below must fail too, so a small residual with a
      // tiny variance stays.
      int i = n_z2 - 3;
      i = i > 3 ? 3 : i;
      const float t1[4] = {9, 6, 4, 3};
      const float t2p[4] = {64, 49, 36, 25};
      const float t2d[4] = {49, 36, 25, 16};
      for (int k = 0; k < NAV_CH; ++k) {
        if (!b.in_use[k] || !(z1[k] > t1[i] && z2[k] > (kind == 1 ? t2p[i] : t2d[i]))) continue;
        const float e = b.resid[k];
        const bool out = kind == 1 ? ((e < -35.0f || e > 150.0f) && !w->strong_lock[k])
                                   : (std::fabs(e) > 2.0f && !w->long_lock[k]);
        if (out) {
          take_out(&b, k, 7);
          ws_sat(&b.screened);
        }
      }
    }
  }
}

// Measurements are applied one after another, each on the factor left by the one before, so a
// channel's gate depends on those accepted earlier.
int nav_gated_update(int kind, float t, uint32_t mask, ruk_nav_filter_state* f,
                     nav_epoch_work* w) {
  nav_kind_block& b = w->kind[kind - 1];
  int accepted = 0, gated = 0, accepted_mask = 0;
  for (int k = 0; k < NAV_CH; ++k) {
    if (!b.in_use[k] || b.code[k] != 0) continue;
    const float a = apply(kind, k, t, b.r[k], b.gate, f, w);
    if (a < 0.0f) {
      if (kind == 3 && std::fabs(b.resid[k]) > 1.0f) {
        // Such a delta range leaves for good: it is not counted as gated and the second pass
        // cannot bring it back.
        take_out(&b, k, 0);
      } else {
        b.code[k] = 4;
        ++gated;
      }
    } else {
      ++accepted;
      if (mask & (1u << k)) ++accepted_mask;
    }
  }
  if (gated == 0 || (w->assisted && w->engine_flag != 1) || accepted_mask > 5 ||
      (accepted_mask == 5 && gated <= 1)) {
    return accepted;
  }
  for (int k = 0; k < NAV_CH; ++k) {
    if (!b.in_use[k] || b.code[k] != 4) continue;
    // The huge gate lets practically any residual through. A channel that still fails keeps code
    // 4, and the noise-scale estimate then takes it out of use.
    if (apply(kind, k, t, b.r[k], 1e20f, f, w) >= 0.0f) {
      b.code[k] = 0;
      ++accepted;
    }
  }
  return accepted;
}

float nav_post_fit_residual(int kind, int k, float t, const float* aug, const nav_epoch_work* w) {
  float h[NAV_STATES];
  nav_meas_row(kind, &w->geo[k], t, h);
  // The corrections lie directly behind the NAV_UD elements of the factor.
  const float* x = aug + NAV_UD;
  float hx = 0.0f;
  for (int i = 0; i < NAV_STATES; ++i) hx += h[i] * x[i];
  return w->kind[kind - 1].resid[k] - hx;
}

void nav_residual_exclusion(ruk_nav_filter_state* f, nav_epoch_work* w) {
  const float t = w->pvt.dt;
  float max_w[3] = {}, second[3] = {};
  int worst[3] = {-1, -1, -1};
  int outliers = 0;
  double mean[2] = {};
  int count[2] = {};
  bool listed[3][NAV_CH] = {};
  for (int kind = 1; kind <= 3; ++kind) {
    nav_kind_block& b = w->kind[kind - 1];
    for (int k = 0; k < NAV_CH; ++k) {
      if (!b.in_use[k]) continue;
      const float u = nav_post_fit_residual(kind, k, t, f->work_ud, w);
      float h[NAV_STATES];
      nav_meas_row(kind, &w->geo[k], t, h);
      float sp = 0.0f;
      ud_innov_var(f->work_ud, h, NAV_STATES, 0.0f, 0.0f, 16.0f, &sp);
      float v = 2.0f * (b.r[k] - b.added_var[k]) - std::fabs(sp);
      float W;
      // The floor of 0.1 r stops a small or negative variance from inflating W. A de-weighted
      // channel with r = 99000 and 25 before lands here: u = 300 gives 90000 / 9900, about 9.1,
      // below the outlier limit of 16.
      if (v < 0.1f * b.r[k]) {
        W = u * u / (0.1f * b.r[k]);
        if (v < 0.0f) v = 0.0f;
      } else {
        W = u * u / v;
      }
      b.post[k] = u;
      b.post_var[k] = v;
      b.post_w[k] = W;
      if (W > max_w[kind - 1]) {
        second[kind - 1] = max_w[kind - 1];
        max_w[kind - 1] = W;
        worst[kind - 1] = k;
      } else if (W > second[kind - 1]) {
        second[kind - 1] = W;
      }
      if (kind <= 2) {
        mean[kind - 1] += W;
        ++count[kind - 1];
      }
      if (W > 16.0f && !w->free_time) {
        listed[kind - 1][k] = true;
        ++outliers;
      }
    }
  }
  const double mp = count[0] ? mean[0] / count[0] : 0.0, md = count[1] ? mean[1] / count[1] : 0.0;
  w->consistency = mp <= 3.0 * md;
  if (outliers == 0) return;
  int kind = max_w[0] > max_w[1] ? 1 : 2;
  if (kind == 2 && worst[1] >= 0 && !w->kind[1].in_use[worst[1]]) kind = 3;
  nav_kind_block& b = w->kind[kind - 1];
  const int k = worst[kind - 1];
  const float W = max_w[kind - 1], W2 = second[kind - 1];
  const int n = b.n_used;
  bool remove = false;
  // With five pseudoranges the worst must stand out clearly: W = 300 against a runner-up of 20 is
  // removed (300 > 180), against 40 it stays. Six or more need only a 10 percent lead.
  if (k >= 0 && b.taken_out <= 2) {
    if (kind == 2) {
      remove = n >= 5 && W > 225.0f;
    } else {
      remove = (n >= 6 && W > 1.1f * W2) || (n == 5 && W > 225.0f && W > 9.0f * W2);
    }
  }
  if (remove) {
    // The measurement leaves: the epoch's updates run again without it.
    take_out(&b, k, 1);
    ++b.taken_out;
    if (kind != 1) w->dr_code[k] = 101;
    // A scalar update cannot simply be undone, so the factor returns to its state before the
    // updates and all three kinds run again. The post-fit values are not recomputed here.
    for (int i = 0; i < NAV_UD_AUG; ++i) f->work_ud[i] = w->ud_before[i];
    for (int kd = 1; kd <= 3; ++kd) nav_gated_update(kd, t, 0xffffffffu, f, w);
    return;
  }
  if (max_w[0] < 64.0f && (kind == 1 || max_w[1] < 100.0f)) return;
  uint8_t& retry = f->retry[kind == 1 ? 0 : 1];
  // From zero, two calls in a row reach 32 and 64 and ask for a reset; the third reaches 96,
  // clears the count and lets the epoch pass. W above 1e4 clears the count and asks at once.
  retry = W <= 1e4f ? static_cast<uint8_t>(retry + 32) : 0;
  if (retry >= 96) {
    retry = 0;
    return;
  }
  // n counts this kind, outliers all three. Seven channels with two outliers give verdict 1 and
  // mark the listed ones; five with two give verdict 2 and mark the whole kind.
  w->verdict = (n <= outliers + 3 || outliers >= 3 || w->free_time) ? 2 : 1;
  for (int c = 0; c < NAV_CH; ++c) {
    if (w->verdict == 2 ? b.in_use[c] != 0 : listed[kind - 1][c]) b.code[c] = 2;
  }
  f->reset_request = 1;
  f->reset_reason = W > 1e4f ? 63 : (f->reset_reason == 61 ? 62 : 61);
  f->variance_scale = 0.25f * W;
}

int nav_noise_scale_estimate(int kind, bool fix_made, ruk_nav_filter_state* f,
                             nav_epoch_work* w) {
  nav_kind_block& b = w->kind[kind - 1];
  const int i = kind - 1;
  float& q = f->scale_q[i];
  float& weight = f->scale_w[i];
  float& sigma = f->scale_sigma[i];
  // Without a fix, with free time or with a negative stored value, the running average starts
  // again from nothing.
  if (!fix_made || w->free_time || q < 0.0f || weight < 0.0f) {
    q = 0.0f;
    weight = 0.0f;
  }
  double total = 0.0, sum = 0.0, chi = 0.0;
  int n = 0;
  for (int k = 0; k < NAV_CH; ++k) {
    if (!b.in_use[k]) continue;
    if (b.code[k] != 0) {
      b.in_use[k] = 0;
      if (f->scale_counter[i] < 65499) ++f->scale_counter[i];
      continue;
    }
    if (!(b.r[k] > 0.0f)) continue;
    ++n;
    total += 1.0;  // every channel weighs one
    sum += 1.0 / b.r[k];
    chi += static_cast<double>(b.post[k]) * b.post[k] / b.r[k];
  }
  float scale = 1.0f;
  if (total >= 1.0) {
    const float T = static_cast<float>(chi / total);
    if (T > 3.02f) {
      if (q > 11.0f) {
        scale = (T > q ? T : q) / 10.0f;
      } else {
        const long nn = std::lround(total);
        const float L = nn <= 1 ? 6.63f : nn == 2 ? 4.61f : nn == 3 ? 3.78f : nn == 4 ? 3.32f : 3.02f;
        // A high running average raises the bar. With three channels and q = 2, T = 5 leaves the
        // scale at 1 (7.56 > 5), while T = 10 gives 5, or 1.25 after the quartering below.
        if (L < T && L * (q < 4.0f ? q : 4.0f) < T) scale = q > 1.0f ? T / q : T;
        if (fix_made && !w->free_time && w->time_class > 8) scale *= 0.25f;
      }
    }
    const double mean_t = T / (sum / n);
    // Old weight fades by 2 percent per call. Weight 50, q = 1, T = 3 and seven channels give
    // weight 56 and q = (49 + 21) / 56 = 1.25. Sigma must be computed before weight is
    // overwritten, since it uses the old one.
    const float w2 = 0.98f * weight + static_cast<float>(total);
    const float q2 = (0.98f * weight * q + T * static_cast<float>(total)) / w2;
    sigma = std::sqrt((sigma * sigma * 0.98f * weight + static_cast<float>(mean_t * total)) / w2);
    weight = w2;
    q = q2;
    if (scale > 1.0f && q > 11.0f) q = std::fmax(q / scale, 10.0f);
    b.scale_out[2] = T;
  } else {
    b.scale_out[2] = 0.0f;
    weight *= 0.98f;
    // Without usable channels q drifts towards 1 from either side, and the history is dropped once
    // its weight falls below one.
    q = q > 1.0f ? q * 0.98f : q / 0.98f;
    if (weight < 1.0f) {
      weight = 0.0f;
      q = 0.0f;
    }
  }
  b.scale_out[0] = static_cast<float>(n ? chi / n : 0.0);
  b.scale_out[1] = q;
  // The quartering can bring the scale below 1; the floor keeps it from ever shrinking the noise.
  f->noise_scale[i] = scale < 1.0f ? 1.0f : scale;
  return n;
}
