/*
 * Builds the combine nodes of the blend modes. Each factory fixes a mode as a kernel type, and the
 * helpers pass that type to createCombineNode with the backdrop as first input and the source as
 * second. The modes from Multiply to ColorBurn have one kernel for every space; Overlay to
 * Exclusion pick an additive or a subtractive kernel at run time; Hue to Luminosity also pick by
 * component count. Nothing is kept between calls, and a refused space throws before a node is
 * requested.
 */
#include "engine/compositing/blend_kernels.h"

#include "engine/content/color_space.h"

namespace lumora {
namespace raster {

using transparency::BlendSpace;

bool blendSpaceIsSubtractive(const BlendSpace& space) {
  // The context is tested too, though the answer needs only the space, because the helpers below
  // go on to use space.context without a test of their own.
  if (space.space == nullptr || space.context == nullptr) throwRuntimeError(kErrBadData);
  return space.space->isSubtractive();
}

namespace {

// K appears in no parameter, so it can't be deduced and callers must name it. kernelClassOf turns
// the type into an argument, which lets one ordinary function create nodes for all kernels.
template <class K>
CombineNode* build(RasterContext* context, const IntRect& box, const PlaneSet& out,
                   PixelSource* backdrop, PixelSource* source) {
  return createCombineNode(context, box, out, backdrop, source, kernelClassOf<K>());
}

// Both kernels are instantiated and one is picked per call. The template order is additive first;
// swapped arguments would still compile and blend with the wrong arithmetic. No component count is
// tested, since a separable kernel loops over as many components as the output plane has.
template <class Additive, class Subtractive>
CombineNode* buildBySpace(const IntRect& box, const BlendSpace& space, const PlaneSet& out,
                          PixelSource* backdrop, PixelSource* source) {
  if (blendSpaceIsSubtractive(space)) return build<Subtractive>(space.context, box, out, backdrop, source);
  return build<Additive>(space.context, box, out, backdrop, source);
}

// Gray, RGB or CMYK by the space, chosen before anything is allocated.
template <class Mode>
CombineNode* buildNonSeparable(const IntRect& box, const BlendSpace& space, const PlaneSet& out,
                               PixelSource* backdrop, PixelSource* source) {
  // This call must stay first: it rejects a null space before componentCount is called through the
  // pointer.
  const bool subtractive = blendSpaceIsSubtractive(space);
  const uint32_t n = static_cast<uint32_t>(space.space->componentCount());
  RasterContext* rc = space.context;
  if (subtractive) {
    // The kernel below reads and writes four components, so a subtractive space with three is
    // refused while one with four passes.
    if (n <= 3) throwRuntimeError(kErrBadData);
    return build<NonSeparableBlendKernel<Mode, 4>>(rc, box, out, backdrop, source);
  }
  // The gray case has to come before the range test, which would otherwise reject it: 1 returns
  // here, 0 and 2 throw, 3 goes on to the RGB kernel.
  if (n == 1) return build<NonSeparableBlendKernel<Mode, 1>>(rc, box, out, backdrop, source);
  if (n <= 2) throwRuntimeError(kErrBadData);
  return build<NonSeparableBlendKernel<Mode, 3>>(rc, box, out, backdrop, source);
}

}  // namespace

// This factory and the next five take no BlendSpace, so blendSpaceIsSubtractive never runs for
// them and the context reaches createCombineNode as given.
CombineNode* createMultiplyNode(RasterContext* c, const IntRect& box, const PlaneSet& out,
                                PixelSource* b, PixelSource* s) {
  return build<MultiplyKernel>(c, box, out, b, s);
}
CombineNode* createScreenNode(RasterContext* c, const IntRect& box, const PlaneSet& out,
                              PixelSource* b, PixelSource* s) {
  return build<ScreenKernel>(c, box, out, b, s);
}
CombineNode* createDarkenNode(RasterContext* c, const IntRect& box, const PlaneSet& out,
                              PixelSource* b, PixelSource* s) {
  return build<DarkenKernel>(c, box, out, b, s);
}
CombineNode* createLightenNode(RasterContext* c, const IntRect& box, const PlaneSet& out,
                               PixelSource* b, PixelSource* s) {
  return build<LightenKernel>(c, box, out, b, s);
}
CombineNode* createColorDodgeNode(RasterContext* c, const IntRect& box, const PlaneSet& out,
                                  PixelSource* b, PixelSource* s) {
  return build<ColorDodgeKernel>(c, box, out, b, s);
}
CombineNode* createColorBurnNode(RasterContext* c, const IntRect& box, const PlaneSet& out,
                                 PixelSource* b, PixelSource* s) {
  return build<ColorBurnKernel>(c, box, out, b, s);
}
// From here to Exclusion the subtractive kernel wraps the same term as the additive one in
// SubtractiveTerm, so a change to the term reaches both.
CombineNode* createOverlayNode(const IntRect& box, const BlendSpace& space, const PlaneSet& out,
                               PixelSource* b, PixelSource* s) {
  return buildBySpace<OverlayKernel, OverlaySubtractiveKernel>(box, space, out, b, s);
}
CombineNode* createHardLightNode(const IntRect& box, const BlendSpace& space, const PlaneSet& out,
                                 PixelSource* b, PixelSource* s) {
  return buildBySpace<HardLightKernel, HardLightSubtractiveKernel>(box, space, out, b, s);
}
CombineNode* createSoftLightNode(const IntRect& box, const BlendSpace& space, const PlaneSet& out,
                                 PixelSource* b, PixelSource* s) {
  return buildBySpace<SoftLightKernel, SoftLightSubtractiveKernel>(box, space, out, b, s);
}
CombineNode* createDifferenceNode(const IntRect& box, const BlendSpace& space,
                                  const PlaneSet& out, PixelSource* b, PixelSource* s) {
  return buildBySpace<DifferenceKernel, DifferenceSubtractiveKernel>(box, space, out, b, s);
}
CombineNode* createExclusionNode(const IntRect& box, const BlendSpace& space, const PlaneSet& out,
                                 PixelSource* b, PixelSource* s) {
  return buildBySpace<ExclusionKernel, ExclusionSubtractiveKernel>(box, space, out, b, s);
}
// The mode is fixed at compile time and the component count at run time: an additive space of
// three components gives NonSeparableBlendKernel with HueMode and 3.
CombineNode* createHueNode(const IntRect& box, const BlendSpace& space, const PlaneSet& out,
                           PixelSource* b, PixelSource* s) {
  return buildNonSeparable<transparency::HueMode>(box, space, out, b, s);
}
CombineNode* createSaturationNode(const IntRect& box, const BlendSpace& space, const PlaneSet& out,
                                  PixelSource* b, PixelSource* s) {
  return buildNonSeparable<transparency::SaturationMode>(box, space, out, b, s);
}
CombineNode* createColorNode(const IntRect& box, const BlendSpace& space, const PlaneSet& out,
                             PixelSource* b, PixelSource* s) {
  return buildNonSeparable<transparency::ColorMode>(box, space, out, b, s);
}
CombineNode* createLuminosityNode(const IntRect& box, const BlendSpace& space, const PlaneSet& out,
                                  PixelSource* b, PixelSource* s) {
  return buildNonSeparable<transparency::LuminosityMode>(box, space, out, b, s);
}

}  // namespace raster
}  // namespace lumora
