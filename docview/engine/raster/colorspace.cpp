/*
 * Builds indexed colour spaces, whose tables are read back through clamped lookups, and hands out
 * the device colour spaces cached in the context's slots. An indexed space holds its base for
 * life, since the base's component count sets the table's stride. The heap passed in is borrowed
 * and must still exist when the destructor frees the table.
 */
#include "engine/raster/colorspace.h"

#include <cstring>

#include "engine/runtime/app_context.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace raster {

IndexedColorSpace::IndexedColorSpace(Heap* heap, ColorSpaceRef base, int32_t highIndex)
    : ColorSpace(kIndexed, 1), heap_(heap), base_(static_cast<ColorSpaceRef&&>(base)),
      highIndex_(highIndex), tableSize_(0), table_(nullptr) {
  // Checked before base_ is dereferenced for the table size and before highIndex + 1 is formed.
  if (!base_ || highIndex < 0 || highIndex > 4095) throwRuntimeError(kErrBadData);
  tableSize_ = checkedMulSize(static_cast<uint32_t>(highIndex) + 1,
                              static_cast<uint32_t>(base_->components()))
                   .value;
  table_ = static_cast<uint8_t*>(heap_->allocate(tableSize_));
  std::memset(table_, 0, tableSize_);
}

IndexedColorSpace::~IndexedColorSpace() { heap_->free(table_); }

const uint8_t* IndexedColorSpace::lookup(int32_t index) const {
  if (index < 0) index = 0;
  if (index > highIndex_) index = highIndex_;
  // With a three-component base and highIndex 255, index 2 starts at byte 6 and index 300 reads
  // entry 255, at byte 765.
  return table_ + static_cast<uint32_t>(index) * static_cast<uint32_t>(base_->components());
}

ColorSpaceRef deviceColorSpace(AppContext* context, int32_t components) {
  int slot;
  ColorSpace::Family family;
  switch (components) {
    case 1: slot = 0, family = ColorSpace::kDeviceGray; break;
    case 3: slot = 1, family = ColorSpace::kDeviceRGB; break;
    case 4: slot = 2, family = ColorSpace::kDeviceCMYK; break;
    default: throwRuntimeError(kErrBadData);
  }
  // A reference to the slot itself, so assigning to it is what caches the new object.
  SharedObject*& held = context->deviceColourSpaces[slot];
  if (held == nullptr) held = context->heap.create<ColorSpace>(family, components);
  ColorSpace* cs = static_cast<ColorSpace*>(held);
  cs->retain();
  return ColorSpaceRef(cs, &context->heap);
}

}  // namespace raster
}  // namespace lumora
