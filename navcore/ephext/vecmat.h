// Vector and 3x3 matrix routines of the generator's orbit models: products in
// row-major storage (element (i, j) at 3i + j) or through three row pointers,
// elementary rotations, the Earth-rotation matrix with polar motion, linear
// interpolation of cached values, an in-place matrix inverse, rounding,
// fixed-point trigonometry and the XOR check of image records. Doubles in
// metres, seconds and radians. Any thread.
#pragma once

#include <cstdint>

double hrz_dot3(const double a[3], const double b[3]);
// out = a x b; out must not alias a or b.
void hrz_cross3(const double a[3], const double b[3], double out[3]);
void hrz_dot_and_norms(const double a[3], const double b[3], double* dot_out, double* norm_a_out,
                       double* norm_b_out);
// out = M v; out may be v.
void hrz_mat3_apply(const double v[3], const double M[9], double out[3]);
// out = M^T v; out may be v.
void hrz_mat3_apply_transposed(const double v[3], const double M[9], double out[3]);
// out_i = row_i . v; out must not alias v.
void hrz_mat3_rows_apply(const double v[3], double* const rows[3], double out[3]);
// out = A B; out must not alias A or B.
void hrz_mat3_mul(const double A[9], const double B[9], double out[9]);
// rows = A^T B written through three row pointers.
void hrz_mat3_mul_tn(const double A[9], const double B[9], double* const rows[3]);
// M = R_axis(angle) for axis 1, 2 or 3; returns 0 (1 for another axis, M untouched).
int hrz_rotation_matrix(int axis, double angle, double M[9]);
// M = W R3(theta) with the small-angle polar-motion matrix W; holds generator lock 8.
void hrz_earth_rotation_matrix(double theta, double xp, double yp, double M[9]);
// d(W R3(theta))/dtheta.
void hrz_earth_rotation_rate_matrix(double theta, double xp, double yp, double M[9]);
// Linear interpolation between (epochs[0], values[0]) and (epochs[1],
// values[1]); *out is left unchanged when t is outside the interval.
void hrz_interp_scalar(const double epochs[2], const double values[2], double t, double* out);
// The same element by element for the two matrices m[0..8], m[9..17]; out
// receives the transpose of the interpolated matrix.
void hrz_interp_matrix_transposed(const double epochs[2], const double m[18], double t,
                                  double out[9]);
// In-place inverse of the n x n row-major matrix A by Gauss-Jordan elimination
// with full pivoting; work1 and work2 hold n ints each. *det = 0 (A partly
// reduced) when A is singular.
void hrz_matrix_invert(double* A, int n, double* det, int* work1, int* work2);
// Nearest integer, halves away from zero.
double hrz_round(double x);
// Angle in semicircles x 2^31 -> cos or sin x 2^30.
int32_t hrz_fixed_cos(int32_t a);
int32_t hrz_fixed_sin(int32_t a);
// XOR of n 32-bit words.
uint32_t hrz_xor_words(const uint32_t* words, unsigned n);

constexpr double kHrzPi = 3.1415926535898;
constexpr double kHrzGm = 3.986004415e14;  // m^3/s^2
