// The group-compositing kernels on the layouts their shortcuts serve (the
// page's four-byte pixels, an opaque second input, an empty one), written
// to a separate output and in place, the second input in the same pixels
// or in rows of its own: every pixel follows the kernel's rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/compositing/group_nodes.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::RasterFixture;

constexpr int32_t kW = 96;

int32_t over(int32_t c1, int32_t c2, int32_t a2) { return roundShift8(c1 * (255 - a2) + 255 * c2 + 128); }
int32_t subtract(int32_t c1, int32_t c2, int32_t u) {
  const int32_t m = roundShift8(c1 * (255 - u) + 128);
  return c2 < m ? 0 : (c2 - m < u ? c2 - m : u);
}

// One row of kW four-byte pixels: alpha at byte 3, colour R G B at bytes
// 2, 1, 0; or packed RGB.
struct Row {
  std::vector<uint8_t> bytes;
  IntRect rect{0, 0, kW, 1};
  PlaneLayout alphaLayout{-1, 3, 0, 4, 4 * kW, 0};
  PlaneLayout colourLayout{3, 2, -1, 4, 4 * kW, 0};
  PlaneLayout rgbLayout{3, 0, 1, 3, 3 * kW, 0};
  PlaneDescriptor alpha{nullptr, &rect, &alphaLayout};
  PlaneDescriptor colour{nullptr, &rect, &colourLayout};
  PlaneDescriptor rgb{nullptr, &rect, &rgbLayout};
  explicit Row(uint32_t seed) : bytes(4 * kW) {
    const int32_t empty = 32 + 4 * static_cast<int32_t>(seed % 3);
    for (int32_t i = 0; i < 4 * kW; ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes[i] = static_cast<uint8_t>(seed >> 16);
    }
    // Opaque, clear and partial alpha all occur.
    for (int32_t x = 0; x < kW; x += 3) bytes[4 * x + 3] = x % 2 == 0 ? 255 : 0;
    // Empty pixels: alpha and colour 0.
    for (int32_t x = 4; x < kW; x += 7) std::fill(bytes.begin() + 4 * x, bytes.begin() + 4 * x + 4, 0);
    // Runs of opaque and of empty pixels, longer than the kernels' blocks
    // (the empty run where the seed puts it), and an opaque run with one
    // partial pixel inside.
    for (int32_t x = 16; x < 28; ++x) bytes[4 * x + 3] = 255;
    std::fill(bytes.begin() + 4 * empty, bytes.begin() + 4 * (empty + 12), 0);
    for (int32_t x = 56; x < 64; ++x) bytes[4 * x + 3] = x == 61 ? 128 : 255;
    alpha.data = colour.data = rgb.data = bytes.data();
  }
  int32_t a(int32_t x) const { return bytes[4 * x + 3]; }
  int32_t c(int32_t x, int32_t k) const { return bytes[4 * x + 2 - k]; }
  int32_t packed(int32_t x, int32_t k) const { return bytes[3 * x + k]; }
};

struct GroupKernels : RasterFixture {
  PlaneCursor* cursor(const PlaneDescriptor* d) {
    PlaneCursor* c = rc.cursorFor(d);
    if (c != nullptr) c->setRow(0);
    return c;
  }
  // Runs the kernel over one row: first (page layout), second given, the
  // output the separate row or the first itself.
  void run(const KernelClass& kernel, Row* first, BufferSource* second, Row* out) {
    BufferSource* a = rc.createBufferSource(first->rect, nullptr, &first->alpha, &first->colour);
    a->set.alpha->setRow(0);
    a->set.colour->setRow(0);
    const PlaneSet output{nullptr, cursor(&out->alpha), cursor(&out->colour)};
    CombineNode* node = createCombineNode(&rc, first->rect, output, a, second, kernel);
    ASSERT_EQ(node->prepareRun(0, kW), kW);
  }
  BufferSource* source(const PlaneDescriptor* s, const PlaneDescriptor* a, const PlaneDescriptor* c) {
    BufferSource* b = rc.createBufferSource(IntRect{0, 0, kW, 1}, s, a, c);
    for (PlaneCursor* p : {b->set.shape, b->set.alpha, b->set.colour}) {
      if (p != nullptr) p->setRow(0);
    }
    return b;
  }
};

