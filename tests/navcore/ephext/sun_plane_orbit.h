// Orbits laid out against the Sun for the shadow tests: the Sun's unit
// vector s at an epoch with two unit vectors p (perpendicular to s and z)
// and q = p x s, and circular states in a plane spanned by two of them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "ephext/sun_moon.h"
#include "ephext/vecmat.h"

inline void sun_axes(double t_mjd, double s[3], double p[3], double q[3]) {
  double sun[4];
  ASSERT_EQ(hrz_sun_position(t_mjd + 51.184 / 86400, sun), 0);
  const double z[3] = {0, 0, 1};
  for (int k = 0; k < 3; ++k) s[k] = sun[k] / sun[3];
  hrz_cross3(s, z, p);
  const double np = std::sqrt(hrz_dot3(p, p));
  for (int k = 0; k < 3; ++k) p[k] /= np;
  hrz_cross3(p, s, q);
}

// r = R (cos phi a - sin phi b) on a circular orbit moving to smaller phi,
// as (x, vx), (y, vy), (z, vz).
inline void circular_state(double R, const double a[3], const double b[3], double phi,
                           double st[6]) {
  const double vc = std::sqrt(kHrzGm / R);
  for (int k = 0; k < 3; ++k) {
    st[2 * k] = R * (std::cos(phi) * a[k] - std::sin(phi) * b[k]);
    st[2 * k + 1] = vc * (std::sin(phi) * a[k] + std::cos(phi) * b[k]);
  }
}
