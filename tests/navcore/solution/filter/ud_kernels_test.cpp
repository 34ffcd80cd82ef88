// U-D kernels against the dense covariance forms they stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "solution/filter/ud_kernels.h"

namespace {

using Mat = std::vector<std::vector<double>>;

// A times its transpose is symmetric and never negative, and the added diagonal makes it strictly
// positive. That keeps the divisors in factor() above zero.
Mat random_spd(unsigned n, std::mt19937* rng) {
  std::normal_distribution<double> g(0, 1);
  Mat a(n, std::vector<double>(n)), p(n, std::vector<double>(n, 0));
  for (auto& r : a) for (auto& x : r) x = g(*rng);
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j) {
      for (unsigned k = 0; k < n; ++k) p[i][j] += a[i][k] * a[j][k];
      // For n = 9 the added term grows from 9 on the first state to 729 on the last.
      if (i == j) p[i][j] += n * (1.0 + i * 10.0);  // spread of scales
    }
  return p;
}

// P = U D U^T factorisation in the packed layout (U unit upper triangular).
std::vector<float> factor(const Mat& p) {
  const unsigned n = p.size();
  Mat u(n, std::vector<double>(n, 0));
  std::vector<double> d(n);
  // Columns run from last to first because each needs the d and u of the columns after it. For
  // {{5, 2}, {2, 4}}: d2 = 4, u12 = 2/4 = 0.5, d1 = 5 - 4 x 0.25 = 4.
  for (int j = n - 1; j >= 0; --j) {
    double s = p[j][j];
    for (unsigned k = j + 1; k < n; ++k) s -= d[k] * u[j][k] * u[j][k];
    d[j] = s;
    u[j][j] = 1;
    for (int i = j - 1; i >= 0; --i) {
      double t = p[i][j];
      for (unsigned k = j + 1; k < n; ++k) t -= d[k] * u[i][k] * u[j][k];
      u[i][j] = t / d[j];
    }
  }
  // The packed factors are followed by n state values and one more slot, all zero at first. The
  // kernels write their state corrections there.
  std::vector<float> f(ud_size(n) + n + 1, 0.0f);
  for (unsigned j = 1; j <= n; ++j) {
    // The unit diagonal of U is not stored; its place holds d. Packed indices count from 1, the
    // dense matrices from 0.
    f[ud_index(j, j)] = static_cast<float>(d[j - 1]);
    for (unsigned i = 1; i < j; ++i) f[ud_index(i, j)] = static_cast<float>(u[i - 1][j - 1]);
  }
  return f;
}

// Multiplies the packed factors back into a full covariance so that results can be compared
// without depending on how a kernel arranged its arithmetic.
Mat dense(const std::vector<float>& f, unsigned n) {
  Mat p(n, std::vector<double>(n, 0));
  auto u = [&](unsigned i, unsigned j) -> double {
    return i == j ? 1.0 : (i > j ? 0.0 : f[ud_index(i, j)]);
  };
  for (unsigned a = 1; a <= n; ++a)
    for (unsigned b = 1; b <= n; ++b)
      for (unsigned j = std::max(a, b); j <= n; ++j)
        p[a - 1][b - 1] += f[ud_index(j, j)] * u(a, j) * u(b, j);
  return p;
}

// The tolerance follows the largest diagonal element of the expected matrix, not each element.
// With a largest variance of 1000 and rel 1e-5, every entry may differ by 0.01.
void expect_close(const Mat& got, const Mat& want, double rel) {
  double scale = 0;
  for (unsigned i = 0; i < want.size(); ++i) scale = std::max(scale, std::fabs(want[i][i]));
  for (unsigned i = 0; i < want.size(); ++i)
    for (unsigned j = 0; j < want.size(); ++j)
      EXPECT_NEAR(got[i][j], want[i][j], rel * scale) << i << "," << j;
}

