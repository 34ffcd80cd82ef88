/*
 * Computes how the Moon, the Sun and polar motion change the low-degree geopotential coefficients,
 * and turns those changes into an acceleration. The bodies are first rotated into the Earth-fixed
 * frame, then their contributions are summed into dC and dS, and the constant and diurnal terms
 * are added on top. The gravity field evaluates the sums like ordinary coefficients. It does so on
 * the geometry of its last full evaluation, so that evaluation must come first and be for the same
 * r_ef.
 */
#include "tides.h"

#include <cmath>
#include <cstring>

#include "gravity.h"
#include "sidereal.h"
#include "vecmat.h"

namespace {

constexpr double kTtMinusGps = 0.0005924074074074074;
constexpr double kPermanentTide = 4.10814658725e-9;
// Per radian of polar motion.
constexpr double kPoleTide = 0.000266081592;

// (2,0) is 3, (3,0) is 6, (4,2) is 12 and (4,4) is 14.
int idx(int n, int m) { return n * (n + 1) / 2 + m; }

// Products (k / 5 or 7) (GM_body / GM_E) R^3 N_nm; index 0 Moon, 1 Sun.
const double k20[2] = {4.21397410204476e17, 1.1406712343068716e25};
const double k21[2] = {2.4284069348571578e17, 6.573400473531097e24};
const double k22[2] = {1.2278411107173083e17, 3.3236156686749273e24};
// The degree-4 changes are driven by the same degree-2 terms t20, t21 and t22, so orders 3 and 4
// of degree 4 stay zero.
const double k40[2] = {-1241712944548329.0, -3.361165025730663e22};
const double k41[2] = {-650981160005821.0, -1.7621263570035855e22};
const double k42[2] = {-234847633672986.06, -6.357038123367366e21};
// Rows are orders 0 to 3, columns Moon and Sun. These factors carry no length, because the
// distance enters through q4 = (R / r)^4 rather than 1 / r^3.
const double k3[4][2] = {{0.0004323538754570611, 2884.7613370449167},
                         {0.00017650773053077114, 4777.848320224461},
                         {5.5816645310447773e-05, 1510.888300671883},
                         {2.3032072070723673e-05, 623.4500127755682}};

void add_body(const double b[3], int which, double dC[], double dS[]) {
  const double r = std::sqrt(hrz_dot3(b, b));
  // A body at the origin has no direction and would divide by zero, so it adds nothing.
  if (r == 0.0) return;
  const double sp = b[2] / r, cp = std::sqrt(1.0 - sp * sp), lon = std::atan2(b[1], b[0]);
  const double r3 = r * r * r, q = 6378137.0 / r, q4 = q * q * q * q;
  // Unnormalised Legendre functions of the body's latitude, over r^3; the normalisation sits in
  // the k factors. For a body on the equator they are -0.5, 0 and 3.
  const double t20 = (1.5 * sp * sp - 0.5) / r3, t21 = 3.0 * sp * cp / r3, t22 = 3.0 * cp * cp / r3;
  const double c1 = std::cos(lon), s1 = std::sin(lon), c2 = std::cos(2 * lon),
               s2 = std::sin(2 * lon);
  dC[idx(2, 0)] += k20[which] * t20;
  dC[idx(2, 1)] += k21[which] * t21 * c1;
  dS[idx(2, 1)] += k21[which] * t21 * s1;
  dC[idx(2, 2)] += k22[which] * t22 * c2;
  dS[idx(2, 2)] += k22[which] * t22 * s2;
  dC[idx(4, 0)] += k40[which] * t20;
  dC[idx(4, 1)] += k41[which] * t21 * c1;
  dS[idx(4, 1)] += k41[which] * t21 * s1;
  dC[idx(4, 2)] += k42[which] * t22 * c2;
  dS[idx(4, 2)] += k42[which] * t22 * s2;
  // The same for degree 3: on the equator 0, -1.5 q4, 0 and 15 q4.
  const double t3[4] = {q4 * (2.5 * sp * sp * sp - 1.5 * sp), q4 * cp * (7.5 * sp * sp - 1.5),
                        q4 * 15.0 * cp * cp * sp, q4 * 15.0 * cp * cp * cp};
  for (int m = 0; m < 4; ++m) {
    dC[idx(3, m)] += k3[m][which] * t3[m] * std::cos(m * lon);
    dS[idx(3, m)] += k3[m][which] * t3[m] * std::sin(m * lon);
  }
}

}  // namespace

