/*
 * Checks which horizontal runs of a row a clip region reports as inside or outside, for plain
 * rectangles, for regions with boundary lists per row, and for intersections of both. A row is
 * selected with setRow or nextRow, then runsOfRow walks it through repeated clipRun calls and the
 * resulting list is compared whole. General regions come from rowsRegion, which drives the builder
 * row by row, and initFromRect combines two regions into a third.
 */
#include "engine/compositing/clip_region.h"

#include <utility>

#include "docview/engine/compositing/raster_fixture.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::RasterFixture;

// A run holds only its exclusive end; it starts where the previous run ended, or at the x the walk
// began with.
struct ClipRun {
  int32_t end;
  bool inside;
  bool operator==(const ClipRun& o) const { return end == o.end && inside == o.inside; }
};

std::vector<ClipRun> runsOfRow(ClipRegion& r, int32_t x, int32_t xEnd) {
  std::vector<ClipRun> out;
  // Each returned end becomes the next start, so the walk finishes only if clipRun advances past
  // x. An empty span gives an empty list.
  while (x < xEnd) {
    bool in;
    int32_t e = r.clipRun(x, xEnd, &in);
    out.push_back(ClipRun{e, in});
    x = e;
  }
  return out;
}

// Builds a general region over rect from one boundary list per row.
ClipRegion* rowsRegion(RasterContext& rc, const IntRect& rect,
                       const std::vector<std::vector<int32_t>>& rows) {
  ClipRegionBuilder b(&rc, &rc.arena(), rect);
  // An empty list still needs its beginRow, or later rows would move up by one.
  for (const auto& row : rows) {
    b.beginRow();
    for (int32_t x : row) b.addBoundary(x);
  }
  return b.finish();
}

TEST_F(RasterFixture, RectangularRegionRuns) {
  ClipRegion r(&rc, &rc.arena(), IntRect{10, 5, 20, 8});
  EXPECT_EQ(r.boundaryCount, 2u);
  r.setRow(4);
  EXPECT_EQ(runsOfRow(r, 0, 30), (std::vector<ClipRun>{{30, false}}));
  r.nextRow();
  EXPECT_EQ(runsOfRow(r, 0, 30), (std::vector<ClipRun>{{10, false}, {20, true}, {30, false}}));
  // Both ends lie within 10..20, so the run stops at the queried 15, not at the region's edge.
  EXPECT_EQ(runsOfRow(r, 12, 15), (std::vector<ClipRun>{{15, true}}));
  r.nextRow();
  r.nextRow();
  r.nextRow();  // row 8: below the region
  EXPECT_EQ(runsOfRow(r, 0, 30), (std::vector<ClipRun>{{30, false}}));

  // Zero width with a non-zero height: rows 5 to 7 must also come out wholly outside.
  ClipRegion empty(&rc, &rc.arena(), IntRect{10, 5, 10, 8});
  EXPECT_EQ(empty.rect.y1, 5);
  for (int32_t y = 0; y < 10; ++y) {
    empty.setRow(y);
    EXPECT_EQ(runsOfRow(empty, 0, 30), (std::vector<ClipRun>{{30, false}}));
  }
}

TEST_F(RasterFixture, GeneralRegionRunsAndBackwardRestart) {
  // Boundaries alternate between entering and leaving: {2, 5, 10, 30} is inside on [2, 5) and [10,
  // 30).
  ClipRegion* r = rowsRegion(rc, IntRect{0, 0, 40, 3},
                             {{2, 5, 10, 30}, {}, {0, 40}});
  r->setRow(0);
  EXPECT_EQ(runsOfRow(*r, 0, 40),
            (std::vector<ClipRun>{{2, false}, {5, true}, {10, false}, {30, true}, {40, false}}));
  // A run that starts before the previous one searches from the row's start.
  bool in;
  EXPECT_EQ(r->clipRun(3, 40, &in), 5);
  EXPECT_TRUE(in);
  EXPECT_EQ(r->clipRun(12, 40, &in), 30);
  EXPECT_TRUE(in);
  r->nextRow();  // a row without boundaries is wholly outside
  EXPECT_EQ(runsOfRow(*r, 0, 40), (std::vector<ClipRun>{{40, false}}));
  r->nextRow();
  EXPECT_EQ(runsOfRow(*r, 0, 40), (std::vector<ClipRun>{{40, true}}));
}

