// Reference orbits of the tests' own for the generator: an hourly table of
// ERFA's Sun, Moon and celestial-to-terrestrial frame (with the IERS pole
// and UT1), a force model written here (the central term, the gravity
// field's normalised coefficients summed with GSL's Legendre functions in
// that Earth-fixed frame, Sun and Moon, a cannonball radiation pressure with
// a cylindrical shadow) for GSL's rk8pd,
// 16-parameter broadcast fits to the orbits over 4-hour windows, their words,
// and the position of a served record. Shared by the reference-orbit test and
// the generation benchmark.
#pragma once

#include <gsl/gsl_multifit.h>
#include <gsl/gsl_sf_legendre.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ephext/le_bytes.h"
#include "ephext/model_image.h"
#include "ephext/pred_record.h"
#include "ephext/twobody.h"
#include "ephext/vecmat.h"
#include "navcore/ephext/gsl/rk8pd.h"
#include "navcore/ephext/py_oracle.h"
#include "tools/chipsim/rinex_nav.h"

namespace hrz_ref {

inline constexpr int kWeek = 1565;          // starts at MJD 55199 (2010-01-03), GPS time
inline constexpr double kStartMjd = 55199.0;
inline constexpr int kTableHours = 232;     // Sun, Moon and frame every hour from the start
inline constexpr double kSampleStep = 300.0;
inline constexpr int kSamples = 222 * 12 + 1;  // 222 hours of states
inline constexpr int kBroadcasts = 24;         // toe 2 h, 4 h, ..., 48 h
inline constexpr double kLastToe = 48 * 3600.0;

// Published constants of the test's force model.
inline constexpr double kGm = 3.986004415e14, kRe = 6378136.3;
inline constexpr double kGmSun = 1.32712440018e20, kGmMoon = 4.9028e12;
inline constexpr double kAu = 149597870700.0;
inline constexpr double kSrp = 9e-8;  // m/s^2 at 1 au: Cr 1.3, 0.015 m^2/kg, 4.56e-6 N/m^2
// The broadcast orbit's constants.
inline constexpr double kGpsMu = 3.986005e14, kEarthRate = 7.2921151467e-5;
inline constexpr double kPi = 3.1415926535898;

// The hourly table: Sun and Moon (GCRS, m), the celestial-to-intermediate
// matrix, the Earth rotation angle (unwrapped) and the polar-motion matrix,
// with UT1 - UTC and the pole from the IERS C04 series that python3-astropy
// ships (the model image's source of polar motion).
struct frame_table {
  std::vector<std::vector<double>> rows;  // hour, sun 3, moon 3, c2i 9, era, pom 9
  bool ok() const {
    return rows.size() == static_cast<size_t>(kTableHours) && rows[0].size() == 26;
  }

