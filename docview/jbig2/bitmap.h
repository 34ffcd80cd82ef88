// The decoder's one image type: 1 bit per pixel, 1 = black, leftmost pixel in
// the most significant bit. Two zero guard rows lie above row 0 and every row
// is followed by a zero margin (pixel bytes plus margin at least 8), so the
// template decoders read rows y-1, y-2 and whole words past a row's last pixel
// without tests. The record and its block are tracked blocks of the decode
// scope; users release them explicitly on the normal path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jbig2 {

// Region and page combination operators.
enum CombinationOperator : uint8_t { kOr = 0, kAnd = 1, kXor = 2, kXnor = 3, kReplace = 4 };

struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t* block = nullptr;
  uint8_t* base = nullptr;
  uint8_t* data = nullptr;
  uint32_t guardRows = 0;
  uint32_t rightMargin = 0;
  uint32_t alignmentBytes = 0;
  uint32_t stride = 0;
  uint32_t bytesPerRow = 0;
  uint32_t blockSize = 0;
  uint8_t fill = 0;

  // 0; 13 negative dimension (as signed 32-bit); 3 no memory or the scope's
  // work budget is spent; 15 fill 1 with width 0. Layout overflow raises
  // code 2.
  int create(uint32_t width, uint32_t height, uint8_t fill);
  // Combines source with its top-left pixel at (x, y) (two's complement
  // coordinates allowed), clipping to this bitmap.
  void combine(const Bitmap* source, uint32_t x, uint32_t y, int op);
  void combinePixels(const Bitmap* source, uint32_t x, uint32_t y, int op);
  // Copies a rectangle into a new bitmap; null when no memory. A rectangle
  // that passes the edges raises code 2.
  Bitmap* extract(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
  void invert();
  // Drops guard rows and margins: stride becomes bytesPerRow. Output only.
  int compact();
  // Releases the pixels and re-creates the bitmap as 1 x 1 with fill 1.
  void reset();
  // Releases the pixels only.
  void releasePixels();

  uint8_t* row(uint32_t y) const { return data + size_t(y) * stride; }
  int pixel(uint32_t x, uint32_t y) const {
    return (data[size_t(y) * stride + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  // Pixel with bounds test: 0 outside.
  int pixelOrZero(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height) return 0;
    return pixel(uint32_t(x), uint32_t(y));
  }
  void setPixel(uint32_t x, uint32_t y, int v) {
    uint8_t& b = data[size_t(y) * stride + (x >> 3)];
    uint8_t m = uint8_t(0x80 >> (x & 7));
    b = v ? uint8_t(b | m) : uint8_t(b & ~m);
  }
  void setAll(uint8_t value);

 private:
  int allocate(uint32_t width, uint32_t height, uint8_t fill);
};

// Allocates a bitmap record and creates it; null on failure (*status set).
Bitmap* newBitmap(uint32_t width, uint32_t height, uint8_t fill, int* status);
// Releases the pixels and the record; null is ignored.
void releaseBitmap(Bitmap* bitmap);

}  // namespace jbig2
