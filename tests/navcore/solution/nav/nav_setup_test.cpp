// Epoch set-up stages and the process-noise parameters of the filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/nav/nav_noise.h"
#include "solution/nav/nav_setup.h"

namespace {

// The step comes from the ticks and not from the time of week. A tick equal to or below the stored
// one gives 1 ms, so the position moves by 2 m/s x 0.001 s = 0.002 m.
TEST(NavSetup, TimeStepNeverGoesBackAndTakesTheChipClockAdjustment) {
  nav_pvt p{};
  p.tick = 5000;
  p.vel[0] = 2.0;
  p.clock_drift = 1e-6;
  nav_time_step(5000, 1316, 100.0, 7, 0, &p);  // same tick: one millisecond
  EXPECT_FLOAT_EQ(p.dt, 0.001f);
  EXPECT_DOUBLE_EQ(p.pos[0], 0.002);
  nav_time_step(4000, 1316, 100.0, 7, 0, &p);  // backwards: one millisecond
  EXPECT_FLOAT_EQ(p.dt, 0.001f);
  // Taken after the first two calls, because the clock bias is compared across the third step
  // alone.
  const double before = p.clock_bias;
  // The backward tick 4000 was stored although its step was only 1 ms, so this step is 5001 - 4000
  // = 1001 ms. The bias gains drift x 1.001 s and loses 1 ms for the chip clock adjustment of 1.
  nav_time_step(5001, 1316, 101.0, 7, 1, &p);
  EXPECT_NEAR(p.clock_bias - before, 1e-6 * 1.001 - 0.001, 1e-15);
  EXPECT_EQ(p.prev_tick, 4000u);
}

// Limit 0 zeroes the velocity even after an outage of 10, and so does an outage of 1000 with limit
// 5. At 20 with limit 5 the velocity must only stay nonzero, so it may be reduced; an outage
// within the limit has to leave it exactly as it was.
TEST(NavSetup, VelocityAfterALongOutageOrWithoutCoastLimitIsZero) {
  struct Case { uint32_t limit, outage; bool zero; } cases[] = {
      {5, 1000, true}, {0, 10, true}, {5, 20, false}, {30, 20, false}};
  for (const Case& c : cases) {
    ruk_nav_filter_state f{};
    f.ud[0] = 1.0f;
    nav_pvt p{};
    p.vel[1] = 0.5;
    p.speed3d = 0.5f;
    nav_damp_velocity_after_gap(c.limit, c.outage, &p, &f);
    EXPECT_EQ(p.vel[1] == 0.0, c.zero) << c.limit << " " << c.outage;
    if (c.limit >= c.outage) {
      EXPECT_EQ(p.vel[1], 0.5);
    }
  }
}

// Three calls on one filter state: an unknown position, which initialises by itself; a known one,
// which only counts; and a known one with a reset requested. The order matters, as the counter is
// expected to be 1 after the second call.
TEST(NavSetup, CovarianceInitDiagonalAndAccuracies) {
  ruk_nav_filter_state f{};
  nav_epoch_work w{};
  // No a priori position: re-initialised every epoch.
  EXPECT_EQ(nav_covariance_init(0, 13, 1e-6f, 11, &f, &w), 1);
  float v[NAV_STATES];
  ud_variances(f.ud, NAV_STATES, 0, NAV_STATES, v);
  // Variances are squares of the starting sigmas: 9e10 is 300000², 1e16 is (1e8)² and 1e8 is
  // 10000². The drift sigma is scaled from the 1e-6 argument, about 99.93, for a variance near
  // 9986.
  EXPECT_FLOAT_EQ(v[0], 9e10f);
  EXPECT_FLOAT_EQ(v[2], 1.0f);
  EXPECT_FLOAT_EQ(v[3], 1e16f);
  EXPECT_FLOAT_EQ(v[6], 1e8f);  // mode 13
  EXPECT_NEAR(v[1], std::pow(1e-6 * 99930816.0, 2), 1.0);
  // Known position, no reset: only counted.
  EXPECT_EQ(nav_covariance_init(1, 2, 1e-6f, 11, &f, &w), 0);
  EXPECT_EQ(f.not_reset_counter, 1u);
  // A reset with class 11 gives 3000 for the two time accuracies.
  f.reset_request = 1;
  EXPECT_EQ(nav_covariance_init(1, 2, 1e-6f, 11, &f, &w), 1);
  EXPECT_EQ(w.acc[ACC_CLOCK], 3000.0f);
  EXPECT_EQ(w.acc[ACC_TIME], 3000.0f);
  EXPECT_EQ(w.acc[ACC_3D], kNavMaxAcc);
  ud_variances(f.ud, NAV_STATES, 0, NAV_STATES, v);
  // With the position known the sigmas are far smaller: 200000 for position and 2 for velocity.
  EXPECT_FLOAT_EQ(v[3], 4e10f);
  EXPECT_FLOAT_EQ(v[6], 4.0f);
  // The request is consumed by the initialisation; left set, it would ask for another reset in the
  // next epoch.
  EXPECT_EQ(f.reset_request, 0);
}

// Unit diagonals with zeros elsewhere make the covariance the identity. State 0 grows through
// state 1 just as position state 3 grows through its velocity, while states 2 and 8 have nothing
// feeding them and keep variance 1.
TEST(NavSetup, PropagationCarriesPositionWithVelocity) {
  float ud[NAV_UD] = {};
  for (unsigned j = 1; j <= NAV_STATES; ++j) ud[ud_index(j, j)] = 1.0f;
  nav_propagate_ud(2.0f, ud);
  float v[NAV_STATES];
  ud_variances(ud, NAV_STATES, 0, NAV_STATES, v);
  EXPECT_FLOAT_EQ(v[0], 5.0f);  // 1 + 2^2 x 1
  EXPECT_FLOAT_EQ(v[2], 1.0f);
  EXPECT_FLOAT_EQ(v[3], 5.0f);
  EXPECT_FLOAT_EQ(v[8], 1.0f);
}

// At the equator and longitude 0 the ECEF z axis points north and y points east, so the expected
// NED values can be read straight from vel.
TEST(NavSetup, DerivedQuantitiesAndSmallVelocityHeading) {
  nav_pvt p{};
  p.pos[0] = 6378137.0;  // equator, longitude 0
  p.vel[2] = 1e-4;       // north
  p.vel[1] = 1e-4;       // east
  nav_pvt_derive(&p);
  EXPECT_NEAR(p.llh[0], 0.0, 1e-9);
  EXPECT_NEAR(p.vel_ned[0], 1e-4, 1e-9);
  EXPECT_NEAR(p.vel_ned[1], 1e-4, 1e-9);
  // The two components alone would give 45 degrees, but at a speed of about 1.4e-4 m/s the
  // direction means nothing and the heading is reported as 0.
  EXPECT_EQ(p.heading, 0.0f);
  p.vel[1] = 0.0;
  p.vel[2] = -3.0;  // south
  nav_pvt_derive(&p);
  EXPECT_NEAR(p.heading, 180.0f, 1e-3);
  EXPECT_FLOAT_EQ(p.speed_h, 3.0f);
}

// Every call writes into the same p and cls, so the checks after a call must come before the next
// one.
TEST(NavNoise, ModeParameters) {
  float p[9];
  uint8_t cls = 0;
  nav_mode_noise_params(2, 1, 0, 0, p, &cls);
  EXPECT_FLOAT_EQ(p[4], 0.04f);
  EXPECT_FLOAT_EQ(p[5], 0.02f);  // halved up to mode 4
  EXPECT_FLOAT_EQ(p[6], 0.13f);
  EXPECT_FLOAT_EQ(p[8], 1.0f / 49.0f);
  EXPECT_FLOAT_EQ(p[1], 0.5f);
  EXPECT_EQ(cls, 0);
  nav_mode_noise_params(6, 0, 0, 0, p, &cls);
  EXPECT_FLOAT_EQ(p[1], 0.002f);
  EXPECT_FLOAT_EQ(p[5], 1.0f);
  EXPECT_EQ(cls, 2);
  nav_mode_noise_params(6, 0, 1, 0, p, &cls);  // oscillator mode 1
  EXPECT_FLOAT_EQ(p[2], 0.05f);
  nav_mode_noise_params(1, 0, 0, 3, p, &cls);  // static counter running
  EXPECT_FLOAT_EQ(p[1], 0.5f);
  nav_mode_noise_params(13, 1, 0, 0, p, &cls);
  EXPECT_FLOAT_EQ(p[3], 1e12f);
  EXPECT_FLOAT_EQ(p[4], 1e10f);
}

// A negative interval must leave the factors identical to the byte, hence memcmp; the same input
// with dt = 1 then has to add noise.
TEST(NavNoise, NegativeIntervalAddsNothingAndNoiseGrowsVariances) {
  float ud[NAV_UD] = {};
  for (unsigned j = 1; j <= NAV_STATES; ++j) ud[ud_index(j, j)] = 1.0f;
  float p[9];
  uint8_t cls = 0, reset = 0;
  uint32_t reason = 0;
  nav_mode_noise_params(2, 1, 0, 0, p, &cls);
  nav_pvt pvt{};
  // Elements 0, 4 and 8 are the diagonal, so this is the identity and the NED axes coincide with
  // the state axes. Each variance below can then be tied to one axis.
  for (int i = 0; i < 3; ++i) pvt.ned[i * 4] = 1.0f;
  pvt.time_class = 11;
  pvt.dt = -1.0f;
  float before[NAV_UD];
  std::memcpy(before, ud, sizeof ud);
  const float zero[3] = {0, 0, 0};
  float var[NAV_STATES];
  nav_process_noise(&pvt, p, zero, ud, &reset, &reason, var);
  EXPECT_EQ(std::memcmp(before, ud, sizeof ud), 0);
  pvt.dt = 1.0f;
  EXPECT_EQ(nav_process_noise(&pvt, p, zero, ud, &reset, &reason, var), 1);
  EXPECT_EQ(reset, 0);
  // Only noise is added here: p[4] = 0.04 plus a quarter of p[6] = 0.13 gives 1.0725. Carrying
  // velocity variance into position is nav_propagate_ud's part and would show as a much larger
  // value. The down axis gets p[6] scaled by p[8], or 0.13 / 49.
  EXPECT_NEAR(var[3], 1.0f + 0.04f + 0.13f / 4.0f, 1e-5);  // north position
  EXPECT_NEAR(var[6], 1.0f + 0.13f, 1e-5);                 // north velocity
  EXPECT_NEAR(var[8], 1.0f + 0.13f / 49.0f, 1e-5);         // down velocity
}

// Full covariance of packed U-D factors.
void covariance(const float* ud, double P[NAV_STATES][NAV_STATES]) {
  // The covariance is U D U'. The unit diagonal of U is not stored; those slots of the packed
  // array hold D. ud_index counts from 1, the arrays here from 0.
  double U[NAV_STATES][NAV_STATES] = {}, D[NAV_STATES];
  for (unsigned j = 1; j <= NAV_STATES; ++j) {
    D[j - 1] = ud[ud_index(j, j)];
    U[j - 1][j - 1] = 1.0;
    for (unsigned i = 1; i < j; ++i) U[i - 1][j - 1] = ud[ud_index(i, j)];
  }
  for (int i = 0; i < NAV_STATES; ++i)
    for (int j = 0; j < NAV_STATES; ++j) {
      P[i][j] = 0.0;
      for (int k = 0; k < NAV_STATES; ++k) P[i][j] += U[i][k] * D[k] * U[j][k];
    }
}

// Each case builds factors whose time-tag variance is exactly b, runs the noise step, and compares
// the full covariance before and after. Only element (2,2) may move, and it must reach the
// expected value.
TEST(NavNoise, TimeStateNoiseKeepsTheTimeTagVarianceHonest) {
  struct Case {
    const char* what;
    float b;             // time-tag variance after the updates (ms^2)
    float e;             // the epoch's default time-tag variance (0 unless re-initialised)
    float r;             // applied time-tag correction (ms)
    bool applied, reset;
    float rec_value, rec_var;  // host time record (var 0: none)
    float expect;
  };
  // Worked cases: 16 moves 15 percent of the way to 64, giving 16 + 7.2 = 23.2. A host record of
  // variance 18 caps that at 18. A host value of 40 with variance 1 lifts it to 40² / 9 - 1 =
  // 176.8. A correction of 20 exceeds twice the default sigma of 8, so 20² / 2.25 = 177.8 applies.
  const Case cases[] = {
      {"reset pending", 16, 64, 0, true, true, 0, 0, 16},
      {"correction not applied", 16, 64, 0, false, false, 0, 0, 16},
      {"towards the default", 16, 64, 0, true, false, 0, 0, 16 + 0.15f * 48},
      {"with a residual above 1 ms", 16, 64, 2, true, false, 0, 0, 16 + 0.15f * 48 + 0.08f},
      {"residual beyond twice the default sigma", 16, 64, 20, true, false, 0, 0, 400 / 2.25f},
      {"raised to 4", 2, 4, 0, true, false, 0, 0, 4},
      {"without a default only the floor", 2, 0, 0, true, false, 0, 0, 4},
      {"without a default nothing above 4", 16, 0, 0.5f, true, false, 0, 0, 16},
      {"capped by the host time's variance", 16, 64, 0, true, false, 3, 18, 18},
      {"tiny variance floor", 1e-9f, 1, 0, true, false, 0, 0, 3.5e-9f},
      {"between the bounds", 0.5f, 1, 0, true, false, 0, 0, 0.5f},
      {"host time far from the prediction", 16, 64, 0, true, false, 40, 1, 1600 / 9.0f - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ruk_nav_filter_state f{};
    nav_epoch_work w{};
    // Correlated factors (but for the tiny variance): the noise must touch
    // the time-tag variance only. D3 is chosen so that the variance is b.
    const float off = c.b < 1e-3f ? 0.0f : 0.01f;
    for (unsigned j = 1; j <= NAV_STATES; ++j) {
      f.work_ud[ud_index(j, j)] = 1.0f + j;
      for (unsigned i = 1; i < j; ++i) f.work_ud[ud_index(i, j)] = off * static_cast<float>(i + j);
    }
    // The variance of state 3 is D3 plus the sum of U(3,j)² D(j) over the later states, with D(j)
    // = 1 + j. The term for j = 4 alone is 0.07² x 5 = 0.0245, which would drive D3 negative for b
    // = 1e-9; that case therefore runs without correlation.
    float later = 0.0f;
    for (unsigned j = 4; j <= NAV_STATES; ++j) later += f.work_ud[ud_index(3, j)] * f.work_ud[ud_index(3, j)] * (1.0f + j);
    f.work_ud[ud_index(3, 3)] = c.b - later;
    double P0[NAV_STATES][NAV_STATES], P1[NAV_STATES][NAV_STATES];
    covariance(f.work_ud, P0);
    f.reset_request = c.reset;
    f.corr[2] = c.r;
    w.conv[2] = c.applied;
    w.default_var[2] = c.e;
    w.kind[0].n_used = 6;
    if (c.rec_var > 0.0f) {
      w.con[NC_TIME].active = 1;
      w.con[NC_TIME].source = 1;
      w.con[NC_TIME].value[0] = c.rec_value;
      w.con[NC_TIME].var[0] = c.rec_var;
    }
    nav_time_state_noise(&f, &w);
    covariance(f.work_ud, P1);
    EXPECT_NEAR(P1[2][2], c.expect, 1e-4 * c.expect);
    // Raising D3 alone would also change the covariances of states 1 and 2, because column 3 of U
    // multiplies it. The off-diagonal terms set above make such a spill visible here.
    for (int i = 0; i < NAV_STATES; ++i) {
      for (int j = 0; j < NAV_STATES; ++j) {
        if (i == 2 && j == 2) continue;
        EXPECT_NEAR(P1[i][j], P0[i][j], 1e-4 * (1.0 + std::fabs(P0[i][j])));
      }
    }
  }
}

}  // namespace
