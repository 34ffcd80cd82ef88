/*
 * Serves a filled path's coverage through three plane sets: constant zero, constant full and a
 * one-row buffer for partial pixels. The constructor builds the edge table once; setRow then
 * renders a row into the buffer and takes its run list, and prepareRun selects the plane set for
 * the run at x, so setRow has to come first on each row.
 */
#include "engine/raster/raster_target.h"

#include <algorithm>
#include <cstring>

namespace lumora {
namespace imaging {

using raster::CoverageRun;
using raster::PlaneCursor;
using raster::PlaneSet;

namespace {

// The runs of a row without coverage: one empty run.
const CoverageRun kNoRuns[1] = {{CoverageRun::kEmpty, INT32_MAX, -1}};

}  // namespace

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
  // The order is fixed: prepareRun uses a run's kind directly as the index into these sets.
  sets_[0] = PlaneSet{zero, nullptr, nullptr};
  sets_[1] = PlaneSet{full, nullptr, nullptr};
  sets_[2] = PlaneSet{row, nullptr, nullptr};
  planeSetCount = 3;
  planeSets = sets_;
  runs_ = run_ = kNoRuns;
  flags = 0;
  // Stays empty when nothing is filled; a non-empty table narrows it to the rows it holds.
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
  runs_ = run_ = kNoRuns;
  if (table_.empty || y < table_.firstRow || y >= table_.lastRow) {
    rowActive_ = 0;
    return;
  }
  rowActive_ = 1;
  // The table's columns lie inside the coverage row.
  table_.renderRow(y, rowView_.data + (table_.clipX0() - rowView_.rect.x0));
  runs_ = run_ = table_.runs();
}

int32_t RasterTarget::prepareRun(int32_t x, int32_t xEnd) {
  // The previous run is passed along as the search's starting hint.
  const CoverageRun* run = findCoverageRun(runs_, run_, x);
  run_ = run;
  activePlaneSet = run->kind;
  return std::min(xEnd, run->xEnd);
}

}  // namespace imaging
}  // namespace lumora
