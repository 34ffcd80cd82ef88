#include "engine/raster/sampled_coverage.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/raster/coverage_row.h"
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
  const IntRect rowRect{box.rowX0, box.y0, std::max(box.rowX0, box.rowX1), box.y0 + 1};
  initCoverageRowPlanes(context, rowRect, true, &rowView_, sets_);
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
  edges_ = static_cast<ChainEdge**>(
      context->allocate(checkedMulSize(all.count, sizeof(ChainEdge*)).value));
  active_ = static_cast<ActiveEdge*>(
      context->allocate(checkedMulSize(all.count, sizeof(ActiveEdge)).value));
  crossingX_ = static_cast<int32_t*>(
      context->allocate(checkedMulSize(checkedMulSize(all.count, kSubRows).value, sizeof(int32_t)).value));
  spanEdges_ = static_cast<int32_t*>(
      context->allocate(checkedMulSize(all.count, sizeof(int32_t)).value));
  sortEdges_ = static_cast<ActiveEdge*>(
      context->allocate(checkedMulSize(all.count, sizeof(ActiveEdge)).value));
  sortX_ = static_cast<int32_t*>(context->allocate(checkedMulSize(all.count, sizeof(int32_t)).value));
  sortKeys_ = static_cast<uint64_t*>(context->allocate(checkedMulSize(all.count, sizeof(uint64_t)).value));
  continuedAt_ = static_cast<uint32_t*>(context->allocate(kMaxContinued * sizeof(uint32_t)));
  continuedBy_ = static_cast<const ChainEdge**>(context->allocate(kMaxContinued * sizeof(ChainEdge*)));
  for (uint32_t i = 0; i < all.count; ++i) {
    if (all[i]->yTop < all[i]->yBottom) edges_[edgeCount_++] = all[i];
  }
  std::sort(edges_, edges_ + edgeCount_,
            [](const ChainEdge* a, const ChainEdge* c) { return a->yTop < c->yTop; });
  const uint32_t width = static_cast<uint32_t>(limited.x1 - limited.x0);
  const uint32_t cellBytes = checkedMulSize(width, sizeof(int32_t)).value;
  cellCover_ = static_cast<int32_t*>(context->allocate(cellBytes));
  cellAfter_ = static_cast<int32_t*>(context->allocate(cellBytes));
  cellMarked_ = static_cast<uint8_t*>(context->allocate(width));
  std::memset(cellCover_, 0, cellBytes);
  std::memset(cellAfter_, 0, cellBytes);
  std::memset(cellMarked_, 0, width);
  // What a row can hold, allocated here: a pull releases what it allocates
  // when it ends, and the source may be pulled again. A sub-row has at most
  // one interval boundary per edge, a row at most one listed pixel per
  // boundary and per pixel of the box, and two runs per listed pixel with
  // the first and the last.
  const uint32_t boundaries = checkedMulSize(all.count, kSubRows).value;
  const uint32_t most = std::min(width, boundaries);
  pixels_.init(context, &context->arena(), most);
  pixels_.growth = 0;
  runs_.init(context, &context->arena(), checkedAddSize(checkedMulSize(most, 2).value, 3).value);
  runs_.growth = 0;
  runs_.begin[0] = CoverageRun{CoverageRun::kEmpty, INT32_MAX, -1};
  run_ = runs_.begin;
  row_ = firstRow_;
}

void SampledCoverageSource::setRow(int32_t y) {
  row_ = y;
  rowBuilt_ = 0;
}

// Per pixel of the box: the sub-samples added at the pixel and at every
// pixel right of it, and whether the pixel is listed.
struct SampledCoverageSource::Cells {
  int32_t* cover;
  int32_t* after;
  uint8_t* marked;
  int32_t* listed;
  uint32_t count;
  int32_t running;  // what boundaries left of the box add
  int64_t lo, hi;   // the box in quarter pixels
  int32_t x0;

