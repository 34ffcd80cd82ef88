#include "engine/raster/fine_coverage.h"

#include <algorithm>
#include <cstring>

#include "engine/raster/coverage_row.h"
#include "engine/raster/glyph_path_walk.h"
#include "engine/raster/raster_math.h"
#include "engine/runtime/checked_size.h"

namespace lumora {
namespace raster {

namespace {

constexpr int32_t kRowLimit = 32767;  // sub-rows either side of the origin
constexpr int32_t kNoCrossing = INT32_MIN;

Fixed clampLow(Fixed v) { return std::max<Fixed>(v, -32767 * 65536); }

// The roles of m crossings in order of x with windings w: 1 where the
// winding leaves 0 (a span opens), -1 where it comes back to 0 (the span
// closes), 0 for crossings inside a span.
void markSpans(const int8_t* w, uint32_t m, int8_t* roles) {
  int32_t winding = 0;
  uint32_t open = 0;
  for (uint32_t i = 0; i < m; ++i) {
    const int32_t was = winding;
    winding += w[i];
    roles[i] = 0;
    if (was == 0) {
      open = i;
    } else if (winding == 0) {
      roles[open] = 1;
      roles[i] = -1;
    }
  }
}

// The crossings x[from .. end - 1] of each chain of sorted with a role,
// in sixteenths from lo (clamped to [lo, hi] when kClamp), added to the
// pixel counts: an interval from sixteenth s on adds 16 - s % 16 to pixel
// s / 16 and 16 to every pixel after it (through steps).
template <bool kClamp>
void addSteadyCrossings(const int32_t* xs, const uint32_t* sorted, const int8_t* roles, uint32_t m,
                        int32_t from, int32_t end, int32_t lo, int32_t hi, int32_t* counts,
                        int32_t* steps) {
  constexpr int32_t kSub = FineCoverageSource::kSubRows;
  auto at = [lo, hi](int32_t v) { return (kClamp ? std::max(lo, std::min(hi, v)) : v) - lo; };
  for (uint32_t i = 0; i < m; ++i) {
    const int32_t r = roles[i];
    const int32_t* x = xs + static_cast<size_t>(sorted[i]) * kSub;
    if (r == 0) continue;
    // Consecutive crossings mostly fall in one pixel: its sums are kept
    // until the pixel changes.
    int32_t pixel = at(x[from]) >> 4;
    int32_t partial = 0, full = 0;
    for (int32_t k = from; k < end; ++k) {
      const int32_t q = at(x[k]);
      if ((q >> 4) != pixel) {
        counts[pixel] += r * partial;
        steps[pixel + 1] += r * full;
        pixel = q >> 4;
        partial = 0;
        full = 0;
      }
      partial += kSub - (q & 15);
      full += kSub;
    }
    counts[pixel] += r * partial;
    steps[pixel + 1] += r * full;
  }
}

// The crossings xs[k .. end - 1] of the chain's edge, by additions from
// the sum at centre k; returns the sum after the last and adds the
// crossings to *total. The crossings move one way along an edge, so when
// the first and the last lie within the edge's x extent all of them do and
// none needs clamping.
inline int64_t stepCrossings(int32_t* xs, int8_t* ws, int8_t w, int32_t k, int32_t end, int64_t sum,
                             int64_t sumStep, int64_t xTop, int64_t xMin, int64_t xMax, int32_t* total) {
  const int64_t start = sum;
  int32_t t = 0;
#pragma GCC unroll 4
  for (int32_t i = k; i < end; ++i) {
    const int32_t q = static_cast<int32_t>((xTop + (sum >> 32) + 0x8000) >> 16);
    xs[i] = q;
    ws[i] = w;
    t += q;
    sum += sumStep;
  }
  const int64_t first = xTop + (start >> 32), last = xTop + ((sum - sumStep) >> 32);
  if (first < xMin || first > xMax || last < xMin || last > xMax) {
    sum = start;
    t = 0;
    for (int32_t i = k; i < end; ++i) {
      const int64_t x = std::max(xMin, std::min(xMax, xTop + (sum >> 32)));
      sum += sumStep;
      xs[i] = static_cast<int32_t>((x + 0x8000) >> 16);
      t += xs[i];
    }
  }
  *total += t;
  return sum;
}

}  // namespace

FineCoverageSource::FineCoverageSource(RasterContext* context, const IntRect& clipRect,
                                       const Matrix& transform, const fonts::GlyphPath& path,
                                       ClipBoxMemo* memo, bool rowPlanes)
    : context_(context), clipBox_(clipRect) {
  planeSetCount = 0;
  planeSets = nullptr;
  if (rowPlanes) {
    const IntRect rowRect{clipRect.x0, clipRect.y0, std::max(clipRect.x0, clipRect.x1),
                          clipRect.y0 + 1};
    initCoverageRowPlanes(context, rowRect, false, &rowView_, sets_);
    planeSetCount = 3;
    planeSets = sets_;
  }
  flags = 0;
  box = IntRect{0, 0, 0, 0};
  if (clipBox_.isEmpty() || path.size() == 0) {
    clipBox_ = IntRect{0, 0, 0, 0};
    return;
  }
  EdgeBuilder builder(context, transform, kSubRows, clipBox_, 0x10000, false, false, memo);
  if (!builder.usable()) {
    clipBox_ = IntRect{0, 0, 0, 0};
    return;
  }
  build(path, &builder);
  box = clipBox_;
}

void FineCoverageSource::build(const fonts::GlyphPath& path, EdgeBuilder* builder) {
  // The outline: a leading line or curve point leaves it empty; a line or
  // curve after a close starts again at the last move point.
  // Glyph outlines mostly lie inside the clip: then it is not tested.
  builder->expectPointsWithin(glyphPointsBounds(path));
  struct Sink {
    EdgeBuilder* b;
    void moveTo(const FixedPoint& p) {
      b->closeContour();
      b->moveTo(p);
    }
    void close() { b->closeContour(); }
    bool open() const { return b->contourOpen(); }
    void lineTo(const FixedPoint& p) { b->lineTo(p); }
    bool curveTo(const FixedPoint& c1, const FixedPoint& c2, const FixedPoint& e) {
      b->curveTo(c1, c2, e);
      return true;
    }
  } sink{builder};
  walkGlyphPath(path, sink);
  builder->closeContour();
  builder->widenDegenerateBounds();

  const FixedRect& b = builder->bounds();
  if (!builder->usable() || builder->table().edges == 0 || b.x0 > b.x1 || b.y0 > b.y1) {
    clipBox_ = IntRect{0, 0, 0, 0};
    return;
  }
  // Sub-row range: within the clip, at least one row.
  const int64_t first = std::max<int64_t>(int64_t{kSubRows} * clipBox_.y0, fixedFloor(b.y0));
  int64_t last = std::min<int64_t>(int64_t{kSubRows} * clipBox_.y1 + 1, std::min(fixedCeil(b.y1), 32767));
  if (last <= first) last = first + 1;
  if (first < -kRowLimit || first > kRowLimit || last < -kRowLimit || last > kRowLimit) {
    clipBox_ = IntRect{0, 0, 0, 0};
    return;
  }
  table_.firstRow = static_cast<int32_t>(first);
  table_.rowCount = static_cast<int32_t>(last - first);
  table_.edges = builder->table().edges;
  table_.crossings = builder->table().crossings;
  const uint32_t bucketBytes =
      checkedMulSize(static_cast<uint32_t>(table_.rowCount), sizeof(ChainEdge*)).value;
  table_.buckets = static_cast<ChainEdge**>(context_->allocate(bucketBytes));
  std::memset(table_.buckets, 0, bucketBytes);
  // The chain heads are linked through listLink, which the buckets reuse.
  uint32_t chains = 0;
  for (ChainEdge* h = builder->chainHeads(); h != nullptr; h = h->listLink) ++chains;
  ChainEdge** heads = static_cast<ChainEdge**>(
      context_->allocate(checkedMulSize(chains > 0 ? chains : 1, sizeof(ChainEdge*)).value));
  uint32_t n = 0;
  for (ChainEdge* h = builder->chainHeads(); h != nullptr; h = h->listLink) heads[n++] = h;
  // The filed chains in joining order (their buckets' order, within one
  // bucket by x extent, an equal extent filed later going in front), with
  // their sub-rows.
  struct Join {
    int32_t row;
    Fixed xMin;
    uint32_t filed;
    ChainEdge* edge;
  };
  Join* filed = static_cast<Join*>(context_->allocate(checkedMulSize(n > 0 ? n : 1, sizeof(Join)).value));
  for (uint32_t i = 0; i < n; ++i) {
    ChainEdge* e = fileChain(heads[i]);
    if (e != nullptr) {
      filed[joinCount_] = Join{std::max(table_.firstRow, fixedFloor(e->yTop)), e->rowXMin, joinCount_, e};
      ++joinCount_;
    }
  }
  std::sort(filed, filed + joinCount_, [](const Join& a, const Join& b) {
    if (a.row != b.row) return a.row < b.row;
    if (a.xMin != b.xMin) return a.xMin < b.xMin;
    return a.filed > b.filed;
  });
  joins_ = heads;
  activeCapacity_ = n;
  // The per-chain arrays share one block: the chain records, the saved
  // edges, then the four-byte arrays, then the byte arrays (so each stays
  // aligned).
  const uint32_t slots = n > 0 ? n : 1;
  constexpr uint32_t kPerChain = sizeof(ActiveChain) + sizeof(ChainEdge*) + kSubRows * sizeof(int32_t) +
                                 7 * sizeof(int32_t) + kSubRows + 2;
  uint8_t* block = static_cast<uint8_t*>(context_->allocate(checkedMulSize(slots, kPerChain).value));
  active_ = reinterpret_cast<ActiveChain*>(block);
  savedEdges_ = reinterpret_cast<ChainEdge**>(active_ + slots);
  int32_t* words = reinterpret_cast<int32_t*>(savedEdges_ + slots);
  crossingX_ = words;
  words += static_cast<size_t>(slots) * kSubRows;
  int32_t** wordArrays[] = {&joinRows_, &runLow_, &runHigh_, &runSum_};
  for (int32_t** a : wordArrays) {
    *a = words;
    words += slots;
  }
  uint32_t** indexArrays[] = {&ranked_, &sorted_, &renumber_};
  for (uint32_t** a : indexArrays) {
    *a = reinterpret_cast<uint32_t*>(words);
    words += slots;
  }
  crossingW_ = reinterpret_cast<int8_t*>(words);
  sortedW_ = crossingW_ + static_cast<size_t>(slots) * kSubRows;
  roles_ = sortedW_ + slots;
  for (uint32_t i = 0; i < joinCount_; ++i) {
    joins_[i] = filed[i].edge;
    joinRows_[i] = filed[i].row;
  }

  // The outline's pixel box within the clip.
  const IntRect pixels{fixedFloor(b.x0) >> 4, fixedFloor(b.y0) >> 4,
                       static_cast<int32_t>((static_cast<int64_t>(fixedCeil(b.x1)) + 15) >> 4),
                       static_cast<int32_t>((static_cast<int64_t>(fixedCeil(b.y1)) + 15) >> 4)};
  IntRect meet;
  IntRect::intersect(&meet, pixels, clipBox_);
  if (meet.isEmpty()) {
    clipBox_ = IntRect{0, 0, 0, 0};
    return;
  }
  clipBox_ = meet;
  // Every crossing is an edge's x rounded to sixteenths, within the
  // outline's bounds: when the clip cuts nothing off the outline's pixel
  // columns, all of them lie within the box's sixteenths.
  crossingsInBox_ = meet.x0 == pixels.x0 && meet.x1 == pixels.x1;
  const uint32_t width = static_cast<uint32_t>(clipBox_.x1 - clipBox_.x0);
  // The counts and the steps side by side, cleared together per row.
  counts_ = static_cast<int32_t*>(context_->allocate(checkedMulSize(width + 2, 2 * sizeof(int32_t)).value));
  fullSteps_ = counts_ + width + 2;
  row_ = clipBox_.y0;
}

// Files a chain in the bucket of the sub-row where its first edge not
// wholly above the first row starts; buckets stay ordered by the edge's x
// extent in that sub-row, an edge with an equal extent going in front.
// Returns the edge filed (null for none).
ChainEdge* FineCoverageSource::fileChain(ChainEdge* e) {
  while (e != nullptr && fixedFloor(e->yTop) < table_.firstRow && fixedFloor(e->yBottom) < table_.firstRow) {
    e = e->next;
  }
  if (e == nullptr) return nullptr;
  const int32_t row = std::max(table_.firstRow, fixedFloor(e->yTop));
  if (row - table_.firstRow >= table_.rowCount) return nullptr;
  if (chainEdgeSlope(*e) == 0) {
    e->rowXMin = clampLow(std::min(e->xTop, e->xBottom));
    e->rowXMax = clampLow(std::max(e->xTop, e->xBottom));
  } else {
    const Fixed rowTop = intToFixed(row);
    const int64_t atTop = static_cast<int64_t>(e->xTop) + mulShift32(static_cast<int64_t>(rowTop) - e->yTop, e->step);
    const Fixed xa = rowTop < e->yTop ? e->xTop : clampLow(saturate(atTop));
    const Fixed xb = static_cast<int64_t>(rowTop) + 65536 < e->yBottom
                         ? saturate(atTop + (e->step >> 16))
                         : e->xBottom;
    e->rowXMin = std::min(xa, xb);
    e->rowXMax = std::max(xa, xb);
  }
  e->extentPending = 0;
  e->listLink = nullptr;
  ChainEdge** link = &table_.buckets[row - table_.firstRow];
  while (*link != nullptr && (*link)->rowXMin < e->rowXMin) link = &(*link)->listLink;
  e->listLink = *link;
  *link = e;
  return e;
}

void FineCoverageSource::setRow(int32_t y) {
  row_ = y;
  rowBuilt_ = 0;
}

void FineCoverageSource::takeEdge(ActiveChain* c, ChainEdge* e) {
  c->edge = e;
  c->xTop = e->xTop;
  c->yTop = e->yTop;
  c->yBottom = e->yBottom;
  c->xMin = std::min(e->xTop, e->xBottom);
  c->xMax = std::max(e->xTop, e->xBottom);
  c->step = e->step;
  c->edgeWinding = e->winding;
  // With |dx| < 2^30 and |step| < 2^46 every (centre - yTop) * step of the
  // edge, and one step past its end, fits 64 bits: the crossings then come
  // from additions, exactly the products' values.
  const int64_t dx = static_cast<int64_t>(e->xBottom) - e->xTop;
  c->incremental = dx > -(int64_t{1} << 30) && dx < (int64_t{1} << 30) &&
                   e->step > -(int64_t{1} << 46) && e->step < (int64_t{1} << 46);
  c->sumStep = c->incremental ? e->step * 65536 : 0;
  c->sumRow = INT64_MIN;
}

// The crossings of chain index at the centres of the current pixel row's
// sub-rows from its joining on: the chain moves down to its edge that spans
// each centre, and leaves when its last edge ends above one. Bit k of the
// chain's changes is set where sub-row k differs from sub-row k - 1 in
// whether the chain crosses it or in the crossing's winding.
void FineCoverageSource::stepChain(uint32_t index, int32_t firstSubrow) {
  ActiveChain& c = active_[index];
  int32_t* xs = crossingX_ + static_cast<size_t>(index) * kSubRows;
  int8_t* ws = crossingW_ + static_cast<size_t>(index) * kSubRows;
  uint32_t changes = 0;
  int32_t state = 2;  // the last sub-row's: 0 no crossing, else the winding; 2 none yet
  auto enter = [&](int32_t k, int32_t next) {
    if (next != state && state != 2) changes |= 1u << k;
    state = next;
  };
  int32_t k = 0;
  const int64_t centre0 = static_cast<int64_t>(firstSubrow) * 65536 + 0x8000;
  if (c.joinedAt == 0 && c.incremental && c.yTop <= centre0 &&
      c.yBottom > centre0 + (kSubRows - 1) * 65536) {
    // One edge spans the whole row.
    const int64_t start = c.sumRow == centre0 ? c.sum : (centre0 - c.yTop) * c.step;
    runSum_[index] = 0;
    c.sum = stepCrossings(xs, ws, c.edgeWinding, 0, kSubRows, start, c.sumStep, c.xTop, c.xMin, c.xMax,
                          &runSum_[index]);
    runLow_[index] = std::min(xs[0], xs[kSubRows - 1]);
    runHigh_[index] = std::max(xs[0], xs[kSubRows - 1]);
    c.sumRow = centre0 + kSubRows * 65536;
    c.changes = 0;
    return;
  }
  // The least and greatest crossing and their sum, kept for a row
  // without changes; each edge's crossings move one way.
  int32_t low = INT32_MAX, high = INT32_MIN, total = 0;
  if (c.joinedAt > 0) enter(0, 0);
  for (; k < c.joinedAt; ++k) xs[k] = kNoCrossing;
  while (k < kSubRows) {
    int64_t ys = centre0 + static_cast<int64_t>(k) * 65536;
    if (c.yBottom <= ys) {
      ChainEdge* e = c.edge;
      while (e->yBottom <= ys && e->next != nullptr) e = e->next;
      if (e->yBottom <= ys) {
        c.leftAt = k;
        enter(k, 0);
        for (; k < kSubRows; ++k) xs[k] = kNoCrossing;
        break;
      }
      takeEdge(&c, e);
    }
    if (ys < c.yTop) {  // the edge starts below this centre
      enter(k, 0);
      xs[k++] = kNoCrossing;
      continue;
    }
    // The centres from this one on above the edge's end.
    const int64_t left = (static_cast<int64_t>(c.yBottom) - ys + 65535) >> 16;
    const int32_t end = left >= kSubRows - k ? kSubRows : k + static_cast<int32_t>(left);
    const int8_t w = c.edgeWinding;
    enter(k, w);
    const int64_t xMin = c.xMin, xMax = c.xMax, xTop = c.xTop;
    if (c.incremental) {
      const int64_t start = c.sumRow == ys ? c.sum : (ys - c.yTop) * c.step;
      c.sum = stepCrossings(xs, ws, w, k, end, start, c.sumStep, xTop, xMin, xMax, &total);
      c.sumRow = centre0 + static_cast<int64_t>(end) * 65536;
    } else {
      for (int32_t i = k; i < end; ++i, ys += 65536) {
        const int64_t x = std::max(xMin, std::min(xMax, xTop + mulShift32(ys - c.yTop, c.step)));
        xs[i] = static_cast<int32_t>((x + 0x8000) >> 16);
        ws[i] = w;
        total += xs[i];
      }
    }
    low = std::min(low, std::min(xs[k], xs[end - 1]));
    high = std::max(high, std::max(xs[k], xs[end - 1]));
    k = end;
  }
  runLow_[index] = low;
  runHigh_[index] = high;
  runSum_[index] = total;
  c.changes = changes;
}

// Sub-row k of the current pixel row: the crossings ordered by x (equal
// crossings in the order their chains joined) give the covered intervals
// by non-zero winding, whose pixel counts are added up. An interval from
// sixteenth s on adds 16 - s % 16 to pixel s / 16 and 16 to every pixel
// after it (through the running sum of fullSteps_). While the order and
// windings of the crossings stay those of the sub-row before, so do the
// crossings that open and close intervals.
void FineCoverageSource::addSubrow(int32_t k) {
  const int32_t* xs = crossingX_ + k;
  const int8_t* ws = crossingW_ + k;
  const ActiveChain* chains = active_;
  uint32_t* ranked = ranked_;
  uint32_t* sorted = sorted_;
  int8_t* sortedW = sortedW_;
  int8_t* roles = roles_;
  const uint32_t count = activeCount_;
  const uint32_t lastCount = sortedCount_;
  auto before = [xs, chains](uint32_t a, uint32_t b) {
    const int32_t xa = xs[static_cast<size_t>(a) * kSubRows];
    const int32_t xb = xs[static_cast<size_t>(b) * kSubRows];
    return xa < xb || (xa == xb && chains[a].order < chains[b].order);
  };
  uint32_t m = 0;
  bool same = rolesValid_;
  bool inOrder = true;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t c = ranked[i];
    const size_t cell = static_cast<size_t>(c) * kSubRows;
    if (xs[cell] == kNoCrossing) continue;
    if (m > 0 && !before(sorted[m - 1], c)) inOrder = false;
    same = same && m < lastCount && sorted[m] == c && sortedW[m] == ws[cell];
    sorted[m] = c;
    sortedW[m] = ws[cell];
    ++m;
  }
  same = same && m == lastCount;
  if (!inOrder) {
    same = false;
    for (uint32_t i = 1; i < m; ++i) {
      const uint32_t v = sorted[i];
      uint32_t j = i;
      for (; j > 0 && before(v, sorted[j - 1]); --j) sorted[j] = sorted[j - 1];
      sorted[j] = v;
    }
    // The chains without a crossing keep their order after the others.
    uint32_t* rest = renumber_;
    uint32_t r = m;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t c = ranked[i];
      if (xs[static_cast<size_t>(c) * kSubRows] == kNoCrossing) rest[r++] = c;
    }
    for (uint32_t i = 0; i < m; ++i) {
      ranked[i] = sorted[i];
      sortedW[i] = ws[static_cast<size_t>(sorted[i]) * kSubRows];
    }
    for (uint32_t i = m; i < count; ++i) ranked[i] = rest[i];
  }
  sortedCount_ = m;
  if (!same) {
    markSpans(sortedW, m, roles);
    rolesValid_ = true;
  }
  const int32_t lo = clipBox_.x0 * kSubRows;
  const int32_t hi = clipBox_.x1 * kSubRows;
  int32_t* counts = counts_;
  int32_t* steps = fullSteps_;
  for (uint32_t i = 0; i < m; ++i) {
    const int32_t r = roles[i];
    if (r == 0) continue;
    const int32_t q = std::max(lo, std::min(hi, xs[static_cast<size_t>(sorted[i]) * kSubRows])) - lo;
    counts[q >> 4] += r * (kSubRows - (q & 15));
    steps[(q >> 4) + 1] += r * kSubRows;
  }
}

