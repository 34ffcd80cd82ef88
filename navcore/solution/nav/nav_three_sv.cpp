/*
 * Turns three pseudoranges into a coarse position by assuming the receiver stands on the earth's
 * surface, which replaces the missing fourth range. The epoch step picks three channels, corrects
 * their ranges and SV positions, and calls the closed-form solver twice, the second time with a
 * better earth radius. That solver reduces the problem to a quartic in the clock bias, solved
 * through a resolvent cubic. Geometry and lock checks come after the solution because they need
 * elevations and azimuths seen from it. Attempt counters and marks in the filter state carry over
 * between epochs and decide whether a later epoch tries again.
 */
#include "solution/nav/nav_three_sv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "satdata/geodesy.h"
#include "satdata/orbit/sv_state.h"
#include "shell/log/diag.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_setup.h"
#include "solution/nav_math/local_frame.h"
#include "solution/nav_math/signal_models.h"
#include "solution/rm/power_ctl.h"

namespace {

constexpr double kOmegaE = 7.2921151467e-5;
constexpr double kWgsA = 6378137.0;
constexpr double kWgsB = 6356752.314245;
constexpr double kPi = 3.14159265358979323846;
constexpr double kScale = 1e-6;  // the closed form works in thousands of km

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool finite_all(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Largest real root of t^3 + P t + Q (depressed cubic).
double cubic_largest(double P, double Q) {
  // The sign of D picks the case: positive means one real root (Cardano), otherwise three real
  // roots by the cosine form. For P = -7, Q = 6, D is about -3.7, r about 3.055, arg about -0.842,
  // and the result is 2, the largest of 2, 1 and -3.
  const double D = Q * Q / 4.0 + P * P * P / 27.0;
  if (D > 0.0) {
    const double s = std::sqrt(D);
    return std::cbrt(-Q / 2.0 + s) + std::cbrt(-Q / 2.0 - s);
  }
  if (P >= 0.0) return 0.0;  // D <= 0 with P >= 0 leaves P = Q = 0
  const double r = 2.0 * std::sqrt(-P / 3.0);
  double arg = 3.0 * Q / (P * r);
  // Rounding can push arg just past 1 in magnitude near a double root, where acos would give NaN.
  arg = std::max(-1.0, std::min(1.0, arg));
  const double phi = std::acos(arg) / 3.0;
  double best = r * std::cos(phi);
  for (double off : {2.0 * kPi, 4.0 * kPi}) best = std::max(best, r * std::cos(phi - off / 3.0));
  return best;
}

// Real roots of x^2 + b x + c. A double root is returned twice, except that b = c = 0 gives a
// single 0. For b = -3, c = 2, q is 2 and the second root is c / q = 1.
int quadratic_roots(double b, double c, double out[2]) {
  const double disc = b * b - 4.0 * c;
  // Written negated so that a NaN discriminant also ends here.
  if (!(disc >= 0.0)) return 0;
  const double s = std::sqrt(disc);
  // The larger-magnitude root first keeps the other accurate.
  const double q = -0.5 * (b + (b >= 0.0 ? s : -s));
  if (q == 0.0) {
    out[0] = 0.0;
    return 1;
  }
  out[0] = q;
  out[1] = c / q;
  return 2;
}

double quartic_value(const double* c, double x) { return (((c[0] * x + c[1]) * x + c[2]) * x + c[3]) * x + c[4]; }
double quartic_slope(const double* c, double x) { return ((4.0 * c[0] * x + 3.0 * c[1]) * x + 2.0 * c[2]) * x + c[3]; }

// Geocentric radius of the ellipsoid at geodetic latitude lat.
double earth_radius(double lat) {
  const double c = std::cos(lat), s = std::sin(lat);
  const double num = std::pow(kWgsA * kWgsA * c, 2) + std::pow(kWgsB * kWgsB * s, 2);
  const double den = std::pow(kWgsA * c, 2) + std::pow(kWgsB * s, 2);
  return std::sqrt(num / den);
}

// Horizontal unit direction (sine and cosine of azimuth) and elevation
// (degrees) of SV s seen from x.
void look(const double x[3], const double s[3], double* el_deg, double* az_sin, double* az_cos) {
  const double d[3] = {s[0] - x[0], s[1] - x[1], s[2] - x[2]};
  const double r = std::sqrt(dot3(d, d));
  double llh[3];
  const geo_datum g = geo_datum_wgs84();
  geo_ecef_to_llh(x, &g, llh);
  float ned[9];
  ned_matrix(llh[0], llh[1], ned);
  // The matrix rows are used as north, east and down, so an SV overhead has dn = -1 and elevation
  // 90. There the horizontal part vanishes and the azimuth falls back to north.
  double n = 0, e = 0, dn = 0;
  for (int i = 0; i < 3; ++i) {
    n += ned[i] * d[i] / r;
    e += ned[3 + i] * d[i] / r;
    dn += ned[6 + i] * d[i] / r;
  }
  *el_deg = std::asin(std::max(-1.0, std::min(1.0, -dn))) * 180.0 / kPi;
  const double h = std::hypot(n, e);
  *az_sin = h > 0.0 ? e / h : 0.0;
  *az_cos = h > 0.0 ? n / h : 1.0;
}

}  // namespace

void mat_mul_rows(const double* a, const double* b, int rows, int inner, int columns, double* out) {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      double s = 0.0;
      // Both operands are read along their rows, which is what makes this A B^T; passing A twice
      // gives the symmetric A A^T.
      for (int k = 0; k < inner; ++k) s += a[i * inner + k] * b[j * inner + k];
      out[i * columns + j] = s;
    }
}

