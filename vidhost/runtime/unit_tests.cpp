#include "runtime/unit_tests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/console.h"
#include "runtime/file.h"
#include "runtime/global_stats.h"
#include "runtime/lock.h"
#include "runtime/logging.h"
#include "runtime/ordered_map.h"
#include "runtime/shared_pointer.h"

namespace TlxTl {

namespace {

using Registry = OrderedMap<ByteString, SharedPointer<UnitTest>>;

Registry& registry() {
  static Registry r;
  return r;
}

struct FrameworkState {
  RecursiveMutex mutex;
  File* results = nullptr;
  std::atomic<int32_t> failureCount{0};
  std::atomic<bool> abortOnFailure{false};
  char buffer[4096];
  ~FrameworkState() { delete results; }
};

FrameworkState& state() {
  static FrameworkState s;
  return s;
}

void appendEngineering(TextBuffer& t, double x) {
  if (x == UnitTests::kNoBound) t.append("-");
  else t.appendFloat(2, 4, static_cast<double>(static_cast<float>(x)));
}

}  // namespace

void UnitTests::registerTest(UnitTest* test) {
  if (!test) return;
  Registry& r = registry();
  if (r.find(test->name())) {
    delete test;
    return;
  }
  r.insertOrFind(test->name()) = SharedPointer<UnitTest>(test);
}

void UnitTests::runAll(bool abortOnFailure) {
  state().abortOnFailure = abortOnFailure;
  Registry& r = registry();
  for (auto* n = r.first(); n; n = r.next(n)) {
    SharedPointer<UnitTest> keep(n->value);
    runOne(keep.get());
  }
}

bool UnitTests::runTest(bool abortOnFailure, const char* name) {
  state().abortOnFailure = abortOnFailure;
  auto* n = registry().find(ByteString(name));
  if (!n) return false;
  SharedPointer<UnitTest> keep(n->value);
  runOne(keep.get());
  return true;
}

void UnitTests::runTestCommand(bool abortOnFailure, const char* name) {
  if (runTest(abortOnFailure, name)) return;
  consoleErr().append("Unittest '").append(name ? name : "").append("' not found!").append("\n");
  listTests(*consoleOut().output());
}

void UnitTests::listTests(OutputStream& out) {
  TextBuffer t(4096);
  t.append("\nListing all unit-tests (type unittest <name> to run one):");
  Registry& r = registry();
  for (auto* n = r.first(); n; n = r.next(n)) t.append("\n").append(n->key);
  if (t.length()) out.write(t.contents(), t.length());
  out.flush();
}

int32_t UnitTests::failureCount() { return state().failureCount.load(); }

void UnitTests::runOne(UnitTest* test) {
  FrameworkState& s = state();
  s.failureCount = 0;
  writeResultLineF("Running test: %s", test->name().c_str());
  Stopwatch watch;
  test->run();
  float seconds = static_cast<float>(watch.elapsedMs()) / 1000.0f;
  bool passed = s.failureCount.load() == 0;
  writeResultLineF(passed ? "PASS, %s, %.2f" : "FAIL, %s, %.2f", test->name().c_str(),
                   static_cast<double>(seconds));
  consoleOut().append("Test '").append(test->name()).append("' ");
  consoleOut().append(passed ? "PASSED" : "FAILED").append(", duration ");
  consoleOut().appendDouble(seconds).append("s.").append("\n");
}

void UnitTests::check(bool passed, const char* text, const char* detail1, const char* detail2) {
  if (!passed) {
    TextBuffer t(256);
    t.append("FAIL, ").append(text ? text : "");
    if (detail1) t.append(" ").append(detail1);
    if (detail2) t.append(" ").append(detail2);
    writeResultLine(t.str().c_str());
  }
  reportFailedAssert(passed, text, detail1, detail2);
}

void UnitTests::reportFailedAssert(bool passed, const char* message, const char* detail1,
                                   const char* detail2) {
  if (passed) return;
  FrameworkState& s = state();
  s.failureCount.fetch_add(1);
  auto nonEmpty = [](const char* p) { return p && *p; };
  TextBuffer t(512);
  t.append("T#").appendUInt64(currentThreadId());
  if (nonEmpty(message) || nonEmpty(detail1) || nonEmpty(detail2)) {
    t.append(" - Unit test failed assert with message: '").append(message ? message : "");
    if (nonEmpty(detail1)) t.append(", ").append(detail1);
    if (nonEmpty(detail2)) t.append(", ").append(detail2);
    t.append("'.");
  } else {
    t.append(" - Unit test failed assert.");
  }
  consoleErr().append(t).append("\n");
  if (s.abortOnFailure.load()) {
    s.mutex.lock();
    abort();
  }
}

void UnitTests::checkRangeV(bool recordAlways, bool inclusive, double value, double lower,
                            double upper, const char* format, va_list args) {
  FrameworkState& s = state();
  Lock l(&s.mutex, 1, "");
  vsnprintf(s.buffer, sizeof s.buffer, format ? format : "", args);
  bool hasLower = lower != kNoBound, hasUpper = upper != kNoBound;
  bool failed = (hasLower && value < lower) || (hasUpper && value > upper);
  if (!inclusive && ((hasLower && value == lower) || (hasUpper && value == upper))) failed = true;
  TextBuffer t(4096 + 128);
  t.append(failed ? "FAIL" : "PASS").append(", ").append(s.buffer).append(", ");
  appendEngineering(t, value);
  t.append(", ").append(inclusive ? "[" : "(");
  appendEngineering(t, lower);
  t.append(",");
  appendEngineering(t, upper);
  t.append(inclusive ? "]" : ")");
  ByteString record = t.str();
  if (recordAlways || failed) writeResultLine(record.c_str());
  reportFailedAssert(!failed, "Assert failed!!!: ", record.c_str(), "");
}

void UnitTests::checkRange(bool recordAlways, bool inclusive, double value, double lower,
                           double upper, const char* format, ...) {
  va_list a;
  va_start(a, format);
  checkRangeV(recordAlways, inclusive, value, lower, upper, format, a);
  va_end(a);
}

#define TLX_RANGE_ENTRY(fn, inclusive, lowerExpr, upperExpr)                             \
  void UnitTests::fn(bool recordAlways, double value, double limit, const char* format, ...) { \
    va_list a;                                                                              \
    va_start(a, format);                                                                    \
    checkRangeV(recordAlways, inclusive, value, lowerExpr, upperExpr, format, a);           \
    va_end(a);                                                                              \
  }
TLX_RANGE_ENTRY(checkGreater, false, limit, kNoBound)
TLX_RANGE_ENTRY(checkLess, false, kNoBound, limit)
TLX_RANGE_ENTRY(checkEqual, true, limit, limit)
TLX_RANGE_ENTRY(checkAtLeast, true, limit, kNoBound)
TLX_RANGE_ENTRY(checkAtMost, true, kNoBound, limit)
#undef TLX_RANGE_ENTRY

void UnitTests::checkBetween(bool recordAlways, double value, double lower, double upper,
                             const char* format, ...) {
  va_list a;
  va_start(a, format);
  checkRangeV(recordAlways, true, value, lower, upper, format, a);
  va_end(a);
}

void UnitTests::writeResultLine(const char* text) {
  FrameworkState& s = state();
  MutexGuard g(&s.mutex);
  if (!s.results) {
    File* f = new File();
    if (!f->openForWrite("unitTestResults.txt", false, true, false)) {
      delete f;
      return;
    }
    s.results = f;
    TextBuffer header(256);
    Logging::writeRecordPrefix(header);
    header.append("UnitTest run begun").append(" ...\n");
    f->write(header.contents(), header.length());
  }
  s.results->write(text ? text : "", static_cast<uint32_t>(std::strlen(text ? text : "")));
  s.results->write("\n", 1);
  s.results->flush();
}

void UnitTests::writeResultLineF(const char* format, ...) {
  FrameworkState& s = state();
  char line[4096];
  va_list a;
  va_start(a, format);
  vsnprintf(line, sizeof line, format, a);
  va_end(a);
  (void)s;
  writeResultLine(line);
}

void UnitTests::closeResultsFile() {
  FrameworkState& s = state();
  MutexGuard g(&s.mutex);
  delete s.results;
  s.results = nullptr;
}

}  // namespace TlxTl
