/*
 * Evaluates the gravity field as a sum over order m and degree n. hrz_geopotential prepares the
 * powers of radius and longitude, gets one order of Legendre functions at a time from
 * hrz_legendre, and adds up the terms, which are scaled at the end. hrz_spherical_to_cartesian
 * then turns the derivatives into an acceleration and gradient. Two caches carry state between
 * calls: the sectoral values of the last colatitude, and the geometry and low-degree functions
 * that a later degree-4 call reuses. The order of calls therefore matters.
 */
#include "gravity.h"

#include <cmath>
#include <cstring>

#include "le_bytes.h"
#include "vecmat.h"

namespace {

constexpr int N = kHrzGravityDegree;
constexpr double kRadius = 6378137.0;

// Rows of a triangle laid end to end: (2,1) is at 3 + 1 = 4 and (12,12) at 78 + 12 = 90, the last
// coefficient.
int idx(int n, int m) { return n * (n + 1) / 2 + m; }

// Normalisation factors of the recursions, by order m and degree n.
struct factors {
  double sectoral[N + 3];  // sqrt((2m + 1) / (2m))
  double a[N + 1][N + 1], b[N + 1][N + 1], c[N + 1][N + 1];
  factors() {
    std::memset(this, 0, sizeof *this);
    for (int m = 2; m < N + 3; ++m) sectoral[m] = std::sqrt((2.0 * m + 1) / (2.0 * m));
    for (int m = 0; m <= N; ++m)
      for (int n = m + 1; n <= N; ++n) {
        const double nm = n - m, np = n + m;
        if (n >= m + 2) {
          // For m = 0, n = 2: a = sqrt(15/4) = 1.936 and b = sqrt(5/4) = 1.118, so P[2] = 1.936 ct
          // P[1] - 1.118 P[0], which equals sqrt(5) (3 ct^2 - 1) / 2.
          a[m][n] = std::sqrt((2.0 * n + 1) * (2.0 * n - 1) / (nm * np));
          b[m][n] = std::sqrt((2.0 * n + 1) * (np - 1) * (nm - 1) / (nm * np * (2.0 * n - 3)));
        }
        // Also needed at n = m + 1, where the derivative recursion starts.
        c[m][n] = std::sqrt((2.0 * n + 1) * nm * np / (2.0 * n - 1));
      }
  }
};
const factors& F() {
  static const factors f;
  return f;
}

// Sectoral values for the current colatitude.
struct sectoral_cache {
  // NaN compares unequal to every angle, so the first call fills the cache.
  double theta = NAN;
  int degree = -1, mode = -1;
  double ct = 0, st = 0, inv_st = 0;
  double P[N + 1], dP[N + 1], d2P[N + 1];
};
sectoral_cache g_sect;

// Geometry and low-degree functions of the last full evaluation.
struct eval_cache {
  double cml[N + 1], sml[N + 1], ror[N + 1];
  double gm_r, gm_r2, gm_r3;
  double P[5][5], dP[5][5];  // [m][n], n <= 4
};
// A full evaluation overwrites this, even one that later fails in hrz_legendre.
eval_cache g_eval;

void fill_sectorals(int degree, double theta, int mode) {
  sectoral_cache& s = g_sect;
  s.theta = theta;
  s.degree = degree;
  s.mode = mode;
  s.ct = std::cos(theta);
  s.st = std::sin(theta);
  // The 0 is a placeholder on the axis: hrz_legendre returns 2 there before it would use it for a
  // derivative.
  s.inv_st = s.st != 0.0 ? 1.0 / s.st : 0.0;
  const double r3 = std::sqrt(3.0);
  s.P[0] = 1.0;
  s.dP[0] = s.d2P[0] = 0.0;
  // Order 1 is set by hand because the general factor would give sqrt(3/2) instead of sqrt(3); the
  // normalisation gains a factor of 2 once m > 0.
  if (degree >= 1) {
    s.P[1] = r3 * s.st;
    s.dP[1] = r3 * s.ct;
    s.d2P[1] = -r3 * s.st;
  }
  for (int m = 2; m <= degree; ++m) {
    const double f = F().sectoral[m];
    s.P[m] = f * s.st * s.P[m - 1];
    // Product rule on f st P[m-1]; the next line applies it once more. Both read the entries of
    // order m - 1, so m has to rise.
    s.dP[m] = f * (s.st * s.dP[m - 1] + s.ct * s.P[m - 1]);
    s.d2P[m] = f * (s.st * s.d2P[m - 1] + 2.0 * s.ct * s.dP[m - 1] - s.st * s.P[m - 1]);
  }
}

struct sums {
  double u = 0, ur = 0, ulat = 0, ulon = 0;
  double rr = 0, rl = 0, rp = 0, ll = 0, lp = 0, pp = 0;
};

void accumulate(sums& s, int n, int m, double C, double S, double P, double dP, double d2P,
                int mode) {
  // A is the term's longitude factor times (R/r)^n, and m B is the derivative of A by longitude.
  const double A = (C * g_eval.cml[m] + S * g_eval.sml[m]) * g_eval.ror[n];
  const double B = (S * g_eval.cml[m] - C * g_eval.sml[m]) * g_eval.ror[n];
  s.u += P * A;
  if (mode < 1) return;
  s.ur += (n + 1) * P * A;
  s.ulat += dP * A;
  s.ulon += m * P * B;
  if (mode < 2) return;
  // A term falls off as r^-(n+1), so two derivatives by r bring out (n + 1)(n + 2).
  s.rr += (n + 1.0) * (n + 2.0) * P * A;
  s.rl += m * (n + 1.0) * P * B;
  s.rp += (n + 1.0) * dP * A;
  s.ll += double(m) * m * P * A;
  s.lp += m * dP * B;
  s.pp += d2P * A;
}

void scale(const sums& s, int mode, double* U, double first[3], double second[9]) {
  *U = s.u;
  if (mode >= 1) {
    // Signs left out of the sums are put in here: minus for each derivative by r, and minus for
    // each by latitude, because dP is taken by colatitude, which runs the other way.
    first[0] = -g_eval.gm_r2 * s.ur;
    first[1] = g_eval.gm_r * s.ulon;
    first[2] = -g_eval.gm_r * s.ulat;
  }
  if (mode >= 2) {
    const double m[9] = {g_eval.gm_r3 * s.rr,  -g_eval.gm_r2 * s.rl, g_eval.gm_r2 * s.rp,
                         -g_eval.gm_r2 * s.rl, -g_eval.gm_r * s.ll,  -g_eval.gm_r * s.lp,
                         g_eval.gm_r2 * s.rp,  -g_eval.gm_r * s.lp,  g_eval.gm_r * s.pp};
    std::memcpy(second, m, sizeof m);
  }
}

}  // namespace

