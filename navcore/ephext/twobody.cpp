/*
 * Converts between Cartesian states and Keplerian elements for an elliptic two-body orbit. One
 * direction derives the elements from the angular momentum and the eccentricity components; the
 * other solves Kepler's equation and rotates the in-plane state by two unit vectors. Those vectors
 * can be kept in g_cache, so repeated evaluations of one orbit skip the trigonometry. A further
 * routine converts between time of perigee and argument of latitude.
 */
#include "twobody.h"

#include <cmath>

#include "port.h"
#include "vecmat.h"

namespace {

// E - e sin E = M by Newton from E = M.
double eccentric_anomaly(double M, double e) {
  double E = M;
  // At most ten steps; if the tolerance is not met, the last estimate is returned without any sign
  // of it. The denominator stays positive for e below 1.
  for (int k = 0; k < 10; ++k) {
    const double d = (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
    E -= d;
    if (std::fabs(d) < 1e-12) break;
  }
  return E;
}

double true_from_eccentric(double E, double e) {
  // For e = 0.5, E = 90 degrees gives 2 atan(1.732) = 120 degrees. The result lies within -pi..pi
  // whatever turn E is on.
  return 2.0 * std::atan(std::sqrt((1.0 + e) / (1.0 - e)) * std::tan(E / 2.0));
}

double eccentric_from_true(double nu, double e) {
  return 2.0 * std::atan(std::sqrt((1.0 - e) / (1.0 + e)) * std::tan(nu / 2.0));
}

// P points to perigee and Q a quarter turn ahead of it in the direction of motion.
struct perifocal {
  double p, n, vfac;  // a(1 - e^2), mean motion, sqrt(mu / p)
  double P[3], Q[3];
};

void orient(double mu, double a, double e, double i, double node, double argp, perifocal* c) {
  c->p = a * (1.0 - e * e);
  c->n = std::sqrt(mu / (a * a * a));
  c->vfac = std::sqrt(mu / c->p);
  const double cw = std::cos(argp), sw = std::sin(argp);
  const double cn = std::cos(node), sn = std::sin(node);
  const double ci = std::cos(i), si = std::sin(i);
  c->P[0] = cw * cn - sw * sn * ci;
  c->P[1] = cw * sn + sw * cn * ci;
  c->P[2] = sw * si;
  c->Q[0] = -sw * cn - cw * sn * ci;
  c->Q[1] = -sw * sn + cw * cn * ci;
  c->Q[2] = cw * si;
}

// tau is the time since perigee in seconds. a and e must be those c was built from, since they are
// not kept in it.
void state_of(const perifocal& c, double a, double e, double tau, double r_out[3],
              double v_out[3]) {
  const double E = eccentric_anomaly(c.n * tau, e);
  const double nu = true_from_eccentric(E, e);
  const double rad = a * (1.0 - e * std::cos(E));
  const double x = rad * std::cos(nu), y = rad * std::sin(nu);
  const double vx = -c.vfac * std::sin(nu), vy = c.vfac * (e + std::cos(nu));
  for (int k = 0; k < 3; ++k) {
    r_out[k] = x * c.P[k] + y * c.Q[k];
    v_out[k] = vx * c.P[k] + vy * c.Q[k];
  }
}

// Shared by all callers of hrz_kepler_state_cached: a call in a mode other than 2 replaces the
// orbit that later mode 2 calls use.
perifocal g_cache;

}  // namespace

int hrz_state_to_elements(double t, const double r[3], const double v[3], double* a, double* e,
                          double* i, double* node, double* argp, double* t_p, double* M) {
  hrz_gen_lock lock(HRZ_LOCK_ELEMENTS);
  const double h[3] = {r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2],
                       r[0] * v[1] - r[1] * v[0]};
  *node = std::atan2(h[0], -h[1]);
  *i = std::atan2(std::sqrt(h[0] * h[0] + h[1] * h[1]), h[2]);
  const double p = hrz_dot3(h, h) / kHrzGm;
  const double rn = std::sqrt(hrz_dot3(r, r));
  // e cos nu and, below, e sin nu; together they give both the eccentricity and the true anomaly
  // without an inverse cosine.
  const double ecv = p / rn - 1.0;
  const double esv = std::sqrt(p / kHrzGm) * hrz_dot3(r, v) / rn;
  const double nu = std::atan2(esv, ecv);
  *e = std::sqrt(ecv * ecv + esv * esv);
  // Refuses parabolic and hyperbolic orbits and, by the negated test, NaN. Node, inclination and
  // eccentricity have been written by then, the other outputs not.
  if (!(*e < 1.0)) return 1;
  const double ci = std::cos(*i), si = std::sin(*i);
  const double cn = std::cos(*node), sn = std::sin(*node);
  // Argument of latitude, the angle from the node to the satellite in the orbit plane. Subtracting
  // nu can leave argp anywhere within two pi of zero, so callers wanting a fixed range must wrap
  // it.
  const double u = std::atan2(-ci * sn * r[0] + ci * cn * r[1] + si * r[2], cn * r[0] + sn * r[1]);
  *argp = u - nu;
  // E lies within -pi..pi, so t_p is the perigee passage nearest to t.
  const double E = eccentric_from_true(nu, *e);
  *M = E - *e * std::sin(E);
  *a = p / (1.0 - *e * *e);
  *t_p = t - *M / std::sqrt(kHrzGm / (*a * *a * *a));
  return 0;
}

void hrz_elements_to_state(double mu, double a, double e, double i, double node, double argp,
                           double tau, double r_out[3], double v_out[3]) {
  perifocal c;
  orient(mu, a, e, i, node, argp, &c);
  state_of(c, a, e, tau, r_out, v_out);
}

void hrz_kepler_state_cached(int mode, double mu, double a, double e, double i, double node,
                             double argp, double tau, double r_out[3], double v_out[3]) {
  // Mode 2 needs an earlier call in another mode with the same orbit; mu, i, node and argp are
  // then ignored.
  if (mode != 2) orient(mu, a, e, i, node, argp, &g_cache);
  state_of(g_cache, a, e, tau, r_out, v_out);
}

// In mode 1 t_p is the input and u the result; in other modes the roles are swapped.
void hrz_time_argument_of_latitude(int mode, double a, double e, double argp, double t,
                                   double* t_p, double* u) {
  const double n = std::sqrt(kHrzGm / (a * a * a));
  if (mode == 1) {
    const double E = eccentric_anomaly(n * (t - *t_p), e);
    double w = argp + true_from_eccentric(E, e);
    // Brings the angle to 0..2 pi: argp = -3 with a true anomaly of -2 gives -5, then about 1.283.
    for (int k = 0; k < 2 && w < 0; ++k) w += 2.0 * kHrzPi;
    if (w > 6.2831853071796) w -= 2.0 * kHrzPi;
    *u = w;
    return;
  }
  const double E = eccentric_from_true(*u - argp, e);
  *t_p = t - (E - e * std::sin(E)) / n;
}
