// The plain-arithmetic flatness test against its definition, taken in its
// order: the box, the short chord, then each control point's cross product
// with the chord (a product outside [-2^47, 2^47) failing).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/raster/curve_flatness.h"

namespace lumora {
namespace raster {
namespace {

bool definition(const FixedPoint* q, int32_t tol) {
  const int64_t x[4] = {q[0].x, q[1].x, q[2].x, q[3].x};
  const int64_t y[4] = {q[0].y, q[1].y, q[2].y, q[3].y};
  for (int k = 1; k <= 2; ++k) {
    if (x[k] <= std::min(x[0], x[3]) - tol || x[k] >= std::max(x[0], x[3]) + tol) return false;
    if (y[k] <= std::min(y[0], y[3]) - tol || y[k] >= std::max(y[0], y[3]) + tol) return false;
  }
  const int64_t dx = x[0] - x[3], dy = y[3] - y[0];
  const int64_t length = std::max(std::abs(dx), std::abs(dy));
  if (length <= tol / 4) return true;
  const int64_t limit = length * tol / 65536;
  for (int k = 1; k <= 2; ++k) {
    const int64_t px = dy * (x[k] - x[0]), py = dx * (y[k] - y[0]);
    const int64_t bound = int64_t{1} << 47;
    if (px >= bound || px < -bound || py >= bound || py < -bound) return false;
    if (std::abs((px >> 16) + (py >> 16)) > limit) return false;
  }
  return true;
}

TEST(CurveFlatness, SmallFormAnswersAsTheDefinition) {
  struct Case {
    const char* name;
    FixedPoint q[4];
    int32_t tol;
    bool flat;
  };
  const Case cases[] = {
      {"straight", {{0, 0}, {0x10000, 0}, {0x20000, 0}, {0x30000, 0}}, 0x10000, true},
      {"bulging", {{0, 0}, {0x10000, 0x40000}, {0x20000, 0x40000}, {0x30000, 0}}, 0x10000, false},
      // Only the second control point strays from the chord.
      {"second bulges", {{0, 0}, {0x10000, 0}, {0x20000, 0x40000}, {0x30000, 0}}, 0x10000, false},
      // A chord of a quarter tolerance is flat whatever the control points'
      // distance from it, as long as they lie in the box.
      {"short chord, far control", {{0, 0}, {-0xFFFF, 0x13FFF}, {0x2000, 0x2000}, {0x4000, 0x4000}}, 0x10000, true},
      {"short chord, control past the box", {{0, 0}, {0x18000, 0}, {0x4000, 0}, {0x4000, 0}}, 0x10000, false},
      // On the chord's line but past its end.
      {"overshooting", {{0, 0}, {0x50000, 0}, {0x20000, 0}, {0x30000, 0}}, 0x10000, false},
      // Long chords whose products pass 2^47 within the box.
      {"long, products past the bound",
       {{-0x1FFFFFFF, -0x1FFFFFFF}, {0x1000000, 0x1000000}, {0x1FFF0000, 0x1FFF0000}, {0x1FFFFFFF, 0x1FFFFFFF}},
       0x10000, false},
      {"long and straight", {{0, 0}, {0x100000, 0}, {0x1000000, 0}, {0x1000000, 0}}, 0x10000, true},
      {"no tolerance", {{0, 0}, {0x10000, 0}, {0x20000, 0}, {0x30000, 0}}, 0, false},
      // No tolerance and a vertical chord leave no room across it, though
      // the cross products round to zero.
      {"no tolerance, beside a vertical chord", {{0, 0}, {1, 1}, {1, 1}, {0, 2}}, 0, false},
      // The box grown by the tolerance is open: a control point on its edge
      // is outside, one a unit within is inside.
      {"on the grown box's left edge", {{0, 0}, {-0x10000, 0}, {0x20000, 0}, {0x30000, 0}}, 0x10000, false},
      {"within the grown box's left edge", {{0, 0}, {-0xFFFF, 0}, {0x20000, 0}, {0x30000, 0}}, 0x10000, true},
      {"on the grown box's right edge", {{0x30000, 0}, {0x10000, 0}, {0x40000, 0}, {0, 0}}, 0x10000, false},
      {"within the grown box's right edge", {{0x30000, 0}, {0x10000, 0}, {0x3FFFF, 0}, {0, 0}}, 0x10000, true},
      {"on the grown box's lower edge", {{0, 0}, {0x10000, -0x10000}, {0x20000, 0}, {0x30000, 0}}, 0x10000, false},
      {"within the grown box's lower edge", {{0, 0}, {0x10000, -0xFFFF}, {0x20000, 0}, {0x30000, 0}}, 0x10000, true},
      {"on the grown box's upper edge", {{0, 0x30000}, {0, 0x10000}, {0, 0x40000}, {0, 0}}, 0x10000, false},
      // The second control point's cross product at the limit (3 ux - 4 uy
      // against 2^18 for this chord) on either side, and a unit past it.
      {"at the limit", {{0, 0}, {0x20000, 0x18000}, {0x20000, 0x8000}, {0x40000, 0x30000}}, 0x10000, true},
      {"past the limit", {{0, 0}, {0x20000, 0x18000}, {0x20000, 0x7FFF}, {0x40000, 0x30000}}, 0x10000, false},
      {"at the negative limit", {{0, 0}, {0x20000, 0x18000}, {0, 0x10000}, {0x40000, 0x30000}}, 0x10000, true},
      {"past the negative limit", {{0, 0}, {0x20000, 0x18000}, {0, 0x10001}, {0x40000, 0x30000}}, 0x10000, false},
      // Half the tolerance halves the limit.
      {"at half the tolerance's limit", {{0, 0}, {0x20000, 0x18000}, {0x20000, 0x10000}, {0x40000, 0x30000}}, 0x8000,
       true},
      {"past half the tolerance's limit", {{0, 0}, {0x20000, 0x18000}, {0x20000, 0xC000}, {0x40000, 0x30000}}, 0x8000,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(definition(c.q, c.tol), c.flat) << c.name;
    EXPECT_EQ(flatEnoughSmall(c.q, c.tol), c.flat) << c.name;
  }
  // Random cubics from a pixel to the whole range, many of them quadratics
  // (control points two thirds towards one point), at several tolerances.
  std::mt19937_64 rng(41);
  const int32_t tols[] = {0x10000, 0x8000, 0x1000, 1, 0};
  int flat = 0;
  for (int i = 0; i < 300000; ++i) {
    const int64_t span = int64_t{300} << (3 * (i % 10));
    const int64_t limit = (int64_t{1} << 29) - 1;
    std::uniform_int_distribution<int64_t> d(-std::min(span, limit), std::min(span, limit));
    auto at = [&](int64_t v) { return static_cast<Fixed>(std::clamp(v, -limit, limit)); };
    FixedPoint q[4];
    for (FixedPoint& p : q) p = FixedPoint{at(d(rng)), at(d(rng))};
    if (i % 3 == 0) {
      const int64_t cx = d(rng), cy = d(rng);
      q[1] = FixedPoint{at(q[0].x + (cx - q[0].x) * 2 / 3), at(q[0].y + (cy - q[0].y) * 2 / 3)};
      q[2] = FixedPoint{at(q[3].x + (cx - q[3].x) * 2 / 3), at(q[3].y + (cy - q[3].y) * 2 / 3)};
    }
    if (i % 7 == 0) q[3] = FixedPoint{at(q[0].x + d(rng) / 64), at(q[0].y + d(rng) / 64)};
    const int32_t tol = tols[i % 5];
    const bool expected = definition(q, tol);
    ASSERT_EQ(flatEnoughSmall(q, tol), expected) << "curve " << i;
    flat += expected;
  }
  EXPECT_GT(flat, 20000);
}

}  // namespace
}  // namespace raster
}  // namespace lumora
