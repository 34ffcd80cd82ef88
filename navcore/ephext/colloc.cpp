/*
 * Fits one polynomial per coordinate to an orbit step by solving a small linear system whose first
 * two rows hold the boundary conditions and whose other rows hold the accelerations at the nodes.
 * The force model is called once per node and pass and leaves a linear form G r + b, on which the
 * cheap inner iterations then run without further force calls. Mode 0 takes its node positions
 * from a perturbed two-body orbit, mode 1 from a cubic through both end positions. Node table,
 * matrix and power table must be built before coefficients are solved or evaluated. The working
 * storage belongs to one call; the force pointer is shared by all calls.
 */
#include "colloc.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "twobody.h"
#include "vecmat.h"

namespace {

// The largest c is 11, giving 12 coefficients: two boundary rows and c - 1 = 10 node rows. The
// array sizes below rest on this.
constexpr int kMaxCoef = 12;
constexpr double kErrorScale = 0.0005496925090909091;  // 0.6^10 / 11

// A plain global without a lock, read at every force evaluation, so changing it during a step
// would mix two models.
hrz_force_fn g_force = hrz_force_accel;

// Per-call working storage.
struct work {
  double nodes[kHrzCollocMaxNodes];
  double inverse[kMaxCoef * kMaxCoef];
  double powers[kHrzCollocMaxNodes][12];
  double G[kHrzCollocMaxNodes][9];
  double b[kHrzCollocMaxNodes][3];
  double partials[kHrzCollocMaxNodes][45];
  double rhs[3][12];
  double var_rhs[kHrzCollocVarSize];
};

// Replaces rows 2..c by their forward differences and leaves the boundary rows 0 and 1 alone. l
// runs downward so that each subtraction still sees the previous round's neighbour. For c = 4,
// node rows a0, a1, a2 become a0, a1 - a0, a2 - 2 a1 + a0. Matrix and right-hand sides must both
// pass through it, or the solution no longer matches.
void difference(int c, double* v, size_t stride, int count) {
  for (int r = 1; r <= c - 2; ++r)
    for (int l = c; l >= r + 2; --l)
      for (int k = 0; k < count; ++k) v[l * stride + k] -= v[(l - 1) * stride + k];
}

// G r + b at node i.
void linear_accel(const work& w, int i, const double r[3], double a[3]) {
  for (int m = 0; m < 3; ++m)
    a[m] = w.G[i][3 * m] * r[0] + w.G[i][3 * m + 1] * r[1] + w.G[i][3 * m + 2] * r[2] + w.b[i][m];
}

double value_at(const double* row, const double* powers, int c) {
  double v = 0.0;
  for (int j = 0; j <= c; ++j) v += row[j] * powers[j];
  return v;
}

// Fills G, b and the partials of node i. The state here is x, y, z, vx, vy, vz, unlike the
// interleaved state of the public entry. The model's accel_out is used as b alone, so a
// replacement model must return the acceleration less G r there.
int force_at(work& w, int i, double t, const double s[6], int e, const int32_t* kinds,
             const hrz_force_options* o, const hrz_model_areas* md) {
  double* rows[3] = {w.G[i], w.G[i] + 3, w.G[i] + 6};
  return g_force(t, s, e, kinds, o, w.b[i], rows, w.partials[i], md);
}

// Iterates the node right-hand sides on the per-node linear forms; the
// change of the monitored node's position since the previous iteration (the
// first iteration against ref, the position the forces were taken at)
// decides convergence.
void iterate(work& w, int c, double h2, int first, int last, int monitor, const double ref[3],
             double threshold, int max_iter, bool skip_first_test, double (*coef)[12]) {
  double prev[3] = {ref[0], ref[1], ref[2]};
  for (int it = 0; it < max_iter; ++it) {
    double sum = 0.0;
    for (int i = first; i <= last; ++i) {
      double r[3], a[3];
      for (int m = 0; m < 3; ++m) r[m] = value_at(coef[m], w.powers[i], c);
      linear_accel(w, i, r, a);
      // Time is normalised by h, so the second derivative of the polynomial is h^2 times the
      // acceleration. Node i lives in row i + 2, behind the two boundary rows.
      for (int m = 0; m < 3; ++m) w.rhs[m][i + 2] = h2 * a[m];
      if (i == monitor)
        for (int m = 0; m < 3; ++m) {
          sum += (r[m] - prev[m]) * (r[m] - prev[m]);
          prev[m] = r[m];
        }
    }
    // Solved before the convergence test, so the coefficients on exit reflect the latest
    // right-hand sides. Running out of iterations is not reported.
    hrz_colloc_coeffs(c, 3, w.inverse, w.rhs, coef);
    if (skip_first_test && it == 0) continue;
    if (std::sqrt(sum) < threshold) break;
  }
}

double error_estimate(const double (*coef)[12], int c) {
  // The estimate needs the tenth-power coefficient, which exists from c = 10 on; below that 0
  // means no estimate, not a perfect fit.
  if (c < 10) return 0.0;
  double e = 0.0;
  for (int m = 0; m < 3; ++m) e = std::fmax(e, std::fabs(coef[m][10]) * kErrorScale);
  return e;
}

// Variational right-hand side at node i for the 3e values y (row of 3e).
void var_accel(const work& w, int i, int e, double h2, const double* y, double* out) {
  for (int k = 0; k < e; ++k) {
    const double* yk = y + 3 * k;
    for (int m = 0; m < 3; ++m)
      out[3 * k + m] = h2 * (w.G[i][3 * m] * yk[0] + w.G[i][3 * m + 1] * yk[1] +
                             w.G[i][3 * m + 2] * yk[2] + w.partials[i][3 * k + m]);
  }
}

// Builds first values of the variational accelerations by marching from node to node. It relies on
// the G and partials already stored for the nodes and on equal spacing d over 0..1. It clears all
// 540 values of var_coef, so the caller's array must have that size even for a small e.
int variational_start(work& w, int e, int c, double t0, double h, const double* init,
                      double* var_coef) {
  if (t0 < -1e9 || t0 > 1e9) return 38;
  const int n3 = 3 * e;
  std::memset(w.var_rhs, 0, sizeof w.var_rhs);
  std::memset(var_coef, 0, kHrzCollocVarSize * sizeof(double));
  const double d = 1.0 / (c - 2), h2 = h * h;
  double y0[45], y1[45], q[45], A0[45], A1[45], A2[45];
  for (int k = 0; k < n3; ++k) {
    y0[k] = init[k];
    // Velocity partials become derivatives in normalised time, hence the factor h.
    y1[k] = h * init[n3 + k];
    w.var_rhs[k] = y0[k];
    w.var_rhs[n3 + k] = y1[k];
  }
  for (int node = 0; node + 2 <= c - 2; ++node) {
    var_accel(w, node, e, h2, y0, A0);
    double y2[45];
    for (int k = 0; k < n3; ++k) {
      // With only A0 known, a quadratic predicts the values at the next two nodes, where A1 and A2
      // are then taken.
      y2[k] = 0.5 * A0[k];
      q[k] = y0[k] + y1[k] * d + y2[k] * d * d;
    }
    var_accel(w, node + 1, e, h2, q, A1);
    for (int k = 0; k < n3; ++k) q[k] = y0[k] + y1[k] * 2 * d + y2[k] * 4 * d * d;
    var_accel(w, node + 2, e, h2, q, A2);
    for (int k = 0; k < n3; ++k) {
      // Rows node + 3 and node + 4 are provisional: the next turn of the loop writes them again
      // from better values.
      w.var_rhs[(node + 2) * n3 + k] = A0[k];
      w.var_rhs[(node + 3) * n3 + k] = A1[k];
      w.var_rhs[(node + 4) * n3 + k] = A2[k];
      // y3 and y4 make the second derivative 2 y2 + 6 y3 t + 12 y4 t^2 pass through A0, A1 and A2
      // at t = 0, d and 2d. Value and slope then advance by one node only.
      const double y4 = (A0[k] - 2 * A1[k] + A2[k]) / (24 * d * d);
      const double y3 = (A1[k] - A0[k]) / (6 * d) - 2 * d * y4;
      const double ny0 = y0[k] + y1[k] * d + y2[k] * d * d + y3 * d * d * d + y4 * d * d * d * d;
      y1[k] = y1[k] + 2 * y2[k] * d + 3 * y3 * d * d + 4 * y4 * d * d * d;
      y0[k] = ny0;
    }
  }
  hrz_colloc_var_coeffs(c, e, w.inverse, w.var_rhs, var_coef);
  return 0;
}

int initial_value(work& w, double t0, double t1, const double s[6], int c, int e,
                  const int32_t* kinds, const double* var_init, const hrz_force_options* o,
                  double h, double (*coef)[12], double* var_coef, const hrz_model_areas* md) {
  const double h2 = h * h;
  double width;
  hrz_colloc_nodes(c - 1, w.nodes, 0.0, 1.0, &width);
  if (hrz_colloc_matrix(0, c, 0.0, 1.0, w.nodes, w.inverse, w.powers) != 0) return 30;
  // The public state is interleaved as position, velocity per axis and is taken apart here.
  const double r0[3] = {s[0], s[2], s[4]}, v0[3] = {s[1], s[3], s[5]};
  for (int m = 0; m < 3; ++m) {
    w.rhs[m][0] = r0[m];
    w.rhs[m][1] = h * v0[m];
  }
  // Starting values on a two-body orbit corrected for the perturbations.
  double a, ecc, inc, node, argp, t_p, M;
  int rc = hrz_state_to_elements(0.0, r0, v0, &a, &ecc, &inc, &node, &argp, &t_p, &M);
  if (rc != 0) return rc;
  double da[3] = {0, 0, 0}, dad[3] = {0, 0, 0}, s_prev = 0.0;
  double r_last[3] = {0, 0, 0};
  for (int i = 0; i <= c - 2; ++i) {
    const double si = w.nodes[i] * h;
    double r[3], v[3];
    hrz_elements_to_state(kHrzGm, a, ecc, inc, node, argp, si - t_p, r, v);
    // Propagates the orbit of the previous node to this one, adds the effect of the perturbation
    // over ds, and derives new elements, so the reference orbit follows the true one from node to
    // node. Node 0 has no predecessor and is used as it is.
    if (i > 0) {
      const double ds = si - s_prev;
      for (int m = 0; m < 3; ++m) {
        r[m] += 0.5 * ds * ds * da[m] + ds * ds * ds / 6.0 * dad[m];
        v[m] += ds * da[m] + 0.5 * ds * ds * dad[m];
      }
      rc = hrz_state_to_elements(si, r, v, &a, &ecc, &inc, &node, &argp, &t_p, &M);
      if (rc != 0) return rc;
    }
    const double st[6] = {r[0], r[1], r[2], v[0], v[1], v[2]};
    rc = force_at(w, i, t0 + w.nodes[i] * (t1 - t0), st, e, kinds, o, md);
    if (rc != 0) return rc;
    double acc[3];
    linear_accel(w, i, r, acc);
    for (int m = 0; m < 3; ++m) w.rhs[m][i + 2] = h2 * acc[m];
    if (i == c - 2)
      for (int m = 0; m < 3; ++m) r_last[m] = r[m];
    // Perturbing acceleration and its rate for the next node.
    const double rr = std::sqrt(hrz_dot3(r, r)), r3 = rr * rr * rr, r5 = r3 * rr * rr;
    // Adding GM r / r^3 removes the central attraction, which the two-body orbit already contains;
    // what remains is the perturbation.
    for (int m = 0; m < 3; ++m) da[m] = acc[m] + kHrzGm * r[m] / r3;
    for (int m = 0; m < 3; ++m) {
      double g = 0.0;
      for (int k = 0; k < 3; ++k) {
        // gc is the gradient of the central attraction. The remaining gradient times the velocity
        // gives the rate of the perturbation due to motion, with b held constant.
        const double gc = 3.0 * kHrzGm * r[m] * r[k] / r5 - (m == k ? kHrzGm / r3 : 0.0);
        g += (w.G[i][3 * m + k] - gc) * v[k];
      }
      dad[m] = g;
    }
    s_prev = si;
  }
  hrz_colloc_coeffs(c, 3, w.inverse, w.rhs, coef);
  // Starts at node 1 because the position at node 0 is fixed by the initial state, so its
  // acceleration cannot change. The last node is watched, against the position its forces were
  // taken at, until it moves by less than 0.01 m.
  iterate(w, c, h2, 1, c - 2, c - 2, r_last, 0.01, 10, false, coef);
  if (e > 0) {
    rc = variational_start(w, e, c, t0, h, var_init, var_coef);
    if (rc != 0) return rc;
    const int n3 = 3 * e;
    // Two fixed passes without a convergence test: evaluate the partials at the nodes, recompute
    // their accelerations, solve again. Node 0 is again left alone.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 1; i <= c - 2; ++i) {
        double y[45];
        for (int k = 0; k < n3; ++k) {
          double v = 0.0;
          for (int j = 0; j <= c; ++j) v += var_coef[j * n3 + k] * w.powers[i][j];
          y[k] = v;
        }
        var_accel(w, i, e, h2, y, &w.var_rhs[(i + 2) * n3]);
      }
      hrz_colloc_var_coeffs(c, e, w.inverse, w.var_rhs, var_coef);
    }
  }
  return 0;
}

