// Clip paths as the renderer keeps them: a region of the pixels a clip may
// leave visible (the compositor's run clipping), and a coverage mask over
// the region's box for the partly covered pixels at antialiased edges (null
// when every visible pixel is wholly inside). Each new clip path is
// scan-converted with 4 x 4 sampled coverage and multiplied into the mask
// that held before. Raster arena; engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/clip_region.h"
#include "engine/paths/path_points.h"

namespace lumora {
namespace raster {

struct ClipState {
  ClipRegion* region = nullptr;  // null: nothing clipped
  PixelSource* mask = nullptr;   // one-channel coverage (shape), or null

  // shape multiplied by the mask over box (shape itself without a mask).
  PixelSource* apply(RasterContext* context, const IntRect& box, PixelSource* shape) const;
};

// current narrowed by [begin, end) (user space, mapped by matrix to device)
// under fillRule (0 non-zero, else even-odd) within bounds. The new region
// and mask live in the context's arena.
ClipState clipToPath(RasterContext* context, const ClipState& current, const IntRect& bounds,
                     PathPointList::Iterator begin, PathPointList::Iterator end, const Matrix& matrix,
                     int32_t fillRule);

// current narrowed by a one-channel coverage source (device space) within
// bounds, as clipToPath does with a path's coverage.
ClipState clipToCoverage(RasterContext* context, const ClipState& current, const IntRect& bounds,
                         PixelSource* coverage);

// Whether [begin, end) is one axis-aligned rectangle under matrix (four
// corners, closed or not); *out is then the device pixels it touches (its
// edges rounded outward), which is what it clips to.
bool alignedRectangle(PathPointList::Iterator begin, PathPointList::Iterator end, const Matrix& matrix,
                      IntRect* out);

// current narrowed by a user-space rectangle mapped by matrix.
ClipState clipToRect(RasterContext* context, const ClipState& current, const IntRect& bounds,
                     const FixedRect& rect, const Matrix& matrix);

}  // namespace raster
}  // namespace lumora
