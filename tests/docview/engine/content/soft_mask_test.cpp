// Soft masks through pdfrender: the mask pages against pdftoppm and mutool
// draw (mask_pattern_corpus.py), masks that must paint exactly like a page
// without them, and malformed mask dictionaries.
#include <gtest/gtest.h>

#include <string>

#include "docview/engine/content/render_support.h"

namespace {

using rastertest::ScratchDir;
using rendertest::fileBytes;
using rendertest::Outcome;
using rendertest::render;
using rendertest::streamObject;

// The leading space lets this follow an operator such as "/M gs" directly. The red and blue
// squares and the green diagonal stroke reach both sides of x = 50, so a mask that differs between
// the page's halves changes both parts of the drawing.
const char kShapes[] = " 1 0 0 rg 10 10 50 50 re f 0 0 1 rg 40 40 50 50 re f 0 0.6 0 RG 4 w 10 90 m 90 10 l S";

// A page whose ExtGState /M has the soft mask smask; object 5 is a gray
// luminosity group drawing group (objects 6... follow).
std::string maskPage(const std::string& content, const std::string& smask, const std::string& group,
                     const std::string& groupDict = "/Group << /S /Transparency /CS /DeviceGray >>") {
  // The smask text goes in verbatim, so it can be a name or a whole dictionary. The order of the
  // two streams matters: the group must be object 5 and the inverting function object 6, because
  // the masks refer to them by number.
  return rendertest::page(content, "<< /ExtGState << /M << /SMask " + smask + " >> /N << /SMask /None >> >> >>",
                          {streamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + groupDict, group),
                           streamObject("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{1 exch sub}")});
}

TEST(SoftMask, PagesMatchPdftoppmAndMutool) { rendertest::checkCorpus("mask_pattern_corpus.py", "masks"); }

// Each case is compared byte for byte as a PNG with one of three reference renders: the bare
// shapes, an empty page, or the shapes under a working mask.
TEST(SoftMask, PaintsLikeTheEquivalentPageWithoutMask) {
  ScratchDir dir;
  // Renders share one output file, so its bytes are read back before the next call replaces it.
  auto png = [&](const std::string& pdf) {
    Outcome r = render(dir, pdf);
    EXPECT_EQ(r.status, 0) << r.out;
    return fileBytes(dir.file("out.png"));
  };
  const std::string lum = "<< /S /Luminosity /G 5 0 R >>";
  const std::string plain = png(rendertest::page(kShapes, "<< >>"));
  const std::string blank = png(rendertest::page("", "<< >>"));
  // The group is half gray left of x = 50 and unpainted, hence black, to the right: shapes are
  // faded on the left and vanish on the right.
  const std::string masked = png(maskPage("/M gs" + std::string(kShapes), lum, "0.5 g 0 0 50 100 re f"));
  // If masks were ignored altogether, the cases expecting the masked render would still match, so
  // it must first differ from the plain one.
  EXPECT_NE(masked, plain);
  // In the last case, for example, the empty group has luminosity 0, which the function turns into
  // 1 - 0 = 1, so the shapes appear in full.
  const struct {
    const char* what;
    std::string pdf;
    const std::string& expected;
  } cases[] = {
      {"SMask /None", maskPage("/N gs" + std::string(kShapes), lum, ""), plain},
      {"/None removes the mask set before", maskPage("/M gs /N gs" + std::string(kShapes), lum, "0 g"), plain},
      {"Q restores the state without mask", maskPage("q /M gs Q" + std::string(kShapes), lum, ""), plain},
      {"a saved state shares its parent's mask",
       maskPage("/M gs q" + std::string(kShapes) + " Q", lum, "0.5 g 0 0 50 100 re f"), masked},
      {"TR /Identity is no TR",
       maskPage("/M gs" + std::string(kShapes), "<< /S /Luminosity /G 5 0 R /TR /Identity >>",
                "0.5 g 0 0 50 100 re f"),
       masked},
      {"an alpha group painting nothing hides everything",
       maskPage("/M gs" + std::string(kShapes), "<< /S /Alpha /G 5 0 R >>", ""), blank},
      {"an empty luminosity group with BC 1 shows everything",
       maskPage("/M gs" + std::string(kShapes), "<< /S /Luminosity /G 5 0 R /BC [1] >>", ""), plain},
      {"without BC the initial colour (black) hides everything", maskPage("/M gs" + std::string(kShapes), lum, ""),
       blank},
      {"BC beyond the group's components is ignored",
       maskPage("/M gs" + std::string(kShapes), "<< /S /Luminosity /G 5 0 R /BC [1 0 0] >>", ""), plain},
      {"a TR inverting black shows everything",
       maskPage("/M gs" + std::string(kShapes), "<< /S /Luminosity /G 5 0 R /TR 6 0 R >>", ""), plain},
  };
  for (const auto& c : cases) EXPECT_EQ(png(c.pdf), c.expected) << c.what;
  // An RGB group's backdrop colour (BC) gives the mask a group painting
  // that colour over its whole box gives.
  const std::string rgb = "/Group << /S /Transparency /CS /DeviceRGB >>";
  // The first group paints nothing, so its mask comes from BC alone; the second fills exactly the
  // form's BBox with the same colour.
  EXPECT_EQ(png(maskPage("/M gs" + std::string(kShapes), "<< /S /Luminosity /G 5 0 R /BC [0.2 0.5 0.9] >>", "", rgb)),
            png(maskPage("/M gs" + std::string(kShapes), lum, "0.2 0.5 0.9 rg 0 0 100 100 re f", rgb)));
  // An RGB group whose rows run from black into a colour of one channel:
  // that stripe's luminosity shows the shapes through it.
  for (const char* colour : {"1 0 0", "0 1 0", "0 0 1"}) {
    // The black left half hides everything there, so whatever shows must come through the stripe
    // on the right. One channel at a time, a conversion that dropped a channel would leave that
    // page blank.
    const std::string group = "0 0 0 rg 0 0 50 100 re f " + std::string(colour) + " rg 50 0 50 100 re f";
    EXPECT_NE(png(maskPage("/M gs" + std::string(kShapes), lum, group,
                           "/Group << /S /Transparency /CS /DeviceRGB >>")),
              blank)
        << colour;
  }
}

