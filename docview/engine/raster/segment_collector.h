// The segment collector: one subpath of a stroke as 16.16 segment records
// (lines and cubics, each with the parameter range of it that is used),
// collected from the path walk, copied piecewise by the dash applicator and
// handed to a stroke sink. Segments wholly beyond one side of the clip box
// are marked outside (a curve there is kept as its chord), and sinks drop a
// subpath whose segments all are. Raster
// arena; engine mutex held; growth spends the work budget.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace raster {

enum SegmentKind : uint8_t { kSegmentLine = 2, kSegmentCurve = 4 };
enum SegmentFlag : uint8_t {
  kSegmentCornerAtStart = 1,  // a corner of the path at the segment's start
  kSegmentCornerAtEnd = 2,    // and at its end
  kSegmentOutside = 4,        // wholly beyond one side of the clip box
};

// One segment record, 16 bytes on every target: its points are 2 (line) or
// 4 (cubic) consecutive entries of the collector's point store from first;
// t0 and t1 (16.16, 0 and 1.0 for a whole segment) bound the part used.
struct StrokeSegment {
  uint32_t first;
  Fixed t0, t1;
  uint8_t kind;
  uint8_t flags;
  uint16_t reserved;
};
static_assert(sizeof(StrokeSegment) == 16, "segment records are 16 bytes");

// A list of segment records in storage segments of 10, linked both ways and
// kept for reuse when the list is cleared.
class SegmentList {
 public:
  static constexpr uint32_t kPerStorageSegment = 10;

  void init(RasterContext* context);
  // Appends a record; out-of-memory from the arena.
  void addSegment(const StrokeSegment& segment);
  // Record i < count(); access near the last one is constant time, within
  // the storage segment of the last access one step.
  const StrokeSegment& operator[](uint32_t i) const {
    const uint32_t k = i - cursorBase_;
    if (cursor_ != nullptr && k < kPerStorageSegment) return cursor_->records[k];
    return storageFor(i)->records[i % kPerStorageSegment];
  }
  uint32_t count() const { return count_; }
  void clear();

 private:
  struct Storage {
    Storage* next;
    Storage* previous;
    StrokeSegment records[kPerStorageSegment];
  };
  Storage* storageFor(uint32_t i) const;

  RasterContext* context_ = nullptr;
  Storage* head_ = nullptr;
  Storage* last_ = nullptr;  // the storage segment being filled
  mutable Storage* cursor_ = nullptr;
  mutable uint32_t cursorBase_ = 0;
  uint32_t count_ = 0;
};

// The device box a segment must meet to be drawn (16.16 device pixels,
// grown by the stroke's reach), with the matrix to device.
struct SegmentClip {
  bool active = false;
  Matrix toDevice = Matrix::identity();
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  // Region code of p (user space): 1 left, 2 right, 4 above, 8 below.
  uint32_t regionCode(const FixedPoint& p) const;
};

// What addCurve splits to: curves are split at their midpoints, at most 6
// times, until each piece lies within tolerance (16.16 user units) of its
// chord and, with measured, until its speed taken as linear between its ends
// gives its length within about tolerance / 192. Without split, curves stay
// whole.
struct CurveSplit {
  bool split = false;
  bool measured = false;
  Fixed tolerance = 64;
  // Pieces all curves of one stroke may still be split into; once spent,
  // curves stay whole.
  uint32_t piecesLeft = 1u << 20;
};

class SegmentCollector {
 public:
  SegmentCollector(RasterContext* context, const SegmentClip* clip, CurveSplit* split);

  // Empties the collector and starts a subpath at p.
  void begin(const FixedPoint& p);
  // A line from the current point to p; ignored when p is the current point
  // and the subpath already has a segment (the first one, of length 0, keeps
  // a lone point's dot).
  void addLine(const FixedPoint& p);
  // A cubic from the current point; one beyond the clip box is kept as its
  // chord, marked outside.
  void addCurve(const FixedPoint& c1, const FixedPoint& c2, const FixedPoint& p);
  // Closes the subpath (one without segments stays empty): a last point within 4/65536 of the first in both
  // coordinates becomes the first, otherwise a closing line is added.
  // Runtime error 2 when the list is inconsistent.
  void closeTo();
  // Empties this collector and copies from's range from (segment i,
  // parameter a) to (segment j, parameter b) into it, i <= j.
  void copyRange(const SegmentCollector& from, uint32_t i, Fixed a, uint32_t j, Fixed b);

  uint32_t count() const { return segments_.count(); }
  const StrokeSegment& segment(uint32_t i) const { return segments_[i]; }
  // Point k (0 to 3) of segment s.
  const FixedPoint& point(const StrokeSegment& s, uint32_t k) const { return points_[s.first + k]; }
  const FixedPoint& endPoint(const StrokeSegment& s) const {
    return points_[s.first + (s.kind == kSegmentCurve ? 3 : 1)];
  }
  const FixedPoint& current() const { return points_[points_.count - 1]; }
  const FixedPoint& startPoint() const { return points_[0]; }
  bool started() const { return started_ != 0; }
  bool closed() const { return closed_ != 0; }
  RasterContext* context() const { return context_; }

 private:
  void addSegment(uint8_t kind, uint8_t flags, uint32_t first, Fixed t0, Fixed t1);
  void addCurvePiece(const FixedPoint* q, uint32_t depth, uint8_t flags);
  bool needsSplit(const FixedPoint* q) const;
  bool outside(const FixedPoint* q, int count) const;

  RasterContext* context_;
  const SegmentClip* clip_;
  CurveSplit* split_;
  SegmentList segments_;
  ArenaList<FixedPoint> points_;
  uint8_t closed_ = 0;
  uint8_t started_ = 0;
};

// 16.16 length of the vector (dx, dy) (64-bit, exact to the unit).
int64_t fixedHypot(int64_t dx, int64_t dy);

}  // namespace raster
}  // namespace lumora
