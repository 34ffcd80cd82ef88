// The stored fix check of the cycle kind decision: the stored GPS time (which
// must be fine time, status 11) and the stored position, and whether the
// position was taken within 2 s of that time. Engine thread.
#pragma once

#include <cstdint>

struct stored_fix {
  int16_t week;
  double tow;           // s
  int32_t time_status;
  uint32_t time_tick;   // ms
  double drift;
  uint8_t have_time;
  uint8_t have_position;
  uint8_t fix_type;
  int32_t position_time;  // GPS seconds
  double llh[3];
};

// True when both load and the position's time lies within 2 s of the stored
// time; `out` holds what loaded. Logs "NsLNT_F" or "NspLS_F" for a missing one.
bool Core_Check_Stored_Fix(stored_fix* out);
