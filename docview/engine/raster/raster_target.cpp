#include "engine/raster/raster_target.h"

#include <algorithm>
#include <cstring>

namespace lumora {
namespace imaging {

using raster::CoverageRun;
using raster::PlaneCursor;
using raster::PlaneSet;

RasterTarget::RasterTarget(raster::RasterContext* context, const raster::PaintBox& box,
                           ArenaPathPointList::Iterator start, ArenaPathPointList::Iterator end,
                           const Matrix& matrix, int32_t fillRule)
    : table_(context,
             IntRect{std::max(box.x0, box.rowX0), box.y0, std::min(box.x1, box.rowX1), box.y1},
             fillRule) {
  PlaneCursor* zero = context->cursorFor(context->zeroPlane());
  PlaneCursor* full = context->cursorFor(context->fullPlane());
  rowView_.arena = &context->arena();
  rowView_.init(IntRect{box.rowX0, box.y0, std::max(box.rowX0, box.rowX1), box.y0 + 1},
                raster::ViewFormat{0, -1, 1, 1, 0, 0, 1, 1}, false);
  PlaneCursor* row = context->cursorFor(&rowView_.self);
  sets_[0] = PlaneSet{zero, nullptr, nullptr};
  sets_[1] = PlaneSet{full, nullptr, nullptr};
  sets_[2] = PlaneSet{row, nullptr, nullptr};
  planeSetCount = 3;
  planeSets = sets_;
  flags = 0;
  this->box = IntRect{0, 0, 0, 0};
  if (start == end) {
    table_.empty = 1;
    return;
  }
  table_.build(start, end, matrix);
  if (!table_.empty) {
    this->box = IntRect{box.x0, table_.firstRow, box.x1, table_.lastRow};
  }
}

void RasterTarget::setRow(int32_t y) {
  row_ = y;
  runIndex_ = 0;
  if (table_.empty || y < table_.firstRow || y >= table_.lastRow) {
    rowActive_ = 0;
    return;
  }
  rowActive_ = 1;
  table_.renderRow(y);
  const CoverageRun* runs = table_.runs();
  int32_t from = INT32_MIN;
  for (uint32_t i = 0; i < table_.runCount(); ++i) {
    if (runs[i].kind == CoverageRun::kPartial) {
      const int32_t a = std::max(from, rowView_.rect.x0);
      const int32_t b = std::min(runs[i].xEnd, rowView_.rect.x1);
      auto toByte = [](int32_t v) { return static_cast<uint8_t>((v > 0x7fff ? v - 1 : v) >> 8); };
      if (runs[i].value >= 0) {
        if (b > a) std::memset(rowView_.data + (a - rowView_.rect.x0), toByte(runs[i].value), static_cast<size_t>(b - a));
      } else {
        for (int32_t x = a; x < b; ++x) rowView_.data[x - rowView_.rect.x0] = toByte(table_.coverage(x));
      }
    }
    from = runs[i].xEnd;
  }
}

int32_t RasterTarget::prepareRun(int32_t x, int32_t xEnd) {
  activePlaneSet = 0;
  if (!rowActive_) return xEnd;
  const CoverageRun& run = findCoverageRun(table_.runs(), &runIndex_, x);
  activePlaneSet = run.kind;
  return std::min(xEnd, run.xEnd);
}

}  // namespace imaging
}  // namespace lumora
