// The navigation filter's epoch run on a synthetic sky: a cold start from no
// position converges to a three-dimensional fix, and the fixes of a static
// and a moving receiver stay within their accuracy goals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "nav_scenario.h"
#include "satdata/geodesy.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_fix_record.h"
#include "solution/nav/nav_run.h"
#include "solution/rm_steps.h"

namespace {

struct run_result {
  // Negative until a fix is seen, so a run without any fix fails the check for a value of at least
  // 0.
  double first_fix_s = -1;
  double h95 = 0, v95 = 0, speed_err95 = 0;
  int fixes = 0;
};

run_result run(navtest::scenario& sc, int epochs) {
  ruk_nav_filter_state f{};
  ruk_nav_config n{};
  ruk_fix_record fix{};
  ruk_gps_time gt{};
  ruk_sv_table sv{};
  gt.week = navtest::kWeek;
  gt.week_valid = 1;
  gt.tow = navtest::kTow0;
  gt.time_status = 7;
  // The order matters: the configuration defaults feed the first fix record, and both feed the
  // filter state. The state, record and configuration then live through all epochs, because io
  // only points to them.
  nav_config_session_defaults(&gt, 2000, 0, 0, &n);
  nav_fix_record_init(&gt, &n, &fix);
  nav_filter_state_init(&f, &fix, &n, &gt);
  const nav_run_io io{&f, &n, &fix, &gt, &sc.orbits, &sv, 2000};
  std::vector<double> he, ve, se;
  run_result r;
  const geo_datum d = geo_datum_wgs84();
  for (int e = 0; e < epochs; ++e) {
    nav_epoch_work w;
    // The work area belongs to one epoch and starts at zero each time; what must last is kept in f
    // and fix.
    std::memset(&w, 0, sizeof w);
    double tp[3], tv[3];
    sc.epoch(e, &w, tp, tv);
    nav_filter_run(&io, &w);
    if (fix.fix_type < 4) continue;
    ++r.fixes;
    if (r.first_fix_s < 0) r.first_fix_s = e;
    // Fixes of the first 60 epochs count towards the number and the first fix time, but not
    // towards the error statistics, which judge the settled filter.
    if (e < 60) continue;
    double tl[3];
    geo_ecef_to_llh(tp, &d, tl);
    float m[9];
    // The earth-fixed error is turned into north and east at the true position, so the horizontal
    // error is free of the height error, which is taken from the ellipsoidal heights.
    ned_matrix(tl[0], tl[1], m);
    double dx[3];
    for (int i = 0; i < 3; ++i) dx[i] = fix.pos_ecef[i] - tp[i];
    const double dn = m[0] * dx[0] + m[1] * dx[1] + m[2] * dx[2];
    const double de = m[3] * dx[0] + m[4] * dx[1] + m[5] * dx[2];
    he.push_back(std::hypot(dn, de));
    ve.push_back(std::fabs(fix.height - tl[2]));
    double dv = 0;
    for (int i = 0; i < 3; ++i) dv += (fix.vel_ecef[i] - tv[i]) * (fix.vel_ecef[i] - tv[i]);
    se.push_back(std::sqrt(dv));
  }
  r.h95 = navtest::p95(he);
  r.v95 = navtest::p95(ve);
  r.speed_err95 = navtest::p95(se);
  return r;
}

// The second count of the stored records: within 32 bits, or none.
TEST(NavRun, GpsSecondsOnlyWithinThirtyTwoBits) {
  // Week 3550 gives 2147040000 s, just under the 32-bit limit of 2147483647; week 3551 gives
  // 2147644800 and is refused. Week -3552 falls below the negative limit in the same way.
  struct Case {
    double week, tow;
    bool ok;
    int32_t secs;
  } cases[] = {{2400, 345600.0, true, 2400 * 604800 + 345600},
               {3550, 0.0, true, 3550 * 604800},
               {3551, 0.0, false, 0},
               {-3552, 0.0, false, 0},
               {2400, std::nan(""), false, 0},
               {2400, INFINITY, false, 0}};
  for (const Case& c : cases) {
    // A refused input must leave the output untouched, so -1 has to survive the call.
    int32_t secs = -1;
    EXPECT_EQ(nav_gps_seconds(c.week, c.tow, &secs), c.ok) << c.week << " " << c.tow;
    EXPECT_EQ(secs, c.ok ? c.secs : -1);
  }
}

TEST(NavRun, ColdStartStaticAndMovingMeetTheirGoals) {
  struct Case {
    const char* name;
    double speed, course, bias;
    int fault_sv;
    double fault_m;
  } cases[] = {
      {"static", 0.0, 0.0, 1e-4, 0, 0.0},
      {"20 m/s", 20.0, 35.0, 1e-4, 0, 0.0},
      {"clock 3 ms off", 0.0, 0.0, 3e-3, 0, 0.0},
      {"one SV 150 m off after a minute", 20.0, 200.0, 1e-4, 0, 150.0},
  };
  for (const Case& c : cases) {
    navtest::scenario sc;
    sc.speed = c.speed;
    sc.course_deg = c.course;
    sc.bias0 = c.bias;
    sc.fault_sv = c.fault_sv;
    sc.fault_m = c.fault_m;
    // The fault begins where the error statistics begin, so every epoch with the fault counts
    // towards the goals. A 150 m range error let into the solution would break the 1.5 m limit.
    sc.fault_from_s = 60.0;
    if (c.fault_m != 0.0) {
      // The fault goes to an SV of the sky.
      nav_epoch_work w;
      std::memset(&w, 0, sizeof w);
      double tp[3], tv[3];
      // A separate scenario is run to find a visible SV, so that the one under test is not
      // advanced before its run.
      navtest::scenario probe;
      probe.epoch(0, &w, tp, tv);
      sc.fault_sv = w.ch[2].sv;
    }
    const run_result r = run(sc, 240);
    EXPECT_GE(r.first_fix_s, 0) << c.name;
    EXPECT_LE(r.first_fix_s, 60) << c.name;
    // Even a first fix at the latest permitted 60 s leaves 180 epochs, so some epochs may go
    // without a fix, but not many.
    EXPECT_GT(r.fixes, 150) << c.name;
    EXPECT_LE(r.h95, 1.5) << c.name;
    EXPECT_LE(r.v95, 3.0) << c.name;
    EXPECT_LE(r.speed_err95, 0.2) << c.name;
    std::printf("%s: first fix %.0f s, H95 %.2f m, V95 %.2f m, speed error 95 %.3f m/s\n", c.name,
                r.first_fix_s, r.h95, r.v95, r.speed_err95);
  }
}

}  // namespace

namespace {

TEST(NavRun, EachMeasurementSetAndClockStepIsUsedOnce) {
  ruk_engine_ctx* ctx = Core_Context_Bind();
  ctx->meas->new_set = 1;
  ctx->meas->clock_step_ms = 3;
  ctx->meas->tick = 5000;
  ruk_step_nav_filter(ctx);
  // The step consumes both: a clock step left standing would be applied again at the next call.
  EXPECT_EQ(ctx->meas->new_set, 0);
  EXPECT_EQ(ctx->meas->clock_step_ms, 0);
  const uint32_t prev = ctx->filter->prev_tick;
  EXPECT_EQ(prev, 5000u);
  // The tick moves on without a new set. Had the filter run, prev_tick would follow it to 6000.
  ctx->meas->tick = 6000;
  ruk_step_nav_filter(ctx);  // no new set: the filter does not run
  EXPECT_EQ(ctx->filter->prev_tick, prev);
}

}  // namespace
