// Flash almanac image bounds and the diagnostic registers' byte halves.
#include "solution/rm/flash_alm.h"

#include <gtest/gtest.h>

#include "shell/log/diag.h"

namespace {

TEST(FlashAlm, AccessesBeyondTheImageAreRefusedAndChangeNothing) {
  flash_alm_clear();
  const uint8_t two[2] = {0x5A, 0xA5};
  uint8_t back[2] = {};
  EXPECT_EQ(flash_alm_write(104222, 2, two), 2u);
  EXPECT_EQ(flash_alm_read(104222, 2, back), 1);
  EXPECT_EQ(back[1], 0xA5);
  // One byte past the end, a huge length and a position past the end: the
  // calling thread goes on, the image is untouched.
  const struct {
    size_t at, length;
  } outside[] = {{104223, 2}, {0, FLASH_ALM_SIZE + 1}, {4, SIZE_MAX - 2}, {FLASH_ALM_SIZE + 8, 0}};
  for (const auto& o : outside) {
    EXPECT_EQ(flash_alm_write(o.at, o.length, two), 0u) << o.at;
    EXPECT_EQ(flash_alm_read(o.at, o.length, back), 0) << o.at;
  }
  uint8_t last = 0;
  ASSERT_EQ(flash_alm_read(FLASH_ALM_SIZE - 1, 1, &last), 1);
  EXPECT_EQ(last, 0xA5);
  EXPECT_EQ(flash_alm_record_at(55, 31) + FLASH_ALM_RECORD_LEN, FLASH_ALM_STATUS_AT);
  flash_alm_clear();
  ASSERT_EQ(flash_alm_read(104222, 2, back), 1);
  EXPECT_EQ(back[0], 0);
}

TEST(Diag, RegisterBoundsAndWordHalves) {
  diag_clear();
  EXPECT_EQ(diag_set_bit(31, 1), 1);
  EXPECT_EQ(diag_get_bit(31), 1);
  EXPECT_EQ(diag_set_bit(32, 1), 0);
  EXPECT_EQ(diag_get_bit(32), 0);
  EXPECT_EQ(diag_set_word(2, 0x3456), 1);
  EXPECT_EQ(diag_set_word_high(2, 0x12), 1);
  EXPECT_EQ(diag_get_word(2), 0x1256);
  EXPECT_EQ(diag_set_word_low(2, 0x78), 1);
  EXPECT_EQ(diag_get_word(2), 0x1278);
  EXPECT_EQ(diag_set_word_high(8, 1), 0);
  EXPECT_EQ(diag_set_dword(14, 1), 0);
  EXPECT_EQ(diag_get_dword(14), 0u);
  diag_clear();
  EXPECT_EQ(diag_get_bit(31), 0);
  EXPECT_EQ(diag_get_word(2), 0);
}

}  // namespace
