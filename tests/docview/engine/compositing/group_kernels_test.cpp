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
  // 0 union source over, 1 union subtract, 2 coverage union and 3 alpha
  // union (the alpha u, the colour the second's); the output separate, the
  // first or (in the same pixels) the second.
  const KernelClass kernels[4] = {unionSourceOverKernel(), unionSubtractKernel(), coverageUnionKernel(),
                                  alphaUnionKernel()};
  for (bool ownRows : {false, true}) {
    for (int32_t place = 0; place < (ownRows ? 2 : 3); ++place) {
      for (int32_t kind = 0; kind < 4; ++kind) {
        Row first(7), second(11), separate(3);
        OwnRows rows(second);
        const Row before = first, secondBefore = second;
        Row* out = place == 0 ? &separate : place == 1 ? &first : &second;
        run(kernels[kind], &first,
            ownRows ? source(&rows.alpha, &rows.alpha, &rows.rgb) : source(&second.alpha, &second.alpha, &second.colour),
            out);
        for (int32_t x = 0; x < kW; ++x) {
          const int32_t a1 = before.a(x), a2 = secondBefore.a(x), u = unionByte(a1, a2);
          ASSERT_EQ(out->a(x), u) << x;
          for (int32_t k = 0; k < 3; ++k) {
            const int32_t c1 = before.c(x, k), c2 = secondBefore.c(x, k);
            // Bytes as stored (colours above their alpha wrap like the kernel's).
            const uint8_t want = static_cast<uint8_t>(kind == 1   ? subtract(c1, c2, u)
                                                      : kind >= 2 ? c2
                                                      : a2 == 255 ? c2
                                                                  : over(c1, c2, a2));
            ASSERT_EQ(out->c(x, k), want) << x << " " << k << " kernel " << kind << " place " << place
                                          << (ownRows ? " own rows" : "");
          }
        }
      }
    }
  }
}

// The union kernels' alpha over every pair of alphas (the lanes' rounding
// differs from the rule's for few of them).
TEST_F(GroupKernels, UnionAlphaOfEveryAlphaPair) {
  for (const KernelClass& kernel : {coverageUnionKernel(), alphaUnionKernel()}) {
    for (int32_t start = 0; start < 65536; start += kW) {
      Row first(5), second(9), separate(3);
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t pair = (start + x) & 0xFFFF;
        first.bytes[4 * x + 3] = static_cast<uint8_t>(pair & 255);
        second.bytes[4 * x + 3] = static_cast<uint8_t>(pair >> 8);
      }
      run(kernel, &first, source(&second.alpha, &second.alpha, &second.colour), &separate);
      for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(separate.a(x), unionByte(first.a(x), second.a(x))) << start + x;
    }
  }
}

