// Conversion of positions between the Earth-fixed frame of the broadcast
// ephemerides and the integration frame (mean equator and equinox of
// J2000.0), and to the pseudo-inertial true-of-date frame. Epochs are MJD.
// Any thread.
#pragma once

#include "model_image.h"

enum { HRZ_TO_EARTH_FIXED = 1, HRZ_TO_INTEGRATION = 2 };

// Mode 1: r_earth = W N P r_int; mode 2: r_int = P^T N^T W^T r_earth, at GPS
// epoch t with the earth orientation, 5-hour precession windows and 2-hour
// nutation nodes from the model data. 0, or the status of the earth
// orientation or nutation. Holds generator lock 3.
int hrz_frame_convert(int mode, double t, double r_earth[3], const hrz_model_areas* md,
                      double r_int[3]);
// r' = R3(-theta) W N P r and v' = R3(-theta) W N P v (row-major matrices;
// W the Earth-rotation matrix): 0, or 33 (nothing written) when t < 50000.
// Holds generator lock 10.
int hrz_frame_to_pseudo_inertial(double t, const double P[9], const double N[9], double theta,
                                 const double W[9], const double r[3], const double v[3],
                                 double r_out[3], double v_out[3]);
