// JPXDecode against opj_compress/opj_decompress: rows of tiles decode to
// opj_decompress's samples (also through pdfdump on img2pdf files and at
// reduced scales), colour spaces follow the colour specifications, palettes
// become indexed spaces, and damaged data fails with engine errors.
#include "engine/store/dataio/jpx_filter.h"
#include "tests/docview/engine/store/io_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/content/color_space.h"
#include "filter_fixture.h"

using namespace lumora;
using namespace lumora::dataio;
using namespace filtertest;
using storetest::Engine;
using storetest::errorCode;

namespace {

// The family of a device space, kIndexedFamily for an Indexed one.
constexpr int32_t kIndexedFamily = -1;
// Indexed spaces are sorted out first, then the dynamic cast picks the device ones. Anything else
// gives -2, which matches neither a device family nor kIndexedFamily, so an unexpected type fails
// the comparison.
int32_t familyOf(const graphics::ColorSpace* s) {
  if (s->isIndexed()) return kIndexedFamily;
  const auto* d = dynamic_cast<const graphics::DeviceColorSpace*>(s);
  return d != nullptr ? d->family() : -2;
}

using storetest::readFile;
using storetest::writeFile;

std::string run(const std::string& command) { return storetest::commandOutput(command); }

std::string tempPath(const std::string& name) {
  return "/tmp/jpx_filter_test_" + std::to_string(getpid()) + "_" + name;
}

// A test picture as PNM: P5 grey or P6 colour, 16-bit samples above 255.
std::string picture(int w, int h, bool colour, int maxval = 255) {
  std::string s = std::string(colour ? "P6\n" : "P5\n") + std::to_string(w) + " " +
                  std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
  // Wraps the value into 0..maxval and writes one byte, or two with the high byte first when
  // maxval is above 255, as PNM requires. With maxval 4095, 281 is written as 1, 25.
  auto put = [&](int v) {
    v %= maxval + 1;
    if (maxval > 255) s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 255);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      put(x * 7 + y * 3);
      if (colour) {
        put(x * y);
        // The added 4 * maxval keeps the value positive for the heights used here; % on a negative
        // number would give a negative sample. With maxval 255 and y = 0 it is 1275 % 256 = 251.
        put(255 + 4 * maxval - y * 5);
      }
    }
  return s;
}

