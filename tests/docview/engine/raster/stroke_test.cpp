#include "engine/raster/stroke_coverage.h"

#include <cmath>
#include <string>
#include <vector>

#include "docview/engine/raster/scan_fixture.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::Path;
using rastertest::RasterFixture;

struct Pt {
  double x, y;
  int kind;
  bool operator==(const Pt& o) const {
    return std::fabs(x - o.x) < 1.0 / 64 && std::fabs(y - o.y) < 1.0 / 64 && kind == o.kind;
  }
};
std::ostream& operator<<(std::ostream& os, const Pt& p) {
  return os << "(" << p.x << ", " << p.y << " k" << p.kind << ")";
}

struct Stroke : RasterFixture {
  LineParams line;
  Matrix matrix = Matrix::identity();

  std::vector<Pt> outline(const ArenaPathPointList& path) {
    ArenaPathPointList out(&app, &rc.arena(), 64);
    strokeOutline(&rc, path.begin(), path.end(), line, matrix, nullptr, &out);
    std::vector<Pt> pts;
    for (auto it = out.begin(); it != out.end(); ++it) {
      pts.push_back(Pt{PathPoint::x(*it) / 65536.0, PathPoint::y(*it) / 65536.0, PathPoint::kind(*it)});
    }
    return pts;
  }
  // The stroke's coverage over a w x h canvas.
  std::vector<std::vector<int>> coverage(const ArenaPathPointList& path, int w, int h) {
    const PaintBox box{0, 0, w, h, 0, w};
    return rastertest::pullShape(rc, createStrokeCoverage(&rc, box, path.begin(), path.end(), line, matrix),
                                 box, w, h);
  }
  static Fixed fix(double v) { return static_cast<Fixed>(v * 65536.0); }
};

// Distinct points of an outline (without the close marker).
std::vector<Pt> corners(const std::vector<Pt>& pts) {
  std::vector<Pt> out;
  for (const Pt& p : pts) {
    if (p.kind == kPointClose) continue;
    Pt q{p.x, p.y, 0};
    bool seen = false;
    for (const Pt& o : out) seen = seen || o == q;
    if (!seen) out.push_back(q);
  }
  return out;
}

TEST_F(Stroke, SingleLineCaps) {
  Path path(rc, {{0, 0, 10, 0}}, false);
  line.lineWidth = fix(2);
  line.cap = kCapButt;
  EXPECT_EQ(corners(outline(path.points)),
            (std::vector<Pt>{{0, 1, 0}, {10, 1, 0}, {10, -1, 0}, {0, -1, 0}}));
  line.cap = kCapSquare;
  EXPECT_EQ(corners(outline(path.points)),
            (std::vector<Pt>{{-1, 1, 0}, {11, 1, 0}, {11, -1, 0}, {-1, -1, 0}}));
  // Round caps: half circles beyond both ends, radius 1.
  line.cap = kCapRound;
  double minX = 1e9, maxX = -1e9;
  for (const Pt& p : outline(path.points)) {
    if (p.kind == kPointClose) continue;
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
  }
  EXPECT_NEAR(minX, -1, 1.0 / 64);
  EXPECT_NEAR(maxX, 11, 1.0 / 64);
}

TEST_F(Stroke, ZeroLengthSubpaths) {
  Path dot(rc, {{5, 5, 5, 5}}, false);
  line.lineWidth = fix(4);
  for (int32_t cap : {kCapButt, kCapSquare}) {
    line.cap = cap;
    EXPECT_TRUE(outline(dot.points).empty()) << cap;
  }
  line.cap = kCapRound;
  std::vector<Pt> circle = outline(dot.points);
  ASSERT_FALSE(circle.empty());
  for (const Pt& p : circle) {
    if (p.kind == kPointMove || (p.kind == kPointCurve && &p - &circle[0] == 3)) {
      EXPECT_NEAR(std::hypot(p.x - 5, p.y - 5), 2, 1.0 / 64);
    }
  }
  // A lone move draws nothing, even with round caps.
  ArenaPathPointList move(&app, &rc.arena(), 4);
  move.appendPoint(fix(3), fix(3), kPointMove);
  EXPECT_TRUE(outline(move).empty());
}