int two_position(work& w, double t0, double t1, const double s[6], int c,
                 const hrz_force_options* o, double h, double (*coef)[12],
                 const hrz_model_areas* md) {
  const double h2 = h * h, tm = 0.5 * (t0 + t1);
  const double x0[3] = {s[0], s[2], s[4]}, x1[3] = {s[1], s[3], s[5]};
  double v[3];
  // The chord velocity only serves the first two force calls; it divides by h, so t0 and t1 must
  // differ.
  for (int m = 0; m < 3; ++m) v[m] = (x1[m] - x0[m]) / h;
  const int last = c - 2;
  const double st0[6] = {x0[0], x0[1], x0[2], v[0], v[1], v[2]};
  const double st1[6] = {x1[0], x1[1], x1[2], v[0], v[1], v[2]};
  int rc = force_at(w, 0, t0, st0, 0, nullptr, o, md);
  if (rc == 0) rc = force_at(w, last, t1, st1, 0, nullptr, o, md);
  if (rc != 0) return rc;
  // Normalised time runs from -0.5 to 0.5 around the mid-epoch tm. The cubic has second
  // derivatives A0 and A1 at the ends and passes through x0 and x1; with these limits p0 = (x0 +
  // x1) / 2 - p2 / 4.
  const double wl = -0.5, B = 0.5, L = B - wl;
  for (int m = 0; m < 3; ++m) {
    double a0[3], a1[3];
    linear_accel(w, 0, x0, a0);
    linear_accel(w, last, x1, a1);
    const double A0 = h2 * a0[m], A1 = h2 * a1[m];
    const double p3 = (A1 - A0) / (6 * L), p2 = (B * A0 - wl * A1) / (2 * L);
    const double p1 = (x1[m] - x0[m]) / L - (B + wl) * p2 - p3 * (B * B * B - wl * wl * wl) / L;
    const double p0 = (B * x0[m] - wl * x1[m]) / L + wl * B * (p2 + (B + wl) * p3);
    for (int j = 0; j <= c; ++j) coef[m][j] = 0.0;
    coef[m][0] = p0;
    coef[m][1] = p1;
    coef[m][2] = p2;
    coef[m][3] = p3;
  }
  double width;
  hrz_colloc_nodes(c - 1, w.nodes, wl, B, &width);
  if (hrz_colloc_matrix(1, c, wl, B, w.nodes, w.inverse, w.powers) != 0) return 30;
  for (int m = 0; m < 3; ++m) {
    w.rhs[m][0] = x0[m];
    w.rhs[m][1] = x1[m];
  }
  // The end positions are pinned by the boundary rows and would show no change, so a node near the
  // middle is watched: node 5 of 0..9 for c = 11.
  const int monitor = (c - 1) / 2;
  // Each pass takes the forces afresh at the improved positions, since G r + b holds only near the
  // point where it was formed. For c = 11 that makes 2 + 3 x 10 = 32 force calls.
  for (int pass = 0; pass < 3; ++pass) {
    double kept[3] = {0, 0, 0};
    for (int i = 0; i <= last; ++i) {
      double r[3], rate[3];
      for (int m = 0; m < 3; ++m) {
        r[m] = value_at(coef[m], w.powers[i], c);
        double d = 0.0, p = 1.0;
        for (int j = 1; j <= c; ++j) {
          d += j * coef[m][j] * p;
          p *= w.nodes[i];
        }
        // The derivative in normalised time divided by h is the velocity in m/s that the force
        // model receives.
        rate[m] = d / h;
      }
      const double st[6] = {r[0], r[1], r[2], rate[0], rate[1], rate[2]};
      rc = force_at(w, i, tm + w.nodes[i] * (t1 - t0), st, 0, nullptr, o, md);
      if (rc != 0) return rc;
      double a[3];
      linear_accel(w, i, r, a);
      for (int m = 0; m < 3; ++m) w.rhs[m][i + 2] = h2 * a[m];
      if (i == monitor) std::memcpy(kept, r, sizeof kept);
    }
    // The first inner iteration evaluates the same coefficients that gave kept, so its change is
    // zero and would pass as converged; hence its test is skipped. The first pass stops at 500 m
    // because its forces are replaced anyway.
    iterate(w, c, h2, 0, last, monitor, kept, pass == 0 ? 500.0 : 0.1, 20, true, coef);
  }
  return 0;
}

}  // namespace

