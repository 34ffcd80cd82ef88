// The command road of the real navcore program, driven through socat on its
// TCP command port while the chip simulator plays a synthetic sky: the
// replies of the command table byte for byte, bad sentences dropped with
// their debug lines, split and overlong input.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "navcore/shell/chip_harness.h"
#include "navcore/shell/host/pksn_socat.h"
#include "tools/chipsim/gnss_sim.h"

using nctest::pksn_sum_right;
using nctest::pksn_wrap;

namespace {

// The text between `prefix` and "*" holds only characters of `allowed`,
// at least one.
bool shaped_as(const std::string& line, const std::string& prefix, const std::string& allowed) {
  const size_t star = line.find('*');
  if (line.compare(0, prefix.size(), prefix) != 0 || star == std::string::npos || star <= prefix.size()) return false;
  return line.find_first_not_of(allowed, prefix.size()) == star;
}

// Replies only: unsolicited system sentences (010), debug sentences (013 and
// named ones) and receiver-test reports are skipped.
bool not_a_reply(const std::string& line) {
  if (line.size() < 9 || !isdigit(static_cast<unsigned char>(line[5])) ||
      !isdigit(static_cast<unsigned char>(line[6])) || !isdigit(static_cast<unsigned char>(line[7])))
    return true;
  // The receiver test that 810 starts reports on its own (5xx, 812 at its end).
  return line.compare(0, 9, "$PKSN010,") == 0 || line.compare(0, 9, "$PKSN013,") == 0 || line[5] == '5' ||
         line.compare(0, 8, "$PKSN812") == 0;
}

constexpr int kReplyMs = 30000;  // generous: the suite runs loaded

class PksnCommandPort : public nctest::CommandPortEndToEnd {
 protected:
  void SetUp() override {
    CommandPortEndToEnd::SetUp();
    if (IsSkipped()) return;
    // Ten simulated seconds per real second; far longer than the checks.
    start("--pace-ms 100 --synthetic 35.6,139.7,40 --start 1316:518700 --duration 3000 --noise 0.5" + sim_extra_,
          "waitlog " + dir_.file("stop") + " STOP 600000\nterm\nwait 10000\n");
  }
  void TearDown() override {
    if (IsSkipped() || harness_ == nullptr) return;
    stop_run();
  }

  // navcore ends under the harness; then the simulator, which would run its
  // whole duration, is ended by its process id. Returns the simulator's lines.
  std::string stop_run() {
    nctest::write_file(dir_.file("stop"), "STOP\n");
    char line[512];
    std::string out;
    while (harness_ && std::fgets(line, sizeof(line), harness_)) out += line;
    if (harness_) pclose(harness_);
    harness_ = nullptr;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
    stop_simulator();
    if (reader_.joinable()) reader_.join();
    const std::string sim = sim_text_ ? *sim_text_ : "";
    if (sim_) pclose(sim_);
    sim_ = nullptr;
    return sim;
  }

