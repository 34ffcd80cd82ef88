// Vector and matrix routines: storage conventions, rotations, interpolation,
// the in-place inverse, rounding and fixed-point trigonometry.
#include "ephext/vecmat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Checks the routines on small inputs whose results can be worked out by hand, or against an
// independent relation such as a central difference or a matrix times its inverse. Matrices are
// nine doubles in row order, and the vector comes before the matrix in the argument list. Results
// go into the caller's buffers, which may be the input itself for the vector products, and an
// interpolation outside its interval shows only as an untouched output.
TEST(HrzVecmat, ProductsFollowRowMajorStorage) {
  const double M[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
  double v[3] = {1, -1, 2};
  double out[3];
  hrz_mat3_apply(v, M, out);
  // Row times vector gives 1 - 2 + 6 = 5; the transposed form below uses columns, 1 - 4 + 14 = 11.
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 11);
  EXPECT_EQ(out[2], 19);
  hrz_mat3_apply_transposed(v, M, out);
  EXPECT_EQ(out[0], 11);
  EXPECT_EQ(out[1], 13);
  EXPECT_EQ(out[2], 17);
  // In place.
  hrz_mat3_apply(v, M, v);
  // The last component is the one to check, because it would be wrong if earlier results had
  // already replaced the input.
  EXPECT_EQ(v[2], 19);
  double w[3] = {1, -1, 2};
  hrz_mat3_apply_transposed(w, M, w);
  EXPECT_EQ(w[2], 17);

  double r0[3] = {1, 2, 3}, r1[3] = {4, 5, 6}, r2[3] = {7, 8, 10};
  double* const rows[3] = {r0, r1, r2};
  const double u[3] = {1, -1, 2};
  hrz_mat3_rows_apply(u, rows, out);
  EXPECT_EQ(out[1], 11);

  // The rows are the y, z and x axes, so M B moves the last column of M to the front.
  const double B[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};  // permutation
  double AB[9];
  hrz_mat3_mul(M, B, AB);
  const double expect_ab[9] = {3, 1, 2, 6, 4, 5, 10, 7, 8};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(AB[k], expect_ab[k]) << k;
  double t0[3], t1[3], t2[3];
  double* const trows[3] = {t0, t1, t2};
  hrz_mat3_mul_tn(M, B, trows);  // M^T B
  const double expect_tn[9] = {7, 1, 4, 8, 2, 5, 10, 3, 6};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(trows[k / 3][k % 3], expect_tn[k]) << k;

  const double a[3] = {3, 4, 0}, b[3] = {0, 0, 2};
  double dot, na, nb;
  hrz_dot_and_norms(a, b, &dot, &na, &nb);
  EXPECT_EQ(dot, 0);
  EXPECT_EQ(na, 5);
  EXPECT_EQ(nb, 2);
  EXPECT_EQ(hrz_dot3(a, a), 25);
}

TEST(HrzVecmat, RotationsTurnTheFrameNotTheVector) {
  // R3(90 deg) takes x to -y in the rotated frame: (1,0,0) -> (0,-1,0).
  struct Case { int axis; double v[3], out[3]; };
  const Case cases[] = {{1, {0, 1, 0}, {0, 0, -1}}, {2, {0, 0, 1}, {-1, 0, 0}},
                        {3, {1, 0, 0}, {0, -1, 0}}};
  for (const Case& c : cases) {
    double M[9];
    ASSERT_EQ(hrz_rotation_matrix(c.axis, kHrzPi / 2, M), 0);
    double out[3];
    hrz_mat3_apply(c.v, M, out);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.out[k], 1e-13) << c.axis << " " << k;
  }
  double M[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_NE(hrz_rotation_matrix(4, 1.0, M), 0);
  EXPECT_EQ(M[0], 9);
}

TEST(HrzVecmat, EarthRotationAndItsRate) {
  const double th = 1.234, xp = 1.5e-6, yp = -0.8e-6;
  double W[9], R[9], Wr[9];
  hrz_earth_rotation_matrix(th, xp, yp, W);
  // Without polar motion it is R3(theta).
  hrz_earth_rotation_matrix(th, 0, 0, Wr);
  hrz_rotation_matrix(3, th, R);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(Wr[k], R[k], 1e-15) << k;
  // The rate matrix is the derivative in theta (central difference).
  double D[9], Wp[9], Wm[9];
  // A step of 1e-6 keeps both errors under the 1e-9 limit: truncation is near 1e-13 and rounding
  // near 1e-10.
  const double h = 1e-6;
  hrz_earth_rotation_rate_matrix(th, xp, yp, D);
  hrz_earth_rotation_matrix(th + h, xp, yp, Wp);
  hrz_earth_rotation_matrix(th - h, xp, yp, Wm);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(D[k], (Wp[k] - Wm[k]) / (2 * h), 1e-9) << k;
  // The pole coordinates enter as plain small angles, with opposite signs and without theta, so
  // exact equality holds.
  EXPECT_EQ(W[2], xp);
  EXPECT_EQ(W[5], -yp);
}