  // Every interval boundary q (quarter pixels) in pixel p = q >> 2 adds
  // (or, ending an interval, takes away) 4 - (q & 3) sub-samples at p and 4
  // at every pixel right of p.
  void add(int32_t q, int32_t sign) {
    if (q >= hi) return;
    if (q < lo) {
      running += sign * SampledCoverageSource::kSubRows;
      return;
    }
    const int32_t rel = (q >> 2) - x0;
    cover[rel] += sign * (SampledCoverageSource::kSubRows - (q & 3));
    after[rel] += sign * SampledCoverageSource::kSubRows;
    mark(rel);
  }
  // Four boundaries in pixel p of the box, of quarter offsets adding up to
  // fractions.
  void addFour(int32_t p, int32_t sign, int32_t fractions) {
    constexpr int32_t kAll = SampledCoverageSource::kSubRows * SampledCoverageSource::kSubRows;
    const int32_t rel = p - x0;
    cover[rel] += sign * (kAll - fractions);
    after[rel] += sign * kAll;
    mark(rel);
  }
  void mark(int32_t rel) {
    if (!marked[rel]) {
      marked[rel] = 1;
      listed[count++] = rel;
    }
  }
};

SampledCoverageSource::ActiveEdge SampledCoverageSource::activeEdge(const ChainEdge* e) {
  return ActiveEdge{0, e, e->yBottom, e->winding};
}

void SampledCoverageSource::buildSubrow(int32_t subRow, Cells* cells) {
  // Sample at the sub-row's centre, in quarter pixels.
  const int64_t ys64 = static_cast<int64_t>(subRow) * 65536 + 0x8000;
  const Fixed ys = saturate(ys64);
  if (subRow <= lastSubRow_) {  // a new pass over earlier rows starts afresh
    nextEdge_ = 0;
    activeCount_ = 0;
    spanEdgesValid_ = 0;
  }
  lastSubRow_ = subRow;
  while (nextEdge_ < edgeCount_ && edges_[nextEdge_]->yTop <= ys) {
    const ChainEdge* e = edges_[nextEdge_++];
    active_[activeCount_++] = activeEdge(e);
    spanEdgesValid_ = 0;
  }
  context_->spend(static_cast<int32_t>(std::min<uint32_t>(activeCount_, 1000000) * 100));
  // Ended edges leave; the others keep the order of the last sub-row, so
  // their crossings are nearly sorted.
  ActiveEdge* a = active_;
  int32_t* cx = crossingX_;
  uint32_t kept = 0;
  uint32_t descents = 0;
  for (uint32_t i = 0; i < activeCount_; ++i) {
    const ActiveEdge& e = a[i];
    if (e.yBottom <= ys) {
      spanEdgesValid_ = 0;
      continue;
    }
    int64_t x = e.edge->xTop + mulShift32(ys64 - e.edge->yTop, e.edge->step);
    // Clamped to the edge's x range (selects, not branches: the ends'
    // order changes from edge to edge).
    const int64_t xTop = e.edge->xTop, xBottom = e.edge->xBottom;
    const int64_t lo = xTop < xBottom ? xTop : xBottom;
    const int64_t hi = xTop < xBottom ? xBottom : xTop;
    x = x < lo ? lo : x;
    x = x > hi ? hi : x;
    const int32_t q = static_cast<int32_t>((x + 0x8000) >> 16);
    if (kept != i) a[kept] = e;
    if (kept > 0 && cx[kept - 1] > q) ++descents;
    cx[kept++] = q;
  }
  activeCount_ = kept;
  const uint32_t m = kept;
  if (descents > m / 8 + 16) {
    // Far out of order: a stable sort by keys (the order of the insertion
    // sort below).
    sortActiveByKeys(m);
    spanEdgesValid_ = 0;
  } else if (descents != 0) {  // a stable insertion sort by the crossing
    for (uint32_t i = 1; i < m; ++i) {
      const ActiveEdge e = a[i];
      const int32_t v = cx[i];
      uint32_t j = i;
      for (; j > 0 && cx[j - 1] > v; --j) {
        a[j] = a[j - 1];
        cx[j] = cx[j - 1];
      }
      a[j] = e;
      cx[j] = v;
    }
    spanEdgesValid_ = 0;
  }
  context_->spend(static_cast<int32_t>(std::min<uint32_t>(m, 1000000) * 100));
  if (!spanEdgesValid_) findSpanEdges();
  // The sub-row's intervals run between the span edges, in order: an empty
  // one, or two that touch, add and take away the same at one pixel, so
  // the counts are those of the merged intervals.
  for (uint32_t t = 0; t < spanEdgeCount_; ++t) cells->add(cx[spanEdges_[t]], (t & 1) == 0 ? 1 : -1);
}

