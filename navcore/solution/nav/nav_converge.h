// Convergence flags (which state corrections of the epoch may be applied)
// and the motion state (static or moving, which selects the navigation
// mode). Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;

// Writes the nine flags of w->conv from the corrections and the epoch's
// variances; guards against absurd position jumps (reset reason 96).
// Returns the norm of the position correction.
float nav_convergence_flags(float corr[NAV_STATES], ruk_nav_filter_state* f, nav_epoch_work* w);

// Static and still counters from the Doppler residuals, the smoothed
// velocity, and the navigation mode they select. Returns the new mode when it
// changed, else -1.
int nav_motion_detect(ruk_nav_filter_state* f, nav_epoch_work* w);
