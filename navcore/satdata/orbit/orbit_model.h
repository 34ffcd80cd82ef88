// The broadcast orbit and clock model: satellite position, velocity,
// acceleration, jerk, clock and state variance at a time from ephemeris or
// almanac parameters. Kepler's equation is not iterated; the true anomaly
// comes from a closed series in the eccentricity. Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/orbit/eph_words.h"
#include "satdata/orbit/sv_state.h"

// Per-SV prediction bytes (written by the assistance store), read only for a
// predicted ephemeris; pred_ref_days: whole days from the orbit-prediction
// reference time to now, or -1 when that time is not valid; ext_source: the SV
// is in the extension-source mask.
struct orbit_predict_info {
  const uint8_t* age_index;  // 32 entries
  const uint8_t* kind;
  const uint8_t* table_index;
  int32_t pred_ref_days;
  bool ext_source;
};

// State at (week, t) from params. kind 1 applies the harmonic corrections and
// the ephemeris variance; any other kind neither (almanac). Returns the
// params' signal health.
uint8_t sv_pos_vel_clock_from_eph(uint32_t kind, bool predicted, const orbit_predict_info* pred,
                                  int16_t week, double t, const orbit_params* p, sv_state* out);
// Orbit parameters of an almanac (no harmonic terms, no af2).
void orbit_params_from_alm(const alm_params* alm, uint8_t sv, orbit_params* out);

// Variance (m^2) of URA index 0..15.
float ura_variance(unsigned ura);
