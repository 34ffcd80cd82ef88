// The 32.32 slope of a line whose differences lie within (-2^30, 2^30),
// the glyph scan's lines: the truncated quotient dx 2^32 / dy, the same on
// every target. Pure functions.
#pragma once

#include <cstdint>

namespace lumora {
namespace raster {

// dx 2^32 / dy truncated toward zero for |dx| < 2^30 and 0 < dy < 2^30
// through the double division: |dx| 2^32 and dy are exact doubles, and a
// quotient below 2^52, rounded to the nearest, is off by less than 1 and
// not below the exact one's floor (an integer, so a double). Its floor,
// formed from 32-bit halves, is the exact floor or one more, as the exact
// remainder tells. Larger quotients take the 64-bit division.
inline int64_t smallSlopeByDouble(int32_t dx, int32_t dy) {
  const uint32_t magnitude = dx < 0 ? 0u - static_cast<uint32_t>(dx) : static_cast<uint32_t>(dx);
  const double q = static_cast<double>(magnitude) * 0x1p32 / static_cast<double>(dy);
  if (!(q < 0x1p52)) return static_cast<int64_t>(dx) * (int64_t{1} << 32) / dy;
  const uint32_t high = static_cast<uint32_t>(q * 0x1p-32);
  const uint32_t low = static_cast<uint32_t>(q - static_cast<double>(high) * 0x1p32);
  uint64_t t = (static_cast<uint64_t>(high) << 32) | low;
  // The remainder of |dx| 2^32 by dy for t, within [-dy, dy) (modulo 2^64).
  const int64_t r = static_cast<int64_t>((static_cast<uint64_t>(magnitude) << 32) - t * static_cast<uint32_t>(dy));
  t -= r < 0 ? 1 : 0;
  return dx < 0 ? -static_cast<int64_t>(t) : static_cast<int64_t>(t);
}

// dx 2^32 / dy truncated toward zero for |dx| < 2^30 and 0 < dy < 2^30. On
// 32-bit ARM, where a 64-bit division is a library call, through the
// hardware's double division.
inline int64_t smallSlope(int64_t dx, int64_t dy) {
#if defined(__arm__) && defined(__ARM_FP) && (__ARM_FP & 8)
  return smallSlopeByDouble(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
#else
  return dx * (int64_t{1} << 32) / dy;
#endif
}

}  // namespace raster
}  // namespace lumora
