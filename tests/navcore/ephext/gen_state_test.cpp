// Generator mode, quality record, status and the reference week window.
#include "ephext/gen_state.h"

#include <gtest/gtest.h>

namespace {

// Sets and reads back the generator's process-wide mode, status, quality record and reference
// week. The opening checks need the state of a fresh process, so nothing may set the status or
// mode before this test runs. Values survive from test to test, which is why the week test ends by
// setting its reference back to zero.
TEST(HrzGenState, StatusStartsFailedAndModeIgnoresUnknownValues) {
  // Process start: failed until the initialisation succeeds.
  EXPECT_EQ(hrz_status_get(), HRZ_STATUS_FAILED);
  EXPECT_EQ(hrz_mode_get(), HRZ_MODE_OFF);
  hrz_mode_set(HRZ_MODE_REDUCED);
  hrz_mode_set(3);
  hrz_mode_set(255);
  EXPECT_EQ(hrz_mode_get(), HRZ_MODE_REDUCED);
  hrz_quality_set(hrz_quality{4, 12.5f, 1400 * 604800});
  EXPECT_EQ(hrz_quality_get().cls, 4);
  EXPECT_EQ(hrz_quality_get().error, 12.5f);
  EXPECT_EQ(hrz_quality_get().time, 1400 * 604800);
  hrz_mode_quality_clear();
  EXPECT_EQ(hrz_mode_get(), HRZ_MODE_OFF);
  EXPECT_EQ(hrz_quality_get().cls, 0);
  EXPECT_EQ(hrz_quality_get().error, 0.0f);
  EXPECT_EQ(hrz_quality_get().time, 0);
  hrz_status_set(HRZ_STATUS_READY);
  EXPECT_EQ(hrz_status_get(), HRZ_STATUS_READY);
}

TEST(HrzGenState, ReferenceWeekWindow) {
  hrz_reference_set(1, 300);  // W0 = 1324
  EXPECT_EQ(hrz_reference_week(), 1324);
  EXPECT_EQ(hrz_reference_time(), 1324LL * 604800);
  struct Case { int32_t week; bool inside; };
  // The window is 1024 weeks with both ends included: 1324 + 1023 = 2347 is in, 2348 is out.
  for (const Case& c : {Case{1323, false}, Case{1324, true}, Case{2347, true},
                        Case{2348, false}, Case{-1, false}})
    EXPECT_EQ(hrz_week_in_window(c.week), c.inside) << c.week;
  // The sum is a signed 16-bit number: 40 * 1024 reads as -24576.
  hrz_reference_set(40, 0);
  // 40960 - 65536 = -24576.
  EXPECT_EQ(hrz_reference_week(), -24576);
  EXPECT_EQ(hrz_reference_time(), -24576LL * 604800);
  EXPECT_TRUE(hrz_week_in_window(-24576 + 1023));
  hrz_reference_set(0, 0);
}

}  // namespace
