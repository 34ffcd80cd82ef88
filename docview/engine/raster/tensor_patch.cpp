/*
 * Paints a colour patch given by a 4 by 4 grid of control points, cutting it recursively until
 * pieces are flat enough to fill as two triangles. Grid point 4i + j lies in row i and column j; u
 * runs along the columns, v along the rows. classifyPiece notes on a piece how it meets the clip
 * and which curves are flat, and subdivide reads those notes to cut or paint, so classification
 * must come first. The pieces of a patch share one PatchTolerances, whose folded flag ends a pass
 * and makes paintTensorPatch start over with a parameter test.
 */
#include "engine/raster/tensor_patch.h"

#include <cstring>

#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace shading {

namespace {

int64_t absolute(int64_t v) { return v < 0 ? -v : v; }

// The lower bound is -INT32_MAX rather than INT32_MIN, so a saturated value can be negated without
// overflow.
Fixed saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < -INT32_MAX) return -INT32_MAX;
  return static_cast<Fixed>(v);
}

// The difference of two Fixed values can need 33 bits. Clamping keeps its sign, which turn depends
// on, where wrapping would flip it.
Fixed minus(Fixed a, Fixed b) { return saturate(static_cast<int64_t>(a) - b); }

// Mean of two values that never wraps.
Fixed average(Fixed a, Fixed b) { return (a >> 1) + (b >> 1) + (a & b & 1); }

int sign(Fixed v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Sign of (p[a] - p[o]) x (p[b] - p[o]).
int turn(const TensorPatch& p, int o, int a, int b) {
  return sign(fixedCross(minus(p.x[a], p.x[o]), minus(p.y[a], p.y[o]), minus(p.x[b], p.x[o]),
                         minus(p.y[b], p.y[o])));
}

// Cuts the cubic v[0], v[s], v[2s], v[3s] at its middle into first and
// second (same stride).
void cutCurve(const Fixed* v, int s, Fixed* first, Fixed* second) {
  // Repeated midpoints (de Casteljau). Both halves receive the same mid and the outer ends are
  // copied unchanged, so neighbouring pieces share exact corners. For 0, 0, 8, 8 the halves are 0,
  // 0, 2, 4 and 4, 6, 8, 8.
  const Fixed m01 = average(v[0], v[s]);
  const Fixed m12 = average(v[s], v[2 * s]);
  const Fixed m23 = average(v[2 * s], v[3 * s]);
  const Fixed m012 = average(m01, m12);
  const Fixed m123 = average(m12, m23);
  const Fixed mid = average(m012, m123);
  first[0] = v[0];
  first[s] = m01;
  first[2 * s] = m012;
  first[3 * s] = mid;
  second[0] = mid;
  second[s] = m123;
  second[2 * s] = m23;
  second[3 * s] = v[3 * s];
}


}  // namespace

// Colours c0, c1, c2, c3 belong to (u, v) = (0, 0), (0, 1), (1, 1), (1, 0), with u and v from 0 to
// kFixedOne. At a corner one weight is exactly 1 and the others 0, so the corner colour comes back
// without rounding.
Fixed bilinearColor(Fixed c0, Fixed c1, Fixed c2, Fixed c3, Fixed u, Fixed v) {
  const int64_t iu = kFixedOne - static_cast<int64_t>(u);
  const int64_t iv = kFixedOne - static_cast<int64_t>(v);
  const int64_t near = ((iu * c0) >> 16) + ((static_cast<int64_t>(u) * c3) >> 16);
  const int64_t far = ((iu * c1) >> 16) + ((static_cast<int64_t>(u) * c2) >> 16);
  return saturate(((iv * near) >> 16) + ((static_cast<int64_t>(v) * far) >> 16));
}

// ---- pieces ------------------------------------------------------------------

IntRect TensorPatch::deviceBox() const {
  // A Bezier surface stays within the hull of its control points, so their extremes bound the
  // piece without evaluating it.
  Fixed minX = x[0], maxX = x[0], minY = y[0], maxY = y[0];
  for (int i = 1; i < 16; ++i) {
    if (x[i] < minX) minX = x[i];
    if (x[i] > maxX) maxX = x[i];
    if (y[i] < minY) minY = y[i];
    if (y[i] > maxY) maxY = y[i];
  }
  // Rounds up to a whole pixel and adds a margin of two; values whose rounding would overflow 32
  // bits get 0x8001 directly. A span from 1.5 to 3.25 pixels becomes -1 to 6.
  auto ceiling = [](Fixed v) { return v >= 0x7FFF0001 ? 0x8001 : ((v + 0xFFFF) >> 16) + 2; };
  return IntRect{(minX >> 16) - 2, (minY >> 16) - 2, ceiling(maxX), ceiling(maxY)};
}