  // The chipsim process started for this test: its command line holds the
  // test's own folder.
  void stop_simulator() {
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
      const long pid = std::atol(e->d_name);
      if (pid <= 0) continue;
      // Read with plain calls: a process may end while it is looked at.
      std::string cmd;
      const int fd = open(("/proc/" + std::string(e->d_name) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char chunk[4096];
      for (ssize_t n; (n = read(fd, chunk, sizeof(chunk))) > 0;) cmd.append(chunk, static_cast<size_t>(n));
      close(fd);
      for (char& ch : cmd)
        if (ch == '\0') ch = ' ';
      if (cmd.find(std::string(HN_BIN_DIR) + "/chipsim ") != std::string::npos &&
          cmd.find(dir_.path() + "/") != std::string::npos)
        kill(static_cast<pid_t>(pid), SIGTERM);
    }
    if (d) closedir(d);
  }

  // Sends the bytes and returns the next reply (or "").
  std::string ask(nctest::SocatClient& c, const std::string& bytes) {
    c.send(bytes);
    return c.next_line("$PKSN", kReplyMs);
  }
  // The sentence gets no reply: the next reply is that of command 000.
  void expect_silence(nctest::SocatClient& c, const std::string& bytes, const std::string& what) {
    c.send(bytes);
    EXPECT_EQ(ask(c, pksn_wrap("PKSN000")), pksn_wrap("PKSN001,000,3")) << what;
  }

  std::string sim_extra_;  // further simulator options of a test
};

// The sky's data epochs wait for the file "go" of the test's folder.
class PksnHeldSky : public PksnCommandPort {
 protected:
  PksnHeldSky() { sim_extra_ = " --hold-file " + dir_.file("go"); }
};

// The simulator logs every subframe it sends; the sky runs in lockstep
// with the engine.
class PksnLoggedSky : public PksnCommandPort {
 protected:
  PksnLoggedSky() { sim_extra_ = " --lockstep --duration 1500 --subframe-log " + dir_.file("subframes"); }
};

TEST_F(PksnCommandPort, EveryCommandGetsItsReplyByteForByte) {
  nctest::SocatClient c(port_);
  ASSERT_TRUE(c.ok());
  c.skip_if(not_a_reply);
  struct Case {
    const char* send;
    const char* reply;  // "" none
  } cases[] = {
      {"PKSN000", "PKSN001,000,3"},
      {"PKSN220,1000", ""},
      {"PKSN229,33", "PKSN001,229,2"},
      {"PKSN291,0", "PKSN001,291,3"},
      {"PKSN291,3", "PKSN001,291,2"},
      {"PKSN301,4", "PKSN001,301,2"},
      {"PKSN301,-1", "PKSN001,301,2"},
      {"PKSN301,0", "PKSN001,301,3"},
      {"PKSN304,3,5,40,0", "PKSN001,304,3"},
      {"PKSN304,33", "PKSN001,304,2"},
      {"PKSN304,0", "PKSN001,304,3"},
      {"PKSN313,1", "PKSN001,313,3"},
      {"PKSN313,2", "PKSN001,313,2"},
      {"PKSN313,0", "PKSN001,313,3"},
      {"PKSN316,1", "PKSN001,316,3"},
      {"PKSN316,2", "PKSN001,316,2"},
      {"PKSN318,119", "PKSN001,318,2"},
      {"PKSN318,139", "PKSN001,318,2"},
      {"PKSN318,0", "PKSN001,318,3"},
      {"PKSN397,1", "PKSN001,397,3,1"},
      {"PKSN397,5", ""},
      {"PKSN397,0", "PKSN001,397,3,0"},
      {"PKSN605", "PKSN705,ZVK_1.50,1212,NC1,0,0"},
      {"PKSN740,2026,12,27,24,60,0", "PKSN001,740,3"},
      {"PKSN740,2000,12,27,10,0,0", "PKSN001,740,2"},
      {"PKSN836,1,40,2", "PKSN001,836,3"},
      {"PKSN837,2,5", "PKSN001,837,2"},
      {"PKSN837,0,0", "PKSN001,837,3"},
      {"PKSN299,0,5A3C,C3A5", "PKSN001,299,3"},
      {"PKSN299,0,5a3c,c3a5", "PKSN001,299,3"},
      {"PKSN299,0,5A3C,C3A4", "PKSN001,299,2"},
      {"PKSN999", ""},
  };
  for (const Case& k : cases) {
    if (*k.reply == '\0') {
      expect_silence(c, pksn_wrap(k.send), k.send);
      continue;
    }
    const std::string got = ask(c, pksn_wrap(k.send));
    EXPECT_EQ(got, pksn_wrap(k.reply)) << k.send;
    EXPECT_TRUE(pksn_sum_right(got)) << got;
  }
  // Replies whose values come from the engine: their form and checksum.
  const struct {
    const char* send;
    const char* prefix;
    const char* allowed;
  } shaped[] = {
      {"PKSN229,0", "$PKSN229,", "-.0123456789"},
      {"PKSN229,5", "$PKSN229,", "-.0123456789"},
      {"PKSN665", "$PKSN665,3,", ",-.0123456789"},
      {"PKSN666", "$PKSN666,", "0123456789ABCDEF"},
  };
  for (const auto& k : shaped) {
    const std::string got = ask(c, pksn_wrap(k.send));
    EXPECT_TRUE(shaped_as(got, k.prefix, k.allowed)) << k.send << ": " << got;
    EXPECT_TRUE(pksn_sum_right(got)) << got;
  }
  // The receiver test of 810 reports on its own from now on (the version
  // sentence among its lines): those are skipped too.
  c.skip_if([](const std::string& line) { return not_a_reply(line) || line.compare(0, 9, "$PKSN705,") == 0; });
  EXPECT_EQ(ask(c, pksn_wrap("PKSN810,1,21")), pksn_wrap("PKSN001,810,2"));  // hexadecimal: SV 33
  EXPECT_EQ(ask(c, pksn_wrap("PKSN810,1,5")), pksn_wrap("PKSN001,810,3"));
  // Restarts are posted without an answer (last: they restart the engine).
  for (const char* r : {"PKSN101", "PKSN102", "PKSN103", "PKSN104", "PKSN105", "PKSN106"})
    expect_silence(c, pksn_wrap(r), r);
}

// Test functions D and B reach the chip: 836 as record 5 with the words 49,
// b + 256 a and c (function D takes the record's b, then its a); 837 as the
// jamming scan's "COMD" 32 with its argument and 3000, sent once while the
// scan's data is outstanding.
TEST_F(PksnCommandPort, ChipTestFunctionsReachTheChip) {
  nctest::SocatClient c(port_);
  ASSERT_TRUE(c.ok());
  c.skip_if(not_a_reply);
  EXPECT_EQ(ask(c, pksn_wrap("PKSN836,2,7,4660")), pksn_wrap("PKSN001,836,3"));  // b 2, a 7, c 0x1234
  EXPECT_EQ(ask(c, pksn_wrap("PKSN837,1,3")), pksn_wrap("PKSN001,837,3"));
  // The repeat runs at the end of an epoch: some tens of them pass.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(ask(c, pksn_wrap("PKSN000")), pksn_wrap("PKSN001,000,3"));
  const std::string sim = stop_run();
  // Record 5 as chipsim logs it: the words little-endian; the command's
  // arguments as two-word values, high half first.
  EXPECT_EQ(nctest::count_of(sim, "DT 5 6 310002073412\n"), 1u) << sim.substr(0, 4000);
  EXPECT_EQ(nctest::count_of(sim, "DT 5 9 20000001000000B80B\n"), 1u);
}

TEST_F(PksnCommandPort, BadSentencesAreDroppedAndTheNextIsAnswered) {
  nctest::SocatClient c(port_);
  ASSERT_TRUE(c.ok());
  c.skip_if(not_a_reply);
  const std::string good = pksn_wrap("PKSN301,2");  // checksum 2A: a letter digit
  std::string lower = good;
  lower[lower.find('*') + 2] = 'a';
  std::string wrong = good;
  wrong[wrong.find('*') + 1] = '3';
  expect_silence(c, lower, "lower-case checksum digit");
  expect_silence(c, wrong, "wrong checksum");
  expect_silence(c, pksn_wrap("PKSN220," + std::string(32, '1')), "32-character decimal field");
  expect_silence(c, pksn_wrap("PKSN299,0,123456789,1"), "9-digit hexadecimal field");
  expect_silence(c, pksn_wrap("PKSN220,10x0"), "letters in a decimal field");
  expect_silence(c, "$PKSN000" + std::string(40000, '0') + "\r\n", "40,000 bytes without a line feed");
  // A sentence of 60 fields is answered once.
  std::string sixty = "PKSN250";
  for (int i = 1; i <= 60; ++i) sixty += "," + std::to_string(i);
  EXPECT_EQ(ask(c, pksn_wrap(sixty)), pksn_wrap("PKSN001,250,3"));
  EXPECT_EQ(ask(c, pksn_wrap("PKSN000")), pksn_wrap("PKSN001,000,3"));
  // Split over two writes: answered once, after the second.
  const std::string split = "xx" + pksn_wrap("PKSN250");
  c.send(split.substr(0, 7));
  usleep(300000);
  EXPECT_EQ(ask(c, split.substr(7)), pksn_wrap("PKSN001,250,3"));
  EXPECT_EQ(ask(c, pksn_wrap("PKSN000")), pksn_wrap("PKSN001,000,3"));
  // A "$" and a few bytes, then a whole sentence: only that one counts.
  EXPECT_EQ(ask(c, "$PKSN29" + pksn_wrap("PKSN250")), pksn_wrap("PKSN001,250,3"));
  EXPECT_EQ(ask(c, pksn_wrap("PKSN000")), pksn_wrap("PKSN001,000,3"));
  // Each drop left its debug line.
  const std::string debug = dbg();
  for (const char* tag : {",NmeaCsm,", ",NmeaTok,", ",PksIdSz,"})
    EXPECT_NE(debug.find(tag), std::string::npos) << tag;
}

// Degrees of an NMEA "ddmm.mmmm" field and its hemisphere.
double nmea_degrees(const std::string& v, const std::string& hemi, int deg_digits) {
  if (v.size() < static_cast<size_t>(deg_digits)) return NAN;
  const double d = std::atof(v.substr(0, static_cast<size_t>(deg_digits)).c_str()) +
                   std::atof(v.substr(static_cast<size_t>(deg_digits)).c_str()) / 60.0;
  return hemi == "S" || hemi == "W" ? -d : d;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> out(1);
  for (char ch : line) {
    if (ch == '*' || ch == '\r') break;
    if (ch == ',') out.emplace_back();
    else out.back() += ch;
  }
  return out;
}

// The whole GGA lines of an NMEA text (at least seven fields each).
std::vector<std::string> gga_lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = text.find("$GPGGA,"); at != std::string::npos; at = text.find("$GPGGA,", at + 1)) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end + 1 - at);
    if (fields_of(line).size() >= 7) out.push_back(line);
  }
  return out;
}

