// Limited waits: a deadline on the boot-time clock, a signal from another
// thread, the race of a send with the start of a wait, and the condition
// wait taken when no descriptor can be made.
#include "shell/os/events.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "shell/os/queue.h"

namespace {

int64_t boot_ms() {
  timespec t;
  clock_gettime(CLOCK_BOOTTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

timespec boot_in(int64_t ms) {
  timespec t;
  clock_gettime(CLOCK_BOOTTIME, &t);
  int64_t ns = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec + ms * 1000000;
  if (ns < 0) ns = 0;
  t.tv_sec = static_cast<time_t>(ns / 1000000000);
  t.tv_nsec = static_cast<long>(ns % 1000000000);
  return t;
}

std::atomic<bool> g_flag{false};
bool flag_set(void*) { return g_flag.load(); }

void drain_engine_queue() {
  while (ruk_queue_count() > 0) {
    ruk_msg* m = nullptr;
    if (ruk_msg_recv(&m) == 0) ruk_msg_free(m);
  }
}

void send_one() {
  ruk_msg* m = ruk_msg_alloc(RUK_MSG_EXTRA);
  m->id = 101;
  m->len = 0;
  ASSERT_EQ(ruk_msg_send(m), 0);
}

// The deadline's cases on one event: past deadlines end at once, a later
// one is kept to on the boot-time clock, a ready test ends it at once, and
// bad arguments are refused.
void check_deadlines(int event) {
  g_flag = false;
  const struct {
    int64_t from_now_ms;
    int expect;
    int64_t least_ms, most_ms;
  } cases[] = {
      {-1000, 0, 0, 100},  // passed a second ago
      {0, 0, 0, 100},      // due now
      {150, 0, 150, 1500},
  };
  for (const auto& c : cases) {
    const int64_t t0 = boot_ms();
    EXPECT_EQ(ruk_event_wait_until(event, flag_set, nullptr, boot_in(c.from_now_ms)), c.expect) << c.from_now_ms;
    const int64_t took = boot_ms() - t0;
    EXPECT_GE(took, c.least_ms) << c.from_now_ms;
    EXPECT_LE(took, c.most_ms) << c.from_now_ms;
  }
  const timespec origin{0, 0};
  EXPECT_EQ(ruk_event_wait_until(event, flag_set, nullptr, origin), 0) << "the clock's origin";
  int64_t t0 = boot_ms();
  EXPECT_EQ(ruk_event_wait_for(event, flag_set, nullptr, 120), 0);
  EXPECT_GE(boot_ms() - t0, 120);

  g_flag = true;
  t0 = boot_ms();
  EXPECT_EQ(ruk_event_wait_until(event, flag_set, nullptr, boot_in(5000)), 1);
  EXPECT_LT(boot_ms() - t0, 1000);
  g_flag = false;

  EXPECT_EQ(ruk_event_wait_until(RUK_EVENT_COUNT, flag_set, nullptr, boot_in(0)), -1);
  EXPECT_EQ(ruk_event_wait_until(event, nullptr, nullptr, boot_in(0)), -1);
  timespec bad = boot_in(0);
  bad.tv_nsec = 1000000000L;
  EXPECT_EQ(ruk_event_wait_until(event, flag_set, nullptr, bad), -1);
}

// A signal from another thread ends a long limited wait.
void check_signal_wakes(int event) {
  g_flag = false;
  std::thread t([event] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    g_flag = true;
    ruk_event_signal(event);
  });
  const int64_t t0 = boot_ms();
  EXPECT_EQ(ruk_event_wait_until(event, flag_set, nullptr, boot_in(20000)), 1);
  const int64_t took = boot_ms() - t0;
  t.join();
  EXPECT_GE(took, 50);
  EXPECT_LT(took, 5000);
  g_flag = false;
}

TEST(LimitedWait, EndsAtItsBootTimeDeadline) { check_deadlines(RUK_EVENT_HRZ); }

int64_t thread_cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits sharing one deadline: one ended early by a signal leaves the next
// to run to the same deadline; once it has passed, a wait for it ends at
// once and one for a later deadline keeps to that. A signal taken wakes no
// later wait again, which sleeps instead of spinning.
TEST(LimitedWait, WaitsSharingADeadlineEndAtIt) {
  g_flag = false;
  const timespec shared = boot_in(400);
  std::thread t([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    g_flag = true;
    ruk_event_signal(RUK_EVENT_HRZ);
  });
  int64_t t0 = boot_ms();
  EXPECT_EQ(ruk_event_wait_until(RUK_EVENT_HRZ, flag_set, nullptr, shared), 1);
  t.join();
  EXPECT_LT(boot_ms() - t0, 300);
  g_flag = false;

  const int64_t cpu0 = thread_cpu_ms();
  EXPECT_EQ(ruk_event_wait_until(RUK_EVENT_HRZ, flag_set, nullptr, shared), 0);
  const int64_t end_ms = static_cast<int64_t>(shared.tv_sec) * 1000 + shared.tv_nsec / 1000000;
  EXPECT_GE(boot_ms(), end_ms) << "the same deadline";
  EXPECT_LT(boot_ms() - t0, 1500);
  EXPECT_LT(thread_cpu_ms() - cpu0, 100) << "no spin on the signal already taken";

  t0 = boot_ms();
  EXPECT_EQ(ruk_event_wait_until(RUK_EVENT_HRZ, flag_set, nullptr, shared), 0);
  EXPECT_LT(boot_ms() - t0, 100) << "passed";
  EXPECT_EQ(ruk_event_wait_until(RUK_EVENT_HRZ, flag_set, nullptr, boot_in(150)), 0);
  EXPECT_GE(boot_ms() - t0, 150) << "a later deadline arms the timer again";
}

TEST(LimitedWait, SignalFromAnotherThreadWakesTheWaiter) { check_signal_wakes(RUK_EVENT_HRZ); }

// Two limited waiters on one event: one signal, after the state changed,
// wakes both.
TEST(LimitedWait, SecondWaiterAlsoWakes) {
  g_flag = false;
  std::atomic<int> woken{0};
  auto waiter = [&] {
    if (ruk_event_wait_until(RUK_EVENT_HRZ, flag_set, nullptr, boot_in(20000)) == 1) ++woken;
  };
  std::thread a(waiter), b(waiter);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int64_t t0 = boot_ms();
  g_flag = true;
  ruk_event_signal(RUK_EVENT_HRZ);
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
  EXPECT_LT(boot_ms() - t0, 5000);
  g_flag = false;
}

// Holds the process's descriptor limit at the lowest free descriptor, so
// that none can be opened, until destroyed.
class NoNewDescriptors {
 public:
  NoNewDescriptors() {
    if (getrlimit(RLIMIT_NOFILE, &old_) != 0) return;
    const int lowest = dup(0);
    if (lowest < 0) return;
    close(lowest);
    rlimit tight = old_;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    held_ = setrlimit(RLIMIT_NOFILE, &tight) == 0;
  }
  ~NoNewDescriptors() {
    if (held_) setrlimit(RLIMIT_NOFILE, &old_);
  }
  bool held() const { return held_; }

 private:
  rlimit old_{};
  bool held_ = false;
};

// Without descriptors (none can be opened) the waits fall back to the
// condition and keep the same behaviour; one longer than the condition's
// one-second slices still ends at its deadline.
TEST(LimitedWait, WithoutDescriptorsTheConditionWaits) {
  // The signalling thread starts before the limit and ends after it: the
  // sanitizers' runtimes may open a descriptor while a thread starts or ends.
  g_flag = false;
  std::atomic<int> stage{0};
  std::thread signaller([&] {
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    g_flag = true;
    ruk_event_signal(RUK_EVENT_AGT_QUEUE);
    while (stage.load() != 3) std::this_thread::yield();
  });
  while (stage.load() != 1) std::this_thread::yield();
  {
    NoNewDescriptors limit;
    EXPECT_TRUE(limit.held());
    EXPECT_LT(dup(0), 0) << "no descriptor can be made";
    check_deadlines(RUK_EVENT_AGT_QUEUE);

    int64_t t0 = boot_ms();
    EXPECT_EQ(ruk_event_wait_until(RUK_EVENT_AGT_QUEUE, flag_set, nullptr, boot_in(2300)), 0);
    int64_t took = boot_ms() - t0;
    EXPECT_GE(took, 2300);
    EXPECT_LT(took, 4000);

    stage = 2;
    t0 = boot_ms();
    EXPECT_EQ(ruk_event_wait_until(RUK_EVENT_AGT_QUEUE, flag_set, nullptr, boot_in(20000)), 1);
    took = boot_ms() - t0;
    EXPECT_GE(took, 50);
    EXPECT_LT(took, 5000);
  }
  stage = 3;
  signaller.join();
  g_flag = false;
}

class EngineQueueWait : public ::testing::Test {
 protected:
  void SetUp() override { ruk_queue_init(); }
  void TearDown() override { drain_engine_queue(); }
};

TEST_F(EngineQueueWait, EndsAtTheLimitOrAtOnceOnAMessage) {
  int64_t t0 = boot_ms();
  EXPECT_EQ(ruk_queue_wait(100), 0);
  EXPECT_GE(boot_ms() - t0, 100);
  send_one();
  t0 = boot_ms();
  EXPECT_EQ(ruk_queue_wait(20000), 1);
  EXPECT_LT(boot_ms() - t0, 1000);
  EXPECT_EQ(ruk_queue_count(), 1) << "the message stays queued";
  drain_engine_queue();

  std::thread t([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    send_one();
  });
  t0 = boot_ms();
  EXPECT_EQ(ruk_queue_wait(20000), 1);
  const int64_t took = boot_ms() - t0;
  t.join();
  EXPECT_GE(took, 50);
  EXPECT_LT(took, 5000);
}

// A pause of the engine, taken by whichever comes first of a receive, a
// wait and a wait until an instant: with a message queued each ends only
// once the pause is over, and the next one after it is not held.
TEST_F(EngineQueueWait, APauseHoldsTheNextReceiveOrWait) {
  const auto receive = [] {
    ruk_msg* m = nullptr;
    EXPECT_EQ(ruk_msg_recv(&m), 0);
    ruk_msg_free(m);
    send_one();
  };
  const auto wait = [] { EXPECT_EQ(ruk_queue_wait(0), 1); };
  const auto wait_until = [] {
    timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    EXPECT_EQ(ruk_queue_wait_until(now), 1);
  };
  const std::function<void()> takers[] = {receive, wait, wait_until};
  send_one();
  for (size_t i = 0; i < 3; ++i) {
    int64_t t0 = boot_ms();
    ruk_queue_pause(120);
    takers[i]();
    EXPECT_GE(boot_ms() - t0, 120) << i;
    t0 = boot_ms();
    takers[i]();
    EXPECT_LT(boot_ms() - t0, 60) << i << ": the next one is not held";
  }
}

// A send racing the start of the wait, at many offsets: none is lost. A lost
// one leaves the wait to run to its limit, which then finds the message.
TEST_F(EngineQueueWait, NoWakeUpLostWhenASendRacesTheWaitsStart) {
  constexpr int kRounds = 2000;
  std::atomic<int> go{0};
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    std::minstd_rand rng(37);
    for (int round = 1; round <= kRounds; ++round) {
      while (go.load() < round) {
        if (stop.load()) return;
        std::this_thread::yield();
      }
      for (volatile unsigned spin = rng() % 4000; spin > 0; --spin) {
      }
      send_one();
    }
  });
  int lost = 0, rounds = 0;
  while (rounds < kRounds && lost == 0) {
    go = ++rounds;
    const int64_t t0 = boot_ms();
    if (ruk_queue_wait(2000) != 1 || boot_ms() - t0 >= 1500) ++lost;
    drain_engine_queue();
  }
  stop = true;
  sender.join();
  EXPECT_EQ(lost, 0) << "in round " << rounds;
}

}  // namespace
