// Residual screen, gated updates and the noise-scale memory.
#include <gtest/gtest.h>

#include <cmath>

#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/nav/nav_screen.h"

namespace {

// n pseudorange channels in use with unit lines of sight spread over the sky.
void fill(nav_epoch_work* w, int n, const float* resid) {
  // Azimuth steps by 0.9 rad and elevation cycles through 0.3, 0.4, 0.5 and 0.6 rad, so no two
  // neighbouring channels share a direction. Each vector has length 1, as cos²e (cos²a + sin²a) +
  // sin²e = 1.
  for (int k = 0; k < n; ++k) {
    nav_kind_block& b = w->kind[0];
    b.in_use[k] = 1;
    b.resid[k] = resid[k];
    b.r[k] = 25.0f;
    b.s[k] = 30.0f;
    const float a = 0.9f * k, e = 0.3f + 0.1f * (k % 4);
    w->geo[k].los[0] = std::cos(e) * std::cos(a);
    w->geo[k].los[1] = std::cos(e) * std::sin(a);
    w->geo[k].los[2] = std::sin(e);
    w->ch[k].sv = static_cast<uint8_t>(k + 1);
    w->ch[k].cn0 = 40;
  }
  w->kind[0].n_used = static_cast<uint8_t>(n);
}

// The smallest residual is 2000 in both cases, so the largest minus the smallest equals c.spread.
// The false case only asks that not all five channels get code 6; some of them may.
TEST(NavScreen, WideSpreadWithoutSmallResidualsScreensAll) {
  struct Case { float spread; bool all; } cases[] = {{250001.0f, true}, {249000.0f, false}};
  for (const Case& c : cases) {
    ruk_nav_filter_state f{};
    nav_epoch_work w{};
    const float r[5] = {2000.0f, 2000.0f + c.spread, 3000.0f, 4000.0f, 5000.0f};
    fill(&w, 5, r);
    nav_residual_screen(&f, &w);
    int out = 0;
    for (int k = 0; k < 5; ++k) out += w.kind[0].code[k] == 6;
    EXPECT_EQ(out == 5, c.all) << c.spread;
  }
}

// Both cases leave five channels inside the gate, so the number passing does not decide alone: 2
// gated of 7 brings all 7 back, while 1 gated of 6 stays out and 5 are accepted.
TEST(NavScreen, GatedChannelsAreReappliedWhenTooFewPass) {
  struct Case { int n, gated; bool second_pass; } cases[] = {{7, 2, true}, {6, 1, false}};
  for (const Case& c : cases) {
    ruk_nav_filter_state f{};
    nav_epoch_work w{};
    float r[8];
    // Against r = 25 (sigma 5) a residual of 500 is 100 noise sigmas and 0.5 is a tenth of one,
    // which leaves no doubt which side of the gate a channel is on.
    for (int k = 0; k < c.n; ++k) r[k] = k < c.gated ? 500.0f : 0.5f;
    fill(&w, c.n, r);
    w.kind[0].gate = 25.0f;
    for (unsigned j = 1; j <= NAV_STATES; ++j) f.ud[ud_index(j, j)] = 1.0f;  // tight prior
    ud_augment(f.ud, NAV_STATES, f.work_ud);
    const int accepted = nav_gated_update(1, 1.0f, 0xffffffffu, &f, &w);
    int gated = 0;
    for (int k = 0; k < c.n; ++k) gated += w.kind[0].code[k] == 4;
    EXPECT_EQ(gated == 0, c.second_pass) << c.n;
    EXPECT_EQ(accepted, c.second_pass ? c.n : c.n - c.gated) << c.n;
  }
}

// Without measurements both sums shrink by 2 percent: 5 to 4.9 and 2 to 1.96. With the weight at
// 1.01 the next step would give 0.9898, and both are cleared together, although the other sum
// would still have been 4.802.
TEST(NavScreen, NoiseStatisticDecaysWithoutMeasurements) {
  ruk_nav_filter_state f{};
  f.scale_q[0] = 5.0f;
  f.scale_w[0] = 2.0f;
  nav_epoch_work w{};
  nav_noise_scale_estimate(1, true, &f, &w);
  EXPECT_FLOAT_EQ(f.scale_q[0], 4.9f);
  EXPECT_FLOAT_EQ(f.scale_w[0], 1.96f);
  f.scale_w[0] = 1.01f;
  nav_noise_scale_estimate(1, true, &f, &w);
  EXPECT_EQ(f.scale_w[0], 0.0f);
  EXPECT_EQ(f.scale_q[0], 0.0f);
}

}  // namespace