// The simulator's epoch t seconds into the fixture's sky (nominal, from
// 1316:518700) for its receiver (static at 35.6, 139.7, 40 m, no clock bias
// or drift).
gnss_sim::EpochOut sky_epoch(double t) {
  gnss_sim::Sky sky;
  sky.nominal(1316, 518700);
  gnss_sim::Receiver rx;
  rx.lat = 35.6 * M_PI / 180;
  rx.lon = 139.7 * M_PI / 180;
  rx.h = 40;
  gnss_sim::Synthetic sim(&sky, rx, 1316, 518700, 1);
  return sim.epoch(t, nullptr);
}

// The measurement report of the program against the simulator's own epoch
// at the report's time (the fixture's sky and receiver: static, no clock
// bias or drift): every entry is an SV the simulator tracks, with its C/N0
// and Doppler, and the code phases differ between SVs as the chip's do.
void expect_report_matches_sky(const std::vector<std::string>& lines) {
  ASSERT_FALSE(lines.empty());
  const std::vector<std::string> f0 = fields_of(lines[0]);
  ASSERT_EQ(f0.size(), 13u) << lines[0];
  const size_t n = static_cast<size_t>(std::atoi(f0[3].c_str()));
  ASSERT_EQ(lines.size(), n);
  EXPECT_GE(n, 4u);
  // Time of week in ms modulo four hours: the run lies in 518400..532800 s.
  const double tow = 518400.0 + std::atof(f0[2].c_str()) / 1000.0;
  const gnss_sim::EpochOut ep = sky_epoch(tow - 518700);
  // The chip's code phase in chips within the 1 ms code.
  auto chip_phase = [](const chip_wire::track_fields& t) { return (t.code_chips % 1023) + t.code_frac / 65536.0; };
  double ref_phase = 0, ref_chip = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::vector<std::string> f = fields_of(lines[i]);
    ASSERT_EQ(f.size(), 13u) << lines[i];
    EXPECT_TRUE(pksn_sum_right(lines[i])) << lines[i];
    EXPECT_EQ(f[1], "42432");
    EXPECT_EQ(f[2], f0[2]);
    EXPECT_EQ(std::atoi(f[4].c_str()), static_cast<int>(i));
    const int sv = std::atoi(f[5].c_str());
    const chip_wire::track_fields* t = nullptr;
    for (const chip_wire::track_fields& ch : ep.channels)
      if (ch.sv == sv) t = &ch;
    ASSERT_NE(t, nullptr) << "SV " << sv << " is not tracked: " << lines[i];
    EXPECT_NEAR(std::atoi(f[6].c_str()), t->cn0, 1) << lines[i];
    EXPECT_NEAR(std::atoi(f[7].c_str()) / 5.0, t->doppler_q16 / 65536.0, 5.0) << lines[i];
    const int whole = std::atoi(f[8].c_str()), frac = std::atoi(f[9].c_str());
    EXPECT_TRUE(whole >= 0 && whole <= 1022 && frac >= 0 && frac < 1024) << lines[i];
    EXPECT_EQ(f[10], "0");
    EXPECT_TRUE(std::atoi(f[11].c_str()) <= 7 && std::atoi(f[12].c_str()) <= 7) << lines[i];
    // The reported phase counts the other way round from the chip's.
    const double phase = whole + frac / 1024.0;
    if (i == 0) {
      ref_phase = phase;
      ref_chip = chip_phase(*t);
      continue;
    }
    double diff = std::fmod((phase - ref_phase) + (chip_phase(*t) - ref_chip), 1023.0);
    if (diff > 511.5) diff -= 1023.0;
    if (diff < -511.5) diff += 1023.0;
    EXPECT_NEAR(diff, 0.0, 0.05) << lines[i] << " against " << lines[0];
  }
}

