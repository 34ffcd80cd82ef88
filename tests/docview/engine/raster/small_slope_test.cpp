// The glyph scan's slope through the double division against the 64-bit division.
#include "engine/raster/small_slope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace lumora {
namespace raster {
namespace {

// The slope through the double division is the 64-bit division's for both
// signs, at the operands' limits, around the quotient's limit for the
// double path, and where the rounded quotient reaches the next integer
// (which the cases must include).
TEST(SmallSlope, TheDoubleDivisionGivesTheExactQuotient) {
  const auto exact = [](int32_t dx, int32_t dy) { return static_cast<int64_t>(dx) * (int64_t{1} << 32) / dy; };
  constexpr int32_t kMax = (1 << 30) - 1;
  std::vector<std::array<int32_t, 2>> cases = {
      {0, 1},          {1, 1},          {-1, 1},          {kMax, 1},           {-kMax, 1},
      {kMax, kMax},    {-kMax, kMax},   {1, kMax},        {-1, kMax},          {kMax - 1, kMax},
      {3, 3},          {-6, 3},         {1 << 20, 1},     {(1 << 20) - 1, 1},  {(1 << 20) + 1, 1},
      {(1 << 21) - 1, 2}, {(1 << 21) + 1, 2}, {-((1 << 21) + 1), 2}, {123456789, 117}, {-123456789, 118}};
  std::mt19937 rng(11);
  for (int i = 0; i < 300000; ++i) {
    const int32_t dy = std::max<int32_t>(1, static_cast<int32_t>(rng() & kMax) >> (rng() % 30));
    const int32_t dx = (static_cast<int32_t>(rng() & kMax) >> (rng() % 30)) * ((rng() & 1) != 0 ? 1 : -1);
    cases.push_back({dx, dy});
  }
  int roundedUp = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(smallSlopeByDouble(c[0], c[1]), exact(c[0], c[1])) << c[0] << " / " << c[1];
    ASSERT_EQ(smallSlope(c[0], c[1]), exact(c[0], c[1])) << c[0] << " / " << c[1];
    const double q = std::abs(static_cast<double>(c[0])) * 0x1p32 / c[1];
    roundedUp += q < 0x1p52 && static_cast<int64_t>(q) != std::abs(exact(c[0], c[1]));
  }
  EXPECT_GT(roundedUp, 0);
}

}  // namespace
}  // namespace raster
}  // namespace lumora
