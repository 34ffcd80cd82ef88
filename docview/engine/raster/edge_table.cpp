#include "engine/raster/edge_table.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/raster/path_walk.h"
#include "engine/raster/raster_math.h"
#include "engine/raster/scan_helpers.h"
#include "engine/runtime/checked_size.h"

namespace lumora {
namespace raster {

namespace {

constexpr int64_t kOne = 65536;
// A chained row has at most this many cuts (its top and bottom included)
// and this many edges starting inside it.
constexpr uint32_t kChainCuts = 10;
constexpr uint32_t kChainInner = 16;

// Splits the cubic control values v at t (16.16): the part [0, t] goes to
// head, v keeps [t, 1]. 64-bit interpolation, no overflow.
void splitCubicAt(Fixed* v, int64_t t, Fixed* head) {
  auto lerp = [t](int64_t a, int64_t b) { return a + (((b - a) * t) >> 16); };
  const int64_t a01 = lerp(v[0], v[1]), a12 = lerp(v[1], v[2]), a23 = lerp(v[2], v[3]);
  const int64_t a012 = lerp(a01, a12), a123 = lerp(a12, a23);
  const int64_t m = lerp(a012, a123);
  head[0] = v[0];
  head[1] = static_cast<Fixed>(a01);
  head[2] = static_cast<Fixed>(a012);
  head[3] = static_cast<Fixed>(m);
  v[0] = static_cast<Fixed>(m);
  v[1] = static_cast<Fixed>(a123);
  v[2] = static_cast<Fixed>(a23);
}

// The cubic with control values v at t (16.16) by 64-bit de Casteljau.
Fixed cubicAt(const Fixed* v, int64_t t) {
  auto lerp = [t](int64_t a, int64_t b) { return a + (((b - a) * t) >> 16); };
  const int64_t a01 = lerp(v[0], v[1]), a12 = lerp(v[1], v[2]), a23 = lerp(v[2], v[3]);
  return static_cast<Fixed>(lerp(lerp(a01, a12), lerp(a12, a23)));
}

// The edge's x at y > e.yTop (the bottom of a row it is active in), within
// its ends' x (by value: kept in registers).
inline Fixed edgeXBelowTop(const ScanEdge& e, int64_t y) {
  const Fixed xTop = e.xTop, xBottom = e.xBottom;
  if (y >= e.yBottom) return xBottom;
  const int64_t dx = static_cast<int64_t>(xBottom) - xTop;
  if (dx > -(int64_t{1} << 31) && dx < (int64_t{1} << 31)) {
    // The slope is dx 2^32 / dy truncated toward zero, and 0 < y - yTop < dy:
    // the product is below dx 2^32 in size, so it fits in 64 bits, and the
    // step lies between 0 and dx, so x needs no clamp.
    return static_cast<Fixed>(xTop + (((y - e.yTop) * e.slope) >> 32));
  }
  const int64_t x = xTop + mulShift32(y - e.yTop, e.slope);
  const int64_t lo = xTop < xBottom ? xTop : xBottom;
  const int64_t hi = xTop < xBottom ? xBottom : xTop;
  return static_cast<Fixed>(x < lo ? lo : (x > hi ? hi : x));
}

// The edge's x at y, within its ends' x.
inline Fixed edgeXAt(const ScanEdge& e, int64_t y) {
  if (y <= e.yTop) return e.xTop;
  return edgeXBelowTop(e, y);
}

// Inserts edge k with its x at a row's top and bottom (t, b) into the first
// n entries of ids, xt and xb, which stay ordered by (top x, bottom x).
// Edges keep their order from row to row but where they cross, so this
// mostly compares neighbours only.
inline void insertByX(int32_t* ids, Fixed* xt, Fixed* xb, uint32_t n, int32_t k, Fixed t, Fixed b) {
  uint32_t j = n;
  for (; j > 0 && (t != xt[j - 1] ? t < xt[j - 1] : b < xb[j - 1]); --j) {
    ids[j] = ids[j - 1];
    xt[j] = xt[j - 1];
    xb[j] = xb[j - 1];
  }
  ids[j] = k;
  xt[j] = t;
  xb[j] = b;
}

// The area right of one straight passage from xa to xb through a band of
// height h, column by column within [clipX0, clipX1): add(col, area) in
// increasing columns, the area clamped to [0, h].
template <typename Add>
inline void forEachEdgeArea(int64_t clipX0, int64_t clipX1, Fixed xa, Fixed xb, Fixed h, Add add) {
  const int64_t xmin = std::min(xa, xb);
  const int64_t xmax = std::max(xa, xb);
  const int64_t c0 = xmin >> 16;
  const int64_t c1 = (xmax + 0xFFFF) >> 16;
  if (c1 <= c0) return;  // vertical on a column boundary: no partial column
  const int64_t lo = std::max<int64_t>(c0, clipX0);
  const int64_t hi = std::min<int64_t>(c1, clipX1);
  if (lo >= hi) return;
  auto put = [&](int64_t col, int64_t area) {
    if (area < 0) area = 0;
    if (area > h) area = h;
    add(col, area);
  };
  if (c1 - c0 == 1) {
    const int64_t mean = (xmin + xmax) / 2 - c0 * kOne;
    put(c0, h - ((h * mean) >> 16));
    return;
  }
  // g = h / dx once in 32.32; every column then costs one product.
  const int64_t dx = xmax - xmin;
  const int64_t g = slope32(h, dx);
  const int64_t d = (c0 + 1) * kOne - xmin;
  const int64_t fracEnd = xmax - (c1 - 1) * kOne;
  // The first column holds the triangle left of the edge's start, a last
  // column that the edge leaves before its right boundary the triangle
  // beyond its end, the columns between a trapezoid each.
  int64_t col = lo;
  if (col == c0) {
    put(col, mulShift32(d * d, g) >> 17);
    ++col;
  }
  const int64_t middleEnd = std::min(hi, fracEnd != kOne ? c1 - 1 : c1);
  for (; col < middleEnd; ++col) put(col, mulShift32(d + kOne / 2 + (col - c0 - 1) * kOne, g));
  if (col < hi) put(col, h - (mulShift32(fracEnd * fracEnd, g) >> 17));
}

// A row's runs and the bytes of its partial columns, written from left to
// right from the clip's left edge; the run list has room for two runs per
// column and the first and last.
struct RowRunWriter {
  CoverageRun* runs;
  uint8_t* bytes;  // indexed from x0
  int64_t x0, x1;
  uint32_t count = 1;

