// SBAS ionosphere geometry: the pierce point of a signal at 350 km, the IGP
// cell around it, the IGP numbering of the broadcast band masks and the
// interpolation of the grid's vertical delays. Pure functions.
#pragma once

#include <cstdint>

// Ratio of the earth radius to the radius of the ionospheric shell.
constexpr double SBAS_IONO_RATIO = 0.9479796507689655;

// Pierce point of a signal seen from (lat, lon) at elevation el and azimuth
// az (rad). 1 with the point (rad); 0 with zeroed outputs when an
// intermediate sine leaves -1..1.
int sbas_pierce_point(double lat, double lon, double el, double az, double* lat_pp,
                      double* lon_pp);
// The angle brought into one period around 0.
float angle_wrap(float angle, float period);
// Band (0..8) and IGP number (1..201) of the grid point (lat, lon) in whole
// degrees in the broadcast band masks; 0 when the point is not in them.
int sbas_igp_index(int lat, int lon, int* band, int* index);
// The four IGPs of the cell around a pierce point (degrees): corners south-
// west, north-west, south-east, north-east with longitudes in -180..175.
// Returns the cell's longitude size (5, 10 or 90 degrees).
int sbas_igp_cell(double lat_pp, double lon_pp, int lat[4], int lon[4]);

struct sbas_igp_value {
  uint8_t valid;  // broadcast and monitored
  float delay;    // vertical delay, m
  float var;      // GIVE variance, m^2
};

// Interpolated vertical delay and variance at the pierce point from the
// cell's four IGPs (bilinear), or, with one missing, the triangle of the
// other three when the point lies inside it. false without either.
bool sbas_iono_cell_interp(double lat_pp, double lon_pp, const int lat[4], const int lon[4],
                           const sbas_igp_value v[4], double* delay, double* var);

// Grid lookup: the value of IGP (band, index).
typedef sbas_igp_value (*sbas_igp_lookup)(void* grid, int band, int index);
// Full evaluation at a pierce point (degrees), within -75..75 degrees of
// latitude; false when no usable cell or triangle exists.
bool sbas_iono_delay(double lat_pp, double lon_pp, sbas_igp_lookup lookup, void* grid,
                     double* delay, double* var);
