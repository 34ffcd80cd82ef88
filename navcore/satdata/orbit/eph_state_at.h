// Position and clock of one raw ephemeris at a given time, through the
// engine's broadcast orbit model: what the consistency checks compare.
// Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/orbit/eph_words.h"
#include "satdata/orbit/sv_state.h"

// false when the ephemeris can't be decoded (square root of A outside
// 4000..7000); out is then untouched.
bool eph_state_at(const eph_raw& raw, int sv, int16_t week, double tow, sv_state* out);
