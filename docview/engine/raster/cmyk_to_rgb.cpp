/*
 * Looks up the grid cell of a CMYK pixel and blends five of its corners, walking from the low
 * corner to the high one along the axes in order of decreasing fraction. The array routine reuses
 * the last result for runs of equal pixels.
 */
#include "engine/raster/cmyk_to_rgb.h"

namespace lumora {
namespace color {

namespace {

// Table index steps of one grid coordinate of c, m, y, k.
constexpr uint32_t kStep[4] = {729, 81, 9, 1};

}  // namespace

uint32_t cmykPixelToRgb(uint32_t cmyk) {
  uint32_t base = 0;
  uint32_t f[4];
  uint32_t axis[4] = {0, 1, 2, 3};
  for (uint32_t i = 0; i < 4; ++i) {
    // Full ink gives 255 * 257 = 65535, hence coordinate 7 and fraction 32764 of 32768.
    // Coordinates thus stop at 7, and the upper neighbour on an axis is always inside the table.
    uint32_t v = ((cmyk >> (8 * i)) & 0xFF) * 257;
    base += (v >> 13) * kStep[i];
    f[i] = (v & 8191) * 4;
  }
  // Sort the fractions in decreasing order (four elements: insertion sort).
  for (uint32_t i = 1; i < 4; ++i)
    for (uint32_t j = i; j > 0 && f[axis[j]] > f[axis[j - 1]]; --j) {
      uint32_t t = axis[j];
      axis[j] = axis[j - 1];
      axis[j - 1] = t;
    }
  uint32_t f1 = f[axis[0]], f2 = f[axis[1]], f3 = f[axis[2]], f4 = f[axis[3]];
  const uint8_t* v0 = cmykGridTable[base];
  uint32_t i1 = base + kStep[axis[0]];
  uint32_t i2 = i1 + kStep[axis[1]];
  uint32_t i3 = i2 + kStep[axis[2]];
  const uint8_t* v1 = cmykGridTable[i1];
  const uint8_t* v2 = cmykGridTable[i2];
  const uint8_t* v3 = cmykGridTable[i3];
  // 820 is 729 + 81 + 9 + 1, one step along all four axes.
  const uint8_t* v4 = cmykGridTable[base + 820];
  uint32_t out = 0;
  for (uint32_t ch = 0; ch < 3; ++ch) {
    // The five weights add up to 32768, so a sum stays within a byte after the shift; 16384 rounds
    // to nearest.
    uint32_t s = (32768 - f1) * v0[ch] + (f1 - f2) * v1[ch] + (f2 - f3) * v2[ch] + (f3 - f4) * v3[ch] +
                 f4 * v4[ch] + 16384;
    out |= (s >> 15) << (8 * (ch + 1));
  }
  return out;
}

uint32_t cmykToRgb(const uint32_t* inputs, uint32_t* outputs, uint32_t count) {
  if (inputs == nullptr || outputs == nullptr || count == 0) return kCmykBadArguments;
  // Differs from the first word by construction, so the first pixel is always converted.
  uint32_t previous = ~inputs[0];
  uint32_t result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (inputs[i] != previous) {
      previous = inputs[i];
      result = cmykPixelToRgb(previous);
    }
    outputs[i] = result;
  }
  return 0;
}

}  // namespace color
}  // namespace lumora
