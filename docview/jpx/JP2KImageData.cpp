/*
 * Turns decoded sample planes into client output: Convert level-shifts, clamps and packs 32-bit
 * samples, Resample enlarges a plane, and the free functions merge planes or change their colour
 * space. Convert and Resample fill a new block first, then drop the old one through FreeBuffer and
 * store the new pointer and size, so a throw while allocating leaves the plane as it was. Blocks
 * allocated here start zero-filled, which the bit-packing code depends on. Planes need equal width
 * and height before they are interleaved or colour converted.
 */
#include "jpx/JP2KImageData.h"

#include <algorithm>
#include <cmath>

#include "jpx/JP2KMem.h"

// A supplied buffer is adopted: notOwned is 0, so FreeBuffer later gives it back to the client
// table unless the caller sets notOwned to 1. A buffer already held is overwritten without being
// freed, so call FreeBuffer before reusing a record.
int32_t JP2KImageData::Init(int32_t w, int32_t h, int32_t bytes, int32_t type, void* buf) {
  width = w;
  height = h;
  bytesPerSample = bytes;
  sampleType = type;
  notOwned = 0;
  minimum = 1.0f;
  maximum = 0.0f;
  if (buf) {
    buffer = buf;
    return 0;
  }
  int64_t size = JP2KCheckedMul(JP2KCheckedMul(w, h, kJP2KFileImage, 501), bytes, kJP2KFileImage, 502);
  // An empty plane still gets one byte, so a null result can only mean failure.
  buffer = JP2KMemCalloc(size == 0 ? 1 : size, 1);
  return buffer ? 0 : 8;
}

// Clearing the pointer makes a second call harmless, and clearing notOwned makes the next buffer
// stored count as owned.
void JP2KImageData::FreeBuffer() {
  if (buffer && notOwned != 1) JP2KMemFree(buffer);
  buffer = nullptr;
  notOwned = 0;
}

