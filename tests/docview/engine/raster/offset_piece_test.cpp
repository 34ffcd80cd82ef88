#include "engine/raster/offset_piece.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lumora {
namespace raster {
namespace {

constexpr Fixed k1 = 0x10000;

FixedPoint px(double x, double y) {
  return FixedPoint{static_cast<Fixed>(std::lround(x * 65536)), static_cast<Fixed>(std::lround(y * 65536))};
}
double dx(const FixedPoint& p) { return p.x / 65536.0; }
double dy(const FixedPoint& p) { return p.y / 65536.0; }

StrokerContext context(double halfWidth, double tolerance) {
  StrokerContext c;
  c.halfWidth = static_cast<Fixed>(halfWidth * 65536);
  c.tolerance = static_cast<Fixed>(tolerance * 65536);
  return c;
}

// Offsets the whole segment; returns the pieces (each four points).
std::vector<std::vector<FixedPoint>> offsetAll(const StrokerContext& c, const StrokeSegment& s) {
  OffsetPiece piece(&c, s);
  std::vector<std::vector<FixedPoint>> pieces;
  for (int guard = 0; piece.nextStart < piece.endParam && guard < 1000; ++guard) {
    piece.offset();
    EXPECT_TRUE(piece.ok);
    pieces.push_back({piece.out[0], piece.out[1], piece.out[2], piece.out[3]});
  }
  EXPECT_EQ(piece.nextStart, kFixedOne);
  return pieces;
}

TEST(OffsetGeometry, Tables) {
  EXPECT_EQ(arcControlFactor[0], 36194);
  EXPECT_EQ(arcControlFactor[128], 0);
  for (int i = 1; i <= 128; ++i) EXPECT_LT(arcControlFactor[i], arcControlFactor[i - 1]);
  // Each weight row is the pseudo-inverse's first row: applied to samples
  // of the basis function 3t(1-t)^2 it gives 1, to 3t^2(1-t) it gives 0.
  for (int v = 2; v <= 6; ++v) {
    double one = 0, zero = 0;
    for (int k = 1; k <= v; ++k) {
      const double t = static_cast<double>(k) / (v + 1);
      one += fitWeight[v][k] / 65536.0 * 3 * t * (1 - t) * (1 - t);
      zero += fitWeight[v][k] / 65536.0 * 3 * t * t * (1 - t);
      EXPECT_EQ(fitCubeT[v][k], static_cast<int32_t>(std::floor(t * t * t * 65536)));
      EXPECT_EQ(fitCubeU[v][k], fitCubeT[v][v + 1 - k]);
    }
    EXPECT_NEAR(one, 1.0, 1e-4) << v;
    EXPECT_NEAR(zero, 0.0, 1e-4) << v;
  }
}

TEST(OffsetGeometry, StraightCubicOffsetsOntoTheOffsetLine) {
  const StrokerContext c = context(2, 0.05);
  const auto pieces = offsetAll(c, makeCubicSegment(px(0, 0), px(10, 0), px(20, 0), px(30, 0)));
  ASSERT_EQ(pieces.size(), 1u);
  for (const FixedPoint& p : pieces[0]) EXPECT_NEAR(dy(p), 2.0, 1e-3);
  EXPECT_NEAR(dx(pieces[0][0]), 0.0, 1e-3);
  EXPECT_NEAR(dx(pieces[0][3]), 30.0, 1e-3);
}

TEST(OffsetGeometry, CurvedOffsetsStayWithinTheTolerance) {
  // A quarter circle of radius 50 round the origin, offset by 4 on either
  // side (by the sign of the half width's normal: (-dy, dx) points outward
  // here). The pieces join end to end and stay on the circle of radius 46
  // or 54.
  const double r = 50, k = 0.5522847498 * r;
  const StrokeSegment s = makeCubicSegment(px(r, 0), px(r, k), px(k, r), px(0, r));
  for (double h : {4.0, -4.0}) {
    const StrokerContext c = context(h, 0.05);
    const auto pieces = offsetAll(c, s);
    ASSERT_GE(pieces.size(), 1u);
    EXPECT_LE(pieces.size(), 8u);
    double worst = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) {
        EXPECT_EQ(pieces[i][0].x, pieces[i - 1][3].x);
        EXPECT_EQ(pieces[i][0].y, pieces[i - 1][3].y);
      }
      for (int j = 0; j <= 32; ++j) {
        FixedPoint q;
        geom::cubicPointAt(&q, pieces[i].data(), j * k1 / 32);
        worst = std::fmax(worst, std::fabs(std::hypot(dx(q), dy(q)) - (r - h)));
      }
    }
    // The quarter-circle cubic itself strays from the circle by 0.027%.
    EXPECT_LT(worst, 0.05 + 0.02) << h;
  }
}