TEST_F(PksnCommandPort, AssistanceNeedsLocationReportAndOperationMode) {
  nctest::SocatClient c(port_);
  ASSERT_TRUE(c.ok());
  c.skip_if(not_a_reply);
  // At the cold start nothing has come from the sky yet: every kind is
  // missing but DGPS (off) and acquisition assistance (AGPS mode 0).
  EXPECT_EQ(ask(c, pksn_wrap("PKSN487")), pksn_wrap("PKSN730,1,1,1,1,0,1,1,0,1"));
  // No stored location yet: 488 is refused.
  EXPECT_EQ(ask(c, pksn_wrap("PKSN488")), pksn_wrap("PKSN001,488,2"));
  // The first fix, on the NMEA device.
  bool fixed = false;
  for (int i = 0; i < 1200 && !fixed; ++i) {
    usleep(100000);
    for (const std::string& line : gga_lines(nctest::read_file(gps_)))
      fixed = fixed || fields_of(line)[6] != "0";
  }
  ASSERT_TRUE(fixed) << "no fix within two minutes";
  // After the fix: ephemerides, position and time are there; the
  // ionosphere and UTC come on one page (both or neither); the almanac of
  // 24 SVs takes 12.5 minutes of broadcast.
  std::string needs = ask(c, pksn_wrap("PKSN487"));
  const std::vector<std::string> nf = fields_of(needs);
  ASSERT_EQ(nf.size(), 10u) << needs;
  EXPECT_TRUE(pksn_sum_right(needs));
  EXPECT_EQ(nf[1], "1") << needs;
  EXPECT_EQ(nf[2], nf[3]) << needs;
  EXPECT_EQ(nf[4] + nf[5] + nf[6] + nf[7] + nf[8] + nf[9], "000001") << needs;
  // The stored location report against the GGA fix of its epoch.
  const std::string loc = ask(c, pksn_wrap("PKSN488"));
  EXPECT_TRUE(pksn_sum_right(loc)) << loc;
  const std::vector<std::string> lf = fields_of(loc);
  ASSERT_EQ(lf.size(), 15u) << loc;
  EXPECT_EQ(lf[0], "$PKSN731");
  EXPECT_EQ(lf[1], "42432");
  EXPECT_EQ(std::atoi(lf[2].c_str()) % 1024, 1316 % 1024) << loc;  // the sky's week, rollovers aside
  const double tow = std::atof(lf[3].c_str()) / 1000.0, lat = std::atof(lf[5].c_str()),
               lon = std::atof(lf[6].c_str());
  // GGA labels the epoch in UTC once the offset is known (18 s in this sky),
  // in GPS time before, with the 15 s default in between.
  bool matched = false;
  std::string near;
  for (const std::string& line : gga_lines(nctest::read_file(gps_))) {
    const std::vector<std::string> f = fields_of(line);
    if (f[6] == "0" || f[1].size() < 6) continue;
    const double t = std::atof(f[1].substr(0, 2).c_str()) * 3600 + std::atof(f[1].substr(2, 2).c_str()) * 60 +
                     std::atof(f[1].substr(4).c_str());
    for (double leap : {0.0, 15.0, 18.0}) {
      if (std::fabs(std::fmod(tow - leap, 86400.0) - t) > 0.5) continue;
      near = line;
      matched = matched || (std::fabs(nmea_degrees(f[2], f[3], 2) - lat) <= 3e-6 &&
                            std::fabs(nmea_degrees(f[4], f[5], 3) - lon) <= 3e-6);
    }
  }
  EXPECT_TRUE(matched) << loc << " against " << near;
  // Operation mode: set 1 (its needs come first), then read it back.
  c.send(pksn_wrap("PKSN290,1,1"));
  const std::string first = c.next_line("$PKSN", kReplyMs);
  EXPECT_EQ(first.compare(0, 9, "$PKSN730,"), 0) << first;
  // In mode 1 a change of the needs is reported on its own: skipped below.
  c.skip_if([](const std::string& line) { return not_a_reply(line) || line.compare(0, 9, "$PKSN730,") == 0; });
  EXPECT_EQ(c.next_line("$PKSN", kReplyMs), pksn_wrap("PKSN001,290,3"));
  EXPECT_EQ(ask(c, pksn_wrap("PKSN290,0")), pksn_wrap("PKSN290,2,1"));
  EXPECT_EQ(ask(c, pksn_wrap("PKSN290,1,3")), pksn_wrap("PKSN001,290,2"));
  EXPECT_EQ(ask(c, pksn_wrap("PKSN290,1,0")), pksn_wrap("PKSN001,290,3"));
  EXPECT_EQ(ask(c, pksn_wrap("PKSN290,0")), pksn_wrap("PKSN290,2,0"));
  // The measurement report of the last epoch, one sentence per entry.
  c.send(pksn_wrap("PKSN486"));
  std::vector<std::string> report{c.next_line("$PKSN", kReplyMs)};
  const std::vector<std::string> rf = fields_of(report[0]);
  ASSERT_EQ(rf[0], "$PKSN732") << report[0];
  for (int i = 1; i < std::atoi(rf[3].c_str()); ++i) report.push_back(c.next_line("$PKSN", kReplyMs));
  expect_report_matches_sky(report);
  const struct {
    const char* send;
    const char* reply;
  } results[] = {
      {"PKSN292,1,0,0,1,0,0,0,0,1", "PKSN001,292,3"},
      {"PKSN725,1,2,0", "PKSN001,725,3"},
      {"PKSN711,21,3FC,1,2,3,4,5,6,7,8", "PKSN001,711,2"},  // SV 33: out of range
      {"PKSN243,12.5", "PKSN001,243,3"},
      {"PKSN244,0", "PKSN001,244,3"},
      {"PKSN244,1,51.5,-0.1,3.5", "PKSN001,244,3"},
  };
  for (const auto& k : results) EXPECT_EQ(ask(c, pksn_wrap(k.send)), pksn_wrap(k.reply)) << k.send;
}

