/*
 * Converts the colour of a pixel source's runs to another colour space as they are pulled. The
 * node asks its input for a run, converts it into a buffer of its own and offers that buffer as
 * the colour plane beside the input's shape and alpha cursors. The plane targets pass their stored
 * planes or stored source through the same factory, which hands the input back when there is
 * nothing to convert.
 */
#include "engine/compositing/color_convert_source.h"

#include "engine/runtime/arena.h"

namespace lumora {
namespace raster {

namespace {

PaintBox boxOf(const IntRect& r) { return PaintBox{r.x0, r.y0, r.x1, r.y1, r.x0, r.x1}; }

}  // namespace

PixelSource* ColorConvertSource::create(RasterContext* context, PixelSource* input, const PaintBox& box,
                                        const graphics::ColorSpace* from, const graphics::ColorSpace* to) {
  // Spaces are compared by pointer, so two equal but separate objects still get a converter. The
  // count is tested before planeSets[0] is read.
  if (from == to || input->planeSetCount == 0 || input->planeSets[0].colour == nullptr) return input;
  color::ColorConverter* c = from->createConverter8(to, false, &context->arena());
  return context->create<ColorConvertSource>(context, input, box, c, to->componentCount());
}

// The parameter box hides the member: the node reports its input's box, while the buffer is sized
// from the box passed in, so runs must stay within that buffer's columns.
ColorConvertSource::ColorConvertSource(RasterContext* context, PixelSource* input, const PaintBox& box,
                                       color::ColorConverter* converter, int32_t components)
    : input_(input), converter_(converter) {
  this->box = input->box;
  flags = kNoRowState;
  planeSetCount = input->planeSetCount;
  row_.arena = &context->arena();
  ViewFormat format{components == 3 ? 1 : 0, components, components == 3 ? 4 : components, 1, 0, 0, 1, 0};
  row_.init(box.bufferRect(), format, false);
  colourCursor_ = context->cursorFor(&row_.self);
  planeSets = static_cast<PlaneSet*>(context->allocate(sizeof(PlaneSet) * static_cast<size_t>(planeSetCount)));
  for (int32_t i = 0; i < planeSetCount; ++i)
    planeSets[i] = PlaneSet{input->planeSets[i].shape, input->planeSets[i].alpha, colourCursor_};
  shapeIsFull = RasterContext::isFull(planeSets[0].shape) ? 1 : 0;
  alphaIsFull = RasterContext::isFull(planeSets[0].alpha) ? 1 : 0;
}

// The input may end its run early, and only that part is converted: for x 10 and xEnd 50 with an
// input run ending at 30, pixels 10 to 29 are converted and 30 is returned.
int32_t ColorConvertSource::prepareRun(int32_t x, int32_t xEnd) {
  int32_t end = input_->prepareRun(x, xEnd);
  const PlaneCursor* src = input_->activeSet().colour;
  if (src != nullptr) {
    int32_t ds = row_.layout.componentStep, ss = src->layout->componentStep;
    for (int32_t px = x; px < end; ++px) converter_->convertPixel(colourCursor_->at(px), ds, src->at(px), ss);
  }
  activePlaneSet = 0;
  return end;
}

// colourCursor_ is not given to the collector, so it is not stepped with the rows and each row's
// colours overwrite those of the row before.
void ColorConvertSource::collect(RowCollector* collector) { collectInput(input_, collector); }

void ColorConvertSource::resetCollect() { resetInput(input_); }

ConvertingPlaneTarget::ConvertingPlaneTarget(RasterContext* context, graphics::ColorSpaceRef space,
                                             const PlaneDescriptor* shape, const PlaneDescriptor* alpha,
                                             const PlaneDescriptor* colour, bool convertContent)
    : context_(context), space_(std::move(space)), shape_(shape), alpha_(alpha), colour_(colour),
      convertContent_(convertContent) {}

PixelSource* ConvertingPlaneTarget::converted(const IntRect& box, const void* colourSpace) {
  // Counts held for the call, released on every way out.
  graphics::ColorSpaceRef mine = space_;
  PixelSource* buffer = context_->createBufferSource(box, shape_, alpha_, colour_);
  return ColorConvertSource::create(context_, buffer, boxOf(box), mine.get(),
                                    static_cast<const graphics::ColorSpace*>(colourSpace));
}

PixelSource* ConvertingPlaneTarget::backdropSource(const IntRect& box, const void* colourSpace, int32_t) {
  return converted(box, colourSpace);
}

PixelSource* ConvertingPlaneTarget::contentSource(const IntRect& box, const void* colourSpace) {
  if (!convertContent_) return context_->createBufferSource(box, shape_, alpha_, colour_);
  return converted(box, colourSpace);
}

// When the spaces are the same object, source_ itself is returned, so such calls share one node
// and its run state.
PixelSource* FixedSourceTarget::backdropSource(const IntRect& box, const void* colourSpace, int32_t) {
  graphics::ColorSpaceRef mine = space_;
  return ColorConvertSource::create(context_, source_, boxOf(box), mine.get(),
                                    static_cast<const graphics::ColorSpace*>(colourSpace));
}

}  // namespace raster
}  // namespace lumora