  RowRunWriter(CoverageRun* r, uint8_t* b, int64_t left, int64_t right)
      : runs(r), bytes(b), x0(left), x1(right) {
    runs[0] = CoverageRun{CoverageRun::kEmpty, static_cast<int32_t>(left), -1};
  }
  static int32_t kindOf(int32_t v) {
    return v <= 0 ? CoverageRun::kEmpty : (v >= 0x10000 ? CoverageRun::kFull : CoverageRun::kPartial);
  }
  // 16.16 coverage to a byte: 0x8000 and above lose one unit first.
  static uint8_t toByte(int32_t v) { return static_cast<uint8_t>((v > 0x7fff ? v - 1 : v) >> 8); }
  // Neighbouring runs of one kind are one run: a partial run's bytes are in
  // the row whatever its coverage.
  void emit(int32_t kind, int32_t xEnd, int32_t value) {
    CoverageRun& last = runs[count - 1];
    if (last.kind == kind) {
      last.xEnd = xEnd;
    } else {
      runs[count++] = CoverageRun{kind, xEnd, value};
    }
  }
  // One column inside the clip: mostly partial, and then mostly after a
  // partial column.
  void pixel(int64_t col, int32_t v) {
    const int32_t xEnd = static_cast<int32_t>(col + 1);
    if (v <= 0 || v >= 0x10000) {
      emit(kindOf(v), xEnd, -1);
      return;
    }
    bytes[col - x0] = toByte(v);
    CoverageRun& last = runs[count - 1];
    if (last.kind == CoverageRun::kPartial) {
      last.xEnd = xEnd;
    } else {
      runs[count++] = CoverageRun{CoverageRun::kPartial, xEnd, -1};
    }
  }
  // Columns [from, to) within the clip at one coverage.
  void constant(int64_t from, int64_t to, int32_t v) {
    from = std::max(from, x0);
    to = std::min(to, x1);
    if (from >= to) return;
    const int32_t kind = kindOf(v);
    if (kind == CoverageRun::kPartial) {
      std::memset(bytes + (from - x0), toByte(v), static_cast<size_t>(to - from));
    }
    emit(kind, static_cast<int32_t>(to), v);
  }
  // Ends the row; the run count.
  uint32_t finish() {
    runs[count++] = CoverageRun{CoverageRun::kEmpty, INT32_MAX, -1};
    return count;
  }
};

// Orders edges by top y, keeping the order of edges with equal tops. A
// path's edges come in runs: each y-monotone piece gives its edges with
// rising or with falling tops. The runs (falling ones reversed, strictly
// falling so that equal tops keep their order; runs shorter than kMinRun
// extended by insertion) are merged pairwise until one is left, between
// edges and scratch (room for n edges) by a merge without a branch on the
// comparison. bounds has room for n + 1 entries.
void sortEdgesByTop(ScanEdge* edges, uint32_t n, ScanEdge* scratch, uint32_t* bounds) {
  constexpr uint32_t kMinRun = 8;
  uint32_t runs = 0;
  bounds[0] = 0;
  for (uint32_t i = 0; i < n;) {
    uint32_t j = i + 1;
    if (j < n && edges[j].yTop < edges[i].yTop) {
      while (j < n && edges[j].yTop < edges[j - 1].yTop) ++j;
      std::reverse(edges + i, edges + j);
    } else {
      while (j < n && edges[j].yTop >= edges[j - 1].yTop) ++j;
    }
    if (j - i < kMinRun && j < n) {
      const uint32_t end = std::min(n, i + kMinRun);
      for (; j < end; ++j) {
        const ScanEdge e = edges[j];
        uint32_t k = j;
        for (; k > i && e.yTop < edges[k - 1].yTop; --k) edges[k] = edges[k - 1];
        edges[k] = e;
      }
    }
    bounds[++runs] = j;
    i = j;
  }
  ScanEdge* from = edges;
  ScanEdge* to = scratch;
  while (runs > 1) {
    uint32_t kept = 0;
    for (uint32_t r = 0; r < runs; r += 2) {
      const uint32_t start = bounds[r];
      if (r + 1 == runs) {  // an odd run out: moved as it is
        std::copy(from + start, from + n, to + start);
        bounds[++kept] = n;
        break;
      }
      const ScanEdge* a = from + start;
      const ScanEdge* const aEnd = from + bounds[r + 1];
      const ScanEdge* b = aEnd;
      const ScanEdge* const bEnd = from + bounds[r + 2];
      ScanEdge* out = to + start;
      while (a != aEnd && b != bEnd) {
        const bool takeB = b->yTop < a->yTop;
        *out++ = *(takeB ? b : a);
        a += takeB ? 0 : 1;
        b += takeB ? 1 : 0;
      }
      out = std::copy(a, aEnd, out);
      std::copy(b, bEnd, out);
      bounds[++kept] = bounds[r + 2];
    }
    runs = kept;
    std::swap(from, to);
  }
  if (from != edges) std::copy(from, from + n, edges);
}

// Feeds device-space pieces of a path to the table, closing subpaths.
struct TableSink {
  EdgeTable* table;
  RasterContext* context;
  const Matrix* matrix;
  bool isOpen = false;
  FixedPoint start{0, 0};     // device space
  FixedPoint current{0, 0};   // device space

