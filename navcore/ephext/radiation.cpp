/*
 * Computes the solar radiation acceleration of one satellite from a byte table and Sun geometry,
 * and supplies the geometry helpers around it. The orbit angles u, u_sun and beta are inputs to
 * the acceleration, so a caller gets them first, from the two angle functions here. The shadow
 * distance is a signed value whose zero crossings mark entry and exit, and the parabola function
 * finds roots and extremes in three equally spaced samples. The file keeps no mutable state;
 * results go to the caller's arrays.
 */
#include "radiation.h"

#include <cmath>
#include <utility>

#include "le_bytes.h"
#include "port.h"
#include "twobody.h"
#include "vecmat.h"

namespace {

constexpr double kAu = 1.4959787e11;
constexpr double kFlattening = 1.0033528131778968;  // 1 + 1/298.257
constexpr double kEquatorRadius = 6378136.0;
constexpr int kEntries = 32;

// Body-frame constants Z0, X10, X30 of block types 1..4.
const double kBlock[4][3] = {{0, 0, 0}, {1.024, -0.015, 0.004}, {0.979, -0.015, 0.004}, {0, 0, 0}};

}  // namespace

int hrz_srp_apriori(double t, int prn, const double state[6], const double sun[3],
                    const double e_y[3], double u, double beta, double u_sun, double acc[3],
                    double* scale_out, const uint8_t* table) {
  if (t < 50000.0) return 28;
  // The count follows 32 entries of 32 bytes, at offset 1024. Each entry holds three doubles, then
  // the PRN at 24 and the block type at 28.
  const int32_t count = hrz_get_i32(table + 32 * kEntries);
  if (count <= 0) return 0;
  // The first entry of the table's count (at most 32) with the PRN.
  int k = -1;
  for (int j = 0; j < count && j < kEntries; ++j)
    if (hrz_get_i32(table + 32 * j + 24) == prn) {
      k = j;
      break;
    }
  if (k < 0) return 0;
  const uint8_t* e = table + 32 * k;
  const double D0 = hrz_get_f64(e), Y0 = hrz_get_f64(e + 8), B0 = hrz_get_f64(e + 16);
  const int32_t block = hrz_get_i32(e + 28);
  // A block type outside 1..4 falls back to the zero constants; the terms that depend on the
  // angles still apply.
  const double* bc = (block >= 1 && block <= 4) ? kBlock[block - 1] : kBlock[0];

  const double* r = state;
  const double d[3] = {sun[0] - r[0], sun[1] - r[1], sun[2] - r[2]};
  const double nd = std::sqrt(hrz_dot3(d, d));
  const double eD[3] = {d[0] / nd, d[1] / nd, d[2] / nd};
  // Radiation falls with the square of the distance: at 1.47e11 m from the Sun f is about 1.036.
  const double f = (kAu / nd) * (kAu / nd);
  *scale_out = f;
  const double c2 = std::cos(2 * beta), s2 = std::sin(2 * beta);
  const double c4 = std::cos(4 * beta), s4 = std::sin(4 * beta);
  const double du = u - u_sun;
  const double D = -0.813 * c2 + 0.517 * c4, Y = -0.067 * c2, B = 0.385 * c2;
  const double X = (bc[1] - 0.018 * c2 - 0.033 * s2) * std::sin(du) +
                   (bc[2] - 0.046 * c2 - 0.398 * s2) * std::sin(3 * du);
  const double Z = (bc[0] + 0.519 * c2 + 0.125 * s2 + 0.047 * c4 - 0.045 * s4) * std::sin(du);
  double eB[3], eX[3];
  hrz_cross3(eD, e_y, eB);
  const double nr = std::sqrt(hrz_dot3(r, r));
  // eZ points from the satellite to the Earth's centre. eX and eB are cross products with e_y and
  // are not normalised, so e_y should have unit length.
  const double eZ[3] = {-r[0] / nr, -r[1] / nr, -r[2] / nr};
  hrz_cross3(eZ, e_y, eX);
  // Adds to acc, which the caller must have initialised. D0, Y0 and B0 are used as stored, while
  // the angle-dependent terms are scaled by 1e-9.
  for (int i = 0; i < 3; ++i)
    acc[i] += f * (D0 * eD[i] + Y0 * e_y[i] + B0 * eB[i] +
                   1e-9 * (D * eD[i] + Y * e_y[i] + B * eB[i] + X * eX[i] + Z * eZ[i]));
  return 0;
}

int hrz_sun_orbit_angles(double t, const double sun[3], const double state[6], double* beta_out,
                         double* u_sun_out) {
  double a, e, i, node, argp, t_p, M;
  if (hrz_state_to_elements(t, state, state + 3, &a, &e, &i, &node, &argp, &t_p, &M) != 0) return 1;
  double R1[9], R3[9], R[9], s[3];
  hrz_rotation_matrix(1, i, R1);
  hrz_rotation_matrix(3, node, R3);
  // The argument of perigee is left out, so u_sun counts from the ascending node, like u, and the
  // difference u - u_sun is meaningful.
  hrz_mat3_mul(R1, R3, R);
  hrz_mat3_apply(sun, R, s);
  *beta_out = std::atan2(s[2], std::sqrt(s[0] * s[0] + s[1] * s[1]));
  *u_sun_out = std::atan2(s[1], s[0]);
  return 0;
}

