// The page marked area: what the content paints inside the visible box,
// computed once per parsed content and kept there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "docview/engine/content/render_support.h"
#include "engine/content/content_cache.h"
#include "engine/content/page_marked_area.h"
#include "engine/content/parsed_content.h"
#include "engine/docstruct/page_tree.h"
#include "engine/fonts/font_cache.h"

namespace {

using lumora::FixedRect;
using storetest::Engine;
using storetest::OpenDoc;

const char kFont[] = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// A document of one page: page holds the page dictionary's extra entries;
// object 5 is a one-pixel image.
std::string document(const std::string& content, const std::string& page) {
  storetest::PdfBuilder b;
  // The page refers to object 4 for its content, so the order of this list matters. The image's
  // one byte is \x80; the \n after it also ends the hex escape, which would otherwise take in
  // following hex digits.
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + page + " >>",
               rendertest::streamObject("", content),
               "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream"};
  return b.build();
}

// Members are built in this order and destroyed in reverse: the document, the caches and the
// render context use the engine's context, so the engine must come first.
struct Pages {
  Engine e;
  OpenDoc doc;
  lumora::content::ContentCache contents{&e.context, lumora::content::ContentCache::kPages, nullptr};
  lumora::pdf::FontCache fonts{&e.context};
  lumora::content::DocumentRenderContext render;

  explicit Pages(const std::string& pdf) : doc(e, pdf) {
    // The render context holds plain pointers to its sibling members, so a copied Pages would
    // still point into the original.
    render.context = &e.context;
    render.contents = &contents;
    render.fonts = &fonts;
  }
  // The area in points, or the error code.
  int area(FixedRect* out) {
    // The tests rely on -1 meaning that nothing was raised. On an error the assignment is not
    // reached, so out keeps what it held.
    return storetest::errorCode([&] { *out = lumora::content::computePageMarkedArea(&render, doc.get(), 0); });
  }
};

bool near(const FixedRect& a, double x0, double y0, double x1, double y1, double tolerance) {
  // Edges are 16.16 fixed point, so one unit is 1/65536 of a point; a tolerance of 0 asks for
  // exact equality.
  const double k = 1.0 / 65536;
  return std::fabs(a.x0 * k - x0) <= tolerance && std::fabs(a.y0 * k - y0) <= tolerance &&
         std::fabs(a.x1 * k - x1) <= tolerance && std::fabs(a.y1 * k - y1) <= tolerance;
}

const char kMedia[] = "/MediaBox [0 0 200 200] /Resources ";

TEST(PageMarkedArea, CoversWhatIsPaintedInsideTheVisibleBox) {
  struct Case {
    const char* name;
    std::string content, page;
    // Expected edges in points; a negative tolerance selects the looser text check instead. The
    // stroke of width 4 is expected to reach 2 * sqrt(2) = 2.83 beyond its ends and sides, so 20
    // becomes 17.17 and 80 becomes 82.83. Without a MediaBox the page is 612 by 792, which cuts
    // the rectangle reaching (800, 1000). The image matrix puts the unit square on 100..130 by
    // 100..120.
    double x0, y0, x1, y1, tolerance;
  } cases[] = {
      {"nothing painted", "q Q", kMedia + std::string(kFont), 0, 0, 0, 0, 0},
      {"a rectangle", "0 g 20 30 40 50 re f", kMedia + std::string(kFont), 20, 30, 60, 80, 0.001},
      {"cut to the box", "0 g 150 150 100 100 re f", kMedia + std::string(kFont), 150, 150, 200, 200, 0.001},
      {"crop box", "0 g 150 150 100 100 re f", "/CropBox [0 0 180 190] " + std::string(kMedia) + kFont, 150,
       150, 180, 190, 0.001},
      {"no MediaBox anywhere", "0 g 500 700 300 300 re f", "/Resources " + std::string(kFont), 500, 700, 612, 792,
       0.001},
      {"background and one line of text",
       "1 g 0 0 200 200 re f 0 g BT /F1 10 Tf 50 100 Td (Hello) Tj ET", kMedia + std::string(kFont), 0, 0, 0, 0,
       -1},
      {"a stroke grows by half its width", "0 G 4 w 1 M 20 20 m 80 20 l S", kMedia + std::string(kFont), 17.17,
       17.17, 82.83, 22.83, 0.01},
      {"an image", "q 30 0 0 20 100 100 cm /Im Do Q",
       "/MediaBox [0 0 200 200] /Resources << /XObject << /Im 5 0 R >> >>", 100, 100, 130, 120, 0.001},
      {"knockout page group", "0 g 20 30 40 50 re f",
       "/Group << /S /Transparency /K true >> " + std::string(kMedia) + kFont, 20, 30, 60, 80, 0.001},
  };
  for (const Case& c : cases) {
    // A new document and cache for each case, since a computed area stays with its parsed content.
    Pages pages(document(c.content, c.page));
    FixedRect area;
    ASSERT_EQ(pages.area(&area), -1) << c.name;
    if (c.tolerance >= 0) {
      EXPECT_TRUE(near(area, c.x0, c.y0, c.x1, c.y1, c.tolerance))
          << c.name << ": " << area.x0 / 65536.0 << " " << area.y0 / 65536.0 << " " << area.x1 / 65536.0 << " "
          << area.y1 / 65536.0;
    } else {
      // The text's box only: inside the line, not the page.
      EXPECT_GE(area.x0, 45 << 16) << c.name;
      EXPECT_LE(area.x1, 90 << 16) << c.name;
      EXPECT_GE(area.y0, 95 << 16) << c.name;
      EXPECT_LE(area.y1, 112 << 16) << c.name;
      // The four limits above are one-sided: an inverted box with x0 = 80 and x1 = 60 would pass
      // them.
      EXPECT_FALSE(area.isEmpty()) << c.name;
    }
  }
}

