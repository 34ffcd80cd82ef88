// Overflow-free 16.16 helpers of the scan converters: saturating sums and
// transforms, floors and ceilings, and a * b / c without intermediate
// overflow. Pure functions.
#pragma once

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

// a * b / c truncated toward zero, c != 0, without overflow of the product.
inline int64_t mulDiv64(int64_t a, int64_t b, int64_t c) {
#ifdef __SIZEOF_INT128__
  return static_cast<int64_t>(static_cast<__int128>(a) * b / c);
#else
  const int64_t limit = INT64_C(1) << 31;
  if (a > -limit && a < limit && b > -limit && b < limit) return a * b / c;
  return static_cast<int64_t>(static_cast<long double>(a) * b / c);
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

}  // namespace raster
}  // namespace lumora
