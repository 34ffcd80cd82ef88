// Position sanity and the solution checks that compare the solution with
// what the filter held: a first solution that nothing holds restarts the
// filter (reason 93); a jump from the stored last position starts the
// position-reference countdown and an old or distant one is marked stale; a
// held position or height grossly away from the solution restarts the
// filter (83, 84) and drops the stored position; a loose drift record far
// from the solution's drift resets the drift (71).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "satdata/geodesy.h"
#include "satdata/nvrec.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_quality.h"
#include "solution/nav/nav_sanity.h"
#include "solution/nav/nav_setup.h"

namespace {

constexpr double kDeg = M_PI / 180.0;
constexpr int16_t kWeek = 1316;
constexpr double kTow = 300000.0;

// A started filter with a solution at the given place, 40 s after its start by the ticks. The
// derived values come from pos, so nav_pvt_derive has to follow the conversion; the checks below
// build their records from the derived llh.
struct Epoch {
  std::unique_ptr<nav_epoch_work> w{new nav_epoch_work{}};
  std::unique_ptr<ruk_nav_filter_state> f{new ruk_nav_filter_state{}};
  explicit Epoch(double lat_deg = 35.6, double lon_deg = 139.7) {
    w->tick = 50000;
    w->week = kWeek;
    w->tow = kTow;
    w->time_class = 9;
    const double llh[3] = {lat_deg * kDeg, lon_deg * kDeg, 40.0};
    const geo_datum d = geo_datum_wgs84();
    geo_llh_to_ecef(llh, &d, w->pvt.pos);
    nav_pvt_derive(&w->pvt);
    f->started = 1;
    f->start_tick = 10000;
  }
  void ranges(uint8_t n) { w->kind[0].n_used = n; }
};

TEST(NavSanity, FirstSolutionWithNothingToHoldItStartsOver) {
  Core_Context_Bind();
  nvrec_invalidate_all();
  // The limits are tested from both sides. Six ranges pass at exactly 35000 ms and fail 1 ms
  // later. A horizontal record holds the solution at 9e8 m^2, a sigma of 30 km, but not at 1e9,
  // about 31.6 km.
  struct Case {
    const char* what;
    bool held;
    uint8_t ranges;
    uint32_t since_start_ms;
    float record_var;  // horizontal record (0: none)
    bool fixed;
    bool reset;
  } const cases[] = {
      {"nothing held", false, 8, 5000, 0, false, true},
      {"held with seven ranges", true, 7, 40000, 0, false, false},
      {"held with six ranges before 35 s", true, 6, 35000, 0, false, false},
      {"held with six ranges after 35 s", true, 6, 35001, 0, false, true},
      {"a weak record does not hold it", false, 8, 5000, 1e9f, false, true},
      {"a usable record holds it", false, 8, 5000, 9e8f, false, false},
      {"after the first fix", false, 8, 5000, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Epoch e;
    e.w->pos_held = c.held;
    e.ranges(c.ranges);
    // Replaces the constructor's 40 s with the time since start of this row.
    e.w->tick = e.f->start_tick + c.since_start_ms;
    if (c.record_var > 0.0f) {
      e.w->con[NC_HORIZ].active = 1;
      e.w->con[NC_HORIZ].var[0] = c.record_var;
    }
    // Any nonzero tick stands for an earlier fix, after which this restart rule no longer applies.
    if (c.fixed) e.f->first_fix_tick = 1000;
    nav_position_sanity(e.f.get(), e.w.get());
    EXPECT_EQ(e.f->reset_request != 0, c.reset);
    if (c.reset) {
      EXPECT_EQ(e.f->reset_reason, NAV_RESET_UNHELD);
    }
  }
}

TEST(NavSanity, JumpFromTheStoredPositionStartsTheCountdownAndOldOnesAreStale) {
  Core_Context_Bind();
  // Countdown and stale mark are separate: a 500 m jump starts the countdown at 195 without making
  // the stored position stale. Age above 180 s, a time more than 30 s ahead or a distance over 3
  // km does both. A fourth range clears the countdown for the same jump.
  struct Case {
    const char* what;
    double north_m;   // solution north of the stored position
    int32_t age_s;    // age of the stored position
    uint8_t ranges;
    uint8_t countdown;
    bool stale;
  } const cases[] = {
      {"close and fresh", 100, 10, 3, 0, false},
      {"a 500 m jump with three ranges", 500, 10, 3, 195, false},
      {"a jump with four ranges clears at once", 500, 10, 4, 0, false},
      {"older than three minutes", 100, 181, 3, 195, true},
      {"from the future", 100, -31, 3, 195, true},
      {"beyond 3 km", 3100, 10, 3, 195, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stored position is shared by the tests and rows, so each row starts from an empty store.
    nvrec_invalidate_all();
    const double stored[3] = {35.6 * kDeg, 139.7 * kDeg, 40.0};
    const int32_t now = static_cast<int32_t>(kWeek * 604800.0 + kTow);
    ASSERT_EQ(nvrec_save_position(1, 5, now - c.age_s, stored), 1);
    // Metres north become degrees of latitude by the equatorial radius: 500 m is 7.84e-5 rad,
    // about 0.0045 degrees.
    Epoch e(35.6 + c.north_m / 6378137.0 / kDeg);
    e.f->first_fix_tick = 1000;  // no restart question
    e.ranges(c.ranges);
    e.w->con[NC_HORIZ].active = 1;
    e.w->con[NC_HORIZ].applied = 1;
    // The record is the same in each row, so distance, age and number of ranges alone decide.
    e.w->con[NC_HORIZ].var[0] = 1e6f;
    nav_position_sanity(e.f.get(), e.w.get());
    EXPECT_EQ(e.f->pos_ref_countdown, c.countdown);
    EXPECT_EQ(e.f->stored_pos_stale != 0, c.stale);
  }
}

TEST(NavSolutionChecks, HeldPositionHeightAndDriftFarFromTheSolution) {
  Core_Context_Bind();
  // The sigmas follow from the variances: 9000 m against 1000 m is 9, 3000 m against 100 m is 30,
  // and 12 m/s against 2 m/s is 6. A height 20 sigma off is still accepted here.
  struct Case {
    const char* what;
    double north_m, up_m;   // held record minus solution
    float hvar, vvar;       // record variances
    double drift_ms;        // drift record minus solution drift (m/s), record variance 4
    uint32_t reason;
  } const cases[] = {
      {"agreeing", 300, 30, 1e6f, 1e4f, 0, 0},
      {"horizontal 9 sigma", 9000, 0, 1e6f, 1e4f, 0, 83},
      {"height 30 sigma", 0, 3000, 1e6f, 1e4f, 0, 84},
      {"height 20 sigma before the filter settles", 0, 2000, 1e6f, 1e4f, 0, 0},
      {"drift 6 sigma", 0, 0, 1e6f, 1e4f, 12, 71},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nvrec_invalidate_all();
    const double stored[3] = {35.6 * kDeg, 139.7 * kDeg, 40.0};
    // Saved first so that its removal by reasons 83 and 84 can be seen at the end.
    ASSERT_EQ(nvrec_save_position(1, 5, static_cast<int32_t>(kWeek * 604800.0 + kTow), stored), 1);
    Epoch e;
    e.w->pos_held = 1;
    e.w->pvt.clock_drift = 1e-7;
    nav_constraint& hz = e.w->con[NC_HORIZ];
    hz.active = 1;
    // The record's latitude is in radians, so the offset is divided by the earth's radius;
    // longitude is left equal to the solution's.
    hz.value[0] = e.w->pvt.llh[0] + c.north_m / 6378137.0;
    hz.value[1] = e.w->pvt.llh[1];
    hz.var[0] = hz.var[1] = c.hvar;
    nav_constraint& ht = e.w->con[NC_HEIGHT];
    ht.active = 1;
    ht.value[0] = e.w->pvt.llh[2] + c.up_m;
    ht.var[0] = c.vvar;
    if (c.drift_ms != 0.0) {
      nav_constraint& dr = e.w->con[NC_DRIFT];
      dr.active = 1;
      dr.var[0] = 4.0f;
      // The record is in m/s while the solution's drift is in s/s: 1e-7 times the speed of light
      // is 29.98 m/s, and the offset makes it 41.98.
      dr.value[0] = 1e-7 * 299792458.0 + c.drift_ms;
    }
    nav_solution_checks(2000, 3e-8, e.f.get(), e.w.get());
    EXPECT_EQ(e.f->reset_request != 0, c.reason != 0);
    if (c.reason == 0) continue;
    EXPECT_EQ(e.f->reset_reason, c.reason);
    uint8_t type = 0;
    int32_t t = 0;
    double llh[3];
    // A position or height conflict discredits the stored position, so loading it must fail. A
    // drift conflict does not touch it.
    EXPECT_EQ(nvrec_load_position(&type, &t, llh), c.reason == 71 ? 1 : 0) << "stored position kept only by 71";
    if (c.reason == 71) {
      // The drift goes back to the value passed as the second argument, not to that of the
      // conflicting record.
      EXPECT_DOUBLE_EQ(e.w->pvt.clock_drift, 3e-8);
    }
  }
}

}  // namespace
