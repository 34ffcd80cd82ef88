// GPS-UTC offset from the broadcast UTC parameters.
#include <gtest/gtest.h>

#include <cmath>

#include "solution/fix_output.h"

namespace {

TEST(UtcOffset, LeapCountAroundTheEventAndTheDefault) {
  double off = 0;
  utc_offset_at(nullptr, 1316, 0, &off);
  EXPECT_EQ(off, 15.0);
  // 2005: 13 s, a leap to 14 s announced for the end of 2005 (week 1355, day 7).
  ruk_utc_params p{};
  p.valid = 1;
  p.dt_ls = 13;
  p.dt_lsf = 14;
  p.wn_lsf = 1355 & 0xFF;
  p.dn = 7;
  p.wnt = 1316 & 0xFF;
  p.tot = 15;  // 61440 s
  p.a0 = -3;   // -3 x 2^-30 s
  utc_offset_at(&p, 1316, 61440, &off);
  EXPECT_NEAR(off, 13 - 3 * 0x1p-30, 1e-15);
  utc_offset_at(&p, 1356, 6 * 86400 + 100000, &off);  // after the event
  EXPECT_NEAR(off, 14 - 3 * 0x1p-30, 1e-15);
  p.a1 = 1 << 20;  // 2^-30 s/s
  utc_offset_at(&p, 1317, 61440, &off);
  EXPECT_NEAR(off, 13 - 3 * 0x1p-30 + 604800 * 0x1p-30, 1e-12);
  // A hostile week is extended arithmetically.
  utc_offset_at(&p, INT16_MAX, 0, &off);
  EXPECT_TRUE(std::isfinite(off));
}

}  // namespace
