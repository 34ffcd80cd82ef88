// Signal-path models of the filter and the measurement code: satellite state
// propagation to a transmit time, range with the earth-rotation term, the
// broadcast ionosphere and the troposphere (the orbit plausibility test of a
// raw ephemeris is eph_orbit_plausible, satdata/nvrec.h).
// Pure functions, any thread.
#pragma once

#include <cstdint>

#include "satdata/orbit/sv_state.h"
#include "satdata/subframe/iono_params.h"
#include "solution/nav_math/local_frame.h"

constexpr double kLight = 299792458.0;
constexpr float kLightF = 299792458.0f;  // 299792448 in single precision
constexpr double kEarthRate = 7.2921151467e-5;
constexpr float kL1WavelengthF = 0.19029367f;

// Moves `st` to (week, tow), taking the light time of `pseudorange` (m) and
// the SV clock off when |pseudorange| > 0.1 m. 1 with `out` filled when |dt|
// is below max_age; 0 otherwise (and `out` cleared when st has no kind).
int sv_state_extrapolate(double max_age, int16_t week, double tow, double pseudorange,
                         const sv_state* st, sv_state_ext* out);
// Range from rx to sv with the earth-rotation correction; los gets the unit
// vector from the receiver to the satellite.
double sv_range_and_los(double los[3], const double rx[3], const double sv[3]);
// L1 ionospheric delay (m) at time of week `tow` for a receiver at (lat, lon)
// looking along az/el (look_angles records).
float iono_delay_klobuchar(double tow, double lat, double lon, const look_angle* az,
                           const look_angle* el, const iono_params* iono);
// Chao's mapping factor for the elevation record.
float tropo_mapping_chao(const look_angle* el);
// Zenith delay (m) of model 0..4 at height h (m); -9999 for another model.
float tropo_zenith_delay(int model, double h);