int mat2_inverse(const double m[4], double out[4]) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0.0 || !std::isfinite(det)) return 0;
  // Built in a local array first, so out may be the same array as m and stays untouched on
  // failure.
  const double r[4] = {m[3] / det, -m[1] / det, -m[2] / det, m[0] / det};
  if (!finite_all(r, 4)) return 0;
  std::memcpy(out, r, sizeof r);
  return 1;
}

void mat_vec_scaled(const double* a, const double* x, int rows, int inner, double scale, double* out) {
  for (int i = 0; i < rows; ++i) {
    double s = 0.0;
    for (int k = 0; k < inner; ++k) s += a[i * inner + k] * x[k];
    out[i] = scale * s;
  }
}

void mat_t_vec_scaled(const double* a, const double* x, int columns, int rows, double scale, double* out) {
  for (int j = 0; j < columns; ++j) {
    double s = 0.0;
    for (int i = 0; i < rows; ++i) s += a[i * columns + j] * x[i];
    out[j] = scale * s;
  }
}

float wrap_deg(float a) {
  // One turn is enough for a difference of two atan2 angles, which stays within 360 either way:
  // 353 becomes -7.
  if (a > 180.0f) return a - 360.0f;
  if (a < -180.0f) return a + 360.0f;
  return a;
}

int quartic_solve(const double c[5], double roots[4]) {
  for (int i = 0; i < 4; ++i) roots[i] = -1e99;
  if (!finite_all(c, 5) || c[0] == 0.0) return 0;
  const double a = c[1] / c[0], b = c[2] / c[0], cc = c[3] / c[0], d = c[4] / c[0];
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(cc) || !std::isfinite(d)) return 0;
  // Depressed quartic y^4 + p y^2 + q y + r, x = y - a / 4.
  const double a2 = a * a;
  const double p = b - 3.0 * a2 / 8.0;
  const double q = cc - a * b / 2.0 + a2 * a / 8.0;
  const double r = d - a * cc / 4.0 + a2 * b / 16.0 - 3.0 * a2 * a2 / 256.0;
  double y[4];
  int n = 0;
  const double scale = std::fabs(p) + std::fabs(r) + 1.0;
  // With q practically zero the quartic is a quadratic in z = y^2. Roots 1, 2, 3, 4 (coefficients
  // 1, -10, 35, -50, 24) give p = -2.5, q = 0, r = 0.5625, so z is 2.25 and 0.25, y is ±1.5 and
  // ±0.5, and adding 2.5 restores them.
  if (std::fabs(q) <= 1e-14 * scale) {
    double z[2];
    const int nz = quadratic_roots(p, r, z);
    for (int i = 0; i < nz; ++i) {
      if (z[i] < 0.0) continue;
      const double s = std::sqrt(z[i]);
      y[n++] = s;
      if (s != 0.0) y[n++] = -s;
    }
  } else {
    // Resolvent cubic m^3 + p m^2 + (p^2/4 - r) m - q^2/8 = 0, root m > 0.
    const double e1 = p, e2 = p * p / 4.0 - r, e3 = -q * q / 8.0;
    const double P = e2 - e1 * e1 / 3.0;
    const double Q = 2.0 * e1 * e1 * e1 / 27.0 - e1 * e2 / 3.0 + e3;
    // The cubic is negative at m = 0 when q is nonzero and grows without bound, so a positive root
    // exists; the largest one is taken because s below needs m > 0.
    const double m = cubic_largest(P, Q) - e1 / 3.0;
    if (!(m > 0.0) || !std::isfinite(m)) return 0;
    // With this m the quartic splits into (y^2 - s y + p/2 + m + t)(y^2 + s y + p/2 + m - t),
    // whose real roots are collected separately.
    const double s = std::sqrt(2.0 * m);
    const double t = q / (2.0 * s);
    double z[2];
    int nz = quadratic_roots(-s, p / 2.0 + m + t, z);
    for (int i = 0; i < nz; ++i) y[n++] = z[i];
    nz = quadratic_roots(s, p / 2.0 + m - t, z);
    for (int i = 0; i < nz; ++i) y[n++] = z[i];
  }
  int out = 0;
  for (int i = 0; i < n; ++i) {
    double x = y[i] - a / 4.0;
    // Two Newton steps on the original polynomial polish the root.
    for (int it = 0; it < 2; ++it) {
      const double g = quartic_slope(c, x);
      // At a multiple root the slope can vanish; the unpolished value is then kept.
      if (g == 0.0 || !std::isfinite(g)) break;
      const double nx = x - quartic_value(c, x) / g;
      if (!std::isfinite(nx)) break;
      x = nx;
    }
    if (std::isfinite(x)) roots[out++] = x;
  }
  // Sorting covers just the filled entries, so the -1e99 fillers stay at the end.
  std::sort(roots, roots + out);
  return out;
}

