// A node that maps its input's shape and alpha through a 256-byte table
// (a transfer applied to coverage), and the path coverage node under such a
// table that image masks and filled masks are built from. Raster arena;
// engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/raster_buffer.h"
#include "engine/paths/path_points.h"

namespace lumora {
namespace raster {

class TableTransformSource final : public PixelSource {
 public:
  // table: 256 bytes that live as long as the node. An input without an
  // alpha plane reads its shape as alpha; absent planes read as 255.
  TableTransformSource(RasterContext* context, const PaintBox& box, PixelSource* input, const uint8_t* table);
  void setRow(int32_t) override {}
  void nextRow() override {}
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(RowCollector* collector) override { collectInput(input_, collector); }
  void resetCollect() override { resetInput(input_); }

 private:
  PixelSource* input_;
  const uint8_t* table_;
  PixelBufferView shapeRow_, alphaRow_;
  PlaneSet set_;
};

struct MaskTransforms {
  // input through table over box.
  static PixelSource* createColorTransformSource(RasterContext* context, const PaintBox& box, PixelSource* input,
                                                 const uint8_t* table);
  // The 4 x 4 coverage of the points [begin, end) under matrix (non-zero
  // winding, or even-odd) through table.
  static PixelSource* createMaskSourceWithTransform(RasterContext* context, const PaintBox& box,
                                                    ArenaPathPointList::Iterator begin,
                                                    ArenaPathPointList::Iterator end, const Matrix& matrix,
                                                    bool evenOdd, const uint8_t* table);
};

}  // namespace raster
}  // namespace lumora
