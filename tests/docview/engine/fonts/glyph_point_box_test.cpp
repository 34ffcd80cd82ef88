// The box of glyph points widened run by run against the box of a walk over
// every point.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/fonts/glyph_point_box.h"

namespace {

using namespace lumora;
using namespace lumora::fonts;

FixedRect walkedBox(const std::vector<GlyphPoint>& points) {
  FixedRect b{kFixedMax, kFixedMax, kFixedMin, kFixedMin};
  for (const GlyphPoint& p : points) {
    b.x0 = std::min(b.x0, p.x & ~1);
    b.y0 = std::min(b.y0, p.y & ~1);
    b.x1 = std::max(b.x1, p.x & ~1);
    b.y1 = std::max(b.y1, p.y & ~1);
  }
  return b;
}

void expectSameBox(const FixedRect& a, const FixedRect& b, int round) {
  EXPECT_EQ(a.x0, b.x0) << round;
  EXPECT_EQ(a.y0, b.y0) << round;
  EXPECT_EQ(a.x1, b.x1) << round;
  EXPECT_EQ(a.y1, b.y1) << round;
}

// Runs of every length from 0 to 9 (pairs and a last single point), each
// with its extreme point in every place, coordinates of both signs and
// at the ends of the range, kind bits set and not.
TEST(GlyphPointBox, EqualsTheBoxOfEveryPointOfItsRuns) {
  std::mt19937 rng(29);
  for (int round = 0; round < 20000; ++round) {
    const int runs = static_cast<int>(rng() % 4);
    std::vector<GlyphPoint> all;
    GlyphPointBox box;
    for (int r = 0; r < runs; ++r) {
      std::vector<GlyphPoint> run(rng() % 10);
      const bool wide = rng() % 4 == 0;
      for (GlyphPoint& p : run) {
        p.x = wide ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 4000) - 2000;
        p.y = wide ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 4000) - 2000;
      }
      box.widen(run.data(), run.data() + run.size());
      all.insert(all.end(), run.begin(), run.end());
    }
    expectSameBox(box.result(), walkedBox(all), round);
  }
  // A lone point, and a pair whose second point holds every extreme.
  const GlyphPoint one[] = {{-7, 9}};
  GlyphPointBox single;
  single.widen(one, one + 1);
  expectSameBox(single.result(), FixedRect{-8, 8, -8, 8}, -1);
  const GlyphPoint two[] = {{0, 0}, {kFixedMin, kFixedMax}};
  GlyphPointBox pair;
  pair.widen(two, two + 2);
  expectSameBox(pair.result(), FixedRect{kFixedMin & ~1, 0, 0, kFixedMax & ~1}, -2);
}

}  // namespace
