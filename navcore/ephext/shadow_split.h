// Eclipse-season step splitting: the samples of a step between which the
// satellite's motion relative to the Sun turns quickly, and the
// re-integration of such a step in pieces with a correction of the step's
// own polynomials so that they end on the re-integrated state. Generator
// thread only.
#pragma once

#include <cstdint>

#include "force.h"
#include "model_image.h"

constexpr int kHrzMaxSplit = 10;

struct hrz_split_segments {
  int count;
  double start[kHrzMaxSplit], end[kHrzMaxSplit];  // MJD
};

// Empties the search's first-call state (the driver calls it before a run).
void hrz_shadow_split_reset();
// Segments of [span_start, span_end] (MJD) from n samples of the step
// polynomial (rows of c + 1 coefficients in t / h, t seconds from the
// polynomial origin, origin and ref_epoch in the integrator's days). 0; 3
// when mode is not 2; 4 for n > 10 on the first call after a reset (or n
// outside 2..55); 5 when more than max_segments would be needed; or the
// status of the environment or the element conversion.
int hrz_shadow_split_search(int mode, double span_start, double span_end, double ref_epoch,
                            double origin, int n, int c, double h, const double (*coef)[12],
                            int max_segments, double threshold, hrz_split_segments* out,
                            const hrz_model_areas* md);
// Re-integrates step k (epochs[k - 1] .. epochs[k], days from base) in the
// segments the search finds and corrects the step's coefficient rows and
// variational block (e columns) to end on the result. state and var_state
// are the step's start ((x, vx), (y, vy), (z, vz); 3e position then 3e
// velocity partials). 0; 6 for e >= 16; 7 when the integrator returns a zero
// reference and step; or the status of the search or the integrator.
int hrz_integrate_split_step(int mode, double base, const double* epochs, int k, int c, int e,
                             const int32_t* param_kinds, const hrz_force_options* options,
                             const double state[6], const double* var_state, double h,
                             double (*coef)[12], double* var_coef, const hrz_model_areas* md);
