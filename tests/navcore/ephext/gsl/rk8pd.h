// GSL's rk8pd over a force model in the integrator's split form
// (a - G r, G): the reference the collocation integrator and the
// generator's predictions are measured against.
#pragma once

#include <gsl/gsl_errno.h>
#include <gsl/gsl_odeiv2.h>

#include <array>
#include <cstring>
#include <vector>

#include "ephext/colloc.h"
#include "ephext/force.h"

struct rk8pd_model {
  hrz_force_fn force;
  const hrz_model_areas* md;
};

inline int rk8pd_rhs(double t, const double y[], double f[], void* params) {
  const rk8pd_model* p = static_cast<const rk8pd_model*>(params);
  double a[3], G[9];
  double* rows[3] = {G, G + 3, G + 6};
  hrz_force_options o;
  if (p->force(t / 86400.0, y, 0, nullptr, &o, a, rows, nullptr, p->md) != 0)
    return GSL_EBADFUNC;
  for (int i = 0; i < 3; ++i) {
    f[i] = y[3 + i];
    f[3 + i] = a[i] + G[3 * i] * y[0] + G[3 * i + 1] * y[1] + G[3 * i + 2] * y[2];
  }
  return GSL_SUCCESS;
}

// y (x, y, z, vx, vy, vz) from t0 to t1 seconds of the run (absolute
// tolerance eps in m and m/s); on return y holds the state at t1.
inline bool rk8pd_propagate(const rk8pd_model& model, double t0, double t1, double eps,
                            double y[6]) {
  gsl_odeiv2_system sys = {rk8pd_rhs, nullptr, 6, const_cast<rk8pd_model*>(&model)};
  gsl_odeiv2_driver* d =
      gsl_odeiv2_driver_alloc_y_new(&sys, gsl_odeiv2_step_rk8pd, t1 > t0 ? 60.0 : -60.0, eps, 0.0);
  double t = t0;
  const int rc = gsl_odeiv2_driver_apply(d, &t, t1, y);
  gsl_odeiv2_driver_free(d);
  return rc == GSL_SUCCESS;
}

// States every dt seconds from t = 0 (y at 0 first, count states in all).
inline bool rk8pd_samples(const rk8pd_model& model, const double y0[6], double dt, int count,
                          double eps, std::vector<std::array<double, 6>>* out) {
  gsl_odeiv2_system sys = {rk8pd_rhs, nullptr, 6, const_cast<rk8pd_model*>(&model)};
  gsl_odeiv2_driver* d =
      gsl_odeiv2_driver_alloc_y_new(&sys, gsl_odeiv2_step_rk8pd, 60.0, eps, 0.0);
  std::array<double, 6> y;
  std::memcpy(y.data(), y0, sizeof(double) * 6);
  out->assign(1, y);
  double t = 0.0;
  bool ok = true;
  for (int k = 1; k < count && ok; ++k) {
    ok = gsl_odeiv2_driver_apply(d, &t, k * dt, y.data()) == GSL_SUCCESS;
    out->push_back(y);
  }
  gsl_odeiv2_driver_free(d);
  return ok;
}
