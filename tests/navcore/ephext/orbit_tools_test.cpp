// Pair selection, projection and the Keplerian partials against finite
// differences of the two-body state.
#include "ephext/orbit_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ephext/twobody.h"
#include "ephext/vecmat.h"

namespace {

// Tests three independent orbit helpers with inputs whose answers are known by construction. Pair
// selection gets synthetic samples whose coordinates encode their own time, so the output reveals
// which samples were chosen. Projection is applied to the position itself, and the Keplerian
// partials are compared with central differences of a state built by reference_state from
// hrz_elements_to_state. Times in this struct are minutes after MJD 55000; they mean something
// only when count is 1, so tests expecting no pair read count alone.
struct Pair {
  int count;
  double first, second;
};

Pair pairs(const std::vector<double>& minutes, double span_hours, int sv = 5) {
  std::vector<double> ep, x, y, z;
  for (double m : minutes) {
    ep.push_back(55000.0 + m / 1440);
    x.push_back(m);
    y.push_back(-m);
    z.push_back(2 * m);
  }
  const double* xyz[3] = {x.data(), y.data(), z.data()};
  // The list holds the requested satellites, while the samples belong to satellite 5; any other sv
  // leaves 5 out of the list and must yield no pair.
  const int list[3] = {2, sv, 9};
  int count = -1, out_sv = 0;
  double out_ep[2] = {0, 0}, out_pos[6] = {};
  const int rc = hrz_select_position_pairs(3, list, int(ep.size()), span_hours, 5, ep.data(), xyz,
                                           &count, &out_sv, out_ep, out_pos);
  EXPECT_EQ(rc, count);
  if (count == 1) {
    EXPECT_EQ(out_sv, 5);
    // Exact equality works because the first sample chosen in these tests is minute 0. For other
    // minutes, the rounding of 55000 + m / 1440 could break it.
    EXPECT_EQ(out_pos[0], (out_ep[0] - 55000.0) * 1440);  // x of the first
    // Positions are stored by axis, first then second sample: x1, x2, y1, y2, z1, z2. Index 1 is
    // thus the second x, and z = 2x by construction.
    EXPECT_EQ(out_pos[5], 2 * out_pos[1]);                // z of the second
  }
  return Pair{count, (out_ep[0] - 55000.0) * 1440, (out_ep[1] - 55000.0) * 1440};
}

TEST(HrzOrbitTools, PositionPairs) {
  std::vector<double> quarter;
  for (int k = 0; k < 12; ++k) quarter.push_back(15.0 * k);
  Pair p = pairs(quarter, 2.0);
  EXPECT_EQ(p.count, 1);
  EXPECT_NEAR(p.first, 0, 1e-6);
  EXPECT_NEAR(p.second, 60, 1e-6);
  // Gaps of four hours are too long for a 2-hour span, so no pair results.
  EXPECT_EQ(pairs({0, 240, 480, 720}, 2.0).count, 0);
  p = pairs({0, 150, 180}, 2.0);
  EXPECT_EQ(p.count, 1);
  // With nothing nearer than 150 minutes that sample is accepted, although the quarter-hour series
  // above gave the one at 60.
  EXPECT_NEAR(p.second, 150, 1e-6);
  p = pairs(quarter, 0.5);  // threshold 25.5 minutes
  // The sample at 30 minutes is beyond the threshold, which leaves the one at 15.
  EXPECT_NEAR(p.second, 15, 1e-6);
  EXPECT_EQ(pairs(quarter, 2.0, 6).count, 0);  // satellite not requested
}

TEST(HrzOrbitTools, Projection) {
  const double r[3] = {7e6, 1e6, -2e6}, v[3] = {100, 7000, 1500};
  double out[3];
  hrz_project_rvn(r, r, v, out);
  EXPECT_NEAR(out[0], std::sqrt(hrz_dot3(r, r)), 1e-6);
  // The velocity axis is not perpendicular to the radial one here: r.v = 4.7e9 and |v| = 7160 give
  // about 656 km along v, in addition to the full |r| along the radius.
  EXPECT_NEAR(out[1], hrz_dot3(r, v) / std::sqrt(hrz_dot3(v, v)), 1e-6);
  // The third axis is normal to the orbit plane, and r lies in that plane.
  EXPECT_NEAR(out[2], 0.0, 1e-6);
}

// Two-body state at t of (a, e, i, node, argp, u_ref) through the existing
// element conversion, t_p from u_ref at t_ref.
void reference_state(double t, double t_ref, const double el[6], double r[3], double v[3]) {
  const double a = el[0], e = el[1];
  const double n = std::sqrt(kHrzGm / (a * a * a));
  // True anomaly at t_ref. Since u_ref is held, raising argp lowers nu by the same amount and so
  // moves t_p, which is what makes column 4 differ from a plain argp derivative.
  const double nu = el[5] - el[4];
  const double E = 2 * std::atan(std::sqrt((1 - e) / (1 + e)) * std::tan(nu / 2));
  const double t_p = t_ref - (E - e * std::sin(E)) / n;
  hrz_elements_to_state(kHrzGm, a, e, el[2], el[3], el[4], t - t_p, r, v);
}

TEST(HrzOrbitTools, KeplerPartialsAgainstFiniteDifferences) {
  const double a = 26.56e6, e = 0.012, i = 0.96, node = 1.1, argp = 0.7, t_p = 1000.0;
  // 25000 s between t_ref and t is about 0.58 of a revolution, so the column for a includes drift:
  // a 1 m larger a leaves the satellite about 1.5 * 3.65 = 5.5 m behind.
  const double t = 30000.0, t_ref = 5000.0;
  double dp[45], dv[45];
  // A marker value, to show that refused calls write nothing and that columns beyond the six
  // elements are left alone. Rows are 15 wide, so dp[6] is row 0, column 6.
  for (double& x : dp) x = -99;
  EXPECT_EQ(hrz_kepler_partials(2, 5, t, t_ref, a, e, i, node, argp, t_p, dp, dv), 36);
  EXPECT_EQ(hrz_kepler_partials(0, 33, t, t_ref, a, e, i, node, argp, t_p, dp, dv), 37);
  EXPECT_EQ(hrz_kepler_partials(0, -1, t, t_ref, a, e, i, node, argp, t_p, dp, dv), 37);
  EXPECT_EQ(dp[0], -99.0);
  ASSERT_EQ(hrz_kepler_partials(0, 0, t, t_ref, a, e, i, node, argp, t_p, dp, dv), 0);
  EXPECT_EQ(dp[6], -99.0);  // columns past 5 untouched
  // The first six columns must be bit-identical whatever the accepted mode or second argument; 32
  // is the largest value accepted for the latter, as 33 is refused above.
  for (int mode : {1, -1}) {
    double p2[45], v2[45];
    ASSERT_EQ(hrz_kepler_partials(mode, 32, t, t_ref, a, e, i, node, argp, t_p, p2, v2), 0);
    for (int row = 0; row < 3; ++row)
      for (int c = 0; c < 6; ++c) EXPECT_EQ(p2[row * 15 + c], dp[row * 15 + c]);
  }
  // u_ref of the orbit, then central differences of the reference state.
  const double n = std::sqrt(kHrzGm / (a * a * a)), M = n * (t_ref - t_p);
  double E = M;
  // Fixed-point solution of Kepler's equation. The error shrinks by at least the factor e = 0.012
  // per pass, so 30 passes reach rounding level.
  for (int k = 0; k < 30; ++k) E = M + e * std::sin(E);
  const double nu = 2 * std::atan(std::sqrt((1 + e) / (1 - e)) * std::tan(E / 2));
  const double el[6] = {a, e, i, node, argp, argp + nu};
  // Metres for a, radians for the angles. Rounding of a 2.7e7 m position is about 4e-9 m, which
  // over 2e-8 rad gives 0.2 m/rad, some 1e-8 of the derivative and well below the 1e-6 tolerance.
  const double steps[6] = {1.0, 1e-7, 1e-8, 1e-8, 1e-8, 1e-8};
  for (int c = 0; c < 6; ++c) {
    double lo[6], hi[6], rl[3], vl[3], rh[3], vh[3];
    for (int k = 0; k < 6; ++k) lo[k] = hi[k] = el[k];
    lo[c] -= steps[c];
    hi[c] += steps[c];
    reference_state(t, t_ref, lo, rl, vl);
    reference_state(t, t_ref, hi, rh, vh);
    // The tolerance is relative to the largest entry of the column, so an entry near zero is not
    // held to its own tiny size.
    double scale_r = 0, scale_v = 0;
    for (int row = 0; row < 3; ++row) {
      scale_r = std::fmax(scale_r, std::fabs((rh[row] - rl[row]) / (2 * steps[c])));
      scale_v = std::fmax(scale_v, std::fabs((vh[row] - vl[row]) / (2 * steps[c])));
    }
    for (int row = 0; row < 3; ++row) {
      EXPECT_NEAR(dp[row * 15 + c], (rh[row] - rl[row]) / (2 * steps[c]), 1e-6 * scale_r)
          << "column " << c << " row " << row;
      EXPECT_NEAR(dv[row * 15 + c], (vh[row] - vl[row]) / (2 * steps[c]), 1e-6 * scale_v)
          << "column " << c << " row " << row;
    }
  }
  // Column 4 (argp at fixed u_ref) = the argp partial at fixed t_p minus
  // column 5.
  const double h = 1e-8;
  double rl[3], vl[3], rh[3], vh[3];
  // t - t_p is kept fixed here, so this difference turns the whole orbit in its plane. Subtracting
  // column 5 takes out the accompanying change of u_ref.
  hrz_elements_to_state(kHrzGm, a, e, i, node, argp - h, t - t_p, rl, vl);
  hrz_elements_to_state(kHrzGm, a, e, i, node, argp + h, t - t_p, rh, vh);
  for (int row = 0; row < 3; ++row)
    EXPECT_NEAR(dp[row * 15 + 4], (rh[row] - rl[row]) / (2 * h) - dp[row * 15 + 5], 1e-6 * a);
}

}  // namespace
