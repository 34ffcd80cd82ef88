// The step grid and the propagation of a two-position arc to a target.
#include "ephext/step_grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "central_force.h"
#include "ephext/twobody.h"
#include "ephext/vecmat.h"

namespace {

TEST(HrzStepGrid, Steps) {
  int n = 0;
  double ep[151], first;
  const double minute = 1.0 / 1440;
  ASSERT_EQ(hrz_step_grid(2.0, 100.0, 100.0 + 30.0 / 24, minute, &n, ep, &first), 0);
  EXPECT_EQ(n, 15);
  EXPECT_DOUBLE_EQ(first, ep[1]);
  for (int i = 0; i <= n; ++i) {
    const double minutes = (ep[i] - 100.0) * 1440;
    EXPECT_NEAR(minutes, std::round(minutes), 1e-6);
  }
  EXPECT_NEAR(ep[15], 100.0 + 30.0 / 24, 1e-9);
  // 302 hours need 151 steps and so 152 epochs, one more than the 151 entries of ep; the call
  // refuses with 35 but still reports the count.
  EXPECT_EQ(hrz_step_grid(2.0, 100.0, 100.0 + 302.0 / 24, minute, &n, ep, &first), 35);
  EXPECT_EQ(n, 151);
  // A span shorter than one step becomes a single step, and first then lies 15 minutes in, at half
  // the span.
  ASSERT_EQ(hrz_step_grid(2.0, 100.0, 100.0 + 0.5 / 24, minute, &n, ep, &first), 0);
  EXPECT_EQ(n, 1);
  EXPECT_NEAR(first, 100.0 + 0.25 / 24, 1e-9);
  ASSERT_EQ(hrz_step_grid(2.0, 100.0, 100.0 - 7.0 / 24, minute, &n, ep, &first), 0);
  EXPECT_EQ(n, 4);  // 3.5 steps round up
  EXPECT_LT(ep[4], ep[0]);
  // Four equal steps over 7 hours are 105 minutes each; the half minute of tolerance leaves room
  // for rounding to the minute grid.
  EXPECT_NEAR(ep[1], 100.0 - (7.0 / 4) / 24, 0.5 * minute);
  EXPECT_NEAR(ep[4], 100.0 - 7.0 / 24, 1e-9);
}

void kepler(double days, double r[3], double v[3]) {
  hrz_elements_to_state(kHrzGm, 26.56e6, 0.015, 0.95, 1.9, 0.5, days * 86400.0 + 500.0, r, v);
}

TEST(HrzStepGrid, PropagateSpan) {
  hrz_colloc_set_force(central_force);
  const double ta = 20.0, tb = 20.0 + 1.0 / 12;
  double r0[3], v0[3], r1[3], v1[3];
  kepler(ta, r0, v0);
  kepler(tb, r1, v1);
  // Positions are grouped by axis, start before end: x0, x1, y0, y1, z0, z1.
  const double pos[6] = {r0[0], r1[0], r0[1], r1[1], r0[2], r1[2]};
  const double epochs[2] = {ta, tb};
  hrz_force_options o;
  double coef[3][12], s[6];
  hrz_kepler el;
  struct Case {
    double t;
    int calls;
  };
  // The arc itself takes 29 force calls, which is all that a target inside it needs. Outside, each
  // 2-hour step adds 9, with steps counted from ta: 30 hours ahead give 15 steps and 164 calls, 10
  // hours back 5 steps and 74.
  for (const Case& c : {Case{ta + 1.0 / 24, 29}, Case{ta + 30.0 / 24, 29 + 15 * 9},
                        Case{ta - 10.0 / 24, 29 + 5 * 9}}) {
    g_central_calls = 0;
    ASSERT_EQ(hrz_propagate_span(epochs, pos, c.t, 2.0, 1.0 / 1440, 10, &o, coef, s, &el, nullptr),
              0);
    EXPECT_EQ(g_central_calls, c.calls) << c.t;
    double r[3], v[3];
    kepler(c.t, r, v);
    // The arc converges to 0.1 m; its start velocity carries that error on.
    for (int m = 0; m < 3; ++m) {
      EXPECT_NEAR(s[2 * m], r[m], 0.5) << c.t;
      EXPECT_NEAR(s[2 * m + 1], v[m], 1e-4) << c.t;
    }
    EXPECT_NEAR(el.a, 26.56e6, 0.1);
    EXPECT_NEAR(el.e, 0.015, 1e-9);
  }
  hrz_colloc_set_force(nullptr);
}

}  // namespace