int three_range_solve(const double sv[3][3], const double rho[3], double radius, double pos[3],
                      double* bias_m) {
  double s[3][3], rr[3];
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) s[i][k] = sv[i][k] * kScale;
    rr[i] = rho[i] * kScale;
  }
  const double R = radius * kScale;
  if (!finite_all(&s[0][0], 9) || !finite_all(rr, 3) || !(R > 0.0)) return 0;
  // A x = c + B d from the range differences.
  double A[6], c[2], d[2];
  // Subtracting the first sphere equation |x - s|^2 = (rr - B)^2 from the other two cancels |x|^2
  // and B^2, leaving two equations linear in x and B.
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 3; ++k) A[3 * i + k] = 2.0 * (s[i + 1][k] - s[0][k]);
    c[i] = dot3(s[i + 1], s[i + 1]) - dot3(s[0], s[0]) - rr[i + 1] * rr[i + 1] + rr[0] * rr[0];
    d[i] = 2.0 * (rr[i + 1] - rr[0]);
  }
  double M[4], Mi[4];
  mat_mul_rows(A, A, 2, 3, 2, M);
  if (!mat2_inverse(M, Mi)) return 0;
  // Minimum-norm solution x = p + B q, with p and q in the span of A's rows. Both are therefore
  // perpendicular to n, which is why the quartic has no cross terms with n.
  double u[2], v[2], p[3], q[3];
  mat_vec_scaled(Mi, c, 2, 2, 1.0, u);
  mat_vec_scaled(Mi, d, 2, 2, 1.0, v);
  mat_t_vec_scaled(A, u, 3, 2, 1.0, p);
  mat_t_vec_scaled(A, v, 3, 2, 1.0, q);
  double n[3] = {A[1] * A[5] - A[2] * A[4], A[2] * A[3] - A[0] * A[5], A[0] * A[4] - A[1] * A[3]};
  const double nn = std::sqrt(dot3(n, n));
  // The normal vanishes when the three SVs lie on one line.
  if (!(nn > 1e-12)) return 0;
  for (double& x : n) x /= nn;
  // lambda (along the normal) is a quadratic in the bias B.
  const double D = 2.0 * dot3(s[0], n);
  // D is near zero when the SV plane passes through the earth's centre; lambda then cannot be
  // isolated from the first range equation.
  if (!(std::fabs(D) > 1e-9)) return 0;
  const double alpha = -(rr[0] * rr[0] - R * R - dot3(s[0], s[0]) + 2.0 * dot3(s[0], p)) / D;
  const double beta = -(2.0 * dot3(s[0], q) - 2.0 * rr[0]) / D;
  const double gamma = -1.0 / D;
  // Coefficients of |p + B q + lambda n|^2 = R^2 with lambda = alpha + beta B + gamma B^2.
  const double coeff[5] = {gamma * gamma, 2.0 * beta * gamma, beta * beta + 2.0 * alpha * gamma + dot3(q, q),
                           2.0 * alpha * beta + 2.0 * dot3(p, q), alpha * alpha + dot3(p, p) - R * R};
  double roots[4];
  const int nr = quartic_solve(coeff, roots);
  bool found = false;
  double best[3] = {}, best_b = 0.0;
  for (int i = 0; i < nr; ++i) {
    const double B = roots[i];
    const double lam = alpha + beta * B + gamma * B * B;
    double x[3];
    for (int k = 0; k < 3; ++k) x[k] = p[k] + B * q[k] + lam * n[k];
    if (!finite_all(x, 3)) continue;
    // Every SV above the horizon and every range positive.
    bool ok = true;
    for (int j = 0; j < 3 && ok; ++j) {
      const double dd[3] = {s[j][0] - x[0], s[j][1] - x[1], s[j][2] - x[2]};
      ok = dot3(dd, x) > 0.0 && rr[j] - B > 0.0;
    }
    // Several roots can pass, and the one with the smallest clock bias wins.
    if (ok && (!found || std::fabs(B) < std::fabs(best_b))) {
      found = true;
      std::memcpy(best, x, sizeof best);
      best_b = B;
    }
  }
  if (!found) return 0;
  for (int k = 0; k < 3; ++k) pos[k] = best[k] / kScale;
  *bias_m = best_b / kScale;
  return finite_all(pos, 3) && std::isfinite(*bias_m) ? 1 : 0;
}

