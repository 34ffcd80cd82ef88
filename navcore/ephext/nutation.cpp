/*
 * Sums the nutation series, turns the result into a rotation matrix, and serves interpolated
 * matrices from a pair of grid nodes. Two memories work at different levels: each thread keeps its
 * last series result, while the node pair is shared and used only under the lock. The cached path
 * calls the matrix function, which calls the series, and it does so only when the epoch leaves the
 * current pair of nodes.
 */
#include "nutation.h"

#include <atomic>
#include <cmath>

#include "le_bytes.h"
#include "port.h"
#include "vecmat.h"

namespace {

constexpr double kRadPerArcsec = 4.848136811095371e-6;
constexpr double kMinute = 1.0 / 1440.0;
// Layout of the context: 14 pairs of doubles (224 bytes), four correction doubles, then the terms.
// The 1365 records of 46 bytes end at 63,046, inside the block's 63,056.
constexpr int kOffCorrections = 224;
constexpr int kOffTerms = 256;
constexpr int kTermSize = 46;  // 14 int8 multipliers, 8 int32 coefficients

// Keyed by epoch and by the context's address, not its contents, so the bytes behind that address
// must not change between calls. The NAN start value equals no epoch, which forces the first
// evaluation.
struct last_eval {
  double t = NAN;
  double results[3] = {};
  const uint8_t* context = nullptr;
};
thread_local last_eval g_last;  // per thread: no lock needed

struct cache {
  double first = 0.0, base = 0.0;
  double epochs[2] = {0.0, -1.0};  // nodes a, b
  double m[18] = {};               // transposed N at a and b
  double eqeq[2] = {};
};
cache g_cache;
std::atomic<bool> g_reset{true};

// Arcseconds to semicircles x 2^31, one turn wrapping in 32 bits.
uint32_t fixed_angle(double arcsec) {
  // A quarter turn, 324,000 arcseconds, becomes 2^30. Minus a quarter turn wraps to 3 x 2^30, the
  // same direction. Non-finite input counts as zero, because llround has no defined result for it.
  double turns = std::fmod(arcsec / 1296000.0, 1.0);
  if (!std::isfinite(turns)) turns = 0.0;
  return static_cast<uint32_t>(static_cast<int64_t>(std::llround(turns * 4294967296.0)));
}

}  // namespace

void hrz_nutation_series(double t, const uint8_t* context, double results[3]) {
  if (t == g_last.t && context == g_last.context) {
    for (int i = 0; i < 3; ++i) results[i] = g_last.results[i];
    return;
  }
  // Julian centuries from J2000.0.
  const double T = (t - 51544.5) / 36525.0;
  uint32_t phi[14];
  double rad[5];
  for (int j = 0; j < 14; ++j) {
    const double a =
        std::fmod(hrz_get_f64(context + 16 * j) + hrz_get_f64(context + 16 * j + 8) * T, 1296000.0);
    phi[j] = fixed_angle(a);
    if (j < 5) rad[j] = a * kRadPerArcsec;
  }
  double dpsi = 0.0, deps = 0.0;
  for (int k = 0; k < kHrzNutationSummed; ++k) {
    const uint8_t* p = context + kOffTerms + kTermSize * k;
    uint32_t arg = 0;
    // Unsigned arithmetic modulo 2^32 drops whole turns by itself, for negative multipliers too:
    // -1 times 2^30 reads back as -2^30 in the signed value below.
    for (int j = 0; j < 14; ++j) arg += static_cast<uint32_t>(static_cast<int8_t>(p[j])) * phi[j];
    const int32_t a = static_cast<int32_t>(arg);
    const double s = hrz_fixed_sin(a) / 1073741824.0, c = hrz_fixed_cos(a) / 1073741824.0;
    double col[8];
    for (int i = 0; i < 8; ++i) col[i] = hrz_get_i32(p + 14 + 4 * i);
    dpsi += (col[0] + col[1] * T) * s + (col[2] + col[3] * T) * c;
    deps += (col[4] + col[5] * T) * c + (col[6] + col[7] * T) * s;
  }
  const uint8_t* corr = context + kOffCorrections;
  // Coefficients are in units of 1e-7 arcsecond, so the sum is divided first. The offset and rate
  // from the context are already in arcseconds and join before the conversion to radians.
  dpsi = (dpsi / 1e7 + hrz_get_f64(corr) + hrz_get_f64(corr + 8) * T) * kRadPerArcsec;
  deps = (deps / 1e7 + hrz_get_f64(corr + 16) + hrz_get_f64(corr + 24) * T) * kRadPerArcsec;

  // Complementary terms of the equation of the equinoxes, microarcseconds.
  const double l = rad[0], lp = rad[1], F = rad[2], D = rad[3], Om = rad[4];
  const double so = std::sin(Om), co = std::cos(Om);
  // Multiple angles come from the sine and cosine of Om, for example sin 3x = sin x (3 - 4 sin^2
  // x), which saves library calls.
  const double s2o = 2.0 * so * co, s3o = so * (3.0 - 4.0 * so * so);
  const double c2o = co * co - so * so;
  const double s2fd = std::sin(2.0 * (F - D)), c2fd = std::cos(2.0 * (F - D));
  const double ct = (2640.73 + 0.87 * T) * so + 63.53 * s2o +
                    11.75 * (s2fd * (c2o * co - s2o * so) + c2fd * s3o) +  // 2F-2D+3Om
                    11.21 * (s2fd * co + c2fd * so) -                      // 2F-2D+Om
                    4.57 * (s2fd * c2o + c2fd * s2o) +                     // 2F-2D+2Om
                    2.02 * std::sin(2.0 * F + 3.0 * Om) + 1.98 * std::sin(2.0 * F + Om) -
                    1.72 * s3o - 2.67 * std::sin(lp) * co - 0.15 * std::cos(lp) * so -
                    1.26 * std::sin(l) * co;
  results[0] = dpsi;
  results[1] = deps;
  results[2] = ct * 1e-6 * kRadPerArcsec;
  g_last.t = t;
  g_last.context = context;
  for (int i = 0; i < 3; ++i) g_last.results[i] = results[i];
}

