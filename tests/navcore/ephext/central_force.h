// A force model of the tests' own for the integrator: the central
// attraction alone (plus an optional push along x) in the split form
// a - G r, counting its calls; kinds 7, 8, 9 are accelerations of 1e-7 m/s^2
// per unit along x, y, z.
#pragma once

#include <cmath>
#include <cstdint>

#include "ephext/force.h"
#include "ephext/vecmat.h"

inline int g_central_calls = 0;
inline double g_central_push = 0.0;  // m/s^2 along x

inline int central_force(double, const double s[6], int n_params, const int32_t* kinds,
                         const hrz_force_options*, double out[3], double* const G[3],
                         double* partials, const hrz_model_areas*) {
  ++g_central_calls;
  const double r2 = hrz_dot3(s, s), r = std::sqrt(r2), r3 = r2 * r, r5 = r3 * r2;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      G[i][j] = 3 * kHrzGm * s[i] * s[j] / r5 - (i == j ? kHrzGm / r3 : 0.0);
  for (int i = 0; i < 3; ++i) {
    const double a = -kHrzGm * s[i] / r3 + (i == 0 ? g_central_push : 0.0);
    out[i] = a - (G[i][0] * s[0] + G[i][1] * s[1] + G[i][2] * s[2]);
  }
  for (int k = 0; k < n_params; ++k)
    for (int i = 0; i < 3; ++i) partials[3 * k + i] = (kinds[k] == 7 + i) ? 1e-7 : 0.0;
  return 0;
}
