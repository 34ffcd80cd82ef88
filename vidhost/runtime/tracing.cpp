#include "runtime/tracing.h"

#include <sys/time.h>

#include "runtime/clock.h"
#include "runtime/global_stats.h"
#include "runtime/lock.h"
#include "runtime/logging.h"
#include "runtime/ordered_map.h"

namespace TlxTl {

namespace {

using Registry = OrderedMap<ByteString, TimingRecord*>;

RecursiveMutex& tracingMutex() {
  static RecursiveMutex* m = new RecursiveMutex();
  return *m;
}
Registry& methodTimes() {
  static Registry r;
  return r;
}
Registry& checkpointTimes() {
  static Registry r;
  return r;
}

LazyCounter g_bottleneckCount("Bottlenecks - total #");
LazyCounter g_bottleneckMs("Bottlenecks - total ms");

void registerRecord(TimingRecord* r, const ByteString& name, int isMethod) {
  Lock l(&tracingMutex(), 1, "");
  (isMethod ? methodTimes() : checkpointTimes()).insertOrFind(name) = r;
}

void dumpRegistry(Registry& r, const char* suffix) {
  for (auto* n = r.first(); n; n = r.next(n)) {
    const TimingRecord* t = n->value;
    const char* name = n->key.c_str();
    float average = t->calls ? static_cast<float>(t->totalMs) / static_cast<float>(t->calls) : 0;
    int width = 56 - static_cast<int>(n->key.textLength());
    if (width < 0) width = 0;  // long names: the suffix follows directly
    TLX_LOG_INFO("%s%-*s called %d times, total time taken: %dms (av. %.4fms), %d bottlenecks (>%dms)",
                 name, width, suffix, static_cast<int>(t->calls), static_cast<int>(t->totalMs),
                 static_cast<double>(average), static_cast<int>(t->bottlenecks), 5);
  }
}

int64_t nowUs() { return LinuxTimerPolicy::GetCurrentTimeInOwnUnits(); }

uint32_t elapsedMs(int64_t startUs) {
  return static_cast<uint32_t>(static_cast<uint64_t>(nowUs() - startUs) / 1000u);
}

}  // namespace

TimingRecord::TimingRecord(const char* first, const char* second, int isMethod) {
  TextBuffer name(4096);
  name.append(first).append(" - ").append(second);
  registerRecord(this, name.str(), isMethod);
}

TimingRecord::TimingRecord(const char* name, int isMethod) {
  registerRecord(this, ByteString(name), isMethod);
}

void BottleneckLocator::DoCheckpoint(const char* scopeName, int64_t* stopwatchUs,
                                     TimingRecord* record, int32_t thresholdMs,
                                     const char* checkpointName) {
  if (!Logging::isEnabled() || !scopeName || !record || !checkpointName) return;
  int64_t now = nowUs();
  int32_t e = static_cast<int32_t>((now - *stopwatchUs) / 1000);
  *stopwatchUs = now;
  record->calls += 1;
  record->totalMs += static_cast<uint32_t>(e);
  if (e <= thresholdMs) return;
  TLX_LOG_WARN("BottleneckLocator::DoCheckpoint() - Time taken for '%s - %s' was %d ms!", scopeName,
               checkpointName, e);
  g_bottleneckCount.add(1);
  g_bottleneckMs.add(e);
  record->bottlenecks += 1;
}

BottleneckLocator::BottleneckLocator(const char* name, TimingRecord* overall, TimingRecord* end,
                                     int32_t thresholdMs)
    : thresholdMs_(thresholdMs), overall_(overall), end_(end), name_(name) {
  checkpointUs_ = startUs_ = nowUs();
}

BottleneckLocator::~BottleneckLocator() {
  DoCheckpoint(name_, &checkpointUs_, end_, thresholdMs_, "end");
  uint32_t e = elapsedMs(startUs_);
  if (!overall_) return;
  overall_->calls += 1;
  overall_->totalMs += e;
  if (e > 5) overall_->bottlenecks += 1;
}

void BottleneckLocator::checkpoint(TimingRecord* record, const char* checkpointName) {
  DoCheckpoint(name_, &checkpointUs_, record, thresholdMs_, checkpointName);
}

void LoggerWithTracingAndTiming::begin(TimingRecord* method, TimingRecord* end,
                                       const char* function) {
  method_ = method;
  end_ = end;
  function_ = function ? function : "";
  checkpointUs_ = startUs_ = nowUs();
}

LoggerWithTracingAndTiming::LoggerWithTracingAndTiming(TimingRecord* m, TimingRecord* e,
                                                       const char* f) {
  begin(m, e, f);
  TLX_LOG_INFO("fnlog: %s() - entering ...", function_);
}
LoggerWithTracingAndTiming::LoggerWithTracingAndTiming(TimingRecord* m, TimingRecord* e,
                                                       const char* f, const char* a) {
  begin(m, e, f);
  TLX_LOG_INFO("fnlog: %s(%s) - entering ...", function_, a ? a : "");
}
LoggerWithTracingAndTiming::LoggerWithTracingAndTiming(TimingRecord* m, TimingRecord* e,
                                                       const char* f, double a) {
  begin(m, e, f);
  TLX_LOG_INFO("fnlog: %s(%f) - entering ...", function_, a);
}
LoggerWithTracingAndTiming::LoggerWithTracingAndTiming(TimingRecord* m, TimingRecord* e,
                                                       const char* f, uint32_t a) {
  begin(m, e, f);
  TLX_LOG_INFO("fnlog: %s(%u) - entering ...", function_, a);
}
LoggerWithTracingAndTiming::LoggerWithTracingAndTiming(TimingRecord* m, TimingRecord* e,
                                                       const char* f, int32_t a) {
  begin(m, e, f);
  TLX_LOG_INFO("fnlog: %s(%d) - entering ...", function_, a);
}

void LoggerWithTracingAndTiming::complete() {
  completed_ = true;
  TLX_LOG_INFO("fnlog: %s() - complete", function_);
}
void LoggerWithTracingAndTiming::complete(int32_t result) {
  completed_ = true;
  TLX_LOG_INFO("fnlog: %s() - complete, returning %d", function_, result);
}
void LoggerWithTracingAndTiming::complete(bool result) {
  completed_ = true;
  TLX_LOG_INFO("fnlog: %s() - complete, returning %s", function_, result ? "true" : "false");
}

void LoggerWithTracingAndTiming::checkpoint(TimingRecord* record, const char* checkpointName) {
  BottleneckLocator::DoCheckpoint(function_, &checkpointUs_, record, 5, checkpointName);
}

LoggerWithTracingAndTiming::~LoggerWithTracingAndTiming() {
  if (!completed_) complete();
  BottleneckLocator::DoCheckpoint(function_, &checkpointUs_, end_, 5, "end");
  uint32_t e = elapsedMs(startUs_);
  if (!method_) return;
  method_->calls += 1;
  method_->totalMs += e;
  if (e > 5) {
    TLX_LOG_WARN("fnlog: %s() took %dms to complete!", function_, static_cast<int>(e));
    method_->bottlenecks += 1;
  }
}

void LoggerWithTracingAndTiming::DumpMethodTimes() {
  Lock l(&tracingMutex(), 1, "");
  TLX_LOG_INFO("LoggerWithTracingAndTiming::DumpMethodTimes - Dumping method times:");
  dumpRegistry(methodTimes(), "()");
  TLX_LOG_INFO("LoggerWithTracingAndTiming::DumpMethodTimes - Dumping checkpoint times:");
  dumpRegistry(checkpointTimes(), "");
}

uint32_t currentTimeMsRounded() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000 + (tv.tv_usec + 500) / 1000);
}

}  // namespace TlxTl
