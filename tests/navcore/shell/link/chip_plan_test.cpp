// The chip's acquisition plan: the speed window narrowing, the code window,
// a search entry's bytes, and the records chip_send_plan hands the link.
#include <gtest/gtest.h>

#include <cstring>

#include "satdata/meas/aa_table.h"
#include "shell/link/chip_plan.h"
#include "shell/link/chip_wire.h"

namespace cw = chip_wire;

namespace {

TEST(ChipPlan, SpeedWindowNarrowsWhileSearchingWithoutStrongChannels) {
  const struct {
    uint16_t w;
    int strong, max_cn0;
    uint8_t mode;
    uint32_t ms;
    uint8_t restart;
    uint16_t want;
  } cases[] = {
      {6000, 2, 40, 1, 5000, 0, 6000},   // two strong channels: as the table has it
      {6000, 0, 20, 1, 5000, 0, 3000},   // searching, none strong
      {4000, 0, 20, 1, 5000, 0, 2500},
      {9000, 1, 40, 1, 5000, 0, 4500},   // one strong
      {8000, 1, 40, 1, 5000, 0, 4221},
      {6000, 0, 20, 0, 0, 0, 6000},      // search mode 0 keeps it
      {6000, 0, 20, 0, 0, 2, 3000},      // unless weak, restart condition 2
      {2400, 0, 20, 1, 30000, 2, 2400},  // small windows stay
  };
  for (const auto& c : cases) {
    plan_channels ch{c.strong, c.max_cn0};
    plan_control pc{};
    pc.search_mode = c.mode;
    pc.search_ms = c.ms;
    pc.restart_condition = c.restart;
    EXPECT_EQ(aa_speed_window(c.w, &ch, &pc), c.want) << c.w << " " << c.strong;
  }
}

TEST(ChipPlan, CodeWindowAndEntryBytes) {
  aa_entry e{};
  e.sv = 12;
  e.code_unc = 40;
  e.blocks = 123456;
  e.chips = 765432;
  e.doppler = -2345;
  e.eph_based = 1;
  e.quality = 3;
  e.code_known = 1;
  plan_control pc{};
  EXPECT_EQ(aa_sv_window(&e, true, 5, &pc), 40);    // a continuing state keeps its window
  EXPECT_EQ(aa_sv_window(&e, false, 5, &pc), 156);  // at least 156 chips otherwise
  pc.stage = 2;
  EXPECT_EQ(aa_sv_window(&e, false, 5, &pc), 15);   // low SVs in stage 2
  EXPECT_EQ(aa_sv_window(&e, false, 20, &pc), 156);
  uint8_t b[PLAN_ENTRY_LEN];
  plan_entry_bytes(&e, 300, 156, 20, b);
  EXPECT_EQ(b[0], 12);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(cw::get2w(b + 2), 123456u);
  EXPECT_EQ(cw::get2w(b + 6), 765432u);
  // Two-word values go high half first, each half low byte first.
  EXPECT_EQ(b[2], (123456u >> 16) & 0xFF);
  EXPECT_EQ(static_cast<int16_t>(cw::get16(b + 10)), -2345);
  EXPECT_EQ(cw::get16(b + 12), 300);
  EXPECT_EQ(cw::get16(b + 14), 156);
  EXPECT_EQ(b[16], 1);
  EXPECT_EQ(b[17], 3);
  EXPECT_EQ(cw::get16(b + 18), 0x8000 | 0x2 | 0x1);  // code known, low ephemeris SV, search
}

}  // namespace
