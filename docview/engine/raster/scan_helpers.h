// Geometric helpers shared by the scan converters, the glyph rasteriser and
// the stroker: zone tests against a clip box, the monotonic split points of
// a cubic, the x extent of an edge within a row, the stroked-bounds test,
// the flatness of a matrix and the tile range of a repeated cell. Pure
// functions; nothing allocates.
#pragma once

#include <cstdint>

#include "engine/runtime/fixed.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace raster {

// Parameters in (0, 1) (4 < t < 65532 in 1/65536) where the cubic with
// control values c0..c3 turns, ascending; returns their count (0 to 2).
int cubicExtremaParameters(Fixed c0, Fixed c1, Fixed c2, Fixed c3, Fixed* out);

// Integer clip box of the stroker and the curve flattener.
struct ClipBox {
  int32_t left, top, right, bottom;
};

struct RectClipper {
  // Outside zone of p, clockwise from the top-left: 1 above-left, 2 above,
  // 3 above-right, 4 right, 5 below-right, 6 below, 7 below-left, 8 left;
  // 0 inside (left <= x <= right, top <= y <= bottom; coordinates 16.16).
  static int zone(const ClipBox& box, const FixedPoint& p);
  // Both points (all four control points) in one outside zone.
  static bool segmentOutside(const ClipBox& box, const FixedPoint& p0, const FixedPoint& p1);
  static bool curveOutside(const ClipBox& box, const FixedPoint& p0, const FixedPoint& p1,
                           const FixedPoint& p2, const FixedPoint& p3);
};

// x extent of an edge within one row.
struct EdgeExtent {
  Fixed x0, y0, x1, y1;  // start and end (16.16)
  Fixed slope;           // dx / dy, 0 for a vertical edge
  Fixed minX, maxX;
  uint8_t pending;
  uint8_t skipMerge;

  // Extent at the row whose top is y, merged with other's (null: none);
  // honourSkip makes a set skipMerge of other keep it out.
  void update(Fixed y, const EdgeExtent* other, bool honourSkip);
};

struct StrokeBounds {
  // Whether pathBox, widened for a stroke of lineWidth (6 when 0) and
  // miterLimit when stroking, overlaps clip.
  static bool intersects(const IntRect& clip, IntRect pathBox, bool stroking, Fixed lineWidth,
                         Fixed miterLimit);
};

// A quarter device pixel in user units: FixedDiv(0.25, larger scale).
Fixed flatnessForMatrix(const Matrix& m);

// Tiles first <= i < end of a cell [cellStart, cellEnd] repeated every step
// that meet [low, high] (a negative direction turns the pair round for a
// downward walk).
void tileIndexRange(int32_t* first, int32_t* end, int32_t direction, Fixed low, Fixed high,
                    Fixed cellStart, Fixed cellEnd, Fixed step);

}  // namespace raster
}  // namespace lumora
