// Virtual timer: period limits, tick differences across the counter's wrap,
// and the user bitmap that starts and stops the self-posting.
#include "solution/rm/vtimer.h"

#include <gtest/gtest.h>

#include "shell/os/events.h"
#include "shell/os/queue.h"

namespace {

// A received message belongs to the receiver, which has to free it.
void drain_queue() {
  while (ruk_queue_count() > 0) {
    ruk_msg* m = nullptr;
    if (ruk_msg_recv(&m) == 0 && m) ruk_msg_free(m);
  }
}

class VirtualTimer : public ::testing::Test {
 protected:
  // The queue and its event must exist before SetUp first drains the queue.
  static void SetUpTestSuite() {
    ruk_queue_init();
    ruk_event_create(RUK_EVENT_RUK_QUEUE);
  }
  void SetUp() override {
    drain_queue();
    ASSERT_EQ(vt_config(20), 1);
  }
  void TearDown() override { drain_queue(); }
};

// A period outside the range is accepted and clamped, not refused: 5 becomes 20 and 250 becomes
// 100, and the call still returns 1.
TEST_F(VirtualTimer, PeriodIsHeldTo20To100Ms) {
  const struct {
    uint32_t asked, period;
  } cases[] = {{5, 20}, {20, 20}, {50, 50}, {100, 100}, {250, 100}};
  for (const auto& c : cases) {
    ASSERT_EQ(vt_config(c.asked), 1);
    EXPECT_EQ(vt_get_period(), c.period) << c.asked;
    EXPECT_EQ(vt_is_configured(), 1);
  }
}

TEST_F(VirtualTimer, TickDifferenceWrapsAtTheCounterMaximum) {
  EXPECT_EQ(vt_tick_diff(100, 40), 60);
  // The wrapped difference is 10 + (0xFFFFFFFF - 0xFFFFFFF0) = 25; plain unsigned subtraction
  // would give 26.
  EXPECT_EQ(vt_tick_diff(10, 0xFFFFFFF0u), 25);
  // Across the wrap the update's delta stays small and positive.
  vt_update_at(0xFFFFFF00u);
  vt_update_at(0x40u);
  EXPECT_EQ(vt_get_last_delta(), 0x40u + 0xFFu);
  EXPECT_EQ(vt_get_last_tick(), 0x40u);
}

TEST_F(VirtualTimer, UsersShareOnePostingThatStopsWithTheLast) {
  // A start or stop that names no user bit is refused.
  EXPECT_EQ(vt_start(0), 0);
  ASSERT_EQ(vt_start(1), 1);
  EXPECT_EQ(ruk_queue_count(), 1);
  ASSERT_EQ(vt_start(2), 1);
  EXPECT_EQ(ruk_queue_count(), 1) << "a second user posts nothing more";
  EXPECT_EQ(vt_get_users(), 3u);
  // Emptied so that the count after vt_rearm shows only what the re-arm posted.
  drain_queue();

  // User bit 2 is still set, so the timer stays enabled.
  ASSERT_EQ(vt_stop(1), 1);
  EXPECT_EQ(vt_is_enabled(), 1);
  EXPECT_EQ(vt_rearm(), 1);
  EXPECT_EQ(ruk_queue_count(), 1) << "each re-arm posts the next message";
  drain_queue();

  EXPECT_EQ(vt_stop(0), 0);
  ASSERT_EQ(vt_stop(2), 1);
  EXPECT_EQ(vt_is_enabled(), 0);
  // With no user left the re-arm posts nothing, which ends the chain of messages.
  EXPECT_EQ(vt_rearm(), 0);
  EXPECT_EQ(ruk_queue_count(), 0);
}

}  // namespace
