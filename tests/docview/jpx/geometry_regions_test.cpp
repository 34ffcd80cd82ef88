// Region, resolution and orientation helpers of the geometry family.
#include <gtest/gtest.h>

#include "jpx/JP2KGeometry.h"
#include "jpx_test_support.h"

namespace {

// Owns an image geometry with two 8-bit components, the second subsampled by 2 horizontally. The
// arrays are members because the parameter block refers to them by pointer; as members they last
// as long as g.
struct Geometry {
  int32_t depth[2] = {8, 8}, xr[2] = {1, 2}, yr[2] = {1, 1};
  JP2KImageGeometry* g = nullptr;
  Geometry(int32_t xsiz, int32_t ysiz, int32_t xo, int32_t yo, int32_t xt, int32_t yt) {
    // Must come before the create call, which needs the library's memory table.
    jpxtest::InstallHeap();
    g = JP2KImageGeometryCreate();
    JP2KGeometryParams p{2, depth, xsiz, ysiz, xo, yo, xr, yr, xt, yt, 0, 0};
    JP2KImageGeometryInit(g, &p);
  }
  ~Geometry() { JP2KImageGeometryDestroy(g); }
};

}  // namespace

// Going down n levels divides by 2^n and rounds up: 3 and 10 over three levels give 1 and 2. Going
// up gives the smallest coordinate that reduces back to the input, (v - 1) * 2^n + 1, so 3 and 10
// become 5 and 19 one level up.
TEST(JpxGeometry, ScalingBetweenLevels) {
  struct {
    JP2KRect in;
    // The extreme rows cover shifts wider than the 32-bit type, where a positive edge still rounds
    // up to 1, and results too large for it, which saturate at 0x7FFFFFFF. There 0 becomes (0 - 1)
    // * 4 + 1 = -3.
    int32_t from, to;
    JP2KRect out;
  } cases[] = {
      {{3, 3, 10, 10}, 3, 0, {1, 1, 2, 2}},
      {{3, 3, 10, 10}, 0, 1, {5, 5, 19, 19}},
      {{3, 0, 10, 7}, 2, 2, {3, 0, 10, 7}},
      {{0, 1, 0x7FFFFFF0, 1}, 40, 0, {0, 1, 1, 1}},
      {{0x40000000, 0, 0x40000001, 0}, 0, 2, {0x7FFFFFFF, -3, 0x7FFFFFFF, -3}},
  };
  for (auto& c : cases) {
    JP2KRect r = JP2KScaleRect(c.in, c.from, c.to);
    EXPECT_EQ(r.x0, c.out.x0) << c.from << "->" << c.to;
    EXPECT_EQ(r.y0, c.out.y0);
    EXPECT_EQ(r.x1, c.out.x1);
    EXPECT_EQ(r.y1, c.out.y1);
  }
}

TEST(JpxGeometry, ResolutionRectangles) {
  Geometry geo(1034, 700, 10, 5, 512, 512);
  // ceil(1034 / 512) = 3 columns; the last one is only 10 wide.
  ASSERT_EQ(JP2KImageGeometryGetNumXTiles(geo.g), 3);
  int32_t x0, y0, x1, y1;
  // The arguments are the level count and then the resolution, so 3 and 1 mean two halvings, a
  // division by 4.
  ASSERT_EQ(JP2KImageGeometryGetImageResolutionBoundingBox(geo.g, 3, 1, &x0, &y0, &x1, &y1), 0);
  EXPECT_EQ(x0, 3);   // ceil(10 / 4)
  EXPECT_EQ(y0, 2);
  EXPECT_EQ(x1, 259);  // ceil(1034 / 4)
  EXPECT_EQ(y1, 175);
  // Tile column 2, row 0 at full resolution is clipped to the image: right edge 1034 instead of
  // 1536, top edge 5 instead of 0.
  ASSERT_EQ(JP2KImageGeometryGetTileResolutionBoundingBox(geo.g, 2, 0, 3, 3, &x0, &y0, &x1, &y1), 0);
  EXPECT_EQ(x0, 1024);
  EXPECT_EQ(x1, 1034);
  EXPECT_EQ(y0, 5);
  EXPECT_EQ(y1, 512);
  // Two levels down, 100 / 4 = 25 and 203 / 4 = 50.75 rounds up to 51.
  JP2KRect region{100, 50, 203, 99}, out;
  ASSERT_EQ(JP2KImageGeometryGetTileResolutionBoundingBoxOfRegion(geo.g, &region, 2, 0, &x0, &y0, &x1, &y1), 0);
  EXPECT_EQ(x0, 25);
  EXPECT_EQ(x1, 51);
  // Component 1 is halved in x only: 203 becomes 102 while y stays 99.
  ASSERT_EQ(JP2KImageGeometryMapCanvasCoordRectToComponentRect(geo.g, &region, 1, &out), 0);
  EXPECT_EQ(out.x0, 50);
  EXPECT_EQ(out.x1, 102);
  EXPECT_EQ(out.y1, 99);
  // Subsampling and then one halving: 203 to 102 to 51 in x, and 99 to 50 in y.
  ASSERT_EQ(JP2KImageGeometryMapCanvasCoordRectToLowerResComponentRect(geo.g, &region, 1, 1, 0, &out), 0);
  EXPECT_EQ(out.x0, 25);
  EXPECT_EQ(out.x1, 51);
  EXPECT_EQ(out.y1, 50);

  // Invalid arguments.
  EXPECT_EQ(JP2KImageGeometryGetImageResolutionBoundingBox(nullptr, 3, 1, &x0, &y0, &x1, &y1), 15);
  // Resolution 4 exceeds the 3 levels; below, a null region and component 2 of two are refused
  // with the same code.
  EXPECT_EQ(JP2KImageGeometryGetTileResolutionBoundingBox(geo.g, 0, 0, 3, 4, &x0, &y0, &x1, &y1), 15);
  EXPECT_EQ(JP2KImageGeometryGetTileResolutionBoundingBoxOfRegion(geo.g, nullptr, 2, 0, &x0, &y0, &x1, &y1), 15);
  EXPECT_EQ(JP2KImageGeometryMapCanvasCoordRectToComponentRect(geo.g, &region, 2, &out), 15);
}

