// The a-priori solar radiation pressure of GPS satellites (Sun-oriented and
// body-frame terms in the Sun's elevation above the orbit and the angle from
// the Sun's projection, with per-satellite constants of the model image's
// radiation table), the orbit angles it needs, and the geometric tools of
// the shadow scans. Positions m, velocities m/s, angles radians. Any thread.
#pragma once

#include <cstdint>

// acc += the radiation acceleration of prn at t (MJD) for state (r, v), the
// Sun (integration frame), e_Y, the satellite's and the Sun's arguments of
// latitude u, u_sun and the Sun's elevation beta; *scale_out = (AU /
// |sun - r|)^2. 0 (also, with nothing added and scale_out untouched, for an
// empty table or a prn not in it), 28 for t below 50000, 54 when working
// storage cannot be had. table is the image's 1,032-byte section.
int hrz_srp_apriori(double t, int prn, const double state[6], const double sun[3],
                    const double e_y[3], double u, double beta, double u_sun, double acc[3],
                    double* scale_out, const uint8_t* table);
// beta and u_sun of the Sun for the orbit through state: 0, or 1 when the
// orbit is not elliptic.
int hrz_sun_orbit_angles(double t, const double sun[3], const double state[6], double* beta_out,
                         double* u_sun_out);
void hrz_argument_of_latitude(const double state[6], double* u_out);
// Shadow of a flattened Earth: *flag_out 1 in shadow, *distance_out the
// distance of the line of sight (night side) or of the satellite (day side)
// above the equatorial radius. Returns the flag.
int hrz_earth_shadow_flattened(const double sat[3], const double sun[3], int* flag_out,
                               double* distance_out);
// Events of the parabola through samples at x = -1, 0, +1 within (g, 1] (g
// = -1 for mode 1, else 0): roots (code -1 falling, +1 rising) and the
// extremum (-2 minimum, +2 maximum) in order along x, positions as x - 1.
// At most three events.
void hrz_quad_roots(int mode, const double samples[3], int* count_out, int codes_out[3],
                    double positions_out[3], double* extremum_out);
// The 1-based position of key among the first count entries of list; when
// absent, mode 1 and room, appends it and returns count + 1; otherwise 0.
int hrz_id_list_find_or_add(int mode, int capacity, int32_t* list, int32_t key, int count);
