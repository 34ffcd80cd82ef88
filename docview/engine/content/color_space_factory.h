// Colour spaces from what a PDF file says about them: a family name, a
// resource name, or an array such as [/Indexed /DeviceRGB 255 <...>]. No
// ICC colour management: ICCBased spaces use their Alternate or the device
// space of their component count; CalGray and CalRGB are the device spaces.
// Used under the engine mutex.
#pragma once

#include <cstdint>

#include "engine/content/color_space.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
class MemoryContext;
namespace graphics {

// The operands of an array colour space [/Family op1 op2 ...] (element 0 is
// the family name). Every accessor raises runtime error 2 for an element of
// the wrong type or an index out of range.
class ColorSpaceArgs {
 public:
  virtual ~ColorSpaceArgs() = default;
  // NUL-terminated characters of the name at i (valid while the args live).
  virtual const char* nameAt(uint32_t i) const = 0;
  virtual int32_t integerAt(uint32_t i) const = 0;
  // Arguments over the sub-array at i, allocated in arena.
  virtual ColorSpaceArgs* arrayAt(uint32_t i, MemoryContext* arena) const = 0;
  virtual uint32_t length() const = 0;
  // PDF value type of element i (pdf::ValueType).
  virtual int32_t typeAt(uint32_t i) const = 0;
  virtual pdf::ObjectHandle dictionaryAt(uint32_t i) const = 0;
  // Begin and length of the string bytes at i.
  virtual const uint8_t* stringAt(uint32_t i, uint32_t* length) const = 0;
};

// Over a PDF array (references are followed).
class ObjectColorSpaceArgs final : public ColorSpaceArgs {
 public:
  explicit ObjectColorSpaceArgs(const pdf::ObjectHandle& array);
  const char* nameAt(uint32_t i) const override;
  int32_t integerAt(uint32_t i) const override;
  ColorSpaceArgs* arrayAt(uint32_t i, MemoryContext* arena) const override;
  uint32_t length() const override;
  int32_t typeAt(uint32_t i) const override;
  pdf::ObjectHandle dictionaryAt(uint32_t i) const override;
  const uint8_t* stringAt(uint32_t i, uint32_t* length) const override;

 private:
  pdf::ObjectHandle array_;
};

// How a caller resolves: abbreviations (G, RGB, CMYK, I) for images,
// Separation / DeviceN permission, kinds that are errors, 16-bit samples.
struct ColorSpaceRequest {
  bool inlineAbbreviations = false;
  bool separationAllowed = true;
  uint32_t forbiddenKinds = 0;  // mask of ColorSpaceKind values
  bool sixteenBit = false;
};

// Resolves name (with args over its array, or null for a bare name) against
// resources (the content's resource dictionary, or null). Scratch objects go
// into arena. Runtime error 2 for unknown or forbidden names, malformed
// arrays, count mismatches, short lookup data, an out-of-range hival and
// chains of ICCBased alternates beyond the limit; errors of the function
// factory pass through.
ColorSpaceHandle resolveColorSpace(AppContext* context, MemoryContext* arena, const char* name,
                                   const pdf::ObjectHandle* resources, const ColorSpaceRequest& request,
                                   const ColorSpaceArgs* args);

// A colour-space value: a name, or an array whose first element is a name.
// Runtime error 2 for anything else.
ColorSpaceHandle colorSpaceFromValue(AppContext* context, MemoryContext* arena, const pdf::ObjectHandle& value,
                                     const pdf::ObjectHandle* resources, const ColorSpaceRequest& request);

// ICCBased spaces whose Alternate is again ICCBased nest at most this deep.
constexpr int kMaxAlternateChain = 8;

}  // namespace graphics
}  // namespace lumora