// Adds to flag what can be shown of the cubic px[0], px[s], px[2s], px[3s], stopping once the
// requested bits are set. Bits are only added here, so results found under other tolerances must
// be cleared by the caller. A curve is flat when it is tiny, or when it is both straight and
// evenly spaced.
void TensorPatch::testCurveFlatness(uint8_t* flag, uint8_t requested, const Fixed* px, const Fixed* py, int s,
                                    bool boundary) const {
  if ((*flag & requested) == requested) return;
  const PatchTolerances& t = *tolerances;
  const Fixed tiny = boundary ? t.tinyBoundary : t.tinyInterior;
  const Fixed chord = boundary ? t.chordBoundary : t.chordInterior;
  const Fixed spacing = boundary ? t.spacingBoundary : t.spacingInterior;
  if ((*flag & kTiny) == 0) {
    Fixed lx = px[0], hx = px[0], ly = py[0], hy = py[0];
    for (int i = 1; i < 4; ++i) {
      const Fixed vx = px[i * s], vy = py[i * s];
      if (vx < lx) lx = vx;
      if (vx > hx) hx = vx;
      if (vy < ly) ly = vy;
      if (vy > hy) hy = vy;
    }
    const int64_t ex = static_cast<int64_t>(hx) - lx;
    const int64_t ey = static_cast<int64_t>(hy) - ly;
    if ((ex > ey ? ex : ey) <= tiny) {
      *flag |= kTiny | kFlat;
      if ((*flag & requested) == requested) return;
    }
  }
  const int64_t x0 = px[0], y0 = py[0], x1 = px[s], y1 = py[s], x2 = px[2 * s], y2 = py[2 * s];
  const int64_t x3 = px[3 * s], y3 = py[3 * s];
  if ((*flag & kStraight) == 0) {
    const Fixed dx = saturate(x3 - x0), dy = saturate(y3 - y0);
    const Fixed length = FixedHypot(dx, dy);
    bool straight;
    // A chord this short gives no dependable direction to measure from, so the inner points are
    // compared with the start point instead.
    if (length < chord) {
      straight = absolute(x1 - x0) + absolute(y1 - y0) <= chord && absolute(x2 - x0) + absolute(y2 - y0) <= chord;
    } else {
      // With the chord as a unit vector, the cross product is the distance of an inner point from
      // the chord's line. For a chord from (0, 0) to (4, 0) and an inner point (1, 0.25) it is
      // 0.25.
      const int64_t ux = FixedDiv(dx, length), uy = FixedDiv(dy, length);
      const int64_t d1 = absolute((((x1 - x0) * uy) >> 16) - (((y1 - y0) * ux) >> 16));
      const int64_t d2 = absolute((((x2 - x0) * uy) >> 16) - (((y2 - y0) * ux) >> 16));
      straight = (d1 > d2 ? d1 : d2) <= chord;
    }
    if (!straight) return;
    *flag |= kStraight;
    if ((*flag & requested) == requested) return;
  } else if ((*flag & kEvenlySpaced) != 0) {
    // Only the tiny test was still open, and it has just failed.
    return;
  }
  // Inner points at the thirds of the chord make the cubic move at constant speed, so colours
  // spread linearly along the edge match the parameter. Ends 0 and 6 call for 2 and 4. A straight
  // but uneven curve is not flat and is cut further.
  const int64_t ax = (2 * x0 + x3) / 3, ay = (2 * y0 + y3) / 3;
  const int64_t bx = (x0 + 2 * x3) / 3, by = (y0 + 2 * y3) / 3;
  if (absolute(x1 - ax) + absolute(y1 - ay) <= spacing && absolute(x2 - bx) + absolute(y2 - by) <= spacing) {
    *flag |= kEvenlySpaced | kFlat;
  }
}

