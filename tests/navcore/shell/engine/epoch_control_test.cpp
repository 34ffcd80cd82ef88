// Per-epoch control, run-state steps and the power cycle, in process: the
// chip records they send are read back from the chip port's transmit ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "satdata/epoch_steps.h"
#include "satdata/nvrec.h"
#include "satdata/run_states.h"
#include "shell/link/chip_link.h"
#include "shell/link/chip_tests.h"
#include "shell/link/chip_wire.h"
#include "shell/link/dtt_records.h"
#include "shell/engine/engine_run.h"
#include "shell/engine/epoch_control.h"
#include "shell/engine/receiver_tests.h"
#include "shell/os/queue.h"
#include "shell/engine/session.h"
#include "shell/host/port.h"
#include "solution/engine_ctx.h"
#include "navcore/shell/chip_capture.h"
#include "navcore/shell/test_util.h"

namespace cw = chip_wire;

namespace {

using nctest::Sent;
using nctest::sent;

// Returns the first 32-bit word of the first DT_CMD_NAMED record. 0 means that no such record was
// sent, so the tests here use epoch ticks whose successor is not 0.
uint32_t next_tick(const std::vector<Sent>& s) {
  for (const Sent& x : s)
    if (x.record == cw::DT_CMD_NAMED) return cw::get2w(x.payload.data());
  return 0;
}

using nctest::comd;

// Global because the step observer is a plain function pointer that is given only the step's name.
// SetUp empties it, so steps noted by an earlier test do not count.
std::vector<std::string> g_steps;
void note_step(const char* s) { g_steps.push_back(s); }

class EpochControl : public ::testing::Test {
 protected:
  // The capture starts before the session is set up, and dtt_reset drops any chip epoch left by an
  // earlier test. The 1000 ms interval with zero for both periods means no duty cycle, so a test
  // that needs one sets it itself.
  void SetUp() override {
    nctest::capture_chip_port();
    g_steps.clear();
    dtt_reset();
    ctx_ = Core_Context_Bind();
    Core_Set_Fix_Control(1000, 0, 0, 0, 0);
    Core_Session_Init(ctx_);
  }
  // The observer outlives the fixture object, so it is removed here even when a test has failed
  // halfway. Otherwise later tests would go on adding to g_steps.
  void TearDown() override { epoch_step_set_observer(nullptr); }

  // One decoded end-of-epoch record at this tick (sets the cycle flag).
  void chip_epoch_at(uint32_t tick) {
    uint8_t eoe[cw::DT_END_OF_EPOCH_LEN] = {};
    cw::put2w(eoe, tick);
    // The record must be decoded before the epoch is built from it. The tick is the only part of
    // the payload that is not zero.
    dt_decode_record(cw::DT_END_OF_EPOCH, sizeof(eoe), 0, eoe);
    dt_build_epoch();
  }

