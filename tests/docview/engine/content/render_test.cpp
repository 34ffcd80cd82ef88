// The rendering handler through pdfrender: the generated corpora against
// pdftoppm and mutool draw at 72 and 150 dpi (render_corpus.py and
// shading_corpus.py, and the office suite's pages of office_corpus.py;
// render_oracle.py), small text drawn as bars, degenerate shadings that paint
// nothing, nesting that runs away (a form that draws itself, thousands of
// nested clips and q levels) ending with runtime error 4, and text render
// modes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "docview/engine/content/render_support.h"
#include "docview/engine/store/io_support.h"
#include "docview/engine/store/store_fixture.h"
#include "page_render.h"

namespace {

using rastertest::ScratchDir;

using rendertest::checkCorpus;
using rendertest::ensureTool;
using rendertest::fileBytes;
using rendertest::Outcome;
using rendertest::page;
using rendertest::render;
using rendertest::run;

TEST(Render, CorpusMatchesPdftoppmAndMutool) { checkCorpus("render_corpus.py"); }

// Word-processor pages (underlines, links, CJK text) written by the office
// suite running headless.
TEST(Render, OfficeCorpusMatchesPdftoppmAndMutool) {
  ensureTool("soffice", "libreoffice-writer-nogui");
  checkCorpus("office_corpus.py");
}

// Function-based, axial and radial shadings by sh and as shading patterns.
TEST(Render, ShadingCorpusMatchesPdftoppmAndMutool) { checkCorpus("shading_corpus.py"); }

TEST(Render, RunawayNestingEndsWithError4) {
  ScratchDir dir;
  std::string clips, saves;
  for (int i = 0; i < 10000; ++i) clips += "0 0 100 100 re W n\n";
  for (int i = 0; i < 10000; ++i) saves += "q ";
  const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject "
                           "<< /Me 5 0 R >> >> /Length 6 >>\nstream\n/Me Do\nendstream";
  const struct {
    const char* what;
    std::string pdf;
  } cases[] = {
      {"a form that draws itself", page("/Me Do", "<< /XObject << /Me 5 0 R >> >>", {form})},
      {"10,000 clips in one level", page(clips + "0 g 0 0 10 10 re f", "<< >>")},
      {"10,000 nested q", page(saves + "0 g 0 0 10 10 re f", "<< >>")},
      {"a Type 3 glyph that shows its own font",
       page("BT /T 10 Tf (a) Tj ET", "<< /Font << /T 5 0 R >> >>",
            {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 6 0 R >> "
             "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [500] "
             "/Resources << /Font << /T 5 0 R >> >> >>",
             "<< /Length 29 >>\nstream\n500 0 d0 BT /T 1 Tf (a) Tj ET\nendstream"})},
  };
  for (const auto& c : cases) {
    Outcome r = render(dir, c.pdf);
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.out.find("lumora_runtime 4"), std::string::npos) << c.what << ": " << r.out;
  }
  // Ordinary nesting renders.
  std::string some;
  for (int i = 0; i < 20; ++i) some += "q 1 1 98 98 re W n ";
  Outcome ok = render(dir, page(some + "0 g 0 0 100 100 re f", "<< >>"));
  EXPECT_EQ(ok.status, 0) << ok.out;
}


TEST(Render, DegenerateShadingsPaintNothing) {
  // Coincident axis points, a singular matrix, an empty BBox and a colour
  // space without an object: the event (0, 3, 3), no error, the page as it
  // is without the sh.
  ScratchDir dir;
  const std::string ramp = "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>";
  const std::string axial = "/ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] " + ramp;
  const struct {
    const char* what;
    std::string content;
    std::string shading;
  } cases[] = {
      {"coincident axis points", "", "/ShadingType 2 /ColorSpace /DeviceRGB /Coords [50 50 50 50] " + ramp},
      {"singular matrix", "0 0 0 0 0 0 cm ", axial},
      {"empty BBox", "", axial + " /BBox [20 20 20 80]"},
      {"Pattern space without a base", "", "/ShadingType 2 /ColorSpace /Pattern /Coords [0 0 100 0] " + ramp},
      {"function-based, singular Matrix", "", "/ShadingType 1 /ColorSpace /DeviceRGB /Matrix [1 2 2 4 0 0] " +
                                                  std::string("/Function << /FunctionType 2 /Domain [0 1] ") +
                                                  "/C0 [0 0 0] /C1 [1 1 1] /N 1 >>"},
  };
  Outcome plain = render(dir, page("0 0 1 rg 10 10 20 20 re f", "<< >>"));
  ASSERT_EQ(plain.status, 0) << plain.out;
  const std::string without = fileBytes(dir.file("out.png"));
  for (const auto& c : cases) {
    Outcome r = render(dir, page("q " + c.content + "/Sh0 sh Q 0 0 1 rg 10 10 20 20 re f",
                                 "<< /Shading << /Sh0 << " + c.shading + " >> >> >>"));
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.out;
    EXPECT_NE(r.out.find("event 0 3 3"), std::string::npos) << c.what << ": " << r.out;
    EXPECT_EQ(fileBytes(dir.file("out.png")), without) << c.what;
  }
  // Malformed shadings are errors.
  for (const char* bad : {"/ShadingType 8 /ColorSpace /DeviceRGB", "/ColorSpace /DeviceRGB",
                          "/ShadingType 2 /ColorSpace /DeviceRGB"}) {
    Outcome r = render(dir, page("/Sh0 sh", std::string("<< /Shading << /Sh0 << ") + bad + " >> >> >>"));
    EXPECT_NE(r.out.find("lumora_runtime 2"), std::string::npos) << bad << ": " << r.out;
  }
}