TEST(JpxGeometry, TileGeometryAndOrientationHelpers) {
  Geometry geo(1034, 700, 10, 5, 512, 512);
  JP2KTileGeometry* tg = JP2KTileGeometryCreate();
  // Component 1, column 2, row 1. Tiles are numbered row by row, so the index is 1 * 3 + 2 = 5.
  ASSERT_EQ(JP2KTileGeometryInitUsingTileIndices(tg, geo.g, 1, 2, 1), 0);
  EXPECT_EQ(tg->tile, 5);
  EXPECT_EQ(tg->rect.x0, 512);  // 1024 / 2
  EXPECT_EQ(tg->rect.x1, 517);
  JP2KRect same = tg->rect, other{0, 0, 1, 1};
  EXPECT_EQ(JP2KTileGeometryRegionIsTile(tg, &same), 1);
  EXPECT_EQ(JP2KTileGeometryRegionIsTile(tg, &other), 0);
  int32_t x0, y0, x1, y1;
  // One halving of the tile's own rectangle: 517 / 2 rounds up to 259.
  ASSERT_EQ(JP2KTileGeometryGetResolutionCoords(tg, 2, 1, &x0, &y0, &x1, &y1), 0);
  EXPECT_EQ(x0, 256);
  EXPECT_EQ(x1, 259);
  // A region one sample wide keeps its width, as ceil(1 / 2) is 1.
  ASSERT_EQ(JP2KTileGeometryGetResolutionCoordsofRegion(tg, &other, 1, 0, &x0, &y0, &x1, &y1), 0);
  EXPECT_EQ(x1, 1);
  // Columns run from 0 to 2, so 3 is out of range.
  EXPECT_EQ(JP2KTileGeometryInitUsingTileIndices(tg, geo.g, 0, 3, 0), 15);
  JP2KTileGeometryDestroy(tg);

  // A null source yields -1 coordinates. The transform calls that follow return 0 and are expected
  // to hand back the input coordinates, whatever angle is given.
  JP2KRect dst{}, src{1, 2, 3, 4};
  EXPECT_EQ(JP2KImageGeometryComputeTransformedRect(geo.g, nullptr, &dst, 90), 0);
  EXPECT_EQ(dst.x0, -1);
  EXPECT_EQ(dst.y1, -1);
  EXPECT_EQ(JP2KImageGeometryComputeTransformedRectUsingOrientations(geo.g, &src, &dst, 0, 90), 0);
  EXPECT_EQ(dst.x1, 3);
  int32_t x = 7, y = 9;
  EXPECT_EQ(JP2KImageGeometryComputeTransformedPoint(geo.g, &x, &y, 270), 0);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 9);
  EXPECT_EQ(JP2KImageGeometryTransformRect(geo.g, &src, 180), 0);
  EXPECT_EQ(src.y0, 2);
  EXPECT_EQ(JP2KCopyRect(nullptr, &src), 15);
  EXPECT_EQ(JP2KCopyRect(&dst, &src), 0);
}
