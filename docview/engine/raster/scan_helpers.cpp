/*
 * Works out small geometric answers for scan conversion in 16.16 arithmetic: where a cubic turns,
 * whether a segment or stroke can be left out against a box, how far an edge reaches within a row,
 * and which repeats of a cell meet a range. The functions stand alone, except that both outside
 * tests rest on the zone classification. EdgeExtent alone keeps state: its extent and pending flag
 * carry over from one update to the next.
 */
#include "engine/raster/scan_helpers.h"

#include <algorithm>

#include "engine/raster/raster_math.h"

namespace lumora {
namespace raster {

int cubicExtremaParameters(Fixed a, Fixed b, Fixed c, Fixed d, Fixed* out) {
  // Derivative A t^2 + B t + C, formed in 64 bits and scaled together so
  // that the largest magnitude lies in [0x200000, 0x400000).
  int64_t k[3] = {3 * (static_cast<int64_t>(d) + 3 * static_cast<int64_t>(b) - 3 * static_cast<int64_t>(c) - a),
                  6 * static_cast<int64_t>(a) + 6 * static_cast<int64_t>(c) - 12 * static_cast<int64_t>(b),
                  3 * static_cast<int64_t>(b) - 3 * static_cast<int64_t>(a)};
  auto largest = [&k] {
    int64_t m = 0;
    for (int64_t v : k) m = std::max(m, v < 0 ? -v : v);
    return m;
  };
  int64_t r = largest();
  // Equal control values leave no derivative; returning here also keeps the doubling loop below
  // from running forever on zeros.
  if (r == 0) return 0;
  while (r >= 0x400000) {
    for (int64_t& v : k) v /= 2;
    r = largest();
  }
  while (r < 0x200000) {
    for (int64_t& v : k) v *= 2;
    r = largest();
  }
  Fixed A = static_cast<Fixed>(k[0]), B = static_cast<Fixed>(k[1]), C = static_cast<Fixed>(k[2]);
  int count = 0;
  // With A close to zero the derivative is linear. Control values 0, 1, 1, 0 give A 0, B -6 and C
  // 3, so t is 3/6, or 32768.
  if ((A < 0 ? -A : A) <= 4) {
    if ((B < 0 ? -B : B) <= 4 || FixedDivWouldOverflow(C, B)) return 0;
    const Fixed t = FixedDiv(-C, B);
    if (t > 0 && t < kFixedOne) out[count++] = t;
    return count;
  }
  if (A < 0) {
    A = -A;
    B = -B;
    C = -C;
  }
  // Every coefficient is below 64.0 after scaling, so B^2 - 4AC stays under 20480.0 and fits
  // 16.16.
  const Fixed D = fixedMul(B, B) - 4 * fixedMul(A, C);
  if (D < 0) return 0;
  // FixedSqrt(0) answers 255; a double root must stay one root.
  const Fixed root = D == 0 ? 0 : FixedSqrt(D);
  const Fixed n1 = -B - root, n2 = -B + root;
  const bool ok1 = n1 >= -4 && n1 <= 2 * A + 4;
  const bool ok2 = n2 >= -4 && n2 <= 2 * A + 4;
  if (!ok1 && !ok2) return 0;
  // The numerator of larger magnitude loses no digits to cancellation. The other root then follows
  // from the product of the roots, C / A, as 2C / n.
  const bool firstIsN1 = (n1 < 0 ? -n1 : n1) >= (n2 < 0 ? -n2 : n2);
  Fixed n = firstIsN1 ? n1 : n2;
  const Fixed t1 = FixedDivWouldOverflow(n, 2 * A) ? 0 : fixedDivide(n, 2 * A);
  Fixed t2 = 0;
  const bool otherOk = firstIsN1 ? ok2 : ok1;
  if (root != 0 && otherOk) {
    Fixed cc = C;
    if (n < 0) {
      n = -n;
      cc = -cc;
    }
    // The test rules out a zero divisor and keeps the quotient at one half or less; otherwise t2
    // stays 0 and the range test below drops it.
    if (cc > 0 && n / 2 >= cc) t2 = 2 * FixedDiv(cc, n);
  }
  Fixed roots[2] = {firstIsN1 ? t1 : t2, firstIsN1 ? t2 : t1};
  if (roots[0] > roots[1]) std::swap(roots[0], roots[1]);
  for (Fixed t : roots) {
    if (t > 4 && t < 65532) out[count++] = t;
  }
  return count;
}

int RectClipper::zone(const ClipBox& box, const FixedPoint& p) {
  const int64_t l = static_cast<int64_t>(box.left) << 16, r = static_cast<int64_t>(box.right) << 16;
  const int64_t t = static_cast<int64_t>(box.top) << 16, b = static_cast<int64_t>(box.bottom) << 16;
  const int col = p.x < l ? 0 : (p.x > r ? 2 : 1);
  const int row = p.y < t ? 0 : (p.y > b ? 2 : 1);
  static const int kZones[3][3] = {{1, 2, 3}, {8, 0, 4}, {7, 6, 5}};
  return kZones[row][col];
}

// Conservative: a segment from zone 1 to zone 2 lies wholly above the box, yet answers false.
bool RectClipper::segmentOutside(const ClipBox& box, const FixedPoint& p0, const FixedPoint& p1) {
  const int z = zone(box, p0);
  return z != 0 && zone(box, p1) == z;
}

// Each outside zone is convex and a cubic stays within the hull of its control points, so four
// points in one zone place the whole curve there.
bool RectClipper::curveOutside(const ClipBox& box, const FixedPoint& p0, const FixedPoint& p1,
                               const FixedPoint& p2, const FixedPoint& p3) {
  const int z = zone(box, p0);
  return z != 0 && zone(box, p1) == z && zone(box, p2) == z && zone(box, p3) == z;
}

void EdgeExtent::update(Fixed y, const EdgeExtent* other, bool honourSkip) {
  const Fixed lowest = static_cast<Fixed>(0x80010000);
  if (slope != 0) {
    Fixed x = satAdd(x0, fixedMul(slope, satSub(y, y0)));
    x = std::max(x, lowest);
    const Fixed xTop = y >= y0 ? x : x0;
    // The row's lower end is one slope further on, or x1 in the edge's last row. An edge from (0,
    // 0) to (10, 5) spans x 4 to 6 at y 2.
    const Fixed xBottom = satAdd(y, kFixedOne) < y1 ? satAdd(x, slope) : x1;
    minX = std::min(xTop, xBottom);
    maxX = std::max(xTop, xBottom);
  } else if (pending) {
    minX = std::max(x0, lowest);
    maxX = std::max(x1, lowest);
    pending = 0;
  }
  // Merging marks the extent pending, so that a vertical edge, which is not recomputed otherwise,
  // drops the borrowed width on its next update.
  if (other == nullptr || (honourSkip && other->skipMerge)) return;
  if (other->minX < minX) {
    minX = other->minX;
    pending = 1;
  }
  if (other->maxX > maxX) {
    maxX = other->maxX;
    pending = 1;
  }
}

bool StrokeBounds::intersects(const IntRect& clip, IntRect box, bool stroking, Fixed lineWidth,
                              Fixed miterLimit) {
  if (stroking) {
    const Fixed w = lineWidth == 0 ? 6 : lineWidth;
    int overflow = 0;
    const Fixed p = FixedMulWithOverflowCheck(w, std::max(miterLimit, 92687), &overflow);
    // Half of width times limit: width 2.0 with limit 1.0 uses the minimum factor 92687 and grows
    // the box by 92687, about 1.414.
    const int32_t grow = overflow ? w : p >> 1;
    auto widen = [](int32_t v, int64_t by) { return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v + by))); };
    box = IntRect{widen(box.x0, -int64_t{grow}), widen(box.y0, -int64_t{grow}),
                  widen(box.x1, grow), widen(box.y1, grow)};
  }
  return IntRect::intersects(box, clip);
}

Fixed flatnessForMatrix(const Matrix& m) {
  Fixed larger, smaller;
  Matrix::scaleExtrema(m, &larger, &smaller);
  return FixedDiv(0x4000, larger);
}

void tileIndexRange(int32_t* first, int32_t* end, int32_t direction, Fixed low, Fixed high,
                    Fixed cellStart, Fixed cellEnd, Fixed step) {
  const Fixed q0 = FixedDiv(satSub(low, cellEnd), step);
  const Fixed q1 = FixedDiv(satSub(high, cellStart), step);
  // Tiles that merely touch the range are left out. Cell [0, 10] with step 10 against [15, 35]
  // gives quotients 0.5 and 3.5, hence tiles 1 to 3; turned round, the pair is 3 and 0, the end
  // still exclusive.
  int32_t f = fixedFloor(q0) + 1;
  int32_t e = q1 >= 0x7FFF0001 ? 0x7FFF : fixedCeil(q1);
  if (direction < 0) {
    const int32_t nf = e - 1;
    e = f - 1;
    f = nf;
  }
  *first = f;
  *end = e;
}

}  // namespace raster
}  // namespace lumora
