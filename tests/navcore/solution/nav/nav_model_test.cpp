// Applying the epoch's state corrections to the solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "solution/engine_ctx.h"
#include "solution/nav/nav_model.h"

namespace {

// A time-tag correction moves the time of week by its whole milliseconds
// only: the next epoch's ranges are formed from that time, so a fraction
// would come back rounded as a millisecond (300 km) on every range. With fine
// time the clock bias moves with it; in free-time mode it stays.
TEST(NavModel, TimeTagCorrectionMovesTheTimeOfWeekByWholeMilliseconds) {
  struct Case {
    float corr;
    uint8_t free_time;
    double tow_ms, bias_ms;  // expected moves
  } cases[] = {{0.7f, 0, 0.0, 0.0}, {-0.9f, 0, 0.0, 0.0}, {2.6f, 0, -2.0, -2.0}, {-1.2f, 0, 1.0, 1.0},
               {2.6f, 1, -2.0, 0.0}};
  for (const Case& c : cases) {
    auto f = std::make_unique<ruk_nav_filter_state>();
    auto w = std::make_unique<nav_epoch_work>();
    w->free_time = c.free_time;
    w->pvt.tow = 518750.001;
    w->pvt.clock_bias = 0.31e-3;
    float x[NAV_STATES] = {};
    x[2] = c.corr;
    uint8_t conv[NAV_STATES] = {};
    conv[2] = 1;
    nav_state_apply(x, conv, f.get(), w.get());
    EXPECT_NEAR((w->pvt.tow - 518750.001) * 1e3, c.tow_ms, 1e-6) << c.corr << " " << int(c.free_time);
    EXPECT_NEAR((w->pvt.clock_bias - 0.31e-3) * 1e3, c.bias_ms, 1e-9) << c.corr << " " << int(c.free_time);
  }
}

// An update that diverged (a correction that is not finite, from hostile
// measurements) leaves the whole solution as it was, even where the state
// counts as converged.
TEST(NavModel, DivergedCorrectionsMoveNothing) {
  for (const float bad : {std::nanf(""), INFINITY}) {
    auto f = std::make_unique<ruk_nav_filter_state>();
    auto w = std::make_unique<nav_epoch_work>();
    w->pvt.tow = 518750.001;
    w->pvt.clock_bias = 0.31e-3;
    w->pvt.pos[0] = 4e6;
    float x[NAV_STATES] = {};
    x[2] = 2.6f;
    x[3] = 10.0f;
    x[7] = bad;
    uint8_t conv[NAV_STATES];
    std::fill(conv, conv + NAV_STATES, uint8_t{1});
    nav_state_apply(x, conv, f.get(), w.get());
    EXPECT_EQ(w->pvt.tow, 518750.001);
    EXPECT_EQ(w->pvt.clock_bias, 0.31e-3);
    EXPECT_EQ(w->pvt.pos[0], 4e6);
  }
}

}  // namespace