void hrz_colloc_set_force(hrz_force_fn fn) { g_force = fn ? fn : hrz_force_accel; }

void hrz_colloc_nodes(int n, double nodes[kHrzCollocMaxNodes], double lower, double upper,
                      double* width) {
  for (int i = 0; i < kHrzCollocMaxNodes; ++i) nodes[i] = 0.0;
  *width = upper - lower;
  // Needs n of at least 2 because of the division by n - 1; the lower limit of 3 on c provides
  // that.
  for (int i = 0; i < n && i < kHrzCollocMaxNodes; ++i) {
    double x = lower + i * *width / (n - 1);
    if (std::fabs(x) <= 1e-6) x = 0.0;
    nodes[i] = x;
  }
}

// Builds the matrix in the caller's inverse array and inverts it in place, so that array needs (c
// + 1)^2 values. Rows 0 and 1 are value and slope at lower in mode 0, or the values at both ends
// in mode 1.
int hrz_colloc_matrix(int mode, int c, double lower, double upper, const double* nodes,
                      double* inverse, double (*powers)[12]) {
  const int n = c + 1;
  double* A = inverse;
  std::memset(A, 0, sizeof(double) * n * n);
  for (int j = 0; j < n; ++j) {
    if (mode == 0) {
      A[j] = j == 0 ? 1.0 : std::pow(lower, j);
      A[n + j] = j == 0 ? 0.0 : j == 1 ? 1.0 : j * std::pow(lower, j - 1);
    } else {
      A[j] = std::pow(lower, j);
      A[n + j] = std::pow(upper, j);
    }
  }
  for (int i = 0; i <= c - 2; ++i) {
    double* row = A + (i + 2) * n;
    row[2] = 2.0;
    // Second derivative of tau^j; for j = 4 at a node of 0.5 this is 12 x 0.25 = 3.
    for (int j = 3; j < n; ++j) row[j] = j * (j - 1) * std::pow(nodes[i], j - 2);
  }
  // Differencing a power often enough gives exactly zero, but rounding leaves tiny residues. They
  // are cleared before the inversion; the two boundary rows are not touched.
  difference(c, A, n, n);
  for (int k = 2 * n; k < n * n; ++k)
    if (std::fabs(A[k]) < 1e-11) A[k] = 0.0;
  double det;
  int w1[kMaxCoef], w2[kMaxCoef];
  hrz_matrix_invert(A, n, &det, w1, w2);
  for (int i = 0; i <= c - 2; ++i) {
    double p = 1.0;
    for (int j = 0; j < n; ++j) {
      powers[i][j] = p;
      p *= nodes[i];
    }
  }
  return det == 0.0 ? 1 : 0;
}

