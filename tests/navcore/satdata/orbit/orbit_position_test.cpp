// Subframe 2/3 position: agreement with the full model and the half-week wrap.
#include <gtest/gtest.h>

#include "satdata/orbit/orbit_model.h"
#include "satdata/orbit/orbit_position.h"
#include "tools/chipsim/rinex_nav.h"

namespace {

rinex::Ephemeris eph(double toe) {
  rinex::Ephemeris e;
  e.prn = 3;
  e.toc = toe;
  e.toe = toe;
  e.week = 1316;
  e.sqrt_a = 5153.73;
  e.e = 6.7e-3;
  e.i0 = 0.927;
  e.omega0 = 0.535;
  e.omega = 0.6039;
  e.m0 = 2.47;
  e.omega_dot = -8.27e-9;
  e.delta_n = 5.37e-9;
  e.crs = 19.7;
  e.crc = 215.9;
  e.cuc = 1.0e-6;
  e.cus = 7.5e-6;
  e.cic = -1.0e-7;
  e.cis = -6.5e-8;
  e.idot = -1.5e-10;
  return e;
}

TEST(OrbitPosition, MatchesTheModelWithoutIdotAndWrapsTheWeek) {
  eph_raw raw{};
  rinex::eph_words(eph(604000), raw.words);
  for (int i = 0; i < 8; ++i) raw.words[i] = 0;  // subframe 1 is not read
  double pos[3];
  ASSERT_EQ(eph_orbit_position(1317, 100, &raw, pos), 1);  // tk = 900 s
  eph_params p{};
  int32_t age;
  eph_decode(1316, 604000, 0, &age, &raw, nullptr, &p);
  p.week = 1316;  // subframe 1 (and its week) is zero here
  p.idot = 0;
  sv_state s{};
  sv_pos_vel_clock_from_eph(1, false, nullptr, 1316, 604900, &p, &s);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(pos[i], s.pos[i], 1e-6) << i;
  // The same time of week a week earlier gives the same tk (half-week wrap).
  double again[3];
  ASSERT_EQ(eph_orbit_position(1316, 100, &raw, again), 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(again[i], pos[i], 1e-6);

  rinex::Ephemeris big = eph(0);
  big.sqrt_a = 7000.1;
  rinex::eph_words(big, raw.words);
  double untouched[3] = {1, 2, 3};
  EXPECT_EQ(eph_orbit_position(1316, 100, &raw, untouched), 0);
  EXPECT_EQ(untouched[0], 1.0);
}

}  // namespace
