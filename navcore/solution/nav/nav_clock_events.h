// Clock screening of the measurement model: receiver clock events from the
// tracking flags and from the two clock drift histories (the snapshot's and
// the output's), the clock-noise option that switches the filter's clock
// process noise between a quiet and a noisy setting, and the fix status
// byte A. Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;
struct ruk_nav_config;
struct ruk_fix_record;
struct ruk_sv_table;

// What the drift history of the snapshot ring shows.
struct nav_drift_pattern {
  int up, down, big, small;
  bool small_flag;
  bool pattern;   // a steady rise or fall over the ring
  float range;    // maximum - minimum
  float mean, sd;
};

// Drift ring (ppb) in age order, ring[0] the newest.
nav_drift_pattern nav_drift_history(const float ring[10], uint8_t hold);
// The ring is valid with no zero entry and no two equal neighbours.
bool nav_drift_ring_valid(const float ring[10]);
// s2 of the output ring x (oldest first).
float nav_output_ring_spread(const float x[10]);

// Sets the clock parameters p1, p2 of the filter for the option.
void nav_clock_option_params(ruk_nav_filter_state* f, uint8_t option);
// The clock screening of one epoch; P the epochs per second.
void nav_clock_events(const ruk_nav_config* n, uint32_t epochs_per_second, ruk_nav_filter_state* f,
                      nav_epoch_work* w);
// Fix status byte A of the assisted code-phase check: channels whose code
// phase came from assistance are counted early in a start (none are held
// while no acquisition assistance is taken); after the first fix the byte
// steps while the horizontal accuracy exceeds 100 m and becomes 10 after.
void nav_fix_status_a(const ruk_sv_table* sv, const ruk_nav_filter_state* f, const nav_epoch_work* w,
                      ruk_fix_record* fix);
