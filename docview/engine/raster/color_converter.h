// Colour converters: pixels of a source colour space turned into the
// components of a device space (gray, RGB or CMYK), either on bytes
// normalised over each component's range or on 16.16 values in the space's
// own units. Converters are arena objects made by colour-space objects
// (engine/content/color_space.h); they live as long as the arena and are
// used by one rendering thread at a time.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"
#include "engine/runtime/fixed.h"
#include "engine/runtime/geometry.h"

namespace lumora {
class MemoryContext;
namespace color {

// Families of the device and CIE spaces.
enum ColorFamily : int32_t { kFamilyGray = 0, kFamilyRGB = 1, kFamilyCMYK = 2, kFamilyLab = 6 };

class ColorConverter {
 public:
  ColorConverter(int32_t n, bool linearize) : componentCount(n), linearize(linearize ? 1 : 0) {}
  virtual ~ColorConverter() = default;
  ColorConverter(const ColorConverter&) = delete;
  ColorConverter& operator=(const ColorConverter&) = delete;

  // One pixel: source component i at src + i x srcStep, target component i
  // written at dst + i x dstStep (bytes or 32-bit words; steps in bytes).
  virtual void convertPixel(void* dst, int32_t dstStep, const void* src, int32_t srcStep) = 0;
  // Every pixel of rect, rows from y0, each row from x0.
  virtual void convertRect(const raster::PlaneDescriptor& dst, const raster::PlaneDescriptor& src,
                           const IntRect& rect);
  // x^(1/2.2) and x^2.2 on the n target components.
  virtual void encodeGammaPixel(void* dst, int32_t dstStep, const void* src, int32_t srcStep) = 0;
  virtual void decodeGammaPixel(void* dst, int32_t dstStep, const void* src, int32_t srcStep) = 0;
  // The same over the pixels x0 <= x < x1 of the views' first row.
  virtual void encodeGammaSpan(const raster::PlaneDescriptor& dst, const raster::PlaneDescriptor& src,
                               int32_t x0, int32_t x1);
  virtual void decodeGammaSpan(const raster::PlaneDescriptor& dst, const raster::PlaneDescriptor& src,
                               int32_t x0, int32_t x1);
  // True for the byte format.
  virtual bool isByte() const = 0;

  int32_t componentCount;  // target components written
  uint8_t linearize;       // deliver target components raised to 2.2
  // Set when, without linearize, target component i is source component
  // copiedFrom[i] clamped to [0, 1.0] and nothing more (the identity
  // converters and 16.16 gray to RGB), so a caller may read it from the
  // source: kCopiesWords for 16.16 words, kCopiesBytes for bytes.
  static constexpr uint8_t kCopiesWords = 1, kCopiesBytes = 2;
  uint8_t copiesComponents = 0;
  uint8_t copiedFrom[4] = {0, 0, 0, 0};
};

// Gamma operations on bytes.
class ByteConverter : public ColorConverter {
 public:
  using ColorConverter::ColorConverter;
  void encodeGammaPixel(void* dst, int32_t dstStep, const void* src, int32_t srcStep) override;
  void decodeGammaPixel(void* dst, int32_t dstStep, const void* src, int32_t srcStep) override;
  bool isByte() const override { return true; }
};

// Gamma operations on 16.16 words.
class FixedConverter : public ColorConverter {
 public:
  using ColorConverter::ColorConverter;
  void encodeGammaPixel(void* dst, int32_t dstStep, const void* src, int32_t srcStep) override;
  void decodeGammaPixel(void* dst, int32_t dstStep, const void* src, int32_t srcStep) override;
  bool isByte() const override { return false; }
};

// The direct-mapped cache of byte Lab results: 512 entries keyed on the
// whole 24-bit Lab pixel, indexed by the low three bits of each component.
struct LabResultCache {
  uint32_t keys[512];
  uint8_t* entries;  // 512 x n bytes
  uint32_t n;
  void init(MemoryContext* arena, uint32_t outputs);
};

// The converter from a device or Lab family to a device target family.
// labRange: a min, a max, b min, b max of a Lab space with a Range, or null.
// Runtime error 5 for a pair without a converter (a CMYK target from gray,
// RGB or Lab; a Lab target; an unknown family).
ColorConverter* createDeviceConverter(MemoryContext* arena, int32_t sourceFamily, const Fixed* labRange,
                                      int32_t targetFamily, bool byteFormat, bool linearize);

// Components of a family (1, 3, 4, 3); 0 for an unknown one.
int32_t familyComponents(int32_t family);

}  // namespace color
}  // namespace lumora
