// The shell's parent-pipe protocol, engine callback and records, in process.
#include <gtest/gtest.h>

#include <string>

#include "shell/engine/engine_run.h"
#include "shell/host/prop.h"
#include "shell/os/queue.h"
#include "shell/host/shell.h"
#include "navcore/shell/test_util.h"

using nctest::TempDir;

namespace {

// The parent's two pipes: the test writes commands and reads replies.
class ParentPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(cmd_), 0);
    ASSERT_EQ(pipe(reply_), 0);
    g_parent_write_fd = reply_[1];
    ruk_config_defaults(&g_ruk_config);
    ruk_queue_init();
    ruk_shell_reset_flags();
  }
  void TearDown() override {
    g_parent_write_fd = -1;
    for (int fd : {cmd_[0], cmd_[1], reply_[0], reply_[1]}) close(fd);
    while (ruk_queue_count() > 0) {
      ruk_msg* m = nullptr;
      if (ruk_msg_recv(&m) == 0) ruk_msg_free(m);
    }
    ruk_shell_reset_flags();
  }
  int command(uint8_t byte) {
    EXPECT_EQ(write(cmd_[1], &byte, 1), 1);
    return rukcmd_handler(cmd_[0]);
  }
  std::string replies() { return nctest::drain(reply_[0], 50); }
  // Ids of the messages now queued for the engine (taken off the queue).
  std::string queued() {
    std::string ids;
    while (ruk_queue_count() > 0) {
      ruk_msg* m = nullptr;
      if (ruk_msg_recv(&m) != 0) break;
      ids += std::to_string(m->id);
      if (m->len == 4) ids += ":" + std::to_string(ruk_msg_payload(m)[0]);
      ids += " ";
      ruk_msg_free(m);
    }
    return ids;
  }
  void make_ready() {
    ksn_gps_sys_gps_ruk_callback(KSN_GPS_MSG_FIX_READY, 0);
    ASSERT_EQ(ruk_engine_ready(), 1);
  }
  int cmd_[2] = {-1, -1};
  int reply_[2] = {-1, -1};
};

TEST_F(ParentPipe, FirstFixReadyNotifiesTheParentAndSetsTheOscillatorMode) {
  make_ready();
  EXPECT_EQ(replies(), "0");
  EXPECT_EQ(queued(), "1016 ");  // configuration block, item 19
  ksn_gps_sys_gps_ruk_callback(KSN_GPS_MSG_FIX_READY, 0);
  EXPECT_EQ(replies(), "0");
  EXPECT_EQ(queued(), "");        // only the first time
  ksn_gps_sys_gps_ruk_callback(KSN_GPS_MSG_FIX_PROHIBITED, 0);
  EXPECT_EQ(replies(), "0");
  ksn_gps_sys_gps_ruk_callback(KSN_GPS_MSG_INIT_DONE, 0);
  EXPECT_EQ(replies(), "");
}

TEST_F(ParentPipe, NoticeSuppressedByDebugBit) {
  g_ruk_config.debug_ruk = 0x1000;
  EXPECT_EQ(ruk_notify_parent(g_parent_write_fd), -1);
  EXPECT_EQ(ruk_notify_parent(-1), -1);
  g_ruk_config.debug_ruk = 1;
  EXPECT_EQ(ruk_notify_parent(g_parent_write_fd), 0);
  EXPECT_EQ(replies(), "0");
}

TEST_F(ParentPipe, CommandsReachTheEngineAndAreAnswered) {
  make_ready();
  replies();
  queued();
  EXPECT_EQ(command(5), 0);
  EXPECT_EQ(command(6), 0);
  EXPECT_EQ(command(7), 0);
  EXPECT_EQ(command(8), 0);
  EXPECT_EQ(command(9), 0);
  EXPECT_EQ(queued(), "1008:1 1008:2 1008:3 1008:4 1008:6 ");
  EXPECT_EQ(replies(), "");
  EXPECT_EQ(command(33), 0);
  EXPECT_EQ(replies(), "1");
  EXPECT_EQ(command(34), 0);
  EXPECT_EQ(replies(), "");
  EXPECT_EQ(queued(), "1011 1012 ");
  // The orbit-prediction file is not there: its validity reads as unknown
  // and its update fails.
  EXPECT_EQ(command(51), 0);
  EXPECT_EQ(replies(), "7");
  EXPECT_EQ(command(52), 0);
  EXPECT_EQ(replies(), "8");
  EXPECT_EQ(command(99), EINVAL);
  EXPECT_EQ(replies(), "");
}