void hrz_gravity_field_load(const uint8_t block[1472], hrz_gravity_field* out) {
  // The block holds 91 doubles of C, then S from byte 91 * 8 = 728, then four integers from byte
  // 1456.
  for (int k = 0; k < kHrzGravityCoeffs; ++k) {
    out->C[k] = hrz_get_f64(block + 8 * k);
    out->S[k] = hrz_get_f64(block + 728 + 8 * k);
  }
  out->degree = hrz_get_i32(block + 1456);
  out->word2 = hrz_get_i32(block + 1460);
  out->permanent_tide = hrz_get_i32(block + 1464);
  out->word4 = hrz_get_i32(block + 1468);
}

int hrz_legendre(int m, int degree, double theta, int mode, double* P, double* dP, double* d2P) {
  if (degree > N) degree = N;
  // An order outside the range is no error: the arrays stay as they were.
  if (m < 0 || m > degree) return 0;
  // The angle is compared exactly. hrz_geopotential passes one theta and degree for all its
  // orders, so at most its first call fills the cache.
  if (theta != g_sect.theta || degree != g_sect.degree || mode > g_sect.mode)
    fill_sectorals(degree, theta, mode);
  const sectoral_cache& s = g_sect;
  if (mode >= 1 && s.st == 0.0) return 2;
  const factors& f = F();
  P[m] = s.P[m];
  // The three-term recursion needs two starting values; this is the second.
  if (m + 1 <= degree) P[m + 1] = std::sqrt(2.0 * m + 3) * s.ct * s.P[m];
  for (int n = m + 2; n <= degree; ++n) P[n] = f.a[m][n] * s.ct * P[n - 1] - f.b[m][n] * P[n - 2];
  if (mode < 1) return 0;
  dP[m] = s.dP[m];
  // Divides by sin theta, hence the refusal on the axis above. For m = 0, n = 1 it gives sqrt(3)
  // (ct^2 - 1) / st = -sqrt(3) st.
  for (int n = m + 1; n <= degree; ++n) dP[n] = (n * s.ct * P[n] - f.c[m][n] * P[n - 1]) * s.inv_st;
  if (mode < 2) return 0;
  d2P[m] = s.d2P[m];
  // The derivative of the line for dP, so it needs P and dP complete up to n.
  for (int n = m + 1; n <= degree; ++n)
    d2P[n] = (-n * s.st * P[n] + (n - 1) * s.ct * dP[n] - f.c[m][n] * dP[n - 1]) * s.inv_st;
  return 0;
}

