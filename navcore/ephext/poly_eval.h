// Evaluation of the degree-n position polynomials of the integrator and the
// store (m components, coefficient rows of 12 doubles or the flat layout
// with the component fastest), and the zero-filled work arrays of the
// integrator and drivers. Any thread.
#pragma once

#include <cstdint>

// out[i] = sum c(i, j) tau^j with tau = t / h for i < m; with rate 1 also
// out[m + i] = the derivative by t. 0, or 34 (nothing written) when n >= 12.
// Holds generator lock 9.
int hrz_poly_eval(int rate, int n, int m, double h, double t, const double (*rows)[12],
                  double* out);
// The same with c(i, j) at flat[j * m + i], no lock and no degree check
// (n at most 14).
void hrz_poly_eval_nolock(int rate, int n, int m, double h, double t, const double* flat,
                          double* out);
// out[i] = sum over j = 0..n of x[j] c(i, j) for a caller's power table x.
void hrz_poly_eval_powers(int n, int m, const double* x, const double (*rows)[12], double* out);
// out[i] = c0[i] + sum over j = 1..n of x[j] flat[j * m + i].
void hrz_poly_eval_flat_powers(int n, int m, const double* x, const double* c0, const double* flat,
                               double* out);

// Position and velocity of three rows of c + 1 coefficients in t / h at t
// seconds from their origin (|t| below 1e-4 s counts as 0): the state as the
// integrator takes it, (x, vx), (y, vy), (z, vz).
void hrz_rows_state(const double (*coef)[12], int c, double h, double t, double state[6]);
// The 3e position and 3e velocity partials of a variational block (row j
// at j * 3e, e columns) at tau.
void hrz_var_state(const double* var, int c, int e, double h, double tau, double* out);

// Zero-filled arrays, or null (nothing left allocated) when memory is short
// or a size is below 1; released by the matching free (null is ignored).
double* hrz_alloc_double1d(int n);
double** hrz_alloc_double2d(int rows, int cols);
int32_t** hrz_alloc_int2d(int rows, int cols);
double*** hrz_alloc_double3d(int planes, int rows, int cols);
void hrz_free_double1d(double* a);
void hrz_free_double2d(double** a);
void hrz_free_int2d(int32_t** a);
void hrz_free_double3d(double*** a);
