/*
 * Turns an image drawn by ImageRenderer into compositing sources and paints them into planes.
 * drawImage fills a scan record and an antialiased outline; ScannerSource wraps the record's
 * scanner, and outline times stencil or mask becomes the shape that a painter receives beside the
 * colour. PlanePainter pulls both through Compositor::createLayer in bands and blends them into
 * its planes. A ScannerSource holds no pixels of its own, only a cursor on the scanner's output
 * row, so the row must be set and prepareRun called before a run is read.
 */
#include "engine/compositing/image_paint.h"

#include <cstring>

#include "engine/compositing/compositor.h"
#include "engine/content/image_description.h"
#include "engine/runtime/checked_size.h"

namespace lumora {
namespace raster {
namespace {

// Rounded (from * (255 - w) + to * w) / 255 without a division. The arithmetic is signed because
// to may be below from, but t itself stays positive. For from 100, to 200, w 128: t = 38428, t >>
// 8 = 150, and 38578 >> 8 gives 150.
inline uint8_t lerp8(uint32_t from, uint32_t to, uint32_t w) {
  const int32_t t = static_cast<int32_t>(w) * (static_cast<int32_t>(to) - static_cast<int32_t>(from)) +
                    255 * static_cast<int32_t>(from) + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}


IntRect intersection(const IntRect& a, const IntRect& b) {
  IntRect r;
  IntRect::intersect(&r, a, b);
  return r;
}

PaintBox paintBoxOf(const IntRect& r) { return PaintBox{r.x0, r.y0, r.x1, r.y1, r.x0, r.x1}; }

}  // namespace

// As colour, the row is the colour plane and one full cursor serves as both shape and alpha; as a
// stencil, the row itself serves as both. kNoRowState is left out of flags so that collectLeaf
// registers the source and row_ follows the compositor's row.
ScannerSource::ScannerSource(RasterContext* context, const imaging::ScanRecord& record, bool asColour)
    : scanner_(record.scanner) {
  PlaneCursor* cursor = context->create<PlaneCursor>(
      PlaneCursor{scanner_->outputRow, scanner_->outputRow, &scanner_->outputRect, &scanner_->outputLayout});
  if (asColour) {
    PlaneCursor* full = context->cursorFor(context->fullPlane());
    set_ = PlaneSet{full, full, cursor};
    shapeIsFull = alphaIsFull = 1;
  } else {
    set_ = PlaneSet{cursor, cursor, nullptr};
  }
  planeSetCount = 1;
  planeSets = &set_;
  flags = kSinglePlaneSet;
}

int32_t ScannerSource::prepareRun(int32_t x, int32_t xEnd) {
  scanner_->scanRow(row_, x, xEnd);
  activePlaneSet = 0;
  return xEnd;
}

// The planes are not clipped against here, so box must lie inside each non-null plane. Without a
// colour plane n is 0 and colour is never pulled.
void PlanePainter::paint(const PaintBox& box, ClipRegion* clip, PixelSource* shape, PixelSource* colour) {
  if (box.x0 >= box.x1 || box.y0 >= box.y1) return;
  const int32_t width = box.x1 - box.x0;
  const int32_t n = planes_[2] != nullptr ? planes_[2]->layout->components() : 0;
  constexpr int32_t kBand = 32;
  const int32_t bandRows = box.y1 - box.y0 < kBand ? box.y1 - box.y0 : kBand;
  ArenaMark scope(context_->arena());
  PixelBufferView shapeBand, colourBand;
  shapeBand.arena = colourBand.arena = &context_->arena();
  shapeBand.init(IntRect{box.x0, box.y0, box.x1, box.y0 + bandRows}, ViewFormat{0, 1, 1, 0, 0, 0, 0, 0}, true);
  shapeBand.self = shapeBand.descriptor();
  if (n > 0) {
    colourBand.init(IntRect{box.x0, box.y0, box.x1, box.y0 + bandRows}, ViewFormat{0, n, n, 0, 0, 0, 0, 0},
                    true);
    colourBand.self = colourBand.descriptor();
  }
  for (int32_t y0 = box.y0; y0 < box.y1; y0 += kBand) {
    const int32_t y1 = y0 + kBand < box.y1 ? y0 + kBand : box.y1;
    const PaintBox band{box.x0, y0, box.x1, y1, box.rowX0, box.rowX1};
    // The scratch buffers are set up once and moved down by changing rect. A box 70 rows high has
    // bands at offsets 0, 32 and 64; the last rect still spans 32 rows, but y1 stops the reads
    // after 6.
    shapeBand.rect = IntRect{box.x0, y0, box.x1, y0 + bandRows};
    colourBand.rect = shapeBand.rect;
    // Shape is cleared for each band so that no coverage remains from the band before. Colour
    // needs no clearing, as it is read only where the shape byte is non-zero.
    std::memset(shapeBand.data, 0, static_cast<size_t>(shapeBand.layout.rowStride) * bandRows);
    const PlaneDescriptor* shapeDst[3] = {&shapeBand.self, nullptr, nullptr};
    Compositor::createLayer(context_, band, shapeDst, clip, shape);
    if (n > 0) {
      const PlaneDescriptor* colourDst[3] = {nullptr, nullptr, &colourBand.self};
      Compositor::createLayer(context_, band, colourDst, clip, colour);
    }
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* s = shapeBand.self.pixel(box.x0, y);
      const uint8_t* c = n > 0 ? colourBand.self.pixel(box.x0, y) : nullptr;
      for (int32_t i = 0; i < width; ++i) {
        const uint8_t w = s[i];
        if (w == 0) continue;
        const int32_t x = box.x0 + i;
        // Moving towards 255 unites the coverages: 128 painted over 128 gives 192.
        for (int p = 0; p < 2; ++p) {
          if (planes_[p] == nullptr) continue;
          uint8_t* d = planes_[p]->pixel(x, y);
          *d = lerp8(*d, 255, w);
        }
        if (n > 0) {
          uint8_t* d = planes_[2]->pixel(x, y);
          const int32_t step = planes_[2]->layout->componentStep;
          // Same result as lerp8 at weight 255, without reading the destination. The scratch
          // colour is packed n bytes to a pixel, while the destination has its own component step.
          if (w == 255) {
            for (int32_t k = 0; k < n; ++k) d[k * step] = c[i * n + k];
          } else {
            for (int32_t k = 0; k < n; ++k) d[k * step] = lerp8(d[k * step], c[i * n + k], w);
          }
        }
      }
    }
    context_->spend(width * (y1 - y0));
  }
}

PixelSource* ImagePainting::createCoverageProductSource(RasterContext* context, const PaintBox& box,
                                                        PixelSource* coverage, PixelSource* source) {
  return context->create<MaskedSource>(context, box, coverage, source);
}

// On failure *box is left untouched. Otherwise it becomes the area common to the outline, the
// scanner's output and the target's clip box.
PixelSource* ImagePainting::paintImage(RasterContext* context, PaintBox* box, const ImageDrawTarget& target,
                                       const Matrix& ctm, const imaging::ImageDescription& image,
                                       imaging::ImageRowSource* rows, imaging::WarningSink* sink) {
  imaging::ScanRecord record;
  PixelSource* outline = nullptr;
  if (!ImageRenderer::drawImage(context, target, ctm, image, rows, nullptr, sink, &record, &outline)) {
    return nullptr;
  }
  ScannerSource* stencil = context->create<ScannerSource>(context, record, false);
  const IntRect r = intersection(intersection(outline->box, stencil->outputRect()), target.clipBox);
  *box = paintBoxOf(r);
  return createCoverageProductSource(context, *box, outline, stencil);
}

IntRect ImagePainting::paintMaskedImage(RasterContext* context, const ImageDrawTarget& target, const Matrix& ctm,
                                        const imaging::ImageDescription& image, imaging::ImageRowSource* rows,
                                        dataio::ImageDecoderInfo* decoder, const imaging::ImageDescription* mask,
                                        imaging::ImageRowSource* maskRows, ClipRegion* clip,
                                        ElementPainter* painter, imaging::WarningSink* sink) {
  const IntRect none{0, 0, 0, 0};
  imaging::ScanRecord record;
  PixelSource* outline = nullptr;
  if (!ImageRenderer::drawImage(context, target, ctm, image, rows, decoder, sink, &record, &outline)) {
    return none;
  }
  ScannerSource* colour = createImageColorSource(context, record);
  IntRect r = intersection(intersection(outline->box, colour->outputRect()), target.clipBox);
  // Only the clip's bounding rectangle narrows the box here; the region itself goes on to the
  // painter.
  if (clip != nullptr) r = intersection(r, clip->rect);
  if (mask != nullptr && maskRows != nullptr) {
    imaging::ScanRecord maskRecord;
    // The mask is drawn through the same ctm as the image, so the two line up on the device even
    // if their sample sizes differ. No outline is requested, since the image's own serves for
    // both.
    if (!ImageRenderer::drawImage(context, target, ctm, *mask, maskRows, nullptr, sink, &maskRecord, nullptr)) {
      return none;
    }
    ScannerSource* maskSource = context->create<ScannerSource>(context, maskRecord, false);
    r = intersection(r, maskSource->outputRect());
    if (r.isEmpty()) return none;
    const PaintBox box = paintBoxOf(r);
    painter->paint(box, clip, createCoverageProductSource(context, box, outline, maskSource), colour);
    return r;
  }
  if (r.isEmpty()) return none;
  const PaintBox box = paintBoxOf(r);
  Matrix m;
  ImageRenderer::imageMatrix(&m, image.width, image.height, ctm);
  // True only when the matrix mixes the axes. A quarter turn has a = d = 0 and counts as
  // axis-aligned, while a = 3, b = 4 is skewed.
  const bool skewed = (m.b != 0 || m.c != 0) && (m.a != 0 || m.d != 0);
  PixelSource* opaque = context->createOpaqueSource(r);
  if ((image.width >= 2 && image.height >= 2) || skewed) {
    painter->paint(box, clip, createCoverageProductSource(context, box, outline, opaque), colour);
    return r;
  }
  // A one-sample-wide or -high image drawn axis-aligned: its device box as
  // a clip region, not an antialiased outline of a sliver.
  ClipRegion* region = context->create<ClipRegion>(context, &context->arena(), r);
  // The caller's clip must be merged in, because region takes its place in the paint call below.
  // The shape there is plain opaque, so coverage comes from the region alone.
  if (clip != nullptr) region = ClipRegion::initFromRect(context, &context->arena(), *region, *clip);
  painter->paint(box, region, opaque, colour);
  return r;
}

}  // namespace raster
}  // namespace lumora
