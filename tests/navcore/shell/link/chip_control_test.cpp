// Per-epoch chip control in process: the low-signal, channel and restart
// mode steps and the no-fix hold of the measurement step, read back from the
// chip port's transmit ring.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "navcore/shell/chip_capture.h"
#include "satdata/meas/nofix_hold.h"
#include "satdata/nvrec.h"
#include "shell/link/chip_cmds.h"
#include "shell/link/chip_link.h"
#include "shell/link/chip_modes.h"
#include "shell/link/chip_time.h"
#include "shell/link/dtt_records.h"
#include "solution/engine_ctx.h"

namespace cw = chip_wire;
using nctest::Sent;

namespace {

class ChipControl : public ::testing::Test {
 protected:
  void SetUp() override {
    nctest::capture_chip_port();
    ctx_ = Core_Context_Bind();
    nctest::sent();
  }
  // Slots 0..n-1 in the solution with these C/N0 values.
  void slots(const std::vector<int>& cn0) {
    for (int k = 0; k < RUK_MAX_SV; ++k) {
      ctx_->fix->slot_sv[k] = k < static_cast<int>(cn0.size()) ? static_cast<uint8_t>(k + 1) : 0;
      ctx_->fix->slot_used[k] = k < static_cast<int>(cn0.size()) ? 1 : 0;
      ctx_->fix->slot_cn0[k] = k < static_cast<int>(cn0.size()) ? static_cast<uint8_t>(cn0[k]) : 0;
    }
  }
  ruk_engine_ctx* ctx_ = nullptr;
};

TEST_F(ChipControl, LowSignalModeAfterTenWeakEpochsAndOffWithTwoStrongSlots) {
  ctx_->fix->fix_type = 5;
  slots({24, 20, 18, 15});
  for (int i = 0; i < 9; ++i) {
    chip_signal_mode_step(ctx_);
    EXPECT_EQ(nctest::comd(nctest::sent(), 27), nullptr) << i;
  }
  chip_signal_mode_step(ctx_);
  std::vector<Sent> s = nctest::sent();
  const Sent* on = nctest::comd(s, 27);
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(cw::get2w(on->payload.data() + 1), 1u);
  chip_signal_mode_step(ctx_);
  EXPECT_EQ(nctest::comd(nctest::sent(), 27), nullptr) << "an unchanged mode sends nothing";
  slots({30, 28, 18, 15});
  chip_signal_mode_step(ctx_);
  s = nctest::sent();
  const Sent* off = nctest::comd(s, 27);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(cw::get2w(off->payload.data() + 1), 0u);
  EXPECT_EQ(ctx_->filter->low_signal_exit, 1);
}

TEST_F(ChipControl, StrongFastFixesBlockTheLowSignalModeFor1800Epochs) {
  ctx_->fix->fix_type = 5;
  ctx_->fix->speed3d = 12.0f;
  ctx_->filter->first_fix_tick = 1000;
  ctx_->fix->tick = 5000;  // 4 s after the first fix: 5 a fix
  slots({40, 38, 36, 35});
  for (int i = 0; i < 6; ++i) chip_signal_mode_step(ctx_);
  EXPECT_EQ(ctx_->stored_time->strong_countdown, 0) << "a score of 30 blocks nothing";
  chip_signal_mode_step(ctx_);  // 35
  EXPECT_EQ(ctx_->stored_time->strong_countdown, 1799) << "the epoch that sets it counts it down";
}

TEST_F(ChipControl, ChannelModeTwoOnlyAfterTenSecondsOfThreeDimensionalFix) {
  ctx_->fix->fix_type = 5;
  ctx_->fix->pos_acc[2] = 10.0f;
  ctx_->aa->list1_count = 0;
  for (uint32_t t = 1000; t < 11000; t += 1000) {
    ctx_->fix->tick = t;
    chip_channel_mode_step(ctx_);
    EXPECT_NE(ctx_->stored_time->channel_mode, 2) << t;
  }
  ctx_->fix->tick = 11000;
  chip_channel_mode_step(ctx_);
  EXPECT_EQ(ctx_->stored_time->channel_mode, 2);
  ctx_->fix->fix_type = 3;
  chip_channel_mode_step(ctx_);
  EXPECT_EQ(ctx_->stored_time->channel_mode, 0);
  EXPECT_EQ(ctx_->stored_time->start3d_tick, 0u);
}

TEST_F(ChipControl, RestartModeSendsOnlyAChange) {
  ctx_->stored_time->restart_mode = 0;
  chip_restart_mode_step(ctx_);
  EXPECT_EQ(nctest::comd(nctest::sent(), 25), nullptr) << "mode 0 switches the step off";
  ctx_->stored_time->restart_mode = 9;
  chip_restart_mode_step(ctx_);
  std::vector<Sent> s = nctest::sent();
  const Sent* m = nctest::comd(s, 25);
  ASSERT_NE(m, nullptr);
  const uint32_t mode = cw::get2w(m->payload.data() + 1);
  EXPECT_EQ(ctx_->stored_time->restart_mode, mode);
  chip_restart_mode_step(ctx_);
  EXPECT_EQ(nctest::comd(nctest::sent(), 25), nullptr);
}

TEST_F(ChipControl, NoFixHoldStagesAndADopplerOutsideItsWindowRestartsTheSolution) {
  // A stored position, and almanacs enough for a restart condition other
  // than 2.
  ctx_->fix->status_bytes[0] = 1;
  ctx_->fix->time_class = 5;
  for (int i = 0; i < 4; ++i) ctx_->sv_table->usable[i] = ctx_->sv_table->alm_flag[i] = 1;
  ruk_gps_time* g = ctx_->gps_time;
  g->last_fix_tick = 100000;
  const struct {
    uint32_t dt;
    uint8_t stage;
    bool hold_sent;
  } steps[] = {{7999, 0, false}, {8000, 1, true}, {19999, 1, false}, {20000, 2, false}, {24000, 3, false}};
  for (const auto& s : steps) {
    g->tick = g->last_fix_tick + s.dt;
    meas_nofix_mode_step(ctx_);
    EXPECT_EQ(ctx_->stored_time->hold_stage, s.stage) << s.dt;
    EXPECT_EQ(nctest::comd(nctest::sent(), 26) != nullptr, s.hold_sent) << s.dt;
  }
  // SV 5 tracked 260 Hz off its predicted Doppler (window 100 + 100, raised
  // to 250).
  aa_entry& e = ctx_->aa->entry[0];
  e.valid = 1;
  e.sv = 5;
  e.doppler = 1000;
  e.doppler_unc = 100;
  ctx_->aa->sv_entry[4] = 0;
  ctx_->sv_table->eph_state[4] = 2;
  chan_status_rec& c = ctx_->meas_block->status[0];
  c.sv = 5;
  c.cn0 = 40;
  c.lock_grade = 64;
  c.track_mode = 5;
  c.lock_ms_b = 3000;
  ctx_->meas_block->meas[0].doppler_q16 = 1260 * 65536;
  const double llh[3] = {0.5, 0.2, 30};
  nvrec_save_position(1, 5, 2100 * 604800, llh);
  meas_nofix_mode_step(ctx_);
  std::vector<Sent> s = nctest::sent();
  const Sent* release = nctest::comd(s, 26);
  ASSERT_NE(release, nullptr);
  EXPECT_EQ(cw::get2w(release->payload.data() + 1), 0u);
  EXPECT_EQ(ctx_->stored_time->hold_stage, 0);
  EXPECT_EQ(ctx_->filter->reset_request, 1);
  EXPECT_EQ(ctx_->filter->reset_reason, 25u);
  EXPECT_FALSE(nvrec_valid(NVR_POSITION)) << "the stored position is forgotten";
}

TEST_F(ChipControl, ChipClockIsSetOnceThenItsDriftIsMeasuredFromFineTime) {
  chip_time_reset();
  std::memset(nvrec_image(), 0, NVREC_IMAGE_SIZE);
  ruk_gps_time* g = ctx_->gps_time;
  g->time_valid = g->week_valid = 1;
  g->time_status = 11;
  g->week = 2200;
  ctx_->fix->fix_type = 5;
  ctx_->fix->clock_bias_unc = 2.0f;
  // Epoch n at tick 100000 + 1000 n and time of week 1000 + n; the RTC
  // reads n + n/32768 s past 2026-01-01 00:00:00 there: 2^-15 fast.
  auto epoch = [&](int n, uint16_t month) {
    ctx_->tick->tick = g->tick = 100000u + 1000u * static_cast<uint32_t>(n);
    g->tow = 1000.0 + n;
    ruk_chip_clock& e = ctx_->tick->clock;
    e.invalid = 0;
    e.year = 26;
    const uint16_t f[6] = {month, 1, 0, 0, static_cast<uint16_t>(n), static_cast<uint16_t>(n)};
    for (int i = 0; i < 6; ++i) e.fields[i] = f[i];
    e.tick = g->tick;
    e.samples = 0;
    chip_time_step(ctx_);
  };
  epoch(0, 1);
  std::vector<Sent> s = nctest::sent();
  const Sent* aid = nullptr;
  for (const Sent& x : s)
    if (x.record == cw::DT_CMD_TIME_AID) aid = &x;
  ASSERT_NE(aid, nullptr);
  ASSERT_EQ(aid->payload.size(), cw::DT_TIME_AID_LEN);
  EXPECT_EQ(cw::get2w(aid->payload.data()), 100000u);
  std::tm cal{};
  ASSERT_TRUE(ruk_gmtime(gps_to_unix(2200, 1000, 15), &cal));  // no UTC parameters: 15 s
  EXPECT_EQ(cw::get16(aid->payload.data() + 4), (cal.tm_year + 1900) % 100);
  EXPECT_EQ(cw::get16(aid->payload.data() + 14), cal.tm_sec);
  EXPECT_EQ(cw::get16(aid->payload.data() + 12), cal.tm_min);

  epoch(1, 1);
  EXPECT_EQ(chip_time_state()->drift, 0.0) << "one report gives no drift yet";
  epoch(2, 1);
  uint8_t rtc[24];
  int16_t week = 0;
  double tow = 0, drift = 0;
  ASSERT_EQ(nvrec_load_rtc_ref(rtc, &week, &tow, &drift), 1);
  EXPECT_NEAR(drift, 1.0 / 32768.0, 1e-9);
  EXPECT_EQ(week, 2200);
  EXPECT_NEAR(tow, 1002.0, 1e-9);
  // A report with month 13 is refused and changes nothing.
  epoch(3, 13);
  EXPECT_NEAR(chip_time_state()->drift, 1.0 / 32768.0, 1e-9);
  EXPECT_EQ(chip_time_state()->prev_gps_tow, 1002.0);
  // Coarse time stops the drift tracking.
  g->time_status = 9;
  epoch(4, 1);
  EXPECT_EQ(chip_time_state()->drift, 0.0);
}

}  // namespace
