// The real navcore program against the chip simulator on a pty, under the
// navparent harness.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "navcore/shell/chip_harness.h"
#include "shell/host/supl_text.h"
#include "shell/os/nmea_checksum.h"

using nctest::ChipEndToEnd;
using nctest::SimLine;

namespace {

TEST_F(ChipEndToEnd, EveryEpochFollowsTheNextTickWithOne500msSwitch) {
  // The pace leaves the engine time to ask before each epoch is due, also
  // under emulation on a loaded machine.
  std::vector<SimLine> lines = run("--pace-ms 400 --epochs 8 --interval 1000");
  // After the engine's first "NEXT", every epoch carries the tick it asked
  // for. The first running epoch asks for 500 ms once; from then on the
  // ticks advance by the 1000 ms fix interval.
  long last_next = -1;
  int followed = 0;
  for (const SimLine& l : lines) {
    if (l.kind == "NEXT") last_next = l.a;
    else if (l.kind == "EPOCH" && last_next >= 0 && ++followed) EXPECT_EQ(l.b, last_next) << sim_out_;
    else if (l.kind == "BAD") ADD_FAILURE() << sim_out_;
  }
  std::vector<long> next = nctest::values_of(lines, "NEXT");
  ASSERT_GE(next.size(), 5u) << sim_out_ << dbg();
  EXPECT_EQ(next[1] - next[0], 500) << sim_out_;
  for (size_t i = 3; i < next.size(); ++i) EXPECT_EQ(next[i] - next[i - 1], 1000) << sim_out_;
  EXPECT_GE(followed, 3) << sim_out_;
  std::string d = dbg();
  size_t first = d.find("WaitDtt,RECEIVE 1st DTT");
  EXPECT_NE(first, std::string::npos) << d;
  EXPECT_EQ(d.find("WaitDtt", first + 1), std::string::npos);
}

TEST_F(ChipEndToEnd, LockstepSendsEachEpochOnItsNextTick) {
  // A pace far above the fix interval: only the engine's "NEXT" moves the
  // epochs on, one epoch per "NEXT", each with the tick it asked for.
  std::vector<SimLine> lines = run("--lockstep --pace-ms 8000 --epochs 6 --interval 1000");
  long last_next = -1;
  int pending = 0, stepped = 0;
  for (const SimLine& l : lines) {
    if (l.kind == "NEXT") {
      last_next = l.a;
      ++pending;
    } else if (l.kind == "EPOCH" && last_next >= 0) {
      EXPECT_GE(pending, 1) << sim_out_;
      EXPECT_EQ(l.b, last_next) << sim_out_;
      pending = 0;
      ++stepped;
    }
  }
  EXPECT_GE(stepped, 6) << sim_out_ << dbg();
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
        EXPECT_EQ(boots, c.boots) << sim_out_;
        ++epochs;
      }
    }
    comd4 = static_cast<int>(std::count(lines.begin(), lines.end(), SimLine{"DT", 5, 2}));
    EXPECT_EQ(boots, c.boots) << sim_out_;
    EXPECT_GE(epochs, 3) << sim_out_;
    EXPECT_GE(comd4, 3 * c.ignore) << sim_out_;
    sim_out_.clear();
  }
}

TEST_F(ChipEndToEnd, FaultyChipInputGivesItsLines) {
  run("--pace-ms 100 --epochs 10 --fault 2:sum --fault 4:back --fault 6:len --fault 8:chan32");
  std::string d = dbg();
  EXPECT_NE(d.find("ChkSumX"), std::string::npos) << d;
  EXPECT_NE(d.find("RIR,ERR,PS,BIN,RX,LEN,52,PKT,LEN,51"), std::string::npos) << d;
  EXPECT_NE(d.find("TkGoBak"), std::string::npos) << d;
  EXPECT_NE(d.find("RstKrlO"), std::string::npos) << d;
  EXPECT_NE(d.find("RstKrnl"), std::string::npos) << d;
  EXPECT_NE(d.find("OutOfCh,41,32"), std::string::npos) << d;
}

