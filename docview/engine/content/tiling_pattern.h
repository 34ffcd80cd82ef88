// Tiling patterns (PatternType 1): the pattern dictionary read and checked,
// its matrix moved by whole cells so that the pattern origin lies near the
// device origin, and the geometry of painting its cells: the visible part
// of a cell, the size of a cached tile, and the rule that gives the cells
// covering an interval. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/runtime/geometry.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
namespace graphics {

// Most cells one paint of a tiling pattern replays; past it the rest is
// skipped with the rendering event kTilingCapEvent. A setting.
extern uint32_t tilingCellLimit;
// Bytes of planes a tile may take to be rendered once and repeated; larger
// cells are drawn one by one. A setting.
extern uint32_t tilingTileBytes;
// The pixels a cached tile of planes planes may have (tilingTileBytes / planes,
// rounded up).
int64_t tileCachePixels(int32_t planes);
// The event (kind, code, detail) of a paint whose cells were capped.
constexpr int32_t kTilingCapEvent[3] = {0, 3, 4};

struct TilingPattern {
  // Reads dictionary under base (pattern space's parent to device).
  // Runtime error 2 for a PaintType or TilingType that is no integer or out
  // of range, a missing, non-numeric or zero XStep or YStep, a Matrix of
  // another count than six, a missing or short BBox.
  TilingPattern(const pdf::ObjectHandle& dictionary, const Matrix& base);

  FixedRect bbox;
  Fixed xStep, yStep;  // signed, never 0
  Matrix matrix;       // pattern space to device
  bool uncoloured;     // PaintType 2
};

// The cells i with first <= i < last whose box [b0 + i s, b1 + i s] can
// reach into [lo, hi] (step s > 0): first = floor((lo - b1) / s) + 1,
// last = ceil((hi - b0) / s), both clamped to +-32767.
struct CellRange {
  int32_t first, last;
  int64_t count() const { return last > first ? static_cast<int64_t>(last) - first : 0; }
};
CellRange tileIndexRange(double lo, double hi, double b0, double b1, double step);

// Where one tile is rendered: the visible part of a cell (BBox cut by the
// cell rectangle), the tile's size in pixels at factor times the device
// resolution, and whether it is small enough to be cached (its planes
// within tilingTileBytes).
struct TileLayout {
  // False when the BBox, the matrix or the visible part is unusable (the
  // pattern paints nothing).
  bool usable = false;
  bool cached = false;
  double x0 = 0, y0 = 0, w = 0, h = 0;  // the visible part, pattern space
  int32_t width = 0, height = 0;        // tile pixels
};
TileLayout planTile(const TilingPattern& pattern, double factor, int32_t planes);

}  // namespace graphics
}  // namespace lumora
