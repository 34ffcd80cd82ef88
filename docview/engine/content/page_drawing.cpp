#include "engine/content/page_drawing.h"

#include "engine/content/color_space.h"
#include "engine/content/content_cache.h"
#include "engine/content/parsed_content.h"
#include "engine/content/small_image_cache.h"
#include "engine/fonts/font_cache.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace content {

namespace {

namespace Dict = pdf::Dictionary;

// The rendering handler that asks the hook at every painting operation.
class CheckingHandler final : public RenderingHandler {
 public:
  CheckingHandler(AppContext* context, GraphicsStateFactory* factory, ContentSource* scope,
                  raster::RenderState* render, RenderingEventSink* sink, PaintHook* hook)
      : RenderingHandler(context, factory, scope, render, sink), hook_(hook) {}
  void reportProgress(const IntRect&) override {
    if (hook_ != nullptr) hook_->keepGoing();
  }

 private:
  PaintHook* hook_;
};

}  // namespace

bool pageGroupKnockout(const pdf::ObjectHandle& page) {
  pdf::Optional<pdf::DictionaryHandle> group = Dict::getOptionalDictionary(page, "Group");
  if (!group.engaged()) return false;
  pdf::Optional<pdf::NameHandle> s = Dict::getOptionalName(*group, "S");
  if (!s.engaged() || !s->nameEquals("Transparency")) return false;
  return Dict::getBoolean(*group, "K", 0) != 0;
}

void drawPage(AppContext* context, const PageDrawing& drawing, PageGroupSink* out) {
  MemoryContext& arena = context->currentThread->arena;
  ArenaMark scope(arena);
  raster::RasterContext rc(context);
  const IntRect device{0, 0, drawing.width, drawing.height};
  const raster::PaintBox box{0, 0, drawing.width, drawing.height, 0, drawing.width};
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(context);
  raster::GroupTarget* page = raster::createPageGroup(&rc, box, imaging::PixelLayout(3, 0, 3, 1, 0, 0), rgb,
                                                      pageGroupKnockout(drawing.page));
  raster::RenderState render{&rc};
  render.currentGroup = page;
  render.smallTextThreshold = drawing.smallTextThreshold;
  IntRect clip = drawing.clip;
  if (clip.x0 < 0) clip.x0 = 0;
  if (clip.y0 < 0) clip.y0 = 0;
  if (clip.x1 > drawing.width) clip.x1 = drawing.width;
  if (clip.y1 > drawing.height) clip.y1 = drawing.height;
  if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0) {
    out->take(page);
    return;
  }
  render.clip = rc.create<raster::ClipRegion>(&rc, &rc.arena(), clip);

  ContentCache* cache = drawing.cache;
  struct OwnCache {
    ContentCache* cache = nullptr;
    ~OwnCache() { delete cache; }
  } own;
  if (cache == nullptr) cache = own.cache = new ContentCache(context, ContentCache::kPages, nullptr);
  ParsedContentRecord* record = cache->acquire(drawing.page);
  struct Release {
    AppContext* context;
    ParsedContentRecord* record;
    ~Release() { ContentCache::release(context, record); }
  } release{context, record};
  GraphicsStateFactory factory(context, drawing.matrix, device, nullptr, true);
  pdf::FontCache ownFonts(context);
  SmallImageCache ownImages(context);
  CheckingHandler handler(context, &factory, record->content.source(), &render, drawing.sink, drawing.hook);
  handler.setFontCache(drawing.fonts != nullptr ? drawing.fonts : &ownFonts);
  handler.setSmallImageCache(drawing.smallImages != nullptr ? drawing.smallImages : &ownImages);
  try {
    record->content.execute(&handler);
  } catch (...) {
    out->take(page);
    throw;
  }
  out->take(page);
}

}  // namespace content
}  // namespace lumora
