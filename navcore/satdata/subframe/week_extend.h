// Full GPS week from the 10-bit week of subframe 1: a rollover count and a
// late-cycle flag that carry the count over each 1024-week wrap once the
// new cycle has been confirmed. Engine thread only.
#pragma once

#include <cstdint>

// The week from bits 23..14 of a subframe-1 word 3; `confirm` is the
// caller's confirmation counter of the current cycle (3 or more: confirmed).
int16_t gps_week_extend(uint32_t word, uint8_t* confirm);
// Sets the state from the stored time, or without one from the reference
// week (see gps_week_reference).
void gps_week_state_load();
// The week that dates a cold start: NAVCORE_REF_WEEK when set to a number in
// 1024..32767, else the week the program was built in.
int32_t gps_week_reference();
