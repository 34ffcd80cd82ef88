// Start-up check of the stored fix-control record.
#include <gtest/gtest.h>

#include <cstring>

#include "satdata/nvrec.h"
#include "solution/startup_checks.h"

namespace {

void store(uint32_t interval, uint32_t second, uint32_t third, uint16_t flag) {
  uint8_t r[28] = {};
  for (int i = 0; i < 4; ++i) {
    r[i] = static_cast<uint8_t>(interval >> (8 * i));
    r[4 + i] = static_cast<uint8_t>(second >> (8 * i));
    r[8 + i] = static_cast<uint8_t>(third >> (8 * i));
  }
  r[24] = static_cast<uint8_t>(flag);
  ASSERT_EQ(nvrec_save_fix_control(r), 1);
}

uint32_t stored_word(int at) {
  uint8_t r[28];
  EXPECT_EQ(nvrec_load_fix_control(r), 1);
  return static_cast<uint32_t>(r[at]) | r[at + 1] << 8 | r[at + 2] << 16 |
         static_cast<uint32_t>(r[at + 3]) << 24;
}

TEST(StartupChecks, FixControlTakesTheEngineIntervalOrIsRebuilt) {
  struct Case { uint32_t init; uint32_t second; uint16_t flag; int rebuilt; uint32_t interval; };
  const Case cases[] = {
      {1000, 2000, 0, 0, 1000},  // valid: keeps the engine's interval and its fields
      {200, 0, 1, 0, 200},
      {300, 150, 0, 1, 333},     // second interval below 200: 1000 / 3
      {150, 0, 0, 1, 1000},      // n = 6
      {20000, 0, 0, 1, 1000},    // n = 0
      {1000, 0, 2, 1, 1000},     // flag outside 0..1
  };
  for (const Case& c : cases) {
    store(777, c.second, 3600, c.flag);
    EXPECT_EQ(fix_control_check(c.init), c.rebuilt) << c.init;
    EXPECT_EQ(stored_word(0), c.interval) << c.init;
    EXPECT_EQ(stored_word(4), c.rebuilt ? 0u : c.second) << c.init;
    EXPECT_EQ(stored_word(8), c.rebuilt ? 0u : 3600u) << c.init;
  }
  // Without a stored record the engine's interval makes a valid one.
  nvrec_invalidate_all();
  EXPECT_EQ(fix_control_check(1000), 0);
  EXPECT_EQ(stored_word(0), 1000u);
}

}  // namespace