TEST_F(ChipEndToEnd, SleepSavesTheNvImageAndATruncatedOneIsReplaced) {
  const std::string nv = dir_.file("nv.dat");
  env_.emplace_back("NAVCORE_NV_FILE", nv);
  // The parent's sleep command (33) once the engine reported ready.
  run("--pace-ms 100 --epochs 6", "waitlog " + dir_.file("sim.done") + " DONE 30000\nsend 33\nsleep 300\nterm\nwait 10000\n");
  std::string f = nctest::read_file(nv);
  ASSERT_EQ(f.size(), 8336u) << dbg();
  auto le32 = [&f](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(f[at])) | static_cast<uint32_t>(static_cast<uint8_t>(f[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(f[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(f[at + 3])) << 24;
  };
  EXPECT_EQ(le32(7944), 8336u);
  EXPECT_EQ(le32(7940), 0u);
  EXPECT_EQ(le32(64), 2u);
  EXPECT_EQ(le32(68), 1212u);
  EXPECT_NE(dbg().find("UpdtNVE"), std::string::npos);

  // A truncated file is replaced by a whole image of this build at the
  // next save (the shutdown's).
  nctest::write_file(nv, f.substr(0, 4000));
  run("--pace-ms 100 --epochs 3");
  f = nctest::read_file(nv);
  ASSERT_EQ(f.size(), 8336u) << dbg();
  EXPECT_EQ(le32(7944), 8336u);
}

TEST_F(ChipEndToEnd, EveryStartInDebugModeOneLogsItsStartUpLines) {
  // The configuration line and the NV load verdict come from the engine
  // thread's first steps.
  const std::string nv = dir_.file("nv.dat");
  env_.emplace_back("NAVCORE_NV_FILE", nv);
  for (int start = 0; start < 12; ++start) {
    std::remove(nv.c_str());
    std::system(("rm -f '" + dir_.path() + "'/dbg.log.*").c_str());
    run("--pace-ms 100 --epochs 1");
    std::string d = dbg();
    EXPECT_NE(d.find(",UInitCf,"), std::string::npos) << start << d;
    EXPECT_NE(d.find(",NvLdDel,"), std::string::npos) << start << d;
  }
}

TEST_F(ChipEndToEnd, FirstDataAfterAWakeSendsTheNoticeToTheSuplPeer) {
  // The peer's datagram socket.
  const std::string peer = dir_.file("supl");
  env_.emplace_back("NAVCORE_SUPL_PEER", peer);
  int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", peer.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // Sleep (33) once the engine reported its first fix (the '0' notice), then
  // wake (34): the chip's next end of epoch is the first data after the wake.
  run("--pace-ms 100 --epochs 30", "expect 1 30000\nsend 33\nsleep 500\nsend 34\nwaitlog " +
                                       dir_.file("sim.done") + " DONE 30000\nterm\nwait 10000\n");
  char expected[32] = "$PKSN010,001";
  nmea_append_checksum(expected, sizeof(expected));
  std::vector<std::string> texts;
  uint8_t d[512];
  ssize_t n;
  while ((n = recv(s, d, sizeof(d), MSG_DONTWAIT)) > 0) {
    ASSERT_GE(n, 7);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 1);
    const size_t len = static_cast<size_t>(d[4] | d[5] << 8);
    ASSERT_EQ(static_cast<size_t>(n), 6 + len + 1);
    if ((d[2] | d[3] << 8) != 2) continue;  // proprietary sentence texts only
    uint8_t text[512];
    supl_text_unscramble(text, d + 6, len);
    texts.emplace_back(reinterpret_cast<char*>(text), len);
  }
  close(s);
  ASSERT_EQ(texts.size(), 1u) << dbg();
  EXPECT_EQ(texts[0], expected);
  EXPECT_NE(dbg().find("FrstDtt"), std::string::npos);
}

}  // namespace
