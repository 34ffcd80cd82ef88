// Geometric predicates around the rasteriser: a path that is one
// axis-aligned rectangle, the turn between two directions, the direction of
// a stroke segment at a parameter, and whether a cubic moves monotonically
// along a direction. 16.16 values; pure functions.
#pragma once

#include <cstdint>

#include "engine/paths/path_points.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace raster {

// The device box (rounded outward) of a path that is a single rectangle
// under a matrix that keeps rectangles axis-aligned; false (box untouched)
// otherwise, or when the box is empty or the products overflow.
bool pathDeviceRect(const Matrix& m, ArenaPathPointList::Iterator begin,
                    ArenaPathPointList::Iterator end, IntRect* out);

// 1 same way or a gentle turn one side, 4 the other side, 2 and 3 turns
// back (by the signs of the normalised dot and the cross product).
int classifyTurn(const FixedPoint& v1, const FixedPoint& v2);

// A stroker segment record: kind 4 is a cubic, anything else a line.
struct StrokeSegment {
  int32_t kind;
  FixedPoint start, end;     // a line's points
  FixedPoint c2, c3;         // a cubic's last two control points
  Fixed ax, bx, cx;          // x(t) = ax t^3 + bx t^2 + cx t + x0
  Fixed ay, by, cy;
  FixedPoint reference1[2];  // pairs of points giving reference directions
  FixedPoint reference2[2];
  Fixed threshold1, threshold2;

  // The line's two points or the cubic's four control points into out, in
  // stored order or reversed; returns the count.
  int points(FixedPoint* out, bool reversed) const;
  // The direction at t into *out; false when no direction longer than the
  // threshold (0 when exact) is found.
  bool tangentAt(FixedPoint* out, Fixed t, bool exact) const;
};

// Whether the cubic p0..p3 moves monotonically along direction.
bool isCubicMonotonicAlong(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2,
                           const FixedPoint& p3, const FixedPoint& direction);

// direction scaled to unit length (0, 0 stays 0, 0).
FixedPoint normalizeVector(const FixedPoint& v);

}  // namespace raster
}  // namespace lumora