// A stable sort of the first m active edges and their crossings
// (crossingX_) by the crossing, through keys of crossing and index.
void SampledCoverageSource::sortActiveByKeys(uint32_t m) {
  ActiveEdge* a = active_;
  int32_t* cx = crossingX_;
  uint64_t* keys = sortKeys_;
  for (uint32_t t = 0; t < m; ++t) {
    keys[t] = (static_cast<uint64_t>(static_cast<uint32_t>(cx[t]) ^ 0x80000000u) << 32) | t;
  }
  std::sort(keys, keys + m);
  for (uint32_t t = 0; t < m; ++t) {
    const uint32_t from = static_cast<uint32_t>(keys[t] & 0xFFFFFFFFu);
    sortEdges_[t] = a[from];
    sortX_[t] = cx[from];
  }
  std::memcpy(a, sortEdges_, m * sizeof(ActiveEdge));
  std::memcpy(cx, sortX_, m * sizeof(int32_t));
}

void SampledCoverageSource::findSpanEdges() {
  // Which edges begin and end the inside intervals depends only on the
  // order and the windings.
  spanEdgeCount_ = 0;
  int32_t winding = 0;
  for (uint32_t i = 0; i < activeCount_; ++i) {
    const bool wasInside = evenOdd_ ? (winding & 1) != 0 : winding != 0;
    winding += evenOdd_ ? 1 : active_[i].winding;
    const bool inside = evenOdd_ ? (winding & 1) != 0 : winding != 0;
    if (wasInside != inside) spanEdges_[spanEdgeCount_++] = static_cast<int32_t>(i);
  }
  spanEdgeCount_ &= ~1u;  // an interval left open at the end is dropped
  spanEdgesValid_ = 1;
}

// For an edge e ending in the row of sub-row centres ys64 + k 65536 (the
// last ysLast): whether the next edge of its chain starts where it ends,
// goes on past the row, is one of the edges starting in it
// (edges_[nextEdge_, starting)) and not taken yet (by the first continued
// of continuedBy_), with the crossings of the two ordered along the row;
// if so, sets q to them and continuedBy_[continued] to the next edge.
bool SampledCoverageSource::continueEdge(const ActiveEdge& e, int64_t ys64, Fixed ysLast,
                                         uint32_t starting, uint32_t continued, int32_t* q) {
  const ChainEdge* c = e.edge->next;
  if (c == nullptr || c->yTop != e.yBottom || c->yBottom <= ysLast || c->winding != e.winding) {
    return false;
  }
  bool listed = false;
  for (uint32_t j = nextEdge_; j < starting; ++j) listed = listed || edges_[j] == c;
  for (uint32_t j = 0; j < continued; ++j) listed = listed && continuedBy_[j] != c;
  if (!listed) return false;
  for (int32_t k = 0; k < kSubRows; ++k) {
    // Building sub-row by sub-row, the edge leaves at the sub-row where
    // its successor arrives.
    const int64_t y = ys64 + static_cast<int64_t>(k) * 65536;
    const ChainEdge& d = c->yTop <= saturate(y) ? *c : *e.edge;
    const int64_t x = d.xTop + mulShift32(y - d.yTop, d.step);
    q[k] = static_cast<int32_t>((x + 0x8000) >> 16);
  }
  // The two edges may turn in x; the row is built edge by edge from
  // crossings in order along each edge.
  const bool rising = q[0] <= q[1] && q[1] <= q[2] && q[2] <= q[3];
  const bool falling = q[0] >= q[1] && q[1] >= q[2] && q[2] >= q[3];
  if (!rising && !falling) return false;
  continuedBy_[continued] = c;
  return true;
}

