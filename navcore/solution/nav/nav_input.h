// The filter's view of the epoch's measurement set: the channel values and
// the epoch's time copied into the work record at the snapshot, with the
// per-channel tracking history the filter keeps. Engine thread only.
#pragma once

#include "solution/nav/nav_epoch.h"

struct meas_set;
struct ruk_nav_filter_state;

// Fills the snapshot fields of `w` from the measurement set; returns 0
// (nothing written) without a set.
int nav_epoch_input(const meas_set* m, ruk_nav_filter_state* f, nav_epoch_work* w);
