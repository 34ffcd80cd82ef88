// Receiver tests: start and reset, the restart rule, the step order, and the
// signal statistics sentence from five epochs of one SV.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/engine/receiver_tests.h"
#include "shell/link/chip_link.h"
#include "solution/engine_ctx.h"

namespace {

std::vector<std::string> g_lines;
void capture(const char* s) { g_lines.emplace_back(s); }
int g_chip_frames = 0;
int drain(ruk_port* p) {
  while (!ring_is_empty(&p->tx)) ring_get(&p->tx);
  ++g_chip_frames;
  return 0;
}

class ReceiverTests : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Core_Context_Bind();
    ports_init();
    ports_set_ops(1, drain, nullptr, 16928);
    g_chip_frames = 0;
    g_lines.clear();
    pksn_test_set_sink(capture);
    ctx_->tick->tick = 50000;
  }
  void TearDown() override {
    pksn_test_set_sink(nullptr);
    pksn_status_reset();
  }
  ruk_engine_ctx* ctx_ = nullptr;
};

TEST_F(ReceiverTests, StartResetAndRestartRule) {
  EXPECT_EQ(pksn_test_start(0x1F, 0), 0);
  EXPECT_EQ(pksn_test_state_get()->bits, 0);
  EXPECT_EQ(pksn_test_start(0x1F, 33), 0);
  EXPECT_EQ(pksn_test_start(0x1F, 5), 1);
  EXPECT_EQ(pksn_test_state_get()->bits, 0x0F);
  EXPECT_EQ(pksn_test_state_get()->sv, 5);
  struct row {
    uint16_t in, out;
    int dropped;
  };
  const row rows[] = {{0x04, 0x00, 1}, {0x06, 0x06, 0}, {0x08, 0x00, 1}, {0x0C, 0x00, 1},
                      {0x0E, 0x0E, 0}, {0x01, 0x01, 0}};
  for (const row& r : rows) {
    uint16_t b = r.in;
    EXPECT_EQ(pksn_test_flags_restart(&b), r.dropped) << r.in;
    EXPECT_EQ(b, r.out) << r.in;
  }
}

TEST_F(ReceiverTests, ReportComesFirstAndTheLastStepSays812) {
  ASSERT_EQ(pksn_test_start(0x03, 7), 1);
  EXPECT_EQ(pksn_test_step(), 0x02);
  bool saw514 = false;
  for (const std::string& l : g_lines)
    saw514 = saw514 || l.rfind("$PKSN514,0,1,1,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0*", 0) == 0;
  EXPECT_TRUE(saw514);
  EXPECT_EQ(pksn_test_state_get()->restart_pending & 4u, 0u) << "the cold restart waits a step";
  pksn_test_step();
  EXPECT_EQ(pksn_test_state_get()->restart_pending & 4u, 4u);
  pksn_test_step();
  EXPECT_EQ(pksn_test_state_get()->armed, 1);
  // SV 7 seen with a signal value above 3: time to first fix.
  ctx_->fix->slot_sv[2] = 7;
  ctx_->fix->slot_signal[2] = 5;
  ctx_->tick->tick += 12000;
  g_lines.clear();
  EXPECT_EQ(pksn_test_step(), 0);
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0].rfind("$PKSN813,7,12*", 0), 0u) << g_lines[0];
  EXPECT_EQ(g_lines[1].rfind("$PKSN812*", 0), 0u) << g_lines[1];
}

TEST_F(ReceiverTests, SignalStatistics) {
  ASSERT_EQ(pksn_test_start(0x08, 9), 1);
  EXPECT_EQ(pksn_test_step(), 0xFFFF) << "no measurement slot for the SV";
  EXPECT_EQ(pksn_test_state_get()->bits, 0x08);
  meas_set* m = ctx_->meas;
  m->sv[4] = 9;
  ctx_->fix->slot_sv[4] = 9;
  ctx_->fix->slot_signal[4] = 6;
  const float doppler[5] = {1000.0f, 1002.0f, 1001.0f, 1005.0f, 1004.0f};
  const uint8_t cn0[5] = {43, 44, 45, 44, 44};
  uint16_t left = pksn_test_step();  // arms
  for (int e = 0; e < 7 && left != 0; ++e) {
    const int i = pksn_test_state_get()->counter + 1 - 2;  // sample this step takes
    if (i >= 0 && i < 5) {
      m->doppler[4] = doppler[i];
      m->cn0[4] = cn0[i];
    }
    ctx_->tick->tick += 1000;
    left = pksn_test_step();
  }
  ASSERT_EQ(left, 0);
  EXPECT_GE(g_chip_frames, 7) << "the chip is asked for its signal values every epoch";
  std::string s815;
  for (const std::string& l : g_lines)
    if (l.rfind("$PKSN815,", 0) == 0) s815 = l;
  ASSERT_FALSE(s815.empty());
  // Doppler 1004 Hz / 1575.42 x 1000 = 637; drift (2+1+4+1)/4 = 2 Hz -> 1269;
  // C/N0 less 3: mean 41.0 (x100), deviation 0.632 (x100).
  EXPECT_EQ(s815.substr(0, s815.find('*')), "$PKSN815,9,7,0,637,1269,4100,63") << s815;
  EXPECT_EQ(g_lines.back().rfind("$PKSN812*", 0), 0u) << "the finished test closes";
}

// The report closes with the fix control's intervals and thresholds; the
// acquisition test waits until the SV's channel leaves state 0.
TEST_F(ReceiverTests, ReportGivesTheFixControlAndAcquisitionWaitsForTheChannel) {
  ASSERT_EQ(Core_Set_Fix_Control(1000, 2000, 3000, 50.0f, 25.5f), 1);
  ASSERT_EQ(pksn_test_start(0x05, 11), 1);
  EXPECT_EQ(pksn_test_step(), 0x04);
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.back().rfind("$PKSN500,1000,2000,3000,50.0,25.5*", 0), 0u) << g_lines.back();
  g_lines.clear();
  ctx_->meas->sv[6] = 11;
  ctx_->meas->track_flags[6] = 0x0008;  // code lock only: state 0
  ctx_->tick->tick += 3000;
  EXPECT_EQ(pksn_test_step(), 0x04);
  EXPECT_TRUE(g_lines.empty());
  ctx_->meas->track_flags[6] = 0x0108;
  ctx_->tick->tick += 4000;
  EXPECT_EQ(pksn_test_step(), 0);
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0].rfind("$PKSN814,11,7*", 0), 0u) << g_lines[0];
  EXPECT_EQ(g_lines[1].rfind("$PKSN812*", 0), 0u) << g_lines[1];
}

}  // namespace