// Crosses the step along v (to point 1) with the step along u (to point 4). The result is 0 when
// either step has no length or both are parallel.
int TensorPatch::firstCornerOrientation() const { return turn(*this, 0, 1, 4); }
// The v step points backwards at this corner, so the u step comes first; that keeps the sign equal
// to the one at point 0 on an unfolded piece.
int TensorPatch::secondCornerOrientation() const { return turn(*this, 3, 7, 2); }
int TensorPatch::startCornerOrientation() const { return turn(*this, 15, 14, 3); }
int TensorPatch::endCornerOrientation() const { return turn(*this, 12, 8, 13); }

// Moves a corner to where the lines a0-a1 and b0-b1 meet. A shared end point is taken exactly,
// without computing an intersection. If the lines give no intersection the corner stays as it is.
void TensorPatch::snapCorner(Fixed* cx, Fixed* cy, const FixedPoint& a0, const FixedPoint& a1,
                             const FixedPoint& b0, const FixedPoint& b1) const {
  auto same = [](const FixedPoint& p, const FixedPoint& q) { return p.x == q.x && p.y == q.y; };
  FixedPoint candidate;
  if (same(a0, b0) || same(a0, b1)) {
    candidate = a0;
  } else if (same(a1, b0) || same(a1, b1)) {
    candidate = a1;
  } else if (!intersectLines(&candidate.x, &candidate.y, a0, a1, b0, b1, false)) {
    return;
  }
  const Fixed chord = tolerances->chordBoundary > tolerances->chordInterior ? tolerances->chordBoundary
                                                                              : tolerances->chordInterior;
  const int64_t distance = absolute(static_cast<int64_t>(candidate.x) - *cx) +
                           absolute(static_cast<int64_t>(candidate.y) - *cy);
  // Nearly parallel lines can meet far away; a candidate beyond four chord tolerances is ignored.
  if (distance <= 4 * static_cast<int64_t>(chord)) {
    *cx = candidate.x;
    *cy = candidate.y;
  }
}

namespace {

TensorPatch* childOf(MemoryContext* arena, const TensorPatch& parent) {
  TensorPatch* c = static_cast<TensorPatch*>(arena->allocate(sizeof(TensorPatch)));
  std::memcpy(c, &parent, sizeof(TensorPatch));
  c->parent = &parent;
  // A half lies within its parent's control hull, so being culled or inside the clip carries over.
  // kLastSplitU is dropped here and set again only by splitU.
  c->flags = parent.flags & (TensorPatch::kCulled | TensorPatch::kInside);
  // The mixed colour difference is proportional to the u range times the v range, so halving
  // either one halves it.
  c->twist = parent.twist / 2;
  return c;
}

}  // namespace

bool TensorPatch::columnsFlat() const {
  // Inner curves may be untested while an outer one is not flat; their missing bits give the same
  // answer, not flat.
  return (curves[kColumn] & curves[kColumn + 1] & curves[kColumn + 2] & curves[kColumn + 3] & kFlat) != 0;
}

bool TensorPatch::rowsFlat() const {
  return (curves[kRow] & curves[kRow + 1] & curves[kRow + 2] & curves[kRow + 3] & kFlat) != 0;
}

void TensorPatch::splitU(MemoryContext* arena, TensorPatch** first, TensorPatch** second) const {
  TensorPatch* a = childOf(arena, *this);
  TensorPatch* b = childOf(arena, *this);
  for (int j = 0; j < 4; ++j) {
    cutCurve(x + j, 4, a->x + j, b->x + j);
    cutCurve(y + j, 4, a->y + j, b->y + j);
  }
  const Fixed mid = uStart + (uEnd - uStart) / 2;
  a->uEnd = mid;
  b->uStart = mid;
  a->flags |= kLastSplitU;
  b->flags |= kLastSplitU;
  const uint8_t all = curves[kRow] & curves[kRow + 1] & curves[kRow + 2] & curves[kRow + 3];
  // The first half keeps row 0 and the second keeps row 3 unchanged, with their flags. The other
  // rows are blends of all four, so they inherit a flag only if every row had it; otherwise
  // classifyPiece tests them. Column flags come over with the copy, since half of a flat curve is
  // flat.
  for (int i = 0; i < 4; ++i) {
    a->curves[kRow + i] = i == 0 ? curves[kRow] : all;
    b->curves[kRow + i] = i == 3 ? curves[kRow + 3] : all;
  }
  *first = a;
  *second = b;
}

