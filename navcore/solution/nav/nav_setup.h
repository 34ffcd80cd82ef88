// Epoch set-up of the navigation filter: the channel snapshot, the time step
// of the position-velocity-time record, velocity damping after an outage,
// the derived quantities, covariance initialisation and propagation.
// Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;
struct ruk_sv_table;

// Initial variance of the clock bias (m^2) and the time-tag error (ms^2) by
// time class 0..11 (others use class 0).
float nav_class_bias_var(uint32_t time_class);
float nav_class_time_var(uint32_t time_class);
// Velocity variance (m^2/s^2) of navigation mode 0..12; 1e8 above.
float nav_mode_vel_var(uint32_t mode);

// The snapshot's channel stages on the channel values already in `w`: the
// epoch interval, the epoch counter, the elevation exclusion, lock ratios and
// flags, the many-ephemeris flag. Returns the channels whose signal value
// exceeds 8.
int nav_epoch_snapshot(const ruk_sv_table* sv, ruk_nav_filter_state* f, nav_epoch_work* w);

// Advances `pvt` to the epoch: at least 1 ms, position and clock bias moved by
// their rates, a chip clock adjustment of clock_jump_ms taken off the bias.
void nav_time_step(uint32_t tick, int16_t week, double tow, uint32_t time_class,
                   int32_t clock_jump_ms, nav_pvt* pvt);
// Damps the predicted velocity after an outage of outage epochs beyond the
// coast limit of limit_epochs; reset reason 11 when an update fails.
void nav_damp_velocity_after_gap(uint32_t limit_epochs, uint32_t outage, nav_pvt* pvt,
                                 ruk_nav_filter_state* f);
// Latitude, longitude, height, geoid, local rotation, local velocity, speeds
// and heading from the record's position and velocity.
void nav_pvt_derive(nav_pvt* pvt);
// Puts the covariance back to its initial diagonal when a reset is pending or
// no a priori position is known; returns 1 when it did, 0 when it only
// counted. drift_tol is the configured clock drift uncertainty (s/s).
int nav_covariance_init(uint8_t apriori_known, uint32_t nav_mode, float drift_tol,
                        uint32_t time_class, ruk_nav_filter_state* f, nav_epoch_work* w);
// Propagates the factors over dt seconds: bias with drift, position with
// velocity.
void nav_propagate_ud(float dt, float ud[NAV_UD]);
