#include "engine/compositing/soft_mask_source.h"

#include <vector>

#include "docview/engine/compositing/raster_fixture.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::RasterFixture;

// Every pixel's alpha is the nearest of opacity x mask / 255, inside the
// mask's rectangle and outside it (left, right, rows above and below),
// whole rows and runs that start or end inside the rectangle; shape full.
TEST_F(RasterFixture, SoftMaskOpacityIsTheRoundedProductOfOpacityAndMask) {
  const IntRect rect{3, 1, 40, 4};
  std::vector<uint8_t> bytes(static_cast<size_t>((rect.x1 - rect.x0) * (rect.y1 - rect.y0)));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 89 + 7);
  SoftMaskPlane mask;
  mask.data = bytes.data();
  mask.rect = rect;
  mask.outside = 201;
  const PaintBox box{-5, 0, 47, 6, -5, 47};
  for (const int32_t opacity : {255, 0, 1, 128, 254}) {
    SoftMaskOpacitySource source(&rc, box, &mask, static_cast<uint8_t>(opacity));
    for (const int32_t runLength : {box.x1 - box.x0, 5}) {
      for (int32_t y = box.y0; y < box.y1; ++y) {
        source.setRow(y);
        for (int32_t x = box.x0; x < box.x1; x += runLength) {
          const int32_t end = x + runLength < box.x1 ? x + runLength : box.x1;
          ASSERT_EQ(source.prepareRun(x, end), end);
          const PlaneSet& out = source.planeSets[source.activePlaneSet];
          EXPECT_TRUE(RasterContext::isFull(out.shape));
          for (int32_t px = x; px < end; ++px) {
            const int32_t product = opacity * mask.at(px, y);
            ASSERT_EQ(*out.alpha->at(px), (2 * product + 255) / 510)
                << "pixel " << px << "," << y << " opacity " << opacity << " run " << runLength;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace raster
}  // namespace lumora