// The samples of a PNM (header lines and comments skipped).
std::string pnmSamples(const std::string& pnm) {
  size_t pos = 0;
  int fields = 0;
  while (fields < 4 && pos < pnm.size()) {
    while (pos < pnm.size() && isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
    // A comment line is passed over without counting as a field. If pos has reached the end, the
    // index reads the string's terminating null, which does not match.
    if (pnm[pos] == '#') {
      while (pos < pnm.size() && pnm[pos] != '\n') ++pos;
      continue;
    }
    while (pos < pnm.size() && !isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
    ++fields;
  }
  // An output without samples gives an empty string, which the tests can check for, instead of an
  // exception from substr.
  return pos < pnm.size() ? pnm.substr(pos + 1) : std::string();
}

// opj_compress of a PNM with the options; the .jp2 (or .j2k) bytes.
std::string compress(const std::string& pnm, const std::string& options, const char* ext = "jp2",
                     const char* inExt = nullptr) {
  // opj_compress chooses its reader by file extension, so the extension follows the digit of the
  // PNM magic unless the caller gives one.
  std::string in = tempPath(std::string("in.") + (inExt ? inExt : pnm[1] == '6' ? "ppm" : "pgm"));
  std::string out = tempPath(std::string("out.") + ext);
  writeFile(in, pnm);
  run("opj_compress -i " + in + " -o " + out + " " + options + " >/dev/null 2>&1");
  std::string bytes = readFile(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return bytes;
}

// opj_decompress's samples of a file (PNM output, optional -r).
std::string reference(const std::string& jp2, bool colour, int reduce = 0) {
  std::string in = tempPath("ref.jp2"), out = tempPath(colour ? "ref.ppm" : "ref.pgm");
  writeFile(in, jp2);
  // The -r value is a number of halvings, not a denominator: reduce = 2 corresponds to a filter
  // scale of 4.
  run("opj_decompress -i " + in + " -o " + out + (reduce ? " -r " + std::to_string(reduce) : "") +
      " >/dev/null 2>&1");
  std::string samples = pnmSamples(readFile(out));
  std::remove(in.c_str());
  std::remove(out.c_str());
  return samples;
}

// The returned pointer is valid only while *ref, or a copy of it, holds the filter. Creating the
// filter already reads the header, so damaged input can throw here before any block is requested.
JPXFilter* makeFilter(Engine& e, const std::string& bytes, BlockSourceRef* ref, uint32_t chunk = 1000) {
  JPXFilter* f = e.heap()->create<JPXFilter>(chopped(e, bytes, chunk));
  *ref = BlockSourceRef(f, e.heap());
  return f;
}

std::string decodeAll(Engine& e, const std::string& bytes, int scale = 1, bool colour = true) {
  BlockSourceRef ref;
  JPXFilter* f = makeFilter(e, bytes, &ref);
  // Selection and scale are set before draining so that they apply from the first row of tiles.
  // With colour false the opacity channel is decoded instead.
  f->info()->setChannelSelection(colour);
  if (scale != 1) {
    int32_t w = 0, h = 0;
    f->info()->setScale(scale, &w, &h);
  }
  return drain(ref);
}

// Peak signal to noise ratio in decibels for 8-bit samples. Different sizes or empty input give 0,
// so they fail any useful threshold; equal strings give 99, as the formula would divide by zero.
// If every sample is off by 1 the result is about 48.1, and off by 2 about 42.1, so the limit of
// 45 used below lies between the two.
double psnr(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// Box writer for hand-made JP2 files around an opj code stream.
struct Box {
  std::string b;
  // Keeps the low 8 bits, and the wider writers rely on that: they pass shifted values on without
  // masking them.
  Box& u8(uint32_t v) {
    b += static_cast<char>(v & 255);
    return *this;
  }
  // High byte first, as JP2 boxes need: 0x0102 is written as 01 02.
  Box& u16(uint32_t v) { return u8(v >> 8).u8(v); }
  Box& u32(uint32_t v) { return u16(v >> 16).u16(v); }
  Box& str(const std::string& s) {
    b += s;
    return *this;
  }
};

std::string box(const char* type, const std::string& body) {
  // The length field counts itself and the four-character type, so a body of 7 bytes, as in
  // colrEnum, gives 15.
  return Box().u32(static_cast<uint32_t>(8 + body.size())).str(type).str(body).b;
}

// The bytes are the method (1 for an enumerated space), the precedence, the approximation and then
// the code. Precedence and approximation decide between several colr boxes in one header.
std::string colrEnum(uint32_t code, uint32_t prec = 0, uint32_t approx = 0) {
  return box("colr", Box().u8(1).u8(prec).u8(approx).u32(code).b);
}

std::string colrIcc(uint32_t prec) {
  // Method 2 announces an ICC profile. The 128 zero bytes only fill the place of one; the tests
  // need the filter to see the method, not to read a profile.
  return box("colr", Box().u8(2).u8(prec).u8(0).str(std::string(128, '\0')).b);
}

// A JP2 file: header boxes (after ihdr) and a code stream of nc components.
std::string jp2(const std::string& codestream, uint32_t w, uint32_t h, uint32_t nc,
                const std::string& headerBoxes) {
  std::string sig = Box().u32(12).str("jP  ").u32(0x0D0A870A).b;
  std::string ftyp = box("ftyp", Box().str("jp2 ").u32(0).str("jp2 ").b);
  // Height comes before width. The first 7 is the depth minus one and stays the same whatever the
  // code stream holds, so the 16-bit test below goes through a header that says 8 bits.
  std::string ihdr = box("ihdr", Box().u32(h).u32(w).u16(nc).u8(7).u8(7).u8(0).u8(0).b);
  // The code stream box comes last, which lets a test find the start of the code stream from the
  // end of the file.
  return sig + ftyp + box("jp2h", ihdr + headerBoxes) + box("jp2c", codestream);
}

class JPX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("command -v opj_compress opj_decompress").empty())
      GTEST_SKIP() << "opj_compress/opj_decompress missing";
  }
};

TEST_F(JPX, RowsMatchOpjDecompress) {
  Engine e;
  struct {
    const char* options;
    bool colour;
    int w, h, maxval;
    // False for the -I cases: the irreversible transform works with rounded real numbers, so two
    // decoders may differ slightly and the samples are compared by psnr.
    bool exact;
    // One less than the -n value, since n resolutions allow n - 1 halvings.
    int levels;
  } cases[] = {
      {"-t 32,32 -n 3", true, 67, 45, 255, true, 2},
      {"-n 4 -p RPCL -c [32,32],[16,16] -b 16,16", false, 80, 61, 255, true, 3},
      {"-t 20,20 -d 3,5 -T 1,2 -n 2", true, 41, 39, 255, true, 1},
      {"-n 3", false, 33, 20, 4095, true, 2},
      {"-n 2", false, 30, 12, 15, true, 1},
      {"-I -t 32,48 -n 3", true, 70, 50, 255, false, 2},
      {"-I -M 63 -n 4", false, 64, 64, 255, false, 3},
  };
  for (auto& c : cases) {
    std::string file = compress(picture(c.w, c.h, c.colour, c.maxval), c.options);
    ASSERT_FALSE(file.empty()) << c.options;
    // Full size, then reduced scales against opj_decompress -r.
    for (int r = 0; r <= c.levels && r <= 2; ++r) {
      std::string expected = reference(file, c.colour, r);
      // The denominator for r halvings is 1 << r, so r = 2 asks for scale 4.
      std::string got = decodeAll(e, file, 1 << r);
      // Stops here if the reference decoder produced nothing; otherwise two empty results would
      // count as a match.
      ASSERT_FALSE(expected.empty()) << c.options << " r" << r;
      EXPECT_EQ(got.size(), expected.size()) << c.options << " r" << r;
      if (c.exact)
        EXPECT_TRUE(got == expected) << c.options << " r" << r;
      else
        EXPECT_GE(psnr(got, expected), 45) << c.options << " r" << r;
    }
  }
}

TEST_F(JPX, ThroughPdfdumpOnImg2pdfFiles) {
  if (run("command -v img2pdf").empty()) GTEST_SKIP() << "img2pdf missing";
  for (bool colour : {true, false}) {
    std::string file = compress(picture(67, 45, colour), "-t 32,32 -n 3");
    std::string jp2Path = tempPath("p.jp2"), pdf = tempPath("p.pdf");
    writeFile(jp2Path, file);
    run("img2pdf " + jp2Path + " -o " + pdf + " 2>/dev/null");
    // The image is the stream whose dictionary names JPXDecode.
    std::string xref = run(std::string(HN_BIN_DIR) + "/pdfdump xref " + pdf);
    int image = -1;
    // Takes the number at the start of each line of the xref listing and dumps that object. When
    // no newline is left, pos becomes npos, which is beyond the size and ends the loop.
    for (size_t pos = 0; pos < xref.size();) {
      int n = std::atoi(xref.c_str() + pos);
      std::string obj = run(std::string(HN_BIN_DIR) + "/pdfdump object " + pdf + " " + std::to_string(n));
      if (obj.find("/JPXDecode") != std::string::npos) image = n;
      pos = xref.find('\n', pos);
      if (pos != std::string::npos) ++pos;
    }
    ASSERT_GE(image, 0);
    std::string rows = run(std::string(HN_BIN_DIR) + "/pdfdump stream " + pdf + " " + std::to_string(image));
    EXPECT_TRUE(rows == reference(file, colour)) << colour;

    // The same PDF with the code stream cut short or overwritten: an engine
    // error on standard error, never a crash.
    std::string bytes = readFile(pdf);
    // Finds the image data in the PDF by its first 64 bytes. This needs img2pdf to store the JP2
    // file as it is.
    size_t at = bytes.find(file.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    std::string broken = bytes;
    // Overwrites 200 bytes from the start of the image, so the JP2 header is destroyed as well.
    // The length is unchanged, which keeps the PDF's offsets right.
    for (size_t i = at; i < at + 200; ++i) broken[i] = static_cast<char>(i * 37);
    writeFile(pdf, broken);
    // The order of the redirections matters: standard error goes to the pipe first, then standard
    // output is discarded. The other way round both would be lost. The echo adds the exit status
    // to the captured text.
    std::string err = run(std::string(HN_BIN_DIR) + "/pdfdump stream " + pdf + " " +
                          std::to_string(image) + " 2>&1 >/dev/null; echo rc=$?");
    EXPECT_NE(err.find("lumora_runtime 2"), std::string::npos) << err;
    EXPECT_NE(err.find("rc=1"), std::string::npos) << err;
    std::remove(jp2Path.c_str());
    std::remove(pdf.c_str());
  }
}

TEST_F(JPX, ScaleAndRowBlocks) {
  Engine e;
  std::string file = compress(picture(67, 45, true), "-t 32,32 -n 3");
  BlockSourceRef ref;
  JPXFilter* f = makeFilter(e, file, &ref);
  int32_t w = 0, h = 0;
  // A denominator of 3 selects reduction 2; beyond the levels it is capped.
  EXPECT_EQ(f->info()->setScale(3, &w, &h), 4);
  // Sizes round up: 67 / 4 = 16.75 gives 17 and 45 / 4 = 11.25 gives 12.
  EXPECT_EQ(w, 17);
  EXPECT_EQ(h, 12);
  // Three resolutions allow two halvings, so 4 is the largest denominator that can be returned.
  EXPECT_EQ(f->info()->setScale(64, &w, &h), 4);
  // Unlike the DCT filter, an earlier choice can be replaced, even by a larger picture.
  EXPECT_EQ(f->info()->setScale(1, &w, &h), 1);
  EXPECT_EQ(w, 67);
  // One block per row of tiles: 32, then 13 rows.
  BlockRef b = ref->getNextBlock();
  EXPECT_EQ(b->length, 67u * 3 * 32);
  // A new scale applies from the next row of tiles (at reduction 1: 7 rows).
  f->info()->setScale(2, &w, &h);
  b = ref->getNextBlock();
  EXPECT_EQ(b->length, 34u * 3 * 7);
  // The last rows have been delivered, but the end is reported only after the empty block has been
  // returned. Further calls go on returning empty blocks.
  EXPECT_FALSE(ref->isAtEnd());
  EXPECT_EQ(ref->getNextBlock()->length, 0u);
  EXPECT_TRUE(ref->isAtEnd());
  EXPECT_EQ(ref->getNextBlock()->length, 0u);

  EXPECT_EQ(f->info()->componentBitDepth(0), 8);
  EXPECT_EQ(f->info()->query2(), 1);
  EXPECT_EQ(f->info()->query6(), 8);
  EXPECT_EQ(f->info()->query9(), 0);
  EXPECT_EQ(f->info()->channelSelection(), 1);
  EXPECT_EQ(ref->memoryUsed(), 656u);
}

TEST_F(JPX, SixteenBitColourIsRefusedOnlyAsTheFilesOwnColour) {
  // A 16-bit file whose colour specification is an ICC profile: where the
  // image dictionary gives a colour space the file's own is not asked for,
  // and every sample decodes as coded (two bytes, most significant first).
  Engine e;
  std::string pnm = picture(20, 10, true, 65535);
  // The j2k extension gives a bare code stream without boxes, so the test can put its own header
  // around it.
  std::string codestream = compress(pnm, "-n 2", "j2k");
  ASSERT_FALSE(codestream.empty());
  std::string file = jp2(codestream, 20, 10, 3, colrIcc(0));
  // The coding is lossless and PNM also stores the high byte first, so the rows must equal the
  // input picture byte for byte.
  EXPECT_EQ(decodeAll(e, file), pnmSamples(pnm));
  BlockSourceRef ref;
  JPXFilter* f = makeFilter(e, file, &ref);
  graphics::ColorSpaceHandle cs;
  // The same file that decodes without complaint fails with error 5 once its own colour space is
  // requested.
  EXPECT_EQ(errorCode([&] { f->info()->colorSpace(&cs); }), 5);
}

TEST_F(JPX, OpacityChannelSelection) {
  if (run("command -v convert").empty()) GTEST_SKIP() << "ImageMagick missing";
  Engine e;
  // The string raw is a path and hides the fixture function of that name inside this test.
  std::string png = tempPath("a.png"), jp = tempPath("a.jp2"), raw = tempPath("a.raw");
  run("convert -size 40x30 gradient:red-blue -alpha set -channel A -fx i/w -depth 8 " + png);
  run("opj_compress -i " + png + " -o " + jp + " -n 3 >/dev/null 2>&1");
  run("opj_decompress -i " + jp + " -o " + raw + " >/dev/null 2>&1");
  std::string file = readFile(jp), planes = readFile(raw);
  std::remove(png.c_str());
  std::remove(jp.c_str());
  std::remove(raw.c_str());
  // Four planes of 1200 bytes, one after the other: red, green, blue, opacity.
  ASSERT_EQ(planes.size(), 40u * 30 * 4);
  const size_t n = 40 * 30;
  std::string rgb, alpha = planes.substr(3 * n);
  // Turns planes into pixels. The green sample of pixel 5 is at 1200 + 5 = 1205 and lands at 3 * 5
  // + 1 = 16 in rgb.
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) rgb += planes[c * n + i];
  EXPECT_EQ(decodeAll(e, file, 1, true), rgb);
  EXPECT_EQ(decodeAll(e, file, 1, false), alpha);
  BlockSourceRef ref;
  JPXFilter* f = makeFilter(e, file, &ref);
  // The picture without opacity in ScaleAndRowBlocks gives 0 here.
  EXPECT_EQ(f->info()->query9(), 1);
  // Read as a mask: one gray component.
  f->info()->setChannelSelection(false);
  graphics::ColorSpaceHandle cs;
  f->info()->colorSpace(&cs);
  EXPECT_EQ(cs.kind, 1);
  EXPECT_EQ(cs.componentCount, 1);
  EXPECT_EQ(familyOf(cs.object.get()), color::kFamilyGray);
}

// A three-component code stream wrapped in hand-made header boxes.
class JPXBoxes : public JPX {
 protected:
  void SetUp() override {
    JPX::SetUp();
    // GTEST_SKIP in the base SetUp returns only from that function. Without this check compress
    // would run without its tool and the assertion would turn the skip into a failure.
    if (IsSkipped()) return;
    codestream = compress(picture(24, 16, true), "-n 2", "j2k");
    ASSERT_FALSE(codestream.empty());
  }
  // Lossless, 24 x 16, three 8-bit components. The tests change the boxes around it, so
  // differences in the result come from the header.
  std::string codestream;
};

TEST_F(JPXBoxes, ColourSpecificationChoice) {
  Engine e;
  struct {
    // The box is chosen before it is known to be usable: colrIcc(1) wins over colrEnum(16, 2) and
    // then fails, although the second box alone would give RGB. In the last case the ICC box loses
    // and does no harm.
    std::string boxes;
    int kind;  // -1: quiet error 5
    int32_t family;
    // Follows the channels of the code stream, not the family, which is why CMYK is expected with
    // 3.
    int components;
    bool unhandled;
  } cases[] = {
      {colrEnum(16), 1, color::kFamilyRGB, 3, false},
      {colrEnum(12), 1, color::kFamilyCMYK, 3, false},
      // sYCC and e-sYCC decode to RGB; enumerated 20 is not usable: the
      // family follows the channels.
      {colrEnum(18), 1, color::kFamilyRGB, 3, false},
      {colrEnum(24), 1, color::kFamilyRGB, 3, false},
      {colrEnum(20), 1, color::kFamilyRGB, 3, true},
      // Smaller precedence wins (0 counts as 5); then approximation.
      {colrEnum(16, 2) + colrEnum(12, 1), 1, color::kFamilyCMYK, 3, false},
      {colrEnum(12, 0) + colrEnum(16, 4), 1, color::kFamilyRGB, 3, false},
      {colrEnum(12, 1, 3) + colrEnum(16, 1, 2), 1, color::kFamilyRGB, 3, false},
      {colrEnum(14), -1, color::kFamilyRGB, 0, false},
      {colrIcc(1) + colrEnum(16, 2), -1, color::kFamilyRGB, 0, false},
      {colrEnum(16, 1) + colrIcc(2), 1, color::kFamilyRGB, 3, false},
  };
  int i = 0;
  for (auto& c : cases) {
    BlockSourceRef ref;
    JPXFilter* f = makeFilter(e, jp2(codestream, 24, 16, 3, c.boxes), &ref);
    graphics::ColorSpaceHandle cs;
    // Starts with values that the filter is not expected to write, so the 0, 3 and 4 checked below
    // must come from the call.
    int32_t three[3] = {9, 9, 9};
    if (c.kind < 0) {
      // Caught by hand because the quiet flag has to be checked as well as the code.
      try {
        f->info()->colorSpace(&cs);
        ADD_FAILURE() << "case " << i;
      } catch (const error& err) {
        EXPECT_EQ(err.code, 5) << "case " << i;
        EXPECT_EQ(err.quiet, 1) << "case " << i;
      }
    } else {
      f->info()->colorSpace(&cs);
      EXPECT_EQ(cs.kind, c.kind) << "case " << i;
      // Fatal, since the next line uses the object.
      ASSERT_TRUE(cs.object) << "case " << i;
      EXPECT_EQ(familyOf(cs.object.get()), c.family) << "case " << i;
      EXPECT_EQ(cs.componentCount, c.components) << "case " << i;
    }
    EXPECT_EQ(f->info()->unhandledColorSpace(three), c.unhandled ? 1 : 0) << "case " << i;
    if (c.unhandled) {
      EXPECT_EQ(three[0], 0);
      EXPECT_EQ(three[1], 3);
      EXPECT_EQ(three[2], 4);
    }
    ++i;
  }
  // The device spaces are the context's own, shared by every filter.
  BlockSourceRef a, b;
  graphics::ColorSpaceHandle ca, cb;
  makeFilter(e, jp2(codestream, 24, 16, 3, colrEnum(16)), &a);
  makeFilter(e, jp2(codestream, 24, 16, 3, colrEnum(16)), &b);
  // makeFilter's return value was dropped above, so the filter is reached through the ref; the
  // cast is valid because makeFilter puts a JPXFilter there.
  static_cast<JPXFilter*>(a.get())->info()->colorSpace(&ca);
  static_cast<JPXFilter*>(b.get())->info()->colorSpace(&cb);
  EXPECT_EQ(ca.object.get(), cb.object.get());
}

TEST_F(JPXBoxes, TwoComponentsWithoutColourRoleAsMask) {
  Engine e;
  // Gray colour: components 1 and 2 have no colour role.
  BlockSourceRef ref;
  JPXFilter* f = makeFilter(e, jp2(codestream, 24, 16, 3, colrEnum(17)), &ref);
  f->info()->setChannelSelection(false);
  // Setting the selection succeeds and the error comes with the first block: with two channels
  // lacking a colour role, no single one can serve as the mask.
  EXPECT_EQ(errorCode([&] { ref->getNextBlock(); }), 2);
  // As colour, the gray channel alone.
  std::string rows = decodeAll(e, jp2(codestream, 24, 16, 3, colrEnum(17)));
  std::string all = decodeAll(e, jp2(codestream, 24, 16, 3, colrEnum(16)));
  ASSERT_EQ(rows.size(), 24u * 16);
  // Each gray row sample equals the first component of the same pixel decoded as RGB.
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], all[3 * i]) << i;
}

