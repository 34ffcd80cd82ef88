// Tracking class and carrier-phase consistency of the channels.
#include <gtest/gtest.h>

#include <cmath>

#include "solution/nav_math/channel_checks.h"

namespace {

TEST(ChannelChecks, TrackClassByStatusMask) {
  struct Case { uint8_t valid, count; uint16_t status; int want; };
  const Case cases[] = {{1, 9, 0x0888, 17}, {1, 9, 0x0088, 16}, {1, 9, 0x0848, 15},
                        {1, 9, 0x0048, 14}, {1, 9, 0x0028, 13}, {1, 9, 0x0018, 12},
                        {1, 9, 0x000C, 11}, {1, 9, 0x000A, 10}, {1, 4, 0x0808, 2},
                        {1, 5, 0x0808, 2},  {1, 6, 0x0808, 1},  {0, 9, 0x0888, 0},
                        {1, 0, 0x0888, 0}};
  for (const Case& c : cases) {
    track_channel ch{};
    ch.valid = c.valid;
    ch.track_count = c.count;
    ch.status = c.status;
    EXPECT_EQ(channel_track_class(&ch), c.want) << std::hex << c.status;
  }
  EXPECT_DOUBLE_EQ(chip_time_to_tow(2, 511500), 3.5);
}

struct Epochs {
  track_channel ch[32] = {};
  uint32_t counts[32] = {};
  int32_t age[32];
  uint8_t eph[32] = {};
  carrier_consistency cc{};
  Epochs() {
    for (auto& a : age) a = -1;
    ch[0].valid = 1;
    ch[0].sv = 7;
    ch[0].status = 0x300;
    ch[0].lock_count = 600;
    ch[0].signal = 40;
    counts[0] = 20;
  }
  // Receiver time t (s) at tick t * 1000 with the carrier phase of a range
  // that changes by `drift` metres against the clock per second.
  void step(double t, double drift) {
    ch[0].block = static_cast<uint32_t>(t / 1.5);
    ch[0].chip = (t - ch[0].block * 1.5) * 1023000.0;
    const double cycles = (1e5 - drift * t) / 0.19029367;
    ch[0].cycles = static_cast<int32_t>(std::floor(cycles));
    ch[0].cycles_frac = static_cast<uint16_t>((cycles - std::floor(cycles)) * 65536.0);
    const uint32_t now = static_cast<uint32_t>(t * 1000.0);
    carrier_consistency_update(now, now - 1000, ch, counts, age, eph, &cc, 10);
  }
};

TEST(ChannelChecks, CarrierConsistencyStartsAccumulatesAndResets) {
  Epochs e;
  e.step(100, 0);
  EXPECT_EQ(e.cc.state[0], 1);  // locked long and strong: started
  for (int i = 1; i <= 5; ++i) e.step(100 + i, 0);
  EXPECT_NEAR(e.cc.accumulator[0], 0.0f, 0.05f);
  // A carrier drifting against the clock accumulates its metres.
  for (int i = 6; i <= 10; ++i) e.step(100 + i, 2.0);
  EXPECT_LT(e.cc.accumulator[0], -1.0f);
  // Losing carrier lock resets the channel.
  e.ch[0].status = 0x100;
  e.step(111, 0);
  EXPECT_EQ(e.cc.state[0], 0);
  EXPECT_EQ(e.cc.accumulator[0], 0.0f);

  // A weak, short lock does not start without an ephemeris-backed old tag.
  Epochs w;
  w.ch[0].lock_count = 50;
  w.step(100, 0);
  EXPECT_EQ(w.cc.state[0], 0);
  w.age[0] = 40000;
  w.step(101, 0);
  EXPECT_EQ(w.cc.state[0], 0);  // no ephemeris
  w.eph[6] = 1;
  w.step(102, 0);
  EXPECT_EQ(w.cc.state[0], 1);

  // The sample count limit resets a channel.
  Epochs s;
  s.cc.samples[0] = 10 * 120;
  s.cc.state[0] = 1;
  s.cc.accumulator[0] = 5;
  s.step(100, 0);
  EXPECT_EQ(s.cc.samples[0], 0u);
}

}  // namespace
