/*
 * Plain 16.16 geometry built on the multiply, divide and root routines of fixed.h: matrices,
 * rectangles, vectors, oriented boxes and cubic curves. Nothing here throws or keeps state between
 * calls; trouble is reported by a return of 0, a sticky flag or a saturated value. Unchecked paths
 * wrap modulo 2^32, so callers needing certainty use the checked variants or test the range
 * beforehand. Inversion and scale measurement first bring the four linear terms into a comfortable
 * range through computeMatrixScale and undo that factor at the end. Curve code shares one
 * polynomial form, evaluated directly, stepped by differences or re-expanded over a sub-interval.
 */
#include "engine/runtime/geometry.h"

#include <initializer_list>

namespace lumora {

namespace {

// Wrapping 32-bit operations (plain engine arithmetic wraps by definition).
inline Fixed wadd(Fixed a, Fixed b) {
  // Signed overflow is undefined in C++, so the wrapping helpers compute in uint32_t, where
  // arithmetic is modulo 2^32.
  return static_cast<Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline Fixed wsub(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline Fixed wneg(Fixed a) { return static_cast<Fixed>(0u - static_cast<uint32_t>(a)); }
inline Fixed wmuli(Fixed a, int32_t k) {
  return static_cast<Fixed>(static_cast<uint32_t>(a) * static_cast<uint32_t>(k));
}
inline Fixed wshl(Fixed a, int n) { return static_cast<Fixed>(static_cast<uint32_t>(a) << n); }
// Unsigned because the magnitude of INT32_MIN, 0x80000000, does not fit in a Fixed; absSat clamps
// that one value to kFixedMax.
inline uint32_t mag(Fixed v) {
  return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}
inline Fixed absSat(Fixed v) {
  uint32_t m = mag(v);
  return m > 0x7FFFFFFFu ? kFixedMax : static_cast<Fixed>(m);
}

// Sum that raises *flag on signed overflow; stores the wrapped value.
inline Fixed checkedSum(Fixed a, Fixed b, int* flag) {
  Fixed s = wadd(a, b);
  // Only operands of equal sign can overflow, and then the wrapped sum has the opposite sign:
  // 0x7FFFFFFF + 1 becomes negative and raises the flag.
  if ((a >= 0 && b >= 0 && s < 0) || (a < 0 && b < 0 && s >= 0)) *flag = 1;
  return s;
}

inline Fixed saturatingAdd(Fixed a, Fixed b) {
  int64_t s = static_cast<int64_t>(a) + b;
  if (s > kFixedMax) return kFixedMax;
  if (s < kFixedMin) return kFixedMin;
  return static_cast<Fixed>(s);
}

}  // namespace

// ---- matrices ----

void Matrix::concat(Matrix* r, const Matrix& m1, const Matrix& m2) {
  // Points are row vectors, so the result applies m1 first and m2 second. Fields are stored while
  // m1 and m2 are still being read, so r must be a different object from both.
  r->a = wadd(fixedMul(m1.a, m2.a), fixedMul(m1.b, m2.c));
  r->b = wadd(fixedMul(m1.a, m2.b), fixedMul(m1.b, m2.d));
  r->c = wadd(fixedMul(m1.c, m2.a), fixedMul(m1.d, m2.c));
  r->d = wadd(fixedMul(m1.c, m2.b), fixedMul(m1.d, m2.d));
  r->e = wadd(wadd(fixedMul(m1.e, m2.a), fixedMul(m1.f, m2.c)), m2.e);
  r->f = wadd(wadd(fixedMul(m1.e, m2.b), fixedMul(m1.f, m2.d)), m2.f);
}

// Same product as concat, but products saturate and overflowing sums wrap, each raising *flag. The
// flag is never cleared here, so the caller zeroes it first and can test it once after several
// calls. r is filled in either case and must not alias an input.
void Matrix::concatChecked(Matrix* r, const Matrix& m1, const Matrix& m2, int* flag) {
  auto mul = [flag](Fixed x, Fixed y) { return FixedMulWithOverflowCheck(x, y, flag); };
  r->a = checkedSum(mul(m1.a, m2.a), mul(m1.b, m2.c), flag);
  r->b = checkedSum(mul(m1.a, m2.b), mul(m1.b, m2.d), flag);
  r->c = checkedSum(mul(m1.c, m2.a), mul(m1.d, m2.c), flag);
  r->d = checkedSum(mul(m1.c, m2.b), mul(m1.d, m2.d), flag);
  r->e = checkedSum(checkedSum(mul(m1.e, m2.a), mul(m1.f, m2.c), flag), m2.e, flag);
  r->f = checkedSum(checkedSum(mul(m1.e, m2.b), mul(m1.f, m2.d), flag), m2.f, flag);
}

// 90 maps (x, y) to (-y, x). Every value other than 0, 90 and 180 gets the 270-degree matrix, so
// callers must reduce the angle beforehand; 360 would not give identity.
void Matrix::rotation(Matrix* r, int degrees) {
  switch (degrees) {
    case 0:
      *r = Matrix{kFixedOne, 0, 0, kFixedOne, 0, 0};
      break;
    case 90:
      *r = Matrix{0, kFixedOne, -kFixedOne, 0, 0, 0};
      break;
    case 180:
      *r = Matrix{-kFixedOne, 0, 0, -kFixedOne, 0, 0};
      break;
    default:
      *r = Matrix{0, -kFixedOne, kFixedOne, 0, 0, 0};
      break;
  }
}

void Matrix::transformPoint(FixedPoint* r, const Matrix& m, const FixedPoint& p) {
  // Both coordinates are finished before r is written, so r may be p itself; transformInPlace
  // depends on this.
  Fixed x = wadd(wadd(fixedMul(m.a, p.x), fixedMul(m.c, p.y)), m.e);
  Fixed y = wadd(wadd(fixedMul(m.b, p.x), fixedMul(m.d, p.y)), m.f);
  r->x = x;
  r->y = y;
}

void Matrix::transformInPlace(const Matrix& m, Fixed* x, Fixed* y) {
  FixedPoint p{*x, *y};
  transformPoint(&p, m, p);
  *x = p.x;
  *y = p.y;
}

void Matrix::transformPointFast(FixedPoint* r, const Matrix& m, const FixedPoint& p) {
  Fixed x = m.e;
  Fixed y = m.f;
  // The shortcuts of fixedMulFast yield the same bits as fixedMul, so this matches transformPoint
  // exactly. Without cross terms each axis depends on its own coordinate alone, saving two
  // products.
  if (m.b != 0 || m.c != 0) {
    x = wadd(x, wadd(fixedMulFast(&m.a, &p.x), fixedMulFast(&m.c, &p.y)));
    y = wadd(y, wadd(fixedMulFast(&m.b, &p.x), fixedMulFast(&m.d, &p.y)));
  } else {
    if (p.x != 0) x = wadd(x, fixedMulFast(&m.a, &p.x));
    if (p.y != 0) y = wadd(y, fixedMulFast(&m.d, &p.y));
  }
  r->x = x;
  r->y = y;
}

void Matrix::transformPoints(const Matrix& m, const FixedPoint* src, FixedPoint* dst,
                             int count) {
  for (int i = 0; i < count; ++i) transformPoint(&dst[i], m, src[i]);
}

Fixed checkedDeterminant(Fixed a, Fixed b, Fixed c, Fixed d) {
  int flag = 0;
  Fixed ad = FixedMulWithOverflowCheck(a, d, &flag);
  Fixed cb = FixedMulWithOverflowCheck(c, b, &flag);
  // Each product already fits 32 bits, but their difference may not, so it is taken in 64 bits.
  // kFixedMax doubles as the overflow result.
  int64_t det = static_cast<int64_t>(ad) - cb;
  if (flag != 0 || det > kFixedMax || det < INT32_MIN) return kFixedMax;
  return static_cast<Fixed>(det);
}

int Matrix::isSafelyInvertible(Fixed a, Fixed b, Fixed c, Fixed d) {
  Fixed det = absSat(checkedDeterminant(a, b, c, d));
  if (det >= kFixedOne) return 1;
  // For a determinant below 1.0, dividing a term by it fits 16.16 only while the term stays under
  // about 32768 times the determinant. With det 0.5 the limit is 0x3FFFFFFF, just under 16384.0. A
  // zero determinant gives limit 0, which no term can be below, so the answer is 0.
  Fixed limit = fixedMul(kFixedMax, det);
  return absSat(a) < limit && absSat(b) < limit && absSat(c) < limit && absSat(d) < limit;
}

// Multiplies the four terms by a power of two s and stores 1/s in *inverseScale. Returns 1 if the
// terms changed; on 0 they are untouched and *inverseScale is 1.0, so callers may apply it without
// looking at the result.
int computeMatrixScale(Fixed* a, Fixed* b, Fixed* c, Fixed* d, Fixed* inverseScale,
                       bool useProducts) {
  *inverseScale = kFixedOne;
  uint32_t m = mag(*a);
  for (Fixed v : {*b, *c, *d}) m = mag(v) > m ? mag(v) : m;
  if (m == 0) return 0;  // an all-zero matrix cannot be brought into range
  Fixed s = kFixedOne;
  if (useProducts) {
    // Integer parts are at most 32768, so each product fits in 32 bits. Products shrink with the
    // square of the scale, hence p / 4 for each s / 2: a = d = 200.0 gives 40000, then 10000 with
    // s = 0.5.
    uint32_t p1 = (mag(*a) >> 16) * (mag(*d) >> 16);
    uint32_t p2 = (mag(*b) >> 16) * (mag(*c) >> 16);
    uint32_t p = p1 > p2 ? p1 : p2;
    while (p > 16000 && s > 1) {
      p /= 4;
      s /= 2;
    }
  } else {
    // Without products, the largest term itself is brought below 8.0 so that sums of squares stay
    // in range.
    while (m > 0x7FFFFu && s > 1) {
      s /= 2;
      m /= 2;
    }
  }
  // Doubling stops at 2^30 so the scale stays representable.
  while (m <= 0xFFFFu && s < 0x40000000) {
    s *= 2;
    m *= 2;
  }
  if (s == kFixedOne) return 0;
  *a = fixedMul(*a, s);
  *b = fixedMul(*b, s);
  *c = fixedMul(*c, s);
  *d = fixedMul(*d, s);
  *inverseScale = FixedDiv(kFixedOne, s);
  return 1;
}

Fixed scaleTermsByInverse(Fixed* a, Fixed* b, Fixed* c, Fixed* d, Fixed s) {
  // s is a power of two when it comes from computeMatrixScale, so the reciprocal is exact.
  Fixed r = FixedDiv(kFixedOne, s);
  *a = fixedMul(*a, r);
  *b = fixedMul(*b, r);
  *c = fixedMul(*c, r);
  *d = fixedMul(*d, r);
  return r;
}

// Inverts a scaled copy by the adjugate formula and then removes the scale. Returns 0 and leaves
// *result untouched when a check fails; *result is written last, so it may be m itself.
int Matrix::invert(Matrix* result, const Matrix& m) {
  // Linear terms of at most 3/65536 are treated as a zero matrix, as they hold too few bits for a
  // meaningful inverse.
  if (mag(m.a) <= 3 && mag(m.b) <= 3 && mag(m.c) <= 3 && mag(m.d) <= 3) return 0;
  Fixed a = m.a, b = m.b, c = m.c, d = m.d;
  Fixed k = kFixedOne;
  computeMatrixScale(&a, &b, &c, &d, &k, true);
  if (!isSafelyInvertible(a, b, c, d)) return 0;
  Fixed det = wsub(fixedMul(a, d), fixedMul(b, c));
  Fixed ia = FixedDiv(d, det);
  Fixed ib = FixedDiv(wneg(b), det);
  Fixed ic = FixedDiv(wneg(c), det);
  Fixed id = FixedDiv(a, det);
  int flag = 0;
  // The new translation is -(e * ia + f * ic) and -(e * ib + f * id): the old offset carried
  // through the inverse and negated. It uses the terms before they are unscaled, so it needs the
  // same correction by k afterwards.
  Fixed ie = checkedSum(FixedMulWithOverflowCheck(wneg(ia), m.e, &flag),
                        wneg(FixedMulWithOverflowCheck(ic, m.f, &flag)), &flag);
  Fixed iff = checkedSum(FixedMulWithOverflowCheck(wneg(ib), m.e, &flag),
                         wneg(FixedMulWithOverflowCheck(id, m.f, &flag)), &flag);
  if (flag != 0) return 0;
  // FixedDiv saturates without a signal, so the range is tested before dividing.
  if (FixedDivWouldOverflow(ie, k) || FixedDivWouldOverflow(iff, k)) return 0;
  ie = FixedDiv(ie, k);
  iff = FixedDiv(iff, k);
  // The inverse of s * M is the inverse of M divided by s, so the terms are multiplied by s, which
  // is 1 / k. For a scale of 200 with offset 100, s is 0.5 and k is 2.0: ia goes from about 0.01
  // to 0.005 and ie from about -1.0 to -0.5.
  scaleTermsByInverse(&ia, &ib, &ic, &id, k);
  *result = Matrix{ia, ib, ic, id, ie, iff};
  return 1;
}

// Finds the longest and shortest stretch the matrix gives a unit vector. They are the roots of the
// eigenvalues of the matrix times its transpose, whose entries are p, q and g.
void Matrix::scaleExtrema(const Matrix& m, Fixed* largest, Fixed* smallest) {
  Fixed hi, lo;
  if (m.b == 0 && m.c == 0) {
    hi = absSat(m.a);
    lo = absSat(m.d);
  } else {
    Fixed a = m.a, b = m.b, c = m.c, d = m.d, k = kFixedOne;
    int scaled = computeMatrixScale(&a, &b, &c, &d, &k, false);
    Fixed p = wadd(fixedMul(a, a), fixedMul(b, b));
    Fixed q = wadd(fixedMul(c, c), fixedMul(d, d));
    Fixed g = wadd(fixedMul(a, c), fixedMul(b, d));
    // The rows are practically perpendicular, so their lengths are already the two stretches.
    if (mag(g) < 4) {
      hi = FixedSqrt(p);
      lo = FixedSqrt(q);
    } else {
      Fixed pq = wsub(p, q);
      Fixed h = FixedSqrt(wadd(fixedMul(pq, pq), wmuli(fixedMul(g, g), 4)));
      Fixed sum = wadd(p, q);
      hi = FixedSqrt(wadd(sum, h) >> 1);
      // When h reaches the sum, the smaller eigenvalue is zero or has been rounded below it. The
      // literal 0 matters because FixedSqrt(0) returns 0xFF.
      lo = h < sum ? FixedSqrt(wsub(sum, h) >> 1) : 0;
    }
    if (scaled) {
      hi = fixedMul(hi, k);
      lo = fixedMul(lo, k);
    }
  }
  // Only the general branch orders its results. With b = 2.0, c = 3.0 and a = d = 0, hi starts
  // near 2.0 and lo near 3.0, so they are exchanged here.
  if (lo > hi) {
    Fixed t = hi;
    hi = lo;
    lo = t;
  }
  *largest = hi;
  *smallest = lo;
}

// Tells whether transforming the rectangle's corners stays within 32 bits, using one bound for
// both output coordinates. The bound takes the larger magnitude everywhere, so 0 can also be
// returned for a rectangle that would just fit.
int rectProductsFit(Fixed a, Fixed b, Fixed c, Fixed d, Fixed e, Fixed f, Fixed x0, Fixed y0,
                    Fixed x1, Fixed y1) {
  auto maxAbs = [](Fixed u, Fixed v) {
    Fixed au = absSat(u), av = absSat(v);
    return au > av ? au : av;
  };
  int flag = 0;
  Fixed p1 = FixedMulWithOverflowCheck(maxAbs(a, b), maxAbs(x0, x1), &flag);
  Fixed p2 = FixedMulWithOverflowCheck(maxAbs(c, d), maxAbs(y0, y1), &flag);
  if (flag != 0) return 0;
  Fixed s = wadd(p1, p2);
  // Both addends are non-negative, so a wrapped sum shows up as smaller than its first addend.
  if (s < p1) return 0;
  Fixed t = wadd(s, maxAbs(e, f));
  if (t < s) return 0;
  return 1;
}

// ---- rectangles ----

namespace {

// Disjoint inputs collapse to zero width or height instead of inverted edges: x ranges 0..10 and
// 20..30 give 20..20. The result is built in a local so r may alias an input.
template <typename R>
void intersectRects(R* r, const R& r1, const R& r2) {
  R out;
  out.x0 = r1.x0 > r2.x0 ? r1.x0 : r2.x0;
  out.y0 = r1.y0 > r2.y0 ? r1.y0 : r2.y0;
  out.x1 = r1.x1 < r2.x1 ? r1.x1 : r2.x1;
  out.y1 = r1.y1 < r2.y1 ? r1.y1 : r2.y1;
  if (out.x1 < out.x0) out.x1 = out.x0;
  if (out.y1 < out.y0) out.y1 = out.y0;
  *r = out;
}

template <typename R>
void uniteRects(R* r, const R& r1, const R& r2) {
  // An empty operand is skipped, since its coordinates would otherwise stretch the union towards a
  // place that covers nothing. If both are empty the result is r2.
  if (r1.isEmpty()) {
    *r = r2;
    return;
  }
  if (r2.isEmpty()) {
    *r = r1;
    return;
  }
  R out;
  out.x0 = r1.x0 < r2.x0 ? r1.x0 : r2.x0;
  out.y0 = r1.y0 < r2.y0 ? r1.y0 : r2.y0;
  out.x1 = r1.x1 > r2.x1 ? r1.x1 : r2.x1;
  out.y1 = r1.y1 > r2.y1 ? r1.y1 : r2.y1;
  *r = out;
}

// Adds with saturation, recognising a wrap by the sum moving against the sign of the addend:
// 0x7FFFFFF0 + 0x20 turns negative and yields kFixedMax.
Fixed insetEdge(Fixed v, Fixed addend) {
  Fixed s = wadd(v, addend);
  if (addend < 0 && s > v) return kFixedMin;
  if (addend >= 0 && s < v) return kFixedMax;
  return s;
}

}  // namespace

bool IntRect::intersects(const IntRect& r1, const IntRect& r2) {
  if (r1.isEmpty() || r2.isEmpty()) return false;
  // Strict comparisons: x ranges 0..10 and 10..20 share only an edge and do not intersect.
  return r2.x0 < r1.x1 && r1.x0 < r2.x1 && r2.y0 < r1.y1 && r1.y0 < r2.y1;
}

void IntRect::intersect(IntRect* r, const IntRect& r1, const IntRect& r2) {
  intersectRects(r, r1, r2);
}

void IntRect::unite(IntRect* r, const IntRect& r1, const IntRect& r2) { uniteRects(r, r1, r2); }

// Turns the rectangle about the origin with the mapping of Matrix::rotation, including its
// treatment of other angles as 270. Negating an axis swaps its minimum and maximum, which keeps x0
// <= x1: {0, 0, 10, 20} at 90 becomes {-20, 0, 0, 10}.
void IntRect::rotate(IntRect* r, int degrees, const IntRect& s) {
  switch (degrees) {
    case 0:
      *r = s;
      break;
    case 90:
      *r = IntRect{wneg(s.y1), s.x0, wneg(s.y0), s.x1};
      break;
    case 180:
      *r = IntRect{wneg(s.x1), wneg(s.y1), wneg(s.x0), wneg(s.y0)};
      break;
    default:
      *r = IntRect{s.y0, wneg(s.x1), s.y1, wneg(s.x0)};
      break;
  }
}

void FixedRect::intersect(FixedRect* r, const FixedRect& r1, const FixedRect& r2) {
  intersectRects(r, r1, r2);
}

void FixedRect::unite(FixedRect* r, const FixedRect& r1, const FixedRect& r2) {
  uniteRects(r, r1, r2);
}

// Positive dx and dy shrink the rectangle and negative ones grow it. Edges saturate separately,
// and a large inset may leave x1 below x0, because nothing is reordered here.
void FixedRect::inset(FixedRect* r, const FixedRect& s, Fixed dx, Fixed dy) {
  FixedRect out{insetEdge(s.x0, dx), insetEdge(s.y0, dy), insetEdge(s.x1, wneg(dx)),
                insetEdge(s.y1, wneg(dy))};
  *r = out;
}

// Coordinates must lie in -32768..32767; the shift drops higher bits.
void FixedRect::fromIntRect(FixedRect* r, const IntRect& s) {
  if (s.isEmpty()) {
    *r = FixedRect{0, 0, 0, 0};
    return;
  }
  *r = FixedRect{wshl(s.x0, 16), wshl(s.y0, 16), wshl(s.x1, 16), wshl(s.y1, 16)};
}

void FixedRect::transformedBounds(FixedRect* r, const FixedRect& s, const Matrix& m) {
  const FixedPoint corners[4] = {{s.x0, s.y0}, {s.x0, s.y1}, {s.x1, s.y0}, {s.x1, s.y1}};
  FixedRect out{};
  for (int i = 0; i < 4; ++i) {
    FixedPoint p;
    Matrix::transformPoint(&p, m, corners[i]);
    // The first corner seeds the bounds; starting from the zeroed rectangle would always include
    // the origin. All four corners are needed because rotation or skew can make any of them
    // extreme.
    if (i == 0) {
      out = FixedRect{p.x, p.y, p.x, p.y};
      continue;
    }
    if (p.x < out.x0) out.x0 = p.x;
    if (p.y < out.y0) out.y0 = p.y;
    if (p.x > out.x1) out.x1 = p.x;
    if (p.y > out.y1) out.y1 = p.y;
  }
  *r = out;
}

// Division rounds toward zero, so -3 becomes -1, where a right shift would give -2.
void halvePoint(IntPoint* r, const IntPoint& p) { *r = IntPoint{p.x / 2, p.y / 2}; }

// ---- vectors and lines ----

void rescaleVector(Fixed* x, Fixed* y) {
  // Steps both components by the same factor of 8 until their mean magnitude lies above 8191 and
  // at most 0x80000 (8.0), so the direction is kept while later products fit. (100.0, 100.0) takes
  // two steps down to 1.5625 each. A mean of zero skips both loops, which would otherwise never
  // end for a zero vector.
  int64_t m = (static_cast<int64_t>(mag(*x)) + mag(*y)) / 2;
  while (m > 0x80000) {
    *x >>= 3;
    *y >>= 3;
    m >>= 3;
  }
  while (m > 0 && m <= 8191) {
    *x = wshl(*x, 3);
    *y = wshl(*y, 3);
    m <<= 3;
  }
}

// The vectors are rescaled but not made unit length, so the sign of the result is meaningful while
// its size depends on the scaling chosen.
Fixed normalizedDot(Fixed a, Fixed b, Fixed c, Fixed d) {
  rescaleVector(&a, &b);
  rescaleVector(&c, &d);
  return wadd(fixedMul(a, c), fixedMul(b, d));
}

// Equals a * d - b * c up to that scaling: positive when (c, d) lies counterclockwise from (a, b)
// with y pointing up.
Fixed fixedCross(Fixed a, Fixed b, Fixed c, Fixed d) { return normalizedDot(a, b, d, wneg(c)); }

int intersectLines(Fixed* outX, Fixed* outY, const FixedPoint& p0, const FixedPoint& p1,
                   const FixedPoint& p2, const FixedPoint& p3, bool segments) {
  const FixedPoint* pts[4] = {&p0, &p1, &p2, &p3};
  // Coordinates are taken relative to the mean of the four points, so figures far from the origin
  // do not lose precision to the shifts below.
  int64_t mx = 0, my = 0;
  for (const FixedPoint* p : pts) {
    mx += p->x >> 2;
    my += p->y >> 2;
  }
  int64_t dx[4], dy[4];
  uint64_t largest = 0;
  for (int i = 0; i < 4; ++i) {
    dx[i] = pts[i]->x - mx;
    dy[i] = pts[i]->y - my;
    uint64_t ax = static_cast<uint64_t>(dx[i] < 0 ? -dx[i] : dx[i]);
    uint64_t ay = static_cast<uint64_t>(dy[i] < 0 ? -dy[i] : dy[i]);
    if (ax > largest) largest = ax;
    if (ay > largest) largest = ay;
  }
  // Keeping offsets within 64.0 limits differences to about 128.0 and each product in side to
  // about 16384.0, inside 16.16. One shift serves all points, so the ratio t is unaffected.
  while (largest > 0x400000) {
    for (int i = 0; i < 4; ++i) {
      dx[i] >>= 1;
      dy[i] >>= 1;
    }
    largest >>= 1;
  }
  Fixed x[4], y[4];
  for (int i = 0; i < 4; ++i) {
    x[i] = static_cast<Fixed>(dx[i]);
    y[i] = static_cast<Fixed>(dy[i]);
  }
  // Side of point k relative to the line through points i and j.
  auto side = [&](int i, int j, int k) {
    return wsub(fixedMul(x[j] - x[i], y[k] - y[i]), fixedMul(y[j] - y[i], x[k] - x[i]));
  };
  if (segments) {
    Fixed s2 = side(0, 1, 2), s3 = side(0, 1, 3);
    // Both ends on one side means no crossing. A side value of 0 counts as positive, so whether a
    // touching end is accepted depends on the sign of the other end.
    if ((s2 < 0) == (s3 < 0)) return 0;
  }
  Fixed s0 = side(2, 3, 0), s1 = side(2, 3, 1);
  if (segments && (s0 < 0) == (s1 < 0)) return 0;
  // The side values vary linearly along p0-p1, so the crossing lies at t = s0 / (s0 - s1). For
  // (0,0)-(10,0) against (5,-5)-(5,5) they are 50 and -50, giving t = 0.5. Parallel lines have den
  // 0 and are rejected unless s0 is also 0; then t is 0 and the answer is p0.
  Fixed den = wsub(s0, s1);
  if (FixedDivWouldOverflow(s0, den)) return 0;
  Fixed t = FixedDiv(s0, den);
  if (segments) {
    if (t < 0) t = 0;
    if (t > kFixedOne) t = kFixedOne;
  }
  int flag = 0;
  // Interpolates the original points, not the shifted copies, so no scaling has to be undone. The
  // outputs are written even when overflow makes the result 0.
  Fixed u = wsub(kFixedOne, t);
  *outX = wadd(FixedMulWithOverflowCheck(u, p0.x, &flag), FixedMulWithOverflowCheck(t, p1.x, &flag));
  *outY = wadd(FixedMulWithOverflowCheck(u, p0.y, &flag), FixedMulWithOverflowCheck(t, p1.y, &flag));
  return flag == 0 ? 1 : 0;
}

// ---- oriented boxes ----

int OrientedBounds::relationTo(const OrientedBounds& o) const {
  // Returns a one-bit code for the other direction seen from this one: 1 same, 2 quarter turn
  // counterclockwise, 4 opposite, 8 quarter turn clockwise, 16 none of these, 32 not comparable.
  // The thresholds assume unit vectors: 64880 is about 0.99, roughly 8 degrees of tolerance.
  if ((flags & kNoDirection) || (o.flags & kNoDirection)) return 32;
  if (dirX == o.dirX && dirY == o.dirY) return 1;
  Fixed dot = wadd(fixedMul(dirX, o.dirX), fixedMul(dirY, o.dirY));
  if (dot > 64880) return 1;
  if (!(flags & kComparable)) return 32;
  if (dot < -64880) return 4;
  Fixed cross = wsub(fixedMul(dirX, o.dirY), fixedMul(o.dirX, dirY));
  if (cross > 64880) return 2;
  if (cross < -64880) return 8;
  return 16;
}

// Re-expresses a box along the direction named by a relationTo code. Negating an axis swaps its
// limits: along 0..10 and across 0..2 under code 2 become along 0..2 and across -10..0. Code 16
// leaves zero direction and extents with the flags kept.
void OrientedBounds::transformed(OrientedBounds* r, const OrientedBounds& s, int code) {
  OrientedBounds out{s.flags, 0, 0, 0, 0, 0, 0};
  switch (code) {
    case 1:
      out = s;
      break;
    case 2:
      out = {s.flags, wneg(s.dirY), s.dirX, s.acrossMin, s.acrossMax, wneg(s.alongMax),
             wneg(s.alongMin)};
      break;
    case 4:
      out = {s.flags, wneg(s.dirX), wneg(s.dirY), wneg(s.alongMax), wneg(s.alongMin),
             wneg(s.acrossMax), wneg(s.acrossMin)};
      break;
    case 8:
      out = {s.flags, s.dirY, wneg(s.dirX), wneg(s.acrossMax), wneg(s.acrossMin), s.alongMin,
             s.alongMax};
      break;
    case 32:
      out = {kNoDirection, 0, 0, 0, 0, 0, 0};
      break;
    default:
      break;
  }
  *r = out;
}

int OrientedBounds::alignTo(OrientedBounds* r, const OrientedBounds& box,
                            const OrientedBounds& other) {
  // The caller must check the returned code before using the box, because 16 and 32 leave no
  // extents in it.
  int code = box.relationTo(other);
  transformed(r, box, code);
  return code;
}

// Limits are compared directly and a's direction is kept, so both boxes must already share a
// direction, as alignTo arranges.
void OrientedBounds::merge(OrientedBounds* r, const OrientedBounds& a, const OrientedBounds& b) {
  OrientedBounds out;
  out.flags = ((a.flags & kComparable) && (b.flags & kComparable)) ? kComparable : 0;
  out.dirX = a.dirX;
  out.dirY = a.dirY;
  out.alongMin = a.alongMin < b.alongMin ? a.alongMin : b.alongMin;
  out.alongMax = a.alongMax > b.alongMax ? a.alongMax : b.alongMax;
  out.acrossMin = a.acrossMin < b.acrossMin ? a.acrossMin : b.acrossMin;
  out.acrossMax = a.acrossMax > b.acrossMax ? a.acrossMax : b.acrossMax;
  *r = out;
}

// ---- curves ----

namespace {

inline Fixed average(Fixed u, Fixed v) {
  // The 64-bit sum cannot overflow, and the shift rounds down.
  return static_cast<Fixed>((static_cast<int64_t>(u) + v) >> 1);
}

// Polynomial terms of one coordinate: A + g t + (h - g) t^2 + (D - A - h) t^3.
struct CubicTerms {
  Fixed g, hg, k;
  CubicTerms(Fixed a, Fixed b, Fixed c, Fixed d) {
    // With h = 3(C - B), evenly spaced points such as 0, 1, 2, 3 give hg = 0 and k = 0, leaving
    // just the linear term.
    g = wmuli(wsub(b, a), 3);
    Fixed h = wmuli(wsub(c, b), 3);
    hg = wsub(h, g);
    k = wsub(wsub(d, a), h);
  }
};

Fixed cubicValue(Fixed a, Fixed b, Fixed c, Fixed d, Fixed t) {
  // The ends are returned directly so that rounding in the nested products cannot open gaps
  // between adjoining curves.
  if (t == 0) return a;
  if (t == kFixedOne) return d;
  CubicTerms q(a, b, c, d);
  return wadd(a, fixedMul(t, wadd(q.g, fixedMul(t, wadd(q.hg, fixedMul(t, q.k))))));
}

}  // namespace

// Halves a cubic of four x, y pairs by repeated midpoints. The 8 values before curve must be
// writable: the first half goes there and the second replaces the original, sharing the midpoint.
// One axis 0, 0, 8, 8 becomes 0, 0, 2, 4 and 4, 6, 8, 8. Returning the lower address lets a caller
// subdivide again downwards through one buffer.
Fixed* Bezier::splitInHalf(Fixed* curve) {
  Fixed* first = curve - 8;
  Fixed out[16];
  for (int axis = 0; axis < 2; ++axis) {
    Fixed p0 = curve[axis], p1 = curve[2 + axis], p2 = curve[4 + axis], p3 = curve[6 + axis];
    Fixed p01 = average(p0, p1), p12 = average(p1, p2), p23 = average(p2, p3);
    Fixed p012 = average(p01, p12), p123 = average(p12, p23);
    Fixed mid = average(p012, p123);
    out[axis] = p0;
    out[2 + axis] = p01;
    out[4 + axis] = p012;
    out[6 + axis] = mid;
    out[8 + axis] = mid;
    out[10 + axis] = p123;
    out[12 + axis] = p23;
    out[14 + axis] = p3;
  }
  for (int i = 0; i < 16; ++i) first[i] = out[i];
  return first;
}

namespace geom {

// Computes the powers of the start and width once, so cubicSubCurve can reuse them for both axes.
CubicSpan CubicSpan::make(Fixed t0, Fixed t1) {
  CubicSpan s;
  s.t0 = t0;
  s.t1 = t1;
  s.s = wsub(t1, t0);
  s.s2 = fixedMul(s.s, s.s);
  s.s3 = fixedMul(s.s2, s.s);
  s.t0sq = fixedMul(t0, t0);
  s.t0cu = fixedMul(s.t0sq, t0);
  return s;
}

void cubicPointAt(FixedPoint* r, const FixedPoint* p, Fixed t) {
  Fixed x = cubicValue(p[0].x, p[1].x, p[2].x, p[3].x, t);
  Fixed y = cubicValue(p[0].y, p[1].y, p[2].y, p[3].y, t);
  r->x = x;
  r->y = y;
}

void PathSegment::pointAt(FixedPoint* r, Fixed t) const {
  // Kind 4 is a cubic over four points; every other kind is handled as a line between the first
  // two.
  if (kind == 4) {
    cubicPointAt(r, points, t);
    return;
  }
  if (t == 0) {
    *r = points[0];
  } else if (t == kFixedOne) {
    *r = points[1];
  } else {
    *r = FixedPoint{wadd(points[0].x, fixedMul(t, wsub(points[1].x, points[0].x))),
                    wadd(points[0].y, fixedMul(t, wsub(points[1].y, points[0].y)))};
  }
}

// Fills values[0..n] by forward differences, using additions alone inside the loop. The array
// needs n + 1 entries, and at least two even when n is below 2.
void evaluateCubicSteps(Fixed a, Fixed b, Fixed c, Fixed d, int n, Fixed* values) {
  if (n < 2) {
    values[0] = a;
    values[1] = d;
    return;
  }
  Fixed delta = 65536 / n;
  Fixed delta2 = fixedMul(delta, delta);
  Fixed delta3 = fixedMul(delta2, delta);
  Fixed cubic = wsub(wsub(wadd(d, wmuli(b, 3)), wmuli(c, 3)), a);  // D + 3B - 3C - A
  Fixed quad = wsub(wadd(wmuli(c, 3), wmuli(a, 3)), wmuli(b, 6));  // 3C + 3A - 6B
  // d1, d2 and d3 are the first, second and constant third differences at t = 0. For 0, 0, 8, 8
  // with n = 2 they are 4, 0 and -12, so the midpoint comes out as 4.
  Fixed d3 = wmuli(fixedMul(cubic, delta3), 6);
  Fixed d2 = wadd(wmuli(fixedMul(quad, delta2), 2), d3);
  Fixed d1 = wadd(wadd(fixedMul(wmuli(wsub(b, a), 3), delta), fixedMul(quad, delta2)),
                  fixedMul(cubic, delta3));
  Fixed v = a;
  values[0] = v;
  for (int i = 1; i < n; ++i) {
    // The order matters: each difference must be added before it is itself advanced.
    v = wadd(v, d1);
    d1 = wadd(d1, d2);
    d2 = wadd(d2, d3);
    values[i] = v;
  }
  // The step is truncated (n = 3 gives 21845, three of which make 65535), so the end point is
  // stored rather than accumulated.
  values[n] = d;
}

// Rewrites the polynomial in a parameter running 0..1 over the span, then converts it back to
// control points. b1, w and c1 are the new linear, quadratic and cubic coefficients, and 21845 is
// one third in 16.16. The span's powers must match its t0 and t1, as CubicSpan::make ensures.
void cubicSubCurve(Fixed* out, Fixed a, Fixed b, Fixed c, Fixed d, const CubicSpan& span) {
  CubicTerms q(a, b, c, d);
  Fixed partial = wadd(wadd(a, fixedMul(q.g, span.t0)), fixedMul(q.hg, span.t0sq));
  Fixed last = fixedMul(q.k, span.t0cu);
  int64_t exact = static_cast<int64_t>(partial) + last;
  Fixed p;
  if (exact > kFixedMax || exact < INT32_MIN)
    p = a >= 0 ? kFixedMax : kFixedMin;
  else
    p = static_cast<Fixed>(exact);
  Fixed b1 = fixedMul(
      wadd(wadd(q.g, wmuli(fixedMul(q.hg, span.t0), 2)), wmuli(fixedMul(q.k, span.t0sq), 3)),
      span.s);
  Fixed w = fixedMul(wadd(q.hg, wmuli(fixedMul(q.k, span.t0), 3)), span.s2);
  Fixed c1 = fixedMul(q.k, span.s3);
  // A span touching 0 or 1 reuses the curve's own end point exactly, so pieces still join their
  // neighbours.
  out[0] = span.t0 == 0 ? a : p;
  out[1] = saturatingAdd(p, fixedMul(b1, 21845));
  out[2] = saturatingAdd(out[1], fixedMul(wadd(w, b1), 21845));
  out[3] = span.t1 == kFixedOne ? d : saturatingAdd(saturatingAdd(saturatingAdd(p, w), b1), c1);
}

Fixed vectorLength(Fixed* x, Fixed* y) {
  // Keeping components below 90.0 holds the sum of squares under 16200.0. The caller's vector is
  // halved in place and the length belongs to the reduced vector: (300, 400) becomes (37.5, 50)
  // with length about 62.5, so x / length is still 0.6.
  while (mag(*x) > 0x59FFFFu || mag(*y) > 0x59FFFFu) {
    *x /= 2;
    *y /= 2;
  }
  return FixedSqrt(wadd(fixedMul(*x, *x), fixedMul(*y, *y)));
}

}  // namespace geom

Fixed Matrix::scaleEstimate(const Matrix& m) {
  if (m.b == 0 && m.c == 0 && mag(m.a) == mag(m.d)) return absSat(m.a);
  Fixed a = m.a, b = m.b, c = m.c, d = m.d, undo = kFixedOne;
  computeMatrixScale(&a, &b, &c, &d, &undo, true);
  return fixedMul(FixedSqrt(absSat(wsub(fixedMul(a, d), fixedMul(b, c)))), undo);
}

}  // namespace lumora