// Sub-rows from to end - 1 of the current pixel row after addSubrow(from
// - 1), where no chain changes whether it crosses or its winding: when the
// crossings keep their order, the roles of sub-row from - 1 hold for all of
// them and each chain's crossings are added in one pass. False otherwise
// (nothing added).
bool FineCoverageSource::addSteadySubrows(int32_t from, int32_t end) {
  const int32_t* xs = crossingX_;
  const uint32_t m = sortedCount_;
  const uint32_t* sorted = sorted_;
  for (uint32_t i = 1; i < m; ++i) {
    const int32_t* a = xs + static_cast<size_t>(sorted[i - 1]) * kSubRows;
    const int32_t* b = xs + static_cast<size_t>(sorted[i]) * kSubRows;
    bool ordered = true;
    if (active_[sorted[i - 1]].order < active_[sorted[i]].order) {
      for (int32_t k = from; k < end; ++k) ordered &= a[k] <= b[k];
    } else {
      for (int32_t k = from; k < end; ++k) ordered &= a[k] < b[k];
    }
    if (!ordered) return false;
  }
  const int32_t lo = clipBox_.x0 * kSubRows;
  const int32_t hi = clipBox_.x1 * kSubRows;
  if (crossingsInBox_)
    addSteadyCrossings<false>(xs, sorted, roles_, m, from, end, lo, hi, counts_, fullSteps_);
  else
    addSteadyCrossings<true>(xs, sorted, roles_, m, from, end, lo, hi, counts_, fullSteps_);
  return true;
}

