// The engine thread and the chip input thread of this process against the
// chip simulator on a pty: the boot exchange, register access from another
// thread, and messages of the engine queue.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "shell/link/chip_reg.h"
#include "shell/log/dbglog.h"
#include "shell/os/engine_cfg.h"
#include "shell/os/nmea_checksum.h"
#include "shell/os/osal.h"
#include "shell/engine/param.h"
#include "shell/host/port.h"
#include "solution/rm/power_ctl.h"
#include "shell/os/queue.h"
#include "navcore/shell/chip_collector.h"

namespace {

using nctest::Collector;

constexpr uint16_t kSilent = 0x7777;

class EngineChip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    sim_pid_ = fork();
    if (sim_pid_ == 0) {
      dup2(out[1], 1);
      ::close(out[0]);
      const std::string bin = std::string(HN_BIN_DIR) + "/chipsim";
      const std::string silent = std::to_string(kSilent);
      execl(bin.c_str(), bin.c_str(), "--pace-ms", "100", "--reg-silent", silent.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(out[1]);
    sim_.start(out[0]);
    size_t at = sim_.wait_for("\n", 10000);
    ASSERT_NE(at, std::string::npos);
    std::string first = sim_.text().substr(0, at);
    ASSERT_EQ(first.rfind("PTY ", 0), 0u) << first;

    // Debug lines go to the command port, a socket pair read here.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, dbg_), 0);
    dbg_lines_.start(dbg_[1]);

    ruk_init_cfg init{};
    init.option1 = 1;  // boot the chip
    init.osc_hz = 26000000;
    init.baud = 115200;
    init.fix_interval = 1000;
    init.osc_ppb = 2000;
    ruk_port_cfg ports{};
    ports.pksn_conn = 1;  // a command server on a free port; its sink is replaced below
    ports.socket_port = 0;
    std::snprintf(ports.dev_dsp, sizeof(ports.dev_dsp), "%s", first.substr(4).c_str());
    std::snprintf(ports.dev_gps, sizeof(ports.dev_gps), "/dev/null");
    std::snprintf(ports.nv_file, sizeof(ports.nv_file), "/tmp/ncengine-nv-%d", static_cast<int>(getpid()));
    ASSERT_EQ(ruk_engine_start(&init, &ports), RUK_START_OK);
    ruk_cmd_port_replace(dbg_[0]);
    dbg_filter_set(DBG_ALL, 3);
    // Records stream once the boot code has answered.
    ASSERT_NE(sim_.wait_for("EPOCH 2 ", 20000), std::string::npos) << sim_.text();
  }

  static void TearDownTestSuite() {
    ruk_set_param(RUK_PARAM_STOP, nullptr);
    ruk_sleep_ms(100);
    if (sim_pid_ > 0) {
      kill(sim_pid_, SIGTERM);
      waitpid(sim_pid_, nullptr, 0);
    }
    sim_.stop();
    ruk_cmd_port_replace(-1);
    ::close(dbg_[1]);
    dbg_lines_.stop();
    std::remove(("/tmp/ncengine-nv-" + std::to_string(getpid())).c_str());
  }

  static std::string sentence(const std::string& body) {
    char cs[8];
    std::snprintf(cs, sizeof(cs), "*%02X\r\n", nmea_xor(body.data(), body.size()));
    return "$" + body + cs;
  }

  // Waits for the engine to have handled everything posted before.
  static void sync_engine() {
    static uint32_t interval = 1000;
    interval = interval == 1000 ? 2000 : 1000;
    uint8_t p[12] = {};
    ruk_put_le32(p, interval);
    p[8] = 5;
    ASSERT_EQ(ruk_set_param(RUK_PARAM_FIX_CONTROL, p), 0);
    uint8_t out[12] = {};
    for (int i = 0; i < 2000; ++i) {
      ASSERT_EQ(ruk_get_param(7, out), 0);
      if (out[0] == static_cast<uint8_t>(interval) && out[1] == static_cast<uint8_t>(interval >> 8)) return;
      ruk_sleep_ms(1);
    }
    FAIL() << "engine did not answer";
  }

  static pid_t sim_pid_;
  static Collector sim_;
  static Collector dbg_lines_;
  static int dbg_[2];
};

pid_t EngineChip::sim_pid_ = -1;
Collector EngineChip::sim_;
Collector EngineChip::dbg_lines_;
int EngineChip::dbg_[2] = {-1, -1};

TEST_F(EngineChip, BootCommandIsAnsweredBeforeRecordsStream) {
  std::string t = sim_.text();
  size_t boot = t.find("BOOT 0 ");
  ASSERT_NE(boot, std::string::npos) << t;
  EXPECT_LT(boot, t.find("EPOCH 1 "));
  EXPECT_EQ(t.find("BOOT", boot + 1), std::string::npos) << "one boot command";
}

TEST_F(EngineChip, RegisterAccessFromAnotherThreadReachesTheCaller) {
  ASSERT_EQ(ruk_chip_reg_write(0x1234, 0xBEEF), 0);
  ASSERT_NE(sim_.wait_for("REGW 4660 48879", 5000), std::string::npos);
  uint16_t v = 0;
  ASSERT_EQ(ruk_chip_reg_read(0x1234, &v), 0);
  EXPECT_EQ(v, 0xBEEF);

  char out[256];
  int n = ruk_chip_reg_reply(0x1234, out);
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), sentence("PKSN701,1234,BEEF"));
  n = ruk_chip_reg_reply(kSilent, out);
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), sentence("PKSN001,601,2"));
  EXPECT_EQ(ruk_chip_reg_read(kSilent, &v), -1);

  // Get key 39: the chip's status register 0x5005 reads 0x0030 (bits 5, 4).
  uint8_t rec[8] = {1};
  ASSERT_EQ(ruk_get_param(39, rec), 0);
  EXPECT_EQ(rec[4], 3);
}

