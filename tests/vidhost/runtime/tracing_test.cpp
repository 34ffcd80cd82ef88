/*
 * Checks the tracing scopes, which log entry and completion of a function and add elapsed time to
 * TimingRecord objects, and the dump that lists those records. A fake clock moves only when
 * advanceMs() is called, so durations are exact. Log text goes to a string, and the counters in
 * the records are checked beside it. The clock source, the log stream and the enabled flag are
 * global, so each test has to put back what it changes.
 */
#include "runtime/tracing.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/clock.h"
#include "runtime/global_stats.h"
#include "runtime/logging.h"
#include "test_support.h"

using namespace TlxTl;

namespace {

// Time in microseconds; advanceMs() therefore multiplies by 1000.
int64_t g_nowUs = 0;
int64_t fakeClock() { return g_nowUs; }

class CaptureOutput : public OutputStream {
 public:
  explicit CaptureOutput(std::string* t) : t_(t) {}
  uint32_t write(const void* d, uint32_t n) override {
    t_->append(static_cast<const char*>(d), n);
    return n;
  }

 private:
  std::string* t_;
};

// Logging into a string with a settable clock for the scope of a test.
struct TracingFixture : ::testing::Test {
  std::string log;
  void SetUp() override {
    Logging::setLogStream(new CaptureOutput(&log), false, 7);
    g_nowUs = 1000000000;
    setClockSourceForTesting(&fakeClock);
  }
  void TearDown() override {
    // Later tests in the same program need a clock that moves by itself.
    setClockSourceForTesting(nullptr);
    Logging::setLogStream(new TlxTlTest::NullOutput(), false, 0);
  }
  void advanceMs(int ms) { g_nowUs += int64_t(ms) * 1000; }
};

}  // namespace

TEST_F(TracingFixture, FunctionScopeLinesAndTimes) {
  static TimingRecord method("traced", 1);
  static TimingRecord end("traced", "end", 0);
  static TimingRecord step("traced", "step", 0);
  {
    // The step takes 5 ms, which doesn't exceed the 5 ms limit. The end record covers only the 6
    // ms since that checkpoint, while the method record covers the whole 11 ms, so these two count
    // as bottlenecks.
    LoggerWithTracingAndTiming scope(&method, &end, "traced", 7);
    advanceMs(5);
    scope.checkpoint(&step, "step");  // exactly 5 ms: no bottleneck
    advanceMs(6);
  }  // no complete(): the destructor completes
  EXPECT_NE(log.find("I fnlog: traced(7) - entering ..."), std::string::npos);
  EXPECT_NE(log.find("I fnlog: traced() - complete\n"), std::string::npos);
  EXPECT_NE(log.find("W fnlog: traced() took 11ms to complete!"), std::string::npos);
  EXPECT_NE(log.find("Time taken for 'traced - end' was 6 ms!"), std::string::npos);
  EXPECT_EQ(log.find("'traced - step'"), std::string::npos);
  EXPECT_EQ(method.calls, 1u);
  EXPECT_EQ(method.totalMs, 11u);
  EXPECT_EQ(method.bottlenecks, 1u);
  EXPECT_EQ(step.calls, 1u);
  EXPECT_EQ(step.bottlenecks, 0u);
  EXPECT_EQ(end.bottlenecks, 1u);
  DebugValue* total = GlobalStats::instance()->find("Bottlenecks - total #");
  ASSERT_NE(total, nullptr);
  // The counter is shared by the process and other scopes may have raised it, so only a lower
  // bound can be checked.
  EXPECT_GE(total->getLast(), 1);

  {
    LoggerWithTracingAndTiming scope(&method, &end, "traced", true ? "arg" : "");
    // Completing by hand puts the return value in the log line, which the destructor has no way to
    // know.
    scope.complete(true);
  }
  EXPECT_NE(log.find("fnlog: traced(arg) - entering ..."), std::string::npos);
  EXPECT_NE(log.find("fnlog: traced() - complete, returning true"), std::string::npos);
}

TEST_F(TracingFixture, LocatorAndDump) {
  static TimingRecord overall("locator", 1);
  static TimingRecord first("dup", 0);
  static TimingRecord second("dup", 0);  // same name: listed instead of first
  second.calls = 4;
  second.totalMs = 10;
  // The name is a temporary that is gone after this statement, yet the dump must still print it in
  // full.
  static TimingRecord longName(std::string(60, 'n').c_str(), 1);
  {
    BottleneckLocator loc("locator", &overall, nullptr, 20);
    advanceMs(10);
    loc.checkpoint(&first, "cp");  // below its threshold of 20
  }
  // The record passed by pointer is still updated, although the dump shows the later record of the
  // same name.
  EXPECT_EQ(first.calls, 1u);
  EXPECT_EQ(first.bottlenecks, 0u);
  EXPECT_EQ(overall.bottlenecks, 1u);  // the overall record uses the fixed 5 ms
  LoggerWithTracingAndTiming::DumpMethodTimes();
  EXPECT_NE(log.find("Dumping method times:"), std::string::npos);
  // Names are padded to 56 columns: "dup" plus 53 spaces, "locator()" plus 47. The 60-letter name
  // is longer and is followed directly by its text. The average is 10 ms / 4 calls = 2.5.
  EXPECT_NE(log.find("dup" + std::string(53, ' ') +
                     " called 4 times, total time taken: 10ms (av. 2.5000ms), 0 bottlenecks (>5ms)"),
            std::string::npos);
  EXPECT_NE(log.find(std::string(60, 'n') + "() called 0 times"), std::string::npos);
  EXPECT_NE(log.find("locator()" + std::string(47, ' ') + " called 1 times"), std::string::npos);
}

TEST(Tracing, DisabledLoggingRecordsNoCheckpoints) {
  Logging::setLogStream(new TlxTlTest::NullOutput(), false, 0);
  Logging::enabled.store(false);
  static TimingRecord rec("disabled", 0);
  int64_t sw = 0;
  BottleneckLocator::DoCheckpoint("scope", &sw, &rec, 5, "cp");
  EXPECT_EQ(rec.calls, 0u);
  // The stopwatch stays untouched too, so a checkpoint with logging off has no effect on either
  // argument.
  EXPECT_EQ(sw, 0);
  // The flag is global; left off, it would silence logging for whatever runs next.
  Logging::enabled.store(true);
  EXPECT_GT(currentTimeMsRounded(), 0u);
}