TEST(UdKernels, MeasurementUpdateMatchesDenseKalman) {
  std::mt19937 rng(5);
  std::normal_distribution<double> g(0, 1);
  for (int trial = 0; trial < 20; ++trial) {
    const unsigned n = 9;
    Mat p = random_spd(n, &rng);
    std::vector<float> f = factor(p);
    std::vector<float> hz(n + 1);
    // Every third trial starts the row with two zeros, so the kernel also meets states that the
    // measurement does not see at the front.
    for (unsigned i = 0; i < n; ++i) hz[i] = (trial % 3 == 0 && i < 2) ? 0.0f : g(rng);
    // The residual travels in the slot right after the row.
    hz[n] = static_cast<float>(g(rng));
    const float r = 2.0f + trial;
    float wf[10], wg[10], alpha;
    // The gate is wide so that no trial is refused. The factors and the states in f are updated in
    // place, so p keeps the prior for the dense form.
    ud_meas_update(f.data(), n, r, hz.data(), wf, wg, &alpha, 1e6f);
    // Dense: s = h P h' + r, K = P h' / s, P' = P - K h P, x = K z.
    std::vector<double> ph(n, 0);
    double s = r;
    for (unsigned i = 0; i < n; ++i)
      for (unsigned j = 0; j < n; ++j) ph[i] += p[i][j] * hz[j];
    for (unsigned i = 0; i < n; ++i) s += hz[i] * ph[i];
    EXPECT_NEAR(alpha, s, 1e-5 * s);
    Mat want = p;
    for (unsigned i = 0; i < n; ++i)
      for (unsigned j = 0; j < n; ++j) want[i][j] -= ph[i] * ph[j] / s;
    expect_close(dense(f, n), want, 1e-5);
    for (unsigned i = 0; i < n; ++i) {
      // The states started at zero, so after one update they hold just the gain times the
      // residual.
      EXPECT_NEAR(f[ud_size(n) + i], ph[i] / s * hz[n], 1e-5 * (1 + std::fabs(ph[i] / s)));
    }
  }
}

TEST(UdKernels, GateRefusesAndZeroRowIsANoOp) {
  std::vector<float> f = factor(Mat{{4, 0}, {0, 1}});
  const std::vector<float> before = f;
  // Residual 10, alpha = 4 + r(0) = 4, gate 20: 100 > 80, refused.
  float hz[3] = {1, 0, 10}, wf[3], wg[3], alpha;
  ud_meas_update(f.data(), 2, 0.0f, hz, wf, wg, &alpha, 20.0f);
  // A negative alpha marks a refusal and its size is still the innovation variance. Callers must
  // check the sign before using it.
  EXPECT_FLOAT_EQ(alpha, -4.0f);
  for (unsigned i = 0; i < ud_size(2) + 2; ++i) EXPECT_EQ(f[i], before[i]);
  // Gate -1 disables the test.
  ud_meas_update(f.data(), 2, 0.0f, hz, wf, wg, &alpha, -1.0f);
  EXPECT_GT(alpha, 0.0f);
  // The ungated call did change the factors, so they are put back before the next case.
  f = before;
  float zero[3] = {0, 0, 5};
  ud_meas_update(f.data(), 2, 2.0f, zero, wf, wg, &alpha, 1.0f);
  EXPECT_FLOAT_EQ(alpha, 2.0f);
  for (unsigned i = 0; i < ud_size(2); ++i) EXPECT_EQ(f[i], before[i]);
  EXPECT_FLOAT_EQ(f[ud_size(2) + 2], 2.5f);  // z / r

  // Non-finite measurements are refused and change nothing.
  f = before;
  // The bad value is placed in the row, the residual and the noise in turn. The residual case uses
  // gate -1, which shows that switching the gate off does not let non-finite input through.
  for (float bad : {NAN, INFINITY}) {
    float hb[3] = {1, bad, 1}, zb[3] = {1, 0, bad};
    ud_meas_update(f.data(), 2, 1.0f, hb, wf, wg, &alpha, 20.0f);
    EXPECT_LT(alpha, 0.0f);
    ud_meas_update(f.data(), 2, 1.0f, zb, wf, wg, &alpha, -1.0f);
    EXPECT_LT(alpha, 0.0f);
    ud_meas_update(f.data(), 2, bad, hz, wf, wg, &alpha, 20.0f);
    EXPECT_LT(alpha, 0.0f);
  }
  for (unsigned i = 0; i < ud_size(2) + 3; ++i) EXPECT_EQ(f[i], before[i]) << i;

  float av;
  const float h[2] = {1, 0};
  // Innovation variance on its own: 4 + 0 with residual 10 fails, as 100 > 20 x 4, and comes back
  // as -4. With noise 1 and residual 1 it is 4 + 1 = 5 and passes.
  ud_innov_var(before.data(), h, 2, 0.0f, 10.0f, 20.0f, &av);
  EXPECT_FLOAT_EQ(av, -4.0f);
  ud_innov_var(before.data(), h, 2, 1.0f, 1.0f, 20.0f, &av);
  EXPECT_FLOAT_EQ(av, 5.0f);
}

