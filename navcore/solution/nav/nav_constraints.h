// Pseudo-measurements of the navigation filter: values known from elsewhere
// (a host position, the stored last position, a stored time, a stored clock
// drift) or assumed (a default altitude, a held vertical velocity), each a
// `nav_constraint` of the epoch with its variance, class and gate; their
// inflation when they would dominate the filter, and the cross-track damping
// of a slow receiver's velocity. Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;
struct ruk_sv_table;

// Standard deviations (m) of a stored position o seconds old: vertical and
// horizontal. eph_channels counts channels with ephemeris before the first
// fix; has_eph says an SV in use has its broadcast ephemeris.
void nav_stored_position_sigmas(int32_t o, int eph_channels, bool has_eph, float* vertical,
                                float* horizontal);
// Growth (m^2 per ms^2) of a position's variance with age in dynamics mode m.
float nav_position_growth(uint32_t m);
// Variance limit (s^2) of a stored time for time class c.
float nav_time_class_limit(uint32_t c);

// Horizontal, height and clock drift records; seeds the solution position
// from the record when it holds none. `has_eph_out` (may be null) gets the
// has-ephemeris flag.
void nav_build_position_constraints(uint8_t* has_eph_out, uint32_t tick, const ruk_sv_table* sv,
                                    nav_epoch_work* w, ruk_nav_filter_state* f);
// Time and clock bias records from the stored time.
void nav_build_time_constraints(uint32_t tick, nav_epoch_work* w, ruk_nav_filter_state* f);
// Inflates the active records' variances against the filter's own.
void nav_inflate_constraint_variances(ruk_nav_filter_state* f, nav_epoch_work* w);
// Applies the active records (time, clock bias, clock drift, horizontal,
// height) to the working factors, counting rejections.
void nav_apply_constraints(ruk_nav_filter_state* f, nav_epoch_work* w);
// Applies one height record (h = up) to the working factors; 1 when taken.
int nav_apply_height(const nav_constraint* c, ruk_nav_filter_state* f, nav_epoch_work* w, uint16_t* rejected);
// Vertical velocity hold: fills the record and returns its active flag.
int nav_velocity_hold(ruk_nav_filter_state* f, nav_epoch_work* w, nav_constraint* hold);
// Damps the cross-track velocity against the held heading (degrees).
void nav_damp_cross_track(float held_heading_deg, nav_epoch_work* w);
