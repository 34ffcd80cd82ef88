// Measurement processing over the engine context: receiver time from a
// frame-synchronised channel, ranges and their plausibility, code-phase-only
// channels, cross-correlations, duplicates, the millisecond clock step and
// the time arithmetic of code counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "satdata/meas/meas_process.h"
#include "satdata/meas/meas_time.h"
#include "solution/engine_ctx.h"

namespace {

constexpr double kC = 299792458.0;

void code_count_of(double tx, chan_meas_rec* m) {
  const double blocks = std::floor(tx / 1.5);
  const double chips = (tx - blocks * 1.5) * 1023000.0;
  m->code_blocks = static_cast<int32_t>(blocks);
  m->code_chips = static_cast<int32_t>(std::floor(chips));
  m->code_frac = static_cast<uint16_t>(std::floor((chips - std::floor(chips)) * 65536.0));
}

class MeasProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Core_Context_Bind();
    meas_state_reset();
    for (int i = 0; i < 32; ++i) ctx_->sv_table->usable[i] = 1;
  }
  // A frame-synchronised, carrier-tracking channel whose signal left at tx.
  void channel(int c, int sv, double tx, uint8_t cn0 = 45, double doppler_hz = 1000.0) {
    chan_status_rec& r = ctx_->meas_block->status[c];
    r.sv = static_cast<uint8_t>(sv);
    r.cn0 = cn0;
    r.lock_grade = 64;
    r.track_state = 0xB88;
    r.track_flags = 0x2000;
    r.track_mode = 5;
    r.lock_ms_a = r.lock_ms_b = 20000;
    r.cont_ms = 60000;
    chan_meas_rec& m = ctx_->meas_block->meas[c];
    code_count_of(tx, &m);
    m.doppler_q16 = static_cast<int32_t>(std::lround(doppler_hz * 65536.0));
    m.carrier_cycles = 1000;
  }
  void epoch(uint32_t tick) {
    ctx_->meas_block->tick = tick;
    meas_process_epoch(ctx_, meas_state_get(), &blk_);
  }
  ruk_engine_ctx* ctx_ = nullptr;
  meas_block blk_;
};

TEST_F(MeasProcess, TimeFromTheStrongestFramedChannelAndRanges) {
  const double tx[4] = {345600.070, 345600.068, 345600.080, 345600.0735};
  const uint8_t cn0[4] = {40, 47, 44, 38};
  for (int c = 0; c < 4; ++c) channel(c, 3 + c, tx[c], cn0[c]);
  epoch(5000);
  const meas_set* ms = ctx_->meas;
  EXPECT_EQ(ms->new_set, 1);
  EXPECT_EQ(ms->time_status, 9);
  EXPECT_EQ(ms->time_valid, 1);
  EXPECT_EQ(ms->time_quality, 2);
  // Channel 1 (47 dB-Hz) sets the time: its transmit time + 75 ms, to the ms.
  const double tow = std::round((tx[1] + 0.075) * 1000.0) / 1000.0;
  EXPECT_DOUBLE_EQ(ms->tow, tow);
  EXPECT_EQ(ctx_->gps_time->tick, 5000u);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(ms->chan_class[c], 17u) << c;
    EXPECT_NEAR(ms->pseudorange[c], (tow - tx[c]) * kC, 0.01) << c;
    EXPECT_FLOAT_EQ(ms->doppler[c], 1000.0f);
    EXPECT_EQ(ms->sv[c], 3 + c);
    EXPECT_EQ(ms->lock_ms_a[c], 20000u * 410 / 4096);
  }
  EXPECT_EQ(ms->cn0_threshold, 27);
  // The carrier phase starts aligned on the range.
  EXPECT_NEAR(ms->carrier_phase[0] * kL1LambdaM, ms->pseudorange[0], 0.2);
  // The next epoch keeps the time running with the tick; the ranges follow.
  for (int c = 0; c < 4; ++c) channel(c, 3 + c, tx[c] + 1.0, cn0[c]);
  epoch(6000);
  EXPECT_DOUBLE_EQ(ms->tow, tow + 1.0);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(ms->pseudorange[c], (tow - tx[c]) * kC, 0.01);
}

