// Integer arithmetic of the hinting interpreter and its scaler: 26.6
// coordinates, 2.14 vectors, 16.16 scales and 2.30 intermediates. Every
// product is formed in 64 bits; nothing here has undefined behaviour for any
// 32-bit input. Pure functions.
#pragma once

#include <cstdint>

namespace lumora {
namespace fonts {

// Wrapping 32-bit sums and differences (the interpreter's ADD and SUB).
inline int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// The low 16 bits as a signed value.
inline int32_t narrow16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
// Saturates a 64-bit value to 0x7FFFFFFF / 0x80000000.
inline int32_t clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// (a * b + 0x2000) >> 14: a 26.6 distance times a 2.14 component.
inline int32_t mul2Dot14(int32_t a, int32_t b) {
  return static_cast<int32_t>((static_cast<int64_t>(a) * b + 0x2000) >> 14);
}

// Signed 64-bit product as high and low words.
struct WideProduct {
  int32_t high;
  uint32_t low;
};
WideProduct wideMultiply(int32_t a, int32_t b);

// n / d for d below 2^32: by two 32-bit divisions where d and n >> 16 fit 16
// and 32 bits, else by the 64-bit one. Out of line: mulDiv's dividends
// mostly fit 32 bits.
uint64_t divide64By32(uint64_t n, uint32_t d);

// a * b / c rounded to nearest, halves away from zero; saturates to
// 0x7FFFFFFF / 0x80000000. c = 0 saturates by the sign of a * b (0 gives 0).
// Inline: interpolation and the freedom-vector moves call it per point.
inline int32_t mulDiv(int32_t a, int32_t b, int32_t c) {
  const int64_t p = static_cast<int64_t>(a) * b;
  // A zero divisor is a fault of the font's program: laid out of the way.
  if (__builtin_expect(c == 0, 0)) {
    if (p == 0) return 0;
    return p > 0 ? INT32_MAX : INT32_MIN;
  }
  const bool negative = (p < 0) != (c < 0);
  const uint64_t up = p < 0 ? 0 - static_cast<uint64_t>(p) : static_cast<uint64_t>(p);
  const uint64_t uc = c < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(c))
                            : static_cast<uint64_t>(c);
  const uint64_t n = up + uc / 2;
#if defined(__arm__)
  // 32-bit ARM divides 64 bits in a library routine; where the dividend fits
  // 32 bits (uc always does) the 32-bit division gives the same quotient.
  const uint64_t q = (n >> 32) == 0 ? static_cast<uint32_t>(n) / static_cast<uint32_t>(uc)
                                    : divide64By32(n, static_cast<uint32_t>(uc));
#else
  const uint64_t q = n / uc;
#endif
  if (negative) return q >= 0x80000000u ? INT32_MIN : -static_cast<int32_t>(q);
  return q > 0x7FFFFFFFu ? INT32_MAX : static_cast<int32_t>(q);
}

// (a * b + 2^29) >> 30; 0 when either is 0; saturates when |a * b| >= 2^62.
int32_t mul2Dot30(int32_t a, int32_t b);

// Square root of a non-negative 2.30 value, rounded down (the bit-by-bit
// root); 0x80000000 for a < 0.
int32_t sqrt2Dot30(int32_t a);

// The interpreter's MUL: (a * b + 32) >> 6, sign applied after for large
// operands.
int32_t mul26Dot6(int32_t a, int32_t b);

// The 2.14 unit vector of (dx, dy); (0x4000, 0) for the zero vector.
void unitVector(int32_t dx, int32_t dy, int16_t* ux, int16_t* uy);

}  // namespace fonts
}  // namespace lumora
