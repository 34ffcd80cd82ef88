// Covariance conditioning and the figures that leave the filter: inflation
// of an over-confident covariance, re-initialisation after a reset or for
// states that have not converged, the per-state variances and standard
// deviations, the accuracy outputs and error ellipse, the time class and the
// hold reference. Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;

// drift_tol is the configured clock drift uncertainty (s/s); cfg_mode the
// navigation configuration's mode byte.
void nav_condition_covariance(float drift_tol, uint8_t cfg_mode, ruk_nav_filter_state* f,
                              nav_epoch_work* w);
// Factor variances, noisy variances (with the epoch's process noise) and
// standard deviations from the working factors.
void nav_update_state_sigmas(ruk_nav_filter_state* f, nav_epoch_work* w);
void nav_accuracy_outputs(const ruk_nav_filter_state* f, nav_epoch_work* w);
// Re-grades the epoch's time class from the time uncertainty; returns it.
uint32_t nav_time_accuracy_class(ruk_nav_filter_state* f, nav_epoch_work* w);
void nav_hold_reference(ruk_nav_filter_state* f, nav_epoch_work* w);
