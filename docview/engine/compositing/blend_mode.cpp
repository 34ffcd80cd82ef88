/*
 * Parses blend mode names into the numbers 0 to 15 and turns a number into the arena object that
 * builds the mode's combine node. Both parsers scan one name table whose index is the mode number,
 * and objectFor maps that number to one of the typedefs. Each typedef binds its raster factories
 * as template arguments, so the objects hold no state of their own. The space is examined at every
 * createNode call, so one object can serve additive and subtractive spaces alike.
 */
#include "engine/compositing/blend_mode.h"

#include <cstring>

#include "engine/store/pdf/handle.h"

namespace lumora {
namespace transparency {

namespace {

// The position of a name is its BlendModeNumber, so the order has to match that enum: "ColorBurn"
// at index 7 is kBlendColorBurn. A reordered entry would still parse, but as another mode.
const char* const kModeNames[16] = {
    "Normal",     "Multiply",  "Screen",    "Overlay",    "Darken",     "Lighten",
    "ColorDodge", "ColorBurn", "HardLight", "SoftLight",  "Difference", "Exclusion",
    "Hue",        "Saturation", "Color",    "Luminosity"};

using raster::PixelSource;
using raster::PlaneSet;
// These factories receive the context but not the space, so the choice between additive and
// subtractive has to be made before the call.
typedef raster::CombineNode* (*PlainFactory)(raster::RasterContext*, const IntRect&,
                                             const PlaneSet&, PixelSource*, PixelSource*);
typedef raster::CombineNode* (*SpaceFactory)(const IntRect&, const BlendSpace&, const PlaneSet&,
                                             PixelSource*, PixelSource*);

// A mode paired by complement: its own factory in additive spaces, its
// partner's in subtractive ones.
template <PlainFactory kAdditive, PlainFactory kSubtractive>
class PairedBlend final : public BlendMode {
 public:
  PixelSource* createNode(const IntRect& box, const BlendSpace& space, const PlaneSet& out,
                          PixelSource* backdrop, PixelSource* source) override {
    // Inks are complements of light. Multiplying tints 0.5 and 0.5 as light gives 0.5 * 0.5 =
    // 0.25, which is tint 0.75, and Screen applied to the tints directly gives the same 0.5 + 0.5
    // - 0.25.
    PlainFactory f = raster::blendSpaceIsSubtractive(space) ? kSubtractive : kAdditive;
    return f(space.context, box, out, backdrop, source);
  }
};

// A mode whose factory chooses its kernel from the space.
template <SpaceFactory kFactory>
class ForwardingBlend final : public BlendMode {
 public:
  PixelSource* createNode(const IntRect& box, const BlendSpace& space, const PlaneSet& out,
                          PixelSource* backdrop, PixelSource* source) override {
    return kFactory(box, space, out, backdrop, source);
  }
};

}  // namespace

// The additive factory comes first. The partner mode lists the same two factories in reverse, and
// the two typedefs of a pair have to stay mirrored.
typedef PairedBlend<raster::createMultiplyNode, raster::createScreenNode> MultiplyBlend;
typedef PairedBlend<raster::createScreenNode, raster::createMultiplyNode> ScreenBlend;
typedef PairedBlend<raster::createDarkenNode, raster::createLightenNode> DarkenBlend;
typedef PairedBlend<raster::createLightenNode, raster::createDarkenNode> LightenBlend;
typedef PairedBlend<raster::createColorDodgeNode, raster::createColorBurnNode> ColorDodgeBlend;
typedef PairedBlend<raster::createColorBurnNode, raster::createColorDodgeNode> ColorBurnBlend;
typedef ForwardingBlend<raster::createOverlayNode> OverlayBlend;
typedef ForwardingBlend<raster::createHardLightNode> HardLightBlend;
typedef ForwardingBlend<raster::createSoftLightNode> SoftLightBlend;
typedef ForwardingBlend<raster::createDifferenceNode> DifferenceBlend;
typedef ForwardingBlend<raster::createExclusionNode> ExclusionBlend;
typedef ForwardingBlend<raster::createHueNode> HueBlend;
typedef ForwardingBlend<raster::createSaturationNode> SaturationBlend;
typedef ForwardingBlend<raster::createColorNode> ColorBlend;
typedef ForwardingBlend<raster::createLuminosityNode> LuminosityBlend;

// A failure and a parsed "Normal" both leave 0 in mode, so only the return value tells them apart.
bool blendModeFromText(const char* name, int32_t* mode) {
  *mode = 0;
  if (name == nullptr) return false;
  for (int32_t i = 0; i < 16; ++i) {
    if (std::strcmp(name, kModeNames[i]) == 0) {
      *mode = i;
      return true;
    }
  }
  return false;
}

bool blendModeFromName(const pdf::ObjectHandle& name, int32_t* mode) {
  *mode = 0;
  if (name.type() != pdf::kName) return false;
  for (int32_t i = 0; i < 16; ++i) {
    if (name.nameEquals(kModeNames[i])) {
      *mode = i;
      return true;
    }
  }
  return false;
}

BlendMode* BlendModeTable::objectFor(raster::RasterContext* context, int32_t mode) {
  switch (mode) {
    case kBlendMultiply: return context->create<MultiplyBlend>();
    case kBlendScreen: return context->create<ScreenBlend>();
    case kBlendOverlay: return context->create<OverlayBlend>();
    case kBlendDarken: return context->create<DarkenBlend>();
    case kBlendLighten: return context->create<LightenBlend>();
    case kBlendColorDodge: return context->create<ColorDodgeBlend>();
    case kBlendColorBurn: return context->create<ColorBurnBlend>();
    case kBlendHardLight: return context->create<HardLightBlend>();
    case kBlendSoftLight: return context->create<SoftLightBlend>();
    case kBlendDifference: return context->create<DifferenceBlend>();
    case kBlendExclusion: return context->create<ExclusionBlend>();
    case kBlendHue: return context->create<HueBlend>();
    case kBlendSaturation: return context->create<SaturationBlend>();
    case kBlendColor: return context->create<ColorBlend>();
    case kBlendLuminosity: return context->create<LuminosityBlend>();
    // Normal parses successfully yet has no object, so a caller has to handle null before calling
    // createNode.
    default: return nullptr;
  }
}

}  // namespace transparency
}  // namespace lumora
