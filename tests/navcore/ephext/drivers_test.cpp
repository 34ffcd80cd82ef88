// The propagation drivers on the shared day's broadcast arcs: the fitted
// prediction follows the broadcast orbit, continuations append whole days,
// and the run's checks stop bad grids and bad observations.
#include "ephext/drivers.h"

#include <cmath>
#include <memory>

#include "day_fixture.h"
#include "ephext/arc_select.h"
#include "ephext/broadcast.h"
#include "ephext/frame.h"
#include "ephext/gps_time.h"
#include "ephext/sv_elements.h"

namespace {

const int32_t kWeek = 1316;
const int kSv = 6;  // 6 ephemerides 06:00..16:00, more at 18:00 and 20:00

class HrzDrivers : public HrzDay {
 protected:
  void SetUp() override {
    HrzDay::SetUp();
    rec_ = std::make_unique<hrz_arc_record>();
    ws_ = std::make_unique<hrz_sv_workspace>();
    *ws_ = hrz_sv_workspace{};
  }
  // Inserts the day's ephemerides of sv with toe up to last_toe; the number.
  int insert_day(int sv, double last_toe) {
    int n = 0;
    for (const rinex::Ephemeris& e : day()) {
      if (e.prn != sv || e.toe > last_toe || e.week != kWeek) continue;
      uint32_t w[24];
      words_of(e, w);
      n += hrz_arc_insert(sv, w);
    }
    return n;
  }
  // The largest distance between the stored prediction and the broadcast
  // orbit of eph (integration frame) over its toe +- 1 h.
  double worst_against(const rinex::Ephemeris& e) {
    uint32_t w[24];
    words_of(e, w);
    hrz_broadcast_eph b{};
    hrz_decode_broadcast_words(w, &b);
    b.week = kWeek;
    double worst = 0;
    for (int dt = -3600; dt <= 3600; dt += 900) {
      const int32_t sow = static_cast<int32_t>(e.toe) + dt;
      double ef[3], ri[3], s[6];
      hrz_broadcast_position(kWeek, sow, b, ef);
      if (hrz_frame_convert(HRZ_TO_INTEGRATION, hrz_week_sow_to_mjd(kWeek, sow), ef,
                            hrz_model_data_areas(), ri) != 0)
        return 1e9;
      if (hrz_sv_state_at(kWeek, sow, ws_.get(), s) != 1) return 1e9;
      const double d = std::sqrt((s[0] - ri[0]) * (s[0] - ri[0]) + (s[1] - ri[1]) * (s[1] - ri[1]) +
                                 (s[2] - ri[2]) * (s[2] - ri[2]));
      worst = std::max(worst, d);
    }
    return worst;
  }
  std::unique_ptr<hrz_arc_record> rec_;
  std::unique_ptr<hrz_sv_workspace> ws_;
};

TEST_F(HrzDrivers, RestartFitsTheArcAndPredictsTheNextBroadcasts) {
  if (day().empty()) GTEST_SKIP() << "shared test data absent";
  ASSERT_GE(insert_day(kSv, kDay + 16 * 3600), 4);
  ASSERT_EQ(hrz_arc_read_sv(kSv, rec_.get()), 1);
  const int kind = hrz_arc_select(kSv, rec_.get());
  ASSERT_GE(kind, HRZ_ARC_SHORT);
  ASSERT_EQ(hrz_propagate_extend(kSv, rec_.get(), ws_.get(), 0, kind == HRZ_ARC_SHORT, 1.0), 1)
      << hrz_prop_status();
  EXPECT_EQ(hrz_prop_status(), 0);
  // A single ephemeris: its slot and a day, with the parameters it started
  // from (none stored yet).
  ASSERT_EQ(kind, HRZ_ARC_SHORT);
  ASSERT_EQ(ws_->count, 13);
  EXPECT_DOUBLE_EQ(hrz_gps_seconds_to_mjd(ws_->start), rec_->arc_end);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(ws_->params[k], 0.0) << k;
  // Later broadcasts of the day agree with the prediction.
  int compared = 0;
  for (const rinex::Ephemeris& e : day()) {
    if (e.prn != kSv || e.toe <= kDay + 16 * 3600 || e.week != kWeek) continue;
    // From one ephemeris without estimated accelerations: about 70 m two
    // hours after the arc and 140 m four hours after.
    EXPECT_LT(worst_against(e), 200.0) << "toe " << e.toe;
    ++compared;
  }
  EXPECT_GT(compared, 0);
  // The prediction is written by the caller; a continuation appends a day.
  hrz_store_write_sv(kSv, ws_.get());
  const double params[15] = {ws_->params[0], ws_->params[1], ws_->params[2], ws_->params[3],
                             ws_->params[4], ws_->params[5], ws_->params[6], ws_->params[7],
                             ws_->params[8]};
  auto next = std::make_unique<hrz_sv_workspace>();
  *next = hrz_sv_workspace{};
  ASSERT_EQ(hrz_propagate_extend(kSv, rec_.get(), next.get(), 1, 0, 1.0), 1) << hrz_prop_status();
  EXPECT_EQ(next->count, 12);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(next->params[k], params[k]) << k;
  // The continuation starts on the end of the stored prediction.
  double b[6];
  ASSERT_EQ(hrz_segment_state(0, next->seg[0], b), 1);
  for (int c = 0; c < 3; ++c) {
    double end = 0, rate = 0;
    for (int j = 0; j < kHrzSegmentCoeffs; ++j) {
      end += ws_->seg[ws_->count - 1][c][j];
      rate += j * ws_->seg[ws_->count - 1][c][j] / 7200.0;
    }
    EXPECT_NEAR(b[c], end, 1e-3) << c;
    EXPECT_NEAR(b[3 + c], rate, 1e-6) << c;
  }
  // 2.4 hours is not a whole number of steps.
  EXPECT_EQ(hrz_propagate_extend(kSv, rec_.get(), next.get(), 1, 0, 0.1), 0);
  EXPECT_EQ(hrz_prop_status(), 93);
}

TEST_F(HrzDrivers, RunChecks) {
  if (day().empty()) GTEST_SKIP() << "shared test data absent";
  ASSERT_GE(insert_day(kSv, kDay + 16 * 3600), 4);
  ASSERT_EQ(hrz_arc_read_sv(kSv, rec_.get()), 1);
  const int kind = hrz_arc_select(kSv, rec_.get());
  ASSERT_GE(kind, HRZ_ARC_SHORT);
  // More than 149 two-hour steps.
  EXPECT_EQ(hrz_propagate_extend(kSv, rec_.get(), ws_.get(), 0, 1, 13.0), 0);
  EXPECT_EQ(hrz_prop_status(), 90);
  // One sample 120 m off radially.
  hrz_arc_entry& last = rec_->ring[rec_->arc_newest];
  double* p = last.xyz + 3 * 5;
  const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  for (int i = 0; i < 3; ++i) p[i] += 120.0 * p[i] / r;
  EXPECT_EQ(hrz_propagate_extend(kSv, rec_.get(), ws_.get(), 0, 1, 1.0), 0);
  EXPECT_EQ(hrz_prop_status(), 81);
  // A short run from the arc's last slot to a following slot.
  double seg[3][kHrzSegmentCoeffs];
  const hrz_arc_entry& prev = rec_->ring[(rec_->arc_newest + 23) % 24];
  EXPECT_EQ(hrz_propagate_full(kSv, prev, seg, 2.0), 1) << hrz_prop_status();
  EXPECT_EQ(hrz_propagate_full(kSv, prev, seg, 1.0), 0);
  EXPECT_EQ(hrz_prop_status(), 93);
}

}  // namespace
