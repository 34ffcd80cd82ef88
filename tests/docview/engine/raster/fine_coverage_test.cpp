// The 16 x 16 glyph coverage node: chains filed by starting sub-row, counts
// of 0 to 256 per pixel, and the outlines that give an empty node.
#include <gtest/gtest.h>

#include <vector>

#include "engine/fonts/glyph_path.h"
#include "engine/raster/fine_coverage.h"
#include "engine/raster/sampled_coverage.h"

#include "docview/engine/compositing/raster_fixture.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::RasterFixture;

constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

// A glyph path of (kind, x, y) steps; kind 0 move, 1 line, 3 close.
struct Steps {
  struct Step {
    uint32_t kind;
    double x, y;
  };
  std::vector<Step> steps;
};

fonts::GlyphPath* makePath(RasterContext& rc, const Steps& s) {
  fonts::GlyphPath* p = rc.create<fonts::GlyphPath>(rc.app(), &rc.arena(), 10);
  for (const Steps::Step& st : s.steps) p->addPoint(F(st.x), F(st.y), st.kind);
  return p;
}

std::vector<int> countsOfRow(FineCoverageSource& n, int32_t y, int32_t x0, int32_t x1) {
  n.setRow(y);
  std::vector<int> out;
  for (int32_t x = x0; x < x1; ++x) out.push_back(n.countAt(x));
  return out;
}

TEST_F(RasterFixture, FineCoverageCountsSixteenthsOfEachPixel) {
  // 0.25 .. 2.75 across, 0.5 .. 1.0 down: 8 of the 16 sub-rows of row 0.
  const Steps rect{{{0, 0.25, 0.5}, {1, 2.75, 0.5}, {1, 2.75, 1.0}, {1, 0.25, 1.0}, {3, 0, 0}}};
  FineCoverageSource n(&rc, IntRect{-10, -10, 10, 10}, Matrix::identity(), *makePath(rc, rect));
  EXPECT_EQ(n.box.x0, 0);
  EXPECT_EQ(n.box.x1, 3);
  EXPECT_EQ(n.box.y0, 0);
  EXPECT_EQ(n.box.y1, 1);
  EXPECT_EQ(countsOfRow(n, 0, 0, 3), (std::vector<int>{12 * 8, 16 * 8, 12 * 8}));
  // A full square pixel reads the full plane, partial ones the row bytes.
  const Steps square{{{0, 1, 1}, {1, 3, 1}, {1, 3, 2}, {1, 1, 2}, {3, 0, 0}}};
  FineCoverageSource s(&rc, IntRect{-10, -10, 10, 10}, Matrix{0x10000, 0, 0, 0x10000, 0x8000, 0},
                       *makePath(rc, square));
  std::vector<uint8_t> bytes(static_cast<size_t>((s.box.x1 - s.box.x0) * (s.box.y1 - s.box.y0)));
  writeGlyphCoverage(s.box, bytes.data(), &s);
  EXPECT_EQ(s.box.x0, 1);
  EXPECT_EQ(s.box.x1, 4);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{128, 255, 128}));
  s.setRow(1);
  EXPECT_EQ(s.prepareRun(1, 4), 2);
  EXPECT_EQ(s.activePlaneSet, 2);
  EXPECT_EQ(s.prepareRun(2, 4), 3);
  EXPECT_EQ(s.activePlaneSet, 1);
  s.setRow(5);
  EXPECT_EQ(s.prepareRun(0, 9), 9);
  EXPECT_EQ(s.activePlaneSet, 0);
}

