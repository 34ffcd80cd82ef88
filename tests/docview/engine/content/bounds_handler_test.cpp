// The bounds pass over hand-written pages: graphics areas and the rules
// taken out of them by text, figures, images, repeated text runs, and the
// link rectangles of the page's annotations against qpdf's reading of them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "docview/engine/content/render_support.h"
#include "engine/content/bounds_handler.h"
#include "engine/content/content_cache.h"
#include "engine/content/parsed_content.h"
#include "engine/docstruct/page_boxes.h"
#include "engine/docstruct/page_tree.h"
#include "engine/fonts/font_cache.h"
#include "engine/runtime/thread.h"

namespace {

using lumora::FixedRect;
using lumora::content::BoundsHandler;
using storetest::Engine;
using storetest::OpenDoc;

// The page's resources: Helvetica as F1, and Im as object 5. The number ties this string to the
// page's object order, so the image has to be built as the fifth object for Do to find it.
const char kFont[] = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                     "/XObject << /Im 5 0 R >> >>";
// One grey pixel in a stream of a single byte, matching Length 1. The escape ends at the following
// backslash, so the byte stays 0x80 and the line break is not drawn into it.
const char kImage[] = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream";

// Results of one pass, copied out of the handler so that they can be checked after the engine and
// document are gone. Error stays -1 when nothing was thrown; after an error the lists hold only
// what had been copied before it.
struct Pass {
  std::vector<FixedRect> images, links, rules, graphics, figures;
  std::vector<std::pair<uint32_t, uint32_t>> joined;  // operations of start and end
  int error = -1;
};

// Copies the elements by value into a vector, because the handler and its lists end with the
// lambda in boundsPass. Order is kept, which the tests rely on when they index the result.
template <typename List>
std::vector<FixedRect> rects(List& list) {
  std::vector<FixedRect> out;
  for (auto it = list.begin(); it != list.end(); ++it) out.push_back(*it);
  return out;
}

// Does the same for lists whose elements carry their rectangle in a box member, keeping the box
// and dropping the rest of the element.
template <typename List>
std::vector<FixedRect> boxes(List& list) {
  std::vector<FixedRect> out;
  for (auto it = list.begin(); it != list.end(); ++it) out.push_back((*it).box);
  return out;
}

// Runs the bounds pass over page 1 of pdf.
Pass boundsPass(const std::string& pdf) {
  Pass pass;
  Engine e;
  OpenDoc doc(e, pdf);
  // Anything the engine throws while opening the page, building the handler or executing the
  // content becomes a code in pass.error, so a test can expect a failure as plainly as a result.
  pass.error = storetest::errorCode([&] {
    lumora::AppContext* context = &e.context;
    lumora::pdf::DictionaryHandle page = lumora::docstruct::PageTree::pageObject(doc.get(), 0);
    FixedRect box;
    int32_t rotation = 0;
    lumora::docstruct::PageBoxes::pageBoxAndRotation(0, page, &box, &rotation);
    lumora::ArenaMark scope(context->currentThread->arena);
    lumora::content::ContentCache cache(context, lumora::content::ContentCache::kPages, nullptr);
    lumora::content::ParsedContentRecord* record = cache.acquire(page);
    // Gives the record back when the lambda is left, by a throw as well as normally. Being
    // declared after the cache and before the handler, it runs once the handler reading the
    // record's content is destroyed, and while the cache still exists.
    struct Release {
      lumora::AppContext* context;
      lumora::content::ParsedContentRecord* record;
      ~Release() { lumora::content::ContentCache::release(context, record); }
    } release{context, record};
    // The page box in whole device pixels, rounded outwards from 16.16 fixed point: the low edges
    // are floored and the high edges raised. A high edge of 200 stays 200, while 200.5 becomes
    // 201.
    const lumora::IntRect device{box.x0 >> 16, box.y0 >> 16, (box.x1 + 0xffff) >> 16, (box.y1 + 0xffff) >> 16};
    // With the identity matrix one device unit is one point of page space, so the tests can
    // compare results directly with the numbers written in the content.
    lumora::content::GraphicsStateFactory factory(context, lumora::Matrix::identity(), device, nullptr, false);
    lumora::pdf::FontCache fonts(context);
    lumora::content::BoundsContext services;
    services.context = context;
    services.factory = &factory;
    services.fontCache = &fonts;
    BoundsHandler handler(services, 0, record->content.source(), page, rotation);
    // The link rectangles are read before any content is executed: they depend on the page's
    // annotations and not on what the page draws.
    pass.links = rects(handler.linkRects());
    record->content.execute(&handler);
    pass.images = rects(handler.imageBoxes());
    pass.rules = rects(handler.ruleRects());
    pass.graphics = boxes(handler.graphicsAreas());
    pass.figures = boxes(handler.figureAreas());
    for (auto it = handler.joinedRuns().begin(); it != handler.joinedRuns().end(); ++it)
      pass.joined.push_back({(*it).start.operation, (*it).end.operation});
  });
  return pass;
}

// Bounds of a page built from a content string, with F1 and Im at hand. The default media box is
// 200 x 200, so anything drawn at 300, 300 falls outside the clip.
Pass boundsOf(const std::string& content, const std::string& media = "0 0 200 200") {
  return boundsPass(rendertest::page(content, kFont, {kImage}, media));
}

// Points from 16.16 fixed point: 0x28000 is 163840, and 163840 / 65536 gives 2.5.
double pt(lumora::Fixed v) { return v / 65536.0; }

// Each edge of a within tolerance points of b's.
bool near(const FixedRect& a, double x0, double y0, double x1, double y1, double tolerance) {
  // Edges are compared in their stored order, without sorting, so a rectangle whose corners were
  // swapped does not match. A tolerance of 0 asks for exact equality.
  return std::fabs(pt(a.x0) - x0) <= tolerance && std::fabs(pt(a.y0) - y0) <= tolerance &&
         std::fabs(pt(a.x1) - x1) <= tolerance && std::fabs(pt(a.y1) - y1) <= tolerance;
}

// The word starts at x 20 on the baseline y 50. The strike-through, the enclosing box and the
// repeated runs below are all placed relative to this position.
const char kWord[] = "BT /F1 12 Tf 20 50 Td (Hello) Tj ET";

TEST(BoundsPass, GraphicsAreasAndRules) {
  // In most rows the word comes after the painting, because following text closes a pending area,
  // as EMC does in the last row. In the row before that nothing follows the fill, so it is not
  // reported. The two CMYK fills give one area, since only the black one counts.
  struct Case {
    const char* name;
    std::string content;
    size_t graphics, rules;
  } cases[] = {
      {"white on white", std::string("1 1 1 rg 0 w 10 100 30 30 re f ") + kWord, 0, 0},
      {"black fill", std::string("0 g 10 100 30 30 re f ") + kWord, 1, 0},
      {"white in CMYK is zeros", std::string("0 0 0 0 k 10 100 30 30 re f 0 0 0 1 k 10 150 30 30 re f ") + kWord,
       1, 0},
      {"stroke counts, white fill not", std::string("1 g 0 0 1 RG 10 100 30 30 re B ") + kWord, 1, 0},
      {"clip only", std::string("10 100 30 30 re W n ") + kWord, 0, 0},
      {"outside the clip", std::string("0 g 300 300 30 30 re f ") + kWord, 0, 0},
      {"tall thin rule", std::string("0 g 10 100 1 50 re f ") + kWord, 0, 0},
      {"strike-through", std::string("0 g 20 53 30 1 re f ") + kWord, 0, 1},
      {"box around the word", std::string("0 G 15 40 40 30 re S ") + kWord, 0, 0},
      {"open at the end", std::string(kWord) + " 0 g 10 100 30 30 re f", 0, 0},
      {"closed by EMC", "0 g 10 100 30 30 re f /Span BMC EMC", 1, 0},
  };
  for (const Case& c : cases) {
    Pass p = boundsOf(c.content);
    ASSERT_EQ(p.error, -1) << c.name;
    EXPECT_EQ(p.graphics.size(), c.graphics) << c.name;
    EXPECT_EQ(p.rules.size(), c.rules) << c.name;
  }
  // The fill's box, widened by 1/sqrt 2 of the line width, on the device.
  Pass fill = boundsOf(std::string("0 g 2 w 10 100 30 30 re f ") + kWord);
  ASSERT_EQ(fill.graphics.size(), 1u);
  EXPECT_TRUE(near(fill.graphics[0], 8.586, 98.586, 41.414, 131.414, 0.01));
  // A rule keeps the path's box within a point.
  Pass strike = boundsOf(std::string("0 g 20 53 30 1 re f ") + kWord);
  ASSERT_EQ(strike.rules.size(), 1u);
  EXPECT_TRUE(near(strike.rules[0], 20, 53, 50, 54, 1.0));
}

// A page of one content stream turned by rotate.
std::string rotatedPage(const std::string& content, int rotate) {
  // Objects are numbered by their place in the list, starting at 1, so the references 2 0 R, 3 0 R
  // and 4 0 R hold only while this order is kept.
  storetest::PdfBuilder b;
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate " + std::to_string(rotate) +
                   " /Contents 4 0 R >>",
               rendertest::streamObject("", content)};
  return b.build();
}

