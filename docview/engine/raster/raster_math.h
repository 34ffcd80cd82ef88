// Overflow-free 16.16 helpers of the scan converters: saturating sums and
// transforms, floors and ceilings, and a * b / c without intermediate
// overflow. Pure functions.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/runtime/fixed.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace raster {

inline Fixed saturate(int64_t v) {
  if (v > kFixedMax) return kFixedMax;
  if (v < kFixedMin) return kFixedMin;
  return static_cast<Fixed>(v);
}
inline Fixed satAdd(Fixed a, Fixed b) { return saturate(static_cast<int64_t>(a) + b); }
inline Fixed satSub(Fixed a, Fixed b) { return saturate(static_cast<int64_t>(a) - b); }

// Integer parts: floor and ceiling of a 16.16 value.
inline int32_t fixedFloor(Fixed v) { return v >> 16; }
inline int32_t fixedCeil(Fixed v) {
  return static_cast<int32_t>((static_cast<int64_t>(v) + 0xFFFF) >> 16);
}
inline Fixed fixedFrac(Fixed v) { return v & 0xFFFF; }
inline Fixed intToFixed(int32_t i) { return saturate(static_cast<int64_t>(i) * 65536); }

// a * b / c truncated toward zero (c != 0) from the exact 128-bit product,
// formed in 64-bit halves for targets without a 128-bit type; a quotient
// beyond the 64-bit range saturates. The same result as the 128-bit
// division wherever that fits.
int64_t mulDivWide(int64_t a, int64_t b, int64_t c);

// a * b / c truncated toward zero, c != 0, without overflow of the product.
inline int64_t mulDiv64(int64_t a, int64_t b, int64_t c) {
#ifdef __SIZEOF_INT128__
  return static_cast<int64_t>(static_cast<__int128>(a) * b / c);
#else
  const int64_t limit = INT64_C(1) << 31;
  if (a > -limit && a < limit && b > -limit && b < limit) return a * b / c;
  return mulDivWide(a, b, c);
#endif
}

// (a * b) >> 32 (floor) of two signed 64-bit values whose product fits in
// 96 bits, without a wide type.
inline int64_t mulShift32(int64_t a, int64_t b) {
#ifdef __SIZEOF_INT128__
  return static_cast<int64_t>((static_cast<__int128>(a) * b) >> 32);
#else
  const bool negative = (a < 0) != (b < 0);
  uint64_t ua = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
  uint64_t ub = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
  const uint64_t aLo = ua & 0xFFFFFFFFu, aHi = ua >> 32, bLo = ub & 0xFFFFFFFFu, bHi = ub >> 32;
  const uint64_t lo = aLo * bLo;
  const uint64_t high = ((aHi * bHi) << 32) + aHi * bLo + aLo * bHi + (lo >> 32);
  if (!negative) return static_cast<int64_t>(high);
  return -static_cast<int64_t>(high) - ((lo & 0xFFFFFFFFu) != 0 ? 1 : 0);
#endif
}

// dx / dy as a 32.32 slope (dy > 0), saturated to the 64-bit range.
inline int64_t slope32(int64_t dx, int64_t dy) {
#ifdef __SIZEOF_INT128__
  if (dx > -(int64_t{1} << 31) && dx < (int64_t{1} << 31)) {
    // dx 2^32 fits in 64 bits: the same quotient by a 64-bit division.
    const int64_t q = dx * (int64_t{1} << 32) / dy;
    if (q > INT64_MAX / 2) return INT64_MAX / 2;
    if (q < -(INT64_MAX / 2)) return -(INT64_MAX / 2);
    return q;
  }
  __int128 q = static_cast<__int128>(dx) * (static_cast<__int128>(1) << 32) / dy;
  if (q > INT64_MAX / 2) return INT64_MAX / 2;
  if (q < -(INT64_MAX / 2)) return -(INT64_MAX / 2);
  return static_cast<int64_t>(q);
#else
  // The same quotients as above, so that the 32-bit target steps edges
  // exactly as a 64-bit host does.
  const int64_t q = dx > -(int64_t{1} << 31) && dx < (int64_t{1} << 31)
                        ? dx * (int64_t{1} << 32) / dy
                        : mulDivWide(dx, int64_t{1} << 32, dy);
  if (q > INT64_MAX / 2) return INT64_MAX / 2;
  if (q < -(INT64_MAX / 2)) return -(INT64_MAX / 2);
  return q;
#endif
}