TEST_F(ParentPipe, EndOfPipeAndSignalPairBytes) {
  close(cmd_[1]);
  cmd_[1] = -1;
  EXPECT_EQ(rukcmd_handler(cmd_[0]), 0);  // EOF
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(write(sv[1], "$x", 2), 2);
  EXPECT_EQ(rukctl_handler(sv[0]), ERR_FORCE_QUIT);
  EXPECT_EQ(rukctl_handler(sv[0]), EINVAL);
  close(sv[1]);
  EXPECT_EQ(rukctl_handler(sv[0]), 0);
  close(sv[0]);
  EXPECT_EQ(sig_send_cmd(-1, "x", 1), 0);
}

TEST(ShellRecords, InitRecordFromCalibrationOrDefaults) {
  ruk_config_defaults(&g_ruk_config);
  g_calib = ruk_calib_values{};
  ruk_init_cfg init;
  ruk_fill_init_cfg(&init, 0, false);
  EXPECT_EQ(init.option1, 1u);
  EXPECT_EQ(init.option3, 16u);
  EXPECT_EQ(init.setting16, 100);
  EXPECT_EQ(init.osc_type, -1);
  EXPECT_EQ(init.osc_ppb, 500);
  EXPECT_EQ(init.osc_hz, 26000000u);
  EXPECT_EQ(init.baud, 115200u);
  EXPECT_EQ(init.fix_interval, 1000u);
  EXPECT_EQ(init.lna_mode, 0);
  EXPECT_EQ(init.chip_type, 0u);

  uint8_t raw[36] = {};
  raw[0] = 1;
  raw[24] = 0x40; raw[25] = 0x42; raw[26] = 0x0F;             // 1000000 Hz
  raw[28] = 0x10; raw[29] = 0x00; raw[30] = 0x05; raw[31] = 0x00;  // ppb 0x50010: low 16 bits
  raw[32] = 3;
  raw[33] = 1;
  g_calib = ruk_calib_decode(raw);
  ruk_fill_init_cfg(&init, 0x1234, true);
  EXPECT_EQ(init.osc_hz, 1000000u);
  EXPECT_EQ(init.osc_ppb, 0x10);
  EXPECT_EQ(init.osc_type, 3);
  EXPECT_EQ(init.lna_mode, 1);
  EXPECT_EQ(init.chip_version, 0x1234u);
  EXPECT_EQ(init.chip_type, RUK_CHIP_TYPE);
  g_calib = ruk_calib_values{};
}

TEST(ShellRecords, PortRecordRefusesNamesLongerThanTheirField) {
  ruk_config_defaults(&g_ruk_config);
  g_ruk_config.dbg2file = 7;
  ruk_port_cfg ports;
  EXPECT_EQ(ruk_fill_port_cfg(&ports), 0);
  EXPECT_EQ(ports.dbg_mode, 0);
  EXPECT_STREQ(ports.nv_file, "/data/misc/dudove.dat");
  EXPECT_STREQ(ports.dbg_file, "/data/misc/gpsdebug.log");
  EXPECT_STREQ(ports.dsp_dbg_file, "/data/misc/DSPdebug.log");
  EXPECT_STREQ(ports.qas_tmp_file, "/data/misc/QASTMP.DAT");
  EXPECT_EQ(ports.pksn_conn, 1);
  EXPECT_EQ(ports.socket_port, 7000u);
  std::snprintf(g_ruk_config.dev_gps, sizeof(g_ruk_config.dev_gps), "/dev/%s",
                "abcdefghijklmnopqrstuvwxyz");  // 31 characters: fits the settings only
  EXPECT_EQ(ruk_fill_port_cfg(&ports), -1);
  ruk_config_defaults(&g_ruk_config);
}

}  // namespace

