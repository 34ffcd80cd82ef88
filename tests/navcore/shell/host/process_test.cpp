// The real navcore program started by the navparent harness with two pipes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <list>

#include "navcore/shell/test_util.h"

using nctest::EnvVar;
using nctest::TempDir;
using nctest::free_tcp_port;

namespace {

// Gives each test its own directory, pseudo-terminal and TCP port, and points navcore at them
// through environment variables. They have to be set before run() starts the harness, because the
// child processes inherit the environment as it is at that moment.
class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because the terminal's name goes into the environment below and into props().
    // The test keeps the slave end open until TearDown, so the line does not hang up when navcore
    // closes its own descriptor.
    ASSERT_EQ(openpty(&chip_master_, &chip_slave_, chip_name_, nullptr, nullptr), 0);
    gps_ = dir_.file("gps");
    nctest::write_file(gps_, "");
    log_ = dir_.file("log");
    env_.emplace_back("HN_QLOG_FILE", log_);
    env_.emplace_back("NAVCORE_PROP_SHARED", dir_.file("ruk.prop"));
    // Nothing creates this file, so a test that writes no ruk.prop either ends up with the
    // built-in defaults.
    env_.emplace_back("NAVCORE_PROP_SYSTEM", dir_.file("missing.prop"));
    env_.emplace_back("NAVCORE_DEV_DSP", chip_name_);
    env_.emplace_back("NAVCORE_DEV_GPS", gps_);
    env_.emplace_back("NAVCORE_DEBUG_LOG", dir_.file("dbg.log"));
    env_.emplace_back("HN_PRSTORE_GPS_FILE", dir_.file("calib"));
    port_ = free_tcp_port();
  }
  void TearDown() override {
    close(chip_master_);
    close(chip_slave_);
  }

  // Writes the property file: the device lines first, then `extra`.
  void props(const std::string& extra) {
    // `extra` may repeat a key of the device lines, which is then read a second time, and it may
    // end without a newline because nothing follows it.
    nctest::write_file(dir_.file("ruk.prop"), "dev.dsp=" + std::string(chip_name_) + "\ndev.gps=" +
                                                  gps_ + "\npksn.serial.port=" +
                                                  std::to_string(port_) + "\n" + extra);
  }

  // Runs navcore under the harness with `script`; returns the harness output.
  std::string run(const std::string& script, const std::string& args = "1Hz=y {r} {w}") {
    // The shell passes "{r}" and "{w}" on unchanged, as braces without a comma or a range are not
    // expanded. Every script step answers with a line of its own, for example "term" with "termed"
    // and "wait" with "exit 0", so comparing the whole output checks the steps and the exit code
    // together.
    nctest::write_file(dir_.file("script"), script);
    std::string cmd = std::string(HN_BIN_DIR) + "/navparent " + dir_.file("script") + " -- " +
                      HN_BIN_DIR + "/navcore " + args;
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    // Reads until the harness closes its output, so run() returns after the script is done. The
    // status from pclose is not used; if popen fails the result is "" and the caller's comparison
    // fails.
    char buf[256];
    while (p && std::fgets(buf, sizeof(buf), p)) out += buf;
    if (p) pclose(p);
    return out;
  }

  // Reads the file again on each call, so a search after a second run sees that run's lines.
  std::string log() const { return nctest::read_file(log_); }

  // Index of `text` in the log after `from`; npos when missing.
  size_t in_log(const std::string& text, size_t from = 0) const { return log().find(text, from); }



  // Declared before env_ and so destroyed after it: the variables are restored while the directory
  // they name still exists.
  TempDir dir_;
  int chip_master_ = -1, chip_slave_ = -1;
  char chip_name_[64] = {};
  std::string gps_, log_;
  int port_ = 0;
  std::list<EnvVar> env_;  // never relocated: each entry restores its variable once
};

// waitlog takes one word; the event loop's first line is matched by it.
constexpr const char* kRunning = "thread_cmd_func running";

