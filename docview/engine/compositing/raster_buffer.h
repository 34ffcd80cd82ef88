// Pixel storage of the compositing graph: the pixel format of raster
// buffers, raster buffers (shape, alpha and colour planes of a rectangle in
// one arena block) and pixel buffer views (one plane layout over an arena
// block). Records live in the raster arena; engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"

namespace lumora {

namespace imaging {

// Pixel format of a raster buffer. Shape modes: 0 none, 1 reads as the full
// plane (not stored), 2 one channel, 3+ colourCount channels. Alpha modes:
// 0 none, 1 full (not stored), 2 shares the shape plane, 3 one channel, 4+
// colourCount channels.
struct PixelLayout {
  int32_t first;        // padding components before the first stored one
  int32_t colourCount;  // colour components (-1: no colour)
  int32_t components;   // components per pixel of the whole record
  uint8_t reversed;     // components stored from the high end downward
  int32_t arrangement;  // 0 interleaved, 1 plane blocks, 2+ one plane per component
  uint8_t constantInX;  // one pixel serves the whole row
  uint8_t constantInY;  // one row serves all rows
  int32_t shapeMode;
  int32_t alphaMode;
  int32_t hasColour;

  // reversed 1, arrangement 0; three colour components pad to four bytes
  // (first counts the padding); at least one component.
  PixelLayout(int32_t colourCount, int32_t shapeMode, int32_t alphaMode, int32_t hasColour,
              uint8_t constantInX, uint8_t constantInY);
  // The format's modes with a shape channel (mode 2) added when it has none
  // and wantShape is set, and one alpha channel (mode 3) when it has none.
  static PixelLayout forFormat(int32_t colourCount, const PixelLayout& format, bool wantShape);

  // Components of the shape, alpha and colour planes as stored.
  int32_t shapeComponents() const;
  int32_t alphaComponents() const;
  int32_t colourComponents() const { return hasColour ? (colourCount > 0 ? colourCount : 0) : 0; }
};

}  // namespace imaging

namespace raster {

// Box of a painting operation: the rectangle to process and the horizontal
// extent of the buffers made for it. Passed by value.
struct PaintBox {
  int32_t x0, y0, x1, y1;
  int32_t rowX0, rowX1;

  IntRect rect() const { return IntRect{x0, y0, x1, y1}; }
  IntRect bufferRect() const { return IntRect{rowX0, y0, rowX1, y1}; }
};

// The planes of a rectangle laid out from a pixel format in one arena block.
// Descriptors point into this record, so a buffer laid out again changes
// what earlier descriptors describe.
struct RasterBuffer {
  // Initialises a record the caller allocated: empty storage, then layOut.
  // Runtime error 1 for sizes that do not fit 32 bits (nothing touched), 0
  // when the arena is exhausted.
  static void create(RasterBuffer* buffer, RasterContext* context, MemoryContext* arena,
                     const IntRect& rect, const imaging::PixelLayout& format, bool zero);
  // Lays the buffer out for rect and format, reusing the storage when it is
  // large enough; zero clears the whole capacity.
  void layOut(RasterContext* context, const IntRect& rect, const imaging::PixelLayout& format,
              bool zero);
  // A one-row scratch buffer over the box's buffer rectangle; returns fresh
  // cursors over its write planes.
  static PlaneSet createForSource(RasterContext* context, const imaging::PixelLayout& format,
                                  const PaintBox& box);
  // Whether every stored plane lies in one interleaved record per pixel,
  // one record per pixel and row (then clearRecords applies).
  bool hasPixelRecords() const;
  // Zeroes the records of the pixels of r (inside rect), every plane's bytes
  // of them at once.
  void clearRecords(const IntRect& r);

  IntRect rect;
  MemoryContext* arena;
  uint8_t* data;
  uint32_t capacity;
  const PlaneDescriptor* readPlanes[3];   // shape, alpha, colour
  const PlaneDescriptor* writePlanes[3];  // null where nothing is stored
  PlaneDescriptor fullPlane;
  PlaneDescriptor stored[3];
  PlaneLayout layouts[3];
};

// Format of a pixel buffer view.
struct ViewFormat {
  int32_t first;
  int32_t colourCount;
  int32_t components;
  uint8_t reversed;
  uint8_t planar;        // each component in its own plane
  uint8_t constantInX;
  uint8_t constantInY;
  uint8_t sharedSample;  // one stored sample serves every component
};

// One plane layout over an arena block (coverage rows, converted rows,
// constant colours). Set arena before the first init.
struct PixelBufferView {
  // Lays the view out, reallocating only when the size exceeds capacity;
  // zero clears the block. Runtime error 1 for a negative width or height
  // (not constant) or a size that does not fit 32 bits.
  void init(const IntRect& rect, const ViewFormat& format, bool zero);
  PlaneDescriptor descriptor() { return PlaneDescriptor{data, &rect, &layout}; }

  MemoryContext* arena = nullptr;
  uint8_t* data = nullptr;
  uint32_t capacity = 0;
  PlaneLayout layout{};
  IntRect rect{};
  PlaneDescriptor self{};  // descriptor() kept for handing out by pointer
};

// Row bytes of n bytes rounded up to 4; runtime error 1 above 4294967291.
uint32_t paddedRowBytes(uint32_t bytes);
// a * b; runtime error 1 when the product exceeds 32 bits.
uint32_t bufferProduct(uint32_t a, uint32_t b);

}  // namespace raster
}  // namespace lumora
