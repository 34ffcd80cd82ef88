// The collocation orbit integrator of one step: one polynomial per
// coordinate in normalised time whose second derivative equals the force
// model's acceleration at equally spaced nodes, started from the position
// and velocity at the first epoch (mode 0, with the variational equations
// when asked) or from the positions at both ends (mode 1). Epochs are days
// from the run epoch; positions m; the step h in seconds. Generator thread.
#pragma once

#include <cstdint>

#include "force.h"
#include "model_image.h"

constexpr int kHrzCollocMaxNodes = 10;
constexpr int kHrzCollocMaxVar = 15;
constexpr int kHrzCollocVarSize = 540;  // 12 rows x 45

// The force model the integrator calls (hrz_force_accel's signature).
using hrz_force_fn = int (*)(double t, const double state[6], int n_params,
                             const int32_t* param_kinds, const hrz_force_options* options,
                             double accel_out[3], double* const gradient_rows[3],
                             double* partials_out, const hrz_model_areas* md);
// Replaces the force model (null: hrz_force_accel again), for models of a
// caller's own.
void hrz_colloc_set_force(hrz_force_fn fn);

// Clears nodes[0..9], then node i of n = lower + i (upper - lower) / (n - 1),
// a node within 1e-6 of 0 made exactly 0. *width = upper - lower.
void hrz_colloc_nodes(int n, double nodes[kHrzCollocMaxNodes], double lower, double upper,
                      double* width);
// The inverse of the differenced (c + 1) x (c + 1) collocation matrix
// (row-major, c + 1 columns) and the node power table (rows of 12: tau_i^0
// .. tau_i^c). 0, or 1 when the matrix is singular.
int hrz_colloc_matrix(int mode, int c, double lower, double upper, const double* nodes,
                      double* inverse, double (*powers)[12]);
// coef[k][j] for each of nvec right-hand sides of c + 1 entries (rhs[k][i]).
void hrz_colloc_coeffs(int c, int nvec, const double* inverse, const double (*rhs)[12],
                       double (*coef)[12]);
// The same for the 3e variational right-hand sides (row j at j * 3e).
void hrz_colloc_var_coeffs(int c, int e, const double* inverse, const double* rhs, double* coef);
// One step from t0 to t1. state: (x, vx), (y, vy), (z, vz) for mode 0,
// (x0, x1), (y0, y1), (z0, z1) for mode 1. var_init: 3e position then 3e
// velocity partials (mode 0, e > 0). Outputs: the reference epoch (t0, or
// the mid-epoch), h, the coefficient rows, the variational coefficients
// (value (j, k, m) at j 3e + 3k + m; untouched for e = 0) and the error
// estimate in m. 0; 30 for c >= 12 (or below 3); 31 for another mode; 38 for
// t0 outside +-1e9; 57 when storage is short; or the force model's or the
// element conversion's status.
int hrz_colloc_integrate(int mode, double t0, double t1, const double state[6], int c, int e,
                         const int32_t* param_kinds, const double* var_init,
                         const hrz_force_options* options, double* t_ref_out, double* h_out,
                         double (*coef)[12], double* var_coef, double* err_out,
                         const hrz_model_areas* md);
