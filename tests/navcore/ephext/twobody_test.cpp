// Two-body conversions: elements round-trip through a state, the circular and
// unbound cases, the cached orientation and the argument of latitude.
#include "ephext/twobody.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ephext/vecmat.h"

namespace {

// Runs the conversions forwards and back and compares the results modulo a full turn or a period,
// since one orbit can be written with different angles and perigee times. In Elements, lengths are
// in metres and angles in radians, and tau is the time in seconds since perigee, not the epoch of
// perigee. The cached form keeps its axes between calls, so its mode 1 has to run before mode 2.
struct Elements { double a, e, i, node, argp, tau; };

TEST(HrzTwoBody, ElementsRoundTripThroughTheState) {
  const Elements cases[] = {{26560e3, 0.01, 0.96, 1.2, 0.7, 3000},
                            {26560e3, 0.2, 0.3, -2.0, -1.0, 20000},
                            {42164e3, 0.001, 0.1, 0.5, 2.5, 50000}};
  for (const Elements& c : cases) {
    double r[3], v[3];
    hrz_elements_to_state(kHrzGm, c.a, c.e, c.i, c.node, c.argp, c.tau, r, v);
    // Energy gives the semi-major axis back.
    const double rn = std::sqrt(hrz_dot3(r, r)), vv = hrz_dot3(v, v);
    // This is the vis-viva relation, 1/a = 2/r - v^2/GM, worked out without hrz_state_to_elements.
    EXPECT_NEAR(1.0 / (2.0 / rn - vv / kHrzGm), c.a, 1e-3);
    double a, e, i, node, argp, tp, M;
    ASSERT_EQ(hrz_state_to_elements(1000.0, r, v, &a, &e, &i, &node, &argp, &tp, &M), 0);
    EXPECT_NEAR(a, c.a, 1e-3);
    EXPECT_NEAR(e, c.e, 1e-12);
    EXPECT_NEAR(i, c.i, 1e-12);
    EXPECT_NEAR(std::remainder(node - c.node, 2 * kHrzPi), 0, 1e-12);
    // Perigee is poorly fixed at small e: rounding in the state is magnified by about 1/e, 1000
    // times for e = 0.001, hence the wider tolerance.
    EXPECT_NEAR(std::remainder(argp - c.argp, 2 * kHrzPi), 0, 1e-9);
    const double period = 2 * kHrzPi * std::sqrt(c.a * c.a * c.a / kHrzGm);
    // The state belongs to epoch 1000, so perigee was at 1000 - tau, which is -2000 for the first
    // case.
    EXPECT_NEAR(std::remainder(tp - (1000.0 - c.tau), period), 0, 1e-5);
  }
}

TEST(HrzTwoBody, CircularAndUnboundOrbits) {
  const double a = 26560e3, vc = std::sqrt(kHrzGm / a);
  const double r[3] = {a, 0, 0}, v[3] = {0, vc * std::cos(0.9), vc * std::sin(0.9)};
  double oa, e, i, node, argp, tp, M;
  ASSERT_EQ(hrz_state_to_elements(0, r, v, &oa, &e, &i, &node, &argp, &tp, &M), 0);
  // A circle has no perigee, so argp, tp and M are left unchecked.
  EXPECT_NEAR(e, 0, 1e-12);
  EXPECT_NEAR(oa, a, 1e-3);
  EXPECT_NEAR(i, 0.9, 1e-12);
  const double vp = std::sqrt(2 * kHrzGm / a);  // escape speed: e = 1
  const double vesc[3] = {0, vp, 0};
  EXPECT_EQ(hrz_state_to_elements(0, r, vesc, &oa, &e, &i, &node, &argp, &tp, &M), 1);
  const double vfast[3] = {0, 2 * vp, 0};
  EXPECT_EQ(hrz_state_to_elements(0, r, vfast, &oa, &e, &i, &node, &argp, &tp, &M), 1);
  const double vnan[3] = {0, NAN, 0};
  EXPECT_EQ(hrz_state_to_elements(0, r, vnan, &oa, &e, &i, &node, &argp, &tp, &M), 1);
}

TEST(HrzTwoBody, CachedOrientationIsReusedInModeTwo) {
  double r1[3], v1[3], r2[3], v2[3], r3[3], v3[3];
  hrz_kepler_state_cached(1, kHrzGm, 26560e3, 0.01, 0.96, 1.2, 0.7, 100, r1, v1);
  // Mode 2 ignores the new angles and keeps the cached axes.
  hrz_kepler_state_cached(2, kHrzGm, 26560e3, 0.01, 0.1, 0.1, 0.1, 4000, r2, v2);
  hrz_elements_to_state(kHrzGm, 26560e3, 0.01, 0.96, 1.2, 0.7, 4000, r3, v3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(r2[k], r3[k]);
    EXPECT_DOUBLE_EQ(v2[k], v3[k]);
  }
  hrz_elements_to_state(kHrzGm, 26560e3, 0.01, 0.96, 1.2, 0.7, 100, r3, v3);
  EXPECT_DOUBLE_EQ(r1[0], r3[0]);
}

TEST(HrzTwoBody, ArgumentOfLatitudeBothWays) {
  const double a = 26560e3, e = 0.05, argp = 5.5, t = 7200;
  for (double tp : {0.0, 5000.0, -20000.0}) {
    double u = -1, tp_in = tp;
    // Flag 1 goes from the perigee time to u, flag 0 from u to the perigee time. With tp = 0 the
    // satellite is about 1.14 rad past perigee, and 5.5 + 1.14 = 6.64 folds to about 0.36.
    hrz_time_argument_of_latitude(1, a, e, argp, t, &tp_in, &u);
    EXPECT_GE(u, 0);
    EXPECT_LT(u, 2 * kHrzPi);
    // Back from u: the same time of perigee, up to whole revolutions.
    double tp_back = 0;
    hrz_time_argument_of_latitude(0, a, e, argp, t, &tp_back, &u);
    const double period = 2 * kHrzPi * std::sqrt(a * a * a / kHrzGm);
    EXPECT_NEAR(std::remainder(tp_back - tp, period), 0, 1e-6) << tp;
  }
}

}  // namespace
