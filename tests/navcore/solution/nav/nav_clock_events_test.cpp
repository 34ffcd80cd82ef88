// Clock screening: the drift-ring patterns, the ring validity, the events of
// the tracking flags and the quiet and noisy clock-noise options.
#include <gtest/gtest.h>

#include "solution/engine_ctx.h"
#include "solution/nav/nav_clock_events.h"

namespace {

TEST(NavClockEvents, EqualRingHasNoPatternAndIsInvalid) {
  float ring[10];
  for (float& v : ring) v = 120.0f;
  const nav_drift_pattern p = nav_drift_history(ring, 0);
  EXPECT_FALSE(p.pattern);
  EXPECT_EQ(p.up + p.down, 0);
  EXPECT_FALSE(nav_drift_ring_valid(ring));
  ring[3] = 0.0f;
  EXPECT_FALSE(nav_drift_ring_valid(ring));
}

TEST(NavClockEvents, RiseCountsOnlyAboveHalfAPpb) {
  struct Case { float step; int up; bool pattern; } cases[] = {{0.5f, 0, false}, {0.51f, 9, true}};
  for (const Case& c : cases) {
    float ring[10];  // newest first, so a rise falls with age
    for (int j = 0; j < 10; ++j) ring[j] = 100.0f - c.step * j;
    const nav_drift_pattern p = nav_drift_history(ring, 0);
    EXPECT_EQ(p.up, c.up) << c.step;
    EXPECT_EQ(p.pattern, c.pattern) << c.step;
    EXPECT_TRUE(nav_drift_ring_valid(ring));
    // An event still held suppresses the pattern.
    EXPECT_FALSE(nav_drift_history(ring, 1).pattern);
  }
}

// One epoch whose only strong channel shows (or not) the tracking flags of a
// clock jump; the clock quality word keeps the option where the test puts it.
void epoch(ruk_nav_filter_state* f, bool jump, uint16_t quality = 300) {
  nav_epoch_work w{};
  w.tick = 1000;
  w.clock_quality = quality;
  w.ch[0].sv = 7;
  w.ch[0].lock_grade = 64;
  w.ch[0].track_flags = jump ? 0x20 : 0;
  w.ch[0].state = 0x8;
  ruk_nav_config n{};
  nav_clock_events(&n, 1, f, &w);
}

TEST(NavClockEvents, ThreeCountedEventsSwitchToTheNoisyOption) {
  for (int events : {2, 3}) {
    ruk_nav_filter_state f{};
    nav_clock_option_params(&f, 0);
    f.ring_index = 255;
    for (int i = 0; i < events; ++i) {
      epoch(&f, true, 0);
      EXPECT_EQ(f.reset_reason, 70u);
      EXPECT_EQ(f.clk_event, 1);
      // The option's p1 and p2 follow each event.
      EXPECT_FLOAT_EQ(f.noise_p[1], 0.5f);
    }
    EXPECT_EQ(f.clk_option, events == 3 ? 1 : 0) << events;
  }
}

TEST(NavClockEvents, NoisyOptionReturnsToQuietAfter2400QuietEpochs) {
  ruk_nav_filter_state f{};
  nav_clock_option_params(&f, 1);
  f.ring_index = 255;
  // A poor clock word turns the option noisy again at once, so the return
  // shows in the counters it resets.
  int switched = -1;
  for (int i = 1; i <= 2500 && switched < 0; ++i) {
    epoch(&f, false);
    if (f.clk_event_count == 2) switched = i;
  }
  EXPECT_EQ(switched, 2401);
  EXPECT_EQ(f.clk_option_epochs, 0);
}

TEST(NavClockEvents, GoodClockQualityQuietsTheNoisyOptionAfterTenEpochs) {
  ruk_nav_filter_state f{};
  nav_clock_option_params(&f, 1);
  f.ring_index = 255;
  for (int i = 0; i < 9; ++i) epoch(&f, false, 0);
  EXPECT_EQ(f.clk_option, 1);
  epoch(&f, false, 0);
  EXPECT_EQ(f.clk_option, 0);
  // A poor clock word brings it back with an event.
  epoch(&f, false, 300);
  EXPECT_EQ(f.clk_option, 1);
  EXPECT_EQ(f.clk_event, 1);
}

}  // namespace
