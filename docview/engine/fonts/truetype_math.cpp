#include "engine/fonts/truetype_math.h"

#include <cmath>

#include "engine/runtime/fixed.h"

namespace lumora {
namespace fonts {

WideProduct wideMultiply(int32_t a, int32_t b) {
  const int64_t p = static_cast<int64_t>(a) * b;
  WideProduct w;
  w.high = static_cast<int32_t>(p >> 32);
  w.low = static_cast<uint32_t>(static_cast<uint64_t>(p));
  return w;
}

uint64_t divide64By32(uint64_t n, uint32_t d) {
  if (d > 0xFFFF || (n >> 48) != 0) return n / d;
  // Long division in base 2^16: the remainder of the high part is below d,
  // so that it and the low 16 bits fit 32 bits.
  const uint32_t high = static_cast<uint32_t>(n >> 16);
  const uint32_t q1 = high / d;
  const uint32_t rest = ((high - q1 * d) << 16) | static_cast<uint32_t>(n & 0xFFFF);
  return (static_cast<uint64_t>(q1) << 16) + rest / d;
}

int32_t mul2Dot30(int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  const int64_t p = static_cast<int64_t>(a) * b;
  const int64_t limit = INT64_C(1) << 62;
  if (p >= limit) return INT32_MAX;
  if (p <= -limit) return INT32_MIN;
  return clamp32((p + (INT64_C(1) << 29)) >> 30);
}

// Functions of the glyph mask path are marked hot: the compiler places them
// together, so that a mask's code shares fewer instruction cache lines.
__attribute__((hot))
int32_t sqrt2Dot30(int32_t a) {
  if (a < 0) return INT32_MIN;
  // The square root of a * 2^30 (a radicand below 2^61), rounded down: the
  // double square root is within one of it, and the integer squares settle
  // it exactly (the bit-by-bit root's value, without its 31 unpredictable
  // branches).
  const uint64_t n = static_cast<uint64_t>(a) << 30;
  uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  while (root * root > n) --root;
  while ((root + 1) * (root + 1) <= n) ++root;
  return static_cast<int32_t>(root);
}

int32_t mul26Dot6(int32_t a, int32_t b) {
  if (a >= -46340 && a <= 46340 && b >= -46340 && b <= 46340) return (a * b + 32) >> 6;
  const uint64_t ua = a < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(a))
                            : static_cast<uint64_t>(a);
  const uint64_t ub = b < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(b))
                            : static_cast<uint64_t>(b);
  const uint64_t m = (ua * ub + 32) >> 6;
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(m));
  return ((a < 0) != (b < 0)) ? wrapNeg(low) : low;
}

__attribute__((hot))
void unitVector(int32_t dx, int32_t dy, int16_t* ux, int16_t* uy) {
  if (dx == 0 && dy == 0) {
    *ux = 0x4000;
    *uy = 0;
    return;
  }
  int32_t s;
  if (dx >= -0x7FFF && dx <= 0x7FFE && dy >= -0x7FFF && dy <= 0x7FFE) {
    uint32_t sq = static_cast<uint32_t>(dx * dx + dy * dy);
    // sq times four until it passes 0x1FFFFFFE: for a square below 2^29
    // (odd 2^29 - 1 stops at once) that is the first power that gives it
    // 30 bits, counted from its length instead of step by step.
    int k = 15;
    if (sq <= 0x1FFFFFFEu) {
      const int length = 32 - __builtin_clz(sq);
      const int steps = (31 - length) / 2;
      sq <<= 2 * steps;
      k += steps;
    }
    if (k >= 32) {
      dx = 0;
      dy = 0;
    } else {
      dx = static_cast<int32_t>(static_cast<uint32_t>(dx) << k);
      dy = static_cast<int32_t>(static_cast<uint32_t>(dy) << k);
    }
    s = static_cast<int32_t>(sq);
  } else {
    const int32_t top = 1 << 29;
    while (dx > -top && dx < top && dy > -(top - 1) && dy < top) {
      dx *= 2;
      dy *= 2;
    }
    s = clamp32(static_cast<int64_t>(mul2Dot30(dx, dx)) + mul2Dot30(dy, dy));
  }
  const int32_t r = sqrt2Dot30(s) >> 14;
  *ux = static_cast<int16_t>((static_cast<int64_t>(FixedDiv(dx, r)) + 0x8000) >> 16);
  *uy = static_cast<int16_t>((static_cast<int64_t>(FixedDiv(dy, r)) + 0x8000) >> 16);
}

}  // namespace fonts
}  // namespace lumora