TEST(OffsetGeometry, PieceOutsideTheClipIsAStraightLine) {
  StrokerContext c = context(2, 0.01);
  c.clip = ClipBox{0, 0, 10, 10};
  c.clipped = 1;
  // Both ends right of the box (one zone): no fit, however curved.
  const auto pieces = offsetAll(c, makeCubicSegment(px(100, 2), px(140, -60), px(160, 60), px(160, 8)));
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0][1].x, pieces[0][0].x);
  EXPECT_EQ(pieces[0][1].y, pieces[0][0].y);
  EXPECT_EQ(pieces[0][2].x, pieces[0][3].x);
  EXPECT_EQ(pieces[0][2].y, pieces[0][3].y);
}

TEST(OffsetGeometry, DegenerateAndZeroWidthSegments) {
  // Four equal points: no direction anywhere, halved down to 1/256.
  const StrokerContext c = context(2, 0.05);
  OffsetPiece point(&c, makeCubicSegment(px(5, 5), px(5, 5), px(5, 5), px(5, 5)));
  point.offset();
  EXPECT_EQ(point.ok, 0);
  EXPECT_LT(point.t1 - point.t0, 256);
  EXPECT_EQ(point.nextStart, point.t1);
  FixedPoint n;
  EXPECT_EQ(point.capNormalAt(&n, 0), 0);
  EXPECT_EQ(n.x, c.halfWidth);
  EXPECT_EQ(n.y, 0);
  // Width 0: the part of the curve itself.
  const StrokerContext thin = context(0, 0.05);
  OffsetPiece curve(&thin, makeCubicSegment(px(0, 0), px(0, 8), px(8, 8), px(8, 0)));
  curve.nextStart = 0x8000;
  curve.offset();
  ASSERT_TRUE(curve.ok);
  EXPECT_NEAR(dx(curve.out[0]), 4.0, 1e-3);
  EXPECT_NEAR(dy(curve.out[0]), 6.0, 1e-3);
  EXPECT_EQ(curve.out[3].x, 8 * k1);
  // A line's piece over [0.25, 1].
  OffsetPiece line(&c, makeLineSegment(px(0, 0), px(8, 0)));
  line.nextStart = k1 / 4;
  line.offset();
  ASSERT_TRUE(line.ok);
  EXPECT_NEAR(dx(line.out[0]), 2.0, 1e-3);
  EXPECT_NEAR(dy(line.out[0]), 2.0, 1e-3);
  EXPECT_NEAR(dx(line.out[1]), 8.0, 1e-3);
}

TEST(OffsetGeometry, SubrangeCopiesOrSplits) {
  const FixedPoint p[4] = {px(0, 0), px(0, 8), px(8, 8), px(8, 0)};
  FixedPoint out[4];
  cubicSubrange(p[0], p[1], p[2], p[3], 0, k1, out);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].x, p[i].x);
  // The second half is de Casteljau's (m, m123, m23, p3).
  cubicSubrange(p[0], p[1], p[2], p[3], 0x8000, k1, out);
  const double expect[4][2] = {{4, 6}, {6, 6}, {8, 4}, {8, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(dx(out[i]), expect[i][0], 1e-3) << i;
    EXPECT_NEAR(dy(out[i]), expect[i][1], 1e-3) << i;
  }
  EXPECT_EQ(out[3].y, 0);
}

