// The firmware download: the boot command's parameters, the fragment plan
// and the image choice in process, and the download itself from this
// process's engine to the chip simulator on a pty, with the image chosen
// through the port's chip-version seam.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "navcore/shell/chip_collector.h"
#include "navcore/shell/test_util.h"
#include "shell/host/port.h"
#include "shell/host/shell.h"
#include "shell/engine/param.h"
#include "shell/link/chip_boot.h"
#include "shell/link/chip_wire.h"
#include "shell/log/dbglog.h"
#include "shell/os/engine_cfg.h"
#include "shell/os/osal.h"

namespace cw = chip_wire;

namespace {

TEST(BootParams, TimingWordsFollowTheOscillator) {
  boot_timing t;
  boot_timing_params(26000000, &t);
  // 1571328000 / 26e6 = 60 + 11328000/26e6; x 2^24, rounded: 7309704.
  const uint32_t frac = 7309704;
  // Word 1 packs the whole part 60 above the fraction's top 8 bits: 7309704 >> 16 is 111, so it is
  // 60 x 256 + 111 = 15471. Word 2 holds the remaining 35208.
  const uint16_t want26[BOOT_TIMING_WORDS] = {
      157, static_cast<uint16_t>(60 * 256 + (frac >> 16)), static_cast<uint16_t>(frac & 0xFFFF),
      1186,  // 157 / 26 x 3142.656 / 16
      0, 220, 193,
      static_cast<uint16_t>(2640476u >> 16), static_cast<uint16_t>(2640476u & 0xFFFF),  // 2^24 x 4.092 / 26
      static_cast<uint16_t>(1980357u >> 16), static_cast<uint16_t>(1980357u & 0xFFFF),  // 2^24 x 3.069 / 26
      static_cast<uint16_t>(2640476u >> 16), static_cast<uint16_t>(2640476u & 0xFFFF),  // 2^26 x 1.023 / 26
      25999};
  for (int k = 0; k < BOOT_TIMING_WORDS; ++k) EXPECT_EQ(t.param[k], want26[k]) << "word " << k;
  // The quotients are cut, not rounded: 451.4 gives 451 and 677.1 gives 677. At 45 MHz below,
  // 1171.9 gives 1171.
  EXPECT_EQ(t.header[0], 26000000 / 57600);
  EXPECT_EQ(t.header[1], 26000000 / 38400);

  // 45 MHz has no class and gets 0 in word 0, yet its other words are still worked out from the
  // frequency.
  const struct {
    uint32_t f;
    uint16_t cls, w5, w6, h0, h1;
  } cases[] = {
      {16368000, 84, 138, 121, 288, 426}, {12000000, 100, 97, 84, 208, 312}, {19200000, 150, 151, 131, 333, 500},
      {40000000, 250, 307, 265, 694, 1041}, {30000000, 200, 245, 214, 520, 781}, {45000000, 0, 345, 298, 781, 1171},
  };
  for (const auto& c : cases) {
    boot_timing_params(c.f, &t);
    EXPECT_EQ(t.param[0], c.cls) << c.f;
    EXPECT_EQ(t.param[5], c.w5) << c.f;
    EXPECT_EQ(t.param[6], c.w6) << c.f;
    EXPECT_EQ(t.header[0], c.h0) << c.f;
    EXPECT_EQ(t.header[1], c.h1) << c.f;
    EXPECT_EQ(t.param[13], c.f / 1000 - 1) << c.f;
  }
}

TEST(BootParams, ClockConfigurationWithinTwoPpmOfAKnownFrequency) {
  uint16_t w[BOOT_CLOCK_WORDS];
  // 26000050 is 1.92 ppm off 26 MHz and 38399924 is 1.98 ppm off 38.4 MHz, both just inside the
  // limit.
  for (uint32_t f : {12000000u, 26000050u, 38399924u, 52000000u}) {
    boot_clock_config(f, w);
    EXPECT_EQ(w[0], 0x28) << f;
    EXPECT_EQ(w[16], 1) << f;
  }
  // 26000060 is 2.3 ppm off. 16368000 has a timing class in the test above but no clock
  // configuration, so the two functions do not share one list of frequencies. Without a match
  // every word is cleared, so nothing stays from the loop before.
  for (uint32_t f : {26000060u, 16368000u, 0u}) {
    boot_clock_config(f, w);
    for (uint16_t v : w) EXPECT_EQ(v, 0) << f;
  }
}

TEST(BootParams, PlanHalvesFragmentsOfFourteenStuffableBytes) {
  // Three full fragments of 1400 bytes and one of 500. The filler 0x11 needs no stuffing, so the
  // counts below come just from the AA and DE bytes placed by hand.
  std::vector<uint8_t> code(3 * 1400 + 500, 0x11);
  for (int i = 0; i < 13; ++i) code[10 + 50 * i] = 0xAA;         // fragment 1: 13
  for (int i = 0; i < 14; ++i) code[1400 + 90 * i] = i % 2 ? 0xDE : 0xAA;  // fragment 2: 14
  for (int i = 0; i < 20; ++i) code[4200 + i] = 0xAA;            // short last one, under 700
  static boot_plan plan;
  // The result is the number of entries: one, two halves, one, and the short last fragment, which
  // stays whole in spite of its 20 stuffable bytes.
  ASSERT_EQ(boot_plan_build(code.data(), code.size(), &plan), 5);
  const boot_fragment want[] = {{0, 1400, 0}, {1400, 700, 1}, {2100, 700, 1}, {2800, 1400, 0}, {4200, 500, 0}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(plan.frag[k].offset, want[k].offset) << k;
    EXPECT_EQ(plan.frag[k].size, want[k].size) << k;
    EXPECT_EQ(plan.frag[k].half, want[k].half) << k;
  }
  // A last fragment over 700 bytes splits into 700 and its rest.
  std::vector<uint8_t> tail(1400 + 1000, 0xDE);
  // Both fragments are dense, so 1400 becomes 700 + 700 and 1000 becomes 700 + 300.
  ASSERT_EQ(boot_plan_build(tail.data(), tail.size(), &plan), 4);
  EXPECT_EQ(plan.frag[3].size, 300);
  // 127 halved fragments and one more hold 255 entries; one more is too many.
  std::vector<uint8_t> all(127 * 1400 + 100, 0xAA);
  EXPECT_EQ(boot_plan_build(all.data(), all.size(), &plan), 255);
  // The resize appends zeros, but the last fragment keeps its 100 AA bytes and is halved as well.
  // That makes 2 x 128 = 256 entries, and the plan reports -1.
  all.resize(128 * 1400);
  EXPECT_EQ(boot_plan_build(all.data(), all.size(), &plan), -1);
}

TEST(BootParams, ImageChoiceByChipVersionAndType) {
  const struct {
    uint32_t version, type;
    int place;
    const char* label;
  } cases[] = {
      {0, RUK_CHIP_TYPE, 0, "E1/E2"}, {1, RUK_CHIP_TYPE, 0, "E1/E2"}, {2, RUK_CHIP_TYPE, 1, "E3"},
      {3, RUK_CHIP_TYPE, 2, "E4"},    {4, RUK_CHIP_TYPE, 2, "(default_latest version)E4"},
      {5, RUK_CHIP_TYPE, 2, "(default_latest version)E4"}, {2, 0, 2, "(default_latest version)E4"},
  };
  const size_t sizes[] = {43740, 36696, 37756};
  // Version 2 appears with two types: with RUK_CHIP_TYPE it selects place 1, with type 0 the
  // default. The version alone therefore does not decide the image.
  for (const auto& c : cases) {
    const fw_image im = fw_image_select(c.version, c.type);
    EXPECT_EQ(im.place, c.place) << c.version;
    EXPECT_STREQ(im.label, c.label) << c.version;
    EXPECT_EQ(im.size, sizes[c.place]);
    EXPECT_EQ(fw_header_word(im, 0), sizes[c.place] - 8);
  }
}

TEST(BootParams, BootCommandLayout) {
  ruk_init_cfg cfg{};
  cfg.osc_hz = 26000000;
  cfg.baud = 921600;
  cfg.osc_type = -2;
  const fw_image im = fw_image_select(2, RUK_CHIP_TYPE);
  uint8_t cmd[2 * CHIP_BOOT_CMD_WORDS];
  // The command is a run of 16-bit words, so the offsets below are bytes and mostly even. The 27
  // passed here comes back at byte 22.
  boot_build_command(&cfg, im, 27, 0, cmd);
  EXPECT_EQ(cw::get16(cmd), 26);
  EXPECT_EQ(cw::get16(cmd + 2), 0);
  EXPECT_EQ(cw::get16(cmd + 4), 256);
  EXPECT_EQ(cw::get16(cmd + 6), 451);
  EXPECT_EQ(cw::get16(cmd + 8), 677);
  // The image's first four header words are copied unchanged to bytes 14 to 21.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(cw::get16(cmd + 14 + 2 * k), fw_header_word(im, k)) << k;
  EXPECT_EQ(cw::get16(cmd + 22), 27);
  EXPECT_EQ(cmd[26], 5);
  // The timing words start at byte 30, so word 13 is at 30 + 2 x 13 = 56. The clock words start at
  // 62 in the same way, which puts word 16 at 94.
  EXPECT_EQ(cw::get16(cmd + 30), 157);
  EXPECT_EQ(cw::get16(cmd + 56), 25999);
  EXPECT_EQ(cw::get16(cmd + 60), 1);
  EXPECT_EQ(cw::get16(cmd + 62), 0x28);
  EXPECT_EQ(cw::get16(cmd + 94), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cmd + 98), 8), "HIJKLMNO");
}

