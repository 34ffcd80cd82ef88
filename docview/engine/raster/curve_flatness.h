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
//
// The first control point's distance from the chord, the test that fails
// most, is taken first, in plain arithmetic (products below 2^60): when it
// fails, the test fails whatever the box, as inside the box no product
// reaches the bound.
__attribute__((always_inline)) inline bool flatEnoughSmall(const FixedPoint* q, int32_t tol) {
  // Differences of two coordinates, and so the length, fit 32 bits.
  const int32_t dx = q[0].x - q[3].x;
  const int32_t dy = q[3].y - q[0].y;
  const int32_t length = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
  const bool isShort = length <= (tol >> 2);
  const int64_t limit = (static_cast<int64_t>(length) * tol) >> 16;
  auto cross = [&](int k) {
    const int64_t c = ((static_cast<int64_t>(dy) * (q[k].x - q[0].x)) >> 16) +
                      ((static_cast<int64_t>(dx) * (q[k].y - q[0].y)) >> 16);
    return c < 0 ? -c : c;
  };
  if (!isShort && cross(1) > limit) return false;
  if (!(std::min(q[1].x, q[2].x) > std::min(q[0].x, q[3].x) - tol &&
        std::max(q[1].x, q[2].x) < std::max(q[0].x, q[3].x) + tol &&
        std::min(q[1].y, q[2].y) > std::min(q[0].y, q[3].y) - tol &&
        std::max(q[1].y, q[2].y) < std::max(q[0].y, q[3].y) + tol))
    return false;
  if (isShort) return true;
  // Inside the box each control point lies within length + tol of q[0] on
  // both axes, so below 2^23 no product reaches the bound.
  if (static_cast<int64_t>(length) + tol < (int64_t{1} << 23)) return cross(2) <= limit;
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
