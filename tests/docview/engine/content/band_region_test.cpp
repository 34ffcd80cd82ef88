// Band regions of strip rectangles: one band of one flagged interval, none
// for an empty rectangle, copies of interval lists, and every block back on
// the heap afterwards.
#include <gtest/gtest.h>

#include "engine/content/band_region.h"
#include "engine/runtime/app_context.h"

using namespace lumora;
using lumora::raster::BandRegion;

namespace {

TEST(BandRegion, OneBandPerRectangle) {
  AppContext app;
  const auto before = app.heap.inUse;
  {
    BandRegion r(&app.heap, IntRect{0, 0, 256, 64});
    ASSERT_EQ(r.bands.size(), 1u);
    const raster::Band& b = *r.bands.begin();
    EXPECT_EQ(b.y0, 0);
    EXPECT_EQ(b.y1, 64);
    EXPECT_EQ(b.flag, 0);
    ASSERT_EQ(b.intervals->intervals.size(), 1u);
    const raster::BandInterval& i = *b.intervals->intervals.begin();
    EXPECT_EQ(i.x0, 0);
    EXPECT_EQ(i.x1, 256);
    EXPECT_EQ(i.flag, 1);
    // Appending copies: 25 intervals over three segments.
    raster::IntervalList list(&app.heap);
    for (int k = 0; k < 25; ++k) list.intervals.push(raster::BandInterval{k * 10, k * 10 + 5, uint8_t(k & 1)});
    list.flag = 1;
    for (int k = 0; k < 12; ++k) r.appendBand(64 + k, 65 + k, list);
    EXPECT_EQ(r.bands.size(), 13u);
    const raster::Band& last = r.bands.at(12);
    EXPECT_EQ(last.y0, 75);
    EXPECT_EQ(last.intervals->intervals.size(), 25u);
    EXPECT_EQ(last.intervals->intervals.at(24).x0, 240);
    EXPECT_EQ(last.intervals->flag, 1);
    BandRegion empty(&app.heap, IntRect{5, 0, 5, 10});
    EXPECT_EQ(empty.bands.size(), 0u);
  }
  EXPECT_EQ(app.heap.inUse, before);
}

}  // namespace
