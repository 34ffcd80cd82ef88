// Text decoders of font dictionaries: ToUnicode first, the named encodings
// with Differences, the program's built-in encoding, symbolic TrueType
// codes, the CJK collections' UCS2 maps, and the identity decoder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "docview/engine/fonts/pdf_font_fixture.h"
#include "engine/fonts/text_decoder.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace {

using fonttest::FontDoc;
using fonttest::streamObject;

// A copy of what one nextCharacter call reports. Some decoders answer with value alone, so empty
// units mean that no character sequence was given, not that decoding failed.
struct Decoded {
  uint32_t value;
  std::u32string units;
  int space;
  size_t used;
};

// Builds a document whose object 2 is the font and whose objects from 3 on are the entries of
// more, in order, so a reference such as 4 0 R in the font text means more[1]. The decoder lives
// on the document's heap; the destructor body deletes it while doc, a member, still exists.
struct Decoder {
  FontDoc doc;
  text::TextDecoder* decoder = nullptr;
  Decoder(const std::string& font, const std::vector<std::string>& more = {}) : doc(font, more) {
    decoder = fonts::Font::loadEncodingAndToUnicode(doc.context(), nullptr, doc.object(2));
  }
  ~Decoder() {
    if (decoder != nullptr) doc.context()->heap.deleteObject(decoder);
  }
  // Decodes only the first character of bytes, starting afresh on every call. The decoder advances
  // p past the code it read, and used is that distance. Since space starts at -1, a decoder that
  // leaves it unset can be told from one that reports 0.
  Decoded next(const std::string& bytes) {
    text::CMapResult r{0, nullptr, nullptr};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* start = p;
    int space = -1;
    decoder->nextCharacter(&r, &p, p + bytes.size(), &space);
    Decoded d{r.value, {}, space, static_cast<size_t>(p - start)};
    // begin stays null when the decoder supplies no sequence, so the null test ends the loop at
    // once and units remains empty.
    for (const uint32_t* u = r.begin; u != nullptr && u < r.end; ++u) d.units.push_back(*u);
    return d;
  }
};

// The document stays outside the lambda so that it outlives the call. A decoder that loads after
// all is deleted at once instead of being left on the heap.
int decoderError(const std::string& font, const std::vector<std::string>& more = {}) {
  FontDoc d(font, more);
  return storetest::errorCode([&] {
    d.context()->heap.deleteObject(fonts::Font::loadEncodingAndToUnicode(d.context(), nullptr, d.object(2)));
  });
}

// Codes are two bytes long, and the one mapped code, 0041, yields two characters, 0066 and 0069,
// which a single value could not carry.
const std::string kToUnicode = streamObject("",
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "1 beginbfchar <0041> <00660069> endbfchar endcmap end end\n");

TEST(TextDecoder, ToUnicodeWinsEvenForType0) {
  Decoder d("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode 3 0 R >>", {kToUnicode});
  // The explicit length keeps the leading zero byte; without it the string would end there and be
  // empty.
  Decoded r = d.next(std::string("\x00\x41", 2));
  EXPECT_EQ(r.units, std::u32string(U"fi"));
  EXPECT_EQ(r.value, 0x41u);  // the code
  EXPECT_EQ(r.used, 2u);
  EXPECT_EQ(d.decoder->hasUnicode(), 1);
  Decoder s("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
            "/ToUnicode 3 0 R >>",
            {kToUnicode});
  // The CMap's two-byte code space governs a simple font too: both bytes form one code, although
  // WinAnsiEncoding would read them singly.
  EXPECT_EQ(s.next(std::string("\x00\x41", 2)).units, std::u32string(U"fi"));
}

