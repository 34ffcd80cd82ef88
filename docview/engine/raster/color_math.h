// Integer arithmetic shared by the colour converters: byte and 16.16
// component conversions, rounded products, gamma, CIE Lab to XYZ and the
// sRGB companding. Pure functions; identical results on every build.
#pragma once

#include <cstdint>

#include "engine/runtime/fixed.h"

namespace lumora {
namespace color {

// 0..255 onto 0..65536 exactly (255 gives 65536, 128 gives 32897).
inline Fixed byteToFixed(uint32_t b) { return static_cast<Fixed>(b * 257 + (b >= 128 ? 1 : 0)); }
// The inverse on its image; clamps outside 0..65536.
inline uint8_t fixedToByte(Fixed v) {
  if (v < 0) return 0;
  if (v > 65536) return 255;
  return static_cast<uint8_t>(v >= 32768 ? (v - 1) >> 8 : v >> 8);
}
// v x K >> 16 from the signed 64-bit product (toward minus infinity).
inline Fixed mulFixed(Fixed v, int32_t k) {
  return static_cast<Fixed>(static_cast<int32_t>(static_cast<uint64_t>((static_cast<int64_t>(v) * k) >> 16)));
}
// x / 255 with rounding once 128 has been added; x >= 0.
inline uint32_t div255(uint32_t x) { return (x + (x >> 8)) >> 8; }
inline Fixed clampUnit(Fixed v) { return v < 0 ? 0 : v > 65536 ? 65536 : v; }

constexpr Fixed kGammaDecode = 144179;  // 2.2
constexpr Fixed kGammaEncode = 29789;   // 1 / 2.2

// FixedPow with 0 for a zero base (and for a negative base, which the
// converters never raise to a fraction).
Fixed unitPow(Fixed x, Fixed e);
// byteToFixed, ^2.2, back to a byte.
uint8_t linearizeByte(uint8_t b);
// clamp(x^2.2, 0, 1.0).
Fixed linearizeFixed(Fixed v);
// Byte gamma step: byteToFixed, ^e, back to a byte.
uint8_t gammaByte(uint8_t b, Fixed e);

// Linear light to sRGB-encoded 16.16 (205 and below take the linear branch).
Fixed compand(Fixed v);
// fixedToByte(compand(v)), from a table of every v in 0..1.0 built on first
// use (thread-safe) and computed directly outside it.
uint8_t compandToByte(Fixed v);
// The L*-scaled inverse of the CIE f function; negative v mirrors.
Fixed labInverseF(Fixed v);
// Normalised L, a, b (0..1.0; a and b of 0 and 1.0 stand for -128 and 127)
// to X, Y, Z relative to the reference white.
void labToXyz(Fixed l, Fixed a, Fixed b, Fixed xyz[3]);
// X, Y, Z to linear sRGB through the D65 white and the sRGB matrix.
void xyzToLinearRgb(const Fixed xyz[3], Fixed rgb[3]);
// Gray of R, G, B in the proportions 1/2, 1/3, 1/6 (16.16; unclamped).
inline Fixed mixGray(Fixed r, Fixed g, Fixed b) { return r + mulFixed(g + mulFixed(b - g, 21823) - r, 32768); }
// The same mix on bytes.
inline uint8_t mixGrayBytes(uint32_t r, uint32_t g, uint32_t b) {
  uint32_t t = div255(170 * g + 85 * b + 128) & 0xFF;
  return static_cast<uint8_t>(div255(128 * r + 127 * t + 128));
}

}  // namespace color
}  // namespace lumora