// When every edge that starts at one of the row's sub-row centres
// continues, in its chain, an edge that ends there, the row's sub-rows are
// what building them one by one gives, with the edges visited once: the
// continuing edge takes the place of the one it continues. Where the
// edges' order changes within the row, each sub-row's crossings are then
// sorted for it. Sub-row coverage depends only on where the edges cross
// it, not on the order of edges crossing at one point.
bool SampledCoverageSource::buildRowAtOnce(int32_t firstSubRow, bool* unordered) {
  *unordered = false;
  const bool steppedToRow = steppedTo_ == firstSubRow;
  steppedTo_ = INT32_MIN;
  if (firstSubRow <= lastSubRow_) return false;
  const int64_t ys64 = static_cast<int64_t>(firstSubRow) * 65536 + 0x8000;
  const Fixed ysLast = saturate(ys64 + (kSubRows - 1) * 65536);
  // The edges starting in the row: edges_[nextEdge_, starting).
  uint32_t starting = nextEdge_;
  while (starting < edgeCount_ && edges_[starting]->yTop <= ysLast) {
    if (starting - nextEdge_ == kMaxContinued) return false;
    ++starting;
  }
  const uint32_t startCount = starting - nextEdge_;
  uint32_t continued = 0;
  ActiveEdge* a = active_;
  const uint32_t m = activeCount_;
  static_assert(kSubRows == 4, "the loop below steps four sub-rows");
  int32_t* out = crossingX_;
  int32_t last0 = INT32_MIN, last1 = INT32_MIN, last2 = INT32_MIN, last3 = INT32_MIN;
  // x at sub-row k is xTop + floor((d + k 65536) step / 2^32): the whole
  // part of the first product and its low 32 bits, then per sub-row the
  // whole and fractional parts of 65536 step, with the carry. Between its
  // ends an edge's stepped x stays within its x range (the exact slope
  // truncated toward zero), so it needs no clamp here.
  auto start = [](int64_t d, Fixed xTop, int64_t step, int64_t* whole, uint64_t* fraction) {
    *whole = xTop + mulShift32(d, step);
    *fraction = (static_cast<uint64_t>(d) * static_cast<uint64_t>(step)) & 0xFFFFFFFFu;
  };
  auto next = [](int64_t wholeStep, uint64_t fractionStep, int64_t* whole, uint64_t* fraction) {
    const int64_t x = *whole;
    *fraction += fractionStep;
    *whole += wholeStep + static_cast<int64_t>(*fraction >> 32);
    *fraction &= 0xFFFFFFFFu;
    return static_cast<int32_t>((x + 0x8000) >> 16);
  };
  // An edge's x is stepped as one 64-bit value X = whole 2^32 + fraction,
  // by 65536 step per sub-row modulo 2^64 (exact while whole fits in 32
  // bits, as it does between the edge's ends), and kept for the next row
  // when the row is built at once and every edge is fast; with 2^47 added,
  // X >> 48 is the rounded quarter-pixel crossing. It needs whole + 0x8000
  // below 2^31 (fast).
  auto fast = [](const ActiveEdge& e) {
    return std::max(e.edge->xTop, e.edge->xBottom) <= INT32_MAX - 0x8000;
  };
  auto crossing = [](uint64_t x) { return static_cast<int32_t>(static_cast<int64_t>(x) >> 48); };
  bool allFast = true;
  // The edges' crossings; whether they were stepped to the row is a
  // constant of the loop.
  auto cross = [&](auto steppedC) {
    const bool stepped = steppedC;
    for (uint32_t i = 0; i < m; ++i) {
      ActiveEdge& e = a[i];
      int32_t q0, q1, q2, q3;
      if (e.yBottom > ysLast) {
        if (stepped || fast(e)) {
          uint64_t x = e.x;
          if (!stepped) {
            int64_t whole;
            uint64_t fraction;
            start(ys64 - e.edge->yTop, e.edge->xTop, e.edge->step, &whole, &fraction);
            x = (static_cast<uint64_t>(whole) << 32) + fraction + (uint64_t{1} << 47);
          }
          const uint64_t xStep = static_cast<uint64_t>(e.edge->step) << 16;
          q0 = crossing(x);
          x += xStep;
          q1 = crossing(x);
          x += xStep;
          q2 = crossing(x);
          x += xStep;
          q3 = crossing(x);
          e.x = x + xStep;
        } else {
          allFast = false;
          int64_t whole;
          uint64_t fraction;
          start(ys64 - e.edge->yTop, e.edge->xTop, e.edge->step, &whole, &fraction);
          const int64_t wholeStep = e.edge->step >> 16;
          const uint64_t fractionStep = (static_cast<uint64_t>(e.edge->step) & 0xFFFFu) << 16;
          q0 = next(wholeStep, fractionStep, &whole, &fraction);
          q1 = next(wholeStep, fractionStep, &whole, &fraction);
          q2 = next(wholeStep, fractionStep, &whole, &fraction);
          q3 = next(wholeStep, fractionStep, &whole, &fraction);
        }
      } else {
        // Ends in the row: continued by the next edge of its chain, or the
        // row is built sub-row by sub-row.
        int32_t q[kSubRows];
        if (continued == startCount || !continueEdge(e, ys64, ysLast, starting, continued, q)) return false;
        continuedAt_[continued++] = i;
        q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
      }
      // Edges out of order at a sub-row are sorted for it afterwards.
      if (last0 > q0 || last1 > q1 || last2 > q2 || last3 > q3) *unordered = true;
      last0 = out[0] = q0;
      last1 = out[1] = q1;
      last2 = out[2] = q2;
      last3 = out[3] = q3;
      out += kSubRows;
    }
    return true;
  };
  if (!(steppedToRow ? cross(std::true_type()) : cross(std::false_type()))) return false;
  if (continued != startCount) return false;
  const int64_t ysNext = ys64 + kSubRows * 65536;
  for (uint32_t j = 0; j < continued; ++j) {
    ActiveEdge& e = active_[continuedAt_[j]];
    e = activeEdge(continuedBy_[j]);
    if (fast(e)) {
      int64_t whole;
      uint64_t fraction;
      start(ysNext - e.edge->yTop, e.edge->xTop, e.edge->step, &whole, &fraction);
      e.x = (static_cast<uint64_t>(whole) << 32) + fraction + (uint64_t{1} << 47);
    } else {
      allFast = false;
    }
  }
  if (allFast) steppedTo_ = firstSubRow + kSubRows;
  nextEdge_ = starting;
  lastSubRow_ = firstSubRow + kSubRows - 1;
  context_->spend(static_cast<int32_t>(std::min<uint32_t>(m, 1000000) * 200 * kSubRows));
  if (!*unordered && !spanEdgesValid_) findSpanEdges();
  return true;
}