namespace {

// Reads four bytes per sample whatever bytesPerSample says, so Convert needs 32-bit input.
inline int32_t SampleAt(const JP2KImageData& d, int64_t i) {
  if (d.sampleType == 1) return JP2KNearest(static_cast<const float*>(d.buffer)[i]);
  return static_cast<const int32_t*>(d.buffer)[i];
}

void WritePacked(uint8_t* plane, int32_t value, int32_t row, int32_t col, int32_t width,
                 int32_t depth) {
  if (depth == 8) {
    plane[static_cast<int64_t>(row) * width + col] = static_cast<uint8_t>(value);
  } else if (depth == 16) {
    reinterpret_cast<uint16_t*>(plane)[static_cast<int64_t>(row) * width + col] =
        static_cast<uint16_t>(value);
  } else {
    // Rows start on a byte boundary and samples go in highest bit first. With depth 4 and width 3
    // a row takes (12 + 7) / 8 = 2 bytes, and column 1 starts at bit 4.
    int64_t rowBytes = (static_cast<int64_t>(width) * depth + 7) / 8;
    uint8_t* r = plane + row * rowBytes;
    int64_t bit = static_cast<int64_t>(col) * depth;
    for (int32_t k = depth - 1; k >= 0; --k, ++bit) {
      // Bits are set but not cleared, so the plane must be zero beforehand.
      if ((value >> k) & 1) r[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
    }
  }
}

}  // namespace

int32_t JP2KImageData::Convert(int32_t a, int32_t depth, int32_t maxV, int32_t minV,
                               int32_t orientation) {
  if (orientation != 0 && orientation != 90 && orientation != 180 && orientation != 270) return 15;
  if (depth < 1 || depth > 32 || a < 1 || a > 31) return 15;
  // With a = 8, L is 255 and offset is 128: sample -128 becomes level 0 and 127 becomes 255.
  const int64_t L = (static_cast<int64_t>(1) << a) - 1;
  const int64_t offset = static_cast<int64_t>(1) << (a - 1);
  const int32_t W = width, H = height;
  const bool swap = orientation == 90 || orientation == 270;
  const int32_t outW = swap ? H : W, outH = swap ? W : H;
  int64_t rowBytes = (static_cast<int64_t>(outW) * depth + 7) / 8;
  if (depth == 8) rowBytes = outW;
  if (depth == 16) rowBytes = static_cast<int64_t>(outW) * 2;
  int64_t size = JP2KCheckedMul(rowBytes, outH, kJP2KFileImage, 503);
  uint8_t* out = static_cast<uint8_t*>(JP2KMemCalloc(size == 0 ? 1 : size, 1));

  int64_t M = maxV, m = minV;
  int32_t shift = 0;
  if (depth == 16) {
    // A 16-bit request wider than the source keeps the source range and is widened by the shift
    // instead. With a = 12, minV = 0 and maxV = 65535, M becomes 4095 and shift 4, so sample 0
    // gives level 2048, stored as 32768.
    if (a < 16 && M >= (static_cast<int64_t>(1) << a)) M = L;
    shift = a <= 15 ? 16 - a : 0;
  }
  const double scale = static_cast<double>(M - m) / static_cast<double>(L);
  const bool plain16 = depth == 16 && m == 0 && M == L;
  const bool plain8 = depth == 8 && a == 8 && orientation == 0;
  if (plain8) {
    // The common case, 8-bit samples in place: one pass without the
    // per-sample choices below.
    const int64_t n = static_cast<int64_t>(W) * H;
    auto clamp = [](int64_t v) {
      return static_cast<uint8_t>(std::min<int64_t>(std::max<int64_t>(v + 128, 0), 255));
    };
    if (sampleType == 1) {
      const float* src = static_cast<const float*>(buffer);
      for (int64_t i = 0; i < n; ++i) out[i] = clamp(JP2KNearest(src[i]));
    } else {
      const int32_t* src = static_cast<const int32_t*>(buffer);
      for (int64_t i = 0; i < n; ++i) out[i] = clamp(src[i]);
    }
  }
  for (int32_t i = 0; !plain8 && i < outH; ++i) {
    for (int32_t j = 0; j < outW; ++j) {
      // Maps an output position back to its source, turning clockwise. For W = 3, H = 2 and 90
      // degrees, output (0, 0) reads row 1, column 0, and output (0, 1) reads row 0, column 0.
      int32_t sr, sc;
      switch (orientation) {
        case 90: sr = H - 1 - j; sc = i; break;
        case 180: sr = H - 1 - i; sc = W - 1 - j; break;
        case 270: sr = j; sc = W - 1 - i; break;
        default: sr = i; sc = j; break;
      }
      int64_t s = SampleAt(*this, static_cast<int64_t>(sr) * W + sc);
      // Reconstructed samples can overshoot the nominal range, so they are clamped before scaling;
      // the 64-bit sum cannot wrap.
      int64_t c = std::min<int64_t>(std::max<int64_t>(offset + s, 0), L);
      int64_t v;
      if (plain16) v = c;
      else v = JP2KNearest(static_cast<double>(m) + static_cast<double>(c) * scale);
      if (depth == 16) v <<= shift;
      WritePacked(out, static_cast<int32_t>(v), i, j, outW, depth);
    }
  }
  // The source is read up to this point, so it can be released only now.
  FreeBuffer();
  buffer = out;
  width = outW;
  height = outH;
  bytesPerSample = depth / 8;
  sampleType = 0;
  minimum = 1.0f;
  maximum = 0.0f;
  return 0;
}

namespace {

// Blends each source sample with its right and lower neighbours by distance. A row 10, 20 with fx
// = 2 and NW = 4 gives 10, 15, 20, 20. A factor of 0 repeats the first row or column.
template <class T>
void ResampleT(const T* src, T* dst, int32_t W, int32_t H, int32_t NW, int32_t NH, int32_t fx,
               int32_t fy, bool isFloat) {
  auto store = [&](int64_t idx, float v) {
    if (isFloat) dst[idx] = static_cast<T>(v);
    else dst[idx] = static_cast<T>(JP2KNearest(v));
  };
  for (int32_t y = 0; y < NH; ++y) {
    int32_t r = fy ? y / fy : 0;
    int32_t i = fy ? y % fy : 0;
    if (r >= H) r = H - 1, i = fy;  // rows past the source: last row only
    int32_t r1 = std::min(r + 1, H - 1);
    float wy = fy ? static_cast<float>(fy - i) / static_cast<float>(fy) : 1.0f;
    // On the last row there is nothing below to blend with, so the row takes the full weight.
    if (r + 1 > H - 1) wy = 1.0f;
    for (int32_t x = 0; x < NW; ++x) {
      int32_t c = fx ? x / fx : 0;
      int32_t j = fx ? x % fx : 0;
      if (c >= W) c = W - 1, j = fx;
      int32_t c1 = std::min(c + 1, W - 1);
      float wx = fx ? static_cast<float>(fx - j) / static_cast<float>(fx) : 1.0f;
      if (c + 1 > W - 1) wx = 1.0f;
      float tl = static_cast<float>(src[static_cast<int64_t>(r) * W + c]);
      float tr = static_cast<float>(src[static_cast<int64_t>(r) * W + c1]);
      float bl = static_cast<float>(src[static_cast<int64_t>(r1) * W + c]);
      float br = static_cast<float>(src[static_cast<int64_t>(r1) * W + c1]);
      float v = tl * wx * wy + tr * (1 - wx) * wy + bl * wx * (1 - wy) + br * (1 - wx) * (1 - wy);
      store(static_cast<int64_t>(y) * NW + x, v);
    }
  }
}

}  // namespace

int32_t JP2KImageData::Resample(int32_t NW, int32_t NH, int32_t fx, int32_t fy) {
  int32_t bytes = bytesPerSample;
  // Other sample sizes, such as the 0 that Convert records for 1-bit output, are left unchanged
  // and still count as success.
  if (bytes != 1 && bytes != 2 && bytes != 4) return 0;
  int64_t size = JP2KCheckedMul(JP2KCheckedMul(NW, NH, kJP2KFileImage, 504), bytes, kJP2KFileImage, 505);
  void* out = JP2KMemCalloc(size == 0 ? 1 : size, 1);
  if (!buffer || width <= 0 || height <= 0 || NW == 0 || NH == 0) {
    JP2KMemSet(out, 128, size);
  } else if (bytes == 1) {
    ResampleT(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(out), width, height, NW, NH, fx, fy, false);
  } else if (bytes == 2) {
    ResampleT(static_cast<uint16_t*>(buffer), static_cast<uint16_t*>(out), width, height, NW, NH, fx, fy, false);
  } else if (sampleType == 1) {
    ResampleT(static_cast<float*>(buffer), static_cast<float*>(out), width, height, NW, NH, fx, fy, true);
  } else {
    ResampleT(static_cast<int32_t*>(buffer), static_cast<int32_t*>(out), width, height, NW, NH, fx, fy, false);
  }
  FreeBuffer();
  buffer = out;
  width = NW;
  height = NH;
  return 0;
}

// The planes are only read and stay with the caller, who also has to release the result through
// JP2KMemFree.
uint8_t* JP2KInterleavePlanes(uint8_t** planes, int32_t n, int32_t* error, const int32_t* depths,
                              int32_t width, int32_t height) {
  int64_t total = 0;
  for (int32_t p = 0; p < n; ++p) {
    // Rounding each plane's row up reserves at least the interleaved size: three 1-bit planes of
    // width 3 reserve 3 bytes a row, while the packed row needs 9 bits, or 2 bytes.
    int64_t rb = (static_cast<int64_t>(width) * depths[p] + 7) / 8;
    total += JP2KCheckedMul(rb, height, kJP2KFileImage, 506);
    if (total > kJP2KMaxBlock) JP2KRaise(14, kJP2KFileImage, 507);
  }
  uint8_t* out = static_cast<uint8_t*>(JP2KMemCalloc(total == 0 ? 1 : total, 1));
  if (!out) {
    *error = 8;
    return nullptr;
  }
  *error = 0;
  bool all8 = true, all16 = true;
  for (int32_t p = 0; p < n; ++p) {
    all8 = all8 && depths[p] == 8;
    all16 = all16 && depths[p] == 16;
  }
  const int64_t count = static_cast<int64_t>(width) * height;
  if (n == 1) {
    JP2KMemCopy(out, planes[0], total);
  } else if (all8) {
    for (int64_t i = 0; i < count; ++i)
      for (int32_t p = 0; p < n; ++p) out[i * n + p] = planes[p][i];
  } else if (all16) {
    uint16_t* o = reinterpret_cast<uint16_t*>(out);
    for (int64_t i = 0; i < count; ++i)
      for (int32_t p = 0; p < n; ++p) o[i * n + p] = reinterpret_cast<uint16_t*>(planes[p])[i];
  } else {
    int64_t bit = 0;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        for (int32_t p = 0; p < n; ++p) {
          int32_t d = depths[p];
          int64_t rb = (static_cast<int64_t>(width) * d + 7) / 8;
          const uint8_t* row = planes[p] + y * rb;
          int64_t sb = static_cast<int64_t>(x) * d;
          for (int32_t k = 0; k < d; ++k, ++sb, ++bit) {
            if ((row[sb >> 3] >> (7 - (sb & 7))) & 1) out[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
          }
        }
      }
      // The next row starts on a fresh byte: after 9 bits, bit moves to 16.
      bit = (bit + 7) & ~static_cast<int64_t>(7);
    }
  }
  return out;
}

