// Environment detection: motion classes, the 255-slot history, the decision
// from the windows, counts and weight shares, and the new durations.
#include "solution/rm/env_detect.h"

#include <gtest/gtest.h>

namespace {

// Pushes one entry per second from `t0` with the given class.
void push_run(ed_record* r, int32_t t0, int n, uint32_t cls) {
  for (int i = 0; i < n; ++i) {
    r->detected = cls;
    ed_history_push(t0 + i, r);
  }
}

TEST(EnvDetect, ClassesBySpeedAndFixType) {
  const struct {
    uint32_t fix;
    float speed;
    uint32_t cls;
  } cases[] = {{5, 0.5f, 1}, {5, 1.0f, 2}, {4, 4.99f, 2}, {5, 5.0f, 3}, {5, 14.9f, 3},
               {5, 15.0f, 4}, {3, 0.2f, 0}, {0, 20.0f, 0}};
  for (const auto& c : cases) EXPECT_EQ(ed_classify(c.fix, c.speed), c.cls) << c.fix << " " << c.speed;
}

TEST(EnvDetect, HistoryHoldsAtMost254Entries) {
  ed_record r;
  ASSERT_TRUE(ed_init(&r));
  EXPECT_FALSE(ed_init(nullptr));
  push_run(&r, 1000, 254, 1);
  EXPECT_EQ(r.write_index, 254);
  EXPECT_EQ(r.read_index, 0);
  push_run(&r, 2000, 1, 1);
  EXPECT_EQ(r.write_index, 0);
  EXPECT_EQ(r.read_index, 1) << "the oldest entry is dropped";
  EXPECT_EQ(r.last_time, 2000);
}

TEST(EnvDetect, SlowFixesMoveTheDetectorFromState4To1) {
  alc_settings s{};
  ed_record r;
  ed_init(&r);
  // 15 entries within the 104 s window are too few for class 1.
  push_run(&r, 1000, 15, 1);
  EXPECT_EQ(ed_history_check(&s, &r), 0);
  EXPECT_EQ(r.next_state, 4u);
  push_run(&r, 1015, 1, 1);
  ASSERT_EQ(ed_history_check(&s, &r), 1);
  EXPECT_EQ(r.next_state, 1u);

  // Class 1 needs more than 95 % of the fix weight: a few fixes of the
  // current class among them hold the state.
  ed_init(&r);
  push_run(&r, 1000, 14, 1);
  push_run(&r, 1014, 3, 4);
  push_run(&r, 1017, 14, 1);
  EXPECT_EQ(ed_history_check(&s, &r), 0);
  EXPECT_EQ(r.next_state, 4u);
}

TEST(EnvDetect, NoFixesForAllOtherClassesGoToState0) {
  alc_settings s{};
  ed_record r;
  ed_init(&r);
  r.state = r.next_state = 2;
  push_run(&r, 1000, 40, 0);
  ASSERT_EQ(ed_history_check(&s, &r), 1);
  EXPECT_EQ(r.next_state, 0u);
}

TEST(EnvDetect, StateChangeSetsThePendingDurationsAndEmptiesTheHistory) {
  alc_settings current{};
  current.kind = ALC_KIND_SHORT;
  current.on_ms = 3000;
  current.off_ms = 10000;
  current.long_on_ms = 18000;
  current.long_off_ms = 72000;
  ed_record r;
  ed_init(&r);
  push_run(&r, 1000, 20, 2);
  r.next_state = 2;
  uint8_t pending_flag = 0;
  alc_settings pending{};
  ed_state_update(&pending_flag, &pending, &current, &r);
  EXPECT_EQ(pending_flag, 1);
  EXPECT_EQ(pending.on_ms, 3000u);
  EXPECT_EQ(pending.off_ms, 25000u);
  EXPECT_EQ(pending.short_off_ms, 25000u);
  EXPECT_EQ(pending.long_on_ms, 0u);
  EXPECT_EQ(pending.long_off_ms, 0u);
  EXPECT_EQ(r.state, 2u);
  EXPECT_EQ(r.write_index, 0);
  EXPECT_EQ(r.read_index, 0);
  // The same state again changes nothing.
  pending_flag = 0;
  ed_state_update(&pending_flag, &pending, &current, &r);
  EXPECT_EQ(pending_flag, 0);
}

}  // namespace