TEST_F(RasterFixture, BoundaryListSpansChunks) {
  ClipRegion r(&rc, &rc.arena(), IntRect{0, 0, 0, 0});
  // Distinct multiples of three tie every value to its index, so a slot lost or repeated between
  // chunks shows up.
  for (int32_t i = 0; i < 20; ++i) r.appendBoundary(i * 3);
  EXPECT_EQ(r.boundaryCount, 20u);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(r.boundaryAt(i), static_cast<int32_t>(i) * 3);
}

TEST_F(RasterFixture, IntersectionOfRegions) {
  ClipRegion a(&rc, &rc.arena(), IntRect{0, 0, 20, 10});
  ClipRegion b(&rc, &rc.arena(), IntRect{5, 2, 30, 12});
  ClipRegion* ab = ClipRegion::initFromRect(&rc, &rc.arena(), a, b);
  EXPECT_EQ(ab->isRect, 1);
  EXPECT_EQ(ab->rect.x0, 5);
  EXPECT_EQ(ab->rect.y1, 10);

  ClipRegion* g = rowsRegion(rc, IntRect{0, 0, 40, 2}, {{2, 8, 12, 30}, {15, 16}});
  ClipRegion window(&rc, &rc.arena(), IntRect{6, 0, 20, 5});
  // The window trims row 0 from [2, 8) and [12, 30) to [6, 8) and [12, 20); its bottom, 5, yields
  // to g's 2.
  ClipRegion* gw = ClipRegion::initFromRect(&rc, &rc.arena(), *g, window);
  EXPECT_EQ(gw->isRect, 0);
  EXPECT_EQ(gw->rect.x0, 6);
  EXPECT_EQ(gw->rect.x1, 20);
  EXPECT_EQ(gw->rect.y1, 2);
  gw->setRow(0);
  EXPECT_EQ(runsOfRow(*gw, 0, 40),
            (std::vector<ClipRun>{{6, false}, {8, true}, {12, false}, {20, true}, {40, false}}));
  gw->nextRow();
  EXPECT_EQ(runsOfRow(*gw, 0, 40), (std::vector<ClipRun>{{15, false}, {16, true}, {40, false}}));

  // Two general regions, and an empty one.
  ClipRegion* h = rowsRegion(rc, IntRect{0, 0, 40, 2}, {{0, 10}, {0, 40}});
  // In row 0, h covers [0, 10), so [2, 8) survives and [12, 30) disappears.
  ClipRegion* gh = ClipRegion::initFromRect(&rc, &rc.arena(), *g, *h);
  gh->setRow(0);
  EXPECT_EQ(runsOfRow(*gh, 0, 40), (std::vector<ClipRun>{{2, false}, {8, true}, {40, false}}));
  ClipRegion none(&rc, &rc.arena(), IntRect{0, 0, 0, 0});
  ClipRegion* gn = ClipRegion::initFromRect(&rc, &rc.arena(), *g, none);
  EXPECT_TRUE(gn->rect.isEmpty());
  gn->setRow(0);
  EXPECT_EQ(runsOfRow(*gn, 0, 40), (std::vector<ClipRun>{{40, false}}));
}

TEST_F(RasterFixture, RowTableSizeOverflowIsErrorSix) {
  EXPECT_EQ(rastertest::runtimeCode([&] {
              // The height is 2^32 - 1 rows, beyond int32_t, and the constructor alone must raise
              // the error, as no row is begun.
              ClipRegionBuilder b(&rc, &rc.arena(), IntRect{0, INT32_MIN, 1, INT32_MAX});
            }),
            6);
}

}  // namespace
}  // namespace raster
}  // namespace lumora
