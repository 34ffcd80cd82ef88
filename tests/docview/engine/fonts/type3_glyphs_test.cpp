// Type 3 glyph procedures run as content: through a handler that records
// what it paints and shows Type 3 text by running the font's first glyph,
// as the painting handler does for executed glyphs.
#include "engine/fonts/type3_glyphs.h"

#include <string>
#include <vector>

#include "docview/engine/store/store_fixture.h"
#include "engine/content/content_handler.h"
#include "engine/content/path_cache.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/document.h"

using namespace lumora;
using namespace lumora::content;

namespace {

class GlyphHandler final : public ContentHandler {
 public:
  GlyphHandler(AppContext* context, GraphicsStateFactory* factory)
      : ContentHandler(context, factory, 0, nullptr), cache_(context) {}

  std::vector<std::string> painted;
  OptionalDictionary callerResources;
  int shows = 0;

  int checkPathBounds(const Fixed*, int) override { return 1; }
  void paintPath(ReplayCursor*, int, PointPosition, PointPosition, int, int, int) override {
    painted.push_back("path");
  }
  void markPathOperation(ReplayCursor*, int, PointPosition, PointPosition, int, int, int) override {}
  void paintImageXObject(const char* name) override {
    pdf::ResourceLookup::getRequiredDictionary(currentResources(), "XObject", name);  // error 2 when missing
    painted.push_back(std::string("image ") + name);
  }
  void paintInlineImage(void*) override {}
  void paintShading(const char*) override {}
  // Type 3 text: the first glyph of the current font, as nested content.
  void showText(const uint8_t*, int32_t, ShowRecord*) override {
    ++shows;
    const pdf::ObjectHandle font = state()->font;
    fonts::runType3GlyphProcedure(this, font, pdf::Dictionary::getRequiredDictionary(font, "CharProcs"), 1,
                                  callerResources);
  }
  void showTextArray(TextArrayElement**, int32_t, ShowRecord*) override {}
  PathCache* pathCache() override { return &cache_; }
  void* fontCache() override { return nullptr; }
  void* contentContext(AppContext*) override { return nullptr; }
  void* auxiliaryCache() override { return nullptr; }
  void beginTextObject(int, int) override {}
  void endTextObject(ContentView*, ReplayCursor*) override {}

 private:
  PathCache cache_;
};

std::string streamObject(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// 2: page resources with Im1; 3: an image; 4: a font whose glyphs fill
// paths; 5: a font whose second glyph draws /Im1; 6: a font whose glyph
// shows text in itself (its Resources name it F1).
struct Fonts {
  storetest::Engine e;
  storetest::PdfBuilder pdf;
  std::unique_ptr<storetest::OpenDoc> doc;
  ArenaMark states{e.context.currentThread->arena};
  GraphicsStateFactory factory{&e.context, Matrix::identity(), IntRect{0, 0, 100, 100}, nullptr, false};

  Fonts() {
    pdf.objects = {
        "<< /Type /Catalog >>",
        "<< /XObject << /Im1 3 0 R >> >>",
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
        "/Length 1 >>\nstream\n\x80\nendstream",
        "<< /Type /Font /Subtype /Type3 /CharProcs << /a 7 0 R /b 7 0 R >> >>",
        "<< /Type /Font /Subtype /Type3 /CharProcs << /a 7 0 R /b 8 0 R >> >>",
        "<< /Type /Font /Subtype /Type3 /CharProcs << /a 9 0 R >> /Resources << /Font << /F1 6 0 R >> >> >>",
        streamObject("500 0 0 0 10 10 d1 0 0 10 10 re f"),  // 7
        streamObject("500 0 0 0 10 10 d1 /Im1 Do"),         // 8
        streamObject("500 0 d0 BT /F1 1 Tf (a) Tj ET"),     // 9
        "<< /a 7 0 R /b 12 >>",                              // 10: a value that is no stream
        "<< /Filter /NoSuchFilter /Length 3 >>\nstream\nabc\nendstream",  // 11: does not open
        "<< /Type /Font /Subtype /Type3 /CharProcs << /a 11 0 R >> >>",    // 12
    };
    doc.reset(new storetest::OpenDoc(e, pdf.build()));
  }
  pdf::ObjectHandle object(int32_t n) { return (*doc)->loadObject(n, 0); }
  pdf::ObjectHandle charProcs(int32_t font) { return pdf::Dictionary::getRequiredDictionary(object(font), "CharProcs"); }
  OptionalDictionary pageResources() {
    OptionalDictionary r;
    r.assign(pdf::DictionaryHandle(object(2)));
    return r;
  }
};

TEST(Type3Glyphs, RunsOneProcedureAsNestedContent) {
  Fonts f;
  GlyphHandler h(&f.e.context, &f.factory);
  fonts::runType3GlyphProcedure(&h, f.object(4), f.charProcs(4), 0, OptionalDictionary());
  EXPECT_TRUE(h.painted.empty());  // glyph 0 runs nothing
  fonts::runType3GlyphProcedure(&h, f.object(4), f.charProcs(4), 2, OptionalDictionary());
  EXPECT_EQ(h.painted, (std::vector<std::string>{"path"}));

  // Without Resources of its own the glyph finds Im1 in the caller's.
  fonts::runType3GlyphProcedure(&h, f.object(5), f.charProcs(5), 2, f.pageResources());
  EXPECT_EQ(h.painted.back(), "image Im1");
  EXPECT_EQ(storetest::errorCode([&] {
              fonts::runType3GlyphProcedure(&h, f.object(5), f.charProcs(5), 2, OptionalDictionary());
            }),
            2);
  EXPECT_EQ(storetest::errorCode([&] {
              fonts::runType3GlyphProcedure(&h, f.object(4), f.object(10), 2, OptionalDictionary());
            }),
            2);
  EXPECT_EQ(storetest::errorCode([&] {
              fonts::runType3GlyphProcedure(&h, f.object(4), f.charProcs(4), 3, OptionalDictionary());
            }),
            2);
  // A procedure stream that does not open is an error, its source freed once.
  EXPECT_NE(storetest::errorCode([&] {
              fonts::runType3GlyphProcedure(&h, f.object(12), f.charProcs(12), 1, OptionalDictionary());
            }),
            0);
  EXPECT_EQ(fonts::probeType3Procedures(&h, f.object(12), f.charProcs(12)), 1u);
}

TEST(Type3Glyphs, ProbeTellsMaskGlyphsFromExecutedOnes) {
  Fonts f;
  GlyphHandler h(&f.e.context, &f.factory);
  EXPECT_EQ(fonts::probeType3Procedures(&h, f.object(4), f.charProcs(4)), 0u);
  EXPECT_EQ(h.painted.size(), 2u);
  // The missing XObject ends the probe: the font's glyphs run as nested content.
  EXPECT_EQ(fonts::probeType3Procedures(&h, f.object(5), f.charProcs(5)), 1u);
}

TEST(Type3Glyphs, AGlyphShowingItsOwnFontEndsWithTheNestingError) {
  Fonts f;
  GlyphHandler h(&f.e.context, &f.factory);
  EXPECT_EQ(storetest::errorCode([&] {
              fonts::runType3GlyphProcedure(&h, f.object(6), f.charProcs(6), 1, OptionalDictionary());
            }),
            4);
  EXPECT_GT(h.shows, 3);  // it nested before the headroom ran out
  EXPECT_EQ(storetest::errorCode([&] { fonts::probeType3Procedures(&h, f.object(6), f.charProcs(6)); }), 4);
}

}  // namespace
