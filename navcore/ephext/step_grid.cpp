/*
 * Divides a span into nearly equal steps and carries a two-position orbit to a target epoch over
 * such a grid. The propagation first solves the arc between the positions; if the target lies
 * outside it, the state at the arc's start is integrated again step by step, each step starting
 * from the end of the last. The final polynomial then yields the state and elements at the target.
 */
#include "step_grid.h"

#include <cmath>
#include <cstring>

#include "poly_eval.h"
#include "twobody.h"
#include "vecmat.h"

int hrz_step_grid(double step_hours, double t0, double t1, double unit, int* n,
                  double epochs[kHrzMaxSteps + 1], double* first) {
  std::memset(epochs, 0, sizeof(double) * (kHrzMaxSteps + 1));
  const double span = std::fabs(t1 - t0);
  const double steps = span / (step_hours / 24.0) + 0.5;
  // The cap comes before the cast because a zero step gives infinity or NaN, which must not reach
  // an int; both end as status 35. A span of 24 h with 5 h steps gives 4.8 + 0.5, so 5 steps of
  // 4.8 h.
  int k = steps > kHrzMaxSteps + 1 || !(steps >= 0) ? kHrzMaxSteps + 1 : static_cast<int>(steps);
  if (k < 1) k = 1;
  *n = k;
  if (k > kHrzMaxSteps) return 35;
  const double dir = t0 > t1 ? -1.0 : 1.0;
  epochs[0] = t0;
  // Each epoch is computed from t0, so rounding errors do not add up. The last one is rounded too
  // and may miss t1 by up to half a unit.
  for (int i = 1; i <= k; ++i) epochs[i] = t0 + dir * hrz_round(i * span / k / unit) * unit;
  *first = k == 1 ? 0.5 * (epochs[0] + epochs[1]) : epochs[1];
  return 0;
}

int hrz_propagate_span(const double epochs[2], const double positions[6], double t,
                       double step_hours, double margin, int c, const hrz_force_options* options,
                       double (*coef)[12], double state_out[6], hrz_kepler* el,
                       const hrz_model_areas* md) {
  double t_ref, h, err, var[kHrzCollocVarSize];
  int rc = hrz_colloc_integrate(1, epochs[0], epochs[1], positions, c, 0, nullptr, nullptr, options,
                                &t_ref, &h, coef, var, &err, md);
  if (rc != 0) return rc;
  // The negated test also sends a NaN t into the grid, which refuses it with 35.
  if (!(t >= epochs[0] - margin && t <= epochs[1] + margin)) {
    double s[6];
    hrz_rows_state(coef, c, h, (epochs[0] - t_ref) * 86400.0, s);
    int n;
    double grid[kHrzMaxSteps + 1], first;
    // The margin doubles as the grid's rounding unit, so it must not be 0.
    rc = hrz_step_grid(step_hours, epochs[0], t, margin, &n, grid, &first);
    if (rc != 0) return rc;
    for (int i = 1; i <= n; ++i) {
      rc = hrz_colloc_integrate(0, grid[i - 1], grid[i], s, c, 0, nullptr, nullptr, options, &t_ref,
                                &h, coef, var, &err, md);
      if (rc != 0) return rc;
      hrz_rows_state(coef, c, h, (grid[i] - t_ref) * 86400.0, s);
    }
  }
  // Evaluated at t itself, since the last grid epoch may differ from it by the rounding.
  hrz_rows_state(coef, c, h, (t - t_ref) * 86400.0, state_out);
  const double r[3] = {state_out[0], state_out[2], state_out[4]};
  const double v[3] = {state_out[1], state_out[3], state_out[5]};
  return hrz_state_to_elements(t * 86400.0, r, v, &el->a, &el->e, &el->i, &el->node, &el->argp,
                               &el->t_p, &el->M);
}