TEST(BoundsPass, RegionsAreMeasuredInReadingOrientation) {
  // A bar 60 units long is a graphics area only when it lies across the
  // reading direction; the stored box stays on the device.
  const std::string flat = "0 g 10 100 60 1 re f /Span BMC EMC", upright = "0 g 10 100 1 60 re f /Span BMC EMC";
  // At 0 and 180 the flat bar counts and the upright one does not; at 90 and 270 it is the other
  // way round.
  for (int rotate : {0, 90, 180, 270}) {
    const bool turned = rotate % 180 != 0;
    Pass f = boundsPass(rotatedPage(flat, rotate)), u = boundsPass(rotatedPage(upright, rotate));
    EXPECT_EQ(f.graphics.size(), turned ? 0u : 1u) << rotate;
    ASSERT_EQ(u.graphics.size(), turned ? 1u : 0u) << rotate;
    if (turned) {
      // The same box is expected at 90 and 270, as the stored area is not rotated. The default
      // line width 1 widens each side by 0.707: x 10 to 11 becomes 9.29 to 11.71, and y 100 to 160
      // becomes 99.29 to 160.71.
      EXPECT_TRUE(near(u.graphics[0], 9.29, 99.29, 11.71, 160.71, 0.01));
    }
  }
}

TEST(BoundsPass, FiguresAndImages) {
  // A one-pixel image mask scaled to 10 x 10 at (20, 20), covering 20 to 30 both ways. Its sample
  // bit is 0, which paints under the default decoding.
  const std::string mask = "q 10 0 0 10 20 20 cm BI /W 1 /H 1 /IM true /BPC 1 ID \x7f EI Q";
  // Outside a figure the mask is recorded neither as an image nor as a graphics area, even though
  // EMC follows to close anything pending.
  Pass outside = boundsOf(mask + " /Span BMC EMC");
  ASSERT_EQ(outside.error, -1);
  EXPECT_TRUE(outside.images.empty());
  EXPECT_TRUE(outside.graphics.empty());

  // Inside a figure both the inline mask and the image object are recorded, in drawing order, and
  // the figure's box is their union: from 20, 20 of the first to 130, 130 of the second.
  Pass figure = boundsOf("/Figure BMC " + mask + " q 30 0 0 30 100 100 cm /Im Do Q EMC");
  ASSERT_EQ(figure.error, -1);
  ASSERT_EQ(figure.images.size(), 2u);
  EXPECT_TRUE(near(figure.images[0], 20, 20, 30, 30, 0.001));
  EXPECT_TRUE(near(figure.images[1], 100, 100, 130, 130, 0.001));
  ASSERT_EQ(figure.figures.size(), 1u);
  EXPECT_TRUE(near(figure.figures[0], 20, 20, 130, 130, 0.001));
  EXPECT_TRUE(figure.graphics.empty());

  // An inner sequence's EMC closes the figure; what follows is graphics.
  Pass nested = boundsOf("/Figure BMC 0 g 10 10 20 20 re f /Span BMC EMC 0 g 100 100 20 20 re f EMC");
  // Only the first square belongs to the figure: 10 to 30, widened by 0.707 to 9.29 and 30.71. The
  // second, drawn after the inner EMC, is closed as graphics by the outer one.
  ASSERT_EQ(nested.figures.size(), 1u);
  EXPECT_TRUE(near(nested.figures[0], 9.29, 9.29, 30.71, 30.71, 0.01));
  ASSERT_EQ(nested.graphics.size(), 1u);
  EXPECT_TRUE(near(nested.graphics[0], 99.29, 99.29, 120.71, 120.71, 0.01));

  // Text inside a figure grows it and repeats nothing.
  Pass text = boundsOf(std::string("/Figure BMC ") + kWord + " " + kWord + " EMC");
  ASSERT_EQ(text.figures.size(), 1u);
  EXPECT_LT(pt(text.figures[0].x0), 20.5);
  EXPECT_TRUE(text.joined.empty());
}