TEST_F(GroupKernels, ConstantFirstUnderFourBytePixelsFollowsTheRule) {
  // The first input one value (the zero planes, or a constant alpha and
  // three colours), the second and the output in four-byte pixels, the
  // output separate or, under the subtracting kernel (whose colour does not
  // read the second's alpha), the second itself.
  IntRect rect{0, 0, kW, 1};
  PlaneLayout constantByte{-1, 0, 0, 0, 0, 0};
  PlaneLayout constantColour{3, 0, 1, 0, 0, 0};
  uint8_t alpha = 77, colour[3] = {250, 9, 130};
  const PlaneDescriptor alphaPlane{&alpha, &rect, &constantByte};
  const PlaneDescriptor colourPlane{colour, &rect, &constantColour};
  for (bool zero : {true, false}) {
    for (bool subtracting : {false, true}) {
      for (bool inPlace : {false, true}) {
        if (inPlace && !subtracting) continue;
        Row secondRow(43), separate(47);
        const Row second = secondRow;
        Row& out = inPlace ? secondRow : separate;
        BufferSource* first = zero ? source(nullptr, rc.zeroPlane(), rc.zeroPlane()) : source(nullptr, &alphaPlane, &colourPlane);
        const PlaneSet output{nullptr, cursor(&out.alpha), cursor(&out.colour)};
        CombineNode* node = createCombineNode(&rc, rect, output, first,
                                              source(&secondRow.alpha, &secondRow.alpha, &secondRow.colour),
                                              subtracting ? unionSubtractKernel() : unionSourceOverKernel());
        ASSERT_EQ(node->prepareRun(0, kW), kW);
        for (int32_t x = 0; x < kW; ++x) {
          const int32_t a1 = zero ? 0 : alpha, a2 = second.a(x), u = unionByte(a1, a2);
          ASSERT_EQ(out.a(x), u) << x;
          for (int32_t k = 0; k < 3; ++k) {
            const int32_t c1 = zero ? 0 : colour[k], c2 = second.c(x, k);
            const uint8_t want = static_cast<uint8_t>(subtracting ? subtract(c1, c2, u) : a2 == 255 ? c2 : over(c1, c2, a2));
            ASSERT_EQ(out.c(x, k), want) << x << " " << k << (zero ? " zero" : " constant") << (subtracting ? " subtract" : "")
                                         << (inPlace ? " in place" : "");
          }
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
// mixed by an opacity; the shape or opacity a byte a pixel or one value
// throughout: every plane is lerp(backdrop, element, shape or opacity).
TEST_F(GroupKernels, ShapeMixesOntoThePageByTheRule) {
  // The constant element: planes that do not move.
  uint8_t constantAlpha[1] = {201}, constantColour[3] = {9, 130, 250};
  const IntRect constantRect{0, 0, kW, 1};
  const PlaneLayout constantAlphaLayout{-1, 0, 0, 0, 0, 0}, constantColourLayout{3, 0, 1, 0, 0, 0};
  const PlaneDescriptor constantAlphaPlane{constantAlpha, &constantRect, &constantAlphaLayout};
  const PlaneDescriptor constantColourPlane{constantColour, &constantRect, &constantColourLayout};
  // The element's colour in three planes of one byte a pixel (an image's
  // rows).
  std::vector<uint8_t> planeBytes(3 * kW);
  for (int32_t i = 0; i < 3 * kW; ++i) planeBytes[i] = static_cast<uint8_t>(i * 89 + 7);
  const PlaneLayout planesLayout{3, 0, kW, 1, 0, 0};
  const PlaneDescriptor colourPlanes{planeBytes.data(), &constantRect, &planesLayout};
  uint8_t oneWeight[1] = {77};
  const PlaneDescriptor oneWeightPlane{oneWeight, &constantRect, &constantAlphaLayout};
  for (bool constantWeight : {false, true})
  for (bool ownAlpha : {false, true})
  for (int32_t kind = 0; kind < 3; ++kind) {
    // 0: the element in records, 1: one alpha and colour, 2: its colour in
    // planes under one alpha (or the full plane).
    const bool constant = kind == 1, planes = kind == 2;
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
      if (constantWeight) std::fill(shape.begin(), shape.end(), oneWeight[0]);
      const PlaneDescriptor& shapePlane =
          constantWeight ? oneWeightPlane : PlaneDescriptor{shape.data(), &rect, &shapeLayout};
      Row* out = inPlace ? &backdrop : &separate;
      BufferSource* b = source(nullptr, &backdrop.alpha, &backdrop.colour);
      const PlaneSet output{nullptr, cursor(&out->alpha), cursor(&out->colour)};
      PixelSource* node =
          ownAlpha ? createOpacityNode(&rc, output, source(nullptr, &shapePlane, nullptr), b,
                                       constant ? source(rc.fullPlane(), &constantAlphaPlane, &constantColourPlane)
                                       : planes ? source(rc.fullPlane(), &constantAlphaPlane, &colourPlanes)
                                                : source(rc.fullPlane(), &element.alpha, &element.colour))
                   : createShapeNode(&rc, output, source(&shapePlane, nullptr, nullptr), b,
                                     source(rc.fullPlane(), rc.fullPlane(), planes ? &colourPlanes : &element.colour),
                                     nullptr);
      ASSERT_EQ(node->prepareRun(0, kW), kW);
      const PlaneSet& got = node->activeSet();
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t ea = constant || (planes && ownAlpha) ? constantAlpha[0] : ownAlpha ? element.a(x) : 255;
        ASSERT_EQ(*PlaneWalk::at(got.alpha, x).p, lerpByte(before.a(x), ea, shape[x])) << x;
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t ec = constant ? constantColour[k] : planes ? planeBytes[k * kW + x] : element.c(x, k);
          ASSERT_EQ(PlaneWalk::at(got.colour, x)[k], lerpByte(before.c(x, k), ec, shape[x]))
              << x << " " << k << (inPlace ? " in place" : "") << (ownAlpha ? " opacity" : "")
              << (constant ? " constant" : "") << (planes ? " planes" : "") << (constantWeight ? " one weight" : "");
        }
      }
    }
  }
}

// A knockout group's five-byte records: B, G, R, alpha, shape.
struct Records {
  std::vector<uint8_t> bytes;
  IntRect rect{0, 0, kW, 1};
  PlaneLayout shapeLayout{-1, 4, 0, 5, 5 * kW, 0}, alphaLayout{-1, 3, 0, 5, 5 * kW, 0};
  PlaneLayout colourLayout{3, 2, -1, 5, 5 * kW, 0};
  PlaneDescriptor shape{nullptr, &rect, &shapeLayout}, alpha{nullptr, &rect, &alphaLayout};
  PlaneDescriptor colour{nullptr, &rect, &colourLayout};
  explicit Records(uint32_t seed) : bytes(5 * kW) {
    for (int32_t i = 0; i < 5 * kW; ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes[i] = static_cast<uint8_t>(i % 11 == 0 ? 0 : i % 13 == 0 ? 255 : seed >> 16);
    }
    shape.data = alpha.data = colour.data = bytes.data();
  }
  int32_t s(int32_t x) const { return bytes[5 * x + 4]; }
  int32_t a(int32_t x) const { return bytes[5 * x + 3]; }
  int32_t c(int32_t x, int32_t k) const { return bytes[5 * x + 2 - k]; }
};

// Knockout and opacity nodes over a knockout group's five-byte records (B,
// G, R, alpha, shape), the backdrop's colour in the page's four-byte
// pixels: every plane follows the node's rule, written separately and in
// place over the group's records (the first input).
TEST_F(GroupKernels, KnockoutAndOpacityOnRecordsFollowTheRule) {
  for (bool knockout : {true, false}) {
    for (bool inPlace : {false, true}) {
      Records t(31), h(37), separate(41);
      Row bk(43);
      const Records before = h, group = t;
      std::vector<uint8_t> opacity(kW);
      for (int32_t x = 0; x < kW; ++x) opacity[x] = static_cast<uint8_t>(x * 53 + 1);
      IntRect rect{0, 0, kW, 1};
      PlaneLayout opacityLayout{-1, 0, 0, 1, kW, 0};
      PlaneDescriptor opacityPlane{opacity.data(), &rect, &opacityLayout};
      Records* out = inPlace ? &t : &separate;
      const PlaneSet output{cursor(&out->shape), cursor(&out->alpha), cursor(&out->colour)};
      BufferSource* result = source(&h.shape, &h.alpha, &h.colour);
      // The opacity node's backdrop: t's records; its element: h's.
      PixelSource* node = knockout ? createKnockoutNode(&rc, output, source(&t.shape, &t.alpha, &t.colour),
                                                        source(nullptr, nullptr, &bk.colour), result)
                                   : createOpacityNode(&rc, output, source(nullptr, &opacityPlane, nullptr),
                                                       source(&t.shape, &t.alpha, &t.colour), result);
      ASSERT_EQ(node->prepareRun(0, kW), kW);
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t hs = before.s(x), w = opacity[x];
        const int32_t wantShape = knockout ? unionByte(group.s(x), hs) : lerpByte(group.s(x), hs, 255);  // O.s absent
        const int32_t wantAlpha =
            knockout ? static_cast<uint8_t>(roundShift8(group.a(x) * (255 - hs) + 255 * before.a(x) + 128))  // as stored
                     : lerpByte(group.a(x), before.a(x), w);
        ASSERT_EQ(out->s(x), wantShape) << x << (knockout ? " knockout" : " opacity") << (inPlace ? " in place" : "");
        ASSERT_EQ(out->a(x), wantAlpha) << x << (knockout ? " knockout" : " opacity") << (inPlace ? " in place" : "");
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t v = roundShift8((255 - hs) * (group.c(x, k) - bk.c(x, k)) + 255 * before.c(x, k) + 128);
          const int32_t want = knockout ? (v < 0 ? 0 : v > 255 ? 255 : v) : lerpByte(group.c(x, k), before.c(x, k), w);
          ASSERT_EQ(out->c(x, k), want) << x << " " << k << (knockout ? " knockout" : " opacity")
                                        << (inPlace ? " in place" : "");
        }
      }
    }
  }
}

