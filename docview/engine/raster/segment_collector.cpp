#include "engine/raster/segment_collector.h"

#include <cmath>
#include <cstdlib>

#include "engine/raster/raster_math.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace raster {

namespace {

constexpr int64_t kOne = 65536;
// Closing points this near the first (16.16 units per coordinate) are it.
constexpr int64_t kCloseSlack = 4;
constexpr uint32_t kMaxSplitDepth = 6;

uint64_t isqrt64(uint64_t v) {
  // Below 2^52 v converts exactly and the rounded root stays below the next
  // integer (its distance to it exceeds half a unit in the last place), so
  // truncating it is floor(sqrt(v)).
  if (v < (uint64_t{1} << 52)) return static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
  // The double estimate is within a few units; settle on floor(sqrt(v)).
  while (r > 0 && (r > UINT32_MAX || r * r > v)) --r;
  while (r < UINT32_MAX && (r + 1) * (r + 1) <= v) ++r;
  return r;
}

}  // namespace

int64_t fixedHypot(int64_t dx, int64_t dy) {
  uint64_t ax = static_cast<uint64_t>(dx < 0 ? -dx : dx);
  uint64_t ay = static_cast<uint64_t>(dy < 0 ? -dy : dy);
  // Squares stay below 2^63 with both below 2^31; larger vectors lose their
  // low bits first.
  int shift = 0;
  while (ax >= (1ull << 31) || ay >= (1ull << 31)) {
    ax >>= 1;
    ay >>= 1;
    ++shift;
  }
  return static_cast<int64_t>(isqrt64(ax * ax + ay * ay) << shift);
}

void SegmentList::init(RasterContext* context) {
  context_ = context;
  head_ = last_ = cursor_ = nullptr;
  cursorBase_ = 0;
  count_ = 0;
}

void SegmentList::clear() {
  count_ = 0;
  last_ = head_;
  cursor_ = head_;
  cursorBase_ = 0;
}

void SegmentList::addSegment(const StrokeSegment& segment) {
  const uint32_t slot = count_ % kPerStorageSegment;
  if (head_ == nullptr) {
    head_ = last_ = cursor_ = context_->create<Storage>();
    head_->next = nullptr;
    head_->previous = nullptr;
  } else if (slot == 0 && count_ > 0) {
    // The filled storage segment is followed by a kept one or a new one.
    if (last_->next == nullptr) {
      Storage* fresh = context_->create<Storage>();
      fresh->next = nullptr;
      fresh->previous = last_;
      last_->next = fresh;
    }
    last_ = last_->next;
  }
  last_->records[slot] = segment;
  ++count_;
}

SegmentList::Storage* SegmentList::storageFor(uint32_t i) const {
  const uint32_t base = i - i % kPerStorageSegment;
  if (cursor_ == nullptr) {
    cursor_ = head_;
    cursorBase_ = 0;
  }
  while (cursorBase_ > base) {
    cursor_ = cursor_->previous;
    cursorBase_ -= kPerStorageSegment;
  }
  while (cursorBase_ < base) {
    cursor_ = cursor_->next;
    cursorBase_ += kPerStorageSegment;
  }
  return cursor_;
}

uint32_t SegmentClip::regionCode(const FixedPoint& p) const {
  const int64_t x = ((static_cast<int64_t>(p.x) * toDevice.a + static_cast<int64_t>(p.y) * toDevice.c) >> 16) +
                    toDevice.e;
  const int64_t y = ((static_cast<int64_t>(p.x) * toDevice.b + static_cast<int64_t>(p.y) * toDevice.d) >> 16) +
                    toDevice.f;
  uint32_t code = 0;
  if (x < x0) code |= 1;
  if (x > x1) code |= 2;
  if (y < y0) code |= 4;
  if (y > y1) code |= 8;
  return code;
}

SegmentCollector::SegmentCollector(RasterContext* context, const SegmentClip* clip, CurveSplit* split)
    : context_(context), clip_(clip), split_(split) {
  segments_.init(context);
  points_.init(context, &context->arena(), 32);
  points_.growth = 0;
}

void SegmentCollector::begin(const FixedPoint& p) {
  segments_.clear();
  points_.count = 0;
  points_.push(p);
  closed_ = 0;
  started_ = 1;
}

void SegmentCollector::addSegment(uint8_t kind, uint8_t flags, uint32_t first, Fixed t0, Fixed t1) {
  segments_.addSegment(StrokeSegment{first, t0, t1, kind, flags, 0});
  context_->spend(1);
}

bool SegmentCollector::outside(const FixedPoint* q, int count) const {
  if (clip_ == nullptr || !clip_->active) return false;
  uint32_t common = 15;
  for (int k = 0; k < count; ++k) common &= clip_->regionCode(q[k]);
  return common != 0;
}

void SegmentCollector::addLine(const FixedPoint& p) {
  const FixedPoint from = current();
  if (from.x == p.x && from.y == p.y && count() > 0) return;
  const FixedPoint q[2] = {from, p};
  const uint8_t flags = kSegmentCornerAtStart | kSegmentCornerAtEnd | (outside(q, 2) ? kSegmentOutside : 0);
  points_.push(p);
  addSegment(kSegmentLine, flags, points_.count - 2, 0, static_cast<Fixed>(kOne));
}

