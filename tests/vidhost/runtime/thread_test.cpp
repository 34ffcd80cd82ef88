/*
 * Exercises the Thread class and the wait objects with real threads and short real delays. Thread
 * subclasses count their loops or runs in atomics that the test polls, which shows starting,
 * stopping and restarting. The wait objects are told apart by what a signal sent with nobody
 * waiting leaves behind: one wake-up, a counted unit or nothing.
 */
#include "runtime/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/wait_objects.h"

using namespace TlxTl;

namespace {

class CountingThread : public Thread {
 public:
  CountingThread() : Thread("CountingThread") {}
  // The wait belongs in this destructor: run() uses loops, which is destroyed before the base
  // class destructor begins.
  ~CountingThread() override { waitForStop(30000); }
  std::atomic<int> loops{0};

 protected:
  void run() override {
    // The loop ends only on a stop request, so waitForStop() has to make that request as well as
    // wait.
    while (!isStopPending()) {
      ++loops;
      sleepMs(1);
    }
  }
};

class OnceThread : public Thread {
 public:
  OnceThread() : Thread("OnceThread") {}
  ~OnceThread() override { waitForStop(30000); }
  std::atomic<int> runs{0};

 protected:
  void run() override { ++runs; }
};

int64_t msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
      .count();
}

}  // namespace

TEST(Thread, StartStopRestart) {
  CountingThread t;
  t.waitForStop(30000);  // never started: returns at once
  EXPECT_FALSE(t.isRunning());
  t.start(0, true);
  EXPECT_TRUE(t.isRunning());
  while (t.loops.load() < 3) sleepMs(1);
  // A completed stop also clears the pending flag, while the thread id stays readable afterwards.
  t.waitForStop(30000);
  EXPECT_FALSE(t.isRunning());
  EXPECT_FALSE(t.isStopPending());
  EXPECT_NE(t.getThreadId(), 0u);

  OnceThread o;
  o.startIfNotStarted();
  while (o.isRunning()) sleepMs(1);
  // The first run ended by itself, without waitForStop(). The object must then count as not
  // started, so this call runs it a second time.
  o.startIfNotStarted();
  while (o.isRunning()) sleepMs(1);
  EXPECT_EQ(o.runs.load(), 2);
}

TEST(Thread, SleepAndPriority) {
  auto t0 = std::chrono::steady_clock::now();
  sleepMs(30);
  // Elapsed time is cut to whole milliseconds, hence the tolerance of one.
  EXPECT_GE(msSince(t0), 29);
  EXPECT_GE(getThreadPriority(), 0);
  setCurrentThreadPriority(getThreadPriority());  // refusals are ignored
  struct timespec a = absoluteDeadline(1500);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The nanosecond part may be negative and still come out right: 2 s apart with -500000000 ns
  // gives 2000 - 500 = 1500 ms.
  int64_t diffMs = (int64_t(a.tv_sec) - now.tv_sec) * 1000 + (a.tv_nsec - now.tv_nsec) / 1000000;
  EXPECT_NEAR(diffMs, 1500, 50);
  EXPECT_LT(a.tv_nsec, 1000000000L);
}

TEST(Monitor, NotifyRememberedOnce) {
  Monitor m;
  m.notify();
  m.notify();
  auto t0 = std::chrono::steady_clock::now();
  m.wait();  // remembered
  EXPECT_LT(msSince(t0), 1000);
  EXPECT_FALSE(m.timedWait(20));  // only one was remembered
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    m.wait();
    woke = true;
  });
  while (!woke) {
    // Notifying in a loop makes the test independent of whether the waiter has already reached
    // wait().
    m.notify();
    sleepMs(1);
  }
  waiter.join();
}

TEST(Semaphore, CountsUnits) {
  Semaphore s;
  s.post();
  s.post();
  // Unlike the monitor above, both posts count, so two waits pass and only the third times out.
  s.wait();
  s.wait();
  EXPECT_FALSE(s.timedWait(20));
  std::thread poster([&] {
    sleepMs(10);
    s.post();
  });
  EXPECT_TRUE(s.timedWait(5000));
  poster.join();
}

TEST(Event, SignalRememberedOnce) {
  Event e;
  e.signal();
  e.signal();
  e.wait();  // returns at once
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    e.wait();
    woke = true;
  });
  while (!woke) {
    e.signal();
    sleepMs(1);
  }
  waiter.join();
  ConditionSimple c;
  // This type keeps no memory of a signal, so the wait that follows must time out.
  c.signal();  // lost
  EXPECT_FALSE(c.timedWait(10));
}

TEST(ObservedThread, ReportsToObserver) {
  struct Obs : ThreadObserver {
    std::atomic<int> kind{0};
    void onThreadStarted(int32_t k, const char*) override { kind = k; }
  } obs;
  struct Body : ObservedThread {
    Body() : ObservedThread("observed", 7) {}
    void run() override {}
  };
  setThreadObserver(&obs);
  {
    Body b;
    b.start(0, false);
    while (b.isRunning()) sleepMs(1);
  }
  // The observer is a local variable, so it must be unregistered before the test returns.
  setThreadObserver(nullptr);
  EXPECT_EQ(obs.kind.load(), 7);
}
