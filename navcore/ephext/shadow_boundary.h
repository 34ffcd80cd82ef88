// Earth-shadow boundaries inside an integration step: the epoch at which a
// satellite enters or leaves the cylindrical shadow, and the re-integration
// of a step from that epoch with a correction of the step's polynomials.
// Epochs MJD for the search, days from the run epoch for the step. Generator
// thread only.
#pragma once

#include <cstdint>

#include "force.h"
#include "model_image.h"

// Samples [t_from, t_to] n times along the step polynomial (rows of c + 1
// coefficients in t / h, t seconds from origin; origin and ref_epoch in the
// integrator's days) and finds the first boundary that changes `state` (1
// shadow, 0 sunlight): *new_state and *event_epoch (MJD; state unchanged and
// 0 when there is none). 0; 8 when mode is not 2; 9 for n above 55 (or
// below 3); or the environment's status.
int hrz_shadow_boundary_search(int mode, double t_from, double t_to, double ref_epoch,
                               double origin, int n, int c, double h, const double (*coef)[12],
                               int state, int* new_state, double* event_epoch,
                               const hrz_model_areas* md);
// The re-integration's shadow log: one satellite at a time, up to 20
// entries and 20 exits (MJD); a 21st clears valid.
constexpr int kHrzShadowLogEpochs = 20;
struct hrz_shadow_log {
  int32_t enabled;  // set by the caller; cleared by a request for a second satellite
  int32_t sv;       // the logged satellite, 0 before the first event
  int32_t valid;
  int32_t entries, exits;
  double entry_epochs[kHrzShadowLogEpochs], exit_epochs[kHrzShadowLogEpochs];
};

// Step k (epochs[k - 1] .. epochs[k], days from base, rows and variational
// block of e columns over h seconds): when the shadow state of the run
// settings changes inside it, integrates from each boundary (at most two)
// with the new state and corrects the rows and block to end on the result.
// The run settings' shadow override holds the state at the step's end.
// With a log that is enabled, each boundary of satellite sv is recorded. 0,
// or the status of the search or the integrator.
int hrz_integrate_across_shadow(double base, const double* epochs, int k, int c, int e,
                                const int32_t* param_kinds, const hrz_force_options* options,
                                double h, double (*coef)[12], double* var_coef, int sv,
                                hrz_shadow_log* log, const hrz_model_areas* md);