TEST_F(Process, SigtermEndsInOrder) {
  props("");
  // Waiting for "PPID[" first makes sure the event loop is running when the signal arrives.
  std::string out = run("waitlog " + log_ + " PPID[ 10000\nterm\nwait 10000\n");
  EXPECT_EQ(out, "found\ntermed\nexit 0\n") << log();
  // Each search starts at the previous match, and a search from npos yields npos again. Checking g
  // alone therefore proves that all seven texts are present and in this order.
  size_t a = in_log(kRunning);
  size_t b = in_log("linux_signal_handler: Signal handler of", a);
  size_t c = in_log("rukctl_handler: rukctl_handler(0x24)", b);
  size_t d = in_log("thread_cmd_func: receives ERR_FORCE_QUIT", c);
  size_t e = in_log("single_process: RUK exiting \n", d);
  size_t f = in_log("Uninit GPS DSP/NMEA Uart", e);
  size_t g = in_log("single_process: RUK exiting down", f);
  EXPECT_NE(g, std::string::npos) << log();
  EXPECT_NE(in_log("navcore_main: the pipe id is"), std::string::npos);
  EXPECT_EQ(in_log("Before main policy"), std::string::npos);  // 1Hz=y keeps scheduling
  EXPECT_NE(in_log("linux_gps_init: Status (17) "), std::string::npos);
}

// No signal is sent here: the hang-up of the parent's pipe alone has to bring the program down,
// with the same exit code 0 as SIGTERM.
TEST_F(Process, ClosingTheParentPipeEndsInOrder) {
  props("");
  std::string out = run("waitlog " + log_ + " PPID[ 10000\nclose\nwait 10000\n");
  EXPECT_EQ(out, "found\nclosed\nexit 0\n") << log();
  size_t a = in_log("EPOLLERR or EPOLLHUP after epoll_wait() !?");
  size_t b = in_log("RUK exiting down", a);
  EXPECT_NE(b, std::string::npos) << log();
}

// The empty argument string drops "1Hz=y" as well as the pipe numbers, so the two checks on the
// pipe id and the scheduling policy come out the opposite way from SigtermEndsInOrder.
TEST_F(Process, WithoutArgumentsRunsOnTheSignalPair) {
  props("");
  std::string out = run("waitlog " + log_ + " PPID[ 10000\nterm\nwait 10000\n", "");
  EXPECT_EQ(out, "found\ntermed\nexit 0\n") << log();
  EXPECT_EQ(in_log("the pipe id is"), std::string::npos);
  EXPECT_NE(in_log("Before main policy"), std::string::npos);  // real-time attempted
  EXPECT_NE(in_log("receives ERR_FORCE_QUIT"), std::string::npos);
}

TEST_F(Process, UnusablePipeArgumentsAreIgnored) {
  props("");
  // Given as 0 and 7, both numbers are logged as -1, and the program still runs and obeys SIGTERM.
  std::string out = run("waitlog " + log_ + " PPID[ 10000\nterm\nwait 10000\n", "1Hz=y 0 7");
  EXPECT_EQ(out, "found\ntermed\nexit 0\n") << log();
  EXPECT_NE(in_log("the pipe id is -1, -1"), std::string::npos);
}

TEST_F(Process, ParentCommandBeforeTheEngineIsReadyIsDropped) {
  props("");
  // The 33 sent here is the 0x21 in the log. The handler's -1 is logged and no reply reaches the
  // parent, but the loop goes on: the later "term" still gives exit 0.
  std::string out = run("waitlog " + log_ + " PPID[ 10000\nsend 33\nnone 3000\nterm\nwait 10000\n");
  EXPECT_EQ(out, "found\nsent 33\nnone\ntermed\nexit 0\n") << log();
  EXPECT_NE(in_log("rukcmd_handler: rukcmd_handler(0x21)"), std::string::npos);
  EXPECT_NE(in_log("thread_cmd_func: rukcmd_handler: -1"), std::string::npos);
}

