// Satellite positions and clocks of the day's broadcast ephemerides, decoded
// from their subframe words, against librtklib over toe +- 2 h.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "navcore/rtklib_callbacks.inc"
#include "navcore/rtklib_oracle.h"
#include "satdata/orbit/orbit_model.h"
#include "tools/chipsim/rinex_nav.h"

namespace {

const std::string kNav = std::string(HN_TESTDATA_DIR) + "/gnss/0759-2005-092.05n";

TEST(OrbitOracle, BroadcastStatesMatchLibrary) {
  rinex::NavFile nav;
  if (!rinex::read_nav(kNav, &nav)) GTEST_SKIP() << "test data absent: " << kNav;
  ASSERT_GT(nav.eph.size(), 20u);
  int compared = 0;
  for (const rinex::Ephemeris& re : nav.eph) {
    eph_raw raw{};
    rinex::eph_words(re, raw.words);
    eph_params p{};
    p.sv = static_cast<uint8_t>(re.prn);
    int32_t age;
    const int16_t week = static_cast<int16_t>(re.week);
    ASSERT_EQ(eph_decode(week, static_cast<int32_t>(re.toe), 0, &age, &raw, nullptr, &p), 1)
        << re.prn;
    // The reference is built from the decoded p, not from re, so rounding to the subframe
    // resolution affects both sides alike and cannot appear as a model error.
    const rtk_eph ref = rtk_eph_from(p);
    for (double dt = -7200; dt <= 7200; dt += 300) {
      const double t = re.toe + dt;
      int16_t w = week;
      double tow = t;
      // Near a week boundary the time moves into the neighbouring week: toe 0 with dt -7200
      // becomes tow 597600 of the week before.
      if (tow < 0) { tow += 604800; --w; }
      if (tow >= 604800) { tow -= 604800; ++w; }
      sv_state s{};
      sv_pos_vel_clock_from_eph(1, false, nullptr, w, tow, &p, &s);
      double rs[3], dts, var;
      eph2pos(gpst2time(w, tow), &ref, rs, &dts, &var);
      for (int i = 0; i < 3; ++i) ASSERT_NEAR(s.pos[i], rs[i], 0.05) << re.prn << " dt " << dt;
      // The clock has to be compared here, because the two eph2pos calls below overwrite dts.
      ASSERT_NEAR(s.clk_bias, dts, 1e-10) << re.prn << " dt " << dt;
      double ra[3], rb[3];
      // No week wrap is needed for the half second: gpst2time adds the seconds to the start of the
      // week, so -0.5 works.
      eph2pos(gpst2time(w, tow - 0.5), &ref, ra, &dts, &var);
      eph2pos(gpst2time(w, tow + 0.5), &ref, rb, &dts, &var);
      for (int i = 0; i < 3; ++i) ASSERT_NEAR(s.vel[i], rb[i] - ra[i], 1e-3) << re.prn;
      ++compared;
    }
  }
  // Each ephemeris gives 49 epochs, so the 21 or more required above make at least 1029.
  EXPECT_GT(compared, 1000);
}

}  // namespace