TEST_F(JPXBoxes, ChannelDefinitionsOrderTheColours) {
  Engine e;
  std::string plain = decodeAll(e, jp2(codestream, 24, 16, 3, colrEnum(16)));
  // Component 0 is blue, 2 red: the rows come out as red, green, blue.
  Box swapped;
  // A count of 3, then channel, type and association for each entry. Association 3 is blue and 1
  // is red, so channel 0 goes last and channel 2 first.
  swapped.u16(3).u16(0).u16(0).u16(3).u16(1).u16(0).u16(2).u16(2).u16(0).u16(1);
  std::string rows = decodeAll(e, jp2(codestream, 24, 16, 3, colrEnum(16) + box("cdef", swapped.b)));
  ASSERT_EQ(rows.size(), plain.size());
  for (size_t i = 0; i < rows.size(); i += 3) {
    ASSERT_EQ(rows[i], plain[i + 2]) << i;
    ASSERT_EQ(rows[i + 1], plain[i + 1]) << i;
    ASSERT_EQ(rows[i + 2], plain[i]) << i;
  }
  // Colour channels without an association: taken in component order.
  Box whole;
  // Association 0 ties a channel to the whole image and names no colour, so nothing gives an order
  // and the result must equal the plain file.
  whole.u16(3).u16(0).u16(0).u16(0).u16(1).u16(0).u16(0).u16(2).u16(0).u16(0);
  EXPECT_EQ(decodeAll(e, jp2(codestream, 24, 16, 3, colrEnum(16) + box("cdef", whole.b))), plain);
}

