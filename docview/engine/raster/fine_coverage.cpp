#include "engine/raster/fine_coverage.h"

#include <algorithm>
#include <cstring>

#include "engine/raster/coverage_row.h"
#include "engine/raster/raster_math.h"
#include "engine/runtime/checked_size.h"

namespace lumora {
namespace raster {

namespace {

constexpr int32_t kRowLimit = 32767;  // sub-rows either side of the origin

Fixed clampLow(Fixed v) { return std::max<Fixed>(v, -32767 * 65536); }

}  // namespace

FineCoverageSource::FineCoverageSource(RasterContext* context, const IntRect& clipRect,
                                       const Matrix& transform, const fonts::GlyphPath& path)
    : context_(context), clipBox_(clipRect) {
  const IntRect rowRect{clipRect.x0, clipRect.y0, std::max(clipRect.x0, clipRect.x1),
                        clipRect.y0 + 1};
  initCoverageRowPlanes(context, rowRect, false, &rowView_, sets_);
  planeSetCount = 3;
  planeSets = sets_;
  flags = 0;
  box = IntRect{0, 0, 0, 0};
  if (clipBox_.isEmpty() || path.size() == 0) {
    clipBox_ = IntRect{0, 0, 0, 0};
    return;
  }
  EdgeBuilder builder(context, transform, kSubRows, clipBox_, 0x10000, false);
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
  auto it = path.points.begin();
  const auto end = path.points.end();
  bool walk = it != end && (*it).kind() == fonts::kPointMove;
  bool seenMove = false;
  FixedPoint lastMove{0, 0};
  while (walk && it != end) {
    const fonts::GlyphPoint& p = *it;
    const FixedPoint point{p.x & ~1, p.y & ~1};
    const uint32_t kind = p.kind();
    ++it;
    if (kind == fonts::kPointMove) {
      builder->closeContour();
      builder->moveTo(point);
      seenMove = true;
      lastMove = point;
      continue;
    }
    if (kind == fonts::kPointClose) {
      builder->closeContour();
      continue;
    }
    if (!builder->contourOpen()) {
      if (!seenMove) break;
      builder->closeContour();
      builder->moveTo(lastMove);
    }
    if (kind == fonts::kPointLine) {
      builder->lineTo(point);
      continue;
    }
    // A curve point and the next two: control points and end.
    if (it == end) break;
    const fonts::GlyphPoint c2 = *it;
    ++it;
    if (it == end) break;
    const fonts::GlyphPoint e = *it;
    ++it;
    builder->curveTo(point, FixedPoint{c2.x & ~1, c2.y & ~1}, FixedPoint{e.x & ~1, e.y & ~1});
  }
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
  for (uint32_t i = 0; i < n; ++i) fileChain(heads[i]);
  activeCapacity_ = n;
  active_ = static_cast<ChainEdge**>(
      context_->allocate(checkedMulSize(n > 0 ? n : 1, sizeof(ChainEdge*)).value));
  crossings_ = static_cast<Crossing*>(
      context_->allocate(checkedMulSize(n > 0 ? n : 1, sizeof(Crossing)).value));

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
  const uint32_t width = static_cast<uint32_t>(clipBox_.x1 - clipBox_.x0);
  counts_ = static_cast<int32_t*>(context_->allocate(checkedMulSize(width + 1, sizeof(int32_t)).value));
  fullSteps_ = static_cast<int32_t*>(context_->allocate(checkedMulSize(width + 1, sizeof(int32_t)).value));
  nextBucket_ = table_.firstRow;
  row_ = clipBox_.y0;
}

// Files a chain in the bucket of the sub-row where its first edge not
// wholly above the first row starts; buckets stay ordered by the edge's x
// extent in that sub-row, an edge with an equal extent going in front.
void FineCoverageSource::fileChain(ChainEdge* e) {
  while (e != nullptr && fixedFloor(e->yTop) < table_.firstRow && fixedFloor(e->yBottom) < table_.firstRow) {
    e = e->next;
  }
  if (e == nullptr) return;
  const int32_t row = std::max(table_.firstRow, fixedFloor(e->yTop));
  if (row - table_.firstRow >= table_.rowCount) return;
  if (e->slope == 0) {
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
}

void FineCoverageSource::setRow(int32_t y) {
  row_ = y;
  rowBuilt_ = 0;
}

// The active chains at the centre of a sub-row: chains of the buckets up to
// it join, each chain moves down to its edge that spans the centre, chains
// that ended leave, and the crossings of the others are listed.
void FineCoverageSource::stepToSubrow(int32_t subRow) {
  if (subRow < nextBucket_ - 1) {  // going back up: start again
    nextBucket_ = table_.firstRow;
    activeCount_ = 0;
  }
  const int32_t endBucket = table_.firstRow + table_.rowCount;
  while (nextBucket_ <= subRow && nextBucket_ < endBucket) {
    for (ChainEdge* e = table_.buckets[nextBucket_ - table_.firstRow]; e != nullptr; e = e->listLink) {
      if (activeCount_ < activeCapacity_) active_[activeCount_++] = e;
    }
    ++nextBucket_;
  }
  const int64_t ys64 = static_cast<int64_t>(subRow) * 65536 + 0x8000;
  context_->spend(static_cast<int32_t>(std::min<uint32_t>(activeCount_, 1000000) * 100));
  uint32_t kept = 0;
  uint32_t crossings = 0;
  for (uint32_t i = 0; i < activeCount_; ++i) {
    ChainEdge* e = active_[i];
    while (e->yBottom <= ys64 && e->next != nullptr) e = e->next;
    if (e->yBottom <= ys64) continue;
    active_[kept++] = e;
    if (ys64 < e->yTop) continue;
    int64_t x = e->xTop + mulShift32(ys64 - e->yTop, e->step);
    x = std::max<int64_t>(std::min(e->xTop, e->xBottom), std::min<int64_t>(std::max(e->xTop, e->xBottom), x));
    crossings_[crossings++] = Crossing{static_cast<int32_t>((x + 0x8000) >> 16), e->winding};
  }
  activeCount_ = kept;
  // Few crossings per sub-row, nearly in order: an insertion sort.
  Crossing* c = crossings_;
  for (uint32_t i = 1; i < crossings; ++i) {
    const Crossing v = c[i];
    uint32_t j = i;
    for (; j > 0 && c[j - 1].x > v.x; --j) c[j] = c[j - 1];
    c[j] = v;
  }
  // Covered intervals by non-zero winding, added to the pixels' counts.
  const int64_t lo = static_cast<int64_t>(clipBox_.x0) * kSubRows;
  const int64_t hi = static_cast<int64_t>(clipBox_.x1) * kSubRows;
  int32_t winding = 0;
  int64_t start = 0;
  for (uint32_t i = 0; i < crossings; ++i) {
    const bool wasInside = winding != 0;
    winding += c[i].winding;
    if (!wasInside && winding != 0) {
      start = c[i].x;
      continue;
    }
    if (!wasInside || winding != 0) continue;
    const int64_t a = std::max<int64_t>(start, lo) - lo;
    const int64_t b = std::min<int64_t>(c[i].x, hi) - lo;
    if (b <= a) continue;
    const int64_t pa = a / kSubRows, pb = (b - 1) / kSubRows;
    if (pa == pb) {
      counts_[pa] += static_cast<int32_t>(b - a);
    } else {
      counts_[pa] += static_cast<int32_t>((pa + 1) * kSubRows - a);
      counts_[pb] += static_cast<int32_t>(b - pb * kSubRows);
      fullSteps_[pa + 1] += kSubRows;
      fullSteps_[pb] -= kSubRows;
    }
  }
}

void FineCoverageSource::buildRow() {
  const size_t width = static_cast<size_t>(clipBox_.x1 - clipBox_.x0);
  std::memset(counts_, 0, (width + 1) * sizeof(int32_t));
  std::memset(fullSteps_, 0, (width + 1) * sizeof(int32_t));
  for (int32_t i = 0; i < kSubRows; ++i) {
    stepToSubrow(static_cast<int32_t>(static_cast<int64_t>(row_) * kSubRows + i));
  }
  int32_t running = 0;
  for (size_t x = 0; x < width; ++x) {
    running += fullSteps_[x];
    counts_[x] += running;
  }
  rowBuilt_ = 1;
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
