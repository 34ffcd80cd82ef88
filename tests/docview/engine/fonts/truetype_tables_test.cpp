// The sfnt reader: code-to-glyph tables and 'post' names of every TTF of the
// Debian font packages against fontTools (sfnt_oracle.py), and malformed
// directories and tables built in the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fonts/encoding_names.h"
#include "engine/fonts/truetype_tables.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"
#include "truetype_fixture.h"

namespace {

using namespace lumora::fonts;

std::string pythonInterpreter() {
  return tttest::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

TEST(SfntTables, CharacterMapsAndNamesMatchFontTools) {
  std::vector<std::string> fonts;
  for (const char* dir : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2",
                          "/usr/share/fonts/truetype/freefont"})
    for (const std::string& f : tttest::listFonts(dir)) fonts.push_back(f);
  if (fonts.empty()) GTEST_SKIP() << "fonts-dejavu-core, fonts-liberation2 and fonts-freefont-ttf are missing";
  // The script's path and each font path are put in single quotes for the shell, so a directory
  // name with spaces works but one with a quote character would end the argument early.
  std::string cmd = pythonInterpreter() + " '" HN_SOURCE_DIR "/tests/docview/engine/fonts/sfnt_oracle.py'";
  for (const std::string& f : fonts) cmd += " '" + f + "'";
  // Python's error text joins the same pipe, so that a traceback shows up in the message of the
  // pclose check below.
  cmd += " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[65536];
  // The pipe is read to its end before pclose, since closing it early could end the script with
  // SIGPIPE and make its status nonzero.
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << "python3-fonttools is needed: " << out.substr(0, 400);
  lumora::AppContext context;
  lumora::MemoryContext scratch(&context, 4096, 1024);
  std::istringstream lines(out);
  std::string line;
  // These outlive one pass of the loop because a font line sets them and the cmap and post lines
  // after it use them. The script must therefore print a font line ahead of the lines that belong
  // to it.
  std::vector<uint8_t> bytes;
  std::unique_ptr<SfntFont> font;
  std::string path;
  int fontsChecked = 0;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "font") {
      in >> path;
      bytes = tttest::readFile(path);
      font.reset(new SfntFont(bytes.data(), static_cast<uint32_t>(bytes.size())));
      ++fontsChecked;
    } else if (kind == "cmap") {
      int wanted, symbolic;
      std::string first;
      in >> wanted >> symbolic >> first;
      uint16_t table[256];
      // The exception becomes a flag so that both outcomes can be checked: the reader has to fail
      // exactly where the script says error.
      bool failed = false;
      try {
        font->readCharToGlyphTable(wanted, symbolic != 0, table, nullptr, &scratch);
      } catch (const lumora::error& e) {
        failed = true;
      }
      if (first == "error") {
        EXPECT_TRUE(failed) << path;
        continue;
      }
      ASSERT_FALSE(failed) << path;
      std::vector<int> expected{std::stoi(first)};
      int v;
      while (in >> v) expected.push_back(v);
      ASSERT_EQ(expected.size(), 256u) << path;
      for (int c = 0; c < 256; ++c)
        EXPECT_EQ(table[c], expected[c]) << path << " wanted " << wanted << " symbolic " << symbolic
                                         << " code " << c;
    } else if (kind == "post") {
      lumora::ArenaMark mark(scratch);
      const char* const* names = font->glyphNames(&scratch);
      std::vector<std::string> expected;
      std::string name;
      while (in >> name) expected.push_back(name);
      // A lone none stands for a font whose glyphNames result must be null, while a longer list
      // that starts with none is still read as names.
      if (expected.size() == 1 && expected[0] == "none") {
        EXPECT_EQ(names, nullptr) << path;
        continue;
      }
      ASSERT_NE(names, nullptr) << path;
      ASSERT_EQ(expected.size(), font->maxp.numGlyphs) << path;
      for (size_t i = 0; i < expected.size(); ++i) {
        std::string ours = names[i];
        // The reader spells these two glyphs by code point where the oracle may use .null and
        // nonmarkingreturn. Other names must agree letter for letter.
        if (ours == "uni0000") ours = ".null";
        if (ours == "uni000D") ours = "nonmarkingreturn";
        EXPECT_EQ(ours, expected[i]) << path << " glyph " << i;
      }
    }
  }
  // Catches a script that exits with 0 but leaves out a font, whose lines would otherwise just not
  // be compared.
  EXPECT_EQ(fontsChecked, static_cast<int>(fonts.size()));
}

