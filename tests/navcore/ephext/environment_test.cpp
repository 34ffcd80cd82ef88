// The environment table: its grid, the interpolation bounds, and leap
// seconds inside the three points.
#include "ephext/environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ephext/earth_orientation.h"
#include "ephext/le_bytes.h"
#include "ephext/model_data.h"
#include "ephext/sun_moon.h"

namespace {

class HrzEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    hrz_model_image_override(nullptr);
    ASSERT_EQ(hrz_model_data_init(), 1);
    md_ = hrz_model_data_areas();
  }
  int at(double t, int mode, double start = 0, double end = 0, double step = 2.0) {
    return hrz_environment_at(t, mode, start, end, step, &out_, md_->eop, md_->header);
  }
  hrz_model_areas* md_ = nullptr;
  hrz_env_out out_{};
};

const double kStart = 55000.0, kStep = 2.0 / 24;

TEST_F(HrzEnv, GridSizeAndBounds) {
  EXPECT_EQ(at(0, 0, kStart, kStart + 300.0 / 24), 25);  // 151 points
  EXPECT_EQ(at(kStart, HRZ_ENV_ALL), 26);                // left empty
  ASSERT_EQ(at(0, 0, kStart, kStart + 298.0 / 24), 0);   // 150 points
  const double last = kStart + 149 * kStep;
  struct Case {
    double t;
    int rc;
  };
  for (const Case& c :
       {Case{kStart - 30.0 / 86400, 0}, Case{kStart - 120.0 / 86400, 27},
        Case{last + 0.5 * kStep, 0}, Case{last + 1.5 * kStep, 27}, Case{kStart + 10.3 * kStep, 0}})
    EXPECT_EQ(at(c.t, HRZ_ENV_ALL), c.rc) << (c.t - kStart) / kStep;
  EXPECT_EQ(at(0, 0, kStart, kStart + 2.0 / 24 + 30.0 / 86400), 0);  // 2 points, no extra
  EXPECT_EQ(at(kStart + 0.5 * kStep, HRZ_ENV_ALL), 0);               // fewer than three: nothing
  EXPECT_EQ(out_.sun[3], 0.0);
}

TEST_F(HrzEnv, InterpolatesTheDirectValues) {
  ASSERT_EQ(at(0, 0, kStart, kStart + 2.0), 0);
  const double t = kStart + 5.37 * kStep;
  ASSERT_EQ(at(t, HRZ_ENV_SUN), 0);
  EXPECT_EQ(out_.moon[3], 0.0);  // mode 2: the Sun only
  EXPECT_EQ(out_.P[0], 0.0);
  double s[4], m[4];
  ASSERT_EQ(hrz_sun_position(t + 51.184 / 86400, s), 0);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(out_.sun[k], s[k], 1e-7 * s[3]);
  ASSERT_EQ(at(t, HRZ_ENV_MOON), 0);
  ASSERT_EQ(hrz_moon_position(t + 51.184 / 86400, m), 0);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(out_.moon[k], m[k], 1e-5 * m[3]);
  EXPECT_EQ(out_.sun[3], 0.0);
  ASSERT_EQ(at(t, HRZ_ENV_EARTH), 0);
  double x, y, u, l;
  ASSERT_EQ(hrz_eop_at(t, &x, &y, &u, &l, md_->eop, md_->header), 0);
  EXPECT_NEAR(out_.ut1_utc, u, 1e-6 / 86400);
  EXPECT_DOUBLE_EQ(out_.gps_utc, l);
  EXPECT_NEAR(out_.P[0], 1.0, 1e-4);
  EXPECT_NEAR(out_.N[4], 1.0, 1e-8);
  EXPECT_EQ(at(t, 7), 0);  // unknown mode: nothing filled
  EXPECT_EQ(out_.N[4], 0.0);
}

TEST_F(HrzEnv, LeapSecondInsideTheThreePoints) {
  // A model whose end falls between grid points 2 and 3 and a prediction
  // with one more leap second: GPS - UTC 14, 14, 15, 15 s over four points.
  uint8_t* eop = md_->eop;
  uint8_t* pred = md_->prediction;
  const double start = hrz_get_f64(eop);
  hrz_put_i32(eop + 16, 14);
  hrz_put_f64(eop + 8, start + 1.5 * kStep);
  hrz_put_f64(pred + 96, 15.0);
  ASSERT_EQ(at(0, 0, start, start + 3 * kStep), 0);
  const double t = start + 2.5 * kStep;
  ASSERT_EQ(at(t, HRZ_ENV_EARTH), 0);
  EXPECT_NEAR(out_.gps_utc * 86400, 14.0, 1e-9);
  // UT1 - UTC of the later points is lowered by the second, so that UT1 -
  // GPS stays continuous: the quadratic through the adjusted raw values.
  double x, y, u[3], l[3];
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(hrz_eop_at(start + (i + 1) * kStep, &x, &y, &u[i], &l[i], eop, md_->header), 0);
  EXPECT_NEAR(l[1] * 86400, 15.0, 1e-9);
  u[1] -= 1.0 / 86400;
  u[2] -= 1.0 / 86400;
  const double f = 0.5;
  const double want = u[1] + 0.5 * (u[2] - u[0]) * f + 0.5 * (u[2] - 2 * u[1] + u[0]) * f * f;
  EXPECT_NEAR(out_.ut1_utc * 86400, want * 86400, 1e-9);
  ASSERT_EQ(hrz_model_data_init(), 1);
}

}  // namespace
