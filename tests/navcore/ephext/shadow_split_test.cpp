// Eclipse-season splitting on an orbit whose plane holds the Sun.
#include "ephext/shadow_split.h"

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

const double kBase = 55000.0;
const double kEpochs[2] = {0.1, 0.1 + 1.0 / 12};

class HrzSplit : public ::testing::Test {
 protected:
  void SetUp() override {
    hrz_model_image_override(nullptr);
    ASSERT_EQ(hrz_model_data_init(), 1);
    md_ = hrz_model_data_areas();
    hrz_env_out out;
    ASSERT_EQ(hrz_environment_at(0, 0, kBase, kBase + 1.0, 2.0, &out, md_->eop, md_->header), 0);
    hrz_colloc_set_force(central_force);
    hrz_shadow_split_reset();
  }
  void TearDown() override { hrz_colloc_set_force(nullptr); }

  // A circular orbit whose normal makes `angle` with the Sun direction, the
  // satellite `phase` from the Sun's side at the step start; the step's rows.
  void step(double angle, double phase) {
    double s[3], p[3], q[3], n[3], u2[3];
    sun_axes(kBase + kEpochs[0], s, p, q);
    // Normal n = cos(angle) s + sin(angle) p; u2 = q x n points to the Sun's
    // side when the plane holds the Sun.
    for (int k = 0; k < 3; ++k) n[k] = std::cos(angle) * s[k] + std::sin(angle) * p[k];
    hrz_cross3(q, n, u2);
    circular_state(26.56e6, u2, q, phase, state_);
    double t_ref, err, var[540];
    hrz_force_options o;
    ASSERT_EQ(hrz_colloc_integrate(0, kEpochs[0], kEpochs[1], state_, 10, 0, nullptr, nullptr, &o,
                                   &t_ref, &h_, coef_, var, &err, md_),
              0);
  }
  hrz_model_areas* md_ = nullptr;
  double state_[6], coef_[3][12], h_ = 0;
};

TEST_F(HrzSplit, SearchFindsTheTurnNearTheSunLine) {
  step(M_PI / 2, 0.3);
  hrz_split_segments seg{};
  ASSERT_EQ(hrz_shadow_split_search(2, kBase + kEpochs[0], kBase + kEpochs[1], kBase, kEpochs[0], 9,
                                    10, h_, coef_, 10, 0.6, &seg, md_),
            0);
  ASSERT_GE(seg.count, 2);
  EXPECT_EQ(seg.start[0], kBase + kEpochs[0]);
  EXPECT_EQ(seg.end[seg.count - 1], kBase + kEpochs[1]);
  for (int i = 1; i < seg.count; ++i) EXPECT_EQ(seg.start[i], seg.end[i - 1]);
  // Every difference counts with a negative threshold: 8 changes, 7 allowed.
  EXPECT_EQ(hrz_shadow_split_search(2, kBase + kEpochs[0], kBase + kEpochs[1], kBase, kEpochs[0], 9,
                                    10, h_, coef_, 7, -1.0, &seg, md_),
            5);
  EXPECT_EQ(hrz_shadow_split_search(1, kBase + kEpochs[0], kBase + kEpochs[1], kBase, kEpochs[0], 9,
                                    10, h_, coef_, 10, 0.6, &seg, md_),
            3);
}

TEST_F(HrzSplit, NotInTheSeasonOrFirstCallLimit) {
  step(M_PI / 3, 0.3);  // normal 60 degrees from the Sun
  hrz_split_segments seg{};
  EXPECT_EQ(hrz_shadow_split_search(2, kBase + kEpochs[0], kBase + kEpochs[1], kBase, kEpochs[0],
                                    11, 10, h_, coef_, 10, -1.0, &seg, md_),
            4);  // n = 11 on the first call
  ASSERT_EQ(hrz_shadow_split_search(2, kBase + kEpochs[0], kBase + kEpochs[1], kBase, kEpochs[0],
                                    11, 10, h_, coef_, 10, -1.0, &seg, md_),
            0);  // accepted later
  EXPECT_EQ(seg.count, 1);
  EXPECT_EQ(seg.end[0], kBase + kEpochs[1]);
}

TEST_F(HrzSplit, SplitStepEndsOnTheReintegratedState) {
  step(M_PI / 2, 0.3);
  double before[3][12];
  for (int m = 0; m < 3; ++m)
    for (int j = 0; j < 12; ++j) before[m][j] = coef_[m][j];
  hrz_force_options o;
  double var[540] = {};
  EXPECT_EQ(hrz_integrate_split_step(2, kBase, kEpochs, 1, 10, 16, nullptr, &o, state_, nullptr, h_,
                                     coef_, var, md_),
            6);
  ASSERT_EQ(hrz_integrate_split_step(2, kBase, kEpochs, 1, 10, 0, nullptr, &o, state_, nullptr, h_,
                                     coef_, var, md_),
            0);
  // Only the tau^2 and tau^3 terms move, by the small difference of the
  // pieces (central force: millimetres).
  for (int m = 0; m < 3; ++m)
    for (int j = 0; j < 12; ++j)
      if (j == 2 || j == 3) {
        EXPECT_NEAR(coef_[m][j], before[m][j], 0.05);
      } else {
        EXPECT_EQ(coef_[m][j], before[m][j]);
      }
  double start = 0;
  for (int m = 0; m < 3; ++m) start += std::fabs(coef_[m][0] - before[m][0]);
  EXPECT_EQ(start, 0.0);
}

}  // namespace
