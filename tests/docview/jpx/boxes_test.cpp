// JP2 and JPX boxes: accepted files with their metadata, and the result code
// of each malformed box.
#include <gtest/gtest.h>

#include "codestream_builder.h"
#include "jpx/jp2kimage.h"
#include "jpx_test_support.h"

namespace {

using jpxtest::Box;
using jpxtest::Bytes;

// A bare grey code stream of 32 by 32, which is why the valid headers below say Ihdr(32, 32, 1).
std::vector<uint8_t> Codestream() {
  return jpxtest::ReadFile(std::string(HN_SOURCE_DIR) + "/fuzz/corpus/jpx_decode/gray53.j2k");
}

// Method 1 announces an enumerated colour space, so the four bytes after precedence and
// approximation are its number: 16 is sRGB, 17 greyscale.
Bytes Colr(uint32_t enumcs) {
  Bytes c;
  c.u8(1).u8(0).u8(0).u32(enumcs);
  return Box("colr", c.v);
}

// Wraps the header boxes in a whole JP2 file. They are written in the order given and none is
// added, so a test can leave out, misplace or damage one and the parser sees just that. The code
// stream is the last box, so whatever a test appends comes after it.
std::vector<uint8_t> File(const std::vector<Bytes>& headerBoxes, bool withCodestream = true,
                          std::vector<uint8_t> signature = jpxtest::Signature()) {
  Bytes f;
  f.raw(signature);
  Bytes ftyp;
  ftyp.str("jp2 ").u32(0).str("jp2 ");
  f.raw(Box("ftyp", ftyp.v).v);
  Bytes h;
  for (const Bytes& b : headerBoxes) h.raw(b.v);
  f.raw(Box("jp2h", h.v).v);
  if (withCodestream) f.raw(Box("jp2c", Codestream()).v);
  return f.v;
}

// Opens the bytes on construction and keeps the result in code, so a test can look at failures as
// well as successes. The image reads through stream, which must therefore outlive it: the
// destructor body runs before the members go, so the order holds. It runs after a failed open too.
struct Opened {
  JP2KImage* image = nullptr;
  JP2KDecOpt* opt = nullptr;
  jpxtest::MemStream stream;
  int32_t code = 0;
  explicit Opened(const std::vector<uint8_t>& bytes, bool seekable = true) {
    jpxtest::InstallHeap();
    stream.bytes = bytes;
    stream.seekable = seekable;
    image = JP2KImageCreate();
    opt = JP2KDecOptCreate();
    JP2KDecOptInitToDefaults(opt);
    code = JP2KImageInitDecoderEx(image, &stream, jpxtest::MemProcs(), opt, nullptr);
  }
  ~Opened() {
    JP2KImageDestroy(image);
    JP2KDecOptDestroy(opt);
  }
};

}  // namespace

TEST(JpxBoxes, GreyFileOpensAndDecodesLikeItsCodestream) {
  for (bool seekable : {true, false}) {
    std::vector<uint8_t> f = File({jpxtest::Ihdr(32, 32, 1), Colr(17)});
    Opened o(f, seekable);
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(JP2KImageGetNumColorChannels(o.image), 1);
    EXPECT_EQ(JP2KImageGetComponentType(o.image, 0), 0);
    // This is the value without a cdef box; the next test has one and gets 0.
    EXPECT_EQ(JP2KImageGetTransparencyType(o.image), 4);
    EXPECT_EQ(JP2KImagePalettePresent(o.image), 0);
    JP2KColorSpecList* list = JP2KImageGetColorSpecList(o.image);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(list->first->EnumCS, 17);
    EXPECT_EQ(ColorSpecIsJP2Compatibile(list->first), 1);
    jpxtest::Decoded a = jpxtest::DecodeAll(f, 0, 8, seekable);
    jpxtest::Decoded b = jpxtest::DecodeAll(Codestream());
    ASSERT_EQ(a.code, 0);
    // The boxes describe the image but must not alter the samples.
    EXPECT_EQ(a.samples, b.samples);
  }
}