// pclr with `entries` entries of three 8-bit channels mapped from the one
// component of a gray code stream.
std::string paletteBoxes(uint32_t entries, uint32_t depth = 8) {
  Box p;
  // Depths are stored minus one, so 8 bits is written as 7.
  p.u16(entries).u8(3).u8(depth - 1).u8(depth - 1).u8(depth - 1);
  for (uint32_t j = 0; j < entries; ++j)
    for (uint32_t c = 0; c < 3; ++c) {
      // Gives the three channels different values: entry 1 is 1, 3, 5, which the test reads back
      // at lookup positions 3 to 5. The mask keeps values within a byte even with 256 or more
      // entries.
      uint32_t v = (j * (c + 1) + c) & 255;
      // Entries deeper than 8 bits take two bytes in the box.
      if (depth > 8) p.u16(v);
      else p.u8(v);
    }
  Box m;
  // Each output channel c is component 0 looked up in palette column c, so one coded component
  // becomes three colours.
  for (uint32_t c = 0; c < 3; ++c) m.u16(0).u8(1).u8(c);
  return colrEnum(16) + box("pclr", p.b) + box("cmap", m.b);
}

TEST_F(JPXBoxes, PaletteBecomesIndexedSpace) {
  Engine e;
  std::string gray = compress(picture(24, 16, false), "-n 2", "j2k");
  std::string file = jp2(gray, 24, 16, 1, paletteBoxes(256));
  BlockSourceRef ref;
  JPXFilter* f = makeFilter(e, file, &ref);
  graphics::ColorSpaceHandle cs;
  f->info()->colorSpace(&cs);
  EXPECT_EQ(cs.kind, 4);
  EXPECT_EQ(cs.componentCount, 1);
  ASSERT_TRUE(cs.object);
  // Fatal, as the static cast below is valid only for an Indexed space.
  ASSERT_EQ(familyOf(cs.object.get()), kIndexedFamily);
  auto* indexed = static_cast<const graphics::IndexedColorSpace*>(cs.object.get());
  // The highest index, 256 - 1; the table holds 256 x 3 = 768 bytes.
  EXPECT_EQ(indexed->hival(), 255);
  EXPECT_EQ(indexed->lookupSize(), 768u);
  EXPECT_EQ(familyOf(indexed->base().get()), color::kFamilyRGB);
  // Entry 1 starts at offset 3, after the three bytes of entry 0.
  EXPECT_EQ(indexed->lookup()[3], 1);
  EXPECT_EQ(indexed->lookup()[4], 3);
  EXPECT_EQ(indexed->lookup()[5], 5);
  // The rows are the indices themselves.
  EXPECT_EQ(drain(ref), pnmSamples(picture(24, 16, false)));

  // Too many entries, or channels deeper than 8 bits: runtime error 2.
  for (const std::string& bad : {paletteBoxes(1025), paletteBoxes(16, 12)}) {
    // 1025 entries with 8-bit channels and 16 entries with 12-bit channels each break a single
    // limit. Creation is inside the lambda too, so the error may come from there or from
    // colorSpace.
    EXPECT_EQ(errorCode([&] {
                BlockSourceRef r;
                JPXFilter* g = makeFilter(e, jp2(gray, 24, 16, 1, bad), &r);
                graphics::ColorSpaceHandle out;
                g->info()->colorSpace(&out);
              }),
              2);
  }
}

