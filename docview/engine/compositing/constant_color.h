// Constant colour sources: one colour at every pixel with full shape and
// alpha, over a one-pixel view that serves every row and column (pixel step
// 0, row stride 0), which writers recognise for their fast paths.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"
#include "engine/runtime/fixed.h"

namespace lumora {
namespace raster {

struct ConstantColorSource {
  // 16.16 components [first, last) clamped to [0, 1.0] and turned into
  // bytes (1.0 gives 255, 0.5 gives 127); error 6 when the byte count
  // overflows.
  static BufferSource* fromFixed(RasterContext* context, const IntRect& box, const Fixed* first,
                                 const Fixed* last);
};

// 16.16 value clamped to [0, 1.0] as a byte: (v - 1) >> 8 from 0.5 up.
inline uint8_t fixedToColourByte(Fixed v) {
  if (v < 0) v = 0;
  if (v > 0x10000) v = 0x10000;
  return static_cast<uint8_t>((v >= 0x8000 ? v - 1 : v) >> 8);
}

}  // namespace raster
}  // namespace lumora
