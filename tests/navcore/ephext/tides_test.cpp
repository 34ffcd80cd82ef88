// Tide corrections and their acceleration.
#include "ephext/tides.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ephext/gravity.h"

namespace {

int idx(int n, int m) { return n * (n + 1) / 2 + m; }
const double kArcsec = 1.0 / 206264.806;

TEST(HrzTides, CorrectionTerms) {
  const double none[3] = {0, 0, 0};
  const double sun_pole[3] = {0, 0, 1.496e11}, moon_pole[3] = {0, 0, -3.84e8};
  double c0[15], s0[15], c1[15], s1[15];
  hrz_tide_corrections(none, none, 55000.3, 1.2, 0.1 * kArcsec, 0.3 * kArcsec, 1, c0, s0);
  hrz_tide_corrections(sun_pole, moon_pole, 55000.3, 1.2, 0.1 * kArcsec, 0.3 * kArcsec, 1, c1, s1);
  for (int n = 2; n <= 4; ++n)
    for (int m = 0; m <= n; ++m) {
      if (m == 0) {
        EXPECT_NE(c1[idx(n, m)], c0[idx(n, m)]) << n;
      } else {
        EXPECT_NEAR(c1[idx(n, m)], c0[idx(n, m)], 1e-25) << n << m;
        EXPECT_NEAR(s1[idx(n, m)], s0[idx(n, m)], 1e-25) << n << m;
      }
    }
  // Degree 2 zonal term of the Moon and Sun together is of order 1e-8.
  EXPECT_GT(std::fabs(c1[idx(2, 0)] - c0[idx(2, 0)]), 1e-9);

  // At the mean pole the pole tide vanishes: only the diurnal terms stay.
  double cm[15], sm[15], cz[15], sz[15];
  hrz_tide_corrections(none, none, 55000.3, 1.2, 0.033 * kArcsec, 0.331 * kArcsec, 0, cm, sm);
  hrz_tide_corrections(none, none, 55000.3, 1.2, 0.0, 0.0, 0, cz, sz);
  EXPECT_NEAR(cm[idx(2, 1)] - cz[idx(2, 1)], -4.257e-11, 1e-15);
  EXPECT_NEAR(cm[idx(2, 1)] - (cz[idx(2, 1)] - 4.257e-11), 0.0, 1e-15);
  EXPECT_NEAR(sm[idx(2, 1)] - (sz[idx(2, 1)] + 4.2699e-10), 0.0, 1e-15);
  EXPECT_NE(cm[idx(2, 1)], 0.0);  // the diurnal terms
  // The permanent tide switch moves only C20.
  double cp[15], sp[15];
  hrz_tide_corrections(none, none, 55000.3, 1.2, 0.033 * kArcsec, 0.331 * kArcsec, 1, cp, sp);
  for (int k = 0; k < 15; ++k) {
    EXPECT_EQ(cp[k] - cm[k], k == idx(2, 0) ? 4.10814658725e-9 : 0.0) << k;
    EXPECT_EQ(sp[k], sm[k]);
  }
}

TEST(HrzTides, AccelerationIsTheFieldOfTheCorrections) {
  const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double sun[3] = {1.2e11, -0.8e11, 0.3e11}, moon[3] = {-2.1e8, 3.0e8, 1.1e8};
  const double r[3] = {14e6, 19e6, -9e6};
  // Full evaluation of the gravity field first (the tides reuse its geometry).
  double C[kHrzGravityCoeffs] = {}, S[kHrzGravityCoeffs] = {}, U, first[3], second[9];
  ASSERT_EQ(hrz_geopotential(12, C, S, r, 1, &U, first, second), 0);
  double acc[3] = {0, 0, 0};
  ASSERT_EQ(hrz_solid_tides(r, sun, moon, 55000.3, 1.2, I, I, I, 0.0, 0.0, 1, acc), 0);
  double dC[15], dS[15];
  hrz_tide_corrections(sun, moon, 55000.3, 1.2, 0.0, 0.0, 1, dC, dS);
  for (int k = 0; k < 15; ++k) {
    C[k] = dC[k];
    S[k] = dS[k];
  }
  double a[3], g[9];
  ASSERT_EQ(hrz_geopotential(12, C, S, r, 1, &U, first, second), 0);
  hrz_spherical_to_cartesian(r, 1, first, second, a, g);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(acc[k], a[k], 1e-22);
  const double norm = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  EXPECT_GT(norm, 1e-11);  // solid tides at GPS height: of order 1e-9 m/s^2
  EXPECT_LT(norm, 1e-8);
  const double pole[3] = {0, 0, 2e7};
  EXPECT_EQ(hrz_solid_tides(pole, sun, moon, 55000.3, 1.2, I, I, I, 0, 0, 1, acc), 2);
}

}  // namespace
