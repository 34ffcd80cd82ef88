// Integrity stages and pseudo-measurements of the navigation filter: the
// jump threshold, clock adjustments against the time class, the kind-count
// gate, the common-mode noise of a receiver clock jump, the height rules and
// the stored-position sigmas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/nav/nav_constraints.h"
#include "solution/nav/nav_integrity.h"

namespace {

// Builds the factors of a diagonal covariance: the zeros above the diagonal mean no correlation,
// so each diagonal element is the state's variance itself. ud_index counts from 1, var from 0.
void diag_ud(float* ud, const float* var) {
  std::memset(ud, 0, NAV_UD * sizeof(float));
  for (unsigned j = 1; j <= NAV_STATES; ++j) ud[ud_index(j, j)] = var[j - 1];
}

// n pseudoranges in use, lines of sight spread over the sky, residuals r.
void fill(nav_epoch_work* w, int n, const float* r) {
  // Azimuth steps by 0.9 rad while elevation cycles through 0.3 to 0.6 rad, which keeps the
  // directions distinct. Each line of sight is a unit vector. Only kind 0 is filled, and r must
  // hold at least n values.
  for (int k = 0; k < n; ++k) {
    nav_kind_block& b = w->kind[0];
    b.in_use[k] = 1;
    b.resid[k] = r[k];
    b.r[k] = 100.0f;
    b.s[k] = 120.0f;
    const float a = 0.9f * k, e = 0.3f + 0.1f * (k % 4);
    w->geo[k].los[0] = std::cos(e) * std::cos(a);
    w->geo[k].los[1] = std::cos(e) * std::sin(a);
    w->geo[k].los[2] = std::sin(e);
    w->ch[k].sv = static_cast<uint8_t>(k + 1);
  }
  w->kind[0].n_used = static_cast<uint8_t>(n);
}

TEST(NavFault, JumpThresholdGrowsWithAgeAndSpeedUpTo200m) {
  // The three results fit 50 m plus age times speed with a cap: 50 + 10 * 5 = 100, 50 + 40 * 5 =
  // 250 held at 200, and 50 at age zero.
  EXPECT_FLOAT_EQ(nav_fault_threshold(10, 5.0f), 100.0f);
  EXPECT_FLOAT_EQ(nav_fault_threshold(40, 5.0f), 200.0f);
  EXPECT_FLOAT_EQ(nav_fault_threshold(0, 2.0f), 50.0f);
}

TEST(NavFault, LowPowerModeOffOnlyClearsTheResult) {
  ruk_nav_filter_state f{};
  nav_epoch_work w{};
  ruk_fix_record fix{};
  ruk_gps_time t{};
  // Set to another result beforehand, so that the return to NAV_FD_NONE is visible. The position
  // and fix type must come through untouched, because detection does not run with the zeroed
  // filter state.
  fix.fault_result = NAV_FD_REPLACED;
  fix.lat = 0.6;
  fix.fix_type = 5;
  nav_fault_detect(&f, &w, &fix, &t);
  EXPECT_EQ(fix.fault_result, static_cast<uint32_t>(NAV_FD_NONE));
  EXPECT_DOUBLE_EQ(fix.lat, 0.6);
  EXPECT_EQ(fix.fix_type, 5u);
}

TEST(NavClockAdjust, AbsorbedWithinTheClassLimitElseReset24) {
  // The size of the adjustment counts, not its sign. At class 6 the limit lies at 450 ms: 449 is
  // absorbed while -450 resets. Class 5 still absorbs 500, and class 11 does not absorb even 1 ms.
  struct Case { int32_t adjust; uint32_t cls; bool reset; } cases[] = {
      {500, 5, false}, {500, 6, true}, {-450, 6, true}, {449, 6, false}, {1, 11, true},
      {70000, 2, false}, {0, 11, false}};
  for (const Case& c : cases) {
    ruk_nav_filter_state f{};
    nav_epoch_work w{};
    w.clock_adjust_ms = c.adjust;
    w.time_class = c.cls;
    nav_clock_adjust(&f, &w);
    EXPECT_EQ(f.reset_request != 0, c.reset) << c.adjust << " at class " << c.cls;
    // A reset also lowers the time class by one, for example from 6 to 5, since the time proved
    // worse than its class claimed. An absorbed adjustment leaves the class alone.
    if (c.reset) {
      EXPECT_EQ(f.reset_reason, 24u);
      EXPECT_EQ(w.time_class, c.cls - 1);
    } else {
      EXPECT_EQ(w.time_class, c.cls);
    }
  }
}

TEST(NavKindCounts, TooFewPseudorangesClearEveryKind) {
  // Three pseudoranges pass with nothing else to help. Two pass only if something else holds the
  // position, and an a priori position counts for that above mode 1 only after a first fix.
  struct Case { int pr; bool apriori, horiz; uint32_t first_fix, mode; bool cleared; } cases[] = {
      {2, true, false, 1, 1, false},   // a priori position, fixed before
      {2, false, false, 1, 1, true},   // no a priori position
      {2, true, false, 0, 2, true},    // no first fix above mode 1
      {2, false, true, 0, 2, false},   // a horizontal pseudo-measurement holds it
      {3, false, false, 0, 2, false},
      {0, true, true, 1, 1, true}};    // below the minimum count
  for (const Case& c : cases) {
    nav_epoch_work w{};
    const float r[4] = {};
    fill(&w, c.pr, r);
    // The second kind has measurements of its own, yet a shortage of pseudoranges must take them
    // out as well.
    for (int k = 0; k < 4; ++k) w.kind[1].in_use[k] = 1;
    nav_kind_counts_gate(c.apriori, c.mode, 1, c.horiz, c.first_fix, &w);
    EXPECT_EQ(w.kind[0].n_used == 0 && w.kind[1].n_used == 0, c.cleared) << c.pr << c.apriori << c.horiz;
  }
}

TEST(NavNoiseAdapt, CommonModeJumpGoesIntoTheClockBiasOnly) {
  ruk_nav_filter_state f{};
  nav_epoch_work w{};
  f.reset_counter = 1;
  f.autonomous = 1;
  const float var[NAV_STATES] = {100, 1, 1, 25, 25, 25, 1, 1, 1};
  diag_ud(f.ud, var);
  // A 1 ms jump on eight channels, a few metres of noise.
  float r[8];
  // 299792.458 m is the distance light travels in 1 ms. The added term runs through -1, 0 and 1 m,
  // so the residuals agree apart from small noise.
  for (int k = 0; k < 8; ++k) r[k] = 299792.458f + (k % 3) - 1.0f;
  fill(&w, 8, r);
  w.time_class = 10;
  nav_innovation_noise_adapt(5, 5, &f, &w);
  float out[NAV_STATES];
  ud_variances(f.ud, NAV_STATES, 0, NAV_STATES, out);
  // The square of the 300 km jump is about 9e10 m^2, so the bias variance has to grow to that
  // order from 100. The position variances stay at 25: a jump common to all ranges says nothing
  // about position.
  EXPECT_GT(out[0], 1e10f);
  for (int i = 3; i < 6; ++i) EXPECT_FLOAT_EQ(out[i], 25.0f) << i;
  EXPECT_EQ(f.reset_request, 0);
  // Explaining the jump as clock error clears the counter, which started at 1, and no reset is
  // requested.
  EXPECT_EQ(f.reset_counter, 0u);
  // One outlier among consistent ranges adds nothing and counts on.
  ruk_nav_filter_state g{};
  nav_epoch_work v{};
  g.reset_counter = 1;
  g.autonomous = 1;
  diag_ud(g.ud, var);
  // Only the fifth range is off, by 150 m; the others lie between -2 and 3. That is not a common
  // shift, so no variance may change, and the counter goes from 1 to 2.
  float q[8] = {1, -2, 0, 3, 150, -1, 2, 0};
  fill(&v, 8, q);
  nav_innovation_noise_adapt(5, 5, &g, &v);
  ud_variances(g.ud, NAV_STATES, 0, NAV_STATES, out);
  for (int i = 0; i < NAV_STATES; ++i) EXPECT_FLOAT_EQ(out[i], var[i]) << i;
  EXPECT_EQ(g.reset_counter, 2u);
}

TEST(NavHeight, CoarseCounterRulesGive150mWithVariance100) {
  // Only the values 31 and 1 set the height here, and only with three pseudoranges: a fourth turns
  // the rule off, as does a counter of 2.
  struct Case { uint16_t coarse; int used; bool on; } cases[] = {{31, 3, true}, {1, 3, true}, {31, 4, false},
                                                                 {2, 3, false}};
  for (const Case& c : cases) {
    ruk_nav_filter_state f{};
    nav_epoch_work w{};
    const float r[4] = {};
    fill(&w, c.used, r);
    // These three settings are the same in every row, so the counter and the number of ranges
    // alone decide the outcome.
    f.height_ref_sigma = 2000.0f;
    f.first_fix_tick = 1;
    w.time_class = 11;
    nav_constraint out;
    const int on = nav_height_constraint(&f, &w, c.coarse, 0, &out);
    // A coarse counter that does not set the height turns the others off.
    EXPECT_EQ(on != 0, c.on) << c.coarse << "/" << c.used;
    if (c.on) {
      EXPECT_DOUBLE_EQ(out.value[0], 150.0);
      EXPECT_FLOAT_EQ(out.var[0], 100.0f);
      EXPECT_FLOAT_EQ(out.gate, 100.0f);
      EXPECT_EQ(out.source, 2u);
    }
  }
}

TEST(NavHeight, HighDynamicsHasNoHeightPseudoMeasurement) {
  ruk_nav_filter_state f{};
  nav_epoch_work w{};
  f.dyn_mode = 5;
  nav_constraint out;
  // 31 is a counter value that yields 150 m in the test above. Dynamics mode 5 has to win over it.
  EXPECT_EQ(nav_height_constraint(&f, &w, 31, 0, &out), 0);
}

TEST(NavConstraints, StoredPositionSigmasByAge) {
  // Below an hour the sigmas grow with age, from 200 and 1000 up to 1200 and 30000. From an hour
  // on they depend on the ephemerides: with four, those values hold at 3600 s, and at 7200 s only
  // if the flag is set. Three ephemerides give the wide pair even with the flag.
  struct Case { int32_t age; int eph; bool has; float v, h; } cases[] = {
      {3599, 0, false, 1199.0f, 29971.0f}, {0, 0, false, 200.0f, 1000.0f},
      {3600, 4, false, 1200.0f, 30000.0f}, {7200, 4, false, 4000.0f, 200000.0f},
      {7200, 4, true, 1200.0f, 30000.0f},  {3600, 3, true, 4000.0f, 200000.0f}};
  for (const Case& c : cases) {
    float v = 0, h = 0;
    nav_stored_position_sigmas(c.age, c.eph, c.has, &v, &h);
    EXPECT_FLOAT_EQ(v, c.v) << c.age;
    EXPECT_FLOAT_EQ(h, c.h) << c.age;
  }
}

TEST(NavConstraints, ClassZeroRecordsAreNeverInflated) {
  ruk_nav_filter_state f{};
  nav_epoch_work w{};
  const float var[NAV_STATES] = {100, 1, 1, 1e6f, 1e6f, 1e6f, 1, 1, 1};
  diag_ud(f.work_ud, var);
  for (int i = 0; i < NAV_STATES; ++i) w.default_var[i] = var[i];
  w.pvt.ned[0] = w.pvt.ned[4] = w.pvt.ned[8] = 1.0f;
  // Class 0, with a variance far below the filter's 1e6, would be an obvious candidate for
  // inflation. The bias record beside it has class 2 and shows that inflation does run: 10 * 900 =
  // 9000.
  w.con[NC_HEIGHT] = nav_constraint{1, 2, 0, 0, {10.0, 0}, {100.0f, 0, 0}, {}, 25.0f, 0};
  w.con[NC_BIAS] = nav_constraint{1, 1, 2, 0, {0, 0}, {10.0f, 0, 0}, {}, 16.0f, 0};
  nav_inflate_constraint_variances(&f, &w);
  EXPECT_FLOAT_EQ(w.con[NC_HEIGHT].var[0], 100.0f);
  EXPECT_FLOAT_EQ(w.con[NC_BIAS].var[0], 9000.0f);  // class 2 below 1.5 v: x 900
}

TEST(NavConstraints, CrossTrackDampingKeepsTheAlongTrackSpeed) {
  nav_epoch_work w{};
  // An identity rotation makes north, east, down equal to the earth-fixed axes, so vel[1] can be
  // compared directly with the east speed.
  w.pvt.ned[0] = w.pvt.ned[4] = w.pvt.ned[8] = 1.0f;
  w.pvt.vel_ned[0] = 1.0;
  w.pvt.vel_ned[1] = 0.5;
  // Course 0 is north: the 1.0 m/s along it is kept, and the 0.5 m/s across it is cut to a tenth.
  nav_damp_cross_track(0.0f, &w);
  EXPECT_NEAR(w.pvt.vel_ned[0], 1.0, 1e-9);
  EXPECT_NEAR(w.pvt.vel_ned[1], 0.05, 1e-9);
  EXPECT_NEAR(w.pvt.vel[1], 0.05, 1e-9);
}

}  // namespace
