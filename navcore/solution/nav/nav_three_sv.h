// A first position from the pseudoranges of three SVs on the earth's
// surface, before the first fix and without an a priori position: the
// closed-form solution (2x2 normal matrix and a quartic in the clock bias),
// its duplicate, geometry and lock checks, and the coarse-position marks
// that the following epochs check. Small matrix routines and the quartic
// solver serve it. Every ratio is guarded: a degenerate or complex case
// gives no position, never a non-finite one. Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;
struct ruk_fix_record;
struct ruk_sv_table;
struct sv_state_table;

// out = A B^T for row-major A (rows x inner) and B (columns x inner).
void mat_mul_rows(const double* a, const double* b, int rows, int inner, int columns, double* out);
// Inverse of a 2x2 matrix (row-major); 0 and out unchanged when singular.
int mat2_inverse(const double m[4], double out[4]);
// out = scale A x (A rows x inner).
void mat_vec_scaled(const double* a, const double* x, int rows, int inner, double scale, double* out);
// out = scale A^T x (A rows x columns).
void mat_t_vec_scaled(const double* a, const double* x, int columns, int rows, double scale, double* out);
// a (degrees) into -180..180: above 180 loses 360, below -180 gains 360.
float wrap_deg(float a);
// Real roots of c[0] x^4 + c[1] x^3 + c[2] x^2 + c[3] x + c[4]; returns their
// number (0 for a degenerate quartic or non-finite coefficients); roots are
// sorted ascending, unused entries -1e99.
int quartic_solve(const double c[5], double roots[4]);

// Closed-form receiver position (ECEF) and clock bias (m) from three SV
// positions and pseudoranges corrected by the SV clocks, on a sphere of
// radius `radius` about the earth's centre. 1 on success.
int three_range_solve(const double sv[3][3], const double rho[3], double radius, double pos[3],
                      double* bias_m);

// The epoch run's step: tries the three-SV position and writes the epoch's
// position, the filter's marks and the coarse-position counter.
void nav_three_sv_position(const sv_state_table* orbits, const ruk_sv_table* sv, ruk_nav_filter_state* f,
                           ruk_fix_record* fix, nav_epoch_work* w);