TEST_F(Stroke, MiterLimitAndCollinearSegments) {
  Path corner(rc, {{0, 0, 10, 0, 10, 10}}, false);
  line.lineWidth = fix(2);
  line.join = kJoinMiter;
  const Pt tip{11, -1, 0};
  auto has = [](const std::vector<Pt>& pts, const Pt& q) {
    for (const Pt& p : pts) {
      if (Pt{p.x, p.y, 0} == q) return true;
    }
    return false;
  };
  line.miterLimit = fix(10);
  EXPECT_TRUE(has(outline(corner.points), tip));
  line.miterLimit = fix(1);
  EXPECT_FALSE(has(outline(corner.points), tip));
  // Two collinear segments get no join: every point lies on an offset line.
  Path straight(rc, {{0, 0, 4, 0, 10, 0}}, false);
  for (const Pt& p : outline(straight.points)) {
    if (p.kind != kPointClose) {
      EXPECT_NEAR(std::fabs(p.y), 1, 1.0 / 64) << p;
    }
  }
}

TEST_F(Stroke, ClosedSquareCoversTheBandOnly) {
  Path square(rc, {{4, 4, 20, 4, 20, 20, 4, 20}});
  line.lineWidth = fix(2);
  auto rows = coverage(square.points, 24, 24);
  EXPECT_EQ(rows[12][12], 0);       // inside
  EXPECT_EQ(rows[12][3], 255);      // left side, x in [3, 5)
  EXPECT_EQ(rows[12][4], 255);
  EXPECT_EQ(rows[3][12], 255);      // top side
  EXPECT_EQ(rows[3][3], 255);       // mitred corner
  EXPECT_EQ(rows[12][2], 0);
  EXPECT_EQ(rows[12][5], 0);
  // A last point 2/65536 from the first closes without an extra segment.
  ArenaPathPointList nearly(&app, &rc.arena(), 8);
  nearly.appendPoint(fix(4), fix(4), kPointMove);
  nearly.appendPoint(fix(20), fix(4), kPointLine);
  nearly.appendPoint(fix(20), fix(20), kPointLine);
  nearly.appendPoint(fix(4), fix(20), kPointLine);
  nearly.appendPoint(fix(4) + 512, fix(4), kPointLine);  // 1/128 away: the stored point
  nearly.appendPoint(0, 0, kPointClose);
  EXPECT_EQ(corners(outline(nearly)).size(), corners(outline(square.points)).size());
}

TEST_F(Stroke, DashPatterns) {
  Path path(rc, {{0, 5, 30, 5}}, false);
  line.lineWidth = fix(2);
  auto painted = [&](std::vector<double> dashes, double phase) {
    std::vector<Fixed> d;
    for (double v : dashes) d.push_back(fix(v));
    line.dashes = d.data();
    line.dashCount = static_cast<int32_t>(d.size());
    line.dashPhase = fix(phase);
    auto rows = coverage(path.points, 32, 10);
    std::string s;
    for (int x = 0; x < 32; ++x) s += rows[5][x] >= 128 ? '#' : '.';
    return s;
  };
  const std::string solid = "##############################..";
  EXPECT_EQ(painted({}, 0), solid);
  EXPECT_EQ(painted({0, 0}, 0), solid);  // total below 4/65536: ignored
  EXPECT_EQ(painted({3, -1}, 0), solid);  // a negative entry: ignored
  EXPECT_EQ(painted({3}, 0), "###...###...###...###...###.....");
  EXPECT_EQ(painted({3}, 0), painted({3, 3}, 0));
  EXPECT_EQ(painted({3}, 1), "##...###...###...###...###...#..");
  EXPECT_EQ(painted({5, 2, 1, 2}, 0), "#####..#..#####..#..#####..#....");
  // A pattern far too fine to draw one by one strokes solid.
  EXPECT_EQ(painted({0.0002, 0.0002}, 0), solid);
}

