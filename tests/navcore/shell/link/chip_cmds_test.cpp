// Chip command records as they leave the chip port.
#include <gtest/gtest.h>

#include <vector>

#include "shell/link/chip_cmds.h"
#include "shell/link/chip_link.h"
#include "shell/log/dbg_text.h"
#include "shell/log/dbglog.h"
#include "solution/engine_ctx.h"
#include "navcore/shell/test_util.h"

namespace {

std::vector<uint8_t> g_out;
int capture(ruk_port* p) {
  while (!ring_is_empty(&p->tx)) g_out.push_back(ring_get(&p->tx));
  return 0;
}

// Payload of the one frame sent (no marker bytes in these payloads).
std::vector<uint8_t> payload(uint8_t* record) {
  if (g_out.size() < 10) return {};
  *record = g_out[4];
  return std::vector<uint8_t>(g_out.begin() + 6, g_out.end() - 4);
}

class ChipCmds : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_init();
    ports_set_ops(1, capture, nullptr, 16928);
    g_out.clear();
  }
};

TEST_F(ChipCmds, NumberedCommandCarriesTwoWordArguments) {
  nctest::SinkCapture sink;
  dbg_filter_set(DBG_ALL, 3);
  ASSERT_EQ(chip_send_comd(2, 26, 0x00010203), 0);
  uint8_t rec = 0;
  EXPECT_EQ(payload(&rec), (std::vector<uint8_t>{26, 0x01, 0x00, 0x03, 0x02}));
  EXPECT_EQ(rec, 5);
  // The echo's field is scrambled; its check value is the sum of the plain
  // text "COMD 26 66051 " (0xED).
  const std::string plain = "COMD 26 66051 ";
  std::string field;
  for (size_t i = 0; i < plain.size(); ++i) field.push_back(static_cast<char>(plain[i] + DBG_FIELD_BASE + i));
  std::string got = sink.take();
  EXPECT_NE(got.find("\r\n#" + field + "&ED\r\n"), std::string::npos) << got;
  dbg_filter_clear();
  EXPECT_EQ(chip_send_comd(5, 1), -1);
}

TEST_F(ChipCmds, NamedCommands) {
  nctest::SinkCapture sink;
  chip_send_named("NEXT", 70000);
  uint8_t rec = 0;
  EXPECT_EQ(payload(&rec), (std::vector<uint8_t>{0x01, 0x00, 0x70, 0x11}));
  EXPECT_EQ(rec, 0);
  g_out.clear();
  chip_send_named("SLEP", 0x1234);
  EXPECT_EQ(payload(&rec), (std::vector<uint8_t>{0x34, 0x12}));
  EXPECT_EQ(rec, 5);
  // No echo while the debug gate is closed; once open, the echo of the
  // command just sent, scrambled, with the sum of "SLEP 4660 " (0x44).
  EXPECT_EQ(sink.take(), "");
  dbg_filter_set(DBG_ALL, 3);
  g_out.clear();
  chip_send_named("SLEP", 0x1234);
  EXPECT_EQ(payload(&rec), (std::vector<uint8_t>{0x34, 0x12}));
  const std::string plain = "SLEP 4660 ";
  std::string field;
  for (size_t i = 0; i < plain.size(); ++i) field.push_back(static_cast<char>(plain[i] + DBG_FIELD_BASE + i));
  const std::string got = sink.take();
  EXPECT_EQ(got, "\r\n#" + field + "&44\r\n");
  dbg_filter_clear();
}

TEST_F(ChipCmds, SvFlagsAndChannelControl) {
  ruk_filter_input in{};
  EXPECT_EQ(chip_send_sv_flags(&in, 0, 0), 0);
  EXPECT_TRUE(g_out.empty());
  EXPECT_EQ(chip_last_sv_flag_mask(), 0u);
  in.sv_flags[0] = in.sv_flags[4] = 1;
  chip_send_sv_flags(&in, 0, 0);
  uint8_t rec = 0;
  std::vector<uint8_t> p = payload(&rec);
  ASSERT_EQ(p.size(), 20u);
  EXPECT_EQ(rec, 4);
  EXPECT_EQ(p[2], 0x11);  // low word of the mask, SVs 1 and 5
  EXPECT_EQ(in.sv_count, 2);
  EXPECT_EQ(in.sv_flags[4], 0);
  EXPECT_EQ(chip_last_sv_flag_mask(), 0x11u);

  struct Case { int mode; uint16_t low; };
  for (const Case& c : {Case{0, 14}, Case{1, 6}, Case{2, 2}, Case{3, 0}, Case{9, 14}}) {
    uint16_t w = 0xABC5;
    chip_channel_control(&w, c.mode);
    EXPECT_EQ(w, 0xABC0 | c.low) << c.mode;
  }
  EXPECT_EQ(gps_to_unix(0, 0, 0), 315964800);
  EXPECT_EQ(gps_to_unix(2450, 100, 18), 2450LL * 604800 + 100 + 315964800 - 18);
}

}  // namespace