  FixedPoint device(const FixedPoint& p) const { return transformSaturated(*matrix, p.x, p.y); }
  void moveTo(const FixedPoint& p) {
    close();
    start = current = device(p);
    isOpen = true;
  }
  void lineTo(const FixedPoint& p) {
    context->spend(500);
    const FixedPoint d = device(p);
    table->addLine(current, d);
    current = d;
  }
  void curveTo(const FixedPoint& c1, const FixedPoint& c2, const FixedPoint& p) {
    context->spend(500);
    const FixedPoint d = device(p);
    table->addCubic(current, device(c1), device(c2), d);
    current = d;
  }
  void close() {
    if (!isOpen) return;
    table->addLine(current, start);
    current = start;
    isOpen = false;
  }
  bool open() const { return isOpen; }
};

}  // namespace

int compareCrossings(const void* a, const void* b, void*) {
  const CrossingEvent& l = *static_cast<const CrossingEvent*>(a);
  const CrossingEvent& r = *static_cast<const CrossingEvent*>(b);
  if (l.y != r.y) return l.y < r.y ? -1 : 1;
  if (l.kind == r.kind) return 0;
  return l.kind == 5 ? 1 : -1;
}

EdgeTable::EdgeTable(RasterContext* context, const IntRect& clip, int32_t fillRule)
    : context_(context), clip_(clip), evenOdd_(fillRule != 0 ? 1 : 0) {
  MemoryContext* arena = &context->arena();
  for (ArenaList<int32_t>* l : {&active_, &xOrder_, &band_, &slots_, &order_}) {
    l->init(context, arena, 16);
    l->growth = 0;
  }
  for (ArenaList<Fixed>* l : {&xTop_, &xBottom_, &xMid_, &cuts_, &chainX_}) {
    l->init(context, arena, 16);
    l->growth = 0;
  }
  edges_.init(context, arena, 16);
  edges_.growth = 0;
  crossings_.init(context, arena, 8);
  crossings_.growth = 0;
  runs_.init(context, arena, 8);
  runs_.growth = 0;
  samples_.init(context, arena, 16);
  samples_.growth = 0;
  touched_.init(context, arena, 16);
  touched_.growth = 0;
  if (clip.isEmpty() || clip.y0 < -32767 || clip.y1 > 32767) {
    // Rows beyond the 16.16 range carry no coverage.
    IntRect rows{clip.x0, std::max(clip.y0, -32767), clip.x1, std::min(clip.y1, 32767)};
    clip_ = rows;
    if (rows.isEmpty()) {
      empty = 1;
      return;
    }
  }
  const int64_t width = static_cast<int64_t>(clip_.x1) - clip_.x0;
  if (width > INT32_MAX - 2) throwRuntimeError(kErrOverflow);
  width_ = static_cast<int32_t>(width);
  const uint32_t bytes = checkedMulSize(static_cast<uint32_t>(width_) + 2, 4).value;
  coverage_ = static_cast<int32_t*>(context->allocate(bytes));
  full_ = static_cast<int32_t*>(context->allocate(bytes));
  marked_ = static_cast<uint8_t*>(context->allocate(static_cast<size_t>(width_) + 2));
  for (int32_t i = 0; i < width_ + 2; ++i) {
    coverage_[i] = full_[i] = 0;
    marked_[i] = 0;
  }
}

void EdgeTable::build(ArenaPathPointList::Iterator begin, ArenaPathPointList::Iterator end,
                      const Matrix& matrix) {
  if (empty) return;
  TableSink sink{this, context_, &matrix};
  walkPath(begin, end, sink);
  if (edges_.count == 0) {
    empty = 1;
    return;
  }
  {
    ArenaMark scope(context_->arena());
    const uint32_t count = edges_.count;
    auto* scratch = static_cast<ScanEdge*>(context_->allocate(checkedMulSize(count, sizeof(ScanEdge)).value));
    auto* bounds = static_cast<uint32_t*>(
        context_->allocate(checkedMulSize(checkedAddSize(count, 1).value, sizeof(uint32_t)).value));
    sortEdgesByTop(edges_.begin, count, scratch, bounds);
  }
  Fixed lo = kFixedMax, hi = kFixedMin;
  for (uint32_t i = 0; i < edges_.count; ++i) {
    lo = std::min(lo, edges_[i].yTop);
    hi = std::max(hi, edges_[i].yBottom);
  }
  firstRow = std::max(clip_.y0, fixedFloor(lo));
  lastRow = std::min(clip_.y1, fixedCeil(hi));
  if (firstRow >= lastRow) {
    empty = 1;
    return;
  }
  // What a row can hold, allocated here: a pull releases what it allocates
  // when it ends, and the table may be pulled again. Bands and samples hold
  // at most every edge, the cuts two per edge and the row's ends, the
  // touched columns the clip's width and its two ends, the runs two per
  // touched column and the first and last. A band done by crossings has at
  // most n (n - 1) / 2 of them, and n edges with more than 8,192 crossings
  // pass kRowWorkLimit (the row is then sampled).
  const uint32_t n = edges_.count;
  const uint32_t columns = static_cast<uint32_t>(width_) + 2;
  MemoryContext* arena = &context_->arena();
  for (ArenaList<int32_t>* l : {&active_, &xOrder_, &band_, &slots_}) l->init(context_, arena, n);
  order_.init(context_, arena, checkedMulSize(n, 2).value);
  for (ArenaList<Fixed>* l : {&xTop_, &xBottom_, &xMid_}) l->init(context_, arena, n);
  cuts_.init(context_, arena, checkedAddSize(checkedMulSize(n, 2).value, 2).value);
  chainX_.init(context_, arena, checkedAddSize(checkedMulSize(n, 2).value, kChainCuts * 2).value);
  samples_.init(context_, arena, n);
  touched_.init(context_, arena, columns);
  runs_.init(context_, arena, checkedAddSize(checkedMulSize(columns, 2).value, 2).value);
  const uint32_t edgeBytes = checkedMulSize(n, sizeof(Fixed)).value;
  lastY_ = static_cast<Fixed*>(context_->allocate(edgeBytes));
  lastX_ = static_cast<Fixed*>(context_->allocate(edgeBytes));
  rowSpans_ = static_cast<int32_t*>(context_->allocate(checkedAddSize(edgeBytes, 4).value));
  for (uint32_t i = 0; i < n; ++i) lastY_[i] = kFixedMin;  // below every band's top
  const uint64_t pairs = static_cast<uint64_t>(n) * (n - 1) / 2;
  crossings_.init(context_, arena, static_cast<uint32_t>(std::min<uint64_t>(pairs, kMaxBandCrossings)));
}

void EdgeTable::addLine(const FixedPoint& a, const FixedPoint& b) {
  if (a.y == b.y) return;
  const bool down = a.y < b.y;
  const Fixed xTop = down ? a.x : b.x, yTop = down ? a.y : b.y;
  const Fixed xBottom = down ? b.x : a.x, yBottom = down ? b.y : a.y;
  // Nothing outside the clip's rows can contribute.
  if (yTop >= intToFixed(clip_.y1) || yBottom <= intToFixed(clip_.y0)) return;
  // The edge is written field by field where it is kept: built apart and
  // copied, its 16-byte halves would be loaded back from narrower stores,
  // which the processor does not forward.
  if (edges_.count == edges_.capacity) edges_.grow();
  ScanEdge& e = edges_.begin[edges_.count++];
  e.xTop = xTop;
  e.yTop = yTop;
  e.xBottom = xBottom;
  e.yBottom = yBottom;
  e.winding = down ? 1 : -1;
  e.slope = slope32(static_cast<int64_t>(xBottom) - xTop, static_cast<int64_t>(yBottom) - yTop);
}

void EdgeTable::addCubic(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2,
                         const FixedPoint& p3) {
  const bool p1AtEnd = (p0.x == p1.x && p0.y == p1.y) || (p1.x == p3.x && p1.y == p3.y);
  const bool p2AtEnd = (p2.x == p0.x && p2.y == p0.y) || (p2.x == p3.x && p2.y == p3.y);
  if (p1AtEnd && p2AtEnd) {
    addLine(p0, p3);
    return;
  }
  // Cut at the parameters where x or y turns, so that every piece is
  // monotone in both.
  Fixed ts[5];
  int n = cubicExtremaParameters(p0.x, p1.x, p2.x, p3.x, ts);
  n += cubicExtremaParameters(p0.y, p1.y, p2.y, p3.y, ts + n);
  for (int i = 1; i < n; ++i) {  // at most four: insertion sort
    for (int j = i; j > 0 && ts[j] < ts[j - 1]; --j) std::swap(ts[j], ts[j - 1]);
  }
  ts[n++] = kFixedOne;
  // Cut successively: after a cut at t the rest is the curve on [t, 1],
  // on which a later parameter u lies at (u - t) / (1 - t).
  Fixed xs[4] = {p0.x, p1.x, p2.x, p3.x};
  Fixed ys[4] = {p0.y, p1.y, p2.y, p3.y};
  int64_t done = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t t = ts[i];
    if (t <= done) continue;
    context_->spend(25);
    if (t >= kOne) {
      addMonotoneCubic(xs, ys);
      break;
    }
    const int64_t local = mulDiv64(t - done, kOne, kOne - done);
    Fixed hx[4], hy[4];
    splitCubicAt(xs, local, hx);
    splitCubicAt(ys, local, hy);
    addMonotoneCubic(hx, hy);
    done = t;
  }
}

// Steps the piece in chords within 1/50 pixel of it (halving it, 16 levels
// at most, while a part needs more than 16).
void EdgeTable::addMonotoneCubic(const Fixed* xs, const Fixed* ys) {
  struct Piece {
    Fixed x[4], y[4];
    int depth;
  } stack[18];
  int top = 0;
  stack[0] = Piece{{xs[0], xs[1], xs[2], xs[3]}, {ys[0], ys[1], ys[2], ys[3]}, 0};
  top = 1;
  while (top > 0) {
    Piece p = stack[--top];
    if (p.y[0] == p.y[3] && p.y[1] == p.y[0] && p.y[2] == p.y[0]) continue;  // horizontal
    // Chords of n equal parameter steps stray from the curve by at most
    // 3/4 M / n^2, M the largest second difference of the control values:
    // n is chosen for 1/50 pixel, halving while more than 16 are needed.
    const auto second = [](Fixed a, Fixed b, Fixed c) {
      int64_t d = static_cast<int64_t>(a) - 2 * static_cast<int64_t>(b) + c;
      return d < 0 ? -d : d;
    };
    const int64_t bend = std::max(std::max(second(p.x[0], p.x[1], p.x[2]), second(p.x[1], p.x[2], p.x[3])),
                                  std::max(second(p.y[0], p.y[1], p.y[2]), second(p.y[1], p.y[2], p.y[3])));
    constexpr int64_t kTolerance = kOne / 50;
    const int64_t need = (3 * bend) / (4 * kTolerance);  // n^2
    // A monotone part wholly above or below the clip's rows adds nothing,
    // and one wholly left or right of its columns needs only its chord.
    const Fixed yLo = std::min(p.y[0], p.y[3]), yHi = std::max(p.y[0], p.y[3]);
    const Fixed xLo = std::min(p.x[0], p.x[3]), xHi = std::max(p.x[0], p.x[3]);
    if (yHi <= intToFixed(clip_.y0) || yLo >= intToFixed(clip_.y1)) continue;
    if (xHi <= intToFixed(clip_.x0) || xLo >= intToFixed(clip_.x1)) {
      addLine(FixedPoint{p.x[0], p.y[0]}, FixedPoint{p.x[3], p.y[3]});
      continue;
    }
    if (need > 16 * 16 && p.depth < 16) {
      Piece a, b;
      for (int k = 0; k < 2; ++k) {
        const Fixed* src = k == 0 ? p.x : p.y;
        Fixed* pa = k == 0 ? a.x : a.y;
        Fixed* pb = k == 0 ? b.x : b.y;
        const Fixed m01 = midpoint(src[0], src[1]), m12 = midpoint(src[1], src[2]),
                    m23 = midpoint(src[2], src[3]);
        const Fixed m012 = midpoint(m01, m12), m123 = midpoint(m12, m23);
        const Fixed m = midpoint(m012, m123);
        pa[0] = src[0], pa[1] = m01, pa[2] = m012, pa[3] = m;
        pb[0] = m, pb[1] = m123, pb[2] = m23, pb[3] = src[3];
      }
      a.depth = b.depth = p.depth + 1;
      stack[top++] = b;
      stack[top++] = a;
      continue;
    }
    int steps = 1;
    while (steps < 16 && static_cast<int64_t>(steps) * steps < need) ++steps;
    Fixed vx[17], vy[17];
    if (steps == 1) {
      addLine(FixedPoint{p.x[0], p.y[0]}, FixedPoint{p.x[3], p.y[3]});
      continue;
    }
    // The curve at 0 and 1 is its end points exactly; the parameters
    // between (below 2^20) by a 32-bit division.
    vx[0] = p.x[0];
    vy[0] = p.y[0];
    for (int k = 1; k < steps; ++k) {
      const int64_t t = (k << 16) / steps;
      vx[k] = cubicAt(p.x, t);
      vy[k] = cubicAt(p.y, t);
    }
    vx[steps] = p.x[3];
    vy[steps] = p.y[3];
    for (int k = 0; k < steps; ++k) {
      addLine(FixedPoint{vx[k], vy[k]}, FixedPoint{vx[k + 1], vy[k + 1]});
    }
  }
}

void EdgeTable::accumulateEdgeCoverage(Fixed xa, Fixed xb, Fixed h, bool isLeft) {
  forEachEdgeArea(clip_.x0, clip_.x1, xa, xb, h, [&](int64_t col, int64_t area) {
    const int32_t rel = static_cast<int32_t>(col - clip_.x0);
    coverage_[rel] += static_cast<int32_t>(isLeft ? area : h - area);
    touch(rel);
  });
}

void EdgeTable::addFull(int32_t c0, int32_t c1, Fixed h) {
  const int32_t lo = std::max(c0, clip_.x0);
  const int32_t hi = std::min(c1, clip_.x1);
  if (lo >= hi) return;
  const int32_t a = lo - clip_.x0;
  const int32_t b = hi - clip_.x0;
  full_[a] += h;
  full_[b] -= h;
  touch(a);
  touch(b);
}

void EdgeTable::spanBand(Fixed top, Fixed bottom, const int32_t* order, uint32_t count,
                         const Fixed* xAtTop, const Fixed* xAtBottom) {
  const Fixed h = bottom - top;
  int32_t winding = 0;
  int32_t left = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const ScanEdge& e = edges_[static_cast<uint32_t>(band_[static_cast<uint32_t>(order[i])])];
    const bool before = evenOdd_ ? (winding & 1) != 0 : winding != 0;
    winding += evenOdd_ ? 1 : e.winding;
    const bool inside = evenOdd_ ? (winding & 1) != 0 : winding != 0;
    if (!before && inside) {
      left = order[i];
      continue;
    }
    if (!before || inside) continue;
    context_->spend(200);
    const ScanEdge& l = edges_[static_cast<uint32_t>(band_[static_cast<uint32_t>(left)])];
    Fixed lt, lb, rt, rb;
    if (xAtTop != nullptr) {  // the band's own ends: orderBand's x
      lt = xAtTop[left];
      lb = xAtBottom[left];
      rt = xAtTop[order[i]];
      rb = xAtBottom[order[i]];
    } else {
      lt = edgeXAt(l, top);
      lb = edgeXAt(l, bottom);
      rt = edgeXAt(e, top);
      rb = edgeXAt(e, bottom);
    }
    const Fixed lMin = std::min(lt, lb), lMax = std::max(lt, lb);
    const Fixed rMin = std::max(std::min(rt, rb), lMin);
    const Fixed rMax = std::max(std::max(rt, rb), lMax);
    const int32_t lEnd = fixedCeil(lMax);
    const int32_t rStart = fixedFloor(rMin);
    // Left edge, full columns, right edge: the columns are touched in
    // order when the span is wider than its edges.
    accumulateEdgeCoverage(lMin, lMax, h, true);
    if (lEnd < rStart) addFull(lEnd, rStart, h);
    else if (lEnd > rStart) addFull(rStart, lEnd, -h);
    accumulateEdgeCoverage(rMin, rMax, h, false);
  }
}

