// Simple fonts and the factory: Subtypes, standard-14 substitutes and their
// metrics, FontDescriptor ascent/descent limits, Widths, Encoding and
// Differences, embedded programs sniffed by their first bytes, and Type 3
// fonts' names and widths.
#include <gtest/gtest.h>

#include <cstring>

#include "docview/engine/fonts/pdf_font_fixture.h"
#include "engine/fonts/simple_font.h"
#include "engine/fonts/type3_font.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace {

using fonttest::FontDoc;
using fonttest::createError;
using fonttest::streamObject;

// Places in the standard string list, which are also glyph numbers in the Latin substitute
// programs. For these four the place is the ASCII code less 31: 'A' is 65 - 31 = 34 and 'a' is 97
// - 31 = 66.
const int kA = 34, kSpace = 1, kLowerA = 66, kLowerB = 67, kLowerC = 68;  // standard strings

// The cast is unchecked, so f has to be a font whose encoding object is a SimpleEncoding, as the
// simple and Type 3 fonts here are.
fonts::SimpleEncoding* simpleEncoding(const fonts::FontRef& f) {
  return static_cast<fonts::SimpleEncoding*>(f->encodingObject());
}

// A Subtype that is a name but not an accepted one, including a wrong letter case, is unsupported.
// One that is absent or is a string instead of a name is bad data.
TEST(FontFactory, SubtypesAndErrors) {
  EXPECT_EQ(createError("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X >>"), kErrUnsupported);
  EXPECT_EQ(createError("<< /Type /Font /BaseFont /Helvetica >>"), kErrBadData);
  EXPECT_EQ(createError("<< /Type /Font /Subtype (Type1) /BaseFont /Helvetica >>"), kErrBadData);
  EXPECT_EQ(createError("<< /Type /Font /Subtype /type1 /BaseFont /Helvetica >>"), kErrUnsupported);
  EXPECT_EQ(createError("<< /Type /Font /Subtype /Type1 >>"), kErrBadData);  // BaseFont required
  FontDoc d("<< /Type /Font /Subtype /MMType1 /BaseFont /Helvetica >>");
  fonts::FontRef f = d.create();
  EXPECT_EQ(f->isType3(), 0);
  EXPECT_EQ(f->usable, 1);
  // The reference returned by create is the sole holder; creating a font outside a cache leaves no
  // hidden count.
  EXPECT_EQ(f->refCount, 1);
}

// The name Arial,Bold has to lead to the Helvetica-Bold metrics, with no FontDescriptor to supply
// any.
TEST(SimpleFont, StandardFontWithoutDescriptorUsesBuiltInMetrics) {
  FontDoc d("<< /Type /Font /Subtype /Type1 /BaseFont /Arial,Bold >>");
  fonts::FontRef f = d.create();
  FixedRect box;
  f->getFontBBox(&box);
  // Box, ascent and descent are 16.16 numbers in thousandths of the em, so -170 is stored as -170
  // * 65536. Glyph widths use another scale, in which the whole em is about 65536.
  EXPECT_EQ(box.x0, -170 * 65536);
  EXPECT_EQ(box.y0, -228 * 65536);
  EXPECT_EQ(box.x1, 1003 * 65536);
  EXPECT_EQ(box.y1, 962 * 65536);
  Fixed a, de;
  f->getAscentDescent(&a, &de);
  EXPECT_EQ(a, 718 * 65536);
  EXPECT_EQ(de, -207 * 65536);
  // Helvetica-Bold widths through StandardEncoding: "A" 722, "quotedbl" 474.
  fonts::SimpleEncoding* e = simpleEncoding(f);
  EXPECT_EQ(e->glyph['A'], kA);
  EXPECT_EQ(e->width['A'], fonts::integerThousandthsToEm(722));
  EXPECT_EQ(e->width['"'], fonts::integerThousandthsToEm(474));
  EXPECT_NE(f->textSpaceBBox(), nullptr);
  ASSERT_NE(f->programRef()->get(), nullptr);

  // An unknown name with no descriptor still creates a font object, but an unusable one. The error
  // is raised only when its metrics are asked for, so callers have to look at usable first.
  FontDoc foo("<< /Type /Font /Subtype /Type1 /BaseFont /Foo >>");
  fonts::FontRef g = foo.create();
  EXPECT_EQ(g->usable, 0);
  EXPECT_EQ(storetest::errorCode([&] { g->getFontBBox(&box); }), kErrBadData);
  EXPECT_EQ(storetest::errorCode([&] { g->getAscentDescent(&a, &de); }), kErrBadData);
}

