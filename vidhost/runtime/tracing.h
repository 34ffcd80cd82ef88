// Function tracing ("fnlog:" lines), timing records and the bottleneck
// locator, with the method-times and checkpoint-times registries.
#pragma once

#include <cstdint>

#include "runtime/byte_string.h"

namespace TlxTl {

// TimingRecord: calls, total milliseconds and bottlenecks of one traced
// site; registered by name (the registry keeps only its address, so the
// record must outlive the process' last dump - a function-local static).
struct TimingRecord {
  TimingRecord(const char* first, const char* second, int isMethod);
  TimingRecord(const char* name, int isMethod);
  uint32_t calls = 0;
  uint32_t totalMs = 0;
  uint32_t bottlenecks = 0;
};

// BottleneckLocator: a timing scope with named checkpoints.
class BottleneckLocator {
 public:
  BottleneckLocator(const char* name, TimingRecord* overall, TimingRecord* end,
                    int32_t thresholdMs = 5);
  ~BottleneckLocator();
  void checkpoint(TimingRecord* record, const char* checkpointName);
  // Times the span since the stopwatch into record and warns above the
  // threshold; only while logging is enabled.
  static void DoCheckpoint(const char* scopeName, int64_t* stopwatchUs, TimingRecord* record,
                           int32_t thresholdMs, const char* checkpointName);

 private:
  int32_t thresholdMs_;
  TimingRecord* overall_;
  TimingRecord* end_;
  int64_t checkpointUs_;
  int64_t startUs_;
  const char* name_;
};

// LoggerWithTracingAndTiming: traces entry and completion of a function and
// times it into its method record.
class LoggerWithTracingAndTiming {
 public:
  LoggerWithTracingAndTiming(TimingRecord* method, TimingRecord* end, const char* function);
  LoggerWithTracingAndTiming(TimingRecord* method, TimingRecord* end, const char* function,
                             const char* argument);
  LoggerWithTracingAndTiming(TimingRecord* method, TimingRecord* end, const char* function,
                             double argument);
  LoggerWithTracingAndTiming(TimingRecord* method, TimingRecord* end, const char* function,
                             uint32_t argument);
  LoggerWithTracingAndTiming(TimingRecord* method, TimingRecord* end, const char* function,
                             int32_t argument);
  ~LoggerWithTracingAndTiming();
  void complete();
  void complete(int32_t result);
  void complete(bool result);
  void checkpoint(TimingRecord* record, const char* checkpointName);
  // Writes both registries to the log.
  static void DumpMethodTimes();

 private:
  void begin(TimingRecord* method, TimingRecord* end, const char* function);
  int64_t checkpointUs_;
  bool completed_ = false;
  int64_t startUs_;
  TimingRecord* method_;
  TimingRecord* end_;
  const char* function_;
};

// Seconds * 1000 + rounded milliseconds of the wall clock.
uint32_t currentTimeMsRounded();

}  // namespace TlxTl