void hrz_argument_of_latitude(const double state[6], double* u_out) {
  double h[3];
  hrz_cross3(state, state + 3, h);
  // Node and inclination come from the orbit normal h = r x v. For r = (0, 0, 1) and v = (-1, 0,
  // 0), h is (0, -1, 0), the node 0 and the inclination 90 degrees, which gives u = 90 degrees.
  const double node = std::atan2(h[0], -h[1]);
  const double inc = std::atan2(std::sqrt(h[0] * h[0] + h[1] * h[1]), h[2]);
  const double x = state[0], y = state[1], z = state[2];
  *u_out = std::atan2(
      -std::cos(inc) * std::sin(node) * x + std::cos(inc) * std::cos(node) * y + std::sin(inc) * z,
      std::cos(node) * x + std::sin(node) * y);
}

int hrz_earth_shadow_flattened(const double sat[3], const double sun[3], int* flag_out,
                               double* distance_out) {
  // Stretching z turns the flattened Earth into a sphere of the equatorial radius, so one radius
  // serves all directions.
  const double r[3] = {sat[0], sat[1], sat[2] * kFlattening};
  const double s[3] = {sun[0], sun[1], sun[2] * kFlattening};
  const double x = hrz_dot3(r, s) / std::sqrt(hrz_dot3(s, s));
  const double nr2 = hrz_dot3(r, r);
  // Negative x is the side away from the Sun. With x = -2.0e7 and |r| = 2.05e7 the distance from
  // the axis is 4.5e6, less than the radius, so the flag is 1. fmax keeps rounding from giving a
  // negative root argument.
  if (x < 0.0) {
    *distance_out = std::sqrt(std::fmax(0.0, nr2 - x * x)) - kEquatorRadius;
    *flag_out = *distance_out < 0.0 ? 1 : 0;
  } else {
    *distance_out = std::sqrt(nr2) - kEquatorRadius;
    *flag_out = 0;
  }
  return *flag_out;
}

void hrz_quad_roots(int mode, const double y[3], int* count_out, int codes_out[3],
                    double positions_out[3], double* extremum_out) {
  constexpr double eps = 2.220446049250313e-16;
  *count_out = 0;
  *extremum_out = 0.0;
  // Fits y[1] + b x + a x^2 through the samples. In mode 1, (2, -1, 2) gives a = 3, b = 0 and
  // events at -1.577 (falling), -1 (minimum) and -0.423 (rising).
  const double a = (y[2] + y[0] - 2.0 * y[1]) / 2.0, b = (y[2] - y[0]) / 2.0;
  const double g = mode == 1 ? -1.0 : 0.0;
  auto add = [&](int code, double x) {
    if (*count_out >= 3) return;
    codes_out[*count_out] = code;
    positions_out[*count_out] = x - 1.0;
    ++*count_out;
  };
  // A nearly zero a would blow up the divisions below, so the samples are treated as a line; a
  // flat line has no event.
  if (std::fabs(a) <= eps) {
    if (std::fabs(b) <= eps) return;
    const double x = -y[1] / b;
    if (g < x && x <= 1.0) add(y[0] >= 0.0 && y[2] <= 0.0 ? -1 : 1, x);
    return;
  }
  const double xe = -b / (2.0 * a);
  const bool extremum = -1.0 < xe && xe <= 1.0;
  double lo = 0, hi = 0;
  bool roots = false;
  // With no vertex inside and both ends of the same sign the curve is monotonic without a
  // crossing, so the roots are skipped.
  if (extremum || y[0] * y[2] <= 0.0) {
    const double disc = b * b - 4.0 * a * y[1];
    if (disc >= 0.0) {
      const double q = std::sqrt(disc);
      lo = (-b - q) / (2.0 * a);
      hi = (-b + q) / (2.0 * a);
      if (lo > hi) std::swap(lo, hi);
      roots = true;
    }
  }
  // Along x: for a > 0 falling root, minimum, rising root; for a < 0 rising
  // root, maximum, falling root.
  const int first = a > 0 ? -1 : 1, ext = a > 0 ? -2 : 2;
  if (roots && g < lo && lo <= 1.0) add(first, lo);
  if (extremum) {
    add(ext, xe);
    *extremum_out = y[1] + xe * (b + xe * a);
  }
  // A double root has hi equal to lo and is reported once.
  if (roots && g < hi && hi <= 1.0 && hi != lo) add(-first, hi);
}

int hrz_id_list_find_or_add(int mode, int capacity, int32_t* list, int32_t key, int count) {
  for (int k = 0; k < count; ++k)
    if (list[k] == key) return k + 1;
  // The list does not store its length: after an append the caller must take the returned count +
  // 1 as the new count.
  if (mode == 1 && count + 1 <= capacity) {
    list[count] = key;
    return count + 1;
  }
  return 0;
}
