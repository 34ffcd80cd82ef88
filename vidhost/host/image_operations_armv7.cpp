// The ARMv7 table: the plain operations with a fixed-point conversion to
// RGB565 (no scaling, no dither).
#include <algorithm>

#include "host/image_operations.h"
#include "host/image_planes.h"

namespace {

inline int32_t Clamp(int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// BT.601 studio range in 13-bit fixed point: 1.164, 1.596, 0.391, 0.813, 2.018.
inline uint32_t Pixel(int32_t y, int32_t u, int32_t v) {
  const int32_t c = 9535 * (y - 16) + 4096;
  const int32_t r = Clamp((c + 13074 * v) >> 16, 31);
  const int32_t g = Clamp((c - 3203 * u - 6660 * v) >> 15, 63);
  const int32_t b = Clamp((c + 16531 * u) >> 16, 31);
  return static_cast<uint32_t>(r << 11 | g << 5 | b);
}

}  // namespace

bool ARMv7ImageOperations::Copy_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) {
  const int32_t w = in.format.width, h = in.format.height;
  if (!image_planes::Fits(in, I420ImageType) || !image_planes::HoldsSize(out, RGB565ImageType, w, h))
    return false;
  // Two rows at a time, one chroma pair per 2 x 2 pixels; an odd last column
  // or row takes the chroma of the pair before it.
  const int32_t cw = w / 2, ch = h / 2;
  for (int32_t y = 0; y < h; y += 2) {
    const int32_t cy = std::min(y / 2, ch - 1);
    const bool chroma = cw > 0 && ch > 0;
    const uint8_t* su = in.plane1 + static_cast<intptr_t>(in.format.stride1) * (chroma ? cy : 0);
    const uint8_t* sv = in.plane2 + static_cast<intptr_t>(in.format.stride2) * (chroma ? cy : 0);
    const int32_t rows = std::min(2, h - y);
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* sy = in.plane0 + static_cast<intptr_t>(in.format.stride0) * (y + r);
      uint8_t* d = out.base + static_cast<intptr_t>(out.format.stride0) * (y + r);
      for (int32_t x = 0; x < w; ++x) {
        const int32_t cx = std::min(x / 2, cw - 1);
        const int32_t u = chroma ? su[cx] - 128 : 0, v = chroma ? sv[cx] - 128 : 0;
        image_planes::StoreRgb565(d + 2 * x, Pixel(sy[x], u, v));
      }
    }
  }
  return true;
}
