// Images as nodes of the compositing graph: sources over an image scanner's
// output row (as shape and alpha for stencils, as colour for images), their
// products with the image's antialiased outline, and the painting of an image element into a group's planes. Raster
// arena; engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/clip_region.h"
#include "engine/compositing/coverage_product.h"
#include "engine/compositing/pixel_source.h"
#include "engine/raster/image_renderer.h"
#include "engine/raster/image_scanner.h"

namespace lumora {
namespace raster {

// Shape and alpha from the scanner's output row (one component), no colour.
class ScannerSource final : public PixelSource {
 public:
  ScannerSource(RasterContext* context, const imaging::ScanRecord& record, bool asColour);
  void setRow(int32_t y) override { row_ = y; }
  void nextRow() override { ++row_; }
  // Scans the whole run at once.
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(RowCollector* collector) override { collectLeaf(collector); }
  void resetCollect() override {}

  const IntRect& outputRect() const { return scanner_->outputRect; }

 private:
  imaging::ImageScanner* scanner_;
  PlaneSet set_;
  int32_t row_ = 0;
};

// An image's colour from the scanner's output row, at full shape and alpha.
inline ScannerSource* createImageColorSource(RasterContext* context, const imaging::ScanRecord& record) {
  return context->create<ScannerSource>(context, record, true);
}

// Receives a painted element: colour through shape (coverage x alpha)
// into a group, clipped by clip (null: none).
class ElementPainter {
 public:
  virtual void paint(const PaintBox& box, ClipRegion* clip, PixelSource* shape, PixelSource* colour) = 0;

 protected:
  ~ElementPainter() = default;
};

// Paints opaque elements with Normal blending into three plain planes
// (shape, alpha, colour; any null): every plane becomes lerp(plane,
// element, shape), the element's shape and alpha reading as 255. Rows are
// pulled in bands of scratch rows.
class PlanePainter final : public ElementPainter {
 public:
  PlanePainter(RasterContext* context, const PlaneDescriptor* shape, const PlaneDescriptor* alpha,
               const PlaneDescriptor* colour)
      : context_(context), planes_{shape, alpha, colour} {}
  void paint(const PaintBox& box, ClipRegion* clip, PixelSource* shape, PixelSource* colour) override;

 private:
  RasterContext* context_;
  const PlaneDescriptor* planes_[3];
};

struct ImagePainting {
  // The stencil of an image mask: its coverage-product source over the
  // painted box (*box), or null when nothing is drawn.
  static PixelSource* paintImage(RasterContext* context, PaintBox* box, const ImageDrawTarget& target,
                                 const Matrix& ctm, const imaging::ImageDescription& image,
                                 imaging::ImageRowSource* rows, imaging::WarningSink* sink);
  // Paints a colour image, through mask (a stencil or soft mask image with
  // its rows) when given, into painter; returns the painted box (empty when
  // nothing is drawn).
  static IntRect paintMaskedImage(RasterContext* context, const ImageDrawTarget& target, const Matrix& ctm,
                                  const imaging::ImageDescription& image, imaging::ImageRowSource* rows,
                                  dataio::ImageDecoderInfo* decoder, const imaging::ImageDescription* mask,
                                  imaging::ImageRowSource* maskRows, ClipRegion* clip, ElementPainter* painter,
                                  imaging::WarningSink* sink);
  // The product of source and coverage (see MaskedSource); where the
  // coverage is full the source passes unchanged.
  static PixelSource* createCoverageProductSource(RasterContext* context, const PaintBox& box,
                                                  PixelSource* coverage, PixelSource* source);
};

}  // namespace raster
}  // namespace lumora
