// The row stages between an image's decoded samples and its planar buffer:
// crop to the needed region, colour key to stencil, unpack to bytes, Decode
// mapping, colour conversion and power-of-two reduction. Every stage is
// pulled one row at a time, top to bottom, and holds at most one row or one
// block of rows in the raster arena. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/runtime/geometry.h"

namespace lumora {
namespace color {
class ColorConverter;
}
namespace graphics {
class ColorSpace;
}
namespace pdf {
class ImageRowReader;
}
namespace raster {
class RasterContext;
}

namespace imaging {

struct ImageDescription;
struct SamplingPlan;

// Receives rendering warnings (kind, code, detail).
class WarningSink {
 public:
  virtual void report(int32_t kind, int32_t code, int32_t detail) = 0;

 protected:
  ~WarningSink() = default;
};

// A producer of image rows. Arena objects: never destroyed one by one.
class ImageRowSource {
 public:
  // The next row; valid until the next call.
  virtual const uint8_t* nextRow() = 0;
  // Sample rectangle covered by the rows (x1, y1 exclusive).
  virtual IntRect bounds() const = 0;
  virtual uint32_t rowBytes() const = 0;
  // Receives the rectangle the draw will read; stages ignore it.
  virtual ImageRowSource* setReadRect(const IntRect&) { return this; }

 protected:
  ImageRowSource() = default;
  ~ImageRowSource() = default;
};

// Rows held in memory, one after another rowBytes apart; past the last row
// the last is repeated.
class MemoryImageRows final : public ImageRowSource {
 public:
  MemoryImageRows(const uint8_t* data, uint32_t rowBytes, int32_t width, int32_t height)
      : data_(data), rowBytes_(rowBytes), width_(width), height_(height) {}
  const uint8_t* nextRow() override;
  IntRect bounds() const override { return IntRect{0, 0, width_, height_}; }
  uint32_t rowBytes() const override { return rowBytes_; }
  ImageRowSource* setReadRect(const IntRect& r) override;

 private:
  const uint8_t* data_;
  uint32_t rowBytes_;
  int32_t width_, height_;
  int32_t next_ = 0;
};

// Rows of the document store's row reader.
class ReaderImageRows final : public ImageRowSource {
 public:
  explicit ReaderImageRows(pdf::ImageRowReader* reader) : reader_(reader) {}
  const uint8_t* nextRow() override;
  IntRect bounds() const override;
  uint32_t rowBytes() const override;
  ImageRowSource* setReadRect(const IntRect& r) override;

 private:
  pdf::ImageRowReader* reader_;
};

// Sample expanders: each input byte's high nibble, then its low nibble,
// through a 16-entry table of 4, 2 or 1 bytes; 16-bit samples keep their
// high byte (or its complement).
void expandNibblesToWords(uint8_t* out, const uint8_t* in, uint32_t count, const void* table);
void expandNibblesToHalfwords(uint8_t* out, const uint8_t* in, uint32_t count, const void* table);
void expandNibblesToBytes(uint8_t* out, const uint8_t* in, uint32_t count, const void* table);
void takeHighBytes(uint8_t* out, const uint8_t* in, uint32_t count);
void takeHighBytesInverted(uint8_t* out, const uint8_t* in, uint32_t count);

// Table kinds of the expanders.
enum SampleTable : int32_t { kTableRaw = 0, kTableScaled = 1, kTableInverted = 2 };
// The built-in table of a bit depth (1, 2 or 4) and kind.
const void* sampleTable(int32_t bits, int32_t kind);

// The chain for one draw: the last stage, or base when none is needed.
// target is the device space of the raster painted into. Runtime error 2
// for a bit depth other than 1, 2, 4, 8, 16; 6 for row sizes past 32 bits.
ImageRowSource* buildImageRowPipeline(raster::RasterContext* context, ImageRowSource* base,
                                      const ImageDescription& image, const SamplingPlan& plan,
                                      const graphics::ColorSpace* target, WarningSink* sink);

// Bytes per pixel of the pipeline's output for image drawn into target.
int32_t pipelineComponents(const ImageDescription& image, const graphics::ColorSpace* target);

}  // namespace imaging
}  // namespace lumora
