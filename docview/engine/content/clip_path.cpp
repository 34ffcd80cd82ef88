/*
 * Narrows a clip by a path, a rectangle or a coverage source and returns a new ClipState, leaving
 * the current one unchanged. A path that maps to an upright rectangle only shrinks the region, to
 * whole pixels, and the old mask is carried on. Other paths become sampled coverage for
 * clipToCoverage, which combines it with the old mask in a plane, then scans that plane to build
 * the region and decide whether a mask is needed. Results use the context's arena and must not
 * outlive it.
 */
#include "engine/content/clip_path.h"

#include <cmath>
#include <cstring>

#include "engine/compositing/compositor.h"
#include "engine/compositing/image_paint.h"
#include "engine/raster/sampled_coverage.h"

namespace lumora {
namespace raster {

namespace {

// The region is a real object with an empty box, because a null region would mean that nothing is
// clipped.
ClipState emptyClip(RasterContext* context) {
  ClipState s;
  s.region = context->create<ClipRegion>(context, &context->arena(), IntRect{0, 0, 0, 0});
  return s;
}

}  // namespace

bool alignedRectangle(PathPointList::Iterator begin, PathPointList::Iterator end, const Matrix& m, IntRect* out) {
  double x[5], y[5];
  int n = 0;
  const double k = 1.0 / 65536;
  for (PathPointList::Iterator p = begin; p != end; p.advance(1)) {
    const PackedPoint& pt = *p;
    const int kind = PathPoint::kind(pt);
    if (kind == kPointClose) continue;
    // The first point must be a move and no later one may be. The n == 5 test rejects a sixth
    // point before it is written past the end of x and y.
    if ((n == 0) != (kind == kPointMove) || kind == kPointCurve || n == 5) return false;
    const double ux = PathPoint::x(pt) * k, uy = PathPoint::y(pt) * k;
    // Coordinates and coefficients are both 16.16 fixed point, so each is scaled by 1/65536: a
    // stored 131072 under m.a = 65536 gives 2.0 pixels.
    x[n] = m.a * k * ux + m.c * k * uy + m.e * k;
    y[n] = m.b * k * ux + m.d * k * uy + m.f * k;
    ++n;
  }
  constexpr double kEps = 1.0 / 256;
  if (n == 5) {
    if (std::fabs(x[4] - x[0]) > kEps || std::fabs(y[4] - y[0]) > kEps) return false;
  } else if (n != 4) {
    return false;
  }
  // Each side, the closing one included, must keep x or y within 1/256 pixel. A quarter turn
  // passes, a turn by 45 degrees does not.
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    if (std::fabs(x[i] - x[j]) > kEps && std::fabs(y[i] - y[j]) > kEps) return false;
  }
  double x0 = x[0], x1 = x[0], y0 = y[0], y1 = y[0];
  for (int i = 1; i < 4; ++i) {
    x0 = std::fmin(x0, x[i]);
    x1 = std::fmax(x1, x[i]);
    y0 = std::fmin(y0, y[i]);
    y1 = std::fmax(y1, y[i]);
  }
  // Limits values to the range of int32_t before the casts. The outward rounding gives way by
  // 1/256 so that noise adds no pixel: 9.998 to 20.7 becomes 10 to 21.
  auto clamp = [](double v) { return v < -1e9 ? -1e9 : v > 1e9 ? 1e9 : v; };
  *out = IntRect{static_cast<int32_t>(std::floor(clamp(x0) + kEps)), static_cast<int32_t>(std::floor(clamp(y0) + kEps)),
                 static_cast<int32_t>(std::ceil(clamp(x1) - kEps)), static_cast<int32_t>(std::ceil(clamp(y1) - kEps))};
  return true;
}

PixelSource* ClipState::apply(RasterContext* context, const IntRect& box, PixelSource* shape) const {
  if (mask == nullptr) return shape;
  return ImagePainting::createCoverageProductSource(context, PaintBox{box.x0, box.y0, box.x1, box.y1, box.x0, box.x1},
                                                    mask, shape);
}

ClipState clipToPath(RasterContext* context, const ClipState& current, const IntRect& bounds,
                     PathPointList::Iterator begin, PathPointList::Iterator end, const Matrix& matrix,
                     int32_t fillRule) {
  MemoryContext* arena = &context->arena();
  IntRect area = bounds;
  if (current.region != nullptr) IntRect::intersect(&area, area, current.region->rect);
  if (area.isEmpty() || begin == end) return emptyClip(context);
  // An axis-aligned rectangle clips whole pixels: the ones it touches.
  IntRect aligned;
  if (alignedRectangle(begin, end, matrix, &aligned)) {
    IntRect::intersect(&aligned, aligned, area);
    ClipState next;
    next.region = context->create<ClipRegion>(context, arena, aligned);
    // area took in only the region's box, so a region of another shape still needs the full
    // intersection.
    if (current.region != nullptr && !current.region->isRect) {
      next.region = ClipRegion::initFromIntersection(context, arena, *current.region, *next.region);
    }
    next.mask = current.mask;
    return next;
  }
  const PaintBox box{area.x0, area.y0, area.x1, area.y1, area.x0, area.x1};
  PixelSource* coverage = context->create<SampledCoverageSource>(context, box, begin, end, matrix, fillRule, 0);
  return clipToCoverage(context, current, area, coverage);
}

ClipState clipToCoverage(RasterContext* context, const ClipState& current, const IntRect& bounds,
                         PixelSource* coverage) {
  MemoryContext* arena = &context->arena();
  IntRect area = bounds;
  if (current.region != nullptr) IntRect::intersect(&area, area, current.region->rect);
  IntRect::intersect(&area, area, coverage->box);
  if (area.isEmpty()) return emptyClip(context);
  // The new coverage times the mask so far, into a plane over the area.
  const imaging::PixelLayout format(-1, 2, 0, 0, 0, 0);
  RasterBuffer* buffer = context->create<RasterBuffer>();
  RasterBuffer::create(buffer, context, arena, area, format, true);
  const PaintBox pull{area.x0, area.y0, area.x1, area.y1, area.x0, area.x1};
  const PlaneDescriptor* destination[3] = {buffer->writePlanes[0], nullptr, nullptr};
  // The new region is built from this plane alone, so the current region and mask must both take
  // part here.
  Compositor::createLayer(context, pull, destination, current.region, current.apply(context, area, coverage));
  // The region: every pixel with some coverage; the mask is kept only when
  // some of them are partly covered.
  ClipRegionBuilder builder(context, arena, area);
  bool partial = false;
  const PlaneDescriptor* plane = buffer->readPlanes[0];
  for (int32_t y = area.y0; y < area.y1; ++y) {
    builder.beginRow();
    const uint8_t* row = plane->pixel(area.x0, y);
    const int32_t step = plane->layout->pixelStep;
    bool inside = false;
    int32_t x = area.x0;
    // x, row and inside are shared by reference, so single steps resume where a skip of eight
    // ended. A row 0 0 128 255 0 from x = 10 adds boundaries 12 and 14 and sets partial.
    auto scan = [&](int32_t end) {
      for (; x < end; ++x, row += step) {
        const uint8_t v = *row;
        if (v != 0 && v != 255) partial = true;
        if ((v != 0) != inside) {
          builder.addBoundary(x);
          inside = !inside;
        }
      }
    };
    if (step == 1) {
      // Eight bytes at a time: eight of the value the run so far has (0
      // outside, 255 inside) hold no boundary and no partial coverage.
      while (area.x1 - x >= 8) {
        uint64_t eight;
        std::memcpy(&eight, row, sizeof eight);
        if (eight == (inside ? ~uint64_t{0} : uint64_t{0})) {
          x += 8;
          row += 8;
        } else {
          scan(x + 8);
        }
      }
    }
    // Finishes the last pixels, fewer than eight, or the whole row when step is not 1.
    scan(area.x1);
    // Closes a run that reaches the right edge, so the boundaries of a row come in pairs.
    if (inside) builder.addBoundary(area.x1);
  }
  ClipState next;
  next.region = builder.finish();
  if (partial) next.mask = context->createBufferSource(area, plane, nullptr, nullptr);
  return next;
}

// Builds the rectangle as a closed path so that the matrix decides the route: upright results clip
// whole pixels, rotated or skewed ones go through sampled coverage.
ClipState clipToRect(RasterContext* context, const ClipState& current, const IntRect& bounds, const FixedRect& rect,
                     const Matrix& m) {
  ArenaPathPointList* points = context->create<ArenaPathPointList>(context->app(), &context->arena(), 8);
  points->appendPoint(rect.x0, rect.y0, kPointMove);
  points->appendPoint(rect.x1, rect.y0, kPointLine);
  points->appendPoint(rect.x1, rect.y1, kPointLine);
  points->appendPoint(rect.x0, rect.y1, kPointLine);
  points->appendPoint(0, 0, kPointClose);
  return clipToPath(context, current, bounds, points->begin(), points->end(), m, 0);
}

}  // namespace raster
}  // namespace lumora
