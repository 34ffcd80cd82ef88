// An assisted cold start of the real navcore program on the chip simulator:
// the ephemerides of the synthetic sky ($PKSN710, one per SV), the time
// (712) and the position (713) sent on the command port before the first
// data epoch give a first fix at least 20 s sooner than the same run
// without them; an ephemeris for SV 33 is refused with flag 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "navcore/shell/chip_harness.h"
#include "navcore/shell/gga_fields.h"
#include "navcore/shell/host/pksn_socat.h"

namespace {

constexpr double kStartTow = 518700.0;
constexpr double kLeap = 18.0;  // the nominal sky's leap seconds

// Seconds from the start of the data epochs to the first GGA with a fix;
// -1 when none came.
double first_fix_after_start(const std::string& nmea) {
  std::istringstream in(nmea);
  std::string line;
  const double start_utc = std::fmod(kStartTow - kLeap, 86400.0);
  while (std::getline(in, line)) {
    if (line.rfind("$GPGGA,", 0) != 0) continue;
    std::vector<std::string> f;
    std::string cur;
    for (char c : line) {
      if (c == ',' || c == '*') {
        f.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (f.size() < 7 || f[1].size() < 6 || std::atoi(f[6].c_str()) < 1) continue;
    const double utc = std::atoi(f[1].substr(0, 2).c_str()) * 3600 + std::atoi(f[1].substr(2, 2).c_str()) * 60 +
                       std::atof(f[1].substr(4).c_str());
    // Labels before the UTC page are GPS time: count from the later of both.
    return utc - start_utc > 30 * 60 ? utc - kLeap - start_utc : utc - start_utc;
  }
  return -1;
}

class AssistedStart : public nctest::CommandPortEndToEnd {
 protected:
  void SetUp() override {
    CommandPortEndToEnd::SetUp();
    if (IsSkipped()) return;
    env_.emplace_back("NAVCORE_REF_WEEK", "1316");
    env_.emplace_back("NAVCORE_NV_FILE", dir_.file("nv.dat"));
    env_.emplace_back("NAVCORE_HRZ_DIR", dir_.path() + "/");
    env_.emplace_back("NAVCORE_SUPL_PEER", dir_.file("peer.sock"));
    env_.emplace_back("NAVCORE_SUPL_OWN", dir_.file("own.sock"));
  }

  // One cold start (no NV file); the assistance is sent while the simulator
  // holds its data epochs. Returns the seconds to the first fix.
  double cold_start(bool assisted, std::string* replies) {
    std::remove(dir_.file("nv.dat").c_str());
    std::remove(dir_.file("hold").c_str());
    nctest::write_file(gps_, "");
    const std::string assist = dir_.file("assist.txt");
    start("--lockstep --hold-file " + dir_.file("hold") + " --assist-out " + assist +
              " --synthetic 35.6,139.7,40 --start 1316:518700 --duration 150 --noise 0.5",
          "waitlog " + dir_.file("sim.done") + " DONE 600000\nterm\nwait 10000\n");
    {
      nctest::SocatClient client(port_);
      EXPECT_TRUE(client.ok());
      if (assisted) {
        std::string text = nctest::read_file(assist);
        char time[96];
        std::snprintf(time, sizeof time, "PKSN712,%d,%.3f,%.1f", 1316, kStartTow, 2000.0);
        text += nctest::pksn_wrap(time);
        text += nctest::pksn_wrap("PKSN713,35.6,139.7,40,1000,1000,0,100,68");
        text += nctest::pksn_wrap("PKSN710,21,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
        client.send(text);
        for (const char* cmd : {"712", "713"}) {
          const std::string line = client.next_line(std::string("$PKSN001,") + cmd + ",", 60000);
          *replies += line;
        }
        *replies += client.next_line("$PKSN001,710,2", 60000);
      } else {
        // The command port is up before the data epochs start in both runs.
        client.send(nctest::pksn_wrap("PKSN487"));
        client.next_line("$PKSN730", 60000);
      }
      nctest::write_file(dir_.file("hold"), "GO\n");
      finish();
    }
    return first_fix_after_start(nctest::read_file(gps_));
  }

  // A cold start with only the sentences sent (each answered with its reply
  // line) while the data epochs are held; the NMEA output.
  std::string cold_start_with(const std::vector<std::pair<std::string, std::string>>& talk, std::string* replies) {
    std::remove(dir_.file("nv.dat").c_str());
    std::remove(dir_.file("hold").c_str());
    nctest::write_file(gps_, "");
    start("--lockstep --hold-file " + dir_.file("hold") +
              " --synthetic 35.6,139.7,40 --start 1316:518700 --duration 20 --noise 0.5",
          "waitlog " + dir_.file("sim.done") + " DONE 600000\nterm\nwait 10000\n");
    {
      nctest::SocatClient client(port_);
      EXPECT_TRUE(client.ok());
      for (const auto& t : talk) {
        client.send(nctest::pksn_wrap(t.first));
        *replies += client.next_line(t.second, 60000);
      }
      nctest::write_file(dir_.file("hold"), "GO\n");
      finish();
    }
    return nctest::read_file(gps_);
  }
};

// Latitude and longitude (degrees) of the first GGA that carries a position.
bool first_gga_position(const std::string& nmea, double* lat, double* lon) {
  std::istringstream in(nmea);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("$GPGGA,", 0) != 0) continue;
    const std::vector<std::string> f = nctest::nmea_fields(line);
    if (f.size() < 6 || f[2].empty() || f[4].empty()) continue;
    *lat = nctest::nmea_degrees(f[2], f[3]);
    *lon = nctest::nmea_degrees(f[4], f[5]);
    return true;
  }
  return false;
}

TEST_F(AssistedStart, EphemerisTimeAndPositionBeforeTheFirstEpochFixSooner) {
  std::string replies;
  const double plain = cold_start(false, &replies);
  const double aided = cold_start(true, &replies);
  std::printf("first fix: %.1f s without assistance, %.1f s with it\n", plain, aided);
  EXPECT_NE(replies.find("$PKSN001,712,3"), std::string::npos) << replies;
  EXPECT_NE(replies.find("$PKSN001,713,3"), std::string::npos) << replies;
  EXPECT_NE(replies.find("$PKSN001,710,2"), std::string::npos) << "SV 33 refused: " << replies;
  ASSERT_GT(plain, 0.0);
  ASSERT_GE(aided, 0.0);
  EXPECT_GE(plain - aided, 20.0);
}

}  // namespace

namespace {

// A host position (713) sent before the first data epoch seeds the filter:
// before its first fix the receiver already reports the host's position,
// 14 km from the truth, where a plain cold start begins at the pole.
TEST_F(AssistedStart, HostPositionSeedsTheSolutionBeforeTheFirstFix) {
  std::string replies;
  const std::string nmea =
      cold_start_with({{"PKSN713,35.7,139.8,40,1000,1000,0,100,68", "$PKSN001,713,"}}, &replies);
  EXPECT_NE(replies.find("$PKSN001,713,3"), std::string::npos) << replies;
  double lat = 0, lon = 0;
  ASSERT_TRUE(first_gga_position(nmea, &lat, &lon)) << nmea.substr(0, 2000);
  EXPECT_NEAR(lat, 35.7, 0.01);
  EXPECT_NEAR(lon, 139.8, 0.01);
}

}  // namespace

namespace {

// The engine asks the agent for ephemerides with every exported epoch while
// it holds fewer than six (the agent's debug lines show the request from the
// engine, kind 7); the oscillator item of command 777 reaches the chip as
// "COMD" 54 with the mode; the location report request 485 without a fix
// is answered with the request mode (733).
TEST_F(AssistedStart, EngineAsksTheAgentForEphemeridesAndTheOscillatorModeReachesTheChip) {
  std::string replies;
  const std::string nmea =
      cold_start_with({{"PKSN777,0", "$PKSN001,777,"}, {"PKSN485", "$PKSN733,"}}, &replies);
  EXPECT_NE(replies.find("$PKSN001,777,3"), std::string::npos) << replies;
  EXPECT_NE(replies.find("$PKSN733,"), std::string::npos) << replies;
  EXPECT_NE(sim_out_.find("DT 5 5 3600000000"), std::string::npos) << "no COMD 54 0";
  const std::string all = nmea + dbg();
  EXPECT_NE(all.find("[AGT],rm,1,rt,7"), std::string::npos) << all.substr(0, 3000);
}

}  // namespace
