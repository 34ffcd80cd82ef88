// Orbit tools of the propagation drivers: the choice of two positions of a
// satellite some time apart (the first orbit of the two-position mode), the
// projection of a difference onto an orbit's directions, and the two-body
// partials of position and velocity by the Keplerian elements. Any thread.
#pragma once

#include <cstdint>

constexpr int kHrzMaxSamples = 192;

// At most one pair of the samples (all of sample_sv) a span apart: epochs
// in days, positions as x, y, z arrays. out_pos holds for x, y, z the first
// and the second sample (out_pos[2c] first, out_pos[2c + 1] second).
// Returns the number of pairs (0 or 1) and writes it to *out_count.
int hrz_select_position_pairs(int n_sv, const int* sv_list, int n_samples, double span_hours,
                              int sample_sv, const double* epochs, const double* const xyz[3],
                              int* out_count, int* out_sv, double out_epochs[2], double out_pos[6]);
// (d . r/|r|, d . v/|v|, d . n/|n|) with n = r x v.
void hrz_project_rvn(const double d[3], const double r[3], const double v[3], double out[3]);
// Columns 0..5 of the 3 x 15 position and velocity partials (entry (row,
// column) at row * 15 + column) by a, e, i, node, argp and the argument of
// latitude at t_ref, the others of the set held fixed (so t_p moves). Times
// in seconds. 0; 36 for a mode above 1, 37 for an sv above 32 (as unsigned),
// nothing written then.
int hrz_kepler_partials(int mode, int sv, double t, double t_ref, double a, double e, double i,
                        double node, double argp, double t_p, double dpos[45], double dvel[45]);