// The band, x and order lists were given room for every edge (the order
// for two copies) when the table was built, so these fill them directly.
void EdgeTable::collectBand(Fixed top, Fixed bottom) {
  int32_t* band = band_.begin;
  uint32_t c = 0;
  for (uint32_t i = 0; i < active_.count; ++i) {
    const ScanEdge& e = edges_[static_cast<uint32_t>(active_[i])];
    if (e.yTop <= top && e.yBottom >= bottom) band[c++] = active_[i];
  }
  band_.count = c;
}

void EdgeTable::orderBand(Fixed top, Fixed bottom) {
  const uint32_t count = band_.count;
  // x at the band's top and bottom of every spanning edge.
  Fixed* const xt = xTop_.begin;
  Fixed* const xb = xBottom_.begin;
  int32_t* const order = order_.begin;
  const int32_t* const band = band_.begin;
  // A band's top is mostly the bottom of the one above, where the edge's
  // x was last worked out.
  Fixed* const lastY = lastY_;
  Fixed* const lastX = lastX_;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t k = static_cast<uint32_t>(band[i]);
    const ScanEdge& e = edges_[k];
    xt[i] = lastY[k] == top ? lastX[k] : edgeXAt(e, top);
    const Fixed x = edgeXAt(e, bottom);
    xb[i] = x;
    lastY[k] = bottom;
    lastX[k] = x;
    order[i] = static_cast<int32_t>(i);
  }
  xTop_.count = xBottom_.count = count;
  auto before = [xt, xb](int32_t a, int32_t b) {
    return xt[a] != xt[b] ? xt[a] < xt[b] : xb[a] < xb[b];
  };
  if (count == 2) {  // most bands: the pair and its copy, without a copy call
    const int32_t first = before(1, 0) ? 1 : 0;
    order[0] = order[2] = first;
    order[1] = order[3] = 1 - first;
    order_.count = 4;
    return;
  }
  if (count <= 16) {  // what the library sort does at this size, without its call
    for (uint32_t i = 1; i < count; ++i) {
      const int32_t v = order[i];
      uint32_t j = i;
      for (; j > 0 && before(v, order[j - 1]); --j) order[j] = order[j - 1];
      order[j] = v;
    }
  } else {
    std::sort(order, order + count, before);
  }
  // A second copy, to be ordered by the bottom x.
  std::memcpy(order + count, order, count * sizeof(int32_t));
  order_.count = 2 * count;
}

bool EdgeTable::bandsFit(uint32_t nCuts) {
  int64_t work = static_cast<int64_t>(nCuts) * active_.count;
  for (uint32_t k = 0; work <= kRowWorkLimit && k + 1 < nCuts; ++k) {
    const Fixed t = cuts_[k], b = cuts_[k + 1];
    collectBand(t, b);
    const uint32_t count = band_.count;
    if (count < 2) continue;
    orderBand(t, b);
    work += count;
    if (work > kRowWorkLimit) return false;
    const int64_t crossingLimit = (kRowWorkLimit - work) / count;
    const Fixed* xb = xBottom_.begin;
    int32_t* byBottom = order_.begin + count;
    int64_t crossings = 0;
    for (uint32_t i = 1; i < count; ++i) {
      for (uint32_t j = i; j > 0; --j) {
        context_->spend(1);
        const int32_t lo = byBottom[j - 1], hi = byBottom[j];
        if (xb[lo] <= xb[hi]) break;
        if (++crossings > crossingLimit) return false;
        byBottom[j - 1] = hi;
        byBottom[j] = lo;
      }
    }
    work += crossings * count;
  }
  return work <= kRowWorkLimit;
}

