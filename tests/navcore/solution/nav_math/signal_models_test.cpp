// Satellite state propagation, range, ionosphere, troposphere and the orbit
// plausibility test.
#include <gtest/gtest.h>

#include <cmath>

#include "solution/nav_math/signal_models.h"

namespace {

// Checks the satellite state extrapolation and the troposphere models against values worked out by
// hand. The state built here has one non-zero term per derivative, on the x or y axis, so that
// each polynomial term shows up separately in the propagated result.
sv_state moving_state() {
  sv_state s{};
  s.pos[0] = 2e7;
  s.vel[1] = 3000;
  s.acc[0] = -0.5f;
  s.jerk[1] = 1e-4f;
  s.clk_bias = 1e-4;
  s.clk_drift = 1e-9;
  s.variance = 4;
  s.ref_tow = 1000;
  s.ref_week = 1316;
  s.kind = 1;
  s.sv = 7;
  return s;
}

TEST(SvStateExtrapolate, PolynomialClockAndVariance) {
  const sv_state s = moving_state();
  sv_state_ext o{};
  ASSERT_EQ(sv_state_extrapolate(60, 1316, 1010, 0.05, &s, &o), 1);
  EXPECT_DOUBLE_EQ(o.dt, 10.0);  // no light time below 0.1 m
  // Half the acceleration times dt squared: -0.5 * 100 / 2 = -25 m. The y axis has no acceleration
  // and gets 3000 * 10 m plus the jerk term.
  EXPECT_DOUBLE_EQ(o.pos[0], 2e7 - 0.5 * 50);
  EXPECT_NEAR(o.pos[1], 30000 + 1e-4 * 1000 / 6, 1e-9);
  EXPECT_NEAR(o.vel[1], 3000 + 1e-4 * 50, 1e-9);
  EXPECT_DOUBLE_EQ(o.clk_bias, 1e-4 + 10 * 1e-9);
  EXPECT_EQ(o.sv, 7);

  ASSERT_EQ(sv_state_extrapolate(60, 1316, 1010, 2e7, &s, &o), 1);
  // With a real range, dt loses the light time (about 0.0667 s for 2e7 m) and the satellite clock
  // bias of 1e-4 s.
  EXPECT_NEAR(o.dt, 10 - 2e7 / 299792458.0 - 1e-4, 1e-12);

  // The week difference counts; the variance grows only beyond 30 s.
  ASSERT_EQ(sv_state_extrapolate(700000, 1317, 1000 - 604800 + 30, 0, &s, &o), 1);
  // One week later at second -603770 is second 1030 of the reference week, so dt is exactly 30 s
  // and the variance is still unchanged.
  EXPECT_EQ(o.variance, 4.0f);
  ASSERT_EQ(sv_state_extrapolate(60, 1316, 1031, 0, &s, &o), 1);
  EXPECT_GT(o.variance, 4.0f);

  EXPECT_EQ(sv_state_extrapolate(60, 1316, 1060, 0, &s, &o), 0);  // |dt| = limit
  sv_state none{};
  o.pos[0] = 1;
  EXPECT_EQ(sv_state_extrapolate(60, 1316, 1000, 0, &none, &o), 0);
  // The 1 stored beforehand shows that a refused, all-zero state also clears the output.
  EXPECT_EQ(o.pos[0], 0.0);
}

TEST(Troposphere, ZenithModelsAndMapping) {
  struct Case { int model; double h; float want; };
  const Case cases[] = {{0, 0, 0}, {1, 500, 2.208f}, {2, 6900, 2.208f / 2.7182817f},
                        {3, 1000, 2.162f}, {3, 0, 2.4644043f}, {3, 9000, 0.732f}, {3, 10000, 0.7374f * 0.8672743f},
                        {4, 0, 2.3081486f}, {7, 0, -9999}};
  for (const Case& c : cases) {
    EXPECT_NEAR(tropo_zenith_delay(c.model, c.h), c.want, 2e-3) << c.model << " " << c.h;
  }
  look_angle el{};
  el.sin = 1;
  el.cos = 0;
  EXPECT_EQ(tropo_mapping_chao(&el), 1.0f);
  el.sin = 0.5f;
  el.cos = 0.8660254f;
  // At 30 degrees the tangent is 0.57735, which gives a factor of about 1.991.
  EXPECT_NEAR(tropo_mapping_chao(&el), 1.0 / (0.5 + 0.00143 / (0.57735 + 0.0445)), 1e-5);
}

}  // namespace