  // Six-point Lagrange interpolation of column col at t seconds.
  double at(int col, double t) const {
    const double x = t / 3600.0;
    int k = static_cast<int>(std::floor(x)) - 2;
    k = std::max(0, std::min(k, kTableHours - 6));
    double v = 0.0;
    for (int i = 0; i < 6; ++i) {
      double w = 1.0;
      for (int j = 0; j < 6; ++j)
        if (j != i) w *= (x - (k + j)) / static_cast<double>(i - j);
      v += w * rows[k + i][col];
    }
    return v;
  }
  // Earth-fixed from inertial: W R3(era) C2I.
  void matrix(double t, double m[9]) const {
    double c2i[9], rot[9];
    for (int i = 0; i < 9; ++i) c2i[i] = at(7 + i, t);
    const int k = std::min(static_cast<int>(t / 3600.0), kTableHours - 2);
    const double era = rows[k][16] + (rows[k + 1][16] - rows[k][16]) * (t / 3600.0 - k);
    const double c = std::cos(era), s = std::sin(era);
    for (int j = 0; j < 3; ++j) {
      rot[j] = c * c2i[j] + s * c2i[3 + j];
      rot[3 + j] = -s * c2i[j] + c * c2i[3 + j];
      rot[6 + j] = c2i[6 + j];
    }
    double w[9];
    for (int i = 0; i < 9; ++i) w[i] = at(17 + i, t);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        m[3 * i + j] = w[3 * i] * rot[j] + w[3 * i + 1] * rot[3 + j] + w[3 * i + 2] * rot[6 + j];
  }
};

inline const frame_table& table() {
  static const frame_table t = [] {
    frame_table f;
    char script[3072];
    std::snprintf(script, sizeof script,
                  "import erfa, numpy as np\n"
                  "eop = []\n"
                  "for line in open('/usr/lib/python3/dist-packages/astropy/utils/iers/data/"
                  "eopc04_IAU2000.62-now'):\n"
                  "    v = line.split()\n"
                  "    if len(v) >= 7 and v[0].isdigit() and v[3].isdigit():\n"
                  "        eop.append([float(v[3]), float(v[4]), float(v[5]), float(v[6])])\n"
                  "eop = np.array(eop)\n"
                  "asec = np.pi / 648000.0\n"
                  "rows = []\n"
                  "for k in range(%d):\n"
                  "    gps = %.1f + k / 24.0\n"
                  "    tt = gps + 51.184 / 86400.0\n"
                  "    y, mo, d, fd = erfa.jd2cal(2400000.5, gps)\n"
                  "    utc = gps - (erfa.dat(y, mo, d, fd) - 19.0) / 86400.0\n"
                  "    xp, yp, dut1 = (np.interp(utc, eop[:, 0], eop[:, c]) for c in (1, 2, 3))\n"
                  "    pvh, pvb = erfa.epv00(2400000.5, tt)\n"
                  "    moon = erfa.moon98(2400000.5, tt)\n"
                  "    c2i = erfa.c2i06a(2400000.5, tt)\n"
                  "    pom = erfa.pom00(xp * asec, yp * asec, erfa.sp00(2400000.5, tt))\n"
                  "    rows.append([k] + list(-pvh['p'] * erfa.DAU) + list(moon['p'] * erfa.DAU)"
                  " + list(c2i.flatten()) + [erfa.era00(2400000.5, utc + dut1 / 86400.0)]"
                  " + list(pom.flatten()))\n"
                  "rows = np.array(rows)\n"
                  "rows[:, 16] = np.unwrap(rows[:, 16])\n"
                  "for r in rows: print(' '.join('%%.17g' %% v for v in r))\n",
                  kTableHours, kStartMjd);
    f.rows = py_rows(script);
    return f;
  }();
  return t;
}

struct field_coeffs {
  int degree = 0;
  double C[13][13] = {}, S[13][13] = {};
};
inline field_coeffs g_field;

// Perturbing potential of the field at an Earth-fixed position.
inline double field_potential(const double r[3]) {
  const double rn = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const double lon = std::atan2(r[1], r[0]), sin_lat = r[2] / rn;
  double p[128];  // gsl_sf_legendre_array_n(12) = 91
  gsl_sf_legendre_array_e(GSL_SF_LEGENDRE_SCHMIDT, g_field.degree, sin_lat, 1.0, p);
  double u = 0.0, q = kRe / rn;
  double qn = q;
  for (int n = 2; n <= g_field.degree; ++n) {
    qn *= q;
    double s = 0.0;
    for (int m = 0; m <= n; ++m)
      s += std::sqrt(2.0 * n + 1.0) * p[gsl_sf_legendre_array_index(n, m)] *
           (g_field.C[n][m] * std::cos(m * lon) + g_field.S[n][m] * std::sin(m * lon));
    u += qn * s;
  }
  return kGm / rn * u;
}

inline void third_body(double gm, const double r[3], const double b[3], double a[3]) {
  const double d[3] = {r[0] - b[0], r[1] - b[1], r[2] - b[2]};
  const double nd = std::sqrt(hrz_dot3(d, d)), nb = std::sqrt(hrz_dot3(b, b));
  for (int i = 0; i < 3; ++i) a[i] -= gm * (d[i] / (nd * nd * nd) + b[i] / (nb * nb * nb));
}

// The test's force model in the integrator's split form with G = 0.
inline int test_force(double t_days, const double s[6], int, const int32_t*, const hrz_force_options*,
               double out[3], double* const G[3], double*, const hrz_model_areas*) {
  const frame_table& f = table();
  const double t = t_days * 86400.0;
  const double r2 = hrz_dot3(s, s), rn = std::sqrt(r2);
  double a[3];
  for (int i = 0; i < 3; ++i) a[i] = -kGm * s[i] / (r2 * rn);
  // Field: central differences of the potential (2 m) in the Earth-fixed frame.
  double m[9], re[3];
  f.matrix(t, m);
  for (int i = 0; i < 3; ++i) re[i] = m[3 * i] * s[0] + m[3 * i + 1] * s[1] + m[3 * i + 2] * s[2];
  double ge[3];
  for (int j = 0; j < 3; ++j) {
    double lo[3] = {re[0], re[1], re[2]}, hi[3] = {re[0], re[1], re[2]};
    lo[j] -= 2.0;
    hi[j] += 2.0;
    ge[j] = (field_potential(hi) - field_potential(lo)) / 4.0;
  }
  for (int i = 0; i < 3; ++i) a[i] += m[i] * ge[0] + m[3 + i] * ge[1] + m[6 + i] * ge[2];
  const double sun[3] = {f.at(1, t), f.at(2, t), f.at(3, t)};
  const double moon[3] = {f.at(4, t), f.at(5, t), f.at(6, t)};
  third_body(kGmSun, s, sun, a);
  third_body(kGmMoon, s, moon, a);
  // Cannonball away from the Sun, none in the cylinder behind the Earth.
  const double ns = std::sqrt(hrz_dot3(sun, sun));
  const double along = hrz_dot3(s, sun) / ns;
  const bool shadow = along < 0 && r2 - along * along < kRe * kRe;
  if (!shadow) {
    const double d[3] = {s[0] - sun[0], s[1] - sun[1], s[2] - sun[2]};
    const double nd = std::sqrt(hrz_dot3(d, d)), k = kSrp * kAu * kAu / (nd * nd * nd);
    for (int i = 0; i < 3; ++i) a[i] += k * d[i];
  }
  for (int i = 0; i < 3; ++i) {
    out[i] = a[i];
    G[i][0] = G[i][1] = G[i][2] = 0.0;
  }
  return 0;
}

// Broadcast parameters: sqrtA, e, M0, omega, Omega0, i0, delta n, Omega dot,
// IDOT, Cuc, Cus, Crc, Crs, Cic, Cis (m^0.5, rad, rad/s, m).
using bparams = std::array<double, 15>;

// The broadcast orbit's Earth-fixed position tk seconds from toe (s of week).
inline void broadcast_position(const bparams& p, double toe, double tk, double xyz[3]) {
  const double A = p[0] * p[0], n = std::sqrt(kGpsMu / (A * A * A)) + p[6];
  const double M = p[2] + n * tk;
  double E = M;
  for (int i = 0; i < 30; ++i) E = M + p[1] * std::sin(E);
  const double nu = std::atan2(std::sqrt(1 - p[1] * p[1]) * std::sin(E), std::cos(E) - p[1]);
  const double phi = nu + p[3], s2 = std::sin(2 * phi), c2 = std::cos(2 * phi);
  const double u = phi + p[10] * s2 + p[9] * c2;
  const double r = A * (1 - p[1] * std::cos(E)) + p[12] * s2 + p[11] * c2;
  const double i = p[5] + p[8] * tk + p[14] * s2 + p[13] * c2;
  const double node = p[4] + (p[7] - kEarthRate) * tk - kEarthRate * toe;
  const double xp = r * std::cos(u), yp = r * std::sin(u);
  xyz[0] = xp * std::cos(node) - yp * std::cos(i) * std::sin(node);
  xyz[1] = xp * std::sin(node) + yp * std::cos(i) * std::cos(node);
  xyz[2] = yp * std::sin(i);
}

// Earth-fixed reference position at sample k.
inline void reference_ecef(const std::vector<std::array<double, 6>>& orbit, int k, double out[3]) {
  double m[9];
  table().matrix(k * kSampleStep, m);
  for (int i = 0; i < 3; ++i)
    out[i] = m[3 * i] * orbit[k][0] + m[3 * i + 1] * orbit[k][1] + m[3 * i + 2] * orbit[k][2];
}

// A 16-parameter broadcast fit (toe and the 15 above) to the reference over
// toe - 2 h .. toe + 2 h, every 5 minutes; the fit's RMS in m.
inline double fit_broadcast(const std::vector<std::array<double, 6>>& orbit, double toe, bparams* out) {
  const int k0 = static_cast<int>((toe - 7200) / kSampleStep), nobs = 49;
  std::vector<std::array<double, 3>> obs(nobs);
  for (int j = 0; j < nobs; ++j) reference_ecef(orbit, k0 + j, obs[j].data());
  // Starting values: the osculating elements at toe of the inertial state
  // turned into the Earth-fixed axes of that moment.
  const int kt = static_cast<int>(toe / kSampleStep);
  double m[9], r[3], v[3];
  table().matrix(toe, m);
  for (int i = 0; i < 3; ++i) {
    r[i] = m[3 * i] * orbit[kt][0] + m[3 * i + 1] * orbit[kt][1] + m[3 * i + 2] * orbit[kt][2];
    v[i] = m[3 * i] * orbit[kt][3] + m[3 * i + 1] * orbit[kt][4] + m[3 * i + 2] * orbit[kt][5];
  }
  double a, e, inc, node, argp, tp, M;
  if (hrz_state_to_elements(0.0, r, v, &a, &e, &inc, &node, &argp, &tp, &M) != 0) return 1e9;
  bparams p = {std::sqrt(a), e, M, argp, node + kEarthRate * toe, inc, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const double step[15] = {1e-4, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-12, 1e-12,
                           1e-12, 1e-7, 1e-7, 1.0, 1.0, 1e-7, 1e-7};
  gsl_matrix* J = gsl_matrix_alloc(3 * nobs, 15);
  gsl_vector* res = gsl_vector_alloc(3 * nobs);
  gsl_vector* dp = gsl_vector_alloc(15);
  gsl_matrix* cov = gsl_matrix_alloc(15, 15);
  gsl_multifit_linear_workspace* w = gsl_multifit_linear_alloc(3 * nobs, 15);
  double rms = 0.0;
  for (int it = 0; it < 8; ++it) {
    double ss = 0.0;
    for (int j = 0; j < nobs; ++j) {
      const double tk = (k0 + j) * kSampleStep - toe;
      double x[3];
      broadcast_position(p, toe, tk, x);
      for (int c = 0; c < 3; ++c) {
        gsl_vector_set(res, 3 * j + c, obs[j][c] - x[c]);
        ss += (obs[j][c] - x[c]) * (obs[j][c] - x[c]);
      }
      for (int q = 0; q < 15; ++q) {
        bparams hi = p, lo = p;
        hi[q] += step[q];
        lo[q] -= step[q];
        double xh[3], xl[3];
        broadcast_position(hi, toe, tk, xh);
        broadcast_position(lo, toe, tk, xl);
        for (int c = 0; c < 3; ++c)
          gsl_matrix_set(J, 3 * j + c, q, (xh[c] - xl[c]) / (2 * step[q]));
      }
    }
    rms = std::sqrt(ss / (3 * nobs));
    double chisq;
    gsl_multifit_linear(J, res, dp, cov, &chisq, w);
    for (int q = 0; q < 15; ++q) p[q] += gsl_vector_get(dp, q);
  }
  gsl_multifit_linear_free(w);
  gsl_matrix_free(cov);
  gsl_vector_free(dp);
  gsl_vector_free(res);
  gsl_matrix_free(J);
  *out = p;
  return rms;
}

// The words of a fitted ephemeris (clock terms 0, healthy).
inline void words_of(int prn, const bparams& p, double toe, int iod, uint32_t w[24]) {
  rinex::Ephemeris e;
  e.prn = prn;
  e.week = kWeek;
  e.toc = e.toe = toe;
  e.sqrt_a = p[0];
  e.e = p[1];
  e.m0 = p[2];
  e.omega = p[3];
  e.omega0 = p[4];
  e.i0 = p[5];
  e.delta_n = p[6];
  e.omega_dot = p[7];
  e.idot = p[8];
  e.cuc = p[9];
  e.cus = p[10];
  e.crc = p[11];
  e.crs = p[12];
  e.cic = p[13];
  e.cis = p[14];
  e.iode = e.iodc = iod;
  e.accuracy = 2.0;
  rinex::eph_words(e, w);
}

// The Earth-fixed position of a served record at its own toe.
inline bool record_position(const uint8_t rec[48], double xyz[3]) {
  uint8_t p[42];
  if (!hrz_pred_record_unpermute(rec, p)) return false;
  const double semi = kPi * std::ldexp(1.0, -31);
  bparams b{};
  b[0] = hrz_get_u32(p + 19) * std::ldexp(1.0, -19);
  b[1] = hrz_get_u32(p + 15) * std::ldexp(1.0, -33);
  b[2] = hrz_get_i32(p + 11) * semi;
  b[3] = hrz_get_i32(p + 31) * semi;
  b[4] = hrz_get_i32(p + 23) * semi;
  b[5] = hrz_get_i32(p + 27) * semi;
  broadcast_position(b, hrz_get_u16(p + 4) * 16.0, 0.0, xyz);
  return true;
}

struct sv_case {
  int prn;
  double e, inc_deg, node_deg, argp_deg, mean_anomaly_deg;
};

using orbit = std::vector<std::array<double, 6>>;

// The field's coefficients from a model image's gravity block.
inline void load_field(const hrz_model_areas* md) {
  g_field.degree = 12;
  for (int n = 2; n <= 12; ++n)
    for (int m = 0; m <= n; ++m) {
      const int k = n * (n + 1) / 2 + m;
      g_field.C[n][m] = hrz_get_f64(md->gravity + 8 * k);
      g_field.S[n][m] = hrz_get_f64(md->gravity + 728 + 8 * k);
    }
}

// The reference orbit of one satellite: kSamples states every 300 s.
inline bool integrate(const sv_case& c, orbit* out) {
  const double d = kPi / 180;
  double r[3], v[3];
  const double a = 26.5596e6, n = std::sqrt(kGm / (a * a * a));
  hrz_elements_to_state(kGm, a, c.e, c.inc_deg * d, c.node_deg * d, c.argp_deg * d,
                        c.mean_anomaly_deg * d / n, r, v);
  const double y0[6] = {r[0], r[1], r[2], v[0], v[1], v[2]};
  return rk8pd_samples({test_force, nullptr}, y0, kSampleStep, kSamples, 1e-6, out);
}

// The words of broadcast b (toe b x 2 h, IODE b) fitted to an orbit; the
// fit's RMS in m.
inline double broadcast_words(const orbit& o, int prn, int b, uint32_t w[24]) {
  bparams p{};
  const double rms = fit_broadcast(o, b * 7200.0, &p);
  words_of(prn, p, b * 7200.0, b, w);
  return rms;
}

}  // namespace hrz_ref