// m x p in 16.16 with 64-bit products, each coordinate saturated.
inline FixedPoint transformSaturated(const Matrix& m, Fixed x, Fixed y) {
  int64_t tx = ((static_cast<int64_t>(x) * m.a + static_cast<int64_t>(y) * m.c) >> 16) + m.e;
  int64_t ty = ((static_cast<int64_t>(x) * m.b + static_cast<int64_t>(y) * m.d) >> 16) + m.f;
  return FixedPoint{saturate(tx), saturate(ty)};
}

// Midpoint floor((u + v) / 2) without overflow.
inline Fixed midpoint(Fixed u, Fixed v) {
  return static_cast<Fixed>((static_cast<int64_t>(u) + v) >> 1);
}

// Splits the cubic q[0..3] at t = 1/2 into a[0..3] and b[0..3] by midpoints.
inline void splitCubic(const FixedPoint* q, FixedPoint* a, FixedPoint* b) {
  auto mid = [](const FixedPoint& u, const FixedPoint& v) {
    return FixedPoint{midpoint(u.x, v.x), midpoint(u.y, v.y)};
  };
  const FixedPoint p01 = mid(q[0], q[1]), p12 = mid(q[1], q[2]), p23 = mid(q[2], q[3]);
  const FixedPoint p012 = mid(p01, p12), p123 = mid(p12, p23);
  const FixedPoint m = mid(p012, p123);
  a[0] = q[0];
  a[1] = p01;
  a[2] = p012;
  a[3] = m;
  b[0] = m;
  b[1] = p123;
  b[2] = p23;
  b[3] = q[3];
}

// splitCubic with the second half written over q and the first into a
// (which must not overlap q): the subdivision loops' step, where the second
// half takes its piece's place. mid(u, v) gives the midpoint of two points.
template <typename Mid>
inline void splitCubicInPlaceBy(FixedPoint* q, FixedPoint* a, Mid mid) {
  const FixedPoint q0 = q[0], q1 = q[1], q2 = q[2];
  const FixedPoint p01 = mid(q0, q1), p12 = mid(q1, q2), p23 = mid(q2, q[3]);
  const FixedPoint p012 = mid(p01, p12), p123 = mid(p12, p23);
  const FixedPoint m = mid(p012, p123);
  a[0] = q0;
  a[1] = p01;
  a[2] = p012;
  a[3] = m;
  q[0] = m;
  q[1] = p123;
  q[2] = p23;
}

inline void splitCubicInPlace(FixedPoint* q, FixedPoint* a) {
  splitCubicInPlaceBy(q, a, [](const FixedPoint& u, const FixedPoint& v) {
    return FixedPoint{midpoint(u.x, v.x), midpoint(u.y, v.y)};
  });
}

// Sorts n ints ascending. A row's lists (boundary pixels, touched columns,
// band cuts) hold a few entries, nearly in order: an insertion sort is
// cheapest there; long lists go to std::sort.
inline void sortRowList(int32_t* a, uint32_t n) {
  if (n > 16) {
    std::sort(a, a + n);
    return;
  }
  for (uint32_t i = 1; i < n; ++i) {
    const int32_t v = a[i];
    uint32_t j = i;
    for (; j > 0 && a[j - 1] > v; --j) a[j] = a[j - 1];
    a[j] = v;
  }
}

}  // namespace raster
}  // namespace lumora
