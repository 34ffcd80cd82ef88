// Combine nodes: pixel sources that compute each pixel from two inputs with
// one row kernel. A node is built once for every pair of its inputs' plane
// sets (one kernel per pair, reached through one selector per plane set of
// the first input); per run it asks both inputs for their runs and runs the
// kernel of the plane sets they report. Every kernel writes the same output
// planes and reports its own index among the node's plane sets. Everything
// lives in the raster arena of one painting operation; engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"

namespace lumora {
namespace raster {

// What a node calls per run: a selector or a kernel.
class CombineStep {
 public:
  // Produces pixels [x, runEnd) of the current row into the output planes,
  // runEnd <= xEnd, and sets activeIndex to the output plane set used.
  virtual int32_t run(int32_t x, int32_t xEnd) = 0;
  int32_t activeIndex = 0;

 protected:
  CombineStep() = default;
};

// One row kernel over one pair of input plane sets.
class CombineKernel : public CombineStep {
 public:
  int32_t ownIndex = 0;                // its entry in the node's output list
  PlaneSetList* outputList = nullptr;  // writes through outputList->outputPlanes
  const PlaneSet* firstSet = nullptr;
  const PlaneSet* secondSet = nullptr;

  const PlaneSet& output() const { return outputList->outputPlanes; }

 protected:
  CombineKernel() = default;
};

// The kernels of one plane set of the first input, chosen by the plane set
// the second input reports.
class CombineSelector final : public CombineStep {
 public:
  CombineSelector(RasterContext* context, PixelSource* second, uint32_t capacity)
      : secondInput(second), kernels(this, context, capacity) {}
  int32_t run(int32_t x, int32_t xEnd) override;

  PixelSource* secondInput;
  NodeList kernels;
  int32_t activeCopy = 0;
};

// A row kernel class as node construction sees it: check refuses a pair of
// input plane sets the kernel cannot read for the output planes (runtime
// error 2); make allocates one kernel in the arena.
struct KernelClass {
  void (*check)(const PlaneSet& output, const PlaneSet& first, const PlaneSet& second);
  CombineKernel* (*make)(RasterContext* context);
};

class CombineNode final : public PixelSource {
 public:
  CombineNode(RasterContext* context, const PlaneSet& outputPlanes, PixelSource* first,
              PixelSource* second);
  void setRow(int32_t) override {}
  void nextRow() override {}
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(RowCollector* collector) override;
  void resetCollect() override;

  PixelSource* firstInput;
  PixelSource* secondInput;
  PlaneSetList outputList;
  NodeList selectors;  // one child per plane set of the first input
  int32_t selectorActive = 0;
};

// Builds the node over (first, second) with one kernel of kernelClass per
// pair of plane sets: for plane set i of the first input and j of the second
// the kernel owns output plane set i n + j (n the second input's plane-set
// count, 1 when it has a single plane set and no selector is made). box is
// not used (the node is unbounded). Runtime error 2 when a pair is refused,
// 0 when the arena is exhausted; nothing built is used then.
CombineNode* createCombineNode(RasterContext* context, const IntRect& box,
                               const PlaneSet& outputPlanes, PixelSource* first,
                               PixelSource* second, const KernelClass& kernelClass);
// One kernel reading firstSet and secondSet: pushes a copy of the list's
// output planes and takes its index. box is not used. Runtime error 2 when
// kernelClass refuses the pair.
CombineKernel* createCombineKernel(RasterContext* context, const IntRect& box,
                                   const PlaneSet* firstSet, const PlaneSet* secondSet,
                                   PlaneSetList* outputList, const KernelClass& kernelClass);

template <class K>
CombineKernel* makeKernel(RasterContext* context) {
  return context->create<K>();
}
// The KernelClass of a kernel type with a static checkPlanes.
template <class K>
KernelClass kernelClassOf() {
  return KernelClass{&K::checkPlanes, &makeKernel<K>};
}

// Plane checks for kernels. Components a kernel may read per pixel through
// c: 0 when absent; a single-channel plane (count -1) serves any number of
// components (its one value per pixel is read for each); otherwise count.
int32_t readableComponents(const PlaneCursor* c);
// Components written per pixel to an output plane (0 when absent).
inline int32_t writtenComponents(const PlaneCursor* c) {
  return c == nullptr ? 0 : c->layout->components();
}
// Runtime error 2 unless n is 0 or input can be read for n components.
void requireComponents(const PlaneCursor* input, int32_t n);

// Byte walk over one plane of the current row from pixel x: the address of
// component 0 and the steps (a single-channel plane reads one value for
// every component).
struct PlaneWalk {
  uint8_t* p;
  int32_t pixelStep;
  int32_t componentStep;

  static PlaneWalk at(const PlaneCursor* c, int32_t x) {
    if (c == nullptr) return PlaneWalk{nullptr, 0, 0};
    const PlaneLayout& l = *c->layout;
    return PlaneWalk{c->at(x), l.pixelStep, l.count < 0 ? 0 : l.componentStep};
  }
  uint8_t operator[](int32_t k) const { return p[k * componentStep]; }
  uint8_t& operator[](int32_t k) { return p[k * componentStep]; }
  void next() { p += pixelStep; }
};

// Copies input's components to output for pixels [x, xEnd), as many per
// pixel as output has (nothing when output is absent).
void copyPlaneRun(const PlaneCursor* output, const PlaneCursor* input, int32_t x, int32_t xEnd);

}  // namespace raster
}  // namespace lumora