void hrz_nutation_matrix(double t, double Nt[9], double* eqeq, const uint8_t* context) {
  double r[3];
  hrz_nutation_series(t, context, r);
  const double T = (t - 51544.5) / 36525.0;
  // Mean obliquity of date; adding deps gives the true obliquity used for the last rotation.
  const double eps0 =
      (84381.448 - 46.84024 * T - 0.00059 * T * T + 0.001813 * T * T * T) * kRadPerArcsec;
  const double eps = eps0 + r[1];
  const double se0 = std::sin(eps0), ce0 = std::cos(eps0);
  const double se = std::sin(eps), ce = std::cos(eps);
  const double sp = std::sin(r[0]), cp = std::cos(r[0]);
  // N = R1(-eps) R3(-dpsi) R1(eps0), element by element.
  const double N[9] = {cp,
                       -sp * ce0,
                       -sp * se0,
                       ce * sp,
                       ce * cp * ce0 + se * se0,
                       ce * cp * se0 - se * ce0,
                       se * sp,
                       se * cp * ce0 - ce * se0,
                       se * cp * se0 + ce * ce0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Nt[3 * i + j] = N[3 * j + i];
  *eqeq = r[0] * std::cos(eps) + r[2];
}

int hrz_nutation_cached(int mode, double h, double t, double N_out[9], double* eqeq_out,
                        const uint8_t* context) {
  if (mode != 2) return 24;
  hrz_gen_lock lock(HRZ_LOCK_NUTATION);
  // The exchange takes the request exactly once. Node a above node b describes an empty interval,
  // so the range test below must fail and build new nodes.
  if (g_reset.exchange(false)) {
    g_cache.first = t;
    g_cache.base = std::floor(t);
    g_cache.epochs[0] = 0.0;
    g_cache.epochs[1] = -1.0;
  }
  const double step = h / 24.0;
  double& a = g_cache.epochs[0];
  double& b = g_cache.epochs[1];
  // The range test uses a point one minute to the side of t, which lets t overrun a node slightly
  // without a rebuild. At 30 s past b, x is still inside and t is clamped to b; at 90 s past b, x
  // is outside and the next interval is built.
  const double x = (t > g_cache.first + kMinute && t > a) ? t - kMinute : t + kMinute;
  // Neither h nor the context is compared here: a change of either shows only at the next rebuild,
  // so reset the cache after changing them.
  if ((x < a || x > b) && step > 0.0) {
    // The grid starts at midnight of the first epoch's day. With h = 6 and x = base + 0.6, the
    // nodes are base + 0.5 and base + 0.75.
    a = g_cache.base + std::floor((x - g_cache.base) / step) * step;
    b = a + step;
    hrz_nutation_matrix(a, g_cache.m, &g_cache.eqeq[0], context);
    hrz_nutation_matrix(b, g_cache.m + 9, &g_cache.eqeq[1], context);
  }
  double ti = t;
  if (t < a && t > a - kMinute) ti = a;
  if (t > b && t < b + kMinute) ti = b;
  hrz_interp_matrix_transposed(g_cache.epochs, g_cache.m, ti, N_out);
  hrz_interp_scalar(g_cache.epochs, g_cache.eqeq, ti, eqeq_out);
  return 0;
}

// Only raises an atomic flag, so it needs no lock; the series results remembered per thread are
// kept.
void hrz_nutation_cache_reset() { g_reset = true; }
