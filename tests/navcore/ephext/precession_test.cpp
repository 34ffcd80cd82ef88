// IAU 1976 precession against eraPmat76, and its window cache.
#include "ephext/precession.h"

#include <gtest/gtest.h>

#include <cmath>

#include "py_oracle.h"

namespace {

TEST(HrzPrecession, IdentityAtJ2000AndErfaElsewhere) {
  double P[9];
  hrz_precession_iau1976(51544.5, P);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(P[k], k % 4 == 0 ? 1.0 : 0.0);
  const auto rows = py_rows(R"(
import erfa
for i in range(241):
    t = 44239.0 + i * (88069.0 - 44239.0) / 240
    m = erfa.pmat76(2400000.5, t)
    print(repr(t), ' '.join(repr(float(v)) for v in m.ravel()))
)");
  ASSERT_EQ(rows.size(), 241u) << "python3-erfa is a test dependency";
  double worst = 0;
  for (const auto& r : rows) {
    hrz_precession_iau1976(r[0], P);
    // Stored column by column: element (i, j) at 3j + i.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        worst = std::fmax(worst, std::fabs(P[3 * j + i] - r[1 + 3 * i + j]));
  }
  EXPECT_LT(worst, 1e-12);
}

TEST(HrzPrecession, CachedWindowsInterpolate) {
  hrz_precession_cache_reset();
  const double t0 = 56000.25, hour = 1.0 / 24;
  double A[9], B[9], M[9], E0[9], E1[9];
  hrz_precession_cached(0, 1.0, t0, A);         // reference: window [t0, t0 + 1 h]
  hrz_precession_cached(0, 1.0, t0 + hour, B);  // same window, its end
  hrz_precession_cached(0, 1.0, t0 + hour / 2, M);
  hrz_precession_iau1976(t0, E0);
  hrz_precession_iau1976(t0 + hour, E1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(A[3 * i + j], E0[3 * j + i]);  // row-major out
      EXPECT_EQ(B[3 * i + j], E1[3 * j + i]);
      EXPECT_NEAR(M[3 * i + j], 0.5 * (E0[3 * j + i] + E1[3 * j + i]), 1e-15);
    }
  // Mode 1 does not move the window: outside it the output stays.
  double keep[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  hrz_precession_cached(1, 1.0, t0 + 3 * hour, keep);
  EXPECT_EQ(keep[0], 7.0);
  // Before the reference the window is the one ending at or after t.
  hrz_precession_cached(0, 1.0, t0 - 0.5 * hour, M);
  hrz_precession_iau1976(t0 - 0.5 * hour, E0);
  EXPECT_NEAR(M[1], E0[3], 1e-15);
}

}  // namespace
