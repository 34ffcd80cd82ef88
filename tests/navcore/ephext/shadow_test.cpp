// Moon shadow on the solar disc and the Earth's cylindrical shadow.
#include "ephext/shadow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const double kSunDist = 1.496e11;

// Satellite at the origin, Sun along +x, Moon at distance dm, theta off the
// Sun's direction.
double visible_at(double dm, double theta, double* gap_outer = nullptr) {
  const double sat[3] = {0, 0, 0};
  const double sun[4] = {kSunDist, 0, 0, kSunDist};
  const double moon[4] = {dm * std::cos(theta), dm * std::sin(theta), 0, dm};
  double v, depth, go, gi;
  hrz_moon_shadow(sat, moon, sun, &v, &depth, &go, &gi);
  if (gap_outer) *gap_outer = go;
  return v;
}

TEST(HrzShadow, MoonDiscCases) {
  const double rs = 696000000.0 / kSunDist;
  const double dm = 3.84e8, rm = 1738000.0 / dm;  // a smaller disc: annular
  EXPECT_EQ(visible_at(dm, 0.1), 1.0);
  EXPECT_NEAR(visible_at(dm, 0.0), 1 - rm * rm / (rs * rs), 1e-12);
  EXPECT_EQ(visible_at(3.5e8, 0.0), 0.0);  // a larger disc covers the Sun
  // Continuous at both contacts and falling in between.
  const double outer = rm + rs, inner = rs - rm;
  EXPECT_NEAR(visible_at(dm, outer * (1 - 1e-9)), 1.0, 1e-6);
  EXPECT_NEAR(visible_at(dm, inner * (1 + 1e-9)), 1 - rm * rm / (rs * rs), 1e-6);
  double prev = visible_at(dm, inner);
  for (int k = 1; k <= 20; ++k) {
    const double v = visible_at(dm, inner + (outer - inner) * k / 20.0);
    EXPECT_GE(v, prev - 1e-12) << k;
    prev = v;
  }
  double go;
  visible_at(dm, 0.05, &go);
  EXPECT_NEAR(go, 0.05 - outer, 1e-15);
}

TEST(HrzShadow, EarthCylinder) {
  const double sun[4] = {kSunDist, 0, 0, kSunDist};
  int flag = 7;
  const double behind[3] = {-26.56e6, 0, 0}, day[3] = {26.56e6, 0, 0};
  const double off_axis[3] = {-26.56e6, 6.4e6, 0}, near_edge[3] = {-26.56e6, 6.3e6, 0};
  EXPECT_EQ(hrz_earth_shadow_test(behind, sun, &flag), 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(hrz_earth_shadow_test(day, sun, &flag), 0);
  EXPECT_EQ(hrz_earth_shadow_test(off_axis, sun, &flag), 0);
  EXPECT_EQ(hrz_earth_shadow_test(near_edge, sun, &flag), 1);
  const double day_near[3] = {1e6, 0, 0};
  EXPECT_EQ(hrz_earth_shadow_test(day_near, sun, &flag), 0);
}

}  // namespace