TEST(BoundsPass, TextDrawnTwiceIsJoined) {
  // ops: BT Tf Td Tj ET g re f BT Tf Td Tj ET
  Pass twice = boundsOf(std::string(kWord) + " 0 g 0 0 1 1 re f " + kWord);
  ASSERT_EQ(twice.error, -1);
  ASSERT_EQ(twice.joined.size(), 1u);
  // The operation index of the start lies before that of the end, so the pair spans forward
  // through the content, across the small fill between the two words.
  EXPECT_LT(twice.joined[0].first, twice.joined[0].second);
  // Neither another word at the same place nor the same word 30 points higher counts as a repeat:
  // text and position both have to agree.
  EXPECT_TRUE(boundsOf(std::string(kWord) + " BT /F1 12 Tf 20 50 Td (World) Tj ET").joined.empty());
  EXPECT_TRUE(boundsOf(std::string(kWord) + " BT /F1 12 Tf 20 80 Td (Hello) Tj ET").joined.empty());
  // A TJ array laid out like the string repeats it.
  EXPECT_EQ(boundsOf(std::string(kWord) + " BT /F1 12 Tf 20 50 Td [(Hel) (lo)] TJ ET").joined.size(), 1u);
}

// Five annotations, two of them links (by Subtype, and by an action
// without Subtype).
std::string annotatedPage(const std::string& annots, const std::vector<std::string>& extra) {
  storetest::PdfBuilder b;
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Annots " + annots + " >>",
               rendertest::streamObject("", "0 g 10 10 20 20 re f")};
  // The four objects above take numbers 1 to 4, so the extra ones start at 5, and annots refers to
  // them as 5 0 R, 6 0 R and so on.
  for (const std::string& e : extra) b.objects.push_back(e);
  return b.build();
}

