// The signal-statistics receiver test through the real navcore program on
// the chip simulator: $PKSN810 on the command port once the fix is running,
// answered by a $PKSN815 whose C/N0 and Doppler are those the simulator
// tracked for the SV in the epochs between the command and the report.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "navcore/shell/chip_harness.h"
#include "navcore/shell/gga_fields.h"
#include "navcore/shell/host/pksn_socat.h"

namespace {

struct Track {
  long tick;
  int sv, cn0;
  double doppler;  // Hz
};

std::vector<Track> read_track(const std::string& path) {
  std::vector<Track> out;
  std::ifstream in(path);
  Track t{};
  while (in >> t.tick >> t.sv >> t.cn0 >> t.doppler) out.push_back(t);
  return out;
}

bool has_fix(const std::string& nmea) {
  std::istringstream in(nmea);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("$GPGGA,", 0) != 0) continue;
    const std::vector<std::string> f = nctest::nmea_fields(line);
    if (f.size() > 6 && std::atoi(f[6].c_str()) >= 1) return true;
  }
  return false;
}

class SignalTest : public nctest::CommandPortEndToEnd {
 protected:
  void SetUp() override {
    CommandPortEndToEnd::SetUp();
    if (IsSkipped()) return;
    env_.emplace_back("NAVCORE_REF_WEEK", "1316");
    env_.emplace_back("NAVCORE_NV_FILE", dir_.file("nv.dat"));
  }
};

TEST_F(SignalTest, ReportCarriesTheSimulatedCn0AndDoppler) {
  const std::string track = dir_.file("track");
  start("--lockstep --synthetic 35.6,139.7,40 --start 1316:518700 --duration 240 --noise 0.5 --clock-bias 0.0003"
        " --clock-drift 2e-7 --track-log " + track,
        "waitlog " + dir_.file("sim.done") + " DONE 900000\nterm\nwait 10000\n");
  nctest::SocatClient client(port_);
  ASSERT_TRUE(client.ok());
  // Some epochs into the fix, every SV in it.
  for (int i = 0; i < 600 && !has_fix(nctest::read_file(gps_)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(has_fix(nctest::read_file(gps_)));
  std::vector<Track> before = read_track(track);
  ASSERT_FALSE(before.empty());
  const long fix_tick = before.back().tick;
  while ((before = read_track(track)).back().tick < fix_tick + 20000)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long sent = before.back().tick;
  // The SV of the last epoch whose Doppler changes least.
  std::map<int, std::vector<double>> dop;
  for (const Track& t : before)
    if (t.tick > sent - 5000 && t.sv <= 32) dop[t.sv].push_back(t.doppler);
  int sv = 0;
  double least = 1e9;
  for (const auto& d : dop) {
    const double change = std::fabs(d.second.back() - d.second.front());
    if (d.second.size() >= 5 && change < least) {
      least = change;
      sv = d.first;
    }
  }
  ASSERT_NE(sv, 0);
  client.send(nctest::pksn_wrap("PKSN810,8," + std::to_string(sv)));
  EXPECT_NE(client.next_line("$PKSN001,810,3", 60000), "");
  const std::string report = client.next_line("$PKSN815,", 120000);
  const long received = read_track(track).back().tick;
  EXPECT_NE(client.next_line("$PKSN812", 60000), "");
  finish();
  ASSERT_NE(report, "");
  ASSERT_TRUE(nctest::pksn_sum_right(report)) << report;
  const std::vector<std::string> f = nctest::nmea_fields(report.substr(0, report.find('*')));
  ASSERT_EQ(f.size(), 8u) << report;
  EXPECT_EQ(std::atoi(f[1].c_str()), sv);
  const double doppler_units = std::atof(f[4].c_str());  // Hz / 1575.42 x 1000, truncated
  const double mean_cn0 = std::atof(f[6].c_str()) / 100.0;
  // The simulator's values for the SV in the epochs the samples came from.
  double cn0_sum = 0, dop_lo = 1e9, dop_hi = -1e9;
  int n = 0;
  for (const Track& t : read_track(track)) {
    if (t.sv != sv || t.tick <= sent || t.tick > received) continue;
    cn0_sum += t.cn0;
    dop_lo = std::min(dop_lo, t.doppler);
    dop_hi = std::max(dop_hi, t.doppler);
    ++n;
  }
  ASSERT_GE(n, 5) << report;
  std::printf("%s: simulated C/N0 %.2f dB-Hz, Doppler %.2f..%.2f Hz over %d epochs\n",
              report.substr(0, report.find('*')).c_str(), cn0_sum / n, dop_lo, dop_hi, n);
  // The report's samples are the C/N0 less 3 dB.
  EXPECT_NEAR(mean_cn0, cn0_sum / n - 3.0, 0.5) << report;
  EXPECT_EQ(std::atoi(f[7].c_str()), 0) << "steady C/N0, no deviation";
  // The simulated Doppler of those epochs, to within 1 Hz beyond the
  // report's truncation to whole units of 1.575 Hz.
  const double hz = doppler_units * 1.57542;
  const double unit = 1.57542;
  EXPECT_GE(hz, (dop_lo >= 0 ? dop_lo - unit : dop_lo) - 1.0) << report;
  EXPECT_LE(hz, (dop_hi >= 0 ? dop_hi : dop_hi + unit) + 1.0) << report;
}

}  // namespace
