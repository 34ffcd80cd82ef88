// Earth-shadow boundaries of an orbit whose plane holds the Sun.
#include "ephext/shadow_boundary.h"

#include <gtest/gtest.h>

#include <cmath>

#include "central_force.h"
#include "ephext/colloc.h"
#include "ephext/environment.h"
#include "ephext/model_data.h"
#include "ephext/sun_moon.h"
#include "ephext/vecmat.h"
#include "sun_plane_orbit.h"

namespace {

const double kBase = 55000.0, kR = 26.56e6;
const double kN = std::sqrt(kHrzGm / (kR * kR * kR));
const double kHalf = std::asin(6367395.1 / kR);  // half-width of the shadow, rad

class HrzShadowBoundary : public ::testing::Test {
 protected:
  void SetUp() override {
    hrz_model_image_override(nullptr);
    ASSERT_EQ(hrz_model_data_init(), 1);
    md_ = hrz_model_data_areas();
    hrz_env_out out;
    ASSERT_EQ(hrz_environment_at(0, 0, kBase, kBase + 1.0, 2.0, &out, md_->eop, md_->header), 0);
    hrz_colloc_set_force(central_force);
    *hrz_force_run_settings() = hrz_force_run{};
  }
  void TearDown() override {
    hrz_colloc_set_force(nullptr);
    *hrz_force_run_settings() = hrz_force_run{};
  }
  // A circular orbit in a plane holding the Sun, `before` rad before the
  // anti-Sun point at epochs[0]; the rows of one step.
  void step(double before, double days, double beta = 0.0) {
    epochs_[0] = 0.1;
    epochs_[1] = 0.1 + days;
    double s[3], p[3], q[3], a[3], st[6];
    sun_axes(kBase + epochs_[0], s, p, q);
    // Tilt the plane by beta about q: the anti-Sun point is passed beta off.
    for (int k = 0; k < 3; ++k) a[k] = std::cos(beta) * s[k] - std::sin(beta) * p[k];
    circular_state(kR, a, q, M_PI + before, st);
    double t_ref, err, var[540];
    hrz_force_options o;
    ASSERT_EQ(hrz_colloc_integrate(0, epochs_[0], epochs_[1], st, 10, 0, nullptr, nullptr, &o,
                                   &t_ref, &h_, coef_, var, &err, md_),
              0);
  }
  int search(double from, double to, int state, int* next, double* event, int n = 50) {
    return hrz_shadow_boundary_search(2, kBase + from, kBase + to, kBase, epochs_[0], n, 10, h_,
                                      coef_, state, next, event, md_);
  }
  hrz_model_areas* md_ = nullptr;
  double epochs_[2], coef_[3][12], h_ = 0;
};

TEST_F(HrzShadowBoundary, EntryExitAndBackwards) {
  step(0.5, 1.0 / 12);
  int next = -1;
  double event = -1;
  EXPECT_EQ(hrz_shadow_boundary_search(1, kBase + 0.1, kBase + 0.2, kBase, 0.1, 50, 10, h_, coef_,
                                       0, &next, &event, md_),
            8);
  EXPECT_EQ(search(epochs_[0], epochs_[1], 0, &next, &event, 56), 9);
  const double entry = (0.5 - kHalf) / kN, exit = (0.5 + kHalf) / kN;  // seconds into the step
  ASSERT_EQ(search(epochs_[0], epochs_[1], 0, &next, &event), 0);
  EXPECT_EQ(next, 1);
  EXPECT_NEAR((event - kBase - epochs_[0]) * 86400, entry, 30.0);
  const double after_entry = event - kBase;
  ASSERT_EQ(search(after_entry, epochs_[1], 1, &next, &event), 0);
  EXPECT_EQ(next, 0);
  EXPECT_NEAR((event - kBase - epochs_[0]) * 86400, exit, 30.0);
  // Backwards from the end in sunlight: the exit is found as an entry.
  ASSERT_EQ(search(epochs_[1], epochs_[0], 0, &next, &event), 0);
  EXPECT_EQ(next, 1);
  EXPECT_NEAR((event - kBase - epochs_[0]) * 86400, exit, 30.0);
}

TEST_F(HrzShadowBoundary, GrazeBetweenSamples) {
  // Passing 6.3637e6 m from the shadow axis: about 116 s in the shadow,
  // centred between two of the 50 samples (147 s apart).
  const double beta = std::asin(6.3637e6 / kR), mid = 23.5 * 7200.0 / 49;
  step(mid * kN, 1.0 / 12, beta);
  int next = -1;
  double event = -1;
  ASSERT_EQ(search(epochs_[0], epochs_[1], 0, &next, &event), 0);
  EXPECT_EQ(next, 1);
  // The parabola through three samples places the entry within the sample
  // spacing before the passage's middle.
  const double at = (event - kBase - epochs_[0]) * 86400;
  EXPECT_GT(at, mid - 7200.0 / 49);
  EXPECT_LT(at, mid);
}

TEST_F(HrzShadowBoundary, InsideTheShadowThroughoutAndWellInsideWhenSunlit) {
  step(0.1, 300.0 / 86400);  // 5 minutes deep in the shadow
  int next = -1;
  double event = -1;
  ASSERT_EQ(search(epochs_[0], epochs_[1], 1, &next, &event), 0);
  EXPECT_EQ(next, 1);
  EXPECT_EQ(event, 0.0);
  // Searched with the sunlit state the first samples are all shadow: the
  // crossing sample is the second, and the parabola there has no root in
  // the interval that leaves the shadow, so the state stays.
  ASSERT_EQ(search(epochs_[0], epochs_[1], 0, &next, &event), 0);
  EXPECT_EQ(next, 0);
}

TEST_F(HrzShadowBoundary, StepAcrossTheShadow) {
  step(0.5, 1.0 / 12);
  double before[3][12];
  for (int m = 0; m < 3; ++m)
    for (int j = 0; j < 12; ++j) before[m][j] = coef_[m][j];
  hrz_force_options o;
  hrz_force_run_settings()->shadow_override = 0;
  hrz_shadow_log log{};
  log.enabled = 1;
  ASSERT_EQ(hrz_integrate_across_shadow(kBase, epochs_, 1, 10, 0, nullptr, &o, h_, coef_, nullptr,
                                        5, &log, md_),
            0);
  // Both boundaries logged for satellite 5.
  EXPECT_EQ(log.sv, 5);
  EXPECT_EQ(log.valid, 1);
  ASSERT_EQ(log.entries, 1);
  ASSERT_EQ(log.exits, 1);
  EXPECT_LT(log.entry_epochs[0], log.exit_epochs[0]);
  // Entered and left: sunlit at the end. The central force does not change
  // with the shadow, so the rows barely move, and only in tau^2 and tau^3.
  EXPECT_EQ(hrz_force_run_settings()->shadow_override, 0);
  for (int m = 0; m < 3; ++m)
    for (int j = 0; j < 12; ++j)
      if (j == 2 || j == 3) {
        EXPECT_NEAR(coef_[m][j], before[m][j], 0.05);
      } else {
        EXPECT_EQ(coef_[m][j], before[m][j]);
      }
}

TEST_F(HrzShadowBoundary, LogKeepsOneSatellite) {
  step(0.5, 1.0 / 12);
  hrz_force_options o;
  hrz_shadow_log log{};
  log.enabled = 1;
  log.sv = 3;
  log.valid = 1;
  hrz_force_run_settings()->shadow_override = 0;
  ASSERT_EQ(hrz_integrate_across_shadow(kBase, epochs_, 1, 10, 0, nullptr, &o, h_, coef_, nullptr,
                                        5, &log, md_),
            0);
  EXPECT_EQ(log.enabled, 0);  // a second satellite asked: the log stops
  EXPECT_EQ(log.entries, 0);
  // A full log clears valid.
  step(0.5, 1.0 / 12);
  hrz_shadow_log full{};
  full.enabled = 1;
  full.sv = 5;
  full.valid = 1;
  full.entries = kHrzShadowLogEpochs;
  hrz_force_run_settings()->shadow_override = 0;
  ASSERT_EQ(hrz_integrate_across_shadow(kBase, epochs_, 1, 10, 0, nullptr, &o, h_, coef_, nullptr,
                                        5, &full, md_),
            0);
  EXPECT_EQ(full.valid, 0);
  EXPECT_EQ(full.exits, 1);
}

}  // namespace
