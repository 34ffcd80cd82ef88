// The real navcore program against the chip simulator on a pty, under the
// navparent harness.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

using nctest::EnvVar;
using nctest::TempDir;

namespace {

// Each test runs chipsim and navcore as real processes and judges them by text: the simulator's
// printed lines, the harness's result and the debug file navcore writes. The fixture points
// navcore at files in a temporary directory through environment variables, so these must be set
// before run starts anything. run reads the pty name from the simulator's first line, hands it to
// navcore in a property file, waits for the harness to end, then parses the remaining simulator
// lines into SimLine values. sim_out_ and the debug files accumulate over several runs within one
// test.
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
    const std::string done = dir_.file("sim.done");
    // A test may call run twice with the same path; a file left by the first run could satisfy the
    // second script's wait at once.
    std::remove(done.c_str());
    std::string cmd = std::string(HN_BIN_DIR) + "/chipsim --done-file " + done + " " + sim_args;
    FILE* sim = popen(cmd.c_str(), "r");
    EXPECT_NE(sim, nullptr);
    char line[512];
    std::string pty;
    if (sim && std::fgets(line, sizeof(line), sim)) {
      std::istringstream in(line);
      std::string word;
      in >> word >> pty;
    }
    EXPECT_FALSE(pty.empty());
    // Written only now because the pty name is known only once the simulator has printed it.
    nctest::write_file(dir_.file("ruk.prop"), "dev.dsp=" + pty + "\ndev.gps=" + gps_ +
                                                  "\npksn.conn=0\ndebug.dbg2file=1\n");
    nctest::write_file(dir_.file("script"), script.empty() ? "waitlog " + done + " DONE 30000\nterm\nwait 10000\n"
                                                           : script);
    std::string harness = std::string(HN_BIN_DIR) + "/navparent " + dir_.file("script") + " -- " +
                          HN_BIN_DIR + "/navcore 1Hz=y {r} {w}";
    FILE* p = popen(harness.c_str(), "r");
    std::string out;
    while (p && std::fgets(line, sizeof(line), p)) out += line;
    if (p) pclose(p);
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
    std::vector<SimLine> lines;
    while (sim && std::fgets(line, sizeof(line), sim)) {
      std::istringstream in(line);
      // Fields missing from a line stay 0, and anything after the second number is ignored, so "DT
      // 5 1 01" becomes {"DT", 5, 1}.
      SimLine l;
      in >> l.kind >> l.a >> l.b;
      sim_out_ += line;
      lines.push_back(l);
    }
    if (sim) pclose(sim);
    return lines;
  }

  // The debug file carries a date suffix: "dbg.log.<14 digits>".
  std::string dbg() const {
    std::string all;
    FILE* ls = popen(("ls " + dir_.path()).c_str(), "r");
    char entry[256];
    while (ls && std::fgets(entry, sizeof(entry), ls)) {
      std::string name(entry);
      if (!name.empty() && name.back() == '\n') name.pop_back();
      // ls sorts by name, so the files of several runs are joined in the order of their suffixes.
      if (name.rfind("dbg.log.", 0) == 0) all += nctest::read_file(dir_.file(name));
    }
    if (ls) pclose(ls);
    return all;
  }

  TempDir dir_;
  std::string gps_, dbg_, sim_out_;
  // Declared after dir_, so these entries are destroyed before the directory their paths lie in.
  std::list<EnvVar> env_;
};

TEST_F(ChipEndToEnd, EveryEpochGetsTheNextTickOneIntervalOn) {
  std::vector<SimLine> lines = run("--pace-ms 100 --epochs 8 --interval 1000");
  // After the engine's first "NEXT", every epoch carries the tick it asked
  // for, and it asks for one fix interval (1000 ms) more each time.
  long last_next = -1;
  int nexts = 0, followed = 0;
  for (const SimLine& l : lines) {
    if (l.kind == "NEXT") {
      // -1 means no "NEXT" yet. After "NEXT 5000", each "EPOCH" must carry 5000 as its second
      // number until the following "NEXT", which must be 6000.
      if (last_next >= 0) {
        EXPECT_EQ(l.a - last_next, 1000) << sim_out_;
      }
      last_next = l.a;
      ++nexts;
    } else if (l.kind == "EPOCH" && last_next >= 0) {
      EXPECT_EQ(l.b, last_next) << sim_out_;
      ++followed;
    } else if (l.kind == "BAD") {
      ADD_FAILURE() << sim_out_;
    }
  }
  EXPECT_GE(nexts, 4) << sim_out_ << dbg();
  EXPECT_GE(followed, 3) << sim_out_;
  std::string d = dbg();
  // The debug file may open after the engine's first lines on a slow host;
  // when it holds the start-up line, it holds the first-data line once.
  if (d.find("RUKVer") != std::string::npos) {
    size_t first = d.find("WaitDtt,RECEIVE 1st DTT");
    EXPECT_NE(first, std::string::npos) << d;
    // The search uses the shorter "WaitDtt", so any later line with that tag fails, not just a
    // repeat of the whole text.
    EXPECT_EQ(d.find("WaitDtt", first + 1), std::string::npos);
  }
}

