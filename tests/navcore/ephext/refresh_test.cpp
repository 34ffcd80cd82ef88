// The offset refresh's candidate pattern, the element conversion of the
// predicted-ephemeris record, the refresh's need of every satellite, and
// the search on the shared day.
#include "ephext/refresh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "day_fixture.h"
#include "ephext/earth_orientation.h"
#include "ephext/service.h"

namespace {

TEST(HrzRefresh, LocalCandidatesStayInsideHalfAnArcsecond) {
  const struct {
    float x, y;
    float a, e, b, c;  // steps x+, x-, y+, y-
  } cases[] = {
      {0.4995f, 0.0f, 0.0005f, 0.002f, 0.002f, 0.002f},
      {-0.4999f, 0.1f, 0.002f, 0.0001f, 0.002f, 0.002f},
      {0.0f, 0.499f, 0.002f, 0.002f, 0.001f, 0.002f},
  };
  for (const auto& c : cases) {
    hrz_refresh_reset();
    hrz_set_pm_offsets(c.x, c.y);
    hrz_refresh_list list{};
    hrz_refresh_start(&list);  // mode 0: local search
    float x[5], y[5];
    ASSERT_EQ(hrz_refresh_candidates(0, x, y), 1);
    EXPECT_FLOAT_EQ(x[0], c.x);
    EXPECT_NEAR(x[1] - c.x, c.a, 1e-6) << c.x;
    EXPECT_NEAR(c.x - x[3], c.e, 1e-6) << c.x;
    EXPECT_NEAR(y[1] - c.y, c.b, 1e-6) << c.y;
    EXPECT_NEAR(c.y - y[2], c.c, 1e-6) << c.y;
    EXPECT_FLOAT_EQ(x[1], x[2]);
    EXPECT_FLOAT_EQ(y[1], y[3]);
  }
  hrz_set_pm_offsets(0.0f, 0.0f);
  hrz_refresh_reset();
}

TEST(HrzRefresh, ElementsToBroadcastFields) {
  hrz_sv_elements el{};
  el.week = 1316;
  el.toe = 20 * 3600;
  el.e = 0.01;
  el.a = 26559.7e3;
  el.i0 = 0.96;
  el.omega0 = -3.1415926535898;  // -pi: the lowest semicircle value
  el.argp = 3.1415926535898;     // +pi wraps to the same
  el.M0 = 6.0;                   // past pi: wraps as a 32-bit semicircle value
  // Clock terms of a toc 600 s before toe.
  const hrz_clock_terms clk{1316 * 604800 + 20 * 3600 - 600, 1e-5, 1e-11, 0.0};
  hrz_eph_fields f{};
  hrz_elements_to_fields(el, clk, &f);
  EXPECT_EQ(f.week, 1316 % 1024);
  EXPECT_EQ(f.toe, 20 * 3600 / 16);
  EXPECT_EQ(f.e, 85899345u);
  EXPECT_EQ(f.sqrt_a, static_cast<uint32_t>(std::sqrt(26559.7e3) * 524288.0));
  EXPECT_EQ(f.i0, static_cast<int32_t>(0.96 * 683565275.5764301));
  EXPECT_EQ(f.omega0, INT32_MIN);
  EXPECT_EQ(f.omega, INT32_MIN);
  EXPECT_EQ(f.M0, static_cast<int32_t>(static_cast<uint32_t>(
                      static_cast<int64_t>(6.0 * 683565275.5764301))));
  // af0 carried to toe: 1e-5 + 600 * 1e-11 s.
  const double af0 = 1e-5 + 1e-11 * 600;
  EXPECT_EQ(f.af0, static_cast<uint32_t>(static_cast<int64_t>(af0 * 2147483648.0)) & 0x3FFFFFu);
  EXPECT_EQ(f.af1, static_cast<uint16_t>(static_cast<int64_t>(1e-11 * 8796093022208.0) & 0xFFFF));
  EXPECT_EQ(f.toc, clk.toc);
}

class HrzRefreshFiles : public HrzDay {};

TEST_F(HrzRefreshFiles, PairsNeedEverySatelliteEnabled) {
  std::vector<uint8_t> table(32, 1);
  table[6] = 0;
  spit(dir_ + "STDTESTIF.BIN", table);
  ASSERT_EQ(hrz_api_set_path(dir_.c_str()), 1);
  ASSERT_EQ(hrz_api_init(), 1);
  EXPECT_EQ(hrz_sv_enabled_table()[6], 0);
  hrz_refresh_list list{};
  EXPECT_FALSE(hrz_arc_refresh_pairs(1316 * 604800, &list));
  EXPECT_FALSE(hrz_refresh_due(&list));  // and nothing archived anyway
}

// The day's broadcasts archived under a pole 0.12" / -0.08" off the model's
// (IERS C04) pole; in mode 2 the service's bracketing search brings the
// offsets back to the model's pole and re-expresses the archive, so that
// the winner's error stays near the 2-3 m that a right pole gives. An
// archive left in its old frame makes every later candidate look better by
// the offsets already applied, and the search runs off to a corner.
TEST_F(HrzRefreshFiles, BracketingSearchFindsThePoleTheBroadcastsCarry) {
  if (day().empty()) GTEST_SKIP() << "shared test data absent";
  ASSERT_EQ(hrz_api_set_path(dir_.c_str()), 1);
  ASSERT_EQ(hrz_api_init(), 1);
  hrz_set_pm_offsets(0.12f, -0.08f);
  std::vector<rinex::Ephemeris> in;
  for (const rinex::Ephemeris& e : day())
    if (e.week == kDayWeek && e.health == 0 && e.toe <= kDay + 16 * 3600) in.push_back(e);
  std::sort(in.begin(), in.end(), [](const auto& a, const auto& b) { return a.toe < b.toe; });
  for (const rinex::Ephemeris& e : in) {
    uint32_t w[24];
    words_of(e, w);
    ASSERT_EQ(hrz_api_put_broadcast_eph(e.prn, w), 0);
  }
  hrz_mode_set(HRZ_MODE_REDUCED);
  ASSERT_GE(hrz_api_check_status(0, 0), 64);  // a refresh is due
  int calls = 0;
  while (hrz_api_generate(0, 0) == 0 && calls < 500) ++calls;
  ASSERT_LT(calls, 500);
  const hrz_pm_search& s = hrz_refresh_state();
  EXPECT_EQ(s.accepted, 1);
  EXPECT_GT(s.iterations, 6);
  EXPECT_LT(s.mean_error, 4.0f);
  EXPECT_NEAR(hrz_get_pm_offset_x(), 0.0f, 0.04f);
  EXPECT_NEAR(hrz_get_pm_offset_y(), 0.0f, 0.04f);
  // Block A on disk carries the offsets.
  hrz_arc_block_a a{};
  ASSERT_EQ(hrz_arc_read_block_a(&a), 1);
  EXPECT_EQ(static_cast<float>(a.pm_x), hrz_get_pm_offset_x());
  EXPECT_EQ(static_cast<float>(a.pm_y), hrz_get_pm_offset_y());
}

}  // namespace