TEST(Render, TextRenderModes) {
  // The same page with the text in mode 0, 3 (invisible) and 7 (clip only),
  // and without it: modes 3 and 7 paint nothing.
  ScratchDir dir;
  const std::string fonts = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  auto png = [&](const std::string& text) {
    Outcome r = render(dir, page(text + " 0 0 1 rg 60 60 30 30 re f", fonts));
    EXPECT_EQ(r.status, 0) << r.out;
    return fileBytes(dir.file("out.png"));
  };
  const std::string none = png("");
  const std::string shown = png("BT /F1 24 Tf 10 40 Td (Shown) Tj ET");
  EXPECT_TRUE(shown != none);
  EXPECT_TRUE(png("BT /F1 24 Tf 3 Tr 10 40 Td (Hidden) Tj ET") == none) << "mode 3 paints";
  EXPECT_TRUE(png("q BT /F1 24 Tf 7 Tr 10 40 Td (Hidden) Tj ET Q") == none) << "mode 7 paints";
  // Mode 7 clips what follows the text object, to the end of its level,
  // to the glyphs: a fill there paints the text as mode 0 would.
  EXPECT_TRUE(png("q BT /F1 24 Tf 7 Tr 10 40 Td (Sh) Tj (own) Tj ET 1 0 0 rg 0 0 100 100 re f Q") ==
              png("BT /F1 24 Tf 1 0 0 rg 10 40 Td (Shown) Tj ET"))
      << "the clip is not the glyphs";
  // A clipping text object without glyphs leaves the clip as it was.
  EXPECT_TRUE(png("BT /F1 24 Tf 7 Tr ET") == none) << "an empty text clip clips";
  EXPECT_TRUE(png("BT 7 Tr /F1 24 Tf 10 40 Td () Tj ET 1 1 0 rg 0 0 100 100 re f") ==
              png("1 1 0 rg 0 0 100 100 re f"))
      << "an empty string clips";
  // A stroke in the fill colour thinner than 0.075 device units adds
  // nothing to the fill.
  EXPECT_TRUE(png("BT /F1 24 Tf 0.5 0 0 rg 0.5 0 0 RG 0.01 w 2 Tr 10 40 Td (Shown) Tj ET") ==
              png("BT /F1 24 Tf 0.5 0 0 rg 10 40 Td (Shown) Tj ET"))
      << "the thin stroke painted";
  EXPECT_TRUE(png("BT /F1 24 Tf 0.5 0 0 rg 0 0 1 RG 0.01 w 2 Tr 10 40 Td (Shown) Tj ET") !=
              png("BT /F1 24 Tf 0.5 0 0 rg 10 40 Td (Shown) Tj ET"))
      << "a thin stroke of another colour was dropped";
  // Transparent glyphs overlapping each other darken there only without
  // text knockout.
  const std::string overlap = " BT /F1 24 Tf -12 Tc 0 0 1 rg 10 40 Td (OOO) Tj ET";
  const std::string knockout = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                               "/ExtGState << /On << /ca 0.5 /TK true >> /Off << /ca 0.5 /TK false >> >> >>";
  auto pngWith = [&](const std::string& text) {
    Outcome r = render(dir, page(text, knockout));
    EXPECT_EQ(r.status, 0) << r.out;
    return fileBytes(dir.file("out.png"));
  };
  EXPECT_TRUE(pngWith("/Off gs" + overlap) != pngWith("/On gs" + overlap)) << "text knockout made no difference";
  // Text without a font is an error.
  Outcome r = render(dir, page("BT 10 40 Td (x) Tj ET", "<< >>"));
  EXPECT_NE(r.out.find("lumora_runtime 2"), std::string::npos) << r.out;
}