// ---- the download against the chip simulator --------------------------------------

uint32_t g_version = 0;
// Answers the version request in place of a chip. It ignores its first argument, which is why
// start() can pass -1, and its 0 means that an answer came.
int version_hook(int, uint32_t* v) {
  *v = g_version;
  return 0;
}

// The first 64 characters of the tool's output are the hex digest. If the command gives no line,
// the result is an empty string.
std::string sha256_of(const std::string& path) {
  FILE* p = popen(("sha256sum '" + path + "'").c_str(), "r");
  char line[256] = {};
  if (p) {
    if (!std::fgets(line, sizeof(line), p)) line[0] = 0;
    pclose(p);
  }
  return std::string(line).substr(0, 64);
}

std::string image_path(int place) {
  return std::string(HN_BIN_DIR) + "/../generated/fw/fw_image_" + std::to_string(place) + ".bin";
}

// One engine start per test (ctest runs each test in its own process).
class FirmwareDownload : public ::testing::Test {
 protected:
  // Starts the simulator as a child, learns its pty from its first output line, routes the debug
  // lines to a socket pair and then starts the engine on that pty.
  void start(uint32_t version, const std::vector<std::string>& sim_args) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    dump_ = dir_.file("fw.bin");
    // The fork comes before the collectors and the engine are started. The child still allocates
    // strings before execv, which could hang if another thread held the heap lock at the fork.
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      ::close(out[0]);
      const std::string bin = std::string(HN_BIN_DIR) + "/chipsim";
      std::vector<std::string> args = {bin, "--pace-ms", "100", "--fw-dump", dump_};
      args.insert(args.end(), sim_args.begin(), sim_args.end());
      std::vector<char*> argv;
      // These pointers refer into args, so args must not change between here and execv.
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      // Reached when execv fails. _exit skips the exit handlers and stdio buffers that the child
      // copied from the test process.
      _exit(127);
    }
    ::close(out[1]);
    sim_.start(out[0]);
    size_t at = sim_.wait_for("\n", 10000);
    ASSERT_NE(at, std::string::npos);
    // The first line is "PTY " and the device path; substr(4) below cuts off the prefix.
    const std::string first = sim_.text().substr(0, at);
    ASSERT_EQ(first.rfind("PTY ", 0), 0u) << first;

    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, dbg_), 0);
    dbg_lines_.start(dbg_[1]);
    // Set before the engine starts, so that the lines of its start-up, which the tests wait for,
    // reach the collector too.
    ruk_cmd_port_replace(dbg_[0]);
    dbg_filter_set(DBG_ALL, 3);

    // The shell's path: the chip answers its version request.
    g_version = version;
    ruk_port_set_chip_version_hook(version_hook);
    uint32_t v = 0;
    const bool answered = ruk_port_chip_version(-1, &v) == 0;
    ruk_init_cfg init{};
    ruk_fill_init_cfg(&init, v, answered);
    // These assignments come after ruk_fill_init_cfg so that they replace whatever it filled in.
    init.option1 = 1;
    init.osc_hz = 26000000;
    init.baud = 115200;
    init.fix_interval = 1000;
    ruk_port_cfg ports{};
    ports.pksn_conn = 1;  // a command server on a free port; debug lines go to the socket pair
    ports.socket_port = 0;
    std::snprintf(ports.dev_dsp, sizeof(ports.dev_dsp), "%s", first.substr(4).c_str());
    std::snprintf(ports.dev_gps, sizeof(ports.dev_gps), "/dev/null");
    nv_ = "/tmp/ncfw-nv-" + std::to_string(getpid());
    std::snprintf(ports.nv_file, sizeof(ports.nv_file), "%s", nv_.c_str());
    ASSERT_EQ(ruk_engine_start(&init, &ports), RUK_START_OK);
    // Set once more because the start opens a command server of its own.
    ruk_cmd_port_replace(dbg_[0]);
  }

  void TearDown() override {
    // The engine is stopped first and given 100 ms, so it does not run on against a pty whose
    // simulator has gone.
    ruk_set_param(RUK_PARAM_STOP, nullptr);
    ruk_sleep_ms(100);
    // pid_ is -1 before a start and after a failed fork, and kill(-1, ...) would signal every
    // process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    sim_.stop();
    ruk_cmd_port_replace(-1);
    if (dbg_[1] >= 0) ::close(dbg_[1]);
    dbg_lines_.stop();
    ruk_port_set_chip_version_hook(nullptr);
    std::remove(nv_.c_str());
  }

  // The simulator's lines of one kind: their numbers.
  std::vector<std::vector<long>> lines(const std::string& kind) {
    // A line "FW 2 700" gives the row {2, 700}. Reading a row stops at the first word that is not
    // a number.
    std::vector<std::vector<long>> out;
    std::istringstream in(sim_.text());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream w(line);
      std::string k;
      w >> k;
      if (k != kind) continue;
      std::vector<long> v;
      long x;
      while (w >> x) v.push_back(x);
      out.push_back(v);
    }
    return out;
  }

  nctest::TempDir dir_;
  std::string dump_, nv_;
  pid_t pid_ = -1;
  nctest::Collector sim_, dbg_lines_;
  int dbg_[2] = {-1, -1};
};

