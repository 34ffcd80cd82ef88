#include "engine/raster/edge_builder.h"

#include <algorithm>

#include "engine/raster/curve_flatness.h"
#include "engine/raster/path_walk.h"
#include "engine/raster/raster_math.h"

namespace lumora {
namespace raster {

namespace {

// Orientation class of the path matrix: 1-4 axis-aligned by the signs of a
// and d, 5-8 quarter-turned by the signs of b and c, 0 otherwise.
int32_t matrixMode(const Matrix& m) {
  if (m.b == 0 && m.c == 0 && m.a != 0 && m.d != 0) {
    if (m.a > 0) return m.d > 0 ? 1 : 2;
    return m.d > 0 ? 3 : 4;
  }
  if (m.a == 0 && m.d == 0 && m.b != 0 && m.c != 0) {
    if (m.b > 0) return m.c > 0 ? 5 : 6;
    return m.c > 0 ? 7 : 8;
  }
  return 0;
}

Fixed clampTo(Fixed v, Fixed lo, Fixed hi) { return v < lo ? lo : (v > hi ? hi : v); }
Fixed absFixed(Fixed v) { return v < 0 ? saturate(-static_cast<int64_t>(v)) : v; }

bool samePoint(const FixedPoint& a, const FixedPoint& b) { return a.x == b.x && a.y == b.y; }

bool sameMatrix(const Matrix& a, const Matrix& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

bool sameRect(const IntRect& a, const IntRect& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Whole-unit box {floor of minima, ceiling of maxima (at most 32767)}.
IntRect wholeBox(const FixedPoint* q, int n) {
  Fixed x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
  for (int i = 1; i < n; ++i) {
    x0 = std::min(x0, q[i].x);
    x1 = std::max(x1, q[i].x);
    y0 = std::min(y0, q[i].y);
    y1 = std::max(y1, q[i].y);
  }
  return IntRect{fixedFloor(x0), fixedFloor(y0), std::min(fixedCeil(x1), 32767),
                 std::min(fixedCeil(y1), 32767)};
}

bool insideBox(const IntRect& inner, const IntRect& outer) {
  return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 &&
         inner.y1 <= outer.y1;
}

}  // namespace

Fixed chainEdgeSlope(const ChainEdge& e) {
  if (fixedFloor(e.yTop) == fixedFloor(e.yBottom)) return 0;
  const Fixed dx = satSub(e.xTop, e.xBottom);
  const Fixed dy = satSub(e.yTop, e.yBottom);
  return FixedDivWouldOverflow(dx, dy) ? 0 : FixedDiv(dx, dy);
}

// Functions of the glyph mask path are marked hot: the compiler places them
// together, so that a mask's code shares fewer instruction cache lines.
__attribute__((hot))
EdgeBuilder::EdgeBuilder(RasterContext* context, const Matrix& m, int32_t factor,
                         const IntRect& deviceClip, Fixed tolerance, bool keepDegenerate, bool listEdges,
                         ClipBoxMemo* memo)
    : context_(context), tolerance_(tolerance), keepDegenerate_(keepDegenerate ? 1 : 0),
      listEdges_(listEdges ? 1 : 0) {
  mode_ = matrixMode(m);
  if (listEdges_) {
    edges_.init(context, &context->arena(), 16);
    edges_.growth = 0;
  }
  auto scaled = [factor](Fixed v) { return saturate(static_cast<int64_t>(v) * factor); };
  matrix_ = Matrix{scaled(m.a), scaled(m.b), scaled(m.c), scaled(m.d), scaled(m.e), scaled(m.f)};
  axisAligned_ = matrix_.b == 0 && matrix_.c == 0 ? 1 : 0;
  if (deviceClip.isEmpty()) {
    usable_ = false;
    return;
  }
  if (memo != nullptr && memo->valid && sameMatrix(memo->matrix, m) &&
      sameRect(memo->deviceClip, deviceClip)) {
    usable_ = memo->usable != 0;
    clipBox_ = memo->clipBox;
    clipBoxWhole_ = memo->clipBoxWhole;
    unclipped_ = memo->unclipped;
    return;
  }
  setClipBox(m, deviceClip);
  if (memo != nullptr) {
    *memo = ClipBoxMemo{m, deviceClip, clipBox_, clipBoxWhole_, 1, static_cast<uint8_t>(usable_ ? 1 : 0),
                        unclipped_};
  }
}

void EdgeBuilder::setClipBox(const Matrix& m, const IntRect& deviceClip) {
  Matrix inverse;
  if (!Matrix::invert(&inverse, m)) {
    usable_ = false;  // a singular matrix covers no area
    return;
  }
  // The clip in path space: the bounds of the device clip's corners (grown
  // by a pixel) mapped back. Pieces projected onto it keep the winding the
  // outline has inside the device clip.
  const Fixed x0 = intToFixed(deviceClip.x0 - (deviceClip.x0 > INT32_MIN ? 1 : 0));
  const Fixed y0 = intToFixed(deviceClip.y0 - (deviceClip.y0 > INT32_MIN ? 1 : 0));
  const Fixed x1 = intToFixed(deviceClip.x1 < INT32_MAX ? deviceClip.x1 + 1 : deviceClip.x1);
  const Fixed y1 = intToFixed(deviceClip.y1 < INT32_MAX ? deviceClip.y1 + 1 : deviceClip.y1);
  FixedPoint corners[4] = {transformSaturated(inverse, x0, y0), transformSaturated(inverse, x1, y0),
                           transformSaturated(inverse, x0, y1), transformSaturated(inverse, x1, y1)};
  clipBox_ = FixedRect{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const FixedPoint& c : corners) {
    clipBox_.x0 = std::min(clipBox_.x0, c.x);
    clipBox_.y0 = std::min(clipBox_.y0, c.y);
    clipBox_.x1 = std::max(clipBox_.x1, c.x);
    clipBox_.y1 = std::max(clipBox_.y1, c.y);
  }
  clipBoxWhole_ = IntRect{fixedFloor(clipBox_.x0), fixedFloor(clipBox_.y0),
                          std::min(fixedCeil(clipBox_.x1), 32767),
                          std::min(fixedCeil(clipBox_.y1), 32767)};
  // Path points never leave [-32768, 32768): a box covering that needs no clipping.
  if (clipBox_.x0 <= kFixedMin + 1 && clipBox_.y0 <= kFixedMin + 1 &&
      clipBox_.x1 >= kFixedMax - 1 && clipBox_.y1 >= kFixedMax - 1) {
    unclipped_ = 1;
  }
}

void EdgeBuilder::expectPointsWithin(const FixedRect& b) {
  // Points inside the clip box have the inside code, and a curve's whole-unit
  // box then lies inside the clip's whole-unit box.
  if (!usable_ || b.x0 > b.x1 || b.y0 > b.y1) return;
  if (b.x0 >= clipBox_.x0 && b.x1 <= clipBox_.x1 && b.y0 >= clipBox_.y0 && b.y1 <= clipBox_.y1)
    unclipped_ = 1;
}

int32_t EdgeBuilder::regionCode(const FixedPoint& p) const {
  if (unclipped_) return kInside;
  int32_t code = p.x < clipBox_.x0 ? kLeft : (p.x > clipBox_.x1 ? kRight : kInX);
  code += p.y < clipBox_.y0 ? kBelow : (p.y > clipBox_.y1 ? kAbove : kInY);
  return code;
}

int32_t EdgeBuilder::sharedOutsideCode(int32_t a, int32_t b) {
  if (a == b) return a;
  int32_t code = 0;
  if ((a & 7) == kLeft && (b & 7) == kLeft) code += kLeft;
  else if ((a & 7) == kRight && (b & 7) == kRight) code += kRight;
  if ((a & 0x38) == kBelow && (b & 0x38) == kBelow) code += kBelow;
  else if ((a & 0x38) == kAbove && (b & 0x38) == kAbove) code += kAbove;
  return code;
}

void EdgeBuilder::moveTo(const FixedPoint& p) {
  closeContour();
  contourStart_ = p;
  currentPoint_ = p;
  currentDeviceValid_ = 0;
  contourOpen_ = 1;
  edgeFlag_ = 1;
  firstEdge_ = nullptr;
  lastEdge_ = nullptr;
  curveJustEnded_ = 0;
  hasLastDevicePoint_ = 0;
  pendingCurveStart_ = 0;
}

void EdgeBuilder::lineTo(const FixedPoint& p) {
  context_->spend(500);
  if (samePoint(p, currentPoint_) && !keepDegenerate_) return;
  const FixedPoint start = currentPoint_;
  if (unclipped_) {
    const FixedPoint da = currentDevice();
    const FixedPoint db = toDevice(p);
    currentPoint_ = p;
    currentDevice_ = db;
    emitDevicePiece(start, p, da, db);
    return;
  }
  currentPoint_ = p;
  currentDeviceValid_ = 0;
  const int32_t ca = regionCode(start);
  const int32_t cb = regionCode(p);
  const int32_t shared = sharedOutsideCode(ca, cb);
  const FixedRect& box = clipBox_;
  if (mode_ >= 1 && mode_ <= 4) {
    if (shared & (kBelow | kAbove)) return;
    if (shared & (kLeft | kRight)) {
      const Fixed x = (shared & kLeft) ? box.x0 : box.x1;
      emitPiece(FixedPoint{x, clampTo(start.y, box.y0, box.y1)},
                FixedPoint{x, clampTo(p.y, box.y0, box.y1)});
      return;
    }
  } else if (mode_ >= 5) {
    if (shared & (kLeft | kRight)) return;
    if (shared & (kBelow | kAbove)) {
      const Fixed y = (shared & kBelow) ? box.y0 : box.y1;
      emitPiece(FixedPoint{clampTo(start.x, box.x0, box.x1), y},
                FixedPoint{clampTo(p.x, box.x0, box.x1), y});
      return;
    }
  }
  clipSegment(start, p);
}

void EdgeBuilder::clipSegment(const FixedPoint& from, const FixedPoint& to) {
  const int32_t cf = regionCode(from);
  if (cf == regionCode(to)) {
    projectPiece(from, to, cf);
    return;
  }
  // Crossings with the four box lines inside the segment, ordered along it.
  struct Cut {
    int64_t key;
    FixedPoint p;
  } cuts[4];
  int n = 0;
  const int64_t dx = static_cast<int64_t>(to.x) - from.x;
  const int64_t dy = static_cast<int64_t>(to.y) - from.y;
  const bool alongX = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  auto keyOf = [&](const FixedPoint& q) {
    return alongX ? (static_cast<int64_t>(q.x) - from.x) * (dx < 0 ? -1 : 1)
                  : (static_cast<int64_t>(q.y) - from.y) * (dy < 0 ? -1 : 1);
  };
  for (Fixed c : {clipBox_.x0, clipBox_.x1}) {
    if ((from.x < c && to.x > c) || (from.x > c && to.x < c)) {
      FixedPoint q{c, saturate(from.y + mulDiv64(static_cast<int64_t>(c) - from.x, dy, dx))};
      cuts[n++] = Cut{keyOf(q), q};
    }
  }
  for (Fixed c : {clipBox_.y0, clipBox_.y1}) {
    if ((from.y < c && to.y > c) || (from.y > c && to.y < c)) {
      FixedPoint q{saturate(from.x + mulDiv64(static_cast<int64_t>(c) - from.y, dx, dy)), c};
      cuts[n++] = Cut{keyOf(q), q};
    }
  }
  for (int i = 1; i < n; ++i) {  // at most four: insertion sort
    for (int j = i; j > 0 && cuts[j].key < cuts[j - 1].key; --j) std::swap(cuts[j], cuts[j - 1]);
  }
  FixedPoint a = from;
  for (int i = 0; i <= n; ++i) {
    const FixedPoint b = i < n ? cuts[i].p : to;
    if (samePoint(a, b)) continue;
    const FixedPoint mid{midpoint(a.x, b.x), midpoint(a.y, b.y)};
    projectPiece(a, b, regionCode(mid));
    a = b;
  }
}

void EdgeBuilder::projectPiece(FixedPoint a, FixedPoint b, int32_t code) {
  const bool vertical = mode_ == 0 || (mode_ >= 1 && mode_ <= 4);
  const bool horizontal = mode_ == 0 || mode_ >= 5;
  switch (code) {
    case kInside:
      break;
    case kLeft | kInY:
    case kRight | kInY:
      if (!vertical) return;
      a.x = b.x = (code & kLeft) ? clipBox_.x0 : clipBox_.x1;
      break;
    case kInX | kBelow:
    case kInX | kAbove:
      if (!horizontal) return;
      a.y = b.y = (code & kBelow) ? clipBox_.y0 : clipBox_.y1;
      break;
    default:
      return;  // corner regions
  }
  emitPiece(a, b);
}

void EdgeBuilder::emitPiece(const FixedPoint& a, const FixedPoint& b) {
  emitDevicePiece(a, b, toDevice(a), toDevice(b));
}

void EdgeBuilder::emitDevicePiece(const FixedPoint& a, const FixedPoint& b, const FixedPoint& da,
                                  const FixedPoint& db) {
  if (curveJustEnded_) {
    curveJustEnded_ = 0;
    if (mode_ == 0) {
      if (samePoint(a, b)) {
        addEdge(lastDevicePoint_, da);
        return;
      }
      const uint8_t flag = edgeFlag_;
      edgeFlag_ = 0;
      addEdge(lastDevicePoint_, da);
      edgeFlag_ = flag;
    }
  }
  if (!samePoint(da, db)) addEdge(da, db);
}

void EdgeBuilder::pushHead(ChainEdge* e) {
  e->listLink = chainHeads_;
  chainHeads_ = e;
}

ChainEdge* EdgeBuilder::refillEdges() {
  // Records are taken from the arena a few at a time: one allocation serves
  // several edges.
  edgeBlock_ = static_cast<ChainEdge*>(context_->allocate(kEdgeBlock * sizeof(ChainEdge)));
  spareEdges_ = kEdgeBlock - 1;
  return edgeBlock_++;
}

// Inlined into the curve flattening's loop, which files most edges.
__attribute__((always_inline)) inline void EdgeBuilder::fileEdge(const FixedPoint& a,
                                                                 const FixedPoint& b) {
  bounds_.x0 = std::min(bounds_.x0, b.x);
  bounds_.y0 = std::min(bounds_.y0, b.y);
  bounds_.x1 = std::max(bounds_.x1, b.x);
  bounds_.y1 = std::max(bounds_.y1, b.y);

  ChainEdge* e = newEdge();
  const bool aTop = a.y <= b.y;
  const FixedPoint& top = aTop ? a : b;
  const FixedPoint& bottom = aTop ? b : a;
  // Flat: both ends in one sub-row and its centre, where the rows are
  // sampled, not crossed. A line across the centre is a crossing there and
  // keeps its own direction: taking the chain's, it would run its chain
  // back in y where drawn the other way.
  const Fixed centre = static_cast<Fixed>((static_cast<uint32_t>(top.y) & 0xFFFF0000u) | 0x8000u);
  const bool flat = fixedFloor(a.y) == fixedFloor(b.y) && (centre < top.y || centre >= bottom.y);
  *e = ChainEdge{nullptr, 0, nullptr, top.x, top.y, bottom.x, bottom.y, 0, 0, 1, edgeFlag_, 0,
                 static_cast<int8_t>(flat ? 0 : (a.y < b.y ? -1 : 1)),
                 static_cast<int8_t>(a.y < b.y ? -1 : (a.y > b.y ? 1 : 0)),
                 bottom.y > top.y ? slope32(static_cast<int64_t>(bottom.x) - top.x,
                                            static_cast<int64_t>(bottom.y) - top.y)
                                  : 0};
  if (listEdges_) edges_.push(e);
  table_.edges += 1;
  table_.crossings += flat ? 2 : 1;

  if (firstEdge_ == nullptr) {
    firstEdge_ = e;
  } else {
    ChainEdge* prev = lastEdge_;
    if (prev->direction == 0 && e->direction != 0) {
      // The contour opened with flat edges, linked first to last: they all
      // take this edge's direction, and an upward chain runs from its top,
      // so their links turn round.
      ChainEdge* before = nullptr;
      for (ChainEdge* f = firstEdge_; f != nullptr;) {
        ChainEdge* after = f->next;
        f->direction = e->direction;
        if (e->direction == 1) f->next = before;
        before = f;
        if (f == prev) break;
        f = after;
      }
    }
    if (e->direction == 0) e->direction = prev->direction;
    if (e->direction == prev->direction) {
      if (e->direction == 1) e->next = prev;
      else prev->next = e;
    } else if (prev->direction == 1) {
      pushHead(prev);
      pushHead(e);
    }
  }
  lastEdge_ = e;
  lastDevicePoint_ = b;
  hasLastDevicePoint_ = 1;
}

void EdgeBuilder::addEdge(const FixedPoint& a, const FixedPoint& b) {
  if (samePoint(a, b)) return;
  bounds_.x0 = std::min(bounds_.x0, a.x);
  bounds_.y0 = std::min(bounds_.y0, a.y);
  bounds_.x1 = std::max(bounds_.x1, a.x);
  bounds_.y1 = std::max(bounds_.y1, a.y);
  fileEdge(a, b);
}

void EdgeBuilder::closeContour() {
  if (!contourOpen_) return;
  lineTo(contourStart_);
  if (pendingCurveStart_) addEdge(lastDevicePoint_, pendingPoint_);
  contourOpen_ = 0;
  ChainEdge* first = firstEdge_;
  ChainEdge* last = lastEdge_;
  if (first == nullptr) return;
  if (last->direction == 1 && first->direction != 1) {
    pushHead(first);
    pushHead(last);
  } else if (first == last) {
    pushHead(first);
  } else if (first->direction != last->direction) {
    // nothing: the chains already end at this vertex
  } else if (first->direction == 1) {
    first->next = last;
  } else if (first->next != last) {
    last->next = first;
  } else {
    // A two-edge loop: break it.
    if (last->direction == 0 || fixedFloor(last->yTop) == fixedFloor(last->yBottom)) {
      last->direction = 1;
      first->direction = -1;
    } else {
      first->direction = 1;
    }
    first->next = nullptr;
    pushHead(first);
    pushHead(last);
  }
  firstEdge_ = nullptr;
  lastEdge_ = nullptr;
}

int EdgeBuilder::classifyCurve(const FixedPoint* q) const {
  IntRect box = wholeBox(q, 4);
  if (box.isEmpty() || insideBox(box, clipBoxWhole_)) return 0;
  IntRect meet;
  IntRect::intersect(&meet, box, clipBoxWhole_);
  return meet.isEmpty() ? 1 : 2;
}

void EdgeBuilder::curveTo(const FixedPoint& c1, const FixedPoint& c2, const FixedPoint& p) {
  if (!unclipped_) {
    const FixedPoint q[4] = {currentPoint_, c1, c2, p};
    const int kind = classifyCurve(q);
    if (kind == 1) {
      lineTo(p);
      return;
    }
    if (kind == 2) {
      if (!cullCurve(c1, c2, p, 0)) flattenCurve(c1, c2, p, 0);
      return;
    }
  }
  flattenCurve(c1, c2, p, 0);
}

bool EdgeBuilder::cullCurve(const FixedPoint& c1, const FixedPoint& c2, const FixedPoint& p,
                            int depth) {
  if (depth > 15 || unclipped_) return false;
  const FixedPoint q[4] = {currentPoint_, c1, c2, p};
  FixedPoint halves[2][4];
  splitCubic(q, halves[0], halves[1]);
  const int kinds[2] = {classifyCurve(halves[0]), classifyCurve(halves[1])};
  if (kinds[0] != 1 && kinds[1] != 1) return false;
  for (int h = 0; h < 2; ++h) {
    const FixedPoint* half = halves[h];
    if (kinds[h] == 1) {
      lineTo(half[3]);
    } else if (kinds[h] == 0) {
      flattenCurve(half[1], half[2], half[3], depth + 1);
    } else if (!cullCurve(half[1], half[2], half[3], depth + 1)) {
      flattenCurve(half[1], half[2], half[3], depth + 1);
    }
  }
  return true;
}

void EdgeBuilder::flattenCurve(const FixedPoint& c1, const FixedPoint& c2, const FixedPoint& p,
                               int depth) {
  const FixedPoint q[4] = {currentDevice(), toDevice(c1), toDevice(c2), toDevice(p)};
  if (mode_ == 0) {
    if (hasLastDevicePoint_) {
      addEdge(lastDevicePoint_, q[0]);
    } else {
      pendingCurveStart_ = 1;
      pendingPoint_ = q[0];
    }
  }
  context_->spend(500);
  subdivide(q, depth);
  currentPoint_ = p;
  currentDevice_ = q[3];
  currentDeviceValid_ = 1;
  curveJustEnded_ = 1;
}

namespace {

// Whether the cubic q lies within tol of its chord: the control points
// inside the end points' box grown by tol, and, for a chord longer than
// tol / 4, each control point's cross product with the chord at most
// length * tol (products checked for overflow, sums saturated).
bool flatEnough(const FixedPoint* q, Fixed tol) {
  bool flat = std::min(q[1].x, q[2].x) > satSub(std::min(q[0].x, q[3].x), tol) &&
              std::max(q[1].x, q[2].x) < satAdd(std::max(q[0].x, q[3].x), tol) &&
              std::min(q[1].y, q[2].y) > satSub(std::min(q[0].y, q[3].y), tol) &&
              std::max(q[1].y, q[2].y) < satAdd(std::max(q[0].y, q[3].y), tol);
  if (!flat) return false;
  const Fixed dx = satSub(q[0].x, q[3].x);
  const Fixed dy = satSub(q[3].y, q[0].y);
  const Fixed length = std::max(absFixed(dx), absFixed(dy));
  if (length <= (tol >> 2)) return true;
  int overflow = 0;
  const Fixed limit = fixedMulChecked(length, tol, &overflow);
  for (int k = 1; k <= 2 && flat; ++k) {
    Fixed cross = satAdd(fixedMulChecked(dy, satSub(q[k].x, q[0].x), &overflow),
                         fixedMulChecked(dx, satSub(q[k].y, q[0].y), &overflow));
    flat = !overflow && absFixed(cross) <= limit;
  }
  return flat;
}

}  // namespace

// Depth first, first half before second: each piece that is flat enough,
// or 16 halvings deep, becomes an edge. The pieces waiting are kept on a
// stack (at most one per depth).
void EdgeBuilder::subdivide(const FixedPoint* q, int depth) {
  // Within (-2^29, 2^29): v + 2^29 - 1 in [0, 2^30 - 1), taken modulo 2^32.
  constexpr uint32_t kSmall = uint32_t{1} << 29;
  auto inRange = [](Fixed v) -> uint32_t { return static_cast<uint32_t>(v) + (kSmall - 1) < 2 * kSmall - 1; };
  uint32_t allInRange = 1;
  for (int i = 0; i < 4; ++i) allInRange &= inRange(q[i].x) & inRange(q[i].y);
  const bool small = tolerance_ >= 0 && tolerance_ <= 0x10000 && allInRange != 0;
  struct Piece {
    FixedPoint q[4];
    int32_t depth;
  };
  Piece stack[17];
  stack[0] = Piece{{q[0], q[1], q[2], q[3]}, depth};
  int top = 0;
  // Each piece starts where the one before ended, so the first edge filed
  // starts at q[0] (pieces before it have no length): the bounds take q[0]
  // then, and every later start was an edge's end.
  bool started = false;
  while (top >= 0) {
    Piece& piece = stack[top];
    if (piece.depth >= 16 ||
        (small ? flatEnoughSmall(piece.q, tolerance_) : flatEnough(piece.q, tolerance_))) {
      if (!samePoint(piece.q[0], piece.q[3])) {
        if (!started) {
          bounds_.x0 = std::min(bounds_.x0, q[0].x);
          bounds_.y0 = std::min(bounds_.y0, q[0].y);
          bounds_.x1 = std::max(bounds_.x1, q[0].x);
          bounds_.y1 = std::max(bounds_.y1, q[0].y);
          started = true;
        }
        fileEdge(piece.q[0], piece.q[3]);
      }
      --top;
      continue;
    }
    // The second half takes the piece's place and the first goes on top;
    // halves stay within the piece's box, so within the small range. The
    // halves are written where they wait (the same midpoints as splitCubic).
    Piece& first = stack[++top];
    splitCubicInPlace(piece.q, first.q);
    first.depth = piece.depth = piece.depth + 1;
  }
}

namespace {

struct BuilderSink {
  EdgeBuilder* builder;
  void moveTo(const FixedPoint& p) { builder->moveTo(p); }
  void lineTo(const FixedPoint& p) { builder->lineTo(p); }
  void curveTo(const FixedPoint& a, const FixedPoint& b, const FixedPoint& c) {
    builder->curveTo(a, b, c);
  }
  void close() { builder->closeContour(); }
  bool open() const { return builder->contourOpen(); }
};

}  // namespace

void EdgeBuilder::addPath(ArenaPathPointList::Iterator begin, ArenaPathPointList::Iterator end) {
  BuilderSink sink{this};
  walkPath(begin, end, sink);
  widenDegenerateBounds();
}

void EdgeBuilder::widenDegenerateBounds() {
  if (bounds_.x0 > bounds_.x1 || bounds_.y0 > bounds_.y1) return;
  if (fixedFloor(bounds_.x0) == fixedCeil(bounds_.x1)) {
    bounds_.x0 = satSub(bounds_.x0, 4);
    bounds_.x1 = satAdd(bounds_.x1, 4);
  }
  if (fixedFloor(bounds_.y0) == fixedCeil(bounds_.y1)) {
    bounds_.y0 = satSub(bounds_.y0, 4);
    bounds_.y1 = satAdd(bounds_.y1, 4);
  }
}

}  // namespace raster
}  // namespace lumora
