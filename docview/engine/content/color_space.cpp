/*
 * Describes colour spaces and builds the converters that take their colours to a device space. A
 * device or Lab space makes its converter directly; an Indexed or Separation space first asks its
 * base or alternate for a converter to the same destination and wraps that one, so a chain ends at
 * a device space. Spaces are reference counted and own their tables on the heap, while converters
 * are built with the caller's arena. The context keeps one shared gray, RGB and CMYK space, each
 * created on first request.
 */
#include "engine/content/color_space.h"

#include <cstring>

#include "engine/raster/tint_converters.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace graphics {

// One and three components start at zero; four start at 0 0 0 1, which is black in CMYK. Entries
// after the fourth are zero.
const Fixed kInitialColor[kMaxColorants] = {0, 0, 0, kFixedOne};

// ---- base ------------------------------------------------------------------

ColorSpace::ColorSpace(AppContext* context, int32_t components) : context_(context), componentCount_(components) {}

ColorSpace::~ColorSpace() { context_->heap.free(range_); }

// The copy is complete before the old range is freed, so values may point into the present range,
// and an allocation that throws leaves the space as it was. A count of 0 still allocates one entry
// but records none.
void ColorSpace::setRange(const Fixed* values, uint32_t count) {
  Fixed* r = static_cast<Fixed*>(context_->heap.allocate(checkedMulSize(count == 0 ? 1 : count, 4).value));
  std::memcpy(r, values, 4 * count);
  context_->heap.free(range_);
  range_ = r;
  rangeCount_ = count;
}

// A flat 40 bytes plus 4 for each range entry: six entries give 64.
uint32_t ColorSpace::memoryUsed() const { return 40 + 4 * rangeCount_; }

namespace {

// The family of a destination space; error 5 unless it is a device space.
int32_t destinationFamily(const ColorSpace* destination) {
  const auto* d = dynamic_cast<const DeviceColorSpace*>(destination);
  // Lab is a DeviceColorSpace too, so the cast alone would let it through as a destination. A null
  // destination fails the cast and ends in the same error.
  if (d == nullptr || d->family() == color::kFamilyLab) throwRuntimeError(kErrUnsupported);
  return d->family();
}

}  // namespace

// ---- device and Lab ----------------------------------------------------------

DeviceColorSpace::DeviceColorSpace(AppContext* context, int32_t family)
    : ColorSpace(context, color::familyComponents(family)), family_(family) {
  // A family for which familyComponents gives 0 cannot be built, so every finished device space
  // has components.
  if (componentCount_ == 0) throwRuntimeError(kErrBadData);
}

// A null other, or a space of another class, compares as different.
bool DeviceColorSpace::isSameAs(const ColorSpace* other) const {
  const auto* d = dynamic_cast<const DeviceColorSpace*>(other);
  return d != nullptr && d->family_ == family_ && d->componentCount_ == componentCount_;
}

color::ColorConverter* DeviceColorSpace::create(const ColorSpace* destination, bool linearOutput,
                                                MemoryContext* arena, bool byteFormat) const {
  int32_t t = destinationFamily(destination);
  // Skips the first pair of the range and hands on the four values after it, entries 2 to 5. With
  // fewer than six entries, or for a family other than Lab, the converter gets null.
  const Fixed* labRange = family_ == color::kFamilyLab && rangeCount_ >= 6 ? range_ + 2 : nullptr;
  return color::createDeviceConverter(arena, family_, labRange, t, byteFormat, linearOutput);
}

color::ColorConverter* DeviceColorSpace::createConverter8(const ColorSpace* destination, bool linearOutput,
                                                          MemoryContext* arena) const {
  return create(destination, linearOutput, arena, true);
}

color::ColorConverter* DeviceColorSpace::createConverter16(const ColorSpace* destination, bool linearOutput,
                                                           MemoryContext* arena) const {
  return create(destination, linearOutput, arena, false);
}

// ---- Indexed -----------------------------------------------------------------

IndexedColorSpace::IndexedColorSpace(AppContext* context, ColorSpaceRef base, int32_t hival, const uint8_t* lookup)
    : ColorSpace(context, 1), base_(std::move(base)), hival_(hival) {
  // These checks come before base_ is used and before lookup_ is allocated; the destructor does
  // not run when a constructor throws, so a later throw would leak the table.
  if (hival < 0 || hival > kMaxIndexedHival || !base_) throwRuntimeError(kErrBadData);
  // The table has hival + 1 entries with one byte for each base component: hival 15 over a
  // three-component base takes 16 * 3 = 48 bytes. The caller's lookup must hold at least that
  // many, since all are copied.
  lookupSize_ = checkedMulSize(static_cast<uint32_t>(hival + 1), static_cast<uint32_t>(base_->componentCount())).value;
  lookup_ = static_cast<uint8_t*>(context->heap.allocate(lookupSize_ == 0 ? 1 : lookupSize_));
  std::memcpy(lookup_, lookup, lookupSize_);
}