void TensorPatch::splitV(MemoryContext* arena, TensorPatch** first, TensorPatch** second) const {
  TensorPatch* a = childOf(arena, *this);
  TensorPatch* b = childOf(arena, *this);
  for (int i = 0; i < 4; ++i) {
    cutCurve(x + 4 * i, 1, a->x + 4 * i, b->x + 4 * i);
    cutCurve(y + 4 * i, 1, a->y + 4 * i, b->y + 4 * i);
  }
  const Fixed mid = vStart + (vEnd - vStart) / 2;
  a->vEnd = mid;
  b->vStart = mid;
  // Mirrors splitU with rows and columns exchanged: here the rows are cut and the columns blended.
  const uint8_t all = curves[kColumn] & curves[kColumn + 1] & curves[kColumn + 2] & curves[kColumn + 3];
  for (int j = 0; j < 4; ++j) {
    a->curves[kColumn + j] = j == 0 ? curves[kColumn] : all;
    b->curves[kColumn + j] = j == 3 ? curves[kColumn + 3] : all;
  }
  *first = a;
  *second = b;
}

// ---- painting ----------------------------------------------------------------

void PatchRasterizer::classifyPiece(TensorPatch* p, uint8_t requested) const {
  if ((p->flags & TensorPatch::kCulled) != 0) return;
  if ((p->flags & TensorPatch::kInside) == 0) {
    const IntRect box = p->deviceBox();
    const IntRect& clip = *p->tolerances->clip;
    if (box.isEmpty() || (box.x0 >= clip.x0 && box.y0 >= clip.y0 && box.x1 <= clip.x1 && box.y1 <= clip.y1)) {
      p->flags |= TensorPatch::kInside;
    } else if (!IntRect::intersects(box, clip)) {
      p->flags |= TensorPatch::kCulled;
      return;
    }
  }
  const int c = TensorPatch::kColumn;
  const int r = TensorPatch::kRow;
  // Curves on the rim of the whole patch, where u or v is 0 or kFixedOne, use the boundary
  // tolerances.
  p->testCurveFlatness(&p->curves[c], requested, p->x, p->y, 4, p->vStart == 0);
  p->testCurveFlatness(&p->curves[c + 3], requested, p->x + 3, p->y + 3, 4, p->vEnd == kFixedOne);
  // One outer curve that is not flat already forces a cut, so the inner curves are tested only
  // when both outer ones pass.
  if ((p->curves[c] & p->curves[c + 3] & TensorPatch::kFlat) != 0) {
    p->testCurveFlatness(&p->curves[c + 1], requested, p->x + 1, p->y + 1, 4, false);
    p->testCurveFlatness(&p->curves[c + 2], requested, p->x + 2, p->y + 2, 4, false);
  }
  p->testCurveFlatness(&p->curves[r], requested, p->x, p->y, 1, p->uStart == 0);
  p->testCurveFlatness(&p->curves[r + 3], requested, p->x + 12, p->y + 12, 1, p->uEnd == kFixedOne);
  if ((p->curves[r] & p->curves[r + 3] & TensorPatch::kFlat) != 0) {
    p->testCurveFlatness(&p->curves[r + 1], requested, p->x + 4, p->y + 4, 1, false);
    p->testCurveFlatness(&p->curves[r + 2], requested, p->x + 8, p->y + 8, 1, false);
  }
}