// The parameter pairs a chip version with the place of the image it must select.
class FirmwareByVersion : public FirmwareDownload, public ::testing::WithParamInterface<std::pair<uint32_t, int>> {};

TEST_P(FirmwareByVersion, ChipReassemblesTheImageTheVersionSelects) {
  start(GetParam().first, {});
  ASSERT_NE(sim_.wait_for("FWDONE", 30000), std::string::npos) << sim_.text();
  // The space after the 2 keeps "EPOCH 20" from matching.
  ASSERT_NE(sim_.wait_for("EPOCH 2 ", 20000), std::string::npos) << "records stream once the image is in";
  EXPECT_EQ(sha256_of(dump_), sha256_of(image_path(GetParam().second)));
  // Two failed digests would be equal empty strings, so the length is checked as well.
  EXPECT_EQ(sha256_of(dump_).size(), 64u);
  // The image's first fragment holds 13 stuffable bytes and goes whole; its
  // second holds 14 and goes in two halves numbered 2 and 3.
  const auto fw = lines("FW");
  ASSERT_GE(fw.size(), 3u);
  const std::vector<long> want[] = {{1, 1400}, {2, 700}, {3, 700}};
  for (int k = 0; k < 3; ++k) EXPECT_EQ(fw[k], want[k]) << k;
  // The numbers run from 1 without gap or repeat, so no fragment was lost or sent twice.
  for (size_t k = 0; k < fw.size(); ++k) EXPECT_EQ(fw[k][0], static_cast<long>(k + 1));
  EXPECT_EQ(lines("BOOT").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Versions, FirmwareByVersion,
                         ::testing::Values(std::make_pair(1u, 0), std::make_pair(2u, 1), std::make_pair(3u, 2),
                                           std::make_pair(5u, 2)));

TEST_F(FirmwareDownload, AWrongSequenceNumberCountsAsARetry) {
  // The boot command's first answer carries a wrong number: the command is
  // repeated after its wait and pause, and the download then goes through.
  start(2, {"--fw-bad-seq", "1"});
  ASSERT_NE(sim_.wait_for("FWDONE", 30000), std::string::npos) << sim_.text();
  const auto boots = lines("BOOT");
  ASSERT_EQ(boots.size(), 2u) << sim_.text();
  // The bound covers just the first pause of 500 ms; the wait of about 200 ms comes on top.
  EXPECT_GE(boots[1][1] - boots[0][1], 500);
  EXPECT_TRUE(lines("FWREP").empty());
  EXPECT_EQ(sha256_of(dump_), sha256_of(image_path(1)));
}

TEST_F(FirmwareDownload, WithoutAcknowledgementsTwoRoundsOfGrowingWaitsThenNotBooted) {
  start(3, {"--fw-silent", "1000"});
  // Each round lasts about 6200 ms of waits and 5000 ms of pauses, so two take some 22 s, well
  // within the 90 s limit.
  ASSERT_NE(dbg_lines_.wait_for("RUKInit,Status(16)", 90000), std::string::npos) << dbg_lines_.text();
  const std::string dbg = dbg_lines_.text();
  EXPECT_NE(dbg.find("BootCode hang up in stage1"), std::string::npos);
  EXPECT_NE(dbg.find("_BootDSP_UART_V2(): FAIL"), std::string::npos);
  // The configured 115200 names no fall-back rate: the second round runs at it.
  EXPECT_EQ(dbg.find("Stage 1 baud rate changed"), std::string::npos);
  const auto boots = lines("BOOT");
  ASSERT_EQ(boots.size(), 10u) << sim_.text();
  // Between attempts r and r + 1: the wait 200 x 2^r ms, then the pause
  // (r + 1) x 500 ms; the second round starts right after the first's last wait.
  for (int k = 0; k + 1 < 10; ++k) {
    // Five attempts make a round, so k = 4 is the first round's last attempt and k = 5 starts
    // again with the short wait.
    const int r = k % 5;
    const double wait = 200.0 * (1 << r), pause = r == 4 ? 0.0 : 500.0 * (r + 1);
    const double gap = static_cast<double>(boots[k + 1][1] - boots[k][1]);
    // The wait may be off by a fifth and the pause may not run short. For k = 0 that allows 660 to
    // 890 ms, including 150 ms of slack at the top.
    EXPECT_GE(gap, 0.8 * wait + pause) << "attempt " << k;
    EXPECT_LE(gap, 1.2 * wait + pause + 150) << "attempt " << k;
  }
  // Without an answer to the boot command no image fragment may go out.
  EXPECT_TRUE(lines("FW").empty());
}

}  // namespace
