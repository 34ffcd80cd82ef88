// The propagation drivers on the shared day's broadcast arcs: the fitted
// prediction follows the broadcast orbit, continuations append whole days,
// and the run's checks stop bad grids and bad observations.
#include "ephext/drivers.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "day_fixture.h"
#include "ephext/arc_select.h"
#include "ephext/broadcast.h"
#include "ephext/frame.h"
#include "ephext/gps_time.h"
#include "ephext/colloc.h"
#include "ephext/environment.h"
#include "ephext/force.h"
#include "ephext/poly_eval.h"
#include "ephext/shadow.h"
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

// An orbit of the generator's own force model with known constant empirical
// accelerations (about 150 m of drift a day), sampled as an archive of
// twelve 2-hour entries: the three-iteration fit estimates accelerations of
// the same signs and the prediction stays within tens of metres of the
// orbit for the day after the arc.
TEST_F(HrzDrivers, AMediumArcFitRecoversTheEmpiricalAccelerations) {
  const double t0 = hrz_week_sow_to_mjd(kWeek, kDay);
  const double truth[9] = {-3e-8, 1e-8, 2e-8, 0, 0, 0, 0, 0, 0};
  const hrz_model_areas* md = hrz_model_data_areas();
  hrz_env_out env;
  ASSERT_EQ(hrz_environment_at(0, HRZ_ENV_ALL, t0, t0 + 2.2, 2.0, &env, md->eop, md->header), 0);
  hrz_force_run* fr = hrz_force_run_settings();
  fr->run_epoch = t0;
  fr->sv = kSv;
  std::memcpy(fr->ecom, truth, sizeof fr->ecom);
  // A 55-degree orbit at 26,560 km: (x, vx), (y, vy), (z, vz).
  const double r = 26.56e6, v = std::sqrt(3.986004415e14 / r), inc = 0.96;
  double s[6] = {r, 0, 0, v * std::cos(inc), 0, v * std::sin(inc)};
  *rec_ = hrz_arc_record{};
  const int32_t T0 = kWeek * 604800 + kDay;
  double rows[26][3][12];
  hrz_force_options o;
  for (int k = 0; k < 26; ++k) {
    const double pos[3] = {s[0], s[2], s[4]};
    int shadow = 0;
    ASSERT_EQ(hrz_environment_at(t0 + k / 12.0, HRZ_ENV_SUN, 0, 0, 0, &env, md->eop, md->header), 0);
    hrz_earth_shadow_test(pos, env.sun, &shadow);
    fr->shadow_override = shadow;
    double t_ref, h, err, var[kHrzCollocVarSize];
    ASSERT_EQ(hrz_colloc_integrate(0, k / 12.0, (k + 1) / 12.0, s, 10, 0, nullptr, nullptr, &o,
                                   &t_ref, &h, rows[k], var, &err, md), 0);
    if (k < 12) {
      rec_->ring[k].time = T0 + 7200 * k;
      for (int j = 0; j < 8; ++j) {
        double pv[6];
        hrz_poly_eval(1, 10, 3, h, 900.0 * j, rows[k], pv);
        for (int c = 0; c < 3; ++c) rec_->ring[k].xyz[3 * j + c] = pv[c];
      }
    }
    hrz_rows_state(rows[k], 10, h, 7200.0, s);
  }
  std::memset(fr->ecom, 0, sizeof fr->ecom);
  rec_->ring_oldest = 0;
  rec_->ring_newest = 11;
  rec_->newest_time = T0 + 7200 * 11 + 7200;
  ASSERT_EQ(hrz_arc_select(kSv, rec_.get()), HRZ_ARC_MEDIUM);
  ASSERT_EQ(hrz_propagate_extend(kSv, rec_.get(), ws_.get(), 0, 0, 1.0), 1) << hrz_prop_status();
  ASSERT_EQ(ws_->count, 14);
  EXPECT_EQ(ws_->start, T0 + 7200 * 10);
  for (int k = 0; k < 3; ++k) EXPECT_GT(ws_->params[k] * truth[k], 0.0) << k;
  for (int k = 9; k < 15; ++k) EXPECT_EQ(ws_->params[k], 0.0) << k;
  // The prediction against the orbit a day on.
  for (int seg = 0; seg < 14; ++seg) {
    double st[6], pv[6];
    ASSERT_EQ(hrz_segment_state(0, ws_->seg[seg], st), 1);
    hrz_poly_eval(1, 10, 3, 7200.0, 0.0, rows[10 + seg], pv);
    const double d = std::sqrt((st[0] - pv[0]) * (st[0] - pv[0]) + (st[1] - pv[1]) * (st[1] - pv[1]) +
                               (st[2] - pv[2]) * (st[2] - pv[2]));
    EXPECT_LT(d, 30.0) << "segment " << seg;
  }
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
