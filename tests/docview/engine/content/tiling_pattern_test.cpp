// Tiling patterns: the pattern pages against pdftoppm and mutool draw
// (mask_pattern_corpus.py); in-process renders through pdfrender's page
// renderer comparing a cached tile with cells drawn directly, blend modes
// inside cells against the backdrop, the cap on the cells of one paint,
// malformed dictionaries and degenerate geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "docview/engine/content/render_support.h"
#include "engine/content/tiling_pattern.h"
#include "engine/runtime/error.h"
#include "page_render.h"

namespace {

using storetest::Engine;
using storetest::OpenDoc;

struct Events final : lumora::content::RenderingEventSink {
  void report(int32_t kind, int32_t code, int32_t detail) override { seen.push_back({kind, code, detail}); }
  bool saw(const int32_t (&e)[3]) const {
    for (const auto& s : seen)
      if (s[0] == e[0] && s[1] == e[1] && s[2] == e[2]) return true;
    return false;
  }
  std::vector<std::vector<int32_t>> seen;
};

// The page (96 pt square: whole pixels at 72 and 150 dpi) filled with
// pattern P (object 5, its dictionary entries given, the cell content
// given) over content.
std::string patternPage(const std::string& entries, const std::string& cell,
                        const std::string& content = "/Pattern cs /P scn 12 12 72 72 re f") {
  return rendertest::page(content,
                          "<< /Pattern << /P 5 0 R >> /ColorSpace << /U [/Pattern /DeviceRGB] >> "
                          "/ExtGState << /A << /ca 0.5 >> >> >>",
                          {rendertest::streamObject("/Type /Pattern /PatternType 1 " + entries, cell)}, "0 0 96 96");
}

// Cells of 12 pt (25 pixels at 150 dpi) with edges inside them at any position.
const char kCell[] = "1 0 0 rg 0 0 6 6 re f 0 0 1 rg 6 6 6 6 re f 0 0.5 0 rg 2 2 m 10 2.5 l 6 10 l h f";
const char kEntries[] = "/PaintType 1 /TilingType 1 /BBox [0 0 12 12] /XStep 12 /YStep 12";

// Renders page 1 at dpi; the error code thrown, or -1.
int renderPage(const std::string& pdf, double dpi, pdfrender::PageImage* image, Events* events) {
  Engine e;
  OpenDoc doc(e, pdf);
  return storetest::errorCode([&] { pdfrender::renderPage(&e.context, doc.get(), 0, dpi, events, image); });
}

double psnr(const pdfrender::PageImage& a, const pdfrender::PageImage& b) {
  if (a.rgb.size() != b.rgb.size()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.rgb.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(TilingPattern, PagesMatchPdftoppmAndMutool) { rendertest::checkCorpus("mask_pattern_corpus.py", "patterns"); }

// The page rendered with the tile cached and with every cell drawn.
void renderBothWays(const std::string& pdf, double dpi, pdfrender::PageImage* tiled, pdfrender::PageImage* direct) {
  Events events;
  ASSERT_EQ(renderPage(pdf, dpi, tiled, &events), -1);
  const uint32_t saved = lumora::graphics::tilingTileBytes;
  lumora::graphics::tilingTileBytes = 0;
  const int code = renderPage(pdf, dpi, direct, &events);
  lumora::graphics::tilingTileBytes = saved;
  ASSERT_EQ(code, -1);
  bool painted = false;
  for (uint8_t v : direct->rgb) painted = painted || v != 255;
  EXPECT_TRUE(painted);
}

TEST(TilingPattern, CachedTileAndDirectCellsAgree) {
  // Cell boundaries on whole device pixels: the two ways agree closely.
  const struct {
    const char* what;
    std::string pdf;
  } cases[] = {
      {"coloured", patternPage(kEntries, kCell)},
      {"scaled", patternPage(std::string(kEntries) + " /Matrix [2 0 0 2 0 0]", kCell)},
      {"BBox larger than the steps, negative XStep",
       patternPage("/PaintType 1 /TilingType 1 /BBox [0 0 18 18] /XStep -12 /YStep 12",
                   "0 0 1 rg 0 0 18 18 re f 1 1 0 rg 1 1 16 16 re f 1 0 0 rg 3 3 m 15 4 l 9 15 l h f")},
      {"BBox smaller than the steps", patternPage("/PaintType 1 /TilingType 1 /BBox [0 0 12 12] /XStep 24 /YStep 36",
                                                  kCell)},
      {"uncoloured under an opacity",
       patternPage("/PaintType 2 /TilingType 1 /BBox [0 0 12 12] /XStep 12 /YStep 12", kCell,
                   "/A gs /U cs 0.2 0.7 0.3 /P scn 12 12 72 72 re f")},
  };
  for (const auto& c : cases) {
    for (double dpi : {72.0, 150.0}) {
      pdfrender::PageImage tiled, direct;
      renderBothWays(c.pdf, dpi, &tiled, &direct);
      EXPECT_GE(psnr(tiled, direct), 40.0) << c.what << " at " << dpi << " dpi";
    }
  }
  // Cells on fractions of pixels go through a resampled tile at twice the
  // resolution; where cells abut across pixels, drawn cells leave
  // antialiased seams that a tile has not.
  const struct {
    const char* what;
    std::string pdf;
    double limit;
  } resampled[] = {
      {"fractional steps", patternPage("/PaintType 1 /TilingType 1 /BBox [0 0 12 12] /XStep 12.4 /YStep 12.4", kCell),
       33.0},
      {"rotated", patternPage(std::string(kEntries) + " /Matrix [0.8 0.6 -0.6 0.8 3 1]", kCell), 27.0},
  };
  for (const auto& c : resampled) {
    pdfrender::PageImage tiled, direct;
    renderBothWays(c.pdf, 150, &tiled, &direct);
    EXPECT_GE(psnr(tiled, direct), c.limit) << c.what;
  }
}

// Cell content under a blend mode blends with what lies under the pattern
// (a backdrop painted first), as if the cells were painted on the page one
// by one: the pattern page (cells at multiples of the steps from the
// origin, filling 12 12 72 72) against a page painting the same cells
// clipped to the fill.
TEST(TilingPattern, BlendModesInCellsBlendWithTheBackdrop) {
  const std::string backdrop = "0.2 0.6 1 rg 0 0 96 96 re f 1 1 0 rg 0 0 48 96 re f ";
  const std::string resources = "/Resources << /ExtGState << /M << /BM /Multiply >> /D << /BM /Difference >> >> >>";
  const std::string cell = "/M gs " + std::string(kCell) + " /D gs 0.8 0.8 0.8 rg 3 7 4 4 re f";
  const std::string tintCell = "/M gs 0 0 6 6 re f /D gs 6 6 6 6 re f";
  const struct {
    const char* what;
    std::string entries;
    std::string cell;
    std::string fill;    // the pattern's colour operator
    std::string colour;  // what the reference paints the cell in
    double step;
    uint32_t tileBytes;
  } cases[] = {
      {"whole-pixel steps", kEntries, cell, "/Pattern cs /P scn", "", 12, lumora::graphics::tilingTileBytes},
      {"fractional steps", "/PaintType 1 /TilingType 1 /BBox [0 0 12 12] /XStep 12.4 /YStep 12.4", cell,
       "/Pattern cs /P scn", "", 12.4, lumora::graphics::tilingTileBytes},
      {"cells drawn directly", kEntries, cell, "/Pattern cs /P scn", "", 12, 0},
      {"uncoloured", "/PaintType 2 /TilingType 1 /BBox [0 0 12 12] /XStep 12 /YStep 12", tintCell,
       "/U cs 0.9 0.2 0.1 /P scn", "0.9 0.2 0.1 rg ", 12, lumora::graphics::tilingTileBytes},
  };
  for (const auto& c : cases) {
    const std::string pdf = patternPage(c.entries + " " + resources, c.cell, backdrop + c.fill + " 12 12 72 72 re f");
    std::string reference = backdrop + "q 12 12 72 72 re W n ";
    for (int j = 0; j * c.step < 84; ++j) {
      for (int i = 0; i * c.step < 84; ++i) {
        const std::string origin = std::to_string(i * c.step) + " " + std::to_string(j * c.step);
        reference += "q 1 0 0 1 " + origin + " cm 0 0 12 12 re W n " + c.colour + c.cell + " Q ";
      }
    }
    reference += "Q";
    const std::string expected = rendertest::page(
        reference, "<< /ExtGState << /M << /BM /Multiply >> /D << /BM /Difference >> >> >>", {}, "0 0 96 96");
    for (double dpi : {72.0, 150.0}) {
      pdfrender::PageImage got, want;
      Events events;
      const uint32_t saved = lumora::graphics::tilingTileBytes;
      lumora::graphics::tilingTileBytes = c.tileBytes;
      const int code = renderPage(pdf, dpi, &got, &events);
      lumora::graphics::tilingTileBytes = saved;
      ASSERT_EQ(code, -1) << c.what;
      ASSERT_EQ(renderPage(expected, dpi, &want, &events), -1);
      EXPECT_GE(psnr(got, want), 40.0) << c.what << " at " << dpi << " dpi";
    }
  }
}

TEST(TilingPattern, UncolouredCellsPaintInTheTint) {
  // Whatever colour the cell content sets, the tint is painted.
  pdfrender::PageImage a, b;
  Events events;
  const std::string entries = "/PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10";
  const std::string content = "/U cs 0.9 0.2 0.1 /P scn 12 12 72 72 re f";
  ASSERT_EQ(renderPage(patternPage(entries, kCell, content), 72, &a, &events), -1);
  ASSERT_EQ(renderPage(patternPage(entries, "0 0 6 6 re f 6 6 6 6 re f 2 2 m 10 2.5 l 6 10 l h f", content), 72, &b,
                       &events),
            -1);
  EXPECT_EQ(a.rgb, b.rgb);
}

TEST(TilingPattern, TinyStepsEndWithTheCapEvent) {
  // Cells far beyond the cap: into one tile (BBox far larger than the
  // steps) and directly over the area.
  const struct {
    const char* entries;
    uint32_t tileBytes;
  } cases[] = {
      {"/BBox [0 0 10 10] /XStep 0.01 /YStep 0.01", lumora::graphics::tilingTileBytes},
      {"/BBox [0 0 10 500] /XStep 0.01 /YStep 0.2", lumora::graphics::tilingTileBytes},
      {"/BBox [0 0 10 10] /XStep 0.01 /YStep 10", 0},
  };
  for (const auto& c : cases) {
    pdfrender::PageImage image;
    Events events;
    const uint32_t saved = lumora::graphics::tilingTileBytes;
    lumora::graphics::tilingTileBytes = c.tileBytes;
    const int code = renderPage(patternPage(std::string("/PaintType 1 /TilingType 1 ") + c.entries, kCell), 72,
                                &image, &events);
    lumora::graphics::tilingTileBytes = saved;
    EXPECT_EQ(code, -1) << c.entries;
    EXPECT_TRUE(events.saw(lumora::graphics::kTilingCapEvent)) << c.entries;
  }
  // An ordinary pattern stays below the cap.
  pdfrender::PageImage image;
  Events events;
  EXPECT_EQ(renderPage(patternPage(kEntries, kCell), 150, &image, &events), -1);
  EXPECT_FALSE(events.saw(lumora::graphics::kTilingCapEvent));
}

TEST(TilingPattern, MalformedDictionariesAreError2) {
  const char* cases[] = {
      "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 0 /YStep 10",
      "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 0",
      "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10",
      "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep /Ten /YStep 10",
      "/PaintType 3 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10",
      "/PaintType 1.0 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10",
      "/PaintType 1 /TilingType 4 /BBox [0 0 10 10] /XStep 10 /YStep 10",
      "/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10",
      "/PaintType 1 /TilingType 1 /BBox [0 0 10] /XStep 10 /YStep 10",
      "/PaintType 1 /TilingType 1 /XStep 10 /YStep 10",
      "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [1 0 0 1 0]",
  };
  for (const char* entries : cases) {
    pdfrender::PageImage image;
    Events events;
    EXPECT_EQ(renderPage(patternPage(entries, kCell), 72, &image, &events), lumora::kErrBadData) << entries;
  }
  // An uncoloured pattern in a Pattern space without underlying space, or
  // without components.
  pdfrender::PageImage image;
  Events events;
  const std::string uncoloured = "/PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10";
  EXPECT_EQ(renderPage(patternPage(uncoloured, kCell), 72, &image, &events), lumora::kErrBadData);
  EXPECT_EQ(renderPage(patternPage(uncoloured, kCell, "/U cs /P scn 12 12 72 72 re f"), 72, &image, &events),
            lumora::kErrBadData);
}

TEST(TilingPattern, DegenerateGeometryPaintsNothing) {
  pdfrender::PageImage blank;
  Events events;
  ASSERT_EQ(renderPage(rendertest::page("", "<< >>", {}, "0 0 96 96"), 72, &blank, &events), -1);
  const char* cases[] = {
      "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [1 2 2 4 0 0]",
      "/PaintType 1 /TilingType 1 /BBox [0 0 0 10] /XStep 10 /YStep 10",
      "/PaintType 1 /TilingType 1 /BBox [5 5 5 5] /XStep 10 /YStep 10",
  };
  for (const char* entries : cases) {
    pdfrender::PageImage image;
    EXPECT_EQ(renderPage(patternPage(entries, kCell), 72, &image, &events), -1) << entries;
    EXPECT_EQ(image.rgb, blank.rgb) << entries;
  }
}

}  // namespace