IndexedColorSpace::~IndexedColorSpace() { context_->heap.free(lookup_); }

// The base is added only while this space holds its sole reference, so that a base shared by
// several spaces is not counted in each of them.
uint32_t IndexedColorSpace::memoryUsed() const {
  return lookupSize_ + 76 + (base_->refCount == 1 ? base_->memoryUsed() : 0);
}

color::ColorConverter* IndexedColorSpace::createConverter8(const ColorSpace* destination, bool linearOutput,
                                                           MemoryContext* arena) const {
  // The base's converter has the same output depth as this one, and making it also checks the
  // destination.
  color::ColorConverter* b = base_->createConverter8(destination, linearOutput, arena);
  return color::createIndexedConverter(arena, b, lookup_, hival_, base_->componentCount(), true);
}

color::ColorConverter* IndexedColorSpace::createConverter16(const ColorSpace* destination, bool linearOutput,
                                                            MemoryContext* arena) const {
  color::ColorConverter* b = base_->createConverter16(destination, linearOutput, arena);
  return color::createIndexedConverter(arena, b, lookup_, hival_, base_->componentCount(), false);
}

// ---- Separation and DeviceN --------------------------------------------------

SeparationColorSpace::SeparationColorSpace(AppContext* context, int32_t colorants, ColorSpaceRef alternate,
                                           FunctionRef tint, bool isAll)
    : ColorSpace(context, colorants), alternate_(std::move(alternate)), tint_(std::move(tint)), isAll_(isAll) {
  // An alternate is required even for isAll, and memoryUsed relies on that by reading it without a
  // test. The tint function may be absent only for isAll.
  if (!alternate_ || (!isAll && !tint_) || colorants < 1 || colorants > kMaxColorants)
    throwRuntimeError(kErrBadData);
}

uint32_t SeparationColorSpace::memoryUsed() const {
  uint32_t total = 68;
  if (tint_ && tint_->refCount == 1) total += tint_->memoryUsed();
  if (alternate_->refCount == 1) total += alternate_->memoryUsed();
  return total;
}

color::ColorConverter* SeparationColorSpace::create(const ColorSpace* destination, bool linearOutput,
                                                    MemoryContext* arena, bool byteFormat) const {
  if (isAll_) {
    // Called only for its error on an unsupported destination; the family is not needed. The
    // alternate and the tint function play no part on this route.
    destinationFamily(destination);
    return color::createAllColorantConverter(arena, destination->componentCount(), destination->isSubtractive(),
                                             byteFormat);
  }
  color::ColorConverter* alt = byteFormat ? alternate_->createConverter8(destination, linearOutput, arena)
                                          : alternate_->createConverter16(destination, linearOutput, arena);
  // The tint function leads into the alternate space and alt goes on from there: one colorant over
  // a CMYK alternate becomes four values, which alt turns into the destination's colour.
  return color::createTintConverter(arena, &tint_, alt, byteFormat);
}

color::ColorConverter* SeparationColorSpace::createConverter8(const ColorSpace* destination, bool linearOutput,
                                                              MemoryContext* arena) const {
  return create(destination, linearOutput, arena, true);
}

color::ColorConverter* SeparationColorSpace::createConverter16(const ColorSpace* destination, bool linearOutput,
                                                               MemoryContext* arena) const {
  return create(destination, linearOutput, arena, false);
}

// ---- the context's device spaces ---------------------------------------------

namespace {

ColorSpaceRef contextSpace(AppContext* context, int slot, int32_t family) {
  // A reference to the context's own slot, so the assignment below stores the new space there for
  // later calls. The slot keeps its own count, and retain adds one for the returned ColorSpaceRef;
  // without it, dropping that reference would use up the slot's count.
  SharedObject*& held = context->defaultColorSpaces[slot];
  if (held == nullptr) held = context->heap.create<DeviceColorSpace>(context, family);
  auto* cs = static_cast<ColorSpace*>(held);
  cs->retain();
  return ColorSpaceRef(cs, &context->heap);
}

}  // namespace

// Each family needs a slot of its own: contextSpace looks at family only when the slot is empty
// and otherwise returns what is there.
ColorSpaceRef defaultDeviceGray(AppContext* context) { return contextSpace(context, 0, color::kFamilyGray); }
ColorSpaceRef defaultDeviceRGB(AppContext* context) { return contextSpace(context, 1, color::kFamilyRGB); }
ColorSpaceRef defaultDeviceCMYK(AppContext* context) { return contextSpace(context, 2, color::kFamilyCMYK); }

ColorSpaceRef defaultDeviceSpace(AppContext* context, int32_t components) {
  switch (components) {
    case 1: return defaultDeviceGray(context);
    case 3: return defaultDeviceRGB(context);
    case 4: return defaultDeviceCMYK(context);
    // Other counts, such as 2, have no device space and raise an error instead of returning an
    // empty reference.
    default: throwRuntimeError(kErrBadData);
  }
}

}  // namespace graphics
}  // namespace lumora
