// The measurement report on a bound engine context: entries from the chip
// block's channels (code phase, Doppler less the mean assistance residual,
// error code), the time tag, the gates by time status, work time and
// geometry, and the RMS error code table.
#include <gtest/gtest.h>

#include <cstring>

#include "satdata/nvrec_bytes.h"
#include "solution/engine_ctx.h"
#include "solution/meas_report.h"

namespace {

class MeasReport : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = Core_Context_Bind();
    ruk_gps_time* t = c_->gps_time;
    t->week_valid = 1;
    t->week = 1316;
    t->time_status = 3;
    t->tow = 518760.00025;
    t->clock_bias = 0.00025;
    t->tick = 19900;
    c_->tick->tick = 20000;
    c_->meas_block->tick = 20000;
    c_->filter->first_fix_tick = 1000;
    c_->filter->start_tick = 7000;  // work time 13000 ms
    for (int i = 0; i < 32; ++i) c_->sky->elevation[i] = -99;
    const int svs[3] = {5, 12, 21};
    const double dopp[3] = {1000.0, 2000.0, -500.0};
    for (int k = 0; k < 3; ++k) channel(k, svs[k], dopp[k], dopp[k] - 2.0);
  }
  // Channel k tracks sv at chip 100.5 of its code with the Doppler (Hz); its
  // assistance entry predicts `predicted` Hz.
  void channel(int k, int sv, double doppler, double predicted) {
    chan_status_rec& s = c_->meas_block->status[k];
    s.sv = static_cast<uint8_t>(sv);
    s.cn0 = 40;
    s.lock_ms_a = 5000;
    s.track_state = 0xB88;
    s.track_mode = 5;
    chan_meas_rec& m = c_->meas_block->meas[k];
    m.code_chips = 1023 * 5 + 100;
    m.code_frac = 32768;
    m.doppler_q16 = static_cast<int32_t>(doppler * 65536.0);
    c_->filter->chan_epochs[k] = 10;
    c_->filter->chan_locked[k] = 30;  // every epoch code-locked
    aa_entry& a = c_->aa->entry[k];
    a.valid = 1;
    a.sv = static_cast<uint8_t>(sv);
    a.doppler = static_cast<int16_t>(predicted);
    c_->aa->sv_entry[sv - 1] = static_cast<int8_t>(k);
  }
  ruk_engine_ctx* c_ = nullptr;
  uint8_t r_[MEAS_REPORT_LEN];
};

TEST_F(MeasReport, EntriesCarryCodePhaseDopplerAndTheTimeAtTheMeasurementTick) {
  ASSERT_EQ(meas_report_build(3, r_), 1);
  EXPECT_EQ(r_[MEAS_RPT_COUNT], 3);
  EXPECT_EQ(r_[MEAS_RPT_VALID], 1);
  // 518760.00025 s less the 0.25 ms clock correction, moved 100 ms on.
  EXPECT_EQ(nvb::get32(r_ + MEAS_RPT_TOW), 518760100u);
  EXPECT_EQ(nvb::get32(r_ + MEAS_RPT_TOW_4H), 518760100u % 14400000u);
  const int16_t want_dopp[3] = {4990, 9990, -2510};  // 0.2 Hz, the 2 Hz mean residual removed
  for (int k = 0; k < 3; ++k) {
    const uint8_t* e = r_ + MEAS_RPT_ENTRY + 12 * k;
    EXPECT_EQ(e[0], c_->meas_block->status[k].sv);
    EXPECT_EQ(e[1], 40);
    EXPECT_EQ(static_cast<int16_t>(nvb::get16(e + 2)), want_dopp[k]) << k;
    // 1023 - 100.5 chips, less 0.25 ms of clock (255.75 chips): 666.75.
    EXPECT_EQ(nvb::get16(e + 4), 666);
    EXPECT_EQ(nvb::get16(e + 6), 768);
    EXPECT_EQ(e[8], 0);
    EXPECT_LE(e[9], 7);
    EXPECT_LE(e[10], 7);
  }
  // After 14 s of work four entries are needed.
  c_->filter->start_tick = 5999;
  EXPECT_EQ(meas_report_build(3, r_), 0);
  EXPECT_EQ(r_[MEAS_RPT_COUNT], 3);
}

TEST_F(MeasReport, GatesByTimeStatusGeometryAndProvenPseudoranges) {
  c_->gps_time->week_valid = 0;
  EXPECT_EQ(meas_report_build(3, r_), 0);
  EXPECT_EQ(r_[MEAS_RPT_COUNT], 0);
  c_->gps_time->week_valid = 1;
  // Before the first fix the time must be fine (status 9).
  c_->filter->first_fix_tick = 0;
  EXPECT_EQ(meas_report_build(3, r_), 0);
  c_->gps_time->time_status = 9;
  EXPECT_EQ(meas_report_build(3, r_), 1);
  // Within 12 s of work, a geometry without known elevations is refused.
  c_->filter->start_tick = 8000;
  EXPECT_EQ(meas_report_build(3, r_), 0);
  EXPECT_EQ(r_[MEAS_RPT_COUNT], 0);
  c_->filter->start_tick = 7000;
  // A channel code-locked in only some epochs, whose pseudoranges never
  // proved good, is reported as bad.
  c_->filter->chan_locked[1] = 27;
  c_->filter->pr_good_mask = 0;
  ASSERT_EQ(meas_report_build(3, r_), 1);
  const uint8_t* e = r_ + MEAS_RPT_ENTRY + 12;
  EXPECT_EQ(e[9], 6);
  EXPECT_EQ(e[10], 4);
  // Short tracking drops the channel.
  c_->meas_block->status[2].lock_ms_a = 1499;
  EXPECT_EQ(meas_report_build(3, r_), 0);
  EXPECT_EQ(r_[MEAS_RPT_COUNT], 2);
}

TEST(MeasRmsCode, ExponentAndMantissaOfTheErrorBins) {
  const struct {
    uint32_t q;
    uint8_t e, m;
  } cases[] = {{0, 0, 0},      {4999, 0, 0},       {5000, 0, 0},      {9374, 0, 7},
               {9375, 1, 0},   {18750, 2, 0},      {1119999, 7, 6},   {1120000, 7, 7}};
  for (const auto& k : cases) {
    uint8_t e = 9, m = 9;
    meas_rms_code(k.q, &e, &m);
    EXPECT_EQ(e, k.e) << k.q;
    EXPECT_EQ(m, k.m) << k.q;
  }
}

}  // namespace