TEST_F(JPXBoxes, StreamCallbacks) {
  Engine e;
  std::string file = jp2(codestream, 24, 16, 3, colrEnum(16));
  BlockSourceRef ref;
  // Blocks of 7 bytes make reads and seeks cross block borders.
  JPXFilter* f = makeFilter(e, file, &ref, 7);
  EXPECT_EQ(f->inputLength(), static_cast<int32_t>(file.size()));
  // The second argument is not numbered as in stdio: 2 counts from the end, 1 from the start and 0
  // from the current position.
  EXPECT_EQ(JPXFilter::streamSeek(f, 2, -10), static_cast<int64_t>(file.size()) - 10);
  EXPECT_EQ(JPXFilter::streamTell(f), static_cast<int64_t>(file.size()) - 10);
  uint8_t buf[32];
  // Only 10 bytes are left, so the read is short; the next one returns 0 for the end.
  EXPECT_EQ(JPXFilter::streamRead(f, buf, 32), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), file.substr(file.size() - 10));
  EXPECT_EQ(JPXFilter::streamRead(f, buf, 32), 0);
  EXPECT_EQ(JPXFilter::streamSeek(f, 1, 3), 3);
  // Relative to the position 3 set just before, so 3 + 2 = 5.
  EXPECT_EQ(JPXFilter::streamSeek(f, 0, 2), 5);
  EXPECT_EQ(JPXFilter::streamRead(f, buf, 2), 2);
  EXPECT_EQ(buf[0], static_cast<uint8_t>(file[5]));
  // A negative target is stored as runtime error 2; every callback then fails.
  EXPECT_EQ(JPXFilter::streamSeek(f, 1, -1), -1);
  EXPECT_EQ(JPXFilter::streamRead(f, buf, 2), -1);
  EXPECT_EQ(JPXFilter::streamTell(f), -1);
  EXPECT_EQ(errorCode([&] { ref->getNextBlock(); }), 2);
}

