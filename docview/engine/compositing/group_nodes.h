// The combining nodes of painting into and compositing onto a group: the
// coverage-union, source-over and union-subtract kernels, pass-through
// kernels and selectors, and the three-input opacity, knockout and shape
// nodes. Values are bytes with premultiplied colour; an absent shape or
// alpha plane reads as 255, an absent colour plane as 0. Raster arena;
// engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/combine_node.h"

namespace lumora {
namespace raster {

// u(p, q) = 255 - N((255 - p)(255 - q) + 128), N(t) = (t + (t >> 8)) >> 8.
inline int32_t roundShift8(int32_t t) { return (t + (t >> 8)) >> 8; }
inline uint8_t unionByte(int32_t p, int32_t q) {
  return static_cast<uint8_t>(255 - roundShift8((255 - p) * (255 - q) + 128));
}
// from + (to - from) w / 255, rounded.
inline uint8_t lerpByte(int32_t from, int32_t to, int32_t w) {
  return static_cast<uint8_t>(roundShift8(w * (to - from) + 255 * from + 128));
}

// Kernels of group compositing (CombineKernel classes).
KernelClass unionSubtractKernel();    // s2; u(a1, a2); c2 less c1 (255 - u), clamped to [0, u]
KernelClass sourceOverKernel();       // s2; a2; c1 over by a2 under c2
KernelClass unionSourceOverKernel();  // u(s1, s2); u(a1, a2); c1 over by a2 under c2
KernelClass coverageUnionKernel();    // u(s1, s2); u(a1, a2); c2
KernelClass alphaUnionKernel();       // s2; u(a1, a2); c2

// The union-subtract node over (first, second).
CombineNode* createUnionSubtractNode(RasterContext* context, const IntRect& box, const PlaneSet& outputPlanes,
                                     PixelSource* first, PixelSource* second);

// A kernel that republishes inputSet unchanged: appends a copy of it to
// outputList and reports that entry.
CombineKernel* createPassThroughKernel(RasterContext* context, const IntRect& box, const PlaneSet* inputSet,
                                       PlaneSetList* outputList);
// The pass-through kernel of input's single plane set, or a selector over
// one pass-through kernel per plane set of input.
CombineStep* createPassThroughSelector(RasterContext* context, const IntRect& box, PixelSource* input,
                                       PlaneSetList* outputList);

// A node of three inputs computing one output plane set per run, or
// passing one input's plane set through.
class TripleNode : public PixelSource {
 public:
  TripleNode(RasterContext* context, const PlaneSet& output, PixelSource* a, PixelSource* b, PixelSource* c);
  void setRow(int32_t) override {}
  void nextRow() override {}
  void collect(RowCollector* collector) override;
  void resetCollect() override;

 protected:
  // Index of input's first copied plane set.
  int32_t passBase(int32_t which) const { return passBase_[which]; }

  PixelSource* inputs_[3];
  PlaneSetList sets_;
  int32_t passBase_[3] = {0, 0, 0};
};

// shape = lerp(BK.s, E.s, O.s); alpha = lerp(BK.a, E.a, O.a); colour =
// lerp(BK.c, E.c, O.a). E itself when O's alpha is full.
PixelSource* createOpacityNode(RasterContext* context, const PlaneSet& output, PixelSource* opacity,
                               PixelSource* backdrop, PixelSource* element);
// shape = u(T.s, H.s); alpha = H.a + T.a (255 - H.s) / 255; colour = H.c +
// (255 - H.s)(T.c - BK.c) / 255, clamped to 0..255.
PixelSource* createKnockoutNode(RasterContext* context, const PlaneSet& output, PixelSource* current,
                                PixelSource* initial, PixelSource* result);
// Per run of shape S: zero passes B through, full passes E through, else
// every plane is lerp(B, E, S.shape); colour through table (256 bytes,
// or null) where 0 < S.shape < 255.
PixelSource* createShapeNode(RasterContext* context, const PlaneSet& output, PixelSource* shape,
                             PixelSource* backdrop, PixelSource* element, const uint8_t* table);

}  // namespace raster
}  // namespace lumora
