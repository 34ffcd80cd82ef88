/*
 * Models what a signal meets between satellite and receiver. A satellite state is first moved to
 * the transmit time, its position then gives range and line of sight, and the look-angle records
 * made from such a line feed the ionosphere delay and the troposphere mapping factor. The zenith
 * delay depends on height alone and is meant to be multiplied by that factor. Nothing is kept
 * between calls.
 */
#include "solution/nav_math/signal_models.h"

#include <cmath>
#include <cstring>

#include "solution/nav_math/vec.h"

namespace {
constexpr float kPiF = 3.14159265f;
}

int sv_state_extrapolate(double max_age, int16_t week, double tow, double pseudorange,
                         const sv_state* st, sv_state_ext* out) {
  if (st->kind == 0) {
    std::memset(out, 0, sizeof *out);
    return 0;
  }
  out->continuity = st->continuity;
  out->ref_tow = st->ref_tow;
  out->ref_week = st->ref_week;
  out->kind = st->kind;
  out->spare = st->spare;
  out->iode = st->iode;
  out->sv = st->sv;
  out->recompute = st->recompute;
  out->health = st->health;
  // Expressed in seconds of the caller's week, so a state from a neighbouring week works: ref_week
  // 2001 at 100 s seen from week 2000 is 604900, and tow 604790 gives dt -110.
  const double ref = static_cast<double>(st->ref_week - week) * 604800.0 + st->ref_tow;
  double dt = tow - ref;
  if (std::fabs(pseudorange) > 0.1) dt = dt - pseudorange / kLight - st->clk_bias;
  out->dt = dt;
  // Written as a negated comparison so that a NaN dt is refused too. The copied fields and dt are
  // already in out here, but position, velocity, clock and variance are not.
  if (!(std::fabs(dt) < max_age)) return 0;
  const double h = dt * dt / 2.0;
  // h is dt^2 / 2 and k is dt^3 / 6, the Taylor factors of acceleration and jerk; dt 6 gives 18
  // and 36.
  const double k = dt * h / 3.0;
  for (int i = 0; i < 3; ++i) {
    const double a = st->acc[i], j = st->jerk[i];
    out->pos[i] = st->pos[i] + st->vel[i] * dt + a * h + j * k;
    out->vel[i] = st->vel[i] + a * dt + j * h;
  }
  out->clk_drift = st->clk_drift;
  out->clk_bias = st->clk_bias + dt * st->clk_drift;
  out->variance = st->variance;
  if (std::fabs(dt) > 30.0) {
    const float d = static_cast<float>(dt);
    // Beyond 30 s the added variance grows steeply with age: at 100 s g is 10000 * (8e-6 + 3e-5) =
    // 0.38, adding about 0.144.
    const float g = d * d * (8e-10f * d * d + 3e-5f);
    out->variance = st->variance + g * g;
  }
  return 1;
}

double sv_range_and_los(double los[3], const double rx[3], const double sv[3]) {
  double d[3];
  vec_sub(d, sv, rx, 3);
  const double r = vec_norm(d, 3);
  for (int i = 0; i < 3; ++i) los[i] = r > 0.0 ? d[i] / r : 0.0;
  // Velocity of the satellite's position caused by earth rotation. Its component along the line of
  // sight, times the travel time, gives the range correction.
  const double w[3] = {-kEarthRate * sv[1], kEarthRate * sv[0], 0.0};
  return r - vec_dot(w, d, 3) / kLight;
}

float iono_delay_klobuchar(double tow, double lat, double lon, const look_angle* az,
                           const look_angle* el, const iono_params* iono) {
  const float e = el->rad / kPiF;  // semicircles
  const float phi_u = static_cast<float>(lat) / kPiF;
  const float lam_u = static_cast<float>(lon) / kPiF;
  const float psi = 0.0137f / (e + 0.11f) - 0.022f;
  float phi_i = phi_u + psi * az->cos;
  // Limits the pierce-point latitude to about 75 degrees, which keeps the cosine in the next
  // division well away from zero.
  if (phi_i > 0.416f) phi_i = 0.416f;
  if (phi_i < -0.416f) phi_i = -0.416f;
  const float lam_i =
      lam_u + psi * az->sin / static_cast<float>(std::cos(static_cast<double>(phi_i * kPiF)));
  const float phi_m =
      phi_i + 0.064f * static_cast<float>(std::cos(static_cast<double>((lam_i - 1.617f) * kPiF)));
  float t = static_cast<float>(std::fmod(43200.0f * lam_i + tow, 86400.0));
  if (t < 0.0f) t += 86400.0f;
  // Adding a day to a tiny negative float can round to exactly 86400, so the upper end is checked
  // after the lower.
  if (t >= 86400.0f) t -= 86400.0f;
  static const float kAlphaScale[4] = {0x1p-30f, 0x1p-27f, 0x1p-24f, 0x1p-24f};
  static const float kBetaScale[4] = {0x1p11f, 0x1p14f, 0x1p16f, 0x1p16f};
  float amp = 0.0f, per = 0.0f, pw = 1.0f;
  for (int n = 0; n < 4; ++n) {
    amp += iono->alpha[n] * kAlphaScale[n] * pw;
    per += iono->beta[n] * kBetaScale[n] * pw;
    pw *= phi_m;
  }
  if (amp < 0.0f) amp = 0.0f;
  if (per < 72000.0f) per = 72000.0f;
  const float x = 2.0f * kPiF * (t - 50400.0f) / per;
  const float f0 = 0.53f - e;
  const float f = 1.0f + 16.0f * f0 * f0 * f0;
  float delay = 5e-9f;
  // The cosine bump peaks at 50400 s, 14:00 local time. Outside a quarter period either side only
  // the constant 5 ns remains, about 1.5 m overhead.
  if (std::fabs(x) < 1.57f) {
    const float x2 = x * x;
    delay += amp * (1.0f - x2 / 2.0f + x2 * x2 / 24.0f);
  }
  return f * delay * kLightF;
}

float tropo_mapping_chao(const look_angle* el) {
  if (el->cos == 0.0f) return 1.0f;
  const float t = el->sin / el->cos;
  if (t == -0.0445f) return 31.118f;
  // Slightly less than 1 / sin(elevation): at 30 degrees it is about 1.991 instead of 2.
  return 1.0f / (el->sin + 0.00143f / (t + 0.0445f));
}

float tropo_zenith_delay(int model, double h) {
  const float hk = static_cast<float>(h / 1000.0);
  switch (model) {
    case 0:
      return 0.0f;
    case 1:
      return 2.208f;
    case 2:
      return 2.208f * static_cast<float>(std::exp(-h / 6900.0));
    case 3:
      // Model 3 joins three height ranges, split at 1 km and 9 km, with hk in kilometres.
      if (hk <= 1.0f) return 2.4644043f - 0.3248f * hk + 0.0223957f * hk * hk;
      if (hk <= 9.0f) {
        return 0.732f -
               2.2838f * (0.375f - static_cast<float>(std::exp(0.1226 * (1.0 - hk))));
      }
      return 0.7374f * static_cast<float>(std::exp(-0.1424 * (hk - 9.0)));
    case 4:
      return 2.3081486f * static_cast<float>(std::exp(-hk * (0.123 + 0.001 * hk)));
    default:
      return -9999.0f;
  }
}

