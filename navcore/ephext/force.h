// The orbit force model: total acceleration of one satellite at one epoch
// (central attraction, Sun and Moon, the gravity field with optional tides,
// a-priori radiation pressure and nine empirical accelerations in the
// Sun-oriented frame), its gradient by position and its partials by the
// empirical parameters. Generator thread only: the run settings below are
// module state written by the propagation driver.
#pragma once

#include <cstdint>

#include "model_image.h"

enum { HRZ_TIDES_ON = 2 };

struct hrz_force_options {
  int32_t tide_model = HRZ_TIDES_ON;  // 2 tides, other values none
  int32_t ecom_off = 0;               // 0 adds the empirical accelerations
};

// What the driver sets before an integration.
struct hrz_force_run {
  double run_epoch = 0.0;  // MJD (GPS) of the run's start; t counts days from it
  double ecom[9] = {};     // D0, Y0, B0, DC, YC, BC, DS, YS, BS (m/s^2)
  double param_scale[15] = {1.0, 1e7, 1e7, 1e7, 1e7, 1e7, 1e7, 1e7,
                            1e7, 1e7, 1e7, 1e7, 1e7, 1e7, 1e7};
  int32_t shadow_override = -1;  // -1 test the shadow, else the flag itself
  int32_t sv = 1;                // PRN being integrated
};
hrz_force_run* hrz_force_run_settings();

// acc += f [(D0 + DC cos u + DS sin u) e_D + (Y0 + ...) e_Y + (B0 + ...) e_B]
// for the nine empirical values p (D0, Y0, B0, DC, YC, BC, DS, YS, BS).
void hrz_ecom_accel(const double p[9], double u, double f, const double e_d[3], const double e_y[3],
                    const double e_b[3], double acc[3]);
// acc += -gm (d / |d|^3 + s / |s|^3), d = r_sat - s, |s| = body[3].
void hrz_third_body_accel(double gm, const double r_sat[3], const double body[4], double acc[3]);
// m_out = gm / |d|^3 (3 d d^T / |d|^2 - I).
void hrz_third_body_gradient(double gm, const double r_sat[3], const double body[4],
                             double m_out[9]);
// At t days from the run epoch: accel_out = a - G r, gradient_rows = G (by
// position, integration frame), partials_out = n_params triples for the
// kinds in param_kinds (7..15 the empirical accelerations, scaled by the run's
// table; others 0). 0, or the code of the first failing step (environment,
// 1 orbit angles or no radiation table, radiation codes, 2 polar axis);
// nothing is written then.
// Calls of hrz_force_accel since process start.
uint64_t hrz_force_eval_count();
int hrz_force_accel(double t, const double state[6], int n_params, const int32_t* param_kinds,
                    const hrz_force_options* options, double accel_out[3],
                    double* const gradient_rows[3], double* partials_out,
                    const hrz_model_areas* md);
