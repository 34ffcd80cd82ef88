// The three-range start: the quartic solver, the guarded 2x2 inverse, the
// angle wrap and the closed-form position against a known receiver,
// including the degenerate cases that must give nothing (never a
// non-finite position).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solution/nav/nav_three_sv.h"

namespace {

TEST(ThreeSv, WrapDegKeepsPlusMinus180Apart) {
  EXPECT_FLOAT_EQ(wrap_deg(190.0f), -170.0f);
  EXPECT_FLOAT_EQ(wrap_deg(-190.0f), 170.0f);
  EXPECT_FLOAT_EQ(wrap_deg(180.0f), 180.0f);
}

TEST(ThreeSv, SingularOrNonFiniteMatrixIsRefusedAndOutputKept) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double cases[][4] = {{1, 2, 2, 4}, {0, 0, 0, 0}, {nan, 0, 0, 1}, {1e-300, 0, 0, 1e-300}};
  for (const auto& m : cases) {
    double out[4] = {7, 7, 7, 7};
    EXPECT_EQ(mat2_inverse(m, out), 0);
    for (double v : out) EXPECT_EQ(v, 7.0);
  }
  const double m[4] = {4, 7, 2, 6};
  double inv[4];
  ASSERT_EQ(mat2_inverse(m, inv), 1);
  EXPECT_NEAR(inv[0], 0.6, 1e-12);
  EXPECT_NEAR(inv[1], -0.7, 1e-12);
  EXPECT_NEAR(inv[2], -0.2, 1e-12);
  EXPECT_NEAR(inv[3], 0.4, 1e-12);
}

TEST(ThreeSv, QuarticRootsFromKnownFactors) {
  struct Case { double c[5]; int n; double roots[4]; } cases[] = {
      {{1, -10, 35, -50, 24}, 4, {1, 2, 3, 4}},        // (x-1)(x-2)(x-3)(x-4)
      {{1, 0, -5, 0, 4}, 4, {-2, -1, 1, 2}},           // biquadratic
      {{1, 0, 1, 0, 1}, 0, {}},                        // no real root
      {{2, -2, 1, -4, -12}, 2, {-1.13221, 2.0}},       // two real, two complex
      {{0, 1, 2, 3, 4}, 0, {}},                        // not a quartic
  };
  for (const Case& c : cases) {
    double r[4];
    ASSERT_EQ(quartic_solve(c.c, r), c.n) << c.c[1];
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(r[i], c.roots[i], 1e-3) << i;
    for (int i = c.n; i < 4; ++i) EXPECT_EQ(r[i], -1e99);
  }
  const double inf[5] = {1, std::numeric_limits<double>::infinity(), 0, 0, 0};
  double r[4];
  EXPECT_EQ(quartic_solve(inf, r), 0);
}

TEST(ThreeSv, ClosedFormPlacesTheReceiverOnTheSurface) {
  // A receiver on the sphere, three SVs 20000 km up, a 100 km clock bias.
  const double R = 6371000.0;
  const double lat = 0.62, lon = 2.44;
  const double rx[3] = {R * std::cos(lat) * std::cos(lon), R * std::cos(lat) * std::sin(lon), R * std::sin(lat)};
  const double dirs[3][2] = {{0.70, 2.2}, {0.30, 2.9}, {0.90, 2.6}};
  double sv[3][3], rho[3];
  const double bias = 100000.0;
  for (int i = 0; i < 3; ++i) {
    const double r = 26560000.0;
    sv[i][0] = r * std::cos(dirs[i][0]) * std::cos(dirs[i][1]);
    sv[i][1] = r * std::cos(dirs[i][0]) * std::sin(dirs[i][1]);
    sv[i][2] = r * std::sin(dirs[i][0]);
    const double d[3] = {sv[i][0] - rx[0], sv[i][1] - rx[1], sv[i][2] - rx[2]};
    rho[i] = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + bias;
  }
  double pos[3], b = 0;
  ASSERT_EQ(three_range_solve(sv, rho, R, pos, &b), 1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(pos[k], rx[k], 1.0) << k;
  EXPECT_NEAR(b, bias, 1.0);
  // Two SVs in the same place leave the normal matrix singular.
  double same[3][3] = {{sv[0][0], sv[0][1], sv[0][2]}, {sv[0][0], sv[0][1], sv[0][2]}, {sv[2][0], sv[2][1], sv[2][2]}};
  double keep[3] = {1, 2, 3};
  EXPECT_EQ(three_range_solve(same, rho, R, keep, &b), 0);
  EXPECT_EQ(keep[0], 1.0);
  // Hostile values give nothing.
  double bad_rho[3] = {rho[0], std::numeric_limits<double>::quiet_NaN(), rho[2]};
  EXPECT_EQ(three_range_solve(sv, bad_rho, R, keep, &b), 0);
  EXPECT_EQ(three_range_solve(sv, rho, 0.0, keep, &b), 0);
  EXPECT_TRUE(std::isfinite(keep[0]) && std::isfinite(keep[1]) && std::isfinite(keep[2]));
}

}  // namespace
