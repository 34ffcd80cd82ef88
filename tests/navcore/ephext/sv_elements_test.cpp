// Segment states and the broadcast-style elements of a stored prediction:
// the elements, evaluated with the broadcast formulas, give back the
// Earth-fixed position of the segment.
#include "ephext/sv_elements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "ephext/frame.h"
#include "ephext/gen_state.h"
#include "ephext/gps_time.h"
#include "ephext/model_data.h"
#include "ephext/twobody.h"
#include "ephext/vecmat.h"

namespace {

const int32_t kWeek = 1600;

class HrzSvElements : public ::testing::Test {
 protected:
  void SetUp() override {
    hrz_model_image_override(nullptr);
    ASSERT_EQ(hrz_model_data_init(), 1);
    hrz_mode_set(HRZ_MODE_FULL);
    ws_ = std::make_unique<hrz_sv_workspace>();
    std::memset(ws_.get(), 0, sizeof *ws_);
  }
  void TearDown() override { hrz_mode_set(HRZ_MODE_OFF); }
  // count segments from start_tow; segment k holds c(a, 0) = 1000 k + a,
  // c(a, 1) = 7200 (1 m/s) and c(a, 2) = 3600 (u^2 / 2 in units of 7200 m).
  void fill(int32_t start_tow, int count) {
    ws_->start = kWeek * 604800 + start_tow;
    ws_->count = static_cast<uint16_t>(count);
    for (int k = 0; k < count; ++k)
      for (int a = 0; a < 3; ++a) {
        ws_->seg[k][a][0] = 1000.0 * k + a;
        ws_->seg[k][a][1] = 7200.0;
        ws_->seg[k][a][2] = 3600.0;
      }
  }
  std::unique_ptr<hrz_sv_workspace> ws_;
};

TEST_F(HrzSvElements, StatesFromSegments) {
  fill(0, 3);
  double s[6];
  // tow 3617 -> segment 0, 3617 s in.
  ASSERT_EQ(hrz_sv_state_at(kWeek, 3617, ws_.get(), s), 1);
  const double u = 3617.0 / 7200;
  EXPECT_NEAR(s[1], 1.0 + 7200 * u + 3600 * u * u, 1e-9);
  EXPECT_NEAR(s[4], 1.0 + u, 1e-12);
  ASSERT_EQ(hrz_sv_state_at(kWeek, 7200 * 2 + 10, ws_.get(), s), 1);
  EXPECT_NEAR(s[0], 2000.0 + 10.0 + 3600 * (10.0 / 7200) * (10.0 / 7200), 1e-9);
  struct Case {
    int32_t week, tow;
  };
  for (const Case& c : {Case{kWeek, 3 * 7200}, Case{kWeek - 1, 604000}, Case{-1, 0}})
    EXPECT_EQ(hrz_sv_state_at(c.week, c.tow, ws_.get(), s), 0) << c.tow;
  hrz_mode_set(HRZ_MODE_OFF);
  EXPECT_EQ(hrz_sv_state_at(kWeek, 10, ws_.get(), s), 0);
  hrz_mode_set(HRZ_MODE_FULL);
  ws_->count = 89;
  EXPECT_EQ(hrz_sv_state_at(kWeek, 10, ws_.get(), s), 0);
  EXPECT_EQ(hrz_segment_state(0, nullptr, s), 0);
}

TEST_F(HrzSvElements, ElementsGiveBackTheEarthFixedPosition) {
  const hrz_model_areas* md = hrz_model_data_areas();
  // A GPS-like orbit in the integration frame; segment 2 starts at toe.
  double r[3], v[3];
  hrz_elements_to_state(kHrzGm, 26.56e6, 0.01, 0.95, 2.0, 0.6, 5000.0, r, v);
  const int32_t toe = 7200 * 9;
  fill(toe - 2 * 7200, 4);
  for (int a = 0; a < 3; ++a) {
    ws_->seg[2][a][0] = r[a];
    ws_->seg[2][a][1] = v[a] * 7200;
    ws_->seg[2][a][2] = 0.0;
  }
  hrz_sv_elements el{};
  int seg = -1;
  ASSERT_EQ(hrz_sv_elements_at(kWeek, toe + 9, ws_.get(), md, &el, &seg), 1);  // low bits cleared
  EXPECT_EQ(seg, 2);
  EXPECT_EQ(el.toe, uint32_t(toe));
  EXPECT_EQ(el.week, kWeek);
  EXPECT_NEAR(el.a, 26.56e6, 1.0);
  EXPECT_NEAR(el.e, 0.01, 1e-6);
  EXPECT_LE(std::fabs(el.omega0), 3.1415926535898);
  EXPECT_LE(std::fabs(el.argp), 3.1415926535898);

  // Broadcast evaluation at toe (tk = 0, no rates).
  double E = el.M0;
  for (int k = 0; k < 30; ++k) E = el.M0 + el.e * std::sin(E);
  const double nu = std::atan2(std::sqrt(1 - el.e * el.e) * std::sin(E), std::cos(E) - el.e);
  const double u = el.argp + nu, rr = el.a * (1 - el.e * std::cos(E));
  const double Om = el.omega0 - 7.2921151467e-5 * toe;
  const double xo = rr * std::cos(u), yo = rr * std::sin(u);
  const double ecef[3] = {xo * std::cos(Om) - yo * std::cos(el.i0) * std::sin(Om),
                          xo * std::sin(Om) + yo * std::cos(el.i0) * std::cos(Om),
                          yo * std::sin(el.i0)};
  double want[3];
  ASSERT_EQ(hrz_frame_convert(HRZ_TO_EARTH_FIXED, hrz_week_sow_to_mjd(kWeek, toe), want, md, r), 0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(ecef[k], want[k], 0.01) << k;

  // Refusals: past the last segment, mode 0.
  EXPECT_EQ(hrz_sv_elements_at(kWeek, toe + 2 * 7200, ws_.get(), md, &el, &seg), 0);
  hrz_mode_set(HRZ_MODE_OFF);
  EXPECT_EQ(hrz_sv_elements_at(kWeek, toe, ws_.get(), md, &el, &seg), 0);
}

}  // namespace
