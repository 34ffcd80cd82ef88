// Hot and warm restarts after ten minutes of synthetic fixes, with an NV
// file: the engine starts again from its stored records; a hot start fixes
// within seconds near the truth, a warm one only once it has the orbits
// again from the broadcast.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "navcore/shell/chip_harness.h"
#include "navcore/shell/gga_fields.h"

namespace {

class RestartFix : public nctest::ChipEndToEnd {
 protected:
  void SetUp() override {
    nctest::ChipEndToEnd::SetUp();
    env_.emplace_back("NAVCORE_REF_WEEK", "1316");
    env_.emplace_back("NAVCORE_NV_FILE", dir_.file("nv.dat"));
  }
  // Ten minutes of fixes from 00:05:00 GPS (00:04:47 UTC), then parent byte
  // `byte` at 00:14:47 UTC; the NMEA output.
  std::string run_restart(int byte) {
    const std::string done = dir_.file("sim.done");
    run("--lockstep --synthetic 35.6,139.7,40 --start 1316:518700 --duration 680 --noise 0.5",
        "waitlog " + gps_ + " ,001447. 900000\nsend " + std::to_string(byte) + "\nwaitlog " + done +
            " DONE 900000\nterm\nwait 10000\n");
    return nctest::read_file(gps_);
  }
};

struct Gga {
  int quality;
  double lat, lon;  // degrees
};

// The GGA sentences in file order from the first one at `from` (hhmmss) on.
std::vector<Gga> gga_from(const std::string& nmea, const std::string& from) {
  std::vector<Gga> out;
  std::istringstream in(nmea);
  std::string line;
  bool on = false;
  while (std::getline(in, line)) {
    if (line.rfind("$GPGGA,", 0) != 0) continue;
    const std::vector<std::string> f = nctest::nmea_fields(line);
    if (f.size() < 7) continue;
    if (!on && f[1].rfind(from, 0) == 0) on = true;
    if (on)
      out.push_back({std::atoi(f[6].c_str()), nctest::nmea_degrees(f[2], f[3]), nctest::nmea_degrees(f[4], f[5])});
  }
  return out;
}

// Epochs from the restart (the first epoch without a fix) to the next fix;
// *at gets the fix's place.
size_t refix_epochs(const std::vector<Gga>& q, size_t* at) {
  size_t k = 0;
  while (k < q.size() && q[k].quality > 0) ++k;  // epochs before the restart took effect
  const size_t lost = k;
  while (k < q.size() && q[k].quality == 0) ++k;
  *at = k;
  return lost < q.size() ? k - lost : 0;
}

TEST_F(RestartFix, HotStartFixesWithinFiveSecondsNearTheTruth) {
  const std::vector<Gga> q = gga_from(run_restart(5), "001447");
  size_t at = 0;
  const size_t n = refix_epochs(q, &at);
  ASSERT_LT(at, q.size()) << "no fix after the restart";
  ASSERT_GT(n, 0u) << "the restart never ended the fix";
  std::printf("hot start: fix again after %zu epochs\n", n);
  EXPECT_LE(n, 5u);
  const double dn = (q[at].lat - 35.6) * 111195.0, de = (q[at].lon - 139.7) * 111195.0 * std::cos(0.6213);
  EXPECT_LT(std::hypot(dn, de), 50.0);
}

// Warm: the ephemerides are gone, the almanacs, time and position stay.
// Until subframes 1 to 3 are decoded anew the orbits are the almanac's, whose
// kilometre-level variance lets the solution wander off its stored position;
// it settles on the truth only with the new ephemerides, three 6 s
// subframes at the least after the restart.
TEST_F(RestartFix, WarmStartSettlesOnTheTruthOnlyWithNewEphemerides) {
  const std::vector<Gga> q = gga_from(run_restart(6), "001447");
  size_t at = 0;
  const size_t n = refix_epochs(q, &at);
  ASSERT_GT(n, 0u) << "the restart never ended the fix";
  const size_t restart = at - n;
  ASSERT_LT(restart + 60, q.size());
  auto off = [](const Gga& g) {
    const double dn = (g.lat - 35.6) * 111195.0, de = (g.lon - 139.7) * 111195.0 * std::cos(0.6213);
    return std::hypot(dn, de);
  };
  double worst = 0.0;
  size_t settled = q.size();
  for (size_t k = q.size(); k-- > restart;) {
    if (q[k].quality == 0 || off(q[k]) > 20.0) break;
    settled = k;
  }
  for (size_t k = restart; k < settled; ++k)
    if (q[k].quality > 0) worst = std::fmax(worst, off(q[k]));
  std::printf("warm start: on the truth after %zu epochs (worst %.0f m before)\n", settled - restart, worst);
  EXPECT_GE(settled - restart, 18u);
  EXPECT_LE(settled - restart, 60u);
  EXPECT_LT(worst, 1000.0);
}

}  // namespace