TEST(TextDecoder, NamedEncodingsAndDifferences) {
  Decoder w("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  struct Row {
    uint8_t code;
    uint32_t value;
  };
  // The named encodings put the Unicode character in value and leave units empty. 0x81, which has
  // no character of its own, reads as a bullet, 0xA0 as a plain space and 0xAD as a hyphen.
  for (Row r : {Row{0x80, 0x20AC}, Row{0x81, 0x2022}, Row{0xA0, 0x20}, Row{0xAD, 0x2D}, Row{'A', 'A'}}) {
    Decoded d = w.next(std::string(1, static_cast<char>(r.code)));
    EXPECT_EQ(d.value, r.value) << int(r.code);
    EXPECT_TRUE(d.units.empty());
  }
  EXPECT_EQ(w.next(" ").space, 1);
  EXPECT_EQ(w.next("A").space, 0);

  Decoder m("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding >>");
  // A value of 0 means that the code has no character.
  EXPECT_EQ(m.next("\xCA").value, 0u);
  EXPECT_EQ(m.next("\x80").value, 0xC4u);  // Adieresis
  Decoder x("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacExpertEncoding >>");
  EXPECT_EQ(x.next("\x23").value, 0xF7A2u);
  EXPECT_EQ(x.next("\x4E").value, 0x2153u);
  EXPECT_EQ(x.next("\x41").value, 0u);
  EXPECT_EQ(x.next("\x31").value, 0x31u);
  EXPECT_EQ(x.next("\xB1").value, 0x2013u);

  // Numbering starts at 65, so fi takes A and notaglyph takes B. The unknown name still replaces
  // the base entry, which is why B gives 0 and not the letter.
  Decoder f("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
            "/Encoding << /Differences [65 /fi /notaglyph] >> >>");
  EXPECT_EQ(f.next("A").value, 0xFB01u);
  EXPECT_EQ(f.next("B").value, 0u);
  EXPECT_EQ(f.next("\x80").value, 0x20ACu);  // WinAnsiEncoding elsewhere
  // The name falls on code -1, outside the table: it is passed over without an error, does not
  // slip to code 0, and leaves the base encoding in force.
  Decoder n("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
            "/Encoding << /BaseEncoding /MacRomanEncoding /Differences [-1 /a] >> >>");
  EXPECT_EQ(n.next("\x80").value, 0xC4u);
  EXPECT_EQ(n.next(std::string(1, '\0')).value, 0u);
  // Without Differences the base alone decides; without base the program.
  Decoder b("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
            "/Encoding << /BaseEncoding /WinAnsiEncoding >> >>");
  EXPECT_EQ(b.next("\x80").value, 0x20ACu);
  Decoder p("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
  // WinAnsiEncoding would give 0x27 here, so the result shows which table was used.
  EXPECT_EQ(p.next("'").value, 0x2019u);  // StandardEncoding quoteright
  EXPECT_EQ(p.decoder->hasUnicode(), 1);
  Decoder u("<< /Type /Font /Subtype /Type1 /BaseFont /NotStandard >>");
  EXPECT_EQ(u.decoder->hasUnicode(), 0);  // no program: the identity decoder
  EXPECT_EQ(u.next("\xE9").value, 0xE9u);
}

TEST(TextDecoder, SymbolicTrueTypeCodesAndIdentity) {
  std::string tt = storetest::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (tt.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const std::string font = "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FontDescriptor 3 0 R "
                           "/FirstChar 32 /LastChar 32 /Widths [300] >>";
  // Flags 4 marks the font symbolic and 32 nonsymbolic. Both decoders return the code 0xF0 itself,
  // so only hasUnicode tells the two cases apart.
  Decoder s(font, {"<< /Type /FontDescriptor /Flags 4 /FontFile2 4 0 R >>", streamObject("", tt)});
  EXPECT_EQ(s.decoder->hasUnicode(), 1);
  EXPECT_EQ(s.next("\xF0").value, 0xF0u);
  Decoder n(font, {"<< /Type /FontDescriptor /Flags 32 /FontFile2 4 0 R >>", streamObject("", tt)});
  EXPECT_EQ(n.decoder->hasUnicode(), 0);
  EXPECT_EQ(n.next("\xF0").value, 0xF0u);
}

TEST(TextDecoder, CJKCollectionsThroughTheirUCS2Maps) {
  const std::string japan1 = "<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
                             "/Supplement 4 >> >>";
  Decoder u("<< /Type /Font /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [3 0 R] >>", {japan1});
  EXPECT_EQ(u.decoder->hasUnicode(), 1);
  Decoded d = u.next("\x65\xE5");  // U+65E5 through its CID and back
  EXPECT_EQ(d.units, std::u32string(U"\u65E5"));
  EXPECT_EQ(d.used, 2u);
  EXPECT_NE(d.value, 0x65E5u);  // the value is the CID
  Decoder i("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [3 0 R] >>", {japan1});
  // Identity-H takes the two bytes as the CID: 0x02 * 256 + 0x79 = 633.
  EXPECT_EQ(i.next("\x02\x79").units, std::u32string(U"\u3000"));  // CID 633
  // The Identity ordering names no CJK collection, so there is no map from CIDs to Unicode.
  Decoder o("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [3 0 R] >>",
            {"<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
             "/Supplement 0 >> >>"});
  EXPECT_EQ(o.decoder->hasUnicode(), 0);
  // An unknown CMap name does not fail the load; it only costs the font its Unicode values.
  Decoder x("<< /Type /Font /Subtype /Type0 /Encoding /NoSuch-H /DescendantFonts [3 0 R] >>", {japan1});
  EXPECT_EQ(x.decoder->hasUnicode(), 0);
  const std::string cmap = streamObject("",
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 begincidchar <41> 633 endcidchar endcmap end end\n");
  // The embedded CMap is object 4, after the descendant font. Its one-byte code 0x41 becomes CID
  // 633, and the collection's map then gives U+3000, as for Identity-H above.
  Decoder e("<< /Type /Font /Subtype /Type0 /Encoding 4 0 R /DescendantFonts [3 0 R] >>", {japan1, cmap});
  Decoded g = e.next("A");
  EXPECT_EQ(g.value, 633u);
  EXPECT_EQ(g.units, std::u32string(U"\u3000"));
}

// Wrong types and absent required entries raise an error, unlike unknown names, which are
// tolerated: here a number as the encoding, a string inside Differences, and a font without
// Subtype.
TEST(TextDecoder, MalformedEntries) {
  EXPECT_EQ(decoderError("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding 5 >>"), kErrBadData);
  EXPECT_EQ(decoderError("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                         "/Encoding << /Differences [65 (x)] >> >>"),
            kErrBadData);
  EXPECT_EQ(decoderError("<< /Type /Font /BaseFont /Helvetica >>"), kErrBadData);
  EXPECT_EQ(decoderError("<< /Type /Font /Subtype /Type0 /DescendantFonts [3 0 R] >>",
                         {"<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> >>"}),
            kErrBadData);
}

TEST(GlyphNameList, PublishedValuesAndPrivateUse) {
  EXPECT_EQ(text::glyphNameUnicode("A"), 0x41u);
  EXPECT_EQ(text::glyphNameUnicode("Euro"), 0x20ACu);
  // Small capitals and old-style figures have values in the private use area, so they stay
  // distinct from the ordinary letters and digits.
  EXPECT_EQ(text::glyphNameUnicode("AEsmall"), 0xF7E6u);
  EXPECT_EQ(text::glyphNameUnicode("zerooldstyle"), 0xF730u);
  EXPECT_EQ(text::glyphNameUnicode("notaglyph"), 0u);
  EXPECT_EQ(text::glyphNameUnicode(nullptr), 0u);
  // Strict byte order, capitals before lower case, also rules out duplicate names.
  for (uint32_t i = 1; i < text::kGlyphNameUnicodeCount; ++i)
    ASSERT_LT(std::strcmp(text::kGlyphNameUnicodeList[i - 1].name, text::kGlyphNameUnicodeList[i].name), 0);
}

}  // namespace
}  // namespace lumora