// The second input's pixels in rows of their own: a one-byte alpha plane
// and packed RGB (a tile's or a mesh's rows).
struct OwnRows {
  std::vector<uint8_t> alphaBytes, rgbBytes;
  IntRect rect{0, 0, kW, 1};
  PlaneLayout alphaLayout{-1, 0, 0, 1, kW, 0};
  PlaneLayout rgbLayout{3, 0, 1, 3, 3 * kW, 0};
  PlaneDescriptor alpha{nullptr, &rect, &alphaLayout};
  PlaneDescriptor rgb{nullptr, &rect, &rgbLayout};
  explicit OwnRows(const Row& r) : alphaBytes(kW), rgbBytes(3 * kW) {
    for (int32_t x = 0; x < kW; ++x) {
      alphaBytes[x] = static_cast<uint8_t>(r.a(x));
      for (int32_t k = 0; k < 3; ++k) rgbBytes[3 * x + k] = static_cast<uint8_t>(r.c(x, k));
    }
    alpha.data = alphaBytes.data();
    rgb.data = rgbBytes.data();
  }
};

TEST_F(GroupKernels, FourBytePixelsFollowTheRule) {
  for (bool ownRows : {false, true}) {
    for (bool inPlace : {false, true}) {
      for (bool subtracting : {false, true}) {
        Row first(7), second(11), separate(3);
        OwnRows rows(second);
        const Row before = first;
        Row* out = inPlace ? &first : &separate;
        run(subtracting ? unionSubtractKernel() : unionSourceOverKernel(), &first,
            ownRows ? source(&rows.alpha, &rows.alpha, &rows.rgb) : source(&second.alpha, &second.alpha, &second.colour),
            out);
        for (int32_t x = 0; x < kW; ++x) {
          const int32_t a1 = before.a(x), a2 = second.a(x), u = unionByte(a1, a2);
          ASSERT_EQ(out->a(x), u) << x;
          for (int32_t k = 0; k < 3; ++k) {
            const int32_t c1 = before.c(x, k), c2 = second.c(x, k);
            // Bytes as stored (colours above their alpha wrap like the kernel's).
            const uint8_t want = static_cast<uint8_t>(subtracting ? subtract(c1, c2, u) : a2 == 255 ? c2 : over(c1, c2, a2));
            ASSERT_EQ(out->c(x, k), want) << x << " " << k << (inPlace ? " in place" : "") << (ownRows ? " own rows" : "");
          }
        }
      }
    }
  }
}

TEST_F(GroupKernels, ConstantFirstUnderFourBytePixelsFollowsTheRule) {
  // The first input one value (the zero planes, or a constant alpha and
  // three colours), the second and the output in four-byte pixels.
  IntRect rect{0, 0, kW, 1};
  PlaneLayout constantByte{-1, 0, 0, 0, 0, 0};
  PlaneLayout constantColour{3, 0, 1, 0, 0, 0};
  uint8_t alpha = 77, colour[3] = {250, 9, 130};
  const PlaneDescriptor alphaPlane{&alpha, &rect, &constantByte};
  const PlaneDescriptor colourPlane{colour, &rect, &constantColour};
  for (bool zero : {true, false}) {
    for (bool subtracting : {false, true}) {
      Row second(43), out(47);
      BufferSource* first = zero ? source(nullptr, rc.zeroPlane(), rc.zeroPlane()) : source(nullptr, &alphaPlane, &colourPlane);
      const PlaneSet output{nullptr, cursor(&out.alpha), cursor(&out.colour)};
      CombineNode* node = createCombineNode(&rc, rect, output, first, source(&second.alpha, &second.alpha, &second.colour),
                                            subtracting ? unionSubtractKernel() : unionSourceOverKernel());
      ASSERT_EQ(node->prepareRun(0, kW), kW);
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t a1 = zero ? 0 : alpha, a2 = second.a(x), u = unionByte(a1, a2);
        ASSERT_EQ(out.a(x), u) << x;
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t c1 = zero ? 0 : colour[k], c2 = second.c(x, k);
          const uint8_t want = static_cast<uint8_t>(subtracting ? subtract(c1, c2, u) : a2 == 255 ? c2 : over(c1, c2, a2));
          ASSERT_EQ(out.c(x, k), want) << x << " " << k << (zero ? " zero" : " constant") << (subtracting ? " subtract" : "");
        }
      }
    }
  }
}

