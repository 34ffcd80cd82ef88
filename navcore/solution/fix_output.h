// The output position and the GPS-UTC offset of the fix: latitude,
// longitude, height and height above the geoid as written to the host, and
// the leap-second offset from the broadcast UTC parameters. Engine thread
// only.
#pragma once

#include <cstdint>

#include "satdata/subframe/iono_params.h"


// pos: latitude, longitude (rad) and height (m) on the configured datum,
// and the height above the geoid (m, from the fix's own datum); the four
// accuracy values of the fix record. 1.
int Core_Get_Pos_Datum(double pos[4], float* acc1, float* acc2, float* acc3, float* acc4);
// GPS-UTC offset (s) at (week, tow) from the parameters; 15 s without them.
int utc_offset_at(const ruk_utc_params* p, int16_t week, double tow, double* offset);
// The offset at the current GPS time of the engine.
int Core_Get_Utc_Offset(double* offset);
