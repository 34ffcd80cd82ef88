/*
 * Places one image for painting: it derives the sample-to-device matrix, plans which samples to
 * read, pulls their rows through the pipeline into a planar buffer, and builds a scanner over that
 * buffer. The order matters, because the pipeline copies its bounds from the row source when it is
 * built, and the border can be filled only once the rows are stored. Matrix, bounds and buffer
 * share the coordinates of the plan's output rows, not those of the full image.
 */
#include "engine/raster/image_renderer.h"

#include <cstring>

#include "engine/content/image_description.h"
#include "engine/paths/path_points.h"
#include "engine/raster/sampled_coverage.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace raster {

// Halves the size and the matrix together so that the reciprocals keep their precision in Fixed.
// For 1000 x 500 the loop runs 10 times, leaving about 0.977 x 0.488; t then scales x by about
// 1.024 and m by a / 1024, which multiply to a / 1000. The count stops at 14 because kFixedOne <<
// n must still fit a Fixed.
bool ImageRenderer::imageMatrix(Matrix* out, int32_t width, int32_t height, const Matrix& ctm) {
  int64_t w = static_cast<int64_t>(width) * 65536;
  int64_t h = static_cast<int64_t>(height) * 65536;
  Matrix m = ctm;
  int n = 0;
  while ((w > h ? w : h) > kFixedOne && n < 14) {
    w /= 2;
    h /= 2;
    m.a /= 2;
    m.b /= 2;
    m.c /= 2;
    m.d /= 2;
    ++n;
  }
  if (w <= 0 || h <= 0 || w > kFixedMax || h > kFixedMax) return false;
  // The negative y scale and the offset of 2^n turn downward rows into the upward unit square; m
  // was divided by the same 2^n, so row 0 lands on the square's top edge.
  const Matrix t{FixedDiv(kFixedOne, static_cast<Fixed>(w)), 0, 0,
                 FixedDiv(-kFixedOne, static_cast<Fixed>(h)), 0, kFixedOne << n};
  Matrix::concat(out, t, m);
  return true;
}

bool ImageRenderer::drawImage(RasterContext* context, const ImageDrawTarget& target, const Matrix& ctm,
                              const imaging::ImageDescription& image, imaging::ImageRowSource* base,
                              dataio::ImageDecoderInfo* decoder, imaging::WarningSink* sink,
                              imaging::ScanRecord* record, PixelSource** outline) {
  if (image.width <= 0 || image.height <= 0) return false;
  Matrix matrix;
  if (!imageMatrix(&matrix, image.width, image.height, ctm)) return false;
  const imaging::SamplingPlan plan = imaging::planImageSampling(image, decoder, target.clipBox, matrix);
  // Both kinds leave the pipeline as a single plane, so neither needs a colour space.
  const bool stencil = image.isImageMask != 0 || image.colorKey != nullptr;
  if (!stencil && (image.colorSpace.isNone != 0 || image.colorSpace.object.get() == nullptr ||
                   plan.isEmpty())) {
    return false;
  }
  base->setReadRect(IntRect{0, 0, plan.width, plan.height});
  imaging::ImageRowSource* rows =
      imaging::buildImageRowPipeline(context, base, image, plan, target.space, sink);
  const IntRect b = rows->bounds();
  const Matrix planMatrix = plan.matrix();
  const int32_t components = imaging::pipelineComponents(image, target.space);

  IntRect device;
  imaging::transformIntRect(&device, b, planMatrix);
  IntRect clipBounds{device.x0 - 1, device.y0 - 1, device.x1 + 1, device.y1 + 1};
  IntRect::intersect(&clipBounds, clipBounds, target.clipBox);

  if (outline != nullptr) {
    ArenaPathPointList* path = context->create<ArenaPathPointList>(context->app(), &context->arena(), 8);
    const Fixed x0 = b.x0 * 65536, y0 = b.y0 * 65536, x1 = b.x1 * 65536, y1 = b.y1 * 65536;
    path->appendPoint(x0, y0, kPointMove);
    path->appendPoint(x0, y1, kPointLine);
    path->appendPoint(x1, y1, kPointLine);
    path->appendPoint(x1, y0, kPointLine);
    path->appendPoint(0, 0, kPointClose);
    const PaintBox box{clipBounds.x0, clipBounds.y0, clipBounds.x1, clipBounds.y1, clipBounds.x0,
                       clipBounds.x1};
    *outline = context->create<SampledCoverageSource>(context, box, path->begin(), path->end(),
                                                      planMatrix, 0, 0);
  }

  // The scale the scanner's filter is built for: the smaller factor when
  // both reduce, else their mean.
  Fixed large, small;
  Matrix::scaleExtrema(planMatrix, &large, &small);
  // Factors 0.5 and 0.25 give 0.25; 2.0 and 0.5 give 1.25.
  const Fixed f = (large < kFixedOne && small < kFixedOne)
                      ? (small < large ? small : large)
                      : static_cast<Fixed>((static_cast<int64_t>(large) + small) >> 1);
  imaging::ResamplingFilter filter;
  // The border is sized from this filter, so the 3 and 2 must stay equal to the pair handed to
  // chooseImageScanner below.
  imaging::initResamplingFilter(imaging::ResamplingParams{3, 2, f, f}, &filter);
  int32_t before, after;
  imaging::FilteredImageScanner::reach(filter, &before, &after);
  const IntRect grown{b.x0 - before, b.y0 - before, b.x1 + after, b.y1 + after};

  // The record keeps a pointer into this view, so it is created by the context and not on the
  // stack.
  PixelBufferView* view = context->create<PixelBufferView>();
  view->arena = &context->arena();
  view->init(grown, ViewFormat{0, components, components, 0, 1, 0, 0, 0}, false);
  view->self = view->descriptor();
  const PlaneLayout& l = view->layout;
  const int32_t width = b.x1 - b.x0;
  // Each row has to be stored before the next pull, since stages reuse their output buffers.
  for (int32_t y = b.y0; y < b.y1; ++y) {
    const uint8_t* row = rows->nextRow();
    uint8_t* dst = view->self.pixel(b.x0, y);
    if (components == 1) {
      std::memcpy(dst, row, static_cast<size_t>(width));
      continue;
    }
    if (components == 3) {
      // One pass over the row's pixels writing all three planes.
      uint8_t* p0 = dst;
      uint8_t* p1 = dst + l.componentStep;
      uint8_t* p2 = dst + 2 * static_cast<ptrdiff_t>(l.componentStep);
      const uint8_t* src = row;
      for (int32_t x = 0; x < width; ++x, src += 3) {
        const uint8_t c0 = src[0], c1 = src[1], c2 = src[2];
        p0[x] = c0;
        p1[x] = c1;
        p2[x] = c2;
      }
      context->spend(width);
      continue;
    }
    for (int32_t k = 0; k < components; ++k) {
      uint8_t* plane = dst + static_cast<ptrdiff_t>(k) * l.componentStep;
      const uint8_t* src = row + k;
      for (int32_t x = 0; x < width; ++x, src += components) plane[x] = *src;
    }
    context->spend(width);
  }
  imaging::extendImageEdges(view->self, b, grown, imaging::kEdgeReplicate, nullptr);

  imaging::ScannerRequest request{planMatrix, clipBounds, b, &view->self, &target.clipBox};
  imaging::ImageScanner* scanner = imaging::chooseImageScanner(context, request, 3, 2, true);
  *record = imaging::ScanRecord{scanner, 0, view->self.data, grown, &view->self, &context->arena()};
  return true;
}

}  // namespace raster
}  // namespace lumora