// What the sky has sent so far, from the simulator's subframe log. A
// receiver dates what it hears by the week of the first subframe 1: pages
// and subframes of that epoch and before count for nothing. An ephemeris
// is subframes 1, 2 and 3 of one frame, one after the other.
struct Broadcast {
  std::set<int> almanacs;     // SVs whose almanac page went out
  bool iono_utc = false;      // the ionosphere/UTC page (SV id 56)
  bool week = false;          // a subframe 1
  std::map<int, int> run;     // SV: subframes of the frame so far, in order
  std::set<int> ephemerides;  // SVs whose subframes 1 to 3 went out
};

// What the log holds up to the chip's tick `until` (ms).
Broadcast broadcast_of(const std::string& log, long until = LONG_MAX) {
  Broadcast b;
  std::istringstream in(log);
  unsigned week_tick = 0;
  for (std::string line; std::getline(in, line);) {
    unsigned tick = 0;
    int sv = 0, id = 0, page = 0;
    if (std::sscanf(line.c_str(), "%u %d %d %d", &tick, &sv, &id, &page) != 4) continue;
    if (static_cast<long>(tick) > until) break;
    if (!b.week) {
      b.week = id == 1;
      week_tick = tick;
      continue;
    }
    if (tick == week_tick) continue;
    int& run = b.run[sv];
    run = id == run + 1 ? id : id == 1 ? 1 : 0;
    if (run == 3) b.ephemerides.insert(sv);
    if (id >= 4 && page >= 1 && page <= 32) b.almanacs.insert(page);
    b.iono_utc = b.iono_utc || (id == 4 && page == 56);
  }
  return b;
}

