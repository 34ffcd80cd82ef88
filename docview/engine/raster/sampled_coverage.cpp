#include "engine/raster/sampled_coverage.h"

#include <algorithm>

#include "engine/raster/raster_math.h"
#include "engine/runtime/checked_size.h"

namespace lumora {
namespace raster {

void coverageAt(SpanList* lists, int n, int32_t scale, int32_t x, int32_t* count,
                int32_t* next) {
  const int64_t lo = static_cast<int64_t>(x) * scale;
  const int64_t hi = lo + scale;
  int64_t total = 0;
  int64_t nearest = INT32_MAX;
  for (int i = 0; i < n; ++i) {
    const int32_t* p = lists[i].positions.begin;
    uint32_t c = lists[i].cursor;
    while (p[c] != INT32_MAX && p[c + 1] <= lo) c += 2;
    lists[i].cursor = c;
    for (uint32_t k = c; p[k] < hi; k += 2) {
      const int64_t a = std::max<int64_t>(p[k], lo);
      const int64_t b = std::min<int64_t>(p[k + 1], hi);
      if (b > a) total += b - a;
    }
    const int64_t boundary = p[c] > lo ? p[c] : p[c + 1];
    nearest = std::min(nearest, boundary);
  }
  *count = static_cast<int32_t>(total);
  *next = static_cast<int32_t>(nearest);
}

SampledCoverageSource::SampledCoverageSource(RasterContext* context, const PaintBox& box,
                                             ArenaPathPointList::Iterator start,
                                             ArenaPathPointList::Iterator end,
                                             const Matrix& matrix, int32_t fillRule, int32_t)
    : context_(context), evenOdd_(fillRule != 0 ? 1 : 0) {
  PlaneCursor* zero = context->cursorFor(context->zeroPlane());
  PlaneCursor* full = context->cursorFor(context->fullPlane());
  rowView_.arena = &context->arena();
  const IntRect rowRect{box.rowX0, box.y0, std::max(box.rowX0, box.rowX1), box.y0 + 1};
  rowView_.init(rowRect, ViewFormat{0, -1, 1, 1, 0, 0, 1, 1}, false);
  PlaneCursor* rowCursor = context->cursorFor(&rowView_.self);
  sets_[0] = PlaneSet{zero, zero, nullptr};
  sets_[1] = PlaneSet{full, full, nullptr};
  sets_[2] = PlaneSet{rowCursor, rowCursor, nullptr};
  planeSetCount = 3;
  planeSets = sets_;
  flags = 0;
  this->box = IntRect{0, 0, 0, 0};

  const IntRect clip = box.rect();
  if (clip.isEmpty() || start == end) return;
  EdgeBuilder builder(context, matrix, kSubRows, clip, 0x4000, false);
  if (!builder.usable()) return;
  builder.addPath(start, end);
  const FixedRect& b = builder.bounds();
  if (builder.table().edges == 0 || b.x0 > b.x1 || b.y0 > b.y1) return;

  // The outline's pixel box, clipped to the paint box and the coverage row.
  IntRect pixels{fixedFloor(b.x0) >> 2, fixedFloor(b.y0) >> 2,
                 static_cast<int32_t>((static_cast<int64_t>(fixedCeil(b.x1)) + 3) >> 2),
                 static_cast<int32_t>((static_cast<int64_t>(fixedCeil(b.y1)) + 3) >> 2)};
  IntRect limited;
  IntRect::intersect(&limited, pixels, clip);
  IntRect::intersect(&limited, limited, IntRect{rowRect.x0, clip.y0, rowRect.x1, clip.y1});
  if (limited.isEmpty()) return;
  this->box = limited;
  firstRow_ = limited.y0;
  endRow_ = limited.y1;

  // Edges that cross sub-row centres (horizontal ones never do), by top.
  const ArenaList<ChainEdge*>& all = builder.edges();
  const uint32_t bytes = checkedMulSize(all.count, sizeof(ChainEdge*)).value;
  edges_ = static_cast<ChainEdge**>(context->allocate(bytes));
  active_ = static_cast<ChainEdge**>(context->allocate(bytes));
  crossings_ = static_cast<Crossing*>(
      context->allocate(checkedMulSize(all.count, sizeof(Crossing)).value));
  for (uint32_t i = 0; i < all.count; ++i) {
    if (all[i]->yTop < all[i]->yBottom) edges_[edgeCount_++] = all[i];
  }
  std::sort(edges_, edges_ + edgeCount_,
            [](const ChainEdge* a, const ChainEdge* c) { return a->yTop < c->yTop; });
  const uint32_t room = std::min<uint32_t>(1024, checkedAddSize(builder.table().crossings, 1).value);
  for (SpanList& l : lists_) {
    l.positions.init(context, &context->arena(), room + 1);
    l.positions.growth = 1025;
    l.positions.push(INT32_MAX);
  }
  row_ = firstRow_;
}

void SampledCoverageSource::setRow(int32_t y) {
  row_ = y;
  rowBuilt_ = 0;
  lastX_ = INT32_MIN;
}

void SampledCoverageSource::advanceToSubrow(int32_t subRow) {
  // Sample at the sub-row's centre, in quarter pixels.
  const int64_t ys64 = static_cast<int64_t>(subRow) * 65536 + 0x8000;
  const Fixed ys = saturate(ys64);
  if (subRow <= lastSubRow_) {  // a new pass over earlier rows starts afresh
    nextEdge_ = 0;
    activeCount_ = 0;
  }
  lastSubRow_ = subRow;
  while (nextEdge_ < edgeCount_ && edges_[nextEdge_]->yTop <= ys) {
    active_[activeCount_++] = edges_[nextEdge_++];
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < activeCount_; ++i) {
    ChainEdge* e = active_[i];
    context_->spend(100);
    if (e->yBottom <= ys) continue;
    active_[kept] = e;
    const int64_t dy = static_cast<int64_t>(e->yBottom) - e->yTop;
    const int64_t x = e->xTop + mulDiv64(static_cast<int64_t>(e->xBottom) - e->xTop,
                                         ys64 - e->yTop, dy);
    crossings_[kept].x = static_cast<int32_t>((x + 0x8000) >> 16);
    crossings_[kept].winding = e->winding;
    ++kept;
  }
  activeCount_ = kept;
}

void SampledCoverageSource::buildSpans(SpanList* list) {
  Crossing* c = crossings_;
  const uint32_t m = activeCount_;
  std::sort(c, c + m, [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
  ArenaList<int32_t>& out = list->positions;
  out.count = 0;
  list->cursor = 0;
  int32_t winding = 0;
  int32_t start = 0;
  for (uint32_t i = 0; i < m; ++i) {
    context_->spend(100);
    const bool wasInside = evenOdd_ ? (winding & 1) != 0 : winding != 0;
    winding += evenOdd_ ? 1 : c[i].winding;
    const bool inside = evenOdd_ ? (winding & 1) != 0 : winding != 0;
    if (!wasInside && inside) {
      start = c[i].x;
    } else if (wasInside && !inside) {
      const int32_t stop = c[i].x;
      if (stop <= start) continue;
      if (out.count >= 2 && start <= out[out.count - 1]) {
        out[out.count - 1] = std::max(out[out.count - 1], stop);
      } else {
        out.push(start);
        out.push(stop);
      }
    }
  }
  out.push(INT32_MAX);
}

void SampledCoverageSource::buildRow() {
  for (int32_t i = 0; i < kSubRows; ++i) {
    advanceToSubrow(static_cast<int32_t>(static_cast<int64_t>(row_) * kSubRows + i));
    buildSpans(&lists_[i]);
  }
  rowBuilt_ = 1;
  lastX_ = INT32_MIN;
}

int32_t SampledCoverageSource::countAt(int32_t x) {
  if (row_ < firstRow_ || row_ >= endRow_) return 0;
  if (!rowBuilt_) buildRow();
  if (x < lastX_) {
    for (SpanList& l : lists_) l.cursor = 0;
  }
  lastX_ = x;
  int32_t count, next;
  coverageAt(lists_, kSubRows, kSubRows, x, &count, &next);
  return count;
}

int32_t SampledCoverageSource::prepareRun(int32_t x, int32_t xEnd) {
  activePlaneSet = 0;
  if (row_ < firstRow_ || row_ >= endRow_ || x >= box.x1) return xEnd;
  if (x < box.x0) return std::min(xEnd, box.x0);
  if (!rowBuilt_) buildRow();
  if (x < lastX_) {
    for (SpanList& l : lists_) l.cursor = 0;
  }
  const int32_t limit = std::min(xEnd, box.x1);
  int32_t count, next;
  lastX_ = x;
  coverageAt(lists_, kSubRows, kSubRows, x, &count, &next);
  if (count == 0 || count == 16) {
    activePlaneSet = count == 0 ? 0 : 1;
    const int32_t runEnd = std::max(x + 1, next >> 2);
    return count == 0 ? std::min(xEnd, runEnd) : std::min(limit, runEnd);
  }
  activePlaneSet = 2;
  uint8_t* row = rowView_.data;
  int32_t p = x;
  while (p < limit && count > 0 && count < 16) {
    row[p - rowView_.rect.x0] = static_cast<uint8_t>(count * 16);
    ++p;
    if (p < limit) {
      lastX_ = p;
      coverageAt(lists_, kSubRows, kSubRows, p, &count, &next);
    }
  }
  return p;
}

}  // namespace raster
}  // namespace lumora