TEST(PageMarkedArea, IsKeptInTheParsedContent) {
  Pages pages(document("0 g 20 30 40 50 re f", kMedia + std::string(kFont)));
  FixedRect first, second;
  ASSERT_EQ(pages.area(&first), -1);
  // A second request reads what the parsed content holds.
  lumora::content::ParsedContentRecord* record =
      pages.contents.acquire(lumora::docstruct::PageTree::pageObject(pages.doc.get(), 0));
  EXPECT_TRUE(near(record->content.markedArea, 20, 30, 60, 80, 0.001));
  // Replaces the right answer with a marker that painting could not give, so getting it back
  // proves that the second request did not compute the area again.
  record->content.markedArea = FixedRect{1, 2, 3, 4};
  ASSERT_EQ(pages.area(&second), -1);
  EXPECT_EQ(second.x0, 1);
  EXPECT_EQ(second.y1, 4);
  // Pairs with acquire; the record must not be used after this.
  lumora::content::ContentCache::release(&pages.e.context, record);
}

TEST(PageMarkedArea, BadPagesAndContentAreErrors) {
  const std::string media = "/MediaBox [0 0 200 200] ";
  // The fault in each page is one entry: Group is not a dictionary, lacks S or has a K that is no
  // boolean, Resources is a number, Rotate is no multiple of 90, or MediaBox is no array. The
  // content itself is harmless.
  const std::string bad[] = {"/Group 5 " + media, "/Group << /K true >> " + media,
                             "/Group << /S /Transparency /K 1 >> " + media, "/Resources 7 " + media,
                             "/Rotate 45 " + media, "/MediaBox 3"};
  for (const std::string& page : bad) {
    Pages pages(document("0 g 0 0 10 10 re f", page));
    FixedRect area;
    EXPECT_EQ(pages.area(&area), 2) << page;
  }
  // Content that fails leaves the area to be computed again.
  Pages pages(document("0 g 10 10 20 20 re f /Missing Do", kMedia + std::string(kFont)));
  FixedRect area;
  EXPECT_EQ(pages.area(&area), 2);
  // The second request must fail as well: a stored partial area would make it succeed.
  EXPECT_EQ(pages.area(&area), 2);
  lumora::content::ParsedContentRecord* record =
      pages.contents.acquire(lumora::docstruct::PageTree::pageObject(pages.doc.get(), 0));
  // The value that stands for an area not yet computed; the rectangle painted before the failure,
  // from 10 to 30, must not have replaced it.
  EXPECT_EQ(record->content.markedArea.x0, -2147483647);
  lumora::content::ContentCache::release(&pages.e.context, record);
}

}  // namespace
