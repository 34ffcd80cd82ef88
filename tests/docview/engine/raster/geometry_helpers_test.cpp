#include "engine/raster/edge_builder.h"
#include "engine/raster/path_predicates.h"
#include "engine/raster/raster_math.h"
#include "engine/raster/scan_helpers.h"

#include "docview/engine/raster/scan_fixture.h"

#include <array>
#include <random>
#include <vector>

namespace lumora {
namespace raster {
namespace {

using rastertest::Path;
using rastertest::RasterFixture;

constexpr Fixed k1 = 0x10000;

// Edge slopes and product-quotients are the exact truncated quotients on
// every build, so that a 32-bit target steps edges as a 64-bit host does
// (a quotient through a double is off in its low bits here).
TEST(RasterMath, SlopesAndProductQuotientsAreExact) {
  EXPECT_EQ(slope32(INT32_MAX, 3), INT64_C(3074457344186602837));
  EXPECT_EQ(slope32(-int64_t{INT32_MAX}, 7), INT64_C(-1317624576079972644));
  EXPECT_EQ(slope32((int64_t{1} << 40) + 3, 1000003), INT64_C(4722352315825582));
  EXPECT_EQ(slope32(int64_t{1} << 40, 1), INT64_MAX / 2);
  EXPECT_EQ(mulDiv64((int64_t{1} << 40) + 12345, (int64_t{1} << 33) + 7, 999999937), INT64_C(9444733674496));
  EXPECT_EQ(mulDiv64(-(int64_t{1} << 45) - 1, (int64_t{1} << 20) + 3, INT32_MAX), INT64_C(-17179918344));
}

#ifdef __SIZEOF_INT128__
// The wide product-quotient of targets without a 128-bit type gives the
// 128-bit division's truncated quotient, saturated where it leaves 64 bits:
// all sign combinations, operands of every magnitude up to the extremes,
// and quotients at and past the 64-bit limits.
TEST(RasterMath, WideMulDivMatchesTheExactQuotient) {
  const auto exact = [](int64_t a, int64_t b, int64_t c) {
    const __int128 q = static_cast<__int128>(a) * b / c;
    if (q > INT64_MAX) return INT64_MAX;
    if (q < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(q);
  };
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    const int64_t v[3] = {static_cast<int64_t>(rng()), static_cast<int64_t>(rng()), static_cast<int64_t>(rng())};
    int64_t a = v[0] >> (rng() % 64), b = v[1] >> (rng() % 64), c = v[2] >> (rng() % 64);
    if (c == 0) c = 1;
    ASSERT_EQ(mulDivWide(a, b, c), exact(a, b, c)) << a << " * " << b << " / " << c;
  }
  const int64_t edges[] = {0, 1, -1, 2, 3, INT32_MAX, INT32_MIN, int64_t{1} << 32, -(int64_t{1} << 32),
                           (int64_t{1} << 62) + 5, INT64_MAX, INT64_MIN, INT64_MAX - 1, INT64_MIN + 1};
  for (int64_t a : edges)
    for (int64_t b : edges)
      for (int64_t c : edges) {
        if (c == 0) continue;
        ASSERT_EQ(mulDivWide(a, b, c), exact(a, b, c)) << a << " * " << b << " / " << c;
      }
  // A product just below and at a multiple of the divisor truncates.
  EXPECT_EQ(mulDivWide(int64_t{1} << 40, (int64_t{3} << 40) - 1, int64_t{1} << 40), (int64_t{3} << 40) - 1);
  EXPECT_EQ(mulDivWide(-(int64_t{1} << 40) - 1, int64_t{1} << 32, int64_t{3}),
            exact(-(int64_t{1} << 40) - 1, int64_t{1} << 32, 3));
}
#endif

TEST(CubicExtrema, RootsOfTheDerivative) {
  Fixed t[2];
  // An S-shape turns twice; both parameters inside (0, 1), ascending.
  ASSERT_EQ(cubicExtremaParameters(0, 3 * k1, -2 * k1, k1, t), 2);
  EXPECT_LT(t[0], t[1]);
  EXPECT_GT(t[0], 0);
  EXPECT_LT(t[1], k1);
  // (t - 1/2)^3: a double root, reported once; a straight ramp has none.
  ASSERT_EQ(cubicExtremaParameters(-k1, k1, -k1, k1, t), 1);
  EXPECT_NEAR(t[0], 0x8000, 64);
  EXPECT_EQ(cubicExtremaParameters(0, k1, 2 * k1, 3 * k1, t), 0);
  // Extreme control values do not overflow: the turn near the middle is found.
  const int n = cubicExtremaParameters(INT32_MIN + 1, INT32_MAX, INT32_MIN + 1, INT32_MAX, t);
  ASSERT_GE(n, 1);
  EXPECT_NEAR(t[0], 0x8000, 256);
}

TEST(RectClipper, ZonesAndRejection) {
  const ClipBox box{0, 0, 10, 10};
  auto pt = [](double x, double y) { return FixedPoint{Path::fix(x), Path::fix(y)}; };
  EXPECT_EQ(RectClipper::zone(box, pt(-1, -1)), 1);
  EXPECT_EQ(RectClipper::zone(box, pt(5, 11)), 6);
  EXPECT_EQ(RectClipper::zone(box, pt(10, 10)), 0);
  EXPECT_TRUE(RectClipper::segmentOutside(box, pt(-1, -1), pt(-5, -3)));
  EXPECT_FALSE(RectClipper::segmentOutside(box, pt(-1, -1), pt(5, -3)));
  EXPECT_FALSE(RectClipper::curveOutside(box, pt(-1, -1), pt(5, 5), pt(-2, -2), pt(-3, -1)));
  EXPECT_TRUE(RectClipper::curveOutside(box, pt(11, 1), pt(12, 5), pt(13, 2), pt(20, 9)));
}

TEST(ScanHelpers, ExtentBoundsFlatnessAndTiles) {
  EdgeExtent e{0, 0, 4 * k1, 4 * k1, k1, 0, 0, 0, 0};
  e.update(k1, nullptr, false);
  EXPECT_EQ(e.minX, k1);
  EXPECT_EQ(e.maxX, 2 * k1);
  EdgeExtent wide{0, 0, 0, 0, 0, -3 * k1, 9 * k1, 0, 1};
  e.update(k1, &wide, true);  // skipMerge keeps it out
  EXPECT_EQ(e.minX, k1);
  e.update(k1, &wide, false);
  EXPECT_EQ(e.minX, -3 * k1);
  EXPECT_EQ(e.pending, 1);

  // A stroke widens the box by about width x sqrt(2) / 2.
  const IntRect clip{20 * k1, 0, 30 * k1, 10 * k1};
  const IntRect path{0, 0, 19 * k1, 10 * k1};
  EXPECT_FALSE(StrokeBounds::intersects(clip, path, false, 2 * k1, 0));
  EXPECT_TRUE(StrokeBounds::intersects(clip, path, true, 2 * k1, 0));

  EXPECT_EQ(flatnessForMatrix(Matrix::identity()), 0x4000);
  EXPECT_EQ(flatnessForMatrix(Matrix{4 * k1, 0, 0, 2 * k1, 0, 0}), 0x1000);

  int32_t first, end;
  tileIndexRange(&first, &end, 1, 0, 100 * k1, 5 * k1, 15 * k1, 20 * k1);
  EXPECT_EQ(first, 0);   // tile i covers [5 + 20 i, 15 + 20 i]
  EXPECT_EQ(end, 5);
  tileIndexRange(&first, &end, -1, 0, 100 * k1, 5 * k1, 15 * k1, 20 * k1);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(end, -1);
}

TEST_F(RasterFixture, RectanglePathsAreRecognised) {
  IntRect box{};
  Path closed(rc, {{1.5, 2, 10, 2, 10, 8.25, 1.5, 8.25}});
  EXPECT_TRUE(pathDeviceRect(Matrix::identity(), closed.points.begin(), closed.points.end(), &box));
  EXPECT_EQ(box.x0, 1);
  EXPECT_EQ(box.y1, 9);
  Path explicitEnd(rc, {{0, 0, 4, 0, 4, 4, 0, 4, 0, 0}});
  EXPECT_TRUE(pathDeviceRect(Matrix::identity(), explicitEnd.points.begin(),
                             explicitEnd.points.end(), &box));
  // A quarter turn keeps it a rectangle.
  EXPECT_TRUE(pathDeviceRect(Matrix{0, k1, -k1, 0, 20 * k1, 0}, explicitEnd.points.begin(),
                             explicitEnd.points.end(), &box));
  EXPECT_EQ(box.x0, 16);
  Path diamond(rc, {{5, 0, 10, 5, 5, 10, 0, 5}});
  Path fiveCorners(rc, {{0, 0, 4, 0, 4, 4, 2, 4, 0, 4}});
  Path flat(rc, {{0, 0, 0, 0, 0, 4, 0, 4}});
  for (Path* p : {&diamond, &fiveCorners, &flat}) {
    EXPECT_FALSE(pathDeviceRect(Matrix::identity(), p->points.begin(), p->points.end(), &box));
  }
  const Fixed h = 46341;  // a 45 degree turn
  EXPECT_FALSE(pathDeviceRect(Matrix{h, h, -h, h, 0, 0}, closed.points.begin(),
                              closed.points.end(), &box));
}

TEST(PathPredicates, TurnsTangentsAndMonotonicCurves) {
  const FixedPoint right{k1, 0};
  EXPECT_EQ(classifyTurn(right, right), 1);
  EXPECT_EQ(classifyTurn(right, FixedPoint{-k1, 0}), 3);
  EXPECT_EQ(classifyTurn(right, FixedPoint{-k1, -1}), 2);
  EXPECT_EQ(classifyTurn(right, FixedPoint{0, k1}), 4);

  StrokeSegment line{};
  line.start = FixedPoint{0, 0};
  line.end = FixedPoint{3 * k1, 4 * k1};
  FixedPoint d;
  EXPECT_TRUE(line.tangentAt(&d, 0, false));
  EXPECT_EQ(d.x, 3 * k1);
  line.threshold1 = 8 * k1;
  EXPECT_FALSE(line.tangentAt(&d, 0, false));
  EXPECT_TRUE(line.tangentAt(&d, 0, true));
  StrokeSegment cubic{};
  cubic.kind = 4;
  cubic.cx = 3 * k1;  // x(t) = 3t: derivative 3 everywhere
  EXPECT_TRUE(cubic.tangentAt(&d, 0x8000, true));
  EXPECT_EQ(d.x, 3 * k1);

  const FixedPoint p0{0, 0}, p1{k1, k1}, p2{2 * k1, 2 * k1}, p3{3 * k1, 3 * k1};
  EXPECT_TRUE(isCubicMonotonicAlong(p0, p1, p2, p3, FixedPoint{k1, k1}));
  // Out and back along x is not monotonic.
  EXPECT_FALSE(isCubicMonotonicAlong(p0, FixedPoint{4 * k1, 0}, FixedPoint{4 * k1, k1},
                                     FixedPoint{0, k1}, right));
}

TEST_F(RasterFixture, EdgeBuilderChainsAndClipping) {
  // A diamond: two chains of two edges each, both heads at the top vertex.
  EdgeBuilder b(&rc, Matrix::identity(), 4, IntRect{0, 0, 100, 100}, 0x4000, false);
  Path diamond(rc, {{10, 0, 20, 10, 10, 20, 0, 10}});
  b.addPath(diamond.points.begin(), diamond.points.end());
  int chains = 0;
  for (ChainEdge* head = b.chainHeads(); head != nullptr; head = head->listLink) {
    ++chains;
    EXPECT_EQ(head->yTop, 0);
    int length = 0;
    for (ChainEdge* e = head; e != nullptr; e = e->next) ++length;
    EXPECT_EQ(length, 2);
  }
  EXPECT_EQ(chains, 2);
  EXPECT_EQ(b.table().edges, 4u);

  auto pt = [](double x, double y) { return FixedPoint{Path::fix(x), Path::fix(y)}; };
  // Left of the box in mode 1: a vertical edge on the box's left side with
  // y clamped; in mode 5 (a quarter turn) the same line disappears.
  EdgeBuilder m1(&rc, Matrix::identity(), 1, IntRect{10, 10, 20, 20}, 0x4000, false);
  m1.moveTo(pt(0, 0));
  m1.lineTo(pt(0, 0));  // to the current point: nothing
  EXPECT_EQ(m1.table().edges, 0u);
  m1.lineTo(pt(2, 15));
  ASSERT_EQ(m1.table().edges, 1u);
  const ChainEdge* e = m1.edges()[0];
  EXPECT_EQ(e->xTop, m1.clipBox().x0);
  EXPECT_EQ(e->xBottom, m1.clipBox().x0);
  EXPECT_EQ(e->yTop, m1.clipBox().y0);
  EdgeBuilder m5(&rc, Matrix{0, k1, k1, 0, 0, 0}, 1, IntRect{10, 10, 20, 20}, 0x4000, false);
  m5.moveTo(pt(0, 12));
  m5.lineTo(pt(2, 15));
  EXPECT_EQ(m5.table().edges, 0u);
  // A segment within a corner region adds nothing in any mode.
  EdgeBuilder m0(&rc, Matrix{k1, k1 / 4, 0, k1, 0, 0}, 1, IntRect{10, 10, 20, 20}, 0x4000, false);
  m0.moveTo(pt(0, 0));
  m0.lineTo(pt(3, 1));
  EXPECT_EQ(m0.table().edges, 0u);
}

// Curve flattening decides alike wherever the curve lies: pieces near the
// origin take plain arithmetic, pieces far from it (device coordinates past
// 2^29) the saturating one. A shift by whole raw units moves every halving
// point by the same amount, so the edges must agree after the shift. The
// curves cover long chords (products past 2^47), tight bends, control
// points at the tolerance, straight pieces whose products overflow and
// chords below a quarter of the tolerance.
TEST_F(RasterFixture, CurveFlatteningIsTheSameNearAndFarFromTheOrigin) {
  struct Curve {
    double x0, y0, x1, y1, x2, y2, x3, y3;
    size_t edges;  // at least, the closing line included
  };
  const Curve curves[] = {
      {0, 0, 40, 0, 100, 60, 100, 100, 30},     // long chords: products overflow
      {0, 0, 3, 9, -3, 9, 0, 0.5, 10},          // tight loop
      {1, 1, 1.0625, 1.2, 1.2, 1.0625, 2, 2, 3},  // control points one sixteenth off the chord
      {5, 5, 5.001, 5.002, 5.003, 5.001, 5.004, 5.003, 2},  // shorter than tol / 4
      {0, 0, 7.5, -3, -2.5, 12, 10, 10, 10},    // S-bend
      {0, 0, 0, 12, 12, 12, 12, 0, 10},         // symmetric arch
      {0, 0, 30, 30, 60, 60, 90, 90, 8},        // straight but long: only the products split it
      // Off a diagonal chord by exactly the tolerance: one edge and the closing line.
      {0, 0, 3, 3 - 0.0625, 7, 7 - 0.0625, 10, 10, 2},
      // Past the end points' box by exactly the tolerance (off the chord by it too): split.
      {0, 0, 3, 3, 10.0625, 10, 10, 10, 3},
  };
  auto fix = [](double v) { return Path::fix(v); };
  const Fixed shift = 700 * k1;  // x 16: device coordinates past 2^29
  for (const Curve& c : curves) {
    std::vector<std::array<Fixed, 4>> runs[2];
    for (int far = 0; far < 2; ++far) {
      const Fixed d = far ? shift : 0;
      EdgeBuilder b(&rc, Matrix{k1, 0, 0, k1, d, d}, 16, IntRect{-2000, -2000, 2000, 2000}, 0x10000,
                    false);
      b.moveTo(FixedPoint{fix(c.x0), fix(c.y0)});
      b.curveTo(FixedPoint{fix(c.x1), fix(c.y1)}, FixedPoint{fix(c.x2), fix(c.y2)},
                FixedPoint{fix(c.x3), fix(c.y3)});
      b.closeContour();
      const Fixed moved = far ? 16 * shift : 0;
      for (uint32_t i = 0; i < b.edges().count; ++i) {
        const ChainEdge* e = b.edges()[i];
        runs[far].push_back({e->xTop - moved, e->yTop - moved, e->xBottom - moved, e->yBottom - moved});
      }
    }
    if (c.edges == 2) {
      EXPECT_EQ(runs[0].size(), 2u) << "curve through " << c.x1 << "," << c.y1;
    }
    EXPECT_GE(runs[0].size(), c.edges) << "curve through " << c.x1 << "," << c.y1;
    EXPECT_EQ(runs[0], runs[1]) << "curve through " << c.x1 << "," << c.y1;
  }
}

// Every path point reaches device space as the full matrix product puts
// it (saturated), whichever way the builder gets there: under axis-aligned
// matrices of each sign, with translation and saturating scales, and under
// a sheared one; a line after a curve starts where the curve ended. Each
// line files one edge between its ends' device points, and a curve's
// pieces run from its start's to its end's.
TEST_F(RasterFixture, EdgeBuilderPutsPointsWhereTheMatrixDoes) {
  auto fix = [](double v) { return Path::fix(v); };
  auto pt = [&](double x, double y) { return FixedPoint{fix(x), fix(y)}; };
  struct Step {
    int curve;
    FixedPoint c1, c2, p;
  };
  // Lines and curves in turn (a curve after a line, a line after a curve,
  // curves in a row), an odd raw unit in the coordinates, and a far point
  // that saturates under the larger scales.
  const FixedPoint start = pt(1.25, 2.5);
  const Step steps[] = {
      {0, {}, {}, FixedPoint{fix(9) + 1, fix(3) - 3}},
      {1, pt(12, 6), pt(11, 12), pt(6, 13)},
      {0, {}, {}, pt(2, 11.5)},
      {1, pt(0, 9), pt(-1, 6), pt(0.5, 4)},
      {1, pt(1, 3.5), pt(1.2, 3), FixedPoint{fix(1.25) + 7, fix(2.5) - 5}},
      {0, {}, {}, pt(1800, -1500)},
      {0, {}, {}, start},
  };
  const Matrix matrices[] = {
      {k1, 0, 0, k1, 0, 0},           {3 * k1 + 5, 0, 0, -2 * k1 - 3, k1 / 3, -7 * k1 / 5},
      {-k1 / 2, 0, 0, k1 / 3, 11, 13}, {-5 * k1, 0, 0, -5 * k1, -3 * k1, 2 * k1},
      {k1 / 7, k1 / 5, -k1 / 3, k1 / 2, 5, -9},  // sheared: the full product
  };
  for (size_t mi = 0; mi < sizeof matrices / sizeof matrices[0]; ++mi) {
    const Matrix& m = matrices[mi];
    auto scaled = [](Fixed v) { return saturate(static_cast<int64_t>(v) * 16); };
    const Matrix d{scaled(m.a), scaled(m.b), scaled(m.c), scaled(m.d), scaled(m.e), scaled(m.f)};
    auto device = [&](const FixedPoint& p) { return transformSaturated(d, p.x, p.y); };
    auto ends = [](const ChainEdge* e) {
      return std::array<Fixed, 4>{e->xTop, e->yTop, e->xBottom, e->yBottom};
    };
    auto between = [](const FixedPoint& a, const FixedPoint& b) {
      return a.y <= b.y ? std::array<Fixed, 4>{a.x, a.y, b.x, b.y} : std::array<Fixed, 4>{b.x, b.y, a.x, a.y};
    };
    auto touches = [](const ChainEdge* e, const FixedPoint& p) {
      return (e->xTop == p.x && e->yTop == p.y) || (e->xBottom == p.x && e->yBottom == p.y);
    };
    EdgeBuilder b(&rc, m, 16, IntRect{-30000, -30000, 30000, 30000}, 0x10000, false);
    b.moveTo(start);
    FixedPoint at = start;
    for (const Step& st : steps) {
      const uint32_t before = b.edges().count;
      if (st.curve) b.curveTo(st.c1, st.c2, st.p);
      else b.lineTo(st.p);
      const uint32_t filed = b.edges().count - before;
      if (st.curve) {
        ASSERT_GE(filed, 1u) << mi;
        EXPECT_TRUE(touches(b.edges()[before], device(at))) << mi;
        EXPECT_TRUE(touches(b.edges()[b.edges().count - 1], device(st.p))) << mi;
      } else {
        ASSERT_EQ(filed, 1u) << mi;
        EXPECT_EQ(ends(b.edges()[before]), between(device(at), device(st.p))) << mi;
      }
      at = st.p;
    }
  }
}

// A builder told the box its points lie in gives the edges it gives
// without being told: it stops clipping only when that box is inside the
// clip, and a box reaching out of the clip (by a unit in any direction)
// keeps the clipping, so an outline crossing the clip edge is still cut.
TEST_F(RasterFixture, EdgeBuilderSkipsClippingOnlyForPointsInsideTheClip) {
  auto edgesOf = [&](const std::vector<FixedPoint>& poly, const FixedRect* within,
                     IntRect clip = IntRect{10, 10, 30, 30}) {
    EdgeBuilder b(&rc, Matrix::identity(), 4, clip, 0x4000, false);
    if (within != nullptr) b.expectPointsWithin(*within);
    b.moveTo(poly[0]);
    for (size_t i = 1; i + 2 < poly.size(); i += 3) b.curveTo(poly[i], poly[i + 1], poly[i + 2]);
    b.closeContour();
    std::vector<std::array<Fixed, 4>> out;
    for (uint32_t i = 0; i < b.edges().count; ++i) {
      const ChainEdge* e = b.edges()[i];
      out.push_back({e->xTop, e->yTop, e->xBottom, e->yBottom});
    }
    return out;
  };
  auto pt = [](double x, double y) { return FixedPoint{Path::fix(x), Path::fix(y)}; };
  // Inside the clip (whose path-space box is grown by a pixel) and across its edges.
  const std::vector<FixedPoint> inside = {pt(12, 12), pt(20, 11), pt(28, 20), pt(27, 27),
                                          pt(20, 29), pt(12, 25), pt(12, 12)};
  const std::vector<FixedPoint> across = {pt(5, 12), pt(20, 2), pt(40, 20), pt(27, 27),
                                          pt(60, 27), pt(80, 27), pt(100, 27),  // far out and back
                                          pt(80, 33), pt(40, 36), pt(20, 36),
                                          pt(20, 36), pt(12, 25), pt(5, 12)};
  const FixedRect insideBox{pt(12, 11).x, pt(12, 11).y, pt(28, 29).x, pt(28, 29).y};
  EXPECT_EQ(edgesOf(inside, &insideBox), edgesOf(inside, nullptr));
  const FixedRect acrossBox{pt(5, 2).x, pt(5, 2).y, pt(100, 36).x, pt(100, 36).y};
  const std::vector<std::array<Fixed, 4>> clipped = edgesOf(across, nullptr);
  EXPECT_EQ(edgesOf(across, &acrossBox), clipped);
  // The clip box in path space is 9..31; a box one unit past it on any side still clips.
  const FixedRect nearly[] = {{pt(8, 12).x, pt(8, 12).y, pt(28, 28).x, pt(28, 28).y},
                              {pt(12, 8).x, pt(12, 8).y, pt(28, 28).x, pt(28, 28).y},
                              {pt(12, 12).x, pt(12, 12).y, pt(32, 28).x, pt(32, 28).y},
                              {pt(12, 12).x, pt(12, 12).y, pt(28, 32).x, pt(28, 32).y}};
  for (const FixedRect& box : nearly) EXPECT_EQ(edgesOf(across, &box), clipped);
  // Clipping does change the crossing outline.
  EXPECT_NE(edgesOf(across, nullptr, IntRect{-2000, -2000, 2000, 2000}), clipped);
}

}  // namespace
}  // namespace raster
}  // namespace lumora