void SampledCoverageSource::sortBySubRow(int32_t k) {
  // A stable insertion sort of the active edges, with their crossings, by
  // the crossing at sub-row k: the order building that sub-row alone gives.
  ActiveEdge* a = active_;
  int32_t* cx = crossingX_;
  for (uint32_t i = 1; i < activeCount_; ++i) {
    const int32_t v = cx[i * kSubRows + k];
    if (cx[(i - 1) * kSubRows + k] <= v) continue;
    const ActiveEdge e = a[i];
    int32_t q[kSubRows];
    std::memcpy(q, cx + i * kSubRows, sizeof(q));
    uint32_t j = i;
    for (; j > 0 && cx[(j - 1) * kSubRows + k] > v; --j) {
      a[j] = a[j - 1];
      std::memcpy(cx + j * kSubRows, cx + (j - 1) * kSubRows, sizeof(q));
    }
    a[j] = e;
    std::memcpy(cx + j * kSubRows, q, sizeof(q));
    spanEdgesValid_ = 0;
  }
}

void SampledCoverageSource::buildRow() {
  const int32_t firstSubRow = static_cast<int32_t>(static_cast<int64_t>(row_) * kSubRows);
  rowBuilt_ = 1;
  // The count changes only in pixels holding a boundary; between two of
  // them it is one value. Runs of no and of full coverage come from the
  // constant planes; partial pixels are written into the coverage row as
  // count x 16, and neighbouring partial runs are one run whatever their
  // counts. The runs begin with an empty one from box.x0 and end with one
  // up to INT32_MAX, empty runs merged into both.
  CoverageRun* runs = runs_.begin;
  uint32_t n = 0;
  runs[n++] = CoverageRun{CoverageRun::kEmpty, box.x0, -1};
  uint8_t* const row = rowView_.data - rowView_.rect.x0;
  auto emit = [&](int32_t count, int32_t from, int32_t to) {
    const int32_t kind = count == 0 ? CoverageRun::kEmpty
                                    : (count >= 16 ? CoverageRun::kFull : CoverageRun::kPartial);
    if (kind == CoverageRun::kPartial) {
      if (to - from == 1) {
        row[from] = static_cast<uint8_t>(count * 16);
      } else {
        std::memset(row + from, count * 16, static_cast<size_t>(to - from));
      }
    }
    if (runs[n - 1].kind == kind) {
      runs[n - 1].xEnd = to;
    } else {
      runs[n++] = CoverageRun{kind, to, -1};
    }
  };
  auto finish = [&](int32_t running, int32_t cur) {
    if (cur < box.x1) emit(running, cur, box.x1);
    if (runs[n - 1].kind == CoverageRun::kEmpty) {
      runs[n - 1].xEnd = INT32_MAX;
    } else {
      runs[n++] = CoverageRun{CoverageRun::kEmpty, INT32_MAX, -1};
    }
    runs_.count = n;
    run_ = runs_.begin;
  };
  const int64_t lo = static_cast<int64_t>(box.x0) * kSubRows;
  const int64_t hi = static_cast<int64_t>(box.x1) * kSubRows;
  bool unordered = false;
  const bool atOnce = buildRowAtOnce(firstSubRow, &unordered);
  if (atOnce && !unordered) {
    // When the span edges' pixels come one edge after another, in order,
    // with every crossing inside the box, each edge's boundaries are
    // emitted as they come, pixel by pixel. A row's edges are ordered along
    // its sub-rows (see buildRowAtOnce).
    int32_t cur = box.x0;
    bool apart = true;
    // An interval's start (sign 1) and end (sign -1) edge, the sign a
    // constant of each, and so the count left of it: 0 before a start, 16
    // before an end (each edge adds sign 16). False when the edge's pixels
    // are not apart.
    auto edge = [&](auto signC, uint32_t t) {
      const int32_t sign = signC;
      int32_t running = sign > 0 ? 0 : kSubRows * kSubRows;
      const int32_t* cx = crossingX_ + static_cast<size_t>(spanEdges_[t]) * kSubRows;
      int32_t q[kSubRows] = {cx[0], cx[1], cx[2], cx[3]};
      if (q[0] > q[3]) {
        std::swap(q[0], q[3]);
        std::swap(q[1], q[2]);
      }
      // Right of the previous edge's pixels (and of the box's left side),
      // left of the box's right side.
      if ((q[0] >> 2) < cur || q[3] >= hi) return false;
      const int32_t first = q[0] >> 2, last = q[3] >> 2;
      if (last - first < kSubRows) {
        // A few pixels: each one's count, whatever sub-rows cross it. A
        // crossing at q adds 4 - (q & 3) at its pixel and 4 right of it.
        if (first > cur) emit(running, cur, first);
        if (first == last) {  // a steep edge: one pixel, 4 - (q & 3) per crossing
          const int32_t fractions = (q[0] & 3) + (q[1] & 3) + (q[2] & 3) + (q[3] & 3);
          emit(running + sign * (kSubRows * kSubRows - fractions), first, first + 1);
          cur = last + 1;
          return true;
        }
        if (last == first + 1) {
          // Two pixels: the crossings (ascending) in the first add
          // boundary - q there, those in the second 4 - (q & 3) there and
          // the first's 4 each.
          const int32_t boundary = last * kSubRows;
          int32_t left = 0, right = 0;
          for (int32_t k = 0; k < kSubRows; ++k) {
            left += std::max<int32_t>(0, boundary - q[k]);
            right += std::min<int32_t>(kSubRows, boundary + kSubRows - q[k]);
          }
          emit(running + sign * left, first, last);
          emit(running + sign * right, last, last + 1);
          cur = last + 1;
          return true;
        }
        for (int32_t p = first; p <= last; ++p) {
          const int32_t right = (p + 1) * kSubRows;
          int32_t cover = 0;
          for (int32_t k = 0; k < kSubRows; ++k) {
            cover += std::max<int32_t>(0, std::min<int32_t>(kSubRows, right - q[k]));
          }
          emit(running + sign * cover, p, p + 1);
        }
        cur = last + 1;
        return true;
      }
      for (int32_t k = 0; k < kSubRows;) {
        const int32_t p = q[k] >> 2;
        int32_t cover = 0;
        int32_t after = 0;
        do {
          cover += kSubRows - (q[k] & 3);
          after += kSubRows;
          ++k;
        } while (k < kSubRows && (q[k] >> 2) == p);
        if (p > cur) emit(running, cur, p);
        emit(running + sign * cover, p, p + 1);
        running += sign * after;
        cur = p + 1;
      }
      return true;
    };
    // The span edges are pairs (findSpanEdges).
    for (uint32_t t = 0; t < spanEdgeCount_; t += 2) {
      if (!edge(std::integral_constant<int32_t, 1>(), t) ||
          !edge(std::integral_constant<int32_t, -1>(), t + 1)) {
        apart = false;
        break;
      }
    }
    if (apart) {
      finish(0, cur);
      return;
    }
    n = 1;  // start again; the coverage row's bytes are written again where partial
    runs[0] = CoverageRun{CoverageRun::kEmpty, box.x0, -1};
  }
  Cells cells{cellCover_, cellAfter_, cellMarked_, pixels_.begin, 0, 0, lo, hi, box.x0};
  if (!atOnce) {
    for (int32_t i = 0; i < kSubRows; ++i) buildSubrow(firstSubRow + i, &cells);
  } else if (unordered) {
    // Sub-row by sub-row from the crossings found, each in its own order.
    for (int32_t k = 0; k < kSubRows; ++k) {
      sortBySubRow(k);
      if (!spanEdgesValid_) findSpanEdges();
      for (uint32_t t = 0; t < spanEdgeCount_; ++t) {
        cells.add(crossingX_[static_cast<size_t>(spanEdges_[t]) * kSubRows + k], (t & 1) == 0 ? 1 : -1);
      }
    }
  } else {
    // Every sub-row's intervals lie between the same span edges, taken
    // edge by edge (nearly in pixel order). A steep edge crosses all four
    // sub-rows inside one pixel: one update.
    for (uint32_t t = 0; t < spanEdgeCount_; ++t) {
      const int32_t sign = (t & 1) == 0 ? 1 : -1;
      const int32_t* cx = crossingX_ + static_cast<size_t>(spanEdges_[t]) * kSubRows;
      const int32_t q0 = cx[0], q1 = cx[1], q2 = cx[2], q3 = cx[3];
      if ((q0 >> 2) == (q3 >> 2) && q0 >= cells.lo && q0 < cells.hi) {
        cells.addFour(q0 >> 2, sign, (q0 & 3) + (q1 & 3) + (q2 & 3) + (q3 & 3));
      } else {
        cells.add(q0, sign);
        cells.add(q1, sign);
        cells.add(q2, sign);
        cells.add(q3, sign);
      }
    }
  }
  sortRowList(cells.listed, cells.count);
  int32_t running = cells.running;
  int32_t cur = box.x0;
  for (uint32_t i = 0; i < cells.count; ++i) {
    const int32_t rel = cells.listed[i];
    const int32_t p = box.x0 + rel;
    if (p > cur) emit(running, cur, p);
    emit(cells.cover[rel] + running, p, p + 1);
    running += cells.after[rel];
    cells.cover[rel] = cells.after[rel] = 0;
    cells.marked[rel] = 0;
    cur = p + 1;
  }
  pixels_.count = 0;
  finish(running, cur);
}

