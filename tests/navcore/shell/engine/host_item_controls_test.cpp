// The configuration block's control items and the per-fix assistance
// request: the oscillator mode's clock noise pair and chip command (mode 2
// only stored), the stored counter's add and set rules, the test function
// switches, and the request the agent gets while fewer than six usable
// ephemerides are held.
#include <gtest/gtest.h>

#include <cstring>

#include "navcore/shell/chip_capture.h"
#include "satdata/nvrec.h"
#include "shell/engine/assist_request.h"
#include "shell/engine/host_items.h"
#include "shell/engine/param.h"
#include "shell/link/chip_tests.h"
#include "shell/os/queue.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"
#include "solution/rm_steps.h"

namespace {

class HostControls : public ::testing::Test {
 protected:
  void SetUp() override {
    nctest::capture_chip_port();
    c_ = Core_Context_Bind();
    nvrec_invalidate_all();
    nctest::sent();
  }
  ruk_engine_ctx* c_ = nullptr;
};

TEST_F(HostControls, OscillatorModeSetsTheClockNoiseAndTellsTheChip) {
  struct Case {
    uint32_t mode;
    float p1, p2;
    bool comd;
  } const cases[] = {{1, 0.5f, 0.05f, true}, {0, 0.002f, 0.005f, true}, {2, 0.002f, 0.005f, false}};
  for (const Case& k : cases) {
    EXPECT_EQ(host_tcxo_mode_in(k.mode), 0);
    EXPECT_EQ(c_->nav_config->osc_mode, k.mode);
    EXPECT_FLOAT_EQ(c_->filter->noise_p[1], k.p1) << k.mode;
    EXPECT_FLOAT_EQ(c_->filter->noise_p[2], k.p2) << k.mode;
    const std::vector<nctest::Sent> sent = nctest::sent();
    const nctest::Sent* s = nctest::comd(sent, 54);
    ASSERT_EQ(s != nullptr, k.comd) << k.mode;
    if (s) {
      ASSERT_EQ(s->payload.size(), 5u);
      EXPECT_EQ(chip_wire::get2w(s->payload.data() + 1), k.mode);
    }
  }
}

// The run start's record set-up tells the chip the stored oscillator mode:
// command 54 with its one argument.
TEST_F(HostControls, RunStartSendsTheStoredOscillatorMode) {
  for (uint8_t mode : {1, 0, 2}) {
    c_->nav_config->osc_mode = mode;
    ruk_pipeline_records_init(c_);
    const std::vector<nctest::Sent> sent = nctest::sent();
    const nctest::Sent* s = nctest::comd(sent, 54);
    ASSERT_NE(s, nullptr) << int{mode};
    ASSERT_EQ(s->payload.size(), 5u) << int{mode};
    EXPECT_EQ(chip_wire::get2w(s->payload.data() + 1), mode == 1 ? 1u : 0u) << int{mode};
  }
}

TEST_F(HostControls, StoredCounterAddAndSet) {
  uint64_t v = 0;
  EXPECT_EQ(host_counter_add(10), 0);
  EXPECT_EQ(nvrec_load_counter(&v), 0) << "nothing to add to";
  EXPECT_EQ(host_counter_set(2, 5), 255) << "no counter to add to";
  EXPECT_EQ(host_counter_set(1, 7), 0);
  ASSERT_EQ(nvrec_load_counter(&v), 1);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(host_counter_base(), 7);
  EXPECT_EQ(host_counter_add(10), 0);
  EXPECT_EQ(host_counter_set(3, 5), 0);
  ASSERT_EQ(nvrec_load_counter(&v), 1);
  EXPECT_EQ(v, 15u);
  EXPECT_EQ(host_counter_base(), 5);
}

// Ending the test mode asks the engine for a cold restart: one message,
// taken here so that it does not outlive the test.
TEST_F(HostControls, TestFunctionAStartsOnSwitchOneOnly) {
  ruk_queue_init();
  host_test_a(2, 5);
  EXPECT_EQ(chip_test_mode(), 0);
  host_test_a(1, 5);
  EXPECT_EQ(chip_test_mode(), 1);
  EXPECT_EQ(chip_test_sv(), 5);
  EXPECT_EQ(ruk_queue_count(), 0);
  host_test_a(0, 0);
  EXPECT_EQ(chip_test_mode(), 0);
  ASSERT_EQ(ruk_queue_count(), 1);
  ruk_msg* m = nullptr;
  ASSERT_EQ(ruk_msg_recv(&m), 0);
  ASSERT_EQ(m->len, 4u);
  uint8_t cold[4];
  ruk_put_le32(cold, RUK_RESTART_COLD);
  EXPECT_EQ(std::memcmp(ruk_msg_payload(m), cold, 4), 0);
  ruk_msg_free(m);
}

TEST_F(HostControls, AssistRequestGoesToTheAgentWhileEphemeridesAreFew) {
  ruk_queue_init();
  agt_queue_init();
  agpsmgr_init();
  c_->gps_time->week_valid = 1;
  c_->gps_time->week = 1316;
  c_->gps_time->tow = 518700.4;
  ruk_param_publish();
  for (int i = 0; i < 32; ++i) c_->sv_table->eph_state[i] = i < 5 ? 1 : 0;
  ASSERT_EQ(ruk_assist_request(), 1);
  agt_msg* m = nullptr;
  ASSERT_EQ(agt_msg_recv(&m), 0);
  EXPECT_EQ(m->src, MOD_RUK);
  EXPECT_EQ(m->dst, MOD_AGENT);
  EXPECT_EQ(m->kind, KSN_AGPS_MSG_REQ);
  ASSERT_EQ(m->len, 8);
  const uint8_t* p = agt_msg_payload(m);
  EXPECT_TRUE((p[0] | p[1] << 8) & AGPS_NEED_EPH);
  EXPECT_EQ(p[2] | p[3] << 8, 1316);
  EXPECT_EQ(static_cast<uint32_t>(p[4] | p[5] << 8 | p[6] << 16 | p[7] << 24), 518700u);
  agt_msg_free(m);
  // Six usable ephemerides: nothing is sent.
  c_->sv_table->eph_state[5] = 1;
  EXPECT_EQ(ruk_assist_request(), 0);
  EXPECT_EQ(agt_queue_count(), 0);
}

}  // namespace
