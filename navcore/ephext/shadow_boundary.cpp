/*
 * Measures how far a satellite lies outside the Earth's shadow cylinder at samples along a step
 * polynomial, finds where that distance changes sign, and rebuilds the rest of the step from
 * there. The search only reads the polynomial. The step function calls it, integrates on from the
 * boundary with the new state, searches the remainder once more, then bends the original
 * coefficients to meet the new end. The shadow override in the shared run settings must be set
 * before each of those integrations.
 */
#include "shadow_boundary.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "colloc.h"
#include "environment.h"
#include "poly_eval.h"
#include "vecmat.h"

namespace {

constexpr int kMaxSamples = 55;
constexpr double kShadowRadius = 6367395.1;

// State and (e > 0) the variational partials of rows over h at t seconds
// from their origin.
void eval_at(const double (*coef)[12], const double* var, int c, int e, double h, double t,
             double s[6], double* partials) {
  hrz_rows_state(coef, c, h, t, s);
  // The partials take the time as a fraction of h; anything within 0.1 ms of the origin counts as
  // exactly 0.
  if (e > 0) hrz_var_state(var, c, e, h, std::fabs(t) < 1e-4 ? 0.0 : t / h, partials);
}

// The first event claims the log for its satellite. An event of another satellite switches logging
// off but keeps what is stored; a full list drops the event and clears valid.
void log_event(hrz_shadow_log* log, int sv, int new_state, double epoch) {
  if (log == nullptr || !log->enabled) return;
  if (log->sv == 0) {
    log->sv = sv;
    log->valid = 1;
  } else if (log->sv != sv) {
    log->enabled = 0;  // one satellite only
    return;
  }
  int32_t& n = new_state == 1 ? log->entries : log->exits;
  double* epochs = new_state == 1 ? log->entry_epochs : log->exit_epochs;
  if (n >= kHrzShadowLogEpochs) {
    log->valid = 0;
    return;
  }
  epochs[n++] = epoch;
}

// f is positive outside the cylinder, so shadow expects f <= 0 and sunlight f >= 0; exactly 0
// agrees with both.
bool disagrees(double f, int state) { return state == 1 ? f > 0.0 : f < 0.0; }

}  // namespace

int hrz_shadow_boundary_search(int mode, double t_from, double t_to, double ref_epoch,
                               double origin, int n, int c, double h, const double (*coef)[12],
                               int state, int* new_state, double* event_epoch,
                               const hrz_model_areas* md) {
  if (mode != 2) return 8;
  if (n > kMaxSamples || n < 3) return 9;
  *new_state = state;
  *event_epoch = 0.0;
  const double d = (t_to - t_from) / (n - 1);
  double t[kMaxSamples], f[kMaxSamples];
  for (int i = 0; i < n; ++i) {
    t[i] = t_from + i * d;
    double s[6];
    eval_at(coef, nullptr, c, 0, h, (t[i] - ref_epoch - origin) * 86400.0, s, nullptr);
    hrz_env_out env;
    const int rc = hrz_environment_at(t[i], HRZ_ENV_SUN, 0, 0, 0, &env, md->eop, md->header);
    if (rc != 0) return rc;
    const double r[3] = {s[0], s[2], s[4]};
    const double nr = std::sqrt(hrz_dot3(r, r));
    const double cpsi = hrz_dot3(r, env.sun) / (nr * env.sun[3]);
    f[i] = nr * std::sqrt(std::fmax(0.0, 1.0 - cpsi * cpsi)) - kShadowRadius;
    // The distance from the Sun axis is also small on the day side. This term lifts f above zero
    // there: at cpsi = 1 f is 1e7 - 6367395.1, about 3.6e6 m. It vanishes at cpsi = 0, so f stays
    // continuous.
    if (cpsi > 0.0) f[i] += 1e7 * cpsi;
  }
  int cross = -1;  // 0-based crossing sample
  // Sample 0 is not compared with state: a second search starts on the boundary itself, where f is
  // near 0 with either sign.
  for (int i = 1; i < n && cross < 0; ++i) {
    if (disagrees(f[i], state)) {
      cross = i;
    } else if (i >= 2) {
      // A graze between samples: the extremum of the parabola through the
      // last three has the other sign.
      const double b = (f[i] - f[i - 2]) / (2 * d),
                   a = (f[i - 2] + f[i] - 2 * f[i - 1]) / (2 * d * d);
      const double x = a != 0.0 ? -b / (2 * a) : 0.0;
      const double v = f[i - 1] + b * x + a * x * x;
      if (std::fabs(x) <= std::fabs(d) && (v > 0.0) != (f[i - 1] > 0.0)) cross = i;
    }
  }
  if (cross < 0) return 0;
  // The fit needs a neighbour on both sides, so a crossing at the last sample is centred one
  // earlier.
  const int j = cross == n - 1 ? n - 2 : cross;
  const double a = (f[j - 1] + f[j + 1] - 2 * f[j]) / (2 * d * d),
               b = (f[j + 1] - f[j - 1]) / (2 * d);
  double roots[2];
  int nroots = 0;
  if (a == 0.0) {
    if (b == 0.0) return 0;
    roots[nroots++] = -f[j] / b;
  } else {
    const double disc = b * b - 4 * a * f[j];
    if (disc < 0.0) return 0;
    roots[nroots++] = (-b - std::sqrt(disc)) / (2 * a);
    roots[nroots++] = (-b + std::sqrt(disc)) / (2 * a);
  }
  const double lo = std::fmin(t_from, t_to), hi = std::fmax(t_from, t_to);
  for (int k = 0; k < nroots; ++k) {
    const double tr = t[j] + roots[k];
    if (tr < lo || tr > hi) continue;
    double slope = 2 * a * roots[k] + b;  // df/dt along the search direction
    if (t_to < t_from) slope = -slope;
    // Falling f means entry. For samples 10, 1, 1 the roots are 1/3 and 2/3 with slopes -1.5 and
    // 1.5, so from sunlight the first is taken as an entry.
    const int implied = slope < 0.0 ? 1 : 0;
    if (implied != state) {
      *new_state = implied;
      *event_epoch = tr;
      return 0;
    }
  }
  return 0;
}

