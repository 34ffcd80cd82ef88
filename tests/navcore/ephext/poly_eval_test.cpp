// Position polynomials and the work arrays.
#include "ephext/poly_eval.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Evaluates small coefficient tables with hrz_poly_eval and checks values and rates against sums
// written out with std::pow. Its results then serve as the reference for the other evaluators,
// which read the same coefficients from a flat layout or take ready-made powers of tau. The second
// test covers the work arrays: zeroed contents, contiguous storage and refused sizes.
TEST(HrzPoly, DegreesRatesAndLayouts) {
  double rows[3][12];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 12; ++j) rows[i][j] = (i + 1) * 10.0 + j;
  double out[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(hrz_poly_eval(1, 12, 3, 7200, 100, rows, out), 34);
  EXPECT_EQ(out[0], -1.0);  // nothing written
  ASSERT_EQ(hrz_poly_eval(1, 11, 3, 7200, 0, rows, out), 0);
  EXPECT_EQ(out[0], 10.0);             // tau = 0: c(i, 0)
  EXPECT_EQ(out[3 + 2], 31.0 / 7200);  // and c(i, 1) / h
  const double h = 7200, t = 3000, tau = t / h;
  ASSERT_EQ(hrz_poly_eval(1, 11, 3, h, t, rows, out), 0);
  double v = 0, d = 0;
  for (int j = 0; j <= 11; ++j) v += rows[1][j] * std::pow(tau, j);
  // The polynomial is in tau = t / h, so the chain rule divides the rate by h.
  for (int j = 1; j <= 11; ++j) d += j * rows[1][j] * std::pow(tau, j - 1) / h;
  EXPECT_NEAR(out[1], v, 1e-12);
  EXPECT_NEAR(out[4], d, 1e-15);

  double flat[12 * 3], flat_out[6];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 12; ++j) flat[j * 3 + i] = rows[i][j];
  hrz_poly_eval_nolock(1, 11, 3, h, t, flat, flat_out);
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(flat_out[k], out[k]);

  double x[12];
  for (int j = 0; j < 12; ++j) x[j] = std::pow(tau, j);
  double p[3], q[3];
  // The constant terms go in separately although flat also begins with them; counting them twice
  // would shift q by 10, 20 and 30.
  const double c0[3] = {rows[0][0], rows[1][0], rows[2][0]};
  hrz_poly_eval_powers(11, 3, x, rows, p);
  hrz_poly_eval_flat_powers(11, 3, x, c0, flat, q);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(p[i], out[i], 1e-12);
    EXPECT_NEAR(q[i], out[i], 1e-12);
  }
}

TEST(HrzPoly, WorkArrays) {
  double** a = hrz_alloc_double2d(15, 1);
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(a[i][0], 0.0);
  a[14][0] = 1;
  hrz_free_double2d(a);
  int32_t** b = hrz_alloc_int2d(3, 4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[2][3], 0);
  hrz_free_int2d(b);
  double*** c = hrz_alloc_double3d(2, 3, 4);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c[1][2][3], 0.0);
  EXPECT_EQ(&c[1][0][0] - &c[0][0][0], 12);  // one block
  hrz_free_double3d(c);
  double* d = hrz_alloc_double1d(5);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d[4], 0.0);
  hrz_free_double1d(d);
  EXPECT_EQ(hrz_alloc_double1d(-1), nullptr);
  EXPECT_EQ(hrz_alloc_double2d(0, 3), nullptr);
  // Nearly 2^63 elements of 8 bytes exceed a 64-bit size, so a wrapped product must not pass for a
  // small request.
  EXPECT_EQ(hrz_alloc_double3d(0x7FFFFFFF, 0x7FFFFFFF, 2), nullptr);
  hrz_free_double2d(nullptr);
  hrz_free_double3d(nullptr);
}

}  // namespace
