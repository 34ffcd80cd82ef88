// Fixture of the tests that run the real navcore program against the chip
// simulator on a pty, under the navparent harness.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "test_util.h"

namespace nctest {

struct SimLine {
  std::string kind;
  long a = 0, b = 0;
  bool operator==(const SimLine& o) const { return kind == o.kind && a == o.a && b == o.b; }
};

class ChipEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    gps_ = dir_.file("gps");
    nctest::write_file(gps_, "");
    dbg_ = dir_.file("dbg.log");
    env_.emplace_back("HN_QLOG_FILE", dir_.file("log"));
    env_.emplace_back("NAVCORE_PROP_SHARED", dir_.file("ruk.prop"));
    env_.emplace_back("NAVCORE_PROP_SYSTEM", dir_.file("missing.prop"));
    env_.emplace_back("NAVCORE_DEV_GPS", gps_);
    env_.emplace_back("NAVCORE_DEBUG_LOG", dbg_);
    env_.emplace_back("HN_PRSTORE_GPS_FILE", dir_.file("calib"));
  }

  // Starts the simulator, then navcore on its pty until the simulator is done
  // (or `script` ends, when given); returns the simulator's lines.
  std::vector<SimLine> run(const std::string& sim_args, const std::string& script = "") {
    start(sim_args, script);
    return finish();
  }

  // The first half of run: both programs started, navcore running `script`
  // under the harness (read by finish).
  void start(const std::string& sim_args, const std::string& script = "") {
    const std::string done = dir_.file("sim.done");
    std::remove(done.c_str());
    std::string cmd = std::string(HN_BIN_DIR) + "/chipsim --done-file " + done + " " + sim_args;
    sim_ = popen(cmd.c_str(), "r");
    EXPECT_NE(sim_, nullptr);
    char line[512];
    std::string pty;
    if (sim_ && std::fgets(line, sizeof(line), sim_)) {
      std::istringstream in(line);
      std::string word;
      in >> word >> pty;
    }
    EXPECT_FALSE(pty.empty());
    // The simulator prints lines every epoch: drain them while the run goes
    // on, or a long run fills the pipe and blocks the simulator.
    if (sim_) {
      sim_text_ = std::make_shared<std::string>();
      reader_ = std::thread([file = sim_, text = sim_text_] {
        char buf[512];
        while (std::fgets(buf, sizeof(buf), file)) *text += buf;
      });
    }
    nctest::write_file(dir_.file("ruk.prop"), "dev.dsp=" + pty + "\ndev.gps=" + gps_ +
                                                  "\npksn.conn=0\ndebug.dbg2file=1\n" + extra_props_);
    nctest::write_file(dir_.file("script"), script.empty() ? "waitlog " + done + " DONE 30000\nterm\nwait 10000\n"
                                                           : script);
    std::string harness = std::string(HN_BIN_DIR) + "/navparent " + dir_.file("script") + " -- " +
                          HN_BIN_DIR + "/navcore 1Hz=y {r} {w}";
    harness_ = popen(harness.c_str(), "r");
    EXPECT_NE(harness_, nullptr);
  }

  // Waits for both programs' ends; returns the simulator's lines (the
  // harness's result lines are in harness_out_).
  std::vector<SimLine> finish() {
    char line[512];
    harness_out_.clear();
    while (harness_ && std::fgets(line, sizeof(line), harness_)) harness_out_ += line;
    if (harness_) pclose(harness_);
    harness_ = nullptr;
    EXPECT_NE(harness_out_.find("exit 0"), std::string::npos) << harness_out_;
    std::vector<SimLine> lines;
    if (reader_.joinable()) reader_.join();
    if (sim_text_) {
      std::istringstream text(*sim_text_);
      std::string one;
      while (std::getline(text, one)) {
        std::istringstream in(one);
        SimLine l;
        in >> l.kind >> l.a >> l.b;
        lines.push_back(l);
      }
      sim_out_ += *sim_text_;
      sim_text_.reset();
    }
    if (sim_) pclose(sim_);
    sim_ = nullptr;
    return lines;
  }

  ~ChipEndToEnd() override {
    // A test that stopped before finish: the reader holds only its own
    // buffer and the pipe, so it may outlive the fixture.
    if (reader_.joinable()) reader_.detach();
  }

  std::string log() const { return nctest::read_file(dir_.file("log")); }

  // The debug file carries a date suffix: "dbg.log.<14 digits>".
  std::string dbg() const {
    std::string all;
    FILE* ls = popen(("ls " + dir_.path()).c_str(), "r");
    char entry[256];
    while (ls && std::fgets(entry, sizeof(entry), ls)) {
      std::string name(entry);
      if (!name.empty() && name.back() == '\n') name.pop_back();
      if (name.rfind("dbg.log.", 0) == 0) all += nctest::read_file(dir_.file(name));
    }
    if (ls) pclose(ls);
    return all;
  }

  TempDir dir_;
  std::string gps_, dbg_, sim_out_, harness_out_;
  std::string extra_props_;  // property lines after the harness's own
  FILE* sim_ = nullptr;
  FILE* harness_ = nullptr;
  std::thread reader_;
  std::shared_ptr<std::string> sim_text_;
  std::list<EnvVar> env_;
};

// True when `tool` is on the PATH (looked up without starting a shell).
inline bool have_tool(const char* tool) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    if (access((dirs.substr(at, end - at) + "/" + tool).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// A run whose command port is a TCP socket on a free loopback port, talked to
// with socat. Host only: under the ARM emulator the fixture stalls before
// navcore starts (the simulator's pipe is never read). A derived SetUp returns
// when this one skipped.
class CommandPortEndToEnd : public ChipEndToEnd {
 protected:
  void SetUp() override {
    ChipEndToEnd::SetUp();
#if defined(__arm__)
    GTEST_SKIP() << "host only: the socat fixture stalls under the ARM emulator";
#endif
    if (!have_tool("socat")) GTEST_SKIP() << "socat absent (Debian package socat)";
    port_ = free_tcp_port();
    extra_props_ = "pksn.conn=socket\npksn.serial.port=" + std::to_string(port_) + "\n";
  }

  int port_ = 0;
};

// Ticks of the simulator's lines of one kind, in order.
inline std::vector<long> values_of(const std::vector<SimLine>& lines, const std::string& kind) {
  std::vector<long> out;
  for (const SimLine& l : lines)
    if (l.kind == kind) out.push_back(kind == "EPOCH" ? l.b : l.a);
  return out;
}

inline size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace nctest
