// Fine time (status 11) end to end: a start seconds after an accurate RTC
// reference in the NV file takes its time at class 11 from the chip's clock
// report; with that time the engine measures the chip clock's drift into
// the RTC reference and sends predicted subframes (record 9), which chipsim
// holds against the words its SVs transmit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "navcore/shell/chip_harness.h"
#include "navcore/shell/nv_image.h"
#include "satdata/nvrec.h"
#include "shell/link/chip_time.h"

namespace {

constexpr int kWeek = 1316;
constexpr double kTow = 518700.0;  // the run's start

// The time start-up's debug lines.
std::string time_lines(const std::string& dbg) {
  std::istringstream in(dbg);
  std::string line, out;
  while (std::getline(in, line))
    if (line.find("Idts") != std::string::npos || line.find("DtsAc") != std::string::npos) out += line + "\n";
  return out;
}

class FineTime : public nctest::ChipEndToEnd {
 protected:
  void SetUp() override {
    nctest::ChipEndToEnd::SetUp();
    nv_ = dir_.file("nv.dat");
    env_.emplace_back("NAVCORE_REF_WEEK", "1316");
    env_.emplace_back("NAVCORE_NV_FILE", nv_);
  }

  std::string nv_;
};

TEST_F(FineTime, RtcDriftIsMeasuredAndAidedWordsEqualTheBroadcast) {
  ASSERT_TRUE(nctest::seed_rtc_reference(nv_, kWeek, kTow));
  run("--lockstep --synthetic 35.6,139.7,40 --start 1316:518700 --duration 660 --noise 0.5 --rtc-drift 20",
      "waitlog " + dir_.file("sim.done") + " DONE 900000\nterm\nwait 10000\n");

  // The RTC reference after eleven minutes: written anew from the fix (the
  // first clock setting of the run dropped the seeded one), with the drift
  // of chipsim's clock.
  nctest::load_nv_image(nv_);
  uint8_t rec[CHIP_TIME_RECORD_LEN] = {};
  int16_t week = 0;
  double tow = 0, drift = 0;
  ASSERT_EQ(nvrec_load_rtc_ref(rec, &week, &tow, &drift), 1) << "no RTC reference: fine time never held\n"
                                                              << time_lines(dbg());
  EXPECT_EQ(week, kWeek);
  EXPECT_GT(tow, kTow + 600.0);
  std::printf("RTC reference at %.3f: drift %.3f ppm\n", tow, drift * 1e6);
  EXPECT_NEAR(drift * 1e6, 20.0, 1.0);

  // Every aiding record's ten words against the subframe its HOW names.
  std::istringstream in(sim_out_);
  std::string line;
  int records = 0, whole = 0, unknown = 0, bad = 0;
  while (std::getline(in, line)) {
    if (line.rfind("AIDBAD ", 0) == 0 && ++bad <= 5) ADD_FAILURE() << line;
    if (line.rfind("AID ", 0) != 0) continue;
    ++records;
    int sv = 0;
    unsigned tick = 0;
    char same[16] = {};
    if (std::sscanf(line.c_str(), "AID %d %u %15s", &sv, &tick, same) != 3) continue;
    if (std::string(same) == "none") ++unknown;
    else if (std::atoi(same) == 10) ++whole;
  }
  std::printf("aiding: %d records, %d with all ten words equal\n", records, whole);
  EXPECT_GT(records, 20);
  EXPECT_EQ(whole, records);
  EXPECT_EQ(unknown, 0);
  EXPECT_EQ(bad, 0);
}

}  // namespace