// An upstream that fails on its second pass after the first block.
class FailingSource final : public BlockSource {
 public:
  FailingSource(Heap* heap, std::string bytes) : heap_(heap), bytes_(std::move(bytes)) {}
  BlockRef getNextBlock() override {
    // Counts passes by calls to reset. The first pass runs through, and the second delivers one
    // block of up to 64 bytes and then throws. The filter therefore gets past its first read of
    // the input and fails on a later one.
    if (pass_ == 2 && pos_ > 0) throwRuntimeError(kErrOverflow);
    uint32_t n = static_cast<uint32_t>(bytes_.size()) - pos_;
    if (n > 64) n = 64;
    if (n == 0) return makeEmptyBlock(heap_);
    BlockRef b(heap_->create<BufferBlock>(heap_, reinterpret_cast<const uint8_t*>(bytes_.data()) + pos_, n),
               heap_);
    pos_ += n;
    return b;
  }
  void reset() override {
    pos_ = 0;
    ++pass_;
  }
  bool isAtEnd() override { return pos_ == bytes_.size(); }
  uint32_t memoryUsed() const override { return 0; }

 private:
  Heap* heap_;
  std::string bytes_;
  uint32_t pos_ = 0;
  int pass_ = 1;
};

TEST_F(JPXBoxes, DamagedInputAndUpstreamErrors) {
  Engine e;
  std::string file = jp2(codestream, 24, 16, 3, colrEnum(16));
  BlockSourceRef ref;
  // Upstream errors reach the caller unchanged.
  EXPECT_EQ(errorCode([&] {
              // Source and filter are created inside the lambda, so the error is seen whether
              // creation or draining meets it. Code 6 differs from the 2 expected for damaged
              // data.
              BlockSourceRef up(e.heap()->create<FailingSource>(e.heap(), file), e.heap());
              BlockSourceRef f(e.heap()->create<JPXFilter>(up), e.heap());
              drain(f);
            }),
            6);
  // Not JPEG 2000, cut inside the header: runtime error 2.
  EXPECT_EQ(errorCode([&] { makeFilter(e, "", &ref); }), 2);
  EXPECT_EQ(errorCode([&] { makeFilter(e, "not a JPEG 2000 file at all", &ref); }), 2);
  EXPECT_EQ(errorCode([&] { makeFilter(e, file.substr(0, 60), &ref); }), 2);
  // The code stream is at the end of the file, so this cut falls 30 bytes into it: the boxes are
  // complete but the code stream's own header is not.
  EXPECT_EQ(errorCode([&] { makeFilter(e, file.substr(0, file.size() - codestream.size() + 30), &ref); }),
            2);
  // Cut anywhere or with bytes changed: an engine error or whole rows.
  for (size_t cut = 40; cut < file.size(); cut += 23) {
    // Pass 0 cuts the file at this offset; pass 1 keeps its length and changes the one byte there.
    for (int flip = 0; flip < 2; ++flip) {
      std::string bytes = file.substr(0, cut);
      if (flip) {
        bytes = file;
        // The exclusive or with a nonzero value always changes the byte.
        bytes[cut] = static_cast<char>(bytes[cut] ^ 0x5A);
      }
      try {
        std::string rows = decodeAll(e, bytes);
        // Success has to mean the full 24 x 16 x 3 = 1152 bytes; a shorter result without an error
        // is a failure.
        EXPECT_EQ(rows.size(), 24u * 16 * 3) << cut;
      } catch (const error& err) {
        // An error from outside the engine's runtime domain would mean that something got past the
        // filter's error mapping.
        EXPECT_STREQ(err.domain, kRuntimeDomain);
      }
    }
  }
}

