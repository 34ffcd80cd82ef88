/*
 * Runs profile-point lists through their whole life: entries are added with an optional owner
 * slot, filled by hand, then reported and deleted by reportAndDestroy(). The fixture sends the log
 * to a string, so the tests can check which lines appear and in which order. The list and the log
 * stream are shared by the process, so SetUp empties the one and replaces the other before each
 * test.
 */
#include "runtime/profile_points.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/logging.h"
#include "test_support.h"

using namespace TlxTl;

namespace {

// Appends to a string it only points to, so that string must outlive the stream's use by the
// logger.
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

struct ProfilePointFixture : ::testing::Test {
  std::string log;
  void SetUp() override {
    // Runs before the log is redirected, so lines for leftover entries can't end up in this test's
    // string.
    ProfilePointList::reportAndDestroy();  // nothing left from elsewhere
    Logging::setLogStream(new CaptureOutput(&log), false, 7);
  }
  // The string is a member of the fixture and dies with it, so the logger must be moved to another
  // stream first.
  void TearDown() override { Logging::setLogStream(new TlxTlTest::NullOutput(), false, 0); }
  static void fill(ProfilePoint* p, uint32_t count, uint32_t totalMs) {
    // A failed ASSERT leaves only this helper, not the calling test; it does keep the null pointer
    // from being written through.
    ASSERT_NE(p, nullptr);
    p->count = count;
    p->totalMs = totalMs;
  }
};

}  // namespace

// Entries are reported in the order they were added; an entry that never
// counted is deleted without a line; every owner slot is cleared.
TEST_F(ProfilePointFixture, ExitReportWritesCountedEntriesAndClearsOwners) {
  std::atomic<ProfilePoint*> decode{nullptr}, idle{nullptr};
  EXPECT_FALSE(ProfilePointList::exists());
  fill(ProfilePointList::add("decode", &decode), 3, 10);
  // The count stays zero here, which is the case that gets no line in the report.
  ProfilePointList::add("idle", &idle);
  fill(ProfilePointList::add("render", nullptr), 4, 2);
  EXPECT_TRUE(ProfilePointList::exists());
  EXPECT_STREQ(decode.load()->name.c_str(), "decode");
  ProfilePointList::reportAndDestroy();
  EXPECT_FALSE(ProfilePointList::exists());
  EXPECT_EQ(decode.load(), nullptr);
  EXPECT_EQ(idle.load(), nullptr);
  size_t d = log.find(": P decode(3, 10ms, avg:3.333333ms)\n");
  size_t r = log.find(": P render(4, 2ms, avg:0.500000ms)\n");
  EXPECT_NE(d, std::string::npos) << log;
  EXPECT_NE(r, std::string::npos) << log;
  EXPECT_LT(d, r);
  EXPECT_EQ(log.find("P idle"), std::string::npos);
  ProfilePointList::reportAndDestroy();  // no list: nothing
  // Searching from the render line onward finds only a second decode line, since the first one
  // stands before r.
  EXPECT_EQ(log.find("P decode", r), std::string::npos);
}

TEST_F(ProfilePointFixture, DisabledLoggingStillDeletesEntries) {
  Logging::setLogStream(new CaptureOutput(&log), false, 0);
  Logging::enabled = false;
  std::atomic<ProfilePoint*> owner{nullptr};
  // A null name is accepted and reads back as an empty string. The count of 1 matters: with a zero
  // count the missing line would prove nothing about logging being off.
  fill(ProfilePointList::add(nullptr, &owner), 1, 1);
  EXPECT_STREQ(owner.load()->name.c_str(), "");
  ProfilePointList::reportAndDestroy();
  EXPECT_EQ(owner.load(), nullptr);
  EXPECT_EQ(log.find("P "), std::string::npos);
}

// A very long name is cut so the record stays one line within its buffer.
TEST_F(ProfilePointFixture, LongNameIsCutInTheReport) {
  std::string name(2000, 'n');
  fill(ProfilePointList::add(name.c_str(), nullptr), 2, 2);
  ProfilePointList::reportAndDestroy();
  size_t p = log.find("P nnn");
  ASSERT_NE(p, std::string::npos);
  EXPECT_NE(log.find(std::string(900, 'n') + "(2, 2ms, avg:1.000000ms)\n", p), std::string::npos);
}
