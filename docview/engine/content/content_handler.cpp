/*
 * Keeps the graphics state, text matrices, marked-content stack and content position while a
 * parsed content is replayed into a handler. State operations write into the object that state_
 * points to. Nested levels, forms and saved contents run on a fresh state made by the factory, and
 * a scope guard puts the old pointer back, also when an error is thrown. Names are resolved
 * through the resource scope of the current state, so switching state_ can switch the resources
 * too.
 */
#include "engine/content/content_handler.h"

#include "engine/content/parsed_content.h"
#include "engine/content/stack_headroom.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace content {

namespace {

MemoryContext& threadArena(AppContext* context) { return context->currentThread->arena; }

// Puts the handler's current state (and base transform) back on every way out.
struct StateRestore {
  GraphicsState** slot;
  GraphicsState* saved;
  ~StateRestore() { *slot = saved; }
};

}  // namespace

// The handler keeps pointers to the factory, to its base matrix and to the range list, so these
// must outlive it. Without a list both range pointers are null, which the later range tests rely
// on.
ContentHandler::ContentHandler(AppContext* context, GraphicsStateFactory* factory, int32_t level,
                               ContentSource* resourceScope, const ContentRange* ranges,
                               uint32_t rangeCount)
    : context_(context),
      factory_(factory),
      state_(factory->createInitial()),
      baseTransform_(&factory->baseMatrix()),
      position_{level, 0, {0, 0}, 0},
      rangeCurrent_(ranges),
      rangeEnd_(ranges != nullptr ? ranges + rangeCount : nullptr),
      optionalContent_(context),
      marked_(&context->heap, 10) {
  state_->resourceScope = resourceScope;
}

ContentHandler::~ContentHandler() = default;

const pdf::ObjectHandle* ContentHandler::currentResources() const {
  if (state_->resourceScope == nullptr) return nullptr;
  const OptionalDictionary& r = state_->resourceScope->resources();
  return r.engaged() ? &*r : nullptr;
}

// One hidden sequence hides everything inside it, however deep. A null name is a sequence without
// optional content, and a name with no Properties entry counts as visible.
bool ContentHandler::markedContentVisible() {
  for (auto it = marked_.begin(); it != marked_.end(); ++it) {
    const char* name = *it;
    if (name == nullptr) continue;
    pdf::Optional<pdf::DictionaryHandle> props =
        pdf::ResourceLookup::getOptionalDictionary(currentResources(), "Properties", name);
    if (props.engaged() && !optionalContent_.isVisible(*props)) return false;
  }
  return true;
}

void ContentHandler::applyExtGState(void*) {}

void ContentHandler::runNested(ContentView* view, ReplayCursor* cursor) {
  checkContentHeadroom(context_);
  // Declared before restore, so on the way out state_ is put back first and the arena mark ends
  // after it.
  ArenaMark mark(threadArena(context_));
  StateRestore restore{&state_, state_};
  state_ = factory_->createSaved(*state_);
  view->program->replay(view, this, cursor);
}

void ContentHandler::beginMarkedContent(uint8_t, uint8_t, int32_t, int32_t, pdf::Document*,
                                        const char* optionalContentName) {
  // A null name is pushed as well, so that each endMarkedContent has exactly one entry to pop.
  marked_.push(optionalContentName);
}

void ContentHandler::endMarkedContent() {
  if (marked_.size() == 0) throwRuntimeError(kErrBadData);
  marked_.pop();
}

void ContentHandler::setRenderingIntent(int32_t intent) { state_->renderingIntent = intent; }

void ContentHandler::setColorSpace(int32_t family, int stroke, BytePosition name) {
  state_->chooseColorSpace(stroke, family, name, state_->resourceScope);
}