// An opacity node whose opacity, element and backdrop shape and alpha are
// one value each (an element of one colour under a constant opacity) into
// five-byte records, over the page's four-byte pixels or no backdrop
// colour: every plane follows the node's rule.
TEST_F(GroupKernels, OpacityOverConstantPlanesFollowsTheRule) {
  IntRect one{0, 0, 1, 1};
  PlaneLayout value{-1, 0, 0, 0, 0, 0}, colours{3, 2, -1, 0, 0, 0};
  uint8_t opacityShape = 200, opacityAlpha = 77, backShape = 230, backAlpha = 140, elShape = 250, elAlpha = 90;
  uint8_t elColour[3] = {10, 20, 30};  // components 0, 1, 2 at bytes 2, 1, 0
  auto plane = [&](uint8_t* b, PlaneLayout* l) { return PlaneDescriptor{b, &one, l}; };
  PlaneDescriptor ps = plane(&opacityShape, &value), pa = plane(&opacityAlpha, &value);
  PlaneDescriptor bs = plane(&backShape, &value), ba = plane(&backAlpha, &value);
  PlaneDescriptor es = plane(&elShape, &value), ea = plane(&elAlpha, &value), ec = plane(elColour, &colours);
  for (bool withOpacityShape : {false, true}) {
    for (bool withBackdropColour : {false, true}) {
      Records out(47);
      Row bk(53);
      const PlaneSet output{cursor(&out.shape), cursor(&out.alpha), cursor(&out.colour)};
      PixelSource* node = createOpacityNode(&rc, output, source(withOpacityShape ? &ps : nullptr, &pa, nullptr),
                                            source(&bs, &ba, withBackdropColour ? &bk.colour : nullptr),
                                            source(&es, &ea, &ec));
      ASSERT_EQ(node->prepareRun(0, kW), kW);
      const int32_t p = withOpacityShape ? opacityShape : 255;
      for (int32_t x = 0; x < kW; ++x) {
        ASSERT_EQ(out.s(x), lerpByte(backShape, elShape, p)) << x;
        ASSERT_EQ(out.a(x), lerpByte(backAlpha, elAlpha, opacityAlpha)) << x;
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t b = withBackdropColour ? bk.c(x, k) : 0;
          ASSERT_EQ(out.c(x, k), lerpByte(b, elColour[2 - k], opacityAlpha))
              << x << " " << k << (withOpacityShape ? " opacity shape" : "") << (withBackdropColour ? " backdrop" : "");
        }
      }
    }
  }
}