int hrz_integrate_across_shadow(double base, const double* epochs, int k, int c, int e,
                                const int32_t* param_kinds, const hrz_force_options* options,
                                double h, double (*coef)[12], double* var_coef, int sv,
                                hrz_shadow_log* log, const hrz_model_areas* md) {
  if (e < 0 || e > kHrzCollocMaxVar) return 6;
  hrz_force_run* run = hrz_force_run_settings();
  const int state = run->shadow_override == -1 ? 0 : run->shadow_override;
  const double t0 = epochs[k - 1], t1 = epochs[k];
  int next = state;
  double event = 0.0;
  int rc = hrz_shadow_boundary_search(2, base + t0, base + t1, base, t0, 50, c, h, coef, state,
                                      &next, &event, md);
  if (rc != 0 || next == state) return rc;
  std::unique_ptr<double[]> seg_var(new (std::nothrow) double[kHrzCollocVarSize]);
  if (!seg_var) return 52;
  const int n3 = 3 * e;
  double seg[3][12], s[6], partials[90], t_ref, hs, err;
  // From the boundary with the new state; a second boundary in the rest of
  // the step is handled the same way.
  const double(*from)[12] = coef;
  const double* from_var = var_coef;
  double from_ref = t0, from_h = h;
  double seg2[3][12];
  for (int pass = 0; pass < 2; ++pass) {
    log_event(log, sv, next, event);
    eval_at(from, from_var, c, e, from_h, (event - base - from_ref) * 86400.0, s, partials);
    run->shadow_override = next;
    // Both passes can share this buffer: eval_at has already copied the partials out before the
    // integrator overwrites it.
    double* dst_var = seg_var.get();
    double(*dst)[12] = pass == 0 ? seg : seg2;
    rc = hrz_colloc_integrate(0, event - base, t1, s, c, e, param_kinds, partials, options, &t_ref,
                              &hs, dst, dst_var, &err, md);
    // coef and var_coef are still unchanged here; the log and the override are not.
    if (rc != 0) return rc;
    from = dst;
    from_var = dst_var;
    from_ref = t_ref;
    from_h = hs;
    if (pass == 1) break;
    const int current = next;
    rc = hrz_shadow_boundary_search(2, event, base + t1, base, t_ref, 50, c, hs, dst, current,
                                    &next, &event, md);
    if (rc != 0) return rc;
    if (next == current) break;
  }
  // The step's rows end on the re-integrated state.
  double s_new[6], p_new[90], s_old[6], p_old[90];
  eval_at(from, from_var, c, e, from_h, (t1 - from_ref) * 86400.0, s_new, p_new);
  eval_at(coef, var_coef, c, e, h, h, s_old, p_old);
  for (int m = 0; m < 3; ++m) {
    const double dx = s_new[2 * m] - s_old[2 * m], dv = s_new[2 * m + 1] - s_old[2 * m + 1];
    // Adds A u^2 + B u^3 with u = t / h, which leaves the start state alone. At u = 1 it must give
    // A + B = dx and 2A + 3B = h dv; dx = 1 with dv = 0 gives 3 and -2.
    coef[m][2] += 3.0 * dx - h * dv;
    coef[m][3] += -2.0 * dx + h * dv;
  }
  for (int q = 0; q < n3; ++q) {
    const double dx = p_new[q] - p_old[q], dv = p_new[n3 + q] - p_old[n3 + q];
    var_coef[2 * n3 + q] += 3.0 * dx - h * dv;
    var_coef[3 * n3 + q] += -2.0 * dx + h * dv;
  }
  return 0;
}
