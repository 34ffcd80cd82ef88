// The library's own unit-test framework: a registry of named tests, runs
// with progress on the console and result lines in "unitTestResults.txt".
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runtime/byte_string.h"
#include "runtime/stream.h"

namespace TlxTl {

// UnitTest: one registered test; run() performs the checks.
class UnitTest {
 public:
  explicit UnitTest(const char* name) : name_(name) {}
  virtual ~UnitTest() = default;
  virtual void run() = 0;
  const ByteString& name() const { return name_; }

 private:
  ByteString name_;
};

// UnitTests: the framework's static interface. Registration and runs belong
// to one controlling thread; checks may come from test worker threads.
class UnitTests {
 public:
  static constexpr double kNoBound = 9999912345.0;

  // Registers test (ownership passes); a second test of the same name is
  // deleted and the first kept.
  static void registerTest(UnitTest* test);
  static void registerSelfTests();
  // Shared-pointer stress: one "SharedPointerReset" thread points the
  // process-wide shared pointer at a new 4096-byte block resetIterations
  // times while two "SharedPointerCopy" threads copy it copyIterations times
  // each; progress "r<i>" / "c<i>" and the time go to consoleOut. Minutes of
  // work at the default counts, so no registered test runs it.
  static void runSharedPointerStress(uint32_t resetIterations = 1048575,
                                     uint32_t copyIterations = 83886079);
  static void runAll(bool abortOnFailure);
  // False when no test has that name.
  static bool runTest(bool abortOnFailure, const char* name);
  // runTest, else the not-found message and the list.
  static void runTestCommand(bool abortOnFailure, const char* name);
  static void listTests(OutputStream& out);

  static void check(bool passed, const char* text, const char* detail1 = nullptr,
                    const char* detail2 = nullptr);
  static void reportFailedAssert(bool passed, const char* message, const char* detail1,
                                 const char* detail2);
  static void checkRange(bool recordAlways, bool inclusive, double value, double lower,
                         double upper, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  static void checkGreater(bool recordAlways, double value, double limit, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  static void checkLess(bool recordAlways, double value, double limit, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  static void checkEqual(bool recordAlways, double value, double expected, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  static void checkAtLeast(bool recordAlways, double value, double limit, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  static void checkAtMost(bool recordAlways, double value, double limit, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  static void checkBetween(bool recordAlways, double value, double lower, double upper,
                           const char* format, ...) __attribute__((format(printf, 5, 6)));

  static void writeResultLine(const char* text);
  static void writeResultLineF(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // Failed checks of the current test.
  static int32_t failureCount();
  // Closes the results file (the next line reopens it in the working folder).
  static void closeResultsFile();

 private:
  static void runOne(UnitTest* test);
  static void checkRangeV(bool recordAlways, bool inclusive, double value, double lower,
                          double upper, const char* format, va_list args);
};

}  // namespace TlxTl
