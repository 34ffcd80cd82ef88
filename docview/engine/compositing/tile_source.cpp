#include "engine/compositing/tile_source.h"

#include <cmath>

#include "engine/runtime/error.h"

namespace lumora {
namespace raster {
namespace {

// A one-row view of n interleaved components over the box's columns.
PlaneCursor* rowCursor(RasterContext* context, PixelBufferView* view, const PaintBox& box, int32_t n) {
  view->arena = &context->arena();
  const IntRect rect{box.rowX0, box.y0, box.rowX1 > box.rowX0 ? box.rowX1 : box.rowX0, box.y0 + 1};
  view->init(rect, ViewFormat{0, n, n, 0, 0, 0, 1, 0}, true);
  view->self = view->descriptor();
  return context->cursorFor(&view->self);
}

int32_t roundedStep(double s) {
  const double r = std::floor(s + 0.5);
  return r < 1 ? 1 : r > 32767 ? 32767 : static_cast<int32_t>(r);
}

// i reduced into [0, step).
int32_t wrap(int64_t i, int32_t step) {
  int64_t r = i % step;
  if (r < 0) r += step;
  return static_cast<int32_t>(r);
}

}  // namespace

TileSource::TileSource(RasterContext* context, const PaintBox& box, const PlaneDescriptor* colour,
                       const PlaneDescriptor* alpha, const IntRect& tile, int32_t components,
                       const TileGeometry& geometry)
    : colour_(colour), alpha_(alpha), tile_(tile), components_(components), g_(geometry) {
  if (components_ < 0 || components_ > 4 || g_.samples < 1 || g_.samples > 4) throwRuntimeError(kErrBadData);
  stepX_ = roundedStep(g_.stepX);
  stepY_ = roundedStep(g_.stepY);
  const double* m = g_.toTile;
  copies_ = g_.samples == 1 && m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == std::floor(m[4]) &&
            m[5] == std::floor(m[5]) && std::fabs(m[4]) < 1e9 && std::fabs(m[5]) < 1e9 && g_.stepX == stepX_ &&
            g_.stepY == stepY_;
  if (copies_) {
    offsetX_ = wrap(static_cast<int64_t>(m[4]), stepX_);
    offsetY_ = wrap(static_cast<int64_t>(m[5]), stepY_);
  }
  PlaneCursor* c = components_ > 0 ? rowCursor(context, &colourRow_, box, components_) : nullptr;
  PlaneCursor* a = rowCursor(context, &alphaRow_, box, 1);
  set_ = PlaneSet{context->cursorFor(context->fullPlane()), a, c};
  planeSetCount = 1;
  planeSets = &set_;
  flags = 0;  // computed per run: combining nodes must ask for every run
  shapeIsFull = 1;
  alphaIsFull = 0;
}

void TileSource::addSample(double u, double v, int32_t* sum) const {
  // u and v lie near the first tile: most need one step at most.
  if (u < 0) u += g_.stepX;
  if (u >= g_.stepX) u -= g_.stepX;
  if (v < 0) v += g_.stepY;
  if (v >= g_.stepY) v -= g_.stepY;
  if (!(u >= 0 && u < g_.stepX)) u -= g_.stepX * std::floor(u / g_.stepX);
  if (!(v >= 0 && v < g_.stepY)) v -= g_.stepY * std::floor(v / g_.stepY);
  if (!(u >= 0 && v >= 0)) return;
  const int64_t x = static_cast<int64_t>(u), y = static_cast<int64_t>(v);
  if (x >= tile_.x1 || y >= tile_.y1) return;
  sum[components_] += *alpha_->pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
  if (components_ > 0) {
    const uint8_t* p = colour_->pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
    const int32_t step = colour_->layout->componentStep;
    for (int32_t i = 0; i < components_; ++i) sum[i] += p[i * step];
  }
}

void TileSource::copyRun(int32_t x, int32_t xEnd) {
  uint8_t* a = set_.alpha->at(x);
  uint8_t* c = set_.colour != nullptr ? set_.colour->at(x) : nullptr;
  const int32_t aStep = set_.alpha->layout->pixelStep;
  const int32_t cStep = set_.colour != nullptr ? set_.colour->layout->pixelStep : 0;
  const int32_t cComp = set_.colour != nullptr ? set_.colour->layout->componentStep : 0;
  const int32_t ty = wrap(static_cast<int64_t>(row_) + offsetY_, stepY_);
  int32_t tx = wrap(static_cast<int64_t>(x) + offsetX_, stepX_);
  const bool rowInside = ty < tile_.y1;
  const uint8_t* alphaRow = rowInside ? alpha_->pixel(0, ty) : nullptr;
  const uint8_t* colourRow = rowInside && components_ > 0 ? colour_->pixel(0, ty) : nullptr;
  const int32_t srcAlphaStep = alpha_->layout->pixelStep;
  const int32_t srcPixel = components_ > 0 ? colour_->layout->pixelStep : 0;
  const int32_t srcComp = components_ > 0 ? colour_->layout->componentStep : 0;
  for (int32_t px = x; px < xEnd; ++px, a += aStep, c += cStep) {
    if (rowInside && tx < tile_.x1) {
      *a = alphaRow[static_cast<ptrdiff_t>(tx) * srcAlphaStep];
      const uint8_t* p = colourRow + static_cast<ptrdiff_t>(tx) * srcPixel;
      for (int32_t i = 0; i < components_; ++i) c[i * cComp] = p[i * srcComp];
    } else {
      *a = 0;
      for (int32_t i = 0; i < components_; ++i) c[i * cComp] = 0;
    }
    if (++tx == stepX_) tx = 0;
  }
}

int32_t TileSource::prepareRun(int32_t x, int32_t xEnd) {
  if (copies_) {
    copyRun(x, xEnd);
    activePlaneSet = 0;
    return xEnd;
  }
  const int32_t n = g_.samples;
  const double* m = g_.toTile;
  uint8_t* a = set_.alpha->at(x);
  uint8_t* c = set_.colour != nullptr ? set_.colour->at(x) : nullptr;
  const int32_t aStep = set_.alpha->layout->pixelStep;
  const int32_t cStep = set_.colour != nullptr ? set_.colour->layout->pixelStep : 0;
  const int32_t cComp = set_.colour != nullptr ? set_.colour->layout->componentStep : 0;
  const int32_t total = n * n;
  // The tile offsets of the samples from a pixel's corner.
  double du[16], dv[16];
  for (int32_t sy = 0, k = 0; sy < n; ++sy) {
    for (int32_t sx = 0; sx < n; ++sx, ++k) {
      const double ox = (sx + 0.5) / n, oy = (sy + 0.5) / n;
      du[k] = m[0] * ox + m[2] * oy;
      dv[k] = m[1] * ox + m[3] * oy;
    }
  }
  for (int32_t px = x; px < xEnd; ++px, a += aStep, c += cStep) {
    // The pixel's corner, reduced into the first tile once.
    double u = m[0] * px + m[2] * row_ + m[4];
    double v = m[1] * px + m[3] * row_ + m[5];
    u -= g_.stepX * std::floor(u / g_.stepX);
    v -= g_.stepY * std::floor(v / g_.stepY);
    if (!(u >= 0 && u <= g_.stepX)) u = 0;
    if (!(v >= 0 && v <= g_.stepY)) v = 0;
    int32_t sum[5] = {0, 0, 0, 0, 0};
    for (int32_t k = 0; k < total; ++k) addSample(u + du[k], v + dv[k], sum);
    *a = static_cast<uint8_t>((sum[components_] + total / 2) / total);
    for (int32_t i = 0; i < components_; ++i) {
      const int32_t value = (sum[i] + total / 2) / total;
      c[i * cComp] = static_cast<uint8_t>(value > *a ? *a : value);
    }
  }
  activePlaneSet = 0;
  return xEnd;
}

}  // namespace raster
}  // namespace lumora
