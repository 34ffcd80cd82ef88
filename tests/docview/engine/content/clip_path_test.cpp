// Clips from a coverage source: the region holds every pixel of non-zero
// coverage and a mask is kept only when some pixel is partly covered, for
// rows of blank, full and partial runs of every length, at every phase of
// the row's eight-byte blocks.
#include "engine/content/clip_path.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::OwnedPlane;
using rastertest::RasterFixture;

// Coverage rows of width w: random runs of 0, 255 and (when partial is set)
// other values, each row starting at its own phase.
std::vector<uint8_t> coverageRows(std::mt19937* rng, int32_t w, int32_t h, bool partial) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < h; ++y) {
    int32_t x = 0;
    while (x < w) {
      const int32_t n = 1 + static_cast<int32_t>((*rng)() % (y % 3 == 0 ? 30 : 11));
      const uint32_t kind = (*rng)() % (partial ? 3 : 2);
      for (int32_t i = 0; i < n && x < w; ++i, ++x)
        out.push_back(kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(1 + (*rng)() % 254));
    }
  }
  // Whole rows of one value.
  for (int32_t row : {1, 2})
    for (int32_t x = 0; x < w; ++x) out[static_cast<size_t>(row * w + x)] = row == 1 ? 0 : 255;
  return out;
}

TEST_F(RasterFixture, CoverageClipRegionHoldsTheCoveredPixels) {
  std::mt19937 rng(32);
  const int32_t w = 77, h = 40;
  for (bool partial : {false, true}) {
    for (int32_t x0 : {0, 3, 7}) {
      const IntRect rect{x0, 2, x0 + w, 2 + h};
      OwnedPlane plane(rect, PlaneLayout{-1, 0, 0, 1, w, 0}, static_cast<size_t>(w) * h, 0);
      plane.bytes = coverageRows(&rng, w, h, partial);
      plane.desc.data = plane.bytes.data();
      PixelSource* coverage = rc.createBufferSource(rect, &plane.desc, nullptr, nullptr);
      const ClipState clip = clipToCoverage(&rc, ClipState{}, rect, coverage);
      ASSERT_NE(clip.region, nullptr);
      EXPECT_EQ(clip.mask != nullptr, partial) << x0;
      for (int32_t y = rect.y0; y < rect.y1; ++y) {
        clip.region->setRow(y);
        int32_t x = rect.x0;
        while (x < rect.x1) {
          bool inside = false;
          const int32_t end = clip.region->clipRun(x, rect.x1, &inside);
          ASSERT_GT(end, x);
          for (; x < end; ++x) {
            const uint8_t v = plane.bytes[static_cast<size_t>(y - rect.y0) * w + (x - rect.x0)];
            ASSERT_EQ(inside, v != 0) << "partial " << partial << " x0 " << x0 << " at " << x << ", " << y;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace raster
}  // namespace lumora
