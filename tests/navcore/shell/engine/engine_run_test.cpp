// The engine run's stop: what the engine queue still holds behind the stop
// message is freed with the run.
#include <gtest/gtest.h>

#include <cstdio>

#include "shell/engine/engine_run.h"
#include "shell/engine/param.h"
#include "shell/host/port.h"
#include "shell/link/chip_link.h"
#include "shell/os/engine_cfg.h"
#include "shell/os/queue.h"
#include "navcore/shell/test_util.h"
#include "navcore/shell/engine/engine_ports.h"

namespace {

TEST(EngineRun, MessagesQueuedBehindTheStopAreFreed) {
  nctest::TempDir dir;
  nctest::engine_ports(dir);
  // The stop, then messages the chip input would post behind it.
  ASSERT_EQ(ruk_set_param(RUK_PARAM_STOP, nullptr), 0);
  for (int i = 0; i < 3; ++i) {
    ruk_msg* m = ruk_msg_alloc(RUK_MSG_EXTRA);
    ASSERT_NE(m, nullptr);
    m->id = RUK_MSG_EPOCH;
    m->len = 0;
    ASSERT_EQ(ruk_msg_send(m), 0);
  }
  ASSERT_EQ(ruk_queue_count(), 4);
  ruk_init_cfg cfg{};
  cfg.fix_interval = 1000;  // option1 0: no chip boot
  EXPECT_EQ(ksn_gps_run(nullptr, &cfg), 0);
  EXPECT_EQ(ruk_queue_count(), 0) << "nothing outlives the run";
}

}  // namespace
