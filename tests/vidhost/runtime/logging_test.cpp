#include "runtime/logging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/file.h"
#include "test_support.h"

using namespace TlxTl;

namespace {

// Memory sink that records what reaches it; owned by Logging once installed.
class CaptureOutput : public OutputStream {
 public:
  explicit CaptureOutput(std::string* target) : target_(target) {}
  uint32_t write(const void* d, uint32_t n) override {
    target_->append(static_cast<const char*>(d), n);
    return n;
  }

 private:
  std::string* target_;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// Installs a sink that drops everything, so later tests log nowhere.
void quiet() { Logging::setLogStream(new TlxTlTest::NullOutput(), false, 0); }

}  // namespace

TEST(Logging, RecordLayoutAndLengthLimit) {
  std::string captured;
  ASSERT_TRUE(Logging::setLogStream(new CaptureOutput(&captured), false, 7));
  EXPECT_TRUE(Logging::isEnabled());
  Logging::log("W", "hello %d", 42);
  std::string big(2000, 'x');
  Logging::log("I", "%s", big.c_str());
  quiet();
  auto ls = lines(captured);
  std::string a, big1020;
  for (const auto& l : ls) {
    if (l.find("W hello") != std::string::npos) a = l;
    if (l.find("xxxx") != std::string::npos) big1020 = l;
  }
  // T#<id> dd/mm/yy hh:mm:ss.mmm: W hello 42
  unsigned long long id;
  int d, mo, y, h, mi, s, ms, consumed = 0;
  ASSERT_EQ(sscanf(a.c_str(), "T#%llu %2d/%2d/%2d %2d:%2d:%2d.%3d: %n", &id, &d, &mo, &y, &h, &mi,
                   &s, &ms, &consumed),
            8)
      << a;
  EXPECT_EQ(a.substr(consumed), "W hello 42");
  EXPECT_EQ(a[a.find('/') - 3], ' ');
  EXPECT_EQ(big1020.size(), 1020u);
  EXPECT_EQ(captured.back(), '\n');
}

TEST(Logging, StreamSwapRoutesPendingToPreviousStream) {
  std::string first, second;
  Logging::setLogStream(new CaptureOutput(&first), false, 7);
  Logging::log("I", "one");
  Logging::setLogStream(new CaptureOutput(&second), false, 7);
  Logging::log("I", "two");
  // A null stream keeps the state and flushes to the previous stream.
  EXPECT_TRUE(Logging::setLogStream(nullptr, false, 0));
  EXPECT_TRUE(Logging::isEnabled());
  EXPECT_EQ(Logging::levelMask.load(), 7u);
  EXPECT_NE(first.find("I one"), std::string::npos);
  EXPECT_EQ(first.find("I two"), std::string::npos);
  EXPECT_NE(second.find("I two"), std::string::npos);
  quiet();
}

TEST(Logging, SixteenThreadsThroughWriterThread) {
  TlxTlTest::TempDir dir;
  std::string path = dir.file("log.txt");
  bool ok = false;
  File* f = new File(path.c_str(), false, false, true, &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(Logging::setLogStream(f, true, LogLevelInfo));
  ASSERT_TRUE(Logging::writer()->isRunning());
  constexpr int kThreads = 16, kRecords = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kRecords; ++i) TLX_LOG_INFO("thread=%02d seq=%05d", t, i);
    });
  for (auto& th : threads) th.join();
  Logging::ensureBgLoggingThreadStopped();
  EXPECT_FALSE(Logging::writer()->isRunning());
  quiet();  // deletes (closes) the file

  std::string text = TlxTlTest::readFileText(path);
  std::map<int, int> next;
  size_t count = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 1020u);
    std::string l = text.substr(start, end - start);
    start = end + 1;
    size_t p = l.find(": I thread=");
    if (p == std::string::npos) continue;
    int t = -1, i = -1;
    ASSERT_EQ(sscanf(l.c_str() + p, ": I thread=%d seq=%d", &t, &i), 2) << l;
    ASSERT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
    ++count;
  }
  EXPECT_EQ(count, size_t(kThreads) * kRecords);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kRecords);
  EXPECT_GT(Logging::writer()->maxBatch(), 0u);
}

TEST(Logging, InlineFlushWithoutThreadAndNoStream) {
  std::string captured;
  Logging::setLogStream(new CaptureOutput(&captured), false, 7);
  ASSERT_FALSE(Logging::writer()->isRunning());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Logging::log("I", "inline t%d i%d", t, i);
    });
  for (auto& th : threads) th.join();
  Logging::writer()->flush();  // picks up records left by a busy flush
  size_t n = 0;
  for (const auto& l : lines(captured))
    if (l.find("inline t") != std::string::npos) ++n;
  EXPECT_EQ(n, 800u);
  quiet();
}
