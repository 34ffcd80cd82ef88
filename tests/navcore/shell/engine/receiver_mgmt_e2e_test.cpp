// Receiver management in the real navcore program against the chip
// simulator: the restart commands forget their record groups in the NV file,
// and the chip's clock is set by the time-aiding record to the UTC second.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "navcore/satdata/nvrec_cases.h"
#include "navcore/shell/chip_harness.h"
#include "navcore/shell/nv_image.h"
#include "satdata/nvrec.h"

using nctest::ChipEndToEnd;

namespace {

bool verifies(const std::string& f, size_t at, size_t length) {
  return nvrec_verify(reinterpret_cast<const uint8_t*>(f.data()) + at, length) == 1;
}

TEST_F(ChipEndToEnd, RestartCommandsForgetTheirRecordGroups) {
  const std::string nv = dir_.file("nv.dat");
  env_.emplace_back("NAVCORE_NV_FILE", nv);
  struct Record {
    const char* name;
    size_t at, length;
  };
  const Record records[] = {
      {"position", nvrec_where(NVR_POSITION).position, nvrec_where(NVR_POSITION).length},
      {"time", nvrec_where(NVR_TIME).position, nvrec_where(NVR_TIME).length},
      {"SV 7 subframes", NVREC_SUBFRAMES_AT + 6u * NVREC_SUBFRAME_LEN, NVREC_SUBFRAME_LEN},
      {"SV 3 almanac", NVREC_ALMANACS_AT + 2u * NVREC_ALMANAC_LEN, NVREC_ALMANAC_LEN},
      {"ionosphere", nvrec_where(NVR_IONO).position, nvrec_where(NVR_IONO).length},
      {"clock drift", nvrec_where(NVR_CLOCK_DRIFT).position, nvrec_where(NVR_CLOCK_DRIFT).length},
  };
  // Parent bytes 5..9: hot, warm, cold, full, assisted. The cold restart's
  // time mark (0x20) also makes the next load forget the broadcast
  // parameters, ionosphere among them.
  const struct {
    int byte;
    const char* forgotten;  // per record above
  } cases[] = {{5, "------"}, {6, "--x---"}, {7, "xxx-x-"}, {8, "xxxxxx"}, {9, "xxxxx-"}};
  for (const auto& c : cases) {
    nctest::fresh_nv_image(nv);
    const int32_t t = 2100 * 604800 + 60000;
    const double llh[3] = {0.5, 0.2, 30};
    nvrec_save_position(1, 5, t, llh);
    const int32_t words[3] = {1, 11, 5000};
    nvrec_save_time(2100, 60000.0, 1, 0.0, words, 1e-8);
    const nvrec_raw_eph eph = nvcases::sample_eph();
    nvrec_save_sv_subframes(7, 0, &eph);
    nvrec_raw_alm alm{};
    alm.time = t;
    alm.week = 2100;
    alm.words[0] = 0x430000u;
    nvrec_save_sv_almanac(3, 0, &alm);
    const uint32_t iono[3] = {1, 2, 3};
    nvrec_save_iono(iono);
    nvrec_save_clock_drift(1, t, 1e-8);
    const std::string before(reinterpret_cast<const char*>(nvrec_image()), NVREC_IMAGE_SIZE);
    for (const Record& r : records) ASSERT_TRUE(verifies(before, r.at, r.length)) << r.name;
    ASSERT_TRUE(nvrec_write_image());
    std::system(("rm -f '" + dir_.path() + "'/dbg.log.*").c_str());
    run("--pace-ms 100 --epochs 30", "sleep 1500\nsend " + std::to_string(c.byte) + "\nsleep 1500\nterm\nwait 10000\n");
    const std::string after = nctest::read_file(nv);
    ASSERT_EQ(after.size(), NVREC_IMAGE_SIZE) << c.byte << dbg();
    for (size_t i = 0; i < sizeof(records) / sizeof(records[0]); ++i)
      EXPECT_EQ(verifies(after, records[i].at, records[i].length), c.forgotten[i] != 'x')
          << "byte " << c.byte << ": " << records[i].name;
  }
}

struct TruthLine {
  long tick;
  int week;
  double tow;
};

std::vector<TruthLine> truth_lines(const std::string& path) {
  std::vector<TruthLine> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    TruthLine t{};
    if (in >> t.tick >> t.week >> t.tow) out.push_back(t);
  }
  return out;
}

TEST_F(ChipEndToEnd, ChipClockIsSetToTheUtcSecondOfTheTruth) {
  const std::string truth = dir_.file("truth.log");
  // A static receiver whose sky sends the UTC parameters (page 18) a minute
  // in; the chip's clock is set again 300 s after the first setting, then
  // with them.
  run("--synthetic 48.1,11.5,500 --start 2200:346230.5 --duration 400 --rtc-drift 20 --pace-ms 20 --lockstep "
      "--truth-log " + truth,
      "waitlog " + dir_.file("sim.done") + " DONE 300000\nterm\nwait 10000\n");
  const std::vector<TruthLine> tl = truth_lines(truth);
  ASSERT_GT(tl.size(), 350u) << sim_out_;
  std::string last;
  std::istringstream sim(sim_out_);
  std::string line;
  while (std::getline(sim, line))
    if (line.rfind("TAID ", 0) == 0) last = line;
  ASSERT_FALSE(last.empty()) << sim_out_;
  std::istringstream in(last.substr(5));
  long tick;
  int y, mo, d, h, mi, s;
  in >> tick >> y >> mo >> d >> h >> mi >> s;
  const TruthLine* t = nullptr;
  for (const TruthLine& x : tl)
    if (x.tick == tick) t = &x;
  ASSERT_NE(t, nullptr) << last;
  tm cal{};
  cal.tm_year = 100 + y;
  cal.tm_mon = mo - 1;
  cal.tm_mday = d;
  cal.tm_hour = h;
  cal.tm_min = mi;
  cal.tm_sec = s;
  const double utc = 315964800.0 + t->week * 604800.0 + t->tow - 18.0;
  EXPECT_EQ(static_cast<double>(timegm(&cal)), std::floor(utc + 1e-6)) << last;
}

// The restart mode each epoch (chip command 25) starts at 1. A cold start
// (restart condition 2, the low-C/N0 mode not allowed) keeps 1, so nothing
// goes out; once the 3-D fix holds more than three strongly locked SVs,
// mode 0 goes out and the step ends: nothing more for the rest of the run.
TEST_F(ChipEndToEnd, RestartModeGoesToTheChipUntilTheFix) {
  run("--lockstep --synthetic 35.6,139.7,40 --start 1316:518700 --duration 150 --noise 0.5",
      "waitlog " + dir_.file("sim.done") + " DONE 300000\nterm\nwait 10000\n");
  const size_t at = sim_out_.find("DT 5 5 19");
  ASSERT_NE(at, std::string::npos) << sim_out_.substr(0, 20000);
  EXPECT_EQ(sim_out_.substr(at, 18), "DT 5 5 1900000000\n");
  EXPECT_EQ(sim_out_.find("DT 5 5 19", at + 1), std::string::npos);
  // At the first fix, some forty epochs in; a hundred epochs follow.
  EXPECT_GT(nctest::count_of(sim_out_.substr(0, at), "EPOCH "), 20u);
  EXPECT_GT(nctest::count_of(sim_out_.substr(at), "EPOCH "), 80u);
}

}  // namespace