void PatchRasterizer::paintTensorPatch(const TensorPatchRecord& record, int32_t n, const Fixed* ranges,
                                       uint32_t rangeCount) {
  canvas_->endParameterTest();
  ArenaMark scope(*canvas_->arena);
  PatchTolerances tolerances;
  tolerances.clip = &canvas_->clip;
  TensorPatch* piece = static_cast<TensorPatch*>(canvas_->arena->allocate(sizeof(TensorPatch)));
  // Zeroing sets uStart, vStart, all flags and the parent link; the null parent ends the upward
  // walk in paintFlat.
  std::memset(piece, 0, sizeof(TensorPatch));
  std::memcpy(piece->x, record.x, sizeof piece->x);
  std::memcpy(piece->y, record.y, sizeof piece->y);
  piece->record = &record;
  piece->tolerances = &tolerances;
  piece->uEnd = kFixedOne;
  piece->vEnd = kFixedOne;
  int64_t twist = 0;
  for (int32_t k = 0; k < n; ++k) {
    const Fixed* c0 = record.color[0];
    const Fixed* c1 = record.color[1];
    const Fixed* c2 = record.color[2];
    const Fixed* c3 = record.color[3];
    // Measures how far the colour is from linear in u and v. With c0 = c2 = 65536 and c1 = c3 = 0,
    // t is 65536; the bilinear centre is 32768, while the mean of c0 and c2 is 65536, an error of
    // t / 2. The largest component counts, relative to its range when one is given.
    int64_t t = absolute(static_cast<int64_t>(c0[k]) + c2[k] - c1[k] - c3[k]) / 2;
    if (ranges != nullptr && static_cast<uint32_t>(2 * k + 1) < rangeCount) {
      t = FixedDiv(saturate(t), minus(ranges[2 * k + 1], ranges[2 * k]));
    }
    if (t > twist) twist = t;
  }
  piece->twist = saturate(twist);
  // The tolerances apply to transformed coordinates, so this must precede the first
  // classification.
  for (int i = 0; i < 16; ++i) Matrix::transformInPlace(canvas_->matrix, &piece->x[i], &piece->y[i]);
  classifyPiece(piece, TensorPatch::kFlat);
  const int o = piece->firstCornerOrientation();
  if (piece->secondCornerOrientation() != o || piece->startCornerOrientation() != o ||
      piece->endCornerOrientation() != o) {
    tolerances.folded = 1;
  }
  tolerances.orientation = o;
  if (tolerances.folded == 0) subdivide(&tolerances, piece, n, 0);
  if (tolerances.folded != 0 && (piece->flags & TensorPatch::kCulled) == 0) {
    IntRect box;
    IntRect::intersect(&box, piece->deviceBox(), canvas_->clip);
    canvas_->beginParameterTest(box);
    tolerances.tinyInterior = tolerances.tinyBoundary;
    tolerances.chordInterior = tolerances.chordBoundary;
    tolerances.ignoreOrientation = 1;
    // subdivide returns at once while this is set, so it has to be cleared before the second pass.
    tolerances.folded = 0;
    // These flags were earned under the earlier tolerances and would otherwise skip the new tests.
    std::memset(piece->curves, 0, sizeof piece->curves);
    classifyPiece(piece, TensorPatch::kFlat);
    subdivide(&tolerances, piece, n, 0);
    canvas_->endParameterTest();
  }
}

void PatchRasterizer::subdivide(PatchTolerances* t, TensorPatch* p, int32_t n, int depth) {
  if (t->folded != 0 || (p->flags & TensorPatch::kCulled) != 0) return;
  ArenaMark scope(*canvas_->arena);
  const int m = p->firstCornerOrientation();
  // A piece that turns the other way from the whole patch shows a fold. Setting the shared flag
  // makes the calls still on the stack return without painting more.
  if (t->ignoreOrientation == 0 && m != t->orientation) {
    t->folded = 1;
    return;
  }
  const bool afterU = (p->flags & TensorPatch::kLastSplitU) != 0;
  int split = 0;  // 1: u, 2: v
  // Tries the direction not cut last first, so pieces with curves bent both ways are cut
  // alternately instead of into slivers.
  if (afterU) {
    split = !p->rowsFlat() ? 2 : !p->columnsFlat() ? 1 : 0;
  } else {
    split = !p->columnsFlat() ? 1 : !p->rowsFlat() ? 2 : 0;
  }
  if (split == 0) {
    // Flat flags inherited from the parent end the test before size is looked at, so tininess has
    // to be asked for explicitly.
    classifyPiece(p, TensorPatch::kTiny);
    const uint8_t* c = p->curves;
    const int tinyCount = ((c[TensorPatch::kColumn] & TensorPatch::kTiny) != 0) +
                          ((c[TensorPatch::kColumn + 3] & TensorPatch::kTiny) != 0) +
                          ((c[TensorPatch::kRow] & TensorPatch::kTiny) != 0) +
                          ((c[TensorPatch::kRow + 3] & TensorPatch::kTiny) != 0);
    // With all four outer curves tiny, neither colour twist nor orientation justifies another cut.
    if (tinyCount != 4) {
      bool more = p->twist > t->colorTolerance;
      // The remaining corners are compared only when no outer curve is tiny, because steps that
      // short can give a sign that is mere rounding.
      if (!more && tinyCount == 0) {
        more = p->secondCornerOrientation() != m || p->startCornerOrientation() != m ||
               p->endCornerOrientation() != m;
      }
      if (more) split = afterU ? 2 : 1;
    }
  }
  // At kMaxDepth the piece is painted as it stands, even if it is not flat.
  if (split != 0 && depth < kMaxDepth) {
    TensorPatch* first;
    TensorPatch* second;
    if (split == 1) {
      p->splitU(canvas_->arena, &first, &second);
    } else {
      p->splitV(canvas_->arena, &first, &second);
    }
    classifyPiece(first, TensorPatch::kFlat);
    subdivide(t, first, n, depth + 1);
    classifyPiece(second, TensorPatch::kFlat);
    subdivide(t, second, n, depth + 1);
    return;
  }
  paintFlat(p, n);
}

