/*
 * Computes pixels from two sources by choosing a kernel in two steps. The first input's active
 * plane set picks a child, which is either the kernel itself or a selector that asks the second
 * input for its run and picks the kernel by that input's active set. The index of the output set
 * used travels back up to the node. Children and kernels are found by position, so construction
 * must push them in the order of the inputs' plane sets.
 */
#include "engine/compositing/combine_node.h"

#include <cstring>

#include "engine/runtime/error.h"

namespace lumora {
namespace raster {

int32_t CombineSelector::run(int32_t x, int32_t xEnd) {
  const int32_t runEnd = secondInput->prepareRun(x, xEnd);
  CombineStep* kernel = static_cast<CombineStep*>(kernels.items[static_cast<uint32_t>(
      secondInput->activePlaneSet)]);
  const int32_t result = kernel->run(x, runEnd);
  activeIndex = kernel->activeIndex;
  activeCopy = kernel->activeIndex;
  return result;
}

CombineNode::CombineNode(RasterContext* context, const PlaneSet& outputPlanes, PixelSource* first,
                         PixelSource* second)
    : firstInput(first),
      secondInput(second),
      outputList(outputPlanes, context,
                 checkedMulSize(static_cast<uint32_t>(first->planeSetCount),
                                static_cast<uint32_t>(second->planeSetCount))
                     .value),
      selectors(this, context, static_cast<uint32_t>(first->planeSetCount)) {}

// If 0 to 100 is asked, the first input stops at 60 and the second at 40, the kernel gets 0 to 40
// and the next pull starts at 40 or earlier. The first input must therefore accept a start inside
// a run it has already reported.
int32_t CombineNode::prepareRun(int32_t x, int32_t xEnd) {
  const int32_t runEnd = firstInput->prepareRun(x, xEnd);
  CombineStep* child =
      static_cast<CombineStep*>(selectors.items[static_cast<uint32_t>(firstInput->activePlaneSet)]);
  const int32_t result = child->run(x, runEnd);
  activePlaneSet = child->activeIndex;
  selectorActive = child->activeIndex;
  return result;
}

void CombineNode::collect(RowCollector* collector) {
  collectInput(firstInput, collector);
  collectInput(secondInput, collector);
}

void CombineNode::resetCollect() {
  resetInput(firstInput);
  resetInput(secondInput);
}

CombineKernel* createCombineKernel(RasterContext* context, const IntRect&, const PlaneSet* firstSet,
                                   const PlaneSet* secondSet, PlaneSetList* outputList,
                                   const KernelClass& kernelClass) {
  // The check comes before the push, so a refused pair adds no entry to the output list.
  kernelClass.check(outputList->outputPlanes, *firstSet, *secondSet);
  CombineKernel* kernel = kernelClass.make(context);
  // Indices follow the order of calls: with 3 first and 2 second plane sets, pair (2, 1) is pushed
  // sixth and gets index 5.
  kernel->ownIndex = static_cast<int32_t>(outputList->push(outputList->outputPlanes));
  kernel->activeIndex = kernel->ownIndex;
  kernel->outputList = outputList;
  kernel->firstSet = firstSet;
  kernel->secondSet = secondSet;
  return kernel;
}

CombineNode* createCombineNode(RasterContext* context, const IntRect& box,
                               const PlaneSet& outputPlanes, PixelSource* first,
                               PixelSource* second, const KernelClass& kernelClass) {
  // Tested before construction because the CombineNode constructor already reads both plane set
  // counts.
  if (first == nullptr || second == nullptr || first->planeSetCount < 1 ||
      second->planeSetCount < 1) {
    throwRuntimeError(kErrBadData);
  }
  CombineNode* node = context->create<CombineNode>(context, outputPlanes, first, second);
  // With this flag the kernels are the direct children, so the node never calls prepareRun on the
  // second input; its set 0 must be readable without that call.
  const bool fixedSecond = (second->flags & PixelSource::kSinglePlaneSet) != 0;
  for (int32_t i = 0; i < first->planeSetCount; ++i) {
    const PlaneSet* firstSet = &first->planeSets[i];
    CombineStep* child;
    if (fixedSecond) {
      child = createCombineKernel(context, box, firstSet, &second->planeSets[0], &node->outputList,
                                  kernelClass);
    } else {
      CombineSelector* selector = context->create<CombineSelector>(
          context, second, static_cast<uint32_t>(second->planeSetCount));
      for (int32_t j = 0; j < second->planeSetCount; ++j) {
        selector->kernels.items.push(createCombineKernel(
            context, box, firstSet, &second->planeSets[j], &node->outputList, kernelClass));
      }
      child = selector;
    }
    node->selectors.items.push(child);
  }
  node->collectMark = nullptr;
  node->box = *context->unboundedRect();
  node->planeSetCount = static_cast<int32_t>(node->outputList.sets.count);
  node->planeSets = node->outputList.sets.begin;
  node->flags = 0;
  // With two or more output sets both flags stay 0, even though the sets are copies of the same
  // planes.
  const bool single = node->planeSetCount == 1;
  node->shapeIsFull = single && RasterContext::isFull(outputPlanes.shape) ? 1 : 0;
  node->alphaIsFull = single && RasterContext::isFull(outputPlanes.alpha) ? 1 : 0;
  return node;
}

int32_t readableComponents(const PlaneCursor* c) {
  if (c == nullptr) return 0;
  return c->layout->count < 0 ? INT32_MAX : c->layout->count;
}

// For n of 4, a plane of count 3 is refused while one of count -1 passes. An absent input passes
// only when n is 0 or less.
void requireComponents(const PlaneCursor* input, int32_t n) {
  if (n > 0 && readableComponents(input) < n) throwRuntimeError(kErrBadData);
}

void copyPlaneRun(const PlaneCursor* output, const PlaneCursor* input, int32_t x, int32_t xEnd) {
  const int32_t n = writtenComponents(output);
  // Stopping on an empty run also keeps a negative xEnd - x from becoming a huge size in memmove.
  if (n == 0 || x >= xEnd) return;
  PlaneWalk out = PlaneWalk::at(output, x);
  PlaneWalk in = PlaneWalk::at(input, x);
  if (n == 1) {
    if (out.pixelStep == 1 && in.pixelStep == 1) {
      std::memmove(out.p, in.p, static_cast<size_t>(xEnd - x));
      return;
    }
    for (int32_t px = x; px < xEnd; ++px, out.next(), in.next()) out.p[0] = in.p[0];
    return;
  }
  for (int32_t px = x; px < xEnd; ++px, out.next(), in.next()) {
    // A single-channel input has component step 0, so a value of 128 is written to all n
    // components.
    for (int32_t k = 0; k < n; ++k) out[k] = in[k];
  }
}

}  // namespace raster
}  // namespace lumora
