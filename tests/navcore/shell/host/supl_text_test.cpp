#include <gtest/gtest.h>

#include <cstdint>

#include "shell/host/supl_text.h"

namespace {

TEST(SuplText, EveryByteComesBackAndIsChanged) {
  uint8_t all[256], scrambled[256], back[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(supl_text_scramble(all, scrambled, 256), 256u);
  EXPECT_EQ(supl_text_unscramble(back, scrambled, 256), 256u);
  int same = 0;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(back[i], all[i]) << i;
    same += scrambled[i] == all[i];
  }
  EXPECT_LT(same, 8);  // a transform, not a copy
  // In place, both ways.
  supl_text_scramble(all, all, 256);
  supl_text_unscramble(all, all, 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(all[i], i);
}

}  // namespace
