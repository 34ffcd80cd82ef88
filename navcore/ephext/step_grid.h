// The step grid of the drivers (equal steps of a span, every epoch on a
// whole multiple of a unit) and the propagation of a first orbit, found
// from two positions, to a target epoch. Epochs in days (the integrator's
// scale); steps in hours. Generator thread.
#pragma once

#include <cstdint>

#include "colloc.h"

constexpr int kHrzMaxSteps = 150;

// n and epochs[0..n] from t0 towards t1; *first = epochs[1] (the mid-epoch
// for n = 1). 0, or 35 for more than 150 steps (n stored, epochs cleared).
int hrz_step_grid(double step_hours, double t0, double t1, double unit, int* n,
                  double epochs[kHrzMaxSteps + 1], double* first);

// Keplerian elements of a propagated state (hrz_state_to_elements order).
struct hrz_kepler {
  double a, e, i, node, argp, t_p, M;
};
// The two-position arc between epochs[0] and epochs[1] (positions as the
// integrator's mode 1 takes them), then initial-value steps of step_hours to
// t unless t lies within margin of the arc. coef receives the last step's
// rows, state_out the state at t ((x, vx), (y, vy), (z, vz)) and el its
// elements. 0, or the status of the integrator, the grid or the element
// conversion.
int hrz_propagate_span(const double epochs[2], const double positions[6], double t,
                       double step_hours, double margin, int c, const hrz_force_options* options,
                       double (*coef)[12], double state_out[6], hrz_kepler* el,
                       const hrz_model_areas* md);
