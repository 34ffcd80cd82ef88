/*
 * Dashes one collected cubic and checks where each dash begins and ends against arc lengths summed
 * independently in double precision. The collector cuts the curve into segments as the split
 * settings direct, and the applicator then walks them with the pattern and hands dashes to a sink
 * that keeps only their end points. The fixture owns the split settings and the pattern, which the
 * collector and applicator receive by address, so both are filled in before the call that relies
 * on them.
 */
#include "engine/raster/dash_applicator.h"

#include <cmath>
#include <vector>

#include "docview/engine/raster/scan_fixture.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::RasterFixture;

// 16.16 fixed point, rounded to nearest rather than truncated: 0.2 becomes 13107.
Fixed fix(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }
FixedPoint pt(double x, double y) { return FixedPoint{fix(x), fix(y)}; }

double cubicAt(const double* v, double t) {
  const double u = 1 - t;
  return u * u * u * v[0] + 3 * u * u * t * v[1] + 3 * u * t * t * v[2] + t * t * t * v[3];
}

// Each dash handed on: its first and last point (cut to its range) and its
// segment count.
struct RecordingSink : SegmentSink {
  struct Dash {
    double x0, y0, x1, y1;
    uint32_t segments;
  };
  std::vector<Dash> dashes;
  void addSegments(const SegmentCollector& c) override {
    // Needs at least one segment, because count() - 1 is unsigned and would wrap on an empty
    // collector.
    const StrokeSegment& a = c.segment(0);
    const StrokeSegment& b = c.segment(c.count() - 1);
    double x0, y0, x1, y1;
    at(c, a, a.t0, &x0, &y0);
    at(c, b, b.t1, &x1, &y1);
    dashes.push_back(Dash{x0, y0, x1, y1, c.count()});
  }
  // Evaluates the segment at t, where 65536 is its far end. A dash may stop partway along a
  // segment, so the stored points alone don't give its ends.
  static void at(const SegmentCollector& c, const StrokeSegment& s, Fixed t, double* x, double* y) {
    const double u = t / 65536.0;
    if (s.kind == kSegmentLine) {
      const FixedPoint& p = c.point(s, 0);
      const FixedPoint& q = c.point(s, 1);
      *x = (p.x + (q.x - p.x) * u) / 65536.0;
      *y = (p.y + (q.y - p.y) * u) / 65536.0;
      return;
    }
    double vx[4], vy[4];
    for (uint32_t k = 0; k < 4; ++k) {
      vx[k] = c.point(s, k).x / 65536.0;
      vy[k] = c.point(s, k).y / 65536.0;
    }
    *x = cubicAt(vx, u);
    *y = cubicAt(vy, u);
  }
};

struct Dashing : RasterFixture {
  CurveSplit split;
  std::vector<Fixed> entries;
  DashPattern pattern;

  void setPattern(std::vector<double> on_off, double phase) {
    entries.clear();
    for (double v : on_off) entries.push_back(fix(v));
    // Points into entries, so it is taken after the last push_back, which may reallocate. Another
    // setPattern call rewrites the same pattern.
    pattern.entries = entries.data();
    pattern.count = static_cast<int32_t>(entries.size());
    pattern.phase = fix(phase);
    pattern.longestGap = 0;
    // Odd entries are the gaps: [5 2 1 2] gives 2.0, or 0x20000.
    for (size_t i = 1; i < entries.size(); i += 2) pattern.longestGap = std::max(pattern.longestGap, entries[i]);
  }
};

TEST_F(Dashing, BoundaryInsideACurveLandsAtItsArcLength) {
  // The arch (20, 100) (40, 0) (120, 0) (140, 100), about 207 long, dashed
  // [5 2 1 2] from phase 3: every dash end against the arc length of a
  // flattening into 200,000 chords.
  const double vx[4] = {20, 40, 120, 140}, vy[4] = {100, 0, 0, 100};
  split.split = true;
  split.measured = true;
  split.tolerance = fix(0.2);
  SegmentCollector c(&rc, nullptr, &split);
  c.begin(pt(vx[0], vy[0]));
  c.addCurve(pt(vx[1], vy[1]), pt(vx[2], vy[2]), pt(vx[3], vy[3]));
  EXPECT_GT(c.count(), 8u);
  EXPECT_LE(c.count(), 64u);  // split at most 6 times
  setPattern({5, 2, 1, 2}, 3);
  RecordingSink sink;
  DashApplicator dasher(&rc, &sink, &pattern, false);
  dasher.addSegments(c);

  // Arc length at each chord end of the fine reference.
  const int n = 200000;
  std::vector<double> arc(n + 1, 0.0);
  for (int i = 1; i <= n; ++i) {
    const double a = (i - 1.0) / n, b = static_cast<double>(i) / n;
    arc[i] = arc[i - 1] + std::hypot(cubicAt(vx, b) - cubicAt(vx, a), cubicAt(vy, b) - cubicAt(vy, a));
  }
  auto pointAt = [&](double s, double* x, double* y) {
    // Takes the first chord end at or past s. Chords average about 0.001 long, well inside the
    // 0.03 allowed below.
    int i = static_cast<int>(std::lower_bound(arc.begin(), arc.end(), s) - arc.begin());
    if (i > n) i = n;
    *x = cubicAt(vx, static_cast<double>(i) / n);
    *y = cubicAt(vy, static_cast<double>(i) / n);
  };
  // The pattern from phase 3: on 2 (of the 5), off 2, on 1, off 2, on 5, ...
  std::vector<double> ends;
  double s = 0;
  const double lengths[4] = {5, 2, 1, 2};
  int index = 0;
  double left = 2;
  bool on = true;
  // Boundaries alternate: even indices end a dash, odd ones start the next. One falling exactly on
  // the curve's end is not recorded.
  while (s + left < arc[n]) {
    s += left;
    ends.push_back(s);
    index = (index + 1) % 4;
    left = lengths[index];
    on = !on;
  }
  ASSERT_GT(sink.dashes.size(), 30u);
  // The first dash needs no boundary to start it: ends 2, 4, 5, 7 give dashes from 0, 4 and 7, and
  // (4 + 2) / 2 = 3.
  ASSERT_EQ(sink.dashes.size(), (ends.size() + 2) / 2);
  for (size_t k = 0; k < sink.dashes.size(); ++k) {
    double x, y;
    if (k > 0) {
      pointAt(ends[2 * k - 1], &x, &y);
      EXPECT_NEAR(sink.dashes[k].x0, x, 0.03) << k;
      EXPECT_NEAR(sink.dashes[k].y0, y, 0.03) << k;
    }
    // A dash still on when the curve runs out has no recorded end to compare.
    if (2 * k < ends.size()) {
      pointAt(ends[2 * k], &x, &y);
      EXPECT_NEAR(sink.dashes[k].x1, x, 0.03) << k;
      EXPECT_NEAR(sink.dashes[k].y1, y, 0.03) << k;
    }
  }
}

}  // namespace
}  // namespace raster
}  // namespace lumora