int32_t SampledCoverageSource::countAt(int32_t x) {
  if (row_ < firstRow_ || row_ >= endRow_ || x < box.x0 || x >= box.x1) return 0;
  if (!rowBuilt_) buildRow();
  const CoverageRun* run = runs_.begin;
  while (run->xEnd <= x) ++run;
  if (run->kind == CoverageRun::kEmpty) return 0;
  if (run->kind == CoverageRun::kFull) return kSubRows * kSubRows;
  return rowView_.data[x - rowView_.rect.x0] / 16;
}

int32_t SampledCoverageSource::prepareRun(int32_t x, int32_t xEnd) {
  if (!rowBuilt_) return prepareRowStart(x, xEnd);
  // A built row's runs are empty up to box.x0 and from box.x1 on, the last
  // one up to INT32_MAX.
  const CoverageRun* run = findCoverageRun(runs_.begin, run_, x);
  run_ = run;
  activePlaneSet = run->kind;
  return std::min(xEnd, run->xEnd);
}

// Kept out of prepareRun, so that the run of a built row needs no call.
int32_t SampledCoverageSource::prepareRowStart(int32_t x, int32_t xEnd) {
  activePlaneSet = 0;
  if (row_ < firstRow_ || row_ >= endRow_ || x >= box.x1) return xEnd;
  // A run that ends before the box needs no row; one that reaches it
  // takes the row's first run, which is empty from x on.
  if (x < box.x0 && xEnd <= box.x0) return xEnd;
  buildRow();
  const CoverageRun* run = findCoverageRun(runs_.begin, run_, x);
  run_ = run;
  activePlaneSet = run->kind;
  return std::min(xEnd, run->xEnd);
}