// Sub-rows from to end - 1 of the current pixel row, where no chain
// changes whether it crosses or its winding, when the chains' crossings
// are apart: listed by their least crossings (equal ones in joining
// order), each chain's greatest crossing lies before the next one's least,
// or on it for a chain that joined earlier. Then that order, and with it
// the roles, holds at every sub-row of the run, and a chain whose
// crossings all fall in one pixel adds them in one step. False when the
// crossings are not apart (nothing added; the roles are then stale).
bool FineCoverageSource::addSeparatedRun(int32_t from, int32_t end) {
  const int32_t* xs = crossingX_;
  const ActiveChain* chains = active_;
  const uint32_t count = activeCount_;
  uint32_t* ranked = ranked_;
  uint32_t* sorted = sorted_;
  int32_t* low = runLow_;
  int32_t* high = runHigh_;
  int32_t* sum = runSum_;
  auto later = [low, chains](uint32_t a, int32_t lowB, uint32_t b) {
    return low[a] > lowB || (low[a] == lowB && chains[a].order > chains[b].order);
  };
  // Without changes in the row every chain crosses all its sub-rows or
  // none, and the stepping left each one's least and greatest crossing and
  // their sum.
  const bool wholeRow = from == 0 && end == kSubRows;
  uint32_t m = 0;
  bool inOrder = true;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t c = ranked[i];
    const int32_t* x = xs + static_cast<size_t>(c) * kSubRows;
    if (x[from] == kNoCrossing) continue;
    int32_t a = low[c];
    if (!wholeRow) {
      // The stepping's figures cover the whole row: work them out here.
      int32_t b = x[from], t = 0;
      a = x[from];
      for (int32_t k = from; k < end; ++k) {
        a = std::min(a, x[k]);
        b = std::max(b, x[k]);
        t += x[k];
      }
      low[c] = a;
      high[c] = b;
      sum[c] = t;
    }
    uint32_t j = m;
    for (; j > 0 && later(sorted[j - 1], a, c); --j) sorted[j] = sorted[j - 1];
    if (j != m) inOrder = false;
    sorted[j] = c;
    ++m;
  }
  for (uint32_t i = 1; i < m; ++i) {
    const uint32_t a = sorted[i - 1], b = sorted[i];
    if (high[a] > low[b] || (high[a] == low[b] && chains[a].order > chains[b].order)) {
      rolesValid_ = false;
      return false;
    }
  }
  if (!inOrder) {
    // The chains without a crossing keep their order after the others.
    uint32_t* rest = renumber_;
    uint32_t r = m;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t c = ranked[i];
      if (xs[static_cast<size_t>(c) * kSubRows + from] == kNoCrossing) rest[r++] = c;
    }
    for (uint32_t i = 0; i < m; ++i) ranked[i] = sorted[i];
    for (uint32_t i = m; i < count; ++i) ranked[i] = rest[i];
  }
  int8_t* sortedW = sortedW_;
  int8_t* roles = roles_;
  for (uint32_t i = 0; i < m; ++i) sortedW[i] = crossingW_[static_cast<size_t>(sorted[i]) * kSubRows + from];
  markSpans(sortedW, m, roles);
  sortedCount_ = m;
  rolesValid_ = true;
  const int32_t lo = clipBox_.x0 * kSubRows;
  const int32_t span = clipBox_.x1 * kSubRows - lo;
  const int32_t n = end - from;
  for (uint32_t i = 0; i < m; ++i) {
    const int32_t r = roles[i];
    if (r == 0) continue;
    const uint32_t c = sorted[i];
    const int32_t a = low[c] - lo, b = high[c] - lo;
    if (a >= 0 && b <= span && (a >> 4) == (b >> 4)) {
      // Every crossing q of the run in pixel p adds 16 - (q - 16 p) there.
      const int32_t p = a >> 4;
      counts_[p] += r * (kSubRows * n * (p + 1) - (sum[c] - n * lo));
      fullSteps_[p + 1] += r * kSubRows * n;
    } else if (a >= 0 && b <= span && (a >> 4) + 1 == (b >> 4)) {
      // Crossings in two pixels: the same sums for each, split by a count
      // of the crossings left of the boundary and their sum.
      const int32_t p = a >> 4;
      const int32_t boundary = kSubRows * (p + 1);
      const int32_t* x = xs + static_cast<size_t>(c) * kSubRows;
      int32_t leftCount = 0, leftSum = 0;
      for (int32_t k = from; k < end; ++k) {
        const int32_t q = x[k] - lo;
        const bool left = q < boundary;
        leftCount += left;
        leftSum += left ? q : 0;
      }
      const int32_t rightCount = n - leftCount;
      const int32_t rightSum = sum[c] - n * lo - leftSum;
      counts_[p] += r * (kSubRows * leftCount * (p + 1) - leftSum);
      counts_[p + 1] += r * (kSubRows * rightCount * (p + 2) - rightSum);
      fullSteps_[p + 1] += r * kSubRows * leftCount;
      fullSteps_[p + 2] += r * kSubRows * rightCount;
    } else if (crossingsInBox_) {
      addSteadyCrossings<false>(xs, sorted + i, roles + i, 1, from, end, lo, lo + span, counts_, fullSteps_);
    } else {
      addSteadyCrossings<true>(xs, sorted + i, roles + i, 1, from, end, lo, lo + span, counts_, fullSteps_);
    }
  }
  return true;
}

