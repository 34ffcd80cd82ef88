/*
 * Checks the lines that __android_log_print writes to the file named by HN_ANDROID_LOG_FILE. The
 * fixture points that variable at a fresh path before each test body runs; the body logs, reads
 * the whole file back and compares it as text. Lines add up within one test, so the expected text
 * is the concatenation of its calls.
 */
#include "android/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class AndroidLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "android_log_" + std::to_string(getpid()) + ".txt";
    // The name varies only by process id, so tests run in one process share it, and leftover lines
    // would break the exact comparisons.
    std::remove(path_.c_str());
    setenv("HN_ANDROID_LOG_FILE", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("HN_ANDROID_LOG_FILE");
    std::remove(path_.c_str());
  }
  std::string path_;
};

TEST_F(AndroidLogFile, WritesPriorityTagAndFormattedText) {
  struct Case { int prio; const char* want; };
  // Priorities outside the known range, here 99 and -3, still log, with '?' as their letter.
  const Case cases[] = {
      {ANDROID_LOG_VERBOSE, "V/Tag: n=7 s=x\n"}, {ANDROID_LOG_DEBUG, "D/Tag: n=7 s=x\n"},
      {ANDROID_LOG_INFO, "I/Tag: n=7 s=x\n"},    {ANDROID_LOG_WARN, "W/Tag: n=7 s=x\n"},
      {ANDROID_LOG_ERROR, "E/Tag: n=7 s=x\n"},   {ANDROID_LOG_FATAL, "F/Tag: n=7 s=x\n"},
      {99, "?/Tag: n=7 s=x\n"},                  {-3, "?/Tag: n=7 s=x\n"},
  };
  std::string want;
  for (const Case& c : cases) {
    EXPECT_GT(__android_log_print(c.prio, "Tag", "n=%d s=%s", 7, "x"), 0);
    want += c.want;
  }
  EXPECT_EQ(read_file(path_), want);
}

TEST_F(AndroidLogFile, LongTextAndNullTagAreWhole) {
  std::string big(10000, 'a');
  __android_log_print(ANDROID_LOG_INFO, nullptr, "%s", big.c_str());
  EXPECT_EQ(read_file(path_), "I/: " + big + "\n");
}

TEST_F(AndroidLogFile, ConcurrentWritersKeepLinesWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) __android_log_print(ANDROID_LOG_INFO, "T", "%d-%d-end", t, i);
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream lines(read_file(path_));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // This assertion must come first: it proves the line has at least five characters, so size() -
    // 4 below cannot wrap.
    ASSERT_EQ(line.rfind("I/T: ", 0), 0u) << line;
    ASSERT_EQ(line.substr(line.size() - 4), "-end") << line;
    ++count;
  }
  EXPECT_EQ(count, 8 * 200);
}

}  // namespace
