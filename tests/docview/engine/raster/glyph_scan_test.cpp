// The mask-only glyph scan against the coverage node: the same box and
// bytes for odd outlines, the outlines it takes, and random paths.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/fonts/glyph_path.h"
#include "engine/raster/fine_coverage.h"
#include "engine/raster/glyph_mask.h"
#include "engine/raster/glyph_scan.h"

#include "docview/engine/compositing/raster_fixture.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::RasterFixture;

constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

struct Point {
  uint32_t kind;  // 0 move, 1 line, 2 curve point, 3 close
  double x, y;
};

bool sameRect(const IntRect& a, const IntRect& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Whether the scan takes the outline; either way its mask, when it writes
// one, and rasterizeGlyphPath's are the node's.
struct Compared {
  bool taken = false;
  bool written = false;
  bool same = true;
};

Compared compare(RasterContext& rc, const fonts::GlyphPath& path, const Matrix& t, const IntRect& clip) {
  Compared out;
  FineCoverageSource node(&rc, clip, t, path, nullptr, false);
  IntRect box = node.box;
  if (box.x0 >= box.x1 || box.y0 >= box.y1) box = IntRect{0, 0, 0, 0};
  std::vector<uint8_t> expected(static_cast<size_t>(box.x1 - box.x0) * static_cast<size_t>(box.y1 - box.y0));
  if (!expected.empty()) node.writeMask(expected.data());
  GlyphScan scan(&rc);
  out.taken = scan.build(path, t, clip, nullptr);
  if (out.taken) {
    out.same = sameRect(scan.box, box);
    std::vector<uint8_t> got(expected.size());
    out.written = out.same && scan.write(got.data());
    out.same = out.same && (!out.written || got == expected);
  }
  GlyphMask* mask = rasterizeGlyphPath(&rc.arena(), GlyphKey{1, 0}, path, t, clip);
  out.same = out.same && sameRect(mask->box, box) &&
             std::vector<uint8_t>(mask->bytes(), mask->bytes() + mask->pixelCount) == expected;
  return out;
}

fonts::GlyphPath* makePath(RasterContext& rc, const std::vector<Point>& points) {
  fonts::GlyphPath* p = rc.create<fonts::GlyphPath>(rc.app(), &rc.arena(), 16);
  for (const Point& q : points) p->addPoint(F(q.x), F(q.y), q.kind);
  return p;
}

TEST_F(RasterFixture, GlyphScanGivesTheNodesMasksForOddOutlines) {
  const IntRect near{-20, -20, 20, 20};
  const Matrix identity = Matrix::identity();
  const Matrix turned{0xDDB3, 0x8000, 0x8000, -0xDDB3, 0, 0};
  const Matrix skewed{0x10000, 0, 0x4000, 0x10000, 0, 0};
  struct Case {
    const char* name;
    std::vector<Point> points;
    Matrix matrix;
    IntRect clip;
    bool taken;  // the scan takes it (and writes the mask)
  };
  const Case cases[] = {
      {"square", {{0, 1, 1}, {1, 5, 1}, {1, 5, 4}, {1, 1, 4}, {3, 0, 0}}, identity, near, true},
      {"sliver", {{0, 0, 0.5}, {1, 9, 0.53125}, {1, 9, 0.5}, {3, 0, 0}}, identity, near, true},
      {"edges on sample rows and columns",
       {{0, 1.03125, 1.03125}, {1, 3.03125, 1.03125}, {1, 3.03125, 2.96875}, {1, 1.03125, 2.96875}, {3, 0, 0}},
       identity, near, true},
      {"bow tie", {{0, 0, 0.5}, {1, 4, 2.5}, {1, 4, 0.5}, {1, 0, 2.5}, {3, 0, 0}}, identity, near, true},
      {"overlapping squares",
       {{0, 0, 0}, {1, 3, 0}, {1, 3, 3}, {1, 0, 3}, {3, 0, 0}, {0, 1.5, 1.25}, {1, 4, 1.25}, {1, 4, 4.25},
        {1, 1.5, 4.25}, {3, 0, 0}},
       identity, near, true},
      {"squares side by side, drawn opposite ways",
       {{0, 0, 0}, {1, 2, 0}, {1, 2, 3}, {1, 0, 3}, {3, 0, 0}, {0, 3, 0}, {1, 3, 3}, {1, 5, 3}, {1, 5, 0}, {3, 0, 0}},
       identity, near, true},
      // Edges lying over one another in x within a pixel row: a slanted
      // bar (in order at every sub-row), and two bars whose slanted edges
      // cross with windings that alternate as their least crossings list
      // them (out of order below the crossing).
      {"slanted bar", {{0, 0, 0.1}, {1, 1, 0.1}, {1, 6, 0.9}, {1, 5, 0.9}, {3, 0, 0}}, identity, near, true},
      {"crossing edges",
       {{0, 0.75, 0.1}, {1, 5, 0.9}, {1, 7, 0.9}, {1, 7, 0.1}, {3, 0, 0}, {0, 1, 0.9}, {1, 5, 0.1}, {1, 6, 0.1},
        {1, 6, 0.9}, {3, 0, 0}},
       identity, near, true},
      {"hole", {{0, 0, 0}, {1, 4, 0}, {1, 4, 4}, {1, 0, 4}, {3, 0, 0}, {0, 1, 1.25}, {1, 1, 2.75}, {1, 3, 2.75},
                {1, 3, 1.25}, {3, 0, 0}},
       identity, near, true},
      {"curves, turned", {{0, 0, 0}, {2, 3, -1}, {2, 5, 2}, {2, 4, 4}, {2, 2, 6}, {2, -1, 4}, {2, 0, 0}, {3, 0, 0}},
       turned, near, true},
      // Within one sub-row, one line across its centre.
      {"tiny", {{0, 0.01, 0.01}, {1, 0.05, 0.01}, {1, 0.05, 0.05}, {3, 0, 0}}, identity, near, true},
      {"huge", {{0, -300, -300}, {2, 200, -400}, {2, 400, 300}, {2, 300, 300}, {1, -300, 300}, {3, 0, 0}}, identity,
       IntRect{-400, -400, 400, 400}, true},
      // A curve loop whose top is a line with both ends in one sub-row,
      // across its centre and drawn against the lines before it.
      {"flat line against its chain",
       {{0, 0.685211, -0.462799}, {2, 0.763885, 0.642075}, {2, -0.653748, 0.037155}, {2, -0.138489, -0.741852},
        {3, 0, 0}},
       turned, IntRect{-3, -5, 4, 2}, true},
      // An unclosed contour and a curve missing its end are closed.
      {"unclosed", {{0, 0, 0}, {1, 4, 0}, {1, 4, 3}}, identity, near, true},
      {"curve cut short", {{0, 0, 0}, {1, 4, 0}, {2, 4, 3}, {2, 2, 4}}, identity, near, true},
      // Under a skew, a curve of no length then a line: the join from the
      // last line's end (none yet) is filed with the line.
      {"curve of no length first, skewed",
       {{0, 5, 5}, {2, 5, 5}, {2, 5, 5}, {2, 5, 5}, {1, 8, 5}, {1, 8, 8}, {3, 0, 0}}, skewed, near, true},
      // A clip that cuts rows the outline reaches by less than a pixel, at
      // its top and bottom, through slanted lines and a curve.
      {"cut rows", {{0, 1, 0.4}, {1, 6, 1.7}, {2, 7, 3}, {2, 5, 4.6}, {2, 2, 4.8}, {3, 0, 0}}, identity,
       IntRect{0, 1, 9, 4}, true},
      // Closes carry no point: a contour away from the origin, under a
      // clip that leaves the origin out, is taken.
      {"closed away from the origin", {{0, 30, 30}, {1, 34, 30}, {1, 34, 34}, {3, 0, 0}}, identity,
       IntRect{25, 25, 40, 40}, true},
      // A curve point exactly on the clip box's bottom (the clip grown by
      // a pixel) lies within it.
      {"curve point on the clip box's edge",
       {{0, 0, 0}, {1, 4, 0}, {2, 4, 21}, {2, 0, 21}, {2, 0, 10}, {3, 0, 0}}, identity, near, true},
      // Clips cutting the outline's columns, and outlines past the clip
      // box, are the node's.
      {"cut columns", {{0, 0, 0}, {1, 4.3, 0.2}, {1, 4, 4}, {1, 0.2, 3.6}, {3, 0, 0}}, identity,
       IntRect{1, -10, 3, 10}, false},
      {"past the clip", {{0, -30, 0}, {1, 4, 0}, {1, 4, 4}, {3, 0, 0}}, identity, near, false},
      {"line first", {{1, 0, 0}, {1, 4, 0}, {1, 4, 4}, {3, 0, 0}}, identity, near, false},
      {"empty clip", {{0, 0, 0}, {1, 4, 0}, {1, 4, 4}, {3, 0, 0}}, identity, IntRect{0, 0, 0, 5}, false},
  };
  for (const Case& c : cases) {
    const Compared r = compare(rc, *makePath(rc, c.points), c.matrix, c.clip);
    EXPECT_TRUE(r.same) << c.name;
    EXPECT_EQ(r.taken && r.written, c.taken) << c.name;
  }
}

// Random paths (lines, curves, closes, moves; points on sample rows and
// columns; small to huge coordinates) under turned, skewed and mirrored
// matrices and cutting clips: the node's masks throughout, most of those
// within the clip taken by the scan.
TEST_F(RasterFixture, GlyphScanGivesTheNodesMasksForRandomPaths) {
  std::mt19937 rng(29);
  int taken = 0, written = 0;
  for (int i = 0; i < 1500; ++i) {
    MemoryContext scratch(rc.app(), 8192, 2048);
    RasterContext local(rc.app(), &scratch);
    // Every other path is held in segments of a few points.
    fonts::GlyphPath path(rc.app(), &scratch, (i & 1) != 0 ? 5 : 32);
    const int64_t spans[] = {1 << 16, 6 << 16, 24 << 16, 300 << 16, 3000 << 16};
    std::uniform_int_distribution<int64_t> coord(-spans[i % 5], spans[i % 5]);
    const int points = std::uniform_int_distribution<int>(1, 30)(rng);
    for (int p = 0; p < points; ++p) {
      const uint32_t pick = std::uniform_int_distribution<uint32_t>(0, 19)(rng);
      uint32_t kind = pick < 1 ? 0 : pick < 10 ? 1 : pick < 18 ? 2 : 3;
      if (p == 0) kind = 0;
      int64_t x = coord(rng), y = coord(rng);
      if ((rng() & 3) == 0) {  // on a sample row or column
        x = (x >> 12) * 4096;
        y = (y >> 12) * 4096 + ((rng() & 1) ? 0x800 : 0);
      }
      path.addPoint(static_cast<Fixed>(x), static_cast<Fixed>(y), kind);
    }
    const Matrix matrices[] = {Matrix::identity(), Matrix{0x10000, 0, 0x4000, -0x10000, 0x4000, 0x8000},
                               Matrix{0xDDB3, 0x8000, 0x8000, -0xDDB3, 0, 0},
                               Matrix{-0x10000, 0, 0, 0x10000, 0x1234, 0}, Matrix{0, 0x10000, 0x10000, 0, 0, 0x3000}};
    const IntRect clips[] = {{-200, -200, 200, 200}, {-3, -5, 4, 2}, {-4000, -4000, 4000, 4000}};
    const IntRect& clip = clips[(i / 5) % 3];
    const Compared r = compare(local, path, matrices[(i / 15) % 5], clip);
    ASSERT_TRUE(r.same) << "path " << i;
    taken += r.taken;
    written += r.written;
  }
  EXPECT_GT(taken, 300);
  EXPECT_GT(written, taken * 3 / 4);
}

}  // namespace
}  // namespace raster
}  // namespace lumora
