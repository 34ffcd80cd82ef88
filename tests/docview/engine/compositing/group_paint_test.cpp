// Painting into groups and compositing them back, case by case: opacity
// (none, 0, 0.5), shape 0, partial and 255, knockout replacing the first
// element against the initial backdrop, knockout clamping, windowed
// contents and the group formats.
#include <gtest/gtest.h>

#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/compositing/compositor.h"
#include "engine/compositing/group_nodes.h"
#include "engine/compositing/group_target.h"

using namespace lumora;
using namespace lumora::raster;

namespace {

// An 8 x 2 white RGB page with a render state already aimed at it. Tests paint column ranges with
// fill() and read single pixels back with at(), so each case can use its own columns of the same
// page.
struct GroupPaint : rastertest::RasterFixture {
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);
  const PaintBox page{0, 0, 8, 2, 0, 8};
  GroupTarget* root = nullptr;
  RenderState rs{&rc};

  GroupPaint() {
    root = createPageGroup(&rc, page, imaging::PixelLayout(3, 0, 0, 1, 0, 0), rgb, false);
    for (int32_t x = 0; x < 8; ++x) {
      for (int32_t y = 0; y < 2; ++y) set(root, x, y, 255, 255, 255);
    }
    rs.currentGroup = root;
  }
  // Writes straight into the group's colour plane, bypassing the compositor. The component step
  // may be negative, so p is the address of red and not necessarily the lowest byte of the pixel.
  static void set(GroupTarget* g, int32_t x, int32_t y, uint8_t r, uint8_t gr, uint8_t b) {
    const PlaneDescriptor* c = g->writePlanes[2];
    uint8_t* p = c->pixel(x, y);
    const int32_t s = c->layout->componentStep;
    p[0] = r;
    p[s] = gr;
    p[2 * s] = b;
  }
  // Returns ints rather than bytes so that a failed comparison prints numbers.
  static std::vector<int> at(GroupTarget* g, int32_t x, int32_t y = 0) {
    const PlaneDescriptor* c = g->writePlanes[2];
    const uint8_t* p = c->pixel(x, y);
    const int32_t s = c->layout->componentStep;
    return {p[0], p[s], p[2 * s]};
  }
  // Paints columns x0..x1 (x1 excluded) over both rows of the current group. It leaves its opacity
  // and clip in rs, so a caller that composites a group afterwards has to reset them. A given
  // shape replaces the opaque one, while the clip still limits the paint to the rectangle.
  void fill(int32_t x0, int32_t x1, uint8_t r, uint8_t g, uint8_t b, Fixed opacity, PixelSource* shape = nullptr) {
    const IntRect rect{x0, 0, x1, 2};
    uint8_t* bytes = static_cast<uint8_t*>(rc.allocate(3));
    bytes[0] = r;
    bytes[1] = g;
    bytes[2] = b;
    rs.fillOpacity = opacity;
    rs.clip = rc.create<ClipRegion>(&rc, &rc.arena(), rect);
    rs.paintWithBlend(PaintBox{x0, 0, x1, 2, x0, x1}, shape != nullptr ? shape : rc.createOpaqueSource(rect),
                      rs.paintSource(false), rc.createConstantColorSource(rect, bytes, bytes + 3));
  }
};

