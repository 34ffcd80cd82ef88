// The simulator's observation mode on the shared hour: every SV of an epoch
// is tracked, the code time is the receiver time less C1 / c (exact on the
// 30 s samples), the Doppler follows the L1 rate, and the subframes come
// from the ephemeris in force.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "tools/chipsim/gnss_sim.h"

namespace {

const std::string kObs = std::string(HN_TESTDATA_DIR) + "/gnss/0759-2005-092.05o";
const std::string kNav = std::string(HN_TESTDATA_DIR) + "/gnss/0759-2005-092.05n";

double code_time(const chip_wire::track_fields& f) {
  return f.code_blocks * 1.5 + (f.code_chips + f.code_frac / 65536.0) / 1023000.0;
}

TEST(Observed, SharedHourPlaysC1AndL1) {
  if (!std::ifstream(kObs) || !std::ifstream(kNav)) GTEST_SKIP() << "shared hour absent: " << kObs;
  gnss_sim::Sky sky;
  ASSERT_TRUE(sky.load_nav(kNav));
  gnss_sim::Observed obs;
  ASSERT_TRUE(obs.load(kObs, &sky));
  EXPECT_NEAR(obs.approx[0], -3976219.5082, 1e-4);
  gnss_sim::EpochOut ep;
  gnss_sim::Truth truth{};
  ASSERT_TRUE(obs.epoch(0.0, &ep, &truth));
  EXPECT_EQ(truth.week, 1316);
  EXPECT_DOUBLE_EQ(truth.tow, 518400.0);  // 2005-04-02 00:00:00 GPS
  ASSERT_EQ(ep.channels.size(), 8u);
  // First epoch, SV 3: C1 24767686.375 m.
  const chip_wire::track_fields& f = ep.channels[0];
  EXPECT_EQ(f.sv, 3);
  EXPECT_NEAR(code_time(f), 518400.0 - 24767686.375 / gnss_sim::kC, 2e-9);
  // 30 s later C1 is 24795930.671 m and L1 grew by 148426.281 cycles.
  for (int s = 1; s <= 30; ++s) ASSERT_TRUE(obs.epoch(s, &ep, &truth));
  EXPECT_NEAR(code_time(ep.channels[0]), 518430.0 - 24795930.671 / gnss_sim::kC, 2e-9);
  EXPECT_NEAR(ep.channels[0].doppler_q16 / 65536.0, -148426.281 / 30.0, 30.0);
  // Thirty epochs saw five subframes of each SV, from the nav file.
  int sf = 0;
  for (int s = 31; s <= 60; ++s) {
    ASSERT_TRUE(obs.epoch(s, &ep, &truth));
    for (const gnss_sim::Subframe& x : ep.subframes) {
      ++sf;
      EXPECT_EQ(x.words[0] >> 16, 0x8Bu);
      EXPECT_EQ(static_cast<int>((x.words[1] >> 2) & 7), x.id);
    }
  }
  EXPECT_GE(sf, 5 * 7);
  EXPECT_FALSE(obs.epoch(3571.0, &ep, &truth));  // past the last observation
}

}  // namespace
