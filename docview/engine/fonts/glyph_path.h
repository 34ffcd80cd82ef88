// Glyph outlines as the font programs write them: 8-byte 16.16 device
// points in arena segments, the point kind carried in bit 0 of x and y.
// Arena-owned; used by one thread at a time.
#pragma once

#include <cstdint>

#include "engine/runtime/containers.h"
#include "engine/runtime/fixed.h"
#include "engine/runtime/geometry.h"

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

  // (x, y) of the kind as stored; x and y below kGlyphCoordMin are raised to it.
  static GlyphPoint pack(Fixed x, Fixed y, uint32_t kind) {
    if (x < kGlyphCoordMin) x = kGlyphCoordMin;
    if (y < kGlyphCoordMin) y = kGlyphCoordMin;
    GlyphPoint p;
    p.x = static_cast<int32_t>((static_cast<uint32_t>(x) & ~1u) | (kind & 1u));
    p.y = static_cast<int32_t>((static_cast<uint32_t>(y) & ~1u) | ((kind >> 1) & 1u));
    return p;
  }
  // pack for x and y at or above kGlyphCoordMin, which need no raising.
  static GlyphPoint packInRange(Fixed x, Fixed y, uint32_t kind) {
    GlyphPoint p;
    p.x = static_cast<int32_t>((static_cast<uint32_t>(x) & ~1u) | (kind & 1u));
    p.y = static_cast<int32_t>((static_cast<uint32_t>(y) & ~1u) | ((kind >> 1) & 1u));
    return p;
  }
  // Appends (x, y) of the kind (see pack).
  void addPoint(Fixed x, Fixed y, uint32_t kind) { points.push(pack(x, y, kind)); }
  // Appends n points made by pack, in order.
  void addPacked(const GlyphPoint* p, uint32_t n) { points.append(p, n); }
  // addPacked with the box of the points (closes left out, kind bits
  // cleared) as the writer found it: knownBounds gives it while these are
  // the path's only points.
  void addPackedWithin(const GlyphPoint* p, uint32_t n, const FixedRect& within) {
    points.append(p, n);
    bounds_ = within;
    boundsCount_ = n;
  }
  // True, with the box in *box, when the writer of every point gave it.
  bool knownBounds(FixedRect* box) const {
    if (boundsCount_ == 0 || boundsCount_ != points.size()) return false;
    *box = bounds_;
    return true;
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
  // The points addQuadraticContourPoint appends, given to add(x, y, kind)
  // in order instead; the same result. contour[i] gives point i as a
  // QuadPoint (an array of them, or a view of other storage). kInRange:
  // every coordinate of the contour lies within +-2^20 (26.6), so no 16.16
  // result needs clamping.
  template <bool kInRange = false, typename Points, typename Add>
  __attribute__((always_inline)) static inline int quadraticContourPoint(const Points& contour, uint32_t first, uint32_t last,
                                   uint32_t index, QuadPoint* lastOut, Add&& add);

  ArenaSegList<GlyphPoint> points;

 private:
  FixedRect bounds_{0, 0, 0, 0};
  uint32_t boundsCount_ = 0;  // the point count bounds_ was given for (0 none)
};

namespace detail {

// 26.6 to 16.16 in 64 bits, so that sums of three points cannot wrap.
inline int64_t wide(int32_t v) { return static_cast<int64_t>(v) * 1024; }

inline Fixed narrow(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<Fixed>(v);
}

// narrow, for a value known to lie within 32 bits when kInRange.
template <bool kInRange>
inline Fixed narrowTo(int64_t v) {
  return kInRange ? static_cast<Fixed>(v) : narrow(v);
}

}  // namespace detail

template <bool kInRange, typename Points, typename Add>
inline int GlyphPath::quadraticContourPoint(const Points& contour, uint32_t first, uint32_t last,
                                     uint32_t index, QuadPoint* lastOut, Add&& add) {
  using detail::narrowTo;
  using detail::wide;
  const QuadPoint p = contour[index];
  if (p.onCurve) {
    add(narrowTo<kInRange>(wide(p.x)), narrowTo<kInRange>(wide(p.y)), kPointLine);
    *lastOut = p;
    return 0;
  }
  const QuadPoint a = contour[index == first ? last : index - 1];
  const QuadPoint b = contour[index == last ? first : index + 1];
  int64_t px = wide(p.x), py = wide(p.y);
  int64_t ax = wide(a.x), ay = wide(a.y);
  int64_t bx = wide(b.x), by = wide(b.y);
  if (a.onCurve) {
    add(narrowTo<kInRange>((ax + 2 * px) / 3), narrowTo<kInRange>((ay + 2 * py) / 3), kPointCurve);
  } else {
    add(narrowTo<kInRange>((ax + 5 * px) / 6), narrowTo<kInRange>((ay + 5 * py) / 6), kPointCurve);
  }
  if (b.onCurve) {
    add(narrowTo<kInRange>((bx + 2 * px) / 3), narrowTo<kInRange>((by + 2 * py) / 3), kPointCurve);
    add(narrowTo<kInRange>(bx), narrowTo<kInRange>(by), kPointCurve);
    *lastOut = b;
    return 1;
  }
  add(narrowTo<kInRange>((bx + 5 * px) / 6), narrowTo<kInRange>((by + 5 * py) / 6), kPointCurve);
  int64_t mx = (px + bx) / 2, my = (py + by) / 2;
  add(narrowTo<kInRange>(mx), narrowTo<kInRange>(my), kPointCurve);
  lastOut->x = static_cast<int32_t>((wide(p.x) + wide(b.x)) / 2 / 1024);
  lastOut->y = static_cast<int32_t>((wide(p.y) + wide(b.y)) / 2 / 1024);
  lastOut->onCurve = 1;
  return 0;
}

}  // namespace fonts
}  // namespace lumora
