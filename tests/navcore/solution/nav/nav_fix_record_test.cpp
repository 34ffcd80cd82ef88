// Fix record output smoothing and the session records: the stored clock
// drift and its age, and the stored position of the initial fix record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "satdata/nvrec.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_fix_record.h"

namespace {

TEST(NavFixRecord, SpeedOutputConvergesAndAJumpPassesAtOnce) {
  ruk_nav_filter_state f{};
  f.first_fix_tick = 1;
  ruk_fix_record fix{};
  nav_epoch_work w{};
  w.fix_code = 5;
  w.pvt.pos[0] = 6378137.0;
  w.pvt.ned[2] = 1.0f;
  w.pvt.cos_lat = 1.0f;
  f.speed_out_prev = 1.05f;
  // The filter state is kept from epoch to epoch, so the output settles from the previous 1.05
  // towards the constant input of 1.0.
  for (int e = 0; e < 14; ++e) {
    w.tick = 40000 + 1000 * e;
    w.pvt.speed_h = 1.0f;
    w.pvt.speed3d = 1.0f;
    nav_write_fix_record(&w, &f, &fix, 0.4f);
  }
  EXPECT_NEAR(fix.speed_h_smoothed, 1.0f, 1e-3);
  // A step of 0.5 from the settled output must not be smoothed. It appears in full in the same
  // epoch, and the speed history is emptied so that old samples do not pull the output back.
  w.pvt.speed_h = 1.5f;
  w.tick += 1000;
  nav_write_fix_record(&w, &f, &fix, 0.4f);
  EXPECT_FLOAT_EQ(fix.speed_h_smoothed, 1.5f);
  EXPECT_EQ(f.speed_hist_n, 0);
}

TEST(NavSession, StoredDriftAndItsAge) {
  // The same instant as week 1316 and tow 100000 below, as one count of seconds, so now - age
  // gives the stored record exactly the wanted age.
  const int32_t now = 1316 * 604800 + 100000;
  // At three weeks the drift itself is reduced by 2 %, and the uncertainty is 0.02 * 1500e-9 +
  // 5e-7 = 5.3e-7. A stored drift of 5000e-9 is refused: the drift becomes 0 with an uncertainty
  // of 2000e-9.
  struct Case { const char* name; double drift; int32_t age; double want_drift; float want_unc; } cases[] = {
      {"100 s", 1e-7, 100, 1e-7, 9e-8f},
      {"10 days", 1e-7, 864000, 1e-7, 5e-7f},
      {"three weeks", 1e-7, 1814400, 0.98e-7, static_cast<float>(0.02 * 1500e-9 + 5e-7)},
      {"at the limit", 5000e-9, 100, 0.0, 2000e-9f},
  };
  for (const Case& c : cases) {
    nvrec_save_clock_drift(1, now - c.age, c.drift);
    ruk_gps_time t{};
    t.week = 1316;
    t.week_valid = 1;
    t.time_status = 7;
    t.tow = 100000;
    ruk_nav_config n{};
    nav_config_session_defaults(&t, 2000, 0, 0, &n);
    EXPECT_NEAR(n.stored_drift, c.want_drift, 1e-12) << c.name;
    EXPECT_NEAR(n.drift_uncertainty, c.want_unc, 1e-12) << c.name;
    EXPECT_EQ(n.fix_interval, 1000u);
    EXPECT_EQ(n.nav_mode, 2);
  }
  // The stored record outlives this test, so it is cleared to keep the last case's drift out of
  // later ones.
  nvrec_save_clock_drift(0, 0, 0.0);
}

TEST(NavSession, FixRecordFromTheStoredPosition) {
  const int32_t now = 1316 * 604800 + 100000;
  // A refused position still gives its latitude to the record, but with the largest accuracy value
  // and no status. Only the height out of range is replaced, by 500 m; in mode 5 the stored 100 m
  // stays.
  struct Case { const char* name; int32_t age; double height; uint8_t mode; bool accepted; double want_h; } cases[] = {
      {"60 s, mode 2", 60, 100.0, 2, true, 100.0},
      {"60 s, mode 5", 60, 100.0, 5, false, 100.0},
      {"20 km above the geoid", 60, 20000.0, 2, false, 500.0},
  };
  for (const Case& c : cases) {
    const double llh[3] = {0.7, -1.3, c.height};
    nvrec_save_position(1, 5, now - c.age, llh);
    ruk_gps_time t{};
    t.week = 1316;
    t.time_status = 7;
    t.tow = 100000;
    ruk_nav_config n{};
    n.nav_mode = c.mode;
    ruk_fix_record fix{};
    nav_fix_record_init(&t, &n, &fix);
    EXPECT_EQ(fix.status_bytes[0] != 0, c.accepted) << c.name;
    EXPECT_EQ(fix.pos_acc[0], c.accepted ? 1e6f : kNavMaxAcc) << c.name;
    EXPECT_NEAR(fix.height, c.want_h, 1e-6) << c.name;
    EXPECT_NEAR(fix.lat, 0.7, 1e-9) << c.name;
  }
  nvrec_save_position(0, 0, 0, nullptr);
  ruk_gps_time t{};
  ruk_nav_config n{};
  ruk_fix_record fix{};
  nav_fix_record_init(&t, &n, &fix);
  // Without a stored position the record starts at the pole, latitude pi/2.
  EXPECT_NEAR(fix.lat, 1.5707963267948966, 1e-9);
  EXPECT_EQ(fix.pos_acc[2], kNavMaxAcc);
  EXPECT_EQ(fix.dop[0], 99.9f);
}

TEST(NavFixRecord, SkyTableTakesTheChannelsDirections) {
  nav_epoch_work w{};
  ruk_sky_table sky{};
  // -99 marks an unknown direction. The zero left by the initialiser would read as a satellite on
  // the horizon.
  for (int k = 0; k < NAV_CH; ++k) w.elevation[k] = -99.0f;
  w.ch[0].sv = 7;
  w.elevation[0] = 44.6f;
  w.azimuth[0] = 359.7f;
  w.ch[1].sv = 9;  // direction unknown: left alone
  sky.elevation[8] = -99;
  // SV 0 is an empty channel. The table is indexed by SV minus one, so there is no row for it even
  // though an elevation is set.
  w.ch[2].sv = 0;
  w.elevation[2] = 10.0f;
  nav_sky_from_channels(&w, &sky);
  // Angles are rounded to whole degrees: 44.6 gives 45, and 359.7 rounds to 360, which must wrap
  // to 0.
  EXPECT_EQ(sky.elevation[6], 45);
  EXPECT_EQ(sky.azimuth[6], 0);
  EXPECT_EQ(sky.elevation[8], -99);
  EXPECT_EQ(sky.sky_valid, 1);
}

}  // namespace
