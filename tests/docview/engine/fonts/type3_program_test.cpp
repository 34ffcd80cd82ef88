// Type 3 set-up and mask glyphs: the font decides once whether its glyphs
// are masks (every procedure starts with d1 and runs without the page's
// resources) and, if so, renders each glyph's procedure into coverage per
// glyph matrix.
#include "engine/fonts/type3_program.h"

#include <string>

#include "docview/engine/store/store_fixture.h"
#include "engine/fonts/type3_font.h"
#include "engine/raster/glyph_mask.h"
#include "engine/store/pdf/document.h"

using namespace lumora;

namespace {

std::string streamObject(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string font(const std::string& procs, const std::string& extra) {
  return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 16 16] /FontMatrix [0.0625 0 0 0.0625 0 0] /CharProcs << " +
         procs + " >> /Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [16 16] " +
         extra + " >>";
}

// 2: d1 glyphs with Resources; 3: a d0 glyph; 4: d1 glyphs without
// Resources, one drawing an XObject; 5: d1 glyphs without Resources that
// need none.
struct Type3Fonts {
  storetest::Engine e;
  storetest::PdfBuilder pdf;
  std::unique_ptr<storetest::OpenDoc> doc;

  Type3Fonts() {
    pdf.objects = {
        "<< /Type /Catalog >>",
        font("/a 6 0 R /b 7 0 R", "/Resources << >>"),
        font("/a 6 0 R /b 8 0 R", "/Resources << >>"),
        font("/a 6 0 R /b 9 0 R", ""),
        font("/a 6 0 R /b 7 0 R", ""),
        streamObject("16 0 2 2 8 8 d1 2 2 6 6 re f"),       // 6
        streamObject("16 0 14 14 10 4 d1 10 4 4 10 re f"),  // 7: corners given reversed
        streamObject("16 0 d0 1 0 0 rg 0 0 16 16 re f"),    // 8
        streamObject("16 0 0 0 16 16 d1 /Im1 Do"),          // 9
    };
    doc.reset(new storetest::OpenDoc(e, pdf.build()));
  }
  fonts::FontRef load(int32_t n) {
    return fonts::FontRef(fonts::Font::create(&e.context, (*doc)->loadObject(n, 0)), &e.context.heap);
  }
};

fonts::Type3Font* type3(const fonts::FontRef& f) { return static_cast<fonts::Type3Font*>(f.get()); }

TEST(Type3Program, SetUpChoosesMasksOrContent) {
  Type3Fonts f;
  const Fixed k = kFixedOne;
  const struct {
    int32_t object;
    uint8_t flags;
    FixedRect glyphBox;
  } cases[] = {
      {2, 0, {2 * k, 2 * k, 14 * k, 14 * k}},  // union of the ordered d1 boxes
      {3, 1, {0, 0, 16 * k, 16 * k}},          // d0: one text-space unit
      {4, 1, {0, 0, 16 * k, 16 * k}},          // the probe misses Im1
      {5, 0, {2 * k, 2 * k, 14 * k, 14 * k}},  // the probe runs every glyph
  };
  for (const auto& c : cases) {
    fonts::FontRef font = f.load(c.object);
    fonts::Type3Font* t = type3(font);
    EXPECT_EQ(t->glyphFlags, c.flags) << c.object;
    EXPECT_EQ(t->glyphProgramFlags(), c.flags) << c.object;
    EXPECT_EQ(t->glyphProgram.get() != nullptr, c.flags == 0) << c.object;
    EXPECT_EQ(t->glyphBBox.x0, c.glyphBox.x0) << c.object;
    EXPECT_EQ(t->glyphBBox.y1, c.glyphBox.y1) << c.object;
  }
}

TEST(Type3Program, MasksAreTheProcedureCoverage) {
  Type3Fonts f;
  fonts::FontRef font = f.load(2);
  fonts::FontProgram* program = type3(font)->glyphProgram.get();
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->hasOutlines(), 0);
  EXPECT_EQ(program->glyphCount(), 2);
  // 16 device pixels to the em, y down: one glyph unit is one pixel.
  ArenaMapBase* renderer = program->createGlyphRenderer(Matrix{16 * kFixedOne, 0, 0, -16 * kFixedOne, 0, 0});
  struct Drop {
    AppContext* c;
    ArenaMapBase* r;
    ~Drop() { c->heap.deleteObject(r); }
  } drop{&f.e.context, renderer};
  const auto* t3 = static_cast<fonts::Type3GlyphRenderer*>(renderer);
  EXPECT_EQ(t3->deviceBox().x0, 2);
  EXPECT_EQ(t3->deviceBox().y0, -14);
  EXPECT_EQ(t3->deviceBox().x1, 14);
  EXPECT_EQ(t3->deviceBox().y1, -2);
  // Glyph 1 fills glyph space (2, 2)-(8, 8): pixels x 2..7, y -8..-3.
  raster::GlyphMask* mask = renderer->produceGlyph(GlyphKey{1, 0}, program, nullptr);
  const IntRect& b = mask->box;
  ASSERT_EQ(b.x1 - b.x0, 12);
  auto at = [&](int32_t x, int32_t y) { return mask->bytes()[(y - b.y0) * (b.x1 - b.x0) + (x - b.x0)]; };
  EXPECT_EQ(at(2, -8), 255);
  EXPECT_EQ(at(7, -3), 255);
  EXPECT_EQ(at(8, -3), 0);
  EXPECT_EQ(at(4, -9), 0);
  // A clip narrows the mask; glyph 0 is empty without running anything.
  const IntRect clip{4, -6, 8, -4};
  raster::GlyphMask* cut = renderer->produceGlyph(GlyphKey{1, 0}, program, &clip);
  EXPECT_EQ(cut->pixelCount, 8);
  raster::GlyphMask* none = renderer->produceGlyph(GlyphKey{0, 0}, program, nullptr);
  for (int32_t i = 0; i < none->pixelCount; ++i) ASSERT_EQ(none->bytes()[i], 0);
}

}  // namespace
