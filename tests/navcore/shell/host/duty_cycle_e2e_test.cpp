// The power modes of the real navcore program against the chip simulator,
// configured over the TCP command port: the periodic duty cycle's on and off
// phases in the chip's power-switch log, normal mode waking the chip, and
// fixes in the on-phases of a receiver that holds fine time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "navcore/shell/chip_harness.h"
#include "navcore/shell/gga_fields.h"
#include "navcore/shell/nv_image.h"
#include "navcore/shell/test_util.h"
#include "navcore/shell/host/pksn_socat.h"

using nctest::ChipEndToEnd;

namespace {

struct Pwr {
  long value, tick, ms;
};

// The simulator's power-switch lines: value, chip tick and ms since its
// start.
std::vector<Pwr> power_lines(const std::string& sim_out) {
  std::vector<Pwr> out;
  std::istringstream in(sim_out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PWR ", 0) != 0) continue;
    std::istringstream f(line.substr(4));
    Pwr p{};
    f >> p.value >> p.tick >> p.ms;
    out.push_back(p);
  }
  return out;
}

TEST_F(ChipEndToEnd, PeriodicModeSleepsAndWakesOnItsDurationsAndNormalModeWakes) {
#if defined(__arm__)
  // The phases are judged in wall time against the simulator's pace, which
  // the target emulator's speed would decide.
  GTEST_SKIP() << "host only: phase lengths in wall time";
#endif
  const int port = nctest::free_tcp_port();
  extra_props_ = "pksn.conn=socket\npksn.serial.port=" + std::to_string(port) + "\n";
  const auto t0 = std::chrono::steady_clock::now();
  auto since = [t0] {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
  };
  start("--pace-ms 1000 --epochs 170", "sleep 165000\nterm\nwait 10000\n");
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const int s = nctest::connect_tcp("127.0.0.1", port, 1000);
  ASSERT_GE(s, 0);
  const std::string periodic = nctest::pksn_wrap("PKSN225,1,3000,12000,0,0");
  ASSERT_EQ(write(s, periodic.data(), periodic.size()), static_cast<ssize_t>(periodic.size()));
  const long configured = since();
  // Ten cycles, then normal mode in the middle of the tenth off-phase.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000 + 9 * 15000 + 6000));
  // The command port drops a client silent for a minute: a new one sends it.
  close(s);
  const int s2 = nctest::connect_tcp("127.0.0.1", port, 1000);
  ASSERT_GE(s2, 0);
  const std::string normal = nctest::pksn_wrap("PKSN225,0,0,0,0,0");
  ASSERT_EQ(write(s2, normal.data(), normal.size()), static_cast<ssize_t>(normal.size()));
  const long woken = since();
  finish();
  close(s2);

  const std::vector<Pwr> p = power_lines(sim_out_);
  // Sleep (1) and wake (2) alternate from the first sleep, three seconds
  // after the configuration.
  ASSERT_EQ(p.size(), 20u) << sim_out_;
  EXPECT_NEAR(p[0].ms, configured + 3000, 1500) << sim_out_;
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i].value, i % 2 ? 2 : 1) << i << "\n" << sim_out_;
    if (i == 0 || i + 1 == p.size()) continue;
    const long d = p[i].ms - p[i - 1].ms;
    if (i % 2) EXPECT_NEAR(d, 12000, 1000) << "off-phase " << i << "\n" << sim_out_;
    else EXPECT_NEAR(d, 3000, 1000) << "on-phase " << i << "\n" << sim_out_;
  }
  // Normal mode woke the chip within an epoch of the command.
  EXPECT_GE(p.back().ms, woken - 500) << sim_out_;
  EXPECT_LE(p.back().ms, woken + 1500) << sim_out_;
}

// The program's NMEA lines in its debug file cut at each wake notice
// ("$PKSN010,003"): the
// part before the first wake, then one part per wake. Each part holds the
// qualities of its GGA sentences; `times`, when given, their UTC fields.
std::vector<std::vector<int>> gga_by_wake(const std::string& nmea, std::vector<std::string>* times = nullptr) {
  std::vector<std::vector<int>> parts(1);
  if (times) times->assign(1, "");
  std::istringstream in(nmea);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("$PKSN010,003", 0) == 0) {
      parts.emplace_back();
      if (times) times->emplace_back();
    }
    if (line.rfind("$GPGGA,", 0) != 0) continue;
    const std::vector<std::string> f = nctest::nmea_fields(line);
    parts.back().push_back(f.size() > 6 ? std::atoi(f[6].c_str()) : -1);
    if (times && f.size() > 1) times->back() += " " + f[1];
  }
  return parts;
}

// A receiver with fine time: the NV file holds an RTC reference taken just
// before the start, as a phone that had fine time keeps it.
class FineTimeDutyCycle : public ChipEndToEnd {
 protected:
  void SetUp() override {
    ChipEndToEnd::SetUp();
    nv_ = dir_.file("nv.dat");
    env_.emplace_back("NAVCORE_REF_WEEK", "1316");
    env_.emplace_back("NAVCORE_NV_FILE", nv_);
    port_ = nctest::free_tcp_port();
    extra_props_ = "pksn.conn=socket\npksn.serial.port=" + std::to_string(port_) + "\n";
  }

