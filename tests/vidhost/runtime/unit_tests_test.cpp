/*
 * Registers small tests of its own with UnitTests, runs them by name and checks the three places
 * results go: the results file, the console output and the console error stream. Quiet captures
 * both console streams for the length of a test, and inTempFolder() makes the results file land in
 * a temporary directory. Registration outlasts a single test, so the names used here carry a
 * prefix of their own.
 */
#include "runtime/unit_tests.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "runtime/console.h"
#include "test_support.h"

using namespace TlxTl;

namespace {

// Runs the body with the working folder in a fresh directory, so the
// results file lands there; returns the results file's text.
template <typename F>
std::string inTempFolder(TlxTlTest::TempDir& dir, F body) {
  // EXPECT is used because ASSERT can't appear in a function that returns a value.
  char old[4096];
  EXPECT_NE(getcwd(old, sizeof old), nullptr);
  EXPECT_EQ(chdir(dir.path().c_str()), 0);
  // A results file still open from an earlier run would keep receiving the lines in its old
  // folder; closing it makes the body open a new one here.
  UnitTests::closeResultsFile();
  body();
  // Closing comes before reading, so that buffered lines have reached the file.
  UnitTests::closeResultsFile();
  EXPECT_EQ(chdir(old), 0);
  return TlxTlTest::readFileText(dir.file("unitTestResults.txt"));
}

class Sink : public OutputStream {
 public:
  std::string text;
  uint32_t write(const void* d, uint32_t n) override {
    text.append(static_cast<const char*>(d), n);
    return n;
  }
};

// The old outputs are saved by the member initializers, which run before the constructor body
// installs the sinks. The destructor restores them before the sinks are destroyed.
struct Quiet {
  Sink out, err;
  OutputStream* po = consoleOut().output();
  OutputStream* pe = consoleErr().output();
  Quiet() {
    consoleOut().setOutput(&out);
    consoleErr().setOutput(&err);
  }
  ~Quiet() {
    consoleOut().setOutput(po);
    consoleErr().setOutput(pe);
  }
};

// Covers strict and inclusive bounds on their edges. The leading flag of the range checks decides
// whether a pass is recorded; a failure is written either way.
class ChecksTest : public UnitTest {
 public:
  explicit ChecksTest(const char* name) : UnitTest(name) {}
  void run() override {
    UnitTests::checkGreater(false, 2, 2, "greater %d", 2);         // fails
    UnitTests::checkEqual(true, 5, 5, "equal");                    // passes, recorded
    UnitTests::checkBetween(true, 10, 1, 10, "between");           // upper bound passes
    UnitTests::checkBetween(false, 1, 1, 10, "quiet");             // passes, no line
    UnitTests::checkLess(true, 3, 2, "less");                      // fails
    UnitTests::check(false, "plain", "d1", nullptr);
    UnitTests::check(true, "never shown");
  }
};

int g_deleted = 0;
class Tracked : public UnitTest {
 public:
  explicit Tracked(const char* name) : UnitTest(name) {}
  ~Tracked() override { ++g_deleted; }
  void run() override { ++runs; }
  int runs = 0;
};

}  // namespace

TEST(UnitTests, RangeChecksAndResultsFile) {
  Quiet q;
  TlxTlTest::TempDir dir;
  UnitTests::registerTest(new ChecksTest("zz_checks"));
  // The result is true although the test fails: it says that the test was found and run, not that
  // it passed.
  std::string results = inTempFolder(dir, [] { EXPECT_TRUE(UnitTests::runTest(false, "zz_checks")); });
  EXPECT_NE(results.find("UnitTest run begun ...\n"), std::string::npos);
  EXPECT_EQ(results.rfind("T#", 0), 0u);
  EXPECT_NE(results.find("\nRunning test: zz_checks\n"), std::string::npos);
  // Round brackets mark an excluded bound, square ones an included bound, and a dash no bound. So
  // 2 fails against (2.000,-).
  EXPECT_NE(results.find("\nFAIL, greater 2, 2.000, (2.000,-)\n"), std::string::npos) << results;
  EXPECT_NE(results.find("\nPASS, equal, 5.000, [5.000,5.000]\n"), std::string::npos);
  EXPECT_NE(results.find("\nPASS, between, 10.00, [1.000,10.00]\n"), std::string::npos);
  EXPECT_EQ(results.find("quiet"), std::string::npos);
  EXPECT_NE(results.find("\nFAIL, less, 3.000, (-,2.000)\n"), std::string::npos);
  EXPECT_NE(results.find("\nFAIL, plain d1\n"), std::string::npos);
  EXPECT_NE(results.find("\nFAIL, zz_checks, "), std::string::npos);
  // Counts the failed checks greater, less and plain; the closing FAIL line for the whole test
  // isn't added.
  EXPECT_EQ(UnitTests::failureCount(), 3);
  EXPECT_NE(q.err.text.find(" - Unit test failed assert with message: 'plain, d1'.\n"),
            std::string::npos);
  EXPECT_NE(q.err.text.find("Assert failed!!!: , FAIL, greater 2"), std::string::npos);
  EXPECT_NE(q.out.text.find("Test 'zz_checks' FAILED, duration "), std::string::npos);
}

TEST(UnitTests, RegistrationListingAndNotFound) {
  Quiet q;
  g_deleted = 0;
  auto* first = new Tracked("zz_tracked");
  UnitTests::registerTest(first);
  // A second test under a name already taken is deleted at once and the first stays registered, so
  // first remains valid for the check of its runs below.
  UnitTests::registerTest(new Tracked("zz_tracked"));
  EXPECT_EQ(g_deleted, 1);
  TlxTlTest::TempDir dir;
  inTempFolder(dir, [&] {
    EXPECT_TRUE(UnitTests::runTest(false, "zz_tracked"));
    EXPECT_FALSE(UnitTests::runTest(false, "zz_missing"));
    // The command form reports the unknown name on the error stream and then lists the known
    // tests, whereas runTest() just returns false.
    UnitTests::runTestCommand(false, "zz_missing");
  });
  EXPECT_EQ(first->runs, 1);
  EXPECT_NE(q.err.text.find("Unittest 'zz_missing' not found!\n"), std::string::npos);
  EXPECT_NE(q.out.text.find("\nListing all unit-tests (type unittest <name> to run one):"),
            std::string::npos);
  EXPECT_NE(q.out.text.find("\nzz_tracked"), std::string::npos);
  Sink list;
  UnitTests::listTests(list);
  EXPECT_EQ(list.text.rfind("\nListing all unit-tests", 0), 0u);
}
