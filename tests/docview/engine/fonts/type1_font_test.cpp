// Type 1 programs against fontTools' t1Lib: glyph counts, names, font
// matrices and outlines of every Type 1 font of fonts-urw-base35, the same
// fonts in PFA and PFB form (t1utils), and Type 1 copies of the OpenType
// CFF fonts (lcdf-typetools' cfftot1); parser edge cases on small fonts.
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>

#include "docview/engine/fonts/outline_fixture.h"
#include "engine/fonts/glyph_path.h"
#include "engine/fonts/type1_font.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {
namespace {

using testing::OracleFont;

// Returns an empty list when the directory is missing, which the tests take as the sign to skip.
// readdir gives no fixed order, so the paths are sorted; the PFA and PFB test picks every seventh,
// and sorting keeps that choice the same from run to run.
std::vector<std::string> urwType1() {
  std::vector<std::string> out;
  const char* dir = "/usr/share/fonts/type1/urw-base35";
  DIR* d = opendir(dir);
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 3 && n.compare(n.size() - 3, 3, ".t1") == 0) out.push_back(std::string(dir) + "/" + n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// Callers pass temporaries, such as the result of readFile, that die soon after this returns while
// the program lives on. It may thus read from bytes later only if MemorySource keeps its own copy.
FontProgramRef load(AppContext* ctx, const std::string& bytes) {
  dataio::RandomAccessSourceRef src = dataio::makeCounted<dataio::MemorySource>(
      &ctx->heap, &ctx->heap, reinterpret_cast<const uint8_t*>(bytes.data()),
      static_cast<uint32_t>(bytes.size()));
  FontProgramRef ref;
  createFontProgram(&ref, kFontFileType1, ctx, src, false);
  return ref;
}

// Every glyph's outline at 1000 pixels per em, by glyph index.
std::vector<testing::Outline> outlines(AppContext* ctx, FontProgram* p) {
  std::vector<testing::Outline> out;
  for (int32_t g = 0; g < p->glyphCount(); ++g) {
    // A fresh arena for each glyph keeps memory from adding up over a font. outlineOf has to take
    // what it needs before the pass ends.
    MemoryContext arena(ctx, 4096, 1024);
    GlyphPath path(ctx, &arena);
    Matrix o;
    p->buildGlyphOutline(&path, &o, static_cast<uint32_t>(g), Matrix{kFixedOne, 0, 0, kFixedOne, 0, 0});
    out.push_back(testing::outlineOf(path, o));
  }
  return out;
}

// Returns the number of glyphs whose outlines differ. Other mismatches are recorded as test
// failures and do not change the result, so callers expect 0.
int compareWithOracle(AppContext* ctx, FontProgram* p, const OracleFont& f) {
  EXPECT_EQ(p->glyphCount(), f.count) << f.path;
  EXPECT_EQ(p->isUsable(), 1) << f.path;
  // The matrix is 16.16 fixed point, with steps of about 1.5e-5. A value of 0.001 is 65.536 steps,
  // so storing 65 or 66 is off by less than 1e-5 and passes the 2e-5 allowed.
  EXPECT_NEAR(p->fontMatrix()->a / 65536.0, f.matrix[0], 2e-5) << f.path;
  EXPECT_NEAR(p->fontMatrix()->d / 65536.0, f.matrix[3], 2e-5) << f.path;
  MemoryContext arena(ctx, 16384, 4096);
  const char* const* names = p->glyphNames(&arena);
  std::vector<testing::Outline> ours = outlines(ctx, p);
  int bad = 0;
  for (const testing::OracleGlyph& g : f.glyphs) {
    // The count check above does not stop the function, so this guards names and ours against an
    // index past the end. Leaving the loop at the first such glyph assumes ascending glyph
    // indexes.
    if (g.gid >= p->glyphCount()) break;
    EXPECT_STREQ(names[g.gid], g.name.c_str()) << f.path;
    std::string diff = testing::compareOutlines(ours[static_cast<size_t>(g.gid)], g.outline, 0.5);
    if (!diff.empty() && bad++ < 3) ADD_FAILURE() << f.path << " glyph " << g.name << ": " << diff;
  }
  return bad;
}

TEST(Type1Font, UrwFontsMatchFontTools) {
  std::vector<std::string> fonts = urwType1();
  if (fonts.empty() || !testing::haveFontTools())
    GTEST_SKIP() << "fonts-urw-base35 or python3-fonttools is not installed";
  std::vector<OracleFont> oracle = testing::readOracle("t1", fonts);
  ASSERT_EQ(oracle.size(), fonts.size());
  AppContext ctx;
  for (const OracleFont& f : oracle) {
    FontProgramRef p = load(&ctx, storetest::readFile(f.path));
    ASSERT_TRUE(p);
    EXPECT_EQ(compareWithOracle(&ctx, p.get(), f), 0) << f.path;
  }
}

std::string tempDir() {
  // mkdtemp writes the name over the six X characters, so this has to be a writable array. The
  // caller removes the directory.
  char tmpl[] = "/tmp/type1testXXXXXX";
  const char* d = mkdtemp(tmpl);
  return d != nullptr ? d : "";
}

TEST(Type1Font, PfaAndPfbGiveIdenticalOutlines) {
  std::vector<std::string> fonts = urwType1();
  if (fonts.empty() || storetest::runCommand("command -v t1ascii t1binary").status != 0)
    GTEST_SKIP() << "fonts-urw-base35 or t1utils is not installed";
  std::string dir = tempDir();
  AppContext ctx;
  for (size_t i = 0; i < fonts.size(); i += 7) {
    std::string pfa = dir + "/f.pfa", pfb = dir + "/f.pfb";
    ASSERT_EQ(storetest::runCommand("t1ascii '" + fonts[i] + "' " + pfa).status, 0);
    ASSERT_EQ(storetest::runCommand("t1binary '" + fonts[i] + "' " + pfb).status, 0);
    FontProgramRef a = load(&ctx, storetest::readFile(pfa));
    FontProgramRef b = load(&ctx, storetest::readFile(pfb));
    ASSERT_TRUE(a && b);
    // Equal outlines would prove nothing if both programs were empty, hence the lower bound.
    ASSERT_GT(a->glyphCount(), 100);
    EXPECT_EQ(a->glyphCount(), b->glyphCount());
    std::vector<testing::Outline> oa = outlines(&ctx, a.get()), ob = outlines(&ctx, b.get());
    for (size_t g = 0; g < oa.size(); ++g)
      EXPECT_EQ(testing::compareOutlines(oa[g], ob[g], 0.0), "") << fonts[i] << " glyph " << g;
  }
  storetest::runCommand("rm -rf " + dir);
}

TEST(Type1Font, CffToType1CopiesMatchFontTools) {
  const char* otf[] = {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
                       "/usr/share/fonts/opentype/urw-base35/C059-Italic.otf",
                       "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Bold.otf"};
  if (access(otf[0], R_OK) != 0 || storetest::runCommand("command -v cfftot1").status != 0 ||
      !testing::haveFontTools())
    GTEST_SKIP() << "fonts-urw-base35, lcdf-typetools or python3-fonttools is not installed";
  std::string dir = tempDir();
  std::vector<std::string> copies;
  for (size_t i = 0; i < 3; ++i) {
    std::string out = dir + "/copy" + std::to_string(i) + ".pfb";
    ASSERT_EQ(storetest::runCommand(std::string("cfftot1 -b '") + otf[i] + "' " + out).status, 0);
    copies.push_back(out);
  }
  // fontTools reads the converted copies, not the OpenType files, so two readers of the same Type
  // 1 bytes are compared and the conversion itself is not judged.
  std::vector<OracleFont> oracle = testing::readOracle("t1", copies);
  AppContext ctx;
  for (const OracleFont& f : oracle) {
    FontProgramRef p = load(&ctx, storetest::readFile(f.path));
    ASSERT_TRUE(p);
    EXPECT_EQ(compareWithOracle(&ctx, p.get(), f), 0) << f.path;
  }
  storetest::runCommand("rm -rf " + dir);
}

// A small font in plain text with a cleartext (lenIV -1) charstring section.
std::string smallFont(const std::string& extra, const std::string& subrs,
                      const std::string& glyphs) {
  // extra comes after FontType but before lenIV. A /FontType 3 in it thus follows the 1, and a
  // /lenIV -2 must fail as it is read although -1 comes later. Without an eexec line the parser
  // has to find the charstrings in clear text.
  return "%!PS-AdobeFont-1.0: Small\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] def\n"
         "/FontBBox {0 0 500 700} def\n" + extra +
         "/lenIV -1 def\n" + subrs + glyphs;
}

std::string rd(const std::string& bytes) {
  // The length goes first because the bytes are raw and may hold spaces or delimiters; a single
  // space separates RD from them.
  return std::to_string(bytes.size()) + " RD " + bytes;
}

TEST(Type1Font, ParserKeysAndErrors) {
  AppContext ctx;
  // hsbw 0 500; rmoveto 100 200; hlineto 50; closepath; endchar
  std::string glyph = std::string("\x8b\xf8\x88\x0d", 4) + "\xef\xf7\x5c\x15" "\xbd\x06" "\x09" "\x0e";
  std::string glyphs = "/CharStrings 1 dict dup begin\n/a " + rd(glyph) + " ND\nend\n";
  FontProgramRef p = load(&ctx, smallFont("/Encoding StandardEncoding def\n", "", glyphs));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->glyphCount(), 1);
  EXPECT_EQ(p->isUsable(), 1);
  MemoryContext arena(&ctx, 4096, 1024);
  const char* const* enc = p->builtInEncoding(&arena);
  EXPECT_STREQ(enc[65], "A");
  EXPECT_EQ(enc[1], nullptr);
  GlyphPath path(&ctx, &arena);
  Matrix o;
  p->buildGlyphOutline(&path, &o, 0, Matrix{kFixedOne, 0, 0, kFixedOne, 0, 0});
  testing::Outline out = testing::withoutEmptySubpaths(testing::outlineOf(path, o));
  ASSERT_EQ(out.size(), 1u);
  // The side bearing is 0, so the rmoveto lands on (100, 200), and the hlineto adds 50 to x only.
  EXPECT_EQ(out[0][0].xy, (std::vector<double>{100, 200}));
  EXPECT_EQ(out[0][1].xy, (std::vector<double>{150, 200}));

  // A defect ends in one of two ways. A wrong FontType, hires or a glyph without endchar loads but
  // leaves isUsable at 0. A subroutine index outside its array, an empty charstring, a lenIV of -2
  // or a stray word where end belongs makes load throw.
  struct Case {
    std::string font;
    int usable;  // -1: error 2
  } cases[] = {
      {smallFont("/FontType 3 def\n", "", glyphs), 0},
      {smallFont("/hires true def\n", "", glyphs), 0},
      {smallFont("", "/Subrs 1 array\ndup 1 " + rd("\x0b") + " NP\n", glyphs), -1},
      {smallFont("", "/Subrs 1 array\ndup 0 " + rd("\x0b") + " NP\n", glyphs), 1},
      {smallFont("", "", "/CharStrings 1 dict dup begin\n/a " + rd("\x8b\x8b\x0d") + " ND\nend\n"), 0},
      {smallFont("", "", "/CharStrings 1 dict dup begin\n/a 0 RD  ND\nend\n"), -1},
      {smallFont("/lenIV -2 def\n", "", glyphs), -1},
      {smallFont("", "", "/CharStrings 1 dict dup begin\n/a " + rd(glyph) + " ND\nbogus\n"), -1},
  };
  for (const Case& c : cases) {
    try {
      FontProgramRef q = load(&ctx, c.font);
      EXPECT_EQ(q->isUsable(), c.usable) << c.font;
    } catch (const error& e) {
      EXPECT_EQ(c.usable, -1) << c.font;
      EXPECT_EQ(e.code, kErrBadData);
    }
  }
}

TEST(Type1Font, HexEexecAfterBlankLinesAndBinaryEexecAgree) {
  AppContext ctx;
  std::string dir = HN_SOURCE_DIR "/fuzz/corpus/font_programs/";
  FontProgramRef hex = load(&ctx, storetest::readFile(dir + "small_type1_hex").substr(1));
  FontProgramRef bin = load(&ctx, storetest::readFile(dir + "small_type1_binary").substr(1));
  ASSERT_EQ(hex->glyphCount(), 1);
  ASSERT_EQ(bin->glyphCount(), 1);
  MemoryContext arena(&ctx, 4096, 1024);
  EXPECT_STREQ(hex->builtInEncoding(&arena)[65], "a");
  EXPECT_EQ(static_cast<CFFFont*>(hex.get())->fontDict(0)->blueValueCount, 4);
  std::vector<testing::Outline> a = outlines(&ctx, hex.get()), b = outlines(&ctx, bin.get());
  EXPECT_EQ(testing::compareOutlines(a[0], b[0], 0), "");
  // Rules out that the two agree only because both outlines are empty.
  EXPECT_EQ(testing::withoutEmptySubpaths(a[0]).size(), 1u);
}

// bytes encrypted with key r after lead zero bytes (the eexec and
// charstring encryption).
std::string encrypt(const std::string& bytes, uint16_t r, int lead) {
  std::string out;
  for (unsigned char p : std::string(static_cast<size_t>(lead), '\0') + bytes) {
    const uint8_t c = static_cast<uint8_t>(p ^ (r >> 8));
    // The next key depends on the cipher byte just made, so a reader has to decrypt from the first
    // byte on, lead bytes included. With r = 4330 (0x10EA) a zero byte becomes 0x10, and the next
    // key is (16 + 4330) * 52845 + 22719 modulo 65536 = 48945.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    out += static_cast<char>(c);
  }
  return out;
}

TEST(Type1Font, BinaryEexecCharStringsMatchCleartext) {
  AppContext ctx;
  // hsbw 0 500; rmoveto 100 200; hlineto 50; closepath; endchar
  const std::string glyph = std::string("\x8b\xf8\x88\x0d", 4) + "\xef\xf7\x5c\x15" "\xbd\x06" "\x09" "\x0e";
  FontProgramRef clear = load(&ctx, smallFont("", "", "/CharStrings 1 dict dup begin\n/a " + rd(glyph) + " ND\nend\n"));
  const std::vector<testing::Outline> expected = outlines(&ctx, clear.get());
  const std::string head =
      "%!PS-AdobeFont-1.0: Small\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] def\n"
      "/FontBBox {0 0 500 700} def\n/Encoding StandardEncoding def\ncurrentfile eexec\n";
  // -1 leaves the charstrings unencrypted inside the section, 0 encrypts them without lead bytes
  // and 4 with four, so the 12-byte glyph is then announced as 16 bytes.
  for (int lenIV : {-1, 0, 4}) {
    // Two glyphs, so that the second is read with the eexec key the first
    // left.
    const std::string cs = lenIV < 0 ? glyph : encrypt(glyph, 4330, lenIV);
    const std::string section = "/lenIV " + std::to_string(lenIV) + " def\n/CharStrings 2 dict dup begin\n/a " +
                                rd(cs) + " ND\n/b " + rd(cs) + " ND\nend\n";
    // The section is encrypted as a whole over the charstrings' own layer. With key 55665 (0xD971)
    // the first zero byte becomes 0xD9, which is no hex digit, so the section cannot be taken for
    // the hex form.
    FontProgramRef p = load(&ctx, head + encrypt(section, 55665, 4));
    ASSERT_TRUE(p) << lenIV;
    ASSERT_EQ(p->glyphCount(), 2) << lenIV;
    const std::vector<testing::Outline> got = outlines(&ctx, p.get());
    for (const testing::Outline& o : got) EXPECT_EQ(testing::compareOutlines(o, expected[0], 0), "") << lenIV;
    // The data of an RD count running past the end of the file.
    const std::string cut = "/lenIV " + std::to_string(lenIV) + " def\n/CharStrings 1 dict dup begin\n/a " +
                            std::to_string(cs.size() + 40) + " RD " + cs;
    try {
      // The count asks for 40 bytes more than follow it. If load returns all the same, ADD_FAILURE
      // only records that, and the loop goes on with the next lenIV.
      load(&ctx, head + encrypt(cut, 55665, 4));
      ADD_FAILURE() << "no error for a cut charstring, lenIV " << lenIV;
    } catch (const error& e) {
      EXPECT_EQ(e.code, kErrBadData);
    }
  }
}

}  // namespace
}  // namespace fonts
}  // namespace lumora