  // Waits (up to `ms`) for the first GGA with a fix in the NMEA output.
  bool wait_first_fix(int ms) {
    for (int waited = 0; waited < ms; waited += 250) {
      for (const auto& part : gga_by_wake(nctest::read_file(gps_)))
        for (int q : part)
          if (q >= 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }

  std::string nv_;
  int port_ = 0;
};

TEST_F(FineTimeDutyCycle, EveryOnPhaseAfterAWakeGivesFixes) {
#if defined(__arm__)
  GTEST_SKIP() << "host only: phase lengths in wall time";
#endif
  ASSERT_TRUE(nctest::seed_rtc_reference(nv_, 1316, 518700.0));
  // 150 s of the simulator's time at the chip's pace: the fine-time start,
  // then the cycles.
  start("--pace-ms 1000 --synthetic 35.6,139.7,40 --start 1316:518700 --duration 150 --noise 0.5",
        "waitlog " + dir_.file("sim.done") + " DONE 300000\nterm\nwait 10000\n");
  const bool fixed = wait_first_fix(60000);
  const int s = nctest::connect_tcp("127.0.0.1", port_, 1000);
  ASSERT_GE(s, 0);
  if (fixed) {
    const std::string periodic = nctest::pksn_wrap("PKSN225,1,3000,12000,0,0");
    EXPECT_EQ(write(s, periodic.data(), periodic.size()), static_cast<ssize_t>(periodic.size()));
  }
  finish();
  close(s);
  ASSERT_TRUE(fixed) << "no first fix";

  std::vector<std::string> times;
  const std::vector<std::vector<int>> parts = gga_by_wake(dbg(), &times);
  ASSERT_GE(parts.size(), 5u) << sim_out_;
  // Every whole cycle after a wake (the last part may be cut short) gives
  // fixes in its on-phase.
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    int fixes = 0;
    for (int q : parts[i]) fixes += q >= 1;
    std::printf("wake %zu: %zu GGA, %d with a fix:%s\n", i, parts[i].size(), fixes, times[i].c_str());
    EXPECT_GE(fixes, 1) << "wake " << i;
  }
}

// Auto mode against the truth's speed: 20 m/s, 3 m/s from 70 s of the run
// and 0.5 m/s from 170 s. Each off-phase takes the pair of the motion class
// the history shows once enough of its fixes fill the class's window: 10 s
// from 15 m/s, 25 s below 5 m/s (52 s of fixes in the detector's first
// state), 60 s below 1 m/s.
TEST_F(FineTimeDutyCycle, AutoModeOffPhasesFollowTheMotionClass) {
#if defined(__arm__)
  GTEST_SKIP() << "host only: phase lengths in wall time";
#endif
  ASSERT_TRUE(nctest::seed_rtc_reference(nv_, 1316, 518700.0));
  start("--pace-ms 1000 --synthetic 35.6,139.7,40,20,90 --speed-steps 70:3,170:0.5 --start 1316:518700 "
        "--duration 390 --noise 0.5",
        "waitlog " + dir_.file("sim.done") + " DONE 600000\nterm\nwait 10000\n");
  const bool fixed = wait_first_fix(90000);
  const int s = nctest::connect_tcp("127.0.0.1", port_, 1000);
  ASSERT_GE(s, 0);
  if (fixed) {
    const std::string autom = nctest::pksn_wrap("PKSN225,9,0,0,0,0");
    EXPECT_EQ(write(s, autom.data(), autom.size()), static_cast<ssize_t>(autom.size()));
  }
  finish();
  close(s);
  ASSERT_TRUE(fixed) << "no first fix";

  // The run's seconds count from the first epoch's tick.
  long first_tick = -1;
  {
    std::istringstream in(sim_out_);
    std::string line;
    while (first_tick < 0 && std::getline(in, line))
      if (line.rfind("EPOCH ", 0) == 0) std::sscanf(line.c_str(), "EPOCH %*d %ld", &first_tick);
  }
  ASSERT_GE(first_tick, 0);
  // Every whole off-phase: its start in the run's seconds and its pair.
  const std::vector<Pwr> p = power_lines(sim_out_);
  std::vector<std::pair<double, int>> offs;  // start (s), off pair (s)
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i].value != 1 || p[i + 1].value != 2) continue;
    const long d = p[i + 1].ms - p[i].ms;
    int pair = 0;
    for (int want : {10, 25, 60})
      if (std::labs(d - want * 1000L) <= 1500) pair = want;
    EXPECT_NE(pair, 0) << "an off-phase of " << d << " ms\n" << sim_out_;
    offs.emplace_back((p[i].tick - first_tick) / 1000.0, pair);
    std::printf("off-phase at %.0f s: %ld ms\n", offs.back().first, d);
  }
  // 10 s, then 25 s, then 60 s, never back; each pair in its speed's time.
  int last = 0;
  bool seen[3] = {false, false, false};
  for (const auto& o : offs) {
    EXPECT_GE(o.second, last) << "at " << o.first << " s";
    last = o.second;
    if (o.second == 10) {
      seen[0] = true;
      EXPECT_LT(o.first, 70.0 + 52.0 + 13.0) << "the fast pair kept while slow";
    } else if (o.second == 25) {
      if (!seen[1]) {
        EXPECT_GE(o.first, 70.0 + 52.0) << "the 3 m/s window is 52 s";
      }
      seen[1] = true;
    } else if (o.second == 60) {
      if (!seen[2]) {
        EXPECT_GE(o.first, 170.0) << "before the slowest speed";
      }
      seen[2] = true;
    }
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << sim_out_;
}

}  // namespace