// The union kernels putting a knockout group's five-byte records onto the
// page's four-byte pixels, separately and in place over the page: the
// alpha u(a1, a2), the colour the record's.
TEST_F(GroupKernels, UnionKernelsPutRecordsOntoThePage) {
  for (const KernelClass& kernel : {coverageUnionKernel(), alphaUnionKernel()}) {
    for (bool inPlace : {false, true}) {
      Row page(59), separate(61);
      Records group(67);
      const Row before = page;
      Row* out = inPlace ? &page : &separate;
      run(kernel, &page, source(nullptr, &group.alpha, &group.colour), out);
      for (int32_t x = 0; x < kW; ++x) {
        ASSERT_EQ(out->a(x), unionByte(before.a(x), group.a(x))) << x << (inPlace ? " in place" : "");
        for (int32_t k = 0; k < 3; ++k) ASSERT_EQ(out->c(x, k), group.c(x, k)) << x << " " << k;
      }
    }
  }
}

// The group kernels writing shape, alpha and colour into five-byte records
// from two sets of them, separately and in place over the first: every
// plane follows the kernel's rule.
TEST_F(GroupKernels, KernelsOnRecordsFollowTheRule) {
  enum Rule { kSubtract, kOverOnly, kUnionOver, kCoverage, kAlphaOnly };
  struct Kernel {
    KernelClass kernel;
    Rule rule;
  } kernels[] = {{unionSubtractKernel(), kSubtract}, {sourceOverKernel(), kOverOnly},
                 {unionSourceOverKernel(), kUnionOver}, {coverageUnionKernel(), kCoverage},
                 {alphaUnionKernel(), kAlphaOnly}};
  for (const Kernel& k : kernels) {
    for (bool inPlace : {false, true}) {
      Records first(53), second(59), separate(61);
      const Records before = first;
      Records* out = inPlace ? &first : &separate;
      const PlaneSet output{cursor(&out->shape), cursor(&out->alpha), cursor(&out->colour)};
      CombineNode* node = createCombineNode(&rc, first.rect, output, source(&first.shape, &first.alpha, &first.colour),
                                            source(&second.shape, &second.alpha, &second.colour), k.kernel);
      ASSERT_EQ(node->prepareRun(0, kW), kW);
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t s1 = before.s(x), s2 = second.s(x), a1 = before.a(x), a2 = second.a(x), u = unionByte(a1, a2);
        const bool unionShape = k.rule == kUnionOver || k.rule == kCoverage;
        ASSERT_EQ(out->s(x), unionShape ? unionByte(s1, s2) : s2) << x << " kernel " << k.rule;
        ASSERT_EQ(out->a(x), k.rule == kOverOnly ? a2 : u) << x << " kernel " << k.rule;
        for (int32_t c = 0; c < 3; ++c) {
          const int32_t c1 = before.c(x, c), c2 = second.c(x, c);
          const uint8_t want = static_cast<uint8_t>(k.rule == kSubtract ? subtract(c1, c2, u)
                                                    : k.rule == kOverOnly || k.rule == kUnionOver ? over(c1, c2, a2)
                                                                                                 : c2);
          ASSERT_EQ(out->c(x, c), want) << x << " " << c << " kernel " << k.rule << (inPlace ? " in place" : "");
        }
      }
    }
  }
}