void EdgeTable::processBand(Fixed top, Fixed bottom) {
  context_->spend(1000);
  const uint32_t count = band_.count;
  orderBand(top, bottom);
  int32_t* order = order_.begin;
  const Fixed* xt = xTop_.begin;
  const Fixed* xb = xBottom_.begin;
  // Pairs whose order differs at the bottom cross inside the band: an
  // insertion sort by the bottom x meets each such pair once. The search is
  // quadratic in crossing edges and charged to the work budget.
  crossings_.count = 0;
  int32_t* byBottom = order + count;
  for (uint32_t i = 1; i < count; ++i) {
    for (uint32_t j = i; j > 0; --j) {
      context_->spend(1);
      const int32_t a = byBottom[j - 1], b = byBottom[j];
      if (xb[a] <= xb[b]) break;
      // a is left of b at the top and right of it at the bottom.
      const int64_t den = (static_cast<int64_t>(xb[a]) - xt[a]) - (static_cast<int64_t>(xb[b]) - xt[b]);
      int64_t y = top;
      if (den > 0) {
        y = top + mulDiv64(static_cast<int64_t>(xt[b]) - xt[a], static_cast<int64_t>(bottom) - top, den);
      }
      y = std::max<int64_t>(top, std::min<int64_t>(bottom, y));
      crossings_.push(CrossingEvent{a, b, static_cast<Fixed>(y), {0, 0}, y == top ? 5 : 4});
      byBottom[j - 1] = b;
      byBottom[j] = a;
    }
  }
  if (crossings_.count == 0) {
    spanBand(top, bottom, order, count, xt, xb);
    return;
  }
  sortWithContext(crossings_.begin, crossings_.count, sizeof(CrossingEvent), nullptr,
                  compareCrossings);
  // Orders the band's edges by x at y (after crossings that were not
  // adjacent), each edge's x computed once.
  auto resortAt = [&](int64_t y) {
    xMid_.count = 0;
    for (uint32_t i = 0; i < count; ++i) {
      xMid_.push(edgeXAt(edges_[static_cast<uint32_t>(band_[i])], y));
    }
    const Fixed* xm = xMid_.begin;
    std::sort(order, order + count, [xm](int32_t a, int32_t b) { return xm[a] < xm[b]; });
  };
  // Positions of the band's edges in the current order.
  int32_t* pos = byBottom;
  for (uint32_t i = 0; i < count; ++i) pos[order[i]] = static_cast<int32_t>(i);
  Fixed start = top;
  bool resort = false;
  for (uint32_t c = 0; c < crossings_.count; ++c) {
    const CrossingEvent& ev = crossings_[c];
    if (ev.y > start) {
      if (resort) {
        resortAt((static_cast<int64_t>(start) + ev.y) / 2);
        for (uint32_t i = 0; i < count; ++i) pos[order[i]] = static_cast<int32_t>(i);
        resort = false;
      }
      spanBand(start, ev.y, order, count, nullptr, nullptr);
      start = ev.y;
    }
    // Exchange the pair when it is adjacent; otherwise order anew below.
    const int32_t pa = pos[ev.edgeA], pb = pos[ev.edgeB];
    if (pa + 1 == pb) {
      order[pa] = ev.edgeB;
      order[pb] = ev.edgeA;
      pos[ev.edgeA] = pb;
      pos[ev.edgeB] = pa;
    } else {
      resort = true;
    }
  }
  if (start < bottom) {
    if (resort) resortAt((static_cast<int64_t>(start) + bottom) / 2);
    spanBand(start, bottom, order, count, nullptr, nullptr);
  }
}

bool EdgeTable::spanOrderedRow(Fixed top, Fixed bottom, uint8_t* bytes, bool steady) {
  const uint32_t count = xOrder_.count;
  int32_t* const ord = xOrder_.begin;
  Fixed* const xt = xTop_.begin;
  Fixed* const xb = xBottom_.begin;
  Fixed* const lastY = lastY_;
  Fixed* const lastX = lastX_;
  int32_t* const spans = rowSpans_;
  uint32_t i = 0;
  if (steady) {
    // The row above was ordered with the same edges: its bottom x are this
    // row's top x, in order. While the bottom x stay in order too, the
    // insertion sort below would move nothing, and the spans stay those
    // of the row above. Those top x are in xb already; lastY and lastX
    // are left as they are (x at the y they hold stays right).
    Fixed least = kFixedMin;
    for (; i < count; ++i) {
      const Fixed b = edgeXBelowTop(edges_[static_cast<uint32_t>(ord[i])], bottom);
      if (b < least) break;
      least = b;
      xt[i] = xb[i];
      xb[i] = b;
    }
    steady = i == count;
  }
  uint32_t spanCount = spanCount_;
  if (!steady) {
    // The edges' x at the row's top and bottom, kept in the order by
    // (top x, bottom x) by an insertion sort in place (the edges before i
    // are in order already).
    for (; i < count; ++i) {
      const uint32_t k = static_cast<uint32_t>(ord[i]);
      const ScanEdge& e = edges_[k];
      const Fixed t = lastY[k] == top ? lastX[k] : edgeXAt(e, top);
      const Fixed b = edgeXAt(e, bottom);
      lastY[k] = bottom;
      lastX[k] = b;
      insertByX(ord, xt, xb, i, static_cast<int32_t>(k), t, b);
    }
    // A pair out of order at the bottom crosses inside the row.
    for (uint32_t j = 1; j < count; ++j) {
      if (xb[j] < xb[j - 1]) return false;
    }
    // The spans that the fill rule makes inside, as pairs of positions.
    spanCount = 0;
    int32_t winding = 0;
    uint32_t left = 0;
    for (uint32_t j = 0; j < count; ++j) {
      const bool before = evenOdd_ ? (winding & 1) != 0 : winding != 0;
      winding += evenOdd_ ? 1 : edges_[static_cast<uint32_t>(ord[j])].winding;
      const bool inside = evenOdd_ ? (winding & 1) != 0 : winding != 0;
      if (!before && inside) {
        left = j;
        continue;
      }
      if (!before || inside) continue;
      spans[2 * spanCount] = static_cast<int32_t>(left);
      spans[2 * spanCount + 1] = static_cast<int32_t>(j);
      ++spanCount;
    }
    spanCount_ = spanCount;
  }
  // The spans' runs, while their columns (left edge, full run, right edge)
  // follow each other: an edge's columns are floor(min x) to ceil(max x).
  // When they do not, the row goes to the bands, which write its runs and
  // bytes afresh.
  const int64_t x0 = clip_.x0, x1 = clip_.x1;
  RowRunWriter out{runs_.begin, bytes, x0, x1};
  // A whole row (most rows) passes its height as a constant, so that the
  // area arithmetic on it folds.
  auto writeSpans = [&](auto height, auto spanTotal) {
    const Fixed h = height;
    const uint32_t n = spanTotal;
    const int32_t full = std::max(0, std::min(0x10000, h));
    int64_t next = INT64_MIN;
    int64_t done = x0;  // the columns before it have their runs
    for (uint32_t s = 0; s < n; ++s) {
      const uint32_t l = static_cast<uint32_t>(spans[2 * s]), r = static_cast<uint32_t>(spans[2 * s + 1]);
      const Fixed lMin = std::min(xt[l], xb[l]), lMax = std::max(xt[l], xb[l]);
      const Fixed rMin = std::min(xt[r], xb[r]), rMax = std::max(xt[r], xb[r]);
      if ((lMin >> 16) < next || ((static_cast<int64_t>(lMax) + 0xFFFF) >> 16) > (rMin >> 16)) return false;
      next = (static_cast<int64_t>(rMax) + 0xFFFF) >> 16;
      const int64_t lStart = std::max<int64_t>(lMin >> 16, done);
      if (lStart > done) out.constant(done, lStart, 0);
      forEachEdgeArea(x0, x1, lMin, lMax, h, [&](int64_t col, int64_t area) {
        out.pixel(col, static_cast<int32_t>(area));
      });
      const int32_t lEnd = fixedCeil(lMax);
      const int32_t rStart = fixedFloor(rMin);
      out.constant(lEnd, rStart, full);
      forEachEdgeArea(x0, x1, rMin, rMax, h, [&](int64_t col, int64_t area) {
        out.pixel(col, static_cast<int32_t>(h - area));
      });
      done = std::min<int64_t>(std::max<int64_t>(done, next), x1);
    }
    return true;
  };
  // Most such rows are one span of a whole pixel's height.
  const std::integral_constant<Fixed, kOne> wholeRow;
  const bool written = bottom - top != kOne ? writeSpans(bottom - top, spanCount)
                       : spanCount == 1     ? writeSpans(wholeRow, std::integral_constant<uint32_t, 1>())
                                            : writeSpans(wholeRow, spanCount);
  if (!written) return false;
  // What the band pass charges: the band, its crossing search and each span
  // (at most half as many as edges), at once while that fits.
  if (count <= (1u << 20)) {
    context_->spend(static_cast<int32_t>(999 + count + 200 * spanCount));
  } else {
    context_->spend(static_cast<int32_t>(999 + count));
    for (uint32_t s = 0; s < spanCount; ++s) context_->spend(200);
  }
  runs_.count = out.finish();
  orderedRow_ = lastRendered_;
  return true;
}

