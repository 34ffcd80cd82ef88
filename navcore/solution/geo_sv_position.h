// The position of an SBAS GEO from its stored navigation message.
#pragma once

#include <cstdint>

struct geo_sv_state {
  uint8_t prn;
  double pos[3];     // m, ECEF
  float vel[3];      // m/s
  double clock;      // s
  double drift;      // s/s
};

// 1 with out filled when a usable message of that PRN is held (received
// at most 12 hours before the GPS time's tick); else 0 with out cleared.
int geo_sv_position(uint8_t prn, geo_sv_state* out);
