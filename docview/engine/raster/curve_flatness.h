// The flatness test of curve flattening in plain arithmetic, shared by the
// edge builder and the glyph scan so that both cut curves into the same
// pieces.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/runtime/geometry.h"

namespace lumora {
namespace raster {

// flatEnough for coordinates within +-2^29 and 0 <= tol <= 1.0, where no
// sum or difference saturates and the limit cannot overflow: the same
// answer in plain arithmetic. A product outside [-2^47, 2^47) is the
// overflow that fails the test; |cross| against the limit (below 2^30)
// decides as its saturated value does. Inlined into the subdivision loops.
// Values that fit are kept in 32 bits, which 32-bit targets hold in one
// register each.
//
// The first control point's distance from the chord, the test that fails
// most, is taken first, in plain arithmetic (products below 2^60): when it
// fails, the test fails whatever the box, as inside the box no product
// reaches the bound.
__attribute__((always_inline)) inline bool flatEnoughSmall(const FixedPoint* q, int32_t tol) {
  // Differences of two coordinates, and so the length, fit 32 bits.
  const int32_t dx = q[0].x - q[3].x;
  const int32_t dy = q[3].y - q[0].y;
  const int32_t width = dx < 0 ? -dx : dx;
  const int32_t height = dy < 0 ? -dy : dy;
  const int32_t length = std::max(width, height);
  const bool isShort = length <= (tol >> 2);
  // At most the length, so below 2^30; the length itself for a tolerance
  // of 1.0, which the compiler does not find from the product on 32-bit
  // targets.
  const int32_t limit =
      tol == 0x10000 ? length : static_cast<int32_t>((static_cast<int64_t>(length) * tol) >> 16);
  // |c| > limit as one unsigned comparison (limit >= 0, no sum overflows).
  auto exceeds = [&](int k) {
    const int64_t c = ((static_cast<int64_t>(dy) * (q[k].x - q[0].x)) >> 16) +
                      ((static_cast<int64_t>(dx) * (q[k].y - q[0].y)) >> 16);
    return static_cast<uint64_t>(c + limit) > static_cast<uint32_t>(2 * limit);
  };
  if (!isShort && exceeds(1)) return false;
  // v within (lo - tol, lo + extent + tol): v - lo + tol - 1 (below 2^31 in
  // size, taken modulo 2^32, so a negative one is at least 2^31) below
  // extent + 2 tol - 1, which is below 2^31 and is -1 only for an empty
  // interval.
  auto inside = [tol](Fixed v, Fixed lo, int32_t extent) {
    const uint32_t offset = static_cast<uint32_t>(v) - static_cast<uint32_t>(lo) + static_cast<uint32_t>(tol) - 1u;
    const int32_t bound = extent + 2 * tol - 1;
    return bound >= 0 && offset < static_cast<uint32_t>(bound);
  };
  const Fixed left = std::min(q[0].x, q[3].x);
  const Fixed low = std::min(q[0].y, q[3].y);
  if (!(inside(q[1].x, left, width) && inside(q[2].x, left, width) && inside(q[1].y, low, height) &&
        inside(q[2].y, low, height)))
    return false;
  if (isShort) return true;
  // Inside the box each control point lies within length + tol of q[0] on
  // both axes, so below 2^23 no product reaches the bound: each lies within
  // (-2^46, 2^46), its top part within [-2^30, 2^30), and their sum fits 32
  // bits. Modulo 2^32, c + limit lies above 2 limit (below 2^31) exactly
  // when c lies outside [-limit, limit].
  if (static_cast<int64_t>(length) + tol < (int64_t{1} << 23)) {
    // exceeds in 32 bits.
    const uint32_t small = static_cast<uint32_t>(limit);
    auto exceedsSmall = [&](int k) {
      const int32_t c = static_cast<int32_t>((static_cast<int64_t>(dy) * (q[k].x - q[0].x)) >> 16) +
                        static_cast<int32_t>((static_cast<int64_t>(dx) * (q[k].y - q[0].y)) >> 16);
      return static_cast<uint32_t>(c) + small > 2 * small;
    };
    return !exceedsSmall(2);
  }
  constexpr int64_t kBound = int64_t{1} << 47;
  for (int k = 1; k <= 2; ++k) {
    const int64_t px = static_cast<int64_t>(dy) * (q[k].x - q[0].x);
    const int64_t py = static_cast<int64_t>(dx) * (q[k].y - q[0].y);
    if (px >= kBound || px < -kBound || py >= kBound || py < -kBound) return false;
    const int64_t c = (px >> 16) + (py >> 16);
    if ((c < 0 ? -c : c) > limit) return false;
  }
  return true;
}

}  // namespace raster
}  // namespace lumora
