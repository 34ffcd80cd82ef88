// Fix quality of the epoch (fix and velocity quality codes, outage and fix
// counters, the first-fix tick) and the solution checks that raise reset
// reasons, keep the solution class and copy the working factors back.
// Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;

// Fix quality codes: 0 none, 1 aiding only, 2 from constraints, 3 few SVs,
// 4 two-dimensional, 5 three-dimensional.
void nav_fix_quality_class(ruk_nav_filter_state* f, nav_epoch_work* w);
// Divergence, clock-drift and time checks (reasons 80, 81, 75); the solution
// class; the working factors become the filter's factors. search_ppb is the
// oscillator's clock search range, drift_cfg the configured drift (s/s).
void nav_solution_checks(int32_t search_ppb, double drift_cfg, ruk_nav_filter_state* f,
                         nav_epoch_work* w);
// The generic hold-value test: returns 1 when the reference was replaced.
int nav_hold_value_test(int kind, bool held, float value, float* reference, float variance,
                        float* stored_variance, bool angular);
