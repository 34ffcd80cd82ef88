// CFF programs against fontTools: glyph counts, names, font matrices and
// outlines of every OpenType CFF font of fonts-urw-base35 and of a CID-keyed
// font made with fontTools; DICT numbers and malformed structures.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "docview/engine/fonts/outline_fixture.h"
#include "engine/fonts/cff_font.h"
#include "engine/fonts/charstring.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {
namespace {

using testing::OracleFont;

const char kUrwOpenType[] = "/usr/share/fonts/opentype/urw-base35";

// A directory that can't be opened gives an empty list, which the caller turns into a skipped
// test. readdir returns names in no fixed order, so the list is sorted to keep runs and failure
// messages the same.
std::vector<std::string> filesIn(const char* dir, const char* suffix) {
  std::vector<std::string> out;
  DIR* d = opendir(dir);
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // The name must be longer than the suffix. This keeps the start position from wrapping below
    // zero for short names, and leaves out a file called just ".otf".
    if (n.size() > strlen(suffix) && n.compare(n.size() - strlen(suffix), strlen(suffix), suffix) == 0)
      out.push_back(std::string(dir) + "/" + n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// The file is read here in full and served from memory, so tests can delete their temporary
// directory as soon as the program is created and go on using it.
dataio::RandomAccessSourceRef fileSource(AppContext* ctx, const std::string& path) {
  std::string bytes = storetest::readFile(path);
  return dataio::makeCounted<dataio::MemorySource>(&ctx->heap, &ctx->heap,
                                                   reinterpret_cast<const uint8_t*>(bytes.data()),
                                                   static_cast<uint32_t>(bytes.size()));
}

// Checks one parsed program against the oracle's reading; returns the
// number of glyphs whose outlines differ.
int checkProgram(AppContext* ctx, FontProgram* p, const OracleFont& f, bool cid) {
  EXPECT_EQ(p->glyphCount() > 0, true) << f.path;
  const Matrix* m = p->fontMatrix();
  // One step of 16.16 is 1 / 65536, about 1.53e-5, so 2e-5 allows an error of one step. For
  // example 0.001 is 65.536 steps and can only be stored as 65 or 66.
  EXPECT_NEAR(m->a / 65536.0, f.matrix[0], 2e-5) << f.path;
  EXPECT_NEAR(m->d / 65536.0, f.matrix[3], 2e-5) << f.path;
  MemoryContext arena(ctx, 16384, 4096);
  const char* const* names = p->glyphNames(&arena);
  // CID-keyed programs have no glyph names, and their glyphCount follows the highest CID and not
  // the number of glyphs, so neither check applies to them.
  if (!cid) {
    EXPECT_EQ(p->glyphCount(), f.count) << f.path;
    EXPECT_NE(names, nullptr);
  }
  int bad = 0;
  // Counts the oracle's segments. If the oracle returned empty outlines, comparing nothing with
  // nothing could pass; the check after the loop asks for more segments than glyphs to rule this
  // out.
  size_t segments = 0;
  for (const testing::OracleGlyph& g : f.glyphs) {
    for (const auto& sp : g.outline) segments += sp.size();
    if (!cid && names != nullptr && g.gid < p->glyphCount()) {
      EXPECT_STREQ(names[g.gid], g.name.c_str()) << f.path << " glyph " << g.gid;
    }
    if (!cid && g.gid == 0) continue;  // .notdef of a name-keyed CFF draws nothing
    MemoryContext pathArena(ctx, 4096, 1024);
    GlyphPath path(ctx, &pathArena);
    Matrix o;
    uint32_t selector = static_cast<uint32_t>(g.gid);
    // CID-keyed glyphs are selected by CID and not by glyph index. Cutting off "cid" leaves
    // "00042", which stoi reads as decimal 42 in spite of the leading zeros.
    if (cid) selector = static_cast<uint32_t>(std::stoi(g.name.substr(3)));  // "cid00042"
    p->buildGlyphOutline(&path, &o, selector, Matrix{kFixedOne, 0, 0, kFixedOne, 0, 0});
    std::string diff = testing::compareOutlines(testing::outlineOf(path, o), g.outline, 0.5);
    // bad goes up for each glyph that differs, but only the first three are reported in full, so a
    // broken font does not flood the log. The order of the && matters: an empty diff must not be
    // counted.
    if (!diff.empty() && bad++ < 3) ADD_FAILURE() << f.path << " glyph " << g.name << ": " << diff;
  }
  EXPECT_GT(segments, f.glyphs.size()) << f.path;
  return bad;
}

TEST(CFFFont, UrwOpenTypeFontsMatchFontTools) {
  std::vector<std::string> fonts = filesIn(kUrwOpenType, ".otf");
  if (fonts.empty() || !testing::haveFontTools())
    GTEST_SKIP() << "fonts-urw-base35 or python3-fonttools is not installed";
  std::vector<OracleFont> oracle = testing::readOracle("cff", fonts);
  // Fonts the oracle left out would otherwise go unnoticed, because the loop below runs over its
  // results and not over the file list.
  ASSERT_EQ(oracle.size(), fonts.size());
  AppContext ctx;
  for (const OracleFont& f : oracle) {
    FontProgramRef ref;
    createFontProgram(&ref, kFontFileCFF, &ctx, fileSource(&ctx, f.path), true);
    ASSERT_TRUE(ref) << f.path;
    EXPECT_EQ(ref->glyphSelectorKind(), kSelectByIndex);
    EXPECT_EQ(checkProgram(&ctx, ref.get(), f, false), 0) << f.path;
  }
}

TEST(CFFFont, DictRealNumbers) {
  struct Case {
    std::vector<uint8_t> nibbles;
    int32_t value;
    // Tells how to read value. With 1 it is 16.16: 0.01 * 65536 = 655.36 is cut to 655. With 0 it
    // is a plain integer, so 123 and -5 come back unscaled. Callers have to look at the flag
    // before they use the number.
    int fixed;
  } cases[] = {
      {{0x1C, 0x2F}, 655, 1},            // 1E-2
      {{0xE2, 0xA2, 0x5F}, -147455, 1},  // -2.25: the fraction term truncates
      {{0x0A, 0x12, 0x34, 0x56, 0xFF}, 8090, 1},  // 0.123456 rounds to 12346
      {{0x12, 0x3F}, 123, 0},
      {{0xE5, 0xFF}, -5, 0},
  };
  for (const Case& c : cases) {
    const uint8_t* p = c.nibbles.data();
    // 9 is neither of the two valid results, so a parse that forgets to set the flag fails the
    // comparison below.
    uint8_t isFixed = 9;
    EXPECT_EQ(parseDictReal(&p, p + c.nibbles.size(), &isFixed), c.value);
    EXPECT_EQ(isFixed, c.fixed);
  }
  // In order: a second decimal point, a second exponent, the reserved nibble D, a minus sign after
  // a digit, data that ends before the closing F nibble, and ten nines, which do not fit in 32
  // bits.
  const std::vector<uint8_t> bad[] = {{0x1A, 0xAF}, {0x1B, 0xBF}, {0x1D, 0xFF}, {0x1E, 0xFF},
                                      {0x12}, {0x99, 0x99, 0x99, 0x99, 0x99, 0xFF}};
  for (const auto& b : bad) {
    const uint8_t* p = b.data();
    uint8_t isFixed;
    EXPECT_THROW(parseDictReal(&p, p + b.size(), &isFixed), error);
  }
}

TEST(CFFFont, OrientationSnapping) {
  const Fixed k12 = 12 * kFixedOne, k10 = 10 * kFixedOne, k2 = 2 * kFixedOne, k3 = 3 * kFixedOne;
  struct Case {
    // m is the input, s the expected scale and o the expected orientation, where applying s and
    // then o gives m again. In the second case s keeps the skew of 2 and o only flips y. The third
    // is neither upright nor a quarter turn, so s is the identity and o takes the whole matrix.
    Matrix m, s, o;
  } cases[] = {
      {{0, k12, -k12, 0, 0, 0}, {k12, 0, 0, k12, 0, 0}, {0, kFixedOne, -kFixedOne, 0, 0, 0}},
      {{k10, 0, k2, -k10, 0, 0}, {k10, 0, k2, k10, 0, 0}, {kFixedOne, 0, 0, -kFixedOne, 0, 0}},
      {{k10, k3, 0, k10, 0, 0}, {kFixedOne, 0, 0, kFixedOne, 0, 0}, {k10, k3, 0, k10, 0, 0}},
      {{-k10, 0, 0, k10, 0, 0}, {k10, 0, 0, k10, 0, 0}, {-kFixedOne, 0, 0, kFixedOne, 0, 0}},
  };
  for (const Case& c : cases) {
    Matrix s, o;
    snapOrientation(c.m, &s, &o);
    // Only the four linear terms are compared; the translation of the results is left unchecked.
    EXPECT_EQ(std::vector<Fixed>({s.a, s.b, s.c, s.d}), std::vector<Fixed>({c.s.a, c.s.b, c.s.c, c.s.d}));
    EXPECT_EQ(std::vector<Fixed>({o.a, o.b, o.c, o.d}), std::vector<Fixed>({c.o.a, c.o.b, c.o.c, c.o.d}));
  }
}


// Encoding 1 is the predefined Expert Encoding, as cfftot1 expands it.
TEST(CFFFont, ExpertEncodingAsCfftot1ExpandsIt) {
  if (!testing::haveFontTools()) GTEST_SKIP() << "python3-fonttools is not installed";
  if (storetest::runCommand("command -v cfftot1 >/dev/null").status != 0)
    GTEST_SKIP() << "lcdf-typetools is not installed (scripts/deps.sh installs it)";
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/expertcffXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/expert.cff";
  // One run does two jobs: it writes the font to path and prints the expected encoding as pairs of
  // code and glyph name, which are parsed from r.out below.
  storetest::CommandResult r = storetest::runCommand(
      "/usr/bin/python3 " HN_SOURCE_DIR "/tests/docview/engine/fonts/expert_encodings.py cff " + path);
  ASSERT_EQ(r.status, 0) << r.out;
  AppContext ctx;
  FontProgramRef ref;
  createFontProgram(&ref, kFontFileCFF, &ctx, fileSource(&ctx, path), false);
  storetest::runCommand(std::string("rm -rf ") + tmpl);
  std::string expected[256];
  std::istringstream in(r.out);
  int code, count = 0;
  std::string name;
  while (in >> code >> name) {
    ASSERT_TRUE(code >= 0 && code < 256);
    expected[code] = name;
    ++count;
  }
  // Reading stops quietly at the first pair that does not parse. The exact count makes sure that a
  // cut or garbled output is not taken for an encoding with many unused codes.
  EXPECT_EQ(count, 165);
  MemoryContext arena(&ctx, 4096, 1024);
  const char* const* enc = ref->builtInEncoding(&arena);
  ASSERT_NE(enc, nullptr);
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(enc[c], expected[c].empty() ? std::string(".notdef") : expected[c]) << c;
}

TEST(CFFFont, CidKeyedFontMatchesFontTools) {
  if (!testing::haveFontTools()) GTEST_SKIP() << "python3-fonttools is not installed";
  char tmpl[] = "/tmp/cidcffXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/cid.cff";
  ASSERT_EQ(storetest::runCommand("/usr/bin/python3 " HN_SOURCE_DIR
                                  "/tests/docview/engine/fonts/make_cid_cff.py " + path).status, 0);
  std::vector<OracleFont> oracle = testing::readOracle("cff", {path});
  ASSERT_EQ(oracle.size(), 1u);
  const OracleFont& f = oracle[0];
  AppContext ctx;
  FontProgramRef ref;
  createFontProgram(&ref, kFontFileCFF, &ctx, fileSource(&ctx, path), false);
  storetest::runCommand(std::string("rm -rf ") + tmpl);
  // identity, fontDict and glyphIndexFor are reached through CFFFont and not through the generic
  // program. The cast is unchecked and relies on the font having been created as kFontFileCFF.
  CFFFont* p = static_cast<CFFFont*>(ref.get());
  EXPECT_EQ(p->glyphSelectorKind(), kSelectByCID);
  EXPECT_EQ(p->glyphCount(), 41);  // one more than the last CID
  EXPECT_EQ(p->glyphNames(nullptr), nullptr);
  EXPECT_EQ(p->identity, 0);
  ASSERT_EQ(p->fontDictCount(), f.fdCount);
  ASSERT_EQ(f.fdMatrices.size(), 2u);
  for (int i = 0; i < 2; ++i)
    EXPECT_NEAR(p->fontDict(i)->fontMatrix.a / 65536.0, f.fdMatrices[static_cast<size_t>(i)][0], 2e-5);
  int bad = 0;
  for (const testing::OracleGlyph& g : f.glyphs) {
    uint32_t cid = g.name == ".notdef" ? 0 : static_cast<uint32_t>(std::stoi(g.name.substr(3)));
    const FontDictRecord* fd = nullptr;
    EXPECT_EQ(p->glyphIndexFor(cid, &fd), g.gid);
    // The record's index comes from pointer subtraction, which is only valid while all font dict
    // records lie in one array that starts at fontDict(0).
    int fdIndex = static_cast<int>(fd - p->fontDict(0));
    EXPECT_EQ(fdIndex, f.fdSelect[static_cast<size_t>(g.gid)]);
    const auto& m = f.fdMatrices[static_cast<size_t>(fdIndex)];
    // The font dict's matrix maps glyph units to a 1-unit em. Multiplying by 1000 turns the usual
    // 0.001 into 1.0, so the outline comes out at glyph size and the tolerance of 0.5 has a useful
    // meaning.
    Matrix glyphMatrix{testing::toFixed(m[0] * 1000), testing::toFixed(m[1] * 1000),
                       testing::toFixed(m[2] * 1000), testing::toFixed(m[3] * 1000), 0, 0};
    MemoryContext arena(&ctx, 4096, 1024);
    GlyphPath path(&ctx, &arena);
    Matrix o;
    p->buildGlyphOutline(&path, &o, cid, glyphMatrix);
    std::string diff = testing::compareOutlines(testing::outlineOf(path, o), g.outline, 0.5);
    if (!diff.empty() && bad++ < 3) ADD_FAILURE() << g.name << ": " << diff;
  }
  EXPECT_EQ(bad, 0);
  // A CID outside the charset draws glyph 0.
  const FontDictRecord* fd = nullptr;
  // The last CID is 40, so 39 lies inside the valid range and is a gap in the charset. This tests
  // the fallback to glyph 0 and not a range check.
  EXPECT_EQ(p->glyphIndexFor(39, &fd), 0);
}

TEST(CFFFont, MalformedFontsFailWithError2) {
  AppContext ctx;
  // The first byte of the corpus file is not part of the font. Once it is dropped, byte 0 is the
  // CFF major version, which the v2 case below relies on.
  std::string small = storetest::readFile(HN_SOURCE_DIR "/fuzz/corpus/font_programs/small_cff").substr(1);
  ASSERT_GT(small.size(), 20u);
  // Gives -1 when the font parses and the error code when it does not. Only error is caught, so
  // any other exception leaves the lambda and fails the test.
  auto build = [&](const std::string& bytes) {
    dataio::RandomAccessSourceRef src = dataio::makeCounted<dataio::MemorySource>(
        &ctx.heap, &ctx.heap, reinterpret_cast<const uint8_t*>(bytes.data()),
        static_cast<uint32_t>(bytes.size()));
    FontProgramRef ref;
    try {
      createFontProgram(&ref, kFontFileCFF, &ctx, src, false);
    } catch (const error& e) {
      return e.code;
    }
    return -1;
  };
  EXPECT_EQ(build(small), -1);
  std::string v2 = small;
  v2[0] = 2;  // major version
  EXPECT_EQ(build(v2), kErrBadData);
  EXPECT_EQ(build(small.substr(0, small.size() / 2)), kErrBadData);  // cut short
  // The explicit length is needed because the literal contains zero bytes, at which the string
  // would otherwise end after "OTTO". The 28 bytes are a 12-byte sfnt header and one 16-byte table
  // record.
  std::string sfnt("OTTO\0\1\0\0\0\0\0\0glyf\0\0\0\0\0\0\0\0\0\0\0\0", 28);
  EXPECT_EQ(build(sfnt), kErrBadData);  // no CFF table
  // Every truncation and every single-byte change fails cleanly or parses.
  for (size_t i = 0; i < small.size(); ++i) {
    // i starts at 0, so empty input is covered too. The results of both builds are ignored, since
    // a changed byte may still leave a valid font; what counts is that nothing but error is
    // thrown.
    build(small.substr(0, i));
    std::string m = small;
    m[i] = static_cast<char>(m[i] ^ 0xFF);
    build(m);
  }
}

}  // namespace
}  // namespace fonts
}  // namespace lumora
