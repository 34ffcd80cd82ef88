// The exact-area coverage node of a filled path: the pixel source whose
// shape comes from the exact-area scan converter, one row at a time. Runs
// of no and full coverage are served by the constant planes; partial pixels
// are written into a one-row coverage view. Raster arena; engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/raster_buffer.h"
#include "engine/paths/path_points.h"
#include "engine/raster/edge_table.h"

namespace lumora {
namespace imaging {

class RasterTarget final : public raster::PixelSource {
 public:
  // Fills [start, end) of a path through matrix (path space to device
  // pixels) within box; fillRule 0 is non-zero winding, else even-odd.
  RasterTarget(raster::RasterContext* context, const raster::PaintBox& box,
               ArenaPathPointList::Iterator start, ArenaPathPointList::Iterator end,
               const Matrix& matrix, int32_t fillRule);

  void setRow(int32_t y) override;
  void nextRow() override { setRow(row_ + 1); }
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(raster::RowCollector* collector) override { collectLeaf(collector); }
  void resetCollect() override {}

  const raster::EdgeTable& table() const { return table_; }

 private:
  raster::EdgeTable table_;
  raster::PixelBufferView rowView_;
  raster::PlaneSet sets_[3];
  int32_t row_ = 0;
  uint8_t rowActive_ = 0;
  // The current row's runs (one empty run when it is not active) and the
  // run the last prepareRun found.
  const raster::CoverageRun* runs_ = nullptr;
  const raster::CoverageRun* run_ = nullptr;
};

}  // namespace imaging
}  // namespace lumora