TEST(SoftMask, MalformedMasksAreErrors) {
  ScratchDir dir;
  const std::string shapes = "/M gs" + std::string(kShapes);
  // An empty groupDict replaces maskPage's default argument, so the form then has no Group entry
  // at all. Too few BC components are an error, whereas the surplus ones in the test above are
  // accepted.
  const struct {
    const char* what;
    std::string smask;
    std::string groupDict;
    const char* error;
  } cases[] = {
      {"another name", "/Foo", "", "lumora_runtime 2"},
      {"no G", "<< /S /Alpha >>", "", "lumora_runtime 2"},
      {"an unknown S", "<< /S /Foo /G 5 0 R >>", "", "lumora_runtime 5"},
      {"S not a name", "<< /S 1 /G 5 0 R >>", "", "lumora_runtime 2"},
      {"a luminosity group without Group", "<< /S /Luminosity /G 5 0 R >>", "", "lumora_runtime 2"},
      {"a Group without CS", "<< /S /Luminosity /G 5 0 R >>", "/Group << /S /Transparency >>", "lumora_runtime 2"},
      {"a short BC", "<< /S /Luminosity /G 5 0 R /BC [0.5] >>", "/Group << /S /Transparency /CS /DeviceRGB >>",
       "lumora_runtime 2"},
      {"K not a boolean", "<< /S /Alpha /G 5 0 R >>", "/Group << /S /Transparency /K 1 >>", "lumora_runtime 2"},
      {"a TR name other than Identity", "<< /S /Alpha /G 5 0 R /TR /Foo >>", "", "lumora_runtime 2"},
  };
  for (const auto& c : cases) {
    Outcome r = render(dir, maskPage(shapes, c.smask, "0 g 0 0 10 10 re f", c.groupDict));
    EXPECT_NE(r.status, 0) << c.what;
    // The message is checked as well as the status, since a non-zero status alone would also
    // accept a failure for some other reason.
    EXPECT_NE(r.out.find(c.error), std::string::npos) << c.what << ": " << r.out;
  }
}

}  // namespace
