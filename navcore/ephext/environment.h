// The environment table of one propagation run: precession, nutation and
// the equation of the equinoxes, Sun, Moon, polar motion, UT1 - UTC and
// GPS - UTC on a regular grid of at most 150 epochs, served afterwards by
// three-point quadratic interpolation. Epochs are MJD of GPS time. The
// generator thread builds and reads it.
#pragma once

#include <cstdint>

enum { HRZ_ENV_ALL = -1, HRZ_ENV_EARTH = 1, HRZ_ENV_SUN = 2, HRZ_ENV_MOON = 3 };
constexpr int kHrzEnvMaxPoints = 150;

struct hrz_env_out {
  double xp, yp;            // radians
  double ut1_utc, gps_utc;  // days
  double P[9], N[9];        // row-major precession and nutation
  double sun[4], moon[4];   // m; x, y, z, distance
  double eqeq;              // radians
};

// t = 0 builds the table over [start, end] with a step of step_hours: 0, 25
// (more than 150 points; nothing computed) or the first failing status of
// the nutation, Sun, Moon or earth orientation. Otherwise interpolates at t
// the quantities mode asks for (1 earth orientation and matrices, 2 Sun, 3
// Moon, -1 all): 0, 26 (empty table) or 27 (t outside it). *out is cleared
// first in every case.
int hrz_environment_at(double t, int mode, double start, double end, double step_hours,
                       hrz_env_out* out, const uint8_t* model, const uint8_t* header);