TEST(JpxBoxes, ChannelDefinitionsPaletteAndResolution) {
  Bytes cdef;  // channel 0 is opacity for the whole image: colour channels none
  // One entry: channel 0, type 1 for opacity, association 0 for the whole image.
  cdef.u16(1).u16(0).u16(1).u16(0);
  Bytes pclr;
  // Depths are stored less one, so 7 means 8 bits and 8 means 9.
  pclr.u16(2).u8(3).u8(7).u8(7).u8(8);  // 2 entries, 3 columns (8, 8, 9 bits)
  // Values go entry by entry, not column by column: (1, 2, 3) and then (4, 5, 0x1FF). The 9-bit
  // column takes two bytes each time.
  pclr.u8(1).u8(2).u16(3).u8(4).u8(5).u16(0x1FF);
  Bytes cmap;
  // Three channels, each made from component 0 through the palette (type 1), using columns 0, 1
  // and 2.
  cmap.u16(0).u8(1).u8(0).u16(0).u8(1).u8(1).u16(0).u8(1).u8(2);
  Bytes resc;
  // Vertical values come first: 300 / 1 and 72 / 1, then the exponents as signed bytes, so 0xFE is
  // -2.
  resc.u16(300).u16(1).u16(72).u16(1).u8(0xFE).u8(0);
  Bytes res = Box("res ", Box("resc", resc.v).v);
  Opened o(File({jpxtest::Ihdr(32, 32, 1), Colr(16), pclr.v.empty() ? Bytes() : Box("pclr", pclr.v),
                 Box("cmap", cmap.v), Box("cdef", cdef.v), res}));
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(JP2KImagePalettePresent(o.image), 1);
  JP2KPalette* p = JP2KImageGetPalette(o.image);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->NE, 2);
  EXPECT_EQ(p->NPC, 3);
  // Entry 1 of this column starts at byte 2, high byte first, so 0x1FF is kept as 0x01, 0xFF.
  EXPECT_EQ(p->columns[2][2], 0x01);  // 9-bit column: two bytes per entry
  EXPECT_EQ(p->mapCount, 3);
  EXPECT_EQ(JP2KImageTransparencyChannelPresent(o.image), 1);
  EXPECT_EQ(JP2KImageGetTransparencyType(o.image), 0);
  EXPECT_EQ(JP2KImageGetGlobalTransparencyChannelNum(o.image), 0);
  EXPECT_EQ(JP2KImageGetNumColorChannels(o.image), 0);
  EXPECT_EQ(JP2KImageResolutionInfoPresent(o.image), 1);
  EXPECT_FLOAT_EQ(o.image->File()->resY, 3.0f);  // 300 x 10^-2 per metre
}

struct BoxCase {
  const char* name;
  std::vector<uint8_t> file;
  int32_t code;
};

class BoxResults : public ::testing::TestWithParam<BoxCase> {};

// The temporary lives to the end of the statement, so the file is opened, checked and destroyed in
// this one line.
TEST_P(BoxResults, GivesCode) { EXPECT_EQ(Opened(GetParam().file).code, GetParam().code); }

// A length of 5 is less than the 8 bytes of the box header itself, so no box can have it.
std::vector<uint8_t> WithLBox5() {
  std::vector<uint8_t> f = jpxtest::Signature();
  Bytes b;
  b.u32(5).str("xml ");
  f.insert(f.end(), b.v.begin(), b.v.end());
  return f;
}

// The right signature content with one byte too many, and a length of 13 that agrees with it.
std::vector<uint8_t> LongSignature() {
  Bytes b;
  b.u32(13).str("jP  ").u32(0x0D0A870A).u8(0);
  return b.v;
}

