// Earth orientation from the built-in image's model and prediction records.
#include "ephext/earth_orientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ephext/le_bytes.h"
#include "ephext/model_data.h"
#include "ephext/short_period.h"

namespace {

class HrzEop : public ::testing::Test {
 protected:
  void SetUp() override {
    hrz_model_image_override(nullptr);
    ASSERT_EQ(hrz_model_data_init(), 1);
    hrz_short_period_cache_reset();
    hrz_set_pm_offsets(0.0f, 0.0f);
    md_ = hrz_model_data_areas();
  }
  hrz_model_areas* md_ = nullptr;
};

TEST_F(HrzEop, ModelPredictionAndBounds) {
  double x = 1, y = 1, u = 1, l = 1;
  const double start = hrz_get_f64(md_->eop), end = hrz_get_f64(md_->eop + 8);
  EXPECT_EQ(start, 54832.0);
  ASSERT_EQ(hrz_eop_at(54832.0, &x, &y, &u, &l, md_->eop, md_->header), 0);
  // UT1 - UTC observed on 2009-01-01 is about 0.407 s; GPS - UTC 15 s.
  EXPECT_NEAR(u * 86400, 0.407, 0.005);
  EXPECT_DOUBLE_EQ(l * 86400, 15.0);
  // The IERS C04 pole of that day: x -0.017", y 0.146".
  EXPECT_NEAR(x * 206264.806, -0.017, 0.005);
  EXPECT_NEAR(y * 206264.806, 0.146, 0.005);

  // Before the model: 49 and the outputs untouched.
  x = y = u = l = 7;
  EXPECT_EQ(hrz_eop_at(54831.9, &x, &y, &u, &l, md_->eop, md_->header), 49);
  EXPECT_EQ(x, 7.0);
  EXPECT_EQ(l, 7.0);

  // Past the end: the prediction, continuous with the model at its end.
  double u_model, u_pred;
  ASSERT_EQ(hrz_eop_at(end - 1e-6, &x, &y, &u_model, &l, md_->eop, md_->header), 0);
  ASSERT_EQ(hrz_eop_at(end, &x, &y, &u_pred, &l, md_->eop, md_->header), 0);
  EXPECT_NEAR(u_model * 86400, u_pred * 86400, 0.01);
  // The prediction's pole 3 days past the end (2010-01-03, C04 x 0.095",
  // y 0.193").
  ASSERT_EQ(hrz_eop_at(end + 3, &x, &y, &u, &l, md_->eop, md_->header), 0);
  EXPECT_NEAR(x * 206264.806, 0.095, 0.01);
  EXPECT_NEAR(y * 206264.806, 0.193, 0.01);
  EXPECT_DOUBLE_EQ(hrz_eop_predict(end, &x, &y, &u, &l, md_->prediction), 0);
  EXPECT_EQ(u, u_pred);

  // Without the prediction block the model is extrapolated.
  uint8_t header[256];
  std::memcpy(header, md_->header, sizeof header);
  hrz_put_u32(header + 20, 0);
  double u_extra;
  ASSERT_EQ(hrz_eop_at(end + 30, &x, &y, &u_extra, &l, md_->eop, header), 0);
  hrz_eop_from_model(end + 30, &x, &y, &u, &l, md_->eop);
  EXPECT_EQ(u_extra, u);
}

TEST_F(HrzEop, OffsetsAndLastValues) {
  double x0, y0, x, y, u, l;
  ASSERT_EQ(hrz_eop_at(55000.0, &x0, &y0, &u, &l, md_->eop, md_->header), 0);
  hrz_set_pm_offsets(0.25f, -0.125f);
  EXPECT_EQ(hrz_get_pm_offset_x(), 0.25f);
  EXPECT_EQ(hrz_get_pm_offset_y(), -0.125f);
  ASSERT_EQ(hrz_eop_at(55000.0, &x, &y, &u, &l, md_->eop, md_->header), 0);
  EXPECT_NEAR((x - x0) * 206264.806, 0.25, 1e-12);
  EXPECT_NEAR((y - y0) * 206264.806, -0.125, 1e-12);
  const hrz_eop_last last = hrz_eop_last_values();
  EXPECT_NEAR(last.model_x, x0 * 206264.806, 1e-12);
  EXPECT_NEAR(last.model_y, 0.541, 0.005);  // C04's y that day
  EXPECT_NEAR(last.final_x, last.model_x + 0.25, 1e-12);
  EXPECT_NEAR(last.final_y, last.model_y - 0.125, 1e-12);
  hrz_set_pm_offsets(0.0f, 0.0f);
}

TEST(HrzEopSeries, FourierAndZonalTides) {
  const double a[6] = {1, 0, 0, 0, 0, 0.5}, b[6] = {0, 2, 0, 0, 0, 0};
  const double w = 0.01, t = 55000;
  EXPECT_DOUBLE_EQ(hrz_eop_series_eval(t, 3, a, b, w),
                   3 + std::cos(t * w) + 0.5 * std::cos(6 * t * w) + 2 * std::sin(2 * t * w));
  // The zonal tides stay within the sum of their amplitudes (about 3.1 ms)
  // and vary on periods of days.
  double lo = 1e9, hi = -1e9;
  for (int i = 0; i < 400; ++i) {
    const double v = hrz_ut1_zonal_tides(55000 + i * 0.1);
    lo = std::fmin(lo, v);
    hi = std::fmax(hi, v);
  }
  EXPECT_LT(hi, 3.2);
  EXPECT_GT(lo, -3.2);
  EXPECT_GT(hi - lo, 1.0);
}

}  // namespace