template <typename Cuts>
bool EdgeTable::spanChains(Fixed top, Fixed bottom, Cuts cutCount, uint8_t* bytes) {
  const uint32_t nCuts = cutCount;
  const uint32_t count = xOrder_.count;
  const int32_t* const ord = xOrder_.begin;
  // The chains' heads (edges from above the row's top) in the x order, and
  // the edges starting inside the row.
  int32_t* const heads = band_.begin;
  int32_t* const inner = slots_.begin;
  // Which list an edge goes to follows the row's shape, not a pattern: it
  // is stored in both and counted in one.
  uint32_t nHeads = 0, nInner = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t k = ord[i];
    const uint32_t isHead = edges_[static_cast<uint32_t>(k)].yTop <= top ? 1 : 0;
    heads[nHeads] = k;
    inner[nInner] = k;
    nHeads += isHead;
    nInner += 1 - isHead;
  }
  if (nInner > kChainInner || nHeads < 2 || static_cast<uint64_t>(nHeads) * nCuts > chainX_.capacity)
    return false;
  // Each chain's x at every cut, following it from edge to edge, and its
  // least and greatest x; heads[c] becomes the chain's last edge.
  Fixed* const xs = chainX_.begin;
  Fixed* const xLeast = xTop_.begin;
  Fixed* const xMost = xBottom_.begin;
  const Fixed* const cuts = cuts_.begin;
  uint32_t loose = nInner;  // inner[0, loose) not yet in a chain
  for (uint32_t c = 0; c < nHeads; ++c) {
    uint32_t k = static_cast<uint32_t>(heads[c]);
    const ScanEdge* e = &edges_[k];
    Fixed* const x = xs + c * nCuts;
    x[0] = lastY_[k] == top ? lastX_[k] : edgeXAt(*e, top);
    Fixed least = x[0], most = x[0];
    for (uint32_t j = 1; j < nCuts; ++j) {
      const Fixed y = cuts[j];
      while (e->yBottom < y) {
        uint32_t m = 0;
        for (; m < loose; ++m) {
          const ScanEdge& n = edges_[static_cast<uint32_t>(inner[m])];
          if (n.yTop == e->yBottom && n.xTop == e->xBottom && n.winding == e->winding) break;
        }
        if (m == loose) return false;
        k = static_cast<uint32_t>(inner[m]);
        inner[m] = inner[--loose];
        e = &edges_[k];
      }
      x[j] = edgeXAt(*e, y);
      least = std::min(least, x[j]);
      most = std::max(most, x[j]);
    }
    xLeast[c] = least;
    xMost[c] = most;
    heads[c] = static_cast<int32_t>(k);
    lastY_[k] = bottom;
    lastX_[k] = x[nCuts - 1];
  }
  if (loose != 0) return false;
  // The chains ordered by x at the top and then at the first inner cut, as
  // the first band orders its edges; at every later cut they must stay in
  // that order (no two cross inside a band).
  int32_t* const byX = order_.begin;
  for (uint32_t c = 0; c < nHeads; ++c) {
    const Fixed t = xs[c * nCuts], b = xs[c * nCuts + 1];
    uint32_t j = c;
    for (; j > 0; --j) {
      const Fixed* p = xs + static_cast<uint32_t>(byX[j - 1]) * nCuts;
      if (t != p[0] ? t >= p[0] : b >= p[1]) break;
      byX[j] = byX[j - 1];
    }
    byX[j] = static_cast<int32_t>(c);
  }
  for (uint32_t i = 1; i < nHeads; ++i) {
    const Fixed* p = xs + static_cast<uint32_t>(byX[i - 1]) * nCuts;
    const Fixed* q = xs + static_cast<uint32_t>(byX[i]) * nCuts;
    for (uint32_t j = 1; j < nCuts; ++j) {
      if (q[j] < p[j]) return false;
    }
  }
  // The spans that the fill rule makes inside, as pairs of chains, and
  // whether their columns follow each other.
  int32_t* const spans = order_.begin + nHeads;
  uint32_t spanCount = 0;
  int64_t next = INT64_MIN;
  int32_t winding = 0;
  uint32_t left = 0;
  for (uint32_t i = 0; i < nHeads; ++i) {
    const uint32_t c = static_cast<uint32_t>(byX[i]);
    const bool before = evenOdd_ ? (winding & 1) != 0 : winding != 0;
    winding += evenOdd_ ? 1 : edges_[static_cast<uint32_t>(heads[c])].winding;
    const bool inside = evenOdd_ ? (winding & 1) != 0 : winding != 0;
    if (!before && inside) {
      left = c;
      continue;
    }
    if (!before || inside) continue;
    const Fixed lMin = xLeast[left], lMax = xMost[left], rMin = xLeast[c], rMax = xMost[c];
    if ((lMin >> 16) < next || ((static_cast<int64_t>(lMax) + 0xFFFF) >> 16) > (rMin >> 16)) return false;
    next = (static_cast<int64_t>(rMax) + 0xFFFF) >> 16;
    spans[2 * spanCount] = static_cast<int32_t>(left);
    spans[2 * spanCount + 1] = static_cast<int32_t>(c);
    ++spanCount;
  }
  // What the band passes charge: each band, its crossing search and spans
  // (at most half as many as chains, 200 a band each), at once while that
  // fits.
  const uint32_t nBands = nCuts - 1;
  if (nHeads <= (1u << 20)) {
    context_->spend(static_cast<int32_t>(nBands * (999 + nHeads + 200 * spanCount)));
  } else {
    for (uint32_t j = 0; j < nBands; ++j) context_->spend(static_cast<int32_t>(999 + nHeads));
    for (uint32_t s = 0; s < spanCount; ++s) context_->spend(static_cast<int32_t>(200 * nBands));
  }
  // The chains' last edges in their x order for the next row.
  for (uint32_t i = 0; i < nHeads; ++i) xOrder_[i] = heads[byX[i]];
  xOrder_.count = nHeads;
  RowRunWriter out{runs_.begin, bytes, clip_.x0, clip_.x1};
  const int64_t x0 = clip_.x0, x1 = clip_.x1;
  // Column sums, zero but while a row is being built: the edge areas, and
  // differences of whole band heights.
  int32_t* const acc = coverage_;
  int32_t* const step = full_;
  // Adds a chain's coverage over columns [lo, hi) to the sums: in each band
  // the area right (isLeft) or left of its piece and the whole band height
  // beyond it.
  auto accumulate = [=](uint32_t c, auto isLeft, int64_t lo, int64_t hi) {
    const Fixed* x = xs + c * nCuts;
    for (uint32_t j = 0; j < nBands; ++j) {
      const Fixed h = cuts[j + 1] - cuts[j];
      const Fixed pMin = std::min(x[j], x[j + 1]), pMax = std::max(x[j], x[j + 1]);
      forEachEdgeArea(x0, x1, pMin, pMax, h, [=](int64_t col, int64_t area) {
        acc[col - x0] += static_cast<int32_t>(isLeft ? area : h - area);
      });
      if (isLeft) {
        const int64_t from = std::max<int64_t>((static_cast<int64_t>(pMax) + 0xFFFF) >> 16, lo);
        if (from < hi) step[from - x0] += h;
      } else {
        const int64_t to = std::min<int64_t>(pMin >> 16, hi);
        if (to > lo) {
          step[lo - x0] += h;
          if (to < hi) step[to - x0] -= h;
        }
      }
    }
  };
  const int32_t full = std::max(0, std::min(0x10000, bottom - top));
  int64_t done = x0;  // the columns before it have their runs
  for (uint32_t s = 0; s < spanCount; ++s) {
    const uint32_t chain[2] = {static_cast<uint32_t>(spans[2 * s]), static_cast<uint32_t>(spans[2 * s + 1])};
    const Fixed lMin = xLeast[chain[0]], lMax = xMost[chain[0]];
    const Fixed rMin = xLeast[chain[1]], rMax = xMost[chain[1]];
    const int64_t lStart = std::max<int64_t>(lMin >> 16, done);
    if (lStart > done) out.constant(done, lStart, 0);
    const int64_t lEnd = (static_cast<int64_t>(lMax) + 0xFFFF) >> 16;
    const int64_t rEnd = (static_cast<int64_t>(rMax) + 0xFFFF) >> 16;
    // The left chain's columns, the full run, the right chain's columns;
    // which side is a constant of each.
    auto columns = [&](auto isLeft, uint32_t c, int64_t first, int64_t end) {
      const int64_t lo = std::max<int64_t>(first, x0);
      const int64_t hi = std::min(end, x1);
      if (lo >= hi) return;
      accumulate(c, isLeft, lo, hi);
      int32_t running = 0;
      for (int64_t col = lo; col < hi; ++col) {
        running += step[col - x0];
        out.pixel(col, acc[col - x0] + running);
        acc[col - x0] = step[col - x0] = 0;
      }
    };
    columns(std::true_type(), chain[0], lMin >> 16, lEnd);
    out.constant(lEnd, rMin >> 16, full);
    columns(std::false_type(), chain[1], rMin >> 16, rEnd);
    done = std::min(std::max(done, rEnd), x1);
  }
  runs_.count = out.finish();
  // When no edge starts in the next row, it can go on from this one as from
  // an ordered row: the chains' last edges in their x order (xOrder_), their
  // x at the bottom, and the spans as pairs of positions in that order. The
  // edges that ended in this row leave the active list, as the next row
  // would take them out.
  const int64_t nextBottom = static_cast<int64_t>(bottom) + kOne;
  if (nextEdge_ < edges_.count && edges_[nextEdge_].yTop < nextBottom) return true;
  uint32_t kept = 0;
  Fixed least = kFixedMax;
  for (uint32_t i = 0; i < active_.count; ++i) {
    const Fixed yBottom = edges_[static_cast<uint32_t>(active_[i])].yBottom;
    if (yBottom <= bottom) continue;
    active_[kept++] = active_[i];
    least = std::min(least, yBottom);
  }
  activeBottom_ = least;
  if (kept != active_.count) {
    active_.count = kept;
    // And from the x order; a chain that ends at the bottom leaves the next
    // row to start afresh.
    kept = 0;
    for (uint32_t i = 0; i < xOrder_.count; ++i) {
      if (edges_[static_cast<uint32_t>(xOrder_[i])].yBottom > bottom) xOrder_[kept++] = xOrder_[i];
    }
    const bool chainsGoOn = kept == xOrder_.count;
    xOrder_.count = kept;
    if (!chainsGoOn) return true;
  }
  if (least < nextBottom) return true;  // an edge ends in the next row
  int32_t* const position = slots_.begin;
  Fixed* const xAtBottom = xBottom_.begin;
  for (uint32_t i = 0; i < nHeads; ++i) {
    const uint32_t c = static_cast<uint32_t>(byX[i]);
    position[c] = static_cast<int32_t>(i);
    xAtBottom[i] = xs[c * nCuts + nCuts - 1];
  }
  for (uint32_t j = 0; j < 2 * spanCount; ++j) rowSpans_[j] = position[spans[j]];
  spanCount_ = spanCount;
  orderedRow_ = lastRendered_;
  return true;
}

