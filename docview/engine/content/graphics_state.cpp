/*
 * Carries the graphics state through a replay, doing costly work late and keeping derived values
 * in step. A colour space is recorded as a family plus a name position and is looked up on first
 * use; the colour is decoded against that space only when a painter asks. Copies of a state share
 * the counted selections, so a change of space replaces a shared selection and edits an unshared
 * one in place. A matrix change flows from the CTM to the device matrix, its inverse and the user
 * clip box, in that order.
 */
#include "engine/content/graphics_state.h"

#include <cstring>

#include "engine/content/color_space_factory.h"
#include "engine/content/content_source.h"
#include "engine/runtime/error.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"

namespace lumora {
namespace content {

// The new selection starts with one reference, owned by the caller. The name is kept as a position
// and its bytes are not copied, so the program text has to outlive the selection.
ColorSpaceSelection* ColorSpaceSelection::create(Heap* heap, int32_t family, BytePosition name,
                                                 ContentSource* scope) {
  void* p = heap->allocate(sizeof(ColorSpaceSelection));
  auto* s = new (p) ColorSpaceSelection{1, graphics::ColorSpaceHandle(), heap, family, name, scope};
  return s;
}

void ColorSpaceSelection::release() {
  if (--refCount == 0) {
    // The heap pointer is itself a member, so it is saved before the destructor ends the object's
    // lifetime.
    Heap* h = heap;
    this->~ColorSpaceSelection();
    h->free(this);
  }
}

const graphics::ColorSpaceHandle& ColorSpaceSelection::resolve(AppContext* context) {
  if (resolved.object.get() != nullptr) return resolved;
  MemoryContext& scratch = context->currentThread->arena;
  ArenaMark mark(scratch);
  const char* text = family == kSpaceRGB ? "DeviceRGB" : family == kSpaceCMYK ? "DeviceCMYK" : "DeviceGray";
  // A name is stored as a length byte followed by its characters: 3, 'C', 'S', '0' becomes the C
  // string "CS0". The extra byte holds the terminator, so the longest name, 255 characters, takes
  // 256 bytes.
  if (family == kSpaceNamed) {
    BytePosition p = name;
    const uint8_t n = readAt(&p);
    char* copy = static_cast<char*>(scratch.allocate(n + 1u));
    for (uint8_t i = 0; i < n; ++i) copy[i] = static_cast<char>(readAt(&p));
    copy[n] = 0;
    text = copy;
  }
  const pdf::ObjectHandle* resources = nullptr;
  if (scope != nullptr && scope->resources().engaged()) resources = &*scope->resources();
  // The assignment comes after the lookup returns, so an error leaves the handle empty and the
  // next call tries again.
  resolved = graphics::resolveColorSpace(context, &scratch, text, resources, graphics::ColorSpaceRequest(), nullptr);
  return resolved;
}

void ColorOperands::read(const CurrentColor& record, const graphics::ColorSpaceHandle& space, MemoryContext* arena,
                         ColorOperands* out) {
  const bool pattern = space.kind == graphics::kKindPattern;
  // Raises the error in both directions: a Pattern space without a name, and a name left over with
  // any other space.
  if (pattern != (record.patternName.p != nullptr)) throwRuntimeError(kErrBadData);
  const int32_t n = space.componentCount;
  out->components = nullptr;
  out->count = n;
  out->patternName = nullptr;
  if (record.count > 0) {
    // Surplus operands are tolerated, missing ones are not. With 5 operands and a space of 3
    // components, the loop below reads past the first 2 and the last 3 become the colour.
    if (record.count < n) throwRuntimeError(kErrBadData);
    if (n > 0) {
      out->components = static_cast<Fixed*>(arena->allocate(sizeof(Fixed) * static_cast<size_t>(n)));
      WordPosition p = record.components;
      for (int32_t i = 0; i < record.count - n; ++i) readAt(&p);
      for (int32_t i = 0; i < n; ++i) out->components[i] = readAt(&p);
    }
  } else if (n > 0) {
    // No operands were recorded, so the colour is the default: the space's own initial values if
    // it has them, else the shared table, with the record's flag forcing zeros over both.
    out->components = static_cast<Fixed*>(arena->allocate(sizeof(Fixed) * static_cast<size_t>(n)));
    for (int32_t i = 0; i < n; ++i) {
      const Fixed initial = space.initialColor != nullptr ? space.initialColor[i] : graphics::kInitialColor[i];
      out->components[i] = record.flag != 0 ? 0 : initial;
    }
  }
  if (record.patternName.p != nullptr) {
    BytePosition p = record.patternName;
    const uint8_t len = readAt(&p);
    out->patternName = static_cast<char*>(arena->allocate(len + 1u));
    for (uint8_t i = 0; i < len; ++i) out->patternName[i] = static_cast<char>(readAt(&p));
    out->patternName[len] = 0;
  }
}

// The reference returned points into the selection, so it should not be held across a change of
// this side's colour space. A side without a selection gets DeviceGray here.
const graphics::ColorSpaceHandle& GraphicsState::colorSpace(int stroke) {
  ColorSpaceSelection* sel = stroke ? strokeSpace : fillSpace;
  if (sel == nullptr) {
    sel = ColorSpaceSelection::create(&context->heap, kSpaceGray, BytePosition{nullptr, nullptr}, nullptr);
    (stroke ? strokeSpace : fillSpace) = sel;
  }
  return sel->resolve(context);
}

// The space is resolved first because it decides how many operands are read and whether a pattern
// name is required; errors from either step reach the caller.
void GraphicsState::currentColor(int stroke, MemoryContext* arena, ColorOperands* out) {
  const graphics::ColorSpaceHandle& space = colorSpace(stroke);
  ColorOperands::read(stroke ? strokeColor : fillColor, space, arena, out);
}

GraphicsState::GraphicsState(AppContext* ctx, void* value, const Matrix& baseMatrix, const IntRect& box)
    : context(ctx), factoryValue(value), base(baseMatrix) {
  fillColor.reset();
  strokeColor.reset();
  FixedRect::fromIntRect(&deviceClip, box);
  fillSpace = ColorSpaceSelection::create(&ctx->heap, kSpaceGray, BytePosition{nullptr, nullptr}, nullptr);
  // A constructor that throws never runs its own destructor, so the fill selection has to be
  // released by hand if creating the stroke one fails.
  try {
    strokeSpace = ColorSpaceSelection::create(&ctx->heap, kSpaceGray, BytePosition{nullptr, nullptr}, nullptr);
  } catch (...) {
    fillSpace->release();
    throw;
  }
  // Runs last because it reads both the base matrix and deviceClip. The CTM is still the identity,
  // so the device matrix starts out equal to the base.
  updateDeviceMatrix();
}

GraphicsState::GraphicsState(const GraphicsState& o)
    : context(o.context),
      factoryValue(o.factoryValue),
      resourceScope(o.resourceScope),
      fillSpace(o.fillSpace),
      strokeSpace(o.strokeSpace),
      fillColor(o.fillColor),
      strokeColor(o.strokeColor),
      fillAlpha(o.fillAlpha),
      strokeAlpha(o.strokeAlpha),
      renderingIntent(o.renderingIntent),
      ctm(o.ctm),
      base(o.base),
      device(o.device),
      inverseDevice(o.inverseDevice),
      invertible(o.invertible),
      lineWidth(o.lineWidth),
      miterLimit(o.miterLimit),
      lineJoin(o.lineJoin),
      lineCap(o.lineCap),
      charSpacing(o.charSpacing),
      wordSpacing(o.wordSpacing),
      horizontalScaling(o.horizontalScaling),
      negatedLeading(o.negatedLeading),
      renderMode(o.renderMode),
      rise(o.rise),
      font(o.font),
      fontSize(o.fontSize),
      textKnockout(o.textKnockout),
      alphaIsShape(o.alphaIsShape),
      blendMode(o.blendMode),
      fillOverprint(o.fillOverprint),
      strokeOverprint(o.strokeOverprint),
      deviceClip(o.deviceClip),
      userClip(o.userClip) {
  // The dash members are left out of the list above, so dashHeap is null here and setDash gives
  // the copy its own buffer. It also runs before the retains: if its allocation throws, no
  // destructor runs, and counts already raised would never be given back.
  setDash(o.dashValues(), o.dashCount, o.dashPhase);
  // Both selections have to be non-null in the source state, which the main constructor sees to.
  fillSpace->retain();
  strokeSpace->retain();
}

GraphicsState::~GraphicsState() {
  context->heap.free(dashHeap);
  if (fillSpace != nullptr) fillSpace->release();
  if (strokeSpace != nullptr) strokeSpace->release();
}

void GraphicsState::resetTransparency() {
  fillAlpha = kFixedOne;
  strokeAlpha = kFixedOne;
  blendMode = 0;
}

// The base part resets alphas and blend mode; the override then drops this state's hold on the
// mask.
void RenderGraphicsState::resetTransparency() {
  GraphicsState::resetTransparency();
  softMaskValue = 0;
  softMask.release();
}

void GraphicsState::concatMatrix(const Matrix& m) {
  // The product goes to a temporary because ctm is also an input. A point passes through m first
  // and then through the old CTM.
  Matrix r;
  Matrix::concat(&r, m, ctm);
  ctm = r;
  updateDeviceMatrix();
}

void GraphicsState::updateDeviceMatrix() {
  Matrix::concat(&device, ctm, base);
  invertible = Matrix::invert(&inverseDevice, device) ? 1 : 0;
  // Has to follow the inversion, since the clip box is computed from inverseDevice and the
  // invertible flag.
  updateUserClip();
}

void GraphicsState::updateUserClip() {
  const Matrix& m = inverseDevice;
  // The products are tested before mapping, so an overflow cannot produce a wrong, too small box.
  // The unbounded fallback merely gives up the narrowing in user space; deviceClip keeps its
  // value.
  if (invertible && rectProductsFit(m.a, m.b, m.c, m.d, m.e, m.f, deviceClip.x0, deviceClip.y0,
                                    deviceClip.x1, deviceClip.y1)) {
    FixedRect::transformedBounds(&userClip, deviceClip, m);
  } else {
    userClip = FixedRect::unbounded();
  }
}

void GraphicsState::chooseColorSpace(int stroke, int32_t family, BytePosition name, ContentSource* scope) {
  ColorSpaceSelection*& sel = stroke ? strokeSpace : fillSpace;
  // The scope takes part in the comparison because the same name can stand for different spaces in
  // different resource dictionaries.
  bool same = sel != nullptr && sel->family == family && sel->scope == scope;
  // Names are compared by length and then by bytes, since equal names may sit at different
  // positions in the program. A match keeps the selection and its resolved handle, sparing another
  // lookup; the side's colour is reset either way.
  if (same && family == kSpaceNamed) {
    BytePosition a = sel->name;
    BytePosition b = name;
    uint8_t la = *a.p;
    uint8_t lb = *b.p;
    same = la == lb;
    for (uint8_t i = 0; same && i < la; ++i) {
      a.advance(1);
      b.advance(1);
      same = *a.p == *b.p;
    }
  }
  if (!same) {
    // A count above 1 means a saved state still uses this selection, so it must not be edited. The
    // replacement is created before the old one is released, so a failed allocation leaves the
    // side with a valid selection.
    if (sel == nullptr || sel->refCount != 1) {
      ColorSpaceSelection* fresh = ColorSpaceSelection::create(&context->heap, family, name, scope);
      if (sel != nullptr) sel->release();
      sel = fresh;
    } else {
      sel->family = family;
      sel->name = name;
      sel->scope = scope;
      // The old handle belongs to the previous choice; left in place, resolve would go on
      // returning it.
      sel->resolved = graphics::ColorSpaceHandle();
    }
    if (family != kSpaceNamed) sel->name = BytePosition{nullptr, nullptr};
  }
  (stroke ? strokeColor : fillColor).reset();
}

void GraphicsState::setDash(const Fixed* values, int32_t count, Fixed phase) {
  if (count < 0) count = 0;
  dashPhase = phase;
  // The limit has to match both the size of dashInline and the test in dashValues, which picks the
  // buffer by count alone.
  if (count <= 8) {
    // Copied before the heap buffer is freed, because values may point into that buffer.
    if (count > 0) std::memmove(dashInline, values, static_cast<size_t>(count) * sizeof(Fixed));
    context->heap.free(dashHeap);
    dashHeap = nullptr;
  } else {
    // The heap buffer is reused only for an equal size: 10 values over an old 10 keep the 40
    // bytes, while 12 values get a new block of 48. The old block is freed after the copy, as
    // values may lie inside it.
    if (dashHeap == nullptr || dashBytes != count * 4) {
      Fixed* fresh =
          static_cast<Fixed*>(context->heap.allocate(checkedMulSize(static_cast<uint32_t>(count), 4).value));
      std::memcpy(fresh, values, static_cast<size_t>(count) * sizeof(Fixed));
      context->heap.free(dashHeap);
      dashHeap = fresh;
    } else if (dashHeap != values) {
      std::memmove(dashHeap, values, static_cast<size_t>(count) * sizeof(Fixed));
    }
  }
  dashCount = count;
  dashBytes = count * 4;
}

GraphicsState* GraphicsStateFactory::createInitial() {
  MemoryContext* arena = &context_->currentThread->arena;
  if (painting_) return arena->create<RenderGraphicsState>(context_, value_, base_, device_);
  struct Plain final : GraphicsState {
    Plain(AppContext* c, void* v, const Matrix& b, const IntRect& d) : GraphicsState(c, v, b, d) {}
  };
  return arena->create<Plain>(context_, value_, base_, device_);
}

GraphicsState* GraphicsStateFactory::createSaved(const GraphicsState& current) {
  MemoryContext* arena = &context_->currentThread->arena;
  if (painting_) {
    // The cast relies on current having come from a painting factory too; a plain state has no
    // soft mask members to copy.
    return arena->create<RenderGraphicsState>(static_cast<const RenderGraphicsState&>(current));
  }
  struct Plain final : GraphicsState {
    explicit Plain(const GraphicsState& o) : GraphicsState(o) {}
  };
  return arena->create<Plain>(current);
}

}  // namespace content
}  // namespace lumora
