// Edges and pixels per second of both path scan converters (4 x 4 sampled
// and exact-area) filling into a one-byte shape plane, side by side with
// cairo's image backend filling the same paths into an A8 surface.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

#include "engine/compositing/compositor.h"
#include "engine/raster/raster_target.h"
#include "engine/raster/sampled_coverage.h"
#include "engine/runtime/thread.h"

namespace {

using namespace lumora;

// Makes one of three test shapes and fills it over and over with the engine's sampled or exact
// coverage source, or with cairo. fillOurs() converts the shape to fixed-point path points once,
// and its timed loop builds a source and composites it into a plane; BM_Cairo also rebuilds its
// path inside the loop. Both sides take their rates from the same edge count and canvas size. A
// polygon is a flat coordinate list that begins with its start point, and when curves is set the
// points after it must come in threes.
struct Shape {
  std::vector<std::vector<double>> polys;  // x, y pairs
  bool curves;                              // points after the first are cubic triples
  int size;                                 // canvas width and height
};

Shape makeShape(int which) {
  Shape s{{}, false, 0};
  if (which == 0) {  // a star, 480 pixels across
    std::vector<double> p;
    // Each step turns by 144 degrees, so every line skips a corner of the pentagon and the edges
    // cross. The first point is the top one, (256, 16).
    for (int i = 0; i < 5; ++i) {
      p.push_back(256 + 240 * std::sin(4 * M_PI * i / 5));
      p.push_back(256 - 240 * std::cos(4 * M_PI * i / 5));
    }
    s.polys.push_back(p);
    s.size = 512;
  } else if (which == 1) {  // a circle of four cubics, radius 240
    // k, about 132.5, is the control arm length that makes one cubic follow a quarter circle
    // closely. The list holds 13 points, the start and four triples, and ends where it began.
    const double r = 240, c = 256, k = 0.5522847498 * r;
    s.polys.push_back({c + r, c,     c + r, c + k, c + k, c + r, c,     c + r,
                       c - k, c + r, c - r, c + k, c - r, c,     c - r, c - k,
                       c - k, c - r, c,     c - r, c + k, c - r, c + r, c - k,
                       c + r, c});
    s.curves = true;
    s.size = 512;
  } else {  // a self-intersecting polygon of 1000 edges
    std::vector<double> p;
    for (int i = 0; i < 1000; ++i) {
      // t makes three turns while 2/3 t makes two, so the curve meets its start again. The
      // distance from the centre is at most 24 * 7 = 168, which keeps it inside the canvas.
      const double t = 2 * M_PI * 3 * i / 1000;
      p.push_back(256 + 24 * (2 * std::cos(t) + 5 * std::cos(2.0 / 3.0 * t)));
      p.push_back(256 + 24 * (2 * std::sin(t) - 5 * std::sin(2.0 / 3.0 * t)));
    }
    s.polys.push_back(p);
    s.size = 512;
  }
  return s;
}

int64_t edgeCount(const Shape& s) {
  int64_t n = 0;
  // A closed polygon has as many edges as points, 5 for the star. For the circle this counts its
  // 13 start, control and end points, not the lines a curve is flattened into.
  for (const auto& p : s.polys) n += static_cast<int64_t>(p.size() / 2);
  return n;
}

void fillOurs(benchmark::State& state, bool exact) {
  const Shape shape = makeShape(static_cast<int>(state.range(0)));
  AppContext app;
  EngineLockScope lock(&app, 0, 65536, 16384);
  raster::RasterContext rc(&app);
  ArenaMark outer(rc.arena());
  ArenaPathPointList points(&app, &rc.arena(), 100);
  for (const auto& p : shape.polys) {
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
      // The first point opens the subpath; the others are all lines or all curve points.
      // Coordinates are scaled to 16.16, so 256.0 becomes 16777216.
      const int kind = i == 0 ? kPointMove : (shape.curves ? kPointCurve : kPointLine);
      points.appendPoint(static_cast<Fixed>(p[i] * 65536), static_cast<Fixed>(p[i + 1] * 65536), kind);
    }
    points.appendPoint(0, 0, kPointClose);
  }
  const IntRect canvas{0, 0, shape.size, shape.size};
  raster::RasterBuffer plane;
  // Created before the loop, as the points are, so that the mark opened in each iteration does not
  // cover it.
  raster::RasterBuffer::create(&plane, &rc, &rc.arena(), canvas,
                               imaging::PixelLayout(-1, 2, 0, 0, 0, 0), true);
  const raster::PlaneDescriptor* dst[3] = {plane.writePlanes[0], nullptr, nullptr};
  const raster::PaintBox box{0, 0, shape.size, shape.size, 0, shape.size};
  const Matrix identity = Matrix::identity();
  for (auto _ : state) {
    // Opened before the source is created, so the source's arena memory belongs to one iteration
    // and does not pile up.
    ArenaMark scope(rc.arena());
    raster::PixelSource* source;
    if (exact) {
      source = rc.create<imaging::RasterTarget>(&rc, box, points.begin(), points.end(), identity, 0);
    } else {
      source = rc.create<raster::SampledCoverageSource>(&rc, box, points.begin(), points.end(),
                                                        identity, 0, 0);
    }
    raster::Compositor::createLayer(&rc, box, dst, nullptr, source);
    benchmark::DoNotOptimize(plane.data[shape.size * 128 + 256]);
  }
  // The library multiplies an iteration-invariant value by the iteration count before dividing by
  // the time, so the amount for a single fill is given here.
  state.counters["edges/s"] = benchmark::Counter(static_cast<double>(edgeCount(shape)),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  // Counts the whole canvas, 512 * 512 = 262144 pixels, not just the covered ones.
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(shape.size) * shape.size,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Sampled4x4(benchmark::State& state) { fillOurs(state, false); }
void BM_ExactArea(benchmark::State& state) { fillOurs(state, true); }

void BM_Cairo(benchmark::State& state) {
  const Shape shape = makeShape(static_cast<int>(state.range(0)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, shape.size, shape.size);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    for (const auto& p : shape.polys) {
      cairo_move_to(cr, p[0], p[1]);
      if (shape.curves) {
        // Starts after the move point and takes six numbers at a time. The circle has 26, so i
        // runs through 2, 8, 14 and 20 and draws four curves.
        for (size_t i = 2; i + 5 < p.size() + 0; i += 6)
          cairo_curve_to(cr, p[i], p[i + 1], p[i + 2], p[i + 3], p[i + 4], p[i + 5]);
      } else {
        for (size_t i = 2; i + 1 < p.size(); i += 2) cairo_line_to(cr, p[i], p[i + 1]);
      }
      cairo_close_path(cr);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    // Cairo requires a flush before the surface memory is read directly.
    cairo_surface_flush(surface);
    // The stride of an A8 surface 512 wide is 512 bytes, so offset 65792 is row 128, column 256.
    // fillOurs() reads the same index.
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[shape.size * 128 + 256]);
  }
  cairo_surface_destroy(surface);
  state.counters["edges/s"] = benchmark::Counter(static_cast<double>(edgeCount(shape)),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(shape.size) * shape.size,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// Argument: 0 star, 1 circle of cubics, 2 polygon of 1000 self-crossing edges.
BENCHMARK(BM_Sampled4x4)->DenseRange(0, 2);
BENCHMARK(BM_ExactArea)->DenseRange(0, 2);
BENCHMARK(BM_Cairo)->DenseRange(0, 2);

}  // namespace
