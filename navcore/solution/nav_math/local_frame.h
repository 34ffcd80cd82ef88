// The local north-east-down frame, look angles, heading, horizontal distance
// and the horizontal error ellipse. Angles in radians unless named degrees;
// lengths in metres. Pure functions, any thread.
#pragma once

#include <cstdint>

// One look angle (azimuth or elevation): rounded whole degrees, sine and
// cosine, the angle in radians and in degrees.
struct look_angle {
  int16_t deg_int;
  float sin;
  float cos;
  float rad;
  float deg;
};

// Rows north, east, down of the ECEF-to-NED rotation at (lat, lon).
void ned_matrix(double lat, double lon, float m[9]);
// Sines and cosines of azimuth and elevation from a unit line of sight in NED.
void look_sincos(const double los_ned[3], look_angle* az, look_angle* el);
// Completes both records (angles and whole degrees) from their sine pairs.
void look_angles(look_angle* az, look_angle* el);
// Horizontal and total norm, squares in float.
void vec3_hnorm_norm(const double v[3], float* horizontal, float* total);
// Heading in degrees 0..360 of a north/east velocity; 0 when it is near zero.
float heading_from_ne(double north, double east);
// Variance of that heading in degrees squared.
float heading_variance(double vn, double ve, float var_n, float var_e);
// Flat-earth squared horizontal distance (m^2) of two (lat, lon, ...) points.
float llh_hdist2(const double a[2], const double b[2], float cos_lat);
// Semi-axes and orientation (degrees 0..180) of the ellipse of variances va,
// vb along the two axes with covariance cov.
void error_ellipse(float va, float vb, float cov, float* major, float* minor, float* angle_deg);