  ruk_engine_ctx* ctx_ = nullptr;
};

TEST_F(EpochControl, NextTickRateSwitchAndAlignment) {
  // In the rows, rate_byte 1 marks the epoch in which the switch to 500 ms may happen, and 2 is
  // its value afterwards. The first row gives 5000 + 500 = 5500 and moves the byte to 2; a held
  // clock or a state other than running leaves it at 1 and gives 5000 + 1000 = 6000.
  struct Case {
    const char* name;
    uint32_t state, interval, tick;
    uint8_t rate_byte;
    uint32_t clock_hold;
    bool fix;
    double tow;
    uint8_t align;
    uint32_t want_next;
    uint8_t want_rate_byte;
  };
  const Case cases[] = {
      {"first running epoch asks for 500 ms", RUN_RUNNING, 1000, 5000, 1, 0, false, 0, 0, 5500, 2},
      {"held clock keeps 1000 ms", RUN_RUNNING, 1000, 5000, 1, 7, false, 0, 0, 6000, 1},
      {"not running: no switch", RUN_PIPELINE_START, 1000, 5000, 1, 0, false, 0, 0, 6000, 1},
      {"aligned 4 ms back to the GPS second", RUN_RUNNING, 1000, 5000, 2, 0, true, 100.004, 1, 5996, 2},
      {"alignment off", RUN_RUNNING, 1000, 5000, 2, 0, true, 100.004, 0, 6000, 2},
      {"no alignment in the 500 ms epoch", RUN_RUNNING, 1000, 5000, 1, 0, true, 100.004, 1, 5500, 2},
      {"300 ms is not aligned", RUN_RUNNING, 300, 5000, 2, 0, true, 100.004, 1, 5300, 2},
  };
  for (const Case& c : cases) {
    ctx_->run_state = c.state;
    ctx_->nav_config->fix_interval = c.interval;
    ctx_->tick->tick = c.tick;
    ctx_->filter->rate_byte = c.rate_byte;
    ctx_->filter->clock_hold = c.clock_hold;
    ctx_->filter->align_byte = c.align;
    ctx_->fix->fix_type = c.fix ? 5 : 0;
    ctx_->fix->tow = c.tow;
    ctx_->fix->week = 2100;
    // The fix carries the same tick as the epoch, so its time of week applies to tick 5000
    // directly. With 100.004 s the epoch lies 4 ms past the second, hence 6000 - 4 = 5996 in the
    // aligned row.
    ctx_->fix->tick = c.fix ? 5000 : 0;
    ruk_chip_epoch(ctx_);
    // Reading the ring also empties it, so next_tick sees what this row sent and nothing from the
    // row before.
    std::vector<Sent> s = sent();
    EXPECT_EQ(next_tick(s), c.want_next) << c.name;
    EXPECT_EQ(ctx_->filter->rate_byte, c.want_rate_byte) << c.name;
  }
  // The third row is the one that does not run. The running rows after it leave the byte set, so
  // it can still be checked after the loop.
  EXPECT_EQ(ruk_track_status()[31], 1);  // set while not running
}

TEST_F(EpochControl, TimeTransferPointsAtTheNextWholeSecond) {
  // want_count is the chip tick of the chosen whole second. From 100.75 the target is 102, 1250 ms
  // ahead; from 100.25 it is 101, 750 ms ahead.
  struct Case { double tow; uint32_t want_count; };
  // T = 100.75: the fraction is 0.7 or more, so the second after next.
  const Case cases[] = {{100.75, 5000 + 1250}, {100.25, 5000 + 750}};
  for (const Case& c : cases) {
    ctx_->run_state = RUN_RUNNING;
    ctx_->tick->tick = 5000;
    ctx_->fix->fix_type = 5;
    ctx_->fix->tow = c.tow;
    ctx_->fix->tick = 5000;
    ruk_chip_epoch(ctx_);
    std::vector<Sent> s = sent();
    const Sent* t = comd(s, 12);
    ASSERT_NE(t, nullptr) << c.tow;
    // The 13 bytes are the command number followed by three 32-bit words, which is why the count
    // is read at offset 1 and the last word at offset 9.
    ASSERT_EQ(t->payload.size(), 13u);
    EXPECT_EQ(cw::get2w(t->payload.data() + 1), c.want_count) << c.tow;
    EXPECT_EQ(cw::get2w(t->payload.data() + 9), 32u);  // no fraction + 32
    EXPECT_NE(comd(s, 28), nullptr);
  }
  // No fix time, or one whose clock term is not a number: only the tick.
  ctx_->gps_time->clock_term = std::nan("");
  ruk_chip_epoch(ctx_);
  std::vector<Sent> s = sent();
  EXPECT_EQ(comd(s, 12), nullptr);
  EXPECT_NE(next_tick(s), 0u);
  // The clock term is made valid again first, so that the missing fix type is what holds back
  // command 12 in the second half.
  ctx_->gps_time->clock_term = 0;
  ctx_->fix->fix_type = 0;
  ruk_chip_epoch(ctx_);
  s = sent();
  EXPECT_EQ(comd(s, 12), nullptr);
  EXPECT_NE(next_tick(s), 0u);
}

TEST_F(EpochControl, OnlyStates358SendAndTheStepNeedsAReadyEpoch) {
  // In these states the epoch-ready flag word0 is still used up, although nothing is sent and the
  // state stays as it was. A ready epoch is therefore not kept for a later change of state.
  for (uint32_t state : {2u, 1u, 4u, 6u, 7u, 9u}) {
    ctx_->run_state = state;
    ctx_->tick->word0 = 1;
    ruk_epoch_control(ctx_);
    EXPECT_EQ(ctx_->tick->word0, 0u);
    EXPECT_TRUE(sent().empty()) << state;
    EXPECT_EQ(ctx_->run_state, state);
  }
  // The last pass of the loop left word0 at 0, so running alone is not enough to make the step
  // send.
  ctx_->run_state = RUN_RUNNING;
  ruk_epoch_control(ctx_);  // epoch-ready flag clear
  EXPECT_TRUE(sent().empty());
  ctx_->tick->word0 = 1;
  ctx_->tick->tick = 3000;
  ruk_epoch_control(ctx_);
  std::vector<Sent> s = sent();
  EXPECT_NE(next_tick(s), 0u);
  // A processed epoch must give both the next tick and the epoch-done record. The order of the two
  // in the ring is not checked.
  bool done = false;
  for (const Sent& x : s) done = done || x.record == cw::DT_CMD_EPOCH_DONE;
  EXPECT_TRUE(done);
}

TEST_F(EpochControl, PipelineStartDecodesFirstReinitMeasuresFirst) {
  epoch_step_set_observer(note_step);
  ruk_pipeline_start(ctx_);
  // The first seven names are resets and must come before any processing. The data is then decoded
  // ahead of the measurements, while the reinit below takes the measurements first and runs none
  // of these resets as named steps.
  const std::vector<std::string> start = {"records_init", "decoder_reset", "orbit_full_update", "aux_clear",
                                          "sbas_reset", "filter_init", "acq_assist_reset", "data_decode",
                                          "measurements", "sbas", "nav_filter", "acq_assist"};
  EXPECT_EQ(g_steps, start);
  g_steps.clear();
  // Leftovers of the previous run are planted here, so that the zeros checked after the reinit
  // show a real clearing. The measurement block must also take over the current tick, 4000.
  ctx_->sbas_status->geo_prn = 129;
  ctx_->filter->first_fix_tick = 77;
  ctx_->meas_block->status[3].sv = 9;
  ctx_->tick->tick = 4000;
  ruk_pipeline_reinit(ctx_);
  const std::vector<std::string> reinit = {"measurements", "data_decode", "sv_orbits", "sbas", "nav_filter",
                                           "acq_assist"};
  EXPECT_EQ(g_steps, reinit);
  EXPECT_EQ(ctx_->sbas_status->geo_prn, 0);
  EXPECT_EQ(ctx_->filter->first_fix_tick, 0u);
  EXPECT_EQ(ctx_->meas_block->status[3].sv, 0);
  EXPECT_EQ(ctx_->meas_block->tick, 4000u);
}

TEST_F(EpochControl, PowerCycleSwitchOff) {
  // The off period is what remains of the third value after the time already spent on. With 3000
  // ms on, 63000 leaves exactly 60000, still short, and 63001 leaves 60001, which is long.
  struct Case {
    const char* name;
    uint32_t second, third;
    uint32_t want_state;
    int want_power;  // "COMD" value sent, -1 none
  };
  const Case cases[] = {
      {"off period of exactly 60000 ms is short", 2000, 63000, RUN_SHORT_OFF, 1},
      {"60001 ms is long", 2000, 63001, RUN_LONG_OFF, 0},
      {"no duty cycle", 0, 0, RUN_RUNNING, -1},
  };
  for (const Case& c : cases) {
    dtt_reset();
    Core_Set_Fix_Control(1000, c.second, c.third, 0, 0);
    ctx_->run_state = RUN_RUNNING;
    pwr_cycle_reset();
    // The on time is set up by hand: 2999 ms so far plus the step from tick 1000 to 1001 gives
    // 3000, which is over the 2000 ms limit.
    pwr_cycle_rec()->current_tick = 1000;
    pwr_cycle_rec()->on_time = 2999;
    chip_epoch_at(1001);  // e = 3000 > 2000
    pwr_cycle_step(ctx_);
    EXPECT_EQ(ctx_->run_state, c.want_state) << c.name;
    // Off the engine thread the power command is posted to the engine.
    int power = -1;
    // With no duty cycle the queue stays empty and power keeps -1. A posted message is taken out
    // and freed here, so the next row starts with an empty queue.
    if (ruk_queue_count() > 0) {
      ruk_msg* m = nullptr;
      ASSERT_EQ(ruk_msg_recv(&m), 0);
      EXPECT_EQ(m->id, RUK_MSG_PWR_CYCLE_COMD);
      if (m->len == 1) power = ruk_msg_payload(m)[0];
      ruk_msg_free(m);
    }
    EXPECT_EQ(power, c.want_power) << c.name;
    if (c.want_power >= 0) {
      // The off count does not start at zero. It takes over the 3000 ms spent on, so it measures
      // from the start of the whole cycle and can be compared with the third value directly.
      EXPECT_EQ(pwr_cycle_rec()->off_time, 3000u) << c.name;
      EXPECT_EQ(pwr_cycle_rec()->on_time, 0u) << c.name;
    }
  }
}

TEST_F(EpochControl, OffStateCountsChipTimeAndCarriesTheExcess) {
  Core_Set_Fix_Control(1000, 2000, 5000, 0, 0);
  ctx_->run_state = RUN_SHORT_OFF;
  pwr_cycle_rec()->off_time = 3000;
  pwr_cycle_rec()->current_tick = 10000;
  // From 3000 the off time grows to 4000, 5000 and 6200. Exactly 5000 does not end the off state:
  // waking at 12000 would put the step at 13200 one state further than the check below expects.
  const uint32_t ticks[] = {11000, 12000, 13200};
  for (uint32_t t : ticks) {
    chip_epoch_at(t);
    pwr_cycle_step(ctx_);
  }
  EXPECT_EQ(ctx_->run_state, static_cast<uint32_t>(RUN_WAKE_REINIT));
  EXPECT_EQ(pwr_cycle_rec()->on_time, 1200u);  // 6200 - 5000
  EXPECT_EQ(pwr_cycle_rec()->off_time, 0u);
  EXPECT_EQ(ctx_->tick->word0, 0u);  // no epoch processed while off
  // The first epoch after waking adds its 1000 ms to the 1200 carried over. The 2200 is already
  // above the 2000 ms on period, yet this step goes on to RUN_REINIT instead of switching off
  // again.
  chip_epoch_at(14200);
  ctx_->meas_block->status[0].sv = 4;
  pwr_cycle_step(ctx_);
  EXPECT_EQ(ctx_->run_state, static_cast<uint32_t>(RUN_REINIT));
  EXPECT_EQ(ctx_->tick->word0, 1u);
  EXPECT_EQ(ctx_->meas_block->status[0].sv, 0);
  EXPECT_EQ(pwr_cycle_rec()->on_time, 2200u);

  // Halted: the step only clears the cycle flag.
  ctx_->run_state = RUN_HALTED;
  chip_epoch_at(15200);
  pwr_cycle_step(ctx_);
  EXPECT_EQ(dtt_cycle_flag(), 0);
  // The stored tick is still that of the epoch at 14200, so a halted receiver does not count the
  // chip time that passes.
  EXPECT_EQ(pwr_cycle_rec()->current_tick, 14200u);
  // A missing chip epoch leads from 5 to 4, and the next epoch back to 5.
  ctx_->run_state = RUN_RUNNING;
  // The on time still stands at 2200, so the duty cycle is taken out before the receiver is put
  // through more running epochs.
  Core_Set_Fix_Control(1000, 0, 0, 0, 0);
  chip_epoch_at(16200);
  // Clearing the buffer after the epoch was built makes the step find no chip epoch, which stands
  // for one that never came.
  dtt_buffer_clear();
  pwr_cycle_step(ctx_);
  EXPECT_EQ(ctx_->run_state, static_cast<uint32_t>(RUN_WAIT_WAKE));
  chip_epoch_at(17200);
  pwr_cycle_step(ctx_);
  EXPECT_EQ(ctx_->run_state, static_cast<uint32_t>(RUN_RUNNING));
}

TEST_F(EpochControl, TestRepeatWaitsForEachScan) {
  chip_jam_scan_clear_mark();
  // The second value is the number of scans wanted. After two the repeat ends and its count
  // returns to 0.
  ruk_test_repeat_set(4, 2);
  // Counts the scan commands, number 32, sent since the last call, because reading the ring
  // empties it. The record type is tested first, as the payload byte is a command number only in
  // that type.
  auto scans = [] {
    int n = 0;
    for (const Sent& x : sent()) n += x.record == cw::DT_CMD_COMD && x.payload[0] == 32;
    return n;
  };
  ruk_test_repeat_step();
  EXPECT_EQ(scans(), 1);
  ruk_test_repeat_step();  // the scan data has not been read
  EXPECT_EQ(scans(), 0);
  // Clearing the mark stands for the scan data having been read, which lets the next step start
  // another scan.
  chip_jam_scan_clear_mark();
  ruk_test_repeat_step();
  EXPECT_EQ(scans(), 1);
  EXPECT_EQ(ruk_test_repeat_state()->done, 2);
  chip_jam_scan_clear_mark();
  ruk_test_repeat_step();
  EXPECT_EQ(scans(), 0);
  EXPECT_EQ(ruk_test_repeat_state()->count, 0);
}

// A chip test in its tracking phase hands the epoch's test C/N0 of channels
// 8..15 (with the reordered places 0..7) to the receiver's channel test,
// read before the step sends the test back to acquisition.
TEST_F(EpochControl, TrackingChipTestGivesTheChannelTestItsResultBytes) {
  chip_test_start(7);
  ruk_meas_block* b = ctx_->meas_block;
  // 2200 appears three times, on channels 10, 12 and 13, and the other values once each. This
  // gives the places 8..14 one clear most frequent value.
  const int16_t a[8] = {3000, 2600, 2200, 1900, 2200, 2200, 1500, 1200};  // channels 8..15
  uint8_t want[16] = {};
  for (int c = 8; c <= 15; ++c) {
    b->status[c].word24 = static_cast<uint16_t>(a[c - 8]);
    b->status[c].word26 = 100;
    // The expected bytes come from the same conversion as the receiver uses, so the test covers
    // which channel lands in which place and not the conversion itself.
    want[c] = static_cast<uint8_t>(chip_test_cn0_value(a[c - 8], 100, 0));
  }
  b->status[8].byte3 = 2;  // the tracking channel lost its lock
  ctx_->run_state = RUN_RUNNING;
  // Runs one ready epoch. The measurement block gets the same tick as the epoch so that the two
  // belong together, and the records sent are read off and dropped.
  auto run = [&] {
    ctx_->tick->word0 = 1;
    ctx_->tick->tick += 1000;
    b->tick = ctx_->tick->tick;
    ruk_epoch_control(ctx_);
    sent();
  };
  run();  // acquiring: no result
  EXPECT_EQ(pksn_test_state_get()->chip_result_ready, 0);
  // Phase 0 is tracking and phase 1 acquiring. Entering tracking by hand avoids simulating a whole
  // acquisition.
  chip_test_set_phase(0);
  run();
  EXPECT_EQ(chip_test_phase(), 1) << "lost lock: acquiring again";
  const pksn_test_state* st = pksn_test_state_get();
  ASSERT_EQ(st->chip_result_ready, 1);
  for (int c = 8; c <= 15; ++c) EXPECT_EQ(st->chip_result[c], want[c]) << c;
  EXPECT_EQ(st->chip_result[7], want[10]) << "the most frequent value of places 8..14";
  // Both sides are sorted because the test fixes which values are handed over but not their order
  // in places 0..6.
  std::vector<uint8_t> head(st->chip_result, st->chip_result + 7), tail(want + 9, want + 16);
  std::sort(head.begin(), head.end());
  std::sort(tail.begin(), tail.end());
  EXPECT_EQ(head, tail) << "places 0..6 hold the values of places 9..15";
  chip_test_end();
}

TEST_F(EpochControl, SessionResetStartsANewSession) {
  ruk_chip_timing* t = ruk_chip_timing_state();
  // The reset must take off the sent mark and keep the option value 0x0086. The two timing fields
  // below are given odd values so that their return to 0xFFFF and 1000 can be seen.
  chip_option_word_set(0x0086 | CHIP_OPTION_SENT);
  t->params[0] = 5;
  t->param_value = 7;
  ctx_->run_state = RUN_RUNNING;
  ruk_session_reset();
  EXPECT_EQ(Core_Get_Context()->run_state, static_cast<uint32_t>(RUN_SESSION_START));
  EXPECT_EQ(chip_option_word(), 0x0086);
  EXPECT_EQ(t->params[0], 0xFFFF);
  EXPECT_EQ(t->param_value, 1000);
  // The option word goes out again once asked for.
  ruk_engine_ctx* c = Core_Get_Context();
  c->sv_table->option_request = 1;
  ruk_chip_epoch(c);
  bool option = false;
  for (const Sent& x : sent())
    option = option || (x.record == cw::DT_CMD_CHIP && x.payload.size() == 4 && x.payload[0] == 16);
  EXPECT_TRUE(option);
}

TEST_F(EpochControl, PeriodicNvSaveAtMostEveryHalfHour) {
  nctest::TempDir dir;
  const std::string nv = dir.file("nv.dat");
  ruk_port_cfg ports{};
  std::snprintf(ports.nv_file, sizeof(ports.nv_file), "%s", nv.c_str());
  ruk_port_configure(nullptr, &ports);
  const int32_t words[3] = {0, 0, 0};
  // The steps share one week, so the age is a plain difference. From the save at 1000, 2700 is
  // 1700 s and 2800 exactly 1800 s, both too early; 2801 is 1801 s and is written. The last step
  // comes 99 s later and is written because it is forced.
  struct Step { double tow; int forced; bool written; };
  // The age counts from the image's own time record.
  const Step steps[] = {{1000, 1, true}, {2700, 0, false}, {2800, 0, false}, {2801, 0, true}, {2900, 1, true}};
  for (const Step& s : steps) {
    // The file is removed before each step, so a size of 0 afterwards means that this step wrote
    // nothing, and an older image cannot pass for a new one.
    std::remove(nv.c_str());
    ASSERT_EQ(nvrec_save_time(2100, s.tow, 1, 0.0, words, 0.0), 1);
    ruk_nv_save(s.forced);
    EXPECT_EQ(nctest::read_file(nv).size(), s.written ? NVREC_IMAGE_SIZE : 0u) << s.tow;
  }
}

}  // namespace
