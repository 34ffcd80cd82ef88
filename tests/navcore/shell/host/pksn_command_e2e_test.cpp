// The command road of the real navcore program, driven through socat on its
// TCP command port while the chip simulator plays a synthetic sky: the
// replies of the command table byte for byte, bad sentences dropped with
// their debug lines, split and overlong input.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "navcore/shell/chip_harness.h"
#include "navcore/shell/host/pksn_socat.h"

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

bool have(const char* tool) { return std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0; }

// Replies only: unsolicited system sentences (010), debug sentences (013 and
// named ones) are skipped.
bool not_a_reply(const std::string& line) {
  if (line.size() < 9 || !isdigit(static_cast<unsigned char>(line[5])) ||
      !isdigit(static_cast<unsigned char>(line[6])) || !isdigit(static_cast<unsigned char>(line[7])))
    return true;
  return line.compare(0, 9, "$PKSN010,") == 0 || line.compare(0, 9, "$PKSN013,") == 0;
}

constexpr int kReplyMs = 30000;  // generous: the suite runs loaded

class PksnCommandPort : public nctest::ChipEndToEnd {
 protected:
  void SetUp() override {
    ChipEndToEnd::SetUp();
    if (!have("socat")) GTEST_SKIP() << "socat absent (Debian package socat)";
    port_ = nctest::free_tcp_port();
    extra_props_ = "pksn.conn=socket\npksn.serial.port=" + std::to_string(port_) + "\n";
    // Ten simulated seconds per real second; far longer than the checks.
    start("--pace-ms 100 --synthetic 35.6,139.7,40 --start 1316:518700 --duration 3000 --noise 0.5",
          "waitlog " + dir_.file("stop") + " STOP 600000\nterm\nwait 10000\n");
  }
  void TearDown() override {
    if (IsSkipped()) return;
    // navcore ends under the harness; then the simulator, which would run
    // its whole duration, is ended by its process id.
    nctest::write_file(dir_.file("stop"), "STOP\n");
    char line[512];
    std::string out;
    while (harness_ && std::fgets(line, sizeof(line), harness_)) out += line;
    if (harness_) pclose(harness_);
    harness_ = nullptr;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
    stop_simulator();
    while (sim_ && std::fgets(line, sizeof(line), sim_)) {
    }
    if (sim_) pclose(sim_);
    sim_ = nullptr;
  }

  // The chipsim process started for this test: its command line holds the
  // test's own folder.
  void stop_simulator() {
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
      const long pid = std::atol(e->d_name);
      if (pid <= 0) continue;
      std::string cmd = nctest::read_file("/proc/" + std::string(e->d_name) + "/cmdline");
      for (char& ch : cmd)
        if (ch == '\0') ch = ' ';
      if (cmd.rfind(std::string(HN_BIN_DIR) + "/chipsim ", 0) == 0 && cmd.find(dir_.path() + "/") != std::string::npos)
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

  int port_ = 0;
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
      {"PKSN810,1,5", "PKSN001,810,3"},
      {"PKSN810,1,21", "PKSN001,810,2"},  // hexadecimal: SV 33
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
  // Restarts are posted without an answer (last: they restart the engine).
  for (const char* r : {"PKSN101", "PKSN102", "PKSN103", "PKSN104", "PKSN105", "PKSN106"})
    expect_silence(c, pksn_wrap(r), r);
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

}  // namespace