// The right-hand side is differenced in a copy because the inverse belongs to the differenced
// matrix, while the callers keep updating their own undifferenced rows between solves.
void hrz_colloc_coeffs(int c, int nvec, const double* inverse, const double (*rhs)[12],
                       double (*coef)[12]) {
  const int n = c + 1;
  for (int k = 0; k < nvec; ++k) {
    double v[kMaxCoef];
    for (int j = 0; j < n; ++j) v[j] = rhs[k][j];
    difference(c, v, 1, 1);
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int l = 0; l < n; ++l) s += inverse[j * n + l] * v[l];
      coef[k][j] = s;
    }
  }
}

void hrz_colloc_var_coeffs(int c, int e, const double* inverse, const double* rhs, double* coef) {
  const int n = c + 1, n3 = 3 * e;
  double v[kMaxCoef * 45];
  std::memcpy(v, rhs, sizeof(double) * n * n3);
  difference(c, v, n3, n3);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n3; ++k) {
      double s = 0.0;
      for (int l = 0; l < n; ++l) s += inverse[j * n + l] * v[l * n3 + k];
      coef[j * n3 + k] = s;
    }
}

int hrz_colloc_integrate(int mode, double t0, double t1, const double state[6], int c, int e,
                         const int32_t* param_kinds, const double* var_init,
                         const hrz_force_options* options, double* t_ref_out, double* h_out,
                         double (*coef)[12], double* var_coef, double* err_out,
                         const hrz_model_areas* md) {
  // A larger c would overrun the 12-entry rows and the 10 nodes. Status 30 is also what a singular
  // matrix returns.
  if (c >= 12 || c < 3) return 30;
  if (mode != 0 && mode != 1) return 31;
  // An e outside 0..15 is clamped silently, and mode 1 ignores e altogether.
  if (e < 0 || e > kHrzCollocMaxVar) e = e < 0 ? 0 : kHrzCollocMaxVar;
  std::unique_ptr<work> w(new (std::nothrow) work());
  if (!w) return 57;
  // Days to seconds. The step and the reference epoch are stored before solving and so are set
  // even if the solver fails; the error estimate is written only on success. The coefficients are
  // in (t - reference epoch) / (t1 - t0).
  const double h = (t1 - t0) * 86400.0;
  *h_out = h;
  *t_ref_out = mode == 0 ? t0 : 0.5 * (t0 + t1);
  const int rc = mode == 0 ? initial_value(*w, t0, t1, state, c, e, param_kinds, var_init, options,
                                           h, coef, var_coef, md)
                           : two_position(*w, t0, t1, state, c, options, h, coef, md);
  if (rc != 0) return rc;
  *err_out = error_estimate(coef, c);
  return 0;
}