// The quote mark tells the faces apart well: 355, 474, 408, 555 and 420 across the rows. A swapped
// or shifted table would show there even where letters share a width.
TEST(SimpleFont, StandardWidthTablesTellingRows) {
  struct Row {
    const char* font;
    int code;
    int width;
  };
  const Row rows[] = {
      {"Helvetica", ' ', 278},        {"Helvetica", '"', 355},   {"Helvetica", 'A', 667},
      {"Helvetica-Oblique", 'A', 667}, {"Helvetica-Bold", '"', 474}, {"Times-Roman", ' ', 250},
      {"Times-Roman", '"', 408},      {"Times-Bold", '"', 555},   {"Times-Bold", '%', 1000},
      {"Times-Italic", '"', 420},     {"Times-Italic", 'A', 611}, {"Times-BoldItalic", '!', 389},
      {"Courier", 'A', 600},          {"Courier-BoldOblique", 'z', 600},
  };
  for (const Row& r : rows) {
    FontDoc d(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + r.font + " >>");
    fonts::FontRef f = d.create();
    EXPECT_EQ(simpleEncoding(f)->width[r.code], fonts::integerThousandthsToEm(r.width))
        << r.font << " " << r.code;
  }
  // The conversion ends one unit short of the full em, and 500 likewise gives 32767 instead of
  // 32768. Expected widths in these tests therefore go through the same function instead of being
  // computed by hand.
  EXPECT_EQ(fonts::integerThousandthsToEm(1000), 65535);
}

// Only positive values are asked for: the code must reach a real glyph, not glyph 0, and that
// glyph must have a width.
TEST(SimpleFont, SymbolAndDingbatsUseTheBuiltInPrograms) {
  for (const char* name : {"Symbol", "ZapfDingbats"}) {
    FontDoc d(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + name + " >>");
    fonts::FontRef f = d.create();
    EXPECT_EQ(f->usable, 1);
    fonts::SimpleEncoding* e = simpleEncoding(f);
    // Code 32 is the space of both programs' built-in encodings.
    EXPECT_GT(e->glyph[32], 0) << name;
    EXPECT_GT(e->width[32], 0) << name;
  }
}

// Ascent is held between 850 and 1500 and descent between -600 and -300. So 700 rises to 850, 2000
// falls to 1500, and missing entries end up at 850 and -300.
TEST(SimpleFont, DescriptorAscentAndDescentLimits) {
  struct Row {
    const char* entries;
    int ascent;
    int descent;
  };
  const Row rows[] = {
      {"/Ascent 700 /Descent -100", 850, -300},
      {"/Ascent 2000 /Descent -900", 1500, -600},
      {"", 850, -300},
      {"/Ascent 1000.5 /Descent -450", 1000, -450},
  };
  for (const Row& r : rows) {
    FontDoc d("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 3 0 R >>",
              {std::string("<< /Type /FontDescriptor /Flags 32 ") + r.entries + " >>"});
    fonts::FontRef f = d.create();
    Fixed a, de;
    f->getAscentDescent(&a, &de);
    // The shift drops the fraction, so 1000.5 compares as 1000; descents are whole in every row
    // and are compared exactly.
    EXPECT_EQ(a >> 16, r.ascent) << r.entries;
    EXPECT_EQ(de, r.descent * 65536) << r.entries;
    EXPECT_EQ(f->symbolic, 0);
  }
}