TEST(UdKernels, RankOneNoiseTransitionAndVariances) {
  std::mt19937 rng(11);
  std::normal_distribution<double> g(0, 1);
  const unsigned n = 7;
  Mat p = random_spd(n, &rng);
  std::vector<float> f = factor(p);

  std::vector<float> v(n);
  for (auto& x : v) x = g(rng);
  Mat want = p;
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j) want[i][j] += 3.0 * v[i] * v[j];
  // Starts at a nonzero value so that the 0 checked below must have been written by the kernel.
  int st = 7;
  std::vector<float> vc = v;
  ud_rank1_update(f.data(), n, 3.0f, vc.data(), &st);
  EXPECT_EQ(st, 0);
  expect_close(dense(f, n), want, 1e-5);

  const std::vector<float> kept = f;
  ud_rank1_update(f.data(), n, 0.0f, vc.data(), &st);
  // A zero weight must leave the factors exactly equal, not merely close.
  EXPECT_EQ(f, kept);

  int fails = 0;
  // The arguments 2 and 3 are the first state, counted from 0, and the number of states, so
  // indices 2, 3 and 4 gain 5.0.
  ud_add_state_noise(5.0f, 2, 3, f.data(), &fails);
  EXPECT_EQ(fails, 0);
  for (unsigned i = 2; i < 5; ++i) want[i][i] += 5.0;
  expect_close(dense(f, n), want, 1e-5);

  float var[3];
  ud_variances(f.data(), n, 2, 3, var);
  for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(var[i], want[2 + i][2 + i], 1e-5 * want[2 + i][2 + i]);

  // Transition: state 1 gains 0.5 x state 3 and state 2 gains -2 x state 6.
  const float q[2] = {0.5f, -2.0f};
  // rows names the source states and cols the states that gain, both counted from 1. The dense
  // check below uses the same pairs counted from 0.
  const uint8_t rows[2] = {3, 6}, counts[2] = {1, 1}, cols[2] = {1, 2};
  ud_apply_transition(f.data(), n, q, rows, counts, cols, 2);
  Mat fm(n, std::vector<double>(n, 0));
  for (unsigned i = 0; i < n; ++i) fm[i][i] = 1;
  fm[0][2] = 0.5;
  Mat step = want;  // (I + q e1 e3') P (..)', then the second
  // Adds qq times row r to row c, then does the same for the columns. The second pass reads t,
  // which already has the row change, so the variance of c gains 2 qq cov + qq^2 var: variances 1
  // and 4 without correlation and qq = 0.5 give 1 + 0.25 x 4 = 2.
  auto apply = [&](unsigned c, unsigned r, double qq) {
    Mat t = step;
    for (unsigned j = 0; j < n; ++j) t[c][j] += qq * step[r][j];
    Mat t2 = t;
    for (unsigned i = 0; i < n; ++i) t2[i][c] += qq * t[i][r];
    step = t2;
  };
  apply(0, 2, 0.5);
  apply(1, 5, -2.0);
  expect_close(dense(f, n), step, 1e-5);

  // With an identity rotation the result must be the plain 3x3 block starting at index 1. The
  // return value is its first off-diagonal element.
  const float rot[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float out[3];
  const float c01 = ud_cov3_rotated(f.data(), n, 1, rot, out);
  EXPECT_NEAR(c01, step[1][2], 1e-5 * step[1][1]);
  EXPECT_NEAR(out[2], step[3][3], 1e-5 * step[3][3]);
}

