// The ARMv7 table: the plain operations with a fixed-point conversion to
// RGB565 (no scaling, no dither).
#include <algorithm>
#include <vector>

#include "host/image_operations.h"
#include "host/image_planes.h"

namespace {

// BT.601 studio range in 13-bit fixed point (1.164, 1.596, 0.391, 0.813,
// 2.018): c = 9535 (Y - 16) + 4096; R5 = (c + 13074 V') >> 16,
// G6 = (c - 3203 U' - 6660 V') >> 15, B5 = (c + 16531 U') >> 16, each clamped.

}  // namespace

bool ARMv7ImageOperations::Copy_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) {
  const int32_t w = in.format.width, h = in.format.height;
  if (!image_planes::Fits(in, I420ImageType) || !image_planes::HoldsSize(out, RGB565ImageType, w, h))
    return false;
  // Two rows at a time, one chroma pair per 2 x 2 pixels; an odd last column
  // or row takes the chroma of the pair before it (none for a single one).
  // The chroma terms of a row pair are spread to one per column first, so
  // that the pixel loop is the same straight sum for every column.
  const int32_t cw = w / 2, ch = h / 2;
  const bool chroma = cw > 0 && ch > 0;
  std::vector<int32_t> rv(static_cast<size_t>(w), 0), guv(static_cast<size_t>(w), 0), bu(static_cast<size_t>(w), 0);
  std::vector<uint16_t> row(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; y += 2) {
    if (chroma) {
      const int32_t cy = std::min(y / 2, ch - 1);
      const uint8_t* su = in.plane1 + static_cast<intptr_t>(in.format.stride1) * cy;
      const uint8_t* sv = in.plane2 + static_cast<intptr_t>(in.format.stride2) * cy;
      for (int32_t cx = 0; cx < cw; ++cx) {
        const int32_t u = su[cx] - 128, v = sv[cx] - 128;
        const size_t x = 2 * static_cast<size_t>(cx);
        rv[x] = rv[x + 1] = 13074 * v;
        guv[x] = guv[x + 1] = -3203 * u - 6660 * v;
        bu[x] = bu[x + 1] = 16531 * u;
      }
      if (w & 1) {
        const size_t last = static_cast<size_t>(w) - 1;
        rv[last] = rv[last - 1];
        guv[last] = guv[last - 1];
        bu[last] = bu[last - 1];
      }
    }
    for (int32_t r = y; r < std::min(y + 2, h); ++r) {
      const uint8_t* sy = in.plane0 + static_cast<intptr_t>(in.format.stride0) * r;
      for (int32_t x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(x);
        const int32_t c = 9535 * (sy[x] - 16) + 4096;
        const int32_t red = std::clamp((c + rv[i]) >> 16, 0, 31);
        const int32_t green = std::clamp((c + guv[i]) >> 15, 0, 63);
        const int32_t blue = std::clamp((c + bu[i]) >> 16, 0, 31);
        row[i] = static_cast<uint16_t>(red << 11 | green << 5 | blue);
      }
      uint8_t* d = out.base + static_cast<intptr_t>(out.format.stride0) * r;
      image_planes::StoreRgb565Row(d, row.data(), w);
    }
  }
  return true;
}