// A minimal sfnt: the tables given, placed one after the other.
std::vector<uint8_t> buildFont(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& tables,
                               uint32_t version = 0x00010000) {
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  };
  put32(version);
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(tables.size()));
  out.insert(out.end(), 6, 0);
  // Data starts after the 12-byte header and one 16-byte record per table. With head (54 bytes)
  // and maxp (32 bytes) the first offset is 12 + 32 = 44, maxp follows at 98 and the file ends at
  // 130.
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
  for (const auto& t : tables) {
    // The tag is written as given, so it must have four characters or the fields after it shift.
    // The zero that follows is the checksum.
    for (char c : t.first) out.push_back(static_cast<uint8_t>(c));
    put32(0);
    put32(offset);
    put32(static_cast<uint32_t>(t.second.size()));
    offset += static_cast<uint32_t>(t.second.size());
  }
  for (const auto& t : tables) out.insert(out.end(), t.second.begin(), t.second.end());
  return out;
}

// Keeps the low 16 bits of each value, so a negative delta wraps as cmap format 4 needs: 3 -
// 0xF020 is written as 0x0FE3, and 0xF020 + 0x0FE3 is 3 again modulo 65536.
std::vector<uint8_t> be16(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

std::vector<uint8_t> head(int unitsPerEm, int indexToLocFormat) {
  std::vector<uint8_t> h(54, 0);
  h[12] = 0x5F; h[13] = 0x0F; h[14] = 0x3C; h[15] = 0xF5;
  h[18] = static_cast<uint8_t>(unitsPerEm >> 8);
  h[19] = static_cast<uint8_t>(unitsPerEm);
  h[51] = static_cast<uint8_t>(indexToLocFormat);
  return h;
}

std::vector<uint8_t> maxp(int glyphs, int elements, int depth) {
  std::vector<uint8_t> m = be16({1, 0, glyphs, 10, 2, 10, 2, 2, 4, 8, 8, 2, 64, 100});
  auto tail = be16({elements, depth});
  m.insert(m.end(), tail.begin(), tail.end());
  return m;
}

TEST(SfntTables, MalformedFontsAreRejected) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"bad version", buildFont({{"head", head(1000, 0)}, {"maxp", maxp(3, 1, 0)}}, 0x12345678)},
      {"no head", buildFont({{"maxp", maxp(3, 1, 0)}})},
      {"no maxp", buildFont({{"head", head(1000, 0)}})},
      {"unitsPerEm 0", buildFont({{"head", head(0, 0)}, {"maxp", maxp(3, 1, 0)}})},
      {"numGlyphs 0", buildFont({{"head", head(1000, 0)}, {"maxp", maxp(0, 1, 0)}})},
      {"directory past the end", std::vector<uint8_t>{0, 1, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0}},
      {"table past the end", [] {
         auto f = buildFont({{"head", head(1000, 0)}, {"maxp", maxp(3, 1, 0)}});
         // Cuts the 130-byte file to 110. The maxp record still promises bytes 98 to 129, so the
         // directory is whole but a table is not.
         f.resize(f.size() - 20);
         return f;
       }()},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(SfntFont(c.data.data(), static_cast<uint32_t>(c.data.size())), lumora::error)
        << c.name;
  }
}