TEST_F(GroupPaint, OpacityAndShape) {
  // Opacity 1.0 builds no opacity node.
  PixelSource* element = rc.createOpaqueSource(IntRect{0, 0, 8, 2});
  // The element itself must come back, which the pointer comparison checks: at full opacity there
  // is nothing to scale.
  EXPECT_EQ(createOpacityNode(&rc, PlaneSet{}, rc.createOpaqueSource(IntRect{0, 0, 8, 2}), element, element), element);
  fill(0, 2, 255, 0, 0, 0);  // opacity 0: the backdrop stays
  EXPECT_EQ(at(root, 0), (std::vector<int>{255, 255, 255}));
  // 0x8000 * 255 / 65536 is 127.5, cut to 127. Red over white keeps red at 255 and lowers green
  // and blue to 255 - 127 = 128.
  fill(2, 4, 255, 0, 0, 0x8000);  // 0.5 is alpha 127
  EXPECT_EQ(at(root, 2), (std::vector<int>{255, 128, 128}));
  // A shape plane of 0, 128 and 255 over x = 4, 5, 6.
  static uint8_t shapeBytes[8] = {0, 0, 0, 0, 0, 128, 255, 0};
  static IntRect shapeRect{0, 0, 8, 1};
  // Row stride 0 makes the single row of shape bytes serve both rows that fill() paints.
  static PlaneLayout shapeLayout{-1, 0, 0, 1, 0, 0};
  PlaneDescriptor shape{shapeBytes, &shapeRect, &shapeLayout};
  // The same plane is given as shape and alpha. At x = 5 a coverage of 128 leaves 255 - 128 = 127
  // of the white in red and green, while blue stays 255.
  fill(4, 7, 0, 0, 255, kFixedOne, rc.createBufferSource(shapeRect, &shape, &shape, nullptr));
  EXPECT_EQ(at(root, 4), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(at(root, 5), (std::vector<int>{127, 127, 255}));
  EXPECT_EQ(at(root, 6), (std::vector<int>{0, 0, 255}));
  // 0x18000 is 1.5, so an opacity above one has to count as full.
  EXPECT_EQ(GroupCompositor::createPaintOpacitySource(&rc, IntRect{0, 0, 1, 1}, 0x18000)->alphaIsFull, 1);
}

TEST_F(GroupPaint, KnockoutReplacesTheFirstElement) {
  // A non-isolated knockout group: each element is composited against the white page the group
  // started from, not against the elements before it. The two fills overlap at x = 2 and 3.
  GroupTarget* g = rs.beginGroup(root, page, false, true, false, rgb);
  EXPECT_EQ(g->format.shapeMode, 2);  // knockout groups keep a shape plane
  rs.currentGroup = g;
  fill(0, 4, 255, 0, 0, kFixedOne);
  fill(2, 6, 0, 0, 255, 0x8000);
  rs.currentGroup = root;
  // The second fill left opacity 0x8000 and a clip of x 2..6 behind. Without these two resets the
  // group would be composited at half strength and lose columns 0 and 1.
  rs.fillOpacity = kFixedOne;
  rs.clip = nullptr;
  rs.compositeLayer(nullptr, root, g, false);
  EXPECT_EQ(at(root, 0), (std::vector<int>{255, 0, 0}));
  // Green tells the two cases apart: half blue over white keeps 128 of it, whereas over the red
  // element it would be 0.
  EXPECT_EQ(at(root, 3), (std::vector<int>{128, 128, 255}));  // half blue over white, not over red
  EXPECT_EQ(at(root, 7), (std::vector<int>{255, 255, 255}));
  rs.compositeLayer(nullptr, root, root, false);  // the same group: nothing
}

TEST_F(GroupPaint, ConstantFills) {
  // 1.0 is 255 and 0.5 is 127; a shape with an empty box paints nothing.
  PixelSource* shape = rc.createOpaqueSource(IntRect{1, 0, 3, 2});
  // Buffer sources are created unbounded whatever rectangle they are given, so the box that limits
  // the fill is set by hand.
  shape->box = IntRect{1, 0, 3, 2};
  GroupCompositor::fillRectConstant(page, root, shape, kFixedOne, 0x8000, 0, nullptr);
  EXPECT_EQ(at(root, 1), (std::vector<int>{255, 127, 0}));
  EXPECT_EQ(at(root, 0), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(at(root, 3), (std::vector<int>{255, 255, 255}));
  // x0 equals x1, so the box has no columns. The fill colour is black, which would show clearly if
  // column 5 were touched.
  PixelSource* empty = rc.createOpaqueSource(IntRect{5, 0, 5, 2});
  empty->box = IntRect{5, 0, 5, 2};
  GroupCompositor::fillRectConstant(page, root, empty, 0, 0, 0, nullptr);
  EXPECT_EQ(at(root, 5), (std::vector<int>{255, 255, 255}));
}

// Uses its own context instead of the fixture and leaves the page unfilled, so untouched pixels
// read as black and not white.
TEST(GroupStrokes, ClosedRectanglesAndTheNoteIcon) {
  AppContext app;
  EngineLockScope lock(&app, 0, 65536, 16384);
  RasterContext rc(&app);
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);
  const PaintBox box{0, 0, 80, 80, 0, 80};
  GroupTarget* page = createPageGroup(&rc, box, imaging::PixelLayout(3, 0, 0, 1, 0, 0), rgb, false);
  const PlaneDescriptor* c = page->writePlanes[2];
  const int32_t step = c->layout->componentStep;
  // Captures c by reference, so once c is pointed at the icon's plane below, px reads the icon.
  // The step is taken once, which holds because both pages are created with the same layout.
  auto px = [&](int32_t x, int32_t y) {
    const uint8_t* p = c->pixel(x, y);
    return std::vector<int>{p[0], p[step], p[2 * step]};
  };
  // A closed rectangle stroke 4 wide with butt caps: its corners are joined.
  LineParams line;
  // The stroke reaches 2 pixels to either side of the edge at 10, covering 8..12. Pixel (9, 9)
  // lies beyond the butt ends of both edges that meet there, so it is red only if the corner is
  // joined.
  line.lineWidth = 4 << 16;
  GroupCompositor::strokeRectConstant(FixedRect{10 << 16, 10 << 16, 30 << 16, 30 << 16}, line, kFixedOne, 0, 0,
                                      page, Matrix::identity());
  EXPECT_EQ(px(9, 9), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(px(20, 20), (std::vector<int>{0, 0, 0}));
  // The icon four times its size: white inside the bubble, yellow between
  // bubble and frame, black on the frame's edge, nothing outside.
  ArenaMark scope(rc.arena());
  GroupTarget* icon = createPageGroup(&rc, box, imaging::PixelLayout(3, 0, 0, 1, 0, 0), rgb, false);
  c = icon->writePlanes[2];
  // At scale 4 a pixel maps to a quarter of its coordinates in icon units: (36, 36) is near (9,
  // 9), and (75, 75) is near (19, 19).
  GroupCompositor::paintNoteIcon(icon, Matrix{4 << 16, 0, 0, 4 << 16, 0, 0});
  EXPECT_EQ(px(36, 36), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(px(6, 40), (std::vector<int>{255, 255, 0}));
  EXPECT_EQ(px(1, 40)[2], 0);
  EXPECT_EQ(px(75, 75), (std::vector<int>{0, 0, 0}));  // the page is still its cleared black
}

// Pixel 0 gives 10 + (0 - 255) = -245, which must become 0; pixel 1 gives 255 + (255 - 0) = 510,
// which must become 255. Wrapping to a byte would give 11 and 254 instead.
TEST_F(GroupPaint, KnockoutColourIsClamped) {
  // T.c, BK.c, H.c with H.shape 0: H.c + (T.c - BK.c) leaves 0..255.
  static uint8_t t[2] = {0, 255}, bk[2] = {255, 0}, h[2] = {10, 255}, zero[2] = {0, 0};
  static IntRect r{0, 0, 2, 1};
  static PlaneLayout l{-1, 0, 0, 1, 0, 0};
  PlaneDescriptor dt{t, &r, &l}, dbk{bk, &r, &l}, dh{h, &r, &l}, dz{zero, &r, &l};
  // 77 is neither expected result, so a pixel that is not written fails the check.
  uint8_t out[2] = {77, 77};
  PlaneDescriptor dout{out, &r, &l};
  PixelSource* k = createKnockoutNode(&rc, PlaneSet{nullptr, nullptr, rc.cursorFor(&dout)},
                                      rc.createBufferSource(r, &dz, &dz, &dt), rc.createBufferSource(r, &dz, &dz, &dbk),
                                      rc.createBufferSource(r, &dz, &dz, &dh));
  const PlaneDescriptor* dst[3] = {nullptr, nullptr, &dout};
  Compositor::createLayer(&rc, PaintBox{0, 0, 2, 1, 0, 2}, dst, nullptr, k);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);
}

TEST_F(GroupPaint, FormatsAndWindowedContents) {
  GroupTarget* plain = rs.beginGroup(root, page, false, false, false, rgb);
  EXPECT_EQ(plain->format.alphaMode, 0);
  // An isolated group starts transparent and so has to store alpha, unlike the non-isolated group
  // above on this page without an alpha plane.
  GroupTarget* isolated = rs.beginGroup(root, page, true, false, false, rgb);
  EXPECT_EQ(isolated->format.alphaMode, 3);
  // A small group read over a larger rectangle: its pixels inside, the
  // parent's outside.
  set(root, 0, 0, 1, 2, 3);
  GroupTarget* small = rs.beginGroup(root, PaintBox{2, 0, 4, 2, 2, 4}, false, false, false, rgb);
  set(small, 2, 0, 9, 9, 9);
  std::vector<uint8_t> bytes(8 * 3, 0);
  IntRect r{0, 0, 8, 1};
  // Three-byte pixels, so byte 3 * x is the red of column x. Bytes 0, 6 and 12 are columns 0, 2
  // and 4: the parent left of the group, the group itself, and the first parent column after it.
  PlaneLayout l{3, 0, 1, 3, 24, 0};
  PlaneDescriptor d{bytes.data(), &r, &l};
  const PlaneDescriptor* dst[3] = {nullptr, nullptr, &d};
  Compositor::createLayer(&rc, PaintBox{0, 0, 8, 1, 0, 8}, dst, nullptr, small->contentSource(r, rgb.get()));
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[6], 9);
  EXPECT_EQ(bytes[12], 255);
  // Each call has to build a new source, so two calls with the same argument must return different
  // pointers.
  LayerSourceFactory factory{&rc, {nullptr, nullptr, small->writePlanes[2]}};
  EXPECT_NE(factory.createPlainSource(nullptr), factory.createPlainSource(nullptr));
}

}  // namespace
