// CID-keyed fonts: identity and CMap encodings, CIDToGIDMap, W, DW, W2 and
// DW2, the space CID, the system fallback font (glyphs against FreeType's
// character map) and the failures that leave a font unusable.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "docview/engine/fonts/pdf_font_fixture.h"
#include "engine/fonts/cid_font.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace {

using fonttest::FontDoc;
using fonttest::createError;
using fonttest::streamObject;

const char kFallback[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Points the fallback font setting at path for the scope.
struct FallbackPath {
  // A font reads the setting when it is created, so this object has to be alive before that call.
  // The destructor clears the variable instead of putting an earlier value back, so scopes are not
  // meant to nest.
  explicit FallbackPath(const char* path) { setenv("HN_FALLBACK_FONT", path, 1); }
  ~FallbackPath() { unsetenv("HN_FALLBACK_FONT"); }
};

// The descendant is fixed at object 3, so the first entry of each FontDoc list must be the
// descendant font. The entries after it become objects 4, 5 and 6, which the other helpers and
// tests refer to by number.
std::string type0(const std::string& encoding, const std::string& extra = "") {
  return "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding " + encoding +
         " /DescendantFonts [3 0 R] " + extra + " >>";
}

// The caller's entries are spliced in at the end of the dictionary, so W, DW or CIDToGIDMap text
// can be passed as it stands. The descriptor is always object 4, the second entry of the list.
std::string descendant(const std::string& ordering, const std::string& entries,
                       const std::string& subtype = "CIDFontType0") {
  return "<< /Type /Font /Subtype /" + subtype + " /BaseFont /X /CIDSystemInfo << /Registry (Adobe) "
         "/Ordering (" + ordering + ") /Supplement 0 >> /FontDescriptor 4 0 R " + entries + " >>";
}

// With no font file here, a font built on this descriptor has no embedded program and depends on
// its collection for something to draw.
const std::string kDescriptor =
    "<< /Type /FontDescriptor /Flags 4 /FontBBox [0 -100 1000 900] /Ascent 800 /Descent -200 >>";
// The program is object 5, so the third list entry must be the font stream when this descriptor is
// used.
const std::string kEmbeddedDescriptor =
    "<< /Type /FontDescriptor /Flags 4 /FontBBox [0 -100 1000 900] /Ascent 800 /Descent -200 "
    "/FontFile2 5 0 R >>";

// The cast is unchecked, so it suits only Type0 fonts. A font with an unknown CMap name has a null
// encoding, and the result is then null too.
fonts::CIDEncoding* cidEncoding(const fonts::FontRef& f) {
  return static_cast<fonts::CIDEncoding*>(f->encodingObject());
}

// Decodes one code and leaves the rest of the bytes alone. The record starts with values no test
// expects from a written field, so a field the decoder leaves untouched can be told from one it
// sets. Codes holding a zero byte need a string built with an explicit length.
fonts::DecodedGlyph decode(const fonts::FontRef& f, const std::string& bytes, size_t* used = nullptr) {
  fonts::DecodedGlyph g{-1, -1, -1, -1, -1, 9};
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* start = p;
  f->encodingObject()->decodeNext(&p, p + bytes.size(), &g);
  if (used != nullptr) *used = static_cast<size_t>(p - start);
  return g;
}

TEST(CIDMetrics, WidthsAndVerticalMetrics) {
  // W mixes both forms: "1 [500 600]" gives CIDs 1 and 2 their own widths, "10 12 250" gives one
  // width to 10 through 12. The last range ends at 4294967295 and has to be clamped to 65535, or
  // it would run for billions of entries.
  FontDoc d(type0("/Identity-V"),
            {descendant("Identity", "/W [1 [500 600] 10 12 250 5 3 400 0 4294967295 7] /DW 800 "
                                    "/W2 [1 [-1000 500 880 -900] 20 21 -500 100 700]"),
             kDescriptor});
  fonts::FontRef f = d.create();
  fonts::CIDEncoding* e = cidEncoding(f);
  ASSERT_NE(e, nullptr);
  const fonts::CIDMetrics& m = e->metrics;
  // The huge range wrote every CID up to 65535 once, then the earlier
  // entries were replaced by it (later entries win).
  EXPECT_EQ(m.widths.size(), 65536u);
  // The same widths without the huge range, so that single entries can be counted. W2 gains a
  // range that lies wholly above 65535.
  FontDoc w(type0("/Identity-V"),
            {descendant("Identity", "/W [1 [500 600] 10 12 250 5 3 400] /DW 800 "
                                    "/W2 [1 [-1000 500 880 -900] 20 21 -500 100 700 70000 70001 1 1 1]"),
             kDescriptor});
  fonts::FontRef g = w.create();
  const fonts::CIDMetrics& n = cidEncoding(g)->metrics;
  // The five are CIDs 1, 2, 10, 11 and 12.
  EXPECT_EQ(n.wCount, 5u);  // [5 3 400] adds none
  EXPECT_EQ(n.findWidth(1)->width, fonts::integerThousandthsToEm(500));
  EXPECT_EQ(n.findWidth(2)->width, fonts::integerThousandthsToEm(600));
  EXPECT_EQ(n.findWidth(12)->width, fonts::integerThousandthsToEm(250));
  EXPECT_EQ(n.findWidth(13), nullptr);
  EXPECT_EQ(n.findWidth(4), nullptr);
  EXPECT_EQ(n.defaultWidth, fonts::integerThousandthsToEm(800));
  // The three are CID 1 from the array form and CIDs 20 and 21 from the range form.
  EXPECT_EQ(n.w2Count, 3u);  // CIDs above 65535 dropped
  const fonts::CIDMetrics::Vertical* v = n.findVertical(1);
  ASSERT_NE(v, nullptr);
  // -1000 thousandths is exactly one em downwards, -65536 in 16.16 fixed point.
  EXPECT_EQ(v->w1y, -65536);
  EXPECT_EQ(v->vx, 32767);
  EXPECT_EQ(v->vy, 57670);  // the W2 scaling of 880
  EXPECT_EQ(n.findVertical(2), nullptr);  // the lone fourth number is ignored

  // Vertical decoding: CID 1 from W2; CID 3 (no W, no W2) from the defaults.
  fonts::DecodedGlyph a = decode(g, std::string("\x00\x01", 2));
  EXPECT_EQ(a.width, fonts::integerThousandthsToEm(500));
  EXPECT_EQ(a.w1y, -65536);
  EXPECT_EQ(a.vy, 57670);
  fonts::DecodedGlyph b = decode(g, std::string("\x00\x03", 2));
  EXPECT_EQ(b.width, n.defaultWidth);
  EXPECT_EQ(b.w1y, -65536);
  // One unit more than the 57670 that W2 gives for 880: the default and the W2 entry are scaled
  // differently, and both results are pinned.
  EXPECT_EQ(b.vy, 57671);
  // Without a W2 entry the origin sits at half the width, here half of DW 800.
  EXPECT_EQ(b.vx, n.defaultWidth / 2);
  FixedPoint top, bottom;
  g->getExtentPoints(&top, &bottom, Matrix::identity());
  // A vertical font spans half an em to each side of its origin, so the extent shows in x and not
  // in y.
  EXPECT_EQ(top.x, 32768);
  EXPECT_EQ(top.y, 0);
  EXPECT_EQ(bottom.x, -32768);

  // Each entry has a wrong type or ends early: "/W [1 2]" is a range without its width and "/W2 [1
  // 2 3]" one without its full triple. Creating the font must fail, unlike the spare number inside
  // a W2 array above, which is skipped.
  const char* bad[] = {"/W 5", "/W [(a) 3 4]", "/W [1 /x]", "/W [1 2]", "/DW 2.5", "/DW2 7",
                       "/W2 [1 (x)]", "/W2 [1 2 3]"};
  for (const char* entries : bad)
    EXPECT_EQ(createError(type0("/Identity-H"), {descendant("Identity", entries), kDescriptor}),
              kErrBadData)
        << entries;
}

TEST(CIDEncoding, IdentityCodesAndHorizontalRecords) {
  FontDoc d(type0("/Identity-H"), {descendant("Identity", ""), kDescriptor});
  fonts::FontRef f = d.create();
  // Without an embedded program an Identity collection has nothing to draw.
  EXPECT_EQ(f->usable, 0);
  // Identity codes are two bytes, high byte first: 12 34 becomes CID 0x1234, and the third byte
  // stays for the next call.
  size_t used = 0;
  fonts::DecodedGlyph g = decode(f, std::string("\x12\x34\x56", 3), &used);
  EXPECT_EQ(g.glyph, 0x1234);
  EXPECT_EQ(used, 2u);
  EXPECT_EQ(g.isSpace, 0);
  EXPECT_EQ(g.width, 65535);  // DW 1000
  // A horizontal record keeps its vertical fields as they were.
  EXPECT_EQ(g.w1y, -1);
  EXPECT_EQ(g.vx, -1);
  // A code cut short still consumes its one byte, so a loop over a string with an odd length comes
  // to an end.
  g = decode(f, std::string("\x12", 1), &used);
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(g.glyph, 0);  // CID 0, no space CID for this collection
  FixedPoint top, bottom;
  f->getExtentPoints(&top, &bottom, Matrix::identity());
  // These extents do not come from the descriptor, whose 800 and -200 would scale to 52428 and
  // -13107.
  EXPECT_EQ(top.y, 55705);
  EXPECT_EQ(bottom.y, -19660);
  Fixed a, de;
  f->getAscentDescent(&a, &de);  // read unclamped from the descendant
  // The descriptor's numbers arrive as 16.16 values in thousandths of an em, not divided by 1000.
  EXPECT_EQ(a, 800 * 65536);
  EXPECT_EQ(de, -200 * 65536);
}

TEST(CIDEncoding, EmbeddedCMapsSpacesAndUnknownNames) {
  // One-byte codes up to 7F and two-byte codes from 8000 share this CMap, so the first byte
  // decides the length. Code 20 maps to CID 1 and code 8020 to CID 500.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <00> <7F> endcodespacerange\n"
      "2 begincodespacerange <8000> <FFFF> endcodespacerange\n"
      "1 begincidrange <20> <7E> 1 endcidrange\n"
      "1 begincidrange <8020> <8030> 500 endcidrange\n"
      "1 begincidchar <8031> 7 endcidchar\n"
      "endcmap end end\n";
  FontDoc d(type0("5 0 R"), {descendant("Japan1", ""), kDescriptor, streamObject("", cmap)});
  FallbackPath path("/nonexistent/fallback.ttf");
  // Japan1 without a program needs the fallback font, which is missing.
  try {
    d.create();
    FAIL() << "no error";
  } catch (const error& e) {
    // The failure comes from the data layer with its own domain and code, not as kErrBadData, so
    // both are checked.
    EXPECT_STREQ(e.domain, kDataIODomain);
    EXPECT_EQ(e.code, 0);
  }
  FontDoc o(type0("5 0 R"), {descendant("Other", ""), kDescriptor, streamObject("", cmap)});
  // The missing fallback path is still set, yet creation succeeds: a collection that is not known
  // does not ask for the fallback font. The encoding works even though the font cannot draw.
  fonts::FontRef f = o.create();
  EXPECT_EQ(f->usable, 0);  // an unknown collection without program
  size_t used = 0;
  fonts::DecodedGlyph g = decode(f, " ", &used);
  EXPECT_EQ(g.glyph, 1);
  EXPECT_EQ(g.isSpace, 1);
  EXPECT_EQ(used, 1u);
  g = decode(f, "\x80\x20", &used);
  EXPECT_EQ(g.glyph, 500);
  EXPECT_EQ(used, 2u);
  // Only the one-byte code 32 counts as a space. This two-byte code also ends in 20 and must not.
  EXPECT_EQ(g.isSpace, 0);
  // An unmapped code gives CID 0.
  EXPECT_EQ(decode(f, "\x90\x20").glyph, 0);

  FontDoc u(type0("/NoSuchCMap-H"), {descendant("Japan1", ""), kDescriptor});
  // A name that matches no CMap leaves a font without an encoding instead of raising an error. An
  // encoding of the wrong type, or none at all, is an error, as the next checks show.
  fonts::FontRef n = u.create();
  EXPECT_EQ(n->usable, 0);
  EXPECT_EQ(n->encodingObject(), nullptr);
  EXPECT_EQ(createError(type0("(Identity-H)"), {descendant("Japan1", ""), kDescriptor}), kErrBadData);
  EXPECT_EQ(createError("<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [3 0 R] >>",
                        {descendant("Japan1", ""), kDescriptor}),
            kErrBadData);
  EXPECT_EQ(createError(type0("/Identity-H"), {"<< /Subtype /CIDFontType0 /FontDescriptor 4 0 R >>",
                                               kDescriptor}),
            kErrBadData);  // no CIDSystemInfo
}

TEST(CIDFont, CIDToGIDMapOfAnEmbeddedProgram) {
  std::string tt = storetest::readFile(kDejaVu);
  if (tt.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  // Big-endian pairs indexed by CID: CIDs 0 to 3 give glyphs 5 to 8, and CID 4 gives 0x0102.
  const std::string map("\x00\x05\x00\x06\x00\x07\x00\x08\x01\x02", 10);
  FontDoc d(type0("/Identity-H"),
            {descendant("Japan1", "/CIDToGIDMap 6 0 R", "CIDFontType2"), kEmbeddedDescriptor,
             streamObject("", tt), streamObject("", map)});
  fonts::FontRef f = d.create();
  EXPECT_EQ(f->usable, 1);
  EXPECT_EQ(f->programRejected, 0);
  // The size counts bytes, two for each of the five CIDs.
  EXPECT_EQ(cidEncoding(f)->cidToGid.size(), 10u);
  EXPECT_EQ(decode(f, std::string("\x00\x04", 2)).glyph, 0x0102);
  // CID 5 would need bytes 10 and 11, past the end of the map, so it falls to glyph 0.
  EXPECT_EQ(decode(f, std::string("\x00\x05", 2)).glyph, 0);
  // CID 0 is the Japan1 space CID 633, beyond the map.
  EXPECT_EQ(cidEncoding(f)->spaceCID, 633);
  EXPECT_EQ(decode(f, std::string("\x00", 1)).glyph, 0);
  // Identity CIDToGIDMap: the CID is the glyph.
  FontDoc i(type0("/Identity-H"),
            {descendant("Japan1", "/CIDToGIDMap /Identity", "CIDFontType2"), kEmbeddedDescriptor,
             streamObject("", tt)});
  EXPECT_EQ(decode(i.create(), std::string("\x00\x24", 2)).glyph, 0x24);
  EXPECT_EQ(createError(type0("/Identity-H"),
                        {descendant("Japan1", "/CIDToGIDMap 5", "CIDFontType2"), kEmbeddedDescriptor,
                         streamObject("", tt)}),
            kErrBadData);
  // A broken program is rejected; Identity without a map cannot draw.
  FontDoc b(type0("/Identity-H"), {descendant("Other", "", "CIDFontType2"), kEmbeddedDescriptor,
                                   streamObject("", "true\0\0\0\0broken")});
  fonts::FontRef r = b.create();
  EXPECT_EQ(r->programRejectedAgain, 1);
  EXPECT_EQ(r->usable, 0);
}

// CID -> UCS2 from the poppler-data source of the built-in Japan1 map.
std::map<uint32_t, uint32_t> readJapan1UCS2() {
  // Stays empty when the file cannot be opened, which the caller takes as a reason to skip.
  std::map<uint32_t, uint32_t> out;
  std::ifstream in("/usr/share/poppler/cMap/Adobe-Japan1/Adobe-Japan1-UCS2");
  std::string line;
  int mode = 0;
  while (std::getline(in, line)) {
    if (line.find("beginbfchar") != std::string::npos) mode = 1;
    else if (line.find("beginbfrange") != std::string::npos) mode = 2;
    else if (line.find("end") != std::string::npos) mode = 0;
    else if (mode != 0 && line.size() > 2 && line[0] == '<') {
      unsigned a = 0, b = 0, u = 0;
      // The length limit keeps single four-digit destinations: "<0001> <4E00>" has 13 characters.
      // A line with an eight-digit destination has at least 17 and is left out, since one number
      // could not stand for its two units.
      if (mode == 1 && std::sscanf(line.c_str(), "<%x> <%x>", &a, &u) == 2 && line.size() <= 16) {
        out[a] = u;
      } else if (mode == 2 && std::sscanf(line.c_str(), "<%x> <%x> <%x>", &a, &b, &u) == 3) {
        // The destination rises with the CID: a range from 0x100 to 0x102 with destination 0x3041
        // gives 0x3041, 0x3042 and 0x3043.
        for (unsigned c = a; c <= b; ++c) out[c] = u + (c - a);
      }
    }
  }
  return out;
}

TEST(CIDFont, FallbackGlyphsFollowTheCollectionsUnicode) {
  std::map<uint32_t, uint32_t> ucs2 = readJapan1UCS2();
  if (storetest::readFile(kFallback).empty() || ucs2.empty())
    GTEST_SKIP() << "fonts-droid-fallback or poppler-data is not installed";
  FallbackPath path(kFallback);
  // Only CID 633 gets a width of its own, so the substituted space can be recognised by 500
  // instead of the default 1000.
  FontDoc d(type0("/Identity-H"), {descendant("Japan1", "/W [633 [500]]"), kDescriptor});
  fonts::FontRef f = d.create();
  ASSERT_EQ(f->usable, 1);
  EXPECT_EQ(cidEncoding(f)->spaceCID, 633);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, kFallback, 0, &face), 0);
  int compared = 0;
  for (const auto& e : ucs2) {
    if (e.first == 0 || e.first > 9000) continue;
    // The CID is written as an Identity-H code, high byte first: 633 is 0x0279 and becomes the
    // bytes 02 79.
    std::string code{static_cast<char>(e.first >> 8), static_cast<char>(e.first & 0xFF)};
    fonts::DecodedGlyph g = decode(f, code);
    // With the fallback font the decoded glyph is a Unicode value, not a glyph index, so it still
    // has to go through the face's character map.
    ASSERT_EQ(static_cast<uint32_t>(g.glyph), e.second) << "CID " << e.first;
    EXPECT_EQ(FT_Get_Char_Index(face, static_cast<FT_ULong>(g.glyph)),
              FT_Get_Char_Index(face, e.second));
    ++compared;
  }
  // Keeps the test from passing on a nearly empty map, where the loop would compare little or
  // nothing.
  EXPECT_GT(compared, 7000);
  // The odd byte becomes CID 0, then the space CID 633 (U+3000, width 500).
  fonts::DecodedGlyph s = decode(f, "\x01");
  EXPECT_EQ(s.glyph, 0x3000);
  EXPECT_EQ(s.width, fonts::integerThousandthsToEm(500));
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

}  // namespace
}  // namespace lumora