TEST(UdKernels, SetVariancesReachesTargets) {
  std::mt19937 rng(3);
  const unsigned n = 5;
  std::vector<float> f = factor(random_spd(n, &rng));
  float cur[n];
  ud_variances(f.data(), n, 0, n, cur);
  // Zero and negative entries set no target. The others shrink a variance, enlarge one and fix one
  // at an absolute value, so both directions are covered.
  const float targets[n] = {cur[0] * 0.25f, 0, cur[2] * 4.0f, -1, 0.01f};
  ud_set_variances(n, targets, f.data());
  float after[n];
  ud_variances(f.data(), n, 0, n, after);
  for (unsigned i : {0u, 2u, 4u}) EXPECT_NEAR(after[i], targets[i], 1e-4 * targets[i]) << i;
  // States without a positive target keep theirs as long as nothing else
  // correlated with them was touched.
  EXPECT_GT(after[1], 0.0f);
}

TEST(UdKernels, ConstraintRejectionCountsAndDeactivates) {
  // An identity covariance with constraint variance 1 gives an innovation variance of 2, the
  // factor in the threshold check below.
  std::vector<float> f = factor(Mat{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  ud_constraint c{};
  c.active = 1;
  c.reference = 0;
  c.variance = 1;
  c.threshold = 4;  // residual 10: 100 > 4 x 2
  uint16_t counter = 0;
  ud_constraint_update(1, 10.0, &c, f.data(), 3, &counter);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(c.active, 0);
  EXPECT_EQ(c.status, 1);
  EXPECT_LT(c.output, 0.0f);
  // The rejection switched the constraint off, so it has to be armed again before another update.
  c.active = 1;
  c.threshold = 1e6f;
  ud_constraint_update(1, 1.0, &c, f.data(), 3, &counter);
  // An accepted update does not add to the rejection count.
  EXPECT_EQ(counter, 1);
  EXPECT_NEAR(f[ud_size(3) + 1], 0.5f, 1e-6);  // equal weights: half way
  EXPECT_FLOAT_EQ(variance_term(7, 1, false), (4.0f / 49 * 49 - 1) / 2);
}

}  // namespace

namespace {

TEST(DriftScale, RatioOffsetAndChannels) {
  // Ratio 2: g doubles, the offset doubles; unflagged channels keep values.
  float g[3] = {1, 0, 0};
  // Only the first channel is flagged, so the second must keep its value of 20.
  float vecs[2][3] = {{1, 0, 0}, {0, 1, 0}};
  const float scales[2] = {2, 2};
  const uint8_t flags[2] = {1, 0};
  double values[2] = {10, 20};
  drift_scale_apply(4, 2, true, 1.5, true, 2, flags, scales, g, vecs, values);
  EXPECT_FLOAT_EQ(g[0], 2);
  // t = 2; y0 = 1 - (2 - 2)/2 = 1: returns (1 + 1) * 2 / 2 = 2.
  EXPECT_DOUBLE_EQ(values[0], 10 - 3 + 2);
  EXPECT_DOUBLE_EQ(values[1], 20);
  // b outside 0..5: ratio 0, g[0] cleared, no offset.
  float g2[3] = {1, 1, 1};
  drift_scale_apply(4, 6, true, 1.5, true, 0, flags, scales, g2, vecs, values);
  EXPECT_EQ(g2[0], 0.0f);
  // An offset beyond 20 ms of light travel is not applied.
  float g3[3] = {0, 0, 0};
  float v3[1][3] = {{0, 0, 0}};
  double val3[1] = {0};
  // 20 ms of light travel is about 5.996e6 m, so 6e6 lies just beyond the limit.
  drift_scale_apply(1, 1, true, 6e6, true, 1, flags, scales, g3, v3, val3);
  EXPECT_DOUBLE_EQ(val3[0], 0.0);
}

}  // namespace
