// The chip test's C/N0 from a channel's two test values, and the pass test.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/link/chip_tests.h"

namespace {

TEST(ChipTestCn0, FormulaAndTheValuesWithoutALogarithm) {
  const struct {
    int16_t a;
    uint16_t b;
    uint8_t fallback;
    int want;
  } cases[] = {
      {3000, 100, 40, static_cast<int>(std::floor(20 * std::log10((3000 - 50) / 100.0) + 16.9897 + 0.05))},
      {1100, 1000, 40, static_cast<int>(std::floor(20 * std::log10(0.6) + 16.9897 + 0.05))},
      {0, 1000, 40, 37},    // A 0: the fix record's value less 3
      {500, 0, 40, 37},     // B 0
      {500, 1000, 40, 37},  // A = B / 2: no logarithm, like a missing value
      {-20, 1000, 2, 2},    // A below B / 2, a fallback of 2 or less kept
  };
  for (const auto& c : cases) EXPECT_EQ(chip_test_cn0_value(c.a, c.b, c.fallback), c.want) << c.a << "/" << c.b;
}

}  // namespace