TEST_F(Process, PropertyFileValuesReachTheLog) {
  props("# comment line\r\n"
        "init.speed=9600\r\n"
        "dev.gps=/dev/" + std::string(40, 'g') + "\n"   // over-long: default stays
        "no.such.key=5\n"
        "debug.ruk=1F\n"
        "#" + std::string(520, 'c') + "QAS_priority=5\n"  // tail of a long comment: skipped
        "timeout.ttff=42\n"
        "SUPL_priority=7");
  // The over-long dev.gps leaves the default, which the path table points at gps_.
  std::string out = run("waitlog " + log_ + " PPID[ 10000\nterm\nwait 10000\n");
  EXPECT_EQ(out, "found\ntermed\nexit 0\n") << log();
  EXPECT_NE(in_log("[setting] reading from " + dir_.file("ruk.prop")), std::string::npos);
  EXPECT_NE(in_log("dev_dsp/dev_gps : " + std::string(chip_name_) + " " + gps_), std::string::npos);
  // The CR after 9600 does not spoil the number. No line sets link.speed, so 921600 is the
  // default.
  EXPECT_NE(in_log("init_speed/link_speed: 9600 921600"), std::string::npos);
  // debug.ruk is read as hexadecimal: "1F" gives 0x001F, not 1.
  EXPECT_NE(in_log("debug_nmea/debug_ruk: 1 0x001F"), std::string::npos);
  EXPECT_NE(in_log("time-out: 0 0 0 42 0 0"), std::string::npos);
  // The last line of the file has no newline and is applied all the same.
  EXPECT_NE(in_log("SUPL_priority: 7"), std::string::npos);
  // 64 is the default, which shows that the 5 at the end of the long comment was not taken as a
  // setting.
  EXPECT_NE(in_log("QAS_priority: 64"), std::string::npos);
  EXPECT_NE(in_log("socket_port (" + std::to_string(port_) + ") "), std::string::npos);
}

// props() is not called, so neither property file exists. The command port is then the built-in
// 7000 instead of the free one picked in SetUp, while the devices still come from the environment.
TEST_F(Process, WithoutPropertyFileLoadsDefaults) {
  std::string out = run("waitlog " + log_ + " PPID[ 10000\nterm\nwait 10000\n");
  EXPECT_EQ(out, "found\ntermed\nexit 0\n") << log();
  EXPECT_NE(in_log("[setting] load default value"), std::string::npos);
  EXPECT_NE(in_log("pksn_conn/socket_port/dev_dbg : 1 7000 /dev/ttygserial"), std::string::npos);
  EXPECT_NE(in_log("debug_nmea/debug_ruk: 1 0x0001"), std::string::npos);
  // Without a file the debug-NMEA switch stays 0: no progress texts.
  EXPECT_EQ(in_log("Uninit GPS DSP/NMEA Uart"), std::string::npos);
}

TEST_F(Process, MissingTransportDeviceEndsStartUp) {
  // Written directly instead of through props(), which would put the working pseudo-terminal in as
  // dev.dsp.
  nctest::write_file(dir_.file("ruk.prop"), "dev.dsp=/nonexistent/cmbgps\n");
  std::string out = run("wait 10000\n");
  // An exit status keeps eight bits, so -1 arrives at the parent as 255. The script has no waitlog
  // step because the event loop is never reached.
  EXPECT_EQ(out, "exit 255\n") << log();
  size_t a = in_log("linux_gps_init: open_port: Unable to open - /nonexistent/cmbgps ");
  size_t b = in_log("single_process: linux_gps_init err = -1", a);
  size_t c = in_log("RUK exiting down", b);
  EXPECT_NE(c, std::string::npos) << log();
  EXPECT_EQ(in_log("RUK running.."), std::string::npos);
}

TEST_F(Process, SerialCommandLineIsOpenedFromTheSettings) {
  int m = -1, sl = -1;
  char name[64];
  // A second pseudo-terminal serves as the command line; the one from SetUp remains the chip's.
  ASSERT_EQ(openpty(&m, &sl, name, nullptr, nullptr), 0);
  props("pksn.conn=serial\npksn.serial.dev=" + std::string(name) + "\n");
  // The command-input thread logs its own start; wait for it before ending
  // the process, so the check does not race the thread's start.
  std::string out =
      run("waitlog " + log_ + " PPID[ 10000\nwaitlog " + log_ + " create: 10000\nterm\nwait 10000\n");
  EXPECT_EQ(out, "found\nfound\ntermed\nexit 0\n") << log();
  EXPECT_NE(in_log("pksn_conn/socket_port/dev_dbg : 2 "), std::string::npos);
  EXPECT_NE(in_log("Status (17) "), std::string::npos);
  EXPECT_NE(in_log("thread pksn create: "), std::string::npos);
  close(m);
  close(sl);

  // Without this, the checks below could match lines left by the first run.
  std::remove(log_.c_str());
  props("pksn.conn=serial\npksn.serial.dev=/nonexistent/tty\n");
  out = run("wait 10000\n");
  EXPECT_EQ(out, "exit 255\n") << log();
  // The status is 3 when the command line cannot be opened, against 17 in the run above.
  EXPECT_NE(in_log("Status (3) "), std::string::npos) << log();
}