// The crossings of chain index at the centres of the current pixel row's
// sub-rows from its joining on, as stepChain finds them (the chain's edge
// and leftAt are left as stepChain leaves them), each added with its
// winding w to the row's differences d (pixel p of the box at d[p], the
// count of p being the sum of d[0 .. p]): a crossing q (sixteenths from the
// box's left) adds w (16 - q % 16) at q / 16 and w (q % 16) at the pixel
// after it. Bit k of the result is set where the chain crosses sub-row k; the
// chain's least and greatest crossing go to runLow_ and runHigh_, its
// winding to crossingW_[16 index]. -1 when an edge needs its crossings
// clamped or multiplied out, or the winding changes along the chain (the
// chain's state is then partly stepped).
int32_t FineCoverageSource::stepChainWhole(uint32_t index, int64_t centre0, int32_t lo, int32_t* d) {
  ActiveChain& c = active_[index];
  int32_t low = INT32_MAX, high = INT32_MIN;
  int32_t w = 0;
  int32_t k = c.joinedAt;
  uint32_t mask = 0;
  constexpr int64_t kNear = int64_t{1} << 30;
  const int64_t xShift = lo * int64_t{65536} - 0x8000;
  while (k < kSubRows) {
    const int64_t ys = centre0 + static_cast<int64_t>(k) * 65536;
    if (c.yBottom <= ys) {
      ChainEdge* e = c.edge;
      while (e->yBottom <= ys && e->next != nullptr) e = e->next;
      if (e->yBottom <= ys) {
        c.leftAt = k;
        break;
      }
      takeEdge(&c, e);
    }
    if (ys < c.yTop) {  // the edge starts below this centre
      ++k;
      continue;
    }
    if (!c.incremental || c.xMin <= -kNear || c.xMax >= kNear) return -1;
    if (w == 0) w = c.edgeWinding;
    if (c.edgeWinding != w) return -1;
    const int64_t left = (static_cast<int64_t>(c.yBottom) - ys + 65535) >> 16;
    const int32_t end = left >= kSubRows - k ? kSubRows : k + static_cast<int32_t>(left);
    const int32_t n = end - k;
    // Sums of the edge within the row and one past it fit 64 bits, and so
    // does v = (xTop + 1/2 - lo * 2^16) * 2^32 + sum for crossings within
    // +-2^30 (and lo within +-2^14): the crossing from lo is v's top 16
    // bits, the crossing's x before rounding v's top 32 bits + lo * 2^16 -
    // 1/2. Taken modulo 2^64. The chain's kept sum is left for its centre.
    const uint64_t sumStep = static_cast<uint64_t>(c.sumStep);
    const uint64_t v0 = static_cast<uint64_t>(static_cast<int64_t>(c.xTop) - xShift) * (uint64_t{1} << 32) +
                        static_cast<uint64_t>((ys - c.yTop) * c.step);
    const uint64_t vLast = v0 + static_cast<uint64_t>(n - 1) * sumStep;
    // Crossings move one way along an edge: when the first and the last
    // lie within the edge's x extent, all of them do.
    const int64_t first = (static_cast<int64_t>(v0) >> 32) + xShift;
    const int64_t last = (static_cast<int64_t>(vLast) >> 32) + xShift;
    if (first < c.xMin || first > c.xMax || last < c.xMin || last > c.xMax) return -1;
    mask |= ((1u << n) - 1) << k;
    const int32_t qFirst = static_cast<int32_t>(static_cast<int64_t>(v0) >> 48);
    const int32_t qLast = static_cast<int32_t>(static_cast<int64_t>(vLast) >> 48);
    const int32_t a = std::min(qFirst, qLast), b = std::max(qFirst, qLast);
    low = std::min(low, a);
    high = std::max(high, b);
    if ((a >> 4) == (b >> 4)) {
      // All in pixel p: their sum gives the shares.
      int32_t t = 0;
      if (qFirst == qLast) {  // one crossing throughout (as on a vertical edge)
        t = n * qFirst;
      } else {
        uint64_t v = v0;
#pragma GCC unroll 4
        for (int32_t i = 0; i < n; ++i) {
          t += static_cast<int32_t>(static_cast<int64_t>(v) >> 48);
          v += sumStep;
        }
      }
      const int32_t p = a >> 4;
      d[p] += w * (kSubRows * n * (p + 1) - t);
      d[p + 1] += w * (t - kSubRows * n * p);
    } else {
      uint64_t v = v0;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t q = static_cast<int32_t>(static_cast<int64_t>(v) >> 48);
        d[q >> 4] += w * (kSubRows - (q & 15));
        d[(q >> 4) + 1] += w * (q & 15);
        v += sumStep;
      }
    }
    k = end;
  }
  runLow_[index] = low;
  runHigh_[index] = high;
  crossingW_[static_cast<size_t>(index) * kSubRows] = static_cast<int8_t>(w);
  return static_cast<int32_t>(mask);
}

