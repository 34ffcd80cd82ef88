// The service entries: the directory setting, the mode and window refusals,
// the served records, the visiting order of a pass and a generator killed
// in the middle of its work.
#include "ephext/service.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "day_fixture.h"
#include "ephext/archive_file.h"
#include "ephext/gen_state.h"
#include "ephext/pred_record.h"
#include "ephext/store_file.h"

namespace {

const int kWeek = 1316;

// Runs first in this program: nothing has set a directory yet.
TEST(HrzServiceFirst, NoFileIsOpenedBeforeADirectoryIsSet) {
  char tmpl[] = "/tmp/hrzcwdXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(tmpl), 0);
  EXPECT_EQ(hrz_api_init(), 0);
  EXPECT_EQ(hrz_status_get(), HRZ_STATUS_FAILED);
  EXPECT_EQ(hrz_mode_get(), HRZ_MODE_OFF);
  for (const char* name : {"ARC.BIN", "HRZ.BIN"}) EXPECT_NE(access(name, F_OK), 0) << name;
  ASSERT_EQ(chdir(old), 0);
  rmdir(tmpl);
}

TEST(HrzServiceFirst, DirectoryTextsAreChecked) {
  const std::string long_dir = "/" + std::string(249, 'd') + "/";  // 251 characters
  const char* refused[] = {nullptr, "", "data/misc/", long_dir.c_str()};
  for (const char* d : refused) EXPECT_EQ(hrz_api_set_path(d), 0) << (d ? d : "null");
  const std::string fits = "/" + std::string(248, 'd') + "/";  // 250
  EXPECT_EQ(hrz_api_set_path(fits.c_str()), 1);
}

TEST(HrzServiceFirst, AgeClassesAndVisitingOrder) {
  const int cls[][2] = {{0, 1}, {15, 1}, {16, 2}, {26, 2}, {27, 3}, {48, 4}, {49, 5},
                        {70, 6}, {71, 7}, {87, 7}, {88, 0}, {-1, 0}};
  for (const auto& c : cls) EXPECT_EQ(hrz_age_class(c[0]), c[1]) << c[0];
  uint8_t flags[32] = {}, order[32];
  flags[0] = flags[2] = 5;
  hrz_order_by_flags(flags, order);
  uint8_t want[32];
  int k = 0;
  for (int sv = 1; sv <= 32; ++sv)
    if (sv != 1 && sv != 3) want[k++] = static_cast<uint8_t>(sv);
  want[30] = 1;
  want[31] = 3;
  EXPECT_EQ(0, std::memcmp(order, want, 32));
}

TEST(HrzServiceFirst, RecordOrderIsAPermutation) {
  bool seen[42] = {};
  for (uint8_t v : kHrzPredRecordOrder) {
    ASSERT_LT(v, 42);
    EXPECT_FALSE(seen[v]);
    seen[v] = true;
  }
}

class HrzService : public HrzDay {
 protected:
  void SetUp() override {
    HrzDay::SetUp();
    ASSERT_EQ(hrz_api_set_path(dir_.c_str()), 1);
    ASSERT_EQ(hrz_api_init(), 1);
  }
  // The day's ephemerides with toe up to last_toe, in time order.
  int put_day(double last_toe) {
    std::vector<rinex::Ephemeris> in;
    for (const rinex::Ephemeris& e : day())
      if (e.week == kWeek && e.toe <= last_toe) in.push_back(e);
    std::sort(in.begin(), in.end(), [](const auto& a, const auto& b) { return a.toe < b.toe; });
    for (const rinex::Ephemeris& e : in) {
      uint32_t w[24];
      words_of(e, w);
      EXPECT_EQ(hrz_api_put_broadcast_eph(e.prn, w), 0);
    }
    return static_cast<int>(in.size());
  }
  // Generation calls until the service reports nothing more to do.
  int generate(int limit) {
    int calls = 0;
    while (calls < limit && hrz_api_generate(0, 0) == 0) ++calls;
    return calls;
  }
};

TEST_F(HrzService, ModeAndWindowRefusals) {
  uint8_t flags[32];
  std::memset(flags, 7, sizeof flags);
  hrz_mode_set(HRZ_MODE_REDUCED);
  EXPECT_EQ(hrz_api_get_sv_flags(kWeek, 0, flags), 0);
  EXPECT_EQ(std::count(flags, flags + 32, 0), 32);
  EXPECT_EQ(hrz_status_get(), HRZ_STATUS_READY);
  hrz_mode_set(HRZ_MODE_FULL);
  EXPECT_EQ(hrz_api_get_sv_flags(0, 0, flags), 1);  // no time: no window check
  EXPECT_EQ(hrz_api_get_sv_flags(1200, 0, flags), 0);  // the window starts at 1303
  EXPECT_EQ(hrz_status_get(), HRZ_STATUS_FAILED);
  // Status 2 turns the service off at the next generation call.
  EXPECT_EQ(hrz_api_generate(0, 0), 1);
  EXPECT_EQ(hrz_mode_get(), HRZ_MODE_OFF);
  EXPECT_EQ(hrz_api_check_status(0, 0), 0);
}

TEST_F(HrzService, ServedRecordsAndModeTwo) {
  if (day().empty()) GTEST_SKIP() << "shared test data absent";
  ASSERT_GT(put_day(kDay + 16 * 3600), 100);
  // Every satellite with an arc, and the offset refresh (quality not yet
  // evaluated).
  const int pending = hrz_api_check_status(0, 0);
  EXPECT_GT(pending & 63, 20);
  EXPECT_EQ(pending & 64, 64);
  const int calls = generate(3000);
  ASSERT_LT(calls, 3000);
  EXPECT_GE(calls, 3 * 33);  // a restart pass and at least two growing passes
  // Every prediction complete: nothing pending, the next call has nothing to do.
  EXPECT_EQ(hrz_api_check_status(0, 0) & 63, 0);
  EXPECT_EQ(generate(100), 0);
  uint8_t flags[32];
  ASSERT_EQ(hrz_api_get_sv_flags(kWeek, kDay + 20 * 3600, flags), 1);
  int covered = 0, sv = 0;
  for (int k = 0; k < 32; ++k)
    if (flags[k] > 0) {
      ++covered;
      sv = k + 1;
    }
  ASSERT_GT(covered, 20);
  uint8_t rec[48] = {};
  ASSERT_EQ(hrz_api_get_predicted_eph(sv, kWeek, kDay + 20 * 3600 + 7, rec), 1);
  uint8_t x = 0;
  for (int i = 0; i < 42; ++i) x ^= rec[i];
  EXPECT_EQ(rec[47], x);
  for (int i = 42; i < 47; ++i) EXPECT_EQ(rec[i], 0);
  uint8_t p[42];
  ASSERT_TRUE(hrz_pred_record_unpermute(rec, p));
  EXPECT_EQ(p[0], sv);
  EXPECT_EQ(p[1] | p[2] << 8, kWeek % 1024);
  EXPECT_EQ(p[4] | p[5] << 8, (kDay + 20 * 3600) / 16);
  EXPECT_GE(p[35], 1);
  EXPECT_LE(p[35], 2);
  // Mode 2: the archive and the predictions are kept, nothing is served.
  hrz_mode_set(HRZ_MODE_REDUCED);
  uint8_t none[48] = {};
  EXPECT_EQ(hrz_api_get_predicted_eph(sv, kWeek, kDay + 20 * 3600, rec), 0);
  EXPECT_EQ(0, std::memcmp(rec, none, 48));
  EXPECT_EQ(hrz_api_get_sv_flags(kWeek, kDay + 20 * 3600, flags), 0);
  // Outside every prediction: refused, all zero.
  hrz_mode_set(HRZ_MODE_FULL);
  EXPECT_EQ(hrz_api_get_predicted_eph(sv, kWeek + 2, 0, rec), 0);
  EXPECT_EQ(0, std::memcmp(rec, none, 48));
}

// The mode follows the predictions' quality against new broadcasts (mean
// radial difference at 1 h 45 min past toe): the day's own 18:00 broadcasts
// grade the predictions good (class 4, about 3 m: the mode is kept; without
// the model's polar motion they were class 2 at 32 m), broadcasts 60 m
// higher at 20:00 grade them poor and the service stops serving.
TEST_F(HrzService, ModeFollowsThePredictionsQualityAgainstNewBroadcasts) {
  if (day().empty()) GTEST_SKIP() << "shared test data absent";
  ASSERT_GT(put_day(kDay + 16 * 3600), 100);
  ASSERT_GT(hrz_api_check_status(0, 0) & 63, 20);
  ASSERT_LT(generate(3000), 3000);
  auto put_at = [this](double toe, double raise_m) {
    int n = 0;
    for (const rinex::Ephemeris& x : day()) {
      if (x.week != kWeek || x.toe != toe) continue;
      rinex::Ephemeris e = x;
      e.sqrt_a = std::sqrt(e.sqrt_a * e.sqrt_a + raise_m);
      uint32_t w[24];
      words_of(e, w);
      EXPECT_EQ(hrz_api_put_broadcast_eph(e.prn, w), 0);
      ++n;
    }
    return n;
  };
  ASSERT_GE(put_at(kDay + 18 * 3600, 0.0), 5);
  generate(1);
  const hrz_quality good = hrz_quality_get();
  std::printf("18:00 broadcasts: class %d, mean radial difference %.1f m\n", good.cls, good.error);
  EXPECT_EQ(good.time, kWeek * 604800 + kDay + 20 * 3600);  // toe + 2 h
  EXPECT_GE(good.cls, 3);
  EXPECT_EQ(hrz_mode_get(), HRZ_MODE_FULL);

  ASSERT_GE(put_at(kDay + 20 * 3600, 60.0), 5);
  generate(1);
  const hrz_quality poor = hrz_quality_get();
  std::printf("20:00 broadcasts 60 m higher: class %d, mean radial difference %.1f m\n", poor.cls,
              poor.error);
  EXPECT_EQ(poor.time, kWeek * 604800 + kDay + 22 * 3600);
  EXPECT_EQ(poor.cls, 1);
  EXPECT_GT(poor.error, 35.0f);
  EXPECT_EQ(hrz_mode_get(), HRZ_MODE_REDUCED);
  uint8_t flags[32];
  EXPECT_EQ(hrz_api_get_sv_flags(kWeek, kDay + 21 * 3600, flags), 0);
}

TEST_F(HrzService, AGeneratorKilledMidWorkLeavesFilesThatPassTheirChecks) {
  if (day().empty()) GTEST_SKIP() << "shared test data absent";
  ASSERT_GT(put_day(kDay + 16 * 3600), 100);
  ASSERT_GT(hrz_api_check_status(0, 0), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) hrz_api_generate(0, 0);
  }
  usleep(1500 * 1000);
  kill(child, SIGKILL);
  int st = 0;
  waitpid(child, &st, 0);
  ASSERT_TRUE(WIFSIGNALED(st));
  // A new process start: the files are kept as they are and pass their checks.
  const std::vector<uint8_t> arc = slurp(dir_ + "ARC.BIN");
  ASSERT_EQ(arc.size(), static_cast<size_t>(kHrzArcFileSize));
  hrz_arc_block_b b{};
  if (hrz_arc_read_block_b(&b) == 1 && b.state == 1) {
    // Killed while an offset refresh re-expressed the archive: the start
    // finishes it by resetting the store and clearing the state.
    ASSERT_EQ(hrz_api_init(), 1);
    ASSERT_EQ(hrz_arc_read_block_b(&b), 1);
    EXPECT_EQ(b.state, 0);
    EXPECT_EQ(hrz_arc_check(), 1);
    EXPECT_EQ(hrz_store_open_or_create(0), 1);
    return;
  }
  ASSERT_EQ(hrz_api_init(), 1);
  EXPECT_EQ(slurp(dir_ + "ARC.BIN"), arc);
  EXPECT_EQ(hrz_arc_check(), 1);
  EXPECT_EQ(hrz_store_open_or_create(0), 1);
  // The work left over is taken up and finished.
  ASSERT_GT(hrz_api_check_status(0, 0), 0);
  EXPECT_LT(generate(3000), 3000);
  uint8_t flags[32];
  ASSERT_EQ(hrz_api_get_sv_flags(kWeek, kDay + 20 * 3600, flags), 1);
  EXPECT_GT(std::count_if(flags, flags + 32, [](uint8_t f) { return f > 0; }), 20);
}

}  // namespace