TEST_F(MeasProcess, CodePhaseOnlyAndImplausibleRanges) {
  channel(0, 5, 100.070);
  channel(1, 6, 100.071);
  // Code lock without synchronisation: sub-millisecond range, class 9.
  channel(2, 7, 100.0701234);
  ctx_->meas_block->status[2].track_state = 0x48;
  // A weaker framed channel 10 ms out: 3000 km, implausible.
  channel(3, 8, 100.1349, 40);
  epoch(1000);
  const meas_set* ms = ctx_->meas;
  EXPECT_EQ(ms->chan_class[2], 9u);
  EXPECT_GT(ms->pseudorange[2], 0.0);
  EXPECT_LT(ms->pseudorange[2], 299792.458);
  EXPECT_EQ(ms->chan_class[3], 7u);
  EXPECT_EQ(ms->pseudorange[3], 0.0);
  EXPECT_EQ(ms->time_status, 9);  // one bad range of three formed
  // Three bad ranges: the time is demoted and set up again.
  for (int c = 0; c < 4; ++c) channel(c, 5 + c, 200.0 + 0.02 * c);
  ctx_->gps_time->week_valid = 1;
  ctx_->gps_time->week = 1316;
  epoch(2000);
  EXPECT_EQ(ms->time_status, 3);
  EXPECT_EQ(meas_state_get()->time_state, 0u);
}

TEST_F(MeasProcess, CrossCorrelationPairs) {
  struct Case { uint8_t weak_cn0; double dhz; uint32_t weak_class; };
  const Case cases[] = {{22, 1000.5, 5}, {24, 1030.0, 17}, {22, 1030.0, 17}, {20, 1030.0, 5}};
  for (const Case& k : cases) {
    SetUp();
    channel(0, 4, 1000.070, 45, 500.0);
    channel(1, 9, 1000.072, k.weak_cn0, 500.0 + k.dhz);
    epoch(1000);
    EXPECT_EQ(ctx_->meas->chan_class[1], k.weak_class) << int(k.weak_cn0) << " " << k.dhz << " "
                                                        << ctx_->meas->tow << " " << ctx_->meas->pseudorange[1];
    EXPECT_EQ(ctx_->meas->chan_class[0], 17u);
    EXPECT_EQ(ctx_->filter_input->sv_flags[8], 1);  // first epoch asks every SV
  }
}

TEST_F(MeasProcess, DuplicateOnTheSameSvKeepsTheLowerChannelOnEqualScores) {
  channel(2, 11, 50.07);
  channel(5, 11, 50.07);
  channel(7, 12, 50.071);
  epoch(1000);
  EXPECT_EQ(ctx_->meas->chan_class[2], 17u);
  EXPECT_EQ(ctx_->meas->chan_class[5], 3u);
  channel(2, 11, 51.07);
  channel(5, 11, 51.07, 46);  // now the later channel scores higher
  channel(7, 12, 51.071);
  epoch(2000);
  EXPECT_EQ(ctx_->meas->chan_class[2], 3u);
  EXPECT_EQ(ctx_->meas->chan_class[5], 17u);
}