// The current row's counts when the chains crossing it, listed by their
// least crossings, lie apart (each one's greatest crossing at most the next
// one's least), so that every sub-row meets them in that order, and in
// every sub-row the windings of the chains crossing it alternate s, -s, s,
// ... -s. Then the winding between crossings is 0 or s, the covered
// intervals are those where it is s, and each crossing adds s times its
// winding's share: the counts are s times the running sums of the
// differences. False when the row is not of that kind: the chains' state
// is then as before the call and counts_ is cleared again.
bool FineCoverageSource::buildRowDirect(int32_t first) {
  const uint32_t count = activeCount_;
  if (!crossingsInBox_ || count > 1000000) return false;
  const int64_t centre0 = static_cast<int64_t>(first) * 65536 + 0x8000;
  const int32_t lo = clipBox_.x0 * kSubRows;
  if (lo <= -(1 << 14) || lo >= (1 << 14)) return false;
  int32_t* d = counts_;
  uint32_t* sorted = sorted_;
  int32_t* masks = runSum_;
  uint32_t m = 0;
  uint32_t starts = 1;  // sub-rows where the set of crossing chains may change
  bool ok = true;
  int64_t listedRows = 0;  // sub-rows each chain is listed at, summed
  uint32_t stepped = 0;
  for (; stepped < count && ok; ++stepped) {
    const uint32_t i = stepped;
    // The stepping state, for going back: the rest follows from the edge
    // (stepChainWhole leaves the kept sum as it was).
    ActiveChain& c = active_[i];
    savedEdges_[i] = c.edge;
    const int32_t r = stepChainWhole(i, centre0, lo, d);
    listedRows += std::min(c.leftAt + 1, static_cast<int32_t>(kSubRows)) - c.joinedAt;
    masks[i] = r;
    if (r < 0) {
      ok = false;
    } else if (r > 0) {
      starts |= (static_cast<uint32_t>(r) ^ (static_cast<uint32_t>(r) << 1)) & 0xFFFF;
      // Listed by least crossing, equal ones in joining order.
      const int32_t a = runLow_[i];
      uint32_t j = m;
      for (; j > 0 && runLow_[sorted[j - 1]] > a; --j) sorted[j] = sorted[j - 1];
      sorted[j] = i;
      ++m;
    }
  }
  for (uint32_t i = 1; i < m && ok; ++i) ok = runHigh_[sorted[i - 1]] <= runLow_[sorted[i]];
  const int8_t* ws = crossingW_;
  const int32_t s = m > 0 ? ws[static_cast<size_t>(sorted[0]) * kSubRows] : 0;
  for (uint32_t bits = starts; ok && bits != 0; bits &= bits - 1) {
    const uint32_t bit = bits & (0u - bits);
    int32_t expect = s;
    for (uint32_t i = 0; i < m; ++i) {
      const uint32_t c = sorted[i];
      if ((static_cast<uint32_t>(masks[c]) & bit) == 0) continue;
      if (ws[static_cast<size_t>(c) * kSubRows] != expect) ok = false;
      expect = -expect;
    }
    ok = ok && expect == s;
  }
  if (!ok) {
    for (uint32_t i = 0; i < stepped; ++i) {
      ActiveChain& c = active_[i];
      if (c.edge != savedEdges_[i]) takeEdge(&c, savedEdges_[i]);
      c.leftAt = kSubRows;
    }
    const size_t width = static_cast<size_t>(clipBox_.x1 - clipBox_.x0);
    std::memset(counts_, 0, (width + 2) * 2 * sizeof(int32_t));
    return false;
  }
  // The work of the row's sub-rows as addRowRuns spends it. The ranks stay
  // as they were: the sorted runs order the chains afresh from any ranks.
  context_->spend(static_cast<int32_t>(listedRows * 100));
  rolesValid_ = false;
  const size_t width = static_cast<size_t>(clipBox_.x1 - clipBox_.x0);
  int32_t running = 0;
  for (size_t x = 0; x < width; ++x) {
    running += d[x];
    d[x] = s * running;
  }
  return true;
}