TEST(SfntTables, ProfileAndCharacterMapRules) {
  // indexToLocFormat 5 reads long offsets; component limits are raised.
  auto hhea = std::vector<uint8_t>(36, 0);
  hhea[35] = 1;
  // cmap with only a (3,0) format 4 subtable mapping 0xF020 to glyph 3, and a
  // (0,0) format 6 subtable for codes 250 to 300.
  auto fmt4 = be16({4, 32, 0, 4, 0, 0, 0, 0xF020, 0xFFFF, 0, 0xF020, 0xFFFF, 3 - 0xF020, 1, 0, 0});
  // The header gives first code 250 and 51 entries, so the last code is 300. Glyphs run 0, 1, 2, 0
  // and so on from code 250.
  auto fmt6 = be16({6, 0, 0, 250, 51});
  for (int i = 0; i < 51; ++i) {
    auto g = be16({i % 3});
    fmt6.insert(fmt6.end(), g.begin(), g.end());
  }
  // Offsets count from the start of the cmap table: a 4-byte header and two 8-byte records put the
  // format 4 subtable at 20, and its 32 bytes put format 6 at 52.
  auto cmap = be16({0, 2, 3, 0, 0, 20, 0, 0, 0, 20 + static_cast<int>(fmt4.size())});
  cmap.insert(cmap.end(), fmt4.begin(), fmt4.end());
  cmap.insert(cmap.end(), fmt6.begin(), fmt6.end());
  auto data = buildFont({{"head", head(2048, 5)}, {"maxp", maxp(4, 1, 0)}, {"hhea", hhea}, {"cmap", cmap}},
                        0x74727565);  // "true"
  SfntFont font(data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(font.indexToLocFormat, 1);
  EXPECT_EQ(font.maxp.maxComponentElements, 3);
  EXPECT_EQ(font.maxp.maxComponentDepth, 1);
  EXPECT_TRUE(font.noOutlines);  // no 'glyf' and 'loca'
  uint16_t table[256];
  // As a symbolic font, code 0x20 is found at 0xF020 in the (3,0) subtable, where the segment's
  // delta gives glyph 3.
  font.readCharToGlyphTable(0, true, table, nullptr, nullptr);
  EXPECT_EQ(table[0x20], 3);
  // The array still holds 3 at 0x20 from the call before, so the 0 shows that a code without a
  // glyph is overwritten too.
  font.readCharToGlyphTable(0, false, table, nullptr, nullptr);
  EXPECT_EQ(table[0x20], 0);  // (3,0) without (1,0) for a non-symbolic font

  // Only the (0,0) format 6 subtable covering codes 250 to 300.
  auto only6 = be16({0, 1, 0, 0, 0, 12});
  only6.insert(only6.end(), fmt6.begin(), fmt6.end());
  auto data6 = buildFont({{"head", head(2048, 0)}, {"maxp", maxp(4, 1, 0)}, {"hhea", hhea}, {"cmap", only6}});
  SfntFont font6(data6.data(), static_cast<uint32_t>(data6.size()));
  font6.readCharToGlyphTable(0, false, table, nullptr, nullptr);
  EXPECT_EQ(table[249], 0);
  for (int c = 250; c < 256; ++c) EXPECT_EQ(table[c], (c - 250) % 3) << c;
}

// MacExpertEncoding as an outside table (reportlab's) has it.
TEST(EncodingNames, MacExpertEqualsAnOutsideTable) {
  // Tries to install the package when the import fails, which needs root and network access. The
  // result is ignored because the exit status of the script below decides whether to skip.
  if (std::system("/usr/bin/python3 -c 'import reportlab' 2>/dev/null") != 0)
    (void)std::system("DEBIAN_FRONTEND=noninteractive apt-get install -y python3-reportlab >/dev/null 2>&1");
  std::string out;
  FILE* f = popen("/usr/bin/python3 " HN_SOURCE_DIR "/tests/docview/engine/fonts/expert_encodings.py mac", "r");
  ASSERT_NE(f, nullptr);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
  if (pclose(f) != 0) GTEST_SKIP() << "python3-reportlab is not installed (scripts/deps.sh installs it)";
  const char* expected[256] = {};
  std::vector<std::string> names;
  // expected points into the strings of names, so the vector must not reallocate: short strings
  // keep their characters inside the object and would move, leaving the pointers dangling.
  names.reserve(256);
  std::istringstream in(out);
  int code;
  std::string name;
  while (in >> code >> name) {
    ASSERT_TRUE(code >= 0 && code < 256);
    names.push_back(name);
    expected[code] = names.back().c_str();
  }
  ASSERT_EQ(names.size(), 165u);
  for (int c = 0; c < 256; ++c) {
    if (expected[c] == nullptr)
      EXPECT_EQ(kMacExpertNames[c], nullptr) << c;
    else
      EXPECT_STREQ(kMacExpertNames[c], expected[c]) << c;
  }
}

TEST(EncodingNames, StandardFontsAndTables) {
  // The comma form of a style is recognised and gives an index among the 14 standard fonts (0 to
  // 13); the form with a space gives 14, one past the last.
  EXPECT_EQ(standardFontIndex("Arial,BoldItalic"), 7);
  EXPECT_EQ(standardFontIndex("Arial Bold"), 14);
  EXPECT_EQ(standardFontIndex("CourierNew,BoldItalic"), 3);
  EXPECT_EQ(baseEncodingTable("PDFDocEncoding"), kWinAnsiNames);
  EXPECT_EQ(baseEncodingTable("MacExpertEncoding"), kMacExpertNames);
  EXPECT_THROW(baseEncodingTable("StandardEncoding"), lumora::error);
  EXPECT_STREQ(kWinAnsiNames[0x80], "Euro");
  EXPECT_STREQ(kWinAnsiNames[0x9D], "bullet");
  EXPECT_STREQ(kWinAnsiNames[0xA0], "space");
  EXPECT_STREQ(kMacRomanNames[0xCA], "space");
  EXPECT_STREQ(kMacRomanNames[0xDB], "currency");
  EXPECT_EQ(kMacRomanNames[0xF0], nullptr);
  lumora::AppContext context;
  lumora::MemoryContext scratch(&context, 4096, 1024);
  // The name a stands at glyphs 5 and 9, and the later one must win. Null entries are glyphs
  // without a name.
  const char* names[10] = {"x", nullptr, nullptr, nullptr, nullptr, "a", nullptr, nullptr, nullptr, "a"};
  // Code c is stored at index c + 1, hence 257 entries for 256 codes.
  int32_t table[257];
  buildCodeToGlyphTable(table, &scratch, names, 10, kWinAnsiNames);
  EXPECT_EQ(table[1 + 'a'], 9);
  EXPECT_EQ(table[1 + 'b'], 0);  // no ".notdef": glyph 0
}

}  // namespace
