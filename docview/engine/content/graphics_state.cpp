#include "engine/content/graphics_state.h"

#include <cstring>

#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"

namespace lumora {
namespace content {

ColorSpaceSelection* ColorSpaceSelection::create(Heap* heap, int32_t family, BytePosition name,
                                                 ContentSource* scope) {
  void* p = heap->allocate(sizeof(ColorSpaceSelection));
  auto* s = new (p) ColorSpaceSelection{1, SharedRef<SharedObject>(), heap, family, name, scope};
  return s;
}

void ColorSpaceSelection::release() {
  if (--refCount == 0) {
    Heap* h = heap;
    this->~ColorSpaceSelection();
    h->free(this);
  }
}

GraphicsState::GraphicsState(AppContext* ctx, void* value, const Matrix& baseMatrix, const IntRect& box)
    : context(ctx), factoryValue(value), base(baseMatrix) {
  fillColor.reset();
  strokeColor.reset();
  FixedRect::fromIntRect(&deviceClip, box);
  fillSpace = ColorSpaceSelection::create(&ctx->heap, kSpaceGray, BytePosition{nullptr, nullptr}, nullptr);
  try {
    strokeSpace = ColorSpaceSelection::create(&ctx->heap, kSpaceGray, BytePosition{nullptr, nullptr}, nullptr);
  } catch (...) {
    fillSpace->release();
    throw;
  }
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
  setDash(o.dashValues(), o.dashCount, o.dashPhase);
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

void RenderGraphicsState::resetTransparency() {
  GraphicsState::resetTransparency();
  softMaskValue = 0;
  softMask.release();
}

void GraphicsState::concatMatrix(const Matrix& m) {
  Matrix r;
  Matrix::concat(&r, m, ctm);
  ctm = r;
  updateDeviceMatrix();
}

void GraphicsState::updateDeviceMatrix() {
  Matrix::concat(&device, ctm, base);
  invertible = Matrix::invert(&inverseDevice, device) ? 1 : 0;
  updateUserClip();
}

void GraphicsState::updateUserClip() {
  const Matrix& m = inverseDevice;
  if (invertible && rectProductsFit(m.a, m.b, m.c, m.d, m.e, m.f, deviceClip.x0, deviceClip.y0,
                                    deviceClip.x1, deviceClip.y1)) {
    FixedRect::transformedBounds(&userClip, deviceClip, m);
  } else {
    userClip = FixedRect::unbounded();
  }
}

void GraphicsState::chooseColorSpace(int stroke, int32_t family, BytePosition name, ContentSource* scope) {
  ColorSpaceSelection*& sel = stroke ? strokeSpace : fillSpace;
  bool same = sel != nullptr && sel->family == family && sel->scope == scope;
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
    if (sel == nullptr || sel->refCount != 1) {
      ColorSpaceSelection* fresh = ColorSpaceSelection::create(&context->heap, family, name, scope);
      if (sel != nullptr) sel->release();
      sel = fresh;
    } else {
      sel->family = family;
      sel->name = name;
      sel->scope = scope;
      sel->resolved.release();
    }
    if (family != kSpaceNamed) sel->name = BytePosition{nullptr, nullptr};
  }
  (stroke ? strokeColor : fillColor).reset();
}

void GraphicsState::setDash(const Fixed* values, int32_t count, Fixed phase) {
  if (count < 0) count = 0;
  dashPhase = phase;
  if (count <= 8) {
    if (count > 0) std::memmove(dashInline, values, static_cast<size_t>(count) * sizeof(Fixed));
    context->heap.free(dashHeap);
    dashHeap = nullptr;
  } else {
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
    return arena->create<RenderGraphicsState>(static_cast<const RenderGraphicsState&>(current));
  }
  struct Plain final : GraphicsState {
    explicit Plain(const GraphicsState& o) : GraphicsState(o) {}
  };
  return arena->create<Plain>(current);
}

}  // namespace content
}  // namespace lumora
