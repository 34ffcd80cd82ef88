// Differential corrections of the epoch for the filter: built per channel
// from the correction record (RTCM in DGPS mode 1, SBAS in mode 2) and
// applied to the pseudorange residuals. Engine thread.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_config;
struct ruk_correction_record;
struct sv_state_table;

// Per channel: the correction is added to the measured pseudorange.
struct nav_dgps_record {
  uint32_t mode;              // DGPS mode the record was built for
  uint16_t age10[NAV_CH];     // correction age x 10 (s)
  uint8_t valid[NAV_CH];      // 1 full, 2 SBAS without the ionosphere
  uint8_t rate_valid[NAV_CH];
  float corr[NAV_CH];         // m
  float var[NAV_CH];          // m^2, at least 1
  float rate[NAV_CH];         // m/s
  float rate_var[NAV_CH];     // (m/s)^2
  uint16_t station;           // RTCM reference station
  float max_abs;              // largest correction magnitude, m
};

// Builds the record for the epoch's channels (w->ch, w->tow). Returns the
// number of channels with a valid correction; *consistency is set in mode 2
// when five or more corrections exceed 30 m and cfg_flag is 1.
int dgps_corrections_build(const nav_epoch_work* w, const ruk_nav_config* n,
                           const ruk_correction_record* cr, const sv_state_table* orbits,
                           uint8_t* consistency, uint8_t cfg_flag, nav_dgps_record* out);
// Adds each corrected pseudorange channel's correction variance and takes the
// correction off its residual. Returns the channels corrected.
int nav_apply_dgps(const nav_dgps_record* d, nav_epoch_work* w);
