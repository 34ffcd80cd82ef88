/*
 * Answers geometric questions about paths and stroke segments without keeping state. The rectangle
 * test copies the points, strips redundant ones from both ends and checks four corners before
 * transforming their bounds. Tangents come from the first derivative, or from higher ones whose
 * sense is settled by stored reference chords. The monotonicity test projects a cubic onto a unit
 * direction and looks for zeros of its quadratic derivative between 0 and 1.
 */
#include "engine/raster/path_predicates.h"

#include <algorithm>

#include "engine/raster/raster_math.h"

namespace lumora {
namespace raster {

namespace {

struct Pt {
  Fixed x, y;
  int kind;
};

// Negating in 64 bits lets the most negative value saturate instead of overflowing.
Fixed absSat(Fixed v) { return v < 0 ? saturate(-static_cast<int64_t>(v)) : v; }

}  // namespace

bool pathDeviceRect(const Matrix& m, ArenaPathPointList::Iterator it,
                    ArenaPathPointList::Iterator end, IntRect* out) {
  if (!((m.a == 0 && m.d == 0) || (m.b == 0 && m.c == 0))) return false;
  // A rectangle path is short; longer lists are scan-converted instead.
  Pt p[64];
  int n = 0;
  for (; it != end; ++it) {
    if (n == 64) return false;
    p[n++] = Pt{PathPoint::x(*it), PathPoint::y(*it), PathPoint::kind(*it)};
  }
  if (n <= 1) return false;
  int first = 0;
  while (first + 1 < n && p[first].kind == kPointMove && p[first + 1].kind == kPointMove) ++first;
  if (n - first <= 1) return false;
  int last = n - 1;
  while (last > first && p[last].kind == kPointMove) --last;
  // Reduces the tail to the fourth corner: for a move, four lines and a close, last goes from 5 to
  // 4 here and to 3 below if the fourth line returns to the start. Three lines without a close
  // pass as well.
  if (last > first && p[last].kind == kPointClose) --last;
  if (last <= first) return false;
  if (p[last].kind == kPointLine && p[last].x == p[first].x && p[last].y == p[first].y) --last;
  if (last - first != 3) return false;
  const Pt* q = p + first;
  if (q[0].kind != kPointMove || q[1].kind != kPointLine || q[2].kind != kPointLine ||
      q[3].kind != kPointLine)
    return false;
  for (int i = 0; i < 4; ++i) {
    const Pt& a = q[i];
    const Pt& b = q[(i + 1) % 4];
    if (a.x != b.x && a.y != b.y) return false;
  }
  // Opposite corners must differ in both coordinates, which rejects zero-width figures and sides
  // that fold back along one line.
  if (q[0].x == q[2].x || q[0].y == q[2].y || q[1].x == q[3].x || q[1].y == q[3].y) return false;
  FixedRect bounds{q[0].x, q[0].y, q[0].x, q[0].y};
  for (int i = 1; i < 4; ++i) {
    bounds.x0 = std::min(bounds.x0, q[i].x);
    bounds.y0 = std::min(bounds.y0, q[i].y);
    bounds.x1 = std::max(bounds.x1, q[i].x);
    bounds.y1 = std::max(bounds.y1, q[i].y);
  }
  if (!rectProductsFit(m.a, m.b, m.c, m.d, m.e, m.f, bounds.x0, bounds.y0, bounds.x1, bounds.y1))
    return false;
  FixedRect device;
  FixedRect::transformedBounds(&device, bounds, m);
  // Values above 0x7fff0000 would round up to 0x8000, past the integer range of 16.16, so they
  // stop at 0x7fff.
  auto up = [](Fixed v) { return v >= 0x7fff0001 ? 0x7fff : fixedCeil(v); };
  IntRect box{fixedFloor(device.x0), fixedFloor(device.y0), up(device.x1), up(device.y1)};
  if (box.isEmpty()) return false;
  *out = box;
  return true;
}

int classifyTurn(const FixedPoint& v1, const FixedPoint& v2) {
  const Fixed d = normalizedDot(v1.x, v1.y, v2.x, v2.y);
  const Fixed c = fixedCross(v1.x, v1.y, v2.x, v2.y);
  // A zero dot product gives 2 with a negative cross product but 4 with a positive one; two zeros
  // give 1.
  if (d <= 0 && c < 0) return 2;
  if (d < 0) return 3;
  return c <= 0 ? 1 : 4;
}

FixedPoint normalizeVector(const FixedPoint& v) {
  const Fixed length = FixedHypot(v.x, v.y);
  if (length == 0) return FixedPoint{0, 0};
  return FixedPoint{FixedDiv(v.x, length), FixedDiv(v.y, length)};
}

int StrokeSegment::points(FixedPoint* out, bool reversed) const {
  FixedPoint p[4];
  int n;
  if (kind == 4) {
    // The second control point from the power basis: p1 = p0 + c / 3.
    const Fixed x1 = static_cast<Fixed>(start.x + cx / 3), y1 = static_cast<Fixed>(start.y + cy / 3);
    p[0] = start;
    p[1] = FixedPoint{x1, y1};
    p[2] = c2;
    p[3] = c3;
    n = 4;
  } else {
    p[0] = start;
    p[1] = end;
    n = 2;
  }
  for (int i = 0; i < n; ++i) out[i] = p[reversed ? n - 1 - i : i];
  return n;
}

bool StrokeSegment::tangentAt(FixedPoint* out, Fixed t, bool exact) const {
  // Length is measured as |x| + |y| and must exceed the threshold strictly, so a zero vector fails
  // even when exact is set.
  const Fixed threshold = exact ? 0 : std::max(threshold1, threshold2);
  auto longer = [threshold](const FixedPoint& v) {
    return static_cast<int64_t>(absSat(v.x)) + absSat(v.y) > threshold;
  };
  if (kind != 4) {
    *out = FixedPoint{satSub(end.x, start.x), satSub(end.y, start.y)};
    return longer(*out);
  }
  FixedPoint d1;
  // At the end point the control points give the derivative directly, without the rounding of the
  // power form.
  if (t == kFixedOne) {
    d1 = FixedPoint{saturate(3 * (static_cast<int64_t>(c3.x) - c2.x)),
                    saturate(3 * (static_cast<int64_t>(c3.y) - c2.y))};
  } else {
    auto derivative = [t](Fixed a, Fixed b, Fixed c) {
      const Fixed inner = satAdd(fixedMul(saturate(3 * static_cast<int64_t>(a)), t),
                                 saturate(2 * static_cast<int64_t>(b)));
      return satAdd(fixedMul(inner, t), c);
    };
    d1 = FixedPoint{derivative(ax, bx, cx), derivative(ay, by, cy)};
  }
  if (longer(d1)) {
    *out = d1;
    return true;
  }
  // The first derivative is too short here, as where control points coincide. A higher derivative
  // gives the line of the tangent but not its sense, so a reference chord decides that:
  // reference2, or reference1 if the former is zero.
  FixedPoint ref{satSub(reference2[1].x, reference2[0].x), satSub(reference2[1].y, reference2[0].y)};
  if (ref.x == 0 && ref.y == 0) {
    ref = FixedPoint{satSub(reference1[1].x, reference1[0].x),
                     satSub(reference1[1].y, reference1[0].y)};
  }
  if (ref.x == 0 && ref.y == 0) return false;
  ref = normalizeVector(ref);
  FixedPoint candidate{satAdd(fixedMul(saturate(6 * static_cast<int64_t>(ax)), t),
                              saturate(2 * static_cast<int64_t>(bx))),
                       satAdd(fixedMul(saturate(6 * static_cast<int64_t>(ay)), t),
                              saturate(2 * static_cast<int64_t>(by)))};
  if (!longer(candidate)) {
    candidate = FixedPoint{saturate(6 * static_cast<int64_t>(ax)), saturate(6 * static_cast<int64_t>(ay))};
    if (!longer(candidate)) return false;
  }
  const int64_t dot = (static_cast<int64_t>(candidate.x) * ref.x + static_cast<int64_t>(candidate.y) * ref.y) >> 16;
  const int64_t cross = (static_cast<int64_t>(candidate.x) * ref.y - static_cast<int64_t>(candidate.y) * ref.x) >> 16;
  // Rejects a candidate more than about 63 degrees off the reference line. For reference (0.6,
  // 0.8), candidate (10, 0) has dot 6 and cross 8, and 8 <= 12 passes.
  if ((cross < 0 ? -cross : cross) > 2 * (dot < 0 ? -dot : dot)) return false;
  if (dot < 0) candidate = FixedPoint{saturate(-static_cast<int64_t>(candidate.x)),
                                      saturate(-static_cast<int64_t>(candidate.y))};
  *out = candidate;
  return true;
}

bool isCubicMonotonicAlong(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2,
                           const FixedPoint& p3, const FixedPoint& direction) {
  const FixedPoint r = normalizeVector(direction);
  auto dot = [&r](int64_t x, int64_t y) { return (x * r.x + y * r.y) >> 16; };
  int64_t ka = 3 * dot(static_cast<int64_t>(p3.x) - 3 * static_cast<int64_t>(p2.x) + 3 * static_cast<int64_t>(p1.x) - p0.x,
                       static_cast<int64_t>(p3.y) - 3 * static_cast<int64_t>(p2.y) + 3 * static_cast<int64_t>(p1.y) - p0.y);
  int64_t kb = 2 * dot(3 * static_cast<int64_t>(p2.x) - 6 * static_cast<int64_t>(p1.x) + 3 * static_cast<int64_t>(p0.x),
                       3 * static_cast<int64_t>(p2.y) - 6 * static_cast<int64_t>(p1.y) + 3 * static_cast<int64_t>(p0.y));
  int64_t kc = dot(3 * (static_cast<int64_t>(p1.x) - p0.x), 3 * (static_cast<int64_t>(p1.y) - p0.y));
  auto largest = [&] { return std::max({ka < 0 ? -ka : ka, kb < 0 ? -kb : kb, kc < 0 ? -kc : kc}); };
  // Scaling all three together keeps the position of the roots, up to rounding, and bounds each
  // value by 2^22, so the products below fit in 64 bits.
  while (largest() > 64 * 65536) {
    ka /= 2;
    kb /= 2;
    kc /= 2;
  }
  if (kb * kb - 4 * ka * kc < 0) return true;
  if (kc * (ka + kb + kc) <= 0) return false;  // the derivative changes sign or vanishes at an end
  if (ka < 0) {
    ka = -ka;
    kb = -kb;
    kc = -kc;
  }
  // The derivative has the same sign at both ends, so roots inside the range come in pairs. A
  // product kc / ka of at most 1 and a sum that is not negative put both there. Projected points
  // 0, 4, -1, 3 give ka 54, kb -54, kc 12 and roots 1/3 and 2/3, so the result is false.
  if (kc >= 0 && kc <= ka && kb <= 0) return kb < -2 * ka;
  return true;
}

}  // namespace raster
}  // namespace lumora
