// Glyph outlines as the font programs write them: 8-byte 16.16 device
// points in arena segments, the point kind carried in bit 0 of x and y.
// Arena-owned; used by one thread at a time.
#pragma once

#include <cstdint>

#include "engine/runtime/containers.h"
#include "engine/runtime/fixed.h"

namespace lumora {
namespace fonts {

enum GlyphPointKind : uint32_t {
  kPointMove = 0,   // starts a subpath
  kPointLine = 1,   // line to the point
  kPointCurve = 2,  // three in a row: two control points and the end point
  kPointClose = 3,  // ends the subpath; coordinates 0
};

// x and y in 16.16 with bit 0 of each holding one bit of the kind.
struct GlyphPoint {
  int32_t x;
  int32_t y;

  uint32_t kind() const {
    return (static_cast<uint32_t>(x) & 1u) | ((static_cast<uint32_t>(y) & 1u) << 1);
  }
};

// Lowest stored coordinate: nothing collides with the most negative value.
constexpr int32_t kGlyphCoordMin = -0x7FFFFFFE;

// Segmented point list in an arena (segments never move).
class GlyphPath {
 public:
  // First segment of perSegment points taken from arena at once.
  GlyphPath(AppContext* context, MemoryContext* arena, uint32_t perSegment = 32)
      : points(context, arena, perSegment) {}

  // Appends (x, y) of the kind; x and y below kGlyphCoordMin are raised to it.
  void addPoint(Fixed x, Fixed y, uint32_t kind) {
    if (x < kGlyphCoordMin) x = kGlyphCoordMin;
    if (y < kGlyphCoordMin) y = kGlyphCoordMin;
    GlyphPoint p;
    p.x = static_cast<int32_t>((static_cast<uint32_t>(x) & ~1u) | (kind & 1u));
    p.y = static_cast<int32_t>((static_cast<uint32_t>(y) & ~1u) | ((kind >> 1) & 1u));
    points.push(p);
  }
  void close() { addPoint(0, 0, kPointClose); }

  uint32_t size() const { return points.size(); }

  // One point of a TrueType contour in 26.6 device units.
  struct QuadPoint {
    int32_t x;
    int32_t y;
    uint8_t onCurve;
  };
  // Emits point index of the contour [first, last]: an on-curve point as a
  // line; an off-curve point as one cubic (its neighbours wrap round the
  // contour). Returns 1 when the following on-curve point was consumed as
  // the curve's end. *lastOut receives the end point emitted (26.6).
  int addQuadraticContourPoint(const QuadPoint* contour, uint32_t first, uint32_t last,
                               uint32_t index, QuadPoint* lastOut);

  ArenaSegList<GlyphPoint> points;
};

}  // namespace fonts
}  // namespace lumora
