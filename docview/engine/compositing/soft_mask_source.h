// Soft masks as the compositing graph reads them: one byte of mask per
// pixel over a rectangle, with one value for every pixel outside it, and
// the opacity source that multiplies a constant paint opacity by the mask.
// The plane's bytes belong to its owner (a counted soft-mask record of the
// graphics state); the source lives in the raster arena of one painting
// operation. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"
#include "engine/compositing/raster_buffer.h"

namespace lumora {
namespace raster {

struct SoftMaskPlane {
  const uint8_t* data = nullptr;  // rows of rect's width, from (x0, y0)
  IntRect rect{0, 0, 0, 0};
  uint8_t outside = 0;  // the mask value of every pixel outside rect

  uint8_t at(int32_t x, int32_t y) const {
    if (x < rect.x0 || x >= rect.x1 || y < rect.y0 || y >= rect.y1) return outside;
    return data[static_cast<size_t>(y - rect.y0) * static_cast<size_t>(rect.x1 - rect.x0) +
                static_cast<size_t>(x - rect.x0)];
  }
};

// Full shape and alpha = opacity x mask (8-bit rounded product), no colour,
// for the columns of box (any row).
class SoftMaskOpacitySource final : public PixelSource {
 public:
  SoftMaskOpacitySource(RasterContext* context, const PaintBox& box, const SoftMaskPlane* mask, uint8_t opacity);
  void setRow(int32_t y) override { row_ = y; }
  void nextRow() override { ++row_; }
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(RowCollector* collector) override { collectLeaf(collector); }
  void resetCollect() override {}

 private:
  const SoftMaskPlane* mask_;
  uint8_t opacity_;
  int32_t row_ = 0;
  PixelBufferView alphaRow_;
  PlaneSet set_;
};

}  // namespace raster
}  // namespace lumora