bool EdgeTable::spanChainedRow(Fixed top, Fixed bottom, uint32_t nCuts, uint8_t* bytes) {
  if (nCuts > kChainCuts) return false;
  // Mostly one or two cuts inside the row: their number as a constant.
  if (nCuts == 3) return spanChains(top, bottom, std::integral_constant<uint32_t, 3>(), bytes);
  if (nCuts == 4) return spanChains(top, bottom, std::integral_constant<uint32_t, 4>(), bytes);
  return spanChains(top, bottom, nCuts, bytes);
}

bool EdgeTable::spanOrderedBand(Fixed top, Fixed bottom) {
  int32_t* const ord = xOrder_.begin;
  int32_t* const band = band_.begin;
  int32_t* const slots = slots_.begin;
  Fixed* const xt = xTop_.begin;
  Fixed* const xb = xBottom_.begin;
  Fixed* const lastY = lastY_;
  Fixed* const lastX = lastX_;
  // The edges spanning the band, taken in the x order and kept in the order
  // by (top x, bottom x) by an insertion sort, with their slots in it.
  uint32_t count = 0;
  for (uint32_t i = 0; i < xOrder_.count; ++i) {
    const uint32_t k = static_cast<uint32_t>(ord[i]);
    const ScanEdge& e = edges_[k];
    if (e.yTop > top || e.yBottom < bottom) continue;
    const Fixed t = lastY[k] == top ? lastX[k] : edgeXAt(e, top);
    const Fixed b = edgeXAt(e, bottom);
    lastY[k] = bottom;
    lastX[k] = b;
    insertByX(band, xt, xb, count, static_cast<int32_t>(k), t, b);
    slots[count++] = static_cast<int32_t>(i);
  }
  band_.count = count;
  if (count < 2) return true;  // no span
  for (uint32_t j = 0; j < count; ++j) ord[slots[j]] = band[j];
  // A pair out of order at the bottom crosses inside the band.
  for (uint32_t i = 1; i < count; ++i) {
    if (xb[i] < xb[i - 1]) return false;
  }
  // What the band pass charges: the band and its crossing search.
  context_->spend(static_cast<int32_t>(999 + count));
  int32_t* const order = order_.begin;
  for (uint32_t i = 0; i < count; ++i) order[i] = static_cast<int32_t>(i);
  spanBand(top, bottom, order, count, xt, xb);
  return true;
}

// Each sample line adds 1/kRowSamples of the row's height over the spans
// that the fill rule makes inside on it, with their ends' pixels covered in
// proportion (the area of a band of vertical edges through the sample
// points). Costs one pass and one sort of the active edges per sample.
void EdgeTable::sampleRow(Fixed top) {
  constexpr Fixed kStep = static_cast<Fixed>(kOne / kRowSamples);
  for (int32_t s = 0; s < kRowSamples; ++s) {
    const Fixed y = top + s * kStep + kStep / 2;
    context_->spend(static_cast<int32_t>(std::min<uint32_t>(active_.count, 1u << 20)) + 100);
    samples_.count = 0;
    for (uint32_t i = 0; i < active_.count; ++i) {
      const ScanEdge& e = edges_[static_cast<uint32_t>(active_[i])];
      if (e.yTop <= y && e.yBottom > y) samples_.push(SamplePoint{edgeXAt(e, y), e.winding});
    }
    SamplePoint* points = samples_.begin;
    std::sort(points, points + samples_.count,
              [](const SamplePoint& a, const SamplePoint& b) { return a.x < b.x; });
    int32_t winding = 0;
    Fixed left = 0;
    for (uint32_t i = 0; i < samples_.count; ++i) {
      const bool before = evenOdd_ ? (winding & 1) != 0 : winding != 0;
      winding += evenOdd_ ? 1 : points[i].winding;
      const bool inside = evenOdd_ ? (winding & 1) != 0 : winding != 0;
      if (!before && inside) {
        left = points[i].x;
      } else if (before && !inside) {
        const Fixed right = points[i].x;
        const int32_t lEnd = fixedCeil(left), rStart = fixedFloor(right);
        accumulateEdgeCoverage(left, left, kStep, true);
        accumulateEdgeCoverage(right, right, kStep, false);
        if (lEnd < rStart) addFull(lEnd, rStart, kStep);
        else if (lEnd > rStart) addFull(rStart, lEnd, -kStep);
      }
    }
  }
}

