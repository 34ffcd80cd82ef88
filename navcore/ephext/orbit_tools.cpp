/*
 * Three independent calculations that keep no state between calls. The pair selection is a single
 * pass over the samples, driven by a small state variable. The partials run a two-body orbit on
 * complex numbers, once per element, and read each derivative from the imaginary part. The orbit
 * code is therefore a template, and it must stay free of operations that lose that part, such as
 * absolute values.
 */
#include "orbit_tools.h"

#include <cmath>
#include <complex>

#include "vecmat.h"

namespace {

using cplx = std::complex<double>;

// Threshold of the pair selection, days.
double pair_threshold(double span_hours) {
  // A span of half an hour gives 0.425 h, or 25.5 minutes; from one hour upwards the limit is
  // fixed at 3601 s.
  return span_hours < 1.0 ? 0.85 * span_hours / 24.0 : 0.041678240740740738;
}

template <typename T>
T true_to_mean(T nu, T e) {
  // Half-angle formula for the eccentric anomaly, then Kepler's equation; it needs e below 1. With
  // e = 0 the angle comes back unchanged.
  const T E = 2.0 * std::atan(std::sqrt((1.0 - e) / (1.0 + e)) * std::tan(nu / 2.0));
  return E - e * std::sin(E);
}

// Two-body position and velocity at t of the orbit (a, e, i, node, argp,
// u_ref), whose perigee time follows from the argument of latitude at t_ref.
// Analytic in every element, so a complex step gives exact partials.
template <typename T>
void state(double t, double t_ref, const T el[6], T r[3], T v[3]) {
  const T a = el[0], e = el[1], inc = el[2], node = el[3], argp = el[4];
  const T n = std::sqrt(kHrzGm / (a * a * a));
  // The perigee time is recomputed from the elements, so a change in e or argp moves it while the
  // argument of latitude at t_ref stays put.
  const T t_p = t_ref - true_to_mean(el[5] - argp, e) / n;
  const T M = n * (t - t_p);
  T E = M + e * std::sin(M);
  // Newton steps with a fixed count and no convergence test, so the imaginary part is iterated as
  // often as the real one.
  for (int k = 0; k < 10; ++k) E = E + (M - E + e * std::sin(E)) / (1.0 - e * std::cos(E));
  const T cE = std::cos(E), sE = std::sin(E), q = std::sqrt(1.0 - e * e);
  const T X = a * (cE - e), Y = a * q * sE;
  const T Xd = -a * n * sE / (1.0 - e * cE), Yd = a * n * q * cE / (1.0 - e * cE);
  const T cO = std::cos(node), sO = std::sin(node), cw = std::cos(argp), sw = std::sin(argp);
  const T ci = std::cos(inc), si = std::sin(inc);
  // P points to perigee and Q lies 90 degrees ahead in the orbit plane.
  const T P[3] = {cO * cw - sO * sw * ci, sO * cw + cO * sw * ci, sw * si};
  const T Q[3] = {-cO * sw - sO * cw * ci, -sO * sw + cO * cw * ci, cw * si};
  for (int c = 0; c < 3; ++c) {
    r[c] = X * P[c] + Y * Q[c];
    v[c] = Xd * P[c] + Yd * Q[c];
  }
}

}  // namespace

int hrz_select_position_pairs(int n_sv, const int* sv_list, int n_samples, double span_hours,
                              int sample_sv, const double* epochs, const double* const xyz[3],
                              int* out_count, int* out_sv, double out_epochs[2],
                              double out_pos[6]) {
  *out_count = 0;
  bool listed = false;
  for (int k = 0; k < n_sv; ++k) listed = listed || sv_list[k] == sample_sv;
  if (!listed) return 0;
  if (n_samples > kHrzMaxSamples) n_samples = kHrzMaxSamples;
  const double T = pair_threshold(span_hours);
  // States: 0 nothing yet, 1 first sample held, 2 a second one found that may still move later, 3
  // done. Epochs must ascend. For a one-hour span and samples every 900 s, the second moves on to
  // 3600 s and the sample at 4500 s ends the search.
  int st = 0, first = -1, second = -1;
  for (int s = 0; s < n_samples && st != 3; ++s) {
    if (st == 0) {
      first = s;
      st = 1;
      continue;
    }
    const double dt = epochs[s] - epochs[first];
    if (st == 1) {
      if (dt < T) {
        second = s;
        st = 2;
      } else if (dt <= 0.125) {
        second = s;
        st = 3;
      } else {
        first = s;
      }
    } else if (dt <= T) {
      second = s;
    } else {
      st = 3;
    }
  }
  // State 2 is enough: the samples may run out before one passes the threshold.
  if (st < 2) return 0;
  *out_sv = sample_sv;
  out_epochs[0] = epochs[first];
  out_epochs[1] = epochs[second];
  for (int c = 0; c < 3; ++c) {
    out_pos[2 * c] = xyz[c][first];
    out_pos[2 * c + 1] = xyz[c][second];
  }
  *out_count = 1;
  return 1;
}

// The second component is along the velocity, which is not perpendicular to r on an eccentric
// orbit in general, so the three need not add up to d. None of r, v and r x v may be zero.
void hrz_project_rvn(const double d[3], const double r[3], const double v[3], double out[3]) {
  double n[3];
  hrz_cross3(r, v, n);
  out[0] = hrz_dot3(d, r) / std::sqrt(hrz_dot3(r, r));
  out[1] = hrz_dot3(d, v) / std::sqrt(hrz_dot3(v, v));
  out[2] = hrz_dot3(d, n) / std::sqrt(hrz_dot3(n, n));
}

int hrz_kepler_partials(int mode, int sv, double t, double t_ref, double a, double e, double i,
                        double node, double argp, double t_p, double dpos[45], double dvel[45]) {
  if (mode > 1) return 36;
  // The cast turns a negative sv into a large number, so it is refused as well.
  if (static_cast<unsigned>(sv) > 32u) return 37;
  // The argument of latitude at t_ref of the orbit handed over.
  const double n = std::sqrt(kHrzGm / (a * a * a));
  const double M = n * (t_ref - t_p);
  double E = M + e * std::sin(M);
  for (int k = 0; k < 10; ++k) E += (M - E + e * std::sin(E)) / (1.0 - e * std::cos(E));
  const double nu = 2.0 * std::atan(std::sqrt((1.0 + e) / (1.0 - e)) * std::tan(E / 2.0));
  // Whole revolutions between t_p and t_ref drop out here, which does not matter because state()
  // counts its motion from t_ref.
  const double el[6] = {a, e, i, node, argp, argp + nu};
  // No difference of nearly equal numbers is formed, so the step can be tiny; its square, 1e-60,
  // vanishes in rounding.
  const double h = 1e-30;
  for (int col = 0; col < 6; ++col) {
    cplx z[6], r[3], v[3];
    for (int k = 0; k < 6; ++k) z[k] = cplx(el[k], k == col ? h : 0.0);
    state<cplx>(t, t_ref, z, r, v);
    for (int row = 0; row < 3; ++row) {
      // Row 2, column 3 lands at index 33; columns 6 to 14 are left as the caller had them.
      dpos[row * 15 + col] = r[row].imag() / h;
      dvel[row * 15 + col] = v[row].imag() / h;
    }
  }
  return 0;
}
