// The acquisition plan end to end: navcore's plan entries against chipsim's
// truth in a synthetic run, once the engine has a fix from its own orbits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "navcore/shell/chip_harness.h"

namespace {

// Plays a synthetic sky in lockstep, then scans the simulator's captured output and holds each
// plan entry's Doppler and code errors against the windows printed on the same line.
class AcqPlan : public nctest::ChipEndToEnd {
 protected:
  void SetUp() override {
    nctest::ChipEndToEnd::SetUp();
    env_.emplace_back("NAVCORE_REF_WEEK", "1316");
  }
};

TEST_F(AcqPlan, EntriesHoldTheTrueDopplerAndCodePhaseInsideTheirWindows) {
  run("--lockstep --synthetic 35.6,139.7,40 --start 1316:518700 --duration 120 --noise 0.5 --clock-drift 2e-7",
      "waitlog " + dir_.file("sim.done") + " DONE 600000\nterm\nwait 10000\n");
  std::istringstream in(sim_out_);
  std::string line;
  int entries = 0, headers = 0, outside = 0;
  double worst_dop = 0, worst_code = 0;
  while (std::getline(in, line)) {
    if (line.rfind("PLANHDR ", 0) == 0) ++headers;
    if (line.rfind("PLAN ", 0) != 0) continue;
    int sv = 0;
    // Read as text because the field may be the word none; such an entry has no error to judge and
    // is not counted.
    char derr[32] = {};
    double cerr = 0;
    unsigned dwin = 0, cwin = 0;
    if (std::sscanf(line.c_str(), "PLAN %d %31s %lf %u %u", &sv, derr, &cerr, &dwin, &cwin) < 5) continue;
    if (std::string(derr) == "none") continue;
    const double d = std::atof(derr);
    ++entries;
    worst_dop = std::fmax(worst_dop, std::fabs(d));
    worst_code = std::fmax(worst_code, std::fabs(cerr));
    // Windows are half-widths with the edge inside: an error of -100 passes a window of 100,
    // -100.5 does not.
    if (std::fabs(d) > dwin || std::fabs(cerr) > cwin) {
      // Counting goes on after the fifth printed failure.
      if (++outside <= 5) ADD_FAILURE() << line;
    }
  }
  std::printf("plan: %d headers, %d entries, worst Doppler error %.1f Hz, worst code error %.1f chips\n", headers,
              entries, worst_dop, worst_code);
  // Without these minimums, output with no plan lines would pass, as outside would stay 0.
  EXPECT_GT(headers, 60);
  EXPECT_GT(entries, 100);
  EXPECT_EQ(outside, 0);
}

}  // namespace