TEST_F(Stroke, HairlinesAndWidthLimit) {
  Path path(rc, {{2, 5, 28, 5}}, false);
  line.lineWidth = 0;
  auto rows = coverage(path.points, 32, 10);
  int painted = 0;
  for (const auto& row : rows) {
    for (int v : row) painted += v > 0 ? 1 : 0;
  }
  EXPECT_EQ(painted, 52);  // one pixel wide: y in [4.5, 5.5) covers half of rows 4 and 5
  EXPECT_GT(rows[4][10], 0);
  EXPECT_GT(rows[5][10], 0);
  // Under a scale of 0.1 a width of 2 is 0.2 device pixel: a hairline too.
  matrix = Matrix{fix(0.1), 0, 0, fix(0.1), 0, 0};
  line.lineWidth = fix(2);
  Path big(rc, {{20, 50, 280, 50}}, false);
  rows = coverage(big.points, 32, 10);
  EXPECT_GT(rows[4][10], 0);
  EXPECT_GT(rows[5][10], 0);
  EXPECT_EQ(rows[3][10] + rows[6][10], 0);
  // A device width beyond the path point range cannot be outlined.
  matrix = Matrix{fix(2000), 0, 0, fix(2000), 0, 0};
  line.lineWidth = fix(20);
  EXPECT_EQ(rastertest::runtimeCode([&] { outline(path.points); }), 6);
}

TEST_F(Stroke, CurvesAreOffsetAsCubics) {
  // A circle of four cubics, radius 20, 6 wide: each side is a handful of
  // fitted cubics (not hundreds of chords) on the circles of radius 17 and
  // 23.
  ArenaPathPointList circle(&app, &rc.arena(), 16);
  const double r = 20, c = 32, k = 0.5522847498 * r;
  const double pts[] = {c + r, c,     c + r, c + k, c + k, c + r, c,     c + r, c - k, c + r,
                        c - r, c + k, c - r, c,     c - r, c - k, c - k, c - r, c,     c - r,
                        c + k, c - r, c + r, c - k, c + r, c};
  circle.appendPoint(fix(pts[0]), fix(pts[1]), kPointMove);
  for (int i = 2; i < 26; i += 2) circle.appendPoint(fix(pts[i]), fix(pts[i + 1]), kPointCurve);
  circle.appendPoint(0, 0, kPointClose);
  line.lineWidth = fix(6);
  const std::vector<Pt> out = outline(circle);
  int curvePoints = 0;
  for (const Pt& p : out) {
    curvePoints += p.kind == kPointCurve ? 1 : 0;
    if (p.kind == kPointClose) continue;
    const double d = std::hypot(p.x - c, p.y - c);
    if (p.kind != kPointCurve) {
      EXPECT_TRUE(std::fabs(d - 17) < 0.05 || std::fabs(d - 23) < 0.05) << p;
    }
  }
  EXPECT_GT(curvePoints, 0);
  EXPECT_LT(out.size(), 100u);
  // Filled, the ring covers pi (23^2 - 17^2) pixels.
  auto rows = coverage(circle, 64, 64);
  double total = 0;
  for (const auto& row : rows) {
    for (int v : row) total += v / 255.0;
  }
  EXPECT_NEAR(total, M_PI * (23 * 23 - 17 * 17), 0.01 * M_PI * (23 * 23 - 17 * 17));
}

