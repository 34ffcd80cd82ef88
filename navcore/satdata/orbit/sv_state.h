// Satellite states computed by the orbit step: position, velocity,
// acceleration and jerk in the earth-fixed frame with the SV clock, valid
// around a reference time and propagated by the users to each measurement's
// transmit time. Engine thread only.
#pragma once

#include <cstdint>

// kind: 0 none, 1 from an ephemeris, 2 from an almanac.
struct sv_state {
  double pos[3];     // m, ECEF
  double vel[3];     // m/s
  float acc[3];      // m/s^2
  float jerk[3];     // m/s^3
  double clk_bias;   // s
  double clk_drift;  // s/s
  float variance;    // m^2
  float continuity;  // 0 continues the previous state of the SV, else 1e12
  int32_t ref_tow;   // s of week
  int16_t ref_week;
  uint32_t kind;
  float spare;
  uint8_t iode;
  uint8_t sv;
  uint8_t recompute;
  uint8_t health;
};

// A state moved to a given time (sv_state_extrapolate); cleared when the
// source state has no kind.
struct sv_state_ext {
  double dt;  // s from the reference time
  double pos[3];
  double vel[3];
  double clk_bias;
  double clk_drift;
  float variance;
  float continuity;
  int32_t ref_tow;
  int16_t ref_week;
  uint32_t kind;
  float spare;
  uint8_t iode;
  uint8_t sv;
  uint8_t recompute;
  uint8_t health;
};

struct sv_state_table {
  uint32_t header[2];
  sv_state sv[32];  // by SV - 1
};
