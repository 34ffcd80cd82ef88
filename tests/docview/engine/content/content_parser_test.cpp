// Content parser: the operator trie, operand checks, BX/EX, stray
// delimiters, comments and inline-image dictionaries.
#include "engine/content/content_parser.h"

#include "content_fixture.h"
#include "recording_target.h"

using namespace lumora;
using namespace lumora::content;
using contenttest::Engine;
using contenttest::errorCode;
using contenttest::RecordingTarget;

namespace {

// Parses text to the end (every handler result ignored by restarting the
// loop) and returns the log; error receives the code of a failure or -1.
std::string parseAll(Engine& e, const std::string& text, int* error = nullptr, uint32_t* leftover = nullptr) {
  RecordingTarget t(&e.context);
  dataio::RandomAccessDataStream s(e.memory(text));
  int code = errorCode([&] {
    while (t.parse(&s, &e.arena) == 0) {
    }
  });
  if (error != nullptr) *error = code;
  if (leftover != nullptr) *leftover = t.leftover;
  return t.log;
}

TEST(ContentParser, EveryOperatorReachesItsOperation) {
  Engine e;
  const char* text =
      "q Q 1 0 0 1 10 20 cm 2 w 1 J 2 j 10 M [3 1] 2 d /Perceptual ri 1 i /GS1 gs "
      "1 2 m 3 4 l 1 2 3 4 5 6 c 1 2 3 4 v 1 2 3 4 y h 0 0 10 20 re /Im1 Do /Sh1 sh "
      "W W* S s f F f* B B* b b* n /CS0 CS /CS1 cs 0.5 G 0.5 g 1 0 0 RG 1 0 0 rg "
      "0 0 0 1 K 0 0 0 1 k 1 SC 1 sc /P1 SCN 0.2 /P2 scn BT ET 1 Tc 2 Tw 100 Tz 12 TL "
      "/F1 9 Tf 3 Tr -3 Ts 5 6 Td 7 8 TD 1 0 0 1 50 60 Tm T* (abc) Tj [(a) -10 (b)] TJ "
      "(x) ' 1 2 (y) \" /Span <</MCID 3>> BDC /Tag BMC /Pt MP /Pt /Props DP EMC "
      "1 0 0 1 0 0 d0 1 2 3 4 5 6 d1 BX EX";
  int err;
  std::string log = parseAll(e, text, &err);
  EXPECT_EQ(err, -1);
  EXPECT_EQ(log,
            "q\nQ\ncm 1 0 0 1 10 20\nw 2\nJ 1\nj 2\nM 10\nd [2] 2\nri Perceptual\ni 1\ngs GS1\n"
            "m 1 2\nl 3 4\nc 1 2 3 4 5 6\nv 1 2 3 4\ny 1 2 3 4\nh\nre 0 0 10 20\nDo Im1\nsh Sh1\n"
            "W 0\nW 1\npaint 1 2\nh\npaint 1 2\npaint 0 0\npaint 0 0\npaint 0 1\npaint 1 0\n"
            "paint 1 1\nh\npaint 1 0\nh\npaint 1 1\npaint 0 2\ncs 1 CS0\ncs 0 CS1\n"
            "color 0 1 count 1\ncolor 0 0 count 1\ncolor 1 1 count 3\ncolor 1 0 count 3\n"
            "color 2 1 count 4\ncolor 2 0 count 4\nsc 1 0 count 1\nsc 0 0 count 1\n"
            "sc 1 1 count 1\nsc 0 1 count 2\nBT\nET\nTc 1\nTw 2\nTz 65536\nTL 12\nTf F1 9\n"
            "Tr 3\nTs -3\nTd 5 6\nTD 7 8\nTm 1 0 0 1 50 60\nT*\nTj abc\nTJ 3\n' x\n\" 1 2 y\n"
            "BMC Span 7\nBMC Tag -\nBMC Pt -\nEMC\nBMC Pt -\nEMC\nEMC\n");
}

TEST(ContentParser, OperandErrors) {
  Engine e;
  const char* bad[] = {
      "-1 w",          "-0.5 i",    "(a) Do",     "1 Tf",        "/F1 /F2 Tf",   "1.5 J",
      "/N Tj",         "(s) TJ",    "1 (y) \"",   "/A BDC",      "1 BMC",        "1 /P DP",
      "1 obj",         "/X 1 obj",    "ID",         "foo",         "Bfoo",         "EX BX foo",
      "q foo Q",       "1 m",       "[1 0] d",    "1 2 3 4 5 cm",
  };
  for (const char* text : bad) {
    int err;
    parseAll(e, text, &err);
    EXPECT_EQ(err, 2) << text;
  }
  int err;
  EXPECT_EQ(parseAll(e, "1 0 obj 2 0 R endobj trailer q", &err), "q\n");
  EXPECT_EQ(err, -1);
}

TEST(ContentParser, UnknownOperatorsInsideCompatibilitySections) {
  Engine e;
  int err;
  EXPECT_EQ(parseAll(e, "BX foo 1 2 bar#x EX q", &err), "q\n");
  EXPECT_EQ(err, -1);
  // The depth is not clamped: EX first leaves it at -1, then 0.
  EXPECT_EQ(parseAll(e, "EX BX q foo", &err), "q\n");
  EXPECT_EQ(err, 2);
  // A failing operator ends the parse after what came before it.
  EXPECT_EQ(parseAll(e, "q foo Q", &err), "q\n");
  EXPECT_EQ(err, 2);
}

TEST(ContentParser, StrayDelimitersCommentsAndLeftoverOperands) {
  Engine e;
  int err;
  uint32_t leftover;
  EXPECT_EQ(parseAll(e, ") } { ] >> % comment q\nq%x\n1 2 3 h", &err, &leftover), "q\nh\n");
  EXPECT_EQ(err, -1);
  EXPECT_EQ(leftover, 3u);  // h takes no operands and leaves them
  EXPECT_EQ(parseAll(e, "1 2 3 q 4 w", &err, &leftover), "q\nw 4\n");
  EXPECT_EQ(leftover, 0u);
  EXPECT_EQ(parseAll(e, "1 2 3 4 5 6 7 8 9 10 11 12 1 0 0 1 5 5 cm q", &err), "cm 1 0 0 1 5 5\nq\n");
  // Keywords need a token end: "Tfx" is unknown, "q(" is q then a string.
  EXPECT_EQ(parseAll(e, "/F 1 Tfx", &err), "");
  EXPECT_EQ(err, 2);
  EXPECT_EQ(parseAll(e, "q(a)Tj", &err), "q\nTj a\n");
  EXPECT_EQ(err, -1);
}

TEST(ContentParser, HorizontalScalingFactor) {
  EXPECT_EQ(ContentParser::scalingFactor(100 << 16), 0x10000);
  EXPECT_EQ(ContentParser::scalingFactor(10 << 16), 0x1999);
  EXPECT_EQ(ContentParser::scalingFactor(50 << 16), 0x7FFF);
}

TEST(ContentParser, InlineImageDictionaryAndDataStart) {
  Engine e;
  int err;
  // An ASCII filter keeps the byte right after ID as data.
  EXPECT_EQ(parseAll(e, "BI /W 1 /H 1 /F /AHx ID00>EI", &err).substr(0, 13), "BI 3 next 48\n");
  EXPECT_EQ(parseAll(e, "BI /W 1 /F [/A85] /IM true ID~>", &err).substr(0, 14), "BI 3 next 126\n");
  // Other filters: one white-space byte is consumed.
  EXPECT_EQ(parseAll(e, "BI /W 1 /H 1 ID \x01\x02 EI", &err).substr(0, 12), "BI 2 next 1\n");
  EXPECT_EQ(parseAll(e, "BI /W 1 /Filter /FlateDecode ID\nx", &err).substr(0, 14), "BI 2 next 120\n");
  const char* bad[] = {
      "BI /W 1 /H 1 IDxx",  // no white space after ID
      "BI /W 1 /H ID xx",   // odd number of entries
      "BI /W 1 /F 3 ID x",  // filter of another type
      "BI /W 1 /F [1] ID x",
      "BI /W foo ID x",
      "BI /W 1",
  };
  for (const char* text : bad) {
    parseAll(e, text, &err);
    EXPECT_EQ(err, 2) << text;
  }
}

}  // namespace