void FineCoverageSource::buildRow() {
  const size_t width = static_cast<size_t>(clipBox_.x1 - clipBox_.x0);
  std::memset(counts_, 0, (width + 2) * 2 * sizeof(int32_t));
  const int32_t first = row_ * kSubRows;
  if (first < steppedTo_) {  // this row or one above it again: start again
    nextJoin_ = 0;
    activeCount_ = 0;
    joined_ = 0;
    rolesValid_ = false;
  }
  // Chains of the buckets up to each sub-row join at it.
  const uint32_t kept = activeCount_;
  for (; nextJoin_ < joinCount_ && joinRows_[nextJoin_] < first + kSubRows; ++nextJoin_) {
    if (activeCount_ >= activeCapacity_) continue;
    ActiveChain* c = &active_[activeCount_];
    takeEdge(c, joins_[nextJoin_]);
    c->order = joined_++;
    c->joinedAt = std::max(0, joinRows_[nextJoin_] - first);
    ranked_[activeCount_] = activeCount_;
    ++activeCount_;
  }
  steppedTo_ = first + kSubRows;
  if (activeCount_ != kept) rolesValid_ = false;
  for (uint32_t i = 0; i < activeCount_; ++i) {
    if (i < kept) active_[i].joinedAt = 0;
    active_[i].leftAt = kSubRows;
  }
  const bool direct = buildRowDirect(first);
  if (!direct) addRowRuns(first);
  // Chains that left go; the others keep their joining order and ranks.
  uint32_t n = 0;
  for (uint32_t i = 0; i < activeCount_; ++i)
    renumber_[i] = active_[i].leftAt < kSubRows ? UINT32_MAX : n++;
  if (n != activeCount_) {
    for (uint32_t i = 0; i < activeCount_; ++i)
      if (renumber_[i] != UINT32_MAX && renumber_[i] != i) active_[renumber_[i]] = active_[i];
    uint32_t r = 0;
    for (uint32_t i = 0; i < activeCount_; ++i)
      if (renumber_[ranked_[i]] != UINT32_MAX) ranked_[r++] = renumber_[ranked_[i]];
    activeCount_ = n;
    rolesValid_ = false;
  }
  if (!direct) {
    int32_t running = 0;
    for (size_t x = 0; x < width; ++x) {
      running += fullSteps_[x];
      counts_[x] += running;
    }
  }
  rowBuilt_ = 1;
}

