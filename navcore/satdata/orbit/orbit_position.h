// Position implied by subframes 2 and 3 alone (no clock, no IDOT), to compare
// a predicted ephemeris with a satellite's own broadcast before subframe 1
// has arrived. Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/orbit/eph_words.h"

// 1 with the ECEF position (m) at (week, tow); 0 and pos untouched when the
// square root of A lies outside 4000..7000.
int eph_orbit_position(int16_t week, int32_t tow, const eph_raw* raw, double pos[3]);
