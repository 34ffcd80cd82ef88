#include <cmath>
#include <random>

#include "engine/raster/raster_target.h"
#include "engine/raster/sampled_coverage.h"
#include "engine/raster/stroke_coverage.h"

#include "docview/engine/raster/scan_fixture.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::Path;
using rastertest::pullShape;
using rastertest::RasterFixture;

const Matrix kIdentity = Matrix::identity();

PixelSource* makeSource(RasterContext& rc, bool exact, const PaintBox& box, Path& p,
                        int32_t rule = 0) {
  if (exact) {
    return rc.create<imaging::RasterTarget>(&rc, box, p.points.begin(), p.points.end(), kIdentity,
                                            rule);
  }
  return rc.create<SampledCoverageSource>(&rc, box, p.points.begin(), p.points.end(), kIdentity,
                                          rule, 0);
}

TEST_F(RasterFixture, RectanglesGiveFullRunsAndHalfEdges) {
  const PaintBox box{0, 0, 20, 20, 0, 20};
  for (bool exact : {false, true}) {
    Path whole(rc, {{0, 0, 10, 0, 10, 10, 0, 10}});
    auto rows = pullShape(rc, makeSource(rc, exact, box, whole), box, 20, 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(rows[y][x], x < 10 && y < 10 ? 255 : 0) << exact;
    Path half(rc, {{2.5, 2.5, 7.5, 2.5, 7.5, 7.5, 2.5, 7.5}});
    rows = pullShape(rc, makeSource(rc, exact, box, half), box, 20, 20);
    const int edgeByte = exact ? 127 : 128;  // 0x8000 truncated; count 8 x 16
    EXPECT_EQ(rows[2][4], edgeByte);
    EXPECT_EQ(rows[4][7], edgeByte);
    EXPECT_EQ(rows[2][2], 64);
    EXPECT_EQ(rows[4][4], 255);
    EXPECT_EQ(rows[1][4], 0);
  }
}

TEST_F(RasterFixture, FillRulesAndOverlappingSubpaths) {
  const PaintBox box{0, 0, 30, 30, 0, 30};
  for (bool exact : {false, true}) {
    // Two overlapping squares drawn the same way round.
    Path two(rc, {{2, 2, 20, 2, 20, 20, 2, 20}, {10, 10, 28, 10, 28, 28, 10, 28}});
    auto nonzero = pullShape(rc, makeSource(rc, exact, box, two, 0), box, 30, 30);
    auto evenOdd = pullShape(rc, makeSource(rc, exact, box, two, 1), box, 30, 30);
    EXPECT_EQ(nonzero[15][15], 255) << exact;
    EXPECT_EQ(evenOdd[15][15], 0) << exact;
    EXPECT_EQ(evenOdd[5][5], 255) << exact;
    // A pentagram covers its centre under non-zero only.
    Path star(rc, {{15, 1, 23.2, 26.3, 1.7, 10.7, 28.3, 10.7, 6.8, 26.3}});
    EXPECT_EQ(pullShape(rc, makeSource(rc, exact, box, star, 0), box, 30, 30)[15][15], 255);
    EXPECT_EQ(pullShape(rc, makeSource(rc, exact, box, star, 1), box, 30, 30)[15][15], 0);
  }
}

TEST_F(RasterFixture, EmptyAndDegeneratePaths) {
  const PaintBox box{0, 0, 10, 10, 0, 10};
  for (bool exact : {false, true}) {
    Path none(rc, {});
    PixelSource* s = makeSource(rc, exact, box, none);
    EXPECT_TRUE(s->box.isEmpty());
    Path outside(rc, {{20, 20, 30, 20, 30, 30}});
    auto rows = pullShape(rc, makeSource(rc, exact, box, outside), box, 10, 10);
    for (const auto& r : rows)
      for (int v : r) ASSERT_EQ(v, 0);
    // A line before any move is skipped.
    ArenaPathPointList lines(&app, &rc.arena(), 10);
    lines.appendPoint(0, 0, kPointLine);
    lines.appendPoint(0x50000, 0, kPointLine);
    lines.appendPoint(0x50000, 0x50000, kPointLine);
    PixelSource* l = exact ? static_cast<PixelSource*>(rc.create<imaging::RasterTarget>(
                                 &rc, box, lines.begin(), lines.end(), kIdentity, 0))
                           : rc.create<SampledCoverageSource>(&rc, box, lines.begin(),
                                                              lines.end(), kIdentity, 0, 0);
    rows = pullShape(rc, l, box, 10, 10);
    EXPECT_EQ(rows[1][4], 0);
  }
  // A single point: a box widened to at most one pixel.
  ArenaPathPointList point(&app, &rc.arena(), 10);
  point.appendPoint(0x38000, 0x38000, kPointMove);
  point.appendPoint(0x38000, 0x38000, kPointLine);
  SampledCoverageSource* p =
      rc.create<SampledCoverageSource>(&rc, box, point.begin(), point.end(), kIdentity, 0, 0);
  EXPECT_LE(p->box.x1 - p->box.x0, 1);
}

TEST_F(RasterFixture, SkippedRowsAndRepeatedPullsMatchStepping) {
  const PaintBox box{0, 0, 40, 120, 0, 40};
  Path tri(rc, {{3.3, 1.2, 37.7, 60.4, 5.1, 118.9}});
  for (bool exact : {false, true}) {
    PixelSource* s = makeSource(rc, exact, box, tri);
    auto stepped = pullShape(rc, s, box, 40, 120);
    EXPECT_EQ(pullShape(rc, s, box, 40, 120), stepped) << exact;  // the same graph again
    // Starting 50 rows down processes the rows passed over.
    const PaintBox lower{0, 50, 40, 120, 0, 40};
    auto skipped = pullShape(rc, makeSource(rc, exact, box, tri), lower, 40, 120);
    for (int y = 50; y < 120; ++y) ASSERT_EQ(skipped[y], stepped[y]) << exact << " row " << y;
  }
}

// A pull releases what it allocates; a source whose rows hold many runs is
// pulled, then another source, then the first again.
TEST_F(RasterFixture, RepeatedPullsOfRowsWithManyRuns) {
  const PaintBox box{0, 0, 64, 10, 0, 64};
  std::vector<std::vector<double>> teeth;
  for (int i = 0; i < 60; ++i) {
    const double x0 = i + 0.25, x1 = i + 0.75;
    teeth.push_back({x0, 1, x1, 1, x1, 9, x0, 9});
  }
  Path comb(rc, teeth);
  Path other(rc, {{0.5, 0.5, 63.5, 2.5, 1.5, 9.5}});
  for (bool exact : {false, true}) {
    PixelSource* s = makeSource(rc, exact, box, comb);
    const auto first = pullShape(rc, s, box, 64, 10);
    pullShape(rc, makeSource(rc, exact, box, other), box, 64, 10);
    EXPECT_EQ(pullShape(rc, s, box, 64, 10), first) << exact;
    for (int x = 0; x < 60; ++x) ASSERT_EQ(first[5][x], exact ? 127 : 128) << exact << " " << x;
  }
}

// A 4 x 4 row whose span edges lie apart is built edge by edge; in a
// narrower box, where edges reach past its sides or the box cuts them, the
// same row is built through per-pixel sums. Both give the same pixels, for
// steep and shallow edges, narrow spans inside one pixel and edges meeting.
TEST_F(RasterFixture, SampledRowsAgreeInNarrowerBoxes) {
  const PaintBox box{0, 0, 60, 60, 0, 60};
  std::vector<double> star, polygon;
  for (int i = 0; i < 5; ++i) {
    star.push_back(30.3 + 28 * std::sin(4 * M_PI * i / 5));
    star.push_back(30.1 - 28 * std::cos(4 * M_PI * i / 5));
  }
  for (int i = 0; i < 40; ++i) {
    polygon.push_back(29.63 + 25.3 * std::cos(2 * M_PI * i / 40));
    polygon.push_back(30.37 + 25.3 * std::sin(2 * M_PI * i / 40));
  }
  const std::vector<std::vector<std::vector<double>>> shapes = {
      {star},
      {polygon},
      {{1.1, 30.2, 58.7, 27.9, 58.9, 31.4}},                  // shallow edges
      {{29.6, 1, 30.3, 58, 29.9, 58.5}},                     // a spike inside one column
      {{5.5, 5, 20.25, 5, 20.25, 55, 5.5, 55}, {20.25, 5, 40.75, 55, 20.25, 55}},  // edges meeting
  };
  const int32_t sides[][2] = {{7, 53}, {30, 31}, {12, 44}, {0, 29}, {21, 60}};
  for (const auto& polys : shapes) {
    Path shape(rc, polys);
    for (int32_t rule : {0, 1}) {
      const auto full = pullShape(rc, makeSource(rc, false, box, shape, rule), box, 60, 60);
      // A row pulled on its own steps its edges from their tops, not from
      // the row above.
      for (int y = 0; y < 60; y += 7) {
        const PaintBox one{0, y, 60, y + 1, 0, 60};
        const auto row = pullShape(rc, makeSource(rc, false, one, shape, rule), one, 60, 60);
        ASSERT_EQ(row[y], full[y]) << polys[0][0] << " rule " << rule << " row " << y;
      }
      for (const auto& side : sides) {
        const PaintBox narrow{side[0], 0, side[1], 60, side[0], side[1]};
        const auto part = pullShape(rc, makeSource(rc, false, narrow, shape, rule), narrow, 60, 60);
        for (int y = 0; y < 60; ++y) {
          for (int x = side[0]; x < side[1]; ++x) {
            ASSERT_EQ(part[y][x], full[y][x]) << polys[0][0] << " rule " << rule << " box "
                                              << side[0] << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// Rows stepped downwards are built at once, edges that end inside a row
// continued by the next edge of their chain; rows taken bottom to top start
// every row afresh and build it sub-row by sub-row. Both give the same
// counts, for chains of short edges, chains that turn in x and crossing
// chains.
TEST_F(RasterFixture, SampledRowsAtOnceMatchSubrowBuilding) {
  std::vector<double> polygon, zigzag, loops;
  for (int i = 0; i < 90; ++i) {
    polygon.push_back(30.2 + 27.7 * std::cos(2 * M_PI * i / 90));
    polygon.push_back(29.9 + 27.3 * std::sin(2 * M_PI * i / 90));
  }
  for (int i = 0; i <= 40; ++i) {  // right side turning in x at every vertex, then back
    zigzag.push_back(40 + (i % 2 == 0 ? 0.0 : 3.7) + (i % 3) * 0.6);
    zigzag.push_back(1 + i * 1.43);
  }
  for (int i = 40; i >= 0; --i) {
    zigzag.push_back(12 - (i % 2 == 0 ? 0.0 : 1.3) - (i % 5) * 0.45);
    zigzag.push_back(1.2 + i * 1.41);
  }
  for (int i = 0; i < 120; ++i) {
    const double t = 2 * M_PI * 3 * i / 120;
    loops.push_back(30 + 3 * (2 * std::cos(t) + 5 * std::cos(2.0 / 3.0 * t)));
    loops.push_back(30 + 3 * (2 * std::sin(t) - 5 * std::sin(2.0 / 3.0 * t)));
  }
  // A star of long edges that cross one another inside rows, and the same
  // star cut by the right end of the coordinate range (8192 pixels).
  std::vector<double> star, farStar;
  for (int i = 0; i < 11; ++i) {
    const double a = 2 * M_PI * 4 * i / 11 + 0.3;
    star.push_back(30.1 + 29 * std::cos(a));
    star.push_back(29.8 + 29 * std::sin(a));
    farStar.push_back(8175.1 + 29 * std::cos(a) + (i % 3 == 0 ? 1.9 : 0.0));
    farStar.push_back(29.8 + 29 * std::sin(a));
  }
  const PaintBox nearBox{0, 0, 60, 60, 0, 60};
  const PaintBox farBox{8132, 0, 8192, 60, 8132, 8192};
  for (const auto* shape : {&polygon, &zigzag, &loops, &star, &farStar}) {
    Path p(rc, {*shape});
    const PaintBox& box = shape == &farStar ? farBox : nearBox;
    for (int32_t rule : {0, 1}) {
      SampledCoverageSource* s =
          rc.create<SampledCoverageSource>(&rc, box, p.points.begin(), p.points.end(), kIdentity, rule, 0);
      std::vector<std::vector<int32_t>> down(60), up(60);
      int32_t covered = 0;
      for (int32_t y = 0; y < 60; ++y) {
        s->setRow(y);
        for (int32_t x = box.x0; x < box.x1; ++x) down[y].push_back(s->countAt(x));
        for (int32_t c : down[y]) covered += c;
      }
      for (int32_t y = 59; y >= 0; --y) {
        s->setRow(y);
        for (int32_t x = box.x0; x < box.x1; ++x) up[y].push_back(s->countAt(x));
      }
      EXPECT_GT(covered, 0) << shape->size();
      for (int32_t y = 0; y < 60; ++y) ASSERT_EQ(down[y], up[y]) << shape->size() << " rule " << rule << " row " << y;
    }
  }
}

// Many edges taking their places far from where they come in (teeth of a
// comb in scattered order, all starting in one row, the later ones a little
// higher; the rows taken bottom to top and top to bottom): each tooth
// covers half of each of its two pixels under both rules.
TEST_F(RasterFixture, SampledRowsSortEdgesFarOutOfOrder) {
  std::vector<std::vector<double>> teeth;
  for (int k = 0; k < 150; ++k) {
    const int i = (k * 67) % 150;
    const double x0 = 2 * i + 0.5, x1 = 2 * i + 1.5, top = 5.0 + 0.001 * (149 - k);
    teeth.push_back({x0, top, x1, top, x1, 50.0, x0, 50.0});
  }
  Path p(rc, teeth);
  const PaintBox box{0, 0, 300, 60, 0, 300};
  for (int32_t rule : {0, 1}) {
    SampledCoverageSource* s =
        rc.create<SampledCoverageSource>(&rc, box, p.points.begin(), p.points.end(), kIdentity, rule, 0);
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t k = 0; k < 60; ++k) {
        const int32_t y = pass == 0 ? 59 - k : k;
        s->setRow(y);
        if (y == 5) continue;  // the tops lie in row 5
        for (int32_t x = 0; x < 300; ++x) {
          ASSERT_EQ(s->countAt(x), y > 5 && y < 50 ? 8 : 0) << x << "," << y << " rule " << rule;
        }
      }
    }
  }
}

// Exact-area rows that no edge starts or ends in are written straight from
// the spans of their edges in x order, unless two spans share a column: a
// sliver right of the box, whose two edges lie in one column over every
// row, sends every row through the column sums of the bands instead. It
// lies outside the box and outside the shapes, so the pixels must not
// change: for stars under both rules, polygonal circles, rectangles at .5,
// slivers, overlapping subpaths whose spans share columns, and a box that
// cuts the shapes.
TEST_F(RasterFixture, OrderedRowsMatchBandedRows) {
  std::vector<std::vector<std::vector<double>>> shapes;
  shapes.push_back({{30, 2, 46.4, 52.6, 3.4, 21.4, 56.6, 21.4, 13.6, 52.6}});
  std::vector<double> circle;
  for (int i = 0; i < 64; ++i) {
    circle.push_back(30.3 + 26.1 * std::cos(i * M_PI / 32));
    circle.push_back(29.8 + 26.1 * std::sin(i * M_PI / 32));
  }
  shapes.push_back({circle});
  // Flat ellipses: rows with several chord ends on each side, up to more
  // than a chained row takes.
  for (double ry : {5.3, 17.9}) {
    std::vector<double> ellipse;
    for (int i = 0; i < 90; ++i) {
      ellipse.push_back(30.2 + 27.1 * std::cos(i * M_PI / 45));
      ellipse.push_back(30.4 + ry * std::sin(i * M_PI / 45));
    }
    shapes.push_back({ellipse});
  }
  // Diamonds meeting at a point inside a row, and one drawn the other way
  // round over them.
  shapes.push_back({{10.1, 30.5, 20.2, 20.1, 30.4, 30.5, 20.2, 40.9},
                    {30.4, 30.5, 40.3, 20.1, 50.6, 30.5, 40.3, 40.9},
                    {30.4, 30.5, 40.3, 40.9, 44.6, 30.5, 40.3, 26.1}});
  shapes.push_back({{10.5, 5.5, 40.5, 5.5, 40.5, 50.5, 10.5, 50.5}, {20.25, 9, 58, 9, 58, 30.5, 20.25, 30.5}});
  // Bow-ties whose edges cross on a row boundary (equal x at a row's top
  // after rows in one order) and inside a row.
  shapes.push_back({{10, 10, 50, 50, 50, 10, 10, 50}, {15.3, 2.2, 55.1, 57.6, 55.1, 2.2, 15.3, 57.6}});
  shapes.push_back({{2, 3, 57.9, 40.2, 57.6, 40.9}, {5.2, 58, 6.1, 1.5, 6.4, 58}});
  std::mt19937 rng(25);
  std::uniform_real_distribution<double> at(-4, 64);
  std::vector<double> random;
  for (int i = 0; i < 12; ++i) random.push_back(at(rng));
  shapes.push_back({random});
  const std::vector<double> sliver{70.2, -1, 70.6, -1, 70.6, 61, 70.2, 61};
  for (const PaintBox& box : {PaintBox{0, 0, 60, 60, 0, 60}, PaintBox{4, 3, 51, 57, 4, 51}}) {
    for (const auto& shape : shapes) {
      for (int32_t rule : {0, 1}) {
        Path plain(rc, shape);
        const auto direct = pullShape(rc, makeSource(rc, true, box, plain, rule), box, 60, 60);
        auto withSliver = shape;
        withSliver.push_back(sliver);
        Path banded(rc, withSliver);
        EXPECT_EQ(pullShape(rc, makeSource(rc, true, box, banded, rule), box, 60, 60), direct)
            << "shape " << (&shape - &shapes[0]) << " rule " << rule << " box " << box.x0;
      }
    }
  }
}

TEST_F(RasterFixture, PerRowClipRegionsWriteOnlyInside) {
  const PaintBox box{0, 0, 40, 30, 0, 40};
  Path shape(rc, {{1.5, 2.25, 38.5, 5.75, 30.2, 28.6, 4.4, 20.1}});
  ClipRegionBuilder b(&rc, &rc.arena(), IntRect{0, 3, 40, 27});
  std::vector<std::pair<int, int>> spans;
  for (int y = 3; y < 27; ++y) {
    b.beginRow();
    const int a = (y * 7) % 20, e = a + 5 + y % 13;
    b.addBoundary(a);
    b.addBoundary(e);
    spans.push_back({a, e});
  }
  ClipRegion* clip = b.finish();
  for (bool exact : {false, true}) {
    auto full = pullShape(rc, makeSource(rc, exact, box, shape), box, 40, 30);
    auto clipped = pullShape(rc, makeSource(rc, exact, box, shape), box, 40, 30, clip);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        const bool in = y >= 3 && y < 27 && x >= spans[y - 3].first && x < spans[y - 3].second;
        ASSERT_EQ(clipped[y][x], in ? full[y][x] : 0) << exact << " " << x << "," << y;
      }
    }
  }
}

TEST_F(RasterFixture, CrossingEdgesYieldAndStop) {
  // Many mutually crossing edges: the work budget runs out inside the
  // crossing search and a termination request unwinds the pull.
  std::vector<double> zigzag;
  for (int i = 0; i < 400; ++i) {
    zigzag.push_back(i % 2 == 0 ? 1.0 : 99.0);
    zigzag.push_back(1.0 + i * 0.2);
  }
  const PaintBox box{0, 0, 100, 100, 0, 100};
  for (bool exact : {false, true}) {
    Path p(rc, {zigzag});
    PixelSource* s = makeSource(rc, exact, box, p);
    lock.record()->terminate = 1;
    // The exact-area pull stops in its first row's second band, after the
    // first band's spans were added.
    app.yieldCountdown = exact ? 1500 : 1;
    bool stopped = false;
    try {
      pullShape(rc, s, box, 100, 100);
    } catch (const ThreadTerminationException&) {
      stopped = true;
    }
    lock.record()->terminate = 0;
    EXPECT_TRUE(stopped) << exact;
    // Pulled again, the stopped source leaves nothing of the row it was
    // stopped in.
    Path q(rc, {zigzag});
    EXPECT_EQ(pullShape(rc, s, box, 100, 100), pullShape(rc, makeSource(rc, exact, box, q), box, 100, 100))
        << exact;
  }
}

// Thin slanted quads from y = -1 to y = rows + 1 whose ends lie in [x0, x1],
// all drawn the same way round (or all the other way).
std::vector<std::vector<double>> needles(int count, double x0, double x1, int rows,
                                         bool backward) {
  std::mt19937 random(25);
  std::uniform_real_distribution<double> at(x0, x1 - 0.3);
  std::vector<std::vector<double>> polys;
  for (int i = 0; i < count; ++i) {
    const double a = at(random), b = at(random), top = -1, bottom = rows + 1;
    if (backward) {
      polys.push_back({a, top, b, bottom, b + 0.3, bottom, a + 0.3, top});
    } else {
      polys.push_back({a, top, a + 0.3, top, b + 0.3, bottom, b, bottom});
    }
  }
  return polys;
}

// The stored byte of a pixel covering the fraction cx of its width and cy of
// its height.
int coverageByte(double cx, double cy) {
  const int v = static_cast<int>(cx * cy * 65536 + 0.5);
  return (v > 0x7fff ? v - 1 : v) >> 8;
}

TEST_F(RasterFixture, DenselyCrossingRowsKeepTheFillRule) {
  // 400 needles cross each other thousands of times in every row. Drawn
  // forward and backward (non-zero) or twice (even-odd) they cancel, and a
  // rectangle with fractional sides keeps its exact coverage; inside a
  // rectangle drawn the same way round they only raise the winding.
  const PaintBox box{0, 0, 100, 12, 0, 100};
  std::vector<std::vector<double>> cancel = needles(400, 0, 100, 12, false);
  for (const auto& p : needles(400, 0, 100, 12, true)) cancel.push_back(p);
  std::vector<std::vector<double>> twice = needles(400, 0, 100, 12, false);
  for (const auto& p : needles(400, 0, 100, 12, false)) twice.push_back(p);
  const std::vector<double> rect{10.5, 2.25, 80, 2.25, 80, 9.75, 10.5, 9.75};
  cancel.push_back(rect);
  twice.push_back(rect);
  for (int rule : {0, 1}) {
    Path p(rc, rule == 0 ? cancel : twice);
    auto rows = pullShape(rc, makeSource(rc, true, box, p, rule), box, 100, 12);
    for (int y = 0; y < 12; ++y) {
      const double cy = std::max(0.0, std::min(y + 1.0, 9.75) - std::max(y + 0.0, 2.25));
      for (int x = 0; x < 100; ++x) {
        const double cx = std::max(0.0, std::min(x + 1.0, 80.0) - std::max(x + 0.0, 10.5));
        ASSERT_EQ(rows[y][x], coverageByte(cx, cy)) << rule << " " << x << "," << y;
      }
    }
  }
  std::vector<std::vector<double>> inside = needles(400, 20, 70, 12, false);
  inside.push_back({10.5, -2, 80, -2, 80, 14, 10.5, 14});
  Path p(rc, inside);
  auto rows = pullShape(rc, makeSource(rc, true, box, p), box, 100, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(rows[y][x], x == 10 ? 127 : (x > 10 && x < 80 ? 255 : 0)) << x << "," << y;
}

TEST_F(RasterFixture, DegenerateStrokeOutlineFillsInBoundedWork) {
  // A stroke under a matrix that maps everything onto one line: its outline
  // has no area, and its edges, nearly on top of each other, cross tens of
  // thousands of times per row. The fill spends a bounded share of the work
  // budget (it took minutes before such rows were sampled).
  ArenaPathPointList path(&app, &rc.arena(), 16);
  const int32_t points[][3] = {{0x39140000, 0x3c0000, kPointMove},
                               {0x140000, 0, kPointCurve},     {0x640000, 0, kPointCurve},
                               {0x640000, 0x3c0000, kPointCurve}, {0x640000, 0x25780000, kPointCurve},
                               {0x140000, 0x780000, kPointCurve}, {0x140000, 0x3c0000, kPointCurve},
                               {0x20, 0x100, kPointLine}};
  for (const auto& q : points) path.appendPoint(q[0], q[1], q[2]);
  LineParams line;
  line.lineWidth = 12 << 16;
  line.miterLimit = 0;
  const Matrix singular{0, 0, static_cast<Fixed>(0xff000002u), 0x13333, 20 << 16, 10 << 16};
  const IntRect clip{0, 0, 127, 127};
  ArenaPathPointList outline(&app, &rc.arena(), 64);
  strokeOutline(&rc, path.begin(), path.end(), line, singular, &clip, &outline);
  ASSERT_GT(outline.size(), 1000u);
  const PaintBox box{0, 0, 127, 127, 0, 127};
  PixelSource* fill = rc.create<imaging::RasterTarget>(&rc, box, outline.begin(), outline.end(),
                                                       kIdentity, 0);
  lock.record()->terminate = 1;
  app.yieldCountdown = 100000000;  // a termination request stops the pull past this
  std::vector<std::vector<int>> rows;
  EXPECT_NO_THROW(rows = pullShape(rc, fill, box, 127, 127));
  lock.record()->terminate = 0;
  for (const auto& r : rows)
    for (int v : r) ASSERT_EQ(v, 0);
}

TEST_F(RasterFixture, GlyphImagesAndClippedRanges) {
  // A glyph image filled from a coverage source holds the pulled bytes.
  const PaintBox box{2, 3, 14, 11, 2, 14};
  Path p(rc, {{2.5, 3.25, 13.75, 5.5, 9.1, 10.9}});
  auto pulled = pullShape(rc, makeSource(rc, false, box, p), box, 16, 12);
  std::vector<uint8_t> glyph(12 * 8, 7);
  writeGlyphCoverage(box.rect(), glyph.data(), makeSource(rc, false, box, p));
  for (int y = 3; y < 11; ++y)
    for (int x = 2; x < 14; ++x) ASSERT_EQ(glyph[(y - 3) * 12 + (x - 2)], pulled[y][x]) << x << "," << y;

  ClippedRangeSource* range = rc.create<ClippedRangeSource>(&rc, true, 10, 20);
  EXPECT_EQ(range->prepareRun(5, 30), 10);
  EXPECT_EQ(range->activePlaneSet, 0);
  EXPECT_EQ(range->prepareRun(12, 30), 20);
  EXPECT_EQ(range->activePlaneSet, 1);
  EXPECT_EQ(range->prepareRun(20, 30), 30);
  ClippedRangeSource* off = rc.create<ClippedRangeSource>(&rc, false, 10, 20);
  EXPECT_EQ(off->prepareRun(12, 30), 30);
  EXPECT_EQ(off->activePlaneSet, 0);
}

TEST(CrossingOrder, ByYThenTopCrossingsLast) {
  CrossingEvent a{0, 1, 5, {0, 0}, 5};
  CrossingEvent b{2, 3, 5, {0, 0}, 1};
  CrossingEvent c{2, 3, 4, {0, 0}, 5};
  EXPECT_GT(compareCrossings(&a, &b, nullptr), 0);  // equal y: kind 5 after
  EXPECT_LT(compareCrossings(&b, &a, nullptr), 0);
  EXPECT_EQ(compareCrossings(&a, &a, nullptr), 0);
  EXPECT_LT(compareCrossings(&c, &b, nullptr), 0);
}

}  // namespace
}  // namespace raster
}  // namespace lumora