void SegmentCollector::addCurve(const FixedPoint& c1, const FixedPoint& c2, const FixedPoint& p) {
  const FixedPoint q[4] = {current(), c1, c2, p};
  if (outside(q, 4)) {
    // Off the page: its chord keeps the subpath connected.
    points_.push(p);
    addSegment(kSegmentLine, kSegmentCornerAtStart | kSegmentCornerAtEnd | kSegmentOutside,
               points_.count - 2, 0, static_cast<Fixed>(kOne));
    return;
  }
  addCurvePiece(q, 0, kSegmentCornerAtStart | kSegmentCornerAtEnd);
}

bool SegmentCollector::needsSplit(const FixedPoint* q) const {
  const int64_t tol = split_->tolerance;
  const int64_t dx = static_cast<int64_t>(q[3].x) - q[0].x;
  const int64_t dy = static_cast<int64_t>(q[3].y) - q[0].y;
  const int64_t chord = fixedHypot(dx, dy);
  if (chord <= tol / 4) return false;
  // Distances of the inner control points from the chord: |cross| / chord,
  // compared as |cross| > tol x chord. Products of coordinates beyond 2^30
  // could overflow: such a curve is split.
  const int64_t limit = int64_t{1} << 30;
  for (int k = 1; k <= 2; ++k) {
    const int64_t ex = static_cast<int64_t>(q[k].x) - q[0].x;
    const int64_t ey = static_cast<int64_t>(q[k].y) - q[0].y;
    if (std::llabs(ex) >= limit || std::llabs(ey) >= limit || std::llabs(dx) >= limit ||
        std::llabs(dy) >= limit) {
      return true;
    }
    const int64_t cross = ex * dy - ey * dx;
    if (std::llabs(cross) > tol * chord) return true;
  }
  if (split_->measured) {
    // The end speeds are |3 (c1 - p0)| and |3 (p1 - c2)|, the speed halfway
    // |3/4 (p1 + c2 - c1 - p0)|. Taking the speed as linear between the ends
    // misses the length by about (s0 + s1 - 2 sMid) / 3 (Simpson's rule
    // against the trapezoid); a cubic whose control points sit on its chord
    // has speed 0 at both ends and is split by the same test.
    const int64_t s0 = 3 * fixedHypot(static_cast<int64_t>(q[1].x) - q[0].x, static_cast<int64_t>(q[1].y) - q[0].y);
    const int64_t s1 = 3 * fixedHypot(static_cast<int64_t>(q[3].x) - q[2].x, static_cast<int64_t>(q[3].y) - q[2].y);
    const int64_t sMid =
        3 * fixedHypot(static_cast<int64_t>(q[3].x) + q[2].x - q[1].x - q[0].x,
                       static_cast<int64_t>(q[3].y) + q[2].y - q[1].y - q[0].y) / 4;
    if (std::llabs(s0 + s1 - 2 * sMid) > tol / 64) return true;
  }
  return false;
}

void SegmentCollector::addCurvePiece(const FixedPoint* q, uint32_t depth, uint8_t flags) {
  if (split_ != nullptr && split_->split && depth < kMaxSplitDepth && split_->piecesLeft > 1 &&
      needsSplit(q)) {
    --split_->piecesLeft;
    FixedPoint l[4], r[4];
    splitCubic(q, l, r);
    addCurvePiece(l, depth + 1, flags & kSegmentCornerAtStart);
    addCurvePiece(r, depth + 1, flags & kSegmentCornerAtEnd);
    return;
  }
  points_.push(q[1]);
  points_.push(q[2]);
  points_.push(q[3]);
  addSegment(kSegmentCurve, flags, points_.count - 4, 0, static_cast<Fixed>(kOne));
}

void SegmentCollector::closeTo() {
  if (!started_) return;
  if (count() == 0) {
    closed_ = 1;  // a lone point closed draws nothing
    return;
  }
  if (points_.count < 2) throwRuntimeError(kErrBadData);
  const FixedPoint first = points_[0];
  FixedPoint& last = points_[points_.count - 1];
  if (std::llabs(static_cast<int64_t>(last.x) - first.x) <= kCloseSlack &&
      std::llabs(static_cast<int64_t>(last.y) - first.y) <= kCloseSlack) {
    // The last segment ends at the first point: it is the closing segment.
    last = first;
  } else {
    addLine(first);
  }
  closed_ = 1;
}

void SegmentCollector::copyRange(const SegmentCollector& from, uint32_t i, Fixed a, uint32_t j, Fixed b) {
  segments_.clear();
  points_.count = 0;
  closed_ = 0;
  started_ = 1;
  for (uint32_t s = i; s <= j; ++s) {
    const StrokeSegment& src = from.segment(s);
    const uint32_t n = src.kind == kSegmentCurve ? 4 : 2;
    const uint32_t first = points_.count;
    for (uint32_t k = 0; k < n; ++k) points_.push(from.point(src, k));
    const Fixed t0 = s == i ? a : src.t0;
    const Fixed t1 = s == j ? b : src.t1;
    uint8_t flags = src.flags;
    if (s == i && t0 != src.t0) flags &= static_cast<uint8_t>(~kSegmentCornerAtStart);
    if (s == j && t1 != src.t1) flags &= static_cast<uint8_t>(~kSegmentCornerAtEnd);
    addSegment(src.kind, flags, first, t0, t1);
  }
}

}  // namespace raster
}  // namespace lumora