TEST_F(Stroke, HairlineCentreLineThroughThePassThroughSink) {
  // The pass-through sink writes a subpath as it comes, its closing line
  // included.
  SegmentCollector collected(&rc, nullptr, nullptr);
  collected.begin(FixedPoint{fix(1), fix(2)});
  collected.addLine(FixedPoint{fix(5), fix(2)});
  collected.addLine(FixedPoint{fix(5), fix(6)});
  collected.closeTo();
  ArenaPathPointList written(&app, &rc.arena(), 8);
  StrokeOutline writer(&written, StrokeMatrix::identity());
  PassThroughStroker().addSegments(collected, &writer);
  std::vector<Pt> pts;
  for (auto it = written.begin(); it != written.end(); ++it) {
    pts.push_back(Pt{PathPoint::x(*it) / 65536.0, PathPoint::y(*it) / 65536.0, PathPoint::kind(*it)});
  }
  const std::vector<Pt> expect = {{1, 2, kPointMove}, {5, 2, kPointLine}, {5, 6, kPointLine}, {1, 2, kPointLine}, {0, 0, kPointClose}};
  EXPECT_EQ(pts, expect);

  // A hairline is its centre line's coverage source; dashed, the centre
  // line's dashes each one pixel wide.
  Path path(rc, {{0, 5, 30, 5}}, false);
  line.lineWidth = 0;
  const PaintBox box{0, 0, 32, 10, 0, 32};
  EXPECT_NE(dynamic_cast<StrokeCoverageSource*>(
                createStrokeCoverage(&rc, box, path.points.begin(), path.points.end(), line, matrix)),
            nullptr);
  const Fixed dashes[2] = {fix(3), fix(3)};
  line.dashes = dashes;
  line.dashCount = 2;
  auto rows = coverage(path.points, 32, 10);
  std::string s;
  for (int x = 0; x < 32; ++x) s += rows[5][x] >= 128 ? '#' : '.';
  EXPECT_EQ(s, "###...###...###...###...###.....");
  for (int x = 0; x < 32; ++x) EXPECT_EQ(rows[3][x] + rows[6][x], 0) << x;
  // Dashes of length 0: dots under round caps, nothing under butt caps.
  const Fixed dots[2] = {0, fix(6)};
  line.dashes = dots;
  line.cap = kCapRound;
  rows = coverage(path.points, 32, 10);
  EXPECT_GT(rows[5][6], 0);
  EXPECT_EQ(rows[5][3], 0);
  line.cap = kCapButt;
  rows = coverage(path.points, 32, 10);
  int painted = 0;
  for (const auto& row : rows) {
    for (int v : row) painted += v > 0 ? 1 : 0;
  }
  EXPECT_EQ(painted, 0);
}

TEST_F(Stroke, ParamsFromTheLineParameters) {
  // Hairline, margin and dash set-up: (width, join, miter limit, dashes)
  // against (hairline, bounded margin, dash entries after the pre-check).
  struct Case {
    double width;
    int32_t join;
    double miter;
    std::vector<double> dashes;
    bool hairline, bounded;
    std::vector<double> entries;
  };
  const Case cases[] = {
      {0, kJoinMiter, 10, {}, true, true, {}},
      {0.25, kJoinMiter, 10, {}, true, true, {}},           // 0.25 device pixel
      {0.5, kJoinMiter, 10, {}, false, true, {}},
      {4, kJoinMiter, 20, {}, false, true, {}},
      {4, kJoinMiter, 25, {}, false, false, {}},            // beyond 20: unbounded
      {4, kJoinRound, 25, {}, false, true, {}},             // no miters: the limit plays no part
      {4, kJoinMiter, 10, {0, 0}, false, true, {}},         // total below 4/65536: ignored
      {4, kJoinMiter, 10, {3, -1}, false, true, {}},        // a negative entry: ignored
      {4, kJoinMiter, 10, {3}, false, true, {3, 3}},
      {4, kJoinMiter, 10, {5, 2, 1}, false, true, {5, 2, 1, 5, 2, 1}},
  };
  const IntRect clip{0, 0, 100, 100};
  for (const Case& k : cases) {
    LineParams lp;
    lp.lineWidth = fix(k.width);
    lp.join = k.join;
    lp.miterLimit = fix(k.miter);
    std::vector<Fixed> d;
    for (double v : k.dashes) d.push_back(fix(v));
    lp.dashes = d.empty() ? nullptr : d.data();
    lp.dashCount = static_cast<int32_t>(d.size());
    StrokeParams p;
    StrokeParams::init(&p, &rc, lp, &clip, matrix);
    EXPECT_EQ(p.hairline != 0, k.hairline) << k.width;
    EXPECT_EQ(p.margin.active, k.bounded) << k.miter;
    ASSERT_EQ(p.dashCount, static_cast<int32_t>(k.entries.size())) << k.dashes.size();
    for (size_t i = 0; i < k.entries.size(); ++i) EXPECT_EQ(p.dashes[i], fix(k.entries[i]));
  }
  // The phase is taken within the period, negative ones too.
  LineParams lp;
  const Fixed three[1] = {fix(3)};
  lp.dashes = three;
  lp.dashCount = 1;
  lp.dashPhase = fix(-1);
  StrokeParams p;
  StrokeParams::init(&p, &rc, lp, &clip, matrix);
  EXPECT_EQ(p.dashPhase, fix(5));
}

