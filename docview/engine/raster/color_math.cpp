/*
 * Carries colour values through 16.16 steps: Lab to XYZ, XYZ to linear RGB, linear light to
 * companded output, plus power curves for bytes and words. The matrix step leaves its results
 * unclamped, so companding accepts values below 0 and above 1.0. The one piece of state is a
 * lookup table filled on first use.
 */
#include "engine/raster/color_math.h"

namespace lumora {
namespace color {

Fixed unitPow(Fixed x, Fixed e) { return x <= 0 ? 0 : FixedPow(x, e); }

uint8_t gammaByte(uint8_t b, Fixed e) {
  Fixed p = unitPow(byteToFixed(b), e);
  // Undoes the extra 1 that byteToFixed adds from 128 up; without the subtraction 65536 would
  // shift to 256 and wrap to 0 in the byte.
  return static_cast<uint8_t>(p >= 32768 ? (p - 1) >> 8 : p >> 8);
}

uint8_t linearizeByte(uint8_t b) { return gammaByte(b, kGammaDecode); }

Fixed linearizeFixed(Fixed v) { return clampUnit(unitPow(v, kGammaDecode)); }

Fixed compand(Fixed v) {
  if (v > 205) return mulFixed(unitPow(v, 27306), 69140) - 3604;
  return mulFixed(v, 846725);
}

uint8_t compandToByte(Fixed v) {
  static const uint8_t* const table = [] {
    static uint8_t t[65537];
    for (Fixed x = 0; x <= 65536; ++x) t[x] = fixedToByte(compand(x));
    return t;
  }();
  if (v >= 0 && v <= 65536) return table[v];
  // Out of gamut within +-256.0: the linear branch stays negative and the
  // curve stays at or above 1.0, so the bytes are 0 and 255.
  if (v < 0 && v >= -(256 << 16)) return 0;
  if (v > 65536 && v <= (256 << 16)) return 255;
  return fixedToByte(compand(v));
}

Fixed labInverseF(Fixed v) {
  if (v < 0) return -labInverseF(v == INT32_MIN ? INT32_MAX : -v);
  // At 8.0 the linear branch gives 576 and the cube below gives 580, so the two nearly meet.
  if (v <= 524288) return mulFixed(v, 72);
  // 32-bit division where the sum fits (every value the converters make).
  Fixed t = v <= INT32_MAX - (16 << 16) ? (v + (16 << 16)) / 116
                                        : static_cast<Fixed>((static_cast<int64_t>(v) + (16 << 16)) / 116);
  return mulFixed(mulFixed(t, t), t);
}

void labToXyz(Fixed l, Fixed a, Fixed b, Fixed xyz[3]) {
  auto clampAb = [](Fixed v) { return v < -(128 << 16) ? -(128 << 16) : v > (127 << 16) ? (127 << 16) : v; };
  Fixed l100 = l * 100;
  Fixed aa = clampAb(static_cast<Fixed>(static_cast<int64_t>(a) * 255 - (128 << 16)));
  Fixed bb = clampAb(static_cast<Fixed>(static_cast<int64_t>(b) * 255 - (128 << 16)));
  Fixed x = l100 + mulFixed(aa, 15204);
  Fixed z = l100 - mulFixed(bb, 38010);
  xyz[0] = labInverseF(x < 0 ? 0 : x);
  xyz[1] = labInverseF(l100);
  xyz[2] = labInverseF(z < 0 ? 0 : z);
}

void xyzToLinearRgb(const Fixed xyz[3], Fixed rgb[3]) {
  Fixed x = mulFixed(xyz[0], 62290);
  Fixed y = xyz[1];
  Fixed z = mulFixed(xyz[2], 71357);
  // X = Y = Z = 1.0 gives a red of 201863 - 100745 - 35577 = 65541, just over 1.0, because each
  // product is rounded down separately.
  rgb[0] = mulFixed(x, 212383) + mulFixed(y, -100745) + mulFixed(z, -32674);
  rgb[1] = mulFixed(x, -63521) + mulFixed(y, 122944) + mulFixed(z, 2723);
  rgb[2] = mulFixed(x, 3646) + mulFixed(y, -13369) + mulFixed(z, 69276);
}

}  // namespace color
}  // namespace lumora
