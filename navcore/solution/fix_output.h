// The output position and the GPS-UTC offset of the fix: latitude,
// longitude, height and height above the geoid as written to the host, and
// the leap-second offset from the broadcast UTC parameters. Engine thread
// only.
#pragma once

#include <cstdint>

// Broadcast UTC parameters of page 18, in their raw broadcast units.
struct ruk_utc_params {
  uint8_t valid;
  int32_t a1;      // 2^-50 s/s
  int32_t a0;      // 2^-30 s
  uint8_t tot;     // 4096 s
  uint8_t wnt;     // weeks, low 8 bits
  int8_t dt_ls;
  uint8_t wn_lsf;  // weeks, low 8 bits
  uint8_t dn;      // day 1..7
  int8_t dt_lsf;
};

// pos: latitude, longitude (rad), height and height above the geoid (m), on
// the fix's own datum; the four accuracy values of the fix record. 1.
int Core_Get_Pos_Datum(double pos[4], float* acc1, float* acc2, float* acc3, float* acc4);
// GPS-UTC offset (s) at (week, tow) from the parameters; 15 s without them.
int utc_offset_at(const ruk_utc_params* p, int16_t week, double tow, double* offset);
// The offset at the current GPS time of the engine.
int Core_Get_Utc_Offset(double* offset);