// The range 65 to 90 promises 26 widths but the array has one. That is accepted: code 65 gets 500,
// and the other codes, inside the range or outside it, get MissingWidth.
TEST(SimpleFont, WidthsRangeAndErrors) {
  const std::string desc = "<< /Type /FontDescriptor /Flags 32 /MissingWidth 250.7 >>";
  FontDoc d("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 3 0 R "
            "/FirstChar 65 /LastChar 90 /Widths [500] >>",
            {desc});
  fonts::FontRef f = d.create();
  fonts::SimpleEncoding* e = simpleEncoding(f);
  EXPECT_EQ(e->width[65], 32767);
  // MissingWidth loses its fraction before conversion, so 250.7 counts as 250.
  const Fixed missing = fonts::integerThousandthsToEm(250);
  EXPECT_EQ(e->width[66], missing);
  EXPECT_EQ(e->width[0], missing);
  EXPECT_EQ(e->width[255], missing);
  // In order: codes beyond 255, a reversed range, an empty array, a negative first code and no
  // FirstChar. Each stops the creation, unlike an array that is merely short.
  const char* bad[] = {
      "/FirstChar 300 /LastChar 301 /Widths [1 2]",
      "/FirstChar 30 /LastChar 20 /Widths [1 2]",
      "/FirstChar 30 /LastChar 40 /Widths []",
      "/FirstChar -1 /LastChar 4 /Widths [1 2]",
      "/LastChar 4 /Widths [1 2]",
  };
  for (const char* b : bad) {
    EXPECT_EQ(createError(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                      "/FontDescriptor 3 0 R ") + b + " >>",
                          {desc}),
              kErrBadData)
        << b;
  }
}

