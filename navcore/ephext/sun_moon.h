// Geocentric Sun and Moon from the model image's piecewise Fourier series
// (single-precision coefficients, one angular rate per component, one check
// word per record), metres in the integration frame, with the distance as
// a fourth value. Epochs are MJD of TT. Any thread, after the model data
// are loaded.
#pragma once

#include <cstdint>

// a0 + sum over k of (c_k cos k t w + s_k sin k t w) for a component block
// of 9 (4 harmonics) or 17 (8 harmonics) floats and the double w.
double hrz_fourier4_eval(double t, const uint8_t* block);
double hrz_fourier8_eval(double t, const uint8_t* block);
// 0; 46 (42 for the Sun) when t lies outside the series; 48 (44) when the
// record's check word is wrong.
int hrz_moon_position(double t_tt, double out[4]);
int hrz_sun_position(double t_tt, double out[4]);
