// Two-body conversions between a Cartesian state and Keplerian elements, and
// between time and argument of latitude. Metres, seconds, radians; mu in
// m^3/s^2 (hrz_state_to_elements uses kHrzGm).
#pragma once

// Elements of the state (r, v) at epoch t: semi-major axis, eccentricity,
// inclination, node, argument of perigee, time of perigee and mean anomaly.
// Returns 1 (outputs partly written) when e >= 1 or not a number, else 0.
// Holds generator lock 11; any thread.
int hrz_state_to_elements(double t, const double r[3], const double v[3], double* a, double* e,
                          double* i, double* node, double* argp, double* t_p, double* M);
// Position and velocity from elements and the time tau since perigee. Any thread.
void hrz_elements_to_state(double mu, double a, double e, double i, double node, double argp,
                           double tau, double r_out[3], double v_out[3]);
// As hrz_elements_to_state; mode 2 reuses the orientation and the constants of
// the previous call with another mode (unprotected cache: integrator thread only).
void hrz_kepler_state_cached(int mode, double mu, double a, double e, double i, double node,
                             double argp, double tau, double r_out[3], double v_out[3]);
// mode 1: *u from t (in [0, 2pi)); other modes: *t_p from *u. Any thread.
void hrz_time_argument_of_latitude(int mode, double a, double e, double argp, double t,
                                   double* t_p, double* u);
