// What the assistance input does besides storing: an assisted time in AGPS
// mode 1 seeds the filter's covariance from a recent stored position; a
// location becomes the fix record's host position and restarts the filter
// (not while the covariance is seeded); a clock drift is applied only while
// the filter's drift is exactly 0; differential corrections fill the
// correction record with the scales of RTCM message type 1, or nothing when
// one entry is bad.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "navcore/shell/engine/assist_engine_fixture.h"
#include "satdata/assist/assist_store.h"
#include "satdata/nvrec.h"
#include "satdata/nvrec_bytes.h"
#include "satdata/orbit/eph_words.h"
#include "shell/engine/assist_input.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"

namespace {

constexpr int32_t kNow = nctest::kAssistNow;

struct Rec {
  uint8_t b[104] = {};
  explicit Rec(uint16_t cmd) { nvb::put16(b, cmd); }
};

class AssistEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = nctest::bind_assist_engine(0);
    c_->run_state = RUN_RUNNING;
  }
  ruk_engine_ctx* c_ = nullptr;
};

TEST_F(AssistEffects, AssistedTimeSeedsTheCovarianceFromARecentStoredPosition) {
  const double llh[3] = {0.6, 2.4, 40.0};
  nvrec_save_position(1, 1, kNow - 30, llh);
  agpsmgr_set_op_mode(1);
  agpsmgr_set_op_byte(2);
  c_->nav_config->drift_uncertainty = 1e-7f;
  c_->filter->autonomous = 1;
  Rec r(712);
  nvb::put16(r.b + 4, 1316);
  nvb::putf64(r.b + 8, 300000.0);
  nvb::putf64(r.b + 16, 2000.0);
  ASSERT_EQ(assist_input_record(r.b, 104), 1);
  const ruk_nav_filter_state* f = c_->filter;
  ASSERT_EQ(f->cov_seeded, 1);
  EXPECT_EQ(f->autonomous, 0);
  EXPECT_FLOAT_EQ(f->ud[ud_index(1, 1)], 9.0e10f);
  EXPECT_NEAR(f->ud[ud_index(2, 2)], std::pow(1e-7 * 99930816.0, 2), 1e-3);
  EXPECT_FLOAT_EQ(f->ud[ud_index(3, 3)], 6400.0f);
  for (unsigned j = 4; j <= 6; ++j) EXPECT_FLOAT_EQ(f->ud[ud_index(j, j)], 2.0f * 30 * 30) << j;
  EXPECT_FLOAT_EQ(f->ud[ud_index(1, 2)], 0.0f);
  // A stored position 91 s old seeds nothing.
  c_->filter->cov_seeded = 0;
  nvrec_save_position(1, 1, kNow - 91, llh);
  c_->gps_time->time_status = 0;
  ASSERT_EQ(assist_input_record(r.b, 104), 1);
  EXPECT_EQ(c_->filter->cov_seeded, 0);
}

// An assisted time gives the week (by the toc rule) to every weekless
// ephemeris: the stored assistance ones and the SV table's broadcast records.
TEST_F(AssistEffects, AssistedTimeGivesWeeklessEphemeridesTheirWeek) {
  ruk_sv_table* t = c_->sv_table;
  auto slot = [t](int sv, uint8_t state, uint32_t week10, uint32_t toc16) {
    eph_raw e{};
    e.time = 1234;
    e.words[0] = week10 << 14 | 0x2A;
    e.words[5] = toc16;
    eph_to_slot(e, t->eph[sv - 1]);
    t->eph_state[sv - 1] = state;
  };
  slot(5, 1, 0, 100);     // toc 1600 s: this week
  slot(6, 2, 0, 37700);   // toc 603200 s, more than half a week ahead: the week before
  slot(7, 1, 200, 100);   // has its week
  slot(8, 0, 0, 100);     // no record
  Rec eph(710);
  eph.b[4] = 9;
  nvb::put32(eph.b + 8 + 4 * 5, 100);
  c_->gps_time->time_status = 0;  // no time yet: the week stays 0
  ASSERT_EQ(assist_input_record(eph.b, 104), 1);

  Rec r(712);
  nvb::put16(r.b + 4, 1316);
  nvb::putf64(r.b + 8, 300000.0);
  nvb::putf64(r.b + 16, 2000.0);
  ASSERT_EQ(assist_input_record(r.b, 104), 1);
  const int32_t stamp = 1316 * 604800 + 300000;
  struct Want {
    int sv;
    uint32_t week10;
    int32_t time;
  } const wants[] = {{5, 1316 % 1024, stamp}, {6, 1315 % 1024, stamp}, {7, 200, 1234}, {8, 0, 1234}};
  for (const Want& w : wants) {
    const eph_raw e = eph_from_slot(t->eph[w.sv - 1]);
    EXPECT_EQ(e.words[0] >> 14 & 0x3FFu, w.week10) << w.sv;
    EXPECT_EQ(e.words[0] & 0x3FFFu, 0x2Au) << w.sv;
    EXPECT_EQ(e.time, w.time) << w.sv;
  }
  eph_raw stored;
  eph_unpack_words3(assist_store_get()->eph[8], &stored);
  EXPECT_EQ(stored.words[0] >> 14 & 0x3FFu, 1316u % 1024u);
  EXPECT_EQ(stored.time, stamp);
}