void ContentHandler::setColor(int stroke, int32_t count, WordPosition components, BytePosition patternName) {
  // A colour needs components, a pattern name or both; with neither there is nothing to set.
  if (count == 0 && patternName.p == nullptr) throwRuntimeError(kErrBadData);
  CurrentColor& c = stroke ? state_->strokeColor : state_->fillColor;
  c.hasComponents = count != 0 ? 1 : 0;
  c.flag = 0;
  c.count = count;
  c.components = components;
  c.patternName = patternName;
}

void ContentHandler::concatMatrix(const Matrix& m) { state_->concatMatrix(m); }

void ContentHandler::translate(Fixed tx, Fixed ty) {
  // Goes through the virtual concatMatrix, so a derived handler that overrides it sees
  // translations too.
  concatMatrix(Matrix{kFixedOne, 0, 0, kFixedOne, tx, ty});
}

void ContentHandler::setLineWidth(Fixed w) { state_->lineWidth = w; }
void ContentHandler::setLineCap(int32_t cap) { state_->lineCap = cap; }
void ContentHandler::setLineJoin(int32_t join) { state_->lineJoin = join; }
void ContentHandler::setMiterLimit(Fixed m) { state_->miterLimit = m; }
void ContentHandler::setDash(const Fixed* values, int32_t count, Fixed phase) {
  state_->setDash(values, count, phase);
}
void ContentHandler::setFlatness(Fixed) {}

void ContentHandler::drawFormXObject(const char* name, const Matrix& matrix, const FixedRect& bbox) {
  // A form that draws itself ends here with runtime error 4.
  checkContentHeadroom(context_);
  // The cheap test of the open sequences comes before the form is looked up; the form's own OC
  // entry is tested after that.
  if (!markedContentVisible()) return;
  pdf::DictionaryHandle form = pdf::ResourceLookup::getRequiredDictionary(currentResources(), "XObject", name);
  pdf::Optional<pdf::DictionaryHandle> group = pdf::Dictionary::getOptionalDictionary(form, "Group");
  pdf::ObjectHandle oc = pdf::Dictionary::get(form, "OC");
  if (oc.type() == pdf::kDictionary && !optionalContent_.isVisible(oc)) return;
  // A form without Resources uses those of the content that draws it. If page P draws form A and A
  // draws form B, and neither form has its own, A's source is given P's resources and B in turn
  // gets them from A's source.
  OptionalDictionary parent;
  if (state_->resourceScope != nullptr) {
    parent = state_->resourceScope->resources().engaged() ? state_->resourceScope->resources()
                                                           : state_->resourceScope->defaultResources();
  }
  OptionalDictionary own = getOwnResources(form);
  Heap* heap = &context_->heap;
  ContentSource* source = heap->create<FormContentSource>(form, own.engaged() ? own : parent, parent);
  ParsedContent* content = threadArena(context_).create<ParsedContent>(context_, source, contentContext(context_));
  StateRestore restore{&state_, state_};
  struct BaseRestore {
    const Matrix** slot;
    const Matrix* saved;
    ~BaseRestore() { *slot = saved; }
  } baseRestore{&baseTransform_, baseTransform_};
  GraphicsState* fresh = factory_->createSaved(*state_);
  fresh->resourceScope = source;
  fresh->concatMatrix(matrix);
  Matrix* transform = threadArena(context_).create<Matrix>();
  // While a range is current, the form's matrix is composed with the range's matrix and then with
  // the base. With no list, or past its last record, the device matrix is taken as it is.
  if (rangeCurrent_ != nullptr && rangeCurrent_ != rangeEnd_) {
    Matrix t;
    Matrix::concat(&t, fresh->ctm, rangeCurrent_->matrix);
    Matrix::concat(transform, t, fresh->base);
  } else {
    *transform = fresh->device;
  }
  baseTransform_ = transform;
  // The switch comes last: the parent resources and the saved copy above are taken from the
  // drawing content's state.
  state_ = fresh;
  runContent(content, group.engaged() ? &*group : nullptr, bbox);
}

