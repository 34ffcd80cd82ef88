// Process noise of the navigation filter: the per-mode parameters and the
// per-epoch noise terms added to the U-D factors. Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;

// Fills p0..p8 for dynamics mode `mode` (0..12; above 12 a very loose set).
// option selects the clock-noise pair (1: 0.05 / 0.5); osc_mode 1 forces it;
// static_counter > 0 raises p1 for modes up to 3. *cls becomes 2 from mode 5.
void nav_mode_noise_params(uint32_t mode, uint32_t option, uint8_t osc_mode,
                           uint32_t static_counter, float p[9], uint8_t* cls);
// Clock-bias noise per second by time class 0..11.
float nav_class_clock_noise(uint32_t time_class);
// Adds the epoch's process noise over the record's interval (nothing for a
// negative interval). accel is the vector whose norm scales the clock term.
// A failed update sets *reset (reason 21 in *reason); otherwise var gets the
// nine state variances (position and velocity north-east-down). Returns 0 on
// failure, 1 otherwise.
int nav_process_noise(const nav_pvt* pvt, const float p[9], const float accel[3],
                      float ud[NAV_UD], uint8_t* reset, uint32_t* reason,
                      float var[NAV_STATES]);
// Nine state variances of the factors, position and velocity rotated to the
// local north-east-down axes of `ned`; *ne_cov gets the north-east position
// covariance when not null.
void nav_state_variances_ned(const float ud[NAV_UD], const float ned[9], float var[NAV_STATES],
                             float* ne_cov);
// Process noise of the time-tag error state (ms^2), added to the working
// factors after the epoch's updates: it keeps the state's variance from
// falling below what the epoch's time residual (the applied time-tag
// correction, ms), its default variance (set on a re-initialisation) and the
// time record support; above 1 ms^2 it stays at least 4. Nothing while a reset is
// pending or when the time-tag correction was not applied. Returns the noise
// added (0 when none).
float nav_time_state_noise(ruk_nav_filter_state* f, nav_epoch_work* w);