TEST(HrzVecmat, InterpolationOnlyInsideTheInterval) {
  const double ep[2] = {10, 20}, val[2] = {1, 3};
  const double rev[2] = {20, 10}, rval[2] = {3, 1};
  struct Case { const double* e; const double* v; double t, out; };
  // Both ends count as inside, and the epochs may descend: 12 lies 0.8 of the way from 20 to 10,
  // so the value is 3 + 0.8 * (1 - 3) = 1.4. Outside, the preset -7 stays.
  const Case cases[] = {{ep, val, 15, 2},    {ep, val, 10, 1},   {ep, val, 20, 3},
                        {rev, rval, 12, 1.4}, {ep, val, 9.9, -7}, {ep, val, 20.1, -7},
                        {rev, rval, 25, -7}};
  for (const Case& c : cases) {
    double out = -7;
    hrz_interp_scalar(c.e, c.v, c.t, &out);
    EXPECT_NEAR(out, c.out, 1e-14) << c.t;
  }
  double m[18];
  for (int k = 0; k < 9; ++k) {
    // Two matrices lie back to back, the second twice the first, so halfway between them gives 1.5
    // times the first.
    m[k] = k;
    m[9 + k] = 2 * k;
  }
  double out[9];
  hrz_interp_matrix_transposed(ep, m, 15, out);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(out[3 * j + i], 1.5 * (3 * i + j));
  out[0] = -7;
  hrz_interp_matrix_transposed(ep, m, 30, out);
  EXPECT_EQ(out[0], -7);
}

TEST(HrzVecmat, InverseWithFullPivoting) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {1, 2, 3, 6}) {
    std::vector<double> a(n * n), inv;
    for (double& x : a) x = u(rng);
    // A 1 by 1 zero would be singular, so n = 1 keeps its random value.
    if (n > 1) a[0] = 0;  // the first pivot must come from elsewhere
    inv = a;
    std::vector<int> w1(n), w2(n);
    double det = 0;
    hrz_matrix_invert(inv.data(), n, &det, w1.data(), w2.data());
    ASSERT_NE(det, 0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int k = 0; k < n; ++k) s += a[i * n + k] * inv[k * n + j];
        EXPECT_NEAR(s, i == j ? 1 : 0, 1e-10) << n << " " << i << " " << j;
      }
  }
  // Determinant sign survives the interchanges.
  double p[4] = {0, 2, 3, 0};
  int w1[2], w2[2];
  double det = 0;
  hrz_matrix_invert(p, 2, &det, w1, w2);
  // The determinant is 0 * 0 - 2 * 3 = -6.
  EXPECT_DOUBLE_EQ(det, -6);
  EXPECT_DOUBLE_EQ(p[1], 1.0 / 3);
  EXPECT_DOUBLE_EQ(p[2], 0.5);
  // Row two is twice row one, so the matrix is singular. A det of 0 reports that, and a caller has
  // to look at it before using the result.
  double s[9] = {1, 2, 3, 2, 4, 6, 1, 0, 1};
  int v1[3], v2[3];
  hrz_matrix_invert(s, 3, &det, v1, v2);
  EXPECT_EQ(det, 0);
}

TEST(HrzVecmat, RoundingAndFixedPointTrig) {
  struct Case { double in, out; };
  // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
  for (const Case& c : {Case{-2.5, -3}, Case{2.4999, 2}, Case{2.5, 3}, Case{-0.4, 0},
                        Case{0.5, 1}, Case{-7, -7}})
    EXPECT_EQ(hrz_round(c.in), c.out) << c.in;
  // 2^30 has two roles here: it is 1.0 in the results, and a quarter turn as an angle, since 2^32
  // is a full turn. INT32_MIN is then half a turn, and kOne / 2 is 45 degrees.
  constexpr int32_t kOne = 1 << 30;
  EXPECT_EQ(hrz_fixed_cos(0), kOne);
  EXPECT_EQ(hrz_fixed_sin(0), 0);
  EXPECT_EQ(hrz_fixed_sin(kOne), kOne);  // a quarter turn
  EXPECT_EQ(hrz_fixed_cos(INT32_MIN), -kOne);  // half a turn
  EXPECT_NEAR(hrz_fixed_cos(kOne / 2), std::lround(kOne * std::cos(kHrzPi / 4)), 1);
  const uint32_t words[3] = {0xF0F0F0F0u, 0x0FF00FF0u, 0x12345678u};
  EXPECT_EQ(hrz_xor_words(words, 3), 0xF0F0F0F0u ^ 0x0FF00FF0u ^ 0x12345678u);
  EXPECT_EQ(hrz_xor_words(words, 0), 0u);
}

}  // namespace