// Compares the pass's link rectangles with what qpdf reads from pdf: each
// annotation's Rect when it is a link, else zeros.
void expectLinksAsQpdfReads(const std::string& pdf, const Pass& pass) {
  rastertest::ScratchDir dir;
  const std::string in = dir.file("in.pdf");
  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before the script reads it. The script below is written the same way.
  std::ofstream(in, std::ios::binary) << pdf;
  const std::string script = dir.file("links.py");
  // Prints one line of four numbers per annotation, in page order, with zeros for those that are
  // not links, so that lines and pass.links pair up by position. Indirect references are resolved
  // for the annotation, its Rect and the single numbers.
  std::ofstream(script) << "import json, subprocess, sys\n"
                           "out = subprocess.check_output(['qpdf', '--json', '--json-key=qpdf', "
                           "'--json-key=pages', sys.argv[1]])\n"
                           "d = json.loads(out)\n"
                           "objs = {k: v for k, v in d['qpdf'][1].items()}\n"
                           "def get(v):\n"
                           "    return objs['obj:' + v]['value'] if isinstance(v, str) and v.endswith(' R') else v\n"
                           "page = get(d['pages'][0]['object'])\n"
                           "for a in get(page.get('/Annots', [])):\n"
                           "    a = get(a)\n"
                           "    link = a.get('/Subtype') == '/Link' or ('/Subtype' not in a and '/S' in a)\n"
                           "    print(' '.join('%g' % float(get(v)) for v in (get(a['/Rect']) if link else [0, 0, 0, 0])))\n";
  rendertest::Outcome qpdf = rendertest::run(rastertest::pythonInterpreter() + " '" + script + "' '" + in + "'");
  // ASSERT returns from this helper only, which is why it returns void; the calling test goes on
  // after it.
  ASSERT_EQ(qpdf.status, 0) << qpdf.out;
  std::istringstream lines(qpdf.out);
  for (const FixedRect& r : pass.links) {
    double x0, y0, x1, y1;
    ASSERT_TRUE(static_cast<bool>(lines >> x0 >> y0 >> x1 >> y1)) << qpdf.out;
    EXPECT_TRUE(near(r, x0, y0, x1, y1, 0.0001)) << x0 << " " << y0 << " " << x1 << " " << y1;
  }
  // The loop fails when qpdf gives too few numbers; one left over here means it saw more
  // annotations than the pass did. Together they make the counts equal.
  double extra;
  EXPECT_FALSE(static_cast<bool>(lines >> extra)) << "qpdf reads more annotations";
}

