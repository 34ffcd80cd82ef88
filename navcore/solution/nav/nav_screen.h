// Residual screening and the gated measurement updates of the navigation
// filter: de-weighting of pseudoranges that disagree with the majority, the
// predicted innovation variances, the screen of implausible residuals, the
// gated scalar updates on the working factors, the post-fit test that takes
// the worst measurement out again or asks for a reset, and the noise-scale
// estimate of each kind. Kinds are 1 pseudorange, 2 Doppler, 3 delta range.
// Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;

// Gives pseudoranges inconsistent with the majority of the snapshot
// residuals a variance of 99000 m^2.
void nav_deweight_inconsistent(nav_epoch_work* w);
// s = r + h'Ph for every channel in use of the kind.
void nav_innovation_variances(int kind, float t, const float* ud, nav_epoch_work* w);
// Screens implausible residuals of kinds 1 and 2 out (code 6 or 7).
void nav_residual_screen(ruk_nav_filter_state* f, nav_epoch_work* w);
// Applies the kind's measurements to the working factors with the kind's
// gate, and re-applies the gated ones ungated when too few were accepted.
// Returns the number accepted.
int nav_gated_update(int kind, float t, uint32_t mask, ruk_nav_filter_state* f,
                     nav_epoch_work* w);
// Post-fit test: the worst measurement is taken out again, or the filter
// is told to reset (reason 61, 62 or 63) when outliers cannot be removed.
void nav_residual_exclusion(ruk_nav_filter_state* f, nav_epoch_work* w);
// Noise-scale estimate of the kind from its post-fit residuals; returns the
// number of channels used.
int nav_noise_scale_estimate(int kind, bool fix_made, ruk_nav_filter_state* f,
                             nav_epoch_work* w);
// Post-fit residual of channel k of the kind against the working corrections.
float nav_post_fit_residual(int kind, int k, float t, const float* aug, const nav_epoch_work* w);
