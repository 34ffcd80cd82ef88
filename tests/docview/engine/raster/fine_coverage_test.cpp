// The 16 x 16 glyph coverage node: chains filed by starting sub-row, counts
// of 0 to 256 per pixel, and the outlines that give an empty node.
#include <gtest/gtest.h>

#include <cmath>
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
  // The node's own mask writer gives the same bytes.
  std::vector<uint8_t> direct(bytes.size(), 7);
  s.writeMask(direct.data());
  EXPECT_EQ(direct, bytes);
  // So does a node made without row planes (as glyph masks are).
  FineCoverageSource bare(&rc, IntRect{-10, -10, 10, 10}, Matrix{0x10000, 0, 0, 0x10000, 0x8000, 0},
                          *makePath(rc, square), nullptr, false);
  EXPECT_EQ(bare.planeSetCount, 0);
  std::vector<uint8_t> bareBytes(bytes.size(), 7);
  bare.writeMask(bareBytes.data());
  EXPECT_EQ(bareBytes, bytes);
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

// Counts against sampling by non-zero winding: sample (c + 1/2, k + 1/2) of
// a pixel's sixteenths is inside when the edges crossing the centre of its
// sub-row left of it (crossings rounded to the nearest sixteenth, halves
// up) wind other than zero. Every edge rises by a power-of-two number of
// sixteenths, so the crossings are exact. The outlines cross themselves
// inside a pixel row, overlap, start a chain inside a row, and reach over
// 2,000 pixels; rows are read top down, then bottom up.
TEST_F(RasterFixture, FineCoverageMatchesNonZeroSampling) {
  struct Outline {
    const char* name;
    std::vector<std::vector<std::pair<double, double>>> contours;
    IntRect clip;
  };
  const IntRect near{-10, -10, 10, 10};
  const Outline outlines[] = {
      {"bow tie", {{{0, 0.5}, {4, 2.5}, {4, 0.5}, {0, 2.5}}}, near},
      // Steep edges crossing inside a row, their crossings a few sixteenths
      // apart: the row's order changes although their extents barely overlap.
      {"steep bow tie", {{{0, 0.5}, {0.5, 4.5}, {0, 4.5}, {0.5, 0.5}}}, near},
      {"overlapping squares",
       {{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {{1.5, 1.25}, {4, 1.25}, {4, 4.25}, {1.5, 4.25}}}, near},
      {"notch", {{{0, 0.5}, {0, 3.5}, {4, 3.5}, {4, 0.5}, {3, 0.5}, {2, 1.5}, {1, 0.5}}}, near},
      {"opposite windings", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}, near},
      // Inner squares starting and ending inside rows: a hole (windings 1,
      // -1, 1, -1 where it is crossed), one wound the same way (2 inside),
      // and one against a side of the outer square (crossings equal there).
      {"hole inside rows", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1.25}, {1, 2.75}, {3, 2.75}, {3, 1.25}}}, near},
      {"same way inside rows", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1.25}, {3, 1.25}, {3, 2.75}, {1, 2.75}}}, near},
      {"abutting inside rows", {{{0, 0}, {2, 0}, {2, 4}, {0, 4}}, {{2, 1.25}, {3, 1.25}, {3, 2.75}, {2, 2.75}}}, near},
      {"diamonds", {{{2, 0.25}, {4, 2.25}, {2, 4.25}, {0, 2.25}}, {{2, 1.25}, {3, 2.25}, {2, 3.25}, {1, 2.25}}}, near},
      // Lines within one sub-row across its centre, drawn against the
      // chain they end (a bottom vertex) and the one they start: both cross
      // there.
      {"short lines against their chains", {{{0, 0.046875}, {4, 1.046875}, {2, 1.015625}, {1, 0.015625}}}, near},
      {"far", {{{-1100, 0.25}, {1100, 0.75}, {1100, 0.25}}}, IntRect{-1200, -4, 1200, 4}},
      {"ending in a row's first sub-row", {{{0, 0}, {2, 0}, {2, 1.0625}, {0, 1.0625}}}, near},
      // Clips that cut the outline's columns: crossings beyond them are clamped.
      {"cut on both sides",
       {{{0, 0}, {4.3125, 0.1875}, {4, 4}, {0.1875, 3.625}}, {{1, 1}, {1.375, 3}, {3, 3}, {2.625, 1}}},
       IntRect{1, -10, 3, 10}},
      {"bow tie cut on the left", {{{0, 0.5}, {4, 2.5}, {4, 0.5}, {0, 2.5}}}, IntRect{2, -10, 10, 10}},
  };
  for (const Outline& o : outlines) {
    Steps s;
    for (const auto& contour : o.contours) {
      for (size_t i = 0; i < contour.size(); ++i)
        s.steps.push_back({i == 0 ? 0u : 1u, contour[i].first, contour[i].second});
      s.steps.push_back({3, 0, 0});
    }
    FineCoverageSource n(&rc, o.clip, Matrix::identity(), *makePath(rc, s));
    ASSERT_FALSE(n.box.isEmpty()) << o.name;
    auto expected = [&](int32_t px, int32_t py) {
      int count = 0;
      for (int k = 0; k < 16; ++k) {
        const double ys = py * 16 + k + 0.5;
        for (int c = 0; c < 16; ++c) {
          int winding = 0;
          for (const auto& contour : o.contours)
            for (size_t i = 0; i < contour.size(); ++i) {
              const auto& a = contour[i];
              const auto& b = contour[(i + 1) % contour.size()];
              const double ay = a.second * 16, by = b.second * 16;
              if (ys < std::min(ay, by) || ys >= std::max(ay, by)) continue;
              const double x = a.first * 16 + (ys - ay) * (b.first - a.first) * 16 / (by - ay);
              if (std::floor(x + 0.5) <= px * 16 + c) winding += ay < by ? 1 : -1;
            }
          count += winding != 0;
        }
      }
      return count;
    };
    for (int pass = 0; pass < 2; ++pass)
      for (int32_t r = 0; r < n.box.y1 - n.box.y0; ++r) {
        const int32_t y = pass == 0 ? n.box.y0 + r : n.box.y1 - 1 - r;
        const std::vector<int> got = countsOfRow(n, y, n.box.x0, n.box.x1);
        for (int32_t x = n.box.x0; x < n.box.x1; ++x) {
          // Far from the ends the long sliver covers whole runs alike.
          if (o.clip.x0 < -100 && x > -1090 && x < 1090 && x % 97 != 0) continue;
          ASSERT_EQ(got[x - n.box.x0], expected(x, y)) << o.name << " at " << x << ", " << y;
        }
      }
  }
}

}  // namespace
}  // namespace raster
}  // namespace lumora