void PatchRasterizer::paintFlat(TensorPatch* p, int32_t n) {
  if (p->tolerances->folded != 0) return;
  const TensorPatchRecord& r = *p->record;
  // Corners go round the piece in the order of the record's colours: grid points 0, 3, 15, 12.
  const Fixed us[4] = {p->uStart, p->uStart, p->uEnd, p->uEnd};
  const Fixed vs[4] = {p->vStart, p->vEnd, p->vEnd, p->vStart};
  for (int corner = 0; corner < 4; ++corner) {
    for (int32_t k = 0; k < n; ++k) {
      corners_[corner][k] =
          bilinearColor(r.color[0][k], r.color[1][k], r.color[2][k], r.color[3][k], us[corner], vs[corner]);
    }
  }
  // Ancestors whose outer curves are flat and contain this piece's.
  const TensorPatch* a = p;
  const TensorPatch* e = p;
  const TensorPatch* g = p;
  const TensorPatch* h = p;
  // Later matches overwrite earlier ones, so each edge ends with its largest flat ancestor. An
  // equal vStart, for example, means the ancestor's column 0 contains this piece's.
  for (const TensorPatch* q = p->parent; q != nullptr; q = q->parent) {
    if (q->vStart == p->vStart && (q->curves[TensorPatch::kColumn] & TensorPatch::kFlat) != 0) a = q;
    if (q->vEnd == p->vEnd && (q->curves[TensorPatch::kColumn + 3] & TensorPatch::kFlat) != 0) e = q;
    if (q->uStart == p->uStart && (q->curves[TensorPatch::kRow] & TensorPatch::kFlat) != 0) g = q;
    if (q->uEnd == p->uEnd && (q->curves[TensorPatch::kRow + 3] & TensorPatch::kFlat) != 0) h = q;
  }
  auto point = [](const TensorPatch* q, int i) { return FixedPoint{q->x[i], q->y[i]}; };
  Fixed kx[4] = {p->x[0], p->x[3], p->x[15], p->x[12]};
  Fixed ky[4] = {p->y[0], p->y[3], p->y[15], p->y[12]};
  // Snapping to the ancestors' straight edges closes cracks against a neighbour painted as a
  // larger piece along the same edge. When both edges come from one ancestor, its corner already
  // is this piece's corner, as cutting copies end points exactly.
  if (a != g) p->snapCorner(&kx[0], &ky[0], point(a, 0), point(a, 12), point(g, 0), point(g, 3));
  if (e != g) p->snapCorner(&kx[1], &ky[1], point(e, 3), point(e, 15), point(g, 0), point(g, 3));
  if (e != h) p->snapCorner(&kx[2], &ky[2], point(e, 3), point(e, 15), point(h, 12), point(h, 15));
  if (a != h) p->snapCorner(&kx[3], &ky[3], point(a, 0), point(a, 12), point(h, 12), point(h, 15));
  TriangleCorner k[4];
  for (int corner = 0; corner < 4; ++corner) k[corner] = TriangleCorner{kx[corner], ky[corner], vs[corner], corners_[corner]};
  canvas_->fillTriangle(k[0], k[1], k[2], n, false);
  canvas_->fillTriangle(k[2], k[3], k[0], n, false);
  ++piecesPainted;
}

}  // namespace shading
}  // namespace lumora
