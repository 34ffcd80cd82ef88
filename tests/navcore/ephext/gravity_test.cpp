// The gravity field against a direct sum of normalised associated Legendre
// functions, and its derivatives against finite differences.
#include "ephext/gravity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ephext/vecmat.h"

namespace {

// Only potential() uses this radius; it has to equal the evaluator's own, or the 1e-12 relative
// match of the potentials fails.
const double kR = 6378137.0;

// Triangular packing by degree, then order: (2,0) is slot 3 and (12,12) is slot 90, so degree 12
// needs 91 slots.
int idx(int n, int m) { return n * (n + 1) / 2 + m; }

// The zero initialisers matter: the tests fill in only some terms and count on the rest adding
// nothing.
struct Coeffs {
  double C[kHrzGravityCoeffs] = {}, S[kHrzGravityCoeffs] = {};
};

Coeffs random_coeffs(unsigned seed) {
  Coeffs c;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1e-6, 1e-6);
  for (int n = 2; n <= 12; ++n)
    for (int m = 0; m <= n; ++m) {
      c.C[idx(n, m)] = u(rng);
      if (m > 0) c.S[idx(n, m)] = u(rng);
    }
  // Overwrites the random draw for (2,0) with a value hundreds of times larger than the other
  // terms, much as in the Earth's field.
  c.C[idx(2, 0)] = -4.8e-4;
  return c;
}

// GM/r times the direct sum, libstdc++'s associated Legendre functions
// normalised by hand.
double potential(const Coeffs& c, const double p[3]) {
  const double r = std::sqrt(hrz_dot3(p, p)), lon = std::atan2(p[1], p[0]);
  const double x = p[2] / r;
  double sum = 0;
  for (int n = 1; n <= 12; ++n)
    for (int m = 0; m <= n; ++m) {
      // tgamma(k + 1) is k!, so (1,1) gives sqrt(2 * 3 * 0! / 2!) = sqrt(3), the factor
      // LegendreDerivatives expects for P[1].
      const double norm = std::sqrt((m == 0 ? 1.0 : 2.0) * (2 * n + 1) * std::tgamma(n - m + 1) /
                                    std::tgamma(n + m + 1));
      // std::assoc_legendre leaves out the (-1)^m phase, so no sign correction is needed. The sum
      // starts at degree 1, which keeps the central term out.
      sum += std::pow(kR / r, n) * norm * std::assoc_legendre(n, m, x) *
             (c.C[idx(n, m)] * std::cos(m * lon) + c.S[idx(n, m)] * std::sin(m * lon));
    }
  return kHrzGm / r * sum;
}

TEST(HrzGravity, PotentialAccelerationAndGradient) {
  const Coeffs c = random_coeffs(7);
  const double p[3] = {12.3e6, -18.7e6, 14.1e6};
  double U, first[3], second[9];
  ASSERT_EQ(hrz_geopotential(12, c.C, c.S, p, 2, &U, first, second), 0);
  const double r = std::sqrt(hrz_dot3(p, p));
  // U is dimensionless; GM/r turns it into the potential.
  EXPECT_NEAR(U * kHrzGm / r, potential(c, p), 1e-12 * std::fabs(potential(c, p)));
  double acc[3], grad[9];
  hrz_spherical_to_cartesian(p, 0, first, second, acc, grad);
  const double h = 1.0;
  for (int k = 0; k < 3; ++k) {
    double lo[3] = {p[0], p[1], p[2]}, hi[3] = {p[0], p[1], p[2]};
    lo[k] -= h;
    hi[k] += h;
    EXPECT_NEAR(acc[k], (potential(c, hi) - potential(c, lo)) / (2 * h),
                1e-6 * std::sqrt(hrz_dot3(acc, acc)));
    // Gradient column k from the acceleration's finite differences.
    double U2, f_lo[3], f_hi[3], s2[9], a_lo[3], a_hi[3], g2[9];
    // The gradient is checked against differences of the acceleration, since second differences of
    // the potential would lose too many digits. Only component k of lo and hi moves; the other two
    // still equal p.
    const double hg = 10.0;
    lo[k] = p[k] - hg;
    hi[k] = p[k] + hg;
    ASSERT_EQ(hrz_geopotential(12, c.C, c.S, lo, 1, &U2, f_lo, s2), 0);
    hrz_spherical_to_cartesian(lo, 1, f_lo, s2, a_lo, g2);
    ASSERT_EQ(hrz_geopotential(12, c.C, c.S, hi, 1, &U2, f_hi, s2), 0);
    hrz_spherical_to_cartesian(hi, 1, f_hi, s2, a_hi, g2);
    // Scaling by the largest element keeps near-zero entries from being held to a tolerance below
    // the differencing noise.
    double gscale = 0;
    for (double g : grad) gscale = std::fmax(gscale, std::fabs(g));
    for (int row = 0; row < 3; ++row)
      EXPECT_NEAR(grad[3 * row + k], (a_hi[row] - a_lo[row]) / (2 * hg), 1e-6 * gscale)
          << row << "," << k;
  }
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) EXPECT_NEAR(grad[3 * a + b], grad[3 * b + a], 1e-20);
}

