// Tensor patch rasterisation: flat patches painted whole, the colour twist
// limit, culling, crack-free subdivision, folded patches and the split
// operations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/raster/tensor_patch.h"
#include "mesh_canvas_fixture.h"

namespace {

using lumora::Fixed;
using lumora::shading::PatchRasterizer;
using lumora::shading::TensorPatch;
using lumora::shading::TensorPatchRecord;
using rastertest::CanvasFixture;
using rastertest::fx;

// A record whose point p[i][j] is at where(i, j); corner colours c0..c3.
TensorPatchRecord patch(const std::function<std::pair<double, double>(int, int)>& where, double c0, double c1,
                        double c2, double c3) {
  TensorPatchRecord r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const auto p = where(i, j);
      r.x[4 * i + j] = fx(p.first);
      r.y[4 * i + j] = fx(p.second);
    }
  }
  const double c[4] = {c0, c1, c2, c3};
  for (int k = 0; k < 4; ++k) r.color[k][0] = fx(c[k]);
  return r;
}

// A parallelogram at (x, y): u along (ux, uy), v along (vx, vy), evenly
// spaced control points.
TensorPatchRecord parallelogram(double x, double y, double ux, double uy, double vx, double vy, double c0, double c1,
                                double c2, double c3) {
  return patch([=](int i, int j) { return std::make_pair(x + ux * i / 3 + vx * j / 3, y + uy * i / 3 + vy * j / 3); },
               c0, c1, c2, c3);
}

TEST(TensorPatch, FlatPatchWithoutTwistIsPaintedWhole) {
  CanvasFixture f(40, 40);
  PatchRasterizer r(&f.canvas);
  // Colour 0 at u = 0, 1.0 at u = 1: bilinear, no twist.
  r.paintTensorPatch(parallelogram(5, 5, 24, 4, 3, 24, 0, 0, 1, 1), 1, nullptr, 0);
  EXPECT_EQ(r.piecesPainted, 1u);
  EXPECT_EQ(f.canvas.triangleCount, 2u);
  EXPECT_TRUE(f.painted(17, 17));
  EXPECT_NEAR(f.at(17, 17), 255 * 0.5, 16);
  EXPECT_LT(f.at(8, 17), f.at(24, 17));
}

TEST(TensorPatch, TwistAboveOneThirtySecondSplitsAgain) {
  const struct {
    Fixed c0;
    bool split;
  } cases[] = {{4096, false}, {4098, true}};
  for (const auto& c : cases) {
    CanvasFixture f(40, 40);
    PatchRasterizer r(&f.canvas);
    TensorPatchRecord rec = parallelogram(5, 5, 24, 0, 0, 24, 0, 0, 0, 0);
    rec.color[0][0] = c.c0;
    r.paintTensorPatch(rec, 1, nullptr, 0);
    EXPECT_EQ(r.piecesPainted > 1, c.split) << c.c0 << ": " << r.piecesPainted;
  }
}

TEST(TensorPatch, PatchOutsideTheClipPaintsNothing) {
  CanvasFixture f(40, 40);
  PatchRasterizer r(&f.canvas);
  r.paintTensorPatch(parallelogram(100, 5, 30, 0, 0, 30, 0, 1, 0, 1), 1, nullptr, 0);
  EXPECT_EQ(r.piecesPainted, 0u);
  EXPECT_EQ(f.paintedCount(), 0);
}

TEST(TensorPatch, PiecesOfDifferentDepthsLeaveNoCracks) {
  // A square outline whose inner control points pull hard towards one
  // corner, with a strong twist: the pieces split to different depths, and
  // every pixel inside the square must still be painted.
  CanvasFixture f(80, 80);
  PatchRasterizer r(&f.canvas);
  TensorPatchRecord rec = patch(
      [](int i, int j) {
        double x = 10 + 60.0 * i / 3, y = 10 + 60.0 * j / 3;
        if (i == 1 && j == 1) x = 62, y = 64;
        if (i == 2 && j == 1) x = 64, y = 20;
        return std::make_pair(x, y);
      },
      0, 1, 0, 0.2);
  r.paintTensorPatch(rec, 1, nullptr, 0);
  EXPECT_GT(r.piecesPainted, 8u);
  for (int y = 11; y < 69; ++y) {
    for (int x = 11; x < 69; ++x) ASSERT_TRUE(f.painted(x, y)) << x << "," << y << "\n" << f.picture();
  }
  EXPECT_FALSE(f.painted(5, 5));
  EXPECT_FALSE(f.painted(75, 75));
}