// A number in Differences sets the current code, and each name takes that code and moves on by
// one: 32 is a, 33 is b, 255 is c. The name d would land on 256, past the table, and is dropped
// without an error.
TEST(SimpleFont, EncodingDictionariesAndDifferences) {
  FontDoc d("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
            "/Encoding << /Differences [32 /a /b 255 /c /d] >> >>");
  fonts::FontRef f = d.create();
  fonts::SimpleEncoding* e = simpleEncoding(f);
  EXPECT_EQ(e->glyph[32], kLowerA);
  EXPECT_EQ(e->glyph[33], kLowerB);
  EXPECT_EQ(e->glyph[255], kLowerC);
  EXPECT_EQ(e->glyph['A'], kA);  // the program's built-in (standard) encoding elsewhere
  EXPECT_EQ(e->width[32], fonts::integerThousandthsToEm(556));  // width of "a"

  // StandardEncoding is refused as a BaseEncoding inside a dictionary, although the plain name is
  // accepted further down.
  EXPECT_EQ(createError("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                        "/Encoding << /BaseEncoding /StandardEncoding >> >>"),
            kErrBadData);
  // The entries after a code have to be names; a string with the same letter is an error, and so
  // is a number as the whole Encoding.
  EXPECT_EQ(createError("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                        "/Encoding << /Differences [32 (a)] >> >>"),
            kErrBadData);
  EXPECT_EQ(createError("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding 5 >>"),
            kErrBadData);
  // The plain name StandardEncoding falls back to the program's encoding.
  FontDoc s("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /StandardEncoding >>");
  EXPECT_EQ(simpleEncoding(s.create())->glyph[' '], kSpace);
  // WinAnsiEncoding names 0xA0 "space" and 0x80 "Euro" (index 229).
  FontDoc w("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  fonts::FontRef wf = w.create();
  EXPECT_EQ(simpleEncoding(wf)->glyph[0xA0], kSpace);
  EXPECT_EQ(simpleEncoding(wf)->glyph[0x80], 229);
  EXPECT_EQ(simpleEncoding(wf)->width[0x80], fonts::integerThousandthsToEm(556));
}

// The descriptor's Flags decide: 32 marks a non-symbolic font and 4 a symbolic one. The BaseFont
// is no standard name and no program is embedded, so what remains is a substitute or an unusable
// font.
TEST(SimpleFont, NonStandardFontsSynthesizeOrGiveUp) {
  const std::string fontDict =
      "<< /Type /Font /Subtype /TrueType /BaseFont /Unknown-Face /FontDescriptor 3 0 R "
      "/FirstChar 65 /LastChar 66 /Widths [700 800] ";
  // Non-symbolic: a Latin substitute with the font's widths.
  FontDoc d(fontDict + ">>", {"<< /Type /FontDescriptor /Flags 32 /StemV 80 /ItalicAngle -12 >>"});
  fonts::FontRef f = d.create();
  EXPECT_EQ(f->usable, 1);
  EXPECT_EQ(simpleEncoding(f)->glyph['A'], kA);
  EXPECT_EQ(simpleEncoding(f)->width['B'], fonts::integerThousandthsToEm(800));
  // Symbolic with Differences: nothing can draw it.
  FontDoc s(fontDict + "/Encoding << /Differences [65 /x] >> >>",
            {"<< /Type /FontDescriptor /Flags 4 >>"});
  EXPECT_EQ(s.create()->usable, 0);
  // Symbolic with a plain base encoding still gets the substitute.
  FontDoc p(fontDict + "/Encoding /WinAnsiEncoding >>", {"<< /Type /FontDescriptor /Flags 4 >>"});
  EXPECT_EQ(p.create()->usable, 1);
  // Wrong types are errors and not treated as absent: Flags given as a name, and an array in place
  // of the descriptor dictionary.
  EXPECT_EQ(createError(fontDict + ">>", {"<< /Type /FontDescriptor /Flags /x >>"}), kErrBadData);
  EXPECT_EQ(createError(fontDict + ">>", {"[1 2]"}), kErrBadData);
}

// The points follow the matrix without its translation: the offsets 100 and 7 appear nowhere in
// the results. The heights are 0.85 and -0.3 of 65536, or 55705.6 and -19660.8, cut toward zero.
TEST(SimpleFont, ExtentPoints) {
  FontDoc d("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
  fonts::FontRef f = d.create();
  FixedPoint top, bottom;
  f->getExtentPoints(&top, &bottom, Matrix{2 * 65536, 0, 0, 65536, 100 * 65536, 7 * 65536});
  EXPECT_EQ(top.x, 0);
  EXPECT_EQ(top.y, 55705);
  EXPECT_EQ(bottom.y, -19660);
  // The size reported for cache charging has to cover more than the object itself.
  EXPECT_GT(f->memoryUsed(), sizeof(fonts::SimpleFont));
}

// The kind is taken from the data alone, with no help from the dictionary key it came under. Empty
// or unknown data gives kFontFileNone and no error.
TEST(FontFileSniffing, KindsByFirstBytes) {
  struct Row {
    std::string bytes;
    int kind;
  };
  // The lengths are passed explicitly because a string built from a plain literal ends at its
  // first zero byte. The header is 12 bytes with the table count in bytes 4 and 5, here 2, and
  // each directory entry takes 16.
  std::string sfntCFF("OTTO\0\2\0\0\0\0\0\0", 12);
  // The "CFF " tag stands second, so looking at the first directory entry alone would not find it.
  sfntCFF += std::string("head\0\0\0\0\0\0\0\0\0\0\0\0", 16) + std::string("CFF \0\0\0\0\0\0\0\0\0\0\0\0", 16);
  std::string sfntTT("\0\1\0\0\0\1\0\0\0\0\0\0glyf", 16);
  const Row rows[] = {
      {"", fonts::kFontFileNone},
      {"true....", fonts::kFontFileTrueType},
      {sfntCFF, fonts::kFontFileCFF},
      {sfntTT, fonts::kFontFileTrueType},
      {"\x01\x00\x04\x02", fonts::kFontFileCFF},
      {"%!PS-AdobeFont-1.0: X", fonts::kFontFileType1},
      {"%!FontType1-1.0", fonts::kFontFileType1},
      {"%!FontType 1", fonts::kFontFileType1},
      {"\x80\x01\x10\x00", fonts::kFontFileType1},
      {"garbage", fonts::kFontFileNone},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(fonts::sniffFontFile(reinterpret_cast<const uint8_t*>(r.bytes.data()),
                                   static_cast<uint32_t>(r.bytes.size())),
              r.kind)
        << r.bytes;
  }
}

// The descriptor is object 3 and the streams follow from 4, matching the order of the strings
// given to FontDoc.
TEST(SimpleFont, EmbeddedType1AndRejectedPrograms) {
  std::string t1 = storetest::readFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
  if (t1.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 3 0 R "
      "/FirstChar 65 /LastChar 65 /Widths [667] >>";
  FontDoc d(font, {"<< /Type /FontDescriptor /Flags 32 /FontFile 4 0 R >>",
                   streamObject("", t1)});
  fonts::FontRef f = d.create();
  EXPECT_EQ(f->programRejected, 0);
  fonts::SimpleEncoding* e = simpleEncoding(f);
  ASSERT_NE(f->programRef()->get(), nullptr);
  // The Latin substitute has 230 glyphs, so a count above 300 shows that the embedded program is
  // the one in use.
  EXPECT_GT(f->programRef()->get()->glyphCount(), 300);
  MemoryContext arena(d.context(), 4096, 1024);
  const char* const* names = f->programRef()->get()->glyphNames(&arena);
  ASSERT_NE(names, nullptr);
  // Glyph numbers are the program's own here, so the check goes through its names instead of
  // comparing with kA.
  EXPECT_STREQ(names[e->glyph['A']], "A");
  EXPECT_EQ(e->width['A'], fonts::integerThousandthsToEm(667));
  // A broken program is rejected and the standard substitute takes over.
  FontDoc bad(font, {"<< /Type /FontDescriptor /Flags 32 /FontFile2 4 0 R /FontFile3 5 0 R >>",
                     streamObject("", "true\0\0\0\0garbage"), streamObject("", "\x80\x01junk")});
  fonts::FontRef g = bad.create();
  // The descriptor offers two programs and neither can be used, so both flags are set. The font
  // stays usable because Helvetica has a substitute.
  EXPECT_EQ(g->programRejected, 1);
  EXPECT_EQ(g->programRejectedAgain, 1);
  EXPECT_EQ(g->usable, 1);
  EXPECT_EQ(simpleEncoding(g)->glyph['A'], kA);
}

// The same file is embedded twice, the second time without a table tagged cmap, so any difference
// in the outcome comes from that one tag.
TEST(SimpleFont, TrueTypeProgramNeedsACmapTable) {
  std::string tt = storetest::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (tt.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const std::string font =
      "<< /Type /Font /Subtype /TrueType /BaseFont /Helvetica /FontDescriptor 3 0 R "
      "/Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 65 /Widths [684] >>";
  FontDoc d(font, {"<< /Type /FontDescriptor /Flags 32 /FontFile2 4 0 R >>", streamObject("", tt)});
  fonts::FontRef f = d.create();
  EXPECT_EQ(f->programRejected, 0);
  // An embedded TrueType program selects its glyphs in its own way, while the Latin substitute
  // reports kSelectByIndex.
  EXPECT_EQ(f->programRef()->get()->glyphSelectorKind(), fonts::kSelectTrueType);
  EXPECT_GT(simpleEncoding(f)->glyph['A'], 0);
  EXPECT_EQ(simpleEncoding(f)->width['A'], fonts::integerThousandthsToEm(684));
  // The same font with its 'cmap' entry renamed in the table directory.
  uint16_t tables = static_cast<uint16_t>(static_cast<uint8_t>(tt[4]) << 8 | static_cast<uint8_t>(tt[5]));
  // Directory entries begin at byte 12, take 16 bytes each and start with the tag, so entry 3 has
  // its tag at 12 + 48 = 60. Changing the first letter makes it "xmap" and leaves all offsets and
  // lengths as they were.
  for (size_t i = 0; i < tables; ++i) {
    if (tt.compare(12 + 16 * i, 4, "cmap") == 0) tt[12 + 16 * i] = 'x';
  }
  FontDoc n(font, {"<< /Type /FontDescriptor /Flags 32 /FontFile2 4 0 R >>", streamObject("", tt)});
  fonts::FontRef g = n.create();
  EXPECT_EQ(g->programRejected, 1);
  EXPECT_EQ(g->usable, 1);
  EXPECT_EQ(simpleEncoding(g)->glyph['A'], kA);  // the Helvetica substitute
}

// Type 3 glyphs are numbered from the CharProcs names, so a code resolves in two steps:
// Differences gives a name, and the name has to exist in CharProcs. Both a and b share one stream,
// yet they count as two glyphs.
TEST(Type3Font, NamesWidthsAndNotdef) {
  const std::string procs = "<< /a 4 0 R /b 4 0 R >>";
  const std::string empty = streamObject("", "0 0 d0");
  FontDoc d("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.001 0 0 0.001 0 0] "
            "/CharProcs 3 0 R /Encoding << /Differences [65 /a /b /zz] >> "
            "/FirstChar 65 /LastChar 67 /Widths [500 1000 250] >>",
            {procs, empty});
  fonts::FontRef f = d.create();
  EXPECT_EQ(f->isType3(), 1);
  fonts::Type3Font* t3 = static_cast<fonts::Type3Font*>(f.get());
  EXPECT_EQ(t3->glyphCount, 2);
  fonts::SimpleEncoding* e = simpleEncoding(f);
  EXPECT_STREQ(t3->glyphName(e->glyph['A']), "a");
  EXPECT_STREQ(t3->glyphName(e->glyph['B']), "b");
  EXPECT_EQ(e->glyph['C'], 0);  // no CharProc "zz" and no ".notdef"
  EXPECT_EQ(e->width['A'], fonts::integerThousandthsToEm(500));  // FontMatrix a is 65
  // 'D' is 68, past LastChar 67, and with no descriptor to give a MissingWidth its width is 0.
  EXPECT_EQ(e->width['D'], 0);
  FontDoc n("<< /Type /Font /Subtype /Type3 /FontMatrix [0.5 0 0 0.5 0 0] "
            "/CharProcs << /a 4 0 R /.notdef 4 0 R >> /Encoding << /Differences [65 /a /zz] >> "
            "/FirstChar 65 /LastChar 66 /Widths [2 4] >>",
            {"null", empty});
  // The "null" above fills object 3, so that the glyph stream keeps the number 4 that CharProcs
  // refers to.
  fonts::FontRef g = n.create();
  fonts::Type3Font* t = static_cast<fonts::Type3Font*>(g.get());
  // Code 66 names zz, which has no CharProc; with a .notdef present the code goes there instead of
  // to glyph 0 by default.
  EXPECT_STREQ(t->glyphName(simpleEncoding(g)->glyph['B']), ".notdef");
  EXPECT_EQ(simpleEncoding(g)->width['A'], 65536);  // 2 x 0.5
  EXPECT_EQ(createError("<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] "
                        "/CharProcs << >> /FirstChar 0 /LastChar 0 /Widths [1] >>"),
            kErrBadData);  // Encoding required
  // Five numbers do not make a FontMatrix; the creation fails and no default matrix is put in its
  // place.
  EXPECT_EQ(createError("<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0] /CharProcs << >> "
                        "/Encoding /WinAnsiEncoding /FirstChar 0 /LastChar 0 /Widths [1] >>"),
            kErrBadData);
}

TEST(SimpleFont, SubstituteProgramNamesAndCodeReader) {
  FontDoc d("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>");
  fonts::FontRef f = d.create();
  fonts::FontProgram* p = f->programRef()->get();
  MemoryContext arena(d.context(), 4096, 1024);
  const char* const* names = p->glyphNames(&arena);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(p->glyphCount(), 230);
  // The first 229 glyphs follow the standard name list exactly, which is what lets the other tests
  // use list places as glyph numbers. The last one, 229, is the Euro that WinAnsiEncoding reaches
  // at 0x80.
  for (int g = 0; g < 229; ++g) EXPECT_STREQ(names[g], fonts::kStandardLatinGlyphNames[g]) << g;
  const char* const* enc = p->builtInEncoding(&arena);
  ASSERT_NE(enc, nullptr);
  EXPECT_STREQ(enc['A'], "A");
  // StandardEncoding puts the curly quoteright at the code where ASCII has the straight
  // apostrophe, which tells the two apart.
  EXPECT_STREQ(enc['\''], "quoteright");
  EXPECT_EQ(p->glyphSelectorKind(), fonts::kSelectByIndex);
  // The one-byte reader: glyph, width, the space flag at 32, one byte used.
  const uint8_t text[2] = {' ', 'A'};
  const uint8_t* c = text;
  // The sevens are markers: a field the reader leaves alone still holds 7 afterwards.
  fonts::DecodedGlyph g{0, 0, 7, 7, 7, 0};
  Fixed w = f->encodingObject()->decodeNext(&c, text + 2, &g);
  EXPECT_EQ(c, text + 1);
  EXPECT_EQ(g.isSpace, 1);
  EXPECT_EQ(w, g.width);
  EXPECT_EQ(g.vx, 7);  // vertical fields untouched
  // The same g is reused with isSpace still 1, so this also shows that the flag is written for
  // every code and not just set for spaces.
  f->encodingObject()->decodeNext(&c, text + 2, &g);
  EXPECT_EQ(g.isSpace, 0);
  EXPECT_EQ(g.glyph, kA);
  EXPECT_EQ(f->encodingObject()->isVertical(), 0);
}

}  // namespace
}  // namespace lumora
