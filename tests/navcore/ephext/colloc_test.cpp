// The collocation integrator against two-body motion (a central-term force
// model of the test's own), its nodes and limits, the two-position mode and
// the variational equations against finite differences.
#include "ephext/colloc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "central_force.h"
#include "ephext/twobody.h"
#include "ephext/vecmat.h"

namespace {

// Runs the collocation integrator with a purely central force, for which the exact orbit is known
// from Kepler elements. A step turns a start state into polynomials in tau, eval() reads position
// and velocity from them, and the result is compared with kepler() or with neighbouring runs. The
// force function, its call counter and its push are global, so the fixture installs the function
// before each test and removes it after, and a test that changes the counter or push sets it
// itself. Times passed to the integrator are in days, while the returned h is in seconds.
class HrzColloc : public ::testing::Test {
 protected:
  void SetUp() override { hrz_colloc_set_force(central_force); }
  void TearDown() override { hrz_colloc_set_force(nullptr); }
  hrz_force_options o_;
};

// A GPS-like orbit: with this semi-major axis one revolution takes about 43080 s, so a two-hour
// step covers a sixth of it.
const double kA = 26.56e6, kE = 0.005, kI = 0.96, kNode = 0.8, kArgp = 0.3;

void kepler(double t_seconds, double r[3], double v[3]) {
  // The same 1000 s is added for each call, so only differences between the times passed in matter
  // to the tests.
  hrz_elements_to_state(kHrzGm, kA, kE, kI, kNode, kArgp, t_seconds + 1000.0, r, v);
}

// Position and velocity of the polynomials at tau.
void eval(const double (*coef)[12], double h, double tau, double r[3], double v[3]) {
  for (int m = 0; m < 3; ++m) {
    double p = 0, d = 0;
    for (int j = 10; j >= 0; --j) p = p * tau + coef[m][j];
    // Horner's scheme for the derivative, which stops at j = 1 because the constant term drops
    // out. It is taken by tau, so the division by h below makes it a velocity, also for a negative
    // h.
    for (int j = 10; j >= 1; --j) d = d * tau + j * coef[m][j];
    r[m] = p;
    v[m] = d / h;
  }
}

TEST_F(HrzColloc, NodesAndLimits) {
  double nodes[10], width;
  hrz_colloc_nodes(9, nodes, 0.0, 1.0, &width);
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(nodes[i], i / 8.0);
  // Nine nodes are asked for, and the tenth place is set to 0.
  EXPECT_EQ(nodes[9], 0.0);
  hrz_colloc_nodes(9, nodes, -0.5, 0.5, &width);
  EXPECT_EQ(nodes[4], 0.0);
  EXPECT_EQ(nodes[0], -0.5);
  EXPECT_EQ(width, 1.0);
  double s[6] = {kA, 0, 0, 3874, 0, 0}, coef[3][12], var[540], t, h, err;
  g_central_calls = 0;
  hrz_colloc_set_force(central_force);
  // Order 12 is refused with 30 and mode 2 with 31, both before the force is evaluated even once.
  EXPECT_EQ(hrz_colloc_integrate(0, 0, 1.0 / 12, s, 12, 0, nullptr, nullptr, &o_, &t, &h, coef, var,
                                 &err, nullptr),
            30);
  EXPECT_EQ(hrz_colloc_integrate(2, 0, 1.0 / 12, s, 10, 0, nullptr, nullptr, &o_, &t, &h, coef, var,
                                 &err, nullptr),
            31);
  EXPECT_EQ(g_central_calls, 0);
}

// One-hour steps: c = 10 keeps 7 days of a GPS-like orbit within 1 mm. (With
// the drivers' two-hour steps the same orbit drifts by about 0.5 m in 7 days.)
TEST_F(HrzColloc, SevenDaysOfKeplerWithinAMillimetre) {
  double r[3], v[3];
  kepler(0, r, v);
  // The state is interleaved by axis: position and velocity of x, then of y, then of z. The loop
  // below refills it in the same order.
  double s[6] = {r[0], v[0], r[1], v[1], r[2], v[2]};
  double coef[3][12], var[540], t_ref, h, err = -1;
  // A sentinel: with no variational columns requested, var must be left as it was.
  var[0] = 12345;
  g_central_calls = 0;
  hrz_colloc_set_force(central_force);
  const double step = 1.0 / 24;
  for (int k = 0; k < 168; ++k) {
    ASSERT_EQ(hrz_colloc_integrate(0, k * step, (k + 1) * step, s, 10, 0, nullptr, nullptr, &o_,
                                   &t_ref, &h, coef, var, &err, nullptr),
              0);
    EXPECT_DOUBLE_EQ(t_ref, k * step);
    EXPECT_NEAR(h, 3600.0, 1e-9);
    // tau = 1 is the end of the step, and the state there starts the next one, so errors build up
    // over the 168 steps.
    eval(coef, h, 1.0, r, v);
    for (int m = 0; m < 3; ++m) {
      s[2 * m] = r[m];
      s[2 * m + 1] = v[m];
    }
  }
  EXPECT_EQ(g_central_calls, 168 * 9);  // one force call per node
  EXPECT_EQ(var[0], 12345.0);           // e = 0: untouched
  EXPECT_LT(err, 1e-3);
  double rk[3], vk[3];
  kepler(7 * 86400.0, rk, vk);
  double d2 = 0;
  for (int m = 0; m < 3; ++m) d2 += (r[m] - rk[m]) * (r[m] - rk[m]);
  EXPECT_LT(std::sqrt(d2), 1e-3);
}

TEST_F(HrzColloc, BackwardStep) {
  double r[3], v[3];
  kepler(7200.0, r, v);
  double s[6] = {r[0], v[0], r[1], v[1], r[2], v[2]}, coef[3][12], var[540], t, h, err;
  ASSERT_EQ(hrz_colloc_integrate(0, 1.0 / 12, 0.0, s, 10, 0, nullptr, nullptr, &o_, &t, &h, coef,
                                 var, &err, nullptr),
            0);
  // h keeps the sign of the direction, so tau = 1 is the earlier end, at time 0.
  EXPECT_DOUBLE_EQ(h, -7200.0);
  eval(coef, h, 1.0, r, v);
  double rk[3], vk[3];
  kepler(0.0, rk, vk);
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(r[m], rk[m], 0.01);  // one 2-hour step
}

TEST_F(HrzColloc, TwoPositionMode) {
  double r0[3], v0[3], r1[3], v1[3], rm[3], vm[3];
  kepler(0.0, r0, v0);
  kepler(7200.0, r1, v1);
  kepler(3600.0, rm, vm);
  // In mode 1 the places that otherwise hold velocities take the position at the end of the step,
  // axis by axis.
  const double s[6] = {r0[0], r1[0], r0[1], r1[1], r0[2], r1[2]};
  double coef[3][12], var[540], t_ref, h, err;
  g_central_calls = 0;
  hrz_colloc_set_force(central_force);
  // The start at day 10 is arbitrary, because the central force ignores the time it is given.
  ASSERT_EQ(hrz_colloc_integrate(1, 10.0, 10.0 + 1.0 / 12, s, 10, 0, nullptr, nullptr, &o_, &t_ref,
                                 &h, coef, var, &err, nullptr),
            0);
  // The reference is the middle of the interval in this mode, so tau runs from -0.5 to 0.5 and tau
  // = 0 is the orbit at 3600 s.
  EXPECT_DOUBLE_EQ(t_ref, 10.0 + 1.0 / 24);
  // 29 calls in all, against 9 for a step from position and velocity.
  EXPECT_EQ(g_central_calls, 2 + 3 * 9);
  double r[3], v[3];
  eval(coef, h, 0.0, r, v);
  for (int m = 0; m < 3; ++m) {
    EXPECT_NEAR(r[m], rm[m], 0.01);
    EXPECT_NEAR(v[m], vm[m], 1e-5);
  }
  eval(coef, h, 0.5, r, v);
  // The end position was given, so it must be met almost exactly; the middle follows from the
  // dynamics and gets 1 cm.
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(r[m], r1[m], 1e-6);
}

TEST_F(HrzColloc, VariationalEquationsMatchFiniteDifferences) {
  double r[3], v[3];
  kepler(0, r, v);
  const double s[6] = {r[0], v[0], r[1], v[1], r[2], v[2]};
  // Columns: x0, y0, z0, vx0, vy0, vz0 and one empirical acceleration along x.
  const int e = 7;
  const int32_t kinds[7] = {1, 2, 3, 4, 5, 6, 7};
  // First 3 position partials for each of the 7 columns, then 3 velocity partials for each, hence
  // the offset 21. The seventh column stays zero, since an acceleration changes nothing at the
  // start.
  double init[42] = {};
  for (int k = 0; k < 3; ++k) {
    init[3 * k + k] = 1.0;             // position partials of the position columns
    init[21 + 3 * (3 + k) + k] = 1.0;  // velocity partials of the velocity columns
  }
  double coef[3][12], var[540], t, h, err;
  ASSERT_EQ(hrz_colloc_integrate(0, 0, 1.0 / 12, s, 10, e, kinds, init, &o_, &t, &h, coef, var,
                                 &err, nullptr),
            0);
  // d position(tau = 1) / d column, from the variational polynomials.
  auto var_at_end = [&](int k, int m) {
    double sum = 0;
    // At tau = 1 the powers are all 1, so the polynomial is the plain sum of its coefficients. var
    // is ordered by power, then column, then axis; with 7 columns the last index is 10 * 21 + 20 =
    // 230.
    for (int j = 0; j <= 10; ++j) sum += var[j * 3 * e + 3 * k + m];
    return sum;
  };
  const double steps[6] = {1.0, 1.0, 1.0, 1e-3, 1e-3, 1e-3};
  for (int k = 0; k < 6; ++k) {
    double lo[6], hi[6];
    std::memcpy(lo, s, sizeof lo);
    std::memcpy(hi, s, sizeof hi);
    // Maps a column to the interleaved state: column 1 (y) is s[2], column 4 (vy) is s[3].
    const int idx = k < 3 ? 2 * k : 2 * (k - 3) + 1;
    lo[idx] -= steps[k];
    hi[idx] += steps[k];
    double cl[3][12], ch[3][12], rl[3], vl[3], rh[3], vh[3];
    // The offset 300 lies beyond the 231 values in use, so these runs cannot disturb the partials
    // under test.
    ASSERT_EQ(hrz_colloc_integrate(0, 0, 1.0 / 12, lo, 10, 0, nullptr, nullptr, &o_, &t, &h, cl,
                                   var + 300, &err, nullptr),
              0);
    ASSERT_EQ(hrz_colloc_integrate(0, 0, 1.0 / 12, hi, 10, 0, nullptr, nullptr, &o_, &t, &h, ch,
                                   var + 300, &err, nullptr),
              0);
    eval(cl, h, 1.0, rl, vl);
    eval(ch, h, 1.0, rh, vh);
    for (int m = 0; m < 3; ++m) {
      const double fd = (rh[m] - rl[m]) / (2 * steps[k]);
      // A velocity partial grows to about the step length, 7200 s, so its tolerance is scaled by
      // that.
      EXPECT_NEAR(var_at_end(k, m), fd, 1e-4 * (k < 3 ? 1.0 : 7200.0)) << k << " " << m;
    }
  }
  // The empirical column against steps with +-1e-7 m/s^2 along x.
  double cl[3][12], ch[3][12], rl[3], vl[3], rh[3], vh[3];
  g_central_push = -1e-7;
  ASSERT_EQ(hrz_colloc_integrate(0, 0, 1.0 / 12, s, 10, 0, nullptr, nullptr, &o_, &t, &h, cl,
                                 var + 300, &err, nullptr),
            0);
  g_central_push = 1e-7;
  ASSERT_EQ(hrz_colloc_integrate(0, 0, 1.0 / 12, s, 10, 0, nullptr, nullptr, &o_, &t, &h, ch,
                                 var + 300, &err, nullptr),
            0);
  // The push is global and would otherwise act on later runs of the force.
  g_central_push = 0.0;
  eval(cl, h, 1.0, rl, vl);
  eval(ch, h, 1.0, rh, vh);
  // One unit of the column is 1e-7 m/s^2 and the two runs are two units apart, hence the division
  // by 2.
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(var_at_end(6, m), (rh[m] - rl[m]) / 2, 1e-3) << m;
  // 0.5 * 1e-7 * 7200^2 = 2.592 m is the path without gravity; the 0.3 m allows for the change in
  // attraction along the shifted orbit.
  EXPECT_NEAR(var_at_end(6, 0), 0.5 * 1e-7 * 7200 * 7200, 0.3);  // about half a t^2
}

}  // namespace