TEST(TensorPatch, FoldedPatchShowsTheLargerV) {
  // Along v the rows go up and come back (y: 0, 45, 45, 0 scaled): every
  // point of the lower half is covered twice, at v and at 1 - v. The
  // colour is v, so the visible colour must be at least one half.
  CanvasFixture f(60, 60);
  PatchRasterizer r(&f.canvas);
  const double ys[4] = {5, 50, 50, 5};
  TensorPatchRecord rec = patch([&](int i, int j) { return std::make_pair(5 + 50.0 * i / 3, ys[j]); }, 0, 1, 1, 0);
  r.paintTensorPatch(rec, 1, nullptr, 0);
  EXPECT_GT(f.paintedCount(), 0);
  int checked = 0;
  for (int y = 8; y < 36; ++y) {
    for (int x = 8; x < 52; ++x) {
      ASSERT_TRUE(f.painted(x, y)) << x << "," << y;
      EXPECT_GE(f.at(x, y), 120) << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(f.canvas.parameterTest, nullptr);
}

TEST(TensorPatch, SaturatedCoordinatesEnd) {
  // Control points at the ends of the 16.16 range, the patch crossing the
  // clip: subdivision ends (culling and the depth limit), and what lies in
  // the clip is painted.
  CanvasFixture f(40, 40);
  PatchRasterizer r(&f.canvas);
  TensorPatchRecord rec{};
  for (int i = 0; i < 16; ++i) {
    rec.x[i] = (i % 4) < 2 ? lumora::kFixedMin : lumora::kFixedMax;
    rec.y[i] = (i / 4) < 2 ? lumora::kFixedMin : lumora::kFixedMax;
  }
  rec.x[5] = fx(20);
  rec.y[5] = fx(20);
  rec.color[0][0] = 0x7FFFFFFF;
  r.paintTensorPatch(rec, 1, nullptr, 0);
  EXPECT_GT(f.paintedCount(), 0);
  EXPECT_LT(r.piecesPainted, 1u << 20);
}

TEST(TensorPatch, SplitsHalveTheRangeAndCarryCurveFlags) {
  CanvasFixture f(10, 10);
  lumora::shading::PatchTolerances tolerances;
  TensorPatch p{};
  TensorPatchRecord rec = parallelogram(0, 0, 9, 0, 0, 9, 0, 0, 0, 0);
  std::memcpy(p.x, rec.x, sizeof p.x);
  std::memcpy(p.y, rec.y, sizeof p.y);
  p.tolerances = &tolerances;
  p.uEnd = p.vEnd = 0x10000;
  p.twist = 5;
  for (int k = 0; k < 4; ++k) p.curves[TensorPatch::kRow + k] = TensorPatch::kFlat;
  p.curves[TensorPatch::kColumn] = TensorPatch::kFlat | TensorPatch::kTiny;
  TensorPatch *a, *b, *qa, *qb;
  p.splitU(&f.arena, &a, &b);
  EXPECT_EQ(a->uStart, 0);
  EXPECT_EQ(a->uEnd, 0x8000);
  EXPECT_EQ(b->uStart, 0x8000);
  EXPECT_EQ(b->uEnd, 0x10000);
  EXPECT_EQ(a->twist, 2);
  EXPECT_EQ(a->parent, &p);
  EXPECT_NE(a->flags & TensorPatch::kLastSplitU, 0);
  // All four rows were flat, so all are in both children; the columns are
  // kept as they were. The cut is at the middle of each column.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(a->curves[TensorPatch::kRow + k], TensorPatch::kFlat);
    EXPECT_EQ(b->curves[TensorPatch::kRow + k], TensorPatch::kFlat);
  }
  EXPECT_EQ(a->curves[TensorPatch::kColumn], TensorPatch::kFlat | TensorPatch::kTiny);
  EXPECT_EQ(a->x[12], fx(4.5));
  EXPECT_EQ(b->x[0], fx(4.5));
  a->splitU(&f.arena, &qa, &qb);
  EXPECT_EQ(qa->uEnd, 0x4000);
  EXPECT_EQ(qb->uStart, 0x4000);
  // A v split keeps the rows, cuts them, and gives each child the AND of
  // the four column flags beside the outer column it keeps.
  p.splitV(&f.arena, &a, &b);
  EXPECT_EQ(a->vEnd, 0x8000);
  EXPECT_EQ(b->vStart, 0x8000);
  EXPECT_EQ(a->flags & TensorPatch::kLastSplitU, 0);
  EXPECT_EQ(a->curves[TensorPatch::kColumn], TensorPatch::kFlat | TensorPatch::kTiny);
  EXPECT_EQ(a->curves[TensorPatch::kColumn + 3], 0);
  EXPECT_EQ(b->curves[TensorPatch::kColumn], 0);
  EXPECT_EQ(a->y[3], fx(4.5));
}

}  // namespace
