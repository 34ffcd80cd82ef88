/*
 * Creates cursors and sources in a context's arena and gathers the parts of a source graph that
 * must follow the current row. A collect pass descends through collectInput, marking each input it
 * visits; cursors and sources with row state end up in the RowCollector, whose setRow passes the
 * row on to them. resetInput later removes the marks so that the graph can be collected again.
 */
#include "engine/compositing/pixel_source.h"

#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"

namespace lumora {
namespace raster {

namespace {
// Shared by all contexts as the data of their constant planes, so nothing may write through such a
// plane.
uint8_t g_fullByte = 255;
uint8_t g_zeroByte = 0;
}  // namespace

uint8_t* RasterContext::fullByte() { return &g_fullByte; }
uint8_t* RasterContext::zeroByte() { return &g_zeroByte; }

static MemoryContext* currentArena(AppContext* app) {
  if (app->currentThread == nullptr) throwRuntimeError(kErrEnvironment);
  return &app->currentThread->arena;
}

RasterContext::RasterContext(AppContext* app) : RasterContext(app, currentArena(app)) {}

// The constant planes point at the rectangle and layout inside app, which must therefore outlive
// the context.
RasterContext::RasterContext(AppContext* app, MemoryContext* arena)
    : app_(app),
      arena_(arena),
      full_{fullByte(), &app->unboundedRect, &app->constantPlaneLayout},
      zero_{zeroByte(), &app->unboundedRect, &app->constantPlaneLayout} {}

// Each call makes a new cursor, so sources over the same plane step through it independently.
PlaneCursor* RasterContext::cursorFor(const PlaneDescriptor* d) {
  if (d == nullptr) return nullptr;
  return create<PlaneCursor>(PlaneCursor{d->data, d->data, d->rect, d->layout});
}

// The box is ignored: the source reports the unbounded rectangle, and callers limit the area
// themselves.
BufferSource* RasterContext::createBufferSource(const IntRect&, const PlaneDescriptor* shape,
                                                const PlaneDescriptor* alpha,
                                                const PlaneDescriptor* colour) {
  return create<BufferSource>(this, shape, alpha, colour);
}

BufferSource* RasterContext::createOpaqueSource(const IntRect& box) {
  return createBufferSource(box, &full_, &full_, nullptr);
}

void PixelSource::collectLeaf(RowCollector* collector) {
  if (collector == nullptr || (flags & kNoRowState) != 0) return;
  collector->addSource(this);
}

// The mark is set before descending, so an input shared by two parents is collected once.
void PixelSource::collectInput(PixelSource* input, RowCollector* collector) {
  if (input == nullptr || input->collectMark != nullptr) return;
  input->collectMark = collector;
  input->collect(collector);
}

// An unmarked input ends the descent, so a reset has to start from the inputs where collecting
// started.
void PixelSource::resetInput(PixelSource* input) {
  if (input == nullptr || input->collectMark == nullptr) return;
  input->collectMark = nullptr;
  input->resetCollect();
}

RowCollector::RowCollector(RasterContext* context, uint32_t initialCapacity) {
  steppedCursors.init(context, &context->arena(), initialCapacity);
  rowSources.init(context, &context->arena(), initialCapacity);
}

void RowCollector::setRow(int32_t y) {
  for (uint32_t i = 0; i < steppedCursors.count; ++i) steppedCursors[i]->setRow(y);
  for (uint32_t i = 0; i < rowSources.count; ++i) rowSources[i]->setRow(y);
}

BufferSource::BufferSource(RasterContext* context, const PlaneDescriptor* shape,
                           const PlaneDescriptor* alpha, const PlaneDescriptor* colour) {
  set = PlaneSet{context->cursorFor(shape), context->cursorFor(alpha), context->cursorFor(colour)};
  cursors[0] = set.shape;
  cursors[1] = set.alpha;
  cursors[2] = set.colour;
  planeSetCount = 1;
  planeSets = &set;
  box = *context->unboundedRect();
  flags = kSinglePlaneSet | kNoRowState;
  activePlaneSet = 0;
  shapeIsFull = RasterContext::isFull(set.shape) ? 1 : 0;
  alphaIsFull = RasterContext::isFull(set.alpha) ? 1 : 0;
}

// The planes are fixed, so only their cursors need stepping. A missing plane is passed on as a
// null cursor.
void BufferSource::collect(RowCollector* collector) {
  if (collector == nullptr) return;
  for (PlaneCursor* c : cursors) collector->addCursor(c);
}

NodeList::NodeList(void* o, RasterContext* context, uint32_t capacity) : owner(o) {
  items.init(context, &context->arena(), capacity);
}

PlaneSetList::PlaneSetList(const PlaneSet& output, RasterContext* context, uint32_t capacity)
    : outputPlanes(output) {
  sets.init(context, &context->arena(), capacity);
}

// Backdrop and content are the same planes here; colour space and the initial flag have no effect.
PixelSource* PlainPlaneTarget::backdropSource(const IntRect& box, const void*, int32_t) {
  return context_->createBufferSource(box, shape_, alpha_, colour_);
}

PixelSource* PlainPlaneTarget::contentSource(const IntRect& box, const void*) {
  return context_->createBufferSource(box, shape_, alpha_, colour_);
}

}  // namespace raster
}  // namespace lumora