TEST(BoundsPass, LinkRectanglesMatchQpdf) {
  rendertest::ensureTool("qpdf", "qpdf");
  const std::string pdf = annotatedPage(
      "[5 0 R 6 0 R << /Subtype /Text /Rect [1 1 2 2] >> 7 0 R << /S /URI /Rect [200.5 10 150 40.25] >>]",
      {"<< /Type /Annot /Subtype /Link /Rect [10 20 110 32] /Border [0 0 0] >>",
       "<< /Type /Annot /Subtype /Square /Rect [50 50 60 60] >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [70 70 90 80] >>"});
  Pass pass = boundsPass(pdf);
  ASSERT_EQ(pass.error, -1);
  // One entry per annotation, links or not: the first and last hold rectangles, and the square,
  // the text note and the widget between them hold zeros.
  ASSERT_EQ(pass.links.size(), 5u);

  expectLinksAsQpdfReads(pdf, pass);
  EXPECT_TRUE(near(pass.links[4], 200.5, 10, 150, 40.25, 0.0001));  // kept as given
  EXPECT_TRUE(near(pass.links[1], 0, 0, 0, 0, 0));
}

// The office suite's page with links: the link rectangles are those of
// its annotations; its underlines are drawn after their text, so no run
// crosses them and no rule is recorded.
TEST(BoundsPass, OfficePageLinksMatchQpdf) {
  rendertest::ensureTool("qpdf", "qpdf");
  rendertest::ensureTool("soffice", "libreoffice-writer-nogui");
  rastertest::ScratchDir dir;
  rendertest::Outcome corpus = rendertest::run(rastertest::pythonInterpreter() + " " + HN_SOURCE_DIR +
                                               "/tests/docview/engine/content/office_corpus.py '" + dir.path + "'");
  ASSERT_EQ(corpus.status, 0) << corpus.out;
  // The script can exit with status 0 and still report something missing; the test is then skipped
  // instead of failing on a file that was not made.
  if (corpus.out.find("missing:") != std::string::npos) GTEST_SKIP() << corpus.out;
  const std::string pdf = rendertest::fileBytes(dir.file("office_links.pdf"));
  Pass pass = boundsPass(pdf);
  ASSERT_EQ(pass.error, -1);
  size_t links = 0;
  // Annotations that are not links have zero rectangles, so a width other than zero is what marks
  // a link here.
  for (const FixedRect& r : pass.links) links += r.x1 != r.x0 ? 1 : 0;
  EXPECT_EQ(links, 3u);
  expectLinksAsQpdfReads(pdf, pass);
  EXPECT_TRUE(pass.rules.empty());
}

TEST(BoundsPass, MalformedAnnotationsAreError2) {
  // In turn: a dictionary and a number where an array belongs, an element that refers to a string
  // object, a Rect of three numbers, a Rect with a name in it, and a Rect that is no array.
  const std::vector<std::string> bad = {"<< /Subtype /Link >>", "5", "[5 0 R]", "[<< /Subtype /Link /Rect [1 2 3] >>]",
                                        "[<< /S /URI /Rect [1 2 3 /x] >>]", "[<< /Subtype /Link /Rect 7 >>]"};
  for (const std::string& annots : bad)
    EXPECT_EQ(boundsPass(annotatedPage(annots, {"(not a dictionary)"})).error, 2) << annots;
  // An image name that is not in XObject ends the pass too.
  EXPECT_EQ(boundsOf("/Missing Do").error, 2);
  // Showing text before any Tf has chosen a font ends the pass with the same code.
  EXPECT_EQ(boundsOf("BT (no font) Tj ET").error, 2);
}

}  // namespace
