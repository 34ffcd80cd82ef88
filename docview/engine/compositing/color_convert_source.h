// Colour-converting sources: a node that replaces the colour of its input
// by the colour of another colour space, and the plane targets that hand
// out their planes (or a stored source) converted to whatever colour space
// the reader asks for. Nodes live in the raster arena; engine mutex held.
#pragma once

#include "engine/compositing/pixel_source.h"
#include "engine/compositing/raster_buffer.h"
#include "engine/content/color_space.h"

namespace lumora {
namespace raster {

class ColorConvertSource final : public PixelSource {
 public:
  // input itself when from and to are the same object or the input's first
  // plane set has no colour; otherwise a node converting the input's runs
  // with from's byte converter to `to`. The input has one plane set (a
  // buffer source). Errors of the converter factory (5) pass through.
  static PixelSource* create(RasterContext* context, PixelSource* input, const PaintBox& box,
                             const graphics::ColorSpace* from, const graphics::ColorSpace* to);

  ColorConvertSource(RasterContext* context, PixelSource* input, const PaintBox& box,
                     color::ColorConverter* converter, int32_t components);
  void setRow(int32_t) override {}
  void nextRow() override {}
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(RowCollector* collector) override;
  void resetCollect() override;

  const PixelBufferView& row() const { return row_; }

 private:
  PixelSource* input_;
  color::ColorConverter* converter_;
  PixelBufferView row_;
  PlaneCursor* colourCursor_;
};

// Stored planes in the target's colour space; both operations read them
// converted to the colour space asked for (contentSource unconverted when
// convertContent is false).
class ConvertingPlaneTarget final : public PlaneTarget {
 public:
  ConvertingPlaneTarget(RasterContext* context, graphics::ColorSpaceRef space, const PlaneDescriptor* shape,
                        const PlaneDescriptor* alpha, const PlaneDescriptor* colour, bool convertContent = true);
  // colourSpace: the graphics::ColorSpace the reader wants.
  PixelSource* backdropSource(const IntRect& box, const void* colourSpace, int32_t initial) override;
  PixelSource* contentSource(const IntRect& box, const void* colourSpace) override;

 private:
  PixelSource* converted(const IntRect& box, const void* colourSpace);
  RasterContext* context_;
  graphics::ColorSpaceRef space_;
  const PlaneDescriptor* shape_;
  const PlaneDescriptor* alpha_;
  const PlaneDescriptor* colour_;
  bool convertContent_;
};

// A stored source in the target's colour space, read converted.
class FixedSourceTarget final : public PlaneTarget {
 public:
  FixedSourceTarget(RasterContext* context, graphics::ColorSpaceRef space, PixelSource* source)
      : context_(context), space_(std::move(space)), source_(source) {}
  PixelSource* backdropSource(const IntRect& box, const void* colourSpace, int32_t initial) override;
  // A fixed source has no contents of its own to read back: null.
  PixelSource* contentSource(const IntRect&, const void*) override { return nullptr; }

 private:
  RasterContext* context_;
  graphics::ColorSpaceRef space_;
  PixelSource* source_;
};

}  // namespace raster
}  // namespace lumora