TEST_F(EngineChip, PowerCycleCommandsLeaveFromTheEngineThread) {
  size_t from = sim_.size();
  ASSERT_EQ(pwr_cycle_comd_short(), 0);
  EXPECT_NE(sim_.wait_for("DT 5 1 01\n", 5000, from), std::string::npos);
  ASSERT_EQ(pwr_cycle_comd_long(), 0);
  EXPECT_NE(sim_.wait_for("DT 5 1 00\n", 5000, from), std::string::npos);
}

TEST_F(EngineChip, MessagesOfTheEngineQueue) {
  // An unknown id is dropped and the loop goes on.
  ruk_msg* m = ruk_msg_alloc(4 + RUK_MSG_EXTRA);
  ASSERT_NE(m, nullptr);
  m->id = 4321;
  m->len = 4;
  std::memset(ruk_msg_payload(m), 0xEE, 4);
  ASSERT_EQ(ruk_msg_send(m), 0);
  sync_engine();

  // Second power-mode configuration: checked, then stored by message 405.
  uint8_t dee[12] = {2, 27};
  ruk_put_le32(dee + 4, 60000);
  ruk_put_le32(dee + 8, 1000);
  ASSERT_EQ(ruk_set_param(37, dee), 0);
  dee[1] = 31;
  EXPECT_EQ(ruk_set_param(37, dee), -1);
  EXPECT_NE(dbg_lines_.wait_for("CfgFail,37", 2000), std::string::npos);
  sync_engine();
  const alc_settings& c = alc_get_record()->settings;
  EXPECT_EQ(c.rta_min_svs, 2);
  EXPECT_EQ(c.rta_signal, 27);
  EXPECT_EQ(c.rta_max_ms, 60000u);

  // Host time with 5 ms accuracy is taken with 0.35 s.
  ASSERT_EQ(ruk_cfg_time(2100, 345600.5, 5.0f), 0);
  sync_engine();
  EXPECT_DOUBLE_EQ(ruk_host_time_accuracy_s(), 0.35);
  int16_t week = 0;
  double tow = 0;
  ASSERT_EQ(ruk_get_gps_time(&week, &tow), 0);
  EXPECT_EQ(week, 2100);
  // The epochs since then moved the receiver time on with the chip ticks.
  EXPECT_GE(tow, 345600.5);
  EXPECT_LT(tow, 345610.5);
  uint32_t secs = 0;
  EXPECT_TRUE(ruk_host_time_pending(&secs));
  EXPECT_EQ(secs, 2100u * 604800u + 345600u);

  EXPECT_EQ(Core_Get_Tcxo_Search_Range(), 3500);
  EXPECT_NE(chip_get_link_port(), nullptr);
}

// Test functions of message 1005: what reaches the chip.
TEST_F(EngineChip, TestFunctionsDriveTheChip) {
  struct Case {
    uint32_t test;
    uint8_t a;
    uint32_t w;
    uint8_t b;
    uint16_t c;
    const char* sim;  // expected simulator line, or null for none
    const char* dbg;  // expected debug text, or null
  };
  const Case cases[] = {
      {4, 2, 0, 1, 0x0305, "DT 5 6 310001020503\n", nullptr},  // raw: 49, b + 256 a, c
      {1, 7, 0, 0, 0, "DT 5 9 1D0000070000000100\n", nullptr},  // channel test on SV 7
      {3, 9, 1000, 0, 0, nullptr, nullptr},                     // SV 9 has no measurement slot
      {6, 0, 0, 0, 3, nullptr, "MPTEST,ERR"},
      {8, 2, 0, 0, 0, nullptr, "CW_MOD,ERR"},
      {8, 1, 0, 0, 0, "DT 5 5 3500000100\n", "CW_MOD,CW_ENABLE"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.test);
    size_t from = sim_.size(), dfrom = dbg_lines_.size();
    uint8_t p[16] = {};
    ruk_put_le32(p, k.test);
    p[4] = k.a;
    ruk_put_le32(p + 8, k.w);
    p[12] = k.b;
    p[14] = static_cast<uint8_t>(k.c);
    p[15] = static_cast<uint8_t>(k.c >> 8);
    ASSERT_EQ(ruk_set_param(4, p), 0);
    sync_engine();
    if (k.sim) {
      EXPECT_NE(sim_.wait_for(k.sim, 3000, from), std::string::npos) << sim_.text().substr(from);
    }
    if (k.dbg) {
      EXPECT_NE(dbg_lines_.wait_for(k.dbg, 3000, dfrom), std::string::npos);
    }
    if (!k.sim) {
      ruk_sleep_ms(200);
      EXPECT_EQ(sim_.text().find("DT 5 ", from), std::string::npos) << sim_.text().substr(from);
    }
  }
}

}  // namespace
