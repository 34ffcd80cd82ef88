#include "host/avhost_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>

namespace {

// Waits on a condition until told to stop; the pattern the wrappers serve.
struct Waiter : avhost::Thread {
  explicit Waiter(avhost::Condition& c, bool detached = false, int stack = 0)
      : avhost::Thread(detached, stack), cond(c) {}
  void Run() override {
    pthread_attr_t a;
    if (pthread_getattr_np(pthread_self(), &a) == 0) {
      size_t s = 0;
      pthread_attr_getstacksize(&a, &s);
      stack = s;
      pthread_attr_destroy(&a);
    }
    avhost::Lock l(cond.Mutex());
    while (!go) cond.Wait(cond.Mutex(), -1);
    ran = true;
  }
  avhost::Condition& cond;
  bool go = false;
  std::atomic<bool> ran{false};
  size_t stack = 0;
};

}  // namespace

TEST(AvhostCondition, TimedWaitTimesOutAndSignalWakes) {
  avhost::Condition c;
  {
    avhost::Lock l(c.Mutex());
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.Wait(c.Mutex(), 30));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
  }
  Waiter w(c, false, 256 * 1024);
  w.Start();
  {
    avhost::Lock l(c.Mutex());
    w.go = true;
  }
  c.Signal();
  w.Join();
  EXPECT_TRUE(w.ran);
  EXPECT_FALSE(w.IsRunning());
  EXPECT_TRUE(w.StopRequested());
  EXPECT_GE(w.stack, 256u * 1024);
  w.Join();  // a second join does nothing
}

TEST(AvhostThread, DetachedThreadRunsWithoutJoin) {
  avhost::Condition c;
  Waiter w(c, true);
  w.Start();
  {
    avhost::Lock l(c.Mutex());
    w.go = true;
  }
  c.Signal();
  for (int i = 0; i < 500 && w.IsRunning(); ++i) Kel::SleepMs(2);
  EXPECT_TRUE(w.ran);
  EXPECT_FALSE(w.IsRunning());
  w.Join();  // returns at once: nothing to join
}
