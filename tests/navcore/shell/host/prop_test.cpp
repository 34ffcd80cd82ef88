/*
 * Tests the property reader with small files written on the spot. Defaults are laid down first and
 * read_prop puts the recognised lines on top, so a setting that no line names, or whose value is
 * refused, keeps what it had. A malformed line makes read_prop return -1 and stops the reading,
 * yet what was applied before it stays. ruk_utl_load_property sits above this and tries the shared
 * copy, then the system copy, then settles for the defaults. Settings pile up in one ruk_config,
 * so ruk_config_defaults has to run again wherever a load must start fresh.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/host/prop.h"
#include "navcore/shell/test_util.h"

using nctest::EnvVar;
using nctest::TempDir;

namespace {

class PropFile : public ::testing::Test {
 protected:
  void SetUp() override { ruk_config_defaults(&cfg_); }
  // Replaces the file but does not reset cfg_, so a second load in the same test builds on the
  // first.
  int load(const std::string& text) {
    nctest::write_file(dir_.file("ruk.prop"), text);
    return read_prop(&cfg_, dir_.file("ruk.prop").c_str());
  }
  TempDir dir_;
  ruk_config cfg_;
};

// No file is read here. Other tests lean on these values to show that a line was not applied, for
// example 921600 for link_speed.
TEST_F(PropFile, DefaultsAreTheBuiltInValues) {
  EXPECT_EQ(cfg_.init_speed, 38400);
  EXPECT_EQ(cfg_.link_speed, 921600);
  EXPECT_EQ(cfg_.debug_nmea, 1);
  EXPECT_EQ(cfg_.debug_ruk, 1);
  EXPECT_EQ(cfg_.pksn_conn, 1);
  EXPECT_EQ(cfg_.socket_port, 7000);
  EXPECT_STREQ(cfg_.dev_dbg, "/dev/ttygserial");
  EXPECT_STREQ(cfg_.dev_dsp, "/dev/cmbgps");
  EXPECT_STREQ(cfg_.dev_gps, "/dev/gps");
  EXPECT_STREQ(cfg_.hrz_path, "/data/misc/");
  EXPECT_STREQ(cfg_.qas_file, "/data/misc/QAS.DAT");
  EXPECT_STREQ(cfg_.qas_tmp_file, "/data/misc/QASTMP.DAT");
  EXPECT_EQ(cfg_.delay_reset_dsp, 500);
  EXPECT_EQ(cfg_.dbg2file, 0);
  EXPECT_EQ(cfg_.QAS_priority, 64);
  EXPECT_EQ(cfg_.HRZ_priority, 32);
  EXPECT_EQ(cfg_.SUPL_priority, 96);
  EXPECT_EQ(cfg_.AVAILIABLE_AGE, 2);
  EXPECT_EQ(cfg_.RTC_DRIFT, 30);
  EXPECT_EQ(cfg_.TIME_INTERVAL, 10);
  EXPECT_STREQ(cfg_.socket_addr, "127.0.0.1");
}

TEST_F(PropFile, EveryKeyIsApplied) {
  ASSERT_EQ(load("init.speed=115200\nlink.speed=460800\npksn.conn=serial\n"
                 "pksn.serial.port=7100\npksn.serial.dev=/dev/ttyS1\ndev.dsp=/dev/x\n"
                 "dev.gps=/dev/y\nhrz.path=/tmp/h/\ndelay.reset_dsp=7\ndebug.debug_nmea=5\n"
                 "debug.ruk=1A2b\ndebug.dbg2file=2\ntimeout.init=1\ntimeout.monitor=2\n"
                 "timeout.wakeup=3\ntimeout.sleep=4\ntimeout.pwroff=5\ntimeout.ttff=6\n"
                 "QAS_enabled=0\nHRZ_enabled=0\nSUPL_enabled=0\nSUPLSI_enabled=0\n"
                 "QAS_priority=1\nHRZ_priority=2\nSUPL_priority=3\nAVAILIABLE_AGE=4\n"
                 "RTC_DRIFT=5\nTIME_INTERVAL=6\n"),
            0);
  EXPECT_EQ(cfg_.init_speed, 115200);
  EXPECT_EQ(cfg_.link_speed, 460800);
  // The word "serial" is stored as 2; the default is 1.
  EXPECT_EQ(cfg_.pksn_conn, 2);
  EXPECT_EQ(cfg_.socket_port, 7100);
  EXPECT_STREQ(cfg_.dev_dbg, "/dev/ttyS1");
  EXPECT_STREQ(cfg_.dev_dsp, "/dev/x");
  EXPECT_STREQ(cfg_.dev_gps, "/dev/y");
  EXPECT_STREQ(cfg_.hrz_path, "/tmp/h/");
  EXPECT_EQ(cfg_.delay_reset_dsp, 7);
  // Stored as a switch: the 5 in the file becomes 1.
  EXPECT_EQ(cfg_.debug_nmea, 1);
  // Hexadecimal digits are accepted in either case.
  EXPECT_EQ(cfg_.debug_ruk, 0x1A2B);
  EXPECT_EQ(cfg_.dbg2file, 2);
  EXPECT_EQ(cfg_.timeout_init, 1);
  EXPECT_EQ(cfg_.timeout_monitor, 2);
  EXPECT_EQ(cfg_.timeout_wakeup, 3);
  EXPECT_EQ(cfg_.timeout_sleep, 4);
  EXPECT_EQ(cfg_.timeout_pwroff, 5);
  EXPECT_EQ(cfg_.timeout_ttff, 6);
  EXPECT_EQ(cfg_.QAS_enabled + cfg_.HRZ_enabled + cfg_.SUPL_enabled + cfg_.SUPLSI_enabled, 0);
  EXPECT_EQ(cfg_.QAS_priority, 1);
  EXPECT_EQ(cfg_.HRZ_priority, 2);
  EXPECT_EQ(cfg_.SUPL_priority, 3);
  EXPECT_EQ(cfg_.AVAILIABLE_AGE, 4);
  EXPECT_EQ(cfg_.RTC_DRIFT, 5);
  EXPECT_EQ(cfg_.TIME_INTERVAL, 6);
}

TEST_F(PropFile, LinesAreSplitAsWritten) {
  ASSERT_EQ(load("# comment=ignored\n"
                 "dev.gps =/dev/spaced\n"                 // key with a space matches nothing
                 "dev.dsp=  /dev/chip   # trailing note\n" // value ends at the space
                 "init.speed=9600\r\n"                      // CR: a number still reads
                 "pksn.serial.dev=/dev/cr\r\n"              // CR stays in a name
                 "pksn.conn=Serial\n"                       // case-sensitive: unchanged
                 "unknown.key=1\n"
                 "debug.debug_nmea=0\n"
                 "SUPL_enabled=0"),                         // last line without line end
            0);
  EXPECT_STREQ(cfg_.dev_gps, "/dev/gps");
  // Spaces before the value are skipped and the next space ends it, so the trailing note does not
  // get into the name.
  EXPECT_STREQ(cfg_.dev_dsp, "/dev/chip");
  EXPECT_EQ(cfg_.init_speed, 9600);
  // A CR is not a space to the splitter, so it stays in the text. The 9600 above survives its CR
  // because number conversion stops at the first non-digit.
  EXPECT_STREQ(cfg_.dev_dbg, "/dev/cr\r");
  EXPECT_EQ(cfg_.pksn_conn, 1);
  EXPECT_EQ(cfg_.debug_nmea, 0);
  EXPECT_EQ(cfg_.SUPL_enabled, 0);
}

TEST_F(PropFile, CommandPortIdleTimeAndAllowedUids) {
  // Defaults: 60 s, root and system.
  EXPECT_EQ(cfg_.socket_idle, 60);
  // Must hold before the entries are indexed, hence ASSERT.
  ASSERT_EQ(cfg_.socket_uid_count, 2);
  EXPECT_EQ(cfg_.socket_uids[0], 0u);
  EXPECT_EQ(cfg_.socket_uids[1], 1000u);
  // 4294967295 is the largest 32-bit value; 4294967296 in the list below is one too many and is
  // refused.
  EXPECT_EQ(load("pksn.socket.idle=5\npksn.socket.uids=1000,2000,4294967295\n"), 0);
  EXPECT_EQ(cfg_.socket_idle, 5);
  ASSERT_EQ(cfg_.socket_uid_count, 3);
  EXPECT_EQ(cfg_.socket_uids[2], 4294967295u);
  // A list that is not one leaves the setting as it was.
  for (const char* bad : {"", "1000,", ",1000", "10x", "-1", "4294967296", "1,2,3,4,5,6,7,8,9"}) {
    // A refused list is not a malformed line: the load still returns 0.
    EXPECT_EQ(load(std::string("pksn.socket.uids=") + bad + "\n"), 0) << bad;
    EXPECT_EQ(cfg_.socket_uid_count, 3) << bad;
    // Shows that nothing is stored piecemeal: the nine-entry list starts with 1, which would
    // otherwise have replaced the 1000 here.
    EXPECT_EQ(cfg_.socket_uids[0], 1000u) << bad;
  }
}

TEST_F(PropFile, OverLongNamesLeaveTheSetting) {
  // "/dev/" is 5 characters, so 27 more make 32 and 26 more make 31. The longest name that fits
  // has 31; the refused one does not stop the next line from being read.
  ASSERT_EQ(load("dev.dsp=/dev/" + std::string(27, 'a') + "\n"   // 32 characters
                 "dev.gps=/dev/" + std::string(26, 'b') + "\n"), // 31 characters
            0);
  EXPECT_STREQ(cfg_.dev_dsp, "/dev/cmbgps");
  EXPECT_EQ(std::strlen(cfg_.dev_gps), 31u);
}

TEST_F(PropFile, MalformedLineEndsTheFileKeepingEarlierLines) {
  struct Case {
    const char* name;
    std::string text;
  };
  // In every case link.speed stands after the bad line or on it, so it must keep its default,
  // while init.speed stands before it and must be applied.
  const Case cases[] = {
      {"no equals sign", "init.speed=1\nnot a setting\nlink.speed=2\n"},
      {"blank line", "init.speed=1\n\nlink.speed=2\n"},
      {"line over 510 characters", "init.speed=1\nhrz.path=" + std::string(600, 'x') + "\nlink.speed=2\n"},
      {"over-long last line", "init.speed=1\nlink.speed=2" + std::string(600, ' ')},
  };
  for (const Case& c : cases) {
    // Reset for each case, or the init_speed of 1 could be left over from the case before.
    ruk_config_defaults(&cfg_);
    EXPECT_EQ(load(c.text), -1) << c.name;
    EXPECT_EQ(cfg_.init_speed, 1) << c.name;
    EXPECT_EQ(cfg_.link_speed, 921600) << c.name;
  }
}

TEST_F(PropFile, RestOfALongCommentLineIsSkipped) {
  // 511 characters are read; the tail of the line, "key=value" or not, is
  // no line of its own. The next line applies.
  EXPECT_EQ(load("#" + std::string(520, 'x') + "init.speed=5\n" + "#" + std::string(520, 'y') +
                 "\nlink.speed=7\n"),
            0);
  // Still the default: the "init.speed=5" at the end of the long comment was not applied.
  EXPECT_EQ(cfg_.init_speed, 38400);
  EXPECT_EQ(cfg_.link_speed, 7);
  // A long line that is no comment still ends the file.
  EXPECT_EQ(load("init.speed=" + std::string(520, '1') + "\nlink.speed=9\n"), -1);
  // The 7 is from the load before, as cfg_ was not reset; the 9 comes after the line that ended
  // the file.
  EXPECT_EQ(cfg_.link_speed, 7);
}

TEST_F(PropFile, NumbersConvertAsTheTargetLibraryDoes) {
  EXPECT_EQ(ruk_atoi32("12abc"), 12);
  EXPECT_EQ(ruk_atoi32("abc"), 0);
  // Too large a number stops at 2147483647 and does not wrap.
  EXPECT_EQ(ruk_atoi32("99999999999"), INT32_MAX);
  EXPECT_EQ(ruk_strtol16_32("ffff"), 0xFFFF);
  // The hexadecimal form is limited in the same way: eight F digits are 4294967295, which gives
  // INT32_MAX and not -1.
  EXPECT_EQ(ruk_strtol16_32("FFFFFFFF"), INT32_MAX);
  EXPECT_EQ(ruk_strtol16_32("0x10"), 16);
}

TEST(PropLoad, SharedCopyThenSystemCopyThenDefaults) {
  TempDir dir;
  nctest::write_file(dir.file("sys.prop"), "init.speed=1200\n");
  nctest::write_file(dir.file("shared.prop"), "init.speed=2400\n");
  // Set before the first load, so the messages of all three loads land in one file that is read at
  // the end.
  EnvVar log("HN_QLOG_FILE", dir.file("log"));
  EnvVar sys("NAVCORE_PROP_SYSTEM", dir.file("sys.prop"));
  ruk_config cfg;
  {
    // Lives until the end of the block, so the next block can point the same variable at a missing
    // file.
    EnvVar shared("NAVCORE_PROP_SHARED", dir.file("shared.prop"));
    ruk_config_defaults(&cfg);
    EXPECT_EQ(ruk_utl_load_property(&cfg), 0);
    EXPECT_EQ(cfg.init_speed, 2400);
  }
  {
    EnvVar shared("NAVCORE_PROP_SHARED", dir.file("missing.prop"));
    ruk_config_defaults(&cfg);
    EXPECT_EQ(ruk_utl_load_property(&cfg), 0);
    EXPECT_EQ(cfg.init_speed, 1200);
    // Covers the value set by `sys` for the rest of this block, leaving both copies missing.
    EnvVar none("NAVCORE_PROP_SYSTEM", dir.file("missing2.prop"));
    // Without this reset the 1200 from the system copy would still be in cfg and hide whether the
    // defaults hold.
    ruk_config_defaults(&cfg);
    EXPECT_EQ(ruk_utl_load_property(&cfg), -1);
    EXPECT_EQ(cfg.init_speed, 38400);
  }
  std::string text = nctest::read_file(dir.file("log"));
  EXPECT_NE(text.find("[setting] reading from " + dir.file("shared.prop")), std::string::npos);
  EXPECT_NE(text.find("read_prop: open " + dir.file("missing.prop") + " fail!"), std::string::npos);
  EXPECT_NE(text.find("[setting] reading from " + dir.file("sys.prop")), std::string::npos);
  EXPECT_NE(text.find("[setting] load default value"), std::string::npos);
  // This pair can come from the second load alone: the first had 2400 and the third 38400.
  EXPECT_NE(text.find("init_speed/link_speed: 1200 921600"), std::string::npos);
  EXPECT_NE(text.find("debug_nmea/debug_ruk: 1 0x0001"), std::string::npos);
  EXPECT_NE(text.find("TIME_INTERVAL: 10"), std::string::npos);
}

}  // namespace
