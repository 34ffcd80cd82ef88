// Byte-code builder: opcodes and operands written, the state-operation
// cache, parser states, checks of operands, and path words.
#include "engine/content/byte_code_builder.h"

#include <vector>

#include "content_support.h"

using namespace lumora;
using namespace lumora::content;
using contenttest::bytesOf;
using contenttest::Engine;
using contenttest::Program;
using contenttest::wordsOf;

namespace {

// Parses text to the end; the code of a stored error or -1.
int parse(Program& p) {
  p->parseAll();
  return p->storedError() != nullptr ? p->storedError()->code : -1;
}

std::string ops(std::initializer_list<int> v) {
  std::string s;
  for (int o : v) s += static_cast<char>(o);
  return s;
}

TEST(ByteCodeBuilder, RepeatedStateOperationsBecomeBackReferences) {
  Engine e;
  Program p(e, "0 0 1 rg 0 0 1 rg 1 0 0 1 10 20 cm 1 0 0 1 30 40 cm 2 w 2 w");
  EXPECT_EQ(parse(p), -1);
  EXPECT_EQ(bytesOf(p.streams().opcodes), ops({kOpRGB, 37, kOpConcat, 38, kOpLineWidth, 39}));
  EXPECT_EQ(bytesOf(p.streams().bytes), ops({0}));
  EXPECT_EQ(wordsOf(p.streams().words),
            (std::vector<int32_t>{0, 0, 0x10000, 0x10000, 0, 0, 0x10000, 10 << 16, 20 << 16, 30 << 16,
                                  40 << 16, 2 << 16}));
}

TEST(ByteCodeBuilder, TheOldestEntryIsRecycledAfter219) {
  Engine e;
  std::string text;
  for (int i = 0; i < 220; ++i) text += std::to_string(i + 1) + " w ";
  text += "1 w 220 w";
  Program p(e, text);
  EXPECT_EQ(parse(p), -1);
  std::string o = bytesOf(p.streams().opcodes);
  ASSERT_EQ(o.size(), 222u);
  // "1 w" lost its entry to the 220th width, so it is written again (and
  // takes the next oldest entry, 1); 220 w still refers to entry 0.
  EXPECT_EQ(static_cast<uint8_t>(o[220]), kOpLineWidth);
  EXPECT_EQ(static_cast<uint8_t>(o[221]), 37);
}

TEST(ByteCodeBuilder, OperandEncodings) {
  Engine e;
  std::string longName(300, 'F');
  Program p(e, "BT /" + longName + " 12 Tf 7 Tr 2 0 Td ET 258 J /Foo ri /Saturation ri [] 0 d "
               "1 scn /P1 scn 1 0 0 /P1 SCN 10 Tz");
  EXPECT_EQ(parse(p), -1);
  EXPECT_EQ(bytesOf(p.streams().opcodes),
            ops({kOpBeginText, kOpFont, kOpRenderMode, kOpMoveText, kOpEndText, kOpLineCap, kOpIntent,
                 kOpIntent, kOpDash, kOpColor, kOpColor, kOpColor, kOpHorizontalScaling}));
  std::string b = bytesOf(p.streams().bytes);
  EXPECT_EQ(static_cast<uint8_t>(b[0]), 255);
  EXPECT_EQ(b.substr(1, 255), std::string(255, 'F'));
  EXPECT_EQ(b.substr(256), ops({7, 2, 1, 2, 0, 1, 2, 2, 'P', '1', 0, 3, 2, 'P', '1', 3}));
  std::vector<int32_t> w = wordsOf(p.streams().words);
  std::vector<int32_t> expected = {12 << 16, 2 << 16, 0, 0, 0, 0x10000, 0x10000, 0, 0, 0x1999};
  EXPECT_EQ(w, expected);
}

TEST(ByteCodeBuilder, StateAndOperandErrorsKeepWhatCameBefore) {
  Engine e;
  struct Case {
    const char* text;
    int code;
    size_t opcodes;  // operations kept
  } cases[] = {
      {"q BT q", 2, 2},        {"0 0 m W Q", 2, 0},      {"0 0 m W 1 1 l", 2, 0},
      {"BT 8 Tr", 2, 1},       {"BT 7 Tr ET", -1, 3},    {"q [0 0] 0 d", 2, 1},
      {"[1 -1] 0 d", 2, 0},    {"BT ET 1 1 2 2 v", 2, 2}, {"(a) Tj", 2, 0},
      {"1 1 Td", 2, 0},        {"q ET", 2, 1},           {"/GS gs", 2, 0},  // no ExtGState resource
      {"BI /W 1 ID x EI", 2, 0}, {"q foo", 2, 1},        {"q /X Do", 2, 1},
  };
  for (const Case& c : cases) {
    Program p(e, c.text);
    EXPECT_EQ(parse(p), c.code) << c.text;
    EXPECT_EQ(p.streams().opcodes.size(), c.opcodes) << c.text;
    EXPECT_EQ(p.streams().words.size(), 0u) << c.text;
  }
  std::string many;
  for (int i = 0; i < 300; ++i) many += "1 ";
  Program p(e, "q " + many + "SC");
  EXPECT_EQ(parse(p), 6);
  EXPECT_EQ(p.streams().opcodes.size(), 1u);
  EXPECT_EQ(p.streams().bytes.size(), 0u);
}

TEST(ByteCodeBuilder, PathWordsAndBounds) {
  Engine e;
  Program p(e, "0 0 m 10 0 l 10 10 l h f 0 0 10 10 re W n 0 0 m 5 5 l 20 20 m 30 30 l S "
               "0 0 m 5 5 l BT ET 20 20 m 30 30 l s");
  EXPECT_EQ(parse(p), -1);
  std::vector<int32_t> w = wordsOf(p.streams().words);
  ASSERT_EQ(w.size(), 20u);
  EXPECT_EQ(static_cast<uint32_t>(w[0]), 0x82000004u);
  EXPECT_EQ(std::vector<int32_t>(w.begin() + 1, w.begin() + 5), (std::vector<int32_t>{0, 0, 10 << 16, 10 << 16}));
  EXPECT_EQ(static_cast<uint32_t>(w[5]), 0x88000005u);
  EXPECT_EQ(static_cast<uint32_t>(w[10]), 0x9A000004u);  // m in state 2 continues the path
  EXPECT_EQ(static_cast<uint32_t>(w[15]), 0x9A000003u);  // the abandoned m-l is erased; s closes
  EXPECT_EQ(p.streams().points.size(), 16u);
  // A single point: bounds reach 4/65536 beyond it.
  Program one(e, "-32768 7 m S");
  EXPECT_EQ(parse(one), -1);
  std::vector<int32_t> b = wordsOf(one.streams().words);
  EXPECT_EQ(static_cast<uint32_t>(b[1]), 0x80000200u);
  EXPECT_EQ(b[2], 7 << 16);
  EXPECT_EQ(static_cast<uint32_t>(b[3]), 0x80000005u);  // -32768 saturates to 0x80000001
  EXPECT_EQ(b[4], (7 << 16) + 4);
}

TEST(ByteCodeBuilder, StrokedEvenOddPathWord) {
  Engine e;
  Program p(e, "0 0 m 1 0 l 1 1 l 0 1 l h B*");
  EXPECT_EQ(parse(p), -1);
  EXPECT_EQ(static_cast<uint32_t>(wordsOf(p.streams().words)[0]), 0x96000005u);
}

TEST(ByteCodeBuilder, LongProgramsKeepLaterPathsOutOfLine) {
  Engine e;
  // 8,001 rectangles of five points: the path starting at point 40,000 and
  // everything after it stays in the content stream.
  std::string text;
  for (int i = 0; i < 8000; ++i) text += "0 0 1 1 re f\n";
  size_t offset = text.size();
  text += "q 2 2 1 1 re f 3 3 1 1 re f Q";
  Program p(e, text);
  EXPECT_EQ(parse(p), -1);
  EXPECT_EQ(p.streams().points.size(), 40000u);
  std::vector<int32_t> w = wordsOf(p.streams().words);
  ASSERT_EQ(w.size(), 8000u * 5 + 5 + 1);
  uint32_t first = static_cast<uint32_t>(w[40000]);
  EXPECT_EQ(first >> 24, 0x80u | 0x20 | 2);  // the 8,000th painted path opens a bounds group
  EXPECT_EQ(first & 0xFFFFFF, offset + 1);    // just after "q"
  uint32_t second = static_cast<uint32_t>(w[40005]);
  EXPECT_EQ(second >> 24, 0x20u | 2);
  // The second path's bounds were merged into the group's record.
  EXPECT_EQ(std::vector<int32_t>(w.begin() + 40001, w.begin() + 40005),
            (std::vector<int32_t>{2 << 16, 2 << 16, 4 << 16, 4 << 16}));
}

}  // namespace
