#include "engine/compositing/compositor.h"

#include "engine/runtime/checked_size.h"

namespace lumora {
namespace raster {

PassRecord::PassRecord(RasterContext* context, PixelSource* s, ClipRegion* c)
    : collector(context), destination{nullptr, nullptr, nullptr}, clip(c), source(s) {}

PassRecord::~PassRecord() {
  if (source != nullptr && source->collectMark == &collector) {
    source->resetCollect();
    source->collectMark = nullptr;
  }
}

PlaneWriter* PlaneWriter::create(RasterContext* context, const PaintBox&, PassRecord* pass,
                                 PixelSource* source) {
  PlaneWriter* w = context->create<PlaneWriter>();
  w->pass = pass;
  w->context = context;
  w->arena = &context->arena();
  uint32_t n = static_cast<uint32_t>(source->planeSetCount);
  w->writers = static_cast<SpanWriter*>(
      context->allocate(checkedMulSize(n, sizeof(SpanWriter)).value));
  w->shapeBytesOnly = n != 0;
  for (uint32_t i = 0; i < n; ++i) {
    w->writers[i] = SpanWriter::choose(pass->destination, source->planeSets[i]);
    w->shapeBytesOnly = w->shapeBytesOnly && w->writers[i].shapeForm != SpanWriter::kNoShapeForm;
  }
  return w;
}

namespace {

// The pull without a clip region of a source whose plane sets all fill or
// copy shape bytes: the runs are written here, from the destination row
// taken once a row (only the pass steps it), without a call per run. Kept
// out of createLayer, where its loop's values would not stay in registers.
[[gnu::noinline]] void pullShapeBytes(PixelSource* source, const SpanWriter* writers,
                                      const PlaneCursor* destination, RowCollector& rows,
                                      const IntRect& r) {
  // Held in locals: the stores through p could alias r.
  const int64_t column = writers[0].destinationColumn;
  const int32_t x0 = r.x0, x1 = r.x1, y1 = r.y1;
  for (int32_t y = r.y0; y < y1; ++y) {
    uint8_t* const row = destination->row;
    int32_t x = x0;
    while (x < x1) {
      const int32_t end = source->prepareRun(x, x1);
      const SpanWriter& w = writers[source->activePlaneSet];
      uint8_t* const p = row + static_cast<ptrdiff_t>(x + column);
      const size_t n = static_cast<size_t>(end - x);
      if (w.shapeForm == SpanWriter::kShapeCopy) {
        moveShapeBytes(p, w.source.shape->row + static_cast<ptrdiff_t>(x + w.sourceColumn), n);
      } else {
        fillShapeBytes(p, w.fillByte, n);
      }
      x = end;
    }
    rows.nextRow();  // no clip region to step
  }
}

}  // namespace

void PlaneWriter::setRow(int32_t y) {
  pass->collector.setRow(y);
  if (pass->clip != nullptr) pass->clip->setRow(y);
}

void PlaneWriter::nextRow() {
  pass->collector.nextRow();
  if (pass->clip != nullptr) pass->clip->nextRow();
}

int32_t PlaneWriter::run(int32_t x, int32_t xEnd) {
  if (pass->clip != nullptr) {
    bool inside;
    xEnd = pass->clip->clipRun(x, xEnd, &inside);
    if (!inside) return xEnd;
  }
  PixelSource* s = pass->source;
  int32_t end = s->prepareRun(x, xEnd);
  writers[s->activePlaneSet].write(x, end);
  return end;
}

void Compositor::createLayer(RasterContext* context, PaintBox box,
                             const PlaneDescriptor* const destination[3], ClipRegion* clip,
                             PixelSource* source) {
  IntRect r = box.rect();
  if (clip != nullptr && clip->isRect) {
    IntRect::intersect(&r, r, clip->rect);
    clip = nullptr;
  }
  if (r.isEmpty() || source == nullptr) return;
  ArenaMark scope(context->arena());
  PassRecord* pass = context->create<PassRecord>(context, source, clip);
  PlaneCursor** dst[3] = {&pass->destination.shape, &pass->destination.alpha,
                          &pass->destination.colour};
  for (int i = 0; i < 3; ++i) {
    *dst[i] = context->cursorFor(destination[i]);
    pass->collector.addCursor(*dst[i]);
  }
  if (source->collectMark == nullptr) {
    source->collectMark = &pass->collector;
    source->collect(&pass->collector);
  }
  PlaneWriter* writer = PlaneWriter::create(context, box, pass, source);
  writer->setRow(r.y0);
  if (pass->clip == nullptr && writer->shapeBytesOnly) {
    pullShapeBytes(source, writer->writers, pass->destination.shape, pass->collector, r);
    return;
  }
  if (pass->clip == nullptr) {
    // Without a clip region every run goes from the source straight to the
    // writer of its plane set. The first three sets have a call each: a set
    // keeps its writer for the whole pass, so each of those calls goes to one
    // routine, which the processor predicts where one shared call, jumping
    // between them run by run, is mispredicted.
    const SpanWriter* writers = writer->writers;
    RowCollector& rows = pass->collector;
    for (int32_t y = r.y0; y < r.y1; ++y) {
      int32_t x = r.x0;
      while (x < r.x1) {
        const int32_t end = source->prepareRun(x, r.x1);
        const int32_t set = source->activePlaneSet;
        if (set == 0) {
          writers[0].write(x, end);
        } else if (set == 1) {
          writers[1].write(x, end);
        } else if (set == 2) {
          writers[2].write(x, end);
        } else {
          writers[set].write(x, end);
        }
        x = end;
      }
      rows.nextRow();  // no clip region to step
    }
    return;
  }
  for (int32_t y = r.y0; y < r.y1; ++y) {
    int32_t x = r.x0;
    while (x < r.x1) x = writer->run(x, r.x1);
    writer->nextRow();
  }
}

}  // namespace raster
}  // namespace lumora