TEST_F(Stroke, GapsTheCapsCloseAnywayAreNotDashed) {
  // A hairline whose gaps are shorter than a pixel is drawn solid under
  // round caps (they close such gaps); under butt caps it is dashed.
  Path path(rc, {{0, 5, 30, 5}}, false);
  auto row = [&](double width, int32_t cap, std::vector<double> dashes) {
    std::vector<Fixed> d;
    for (double v : dashes) d.push_back(fix(v));
    line.lineWidth = fix(width);
    line.cap = cap;
    line.dashes = d.data();
    line.dashCount = static_cast<int32_t>(d.size());
    auto rows = coverage(path.points, 32, 10);
    std::string s;
    for (int x = 0; x < 32; ++x) s += rows[5][x] >= 100 ? '#' : '.';
    return s;
  };
  const std::string solid = "##############################..";
  EXPECT_EQ(row(0, kCapRound, {3, 0.75}), solid);
  EXPECT_NE(row(0, kCapButt, {3, 1.5}), solid);
  EXPECT_NE(row(0, kCapRound, {3, 1.5}), solid);
  // A thick line of one segment under square caps: gaps below the width
  // and a pixel pass; a longer gap is drawn.
  EXPECT_EQ(row(2, kCapSquare, {3, 2.5}).substr(1, 28), solid.substr(1, 28));
  EXPECT_NE(row(2, kCapSquare, {3, 3.5}).substr(1, 28), solid.substr(1, 28));
}

TEST(StrokeHelpers, DashOnLength) {
  const Fixed one = 65536;
  EXPECT_EQ(dashOnLength(3 * one, 2 * one, kCapButt), 3 * one);
  EXPECT_EQ(dashOnLength(3 * one, 2 * one, kCapSquare), 5 * one);
  EXPECT_EQ(dashOnLength(3 * one, 2 * one, kCapRound), 5 * one);
  // d below w / 2: 2 sqrt(d (w - d)) = 2 sqrt(0.5 x 3.5).
  EXPECT_NEAR(dashOnLength(one / 2, 4 * one, kCapRound), 2 * std::sqrt(1.75) * one, 2);
  EXPECT_EQ(dashOnLength(INT32_MAX, one, kCapSquare), INT32_MAX);
}

TEST(StrokeHelpers, RoundToIntegerIsTheLibraryRounding) {
  // Halves, the neighbours of halves, and magnitudes where doubles hold no
  // fraction or no longer an exact 64-bit quotient of the truncation.
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994,
                                -0.49999999999999994, 4503599627370495.5, -4503599627370495.5,
                                4503599627370496.0, 9007199254740993.0, -1e18, 2147483647.5,
                                -2147483648.5, 32767.0 * 65536.0};
  for (double v : std::vector<double>(values)) {
    values.push_back(std::nextafter(v, INFINITY));
    values.push_back(std::nextafter(v, -INFINITY));
  }
  uint64_t state = 28;
  for (int i = 0; i < 100000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
    const int scale = static_cast<int>(state & 63);  // up to 2^63
    values.push_back((unit - 0.5) * std::ldexp(1.0, scale));
    values.push_back(std::floor(unit * 4e9) / 2 - 1e9);  // integers and halves
  }
  for (double v : values) EXPECT_EQ(roundToInteger(v), static_cast<int64_t>(std::llround(v))) << v;
}

}  // namespace
}  // namespace raster
}  // namespace lumora
