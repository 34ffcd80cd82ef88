// Converters of Indexed and Separation / DeviceN spaces, built on the
// converter of the base or alternate space: a palette converted once into
// target components, a tint transform evaluated per pixel, or the colorant
// "All" painting every target component with the tint. Arena objects like
// every converter; a tint converter holds one count on its function until
// the arena releases it.
#pragma once

#include <cstdint>

#include "engine/content/function.h"
#include "engine/raster/color_converter.h"

namespace lumora {
namespace color {

// Palette of hival + 1 entries of baseComponents lookup bytes, each
// converted by base (the base space's converter to the target, of the same
// format). A byte index above hival uses entry hival; a 16.16 index takes
// its integer part, limited to 0..hival.
ColorConverter* createIndexedConverter(MemoryContext* arena, ColorConverter* base, const uint8_t* lookup,
                                       int32_t hival, int32_t baseComponents, bool byteFormat);

// Evaluates fn (of the converter's format) from the source components and
// converts its outputs with alternate; without fn the source components go
// to alternate unchanged. Runtime error 2 for a function of unknown kind.
ColorConverter* createTintConverter(MemoryContext* arena, const graphics::FunctionRef* fn,
                                    ColorConverter* alternate, bool byteFormat);

// The colorant "All": n target components of the tint (subtractive target)
// or of 1 - tint (additive target).
ColorConverter* createAllColorantConverter(MemoryContext* arena, int32_t n, bool subtractive, bool byteFormat);

}  // namespace color
}  // namespace lumora
