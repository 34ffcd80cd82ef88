// The path coverage node under a table: coverage of a filled square mapped
// through an inverting table, with its partial edge pixels.
#include <gtest/gtest.h>

#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/compositing/compositor.h"
#include "engine/compositing/table_transform.h"

using namespace lumora;
using namespace lumora::raster;

namespace {

TEST(TableTransform, CoverageThroughATable) {
  AppContext app;
  EngineLockScope lock(&app, 0, 16384, 4096);
  RasterContext rc(&app);
  ArenaPathPointList path(&app, &rc.arena(), 8);
  // x from 1 to 2.5, rows 0 and 1.
  path.appendPoint(0x10000, 0, kPointMove);
  path.appendPoint(0x28000, 0, kPointLine);
  path.appendPoint(0x28000, 0x20000, kPointLine);
  path.appendPoint(0x10000, 0x20000, kPointLine);
  path.appendPoint(0, 0, kPointClose);
  static uint8_t invert[256];
  for (int i = 0; i < 256; ++i) invert[i] = static_cast<uint8_t>(255 - i);
  const PaintBox box{0, 0, 4, 2, 0, 4};
  PixelSource* s =
      MaskTransforms::createMaskSourceWithTransform(&rc, box, path.begin(), path.end(), Matrix::identity(), false, invert);
  std::vector<uint8_t> plane(8, 7);
  IntRect rect{0, 0, 4, 2};
  PlaneLayout layout{-1, 0, 0, 1, 4, 0};
  PlaneDescriptor d{plane.data(), &rect, &layout};
  const PlaneDescriptor* dst[3] = {&d, nullptr, nullptr};
  Compositor::createLayer(&rc, box, dst, nullptr, s);
  EXPECT_EQ(plane[0], 255);  // outside: no coverage, inverted
  EXPECT_EQ(plane[1], 0);    // inside
  EXPECT_NEAR(plane[2], 128, 16);  // half covered
  EXPECT_EQ(plane[3], 255);
  EXPECT_EQ(plane[5], 0);
}

}  // namespace