TEST_F(RasterFixture, FineCoverageOfOddOutlines) {
  const IntRect clip{-10, -10, 10, 10};
  // A path whose first point is a line is empty.
  const Steps lineFirst{{{1, 0, 0}, {1, 4, 0}, {1, 4, 4}, {3, 0, 0}}};
  EXPECT_TRUE(FineCoverageSource(&rc, clip, Matrix::identity(), *makePath(rc, lineFirst)).box.isEmpty());
  // Move, two lines, close, line: the line starts a second contour at the
  // move point, which the next lines close into a second triangle.
  const Steps reopened{{{0, 0, 0}, {1, 2, 0}, {1, 2, 2}, {3, 0, 0}, {1, 0, 2}, {1, -2, 2}}};
  FineCoverageSource r(&rc, clip, Matrix::identity(), *makePath(rc, reopened));
  EXPECT_EQ(r.box.x0, -2);
  EXPECT_EQ(r.box.x1, 2);
  EXPECT_GT(r.countAt(-1) + countsOfRow(r, 1, -2, -1)[0], 0);
  // A zero-height outline on a sub-row boundary keeps a row range (its
  // box is widened around the boundary) and covers nothing.
  const Steps flat{{{0, 0, 1}, {1, 3, 1}, {3, 0, 0}}};
  FineCoverageSource f(&rc, clip, Matrix::identity(), *makePath(rc, flat));
  EXPECT_GE(f.chainTable().rowCount, 1);
  EXPECT_EQ(countsOfRow(f, 0, 0, 3), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(countsOfRow(f, 1, 0, 3), (std::vector<int>{0, 0, 0}));
  // More than 2047 pixels from the origin: empty.
  const Steps far{{{0, 0, 2050}, {1, 2, 2050}, {1, 2, 2052}, {3, 0, 0}}};
  EXPECT_TRUE(FineCoverageSource(&rc, IntRect{-10, 2040, 10, 2060}, Matrix::identity(), *makePath(rc, far))
                  .box.isEmpty());
  // An outline outside the clip, and an empty clip.
  const Steps square{{{0, 20, 20}, {1, 22, 20}, {1, 22, 22}, {1, 20, 22}, {3, 0, 0}}};
  EXPECT_TRUE(FineCoverageSource(&rc, clip, Matrix::identity(), *makePath(rc, square)).box.isEmpty());
  EXPECT_TRUE(FineCoverageSource(&rc, IntRect{0, 0, 0, 5}, Matrix::identity(), *makePath(rc, square)).box.isEmpty());
}

// A contour covers the same pixels from whichever vertex it starts, either
// way round; starting with two flat edges once lost the chain below them.
TEST_F(RasterFixture, FineCoverageOfAContourFromEveryStart) {
  // A 4 x 4 square at (2, 0) without its top-left quarter, with a vertex
  // in the middle of its inner flat edge.
  const double v[][2] = {{4, 2}, {3, 2}, {2, 2}, {2, 4}, {6, 4}, {6, 0}, {4, 0}};
  const int n = 7;
  const std::vector<int> upper{0, 0, 0, 0, 256, 256, 0, 0};
  const std::vector<int> lower{0, 0, 256, 256, 256, 256, 0, 0};
  for (int first = 0; first < n; ++first)
    for (int way : {1, n - 1}) {
      Steps s;
      for (int k = 0; k < n; ++k) {
        const double* p = v[(first + way * k) % n];
        s.steps.push_back({k == 0 ? 0u : 1u, p[0], p[1]});
      }
      s.steps.push_back({3, 0, 0});
      FineCoverageSource c(&rc, IntRect{-10, -10, 10, 10}, Matrix::identity(), *makePath(rc, s));
      for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(countsOfRow(c, y, 0, 8), y < 2 ? upper : lower)
            << "from vertex " << first << (way == 1 ? " forwards" : " backwards") << ", row " << y;
    }
}

TEST_F(RasterFixture, FineCoverageBucketsChainsByStartingSubrowInXOrder) {
  // Three squares side by side starting on the same sub-row, drawn right to
  // left, and one starting lower: the first bucket lists its chains by x.
  const Steps boxes{{{0, 6, 0}, {1, 7, 0}, {1, 7, 1}, {1, 6, 1}, {3, 0, 0},
                     {0, 3, 0}, {1, 4, 0}, {1, 4, 1}, {1, 3, 1}, {3, 0, 0},
                     {0, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}, {3, 0, 0},
                     {0, 0, 0.5}, {1, 1, 0.5}, {1, 1, 2}, {1, 0, 2}, {3, 0, 0}}};
  FineCoverageSource n(&rc, IntRect{-10, -10, 10, 10}, Matrix::identity(), *makePath(rc, boxes));
  const FineCoverageSource::ChainTable& t = n.chainTable();
  EXPECT_EQ(t.firstRow, 0);
  std::vector<Fixed> xs;
  for (ChainEdge* e = t.buckets[0]; e != nullptr; e = e->listLink) xs.push_back(e->rowXMin);
  ASSERT_EQ(xs.size(), 6u);
  for (size_t i = 1; i < xs.size(); ++i) EXPECT_LE(xs[i - 1], xs[i]);
  EXPECT_NE(t.buckets[8], nullptr);  // the lower square's chains
  // Overlapping squares count once (non-zero winding).
  EXPECT_EQ(countsOfRow(n, 0, 0, 1)[0], 256);
  EXPECT_EQ(countsOfRow(n, 1, 0, 1)[0], 256);
}

}  // namespace
}  // namespace raster
}  // namespace lumora
