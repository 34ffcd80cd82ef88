/*
 * Sums a trigonometric series in integer arithmetic and serves it through a small time window. The
 * fundamental arguments become fixed-point angles, each term combines them with its stored
 * multipliers, and the sums turn into floating point at the very end. The cached entry point
 * evaluates the series at both ends of a window and interpolates in between; a reset only raises a
 * flag, which the next cached call consumes.
 */
#include "short_period.h"

#include <atomic>
#include <cmath>

#include "le_bytes.h"
#include "vecmat.h"

namespace {

constexpr int kOffAmplitudes = 288;               // rows A, B, C, D of int16
// The multipliers follow the amplitudes: 288 + 4 rows x 142 terms x 2 bytes = 1424.
constexpr int kOffMultipliers = 1424;             // six rows of uint8, stored m + 3
constexpr int64_t kTwoPiFixed = 6588397;          // 2 pi in units of 2^-20 rad
constexpr double kWindow = 0.003472222222222222;  // 300 s in days

struct cache {
  // No t lies above 1e20 and below 0, so this window is empty.
  double t0 = 1.0e20, t1 = 0.0;
  double v0[6] = {}, v1[6] = {};
};
cache g_cache;
std::atomic<bool> g_reset{false};

int16_t amplitude(const uint8_t* block, int row, int k) {
  return hrz_get_i16(block + kOffAmplitudes + 2 * (kHrzShortPeriodTerms * row + k));
}

}  // namespace

void hrz_fundamental_args(double t, const uint8_t* block, int32_t args_out[6]) {
  const double T = (t - 51544.5) / 36525.0;
  for (int j = 0; j < 6; ++j) {
    const double c0 = hrz_get_f64(block + 8 * j);
    const double c1 = hrz_get_f64(block + 48 + 8 * j);
    const double c2 = hrz_get_f64(block + 96 + 8 * j);
    // fmod keeps the sign, so the scaled value stays within about 6.6 million either way and fits
    // 32 bits.
    double phi = std::fmod(c0 + c1 * T + c2 * T * T, 6.283185307179586);
    if (!std::isfinite(phi)) phi = 0.0;  // a damaged block must not overflow the cast
    args_out[j] = static_cast<int32_t>(phi * 1048576.0 + 0.5);
  }
}

void hrz_short_period_series(double t, int n, double values_out[3], double rates_out[3],
                             const uint8_t* block) {
  int32_t phi[6];
  hrz_fundamental_args(t, block, phi);
  // Products for m = -3..3 sit at index m + 3, so a stored multiplier serves as the index
  // directly.
  int64_t multiples[6][7];
  for (int j = 0; j < 6; ++j)
    for (int m = -3; m <= 3; ++m) multiples[j][m + 3] = static_cast<int64_t>(m) * phi[j];
  if (n > kHrzShortPeriodTerms) n = kHrzShortPeriodTerms;
  int64_t X = 0, Y = 0, U = 0;
  // The sums are integers, so the order of the terms does not affect the result; n <= 0 gives
  // zeros.
  for (int k = n - 1; k >= 0; --k) {
    int64_t theta = 0;
    for (int j = 0; j < 6; ++j) {
      const int m = block[kOffMultipliers + kHrzShortPeriodTerms * j + k];
      theta += multiples[j][m > 6 ? 3 : m];  // a stored value past 6 counts as 0
    }
    theta %= kTwoPiFixed;
    // Radians x 2^20 to semicircles x 2^31; one turn wraps in 32 bits.
    const int64_t semis =
        static_cast<int64_t>(std::llround(static_cast<double>(theta) / kHrzPi * 2048.0));
    // A quarter turn is about 2^30, but nearly a full turn approaches 2^32 and exceeds int32.
    // Keeping the low 32 bits turns it into the equivalent negative angle.
    const int32_t a = static_cast<int32_t>(static_cast<uint32_t>(semis));
    const int64_t c = hrz_fixed_cos(a), s = hrz_fixed_sin(a);
    const int64_t A = amplitude(block, 0, k), B = amplitude(block, 1, k);
    const int64_t C = amplitude(block, 2, k), D = amplitude(block, 3, k);
    X += B * s - A * c;
    Y += A * s + B * c;
    U += C * c + D * s;
  }
  // The divisor is 2^30 x 10^8 and removes the scales of the sine, cosine and amplitudes together.
  values_out[0] = static_cast<double>(X) / 1.073741824e17;
  values_out[1] = static_cast<double>(Y) / 1.073741824e17;
  values_out[2] = static_cast<double>(U) / 1.073741824e17;
  rates_out[0] = rates_out[1] = rates_out[2] = 0.0;
}

void hrz_short_period_cached(double t, double x_y_ut1_out[3], double second_out[3],
                             const uint8_t* block) {
  if (g_reset.exchange(false)) {
    g_cache.t0 = 1.0e20;
    g_cache.t1 = 0.0;
  }
  if (t == 0.0) return;
  // After a call at 60000.0, one at 60000.001 interpolates and one at 60000.01 opens a new window,
  // as does any t before the start. The block is not part of the test, so a different block needs
  // a reset first.
  if (!(g_cache.t0 < t && t < g_cache.t1)) {
    g_cache.t0 = t;
    g_cache.t1 = t + kWindow;
    hrz_short_period_series(g_cache.t0, kHrzShortPeriodTerms, g_cache.v0, g_cache.v0 + 3, block);
    hrz_short_period_series(g_cache.t1, kHrzShortPeriodTerms, g_cache.v1, g_cache.v1 + 3, block);
    for (int i = 0; i < 3; ++i) {
      x_y_ut1_out[i] = g_cache.v0[i];
      second_out[i] = g_cache.v0[3 + i];
    }
    return;
  }
  const double epochs[2] = {g_cache.t0, g_cache.t1};
  for (int i = 0; i < 3; ++i) {
    const double a[2] = {g_cache.v0[i], g_cache.v1[i]};
    const double b[2] = {g_cache.v0[3 + i], g_cache.v1[3 + i]};
    hrz_interp_scalar(epochs, a, t, &x_y_ut1_out[i]);
    hrz_interp_scalar(epochs, b, t, &second_out[i]);
  }
}

void hrz_short_period_cache_reset() { g_reset = true; }
