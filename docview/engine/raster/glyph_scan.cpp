#include "engine/raster/glyph_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/raster/curve_flatness.h"
#include "engine/raster/edge_builder.h"
#include "engine/raster/glyph_path_walk.h"
#include "engine/raster/raster_math.h"
#include "engine/raster/small_slope.h"
#include "engine/runtime/checked_size.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora {
namespace raster {

namespace {

constexpr int32_t kSubRows = 16;

// Bits 0 to k - 1 set, for k from 0 to 16: the sub-rows a to b - 1 are
// kBelow[b] - kBelow[a].
constexpr uint32_t kBelow[kSubRows + 1] = {0x0,   0x1,   0x3,   0x7,   0xF,    0x1F,   0x3F,   0x7F,  0xFF,
                                           0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
constexpr Fixed kTolerance = 0x10000;

// v within (-2^29, 2^29), the range where the flatness test needs no
// saturation and every crossing fits the scan's 64-bit sums.
bool inSmallRange(Fixed v) {
  constexpr uint32_t kSmall = uint32_t{1} << 29;
  return static_cast<uint32_t>(v) + (kSmall - 1) < 2 * kSmall - 1;
}

bool samePoint(const FixedPoint& a, const FixedPoint& b) { return a.x == b.x && a.y == b.y; }

bool sameMatrix(const Matrix& a, const Matrix& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

bool sameRect(const IntRect& a, const IntRect& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Adds r times a covered interval's end at sixteenth q to the count
// differences: 16 - q % 16 to pixel q / 16 and q % 16 to the pixel after.
inline void addEnd(int32_t* cells, uint32_t q, int32_t r) {
  const int32_t f = static_cast<int32_t>(q & 15);
  cells[q >> 4] += r * (kSubRows - f);
  cells[(q >> 4) + 1] += r * f;
}

// Adds the covered intervals of a sub-row's crossings (sorted keys) to the
// count differences: an interval opens where the winding leaves 0 and
// closes where it comes back; one left open is not covered. False when the
// windings do not sum to zero and equal crossings of both windings meet:
// which of them opened the last interval depends on their order, which the
// coverage node takes from its chains.
bool resolve(const uint32_t* s, uint32_t m, int32_t* cells) {
  int32_t winding = 0;
  uint32_t opened = 0;
  for (uint32_t i = 0; i < m; ++i) {
    const int32_t was = winding;
    winding += static_cast<int32_t>(s[i] & 1) * 2 - 1;
    const int32_t r = (was == 0) - (winding == 0);
    if (r != 0) addEnd(cells, s[i] >> 1, r);
    if (was == 0) opened = s[i] >> 1;
  }
  if (winding == 0) return true;
  for (uint32_t i = 1; i < m; ++i)
    if ((s[i] ^ s[i - 1]) == 1) return false;
  addEnd(cells, opened, -1);
  return true;
}

// splitCubic for points within (-2^29, 2^29), where a sum of two
// coordinates fits 32 bits: the same midpoints in 32-bit arithmetic. The
// first half is written into first, the second over q. Kept out of line:
// inlined, the compiler computes the halves ahead of the flatness test, also
// for the pieces that pass it.
__attribute__((hot, noinline)) void splitSmallCubic(FixedPoint* q, FixedPoint* first) {
  splitCubicInPlaceBy(q, first, [](const FixedPoint& u, const FixedPoint& v) {
    return FixedPoint{(u.x + v.x) >> 1, (u.y + v.y) >> 1};
  });
}

}  // namespace

void GlyphScan::growEdges() {
  const uint32_t capacity = checkedMulSize(edgeCapacity_, 2).value;
  Edge* grown = static_cast<Edge*>(context_->allocate(checkedMulSize(capacity, sizeof(Edge)).value));
  std::memcpy(grown, edges_, sizeof(Edge) * edgeCount_);
  edges_ = grown;
  edgeCapacity_ = capacity;
}

// Files a line that has length (false for one without) but leaves the
// bounds to the caller: a line that crosses sub-row centres becomes an edge
// placed on the device's sub-rows (k0, k1 and v from sub-row 0 and x 0;
// build moves them to the box). A centre is crossed where the line's top is
// at or above it and its bottom below it; the crossing is the line's x
// there (the top's x plus (centre - top) times the 32.32 slope, floored)
// rounded to the nearest sixteenth. Inlined into the flattening loop,
// which files most lines.
__attribute__((always_inline)) inline bool GlyphScan::fileLine(const FixedPoint& a, const FixedPoint& b,
                                                              bool mayBeVertical) {
  if (samePoint(a, b)) return false;
  if (a.y == b.y) return true;
  const bool down = a.y < b.y;
  // Chosen by value: a choice of references keeps both ends in memory.
  const FixedPoint top = down ? a : b;
  const FixedPoint bottom = down ? b : a;
  // The first centre at or below the top, and the first at or below the
  // bottom.
  const int32_t k0 = (top.y + 0x7FFF) >> 16;
  const int32_t k1 = (bottom.y + 0x7FFF) >> 16;
  if (k0 >= k1) return true;
  // The 32.32 slope: the filed points lie within (-2^29, 2^29), so the
  // differences lie within (-2^30, 2^30). A vertical line, common among an
  // outline's lines (rare among a curve's pieces), needs no division.
  const int64_t step = mayBeVertical && bottom.x == top.x ? 0 : smallSlope(static_cast<int64_t>(bottom.x) - top.x,
                                                                      static_cast<int64_t>(bottom.y) - top.y);
  // The sum at the first centre is below 2^62 (the centre lies less than
  // the edge's height below its top).
  const int64_t sum = (static_cast<int64_t>(k0) * 65536 + 0x8000 - top.y) * step;
  if (edgeCount_ == edgeCapacity_) growEdges();
  Edge& e = edges_[edgeCount_++];
  e.k0 = k0;
  e.k1 = k1;
  e.v = static_cast<uint64_t>(static_cast<int64_t>(top.x) + 0x8000) * (uint64_t{1} << 32) + static_cast<uint64_t>(sum);
  e.step = static_cast<uint64_t>(step) * 65536u;
  e.up = down ? 0 : 1;
  return true;
}

inline void GlyphScan::widen(const FixedPoint& p) {
  bounds_.x0 = std::min(bounds_.x0, p.x);
  bounds_.y0 = std::min(bounds_.y0, p.y);
  bounds_.x1 = std::max(bounds_.x1, p.x);
  bounds_.y1 = std::max(bounds_.y1, p.y);
}

// Functions of the glyph mask path are marked hot: the compiler places them
// together, so that a mask's code shares fewer instruction cache lines.

// Files a line and widens the bounds by its ends. Once a line is filed in
// the open contour, a line's first end is the contour's first point or a
// filed line's second end, both within the bounds. Inlined into the walk's
// steps.
__attribute__((always_inline)) inline void GlyphScan::addLine(const FixedPoint& a, const FixedPoint& b) {
  if (!fileLine(a, b, true)) return;
  if (!hasLastEnd_) widen(a);
  widen(b);
  lastEnd_ = b;
  hasLastEnd_ = 1;
}

// addLine for the joins to the last line's end, which only matrices that
// are neither axis-aligned nor quarter-turned file: out of line, so that
// the walk's code holds one copy of the filing for them.
__attribute__((noinline)) void GlyphScan::addJoin(const FixedPoint& b) { addLine(lastEnd_, b); }

// The edge builder's subdivision: depth first, first half before second,
// each piece flat enough or 16 halvings deep becomes a line. The pieces are
// slots of one array: the piece at hand is the last, the second halves
// waiting lie below it, and a split leaves the second half in the piece's
// slot and the first in the next, so that no piece is copied and every
// piece is read as it was written (point by point). Each piece starts where
// the one before ends, and a piece not filed has no length: the ends of the
// lines filed, with the curve's start, are its start and end and the
// splits' midpoints (once a line is filed), the last of which is its end.
// Inlined into the walk's curve step, its one caller on the mask path,
// except on 32-bit ARM, whose registers the walk already fills: there the
// call costs less.
#if defined(__arm__)
__attribute__((hot, noinline)) void GlyphScan::flatten(const FixedPoint& p0, const FixedPoint& p1,
                                                       const FixedPoint& p2, const FixedPoint& p3) {
#else
__attribute__((always_inline)) inline void GlyphScan::flatten(const FixedPoint& p0, const FixedPoint& p1,
                                                              const FixedPoint& p2, const FixedPoint& p3) {
#endif
  struct Piece {
    FixedPoint q[4];
    int32_t depth;
  };
  // At most one second half waits at each depth from 1 to 16.
  Piece pieces[17];
  pieces[0].q[0] = p0;
  pieces[0].q[1] = p1;
  pieces[0].q[2] = p2;
  pieces[0].q[3] = p3;
  pieces[0].depth = 0;
  Piece* piece = pieces;
  bool filed = false;
  // The bounds with p0, p3 and the midpoints, kept when a line is filed.
  FixedRect ends{std::min({bounds_.x0, p0.x, p3.x}), std::min({bounds_.y0, p0.y, p3.y}),
                 std::max({bounds_.x1, p0.x, p3.x}), std::max({bounds_.y1, p0.y, p3.y})};
  for (;;) {
    FixedPoint* const c = piece->q;
    if (piece->depth >= 16 || flatEnoughSmall(c, kTolerance)) {
      filed |= fileLine(c[0], c[3], false);
      if (piece == pieces) break;
      --piece;
      continue;
    }
    const int32_t depth = piece->depth + 1;
    splitSmallCubic(c, piece[1].q);
    piece->depth = depth;
    ++piece;
    piece->depth = depth;
    ends.x0 = std::min(ends.x0, piece->q[3].x);
    ends.y0 = std::min(ends.y0, piece->q[3].y);
    ends.x1 = std::max(ends.x1, piece->q[3].x);
    ends.y1 = std::max(ends.y1, piece->q[3].y);
  }
  if (!filed) return;
  bounds_ = ends;
  lastEnd_ = p3;
  hasLastEnd_ = 1;
}

// Files the outline's lines and curves (its points from begin to end), m
// mapping path space to the scan's sixteenths: the edge builder's steps for
// an outline it need not clip. Unless kChecked (the outline's box corners
// lie in the scan's range), no point saturates or leaves the range and
// points are mapped without checks. False when a point lies outside the
// range.
template <bool kChecked>
__attribute__((hot))
bool GlyphScan::fileOutline(const fonts::GlyphPoint* begin, const fonts::GlyphPoint* end, const Matrix& m,
                            bool joins) {
  // The walk's sink: its state in members, its steps inlined into the walk.
  struct Sink {
    GlyphScan* scan;
    const Matrix& m;
    bool axisAligned;
    bool joins;
    bool outside = false;
    // With joins (a matrix that is neither axis-aligned nor quarter-turned)
    // the last line's end is also joined to the point before a curve and
    // after one (lines of no length but where the last line lies elsewhere).
    bool isOpen = false, curveEnded = false, pending = false;
    FixedPoint start{0, 0}, current{0, 0}, currentDevice{0, 0}, pendingPoint{0, 0};

    __attribute__((always_inline)) FixedPoint device(const FixedPoint& p) {
      if (!kChecked)
        return axisAligned
                   ? FixedPoint{static_cast<Fixed>(((static_cast<int64_t>(p.x) * m.a) >> 16) + m.e),
                                static_cast<Fixed>(((static_cast<int64_t>(p.y) * m.d) >> 16) + m.f)}
                   : FixedPoint{static_cast<Fixed>(((static_cast<int64_t>(p.x) * m.a +
                                                     static_cast<int64_t>(p.y) * m.c) >> 16) + m.e),
                                static_cast<Fixed>(((static_cast<int64_t>(p.x) * m.b +
                                                     static_cast<int64_t>(p.y) * m.d) >> 16) + m.f)};
      const FixedPoint d =
          axisAligned ? FixedPoint{saturate(((static_cast<int64_t>(p.x) * m.a) >> 16) + m.e),
                                   saturate(((static_cast<int64_t>(p.y) * m.d) >> 16) + m.f)}
                      : transformSaturated(m, p.x, p.y);
      outside = outside || !inSmallRange(d.x) || !inSmallRange(d.y);
      return d;
    }
    __attribute__((always_inline)) void lineTo(const FixedPoint& p) {
      scan->context_->spend(500);
      if (samePoint(p, current)) return;
      const FixedPoint a = currentDevice;
      const FixedPoint b = device(p);
      current = p;
      currentDevice = b;
      // Lines are filed only while every point lies in range (the outline
      // is not taken otherwise).
      if (outside) return;
      if (curveEnded) {
        curveEnded = false;
        if (joins) scan->addJoin(a);
      }
      scan->addLine(a, b);
    }
    void close() {
      if (!isOpen) return;
      lineTo(start);
      if (pending) scan->addJoin(pendingPoint);
      isOpen = false;
    }
    void moveTo(const FixedPoint& p) {
      close();
      start = current = p;
      currentDevice = device(p);
      isOpen = true;
      scan->hasLastEnd_ = 0;
      curveEnded = pending = false;
    }
    bool open() const { return isOpen; }
    // A curve from the current point; false when a point lies outside the
    // scan's range.
    __attribute__((always_inline)) bool curveTo(const FixedPoint& c1, const FixedPoint& c2,
                                                const FixedPoint& endPoint) {
      // The mapped points in locals, not an array: copied whole out of an
      // array, a point written as two coordinates would be read back as one.
      const FixedPoint d0 = currentDevice;
      const FixedPoint d1 = device(c1), d2 = device(c2), d3 = device(endPoint);
      if (outside) return false;
      if (joins) {
        if (scan->hasLastEnd_) {
          scan->addJoin(d0);
        } else {
          pending = true;
          pendingPoint = d0;
        }
      }
      scan->context_->spend(500);
      scan->flatten(d0, d1, d2, d3);
      current = endPoint;
      currentDevice = d3;
      curveEnded = true;
      return true;
    }
  } sink{this, m, m.b == 0 && m.c == 0, joins};
  if (!walkGlyphPoints(begin, end, sink)) return false;
  sink.close();
  return !sink.outside;
}

__attribute__((hot))
bool GlyphScan::build(const fonts::GlyphPath& path, const Matrix& transform, const IntRect& clip,
                      ClipBoxMemo* memo) {
  if (clip.isEmpty() || path.size() == 0) return false;
  // The clip in path space: the memo's when it was worked out for this
  // matrix and clip, else the builder's (which keeps it in the memo).
  FixedRect cb;
  if (memo != nullptr && memo->valid && sameMatrix(memo->matrix, transform) &&
      sameRect(memo->deviceClip, clip)) {
    if (memo->usable == 0) return false;
    cb = memo->clipBox;
  } else {
    const EdgeBuilder builder(context_, transform, kSubRows, clip, kTolerance, false, false, memo);
    if (!builder.usable()) return false;
    cb = builder.clipBox();
  }
  const FixedRect within = glyphPointsBounds(path);
  if (within.x0 > within.x1 || within.y0 > within.y1 || within.x0 < cb.x0 || within.x1 > cb.x1 ||
      within.y0 < cb.y0 || within.y1 > cb.y1)
    return false;

  edgeCapacity_ = 16 + 2 * path.size();
  edges_ = static_cast<Edge*>(context_->allocate(checkedMulSize(edgeCapacity_, sizeof(Edge)).value));
  auto scaled = [](Fixed v) { return saturate(static_cast<int64_t>(v) * kSubRows); };
  const Matrix m{scaled(transform.a), scaled(transform.b), scaled(transform.c),
                 scaled(transform.d), scaled(transform.e), scaled(transform.f)};
  // Each device coordinate, before saturation, is the floor of a linear
  // function of x and y: over the points' box it lies between its values at
  // the box's corners. When those lie in the scan's range, no point
  // saturates or leaves it, and points need no checks.
  bool checked = false;
  for (int corner = 0; corner < 4; ++corner) {
    const int64_t x = (corner & 1) != 0 ? within.x1 : within.x0;
    const int64_t y = (corner & 2) != 0 ? within.y1 : within.y0;
    const int64_t tx = ((x * m.a + y * m.c) >> 16) + m.e;
    const int64_t ty = ((x * m.b + y * m.d) >> 16) + m.f;
    constexpr int64_t kSmall = int64_t{1} << 29;
    checked = checked || tx <= -kSmall || tx >= kSmall || ty <= -kSmall || ty >= kSmall;
  }
  // Lines are joined unless the matrix is axis-aligned or quarter-turned
  // (the edge builder's mode 0).
  const bool joins = !((transform.b == 0 && transform.c == 0 && transform.a != 0 && transform.d != 0) ||
                       (transform.a == 0 && transform.d == 0 && transform.b != 0 && transform.c != 0));
  // The points in one run: those of a path held in several segments are
  // copied into the arena, so that one walk over plain pointers serves
  // every outline.
  const auto first = path.points.begin();
  const auto last = path.points.end();
  const fonts::GlyphPoint* begin = first.p;
  const fonts::GlyphPoint* end = last.p;
  if (first.seg != last.seg) {
    fonts::GlyphPoint* const run = static_cast<fonts::GlyphPoint*>(
        context_->allocate(checkedMulSize(path.size(), sizeof(fonts::GlyphPoint)).value));
    fonts::GlyphPoint* out = run;
    for (auto* seg = first.seg;; seg = seg->next) {
      const fonts::GlyphPoint* q = seg == first.seg ? first.p : seg->begin;
      const fonts::GlyphPoint* stop = seg == last.seg ? last.p : seg->end;
      std::memcpy(out, q, sizeof(fonts::GlyphPoint) * static_cast<size_t>(stop - q));
      out += stop - q;
      if (seg == last.seg) break;
    }
    begin = run;
    end = out;
  }
  if (!(checked ? fileOutline<true>(begin, end, m, joins) : fileOutline<false>(begin, end, m, joins))) return false;
  // No line filed leaves the bounds empty.
  if (bounds_.x0 > bounds_.x1) return false;

  // The box as the coverage node finds it: the lines' bounds (widened when
  // degenerate) in whole pixels within the clip.
  FixedRect b = bounds_;
  if (fixedFloor(b.x0) == fixedCeil(b.x1)) {
    b.x0 -= 4;
    b.x1 += 4;
  }
  if (fixedFloor(b.y0) == fixedCeil(b.y1)) {
    b.y0 -= 4;
    b.y1 += 4;
  }
  const IntRect pixels{fixedFloor(b.x0) >> 4, fixedFloor(b.y0) >> 4, (fixedCeil(b.x1) + 15) >> 4,
                       (fixedCeil(b.y1) + 15) >> 4};
  IntRect meet;
  IntRect::intersect(&meet, pixels, clip);
  // A clip that cuts columns off needs the crossings clamped: not taken.
  if (meet.isEmpty() || meet.x0 != pixels.x0 || meet.x1 != pixels.x1) return false;
  box = meet;
  placeCrossings(meet.y0 == pixels.y0 && meet.y1 == pixels.y1);
  return true;
}

// The edges moved to the box's sub-rows and left, kept where they cross
// its sub-row centres, and listed by the pixel row of their first crossing.
// Within an edge its crossings never leave its extent, so they lie within
// the box's sixteenths (0 to 16 times its width from its left), and they
// move one way along it.
__attribute__((hot))
void GlyphScan::placeCrossings(bool rowsWhole) {
  const uint64_t left = static_cast<uint64_t>(static_cast<int64_t>(box.x0) * kSubRows * 65536) << 32;
  const int32_t firstRow = box.y0 * kSubRows;
  const int32_t rows = box.y1 - box.y0;
  const int32_t subRows = rows * kSubRows;
  int32_t* const heads = static_cast<int32_t*>(context_->allocate(sizeof(int32_t) * (static_cast<size_t>(rows) + 1)));
  std::memset(heads, 0xFF, sizeof(int32_t) * (static_cast<size_t>(rows) + 1));
  rowEdges_ = heads;
  // In locals: the lists' stores could otherwise reach the count.
  Edge* const edges = edges_;
  const uint32_t filed = edgeCount_;
  uint32_t edgeCount = 0;
  if (rowsWhole) {
    // Every edge lies within the box's sub-rows. Listed from the last, a
    // row's list holds its edges in filing order.
    for (uint32_t i = filed; i-- > 0;) {
      Edge& e = edges[i];
      e.v -= left;
      e.k0 -= firstRow;
      e.k1 -= firstRow;
      e.next = heads[e.k0 >> 4];
      heads[e.k0 >> 4] = static_cast<int32_t>(i);
    }
    edgeCount = filed;
  }
  for (uint32_t i = edgeCount; i < filed; ++i) {
    Edge e = edges[i];
    const int32_t k0 = std::max(e.k0, firstRow) - firstRow;
    const int32_t k1 = std::min(e.k1, firstRow + subRows) - firstRow;
    if (k0 >= k1) continue;
    e.v += static_cast<uint64_t>(k0 + firstRow - e.k0) * e.step - left;
    e.k0 = k0;
    e.k1 = k1;
    e.next = heads[k0 >> 4];
    heads[k0 >> 4] = static_cast<int32_t>(edgeCount);
    edges[edgeCount++] = e;
  }
  edgeCount_ = edgeCount;
}

namespace {

// An edge's crossings in the row at hand: the sum at its first, the sum
// one sub-row past its last (where it goes on in the next row), its
// greatest crossing, the sub-rows it crosses (bits) and their number.
struct RowCrossings {
  uint64_t first;
  uint64_t next;
  int32_t high;
  uint32_t present;
  int32_t spans;
};

// The covered intervals of one sub-row's m crossings (keys, reordered) added
// to the count differences; false as resolve.
bool addSubrow(uint32_t* keys, uint32_t m, int32_t* cells) {
  if (m == 2) {
    const uint32_t a = std::min(keys[0], keys[1]);
    const uint32_t b = std::max(keys[0], keys[1]);
    // Two crossings of one winding open an interval that never closes.
    if ((a ^ b) & 1) {
      addEnd(cells, a >> 1, 1);
      addEnd(cells, b >> 1, -1);
    }
    return true;
  }
  if (m == 4) {
    // Sorted by a network; with two crossings of each winding the
    // intervals are the first two and the last two crossings, or the
    // outer two when the first two wind alike.
    uint32_t k0 = keys[0], k1 = keys[1], k2 = keys[2], k3 = keys[3];
    auto order = [](uint32_t& a, uint32_t& b) {
      const uint32_t low = std::min(a, b);
      b = std::max(a, b);
      a = low;
    };
    order(k0, k1);
    order(k2, k3);
    order(k0, k2);
    order(k1, k3);
    order(k1, k2);
    if ((k0 & 1) + (k1 & 1) + (k2 & 1) + (k3 & 1) == 2) {
      addEnd(cells, k0 >> 1, 1);
      if ((k0 ^ k1) & 1) {
        addEnd(cells, k1 >> 1, -1);
        addEnd(cells, k2 >> 1, 1);
      }
      addEnd(cells, k3 >> 1, -1);
      return true;
    }
    keys[0] = k0;
    keys[1] = k1;
    keys[2] = k2;
    keys[3] = k3;
    return resolve(keys, 4, cells);
  }
  if (m == 0) return true;
  if (m <= 16) {
    for (uint32_t i = 1; i < m; ++i) {
      const uint32_t v = keys[i];
      uint32_t j = i;
      for (; j > 0 && keys[j - 1] > v; --j) keys[j] = keys[j - 1];
      keys[j] = v;
    }
  } else {
    std::sort(keys, keys + m);
  }
  return resolve(keys, m, cells);
}

// A row's coverage bytes from its count differences (the count, 255 for
// 256), the cells cleared as they are read, the two past the row too. Of
// the room bytes from the row's start, those past its end (up to three)
// may be written: the rows after it write them again.
inline void writeCoverage(int32_t* cells, uint32_t width, size_t room, uint8_t* bytes) {
  uint32_t x = 0;
  int32_t running = 0;
#if defined(__SSE2__)
  // Four cells at a time: their running sums by two shifted adds, the
  // row's sum so far added; the saturating packs give min(count, 255) for
  // counts from 0 to 256. What the room leaves of the last width % 4 is
  // the plain loop's.
  const uint32_t whole = static_cast<uint32_t>(std::min<size_t>((width + 3) & ~3u, room & ~size_t{3}));
  const __m128i zero = _mm_setzero_si128();
  __m128i before = zero;  // the running sum in every lane
  for (; x < whole; x += 4) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + x), zero);
    c = _mm_add_epi32(c, _mm_slli_si128(c, 4));
    c = _mm_add_epi32(c, _mm_slli_si128(c, 8));
    c = _mm_add_epi32(c, before);
    before = _mm_shuffle_epi32(c, 0xFF);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(c, c), zero);
    const uint32_t four = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
    std::memcpy(bytes + x, &four, 4);
  }
  running = _mm_cvtsi128_si32(before);
#endif
  for (; x < width; ++x) {
    running += cells[x];
    cells[x] = 0;
    bytes[x] = static_cast<uint8_t>(std::min(running, 255));
  }
  cells[width] = 0;
  cells[width + 1] = 0;
}

#if defined(__SSE2__)
struct LaneMasks {
  alignas(16) uint64_t lanes[kSubRows + 1][kSubRows];
};

// Per count n of crossings (0 to 16), lane k all ones while k < n.
constexpr LaneMasks makeLaneMasks() {
  LaneMasks m{};
  for (int32_t n = 0; n <= kSubRows; ++n)
    for (int32_t k = 0; k < kSubRows; ++k) m.lanes[n][k] = k < n ? ~uint64_t{0} : 0;
  return m;
}

constexpr LaneMasks kLaneMasks = makeLaneMasks();

// The sum of the offsets from pixel p's left of the n (at most 16) crossings
// from the sum v on, all in pixels p and p + 1; with Past also their sum past
// pixel p + 1's left. All 16 crossings are taken, two to a register, and
// those from n on masked off: no branch on n, where a loop's exit would be
// mispredicted about once an edge. Taken from pixel p's left, a crossing's
// sum is below 2^53 and its top 16 bits are its offset.
template <bool Past>
inline int32_t pixelOffsets(uint64_t v, uint64_t step, int32_t p, int32_t n, int32_t* past) {
  const uint64_t w = v - (static_cast<uint64_t>(static_cast<int64_t>(p)) << 52);
  __m128i at = _mm_set_epi64x(static_cast<int64_t>(w + step), static_cast<int64_t>(w));
  const __m128i by = _mm_set1_epi64x(static_cast<int64_t>(2 * step));
  const __m128i* const masks = reinterpret_cast<const __m128i*>(kLaneMasks.lanes[n]);
  const __m128i pixel = _mm_set1_epi16(kSubRows);
  __m128i sum = _mm_setzero_si128();
  __m128i beyond = _mm_setzero_si128();
#pragma GCC unroll 8
  for (int32_t j = 0; j < kSubRows / 2; ++j) {
    // An offset and the zeros above it in each lane: less 16, saturated
    // at 0, it is the crossing's part past pixel p + 1's left.
    const __m128i offset = _mm_and_si128(_mm_srli_epi64(at, 48), _mm_load_si128(masks + j));
    sum = _mm_add_epi32(sum, offset);
    if (Past) beyond = _mm_add_epi32(beyond, _mm_subs_epu16(offset, pixel));
    at = _mm_add_epi64(at, by);
  }
  if (Past) {
    beyond = _mm_add_epi32(beyond, _mm_shuffle_epi32(beyond, 0xEE));
    *past = _mm_cvtsi128_si32(beyond);
  }
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xEE));
  return _mm_cvtsi128_si32(sum);
}
#endif