TEST_F(JPXBoxes, RegistryRow) {
  Engine e;
  BlockSourceRef head = raw(e, jp2(codestream, 24, 16, 3, colrEnum(16)));
  ImageDecoderInfo* info = nullptr;
  // The new filter replaces the source in head, so the drain below reads decoded rows.
  FilterRegistry::create(&head, reinterpret_cast<const uint8_t*>("JPXDecode"), 9,
                         lumora::pdf::ObjectHandle(), false, &info, false);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->componentBitDepth(2), 8);
  EXPECT_EQ(drain(head).size(), 24u * 16 * 3);
  EXPECT_TRUE(FilterRegistry::isKnownFilter(reinterpret_cast<const uint8_t*>("JPXDecode"), 9, false));
  // The same image as object 2 of a document, which goes through the stream's Filter entry instead
  // of a direct registry call.
  EXPECT_EQ(decodeObject(e, {"<< >>", streamObject("/Filter /JPXDecode", jp2(codestream, 24, 16, 3, colrEnum(16)))}, 2)
                .size(),
            24u * 16 * 3);
}

TEST(JPXResults, MapToEngineErrors) {
  // Each pair is a decoder result and the engine code expected for it. The values 0, 32 and -1 lie
  // outside the group from 1 to 31 and give 1, as 28 does.
  const int32_t expected[][2] = {{1, 2}, {7, 2}, {8, 0}, {9, 0}, {10, 2}, {27, 2}, {28, 1},
                                 {29, 5}, {30, 5}, {31, 5}, {0, 1}, {32, 1}, {-1, 1}};
  for (auto& p : expected) EXPECT_EQ(mapJPXResult(p[0]), p[1]) << p[0];
}

}  // namespace
