// Search text normalisation: the tables against the Unicode character
// database (the generator rerun over the unicode-data package's files, and
// every folded code point against CaseFolding.txt directly), the listed
// special cases, and the UTF-8 string functions and offset walks.
#include "engine/raster/search_normalise.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"

using namespace lumora::pdf::text;

namespace {

const char kUnicodeDir[] = "/usr/share/unicode";

bool haveUnicodeData() {
  std::ifstream f(std::string(kUnicodeDir) + "/CaseFolding.txt");
  return f.good();
}

TEST(SearchNormaliseTables, EqualThoseGeneratedFromTheUnicodeFiles) {
  if (!haveUnicodeData()) GTEST_SKIP() << "unicode-data is not installed (scripts/deps.sh installs it)";
  bool ok = false;
  const std::string out = rastertest::runCommand(
      rastertest::pythonInterpreter() + " '" HN_SOURCE_DIR "/tools/searchfold/searchfold.py' --unicode " +
          kUnicodeDir + " --check '" HN_SOURCE_DIR "/docview/engine/raster/search_normalise_tables.cpp'",
      &ok);
  EXPECT_TRUE(ok) << out;
}

// Full case folding (C and F) of the Latin ranges, read from the file.
std::map<int32_t, std::vector<int32_t>> readFolds() {
  std::map<int32_t, std::vector<int32_t>> folds;
  std::ifstream f(std::string(kUnicodeDir) + "/CaseFolding.txt");
  std::string line;
  while (std::getline(f, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream in(line);
    std::string code, status, mapping;
    if (!std::getline(in, code, ';') || !std::getline(in, status, ';') || !std::getline(in, mapping, ';')) continue;
    if (status != " C" && status != " F") continue;
    std::istringstream m(mapping);
    std::vector<int32_t> cps;
    std::string hex;
    while (m >> hex) cps.push_back(static_cast<int32_t>(std::stoul(hex, nullptr, 16)));
    folds[static_cast<int32_t>(std::stoul(code, nullptr, 16))] = cps;
  }
  return folds;
}

TEST(SearchNormalise, FoldCaseAgreesWithCaseFoldingTxt) {
  if (!haveUnicodeData()) GTEST_SKIP() << "unicode-data is not installed (scripts/deps.sh installs it)";
  const auto folds = readFolds();
  ASSERT_GT(folds.size(), 1000u);
  int checked = 0;
  for (int32_t cp = 1; cp < 0x11000; ++cp) {
    const bool latin = (cp >= 0x41 && cp < 0x250) || (cp >= 0x1E00 && cp < 0x1F00);
    const bool excluded = cp == 0xB5 || cp == 0x1E96 || cp == 0x1E9A;
    std::vector<int32_t> expected{cp};
    auto it = folds.find(cp);
    if (latin && !excluded && it != folds.end()) {
      expected = it->second;
      ++checked;
    }
    int32_t out[3];
    foldCase(cp, &out[0], &out[1], &out[2]);
    std::vector<int32_t> got;
    for (int32_t c : out)
      if (c != 0) got.push_back(c);
    ASSERT_EQ(got, expected) << std::hex << "U+" << cp;
  }
  EXPECT_GT(checked, 350);  // the Latin letters that fold
}

TEST(SearchNormalise, ListedCodePoints) {
  struct Case {
    int32_t cp;
    std::vector<int32_t> stripped, folded;
  } cases[] = {
      {0x00C5, {'A'}, {0x00E5}},
      {0x00DF, {'s', 's'}, {'s', 's'}},
      {0x00D7, {0x00D7}, {0x00D7}},  // multiplication sign
      {0x0130, {'I'}, {'i', 0x0307}},
      {0x0100, {'A'}, {0x0101}},
      {0x0101, {'a'}, {0x0101}},
      {0x00B5, {0x00B5}, {0x00B5}},  // micro sign stays
      {0x0391, {0x0391}, {0x0391}},  // Greek capital alpha stays
      {0x1E9E, {'S', 'S'}, {'s', 's'}},
      {0x0142, {'l'}, {0x0142}},
      {0x01C5, {'D', 'z'}, {0x01C6}},
      {0x023A, {'A'}, {0x2C65}},
      {0x1EFF, {'y'}, {0x1EFF}},
      {0x0041, {0x0041}, {'a'}},  // ASCII is not stripped, but folds
  };
  for (const Case& c : cases) {
    int32_t s[2], f[3];
    stripDiacritics(c.cp, &s[0], &s[1]);
    foldCase(c.cp, &f[0], &f[1], &f[2]);
    std::vector<int32_t> gs, gf;
    for (int32_t v : s)
      if (v != 0) gs.push_back(v);
    for (int32_t v : f)
      if (v != 0) gf.push_back(v);
    EXPECT_EQ(gs, c.stripped) << std::hex << "U+" << c.cp;
    EXPECT_EQ(gf, c.folded) << std::hex << "U+" << c.cp;
  }
}

std::string text(const ovl::String& s) { return std::string(s.data(), s.length()); }

TEST(SearchNormalise, Strings) {
  const ovl::String lower("plain words");
  EXPECT_EQ(foldCaseString(lower), lower);       // the same string
  EXPECT_EQ(stripDiacriticsString(lower), lower);
  const ovl::String abc("Abc");
  const ovl::String folded = foldCaseString(abc);
  EXPECT_NE(folded, abc);
  EXPECT_EQ(text(folded), "abc");
  EXPECT_EQ(text(stripDiacriticsString(abc)), "Abc");
  EXPECT_EQ(text(stripDiacriticsString(ovl::String("Stra\xC3\x9F" "e \xC3\x85ngstr\xC3\xB6m"))), "Strasse Angstrom");
  EXPECT_EQ(text(foldCaseString(ovl::String("\xC4\xB0STANBUL \xCE\x91"))), "i\xCC\x87stanbul \xCE\x91");
  EXPECT_EQ(text(foldCaseString(ovl::String("\xE1\xBA\x9E"))), "ss");  // capital sharp s
}

TEST(SearchNormalise, OffsetsBetweenSourceAndMappedText) {
  const ovl::String s("a\xC3\xA9");  // a, e acute: three bytes
  EXPECT_EQ(strippedOffset(s, 3), 2u);
  EXPECT_EQ(strippedOffset(s, 1), 1u);
  EXPECT_EQ(foldedOffset(s, 3), 3u);  // e acute folds to itself
  EXPECT_EQ(sourceOffsetFromStripped(s, 2), 3u);
  EXPECT_EQ(sourceOffsetFromStripped(s, 99), 3u);  // stops at the end

  const ovl::String sharp("\xC3\x9Fx");  // sharp s grows to two letters
  EXPECT_EQ(strippedOffset(sharp, 2), 2u);
  EXPECT_EQ(sourceOffsetFromFolded(sharp, 2), 2u);
  EXPECT_EQ(sourceOffsetFromFolded(sharp, 3), 3u);

  uint32_t i = 0;
  EXPECT_EQ(foldedLength(ovl::String("\xC4\xB0"), &i), 3u);  // i + combining dot
  EXPECT_EQ(i, 2u);
  i = 1;
  ovl::StringBuffer buffer(8);
  appendStripped(s, &i, buffer);
  EXPECT_EQ(std::string(buffer.data(), buffer.length()), "e");
  EXPECT_EQ(i, 3u);
}

TEST(SearchNormalise, CharactersCutShortStopAtTheNul) {
  // Lead bytes whose continuation bytes are missing: the decoder takes what
  // is there and never steps over the terminating NUL.
  for (const char* cut : {"x\xC3", "x\xE1\xBA", "x\xF0\x9F\x98"}) {
    const ovl::String s(cut);
    uint32_t i = 1;
    strippedLength(s, &i);
    EXPECT_EQ(i, s.length()) << cut;
    EXPECT_LE(strippedOffset(s, 100), 5u);  // x and a 4-byte character at most
    EXPECT_EQ(sourceOffsetFromFolded(s, 100), s.length());
    EXPECT_FALSE(text(foldCaseString(s)).empty());
  }
  const ovl::String inner("\xE1\x00zz", 4);  // a NUL inside ends the text
  uint32_t i = 0;
  foldedLength(inner, &i);
  EXPECT_EQ(i, 1u);
  EXPECT_EQ(foldedOffset(inner, 4), 3u);  // the 3-byte form of the cut character only
  EXPECT_EQ(sourceOffsetFromStripped(inner, 10), 1u);
}

}  // namespace