TEST_F(Process, CalibrationRecordIsRead) {
  props("");
  std::string rec(36, '\0');
  rec[0] = 1;
  const uint32_t hz = 26000123, ppb = 0x12340100;
  // Both numbers are stored low byte first: 26000123 is 0x018CBAFB, so bytes 24 to 27 become FB BA
  // 8C 01.
  for (int i = 0; i < 4; ++i) {
    rec[24 + i] = static_cast<char>(hz >> (8 * i));
    rec[28 + i] = static_cast<char>(ppb >> (8 * i));
  }
  // Byte 32 comes back in the log as gps_tcxo_type and byte 33 as gps_lna_mode; they differ, so a
  // swap would show.
  rec[32] = 2;
  rec[33] = 1;
  nctest::write_file(dir_.file("calib"), rec);
  std::string out = run("waitlog " + log_ + " PPID[ 10000\nterm\nwait 10000\n");
  EXPECT_EQ(out, "found\ntermed\nexit 0\n") << log();
  EXPECT_NE(in_log("NVRAM: ksn_gps_sys_init: GPS NVRam (1 * 36) : "), std::string::npos) << log();
  EXPECT_NE(in_log("gps_tcxo_hz : 26000123"), std::string::npos);
  EXPECT_NE(in_log("gps_tcxo_type : 2"), std::string::npos);
  EXPECT_NE(in_log("gps_lna_mode : 1"), std::string::npos);

  // A zeroed record and, further down, a missing file lead to different log lines. The log is
  // removed before each run so that neither check can be met by an earlier one.
  nctest::write_file(dir_.file("calib"), std::string(36, '\0'));
  std::remove(log_.c_str());
  run("waitlog " + log_ + " PPID[ 10000\nterm\nwait 10000\n");
  EXPECT_NE(in_log("GPS NVRam ruk_config.dev_dsp == NULL "), std::string::npos);
  std::remove(dir_.file("calib").c_str());
  std::remove(log_.c_str());
  run("waitlog " + log_ + " PPID[ 10000\nterm\nwait 10000\n");
  EXPECT_NE(in_log("GPS NVRam gps_nvram_fd == NULL "), std::string::npos);
}

TEST_F(Process, DebugFileIsNotWorldAccessible) {
  props("debug.dbg2file=1\n");
  std::string out = run("waitlog " + log_ + " PPID[ 10000\nterm\nwait 10000\n");
  EXPECT_EQ(out, "found\ntermed\nexit 0\n") << log();
  // Listed by ls: a 32-bit readdir can fail on the host's 64-bit inodes.
  FILE* ls = popen(("ls " + dir_.path()).c_str(), "r");
  ASSERT_NE(ls, nullptr);
  int found = 0;
  char entry[256];
  while (std::fgets(entry, sizeof(entry), ls)) {
    std::string name(entry);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    // rfind with position 0 tests for the prefix alone; "dbg.log" without the final dot does not
    // count.
    if (name.rfind("dbg.log.", 0) != 0) continue;
    ++found;
    EXPECT_EQ(name.size(), std::string("dbg.log.").size() + 14) << name;
    struct stat st;
    ASSERT_EQ(stat(dir_.file(name).c_str(), &st), 0);
    // The last octal digit holds the rights of users outside owner and group, and all three bits
    // must be clear.
    EXPECT_EQ(st.st_mode & 0007, 0u) << std::oct << st.st_mode;
  }
  pclose(ls);
  // Also guards the loop: with no matching file, the checks inside it would never have run.
  EXPECT_EQ(found, 1);
}

}  // namespace
