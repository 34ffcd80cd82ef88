// The AGPS manager on a bound engine context: the needs bits and the
// request mode, the timer, the location report's accuracy shaping and the
// measurement report's bound.
#include <gtest/gtest.h>

#include <cstring>

#include "satdata/nvrec_bytes.h"
#include "shell/link/chip_link.h"
#include "shell/os/ring.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"

namespace {

class AgpsMgr : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Core_Context_Bind();
    agpsmgr_init();
  }
  // Time known at status 3, a 3-D fix, ionosphere and UTC, n almanacs and
  // m broadcast ephemerides, and some assistance held.
  void sky(int almanacs, int ephemerides) {
    ctx_->gps_time->week_valid = 1;
    ctx_->gps_time->week = 1316;
    ctx_->gps_time->tow = 518760.0;
    ctx_->gps_time->time_status = 3;
    ctx_->fix->fix_type = 5;
    ctx_->sv_table->iono_held = ctx_->sv_table->utc_held = 1;
    for (int i = 0; i < 32; ++i) {
      ctx_->sv_table->alm_flag[i] = i < almanacs;
      ctx_->sv_table->eph_state[i] = i < ephemerides;
    }
    agps_assist()->general = 1;
  }
  float report_float(const uint8_t* r, int at) {
    uint32_t u = nvb::get32(r + at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  ruk_engine_ctx* ctx_ = nullptr;
};

TEST_F(AgpsMgr, NeedsFollowWhatTheEngineHolds) {
  sky(24, 6);
  EXPECT_EQ(agpsmgr_assist_needs(), 0);
  sky(23, 5);
  EXPECT_EQ(agpsmgr_assist_needs(), AGPS_NEED_ALM | AGPS_NEED_EPH);
  agpsmgr_set_op_mode(2);  // the almanac is never asked in mode 2
  EXPECT_EQ(agpsmgr_assist_needs() & AGPS_NEED_ALM, 0);
  agpsmgr_init();
  sky(24, 6);
  ctx_->sv_table->iono_held = 0;
  ctx_->fix->fix_type = 0;
  ctx_->gps_time->time_status = 2;
  ctx_->nav_config->dgps_mode = 1;
  agps_assist()->general = 0;
  EXPECT_EQ(agpsmgr_assist_needs(),
            AGPS_NEED_IONO | AGPS_NEED_POS | AGPS_NEED_TIME | AGPS_NEED_DGPS | AGPS_NEED_ANY);
  // Corrections for six SVs in the correction table meet the DGPS need;
  // five do not.
  for (int sv : {3, 5, 8, 13, 21, 30}) {
    rtcm_sv_corr& k = ctx_->corrections->rtcm_in.corr[sv - 1];
    k.valid = 1;
    k.sv = static_cast<uint8_t>(sv);
  }
  EXPECT_EQ(agpsmgr_assist_needs() & AGPS_NEED_DGPS, 0);
  ctx_->corrections->rtcm_in.corr[29].valid = 0;
  EXPECT_EQ(agpsmgr_assist_needs() & AGPS_NEED_DGPS, AGPS_NEED_DGPS);
}

TEST_F(AgpsMgr, EphemerisOfStateTwoCountsWhenFreshOrInItsPredictionWindow) {
  sky(24, 0);
  for (int i = 0; i < 6; ++i) ctx_->sv_table->eph_state[i] = 2;
  const uint32_t now = static_cast<uint32_t>(Core_Get_GPS_Seconds());
  // Five assisted ephemerides received 19799 s ago, one 19800 s ago.
  for (int i = 0; i < 6; ++i) agps_assist()->eph_rx_time[i] = now - (i < 5 ? 19799u : 19800u);
  for (int i = 0; i < 6; ++i) ctx_->sky->elevation[i] = 30;
  EXPECT_TRUE(agpsmgr_assist_needs() & AGPS_NEED_EPH);
  // The sixth predicted, its word a week 1024 weeks back at the current
  // time of week: it resolves to now.
  ctx_->sv_table->ext_source_mask = 1u << 5;
  ctx_->sv_table->ext_ref[5] = static_cast<uint32_t>((1316 - 1024) << 16 | (518760 / 16));
  EXPECT_FALSE(agpsmgr_assist_needs() & AGPS_NEED_EPH);
  // An elevation of -90 degrees fails the sky test.
  ctx_->sky->elevation[0] = static_cast<int8_t>(-90);
  EXPECT_TRUE(agpsmgr_assist_needs() & AGPS_NEED_EPH);
}

TEST_F(AgpsMgr, RequestModeByNeedsAndFix) {
  sky(24, 0);
  agpsmgr_set_op_mode(1);
  ctx_->fix->fix_type = 3;
  ctx_->gps_time->time_status = 1;
  EXPECT_EQ(agpsmgr_request_mode(), 6);  // ephemerides, position and time
  ctx_->gps_time->time_status = 3;
  ctx_->fix->status_bytes[0] = 1;        // an a priori position
  EXPECT_EQ(agpsmgr_request_mode(), 5);  // ephemerides alone
  ctx_->fix->fix_type = 4;
  EXPECT_EQ(agpsmgr_request_mode(), 0);
  EXPECT_EQ(agpsmgr_set_op_mode(3), 0);
  EXPECT_EQ(Core_Get_Agps_Mode(), 1u);
}

// Bytes the chip port sends.
size_t g_sent = 0;
int count_sent(ruk_port* p) {
  while (!ring_is_empty(&p->tx)) {
    ring_get(&p->tx);
    ++g_sent;
  }
  return 0;
}

TEST_F(AgpsMgr, TimerEndsAfterFifteenEpochsOrTwentyFiveWithAStrongSignal) {
  ports_init();
  ports_set_ops(1, count_sent, nullptr, 16928);
  for (int strong : {0, 1}) {
    g_sent = 0;
    agpsmgr_set_op_byte(3);
    ctx_->meas->cn0[7] = strong ? 49 : 48;
    const int limit = strong ? 25 : 15;
    for (int e = 1; e <= limit; ++e) {
      agpsmgr_timer_step(ctx_);
      ASSERT_EQ(agpsmgr_timer(), static_cast<uint32_t>(e));
      ASSERT_EQ(agpsmgr_op_byte(), 3);
    }
    EXPECT_EQ(g_sent, 0u);
    agpsmgr_timer_step(ctx_);  // ends in this one step, with chip command 2
    EXPECT_GT(g_sent, 0u) << strong;
    EXPECT_EQ(agpsmgr_op_byte(), -1) << strong;
    EXPECT_EQ(agpsmgr_timer(), 0u);
  }
}

TEST_F(AgpsMgr, LocationReportShapesItsAccuracies) {
  uint8_t r[AGPS_LOC_REPORT_LEN];
  ctx_->fix->fix_type = 3;
  EXPECT_EQ(agpsmgr_build_location_report(r), 0);
  EXPECT_EQ(agpsmgr_build_location_report(nullptr), 0);
  sky(24, 6);
  ctx_->fix->lat = 0.6213;
  ctx_->fix->lon = 2.4382;
  ctx_->fix->height = 40.7;
  ctx_->fix->pos_acc[0] = 149.9f;  // north
  ctx_->fix->pos_acc[1] = 150.0f;  // east
  ctx_->fix->pos_acc[3] = 120.0f;  // down
  ctx_->fix->dop[2] = 1.5f;
  ctx_->fix->solution_class = 3;
  agpsmgr_set_op_mode(1);
  agpsmgr_set_op_byte(2);
  agps_assist()->time_tag = 1;
  ctx_->tick->tick = 100;  // within 500 ms of the tag: an unshaped report gains 50
  ASSERT_EQ(agpsmgr_build_location_report(r), 1);
  EXPECT_EQ(nvb::get32(r), AGPS_REPORT_TAG);
  EXPECT_EQ(nvb::get16(r + 4), 1316);
  EXPECT_EQ(nvb::get32(r + 8), 518760000u);
  EXPECT_EQ(r[12], 1);
  EXPECT_NEAR(nvb::getf64(r + 16), 0.6213 * 57.295779513082195, 1e-12);
  EXPECT_EQ(static_cast<int16_t>(nvb::get16(r + 32)), 40);
  EXPECT_FLOAT_EQ(report_float(r, 36), 90.0f);   // 149.9 became 40, then +50
  EXPECT_FLOAT_EQ(report_float(r, 40), 200.0f);  // 150 stays, then +50
  EXPECT_FLOAT_EQ(report_float(r, 48), 170.0f);
  EXPECT_EQ(r[52], 0x43);
  // Both within 50: the vertical in [100, 200) becomes 99, the report is good.
  ctx_->fix->pos_acc[1] = 30.0f;
  ASSERT_EQ(agpsmgr_build_location_report(r), 1);
  EXPECT_FLOAT_EQ(report_float(r, 36), 40.0f);
  EXPECT_FLOAT_EQ(report_float(r, 40), 30.0f);
  EXPECT_FLOAT_EQ(report_float(r, 48), 99.0f);
}

TEST_F(AgpsMgr, MeasurementReportHoldsAtMostFourteenEntries) {
  uint8_t list[AGPS_MEAS_LIST_LEN] = {};
  list[0] = 32;
  nvb::put32(list + 4, 1234567);
  for (int k = 0; k < 32; ++k) {
    uint8_t* e = list + 12 + 12 * k;
    e[0] = static_cast<uint8_t>(k + 1);
    e[1] = 40;
    nvb::put16(e + 2, static_cast<uint16_t>(-5 * k));
    e[9] = 3;
    e[10] = 5;
    e[11] = 0xEE;  // not copied
  }
  uint8_t out[AGPS_MEAS_REPORT_LEN + 16];
  std::memset(out, 0x5A, sizeof(out));
  ASSERT_EQ(agpsmgr_meas_report_from(list, out), 1);
  EXPECT_EQ(out[4], AGPS_MEAS_MAX);
  EXPECT_EQ(nvb::get32(out + 8), 1234567u);
  EXPECT_EQ(out[12 + 12 * 13], 14);
  EXPECT_EQ(static_cast<int16_t>(nvb::get16(out + 12 + 12 * 13 + 2)), -65);
  EXPECT_EQ(out[12 + 12 * 13 + 11], 0);
  for (size_t i = AGPS_MEAS_REPORT_LEN; i < sizeof(out); ++i) EXPECT_EQ(out[i], 0x5A) << i;
  list[0] = 0;
  EXPECT_EQ(agpsmgr_meas_report_from(list, out), 0);
}

TEST_F(AgpsMgr, OpModeByteRisesByAssistanceThenByTheChipCommandStep) {
  ports_init();
  ports_set_ops(1, count_sent, nullptr, 16928);
  g_sent = 0;
  // Idle: neither rise applies.
  agpsmgr_assist_applied();
  agpsmgr_chip_command_step();
  EXPECT_EQ(agpsmgr_op_byte(), -1);
  agpsmgr_set_op_mode(2);
  ASSERT_EQ(agpsmgr_op_byte(), 1);
  g_sent = 0;
  agpsmgr_chip_command_step();  // only from 2
  EXPECT_EQ(agpsmgr_op_byte(), 1);
  EXPECT_EQ(g_sent, 0u);
  agpsmgr_assist_applied();
  agpsmgr_assist_applied();
  EXPECT_EQ(agpsmgr_op_byte(), 2);
  agpsmgr_chip_command_step();
  EXPECT_GT(g_sent, 0u);
  EXPECT_EQ(agpsmgr_op_byte(), 3);
  EXPECT_EQ(agpsmgr_assist_byte(), 1);
  agpsmgr_assist_applied();  // a running timer is not set back
  EXPECT_EQ(agpsmgr_op_byte(), 3);
  agpsmgr_timer_step(ctx_);
  EXPECT_EQ(agpsmgr_timer(), 1u);
}

}  // namespace