// The current row's sub-rows through the stepping of every chain and the
// runs of sub-rows between changes.
void FineCoverageSource::addRowRuns(int32_t first) {
  uint32_t changes = 0;
  int64_t listedRows = 0;  // sub-rows each chain is listed at, summed
  for (uint32_t i = 0; i < activeCount_; ++i) {
    ActiveChain& c = active_[i];
    stepChain(i, first);
    listedRows += std::min(c.leftAt + 1, static_cast<int32_t>(kSubRows)) - c.joinedAt;
    changes |= c.changes;
  }
  // The work of the row's sub-rows: 100 per chain listed at each, at most
  // 100 million per sub-row. With at most a million chains no sub-row
  // reaches that, and the sum is the listed sub-rows' count.
  int32_t work = static_cast<int32_t>(listedRows * 100);
  if (activeCount_ > 1000000) {
    int32_t counted[kSubRows + 1] = {};  // chains listed at each sub-row, as differences
    for (uint32_t i = 0; i < activeCount_; ++i) {
      counted[active_[i].joinedAt] += 1;
      counted[std::min(active_[i].leftAt + 1, static_cast<int32_t>(kSubRows))] -= 1;
    }
    int32_t listed = 0;
    work = 0;
    for (int32_t k = 0; k < kSubRows; ++k) {
      listed += counted[k];
      work += std::min(listed, 1000000) * 100;
    }
  }
  context_->spend(work);
  // Runs of sub-rows between changes: the first one sorted, the others
  // through its roles while the order holds.
  for (int32_t from = 0; activeCount_ > 0 && from < kSubRows;) {
    // The run ends at the next sub-row with a change (changes holds bits
    // 0 to 15 only), or with the row.
    const uint32_t later = changes >> (from + 1);
    const int32_t end = later == 0 ? kSubRows : from + 1 + __builtin_ctz(later);
    if (!addSeparatedRun(from, end)) {
      addSubrow(from);
      if (end > from + 1 && !addSteadySubrows(from + 1, end))
        for (int32_t k = from + 1; k < end; ++k) addSubrow(k);
    }
    from = end;
  }
}

