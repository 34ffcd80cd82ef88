#include "engine/compositing/constant_color.h"

#include "docview/engine/compositing/raster_fixture.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::RasterFixture;

std::vector<uint8_t> pixelBytes(const PlaneCursor* c, size_t n) {
  return std::vector<uint8_t>(c->base, c->base + n);
}

TEST_F(RasterFixture, ConstantColoursFromFixedComponents) {
  IntRect box{0, 0, 4, 4};
  struct Case {
    std::vector<Fixed> in;
    std::vector<uint8_t> memory;  // the stored pixel in memory order
    int32_t count;
  } cases[] = {
      {{0x10000, 0x8000, 0}, {0, 127, 255}, 3},
      {{0x4000}, {64}, 1},
      {{0x10000, 0, 0x8000, 0x7fff}, {127, 127, 0, 255}, 4},
      // Out of range values clamp instead of wrapping (1.5 would give 127).
      {{0x18000, -0x8000, 0x10001}, {255, 0, 255}, 3},
  };
  for (const Case& c : cases) {
    BufferSource* s = ConstantColorSource::fromFixed(&rc, box, c.in.data(), c.in.data() + c.in.size());
    EXPECT_EQ(s->shapeIsFull, 1);
    EXPECT_EQ(s->alphaIsFull, 1);
    const PlaneLayout& l = *s->set.colour->layout;
    EXPECT_EQ(l.count, c.count);
    EXPECT_EQ(l.pixelStep, 0);
    EXPECT_EQ(l.rowStride, 0);
    EXPECT_EQ(pixelBytes(s->set.colour, c.memory.size()), c.memory);
    // Component 0 read through the layout anywhere, far outside any box.
    s->set.colour->setRow(INT32_MIN + 1);
    EXPECT_EQ(*s->set.colour->at(INT32_MAX - 1), fixedToColourByte(c.in[0]));
  }
  BufferSource* none = ConstantColorSource::fromFixed(&rc, box, nullptr, nullptr);
  EXPECT_EQ(none->set.colour->layout->count, 0);
  EXPECT_EQ(none->shapeIsFull + none->alphaIsFull, 2);
}

}  // namespace
}  // namespace raster
}  // namespace lumora