// With a small-text threshold, text whose em is under that many device
// pixels is filled as bars of half coverage; larger text keeps its glyphs.
TEST(Render, SmallTextBecomesBars) {
  const std::string fonts = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  auto draw = [&](const std::string& text, int32_t threshold) {
    storetest::Engine e;
    storetest::OpenDoc doc(e, page(text, fonts));
    struct : lumora::content::RenderingEventSink {
      void report(int32_t, int32_t, int32_t) override {}
    } events;
    pdfrender::PageImage image;
    pdfrender::PageOptions options;
    options.smallTextThreshold = threshold;
    EXPECT_EQ(storetest::errorCode([&] { pdfrender::renderPage(&e.context, doc.get(), 0, 72, &events, &image, options); }),
              -1);
    return image;
  };
  const std::string tiny = "BT /F1 1.9 Tf 0 0 0 rg 10 50 Td (Small words here) Tj ET";
  const pdfrender::PageImage bars = draw(tiny, 2), glyphs = draw(tiny, 0);
  EXPECT_TRUE(bars.rgb != glyphs.rgb);
  // The bar: half-covered black over the line's length, nothing darker.
  int painted = 0, darkest = 255;
  for (int32_t y = 0; y < bars.height; ++y)
    for (int32_t x = 0; x < bars.width; ++x) {
      const uint8_t v = bars.rgb[static_cast<size_t>(y * bars.width + x) * 3];
      if (v < 255) ++painted;
      if (v < darkest) darkest = v;
    }
  EXPECT_GE(darkest, 120);
  EXPECT_LT(darkest, 200);
  EXPECT_GE(painted, 10);
  // Spaces alone draw nothing; large text is not affected.
  EXPECT_TRUE(draw("BT /F1 1.5 Tf 10 50 Td (   ) Tj ET", 2).rgb == draw("", 2).rgb);
  const std::string large = "BT /F1 12 Tf 10 50 Td (Large) Tj ET";
  EXPECT_TRUE(draw(large, 2).rgb == draw(large, 0).rgb);
}

// The current colour at painting time: the last n operands, the space's
// initial colour, Default spaces for device colours, and the mismatches that
// are errors when a paint needs the colour (not when it is set).
TEST(Render, CurrentColourRules) {
  ScratchDir dir;
  auto png = [&](const std::string& content, const std::string& resources = "<< >>") {
    Outcome r = render(dir, page(content + " 10 10 80 80 re f", resources));
    EXPECT_EQ(r.status, 0) << content << "\n" << r.out;
    return fileBytes(dir.file("out.png"));
  };
  // Each rendering is read before the next one overwrites the file.
  const std::string fourOperands = png("/DeviceRGB cs 0.2 0.4 0.6 0.8 sc");
  EXPECT_EQ(fourOperands, png("0.4 0.6 0.8 rg"));
  const std::string cmykInitial = png("/DeviceCMYK cs");
  EXPECT_EQ(cmykInitial, png("0 0 0 1 k"));
  EXPECT_NE(cmykInitial, png("1 g"));
  // DefaultRGB stands for DeviceRGB: rg paints as the Lab space does.
  const std::string lab = "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]";
  Outcome r = render(dir, page("0.5 0.2 0.3 rg 10 10 80 80 re f", "<< /ColorSpace << /DefaultRGB " + lab + " >> >>"));
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string substituted = fileBytes(dir.file("out.png"));
  EXPECT_EQ(substituted, png("/CS0 cs 0.5 0.2 0.3 sc", "<< /ColorSpace << /CS0 " + lab + " >> >>"));
  EXPECT_NE(substituted, png("0.5 0.2 0.3 rg"));
  for (const char* bad : {"/Pattern cs 0.5 scn", "/CS0 cs", "/DeviceRGB cs 0.5 0.5 sc"}) {
    r = render(dir, page(std::string(bad) + " 10 10 80 80 re f", "<< >>"));
    EXPECT_NE(r.out.find("lumora_runtime 2"), std::string::npos) << bad << "\n" << r.out;
  }
  // A missing space is only an error once something is painted with it.
  Outcome unused = render(dir, page("/CS0 cs 0.5 sc", "<< >>"));
  EXPECT_EQ(unused.status, 0) << unused.out;
}

TEST(Render, UsageAndBadFiles) {
  ScratchDir dir;
  EXPECT_EQ(run(std::string(HN_BIN_DIR) + "/pdfrender").status, 2);
  EXPECT_EQ(run(std::string(HN_BIN_DIR) + "/pdfrender x.pdf 0 72 o.png").status, 2);
  EXPECT_EQ(run(std::string(HN_BIN_DIR) + "/pdfrender x.pdf 1 -3 o.png").status, 2);
  Outcome r = render(dir, "%PDF-1.4\ngarbage");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("lumora"), std::string::npos) << r.out;
  // A page past the last one.
  r = run(std::string(HN_BIN_DIR) + "/pdfrender '" + dir.file("in.pdf") + "' 9 72 '" + dir.file("o.png") + "'");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