// Each name becomes part of a test name, so it must be unique and free of spaces. Most files
// differ from a valid one in one respect. header_without_ihdr does hold an ihdr, but behind colr,
// and it must come first. compression_6 replaces the required 7. cdef_short describes one channel
// of three. palette_1025 is one entry over the limit of 1024. ihdr_23 counts the whole box: 8
// bytes of header and 15 of content, where 14 are right.
INSTANTIATE_TEST_SUITE_P(
    Table, BoxResults,
    ::testing::Values(
        BoxCase{"no_codestream", File({jpxtest::Ihdr(32, 32, 1)}, false), 21},
        BoxCase{"lbox_5", WithLBox5(), 25},
        BoxCase{"header_without_ihdr", File({Colr(17), jpxtest::Ihdr(32, 32, 1)}), 33},
        BoxCase{"compression_6", File({jpxtest::Ihdr(32, 32, 1, 7, 6)}), 21},
        BoxCase{"cdef_short", File({jpxtest::Ihdr(32, 32, 3), Box("cdef", Bytes().u16(1).u16(0).u16(0).u16(1).v)}), 21},
        BoxCase{"palette_1025", File({jpxtest::Ihdr(32, 32, 1), Box("pclr", Bytes().u16(1025).u8(1).u8(7).v)}), 21},
        BoxCase{"cmap_before_pclr", File({jpxtest::Ihdr(32, 32, 1), Box("cmap", Bytes().u16(0).u8(1).u8(0).v)}), 21},
        BoxCase{"signature_13", LongSignature(), 17},
        BoxCase{"ihdr_23", File({Box("ihdr", std::vector<uint8_t>(15, 1))}), 21}),
    [](const ::testing::TestParamInfo<BoxCase>& i) { return std::string(i.param.name); });

// The same bytes give 17 in the table above, where the stream can seek, so the code depends on the
// stream as well as the file.
TEST(JpxBoxes, SignatureLength13WithoutSeekingIsMalformed) {
  EXPECT_EQ(Opened(LongSignature(), false).code, 21);
}

TEST(JpxBoxes, CieDefaults) {
  JP2KCIEParams p{};
  ASSERT_EQ(InitDefaultCIEParams(1, &p, 8, 8), 0);
  EXPECT_EQ(p.values[3], 128);
  EXPECT_EQ(p.values[5], 96);
  EXPECT_EQ(CIEParamsAreDefaults(&p, 8, 8), 1);
  // One changed value is enough for the set to stop counting as the defaults.
  p.values[0] = 99;
  EXPECT_EQ(CIEParamsAreDefaults(&p, 8, 8), 0);
  EXPECT_EQ(InitDefaultCIEParams(3, &p, 8, 8), 15);
}