// The count differences of a row whose edges do not meet in one order at
// every sub-row: each sub-row's crossings of the m edges (order's low
// words) sorted apart and resolved, with keys room for keyCapacity a
// sub-row. False as resolve. Few rows take it: kept out of write's code.
template <class Edge>
__attribute__((noinline)) bool addBySubrows(const Edge* edges, const RowCrossings* crossed, const uint64_t* order,
                                            uint32_t m, int32_t top, uint32_t* keys, uint32_t keyCapacity,
                                            int32_t* cells) {
  uint32_t counts[kSubRows] = {};
  for (uint32_t i = 0; i < m; ++i) {
    const uint32_t c = static_cast<uint32_t>(order[i]);
    const Edge& e = edges[c];
    const int32_t a = std::max(e.k0, top) - top;
    const int32_t b = std::min(e.k1, top + kSubRows) - top;
    uint64_t v = crossed[c].first;
    for (int32_t k = a; k < b; ++k) {
      // The crossing's top 16 bits and one more: twice the crossing, then up.
      keys[static_cast<size_t>(k) * keyCapacity + counts[k]++] =
          (static_cast<uint32_t>(static_cast<int64_t>(v) >> 47) & ~1u) | e.up;
      v += e.step;
    }
  }
  for (int32_t k = 0; k < kSubRows; ++k)
    if (!addSubrow(keys + static_cast<size_t>(k) * keyCapacity, counts[k], cells)) return false;
  return true;
}

}  // namespace