void FineCoverageSource::writeMask(uint8_t* bytes) {
  if (box.isEmpty()) return;
  const size_t width = static_cast<size_t>(box.x1 - box.x0);
  for (int32_t y = box.y0; y < box.y1; ++y) {
    setRow(y);
    buildRow();
    const int32_t* counts = counts_;
    for (size_t x = 0; x < width; ++x) bytes[x] = static_cast<uint8_t>(std::min(counts[x], 255));
    bytes += width;
  }
}

int32_t FineCoverageSource::countAt(int32_t x) {
  if (box.isEmpty() || row_ < box.y0 || row_ >= box.y1 || x < box.x0 || x >= box.x1) return 0;
  if (!rowBuilt_) buildRow();
  return counts_[x - box.x0];
}

int32_t FineCoverageSource::prepareRun(int32_t x, int32_t xEnd) {
  activePlaneSet = 0;
  if (box.isEmpty() || row_ < box.y0 || row_ >= box.y1 || x >= box.x1) return xEnd;
  if (x < box.x0) return std::min(xEnd, box.x0);
  if (!rowBuilt_) buildRow();
  const int32_t end = std::min(xEnd, box.x1);
  const int32_t* counts = counts_ - box.x0;
  const int32_t first = counts[x];
  int32_t e = x + 1;
  if (first == 0 || first >= kFullCount) {
    while (e < end && counts[e] == first) ++e;
    activePlaneSet = first == 0 ? 0 : 1;
    return e;
  }
  activePlaneSet = 2;
  uint8_t* out = rowView_.data - rowView_.rect.x0;
  out[x] = static_cast<uint8_t>(first);
  while (e < end && counts[e] > 0 && counts[e] < kFullCount) {
    out[e] = static_cast<uint8_t>(counts[e]);
    ++e;
  }
  return e;
}

}  // namespace raster
}  // namespace lumora