namespace {

Bytes Label(const std::string& text) { return Box("lbl ", Bytes().str(text).v); }
Bytes Xml(const std::string& text) { return Box("xml ", Bytes().str(text).v); }
// Takes finished boxes and returns one, so associations can be nested to any depth.
Bytes Asoc(const std::vector<Bytes>& inner) {
  Bytes b;
  for (const Bytes& i : inner) b.raw(i.v);
  return Box("asoc", b.v);
}

std::vector<uint8_t> Append(std::vector<uint8_t> f, const std::vector<Bytes>& boxes) {
  for (const Bytes& b : boxes) f.insert(f.end(), b.v.begin(), b.v.end());
  return f;
}

// Boxes come back as pointer and length; the text is not assumed to end in a zero.
std::string Text(const uint8_t* p, int32_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

}  // namespace

TEST(JpxBoxes, BoxesAfterTheCodestream) {
  Bytes uuid;
  // The first 16 bytes are the identifier. The stored box keeps it in front of the payload, so the
  // text read back below has both.
  uuid.str("0123456789abcdef").str("payload");
  std::vector<uint8_t> f = Append(
      File({jpxtest::Ihdr(32, 32, 1), Colr(17)}),
      {Xml("<a/>"), Box("uuid", uuid.v),
       Asoc({Label("gml.data"), Asoc({Label("gml.root-instance"), Xml("<root/>")}),
             Asoc({Label("feature"), Xml("<f/>")}), Asoc({Label("no xml")})}),
       Box("free", Bytes().u32(7).v)});
  jpxtest::Decoded plain = jpxtest::DecodeAll(Codestream());
  // Read in order, the reader stops at the code stream.
  for (bool seekable : {true, false}) {
    Opened o(f, seekable);
    ASSERT_EQ(o.code, 0) << seekable;
    EXPECT_EQ(JP2KImageXMLPresent(o.image), seekable ? 1 : 0);
    EXPECT_EQ(JP2KImageUUIDPresent(o.image), seekable ? 1 : 0);
    EXPECT_EQ(JP2KImageIsGMLDataPresent(o.image), seekable ? 1 : 0);
    EXPECT_EQ(jpxtest::DecodeAll(f, 0, 8, seekable).samples, plain.samples) << seekable;
    if (!seekable) continue;
    // XML inside an association does not count here: the file holds three XML boxes, and only the
    // one at top level is listed.
    ASSERT_EQ(JP2KImageGetNumXMLBoxes(o.image), 1);
    const JP2KBlob* x = static_cast<const JP2KBlob*>(JP2KImageGetXMLBoxes(o.image));
    EXPECT_EQ(Text(x[0].bytes, x[0].length), "<a/>");
    const JP2KBlob* u = static_cast<const JP2KBlob*>(JP2KImageGetUUIDBoxes(o.image));
    EXPECT_EQ(Text(u[0].bytes, u[0].length), "0123456789abcdefpayload");
    const JP2KGMLData* g = static_cast<const JP2KGMLData*>(JP2KImageGetGMLData(o.image));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Text(g->label, g->labelLength), "gml.data");
    ASSERT_NE(g->first, nullptr);
    EXPECT_EQ(Text(g->first->label, g->first->labelLength), "gml.root-instance");
    EXPECT_EQ(Text(g->first->xml, g->first->xmlLength), "<root/>");
    ASSERT_NE(g->first->next, nullptr);
    EXPECT_EQ(Text(g->first->next->xml, g->first->next->xmlLength), "<f/>");
    EXPECT_EQ(g->first->next->next, nullptr);  // an association without XML is dropped
  }
}

TEST(JpxBoxes, MarkupThatIsNotGeographicAndDamagedTrailingBoxes) {
  // The nested label is not the root instance: nothing is stored, the boxes
  // after it are still read.
  std::vector<uint8_t> f = Append(File({jpxtest::Ihdr(32, 32, 1), Colr(17)}),
                                  {Asoc({Label("gml.data"), Asoc({Label("other"), Xml("<x/>")})}),
                                   Asoc({Label("plain"), Xml("<y/>")}), Xml("<z/>")});
  Opened o(f);
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(JP2KImageIsGMLDataPresent(o.image), 0);
  // Only <z/> counts. The XML in the two associations is neither listed nor kept as geographic
  // data.
  EXPECT_EQ(JP2KImageGetNumXMLBoxes(o.image), 1);

  // A broken box after the code stream keeps what came before it and the image.
  Bytes broken;
  broken.u32(5).str("xml ");
  std::vector<uint8_t> g = Append(File({jpxtest::Ihdr(32, 32, 1), Colr(17)}), {Xml("<a/>"), broken});
  Opened p(g);
  // The same length of 5 gives code 25 when it comes before the code stream. After it, the image
  // can already be decoded, so the open succeeds.
  ASSERT_EQ(p.code, 0);
  EXPECT_EQ(JP2KImageGetNumXMLBoxes(p.image), 1);
  EXPECT_EQ(jpxtest::DecodeAll(g).samples, jpxtest::DecodeAll(Codestream()).samples);
  // An association whose sub-boxes run past it.
  Bytes over;
  // The association is 24 bytes long: its header, the label's header and 8 bytes of text. The
  // label claims 40 from offset 8 and so would end 24 bytes past it.
  over.u32(8 + 8 + 8).str("asoc").u32(40).str("lbl ").str("gml.data");
  Opened q(Append(File({jpxtest::Ihdr(32, 32, 1), Colr(17)}), {over}));
  EXPECT_EQ(q.code, 0);
  EXPECT_EQ(JP2KImageIsGMLDataPresent(q.image), 0);
}