// A row whose edges, listed by their least crossing in the row (then by
// their greatest), lie apart (each one's greatest crossing at most the next
// one's least) meets them in that order at every sub-row; so does a row
// where each pair that overlaps is in order where both cross. When at each
// sub-row the windings of those crossing it then alternate s, -s, ... -s,
// the winding between crossings is 0 or s and each crossing adds s times
// its winding's share: every edge adds its crossings straight into the
// differences. Other rows sort each sub-row's crossings.
__attribute__((hot))
bool GlyphScan::write(uint8_t* bytes) {
  const uint32_t width = static_cast<uint32_t>(box.x1 - box.x0);
  // Four cells more than the differences reach: whole groups of four
  // stay within them.
  const size_t cellBytes = sizeof(int32_t) * (width + 6);
  int32_t* cells = static_cast<int32_t*>(context_->allocate(cellBytes));
  std::memset(cells, 0, cellBytes);
  const uint32_t capacity = edgeCount_ > 0 ? edgeCount_ : 1;
  // The row's edges that go on to the next row; per edge its crossings in
  // the row (one record, so that the row's passes reach them from one
  // base); the row's edges as least and greatest crossing and index,
  // sorted; the row's keys by sub-row.
  uint32_t* going = static_cast<uint32_t*>(context_->allocate(checkedMulSize(capacity, sizeof(uint32_t)).value));
  RowCrossings* crossed =
      static_cast<RowCrossings*>(context_->allocate(checkedMulSize(capacity, sizeof(RowCrossings)).value));
  uint64_t* order = static_cast<uint64_t*>(context_->allocate(checkedMulSize(capacity + 1, sizeof(uint64_t)).value)) + 1;
  // Keys are unsigned: a 0 before the first stops every insertion.
  order[-1] = 0;
  uint32_t* keys = nullptr;
  uint32_t keyCapacity = 0;
  uint32_t goingCount = 0;
  // In locals: the coverage bytes' stores could otherwise reach them.
  const Edge* const edges = edges_;
  const int32_t* const heads = rowEdges_;
  const int32_t rows = box.y1 - box.y0;
  // The row before's edges were all upright and crossed each of its
  // sub-rows, and all go on: a row that adds none and that they all cross
  // throughout has the same crossings, so the row before's bytes.
  bool steady = false;
  for (int32_t y = 0; y < rows; ++y) {
    const int32_t top = y * kSubRows;
    if (steady && heads[y] < 0) {
      bool whole = true;
      for (uint32_t i = 0; i < goingCount; ++i) whole &= edges[going[i]].k1 >= top + kSubRows;
      if (whole) {
        context_->spend(static_cast<int32_t>(std::min<int64_t>(int64_t{kSubRows} * goingCount, 1000000)) * 100);
        std::memcpy(bytes, bytes - width, width);
        bytes += width;
        continue;
      }
    }
    // The edges of the row by least crossing, then by greatest (an upright
    // edge first where a slanted one leaves its foot): those of the row
    // before that go on (in its order, mostly kept), then those starting
    // here. Each with the sub-rows it crosses (bits). The crossings lie
    // below 2^15 from the box's left (its points within 2^13 sixteenths of
    // the origin): both fit 16 bits of a key, above the edge's index.
    int64_t crossings = 0;
    uint32_t m = 0;
    // From sub-row a of the row, where the edge's sum is v.
    auto list = [&](uint32_t c, int32_t a, uint64_t v) {
      const Edge& e = edges[c];
      RowCrossings& x = crossed[c];
      const int32_t b = std::min(e.k1 - top, kSubRows);
      crossings += b - a;
      x.first = v;
      const uint64_t last = v + static_cast<uint64_t>(b - a - 1) * e.step;
      x.next = last + e.step;
      const int32_t qa = static_cast<int32_t>(static_cast<int64_t>(v) >> 48);
      const int32_t qb = static_cast<int32_t>(static_cast<int64_t>(last) >> 48);
      // The least and greatest without a branch (an edge's direction is
      // no better predicted than a coin).
      const int32_t d = qb - qa;
      const int32_t below = d & (d >> 31);
      const int32_t l = qa + below;
      x.high = qb - below;
      x.spans = b - a;
      x.present = kBelow[b] - kBelow[a];
      // Sorted by insertion as listed while the row holds at most 32 (a
      // longer row is sorted at once after): no pass of its own, whose
      // end was mispredicted about once a row.
      const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(l)) << 48) |
                           (static_cast<uint64_t>(static_cast<uint32_t>(x.high)) << 32) | c;
      uint64_t* j = order + m++;
      if (m <= 32)
        for (; j[-1] > key; --j) j[0] = j[-1];
      j[0] = key;
    };
    // An edge going on from the row before crosses from the row's first
    // sub-row, one step past its last crossing there; one starting here
    // from its own first.
    for (uint32_t i = 0; i < goingCount; ++i) list(going[i], 0, crossed[going[i]].next);
    for (int32_t e = heads[y]; e >= 0; e = edges[e].next)
      list(static_cast<uint32_t>(e), edges[e].k0 - top, edges[e].v);
    if (m > 32) std::sort(order, order + m);
    // In one pass: the edges in order, whether they lie apart, alternation
    // at every sub-row (bit k of expect is set while sub-row k's next
    // crossing should wind -s), and their crossings added straight into
    // the differences, cleared again when the row turns out otherwise.
    goingCount = 0;
    const uint32_t sUp = m > 0 ? edges[static_cast<uint32_t>(order[0])].up : 0;
    uint32_t expect = 0;
    uint32_t wrongBits = 0;
    bool apart = true;
    int32_t previousHigh = INT32_MIN;
    uint32_t upright = 0;  // edges at one offset in every sub-row without a step
    for (uint32_t i = 0; i < m; ++i) {
      const uint32_t c = static_cast<uint32_t>(order[i]);
      const int32_t l = static_cast<int32_t>(order[i] >> 48);
      const Edge& e = edges[c];
      RowCrossings& x = crossed[c];
      const int32_t h = x.high;
      // Kept for the next row without a branch when it crosses there.
      going[goingCount] = c;
      goingCount += e.k1 > top + kSubRows;
      apart &= previousHigh <= l;
      previousHigh = h;
      const uint32_t bits = x.present;
      // Without branches: against is 0 for an edge winding as the first
      // one, 1 for one winding the other way.
      const uint32_t against = e.up ^ sUp;
      wrongBits |= bits & (expect ^ (0u - against));
      expect ^= bits;
      const int32_t n = x.spans;
      const int32_t r = 1 - 2 * static_cast<int32_t>(against);
      const int32_t p = l >> 4;
      uint64_t v = x.first;
      if (l == h) {
        // All at one offset in pixel p, as the crossings move one way
        // along the edge: n times it is the share of the pixel after.
        const int32_t rf = r * n * (l & 15);
        cells[p] += r * kSubRows * n - rf;
        cells[p + 1] += rf;
        upright += (n == kSubRows) & (e.step == 0);
      } else if (p == h >> 4) {
        // All in pixel p: the sum of their offsets in it is the share of
        // the pixel after.
#if defined(__SSE2__)
        const int32_t rf = r * pixelOffsets<false>(v, e.step, p, n, nullptr);
#else
        int32_t t = 0;
#pragma GCC unroll 4
        for (int32_t k = 0; k < n; ++k) {
          t += static_cast<int32_t>(static_cast<int64_t>(v) >> 48);
          v += e.step;
        }
        const int32_t rf = r * (t - kSubRows * n * p);
#endif
        cells[p] += r * kSubRows * n - rf;
        cells[p + 1] += rf;
      } else if (h >> 4 == p + 1) {
        // Over pixels p and p + 1: the crossings' sum and their sum past
        // the pixels' border give the shares without adding each crossing.
#if defined(__SSE2__)
        int32_t past;
        const int32_t before = kSubRows * n - pixelOffsets<true>(v, e.step, p, n, &past) + past;
#else
        const int32_t split = kSubRows * (p + 1);
        int32_t t = 0, past = 0;
        for (int32_t k = 0; k < n; ++k) {
          const int32_t q = static_cast<int32_t>(static_cast<int64_t>(v) >> 48);
          t += q;
          past += std::max(q - split, 0);
          v += e.step;
        }
        const int32_t before = past + n * split - t;
#endif
        cells[p] += r * before;
        cells[p + 1] += r * (kSubRows * n - before - past);
        cells[p + 2] += r * past;
      } else {
        for (int32_t k = 0; k < n; ++k) {
          addEnd(cells, static_cast<uint32_t>(static_cast<int64_t>(v) >> 48), r);
          v += e.step;
        }
      }
    }
    steady = m > 0 && upright == m && goingCount == m;
    bool direct = wrongBits == 0 && expect == 0;
    if (direct && !apart) {
      // Edges whose extents overlap still meet in list order at every
      // sub-row when each such pair is in order at the first and last
      // sub-row both cross: the sums are exact and linear along an edge
      // (within [0, 2^63)), and floored crossings keep their order.
      auto sumAt = [&](uint32_t c, int32_t k) {
        return static_cast<int64_t>(crossed[c].first +
                                    static_cast<uint64_t>(k - __builtin_ctz(crossed[c].present)) * edges[c].step);
      };
      direct = m <= 32;
      auto edgeAt = [&](uint32_t i) { return static_cast<uint32_t>(order[i]); };
      auto lowAt = [&](uint32_t i) { return static_cast<int32_t>(order[i] >> 48); };
      int32_t reach = crossed[edgeAt(0)].high;  // the greatest crossing before edge j
      // The sub-rows crossed by the edges from the last one before j that
      // no edge before it overlaps: those j may overlap. Pairs that share
      // no sub-row need no test, which leaves few edges to pair.
      uint32_t near = crossed[edgeAt(0)].present;
      for (uint32_t j = 1; direct && j < m; ++j) {
        const uint32_t cj = edgeAt(j);
        const uint32_t bits = crossed[cj].present;
        const uint32_t overlapping = near & (0u - static_cast<uint32_t>(lowAt(j) < reach));
        near = overlapping | bits;
        reach = std::max(reach, crossed[cj].high);
        if ((overlapping & bits) == 0) continue;
        for (uint32_t i = 0; i < j; ++i) {
          const uint32_t ci = edgeAt(i);
          const uint32_t both = crossed[ci].present & crossed[cj].present;
          if (crossed[ci].high <= lowAt(j) || both == 0) continue;
          const int32_t kf = __builtin_ctz(both), kl = 31 - __builtin_clz(both);
          if (sumAt(ci, kf) > sumAt(cj, kf) || sumAt(ci, kl) > sumAt(cj, kl)) {
            direct = false;
            break;
          }
        }
      }
    }
    if (!direct) {
      std::memset(cells, 0, cellBytes);
      if (m > keyCapacity) {
        keyCapacity = std::max(m, std::min(2 * m, capacity));
        keys = static_cast<uint32_t*>(context_->allocate(checkedMulSize(keyCapacity, kSubRows * sizeof(uint32_t)).value));
      }
      if (!addBySubrows(edges, crossed, order, m, top, keys, keyCapacity, cells)) return false;
    }
    // The row stepping's work: 100 for each crossing.
    context_->spend(static_cast<int32_t>(std::min<int64_t>(crossings, 1000000)) * 100);
    writeCoverage(cells, width, static_cast<size_t>(rows - y) * width, bytes);
    bytes += width;
  }
  return true;
}

}  // namespace raster
}  // namespace lumora
