// The rendering handler's nested runs (soft-mask groups, pattern cells) and
// the soft masks of extended graphics states.
#include "engine/content/ext_gstate.h"
#include "engine/content/parsed_content.h"
#include "engine/content/rendering_handler.h"
#include "engine/content/soft_mask.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace content {

// The enclosing scope's own resources, or its default ones if it has none, become the parent. A
// form without Resources gets that parent as its own dictionary too, and with no scope at all the
// parent stays empty.
ParsedContent* RenderingHandler::parseForm(const pdf::ObjectHandle& form) {
  if (form.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
  OptionalDictionary parent;
  if (state_->resourceScope != nullptr) {
    parent = state_->resourceScope->resources().engaged() ? state_->resourceScope->resources()
                                                           : state_->resourceScope->defaultResources();
  }
  const OptionalDictionary own = getOwnResources(form);
  ContentSource* source = context_->heap.create<FormContentSource>(form, own.engaged() ? own : parent, parent);
  return context_->currentThread->arena.create<ParsedContent>(context_, source, contentContext(context_));
}

void RenderingHandler::runNestedContent(ParsedContent* content, const NestedRun& run) {
  // Must come before nesting_ is copied below: at depth 3 this makes it 4 and the nested handler
  // counts on from 4, so patterns or masks that contain themselves still reach the limit.
  NestingScope nest(this);
  raster::RasterContext* rc = render_->context;
  ArenaMark scope(rc->arena());
  raster::GroupTarget* group = run.group;
  const IntRect device = group->box.rect();
  raster::RenderState nestedRender{rc};
  nestedRender.currentGroup = group;
  const bool painting = dynamic_cast<const RenderGraphicsState*>(state_) != nullptr;
  // The matrix must take effect once: here as the base for a fresh state, or through concatMatrix
  // below for an inherited one.
  GraphicsStateFactory factory(context_, run.inheritState ? state_->base : run.matrix, device, nullptr, painting);
  RenderingHandler nested(context_, &factory, content->source(), &nestedRender,
                          run.sink != nullptr ? run.sink : sink_);
  nested.fontCache_ = fontCache_;
  nested.smallImages_ = smallImages_;
  nested.nesting_ = nesting_;
  nested.paintColour_ = run.paintColour;
  if (run.inheritState) {
    GraphicsState* s = factory.createSaved(*state_);
    s->resetTransparency();
    // Names in the content now resolve in its own source, not in the scope that the copied state
    // came with.
    s->resourceScope = content->source();
    s->concatMatrix(run.matrix);
    nested.state_ = s;
  }
  // Clipping starts from the whole group box, not from this handler's clip. The bbox is mapped by
  // the nested state's matrix, so run.matrix must already be in it.
  raster::ClipRegion* all = rc->create<raster::ClipRegion>(rc, &rc->arena(), device);
  const raster::ClipState clip =
      raster::clipToRect(rc, raster::ClipState{all, nullptr}, device, run.bbox, nested.state_->device);
  nestedRender.clip = clip.region;
  nested.clipMask_ = clip.mask;
  // Replaces the clip bounds copied from the outer state; the user-space clip is then recomputed
  // from them.
  FixedRect::fromIntRect(&nested.state_->deviceClip, clip.region->rect);
  nested.state_->updateUserClip();
  content->execute(&nested);
}

void RenderingHandler::applySoftMask(const ExtGStateRecord* record) {
  RenderGraphicsState* painting = dynamic_cast<RenderGraphicsState*>(state_);
  if (painting == nullptr) return;
  const pdf::DictionaryHandle dict =
      pdf::ResourceLookup::getRequiredDictionary(currentResources(), "ExtGState", record->name);
  SharedRef<graphics::SoftMask> mask = graphics::SoftMask::create(this, pdf::Dictionary::get(dict, "SMask"));
  SharedRef<SharedObject> held;
  if (mask) {
    // Both mask and held drop a reference when they go, so the second owner needs one of its own.
    mask->retain();
    held = SharedRef<SharedObject>(mask.get(), mask.heap());
  }
  // An empty result is stored as well, which clears a soft mask set earlier.
  painting->softMask = held;
}

const raster::SoftMaskPlane* RenderingHandler::currentSoftMask() const {
  if (softMaskSuspended_) return nullptr;
  const RenderGraphicsState* painting = dynamic_cast<const RenderGraphicsState*>(state_);
  if (painting == nullptr || !painting->softMask) return nullptr;
  // The cast relies on applySoftMask storing a graphics::SoftMask here. The plane is borrowed and
  // lasts only while something holds that mask.
  return &static_cast<const graphics::SoftMask*>(painting->softMask.get())->plane;
}

}  // namespace content
}  // namespace lumora