TEST(OffsetGeometry, ArcsAndJoinDirection) {
  ArcBuilder arc;
  arc.radius = 2 * k1;
  const FixedPoint centre{0, 0};
  appendRoundJoin(&arc, centre, px(2, 0), centre, px(0, 2));
  ASSERT_EQ(arc.count, 3);
  EXPECT_NEAR(dy(arc.points[0]), -2 * 36194 / 65536.0, 1e-3);  // kappa for a quarter turn
  appendRoundJoin(&arc, centre, px(2, 0), centre, px(2, 0));
  ASSERT_EQ(arc.count, 6);
  EXPECT_EQ(arc.points[3].x, 2 * k1);  // no turn: the controls are the ends
  EXPECT_EQ(arc.points[3].y, 0);
  EXPECT_EQ(arc.points[4].x, 2 * k1);

  FixedPoint cap[7];
  roundCapArc(cap, px(10, 10), px(2, 0));
  EXPECT_EQ(cap[0].x, 12 * k1);
  EXPECT_EQ(cap[3].x, 10 * k1);
  EXPECT_EQ(cap[3].y, 8 * k1);  // through the side of (dy, -dx)
  EXPECT_EQ(cap[6].x, 8 * k1);
  EXPECT_EQ(cap[6].y, 10 * k1);

  const StrokerContext c = context(2, 0.05);
  FixedPoint d;
  joinDirection(&d, c, px(0, 2), px(0, 2));
  EXPECT_NEAR(dx(d), 0, 1e-3);
  EXPECT_NEAR(dy(d), 2, 1e-3);
  joinDirection(&d, c, px(0, 2), px(2, 0));
  EXPECT_NEAR(std::hypot(dx(d), dy(d)), 2, 2e-3);
  EXPECT_NEAR(std::fabs(dx(d)), std::fabs(dy(d)), 2e-3);  // along the bisector

  FixedPoint v;
  scaleVectorDown(&v, px(6, -3), 3 * k1);
  EXPECT_EQ(v.x, 2 * k1);
  EXPECT_EQ(v.y, -k1);
}

TEST(OffsetGeometry, ControlPointsAreKeptBetweenTheEnds) {
  const FixedPoint unit{k1, 0};
  FixedPoint before = px(-5, 3), beyond = px(15, 1), inside = px(4, 9);
  keepControlPointBetween(&before, unit, px(0, 0), px(10, 0));
  keepControlPointBetween(&beyond, unit, px(10, 0), px(0, 0));
  keepControlPointBetween(&inside, unit, px(0, 0), px(10, 0));
  EXPECT_NEAR(dx(before), 0.01, 1e-4);
  EXPECT_EQ(before.y, 3 * k1);
  EXPECT_NEAR(dx(beyond), 9.99, 1e-4);
  EXPECT_EQ(inside.x, 4 * k1);
  // A curve that runs back along x becomes monotonic once both inner
  // points are inside.
  FixedPoint curve[4] = {px(0, 0), px(-6, 4), px(16, 4), px(10, 0)};
  OffsetPiece piece(nullptr, makeLineSegment(px(0, 0), px(1, 0)));
  EXPECT_FALSE(straightenFittedCurve(piece, unit, curve));
  EXPECT_GT(curve[1].x, 0);
  EXPECT_LT(curve[2].x, 10 * k1);
  EXPECT_FALSE(straightenFittedCurve(piece, FixedPoint{0, 0}, curve));
}

}  // namespace
}  // namespace raster
}  // namespace lumora