TEST_F(GroupKernels, OpaqueSecondCoversAndEmptySecondKeepsTheFirst) {
  for (bool inPlace : {false, true}) {
    // Full shape and alpha over packed RGB or four-byte pixels: (255,
    // colour of the second).
    for (const KernelClass& kernel : {sourceOverKernel(), unionSourceOverKernel()}) {
      for (bool packed : {true, false}) {
        Row first(5), second(9), separate(1);
        Row* out = inPlace ? &first : &separate;
        run(kernel, &first, source(rc.fullPlane(), rc.fullPlane(), packed ? &second.rgb : &second.colour), out);
        for (int32_t x = 0; x < kW; ++x) {
          ASSERT_EQ(out->a(x), 255) << x;
          for (int32_t k = 0; k < 3; ++k)
            ASSERT_EQ(out->c(x, k), packed ? second.packed(x, k) : second.c(x, k)) << x << " " << k;
        }
      }
    }
    // Zero shape, alpha and colour: the first unchanged.
    Row first(13), separate(17);
    const Row before = first;
    Row* out = inPlace ? &first : &separate;
    run(unionSourceOverKernel(), &first, source(rc.zeroPlane(), rc.zeroPlane(), rc.zeroPlane()), out);
    EXPECT_EQ(out->bytes, before.bytes) << (inPlace ? "in place" : "separate");
  }
}

// An element of full shape and alpha painted by a partial shape onto the
// page's four-byte pixels, separately and in place; and an element with
// its own alpha in the same records, or one constant alpha and colour,
// mixed by an opacity: every plane is lerp(backdrop, element, shape or
// opacity).
TEST_F(GroupKernels, ShapeMixesOntoThePageByTheRule) {
  // The constant element: planes that do not move.
  uint8_t constantAlpha[1] = {201}, constantColour[3] = {9, 130, 250};
  const IntRect constantRect{0, 0, kW, 1};
  const PlaneLayout constantAlphaLayout{-1, 0, 0, 0, 0, 0}, constantColourLayout{3, 0, 1, 0, 0, 0};
  const PlaneDescriptor constantAlphaPlane{constantAlpha, &constantRect, &constantAlphaLayout};
  const PlaneDescriptor constantColourPlane{constantColour, &constantRect, &constantColourLayout};
  for (bool ownAlpha : {false, true})
  for (bool constant : {false, true}) {
    if (constant && !ownAlpha) continue;
    for (bool inPlace : {false, true}) {
      Row backdrop(19), element(23), separate(29);
      const Row before = backdrop;
      std::vector<uint8_t> shape(kW);
      for (int32_t x = 0; x < kW; ++x) shape[x] = static_cast<uint8_t>(x % 4 == 0 ? 0 : x % 4 == 1 ? 255 : x * 37);
      // Runs of full and of zero shape.
      std::fill(shape.begin() + 40, shape.begin() + 47, 255);
      std::fill(shape.begin() + 56, shape.begin() + 63, 0);
      IntRect rect{0, 0, kW, 1};
      PlaneLayout shapeLayout{-1, 0, 0, 1, kW, 0};
      PlaneDescriptor shapePlane{shape.data(), &rect, &shapeLayout};
      Row* out = inPlace ? &backdrop : &separate;
      BufferSource* b = source(nullptr, &backdrop.alpha, &backdrop.colour);
      const PlaneSet output{nullptr, cursor(&out->alpha), cursor(&out->colour)};
      PixelSource* node =
          ownAlpha ? createOpacityNode(&rc, output, source(nullptr, &shapePlane, nullptr), b,
                                       constant ? source(rc.fullPlane(), &constantAlphaPlane, &constantColourPlane)
                                                : source(rc.fullPlane(), &element.alpha, &element.colour))
                   : createShapeNode(&rc, output, source(&shapePlane, nullptr, nullptr), b,
                                     source(rc.fullPlane(), rc.fullPlane(), &element.colour), nullptr);
      ASSERT_EQ(node->prepareRun(0, kW), kW);
      const PlaneSet& got = node->activeSet();
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t ea = constant ? constantAlpha[0] : ownAlpha ? element.a(x) : 255;
        ASSERT_EQ(*PlaneWalk::at(got.alpha, x).p, lerpByte(before.a(x), ea, shape[x])) << x;
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t ec = constant ? constantColour[k] : element.c(x, k);
          ASSERT_EQ(PlaneWalk::at(got.colour, x)[k], lerpByte(before.c(x, k), ec, shape[x]))
              << x << " " << k << (inPlace ? " in place" : "") << (ownAlpha ? " opacity" : "")
              << (constant ? " constant" : "");
        }
      }
    }
  }
}

}  // namespace
}  // namespace raster
}  // namespace lumora