namespace {
template <class T>
int32_t YCbCr(T* y, T* cb, T* cr, int32_t width, int32_t height, double offset, double maxv) {
  if (!y || !cb || !cr) return 15;
  int64_t n = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < n; ++i) {
    // All three inputs are read before any is overwritten, because the planes end up holding R, G
    // and B in that order. In 8 bits, Y = 100, Cb = 128, Cr = 228 gives 240, 29, 100.
    double Y = y[i], Cb = cb[i] - offset, Cr = cr[i] - offset;
    double r = Y + 1.402 * Cr, g = Y - 0.34413 * Cb - 0.71414 * Cr, b = Y + 1.772 * Cb;
    y[i] = static_cast<T>(std::min(std::max(JP2KNearest(r), 0), static_cast<int32_t>(maxv)));
    cb[i] = static_cast<T>(std::min(std::max(JP2KNearest(g), 0), static_cast<int32_t>(maxv)));
    cr[i] = static_cast<T>(std::min(std::max(JP2KNearest(b), 0), static_cast<int32_t>(maxv)));
  }
  return 0;
}
}  // namespace

int32_t JP2KYCbCrToRGB8(uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width, int32_t height) {
  return YCbCr(y, cb, cr, width, height, 128.0, 255.0);
}

int32_t JP2KYCbCrToRGB16(uint16_t* y, uint16_t* cb, uint16_t* cr, int32_t width, int32_t height) {
  return YCbCr(y, cb, cr, width, height, 32768.0, 65535.0);
}
