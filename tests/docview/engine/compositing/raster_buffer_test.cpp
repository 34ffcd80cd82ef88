#include "engine/compositing/raster_buffer.h"

#include "docview/engine/compositing/raster_fixture.h"

namespace lumora {
namespace raster {
namespace {

using imaging::PixelLayout;
using rastertest::RasterFixture;
using rastertest::runtimeCode;

TEST(PixelLayoutTest, ComponentsAndPadding) {
  struct Case {
    int32_t n, shape, alpha, colour;
    int32_t components, first;
  } cases[] = {
      {3, 0, 0, 1, 4, 1},  // RGB pads to four bytes
      {3, 2, 0, 1, 4, 0},  // RGB and one shape channel
      {1, 2, 3, 1, 3, 0},  // gray, shape and alpha
      {0, 0, 0, 0, 1, 1},  // nothing stored still has one component
      {3, 2, 3, 1, 5, 0},
      {4, 0, 4, 1, 8, 0},  // CMYK with per-component alpha
      {3, 1, 2, 1, 4, 1},  // constant shape, alpha sharing it: nothing extra
  };
  for (const Case& c : cases) {
    PixelLayout l(c.n, c.shape, c.alpha, c.colour, 0, 0);
    EXPECT_EQ(l.components, c.components) << c.n << " " << c.shape << " " << c.alpha;
    EXPECT_EQ(l.first, c.first) << c.n << " " << c.shape << " " << c.alpha;
    EXPECT_EQ(l.reversed, 1);
    EXPECT_EQ(l.arrangement, 0);
  }
  PixelLayout bare(3, 0, 0, 0, 1, 1);
  PixelLayout withShape = PixelLayout::forFormat(3, bare, true);
  EXPECT_EQ(withShape.shapeMode, 2);
  EXPECT_EQ(withShape.alphaMode, 3);
  EXPECT_EQ(withShape.hasColour, 1);
  EXPECT_EQ(withShape.constantInX + withShape.constantInY, 0);
  EXPECT_EQ(PixelLayout::forFormat(3, bare, false).shapeMode, 0);
}

TEST_F(RasterFixture, InterleavedBufferLayouts) {
  RasterBuffer b;
  // The default format: BGRA pixels, colour in bytes 2, 1, 0, alpha in 3.
  RasterBuffer::create(&b, &rc, &rc.arena(), IntRect{10, 20, 13, 22}, PixelLayout(3, 0, 3, 1, 0, 0),
                       true);
  EXPECT_EQ(b.capacity, 24u);
  const PlaneLayout& a = *b.writePlanes[1]->layout;
  const PlaneLayout& c = *b.writePlanes[2]->layout;
  EXPECT_EQ(a.count, -1);
  EXPECT_EQ(a.firstOffset, 3);
  EXPECT_EQ(a.pixelStep, 4);
  EXPECT_EQ(c.count, 3);
  EXPECT_EQ(c.firstOffset, 2);
  EXPECT_EQ(c.componentStep, -1);
  EXPECT_EQ(c.rowStride, 12);
  EXPECT_EQ(a.exclusive + c.exclusive, 0);
  EXPECT_EQ(b.writePlanes[0], nullptr);
  EXPECT_EQ(b.readPlanes[2]->pixel(11, 21), b.data + 12 + 4 + 2);

  // Constant in x: a row of one padded pixel, pixel step 0.
  RasterBuffer cx;
  RasterBuffer::create(&cx, &rc, &rc.arena(), IntRect{0, 0, 100, 3}, PixelLayout(3, 0, 0, 1, 1, 0),
                       false);
  EXPECT_EQ(cx.capacity, 12u);
  EXPECT_EQ(cx.writePlanes[2]->layout->pixelStep, 0);
  EXPECT_EQ(cx.writePlanes[2]->layout->rowStride, 4);
  EXPECT_EQ(cx.writePlanes[2]->layout->exclusive, 1);

  // Alpha mode 2 shares the shape plane; shape mode 1 reads full, not writable.
  RasterBuffer shared;
  RasterBuffer::create(&shared, &rc, &rc.arena(), IntRect{0, 0, 3, 1},
                       PixelLayout(1, 2, 2, 1, 0, 0), false);
  EXPECT_EQ(shared.readPlanes[1], shared.readPlanes[0]);
  EXPECT_EQ(shared.writePlanes[1], shared.writePlanes[0]);
  EXPECT_EQ(shared.capacity, 8u);  // 3 pixels of 2 bytes, rounded up
  RasterBuffer constant;
  RasterBuffer::create(&constant, &rc, &rc.arena(), IntRect{0, 0, 3, 1},
                       PixelLayout(1, 1, 1, 0, 0, 0), false);
  EXPECT_EQ(constant.writePlanes[0], nullptr);
  EXPECT_EQ(constant.writePlanes[1], nullptr);
  EXPECT_EQ(constant.readPlanes[0]->data, RasterContext::fullByte());
  EXPECT_EQ(*constant.readPlanes[1]->pixel(2, 0), 255);
}

TEST_F(RasterFixture, RelayoutReusesOrGrowsAndWidthZeroStoresNothing) {
  RasterBuffer b;
  PixelLayout gray(1, 0, 0, 1, 0, 0);
  RasterBuffer::create(&b, &rc, &rc.arena(), IntRect{0, 0, 8, 8}, gray, false);
  uint8_t* first = b.data;
  b.layOut(&rc, IntRect{0, 0, 4, 4}, gray, true);
  EXPECT_EQ(b.data, first);
  EXPECT_EQ(b.capacity, 64u);
  EXPECT_EQ(b.data[63], 0);
  b.layOut(&rc, IntRect{0, 0, 16, 16}, gray, false);
  EXPECT_NE(b.data, first);
  EXPECT_EQ(b.capacity, 256u);
  EXPECT_EQ(b.stored[2].layout->rowStride, 16);  // descriptors follow the record

  RasterBuffer empty;
  RasterBuffer::create(&empty, &rc, &rc.arena(), IntRect{5, 0, 5, 9}, gray, true);
  EXPECT_EQ(empty.capacity, 0u);
  EXPECT_EQ(empty.data, nullptr);
}

TEST_F(RasterFixture, PlaneBlockAndPlanarArrangements) {
  PixelLayout f(3, 2, 3, 1, 0, 0);
  f.arrangement = 1;
  RasterBuffer blocks;
  RasterBuffer::create(&blocks, &rc, &rc.arena(), IntRect{0, 0, 3, 2}, f, false);
  // Shape and alpha blocks of 4-byte rows, colour block of 5-byte pixels.
  EXPECT_EQ(blocks.stored[1].data - blocks.data, 8);
  EXPECT_EQ(blocks.stored[2].data - blocks.data, 16);
  EXPECT_EQ(blocks.capacity, 16u + 2u * 16u);
  EXPECT_EQ(blocks.layouts[2].pixelStep, 5);
  EXPECT_EQ(blocks.layouts[0].exclusive, 1);

  PixelLayout p(3, 0, 3, 1, 0, 0);
  p.arrangement = 2;
  RasterBuffer planar;
  RasterBuffer::create(&planar, &rc, &rc.arena(), IntRect{0, 0, 5, 2}, p, false);
  EXPECT_EQ(planar.capacity, 4u * 16u);  // four planes of two 8-byte rows
  // Reversed: the first stored plane (alpha) is the last in the block, and
  // every component stays inside it.
  EXPECT_EQ(planar.layouts[1].firstOffset, 48);
  EXPECT_EQ(planar.layouts[2].firstOffset, 32);
  EXPECT_EQ(planar.layouts[2].componentStep, -16);
  EXPECT_EQ(planar.layouts[2].pixelStep, 1);
}

TEST_F(RasterFixture, SizesThatDoNotFitAreErrorOne) {
  RasterBuffer b;
  PixelLayout bgra(3, 0, 3, 1, 0, 0);
  EXPECT_EQ(runtimeCode([&] {
              RasterBuffer::create(&b, &rc, &rc.arena(), IntRect{0, 0, 0x40000000, 1}, bgra,
                                   false);
            }),
            1);
  // 65536 x 65536 one-byte pixels are 4 GB: error 1 on every build.
  EXPECT_EQ(runtimeCode([&] {
              RasterBuffer::create(&b, &rc, &rc.arena(), IntRect{0, 0, 65536, 65536},
                                   PixelLayout(1, 0, 0, 1, 0, 0), false);
            }),
            1);
  EXPECT_EQ(b.data, nullptr);
  PixelBufferView v;
  v.arena = &rc.arena();
  ViewFormat one{0, -1, 1, 1, 0, 0, 0, 1};
  EXPECT_EQ(runtimeCode([&] { v.init(IntRect{5, 0, 4, 1}, one, false); }), 1);
  EXPECT_EQ(runtimeCode([&] { v.init(IntRect{0, 3, 4, 1}, one, false); }), 1);
  // Constant directions ignore the extent.
  ViewFormat constant{0, -1, 1, 1, 0, 1, 1, 1};
  EXPECT_EQ(runtimeCode([&] { v.init(IntRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, constant, true); }), -1);
  EXPECT_EQ(v.capacity, 4u);
}

TEST_F(RasterFixture, ViewLayouts) {
  PixelBufferView v;
  v.arena = &rc.arena();
  // Interleaved, reversed, three components of four.
  v.init(IntRect{2, 0, 5, 2}, ViewFormat{1, 3, 4, 1, 0, 0, 0, 0}, true);
  EXPECT_EQ(v.layout.count, 3);
  EXPECT_EQ(v.layout.firstOffset, 2);
  EXPECT_EQ(v.layout.componentStep, -1);
  EXPECT_EQ(v.layout.pixelStep, 4);
  EXPECT_EQ(v.layout.rowStride, 12);
  EXPECT_EQ(v.capacity, 24u);
  // Planar: one plane per component.
  v.init(IntRect{0, 0, 3, 2}, ViewFormat{0, 3, 3, 0, 1, 0, 0, 0}, false);
  EXPECT_EQ(v.layout.componentStep, 8);
  EXPECT_EQ(v.layout.pixelStep, 1);
  EXPECT_EQ(v.capacity, 24u);
  // A single-row coverage view: row stride 0.
  v.init(IntRect{0, 7, 9, 8}, ViewFormat{0, -1, 1, 1, 0, 0, 1, 1}, false);
  EXPECT_EQ(v.layout.rowStride, 0);
  EXPECT_EQ(v.layout.componentStep, 0);
  EXPECT_EQ(v.layout.pixelStep, 1);
}

TEST_F(RasterFixture, ScratchRowForASource) {
  PaintBox box{10, 5, 20, 50, 8, 24};
  PlaneSet s = RasterBuffer::createForSource(&rc, PixelLayout(3, 2, 3, 1, 0, 0), box);
  ASSERT_NE(s.shape, nullptr);
  ASSERT_NE(s.colour, nullptr);
  EXPECT_EQ(s.colour->layout->rowStride, 0);
  EXPECT_EQ(s.colour->rect->x0, 8);
  EXPECT_EQ(s.colour->rect->x1, 24);
  EXPECT_EQ(s.colour->layout->pixelStep, 5);
}

}  // namespace
}  // namespace raster
}  // namespace lumora