TEST_F(AssistEffects, LocationBecomesTheHostPositionAndRestartsTheFilter) {
  for (uint8_t seeded : {0, 1}) {
    c_->fix->status_bytes[0] = 0;
    c_->fix->vel_ecef[0] = 5.0;
    ruk_nav_filter_state* f = c_->filter;
    f->cov_seeded = seeded;
    f->reset_request = 0;
    f->first_fix_tick = 1234;
    Rec r(713);
    nvb::putf64(r.b + 4, 35.6);
    nvb::putf64(r.b + 12, 139.7);
    nvb::putf64(r.b + 20, 40.0);
    r.b[44] = 68;
    ASSERT_EQ(assist_input_record(r.b, 104), 1);
    EXPECT_NEAR(c_->fix->lat, 35.6 * M_PI / 180.0, 1e-12);
    EXPECT_NEAR(c_->fix->lon, 139.7 * M_PI / 180.0, 1e-12);
    EXPECT_GT(c_->fix->pos_ecef[2], 3.6e6);
    EXPECT_EQ(c_->fix->vel_ecef[0], 0.0);
    EXPECT_EQ(c_->fix->status_bytes[0], 1);
    EXPECT_EQ(f->first_fix_tick, 0u);
    EXPECT_EQ(f->reset_request, seeded ? 0 : 1);
    if (!seeded) {
      EXPECT_EQ(f->reset_reason, 26u);
    }
  }
}

TEST_F(AssistEffects, ClockDriftAppliedOnlyWhileTheFilterDriftIsZero) {
  struct Case {
    double filter_drift;
    int32_t age;
    double drift, deviation;  // after, s/s
  } const cases[] = {
      {0.0, 100, 50e-9, 125e-9},
      {0.0, 86400, 50e-9, 175e-9},
      {0.0, 604800, 50e-9, 500e-9},
      {1e-9, 100, 1e-9, 1e-6},
  };
  for (const Case& k : cases) {
    c_->nav_config->stored_drift = k.filter_drift;
    c_->nav_config->drift_uncertainty = 1e-6f;
    Rec r(714);
    nvb::putf64(r.b + 4, 50.0);
    nvb::put32(r.b + 12, 10);
    nvb::put32(r.b + 16, static_cast<uint32_t>(k.age));
    ASSERT_EQ(assist_input_record(r.b, 104), 1);
    EXPECT_DOUBLE_EQ(c_->nav_config->stored_drift, k.drift) << k.age;
    EXPECT_FLOAT_EQ(c_->nav_config->drift_uncertainty, static_cast<float>(k.deviation)) << k.age;
  }
}

TEST_F(AssistEffects, DifferentialCorrectionsFillTheCorrectionRecordOrNothing) {
  rtcm_sv_corr* corr = c_->corrections->rtcm_in.corr;
  for (int i = 0; i < 32; ++i) corr[i] = rtcm_sv_corr{};
  Rec r(720);
  nvb::put32(r.b + 4, 7300);  // 100 s into the hour
  r.b[8] = 1;                 // status scale 0.75
  r.b[9] = 2;
  const uint8_t e0[8] = {5, 7, 1, 0, 100, 0, static_cast<uint8_t>(-10), 0};
  const uint8_t e1[8] = {9, 3, 3, 0, 0xFF, 0xFF, 1, 0};
  std::memcpy(r.b + 10, e0, 8);
  std::memcpy(r.b + 18, e1, 8);
  ASSERT_EQ(assist_input_record(r.b, 104), 1);
  EXPECT_EQ(corr[4].valid, 1);
  EXPECT_EQ(corr[4].usable, 1);
  EXPECT_EQ(corr[4].iod, 7);
  EXPECT_FLOAT_EQ(corr[4].udre_factor, 4.0f * 0.75f);
  EXPECT_FLOAT_EQ(corr[4].prc, 32.0f);
  EXPECT_FLOAT_EQ(corr[4].rrc, -0.32f);
  EXPECT_DOUBLE_EQ(corr[4].zcount, 100.0);
  EXPECT_FLOAT_EQ(corr[8].prc, -0.32f);
  EXPECT_FLOAT_EQ(corr[8].udre_factor, 32.0f * 0.75f);
  // Status 6: unhealthy, sigma 32 m. A bad UDRE in the second entry: nothing.
  for (int i = 0; i < 32; ++i) corr[i] = rtcm_sv_corr{};
  r.b[8] = 6;
  r.b[20] = 4;
  EXPECT_EQ(assist_input_record(r.b, 104), 0);
  EXPECT_EQ(corr[4].valid, 0);
  r.b[20] = 3;
  ASSERT_EQ(assist_input_record(r.b, 104), 1);
  EXPECT_EQ(corr[4].usable, 0);
  EXPECT_FLOAT_EQ(corr[4].udre_factor, 32.0f);
}

}  // namespace