// The 730 sentence for AGPS mode 0 and DGPS off: almanacs of 24 SVs,
// ionosphere, UTC, whole ephemerides (subframes 1 to 3) of 6 SVs, DGPS (not
// needed), the position (a fix), the time (the week of a subframe 1),
// acquisition assistance (not needed), and any assistance (none given).
std::string needs_of(const Broadcast& b, bool fixed) {
  const bool need[9] = {b.almanacs.size() < 24, !b.iono_utc, !b.iono_utc, b.ephemerides.size() < 6, false, !fixed, !b.week,
                        false, true};
  std::string body = "PKSN730";
  for (bool n : need) body += n ? ",1" : ",0";
  return pksn_wrap(body);
}

bool has_fix(const std::string& nmea) {
  for (const std::string& line : gga_lines(nmea))
    if (fields_of(line)[6] != "0") return true;
  return false;
}

// The chip tick of the log's last line (0 when empty).
long last_tick(const std::string& log) {
  const size_t end = log.find_last_of('\n', log.size() >= 2 ? log.size() - 2 : 0);
  return std::atol(log.c_str() + (end == std::string::npos ? 0 : end + 1));
}

// From the cold start until the almanac is whole, 487 is asked again and
// again. Each answer is held to what the sky had sent up to five epochs
// before the question, when nothing changed from then until the answer.
TEST_F(PksnLoggedSky, NeedsFollowWhatTheSkySent) {
  nctest::SocatClient c(port_);
  ASSERT_TRUE(c.ok());
  c.skip_if([](const std::string& line) { return not_a_reply(line); });
  std::vector<std::string> checked;  // the distinct sentences checked, in order
  bool almanac_whole = false;
  for (int i = 0; i < 3000 && !almanac_whole; ++i) {
    usleep(100000);
    const long asked = last_tick(nctest::read_file(dir_.file("subframes")));
    const bool fixed = has_fix(nctest::read_file(gps_));
    const std::string got = ask(c, pksn_wrap("PKSN487"));
    const std::string log = nctest::read_file(dir_.file("subframes"));
    const std::string expected = needs_of(broadcast_of(log, asked - 5000), fixed);
    const Broadcast now = broadcast_of(log);
    if (asked == 0 || needs_of(now, has_fix(nctest::read_file(gps_))) != expected) continue;
    EXPECT_EQ(got, expected);
    if (checked.empty() || checked.back() != expected) checked.push_back(expected);
    almanac_whole = now.almanacs.size() >= 24;
  }
  ASSERT_TRUE(almanac_whole) << "the almanac pages did not all come";
  // From everything missing to only "any assistance" missing, by the stages
  // between (time; ephemerides and the fix; ionosphere and UTC), each need
  // met for good.
  ASSERT_GE(checked.size(), 4u);
  EXPECT_EQ(checked.front(), pksn_wrap("PKSN730,1,1,1,1,0,1,1,0,1"));
  EXPECT_EQ(checked.back(), pksn_wrap("PKSN730,0,0,0,0,0,0,0,0,1"));
  for (size_t k = 1; k < checked.size(); ++k)
    for (size_t at = 9; at < 26; at += 2)
      EXPECT_LE(checked[k][at], checked[k - 1][at]) << checked[k - 1] << checked[k];
}

