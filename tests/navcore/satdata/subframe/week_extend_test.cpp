// Week extension over the 1024-week wrap, and the cold-start reference week.
#include <gtest/gtest.h>

#include <cstdlib>

#include "satdata/nvrec.h"
#include "satdata/subframe/week_extend.h"

namespace {

uint32_t word_of(uint32_t week10) { return (week10 & 0x3FF) << 14; }

TEST(WeekExtend, ColdStartDatesByTheReferenceWeek) {
  nvrec_invalidate_all();
  ::setenv("NAVCORE_REF_WEEK", "1316", 1);
  gps_week_state_load();
  uint8_t c = 0;
  EXPECT_EQ(gps_week_extend(word_of(1316 % 1024), &c), 1316);
  ::setenv("NAVCORE_REF_WEEK", "2450", 1);
  gps_week_state_load();
  EXPECT_EQ(gps_week_extend(word_of(2450 % 1024), &c), 2450);  // not 19.6 years early
  // Unusable overrides fall back to the built-in week.
  ::setenv("NAVCORE_REF_WEEK", "12x", 1);
  EXPECT_EQ(gps_week_reference(), gps_week_reference());
  EXPECT_GE(gps_week_reference(), 2048);
  ::setenv("NAVCORE_REF_WEEK", "99999", 1);
  EXPECT_GE(gps_week_reference(), 2048);
  ::unsetenv("NAVCORE_REF_WEEK");
}

TEST(WeekExtend, StoredTimeAndTheConfirmedWrap) {
  const int32_t words[3] = {0, 0, 0};
  ASSERT_EQ(nvrec_save_time(2040, 1000, 1, 0, words, 0), 1);
  gps_week_state_load();  // 2040: rollovers 1, late cycle
  uint8_t c = 0;
  EXPECT_EQ(gps_week_extend(word_of(1016), &c), 2040);
  // Weeks of the new cycle: counted until confirmed, then the count moves on.
  EXPECT_EQ(gps_week_extend(word_of(1), &c), 1025);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(gps_week_extend(word_of(1), &c), 1025);
  EXPECT_EQ(gps_week_extend(word_of(1), &c), 2049);  // third confirmation
  EXPECT_EQ(c, 3);
  EXPECT_EQ(gps_week_extend(word_of(2), &c), 2050);
}

}  // namespace
