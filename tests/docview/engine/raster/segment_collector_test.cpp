/*
 * Feeds known points into the segment list and the collector, then reads back counts, end points,
 * parameter ranges and flags. A figure starts with begin, grows through addLine and addCurve and
 * may end with closeTo; a segment's coordinates are looked up through the collector that holds it.
 * The optional clip marks segments and the optional split cuts curves into pieces, so passing null
 * for both shows the plain behaviour. The hypotenuse tests need no fixture and check the integer
 * root against known or bisected values.
 */
#include "engine/raster/segment_collector.h"

#include <cmath>
#include <utility>
#include <vector>

#include "docview/engine/raster/scan_fixture.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::RasterFixture;

Fixed fix(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }
FixedPoint pt(double x, double y) { return FixedPoint{fix(x), fix(y)}; }

using SegmentCollectorTest = RasterFixture;

TEST_F(SegmentCollectorTest, ListKeepsRecordsAcrossStorageSegmentsBothWays) {
  SegmentList list;
  list.init(&rc);
  for (uint32_t i = 0; i < 25; ++i) list.addSegment(StrokeSegment{i, 0, 65536, kSegmentLine, 0, 0});
  ASSERT_EQ(list.count(), 25u);
  // The order jumps back and forth, so a lookup that only works when walking forward would fail
  // here.
  for (uint32_t i : {24u, 0u, 13u, 9u, 10u, 20u, 3u}) EXPECT_EQ(list[i].first, i);
  // Cleared, the storage is reused and refilled in order.
  list.clear();
  // Starting from 100 makes a record left over from the first fill (0 to 24) visible.
  for (uint32_t i = 0; i < 12; ++i) list.addSegment(StrokeSegment{100 + i, 0, 65536, kSegmentLine, 0, 0});
  // The test compares before it decrements, so the unsigned index ends cleanly after 0.
  for (uint32_t i = 12; i-- > 0;) EXPECT_EQ(list[i].first, 100 + i);
}

TEST_F(SegmentCollectorTest, CloseMergesALastPointWithinFourUnits) {
  // A square whose last point is `off` units from its first, in x and y.
  struct Case {
    Fixed off;
    uint32_t segments;
  };
  // Four lines are drawn before closing. Up to 4 units (4/65536) off, in either direction, the
  // fourth line's end is moved onto the start and the count stays 4; at 5 units a fifth segment
  // closes the gap.
  for (const Case& k : {Case{2, 4}, Case{4, 4}, Case{5, 5}, Case{-3, 4}}) {
    SegmentCollector c(&rc, nullptr, nullptr);
    c.begin(pt(10, 10));
    c.addLine(pt(20, 10));
    c.addLine(pt(20, 20));
    c.addLine(pt(10, 20));
    c.addLine(FixedPoint{fix(10) + k.off, fix(10) + k.off});
    c.closeTo();
    EXPECT_TRUE(c.closed());
    ASSERT_EQ(c.count(), k.segments) << k.off;
    const FixedPoint& end = c.endPoint(c.segment(c.count() - 1));
    EXPECT_EQ(end.x, fix(10)) << k.off;
    EXPECT_EQ(end.y, fix(10)) << k.off;
  }
  // A lone point closed stays without segments; a repeated point after the
  // first segment adds none.
  SegmentCollector c(&rc, nullptr, nullptr);
  c.begin(pt(1, 1));
  c.closeTo();
  EXPECT_EQ(c.count(), 0u);
  c.begin(pt(1, 1));
  c.addLine(pt(1, 1));
  c.addLine(pt(1, 1));
  EXPECT_EQ(c.count(), 1u);  // the one of length 0 that keeps a dot
}

