// Blend modes as the compositor sees them: the mode numbers of the graphics
// state, the names that parse to them, and the blend objects that build a
// mode's combine node over (backdrop, element). In a subtractive blending
// space the paired modes swap (Multiply and Screen, Darken and Lighten,
// ColorDodge and ColorBurn); the others take their subtractive kernels.
// Objects live in the raster arena; engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/blend_kernels.h"

namespace lumora {
namespace pdf {
class ObjectHandle;
}

namespace transparency {

enum BlendModeNumber : int32_t {
  kBlendNormal = 0,
  kBlendMultiply = 1,
  kBlendScreen = 2,
  kBlendOverlay = 3,
  kBlendDarken = 4,
  kBlendLighten = 5,
  kBlendColorDodge = 6,
  kBlendColorBurn = 7,
  kBlendHardLight = 8,
  kBlendSoftLight = 9,
  kBlendDifference = 10,
  kBlendExclusion = 11,
  kBlendHue = 12,
  kBlendSaturation = 13,
  kBlendColor = 14,
  kBlendLuminosity = 15,
};

// The mode of a PDF name: exact, case-sensitive comparison of its bytes (up
// to the first zero) with the sixteen mode names. Stores the number and
// returns true on a match; stores 0 and returns false otherwise (also for a
// handle that is not a name).
bool blendModeFromName(const pdf::ObjectHandle& name, int32_t* mode);
// The same for a NUL-terminated byte string.
bool blendModeFromText(const char* name, int32_t* mode);

// Builds the combine node of one blend mode.
class BlendMode {
 public:
  // A node over (backdrop, source) whose plane sets all refer to
  // outputPlanes: per pixel the source's shape and alpha and the mode's
  // modified source colour. Built in space.context's arena; box is not
  // used. Runtime error 2 as the node factories give it.
  virtual raster::PixelSource* createNode(const IntRect& box, const BlendSpace& space,
                                          const raster::PlaneSet& outputPlanes,
                                          raster::PixelSource* backdrop,
                                          raster::PixelSource* source) = 0;

 protected:
  BlendMode() = default;
};

struct BlendModeTable {
  // A new blend object for modes 1 to 15 in context's arena; null for 0
  // (Normal) and every value outside 1..15. Out of memory: error 0.
  static BlendMode* objectFor(raster::RasterContext* context, int32_t mode);
};

}  // namespace transparency
}  // namespace lumora