void hrz_tide_corrections(const double sun_ef[3], const double moon_ef[3], double t, double theta_g,
                          double xp, double yp, int permanent_tide, double dC[kHrzTideCoeffs],
                          double dS[kHrzTideCoeffs]) {
  // add_body accumulates, so both arrays must start from zero.
  std::memset(dC, 0, kHrzTideCoeffs * sizeof(double));
  std::memset(dS, 0, kHrzTideCoeffs * sizeof(double));
  add_body(moon_ef, 0, dC, dS);
  add_body(sun_ef, 1, dC, dS);
  if (permanent_tide == 1) dC[idx(2, 0)] += kPermanentTide;
  double dl[5], dd[6];  // Doodson s, h, p, N', ps, tau in dd
  hrz_delaunay_doodson(t + kTtMinusGps, theta_g, dl, dd);
  const double s = dd[0], h = dd[1], ps = dd[4], Np = dd[3];
  const double pi = kHrzPi;
  // Paired by index with arg below.
  const double amp[7] = {-4.72e-10, 6.83e-11, -4.33e-11, -2.08e-11, -8.8e-12, -6.6e-12, -5e-12};
  const double arg[7] = {
      theta_g,           theta_g + pi + Np,    theta_g + pi - 2 * h, theta_g + pi + h - ps,
      theta_g + pi - Np, theta_g + pi - 2 * s, theta_g + pi + 2 * h};
  double sc = 0.0, ss = 0.0;
  for (int k = 0; k < 7; ++k) {
    // Sines go to C21 and cosines to S21, the reverse of the usual pairing, because degree plus
    // order is odd.
    sc += amp[k] * std::sin(arg[k]);
    ss += amp[k] * std::cos(arg[k]);
  }
  // The constants shift the pole tide's zero: its C21 part vanishes at xp of about 1.60e-7 rad,
  // its S21 part at yp of about 1.605e-6 rad. With xp = 1e-6 the C21 part is about -2.235e-10.
  dC[idx(2, 1)] += sc - kPoleTide * xp + 4.257e-11;
  dS[idx(2, 1)] += ss + kPoleTide * yp - 4.2699e-10;
}

int hrz_solid_tides(const double r_ef[3], const double sun[3], const double moon[3], double t,
                    double theta_g, const double P[9], const double N[9], const double WR[9],
                    double xp, double yp, int permanent_tide, double acc[3]) {
  // Longitude is undefined on the polar axis, so the call stops before acc is touched.
  if (r_ef[0] == 0.0 && r_ef[1] == 0.0) return 2;  // as the full evaluation
  double NP[9], M[9], s_ef[3], m_ef[3];
  // The order matters: precession acts first, then nutation, then Earth rotation.
  hrz_mat3_mul(N, P, NP);
  hrz_mat3_mul(WR, NP, M);
  hrz_mat3_apply(sun, M, s_ef);
  hrz_mat3_apply(moon, M, m_ef);
  double dC[kHrzTideCoeffs], dS[kHrzTideCoeffs];
  hrz_tide_corrections(s_ef, m_ef, t, theta_g, xp, yp, permanent_tide, dC, dS);
  double U, first[3], second[9];
  const int rc = hrz_geopotential(4, dC, dS, r_ef, 1, &U, first, second);
  if (rc != 0) return rc;
  double a[3], grad[9];
  hrz_spherical_to_cartesian(r_ef, 1, first, second, a, grad);
  // Added to what acc already holds, so the caller must have initialised it.
  for (int k = 0; k < 3; ++k) acc[k] += a[k];
  return 0;
}