namespace {

class RtcHandover : public ::testing::Test {
 protected:
  void SetUp() override {
    ruk_config_defaults(&g_ruk_config);  // AVAILIABLE_AGE 2, RTC_DRIFT 30
    nctest::write_file(dir_.file("fm"), "2\n");
  }
  std::string log() const { return nctest::read_file(dir_.file("log")); }
  TempDir dir_;
  nctest::EnvVar log_{"HN_QLOG_FILE", dir_.file("log")};
  nctest::EnvVar status_{"NAVCORE_FM_STATUS", dir_.file("fm")};
  nctest::EnvVar dev_{"NAVCORE_FM_DEV", "/dev/null"};
};

TEST_F(RtcHandover, RecordGoesToTheRadioWhenFreshAndOff) {
  // Offset -40 us, fix 1 s after the reference: sent with difference -40.
  EXPECT_EQ(ruk_rtc_handover(true, 2000, 100.0, -40e-6, 2000, 101.0), 1);
  EXPECT_NE(log().find("GET_RTC_OK, -40.000, 1.000"), std::string::npos) << log();
  EXPECT_NE(log().find("Age = 2, RTCDiff = 30, Time_interval = 10"), std::string::npos);
  EXPECT_NE(log().find("open /proc/fm success!"), std::string::npos);
  EXPECT_NE(log().find("send rtc info failed"), std::string::npos);  // /dev/null refuses it
}

TEST_F(RtcHandover, ConditionsThatStopIt) {
  EXPECT_EQ(ruk_rtc_handover(true, 2000, 100.0, -40e-6, 2000, 103.0), 0);  // age 3 > 2
  EXPECT_EQ(ruk_rtc_handover(true, 2000, 100.0, 20e-6, 2000, 101.0), 0);   // |20| < 30
  EXPECT_EQ(ruk_rtc_handover(true, 2000, 100.0, 6000e-6, 2000, 101.0), 0); // 6000 >= 5000
  EXPECT_EQ(log().find("open /proc/fm"), std::string::npos);
  EXPECT_EQ(ruk_rtc_handover(false, 0, 0, 0, 2000, 1.0), 0);
  EXPECT_EQ(ruk_rtc_handover(true, 1990, 0, -40e-6, 2000, 1.0), 0);        // older than a day
  EXPECT_NE(log().find("KSN_GPS_MSG_FIX_READY,GET_RTC_FAIL"), std::string::npos);
  nctest::write_file(dir_.file("fm"), "0\n");  // radio off
  EXPECT_EQ(ruk_rtc_handover(true, 2000, 100.0, -40e-6, 2000, 100.5), 0);
  EXPECT_EQ(log().find("send rtc info"), std::string::npos);
}

}  // namespace

#include <sys/un.h>

#include "shell/host/supl_link.h"

namespace {

TEST(SuplLink, StartUpStatusDatagram) {
  TempDir dir;
  std::string path = dir.file("ruk2supl");
  nctest::EnvVar peer("NAVCORE_SUPL_PEER", path);
  int s = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  EXPECT_EQ(supl_send_status(), 0);
  unsigned char buf[16];
  ssize_t n = recv(s, buf, sizeof(buf), MSG_DONTWAIT);
  ASSERT_EQ(n, 7);  // exactly the seven bytes, no spare byte
  const unsigned char want[7] = {0, 1, 4, 0, 1, 0, '1'};
  EXPECT_EQ(std::memcmp(buf, want, 7), 0);
  close(s);
  unlink(path.c_str());
  EXPECT_EQ(supl_send_status(), -1);  // nobody listens
}

}  // namespace
