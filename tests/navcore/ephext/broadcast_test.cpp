// Hostile hand-over words: what the decoding lets through to the archive.
#include "ephext/broadcast.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(HrzBroadcast, RoundsToTwoHourBoundaries) {
  const int32_t cases[][2] = {{3599, 0}, {3600, 7200}, {7200, 7200}, {10799, 7200},
                              {604799, 604800}, {-1, 0}, {-3600, 0}, {-3601, -7200}};
  for (const auto& c : cases) EXPECT_EQ(hrz_round_to_2h(c[0]), c[1]) << c[0];
}

TEST(HrzBroadcast, ImplausibleFieldsAreRefused) {
  uint32_t w[24] = {};
  hrz_broadcast_eph e{};
  hrz_decode_broadcast_words(w, &e);
  EXPECT_FALSE(hrz_broadcast_plausible(e));  // sqrt(A) = 0
  // sqrt(A) = 5153.6 m^0.5, toe = 0xFFFF * 16 (past the week), toc 0.
  const uint32_t sa = static_cast<uint32_t>(std::llround(5153.6 * 524288.0));
  w[13] = sa >> 24;
  w[14] = sa & 0xFFFFFF;
  w[15] = 0xFFFFu << 8;
  hrz_decode_broadcast_words(w, &e);
  EXPECT_NEAR(e.sqrtA, 5153.6, 1e-5);
  EXPECT_EQ(e.toe, 0xFFFF * 16);
  EXPECT_FALSE(hrz_broadcast_plausible(e));
  w[15] = 37799u << 8;  // toe 604784 s, the last step of the week
  hrz_decode_broadcast_words(w, &e);
  EXPECT_TRUE(hrz_broadcast_plausible(e));
  w[5] = 0xFFFF;  // toc past the week
  hrz_decode_broadcast_words(w, &e);
  EXPECT_FALSE(hrz_broadcast_plausible(e));
  // Every field at its extreme still gives a finite position when plausible.
  for (uint32_t& x : w) x = 0xFFFFFFFFu;
  w[5] = 0;
  w[13] = sa >> 24;
  w[14] = sa & 0xFFFFFF;
  w[15] = 0;
  hrz_decode_broadcast_words(w, &e);
  ASSERT_TRUE(hrz_broadcast_plausible(e));
  double xyz[3];
  hrz_broadcast_position(e.week, 302400.0, e, xyz);
  for (double v : xyz) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