void EdgeTable::clearRow() {
  for (uint32_t i = 0; i < touched_.count; ++i) {
    const int32_t c = touched_[i];
    coverage_[c] = full_[c] = 0;
    marked_[c] = 0;
  }
  touched_.count = 0;
}

// Turns the touched columns into runs: between two touched columns the
// coverage is the running sum of the full-band differences (one run), at a
// touched column it is that sum plus the column's edge areas. Partial
// pixels' bytes go into bytes; each column's sums are cleared as it is read.
void EdgeTable::finishRow(uint8_t* bytes) {
  // The run list has room for two runs per touched column and the first
  // and the last (given when the table was built).
  CoverageRun* const runs = runs_.begin;
  const uint32_t n = touched_.count;
  if (n == 0) {
    runs[0] = CoverageRun{CoverageRun::kEmpty, INT32_MAX, -1};
    runs_.count = 1;
    return;
  }
  int32_t* cols = touched_.begin;
  sortRowList(cols, n);
  auto kindOf = [](int32_t v) {
    return v <= 0 ? CoverageRun::kEmpty : (v >= 0x10000 ? CoverageRun::kFull : CoverageRun::kPartial);
  };
  // 16.16 coverage to a byte: 0x8000 and above lose one unit first.
  auto toByte = [](int32_t v) { return static_cast<uint8_t>((v > 0x7fff ? v - 1 : v) >> 8); };
  uint32_t count = 0;
  auto emit = [runs, &count](int32_t kind, int32_t xEnd, int32_t value) {
    CoverageRun& last = runs[count - 1];
    if (last.kind == kind) {  // as RowRunWriter::emit
      last.xEnd = xEnd;
    } else {
      runs[count++] = CoverageRun{kind, xEnd, value};
    }
  };
  runs[count++] = CoverageRun{CoverageRun::kEmpty, clip_.x0 + cols[0], -1};
  int32_t running = 0;
  int32_t next = cols[0];
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t c = std::min(cols[i], width_);
    if (c > next) {
      const int32_t v = std::max(0, std::min(0x10000, running));
      const int32_t kind = kindOf(v);
      if (kind == CoverageRun::kPartial) {
        std::memset(bytes + next, toByte(v), static_cast<size_t>(c - next));
      }
      emit(kind, clip_.x0 + c, v);
    }
    running += full_[c];
    const int32_t v = std::max(0, std::min(0x10000, coverage_[c] + running));
    coverage_[c] = full_[c] = 0;
    marked_[c] = 0;
    if (c == width_) break;  // a difference at the clip's right edge
    const int32_t kind = kindOf(v);
    if (kind == CoverageRun::kPartial) bytes[c] = toByte(v);
    emit(kind, clip_.x0 + c + 1, -1);
    next = c + 1;
  }
  touched_.count = 0;
  runs[count++] = CoverageRun{CoverageRun::kEmpty, INT32_MAX, -1};
  runs_.count = count;
}

void EdgeTable::renderRow(int32_t y, uint8_t* bytes) {
  if (touched_.count != 0) clearRow();  // what a row left when it was stopped
  if (empty || y < firstRow || y >= lastRow) {
    finishRow(bytes);
    return;
  }
  if (y <= lastRendered_) {  // a new pass: sweep from the first edge again
    nextEdge_ = 0;
    active_.count = 0;
    xOrder_.count = 0;
    activeBottom_ = kFixedMin;
    orderedRow_ = INT32_MIN;
  }
  lastRendered_ = y;
  const Fixed top = intToFixed(y);
  const Fixed bottom = saturate(static_cast<int64_t>(top) + kOne);
  bool added = false;
  while (nextEdge_ < edges_.count && edges_[nextEdge_].yTop < bottom) {
    if (edges_[nextEdge_].yBottom > top) {
      active_.push(static_cast<int32_t>(nextEdge_));
      xOrder_.push(static_cast<int32_t>(nextEdge_));
      added = true;
    }
    ++nextEdge_;
  }
  // The cuts were given room for two per edge and the row's ends.
  cuts_[0] = top;
  cuts_[1] = bottom;
  cuts_.count = 2;
  // Edges active before this row started above its top; when none starts
  // in it and none ends before its bottom, it has no cuts inside.
  uint32_t nCuts = 2;
  // An ordered row right after an ordered row with the same edges.
  const bool steady = orderedRow_ == y - 1 && !added && activeBottom_ >= bottom;
  orderedRow_ = INT32_MIN;
  if (added || activeBottom_ < bottom) {
    uint32_t kept = 0;
    Fixed least = kFixedMax;
    // Each end inside the row is stored after the row's top and counted
    // when it lies inside: whether an edge starts or ends in a row follows
    // no pattern a branch could learn. The bottom goes after them once they
    // are sorted.
    Fixed* const cuts = cuts_.begin;
    uint32_t cutCount = 1;
    for (uint32_t i = 0; i < active_.count; ++i) {
      const ScanEdge& e = edges_[static_cast<uint32_t>(active_[i])];
      if (e.yBottom <= top) continue;
      active_[kept++] = active_[i];
      least = std::min(least, e.yBottom);
      cuts[cutCount] = e.yTop;
      cutCount += static_cast<uint32_t>((e.yTop > top) & (e.yTop < bottom));
      cuts[cutCount] = e.yBottom;
      cutCount += static_cast<uint32_t>(e.yBottom < bottom);
    }
    activeBottom_ = least;
    if (kept != active_.count) {  // edges ended: take them out of the x order too
      active_.count = kept;
      kept = 0;
      for (uint32_t i = 0; i < xOrder_.count; ++i) {
        if (edges_[static_cast<uint32_t>(xOrder_[i])].yBottom > top) xOrder_[kept++] = xOrder_[i];
      }
      xOrder_.count = kept;
    }
    sortRowList(cuts + 1, cutCount - 1);
    cuts[cutCount++] = bottom;
    cuts_.count = cutCount;
    nCuts = static_cast<uint32_t>(std::unique(cuts, cuts + cutCount) - cuts);
  }
  // Every band looks at every active edge, and each crossing costs a pass
  // over its band's edges: when a band's edges could all cross each other
  // within the limit, the row is done by bands at once, else after its
  // crossings are counted.
  // With at most 16 active edges (and so at most 34 cuts) the bound stays
  // below the limit.
  bool sampled = false;
  if (active_.count > 16) {
    const double n = active_.count;
    const double bound = nCuts * (n + n * n * n / 2);
    sampled = bound > static_cast<double>(kRowWorkLimit) && !bandsFit(nCuts);
  }
  if (!sampled && nCuts == 2 && active_.count >= 2 && spanOrderedRow(top, bottom, bytes, steady)) return;
  if (!sampled && nCuts > 2 && spanChainedRow(top, bottom, nCuts, bytes)) return;
  for (uint32_t k = 0; !sampled && k + 1 < nCuts; ++k) {
    const Fixed t = cuts_[k], b = cuts_[k + 1];
    if (spanOrderedBand(t, b)) continue;
    if (nCuts == 2) {  // no edge starts or ends inside the row: every active one spans it
      std::copy(active_.begin, active_.begin + active_.count, band_.begin);
      band_.count = active_.count;
    } else {
      collectBand(t, b);
    }
    if (band_.count >= 2) processBand(t, b);
  }
  if (sampled) sampleRow(top);
  finishRow(bytes);
}

}  // namespace raster
}  // namespace lumora