TEST_F(SegmentCollectorTest, SegmentsBeyondOneSideOfTheClipAreMarked) {
  SegmentClip clip;
  clip.active = true;
  clip.toDevice = Matrix{2 * kFixedOne, 0, 0, 2 * kFixedOne, 0, 0};  // device = 2 x user
  // The box is in device space, so at a scale of 2 it covers user coordinates 0 to 50. The second
  // line runs from x 60 to 70, device 120 to 140, and lies wholly beyond the right side.
  clip.x0 = fix(0);
  clip.y0 = fix(0);
  clip.x1 = fix(100);
  clip.y1 = fix(100);
  SegmentCollector c(&rc, &clip, nullptr);
  c.begin(pt(10, 10));
  c.addLine(pt(60, 10));                    // ends right of the box (x 120): crosses it
  c.addLine(pt(70, 40));                    // wholly right
  c.addLine(pt(-10, -10));                  // crosses
  c.addLine(pt(-20, 90));                   // wholly left
  c.addCurve(pt(-5, 200), pt(20, 200), pt(30, -5));  // through the box
  c.addCurve(pt(10, -30), pt(20, -40), pt(40, -4));  // wholly above: its chord
  const uint8_t expect[] = {0, 1, 0, 1, 0, 1};
  // Segments outside the box are marked but still stored, so all six are counted.
  ASSERT_EQ(c.count(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ((c.segment(i).flags & kSegmentOutside) != 0, expect[i] != 0) << i;
  }
  EXPECT_EQ(c.segment(4).kind, kSegmentCurve);
  // All four points of this curve have a negative y, so it is kept as a straight line to the same
  // end point.
  EXPECT_EQ(c.segment(5).kind, kSegmentLine);
  EXPECT_EQ(c.endPoint(c.segment(5)).y, fix(-4));
}

TEST_F(SegmentCollectorTest, CurvesSplitAtMidpointsAtMostSixTimes) {
  CurveSplit split;
  split.split = true;
  split.measured = true;
  split.tolerance = fix(0.05);
  struct Case {
    FixedPoint c1, c2, p;
    uint32_t least, most;
  };
  // Six halvings give at most 2^6 = 64 pieces. The third case has its control points at exact
  // thirds of the line (20 + 40 = 60, then 100), so one piece is enough; the fourth follows the
  // same line at uneven speed and must split.
  const Case cases[] = {
      {pt(40, 0), pt(120, 0), pt(140, 100), 16, 64},    // an arch
      {pt(3000, -9000), pt(-9000, 9000), pt(30, 30), 64, 64},  // a huge loop: the depth bound
      {pt(60, 100), pt(100, 100), pt(140, 100), 1, 1},  // a line as a cubic at even speed
      {pt(20, 100), pt(140, 100), pt(140, 100), 2, 64},  // control points on the ends
  };
  for (const Case& k : cases) {
    SegmentCollector c(&rc, nullptr, &split);
    c.begin(pt(20, 100));
    c.addCurve(k.c1, k.c2, k.p);
    EXPECT_GE(c.count(), k.least);
    EXPECT_LE(c.count(), k.most);
    // The pieces join up end to start and only the curve's ends are corners.
    for (uint32_t i = 0; i + 1 < c.count(); ++i) {
      const FixedPoint& e = c.endPoint(c.segment(i));
      const FixedPoint& s = c.point(c.segment(i + 1), 0);
      EXPECT_EQ(e.x, s.x);
      EXPECT_EQ(e.y, s.y);
      EXPECT_EQ(c.segment(i).flags & kSegmentCornerAtEnd, 0);
    }
    EXPECT_EQ(c.endPoint(c.segment(c.count() - 1)).x, k.p.x);
    EXPECT_NE(c.segment(0).flags & kSegmentCornerAtStart, 0);
  }
  // Without splitting a curve stays one segment.
  SegmentCollector whole(&rc, nullptr, nullptr);
  whole.begin(pt(20, 100));
  whole.addCurve(pt(40, 0), pt(120, 0), pt(140, 100));
  EXPECT_EQ(whole.count(), 1u);
}

TEST_F(SegmentCollectorTest, CopyRangeCutsTheEndSegments) {
  SegmentCollector c(&rc, nullptr, nullptr);
  c.begin(pt(0, 0));
  for (int i = 1; i <= 4; ++i) c.addLine(pt(10 * i, 0));
  SegmentCollector copy(&rc, nullptr, nullptr);
  // Copies from halfway along segment 1 (x 15) to a quarter along segment 3 (x 32.5). The cuts
  // live in t0 and t1 alone: the last copied segment still starts at its full point, x 30.
  copy.copyRange(c, 1, 32768, 3, 16384);
  ASSERT_EQ(copy.count(), 3u);
  EXPECT_EQ(copy.segment(0).t0, 32768);
  EXPECT_EQ(copy.segment(0).t1, 65536);
  EXPECT_EQ(copy.segment(0).flags & kSegmentCornerAtStart, 0);  // starts inside a segment
  EXPECT_EQ(copy.segment(1).t0, 0);
  EXPECT_EQ(copy.segment(1).t1, 65536);
  EXPECT_EQ(copy.segment(2).t1, 16384);
  EXPECT_EQ(copy.point(copy.segment(2), 0).x, fix(30));
  // When both ends fall in one segment, a single record carries both cuts; the earlier contents of
  // the copy are replaced.
  copy.copyRange(c, 2, 100, 2, 200);
  ASSERT_EQ(copy.count(), 1u);
  EXPECT_EQ(copy.segment(0).t0, 100);
  EXPECT_EQ(copy.segment(0).t1, 200);
}

TEST(FixedHypot, ExactToTheUnitOverTheRange) {
  EXPECT_EQ(fixedHypot(3 * 65536, -4 * 65536), 5 * 65536);
  EXPECT_EQ(fixedHypot(0, 0), 0);
  EXPECT_EQ(fixedHypot(1, 1), 1);
  // Each square is close to 2^64, so their sum does not fit in 64 bits; a few units of error are
  // allowed here.
  const int64_t big = int64_t{0x7FFFFFFF} * 2;
  EXPECT_NEAR(static_cast<double>(fixedHypot(big, big)), std::sqrt(2.0) * static_cast<double>(big), 4.0);
}

TEST(FixedHypot, FloorOfTheRootOnBothSidesOfTwoToThe52) {
  auto floorRoot = [](uint64_t v) {  // by bisection
    uint64_t lo = 0, hi = uint64_t{1} << 32;
    // Keeps lo * lo <= v < hi * hi. The starting hi of 2^32 is never squared, as that would
    // overflow; mid stays below it.
    while (hi - lo > 1) {
      const uint64_t mid = (lo + hi) / 2;
      (mid * mid <= v ? lo : hi) = mid;
    }
    return static_cast<int64_t>(lo);
  };
  std::vector<std::pair<int64_t, int64_t>> vectors;
  // The square of 2^26 is 2^52, and 94906265 is the largest integer whose square is below 2^53,
  // where doubles stop holding every integer.
  for (int64_t r : {int64_t{1} << 20, (int64_t{1} << 26) - 1, int64_t{1} << 26, (int64_t{1} << 26) + 1,
                    int64_t{94906265}, (int64_t{1} << 31) - 3}) {
    for (int64_t d = -2; d <= 2; ++d) {
      vectors.push_back({r + d, 0});
      // One above a perfect square must still give the same root.
      vectors.push_back({r + d, 1});
      vectors.push_back({-(r + d), r / 3});
    }
  }
  // A fixed seed yields the same vectors on every run.
  uint64_t state = 52;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const int shift = static_cast<int>(state >> 59) + 1;  // 1..32 bits
    // The mask keeps shift - 1 bits, so magnitudes run from 0 to 2^31 - 1 with short ones well
    // represented, and the squares summed below stay under 2^63.
    vectors.push_back({static_cast<int64_t>((state >> 8) & ((uint64_t{1} << (shift - 1)) - 1)),
                       -static_cast<int64_t>((state >> 20) & ((uint64_t{1} << (shift - 1)) - 1))});
  }
  for (const auto& [dx, dy] : vectors) {
    const uint64_t v = static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
    EXPECT_EQ(fixedHypot(dx, dy), floorRoot(v)) << dx << " " << dy;
  }
}

}  // namespace
}  // namespace raster
}  // namespace lumora