// Acquisition assistance in AGPS mode 2 raises the op-mode byte; the chip
// command step then sends chip command 2 and the AGPS timer runs: after its
// 15 counted epochs (no channel above 48 dB-Hz in this sky) chip command 2
// goes out again. The chip sees both, about 16 epochs apart.
TEST_F(PksnHeldSky, AcquisitionAssistanceRunsTheAgpsTimer) {
  nctest::SocatClient c(port_);
  ASSERT_TRUE(c.ok());
  c.skip_if([](const std::string& line) { return not_a_reply(line) || line.compare(0, 9, "$PKSN730,") == 0; });
  EXPECT_EQ(ask(c, pksn_wrap("PKSN290,1,2")), pksn_wrap("PKSN001,290,3"));
  // Four SVs of the sky at its start (tow 518700 s in 80 ms units), with
  // their Doppler in 2.5 Hz units, whole-code windows and no sky position.
  const gnss_sim::EpochOut ep = sky_epoch(0.0);
  ASSERT_GE(ep.channels.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    const chip_wire::track_fields& t = ep.channels[k];
    const long d0 = std::lround(t.doppler_q16 / 65536.0 / 2.5);
    const std::string body = "PKSN718," + std::to_string(t.sv) + ",6483750," + std::to_string(d0) + ",0,4,0,0,0,0,127,127";
    EXPECT_EQ(ask(c, pksn_wrap(body)), pksn_wrap("PKSN001,718,3")) << body;
  }
  // The sky starts at the set's time.
  nctest::write_file(dir_.file("go"), "");
  // 40 epochs on the NMEA device: the timer has ended by then.
  for (int i = 0; i < 1200 && gga_lines(nctest::read_file(gps_)).size() < 40; ++i) usleep(100000);
  const std::string sim = stop_run();
  std::vector<size_t> comd2;
  for (size_t at = sim.find("DT 5 1 02\n"); at != std::string::npos; at = sim.find("DT 5 1 02\n", at + 1))
    comd2.push_back(at);
  ASSERT_EQ(comd2.size(), 2u) << sim;
  const size_t epochs = nctest::count_of(sim.substr(comd2[0], comd2[1] - comd2[0]), "EPOCH ");
  EXPECT_GE(epochs, 14u);
  EXPECT_LE(epochs, 18u);
}

}  // namespace
