// Path points: six-byte packed points whose coordinates keep 1/128 of a unit
// and whose freed low bits carry the point kind, and the segmented lists that
// store them on an arena or on the engine heap. Appending never moves stored
// points; lists are read front to back with their iterators. One thread at a
// time (the engine mutex).
#pragma once

#include <cstdint>

#include "engine/runtime/containers.h"
#include "engine/runtime/fixed.h"

namespace lumora {

// What a point does: kMove starts a subpath, kLine draws to it, three
// consecutive kCurve points are a cubic's two controls and its end, kClose
// closes the subpath (its coordinates read as 0, 0).
enum PathPointKind : int { kPointMove = 0, kPointLine = 1, kPointCurve = 2, kPointClose = 3 };

// Stored point, written byte by byte: x integer part (16 bits, little-endian),
// y integer part, then bits 15..8 of x and of y whose bit 0 holds kind bit 0
// and kind bit 1.
struct PackedPoint {
  uint8_t b[6];
};
static_assert(sizeof(PackedPoint) == 6, "points are six bytes");

struct PathPoint {
  // value AND NOT 0x1ff (towards minus infinity); 0x80000000 becomes
  // 0x80000200 so that stored paths never hold the absent-bound marker.
  static Fixed truncate(Fixed v) {
    uint32_t t = static_cast<uint32_t>(v) & ~0x1FFu;
    if (t == 0x80000000u) t = 0x80000200u;
    return static_cast<Fixed>(t);
  }
  static PackedPoint encode(Fixed x, Fixed y, int kind) {
    uint32_t tx = static_cast<uint32_t>(truncate(x));
    uint32_t ty = static_cast<uint32_t>(truncate(y));
    PackedPoint p;
    p.b[0] = static_cast<uint8_t>(tx >> 16);
    p.b[1] = static_cast<uint8_t>(tx >> 24);
    p.b[2] = static_cast<uint8_t>(ty >> 16);
    p.b[3] = static_cast<uint8_t>(ty >> 24);
    p.b[4] = static_cast<uint8_t>(((tx >> 8) & 0xFE) | (kind & 1));
    p.b[5] = static_cast<uint8_t>(((ty >> 8) & 0xFE) | ((kind >> 1) & 1));
    return p;
  }
  static Fixed x(const PackedPoint& p) {
    return static_cast<Fixed>((static_cast<uint32_t>(p.b[1]) << 24) | (static_cast<uint32_t>(p.b[0]) << 16) |
                              (static_cast<uint32_t>(p.b[4] & 0xFE) << 8));
  }
  static Fixed y(const PackedPoint& p) {
    return static_cast<Fixed>((static_cast<uint32_t>(p.b[3]) << 24) | (static_cast<uint32_t>(p.b[2]) << 16) |
                              (static_cast<uint32_t>(p.b[5] & 0xFE) << 8));
  }
  static int kind(const PackedPoint& p) { return ((p.b[5] & 1) << 1) | (p.b[4] & 1); }
  // Both coordinates; when scale is not 1.0 each is divided by it (16.16
  // division, saturating).
  static void decode(const PackedPoint& p, Fixed scale, Fixed* outX, Fixed* outY);
};

// Where a point list takes its segments from: an arena (freed with it) or
// the accounted heap (freed by the list). One type for both, so that arena
// and heap lists share their positions.
struct PointSegments {
  MemoryContext* arena;
  Heap* heap;
  void* take(size_t n) { return arena != nullptr ? arena->allocate(n) : heap->allocate(n); }
  void give(void* p) {
    if (arena == nullptr) heap->free(p);
  }
};

// Segmented point list. The next segment always exists before the last
// slot of a segment is written.
class PathPointList : public SegList<PackedPoint, PointSegments> {
 public:
  using Base = SegList<PackedPoint, PointSegments>;
  using Base::Iterator;

  void appendPoint(Fixed x, Fixed y, int kind) { push(PathPoint::encode(x, y, kind)); }
  // The last stored point; runtime error 2 when the list is empty.
  const PackedPoint& lastPoint() {
    if (size() == 0) throwRuntimeError(kErrBadData);
    return top();
  }
  AppContext* context() const { return context_; }

 protected:
  PathPointList(AppContext* context, PointSegments source, uint32_t pointsPerSegment)
      : Base(source, pointsPerSegment), context_(context) {}
  AppContext* context_;
};

typedef PathPointList::Iterator PathPointPosition;

// Points in an arena (the current path of a run, stroker output, clip and
// fill rectangles); freed with the arena.
class ArenaPathPointList : public PathPointList {
 public:
  // Adds the first segment: runtime error 6 when pointsPerSegment x 6
  // overflows, 0 when the arena cannot supply it.
  ArenaPathPointList(AppContext* context, MemoryContext* arena, uint32_t pointsPerSegment)
      : PathPointList(context, PointSegments{arena, nullptr}, pointsPerSegment) {}
};

// Points on the accounted engine heap (paths re-read from a content stream);
// every segment is freed by the destructor.
class HeapPathPointList : public PathPointList {
 public:
  HeapPathPointList(AppContext* context, uint32_t pointsPerSegment)
      : PathPointList(context, PointSegments{nullptr, &context->heap}, pointsPerSegment) {}
  ~HeapPathPointList();
  HeapPathPointList(const HeapPathPointList&) = delete;
  HeapPathPointList& operator=(const HeapPathPointList&) = delete;

  // Empties the list, freeing every segment but the first.
  void clear();
};

}  // namespace lumora