void writeGlyphCoverage(const IntRect& box, uint8_t* bytes, PixelSource* source) {
  const size_t width = static_cast<size_t>(box.x1 - box.x0);
  for (int32_t y = box.y0; y < box.y1; ++y) {
    source->setRow(y);
    uint8_t* out = bytes + static_cast<size_t>(y - box.y0) * width;
    for (int32_t x = box.x0; x < box.x1;) {
      const int32_t e = source->prepareRun(x, box.x1);
      if (e <= x) break;
      const size_t n = static_cast<size_t>(e - x);
      const PlaneCursor* shape = source->planeSets[source->activePlaneSet].shape;
      if (source->activePlaneSet == 0 || shape == nullptr) {
        std::memset(out, 0, n);
      } else if (source->activePlaneSet == 1) {
        std::memset(out, 255, n);
      } else {
        const uint8_t* in = shape->at(x);
        for (size_t i = 0; i < n; ++i) out[i] = in[i * static_cast<size_t>(shape->layout->pixelStep)];
      }
      out += n;
      x = e;
    }
  }
}

ClippedRangeSource::ClippedRangeSource(RasterContext* context, bool ranged, int32_t start,
                                       int32_t end)
    : ranged_(ranged ? 1 : 0), start_(start), end_(end) {
  PlaneCursor* zero = context->cursorFor(context->zeroPlane());
  PlaneCursor* full = context->cursorFor(context->fullPlane());
  sets_[0] = PlaneSet{zero, zero, nullptr};
  sets_[1] = PlaneSet{full, full, nullptr};
  planeSetCount = 2;
  planeSets = sets_;
  flags = kNoRowState;
}

int32_t ClippedRangeSource::prepareRun(int32_t x, int32_t xEnd) {
  activePlaneSet = 0;
  if (!ranged_) return xEnd;
  if (x < start_) return std::min(xEnd, start_);
  if (x < end_) {
    activePlaneSet = 1;
    return std::min(xEnd, end_);
  }
  return xEnd;
}

}  // namespace raster
}  // namespace lumora
