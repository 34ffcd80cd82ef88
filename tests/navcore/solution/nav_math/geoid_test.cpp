// Geoid separation from the 10-degree grid.
#include <gtest/gtest.h>

#include <cmath>

#include "solution/nav_math/geoid.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

TEST(Geoid, GridNodesPolesAndBlends) {
  EXPECT_NEAR(geoid_separation(90 * kDeg, 0), 13.0, 1e-4);
  EXPECT_NEAR(geoid_separation(-90 * kDeg, 1.0), -30.0, 1e-4);
  // Grid nodes give their table value; longitude 360 repeats 0.
  EXPECT_NEAR(geoid_separation(0, 0), 18.0, 1e-3);
  EXPECT_NEAR(geoid_separation(0, 80 * kDeg), -102.0, 1e-3);
  EXPECT_NEAR(geoid_separation(40 * kDeg, -10 * kDeg), 51.0, 1e-3);
  // 85S lies half way between row 80S (-4 at 0E) and the south pole (-30).
  EXPECT_NEAR(geoid_separation(-85 * kDeg, 0), -17.0, 1e-3);
  // A point between nodes stays within its corners.
  const double g = geoid_separation(45 * kDeg, 5 * kDeg);
  EXPECT_GT(g, 40.0);
  EXPECT_LT(g, 52.0);
  EXPECT_EQ(geoid_separation(NAN, 0), 0.0);
}

}  // namespace
