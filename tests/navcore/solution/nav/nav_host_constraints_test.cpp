// The host's position and time aids of the assistance store as the filter's
// pseudo-measurements: a position aid makes the horizontal and height
// records (source 1) and seeds a solution without a position; an expired
// aid gives nothing; a time aid makes the time and clock bias records,
// except at the ends of the week; a fresh calibrated clock drift makes the
// drift record.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "satdata/assist/assist_store.h"
#include "satdata/nvrec.h"
#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/nav/nav_constraints.h"
#include "solution/nav/nav_setup.h"

namespace {

constexpr double kDeg = M_PI / 180.0;

struct Epoch {
  std::unique_ptr<nav_epoch_work> w{new nav_epoch_work{}};
  std::unique_ptr<ruk_nav_filter_state> f{new ruk_nav_filter_state{}};
  Epoch(uint32_t tick, double tow) {
    w->tick = tick;
    w->week = 1316;
    w->tow = tow;
    w->time_class = 4;
    w->pvt.tow = tow;
    w->pvt.pos[2] = 6356752.0;  // the pole: no position yet
    nav_pvt_derive(&w->pvt);
    w->acc[ACC_H] = w->acc[ACC_D] = 9999000.0f;
  }
};

void hold_position(uint32_t tick, uint8_t kind) {
  assist_store_clear();
  assist_store* s = assist_store_get();
  s->pos[0] = 35.6 * kDeg;
  s->pos[1] = 139.7 * kDeg;
  s->pos[2] = 40.0;
  s->pos_hvar = 1e6f;  // below the floor of 6.4e7
  s->pos_vvar = 100.0f;
  s->pos_tick = tick;
  s->pos_kind = kind;
  s->pos_valid = 1;
}

TEST(NavHostConstraints, PositionAidMakesSourceOneRecordsAndSeedsTheSolution) {
  Core_Context_Bind();
  nvrec_invalidate_all();
  hold_position(10000, 0);
  Epoch e(12000, 300000.0);
  nav_build_position_constraints(nullptr, e.w->tick, nullptr, e.w.get(), e.f.get());
  const nav_constraint& hz = e.w->con[NC_HORIZ];
  const nav_constraint& ht = e.w->con[NC_HEIGHT];
  ASSERT_EQ(hz.active, 1);
  EXPECT_EQ(hz.source, 1u);
  EXPECT_EQ(hz.cls, 0u);
  EXPECT_EQ(hz.tick, 10000u);
  EXPECT_DOUBLE_EQ(hz.value[0], 35.6 * kDeg);
  EXPECT_GE(hz.var[0], 6.4e7f);  // the floor, grown with the 2 s age
  ASSERT_EQ(ht.active, 1);
  EXPECT_GE(ht.var[0], 2.5e5f);
  // The solution now starts from the host position instead of the pole.
  EXPECT_EQ(e.w->pos_held, 1);
  EXPECT_NEAR(e.w->pvt.llh[0], 35.6 * kDeg, 1e-9);
  EXPECT_NEAR(e.w->pvt.llh[1], 139.7 * kDeg, 1e-9);
}

TEST(NavHostConstraints, ExpiredPositionAidGivesNoRecord) {
  Core_Context_Bind();
  nvrec_invalidate_all();
  struct Case {
    uint8_t kind;
    uint32_t age_ms;
    bool used;
  } const cases[] = {{1, 50000, true}, {1, 121000, false}, {2, 60000, true}, {2, 61000, false}};
  for (const Case& c : cases) {
    hold_position(10000, c.kind);
    Epoch e(10000 + c.age_ms, 300000.0);
    e.f->dyn_mode = 2;
    nav_build_position_constraints(nullptr, e.w->tick, nullptr, e.w.get(), e.f.get());
    EXPECT_EQ(e.w->con[NC_HORIZ].active != 0 && e.w->con[NC_HORIZ].source == 1, c.used)
        << "kind " << int(c.kind) << " age " << c.age_ms;
  }
}

TEST(NavHostConstraints, TimeAidMakesTimeAndBiasRecordsExceptAtTheWeekEnds) {
  Core_Context_Bind();
  for (double tow : {300000.0, 3.0, 604797.0}) {
    assist_store_clear();
    assist_store* s = assist_store_get();
    s->time_valid = 1;
    s->time_tick = 5000;
    s->time_week = 1316;
    s->time_tow = tow + 0.25;  // 250 ms ahead of the solution
    s->time_variance = 0.01f;
    s->time_quality = 1;
    Epoch e(5000, tow);
    nav_build_time_constraints(e.w->tick, e.w.get(), e.f.get());
    const nav_constraint& t = e.w->con[NC_TIME];
    const nav_constraint& b = e.w->con[NC_BIAS];
    if (tow != 300000.0) {
      EXPECT_EQ(t.active, 0) << tow;
      EXPECT_EQ(b.active, 0) << tow;
      continue;
    }
    ASSERT_EQ(t.active, 1);
    EXPECT_EQ(t.source, 1u);
    EXPECT_DOUBLE_EQ(t.value[0], 250.0);
    EXPECT_FLOAT_EQ(t.var[0], 0.01f * 1.44f * 1e6f);
    EXPECT_FLOAT_EQ(t.gate, 36.0f);
    // Time class 4 (at most 8): the clock bias record too.
    ASSERT_EQ(b.active, 1);
    EXPECT_NEAR(b.value[0], 0.0, 1e-3);
    EXPECT_FLOAT_EQ(b.gate, 16.0f);
  }
}

TEST(NavHostConstraints, TimeAidAboveTheClassLimitIsNotUsed) {
  Core_Context_Bind();
  assist_store_clear();
  assist_store* s = assist_store_get();
  s->time_valid = 1;
  s->time_tick = 5000;
  s->time_week = 1316;
  s->time_tow = 300000.0;
  s->time_variance = 1.0f;  // 1.44 s^2 after scaling, above class 5's 1 s^2
  Epoch e(5000, 300000.0);
  e.w->time_class = 5;
  nav_build_time_constraints(e.w->tick, e.w.get(), e.f.get());
  EXPECT_EQ(e.w->con[NC_TIME].active, 0);
  e.w->time_class = 4;  // limit 9 s^2
  nav_build_time_constraints(e.w->tick, e.w.get(), e.f.get());
  EXPECT_EQ(e.w->con[NC_TIME].active, 1);
}

TEST(NavHostConstraints, CalibratedDriftMakesTheDriftRecordAndPullsTheDriftWhileFresh) {
  Core_Context_Bind();
  nvrec_invalidate_all();
  struct Case {
    uint32_t age_ms;
    bool used;
  } const cases[] = {{0, true}, {60000, true}, {60001, false}};
  for (const Case& c : cases) {
    assist_store_clear();
    assist_store* s = assist_store_get();
    s->drift_calibrated = 1;
    s->drift_tick = 20000;
    s->drift = 2e-7;  // 59.96 m/s
    s->drift_var_factor = 1e-18f;
    s->drift_status = 2;
    Epoch e(20000 + c.age_ms, 300000.0);
    e.w->pvt.clock_drift = 1e-7;
    nav_build_position_constraints(nullptr, e.w->tick, nullptr, e.w.get(), e.f.get());
    const nav_constraint& d = e.w->con[NC_DRIFT];
    ASSERT_EQ(d.active != 0, c.used) << c.age_ms;
    // Past its minute the store forgets the calibration.
    EXPECT_EQ(s->drift_calibrated != 0, c.used) << c.age_ms;
    if (!c.used) continue;
    EXPECT_EQ(d.source, 1u);
    EXPECT_EQ(d.cls, 2u);
    EXPECT_EQ(d.tick, 20000u);
    EXPECT_DOUBLE_EQ(d.value[0], 2e-7 * 299792458.0);
    EXPECT_NEAR(d.var[0], (1e-18 + 1.1111111e-15) * 8.9875515e16, 1e-3);
    EXPECT_FLOAT_EQ(d.gate, 16.0f);
    // Applied against a loose drift state, the correction moves the
    // solution's drift (100 ns/s) to the calibrated one (200 ns/s).
    for (unsigned j = 1; j <= NAV_STATES; ++j) e.f->work_ud[ud_index(j, j)] = 1e4f;
    nav_apply_constraints(e.f.get(), e.w.get());
    EXPECT_EQ(d.applied, 1);
    const float x1 = e.f->work_ud[NAV_UD + 1];
    EXPECT_NEAR(e.w->pvt.clock_drift - x1 / 299792458.0, 2e-7, 1e-9);
  }
}

}  // namespace
