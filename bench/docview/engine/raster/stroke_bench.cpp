// Strokes per second of the stroker with the 4 x 4 sampled coverage source
// into a one-byte shape plane, side by side with cairo stroking the same
// paths into an A8 surface.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

#include "engine/compositing/compositor.h"
#include "engine/raster/stroke_coverage.h"
#include "engine/runtime/thread.h"

namespace {

using namespace lumora;

// Strokes one of three test paths over and over, with the engine's stroke coverage and with cairo,
// on square canvases of the same size. makeCase() supplies the path and pen settings for both.
// BM_StrokeOurs converts them to fixed point before its loop and then times building and
// compositing the coverage, while BM_StrokeCairo sets up path and pen inside the loop. No counters
// are set, so the result is the time per stroke.
constexpr int kSize = 512;

// cap and join are number codes: the engine gets them unchanged, while the cairo run takes 1 as
// round and anything else as butt or miter. An empty dash list means a solid line.
struct StrokeCase {
  std::vector<double> p;  // x, y pairs; after the first, cubic triples when curves
  bool curves;
  double width;
  int cap, join;
  std::vector<double> dash;
};

// which must be 0, 1 or 2; any other value leaves the path empty, and BM_StrokeCairo reads its
// first point without a check.
StrokeCase makeCase(int which) {
  StrokeCase s{{}, false, 6, 0, 0, {}};
  if (which == 0) {  // a zigzag of 200 segments, mitred
    // 201 points make 200 segments. x runs from 16 to 496 while y jumps between 416 and 96, so
    // almost every point is a very sharp join.
    for (int i = 0; i <= 200; ++i) {
      s.p.push_back(16 + 2.4 * i);
      s.p.push_back(i % 2 ? 96 : 416);
    }
  } else if (which == 1 || which == 2) {  // a circle of four cubics, r = 200
    const double r = 200, c = 256, k = 0.5522847498 * r;
    s.p = {c + r, c,     c + r, c + k, c + k, c + r, c,     c + r, c - k, c + r, c - r, c + k, c - r,
           c,     c - r, c - k, c - k, c - r, c,     c - r, c + k, c - r, c + r, c - k, c + r, c};
    s.curves = true;
    s.width = which == 1 ? 12 : 4;
    s.cap = 1;
    s.join = 1;
    // One period is 9 + 3 + 1 + 3 = 16 units, so the circumference of about 1257 holds some 78 of
    // them.
    if (which == 2) s.dash = {9, 3, 1, 3};
  }
  return s;
}

void BM_StrokeOurs(benchmark::State& state) {
  const StrokeCase sc = makeCase(static_cast<int>(state.range(0)));
  AppContext app;
  EngineLockScope lock(&app, 0, 65536, 16384);
  raster::RasterContext rc(&app);
  ArenaMark outer(rc.arena());
  ArenaPathPointList points(&app, &rc.arena(), 100);
  // No close point is added, and cairo's path is not closed either, so the circle is stroked as an
  // open path whose two ends meet.
  for (size_t i = 0; i + 1 < sc.p.size(); i += 2) {
    const int kind = i == 0 ? kPointMove : (sc.curves ? kPointCurve : kPointLine);
    points.appendPoint(static_cast<Fixed>(sc.p[i] * 65536), static_cast<Fixed>(sc.p[i + 1] * 65536), kind);
  }
  std::vector<Fixed> dashes;
  for (double d : sc.dash) dashes.push_back(static_cast<Fixed>(d * 65536));
  raster::LineParams line;
  line.lineWidth = static_cast<Fixed>(sc.width * 65536);
  line.cap = sc.cap;
  line.join = sc.join;
  // line points into dashes, so the vector must stay alive and unchanged through the loop. A solid
  // line is passed as null with a count of 0.
  line.dashes = dashes.empty() ? nullptr : dashes.data();
  line.dashCount = static_cast<int32_t>(dashes.size());
  raster::RasterBuffer plane;
  raster::RasterBuffer::create(&plane, &rc, &rc.arena(), IntRect{0, 0, kSize, kSize},
                               imaging::PixelLayout(-1, 2, 0, 0, 0, 0), true);
  const raster::PlaneDescriptor* dst[3] = {plane.writePlanes[0], nullptr, nullptr};
  const raster::PaintBox box{0, 0, kSize, kSize, 0, kSize};
  for (auto _ : state) {
    ArenaMark scope(rc.arena());
    raster::Compositor::createLayer(
        &rc, box, dst, nullptr,
        raster::createStrokeCoverage(&rc, box, points.begin(), points.end(), line, Matrix::identity()));
    // Index 512 * 256 + 56 is row 256, column 56, the leftmost point of the circle, where the
    // stroke passes.
    benchmark::DoNotOptimize(plane.data[kSize * 256 + 56]);
  }
}

void BM_StrokeCairo(benchmark::State& state) {
  const StrokeCase sc = makeCase(static_cast<int>(state.range(0)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_move_to(cr, sc.p[0], sc.p[1]);
    if (sc.curves) {
      for (size_t i = 2; i + 5 < sc.p.size(); i += 6)
        cairo_curve_to(cr, sc.p[i], sc.p[i + 1], sc.p[i + 2], sc.p[i + 3], sc.p[i + 4], sc.p[i + 5]);
    } else {
      for (size_t i = 2; i + 1 < sc.p.size(); i += 2) cairo_line_to(cr, sc.p[i], sc.p[i + 1]);
    }
    // The context is new in each iteration and starts with cairo's defaults, so width, cap, join
    // and dash are set every time before the stroke.
    cairo_set_line_width(cr, sc.width);
    cairo_set_line_cap(cr, sc.cap == 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, sc.join == 1 ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    if (!sc.dash.empty()) cairo_set_dash(cr, sc.dash.data(), static_cast<int>(sc.dash.size()), 0);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[kSize * 256 + 56]);
  }
  cairo_surface_destroy(surface);
}

// Argument: 0 mitred zigzag of 200 segments, 1 round-capped circle of
// cubics 12 wide, 2 the circle dashed [9 3 1 3], 4 wide.
BENCHMARK(BM_StrokeOurs)->DenseRange(0, 2);
BENCHMARK(BM_StrokeCairo)->DenseRange(0, 2);

}  // namespace