void nav_three_sv_position(const sv_state_table* orbits, const ruk_sv_table* sv, ruk_nav_filter_state* f,
                           ruk_fix_record* fix, nav_epoch_work* w) {
  // 1. A stale coarse position stops being checked.
  if (f->coarse_pending && (w->tick - f->coarse_tick > 60000 || !(f->conv_flags[0] && f->conv_flags[1]))) {
    // This runs ahead of the early returns below, so the mark expires even in epochs with too few
    // SVs.
    f->coarse_pending = 0;
  }
  // 2. Three channels by state class, strongest class first.
  int chosen[3];
  int n = 0;
  // The class is bits 8 and 9 of the state; within a class the lower channel index comes first.
  for (int cls = 3; cls >= 0 && n < 3; --cls) {
    for (int k = 0; k < NAV_CH && n < 3; ++k) {
      const nav_channel_in& c = w->ch[k];
      if (((c.state >> 8) & 3) != cls || c.sv < 1 || c.sv > 32 || c.signal < 10 || !w->usable[k]) continue;
      if (sv == nullptr || sv->eph_state[c.sv - 1] != 1 || orbits->sv[c.sv - 1].kind == 0 || !c.has_pr) continue;
      chosen[n++] = k;
    }
  }
  // 3.
  if (n < 3) return;
  // Four attempts are followed by one skipped epoch that clears the counter. Attempts are counted
  // before the solution, so failed ones count too.
  if (f->three_sv_attempts >= 4) {
    f->three_sv_attempts = 0;
    return;
  }
  if (f->three_sv_bad_geometry) return;
  ++f->three_sv_attempts;
  // 4.
  if (f->outage_byte >= 14) {
    f->three_sv_bad_geometry = 1;
    f->three_sv_attempts = 1;
    f->reset_request = 1;
    f->reset_reason = 50;
    return;
  }
  double s[3][3], rho[3];
  for (int i = 0; i < 3; ++i) {
    const nav_channel_in& c = w->ch[chosen[i]];
    double pr = c.pr;
    // Only the local copy changes; it feeds the extrapolation, the rotation and rho alike.
    if (pr < 329771.7038) pr += 22484434.35;
    sv_state_ext e{};
    if (!sv_state_extrapolate(600.0f, w->week, w->tow, pr, &orbits->sv[c.sv - 1], &e)) return;
    // Into the earth-fixed frame of the reception time.
    const double a = kOmegaE * pr / kLight;
    s[i][0] = std::cos(a) * e.pos[0] + std::sin(a) * e.pos[1];
    s[i][1] = -std::sin(a) * e.pos[0] + std::cos(a) * e.pos[1];
    s[i][2] = e.pos[2];
    rho[i] = pr + e.clk_bias * kLight;
  }
  // Duplicate check.
  bool close = false;
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) {
      const double d[3] = {s[i][0] - s[j][0], s[i][1] - s[j][1], s[i][2] - s[j][2]};
      // The limit is on the squared distance, so SVs less than 100 m apart count as duplicates.
      if (dot3(d, d) < 1e4) close = true;
    }
  if (close) {
    diag_set_byte(5, 23);
    f->reset_request = 1;
    f->reset_reason = 51;
    return;
  }
  // Solution on the surface, the radius taken at the solution's latitude.
  double x[3], bias = 0.0, radius = 6371000.0;
  // The first pass uses a mean radius and the second the ellipsoid's at the latitude found, for
  // example about 6367.5 km at 45 degrees.
  for (int it = 0; it < 2; ++it) {
    if (!three_range_solve(s, rho, radius, x, &bias)) return;
    double llh[3];
    const geo_datum g = geo_datum_wgs84();
    geo_ecef_to_llh(x, &g, llh);
    radius = earth_radius(llh[0]);
  }
  // Geometry check.
  double el[3], as[3], ac[3];
  for (int i = 0; i < 3; ++i) look(x, s[i], &el[i], &as[i], &ac[i]);
  uint8_t near = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) {
      const float di = static_cast<float>(std::atan2(as[i], ac[i]) * 180.0 / kPi);
      const float dj = static_cast<float>(std::atan2(as[j], ac[j]) * 180.0 / kPi);
      // Azimuths 175 and -178 differ by 353, wrapped to -7, and count as near. This is recorded in
      // the fix but does not stop the solution.
      if (std::fabs(wrap_deg(di - dj)) < 13.0f) near = 1;
    }
  fix->fix_status_b = near;
  const double limit = alc_is_enabled() ? 0.9945 : 0.9876;
  bool bad = false, check = false;
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) {
      const double wi = 1.0 - el[i] / 90.0, wj = 1.0 - el[j] / 90.0;
      const double vi[2] = {wi * as[i], wi * ac[i]}, vj[2] = {wj * as[j], wj * ac[j]};
      const double ni = std::hypot(vi[0], vi[1]), nj = std::hypot(vj[0], vj[1]);
      if (!(ni > 0.0 && nj > 0.0)) {
        bad = true;
        continue;
      }
      // The elevation weights cancel here, so only azimuths matter. The absolute value treats
      // opposite SVs as aligned: azimuths 10 and 197 give 0.9925, which passes the 0.9945 limit
      // but fails 0.9876.
      const double cosang = std::fabs((vi[0] * vj[0] + vi[1] * vj[1]) / (ni * nj));
      if (cosang > limit) bad = true;
      if (cosang > 0.9063) check = true;
    }
  f->snap_check_mode = check ? 1 : 0;
  if (bad) {
    // This mark makes later calls return before the solver; nothing in this function clears it.
    f->three_sv_bad_geometry = 1;
    f->three_sv_bad_copy = 1;
    return;
  }
  // Lock check: a freshly locked low SV beside long locks is dropped.
  uint16_t longest = 0;
  for (int i = 0; i < 3; ++i) longest = std::max(longest, w->ch[chosen[i]].lock_b);
  for (int i = 0; i < 3; ++i) {
    nav_channel_in& c = w->ch[chosen[i]];
    // Locks of 500 and 1600 with the newer SV at 30 degrees meet this test. Clearing the signal
    // also keeps the channel out of the selection above, and the epoch ends without a position.
    if (c.lock_b <= 1999 && c.lock_b + 1000 < longest && el[i] < 50.0) {
      c.signal = 0;
      return;
    }
  }
  // Result.
  std::memcpy(w->pvt.pos, x, sizeof x);
  w->pvt.clock_bias = bias / kLight;
  // Derived values follow from the position and clock bias, so both must be written first.
  nav_pvt_derive(&w->pvt);
  f->pos_source = 3;
  w->pos_held = 1;
  // The tick is stamped when the mark is first set, so repeated solutions do not extend the
  // 60000-tick limit.
  if (!f->coarse_pending) {
    f->coarse_pending = 1;
    f->coarse_tick = w->tick;
    fix->coarse_pos_count = 1;
  }
  if (f->three_sv_success < 255) ++f->three_sv_success;
}
