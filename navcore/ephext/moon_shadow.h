// The correction of an integration step for the Moon's shadow, which the
// force model leaves out: the radiation acceleration lost while the Moon
// covers part of the Sun, integrated over sub-samples of the step and added
// to the step's polynomials as a cubic; with a per-satellite list of shadow
// events. Generator thread only.
#pragma once

#include <cstdint>

#include "force.h"
#include "model_image.h"

constexpr int kHrzShadowEvents = 50;

// Event codes: -2/+2 penumbra contact entry/exit (0 closest approach), -1/+1
// full overlap entry/exit, -3/+3 flattened-Earth shadow entry/exit.
struct hrz_shadow_event_list {
  int32_t used;  // 1 once the list has been used
  struct sv_block {
    int32_t count;
    int32_t codes[kHrzShadowEvents];
    double epochs[kHrzShadowEvents];  // MJD
    double depths[kHrzShadowEvents];  // 1 - the smallest visible fraction of the step
  } sv[32];
};

// Step k (epochs[k - 1] .. epochs[k], days from base; rows over h seconds
// from origin, days) of satellite sv with n sub-samples: adds the missing
// acceleration's displacement to the rows' tau^2 and tau^3 terms, and with
// logging set records the step's events in list. 0; 10 when mode is not 2;
// 11 when e is not 15; 12 for sv outside 1..32; 13 when the satellite's list
// would pass 50 events (the rows stay unchanged); or the status of the
// environment or the radiation model.
int hrz_moon_shadow_correction(int sv, int logging, int mode, double base, const double* epochs,
                               int k, double origin, double h, int c, int e,
                               const hrz_force_options* options, int n, double (*coef)[12],
                               hrz_shadow_event_list* list, const hrz_model_areas* md);
