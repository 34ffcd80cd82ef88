// The non-central Earth gravity field in fully normalised spherical
// harmonics to degree and order 12: the perturbing potential with its first
// and second derivatives by (r, longitude, geocentric latitude), the
// normalised Legendre functions, and the chain rule to a Cartesian
// acceleration and gradient. The evaluation cache is module state used by
// the generator thread only: one evaluation at a time.
#pragma once

#include <cstdint>

constexpr int kHrzGravityDegree = 12;
constexpr int kHrzGravityCoeffs = 91;  // (n, m) for 0 <= m <= n <= 12 at n(n+1)/2 + m

// The model image's gravity-field block.
struct hrz_gravity_field {
  double C[kHrzGravityCoeffs], S[kHrzGravityCoeffs];
  int32_t degree, word2, permanent_tide, word4;
};
void hrz_gravity_field_load(const uint8_t block[1472], hrz_gravity_field* out);

// P, dP and d2P (mode 0, 1, 2) of order m for n = m..degree at index n, of
// the colatitude theta. 0, or 2 when sin theta is 0 and mode >= 1.
int hrz_legendre(int m, int degree, double theta, int mode, double* P, double* dP, double* d2P);
// Sum of the degree >= 1 terms at the Earth-fixed position r_ef (metres):
// *U_out the dimensionless sum (the potential is GM/r times it); with mode
// >= 1 first_out the derivatives by r, longitude, latitude; with mode 2
// second_out the symmetric 3 x 3 matrix of second derivatives. Degree 4
// re-evaluates n = 1..4 with the given coefficients at the geometry of the
// last full evaluation (U and first derivatives only; second_out zeroed).
// 0, or 2 on the polar axis.
int hrz_geopotential(int degree, const double* C, const double* S, const double r_ef[3], int mode,
                     double* U_out, double first_out[3], double second_out[9]);
// acc_out = the Cartesian gradient of U; unless mode is 1 also the 3 x 3
// matrix of its second Cartesian derivatives.
void hrz_spherical_to_cartesian(const double r_ef[3], int mode, const double first[3],
                                const double second[9], double acc_out[3], double gradient_out[9]);
