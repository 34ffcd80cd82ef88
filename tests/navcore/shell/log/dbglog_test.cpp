#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "shell/log/dbglog.h"
#include "shell/os/nmea_checksum.h"
#include "shell/host/shell.h"
#include "solution/agps/agpsmgr.h"
#include "navcore/shell/test_util.h"

namespace {

// Replaces every "hhmmss.000," time stamp at a line start by "T,"; lines with
// a malformed stamp are left as they are (and then fail the comparison).
std::string untime(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(pos, end - pos);
    bool stamped = line.size() >= 11 && line.compare(6, 5, ".000,") == 0;
    for (int i = 0; stamped && i < 6; ++i) stamped = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    out += stamped ? "T," + line.substr(11) : line;
    pos = end;
  }
  return out;
}

class DebugLines : public ::testing::Test {
 protected:
  void SetUp() override { dbg_filter_clear(); }
  void TearDown() override { dbg_filter_clear(); }
  nctest::SinkCapture sink_;
};

TEST_F(DebugLines, LineFormatLevelBeforeCategory) {
  dbg_filter_set(DBG_MSG, 3);
  rir_log(DBG_MSG, DBG_ERR, "RUKMsgS", "FULL");
  rir_log(DBG_MSG, DBG_IF1, "TagOfNine", "v=%d", 42);
  std::string out = sink_.take();
  EXPECT_EQ(untime(out), "T,RIR,ERR,MSG,RUKMsgS,FULL\r\nT,RIR,IF1,MSG,TagOfNi,v=42\r\n");
}

TEST_F(DebugLines, FilterBySwitchAndThreshold) {
  rir_log(DBG_MSG, DBG_NON, "Off", "x");           // switch bit clear
  dbg_filter_set(DBG_GPS, 0);
  rir_log(DBG_GPS, DBG_NON, "Thr0", "x");          // threshold 0 silences
  dbg_filter_set(DBG_GPS, 3);
  rir_log(DBG_GPS, DBG_IF2, "Lvl4", "x");          // above the threshold
  rir_log(DBG_GPS, DBG_IF1, "Lvl3", "x");          // passes
  rir_log(DBG_GPS, DBG_IF1, nullptr, "x");         // no tag
  std::string out = sink_.take();
  EXPECT_EQ(out.find("Off"), std::string::npos);
  EXPECT_EQ(out.find("Thr0"), std::string::npos);
  EXPECT_EQ(out.find("Lvl4"), std::string::npos);
  EXPECT_NE(out.find(",RIR,IF1,GPS,Lvl3,x\r\n"), std::string::npos);
  dbg_filter_set(DBG_ALL, 1);
  EXPECT_TRUE(dbg_filter_pass(DBG_FSM, DBG_ERR));
  EXPECT_FALSE(dbg_filter_pass(DBG_FSM, DBG_WRN));
}

TEST_F(DebugLines, LongTextIsCutAt255) {
  dbg_filter_set(DBG_BOT, 3);
  std::string big(400, 'z');
  rir_log(DBG_BOT, DBG_ERR, "Big", "%s", big.c_str());
  std::string out = sink_.take();
  size_t start = out.find("Big,");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(out.substr(start + 4), std::string(255, 'z') + "\r\n");
}

TEST_F(DebugLines, PksnSentenceAndGate) {
  dbg_filter_set(DBG_GPS, 3);
  pksn_debug_printf("PKSN%03d,AGPS,Set_OP_Mode,%d", 13, 1);
  dbg_gate_out(DBG_AGP, DBG_IF1, "dropped", 7);
  std::string out = sink_.take();
  char want[64] = "$PKSN013,AGPS,Set_OP_Mode,1";
  nmea_append_checksum(want, sizeof(want));
  EXPECT_EQ(out, want);
}

// The assistance side's debug lines: the text, " &" and the sum of its
// characters after the first through the blank; cut at 249 characters;
// category AGP at level IF1.
TEST_F(DebugLines, PksnDebugLineCarriesItsCharacterSum) {
  pksn_debug_line("#PKSN7100A");
  EXPECT_EQ(sink_.take(), "");
  dbg_filter_set(DBG_AGP, 3);
  pksn_debug_line("#PKSN7100A");
  unsigned sum = ' ';
  for (const char* p = "PKSN7100A"; *p; ++p) sum += static_cast<unsigned char>(*p);
  char tail[16];
  std::snprintf(tail, sizeof(tail), "&%02X\r\n", sum & 0xFF);
  EXPECT_EQ(sink_.take(), std::string("#PKSN7100A ") + tail);
  // 300 characters: the first 249 go out.
  pksn_debug_line(std::string(300, 'z').c_str());
  std::snprintf(tail, sizeof(tail), "&%02X\r\n", (248u * 'z' + ' ') & 0xFF);
  EXPECT_EQ(sink_.take(), std::string(249, 'z') + " " + tail);
}

TEST_F(DebugLines, LinkLinesAreNotFiltered) {
  dbg_link_printf("RIR,ERR,%s\r\n", "LinkErr");
  EXPECT_EQ(untime(sink_.take()), "T,RIR,ERR,LinkErr\r\n");
}

TEST(NmeaChecksum, AppendsXorAfterDollar) {
  char buf[32] = "$GPGLL,1";
  EXPECT_EQ(nmea_append_checksum(buf, sizeof(buf)), 13);
  uint8_t x = 0;
  for (const char* p = "GPGLL,1"; *p; ++p) x ^= static_cast<uint8_t>(*p);
  char want[32];
  std::snprintf(want, sizeof(want), "$GPGLL,1*%02X\r\n", x);
  EXPECT_STREQ(buf, want);
  char tight[10] = "$GPGLL,1";
  EXPECT_EQ(nmea_append_checksum(tight, sizeof(tight)), -1);
  EXPECT_STREQ(tight, "$GPGLL,1");
}

TEST(UtcTime, NullRecord) {
  EXPECT_EQ(ruk_get_utc_time(nullptr), 1);
  EXPECT_EQ(ruk_utc_now(nullptr), -1);
  ruk_utc_time t{};
  EXPECT_EQ(ruk_get_utc_time(&t), 0);
  EXPECT_EQ(t.millisecond, 0);
  EXPECT_GE(t.year, 2024);
}

}  // namespace

namespace {

// Debug output mode 3: every sink line also goes to the progress log (when
// the debug-NMEA switch is on).
TEST(SinkModes, ProgressModeLogsEveryLine) {
  nctest::TempDir dir;
  nctest::EnvVar log("HN_QLOG_FILE", dir.file("log"));
  int saved = g_debug_nmea;
  g_debug_nmea = 1;
  {
    nctest::SinkCapture sink(RUK_DBG_PROGRESS);
    dbg_filter_set(DBG_COM, 3);
    rir_log(DBG_COM, DBG_ERR, "PksIdSz", "id,%d,%d", 1, 300);
    EXPECT_NE(sink.take().find("PksIdSz,id,1,300"), std::string::npos);
    dbg_filter_clear();
  }
  g_debug_nmea = saved;
  std::string text = nctest::read_file(dir.file("log"));
  EXPECT_NE(text.find("NVRAM: ksn_gps_sys_nmea_output_to_app: "), std::string::npos) << text;
  EXPECT_NE(text.find(",RIR,ERR,COM,PksIdSz,id,1,300"), std::string::npos) << text;
}

}  // namespace
