// Time class, accuracy outputs and the covariance re-initialisation.
#include <gtest/gtest.h>

#include <cmath>

#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/nav/nav_condition.h"
#include "solution/nav/nav_model.h"

namespace {

TEST(NavTimeClass, MicrosecondBoundaries) {
  // Most pairs straddle a class edge: 250 us still earns 11 and 251 does not. 3e8 us falls through
  // to 0.
  struct Case { double us; uint32_t want; } cases[] = {
      {250, 11}, {251, 10}, {999, 10}, {1000, 9}, {999000, 4}, {999001, 3}, {3e8, 0}};
  for (const Case& c : cases) {
    ruk_nav_filter_state f{};
    f.reset_counter = 2;
    nav_epoch_work w{};
    // Squaring microseconds and scaling by 1e-6 gives ms^2: 250 us becomes 0.0625.
    w.noisy_var[2] = static_cast<float>(c.us * c.us * 1e-6);  // ms^2, time-tag only
    w.pvt.time_class = 0;
    EXPECT_EQ(nav_time_accuracy_class(&f, &w), c.want) << c.us;
  }
  // Class 11 needs a settled reset counter.
  ruk_nav_filter_state f{};
  nav_epoch_work w{};
  w.noisy_var[2] = 1e-4f;
  // 1e-4 ms^2 is 10 us, well inside class 11, but a reset counter of 0 holds the result at 9.
  EXPECT_EQ(nav_time_accuracy_class(&f, &w), 9u);
  // After the first fix a worse uncertainty degrades the class.
  f.first_fix_tick = 100;
  f.reset_counter = 2;
  w.pvt.time_class = 11;
  w.noisy_var[2] = 4e-6f * 1e6f;  // 2000 us
  // The class held before matters here: 2000 us takes 11 down only to 10.
  EXPECT_EQ(nav_time_accuracy_class(&f, &w), 10u);
}

TEST(NavAccuracy, NeverInitialisedFilterReadsTheMaximum) {
  ruk_nav_filter_state f{};
  nav_epoch_work w{};
  for (float& v : w.noisy_var) v = 1e16f;
  for (float& s : w.sigma) s = 1e8f;
  nav_accuracy_outputs(&f, &w);
  for (float a : w.acc) EXPECT_EQ(a, kNavMaxAcc);
  // Small variances come through as standard deviations.
  for (float& v : w.noisy_var) v = 4.0f;
  for (float& s : w.sigma) s = 2.0f;
  nav_accuracy_outputs(&f, &w);
  // The horizontal figure joins two axes, sqrt(4 + 4), and the 3D and speed figures three, sqrt(4
  // + 4 + 4).
  EXPECT_FLOAT_EQ(w.acc[ACC_H], std::sqrt(8.0f));
  EXPECT_FLOAT_EQ(w.acc[ACC_3D], std::sqrt(12.0f));
  EXPECT_FLOAT_EQ(w.acc[ACC_SPEED], std::sqrt(12.0f));
}

TEST(NavCondition, ResetReason61ScalesByAtLeastNine) {
  ruk_nav_filter_state f{};
  nav_epoch_work w{};
  // Ones at 0, 4 and 8 make the rotation an identity.
  for (int i = 0; i < 3; ++i) w.pvt.ned[i * 4] = 1.0f;
  for (unsigned j = 1; j <= NAV_STATES; ++j) f.work_ud[ud_index(j, j)] = 1.0f;
  // One position state gets twice the variance of the rest, to show which value the three share
  // afterwards.
  f.work_ud[ud_index(4, 4)] = 2.0f;
  f.reset_request = 1;
  f.reset_reason = 61;
  f.variance_scale = 4.0f;
  nav_condition_covariance(1e-6f, 0, &f, &w);
  EXPECT_EQ(f.reset_request, 0);
  float v[NAV_STATES];
  ud_variances(f.work_ud, NAV_STATES, 0, NAV_STATES, v);
  // The requested scale of 4 is raised to 9, so a variance of 1 becomes 9 and the position states
  // become 2 x 9 = 18.
  EXPECT_FLOAT_EQ(v[0], 9.0f);
  for (int i = 3; i < 6; ++i) EXPECT_FLOAT_EQ(v[i], 18.0f);  // largest position variance
  EXPECT_FLOAT_EQ(v[7], 9.0f);
}

TEST(NavDop, CapsAndZero) {
  // Zero and negative input both give 0, so no NaN comes from the root. 1e6 would give 1000 and is
  // capped.
  EXPECT_EQ(sqrt_capped(0.0), 0.0f);
  EXPECT_EQ(sqrt_capped(-1.0), 0.0f);
  EXPECT_EQ(sqrt_capped(1e6), 99.99f);
  EXPECT_FLOAT_EQ(sqrt_capped(4.0), 2.0f);
  // Four SVs around the sky: finite DOPs; none: the prior caps them.
  nav_epoch_work w{};
  // One satellite overhead and three at 30 degrees, spaced evenly in azimuth, make a
  // well-conditioned geometry.
  const float el[4] = {90, 30, 30, 30}, az[4] = {0, 0, 120, 240};
  for (int k = 0; k < 4; ++k) {
    w.kind[0].in_use[k] = 1;
    w.elevation[k] = el[k];
    w.azimuth[k] = az[k];
  }
  nav_dop_compute(&w);
  EXPECT_GT(w.dop[2], 0.5f);
  EXPECT_LT(w.dop[2], 3.0f);
  EXPECT_LT(w.dop[0], 10.0f);
  nav_epoch_work none{};
  nav_dop_compute(&none);
  EXPECT_EQ(none.dop[0], 99.99f);
}

}  // namespace