int hrz_geopotential(int degree, const double* C, const double* S, const double r_ef[3], int mode,
                     double* U_out, double first_out[3], double second_out[9]) {
  sums s;
  // r_ef is not looked at here. The last full evaluation must have been at the wanted position,
  // with degree 4 or more and mode 1 or more; with mode 0 it stored zeros for dP.
  if (degree == 4) {
    const int md = mode > 1 ? 1 : mode;
    for (int m = 0; m <= 4; ++m)
      for (int n = m > 1 ? m : 1; n <= 4; ++n)
        accumulate(s, n, m, C[idx(n, m)], S[idx(n, m)], g_eval.P[m][n], g_eval.dP[m][n], 0.0, md);
    scale(s, md, U_out, first_out, second_out);
    if (mode >= 2) std::memset(second_out, 0, 9 * sizeof(double));
    return 0;
  }
  if (degree > N) degree = N;
  if (degree < 0) degree = 0;
  const double x = r_ef[0], y = r_ef[1], z = r_ef[2];
  const double rho2 = x * x + y * y, rho = std::sqrt(rho2), r2 = rho2 + z * z, r = std::sqrt(r2);
  // Longitude has no value on the axis. Returning here leaves the outputs and the cache untouched.
  if (rho == 0.0) return 2;
  const double cl = x / rho, sl = y / rho;
  g_eval.cml[0] = 1.0;
  g_eval.sml[0] = 0.0;
  g_eval.ror[0] = 1.0;
  for (int m = 1; m <= degree; ++m) {
    // Angle addition gives the cosine and sine of m times the longitude from those of m - 1,
    // without further trigonometric calls.
    g_eval.cml[m] = g_eval.cml[m - 1] * cl - g_eval.sml[m - 1] * sl;
    g_eval.sml[m] = g_eval.sml[m - 1] * cl + g_eval.cml[m - 1] * sl;
    g_eval.ror[m] = g_eval.ror[m - 1] * (kRadius / r);
  }
  g_eval.gm_r = kHrzGm / r;
  g_eval.gm_r2 = g_eval.gm_r / r;
  g_eval.gm_r3 = g_eval.gm_r2 / r;
  // Very close to the north pole z / r can round to 1 although rho is not 0; theta is then 0 and
  // hrz_legendre returns 2 for the derivative modes.
  const double theta = std::acos(z / r);
  double P[N + 1], dP[N + 1], d2P[N + 1];
  for (int m = degree; m >= 0; --m) {
    const int rc = hrz_legendre(m, degree, theta, mode, P, dP, d2P);
    if (rc != 0) return rc;
    if (m <= 4)
      for (int n = m; n <= 4 && n <= degree; ++n) {
        // Kept for a later degree-4 call. With a degree below 4 the higher entries keep older
        // values.
        g_eval.P[m][n] = P[n];
        g_eval.dP[m][n] = mode >= 1 ? dP[n] : 0.0;
      }
    // Starts at n = 1 even for m = 0, as the central term is not part of this sum; the force model
    // adds it separately.
    for (int n = m > 1 ? m : 1; n <= degree; ++n)
      accumulate(s, n, m, C[idx(n, m)], S[idx(n, m)], P[n], mode >= 1 ? dP[n] : 0.0,
                 mode >= 2 ? d2P[n] : 0.0, mode);
  }
  scale(s, mode, U_out, first_out, second_out);
  return 0;
}

void hrz_spherical_to_cartesian(const double r_ef[3], int mode, const double first[3],
                                const double second[9], double acc[3], double grad[9]) {
  const double x = r_ef[0], y = r_ef[1], z = r_ef[2];
  const double rho2 = x * x + y * y, rho = std::sqrt(rho2), r2 = rho2 + z * z, r = std::sqrt(r2);
  // Rows are the gradients of r, longitude and latitude. At (r, 0, 0) the result is first[0],
  // first[1] / r, first[2] / r. Dividing by rho requires a point off the polar axis.
  const double J[9] = {
      x / r,   y / r, z / r, -y / rho2, x / rho2, 0.0, -x * z / (r2 * rho), -y * z / (r2 * rho),
      rho / r2};
  for (int c = 0; c < 3; ++c) acc[c] = J[c] * first[0] + J[3 + c] * first[1] + J[6 + c] * first[2];
  if (mode == 1) return;
  // Second derivatives of r, longitude and latitude by x, y, z.
  const double r3 = r2 * r, rho4 = rho2 * rho2, r4 = r2 * r2;
  const double Hr[9] = {(r2 - x * x) / r3, -x * y / r3,       -x * z / r3,
                        -x * y / r3,       (r2 - y * y) / r3, -y * z / r3,
                        -x * z / r3,       -y * z / r3,       (r2 - z * z) / r3};
  const double Hl[9] = {2 * x * y / rho4,
                        (y * y - x * x) / rho4,
                        0,
                        (y * y - x * x) / rho4,
                        -2 * x * y / rho4,
                        0,
                        0,
                        0,
                        0};
  // The x and y derivatives of latitude are -x f and -y f. g collects the derivative of f by x,
  // which is -x z g, and fz is its derivative by z.
  const double f = z / (r2 * rho), g = 2.0 / (r4 * rho) + 1.0 / (r2 * rho * rho2);
  const double fz = 1.0 / (r2 * rho) - 2.0 * z * z / (r4 * rho);
  const double Hp[9] = {-f + x * x * z * g, x * y * z * g, -x * fz, x * y * z * g,
                        -f + y * y * z * g, -y * fz,       -x * fz, -y * fz,
                        -2.0 * z * rho / r4};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      // Chain rule for second derivatives: J^T second J, plus each first derivative times the
      // second derivatives of its coordinate. Without the latter part the curvature of the
      // coordinates would be lost.
      double v = 0.0;
      for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) v += J[3 * p + a] * second[3 * p + q] * J[3 * q + b];
      grad[3 * a + b] =
          v + first[0] * Hr[3 * a + b] + first[1] * Hl[3 * a + b] + first[2] * Hp[3 * a + b];
    }
}
