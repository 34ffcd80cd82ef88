// Geodesy and GPS time conversions shared by the engine's modules: ECEF to
// geodetic and back on a datum, adding seconds to a GPS time, and calendar
// date to GPS week and time of week. Pure functions.
#pragma once

#include <cstdint>

// Datum record: index 0 is the fix's own datum (no shift). The shift and the
// matrix (by rows, used only with the rotation flag) take a fix-datum
// position to the local datum.
struct geo_datum {
  int16_t index;
  uint8_t rotation;
  double a;
  double a2;
  double e2;
  double e4;
  double one_minus_e2;
  double dx, dy, dz;
  double m[9];
};

// A datum record for the ellipsoid (a, 1/f) with no shift (index 0).
geo_datum geo_datum_wgs84();

void geo_ecef_to_llh(const double ecef[3], const geo_datum* d, double llh[3]);
void geo_llh_to_ecef(const double llh[3], const geo_datum* d, double ecef[3]);
// tow += seconds, normalised into 0 <= tow < 604800 with the week moved.
void gps_time_add(double seconds, double* tow, int16_t* week);
void gps_time_from_calendar(int year, int month, int day, int hour, int minute, double seconds,
                            int16_t* week, double* tow);
// East (radius of the parallel, at least 1 m) and north (meridian) radii of
// curvature at a latitude, in metres per radian of longitude and latitude.
void local_radii(double lat, double radii[2]);
