// Colour-space objects (device and CIE Lab, Indexed, Separation / DeviceN)
// and the handle through which they are passed around. Objects are counted
// (SharedRef): every handle and every Indexed or Separation space that uses
// another space holds one count; the last release destroys the object on
// its heap. Converters made by a space live in the arena given. Used under
// the engine mutex.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/content/function.h"
#include "engine/raster/color_converter.h"
#include "engine/runtime/shared_object.h"

namespace lumora {
class AppContext;
class MemoryContext;
namespace graphics {

class ColorSpace;
typedef SharedRef<ColorSpace> ColorSpaceRef;

// Most colourants of a DeviceN space.
constexpr int32_t kMaxColorants = 32;

class ColorSpace : public SharedObject {
 public:
  ColorSpace(AppContext* context, int32_t components);
  ~ColorSpace() override;
  ColorSpace(const ColorSpace&) = delete;
  ColorSpace& operator=(const ColorSpace&) = delete;

  virtual bool isSameAs(const ColorSpace* other) const = 0;
  virtual bool isIndexed() const { return false; }
  virtual bool hasTintTransform() const { return false; }
  virtual bool isSubtractive() const { return false; }
  // Converters to destination (a gray, RGB or CMYK device space) of the
  // byte (8) or 16.16 (16) format, allocated in arena. Runtime error 5 for
  // a destination or pair without a converter.
  virtual color::ColorConverter* createConverter8(const ColorSpace* destination, bool linearOutput,
                                                  MemoryContext* arena) const = 0;
  virtual color::ColorConverter* createConverter16(const ColorSpace* destination, bool linearOutput,
                                                   MemoryContext* arena) const = 0;
  virtual uint32_t memoryUsed() const;

  int32_t componentCount() const { return componentCount_; }
  AppContext* context() const { return context_; }
  // Range values (Lab: L, a, b minimum and maximum); count 0 when none.
  const Fixed* rangeValues() const { return range_; }
  uint32_t rangeCount() const { return rangeCount_; }
  void setRange(const Fixed* values, uint32_t count);
  uint8_t iccOrigin = 0;  // reached through an ICCBased space

 protected:
  AppContext* context_;
  Fixed* range_ = nullptr;
  uint32_t rangeCount_ = 0;
  int32_t componentCount_;
};

class DeviceColorSpace final : public ColorSpace {
 public:
  // family: color::kFamilyGray, kFamilyRGB, kFamilyCMYK or kFamilyLab.
  DeviceColorSpace(AppContext* context, int32_t family);
  bool isSameAs(const ColorSpace* other) const override;
  bool isSubtractive() const override { return family_ == color::kFamilyCMYK; }
  color::ColorConverter* createConverter8(const ColorSpace* destination, bool linearOutput,
                                          MemoryContext* arena) const override;
  color::ColorConverter* createConverter16(const ColorSpace* destination, bool linearOutput,
                                           MemoryContext* arena) const override;
  uint32_t memoryUsed() const override { return ColorSpace::memoryUsed() + 4; }
  int32_t family() const { return family_; }

 private:
  color::ColorConverter* create(const ColorSpace* destination, bool linearOutput, MemoryContext* arena,
                                bool byteFormat) const;
  int32_t family_;
};

class IndexedColorSpace final : public ColorSpace {
 public:
  // A copy of (hival + 1) x base components lookup bytes; runtime error 2
  // for hival outside 0..kMaxIndexedHival.
  IndexedColorSpace(AppContext* context, ColorSpaceRef base, int32_t hival, const uint8_t* lookup);
  ~IndexedColorSpace() override;
  bool isSameAs(const ColorSpace* other) const override { return other == this; }
  bool isIndexed() const override { return true; }
  bool isSubtractive() const override { return base_->isSubtractive(); }
  color::ColorConverter* createConverter8(const ColorSpace* destination, bool linearOutput,
                                          MemoryContext* arena) const override;
  color::ColorConverter* createConverter16(const ColorSpace* destination, bool linearOutput,
                                           MemoryContext* arena) const override;
  uint32_t memoryUsed() const override;
  const ColorSpaceRef& base() const { return base_; }
  int32_t hival() const { return hival_; }
  const uint8_t* lookup() const { return lookup_; }
  uint32_t lookupSize() const { return lookupSize_; }

  // PDF arrays allow 255; JPEG 2000 palettes up to 4096 entries.
  static constexpr int32_t kMaxIndexedHival = 4095;

 private:
  ColorSpaceRef base_;
  int32_t hival_;
  uint8_t* lookup_ = nullptr;
  uint32_t lookupSize_ = 0;
};

class SeparationColorSpace final : public ColorSpace {
 public:
  // tint may be empty only when isAll.
  SeparationColorSpace(AppContext* context, int32_t colorants, ColorSpaceRef alternate, FunctionRef tint,
                       bool isAll);
  bool isSameAs(const ColorSpace* other) const override { return other == this; }
  bool hasTintTransform() const override { return true; }
  bool isSubtractive() const override { return alternate_->isSubtractive(); }
  color::ColorConverter* createConverter8(const ColorSpace* destination, bool linearOutput,
                                          MemoryContext* arena) const override;
  color::ColorConverter* createConverter16(const ColorSpace* destination, bool linearOutput,
                                           MemoryContext* arena) const override;
  uint32_t memoryUsed() const override;
  const ColorSpaceRef& alternate() const { return alternate_; }
  const FunctionRef& tintTransform() const { return tint_; }
  bool isAll() const { return isAll_; }

 private:
  color::ColorConverter* create(const ColorSpace* destination, bool linearOutput, MemoryContext* arena,
                                bool byteFormat) const;
  ColorSpaceRef alternate_;
  FunctionRef tint_;
  bool isAll_;
};

enum ColorSpaceKind : int32_t { kKindDirect = 1, kKindPattern = 2, kKindIndexed = 4, kKindNone = 16 };

// Initial colours: the first components of 0, 0, 0, 1.0 (so CMYK starts
// black), then zeros for DeviceN colourants beyond the fourth.
extern const Fixed kInitialColor[kMaxColorants];

// A colour space as the rest of the engine passes it: copying adds a count,
// destruction releases it.
struct ColorSpaceHandle {
  int32_t kind = kKindNone;
  ColorSpaceRef object;
  int32_t componentCount = 0;
  const Fixed* initialColor = nullptr;
  uint8_t isNone = 0;          // nothing is painted in the space
  uint8_t patternHasBase = 0;  // a Pattern with an underlying space

  bool isUnset() const { return kind == kKindNone; }
  // Exchanges every field with other; both objects keep their counts.
  void swap(ColorSpaceHandle& other) noexcept {
    std::swap(kind, other.kind);
    std::swap(object, other.object);
    std::swap(componentCount, other.componentCount);
    std::swap(initialColor, other.initialColor);
    std::swap(isNone, other.isNone);
    std::swap(patternHasBase, other.patternHasBase);
  }
};

// The engine context's DeviceGray, DeviceRGB and DeviceCMYK objects, made on
// first use and kept for the context's life; each call adds a count.
ColorSpaceRef defaultDeviceGray(AppContext* context);
ColorSpaceRef defaultDeviceRGB(AppContext* context);
ColorSpaceRef defaultDeviceCMYK(AppContext* context);
// By component count 1, 3 or 4; runtime error 2 for any other.
ColorSpaceRef defaultDeviceSpace(AppContext* context, int32_t components);

}  // namespace graphics
}  // namespace lumora