TEST(HrzGravity, LegendreDerivatives) {
  const double th = 0.83, h = 1e-5;
  // Zonal, low, middle and highest order; for m = 12 the loop checks the single degree 12. Entries
  // below m are not read.
  for (int m : {0, 1, 5, 12}) {
    double P[13], dP[13], d2P[13], Pl[13], dPl[13], d2Pl[13], Ph[13], dPh[13], d2Ph[13];
    ASSERT_EQ(hrz_legendre(m, 12, th - h, 2, Pl, dPl, d2Pl), 0);
    ASSERT_EQ(hrz_legendre(m, 12, th + h, 2, Ph, dPh, d2Ph), 0);
    ASSERT_EQ(hrz_legendre(m, 12, th, 2, P, dP, d2P), 0);
    for (int n = m; n <= 12; ++n) {
      // The tolerance is absolute for derivatives under 1 and relative above.
      EXPECT_NEAR(dP[n], (Ph[n] - Pl[n]) / (2 * h), 1e-8 * std::fmax(1.0, std::fabs(dP[n])))
          << n << " " << m;
      EXPECT_NEAR(d2P[n], (dPh[n] - dPl[n]) / (2 * h), 1e-8 * std::fmax(1.0, std::fabs(d2P[n])))
          << n << " " << m;
    }
  }
  double P[13], dP[13], d2P[13];
  ASSERT_EQ(hrz_legendre(1, 12, th, 0, P, dP, d2P), 0);
  // The closed form in sin(th) shows that the angle is colatitude, measured from the pole.
  EXPECT_DOUBLE_EQ(P[1], std::sqrt(3.0) * std::sin(th));
  EXPECT_EQ(hrz_legendre(0, 12, 0.0, 1, P, dP, d2P), 2);
}

TEST(HrzGravity, ZonalZeroPolarAndReevaluation) {
  Coeffs zonal;
  zonal.C[idx(2, 0)] = -4.84165371736e-4;
  const double p[3] = {-9.1e6, 22.3e6, -11.6e6};
  double U, first[3], second[9], acc[3], grad[9];
  ASSERT_EQ(hrz_geopotential(12, zonal.C, zonal.S, p, 2, &U, first, second), 0);
  EXPECT_EQ(first[1], 0.0);  // no longitude derivative
  EXPECT_EQ(second[1], 0.0);

  Coeffs zero;
  ASSERT_EQ(hrz_geopotential(12, zero.C, zero.S, p, 2, &U, first, second), 0);
  hrz_spherical_to_cartesian(p, 0, first, second, acc, grad);
  // Exact zeros also show that the acceleration holds no central term.
  for (double a : acc) EXPECT_EQ(a, 0.0);
  for (double g : grad) EXPECT_EQ(g, 0.0);

  // On the axis x = y = 0 longitude is undefined, and the evaluator answers with code 2.
  const double pole[3] = {0, 0, 7e6};
  EXPECT_EQ(hrz_geopotential(12, zonal.C, zonal.S, pole, 1, &U, first, second), 2);

  // Degree 4 after a full evaluation: the low-degree terms of the same
  // coefficients at the same geometry.
  const Coeffs c = random_coeffs(11);
  Coeffs low;
  for (int n = 1; n <= 4; ++n)
    for (int m = 0; m <= n; ++m) {
      low.C[idx(n, m)] = c.C[idx(n, m)];
      low.S[idx(n, m)] = c.S[idx(n, m)];
    }
  double Ul, fl[3], sl[9];
  ASSERT_EQ(hrz_geopotential(12, low.C, low.S, p, 1, &Ul, fl, sl), 0);
  ASSERT_EQ(hrz_geopotential(12, c.C, c.S, p, 1, &U, first, second), 0);
  double Ur, fr[3], sr[9];
  // With a null position the geometry comes from the preceding call, so the full evaluation at p
  // has to run first.
  ASSERT_EQ(hrz_geopotential(4, c.C, c.S, nullptr, 1, &Ur, fr, sr), 0);
  EXPECT_NEAR(Ur, Ul, 1e-18);
  const double fscale = std::fmax(std::fabs(fl[0]), std::fmax(std::fabs(fl[1]), std::fabs(fl[2])));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(fr[k], fl[k], 1e-12 * fscale);
}

}  // namespace
