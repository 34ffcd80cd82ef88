// Integrity stages of the navigation filter: position fault detection
// against the extrapolated position history (while the low-power mode is
// on), process-noise adaptation from the epoch's innovations, the height
// pseudo-measurement and the stored-height update, the chip's clock
// adjustments, the minimum-count gate of the measurement kinds and the mode
// transitions that reset the filter or forget the first fix.
// Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;
struct ruk_fix_record;
struct ruk_gps_time;

// Fault-detection results of the fix record.
enum { NAV_FD_NONE = 0, NAV_FD_JUMP = 1, NAV_FD_REPLACED = 2 };

// Jump threshold (m) of an extrapolation t seconds old at the epoch's speed.
float nav_fault_threshold(uint32_t t_s, float speed);
// Checks the fix against the extrapolated history; may replace it.
void nav_fault_detect(ruk_nav_filter_state* f, const nav_epoch_work* w, ruk_fix_record* fix,
                      const ruk_gps_time* t);
// e(x, v) = (x^2 k - v) / 2, k = 1 in autonomous mode, else 4/49.
float innovation_excess(float x, float v, bool autonomous);
// Adds process noise where the innovations show the filter wrong; a failed
// update asks for reset 22.
void nav_innovation_noise_adapt(uint32_t fix_type, uint32_t fix_status, ruk_nav_filter_state* f,
                                nav_epoch_work* w);
// Fills `out` (source 2, gate 100) and returns 1 when a height
// pseudo-measurement is to be applied.
int nav_height_constraint(ruk_nav_filter_state* f, const nav_epoch_work* w, uint16_t coarse_count,
                          uint8_t aid_flag, nav_constraint* out);
// The recent stored height as a pseudo-measurement (variance 25, ungated).
void nav_stored_height_update(uint32_t tick, ruk_nav_filter_state* f, nav_epoch_work* w);
// Clock adjustment limit (ms) of a time class; larger adjustments reset.
int32_t nav_clock_adjust_limit(uint32_t time_class);
void nav_clock_adjust(ruk_nav_filter_state* f, nav_epoch_work* w);
// Clears the kinds that have too few channels in use.
void nav_kind_counts_gate(uint8_t apriori, uint32_t dyn_mode, uint32_t min_count, bool horiz_active,
                          uint32_t first_fix_tick, nav_epoch_work* w);
void nav_mode_transition_checks(ruk_nav_filter_state* f, nav_epoch_work* w);
