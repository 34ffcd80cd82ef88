// Text objects painted through the render state: never wrapped in a group
// with Normal blending at full opacity (whatever the knockout flag), inside
// a knockout group when faded with text knockout set, and the current group
// restored afterwards.
#include <gtest/gtest.h>

#include "content_support.h"
#include "engine/compositing/text_object.h"

using namespace lumora;
using namespace contenttest;

namespace {

class TextRecorder final : public contenttrace::TraceHandler {
 public:
  TextRecorder(AppContext* c, content::GraphicsStateFactory* f, content::ContentSource* s, raster::RenderState* rs,
               bool knockout)
      : TraceHandler(c, f, s), rs_(rs), knockout_(knockout) {}
  void runTextObject(content::ContentView* view, content::ReplayCursor* cursor, int) override {
    raster::paintTextObject(this, view, cursor, false, knockout_, rs_);
  }
  void showText(const uint8_t*, int32_t, content::ShowRecord*) override {
    text += rs_->currentGroup->knockout ? "show in knockout group\n" : "show\n";
  }

 private:
  raster::RenderState* rs_;
  bool knockout_;
};

std::string run(Engine& e, Fixed opacity, bool knockout) {
  Program p(e, "BT (a) Tj ET");
  ArenaMark states(e.context.currentThread->arena);
  raster::RasterContext rc(&e.context);
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&e.context);
  raster::GroupTarget* root = raster::createPageGroup(&rc, raster::PaintBox{0, 0, 4, 4, 0, 4},
                                                      imaging::PixelLayout(3, 0, 0, 1, 0, 0), rgb, false);
  raster::RenderState rs{&rc};
  rs.currentGroup = root;
  rs.fillOpacity = opacity;
  content::GraphicsStateFactory factory(&e.context, Matrix::identity(), IntRect{0, 0, 100, 100}, nullptr, false);
  TextRecorder handler(&e.context, &factory, p->source(), &rs, knockout);
  p->execute(&handler);
  EXPECT_EQ(rs.currentGroup, root);
  return handler.text;
}

TEST(TextObject, KnockoutGroupOnlyWhenItMatters) {
  Engine e;
  EXPECT_EQ(run(e, kFixedOne, true), "BT\nshow\nET\n");
  EXPECT_EQ(run(e, 0x8000, true), "BT\nshow in knockout group\nET\n");
  EXPECT_EQ(run(e, 0x8000, false), "BT\nshow\nET\n");
}

}  // namespace
