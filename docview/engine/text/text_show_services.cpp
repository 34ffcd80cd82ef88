/*
 * Decides whether a text show can be seen through the clip and records shows that add to the clip.
 * runIntersectsClip judges the run's box and, for results past its early exits other than
 * kRunPaint, passes the show to TextClip, which lays it out in the handler's arena and copies the
 * glyphs into the page's accumulator. That accumulator is made on the first clipping show, hangs
 * on the handler's clipText slot and lasts until GlyphRunList::destroy. The remaining helpers
 * gather areas into boxes that start out empty.
 */
#include "engine/text/text_show_services.h"

#include <algorithm>
#include <new>

#include "engine/content/graphics_state.h"
#include "engine/raster/scan_helpers.h"
#include "engine/runtime/shared_object.h"

namespace lumora {
namespace text {

namespace {

constexpr uint32_t kSegment = 10;

bool strokingMode(int32_t mode) { return mode == 1 || mode == 2 || mode == 5 || mode == 6; }

// The imaging test of a box against clip bounds, widened for strokes.
bool boxMeetsClip(const content::GraphicsState& state, const FixedRect& clip, const FixedRect& box) {
  return raster::StrokeBounds::intersects(IntRect{clip.x0, clip.y0, clip.x1, clip.y1},
                                          IntRect{box.x0, box.y0, box.x1, box.y1},
                                          strokingMode(state.renderMode), state.lineWidth, state.miterLimit);
}

// Result of the clip test while nested content is current (step 3 of the
// pre-test): the clip bounds brought into the nested record's space.
RunClipResult nestedClipTest(const TextShowHandler& handler, const FixedRect& box) {
  const content::GraphicsState& state = *handler.state;
  // Cases that cannot be decided end in kRunPaint: a state not invertible, an unbounded clip, a
  // nested matrix without an inverse, or overflow below. Painting a hidden run costs time, while
  // skipping a visible one would lose text.
  if (!state.invertible || state.userClip.x0 == kFixedMin) return kRunPaint;
  Matrix inverseRecord;
  if (!Matrix::invert(&inverseRecord, *handler.nestedMatrix)) return kRunPaint;
  Matrix toRecord = inverseRecord;
  const Matrix& content = state.ctm;
  const Matrix identity = Matrix::identity();
  // For an identity content matrix the product content x inverse nested x inverse content is the
  // inverse nested matrix itself, which toRecord already holds.
  if (content.a != identity.a || content.b != 0 || content.c != 0 || content.d != identity.d ||
      content.e != 0 || content.f != 0) {
    Matrix inverseContent;
    if (!Matrix::invert(&inverseContent, content)) throwRuntimeError(kErrBadData);
    int overflow = 0;
    Matrix step;
    Matrix::concatChecked(&step, content, inverseRecord, &overflow);
    Matrix::concatChecked(&toRecord, step, inverseContent, &overflow);
    if (overflow) return kRunPaint;
  }
  FixedRect clip;
  FixedRect::transformedBounds(&clip, state.userClip, toRecord);
  return boxMeetsClip(state, clip, box) ? kRunPaint : kRunOutsideClip;
}

void uniteInto(FixedRect* into, const FixedRect& box) {
  if (box.isEmpty()) return;
  FixedRect u;
  FixedRect::unite(&u, *into, box);
  *into = u;
}

}  // namespace

// records is built on &memory, so memory must stay declared before records in the struct.
ClipTextAccumulator::ClipTextAccumulator(AppContext* context, Heap* h)
    : heap(h), memory(context, 512, 128), records(context, &memory, kSegment) {}

Matrix TextRunMatrix::glyphMatrix(const TextShowHandler& handler) {
  const content::GraphicsState& state = *handler.state;
  if (handler.nestedMatrix == nullptr) return state.device;
  Matrix inner, run;
  Matrix::concat(&inner, state.ctm, *handler.nestedMatrix);
  Matrix::concat(&run, inner, state.base);
  return run;
}

void TextClip::buildGlyphOutlines(TextShowHandler* handler, const content::ShowRecord& show) {
  const RunFont* font = handler->font;
  // The text position moves on before the render mode is looked at, so a show that records nothing
  // still advances the text matrix.
  if (font != nullptr && font->usable()) {
    handler->textMatrix->e = show.textPosition[0];
    handler->textMatrix->f = show.textPosition[1];
  }
  if (handler->state->renderMode <= 3 || font == nullptr) return;
  // A reference to the page's slot: the assignment below stores the new accumulator there, and
  // only once its constructor has succeeded.
  ClipTextAccumulator*& accumulator = *handler->clipText;
  if (accumulator == nullptr) {
    Heap* heap = &handler->context->heap;
    void* block = heap->allocate(sizeof(ClipTextAccumulator));
    try {
      accumulator = new (block) ClipTextAccumulator(handler->context, heap);
    } catch (...) {
      heap->free(block);
      throw;
    }
  }
  // The run is scratch and goes back to the handler's arena on both paths. Whatever the record
  // keeps must therefore be copied into the accumulator's own memory.
  MemoryContext::Mark mark;
  handler->arena->pushMark(&mark);
  try {
    TextRun run(handler->context, handler->arena, *handler->state, font, TextRunMatrix::glyphMatrix(*handler),
                *handler->textMatrix);
    if (handler->layout != nullptr) handler->layout(handler->layoutData, &run);
    Matrix glyphMatrix = TextRun::textSpaceMatrix(*handler->state, *handler->textMatrix);
    // For example, a text-space matrix (12, 0, 0, 12, 50, 700) is stored as (12, 0, 0, -12, 0, 0).
    glyphMatrix.b = -glyphMatrix.b;
    glyphMatrix.d = -glyphMatrix.d;
    glyphMatrix.e = glyphMatrix.f = 0;
    ClipTextRecord* record = accumulator->memory.create<ClipTextRecord>(ClipTextRecord{
        &accumulator->memory, accumulator, ArenaSegList<GlyphRecord>(handler->context, &accumulator->memory, kSegment),
        glyphMatrix, font, nullptr});
    for (auto it = run.glyphs.begin(); it != run.glyphs.end(); ++it) record->glyphs.push(*it);
    // The record is listed with a null holder and the count is taken afterwards, so a push that
    // throws leaves no count that destroy could not find.
    accumulator->records.push(record);
    record->fontHolder = font->holder();
    if (record->fontHolder != nullptr) record->fontHolder->retain();
    run.release();
  } catch (...) {
    handler->arena->releaseToMark(&mark);
    throw;
  }
  handler->arena->releaseToMark(&mark);
}

RunClipResult TextRenderer::runIntersectsClip(TextShowHandler* handler, bool* fullyInside,
                                              const content::ShowRecord& show) {
  const RunFont* font = handler->font;
  if (font == nullptr) throwRuntimeError(kErrBadData);
  // This exit comes before the box and usability tests, so *fullyInside is not touched and nothing
  // is recorded.
  if (font->glyphProgramFlags() != 0) return kRunPaint;
  const FixedRect box{show.bounds[0], show.bounds[1], show.bounds[2], show.bounds[3]};
  RunClipResult result;
  // x0 alone carries two markers: kFixedMax puts the run outside, kFixedMin means unbounded.
  // *fullyInside is only ever set to true here, so the caller must initialise it.
  if (box.x0 == kFixedMax) {
    result = kRunOutsideClip;
  } else if (box.x0 == kFixedMin) {
    *fullyInside = true;
    result = kRunPaint;
  } else if (handler->nestedMatrix != nullptr) {
    result = nestedClipTest(*handler, box);
  } else {
    result = boxMeetsClip(*handler->state, handler->state->userClip, box) ? kRunPaint : kRunOutsideClip;
  }
  // Overrides whatever the box test said, even kRunPaint, so a show with an unusable font also
  // reaches the recording step.
  if (!font->usable()) {
    TextCollector::invokeCallback(handler, 0, 2, 1);
    result = kRunUnusableFont;
  }
  if (result == kRunPaint) return result;
  TextClip::buildGlyphOutlines(handler, show);
  return result;
}

// heap must be the one the block was allocated from. The pointer comes by value, so the page's
// slot keeps the old address and its owner has to clear it before another clipping show.
void GlyphRunList::destroy(Heap* heap, ClipTextAccumulator* accumulator) {
  if (accumulator == nullptr) return;
  auto& records = accumulator->records;
  while (!records.empty()) {
    ClipTextRecord* record = records.pop();
    // Holders are released while the records can still be read, because the records lie in the
    // accumulator's memory.
    if (record->fontHolder != nullptr) record->fontHolder->release(heap);
  }
  accumulator->~ClipTextAccumulator();
  heap->free(accumulator);
}

void TextCollector::invokeCallback(TextShowHandler* handler, int32_t a, int32_t b, int32_t c) {
  if (handler->painter != nullptr) handler->painter(handler->painterData, a, b, c);
}

void TextCollector::intersectClip(TextShowHandler* handler, const FixedRect& box) {
  // No clip rectangle means nothing is added, unlike addToBounds, where a missing page clip lets
  // the whole box through.
  if (handler->clipRect == nullptr) return;
  FixedRect within;
  FixedRect::intersect(&within, box, *handler->clipRect);
  uniteInto(&handler->paintedArea, within);
}

void TextCollector::addToBounds(TextShowHandler* handler, const FixedRect& box) {
  FixedRect within = box;
  if (handler->pageClip != nullptr) FixedRect::intersect(&within, box, *handler->pageClip);
  uniteInto(&handler->deviceBox, within);
}

FixedRect GlyphRun::bounds(PathPointList::Iterator first, PathPointList::Iterator end) {
  // The first counted point replaces the empty box's edges through min and max: points (1, 5) and
  // (4, 2) give (1, 2, 4, 5).
  FixedRect box = emptyRunBox();
  for (PathPointList::Iterator it = first; it != end; ++it) {
    const PackedPoint& p = *it;
    if (PathPoint::kind(p) == kPointClose) continue;
    const Fixed x = PathPoint::x(p), y = PathPoint::y(p);
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x);
    box.y1 = std::max(box.y1, y);
  }
  return box;
}

}  // namespace text
}  // namespace lumora
