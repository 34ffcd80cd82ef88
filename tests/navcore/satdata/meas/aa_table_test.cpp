// The acquisition-assistance table: reset, propagation, entries built from
// predictions, the predictions of own orbits against the geometry they come
// from, and the refresh of the engine's table each epoch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "satdata/meas/aa_predict.h"
#include "satdata/meas/aa_table.h"
#include "satdata/meas/acq_assist.h"
#include "satdata/orbit/sv_state.h"
#include "solution/engine_ctx.h"

namespace {

TEST(AaTable, ResetWindowsAndCandidates) {
  ruk_fix_record fix{};
  uint8_t healthy[32];
  std::memset(healthy, 1, sizeof healthy);
  healthy[4] = 0;
  aa_table t;
  aa_table_reset(&fix, healthy, &t);
  EXPECT_EQ(t.speed_window, 1313 * 3);
  EXPECT_EQ(t.clock_doppler, 0);
  EXPECT_EQ(t.candidate_count, 31);
  EXPECT_EQ(t.search_state[4], 3);
  EXPECT_EQ(t.excluded_count, 1);
  EXPECT_EQ(aa_entry_of(&t, 1), nullptr);
  EXPECT_EQ(t.list1[0], -1);
  // 3 x (v / 0.19029367 + 1313.7589): 3900 m/s still just below 20500 Hz
  // gives 65424 Hz, 4000 m/s is beyond and takes 65000.
  fix.vel_ecef[0] = 3900.0;
  aa_table_reset(&fix, healthy, &t);
  EXPECT_EQ(t.speed_window, 65424);
  fix.vel_ecef[0] = 4000.0;
  fix.clock_drift = 1e-6;
  aa_table_reset(&fix, healthy, &t);
  EXPECT_EQ(t.speed_window, 65000);
  EXPECT_EQ(t.clock_doppler, -1575);
  fix.clock_drift = 2.08e-5;  // beyond the clock Doppler's range
  aa_table_reset(&fix, healthy, &t);
  EXPECT_EQ(t.clock_doppler, 0);
}

TEST(AaTable, PropagationAlongDopplerAndRate) {
  aa_entry src{};
  src.valid = 1;
  src.sv = 7;
  src.tick = 5000;
  src.doppler = 1540;
  src.blocks = 100;
  src.chips = 1000;
  src.code_unc = 15;
  aa_entry dst{};
  dst.tick = 6000;
  aa_entry_propagate(&src, &dst);
  ASSERT_EQ(dst.valid, 1);
  EXPECT_EQ(dst.chips, 1000 + 1023000 + 1);  // one second of code and one chip of Doppler
  EXPECT_EQ(dst.blocks, 100);
  EXPECT_EQ(dst.code_unc, 15);
  // The Doppler rate moves the Doppler: 65.536 per Hz/s.
  src.doppler_rate = static_cast<int16_t>(std::lround(-0.5 * 65.536));
  dst.tick = 6000;
  aa_entry_propagate(&src, &dst);
  EXPECT_EQ(dst.doppler, 1540 + (1000 * src.doppler_rate) / 65536);
  // Past the end of a block the code carries into the next one.
  dst.tick = 5000 + 500;
  src.chips = 1534000;
  aa_entry_propagate(&src, &dst);
  EXPECT_EQ(dst.blocks, 101);
  // 30001 ms is too old; an invalid source gives an invalid entry.
  dst.tick = 5000 + 30001;
  aa_entry_propagate(&src, &dst);
  EXPECT_EQ(dst.valid, 0);
  EXPECT_EQ(dst.sv, 7);
  src.valid = 0;
  dst.tick = 6000;
  aa_entry_propagate(&src, &dst);
  EXPECT_EQ(dst.valid, 0);
}

TEST(AaTable, NeighboursAndDefaultOrder) {
  uint8_t order[32];
  acq_default_sv_order(order);
  EXPECT_EQ(order[0], 14);
  EXPECT_EQ(order[31], 32);
  bool all[33] = {};
  for (uint8_t sv : order) all[sv] = true;
  for (int sv = 1; sv <= 32; ++sv) EXPECT_TRUE(all[sv]) << sv;
  EXPECT_EQ(aa_constellation_neighbours(15), nullptr);
  EXPECT_EQ(aa_constellation_neighbours(32), nullptr);
  ASSERT_NE(aa_constellation_neighbours(17), nullptr);
  EXPECT_EQ(aa_constellation_neighbours(17)[0], 28);
  EXPECT_EQ(aa_constellation_neighbours(31)[7], 22);
}

TEST(AaTable, EntryFromAPrediction) {
  aa_prediction p{};
  p.valid = 1;
  p.sv = 9;
  p.eph_kind = 1;
  p.range = 21000000.0;
  p.range_unc = 880.0;
  p.accuracy = 880.0;
  p.doppler = -1234.4;
  p.doppler_unc = 80.0;
  p.doppler_rate = 0.5;
  p.extra = -1200.0;
  aa_build_settings s{};
  s.doppler_limit = 4000;
  aa_entry e{};
  ASSERT_EQ(aa_entry_build(777, &s, &p, 100000.0, &e), 1);
  EXPECT_EQ(e.tick, 777u);
  EXPECT_EQ(e.doppler, -1234);
  EXPECT_EQ(e.doppler_rate, 33);
  EXPECT_EQ(e.doppler_unc, 80);
  EXPECT_EQ(e.code_unc, 5);  // (880 + 293) / 293 + 1
  EXPECT_EQ(e.quality, 3);
  EXPECT_EQ(e.code_known, 1);
  EXPECT_EQ(e.travel, static_cast<uint8_t>(21000000.0 / 299792458.0 * 2000 + 0.5));
  // The time of transmission in blocks and chips.
  const double tt = 100000.0 - 21000000.0 / 299792458.0;
  EXPECT_EQ(e.blocks, static_cast<int32_t>(tt / 1.5));
  EXPECT_NEAR(e.chips + e.chip_frac / 65536.0, (tt - e.blocks * 1.5) * 1023000.0, 1e-3);
  // Code windows by range uncertainty, and a prediction too loose for the limit.
  const struct {
    double u;
    uint16_t chips;
  } windows[] = {{100.0, 4}, {879.0, 4}, {2000.0, 8}, {149429.0, 511}, {149430.0, 512}};
  for (const auto& w : windows) {
    p.range_unc = w.u;
    aa_entry_build(777, &s, &p, 100000.0, &e);
    EXPECT_EQ(e.code_unc, w.chips) << w.u;
  }
  p.doppler_unc = 5000.0;
  s.doppler_centre = -300;
  aa_entry_build(777, &s, &p, 100000.0, &e);
  EXPECT_EQ(e.doppler_unc, 4000);
  EXPECT_EQ(e.doppler, -300);
  // An untrusted kind-1 ephemeris: the widest windows, quality 0.
  p.doppler_unc = 80.0;
  s.reset_mask = 1u << 8;
  aa_entry_build(777, &s, &p, 100000.0, &e);
  EXPECT_EQ(e.code_unc, 512);
  EXPECT_EQ(e.quality, 0);
  p.valid = 0;
  EXPECT_EQ(aa_entry_build(777, &s, &p, 100000.0, &e), 0);
}

// A receiver on the equator at longitude 0 and an SV straight above, moving
// east at 3 km/s, another 30 degrees north at the same radius.
TEST(AaTable, PredictionAndElevationFollowTheGeometry) {
  const double re = 6378137.0, rs = 26560000.0;
  aa_receiver rx{};
  rx.pos[0] = re;
  rx.h_unc = 50;
  rx.v_unc = 50;
  rx.time_class = 11;
  int8_t el = 0;
  int16_t az = 0;
  const double above[3] = {rs, 0, 0};
  ASSERT_EQ(aa_sv_elevation(rx.pos, above, &el, &az), 1);
  EXPECT_GE(el, 89);
  const double north[3] = {rs * std::cos(0.5236), 0, rs * std::sin(0.5236)};
  ASSERT_EQ(aa_sv_elevation(rx.pos, north, &el, &az), 1);
  EXPECT_EQ(az, 0);
  EXPECT_GT(el, 30);

  sv_state st{};
  st.kind = 1;
  st.sv = 5;
  st.pos[0] = rs;
  st.vel[2] = -1000.0;  // moving south: no range rate at the reference time
  st.vel[0] = -500.0;   // closing: positive Doppler
  st.ref_week = 2100;
  st.ref_tow = 1000;
  aa_prediction p;
  aa_predict_sv(2100, 1000.0, &st, &rx, 90, 0, &p);
  ASSERT_EQ(p.valid, 1);
  // The geometric range less the rotation-free part: close to rs - re, and
  // a troposphere allowance of 21 - 90 x 91 / 512 = 6 m.
  EXPECT_NEAR(p.range, rs - re + 6.0, 2000.0);
  EXPECT_NEAR(p.doppler, 500.0 / 0.19029367, 40.0);
  EXPECT_LT(p.range_unc, 1000.0);
  // A coarse time class widens the range window by the range rate.
  rx.time_class = 3;
  aa_prediction q;
  aa_predict_sv(2100, 1000.0, &st, &rx, 90, 0, &q);
  EXPECT_GT(q.range_unc, 3.0 * 5.0 * 400.0);
  st.kind = 0;
  aa_predict_sv(2100, 1000.0, &st, &rx, 90, 0, &p);
  EXPECT_EQ(p.valid, 0);
}

TEST(AaTable, PrioritiesAndClockWindow) {
  EXPECT_EQ(acq_sv_priority(5, true, 1), 98);
  EXPECT_EQ(acq_sv_priority(8, true, 1), 108);
  EXPECT_EQ(acq_sv_priority(5, false, 1), 105);
  EXPECT_EQ(acq_sv_priority(30, false, 2), 30);
  EXPECT_EQ(acq_sv_priority(30, false, 0), 0);
  EXPECT_EQ(acq_sv_priority(-4, false, 1), 96);
  int32_t c = 0, w = 0;
  aa_table t{};
  acq_clock_window(1e-6, 5.0, nullptr, &t, &c, &w);
  EXPECT_EQ(c, -1575);
  EXPECT_EQ(w, static_cast<int32_t>(3 * (5.0 + 1313.7589)));
  EXPECT_EQ(t.clock_doppler, -1575);
  acq_clock_window(2.08e-5, 30000.0, nullptr, &t, &c, &w);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(w, 65000);
}

}  // namespace
