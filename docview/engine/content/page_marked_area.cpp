/*
 * Runs a page's parsed content through a RenderingHandler that records only which area was
 * touched. computePageMarkedArea checks the page's resources, takes the parsed content from the
 * shared cache and returns its stored area if there is one. Otherwise it builds empty page groups
 * and a graphics state in the thread's arena, replays the content and stores the handler's touched
 * area in the record, so later requests skip the replay.
 */
#include "engine/content/page_marked_area.h"

#include "engine/compositing/group_target.h"
#include "engine/content/content_cache.h"
#include "engine/content/parsed_content.h"
#include "engine/content/rendering_handler.h"
#include "engine/docstruct/page_boxes.h"
#include "engine/docstruct/page_tree.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace content {

namespace {

// Rendering events are of no interest here.
struct DroppedEvents final : RenderingEventSink {
  void report(int32_t, int32_t, int32_t) override {}
};

// The value compared is the one ParsedContent::markedArea starts with, so the two must change
// together. An area of {0, 0, 0, 0} counts as computed, and a blank page is not replayed again.
bool notComputed(const FixedRect& r) {
  const FixedRect u{-2147483647, -2147483647, 2147483647, 2147483647};
  return r.x0 == u.x0 && r.y0 == u.y0 && r.x1 == u.x1 && r.y1 == u.y1;
}

// The knockout flag of the page's transparency group. Runtime error 2 for
// a Group without a name S and for a K that is not a boolean.
bool pageKnockout(const pdf::ObjectHandle& page) {
  pdf::Optional<pdf::DictionaryHandle> group = pdf::Dictionary::getOptionalDictionary(page, "Group");
  if (!group.engaged()) return false;
  const pdf::NameHandle s = pdf::Dictionary::getRequiredName(*group, "S");
  // A group of another kind returns before K is read, so the type of its K is not checked.
  if (!s.nameEquals("Transparency")) return false;
  return pdf::Dictionary::getBoolean(*group, "K", 0) != 0;
}

}  // namespace

graphics::ColorSpaceRef Page::getGroupColorSpace(pdf::Document* document, int32_t index,
                                                 const graphics::ColorSpaceRef& fallback) {
  pdf::DictionaryHandle page = docstruct::PageTree::pageObject(document, index);
  const pdf::ObjectHandle resources = docstruct::PageTree::inheritedAttribute(page, "Resources");
  if (!resources.isNull() && resources.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
  pdf::Dictionary::getOptionalDictionary(page, "Group");
  // The group's own CS is not consulted.
  return fallback;
}

FixedRect computePageMarkedArea(DocumentRenderContext* render, pdf::Document* document, int32_t index) {
  AppContext* context = render->context;
  if (render->gray.get() == nullptr) render->gray = graphics::defaultDeviceGray(context);
  const graphics::ColorSpaceRef gray = render->gray;
  // This runs before the cached area is looked at, so Resources or a Group of the wrong type fail
  // on every request.
  const graphics::ColorSpaceRef space = Page::getGroupColorSpace(document, index, gray);
  pdf::DictionaryHandle page = docstruct::PageTree::pageObject(document, index);
  ParsedContentRecord* record = render->contents->acquire(page);
  // Releases the record on early return and on a throw alike. Declared before the handler, it is
  // destroyed after it, so the content stays held while the handler exists.
  struct Release {
    AppContext* context;
    ParsedContentRecord* record;
    ~Release() { ContentCache::release(context, record); }
  } release{context, record};
  ParsedContent& content = record->content;
  if (!notComputed(content.markedArea)) return content.markedArea;

  MemoryContext& arena = context->currentThread->arena;
  ArenaMark scope(arena);
  raster::RasterContext rc(context);
  // Groups with an empty device box: only boxes are computed, nothing is
  // rasterised (so the page's own knockout group needs no compositing).
  const raster::PaintBox none{0, 0, 0, 0, 0, 0};
  const imaging::PixelLayout layout(1, 0, 3, 1, 0, 0);
  raster::GroupTarget* target = raster::createPageGroup(&rc, none, layout, space, false);
  const bool knockout = pageKnockout(page);
  raster::GroupTarget* group = knockout ? raster::createPageGroup(&rc, none, layout, space, true) : target;

  FixedRect visible;
  int32_t rotation = 0;
  docstruct::PageBoxes::pageBoxAndRotation(0, page, &visible, &rotation);
  raster::RenderState state{&rc};
  state.currentGroup = group;
  state.clip = rc.create<raster::ClipRegion>(&rc, &rc.arena(), IntRect{0, 0, 0, 0});
  // With the identity matrix the touched area comes out in default user space; rotation is not
  // applied to it.
  GraphicsStateFactory factory(context, Matrix::identity(), IntRect{0, 0, 0, 0}, nullptr, true);
  DroppedEvents events;
  RenderingHandler handler(context, &factory, content.source(), &state, &events, &visible);
  handler.setFontCache(render->fonts);
  content.execute(&handler);
  // Reached only when execute did not throw; an error leaves the unset value in place.
  content.markedArea = handler.touchedArea();
  return content.markedArea;
}

}  // namespace content
}  // namespace lumora
