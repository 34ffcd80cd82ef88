// Whole-plane conversion kernels: copy, rotation, mirroring, detail image,
// box downscaling, interleaved chroma split and I420 to RGB565.
#include <cstring>

#include "codec/kernels/plain.h"

namespace TLXVC {

namespace {

void PlaneTransform(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds, int32_t mode) {
  if (!s || !d || w <= 0 || h <= 0) return;
  switch (mode) {
    case 0:
      for (int32_t y = 0; y < h; ++y) memcpy(d + y * ds, s + y * ss, static_cast<size_t>(w));
      break;
    case 1:  // 90 degrees clockwise: h wide, w tall
      for (int32_t r = 0; r < w; ++r)
        for (int32_t c = 0; c < h; ++c) d[r * ds + c] = s[(h - 1 - c) * ss + r];
      break;
    case 2:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) d[y * ds + x] = s[(h - 1 - y) * ss + (w - 1 - x)];
      break;
    case 3:
      for (int32_t r = 0; r < w; ++r)
        for (int32_t c = 0; c < h; ++c) d[r * ds + c] = s[c * ss + (w - 1 - r)];
      break;
    case 4:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) d[y * ds + x] = s[y * ss + (w - 1 - x)];
      break;
    case 5:
      for (int32_t y = 0; y < h; ++y) memcpy(d + y * ds, s + (h - 1 - y) * ss, static_cast<size_t>(w));
      break;
    case 6:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* p = s + y * ss + x;
          d[y * ds + x] = Clip1(((p[-1] + p[-ss] + 1) >> 1) - p[0] + 128);
        }
      break;
    case 13:
    case 14:
    case 15: {
      const int32_t n = mode == 13 ? 2 : mode == 14 ? 4 : 5;
      for (int32_t y = 0; y + n <= h; y += n)
        for (int32_t x = 0; x + n <= w; x += n) {
          int32_t sum = 0;
          for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) sum += s[(y + i) * ss + x + j];
          int32_t v = n == 2 ? (sum + 2) >> 2 : n == 4 ? (sum + 8) >> 4 : (10 * sum + 128) >> 8;
          d[(y / n) * ds + x / n] = static_cast<uint8_t>(v);
        }
      break;
    }
    default:
      break;  // modes not built here leave the destination untouched
  }
}

void ChromaPlaneTransform(const uint8_t* s, const ChromaPlanes* dst, int32_t w, int32_t h, int32_t ss, int32_t ds,
                          int32_t mode) {
  if (!s || !dst || !dst->first || !dst->second || w <= 0 || h <= 0) return;
  uint8_t* a = dst->first;
  uint8_t* b = dst->second;
  auto put = [&](int32_t r, int32_t c, int32_t sy, int32_t sx) {
    a[r * ds + c] = s[sy * ss + 2 * sx];
    b[r * ds + c] = s[sy * ss + 2 * sx + 1];
  };
  switch (mode) {
    case 0:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) put(y, x, y, x);
      break;
    case 1:
      for (int32_t r = 0; r < w; ++r)
        for (int32_t c = 0; c < h; ++c) put(r, c, h - 1 - c, r);
      break;
    case 2:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) put(y, x, h - 1 - y, w - 1 - x);
      break;
    case 3:
      for (int32_t r = 0; r < w; ++r)
        for (int32_t c = 0; c < h; ++c) put(r, c, c, w - 1 - r);
      break;
    case 4:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) put(y, x, y, w - 1 - x);
      break;
    case 5:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) put(y, x, h - 1 - y, x);
      break;
    default:
      break;
  }
}

inline int32_t ClampTo(int32_t v, int32_t max) { return v < 0 ? 0 : v > max ? max : v; }

void I420ToRgb565(const uint8_t* yp, const uint8_t* up, const uint8_t* vp, uint8_t* out, int32_t w, int32_t h,
                  int32_t ys, int32_t cs, int32_t os) {
  if (!yp || !up || !vp || !out) return;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t Y = yp[y * ys + x], U = up[(y / 2) * cs + x / 2] - 128, V = vp[(y / 2) * cs + x / 2] - 128;
      int32_t e = 32 * Y + 16;
      int32_t blue = ClampTo((e + 59 * U) >> 8, 31);
      int32_t red = ClampTo((e + 50 * V) >> 8, 31);
      int32_t green = ClampTo((e - 6 * U - 15 * V) >> 7, 63);
      uint16_t word = static_cast<uint16_t>(red << 11 | green << 5 | blue);
      out[y * os + 2 * x] = static_cast<uint8_t>(word & 0xFF);
      out[y * os + 2 * x + 1] = static_cast<uint8_t>(word >> 8);
    }
}

}  // namespace

void FillPlainConvert(DspTable* t) {
  t->planeTransform = PlaneTransform;
  t->chromaPlaneTransform = ChromaPlaneTransform;
  t->i420ToRgb565 = I420ToRgb565;
}

}  // namespace TLXVC
