// The self tests driven the way a hosting program drives them: commands from
// the console, results in the working folder's results file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "runtime/console.h"
#include "runtime/unit_tests.h"
#include "test_support.h"

using namespace TlxTl;

namespace {

// Self-test threads write progress lines concurrently.
class Sink : public OutputStream {
 public:
  std::string text;
  uint32_t write(const void* d, uint32_t n) override {
    std::lock_guard<std::mutex> g(mutex_);
    text.append(static_cast<const char*>(d), n);
    return n;
  }

 private:
  std::mutex mutex_;
};

// The multi-worker core tests take tens of seconds; they are run from the
// console by hand (unittest TlxTlCore_02Threads, TlxTlCore_10Threads).

// A minimal host loop: "unittest <name>", "unittests", "q".
void host(Console& con) {
  for (;;) {
    Command c = con.getNextCommand();
    if (c.is("q")) return;
    if (c.is("unittests")) UnitTests::runAll(false);
    else if (c.is("unittest", 1)) UnitTests::runTestCommand(false, c.arg(1));
  }
}

}  // namespace

TEST(SelfTests, RunFromConsoleAndWriteResults) {
  UnitTests::registerSelfTests();
  Sink out, err;
  OutputStream* po = consoleOut().output();
  OutputStream* pe = consoleErr().output();
  consoleOut().setOutput(&out);
  consoleErr().setOutput(&err);
  TlxTlTest::TempDir dir;
  std::string script = dir.file("tests.txt");
  TlxTlTest::writeFileText(script,
                           "unittest TlxTl_LinkedList\nunittest TlxTl_RBTree\n"
                           "unittest TlxTl_Condition\nunittest TlxTlCore_01Threads\n"
                           "unittest NoSuchTest\nq\n");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  UnitTests::closeResultsFile();
  {
    const char* argv[] = {"selftest", script.c_str()};
    Console con(2, argv);
    host(con);
  }
  UnitTests::closeResultsFile();
  ASSERT_EQ(chdir(old), 0);
  consoleOut().setOutput(po);
  consoleErr().setOutput(pe);

  std::string results = TlxTlTest::readFileText(dir.file("unitTestResults.txt"));
  for (const char* name : {"TlxTl_LinkedList", "TlxTl_RBTree", "TlxTl_Condition",
                           "TlxTlCore_01Threads"}) {
    EXPECT_NE(results.find(std::string("Running test: ") + name + "\n"), std::string::npos) << name;
    EXPECT_NE(results.find(std::string("PASS, ") + name + ", "), std::string::npos) << name;
    EXPECT_NE(out.text.find(std::string("Test '") + name + "' PASSED, duration "),
              std::string::npos);
  }
  EXPECT_EQ(results.find("FAIL"), std::string::npos) << results;
  EXPECT_NE(results.find("UnitTest run begun ..."), std::string::npos);
  EXPECT_NE(out.text.find("\nMap contents: 1 2 3 4 \n"), std::string::npos);
  EXPECT_NE(out.text.find("\nMap contents: 4 \n"), std::string::npos);
  EXPECT_NE(out.text.find("Testing syncQueueMT( )\n...done\n"), std::string::npos);
  EXPECT_NE(out.text.find("Testing staticStackMT( )"), std::string::npos);
  EXPECT_NE(out.text.find("Testing CollectorMRMW\n10000\n\n"), std::string::npos);
  EXPECT_NE(err.text.find("Unittest 'NoSuchTest' not found!"), std::string::npos);
  EXPECT_NE(out.text.find("\nTlxTlCore_10Threads"), std::string::npos);  // listed
}

// The shared-pointer stress routine is registered as no test; at its full
// counts it runs for minutes and is run by hand (a host calling
// UnitTests::runSharedPointerStress()). Scaled down here, it shows its
// threads' progress lines, each whole, and its completion line.
TEST(SelfTests, SharedPointerStressRoutine) {
  Sink out;
  OutputStream* po = consoleOut().output();
  consoleOut().setOutput(&out);
  UnitTests::runSharedPointerStress(70000, 1000);
  consoleOut().setOutput(po);
  for (const char* line : {"r0\n", "r65536\n", "c0\n", "completed successfully, time taken = "})
    EXPECT_NE(out.text.find(line), std::string::npos) << line;
  EXPECT_NE(out.text.find("c0\n", out.text.find("c0\n") + 1), std::string::npos);  // both copiers
  EXPECT_EQ(out.text.find("r131072"), std::string::npos);
}
