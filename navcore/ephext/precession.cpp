#include "precession.h"

#include <atomic>
#include <cmath>

#include "port.h"
#include "vecmat.h"

namespace {

// Arcseconds per radian. The exact value (not the rounded 206264.8) keeps
// the matrix at the 1e-12 level of the IAU expressions.
constexpr double kArcsecPerRad = 206264.80624709636;

struct cache {
  double ref = 0.0;
  double epochs[2] = {0.0, -1.0};  // window start, end
  double m[18] = {};               // column-major matrices at start and end
};

cache g_cache;
std::atomic<bool> g_reset{true};

}  // namespace

void hrz_precession_iau1976(double t, double P[9]) {
  const double T = (t - 51544.5) / 36525.0;
  const double zeta = (2306.2181 * T + 0.30188 * T * T + 0.017998 * T * T * T) / kArcsecPerRad;
  const double z = (2306.2181 * T + 1.09468 * T * T + 0.018203 * T * T * T) / kArcsecPerRad;
  const double theta = (2004.3109 * T - 0.42665 * T * T - 0.041833 * T * T * T) / kArcsecPerRad;
  double r3z[9], r2[9], r3zeta[9], tmp[9], rm[9];
  hrz_rotation_matrix(3, -z, r3z);
  hrz_rotation_matrix(2, theta, r2);
  hrz_rotation_matrix(3, -zeta, r3zeta);
  hrz_mat3_mul(r2, r3zeta, tmp);
  hrz_mat3_mul(r3z, tmp, rm);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) P[3 * j + i] = rm[3 * i + j];
}

void hrz_precession_cached(int mode, double window_hours, double t, double P_out[9]) {
  hrz_gen_lock lock(HRZ_LOCK_PRECESSION);
  if (g_reset.exchange(false)) {
    g_cache.epochs[0] = 0.0;
    g_cache.epochs[1] = -1.0;
    g_cache.ref = t;
  }
  const double w = window_hours / 24.0;
  if ((t < g_cache.epochs[0] || t > g_cache.epochs[1]) && mode != 1 && w > 0.0) {
    double k = std::floor(std::fabs(t - g_cache.ref) / w);
    if (t < g_cache.ref) k = -k - 1.0;
    g_cache.epochs[0] = g_cache.ref + k * w;
    g_cache.epochs[1] = g_cache.ref + (k + 1.0) * w;
    hrz_precession_iau1976(g_cache.epochs[0], g_cache.m);
    hrz_precession_iau1976(g_cache.epochs[1], g_cache.m + 9);
  }
  // The stored matrices are column-major: the transposed interpolation gives
  // a row-major result.
  hrz_interp_matrix_transposed(g_cache.epochs, g_cache.m, t, P_out);
}

void hrz_precession_cache_reset() { g_reset = true; }
