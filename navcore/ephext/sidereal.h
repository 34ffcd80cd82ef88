// Time arguments of the earth orientation: calendar dates and MJD, MJD to
// GPS week and second, the sidereal angle (IAU 2000 on the earth rotation
// angle, or IAU 1982) and the fundamental arguments of the tide model.
// Epochs are MJD (double); angles radians. Any thread.
#pragma once

#include <cstdint>

// Day may carry a fraction.
double hrz_calendar_to_mjd(int32_t year, int32_t month, double day);
// Gregorian date of mjd; day includes the fraction of the day.
void hrz_mjd_to_calendar(double mjd, int32_t* year, int32_t* month, double* day);
// Seconds rounded to the nearest; 604800 becomes second 0 of the next week.
void hrz_mjd_to_gps_week(double mjd, int32_t* seconds, int32_t* week);
// Radians of fmod(degrees, 360), keeping the sign.
double hrz_deg_to_rad(double degrees);
// In [0, 2 pi).
double hrz_gmst_iau2000(double t_ut1, double t_tt);
double hrz_gmst_iau1982(double t_ut1);
// Mode 1: the IAU 1982 angle + addend_1982; any other mode: the IAU 2000
// angle + addend_2000 (the equation of the equinoxes, for the apparent
// angle). Not reduced again. Holds generator lock 7.
double hrz_sidereal_angle(int mode, double t_ut1, double t_tt, double addend_1982,
                          double addend_2000);
// Delaunay l, l', F, D, Omega and Doodson s, h, p, N', ps, tau at t with the
// Greenwich sidereal angle theta_g.
void hrz_delaunay_doodson(double t, double theta_g, double delaunay_out[5], double doodson_out[6]);