// Only a shape written (a clip's coverage): the union kernels and source
// over on one-byte rows from every start and length (the eight-pixel
// blocks, their tails), in place over either input, two-byte steps, an
// absent input reading as 255, and all 65,536 byte pairs.
TEST_F(GroupKernels, ShapeAloneFollowsTheRule) {
  constexpr int32_t kN = 256;
  std::vector<uint8_t> p(kN * 2), q(kN * 2), out(kN * 2);
  uint32_t seed = 5;
  for (size_t i = 0; i < p.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    p[i] = static_cast<uint8_t>(i % 5 == 0 ? 0 : i % 7 == 0 ? 255 : seed >> 16);
    q[i] = static_cast<uint8_t>(i % 3 == 0 ? 255 : seed >> 24);
  }
  const IntRect rect{0, 0, kN, 1};
  const PlaneLayout unit{-1, 0, 0, 1, kN, 0}, wide{-1, 0, 0, 2, 2 * kN, 0};
  struct Kernel {
    KernelClass kernel;
    bool unionShape;
  } kernels[] = {{coverageUnionKernel(), true}, {unionSourceOverKernel(), true}, {sourceOverKernel(), false}};
  for (const Kernel& k : kernels) {
    for (int32_t mode = 0; mode < 5; ++mode) {  // separate, in place over first / second, steps of 2, absent first
      for (int32_t x0 : {0, 1, 7}) {
        for (int32_t len = 1; len <= 40; ++len) {
          std::vector<uint8_t> a = p, b = q, o = out;
          const PlaneLayout* layout = mode == 3 ? &wide : &unit;
          const PlaneDescriptor pd{a.data(), &rect, layout}, qd{b.data(), &rect, layout};
          const PlaneDescriptor od{mode == 1 ? a.data() : mode == 2 ? b.data() : o.data(), &rect, layout};
          BufferSource* first = source(mode == 4 ? nullptr : &pd, nullptr, nullptr);
          const PlaneSet output{cursor(&od), nullptr, nullptr};
          CombineNode* node = createCombineNode(&rc, rect, output, first, source(&qd, nullptr, nullptr), k.kernel);
          ASSERT_EQ(node->prepareRun(x0, x0 + len), x0 + len);
          const int32_t step = mode == 3 ? 2 : 1;
          const std::vector<uint8_t>& got = mode == 1 ? a : mode == 2 ? b : o;
          for (int32_t x = 0; x < kN; ++x) {
            const int32_t i = x * step, s1 = mode == 4 ? 255 : p[i], s2 = q[i];
            const int32_t want = x < x0 || x >= x0 + len ? (mode == 1 ? p[i] : mode == 2 ? q[i] : out[i])
                                 : k.unionShape ? unionByte(s1, s2) : s2;
            ASSERT_EQ(got[i], want) << "mode " << mode << " x0 " << x0 << " len " << len << " x " << x;
          }
        }
      }
    }
  }
  // Every pair of bytes through the lanes.
  std::vector<uint8_t> a(65536), b(65536), o(65536);
  for (int32_t i = 0; i < 65536; ++i) a[i] = static_cast<uint8_t>(i >> 8), b[i] = static_cast<uint8_t>(i);
  const IntRect all{0, 0, 65536, 1};
  const PlaneLayout row{-1, 0, 0, 1, 65536, 0};
  const PlaneDescriptor ad{a.data(), &all, &row}, bd{b.data(), &all, &row}, od{o.data(), &all, &row};
  BufferSource* first = rc.createBufferSource(all, &ad, nullptr, nullptr);
  BufferSource* second = rc.createBufferSource(all, &bd, nullptr, nullptr);
  first->set.shape->setRow(0);
  second->set.shape->setRow(0);
  const PlaneSet output{cursor(&od), nullptr, nullptr};
  CombineNode* node = createCombineNode(&rc, all, output, first, second, coverageUnionKernel());
  ASSERT_EQ(node->prepareRun(0, 65536), 65536);
  for (int32_t i = 0; i < 65536; ++i) ASSERT_EQ(o[i], unionByte(a[i], b[i])) << i;
}

}  // namespace
}  // namespace raster
}  // namespace lumora