void ContentHandler::setCharSpacing(Fixed v) { state_->charSpacing = v; }
void ContentHandler::setWordSpacing(Fixed v) { state_->wordSpacing = v; }
void ContentHandler::setHorizontalScaling(Fixed v) { state_->horizontalScaling = v; }
// Stored negated so that nextLine can pass it on as a vertical offset: a leading of 12 is kept as
// -12. The unsigned subtraction keeps the lowest Fixed value from overflowing a signed negation.
void ContentHandler::setLeading(Fixed v) { state_->negatedLeading = static_cast<Fixed>(0u - static_cast<uint32_t>(v)); }
void ContentHandler::setTextRenderMode(int32_t mode) { state_->renderMode = mode; }
void ContentHandler::setTextRise(Fixed v) { state_->rise = v; }

void ContentHandler::moveTextLine(Fixed tx, Fixed ty, int setLeadingFlag) {
  // With ty -14 the leading becomes 14 and is stored as -14, so a following nextLine moves by the
  // same distance.
  if (setLeadingFlag) setLeading(static_cast<Fixed>(0u - static_cast<uint32_t>(ty)));
  Matrix t{kFixedOne, 0, 0, kFixedOne, tx, ty};
  Matrix r;
  // The translation is the left operand, so the offset is measured in the line matrix's own units.
  // With a line at (100, 700) scaled by 2, moving by (0, -14) gives (100, 672).
  Matrix::concat(&r, t, textLineMatrix_);
  textLineMatrix_ = r;
  textMatrix_ = r;
}

void ContentHandler::setTextMatrix(const Matrix& m) {
  textMatrix_ = m;
  textLineMatrix_ = m;
}

void ContentHandler::nextLine() { moveTextLine(0, state_->negatedLeading, 0); }

void ContentHandler::setFont(Fixed size, const char* name) {
  pdf::Optional<pdf::DictionaryHandle> font =
      pdf::ResourceLookup::getOptionalDictionary(currentResources(), "Font", name);
  // An unknown font leaves both the font and the size as they were.
  if (!font.engaged()) return;
  state_->font = *font;
  state_->fontSize = size;
}

void ContentHandler::runTextObject(ContentView* view, ReplayCursor* cursor, int) {
  // Each text object starts from identity matrices; nothing carries over from the one before. If
  // the replay throws, endTextObject is not called.
  textMatrix_ = Matrix::identity();
  textLineMatrix_ = Matrix::identity();
  beginTextObject(0, 0);
  replayTextBlock(view, this, cursor);
  endTextObject(view, cursor);
}

void ContentHandler::runContentSaved(ParsedContent* content, void*) {
  StateRestore restore{&state_, state_};
  GraphicsState* fresh = factory_->createSaved(*state_);
  // Unlike runNested, this run looks names up in the resources of the content's own source.
  fresh->resourceScope = content->source();
  state_ = fresh;
  content->execute(this);
}

void ContentHandler::beforeOperation(uint8_t) {
  ++position_.operation;
  position_.inner[0] = position_.inner[1] = 0;
  position_.flags = 0;
  // Leaves rangeCurrent_ at the first record whose point is not before the position. The pointer
  // only moves forward, so the list must be sorted by point. With records at operations 3 and 7 of
  // this level, operation 3 still has the first one, operation 4 moves to the second and operation
  // 8 reaches the end.
  while (rangeCurrent_ != nullptr && rangeCurrent_ != rangeEnd_ &&
         ContentPoint::lessThan(rangeCurrent_->point, position_))
    ++rangeCurrent_;
}

PathCache* ContentHandler::pathCache() { return nullptr; }

// The base ignores the group and the bounding box; a handler that needs them overrides this.
void ContentHandler::runContent(ParsedContent* content, const pdf::ObjectHandle*, const FixedRect&) {
  content->execute(this);
}

}  // namespace content
}  // namespace lumora
