// The Moon-shadow correction on a satellite that crosses the Moon's shadow
// at a new Moon, and its limits.
#include "ephext/moon_shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "central_force.h"
#include "ephext/colloc.h"
#include "ephext/environment.h"
#include "ephext/model_data.h"
#include "ephext/sun_moon.h"
#include "ephext/vecmat.h"

namespace {

const double kTT = 51.184 / 86400;

class HrzMoonShadow : public ::testing::Test {
 protected:
  void SetUp() override {
    hrz_model_image_override(nullptr);
    ASSERT_EQ(hrz_model_data_init(), 1);
    md_ = hrz_model_data_areas();
    hrz_colloc_set_force(central_force);
    *hrz_force_run_settings() = hrz_force_run{};
    hrz_force_run_settings()->sv = 8;
    list_ = std::make_unique<hrz_shadow_event_list>();
    std::memset(list_.get(), 0, sizeof *list_);
    // The new Moon of June 2009: the smallest Sun-Moon angle seen from the Earth.
    double best = -2;
    for (double t = 54995.0; t < 55015.0; t += 0.01) {
      double s[4], m[4];
      hrz_sun_position(t + kTT, s);
      hrz_moon_position(t + kTT, m);
      const double c = hrz_dot3(s, m) / (s[3] * m[3]);
      if (c > best) {
        best = c;
        new_moon_ = t;
      }
    }
    base_ = std::floor(new_moon_) - 0.5;
    hrz_env_out out;
    ASSERT_EQ(hrz_environment_at(0, 0, base_, base_ + 5.0, 2.0, &out, md_->eop, md_->header), 0);
  }
  void TearDown() override {
    hrz_colloc_set_force(nullptr);
    *hrz_force_run_settings() = hrz_force_run{};
  }
  // A 2-hour step centred on the epoch at which the satellite lies on the
  // Sun-Moon line (or, with off_line, far from it).
  void step(double mid, bool off_line) {
    double s[4], m[4];
    hrz_sun_position(mid + kTT, s);
    hrz_moon_position(mid + kTT, m);
    double u[3] = {m[0] - s[0], m[1] - s[1], m[2] - s[2]};
    const double nu = std::sqrt(hrz_dot3(u, u));
    for (double& x : u) x /= nu;
    // r = M + mu u with |r| = R.
    const double R = 26.56e6, mu_b = hrz_dot3(m, u);
    const double mu = -mu_b - std::sqrt(mu_b * mu_b - (m[3] * m[3] - R * R));
    double r[3];
    for (int k = 0; k < 3; ++k) r[k] = off_line ? -(m[k] / m[3]) * R : m[k] + mu * u[k];
    double z[3] = {0, 0, 1}, v[3];
    hrz_cross3(r, z, v);
    const double nv = std::sqrt(hrz_dot3(v, v)), vc = std::sqrt(kHrzGm / R);
    for (double& x : v) x *= vc / nv;
    epochs_[0] = mid - 1.0 / 24 - base_;
    epochs_[1] = mid + 1.0 / 24 - base_;
    // Back to the step start, then the step's rows from there.
    const double at_mid[6] = {r[0], v[0], r[1], v[1], r[2], v[2]};
    double back[3][12], t_ref, h, err, var[540];
    hrz_force_options o;
    ASSERT_EQ(hrz_colloc_integrate(0, mid - base_, epochs_[0], at_mid, 10, 0, nullptr, nullptr, &o,
                                   &t_ref, &h, back, var, &err, md_),
              0);
    double st[6];
    for (int k = 0; k < 3; ++k) {
      double p = 0, d = 0;
      for (int j = 10; j >= 0; --j) p += back[k][j];
      for (int j = 10; j >= 1; --j) d += j * back[k][j];
      st[2 * k] = p;
      st[2 * k + 1] = d / h;
    }
    ASSERT_EQ(hrz_colloc_integrate(0, epochs_[0], epochs_[1], st, 10, 0, nullptr, nullptr, &o,
                                   &t_ref, &h_, coef_, var, &err, md_),
              0);
  }
  int correct(int logging, int mode = 2, int e = 15, int sv = 8) {
    hrz_force_options o;
    return hrz_moon_shadow_correction(sv, logging, mode, base_, epochs_, 1, epochs_[0], h_, 10, e,
                                      &o, 50, coef_, list_.get(), md_);
  }
  hrz_model_areas* md_ = nullptr;
  std::unique_ptr<hrz_shadow_event_list> list_;
  double new_moon_ = 0, base_ = 0, epochs_[2] = {}, coef_[3][12], h_ = 0;
};

TEST_F(HrzMoonShadow, CrossingTheShadowCorrectsAndLogs) {
  step(new_moon_, false);
  double before[3][12];
  std::memcpy(before, coef_, sizeof before);
  ASSERT_EQ(correct(1), 0);
  // Radiation of about 1e-7 m/s^2 lost for part of the step: centimetres
  // to metres of displacement, in tau^2 and tau^3 only.
  double moved = 0;
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(coef_[m][0], before[m][0]);
    EXPECT_EQ(coef_[m][1], before[m][1]);
    moved += std::fabs(coef_[m][2] - before[m][2]);
  }
  EXPECT_GT(moved, 1e-3);
  EXPECT_LT(moved, 50.0);
  const auto& b = list_->sv[7];
  EXPECT_EQ(list_->used, 1);
  ASSERT_GE(b.count, 2);
  // A penumbra entry first and a penumbra exit last, inside the step.
  EXPECT_EQ(b.codes[0], -2);
  EXPECT_EQ(b.codes[b.count - 1], 2);
  for (int q = 0; q < b.count; ++q) {
    EXPECT_GE(b.epochs[q], base_ + epochs_[0]);
    EXPECT_LE(b.epochs[q], base_ + epochs_[1]);
    EXPECT_GT(b.depths[q], 0.5);
  }
  EXPECT_LT(b.epochs[0], new_moon_);
  EXPECT_GT(b.epochs[b.count - 1], new_moon_);
}

TEST_F(HrzMoonShadow, FarFromTheLineAndLimits) {
  step(new_moon_ + 3.0, true);  // the Moon 37 degrees from the Sun
  double before[3][12];
  std::memcpy(before, coef_, sizeof before);
  ASSERT_EQ(correct(1), 0);
  EXPECT_EQ(std::memcmp(before, coef_, sizeof before), 0);
  EXPECT_EQ(list_->sv[7].count, 0);
  EXPECT_EQ(correct(1, 1), 10);
  EXPECT_EQ(correct(1, 2, 14), 11);
  EXPECT_EQ(correct(1, 2, 15, 33), 12);
  EXPECT_EQ(correct(1, 2, 15, 0), 12);
}

TEST_F(HrzMoonShadow, FullListStopsBeforePatching) {
  step(new_moon_, false);
  list_->sv[7].count = kHrzShadowEvents - 1;
  double before[3][12];
  std::memcpy(before, coef_, sizeof before);
  EXPECT_EQ(correct(1), 13);
  EXPECT_EQ(std::memcmp(before, coef_, sizeof before), 0);
}

}  // namespace