TEST_F(ChipEndToEnd, BootExchangeCompletesBeforeRecordsStream) {
  // The boot code answers the first boot command, or only the second one
  // after the engine's three chip commands 4.
  struct Case {
    int ignore;
    int boots;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 2}}) {
    std::vector<SimLine> lines = run("--pace-ms 100 --epochs 3 --boot-ignore " + std::to_string(c.ignore));
    int boots = 0, comd4 = 0, epochs = 0;
    for (const SimLine& l : lines) {
      if (l.kind == "BOOT") {
        EXPECT_EQ(epochs, 0) << sim_out_;
        EXPECT_EQ(l.a, 0);
        ++boots;
      } else if (l.kind == "EPOCH") {
        // Checked at every epoch, so a boot command arriving after the first record fails here as
        // well as at the check above.
        EXPECT_EQ(boots, c.boots) << sim_out_;
        ++epochs;
      }
    }
    comd4 = static_cast<int>(std::count(lines.begin(), lines.end(), SimLine{"DT", 5, 2}));
    EXPECT_EQ(boots, c.boots) << sim_out_;
    EXPECT_GE(epochs, 3) << sim_out_;
    // With ignore 1 at least three such lines are required; with ignore 0 the bound is 0.
    EXPECT_GE(comd4, 3 * c.ignore) << sim_out_;
    // Otherwise the second case's failure messages would also show the first case's lines.
    sim_out_.clear();
  }
}

TEST_F(ChipEndToEnd, FaultyChipInputGivesItsLines) {
  // The returned lines are not needed, as the expectations below look at navcore's debug text.
  run("--pace-ms 100 --epochs 10 --fault 2:sum --fault 4:back --fault 6:len --fault 8:chan32");
  std::string d = dbg();
  EXPECT_NE(d.find("ChkSumX"), std::string::npos) << d;
  EXPECT_NE(d.find("RIR,ERR,PS,BIN,RX,LEN,52,PKT,LEN,51"), std::string::npos) << d;
  EXPECT_NE(d.find("TkGoBak"), std::string::npos) << d;
  EXPECT_NE(d.find("RstKrlO"), std::string::npos) << d;
  EXPECT_NE(d.find("RstKrnl"), std::string::npos) << d;
  EXPECT_NE(d.find("OutOfCh,41,32"), std::string::npos) << d;
}

TEST_F(ChipEndToEnd, SleepSavesTheNvImageAndATruncatedOneIsDeleted) {
  const std::string nv = dir_.file("nv.dat");
  // Must come before run, because navcore gets its environment when it is started.
  env_.emplace_back("NAVCORE_NV_FILE", nv);
  // The parent's sleep command (33) once the engine reported ready.
  run("--pace-ms 100 --epochs 6", "waitlog " + dir_.file("sim.done") + " DONE 30000\nsend 33\nsleep 300\nterm\nwait 10000\n");
  std::string f = nctest::read_file(nv);
  // Fatal on mismatch, since le32 below indexes the string without a bounds check, up to byte
  // 7947.
  ASSERT_EQ(f.size(), 8336u) << dbg();
  auto le32 = [&f](size_t at) {
    // Going through uint8_t stops a byte of 0x80 or more from being sign-extended where char is
    // signed. Bytes 90 20 00 00 give 0x2090, which is 8336.
    return static_cast<uint32_t>(static_cast<uint8_t>(f[at])) | static_cast<uint32_t>(static_cast<uint8_t>(f[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(f[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(f[at + 3])) << 24;
  };
  // The word at 7944 holds the size of the whole image.
  EXPECT_EQ(le32(7944), 8336u);
  EXPECT_EQ(le32(7940), 0u);
  EXPECT_EQ(le32(64), 2u);
  EXPECT_EQ(le32(68), 1212u);
  EXPECT_NE(dbg().find("UpdtNVE"), std::string::npos);

  // 4000 bytes cuts the image before the words at 7940 and 7944.
  nctest::write_file(nv, f.substr(0, 4000));
  // The variable set above still applies, so this navcore starts with the cut file; run also
  // expects "exit 0", so the bad image must not make it fail.
  run("--pace-ms 100 --epochs 3");
  struct stat st;
  EXPECT_NE(stat(nv.c_str(), &st), 0) << "the truncated file is deleted";
}

}  // namespace
