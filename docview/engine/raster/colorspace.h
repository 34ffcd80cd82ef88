// Colour-space objects that image filters hand to image code: the engine
// context's three device colour spaces and indexed colour spaces over them.
// Counted engine objects; used under the engine mutex.
#pragma once

#include <cstdint>

#include "engine/runtime/shared_object.h"

namespace lumora {

class AppContext;

namespace raster {

class ColorSpace : public SharedObject {
 public:
  enum Family : int32_t { kDeviceGray = 1, kDeviceRGB = 2, kDeviceCMYK = 3, kIndexed = 4 };
  ColorSpace(Family family, int32_t components) : family_(family), components_(components) {}
  Family family() const { return family_; }
  // Components of a colour value in this space (1 for an index).
  int32_t components() const { return components_; }

 private:
  Family family_;
  int32_t components_;
};

typedef SharedRef<ColorSpace> ColorSpaceRef;

// Lookup of colour values by index over a base space. Owns its table of
// (highIndex + 1) x base components bytes, allocated from the heap given.
class IndexedColorSpace final : public ColorSpace {
 public:
  // Zero-filled table; runtime error 0 when the heap cannot supply it,
  // 2 when highIndex is outside 0..4095.
  IndexedColorSpace(Heap* heap, ColorSpaceRef base, int32_t highIndex);
  ~IndexedColorSpace() override;

  const ColorSpaceRef& base() const { return base_; }
  int32_t highIndex() const { return highIndex_; }
  uint32_t tableSize() const { return tableSize_; }
  uint8_t* table() { return table_; }
  const uint8_t* table() const { return table_; }
  // The base components of an index (clamped into 0..highIndex).
  const uint8_t* lookup(int32_t index) const;

 private:
  Heap* heap_;
  ColorSpaceRef base_;
  int32_t highIndex_;
  uint32_t tableSize_;
  uint8_t* table_;
};

// The context's device colour space of 1 (gray), 3 (RGB) or 4 (CMYK)
// components, created from the context heap on first use and kept for the
// context's life; returns a new counted reference. Runtime error 2 for any
// other component count.
ColorSpaceRef deviceColorSpace(AppContext* context, int32_t components);

// What an image filter says about its image's colour: kind 0 none, 1 a
// colour space with `components` components, 4 an indexed colour space
// (components 1).
struct ColorSpaceRecord {
  int32_t kind = 0;
  ColorSpaceRef space;
  int32_t components = 0;
  void clear() {
    kind = 0;
    space.release();
    components = 0;
  }
};

}  // namespace raster
}  // namespace lumora
