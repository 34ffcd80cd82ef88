/*
 * Pairs the context's constant planes with a cursor over a caller's row view, so that only partly
 * covered pixels need bytes of their own.
 */
#include "engine/raster/coverage_row.h"

namespace lumora {
namespace raster {

void initCoverageRowPlanes(RasterContext* context, const IntRect& rowRect, bool alphaToo,
                           PixelBufferView* rowView, PlaneSet sets[3]) {
  PlaneCursor* zero = context->cursorFor(context->zeroPlane());
  PlaneCursor* full = context->cursorFor(context->fullPlane());
  // The arena must be set before init lays the view out, and the row cursor is taken after that.
  rowView->arena = &context->arena();
  rowView->init(rowRect, ViewFormat{0, -1, 1, 1, 0, 0, 1, 1}, false);
  PlaneCursor* row = context->cursorFor(&rowView->self);
  sets[0] = PlaneSet{zero, alphaToo ? zero : nullptr, nullptr};
  sets[1] = PlaneSet{full, alphaToo ? full : nullptr, nullptr};
  sets[2] = PlaneSet{row, alphaToo ? row : nullptr, nullptr};
}

}  // namespace raster
}  // namespace lumora
