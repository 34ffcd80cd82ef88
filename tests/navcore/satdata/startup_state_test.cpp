// The start-up state from the NV records: the SV table loaded back, the
// stored-time record with its restart class and type, range checks that
// make damaged records absent, and the first time from the chip's clock and
// the stored RTC reference.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>

#include "navcore/satdata/nvrec_cases.h"
#include "satdata/geodesy.h"
#include "satdata/nvrec.h"
#include "satdata/startup_state.h"
#include "solution/engine_ctx.h"

namespace {

constexpr int16_t kWeek = 2100;
constexpr double kTow = 60000.0;

class StartupState : public ::testing::Test {
 protected:
  void SetUp() override {
    nvrec_invalidate_all();
    g_ = ruk_gps_time{};
    g_.week = kWeek;
    g_.tow = kTow;
    s_ = ruk_stored_time{};
    n_ = ruk_nav_config{};
  }
  void TearDown() override { nvrec_invalidate_all(); }

  void save_time(double age_s, int32_t valid = 1, double drift = 1e-8) {
    const int32_t words[3] = {valid, 11, 0};
    nvrec_save_time(kWeek, kTow - age_s, valid, 0.0, words, drift);
  }

  ruk_gps_time g_;
  ruk_stored_time s_;
  ruk_nav_config n_;
};

TEST(TimeClass, FromAgeOfAReference) {
  EXPECT_EQ(time_class_from_age(10.0, 11), 11);   // 0.0012 s
  EXPECT_EQ(time_class_from_age(100.0, 11), 10);  // 0.003 s
  EXPECT_EQ(time_class_from_age(0.0, 0), 0);
  EXPECT_EQ(time_class_from_age(1e9, 11), 0);
  EXPECT_EQ(time_class_from_age(-5.0, 5), 5);
}

TEST_F(StartupState, RestartTypeAndFreshTimeFromTheStoredTime) {
  const struct {
    double age;
    int32_t valid;
    uint8_t type, fresh;
  } cases[] = {{25, 1, 0, 1}, {31, 1, 0, 0}, {1800, 1, 0, 0}, {1801, 1, 1, 0}, {7201, 1, 2, 0}, {25, 0, 2, 0}};
  for (const auto& c : cases) {
    nvrec_invalidate_all();
    save_time(c.age, c.valid);
    stored_time_record_init(&g_, &s_, &n_);
    EXPECT_EQ(s_.restart_type, c.type) << c.age << " " << c.valid;
    EXPECT_EQ(s_.fresh_time, c.fresh) << c.age;
    EXPECT_EQ(s_.plan_marker, 65535);
  }
}

TEST_F(StartupState, RestartClassFromTheRankingAndTheCommitMark) {
  const uint8_t flags[32] = {1, 1, 1};
  uint8_t values[32] = {40, 50, 30};
  uint8_t svs[32];
  for (int k = 0; k < 32; ++k) svs[k] = static_cast<uint8_t>(k + 1);
  const struct {
    double age;
    bool commit;
    uint8_t cls;
  } cases[] = {{1800, true, 2}, {1801, true, 1}, {7201, true, 0}, {1000, false, 0}, {-1801, true, 0}};
  for (const auto& c : cases) {
    nvrec_invalidate_all();
    nvrec_save_sv_ranking(kWeek, kTow - c.age, values, svs, flags);
    if (c.commit) nvrec_save_eph_commit(kWeek * 604800 + static_cast<int32_t>(kTow) - 60, 1);
    stored_time_record_init(&g_, &s_, &n_);
    EXPECT_EQ(s_.restart_class, c.cls) << c.age;
  }
  EXPECT_EQ(s_.rank_count, 3);
  EXPECT_EQ(s_.rank_svs[0], 2);  // largest value first
}

TEST_F(StartupState, ClockRecordSetsTheNavigationMode) {
  const struct {
    float u;
    uint8_t mode;
  } cases[] = {{400, 7}, {515, 6}, {100, 5}, {40, 4}, {20, 9}, {0.5f, 9}};
  for (const auto& c : cases) {
    nvrec_invalidate_all();
    n_.nav_mode = 9;
    uint32_t ubits;
    std::memcpy(&ubits, &c.u, 4);
    const double drift = 2e-8, terms[3] = {1, 2, 3};
    uint64_t dbits;
    std::memcpy(&dbits, &drift, 8);
    const uint32_t words[2] = {static_cast<uint32_t>(dbits), static_cast<uint32_t>(dbits >> 32)};
    ASSERT_EQ(nvrec_save_clock(1, kWeek * 604800 + static_cast<int32_t>(kTow) - 10, ubits, terms, words), 1);
    stored_time_record_init(&g_, &s_, &n_);
    EXPECT_EQ(n_.nav_mode, c.mode) << c.u;
    EXPECT_EQ(s_.clk_drift, drift);
    EXPECT_EQ(s_.fresh_time, c.u < 1.0f ? 1 : 0) << c.u;
  }
}

TEST_F(StartupState, RecordsWithFieldsOutOfRangeAreAbsent) {
  // A stored time of week out of its week, and a drift that is no number.
  nvrec_save_time(kWeek, 700000.0, 1, 0.0, std::array<int32_t, 3>{1, 11, 0}.data(), 1e-8);
  stored_time_record_init(&g_, &s_, &n_);
  EXPECT_EQ(s_.st_valid, 0u);
  EXPECT_EQ(s_.restart_type, 2);
  save_time(10, 1, std::nan(""));
  stored_time_record_init(&g_, &s_, &n_);
  EXPECT_EQ(s_.st_valid, 0u);
  // A clock record whose uncertainty is no number leaves the mode alone.
  n_.nav_mode = 9;
  const float u = std::nanf("");
  uint32_t ubits;
  std::memcpy(&ubits, &u, 4);
  const double drift = 2e-8, terms[3] = {0, 0, 0};
  uint64_t dbits;
  std::memcpy(&dbits, &drift, 8);
  const uint32_t words[2] = {static_cast<uint32_t>(dbits), static_cast<uint32_t>(dbits >> 32)};
  nvrec_save_clock(1, kWeek * 604800 + static_cast<int32_t>(kTow), ubits, terms, words);
  stored_time_record_init(&g_, &s_, &n_);
  EXPECT_EQ(n_.nav_mode, 9);
  EXPECT_EQ(s_.clk_drift, 0.0);
}

// Whatever the last session left, the chip control starts over: low-signal
// mode off, channel mode 0 in the word 7518, the restart-mode step on.
TEST_F(StartupState, ChipControlTakesItsStartValues) {
  s_.low_signal = 1;
  s_.strong_countdown = 7;
  s_.low_signal_count = 4;
  s_.channel_ctl = 0x1D52;
  s_.start3d_tick = 5000;
  s_.channel_mode = 2;
  s_.restart_mode = 0;
  s_.low_cn0_ok = 1;
  stored_time_record_init(&g_, &s_, &n_);
  EXPECT_EQ(s_.low_signal, 0);
  EXPECT_EQ(s_.strong_countdown, 0);
  EXPECT_EQ(s_.low_signal_count, 0);
  EXPECT_EQ(s_.channel_ctl, 7518);
  EXPECT_EQ(s_.start3d_tick, 0u);
  EXPECT_EQ(s_.channel_mode, 0);
  EXPECT_EQ(s_.restart_mode, 1);
  EXPECT_EQ(s_.low_cn0_ok, 0);
}

TEST_F(StartupState, SvTableLoadsTheStoredEphemeridesAlmanacsAndHealth) {
  const nvrec_raw_eph eph = nvcases::sample_eph();
  ASSERT_EQ(nvrec_save_sv_subframes(7, 0, &eph), 1);
  nvrec_raw_alm alm{};
  alm.time = kWeek * 604800 + 60000;
  alm.week = kWeek;
  alm.words[0] = 0x430000u;
  ASSERT_EQ(nvrec_save_sv_almanac(3, 0, &alm), 1);
  uint8_t health[32];
  std::memset(health, 1, sizeof health);
  health[9] = 0;
  nvrec_save_sv_mask(health);
  static ruk_sv_table t;
  std::memset(&t, 0, sizeof t);
  svtable_load_nv(&t);
  EXPECT_EQ(t.eph_state[6], 1);
  EXPECT_EQ(t.eph_bcast_mark[6], 1);
  EXPECT_EQ(std::memcmp(t.eph[6] + 4, eph.words, sizeof eph.words), 0);
  EXPECT_EQ(t.eph_state[5], 0);
  EXPECT_EQ(t.alm_flag[2], 1);
  EXPECT_EQ(t.usable[9], 0);
  EXPECT_EQ(t.usable[8], 1);
  EXPECT_EQ(t.eph_recorded_mask, 0xFFFFFFFFu);
  // Without a stored health record every SV counts healthy.
  nvrec_invalidate_all();
  std::memset(&t, 0, sizeof t);
  svtable_load_nv(&t);
  for (uint8_t u : t.usable) EXPECT_EQ(u, 1);
  EXPECT_EQ(t.eph_state[6], 0);
}

TEST_F(StartupState, FirstTimeFromTheClockAndTheRtcReference) {
  // The reference: the clock read 12:00:00.000 UTC at GPS (kWeek, tow_ref),
  // running 10 ppm fast.
  int16_t w = 0;
  double tow_ref = 0;
  gps_time_from_calendar(2020, 3, 4, 12, 0, 0.0, &w, &tow_ref);
  tow_ref += 15.0;  // no UTC parameters: the default offset
  const uint8_t rec[24] = {0, 20, 3, 4, 0, 12, 0, 0};
  ASSERT_EQ(nvrec_save_rtc_ref(rec, w, tow_ref, 10e-6), 1);
  static ruk_sv_table t;
  std::memset(&t, 0, sizeof t);
  const struct {
    double since;  // clock seconds since the reference
    uint32_t cls;
  } cases[] = {{20.0, 11}, {60.0, 10}, {300.0, 9}, {40000.0, 5}};
  for (const auto& c : cases) {
    ruk_tick_record tick{0, 5000, {}};
    startup_rtc rtc{2020, 3, 4, 12, 0, c.since, 4999.25};
    ruk_gps_time g{};
    uint32_t copy = 0;
    time_init_from_rtc(&tick, &rtc, &t, &g, &copy);
    ASSERT_EQ(g.time_status, c.cls) << c.since;
    EXPECT_EQ(g.week_valid, 1);
    EXPECT_EQ(g.tick, 4999u);
    EXPECT_EQ(copy, 4999u);
    // GPS time: the reference plus the clock's seconds less its drift, on a
    // whole ms once the clock bias is taken out.
    const double want = tow_ref + c.since * (1 - 10e-6) - 0.25e-3;
    EXPECT_NEAR(g.tow - g.clock_bias, want, 1e-6) << c.since;
    EXPECT_NEAR(std::fmod(g.tow * 1000.0, 1.0), 0.0, 1e-6);
  }
  // No clock report: the time stays unknown, the tick is kept.
  ruk_tick_record tick{0, 7000, {}};
  ruk_gps_time g{};
  uint32_t copy = 0;
  time_init_from_rtc(&tick, nullptr, &t, &g, &copy);
  EXPECT_EQ(g.time_status, 0u);
  EXPECT_EQ(g.tick, 7000u);
  EXPECT_EQ(g.last_fix_tick, 7000u);
  EXPECT_EQ(copy, 7000u);
}

}  // namespace
