/*
 * Pulls a run from the input, looks up its shape and alpha bytes in the table and stores the
 * results in two one-row buffers, exposed as a single plane set without colour. The mask factory
 * stacks this node on a path coverage source created in the same context.
 */
#include "engine/compositing/table_transform.h"

#include "engine/compositing/image_paint.h"
#include "engine/raster/sampled_coverage.h"

namespace lumora {
namespace raster {
TableTransformSource::TableTransformSource(RasterContext* context, const PaintBox& box, PixelSource* input,
                                           const uint8_t* table)
    : input_(input), table_(table) {
  flags = kSinglePlaneSet | kNoRowState;
  // The node reports the input's box, but its row buffers are laid out for the box argument.
  this->box = input->box;
  set_ = PlaneSet{createOneRowCursor(context, &shapeRow_, box), createOneRowCursor(context, &alphaRow_, box), nullptr};
  planeSetCount = 1;
  planeSets = &set_;
}

int32_t TableTransformSource::prepareRun(int32_t x, int32_t xEnd) {
  // The input may end the run early, and its active set is read only after this call. If 10 to 20
  // is asked for and the input stops at 14, four pixels are written and 14 is returned.
  const int32_t end = input_->prepareRun(x, xEnd);
  const PlaneSet& in = input_->activeSet();
  const PlaneCursor* shape = in.shape;
  const PlaneCursor* alpha = in.alpha != nullptr ? in.alpha : in.shape;
  uint8_t* s = set_.shape->at(x);
  uint8_t* a = set_.alpha->at(x);
  const uint8_t* ss = shape != nullptr ? shape->at(x) : nullptr;
  const uint8_t* as = alpha != nullptr ? alpha->at(x) : nullptr;
  const int32_t sStep = shape != nullptr ? shape->layout->pixelStep : 0;
  const int32_t aStep = alpha != nullptr ? alpha->layout->pixelStep : 0;
  for (int32_t i = 0; i < end - x; ++i) {
    // A constant plane has step 0, so each i reads the same byte. An absent plane still goes
    // through the table: if table[255] is 0, it gives 0.
    s[i] = table_[ss != nullptr ? ss[i * sStep] : 255];
    a[i] = table_[as != nullptr ? as[i * aStep] : 255];
  }
  activePlaneSet = 0;
  return end;
}

PixelSource* MaskTransforms::createColorTransformSource(RasterContext* context, const PaintBox& box,
                                                        PixelSource* input, const uint8_t* table) {
  return context->create<TableTransformSource>(context, box, input, table);
}

PixelSource* MaskTransforms::createMaskSourceWithTransform(RasterContext* context, const PaintBox& box,
                                                           ArenaPathPointList::Iterator begin,
                                                           ArenaPathPointList::Iterator end, const Matrix& matrix,
                                                           bool evenOdd, const uint8_t* table) {
  PixelSource* mask = context->create<SampledCoverageSource>(context, box, begin, end, matrix, evenOdd ? 1 : 0, 0);
  return createColorTransformSource(context, box, mask, table);
}

}  // namespace raster
}  // namespace lumora