TEST_F(MeasProcess, MillisecondClockStepMovesTimeAndCarrierOffsets) {
  for (int c = 0; c < 3; ++c) channel(c, 1 + c, 400.070 + 0.001 * c);
  epoch(1000);
  const double tow0 = ctx_->meas->tow;
  const int32_t off0 = meas_state_get()->carrier_offset[1];
  ctx_->gps_time->week_valid = 1;
  ctx_->gps_time->week = 1316;
  ctx_->gps_time->clock_bias = 0.0008;
  for (int c = 0; c < 3; ++c) channel(c, 1 + c, 400.070 + 0.001 * c);
  epoch(1000);
  EXPECT_EQ(ctx_->meas->clock_step_ms, 1);
  EXPECT_NEAR(ctx_->gps_time->clock_bias, -0.0002, 1e-12);
  EXPECT_DOUBLE_EQ(ctx_->meas->tow, tow0 - 0.001);
  EXPECT_EQ(meas_state_get()->carrier_offset[1], off0 - 1575420);
  // The next epoch without a step reports none (a standing step would be
  // applied again downstream).
  for (int c = 0; c < 3; ++c) channel(c, 1 + c, 401.070 + 0.001 * c);
  epoch(2000);
  EXPECT_EQ(ctx_->meas->clock_step_ms, 0);
  EXPECT_DOUBLE_EQ(ctx_->meas->tow, tow0 + 0.999);
}

TEST(MeasTime, CodeCountsAndMilliseconds) {
  EXPECT_DOUBLE_EQ(chip_time_to_tow(2, 511500, 0), 3.5);
  EXPECT_DOUBLE_EQ(chip_time_to_tow(403200, 0, 0), 0.0);      // a week of blocks wraps
  EXPECT_DOUBLE_EQ(chip_time_to_tow(-1, 0, 0), 604798.5);
  const double t = chip_time_to_tow(INT32_MAX, INT32_MAX, 0xFFFF);
  EXPECT_TRUE(t >= 0 && t < 604800);
  struct Add { int32_t chip, block; int64_t add; int32_t chip2, block2; };
  const Add adds[] = {{1534000, 403199, 600, 100, 0}, {100, 0, -200, 1534400, 403199},
                      {0, 5, 3 * 1534500LL + 7, 7, 8}, {0, 0, -1534500LL * 403200 * 3, 0, 0}};
  for (const Add& a : adds) {
    int32_t chip = a.chip, block = a.block;
    chip_time_add(a.add, &chip, &block);
    EXPECT_EQ(chip, a.chip2);
    EXPECT_EQ(block, a.block2);
  }
  double tow = 604799.9995;
  int16_t week = 1316;
  gps_time_add_ms(0, &tow, &week);  // the nearest ms is the end of the week
  EXPECT_EQ(tow, 0.0);
  EXPECT_EQ(week, 1317);
  tow = 0.0005;
  gps_time_add_ms(-2, &tow, &week);
  EXPECT_DOUBLE_EQ(tow, 604799.999);
  EXPECT_EQ(week, 1316);
  uint32_t tick = 0xFFFFFF00u;
  tow = 100.0;
  meas_advance_tick(0x100, &tick, &week, &tow);  // through 2^32: 512 ms on
  EXPECT_DOUBLE_EQ(tow, 100.512);
  EXPECT_EQ(tick, 0x100u);
}

TEST(MeasAlign, MillisecondAcrossThePredictionGoesToTheNextOne) {
  aa_entry e{};
  e.valid = 1;
  e.code_known = 1;
  e.quality = 3;
  e.blocks = 1000;
  e.chips = 5 * 1023 + 1000;  // remainder 1000
  chan_meas_rec m{};
  m.code_blocks = 999;
  m.code_chips = 77 * 1023 + 10;  // remainder 10
  ASSERT_EQ(meas_align_to_aa(&e, 3, 40, 0, nullptr, &m), 1);
  EXPECT_EQ(m.code_blocks, 1000);
  EXPECT_EQ(m.code_chips, 6 * 1023 + 10);
  e.quality = 2;
  EXPECT_EQ(meas_align_to_aa(&e, 3, 40, 0, nullptr, &m), 0);
  e.valid = 0;
  EXPECT_EQ(meas_align_to_aa(&e, 0, 40, 0, nullptr, &m), 0);
}

}  // namespace
