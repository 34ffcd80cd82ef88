#include "runtime/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/global_stats.h"

using namespace TlxTl;

namespace {

// Scripted clock: each read returns the next value (microseconds).
std::vector<int64_t> g_script;
size_t g_next = 0;
int64_t scriptedClock() {
  return g_next < g_script.size() ? g_script[g_next++] : (g_script.empty() ? 0 : g_script.back());
}

int64_t counter(const char* name) {
  DebugValue* v = GlobalStats::instance()->find(name);
  return v ? static_cast<int64_t>(v->getLast()) : 0;
}

const char* const kBands[] = {
    "Lock - waited >5ms for a mutex",   "Lock - waited >10ms for a mutex",
    "Lock - waited >20ms for a mutex",  "Lock - waited >100ms for a mutex",
    "Lock - held mutex for >100ms",     "Lock - held mutex for >500ms",
    "Lock - held mutex for >2000ms",
};

struct Snapshot {
  int64_t v[7];
  int64_t locks, waited;
  Snapshot() {
    for (int i = 0; i < 7; ++i) v[i] = counter(kBands[i]);
    locks = counter("Lock - # mutex locks");
    waited = counter("Lock - time spent waiting for locks (ms)");
  }
};

// Runs one acquire/release with the given wait and hold (from the start of
// acquire) and returns which band counters moved.
std::vector<int> bandsHit(uint32_t waitMs, uint32_t holdMs, int64_t base = 1000000000) {
  Snapshot before;
  g_script = {base, base, base + int64_t(waitMs) * 1000, base + int64_t(holdMs) * 1000};
  g_next = 0;
  RecursiveMutex m;
  setClockSourceForTesting(&scriptedClock);
  {
    Lock l(&m, 1, "test");
  }
  setClockSourceForTesting(nullptr);
  EXPECT_EQ(g_next, 4u);
  Snapshot after;
  EXPECT_EQ(after.locks - before.locks, 1);
  EXPECT_EQ(after.waited - before.waited, waitMs);
  std::vector<int> hit;
  for (int i = 0; i < 7; ++i) {
    int64_t d = after.v[i] - before.v[i];
    EXPECT_TRUE(d == 0 || d == 1);
    if (d) hit.push_back(i);
  }
  return hit;
}

}  // namespace

class LockStats : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Lock::createStatistics(); }
};

TEST_F(LockStats, WaitBands) {
  struct Case {
    uint32_t wait;
    std::vector<int> bands;
  } cases[] = {{0, {}},  {5, {}},   {6, {0}},  {10, {0}}, {11, {1}},
               {20, {1}}, {21, {2}}, {100, {2}}, {101, {3, 4}}};
  // A wait of 101 ms also makes the hold (measured from the start) 101 ms.
  for (const auto& c : cases) EXPECT_EQ(bandsHit(c.wait, c.wait), c.bands) << c.wait;
}

TEST_F(LockStats, HoldBands) {
  struct Case {
    uint32_t hold;
    std::vector<int> bands;
  } cases[] = {{100, {}},  {101, {4}},  {500, {4}},
               {501, {5}}, {2000, {5}}, {2001, {6}}};
  for (const auto& c : cases) EXPECT_EQ(bandsHit(0, c.hold), c.bands) << c.hold;
}

TEST_F(LockStats, HoldIncludesWaitAndSurvivesRollover) {
  // Waited 150 ms, then held 10 ms: hold 160 ms.
  EXPECT_EQ(bandsHit(150, 160), (std::vector<int>{3, 4}));
  // Across the 32-bit millisecond rollover the hold stays 50 ms.
  int64_t nearWrap = (int64_t(0xFFFFFFFFu) - 20) * 1000;
  EXPECT_EQ(bandsHit(0, 50, nearWrap), std::vector<int>{});
  EXPECT_EQ(bandsHit(0, 150, nearWrap), std::vector<int>{4});
}

TEST_F(LockStats, NestedAndDeferred) {
  RecursiveMutex m;
  Snapshot before;
  {
    Lock outer(&m, 1, "outer");
    Lock inner(&m, 1, "inner");
    EXPECT_TRUE(inner.isHeld());
  }
  {
    Lock never(&m, 0, "never");
    EXPECT_FALSE(never.isHeld());
  }
  Snapshot after;
  EXPECT_EQ(after.locks - before.locks, 2);
  // The mutex is free again.
  EXPECT_EQ(pthread_mutex_trylock(m.native()), 0);
  m.unlock();
}
