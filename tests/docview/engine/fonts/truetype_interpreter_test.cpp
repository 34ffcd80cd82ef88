// The hinting interpreter run directly on small programs: result codes of
// every failure, budgets, definitions, rounding, and random programs that
// must always end with a code.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/fonts/truetype_glyph_loader.h"
#include "engine/fonts/truetype_math.h"

namespace {

using namespace lumora::fonts;
using Bytes = std::vector<uint8_t>;

// A font-less machine: buffers sized like a small font, a square 12 ppem
// size over 2048 units, and a glyph zone of one 4-point contour.
struct Machine {
  TTMaxProfile maxp;
  std::vector<int32_t> stack, storage, cvt;
  std::vector<TTDefinition> functions, idefs;
  GlyphZoneBuffer twilight, glyph;
  TTGlobalState g;
  TTRenderKey key;
  Bytes fpgm, prep;

  Machine() {
    maxp.numGlyphs = 1;
    maxp.maxPoints = 8;
    maxp.maxContours = 2;
    maxp.maxTwilightPoints = 4;
    maxp.maxStorage = 16;
    maxp.maxFunctionDefs = 16;
    maxp.maxInstructionDefs = 2;
    maxp.maxStackElements = 64;
    stack.assign(64, 0);
    storage.assign(16, 0);
    cvt.assign(256, 0);
    cvt[0] = 100;
    cvt[1] = -50;
    functions.assign(16, TTDefinition());
    idefs.assign(2, TTDefinition());
    g.stack = stack.data();
    g.stackEnd = stack.data() + stack.size();
    g.storage = storage.data();
    g.cvt = cvt.data();
    g.functions = functions.data();
    g.idefs = idefs.data();
    g.maxp = &maxp;
    g.cvtCount = 10;
    g.pointLimit = 12;
    TTMatrix m;
    m.a = m.d = 12 << 16;
    TrueTypeScaler::setSize(&g, m, 2048, true);
    twilight.allocate(4, 1);
    twilight.zone.contourCount = 1;
    twilight.zone.contourEnds[0] = 3;
    glyph.allocate(16, 2);
    TTZone& z = glyph.zone;
    z.contourCount = 1;
    z.contourEnds[0] = 3;
    const int32_t xs[4] = {0, 640, 640, 0}, ys[4] = {0, 0, 640, 640};
    for (int i = 0; i < 4; ++i) {
      z.fuX[i] = xs[i] * 2048 / 768;
      z.fuY[i] = ys[i] * 2048 / 768;
      z.curX[i] = z.unhX[i] = xs[i];
      z.curY[i] = z.unhY[i] = ys[i];
      z.onCurve[i] = 1;
    }
  }
  void setPrograms() {
    g.programs[1] = {fpgm.empty() ? nullptr : fpgm.data(), static_cast<int32_t>(fpgm.size())};
    g.programs[0] = {prep.empty() ? nullptr : prep.data(), static_cast<int32_t>(prep.size())};
  }
  int32_t font() {
    setPrograms();
    return TrueTypeInterpreter::runFontProgram(&twilight.zone, &glyph.zone, &g, key);
  }
  int32_t control() {
    setPrograms();
    return TrueTypeInterpreter::runCvtProgram(92682, &twilight.zone, &glyph.zone, &g, key);
  }
  int32_t run(const Bytes& code) {
    uint16_t type, control;
    bool changed;
    return TrueTypeInterpreter::runGlyphProgram(code.data(), static_cast<int32_t>(code.size()),
                                                &twilight.zone, &glyph.zone, &g, key, &type,
                                                &control, &changed);
  }
  int32_t top() const { return stack[0]; }
};

// PUSHW of one value.
Bytes pushw(int16_t v) {
  return {0xB8, static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8), static_cast<uint8_t>(v)};
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct ResultCase {
  const char* name;
  Bytes fpgm;   // run first (must succeed unless glyph is empty)
  Bytes glyph;  // glyph program; empty: the result is the font program's
  int32_t result;
};

TEST(TrueTypeInterpreter, ResultCodes) {
  const ResultCase cases[] = {
      {"undefined opcode", {}, {0x83}, 0x1101},
      {"ENDF outside a definition", {}, {0x2D}, 0x1101},
      {"opcode 0x7B", {}, {0x7B}, 0x1101},
      {"DIV by zero", {}, {0xB1, 1, 0, 0x62}, 0x1103},
      {"FDEF without ENDF", {0xB0, 0, 0x2C, 0x20, 0x20}, {}, 0x1104},
      {"IF 0 without EIF", {}, {0xB0, 0, 0x58, 0x20}, 0x1105},
      {"ELSE without EIF", {}, {0xB0, 1, 0x58, 0x1B, 0x20}, 0x1105},
      {"recursive CALL", {0xB0, 0, 0x2C, 0xB0, 0, 0x2B, 0x2D}, {0xB0, 0, 0x2B}, 0x1106},
      {"endless JMPR", {}, cat({pushw(-3), {0x1C}}), 0x1107},
      {"FDEF in a glyph program", {}, {0xB0, 0, 0x2C, 0x2D}, 0x1108},
      {"IDEF in a glyph program", {}, {0xB0, 0x90, 0x89, 0x2D}, 0x1109},
      {"JMPR before the start", {}, cat({pushw(-10), {0x1C}}), 0x110B},
      {"opcode 0x28 in the font program", {0x28}, {}, 0x110D},
      {"stack underflow", {}, {0x21}, 0x1110},
      {"stack overflow", {}, cat({{0x40, 64}, Bytes(64, 1), {0x20}}), 0x1111},
      {"point out of range", {}, {0xB0, 99, 0x2E}, 0x1112},
      {"glyph point 11 of 12", {}, {0xB0, 11, 0x2E}, 0},
      {"glyph point 12 of 12", {}, {0xB0, 12, 0x2E}, 0x1112},
      {"twilight point 3 of 4", {}, {0xB1, 3, 0, 0x13, 0x2E}, 0},
      {"twilight point 4 of 4", {}, {0xB1, 4, 0, 0x13, 0x2E}, 0x1112},
      {"twilight point 4 of 4 after SZPS", {}, {0xB1, 4, 0, 0x16, 0x2E}, 0x1112},
      {"glyph point 11 after the twilight zone", {}, {0xB2, 11, 1, 0, 0x13, 0x13, 0x2E}, 0},
      {"glyph point 12 after the twilight zone", {}, {0xB2, 12, 1, 0, 0x13, 0x13, 0x2E}, 0x1112},
      {"CINDEX 0", {}, {0xB0, 5, 0xB0, 0, 0x25}, 0x1113},
      {"CALL of a function beyond the table", {}, {0xB0, 99, 0x2B}, 0x1114},
      {"CALL of an undefined function", {}, {0xB0, 3, 0x2B}, 0x1115},
      {"zone 2", {}, {0xB0, 2, 0x13}, 0x1116},
      {"IDEF for 300", cat({pushw(300), {0x89, 0x2D}}), {}, 0x1117},
      {"IDEF table full", {0xB0, 0x90, 0x89, 0x2D, 0xB0, 0x91, 0x89, 0x2D, 0xB0, 0x92, 0x89, 0x2D},
       {}, 0x1118},
      {"storage index 16", {}, {0xB1, 16, 1, 0x42}, 0x1119},
      {"contour 5", {}, {0xB0, 5, 0x34}, 0x111A},
      {"RCVT 300", {}, cat({pushw(300), {0x45}}), 0x111B},
      {"MIRP with the CVT count as index", {}, {0xB1, 1, 10, 0xE0}, 0x111B},
      {"IUP in the font program", {0x30}, {}, 0x111C},
      {"SLOOP -1 then SHPIX", {}, cat({pushw(-1), {0x17, 0xB0, 64, 0x38}}), 0x1110},
      {"SLOOP 0 moves nothing", {}, {0xB0, 0, 0x17, 0xB0, 64, 0x38}, 0},
      {"JMPR past the end", {}, cat({pushw(100), {0x1C, 0x83}}), 0},
      {"RCVT 200 of a 10-entry CVT", {}, {0xB0, 200, 0x45}, 0},
      {"IDEF 0x90 makes 0x90 callable", {0xB0, 0x90, 0x89, 0xB0, 7, 0x2D}, {0x90}, 0},
      {"DIV of INT_MIN by -1", {}, cat({pushw(-32768), pushw(-32768), {0x63}, pushw(-1), {0x62}}), 0},
      {"INSTCTRL in a glyph program only pops", {}, {0xB1, 4, 1, 0x8E}, 0},
  };
  for (const ResultCase& c : cases) {
    Machine m;
    m.fpgm = c.fpgm;
    const int32_t font = m.font();
    if (c.glyph.empty()) {
      EXPECT_EQ(font, c.result) << c.name;
      continue;
    }
    ASSERT_EQ(font, 0) << c.name;
    ASSERT_EQ(m.control(), 0) << c.name;
    EXPECT_EQ(m.run(c.glyph), c.result) << c.name;
  }
}

// A skipped branch steps over pushed bytes whatever they hold, counts the
// IFs nested in it, and stops at an ELSE of its own depth only; a push
// reaching past the end leaves the IF unterminated.
TEST(TrueTypeInterpreter, SkippedBranchesStepOverPushedBytes) {
  struct Case {
    const char* name;
    Bytes code;
    int32_t result;
    int32_t top;
  };
  const Case cases[] = {
      {"PUSHB of EIF", {0xB0, 0, 0x58, 0xB0, 0x59, 0xB0, 5, 0x59, 0xB0, 7}, 0, 7},
      {"PUSHB_8 of EIFs", cat({{0xB0, 0, 0x58, 0xB7}, Bytes(8, 0x59), {0xB0, 5, 0x59, 0xB0, 7}}), 0, 7},
      {"PUSHW of ELSE and EIF", {0xB0, 0, 0x58, 0xB8, 0x1B, 0x59, 0xB0, 5, 0x1B, 0xB0, 7, 0x59}, 0, 7},
      {"PUSHW_8 of EIFs", cat({{0xB0, 0, 0x58, 0xBF}, Bytes(16, 0x59), {0xB0, 5, 0x59, 0xB0, 7}}), 0, 7},
      {"NPUSHB of EIF and ELSE", {0xB0, 0, 0x58, 0x40, 2, 0x59, 0x1B, 0xB0, 5, 0x1B, 0xB0, 7, 0x59}, 0, 7},
      {"NPUSHW of EIFs", {0xB0, 0, 0x58, 0x41, 1, 0x59, 0x59, 0xB0, 5, 0x59, 0xB0, 7}, 0, 7},
      {"nested ELSE passed", {0xB0, 0, 0x58, 0xB0, 1, 0x58, 0x1B, 0x59, 0xB0, 5, 0x1B, 0xB0, 7, 0x59}, 0, 7},
      {"ELSE past a nested IF", {0xB0, 1, 0x58, 0x1B, 0xB0, 0, 0x58, 0x59, 0xB0, 5, 0x59, 0xB0, 9}, 0, 9},
      {"NPUSHB past the end", {0xB0, 0, 0x58, 0x40, 5, 0x59}, 0x1105, 0},
      {"NPUSHW without its count", {0xB0, 0, 0x58, 0x41}, 0x1105, 0},
      {"PUSHW_2 past the end", {0xB0, 0, 0x58, 0xB9, 0x59, 0x59, 0x59}, 0x1105, 0},
  };
  for (const Case& c : cases) {
    Machine m;
    ASSERT_EQ(m.font(), 0);
    ASSERT_EQ(m.control(), 0);
    ASSERT_EQ(m.run(c.code), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(m.top(), c.top) << c.name;
    }
  }
}

TEST(TrueTypeInterpreter, CallDepthIsNinetyNine) {
  // f(n): if n > 0 call f(n - 1). 99 nested calls succeed, 100 fail.
  Machine m;
  m.fpgm = {0xB0, 0, 0x2C, 0x20, 0x58, 0xB0, 1, 0x61, 0xB0, 0, 0x2B, 0x59, 0x2D};
  ASSERT_EQ(m.font(), 0);
  ASSERT_EQ(m.control(), 0);
  EXPECT_EQ(m.run({0xB0, 98, 0xB0, 0, 0x2B}), 0);
  EXPECT_EQ(m.run({0xB0, 99, 0xB0, 0, 0x2B}), 0x1106);
}

TEST(TrueTypeInterpreter, NestedLoopCallsSpendTheBudget) {
  // f0 loops f1 30000 times, f1 loops the empty f2 30000 times.
  Machine m;
  m.fpgm = cat({{0xB0, 2, 0x2C, 0x2D}, {0xB0, 1, 0x2C}, pushw(30000), {0xB0, 2, 0x2A, 0x2D},
                {0xB0, 0, 0x2C}, pushw(30000), {0xB0, 1, 0x2A, 0x2D}});
  ASSERT_EQ(m.font(), 0);
  ASSERT_EQ(m.control(), 0);
  EXPECT_EQ(m.run({0xB0, 0, 0x2B}), 0x1107);
}

// Every instruction costs one of the budget, and so does each run of a
// body, in the program and in the bodies it calls: a budget of exactly a
// program's count runs it, one less ends it.
TEST(TrueTypeInterpreter, TheBudgetCountsEveryInstructionOfEveryBody) {
  // f0: PUSHB, POP; f1: CALL f0 between two instructions and after them;
  // IDEF 0x90: PUSHB, POP.
  const Bytes fpgm = {0xB0, 0,    0x2C, 0xB0, 5,    0x21, 0x2D, 0xB0, 1,    0x2C,
                      0xB0, 0,    0x2B, 0xB0, 5,    0x21, 0x2D, 0xB0, 0x90, 0x89,
                      0xB0, 5,    0x21, 0x2D};
  struct Case {
    const char* name;
    Bytes code;
    uint32_t count;
  };
  const Case cases[] = {
      {"straight", {0xB0, 1, 0x21, 0xB0, 2, 0x21}, 4},
      {"CALL", {0xB0, 0, 0x2B, 0xB0, 7, 0x21}, 7},
      {"nested CALL", {0xB0, 1, 0x2B, 0xB0, 7, 0x21}, 12},
      {"LOOPCALL three times", {0xB1, 3, 0, 0x2A, 0xB0, 7, 0x21}, 13},
      {"LOOPCALL of a CALL", {0xB1, 2, 1, 0x2A, 0xB0, 7, 0x21}, 20},
      {"defined opcode", {0xB0, 1, 0x21, 0x90, 0xB0, 7, 0x21}, 8},
  };
  for (const Case& c : cases) {
    for (const uint32_t budget : {c.count, c.count - 1}) {
      Machine m;
      m.fpgm = fpgm;
      ASSERT_EQ(m.font(), 0);
      ASSERT_EQ(m.control(), 0);
      m.g.instructionBudget = budget;
      EXPECT_EQ(m.run(c.code), budget == c.count ? 0 : 0x1107) << c.name << " " << budget;
    }
  }
}

TEST(TrueTypeInterpreter, InstructionControlOfTheControlValueProgram) {
  // Selector 1 value 1: glyph programs are not run; the defaults still hold.
  Machine m;
  m.prep = {0xB1, 1, 1, 0x8E};
  ASSERT_EQ(m.font(), 0);
  ASSERT_EQ(m.control(), 0);
  EXPECT_EQ(m.run({0x83}), 0);
  // Selector 2 value 2: changes of the program do not become the defaults.
  Machine n;
  n.prep = {0xB1, 2, 2, 0x8E, 0xB0, 0, 0x1A};
  ASSERT_EQ(n.control(), 0);
  EXPECT_EQ(n.g.defaults.minimumDistance, 64);
  Machine k;
  k.prep = {0xB0, 0, 0x1A};
  ASSERT_EQ(k.control(), 0);
  EXPECT_EQ(k.g.defaults.minimumDistance, 0);
}

TEST(TrueTypeInterpreter, ArithmeticAndRounding) {
  struct Case {
    const char* name;
    Bytes code;
    int32_t top;
  };
  const Case cases[] = {
      {"DIV 1 by -3", cat({{0xB0, 1}, pushw(-3), {0x62}}), -21},
      {"MUL 64 by 64", {0xB1, 64, 64, 0x63}, 64},
      {"ROUND -32 under RTG", cat({pushw(-32), {0x68}}), -64},
      {"ROUND -31 under RTG changes sign", cat({pushw(-31), {0x68}}), 0},
      {"RTHG of 0", {0x19, 0xB0, 0, 0x68}, 32},
      {"NROUND of 0", {0xB0, 0, 0x6C}, 0},
      {"SROUND 0x48 rounds to grid", {0xB0, 0x48, 0x76, 0xB0, 95, 0x68}, 64},
      {"ODD of 96 under RTHG", {0x19, 0xB0, 96, 0x56}, 0},
      {"GETINFO 1", {0xB0, 1, 0x88}, 37},
      {"GETINFO 0x27", {0xB0, 0x27, 0x88}, 37},
      {"MINDEX 0 keeps the 0", {0xB0, 0, 0x26}, 0},
      {"ROLL", {0xB2, 1, 2, 3, 0x8A, 0x22, 0xB2, 1, 2, 3, 0x8A, 0x21, 0x21}, 2},
      {"NEG of INT_MIN wraps", cat({pushw(-32768), pushw(-32768), {0x63}, pushw(-32768), {0x63, 0x65}}), 0},
      {"MPPEM", {0x4B}, 12},
  };
  for (const Case& c : cases) {
    Machine m;
    ASSERT_EQ(m.font(), 0);
    ASSERT_EQ(m.control(), 0);
    ASSERT_EQ(m.run(c.code), 0) << c.name;
    EXPECT_EQ(m.top(), c.top) << c.name;
  }
}

// Pushed words keep their sign and bytes stay unsigned, in program order
// after what is on the stack; a push reaching past the program's end, or
// past the stack, pushes nothing.
TEST(TrueTypeInterpreter, PushesKeepSignAndOrder) {
  Machine m;
  ASSERT_EQ(m.font(), 0);
  ASSERT_EQ(m.control(), 0);
  m.stack.assign(m.stack.size(), 7);
  ASSERT_EQ(m.run({0xB0, 9, 0x41, 3, 0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFE, 0x40, 2, 0xFF, 0x00,
                   0xB9, 0x12, 0x34, 0xFE, 0xDC}),
            0);
  const int32_t expected[] = {9, -32768, 32767, -2, 255, 0, 0x1234, -0x124, 7};
  for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i)
    EXPECT_EQ(m.stack[i], expected[i]) << i;
  // NPUSHB of 37 bytes: two blocks of sixteen and a tail, in order, the
  // high bytes unsigned.
  Bytes many(37);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint8_t>(i * 29 + 200);
  m.stack.assign(m.stack.size(), 7);
  ASSERT_EQ(m.run(cat({{0x40, 37}, many})), 0);
  for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(m.stack[i], many[i]) << i;
  EXPECT_EQ(m.stack[37], 7);
  m.stack.assign(m.stack.size(), 7);
  EXPECT_EQ(m.run({0xB0, 9, 0x41, 3, 0x80, 0x00, 0x7F}), 0x1101);
  EXPECT_EQ(m.stack[1], 7);
  EXPECT_EQ(m.run(cat({{0x40, 62}, Bytes(62, 1), {0x41, 3, 0, 1, 0, 2, 0, 3}})), 0x1111);
  EXPECT_EQ(m.stack[62], 7);
}

TEST(TrueTypeInterpreter, VectorsAndPoints) {
  Machine m;
  ASSERT_EQ(m.font(), 0);
  ASSERT_EQ(m.control(), 0);
  // SFVTL with two identical points gives the x axis.
  ASSERT_EQ(m.run({0xB1, 0, 0, 0x08, 0x0D}), 0);
  EXPECT_EQ(m.stack[0], 0x4000);
  EXPECT_EQ(m.stack[1], 0);
  // SPVFS keeps an unnormalised vector.
  ASSERT_EQ(m.run(cat({pushw(0x2000), pushw(0x2000), {0x0A, 0x0C}})), 0);
  EXPECT_EQ(m.stack[0], 0x2000);
  EXPECT_EQ(m.stack[1], 0x2000);
  // MDAP[0] touches without moving; IUP then leaves the contour as it is.
  const int32_t before = m.glyph.zone.curX[1];
  ASSERT_EQ(m.run({0xB0, 1, 0x2E, 0x31}), 0);
  EXPECT_EQ(m.glyph.zone.curX[1], before);
  // One touched point shifted by SHPIX: IUP shifts the rest rigidly.
  ASSERT_EQ(m.run({0x01, 0xB2, 2, 1, 0x40, 0x38, 0x31}), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.glyph.zone.curX[i] - m.glyph.zone.unhX[i], 64) << i;
  // ISECT of two parallel lines: the mean of the two midpoints.
  ASSERT_EQ(m.run({0xB4, 0, 0, 1, 3, 2, 0x0F}), 0);
  EXPECT_EQ(m.glyph.zone.curX[0], (320 + 64 + 320 + 64) / 2);
  // DELTAP1 at ppem - delta base = 3 moves the point by one pixel.
  Machine d;
  ASSERT_EQ(d.font(), 0);
  ASSERT_EQ(d.control(), 0);
  ASSERT_EQ(d.run({0x01, 0xB4, 0x20, 0, 0x3F, 0, 2, 0x5D}), 0);
  EXPECT_EQ(d.glyph.zone.curX[0], 64);
}

// GC of point 2 on the current outline (projection vector) and on the
// original one (dual vector) after each way of setting the vectors; point 2
// is moved to (1280, 640) so that the two outlines' lines differ.
TEST(TrueTypeInterpreter, ProjectionsFollowTheirVectors) {
  struct Case {
    const char* what;
    Bytes vectors;
    int32_t current, original;  // within 1
  };
  const Case cases[] = {
      {"SVTCA x", {0x01}, 1280, 640},
      {"SVTCA y", {0x00}, 640, 640},
      {"SPVTCA x", {0x03}, 1280, 640},
      {"SPVTL along 0-2", {0xB1, 2, 0, 0x06}, 1431, 859},
      {"SDPVTL along 0-2", {0xB1, 2, 0, 0x86}, 1431, 905},
      {"SDPVTL then SPVTCA x", {0xB1, 2, 0, 0x86, 0x03}, 1280, 640},
      {"SDPVTL then SPVTCA y", {0xB1, 2, 0, 0x86, 0x02}, 640, 640},
      {"SPVFS diagonal", cat({pushw(0x2D41), pushw(0x2D41), {0x0A}}), 1358, 905},
      {"SDPVTL then SPVFS x", cat({{0xB1, 2, 0, 0x86}, pushw(0x4000), pushw(0), {0x0A}}), 1280, 640},
  };
  for (const Case& c : cases) {
    Machine m;
    ASSERT_EQ(m.font(), 0);
    ASSERT_EQ(m.control(), 0);
    m.glyph.zone.curX[2] = 1280;
    ASSERT_EQ(m.run(cat({c.vectors, {0xB0, 2, 0x46, 0xB0, 2, 0x47}})), 0) << c.what;
    EXPECT_NEAR(m.stack[0], c.current, 1) << c.what;
    EXPECT_NEAR(m.stack[1], c.original, 1) << c.what;
  }
}

// MIRP without rounding or minimum distance places the point at the CVT
// distance from rp0, its sign turned to that of the original distance
// (auto flip); an original distance of 0 keeps the CVT's sign.
TEST(TrueTypeInterpreter, IndirectMovesTakeTheOriginalDistancesSign) {
  struct Case {
    uint8_t rp0, point, cvt;
    int sign;  // of the resulting distance against the CVT value
  };
  const Case cases[] = {
      {0, 1, 0, 1},  {1, 0, 0, -1}, {0, 3, 0, 1},  // CVT 0 positive
      {0, 1, 1, -1}, {1, 0, 1, 1},  {0, 3, 1, 1},  // CVT 1 negative
  };
  for (const Case& c : cases) {
    Machine m;
    ASSERT_EQ(m.font(), 0);
    ASSERT_EQ(m.control(), 0);
    const int32_t cvt = m.cvt[c.cvt];
    ASSERT_NE(cvt, 0);
    ASSERT_EQ(m.run({0x01, 0xB0, c.rp0, 0x10, 0xB1, c.point, c.cvt, 0xE0}), 0);
    const TTZone& z = m.glyph.zone;
    EXPECT_EQ(z.curX[c.point] - z.curX[c.rp0], c.sign * cvt)
        << int(c.rp0) << " " << int(c.point) << " " << int(c.cvt);
  }
}

// IUP between touched points 0 and 2 (moved 0x7FFF apart, 0x7FFF font
// units apart): an untouched point's offset in font units, up to where the
// products leave 32 bits, gives the truncated quotient of the exact sum.
TEST(TrueTypeInterpreter, InterpolationOfUntouchedPointsAtLargeOffsets) {
  for (int32_t offset : {3, 0xFFFF, -0xFFFF, 0x10000, -0x10000, 0x7FFFFFFF - 0x7FFF}) {
    Machine m;
    ASSERT_EQ(m.font(), 0);
    ASSERT_EQ(m.control(), 0);
    m.g.scaledReference = false;
    TTZone& z = m.glyph.zone;
    const int32_t unhinted[4] = {0, 100, 200, 300}, units[4] = {0, offset, 0x7FFF, 0x7FFF};
    for (int i = 0; i < 4; ++i) {
      z.unhX[i] = unhinted[i];
      z.curX[i] = i == 2 ? 0x7FFF : 0;
      z.fuX[i] = units[i];
      z.touch[i] = i % 2 == 0 ? 1 : 0;
    }
    ASSERT_EQ(m.run({0x31}), 0) << offset;
    const int64_t sum = 0x7FFF / 2 + int64_t{0x7FFF} * offset;
    EXPECT_EQ(z.curX[1], static_cast<int32_t>(sum / 0x7FFF)) << offset;
  }
}

// IUP[x] as the reference computes it: each contour of z walked round from
// touched point to touched point, the points between placed from units (font
// units), unhinted and P (current positions before the instruction).
std::vector<int32_t> untouchedReference(const TTZone& z, const std::vector<int32_t>& units,
                                        const std::vector<int32_t>& unhinted,
                                        const std::vector<int32_t>& P,
                                        const std::vector<bool>& touched) {
  std::vector<int32_t> expected = P;
  for (int c = 0; c < z.contourCount; ++c) {
    const int first = z.contourStarts[c], last = z.contourEnds[c];
    auto next = [&](int k) { return k == last ? first : k + 1; };
    int start = first;
    while (start <= last && !touched[start]) ++start;
    if (start > last) continue;
    int h = start;
    do {
      int k = next(h);
      while (!touched[k]) k = next(k);
      const int lo = units[h] < units[k] ? h : k, hi = lo == h ? k : h;
      const int64_t f = units[hi] - units[lo];
      for (int j = next(h); j != k; j = next(j)) {
        if (f == 0)
          expected[j] = P[j] + P[lo] - unhinted[lo];
        else if (unhinted[j] <= unhinted[lo])
          expected[j] = unhinted[j] + P[lo] - unhinted[lo];
        else if (unhinted[j] >= unhinted[hi])
          expected[j] = unhinted[j] + P[hi] - unhinted[hi];
        else
          expected[j] = P[lo] + static_cast<int32_t>((f / 2 + int64_t{P[hi] - P[lo]} *
                                                                  (units[j] - units[lo])) / f);
      }
      h = k;
    } while (h != start);
  }
  return expected;
}

// IUP over two contours whose touched points lie inside them: the points
// before the first and after the last touched one of a contour take their
// place between those two, round the contour's end; the others between
// their neighbours.
TEST(TrueTypeInterpreter, InterpolationRoundTheContourEnd) {
  Machine m;
  ASSERT_EQ(m.font(), 0);
  ASSERT_EQ(m.control(), 0);
  m.g.scaledReference = false;
  TTZone& z = m.glyph.zone;
  z.contourCount = 2;
  z.contourStarts[0] = 0;
  z.contourEnds[0] = 4;
  z.contourStarts[1] = 5;
  z.contourEnds[1] = 10;
  const std::vector<int32_t> units = {50, 400, -30, 700, 900, 10, 10, 300, 650, 20, -5};
  const std::vector<int32_t> unhinted = {40, 300, -20, 500, 650, 8, 8, 220, 480, 15, -4};
  const std::vector<bool> touched = {false, true,  false, true,  false, false,
                                     true,  false, true,  false, false};
  std::vector<int32_t> P(11);
  for (int i = 0; i < 11; ++i) {
    z.fuX[i] = units[i];
    z.unhX[i] = unhinted[i];
    z.curX[i] = P[i] = touched[i] ? unhinted[i] + 13 * i - 40 : 1000 + i;
    z.touch[i] = touched[i] ? 1 : 0;
  }
  const std::vector<int32_t> expected = untouchedReference(z, units, unhinted, P, touched);
  ASSERT_EQ(m.run({0x31}), 0);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(z.curX[i], expected[i]) << i;
}

// IUP over three contours of random lengths up to 70 points, the last
// ending at the zone's last point, touched in random patterns from none to
// all (with y touched where x is not): the reference's positions.
TEST(TrueTypeInterpreter, InterpolationRoundLongContours) {
  std::mt19937 rng(7);
  const int n = 72;
  for (int trial = 0; trial < 400; ++trial) {
    const int a = static_cast<int>(rng() % 35);
    const int ends[3] = {a, a + 1 + static_cast<int>(rng() % 35), n - 1};
    Machine m;
    ASSERT_EQ(m.font(), 0);
    ASSERT_EQ(m.control(), 0);
    m.g.scaledReference = false;
    m.glyph.allocate(n, 3);
    m.g.pointLimit = n;
    TTZone& z = m.glyph.zone;
    z.contourCount = 3;
    for (int c = 0; c < 3; ++c) {
      z.contourStarts[c] = static_cast<uint16_t>(c == 0 ? 0 : ends[c - 1] + 1);
      z.contourEnds[c] = static_cast<uint16_t>(ends[c]);
    }
    const int percent = static_cast<int>(rng() % 101);
    std::vector<int32_t> units(n), unhinted(n), P(n);
    std::vector<bool> touched(n);
    for (int i = 0; i < n; ++i) {
      units[i] = static_cast<int32_t>(rng() % 4001) - 2000;
      unhinted[i] = units[i] * 3 / 8 + static_cast<int32_t>(rng() % 5) - 2;
      touched[i] = static_cast<int>(rng() % 100) < percent;
      P[i] = touched[i] ? unhinted[i] + static_cast<int32_t>(rng() % 129) - 64 : 5000 + i;
      z.fuX[i] = units[i];
      z.unhX[i] = unhinted[i];
      z.curX[i] = P[i];
      z.touch[i] = touched[i] ? 1 : 2;
    }
    const std::vector<int32_t> expected = untouchedReference(z, units, unhinted, P, touched);
    ASSERT_EQ(m.run({0x31}), 0);
    for (int i = 0; i < n; ++i) ASSERT_EQ(z.curX[i], expected[i]) << "trial " << trial << " point " << i;
  }
}

TEST(TrueTypeInterpreter, RandomProgramsAlwaysEnd) {
  std::mt19937 rng(29);
  for (int i = 0; i < 3000; ++i) {
    Machine m;
    Bytes fpgm(rng() % 64), prep(rng() % 64), glyph(1 + rng() % 200);
    for (uint8_t& b : fpgm) b = static_cast<uint8_t>(rng());
    for (uint8_t& b : prep) b = static_cast<uint8_t>(rng());
    for (uint8_t& b : glyph) b = static_cast<uint8_t>(rng());
    m.fpgm = fpgm;
    m.prep = prep;
    m.font();
    m.control();
    m.run(glyph);
  }
}

// The 2.30 square root is floor(sqrt(a * 2^30)) for every non-negative a:
// around every perfect square (where the radicand is one), across the small
// values, at the top of the range and at random.
TEST(TrueTypeArithmetic, SquareRootIsTheExactFloor) {
  auto check = [](int32_t a) {
    const uint64_t n = static_cast<uint64_t>(a) << 30;
    const uint64_t r = static_cast<uint64_t>(sqrt2Dot30(a));
    ASSERT_TRUE(r * r <= n && (r + 1) * (r + 1) > n) << a << " -> " << r;
  };
  for (int32_t m = 0; m <= 46340; ++m)
    for (int32_t d = -1; d <= 1; ++d)
      if (m * m + d >= 0) check(m * m + d);
  for (int32_t a = 0; a < 70000; ++a) check(a);
  for (int32_t a = INT32_MAX; a > INT32_MAX - 70000; --a) check(a);
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1664525u + 1013904223u;
    check(static_cast<int32_t>(x >> (1 + (i & 15))));
  }
}

// mulDiv against the quotient and remainder of the 64-bit product: rounded
// half away from zero, saturated. The products straddle 2^32 for divisors of
// every size (where a 32-bit division can and cannot take the dividend),
// then random operands of every magnitude.
TEST(TrueTypeArithmetic, MulDivRoundsTheExactQuotient) {
  auto expected = [](int32_t a, int32_t b, int32_t c) -> int32_t {
    const int64_t p = static_cast<int64_t>(a) * b;
    if (c == 0) return p == 0 ? 0 : p > 0 ? INT32_MAX : INT32_MIN;
    int64_t q = p / c;
    const int64_t r = p % c;
    const int64_t m = c < 0 ? -static_cast<int64_t>(c) : c;
    if (2 * (r < 0 ? -r : r) >= m) q += (p < 0) != (c < 0) ? -1 : 1;
    return q > INT32_MAX ? INT32_MAX : q < INT32_MIN ? INT32_MIN : static_cast<int32_t>(q);
  };
  const int32_t divisors[] = {1, 2, 3, 7, 64, 0x4000, 0x7FFF, 0x10000, 0x12345, 0x7FFFFFF,
                              INT32_MAX, INT32_MIN, -1, -3, -0x4000, -0x10001};
  for (int32_t c : divisors)
    for (int32_t b : {2, 3, 4, 5, 7, 9, -3})
      for (int64_t d = -6; d <= 6; ++d) {
        // a * b near 2^32 less half the divisor.
        const int64_t m = c < 0 ? -static_cast<int64_t>(c) : c;
        const int64_t a64 = ((INT64_C(1) << 32) - m / 2) / (b < 0 ? -b : b) + d;
        if (a64 > INT32_MAX || a64 < INT32_MIN) continue;
        const int32_t a = static_cast<int32_t>(a64);
        ASSERT_EQ(mulDiv(a, b, c), expected(a, b, c)) << a << " * " << b << " / " << c;
        ASSERT_EQ(mulDiv(-a, b, c), expected(-a, b, c)) << -a << " * " << b << " / " << c;
      }
  uint32_t x = 2024;
  auto next = [&x](int shift) {
    x = x * 1664525u + 1013904223u;
    return static_cast<int32_t>(x) >> shift;
  };
  for (int i = 0; i < 300000; ++i) {
    const int32_t a = next(i % 31), b = next((i / 31) % 31), c = next((i / 7) % 31);
    ASSERT_EQ(mulDiv(a, b, c), expected(a, b, c)) << a << " * " << b << " / " << c;
  }
}

// divide64By32 against the 64-bit quotient, about the bounds of its 32-bit
// steps (divisors to 2^16, dividends to 2^48) and at random.
TEST(TrueTypeArithmetic, DivisionBy32BitsIsTheQuotient) {
  const uint32_t divisors[] = {1, 2, 3, 7, 0x4000, 0xFFFE, 0xFFFF, 0x10000, 0x10001, 0x7FFFFFFF,
                               0x80000000u, 0xFFFFFFFFu};
  const uint64_t dividends[] = {3, 0xFFFF, 0xFFFFFFFFu, (UINT64_C(1) << 48) - 1, UINT64_C(1) << 48,
                                (UINT64_C(1) << 62) + 12345, UINT64_MAX - 3};
  for (uint32_t d : divisors)
    for (uint64_t n : dividends)
      for (uint64_t k = 0; k < 4; ++k) {
        const uint64_t m = n - 3 + 2 * k;  // about n, about n * d and their neighbours
        ASSERT_EQ(divide64By32(m, d), m / d) << m << " / " << d;
        const uint64_t md = (m & ((UINT64_C(1) << 48) - 1)) / d * d + k;
        ASSERT_EQ(divide64By32(md, d), md / d) << md << " / " << d;
      }
  uint64_t x = 99;
  for (int i = 0; i < 300000; ++i) {
    x = x * UINT64_C(6364136223846793005) + 1442695040888963407u;
    const uint64_t n = x >> (i % 40);
    const uint32_t d = static_cast<uint32_t>(x >> 32) >> (i % 32);
    if (d == 0) continue;
    ASSERT_EQ(divide64By32(n, d), n / d) << n << " / " << d;
  }
}

TEST(TrueTypeArithmetic, EdgeCases) {
  EXPECT_EQ(mul2Dot14(64, 0x4000), 64);
  EXPECT_EQ(mul2Dot14(-1, 0x2000), 0);
  EXPECT_EQ(mul2Dot14(-3, 0x2000), -1);
  EXPECT_EQ(mulDiv(7, 1, 2), 4);
  EXPECT_EQ(mulDiv(-7, 1, 2), -4);
  EXPECT_EQ(mulDiv(INT32_MAX, INT32_MAX, 1), INT32_MAX);
  EXPECT_EQ(mulDiv(5, 5, 0), INT32_MAX);
  EXPECT_EQ(mul26Dot6(46341, 64), 46341);
  EXPECT_EQ(sqrt2Dot30(0x40000000), 0x40000000);
  EXPECT_EQ(sqrt2Dot30(0x10000000), 0x20000000);
  EXPECT_EQ(sqrt2Dot30(-1), INT32_MIN);
  int16_t x, y;
  unitVector(3, 4, &x, &y);
  EXPECT_NEAR(x, 0x2666, 1);
  EXPECT_NEAR(y, 0x3333, 1);
  unitVector(0, -5, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, -0x4000);
  unitVector(0, 0, &x, &y);
  EXPECT_EQ(x, 0x4000);
  unitVector(1000000, -3000000, &x, &y);
  EXPECT_NEAR(x * x + y * y, 0x4000 * 0x4000, 2 * 0x4000);
}

TEST(TrueTypeScaler, SetupScale) {
  TTScaleRecord r;
  EXPECT_EQ(TrueTypeScaler::setupScale(&r, 12 << 16, 2048 << 16), TTScaleOp::Shift);
  EXPECT_EQ(r.numerator, 384);
  EXPECT_EQ(r.denominator, 1024);
  EXPECT_EQ(r.shift, 10);
  EXPECT_EQ(TrueTypeScaler::scale(r, 2048), 768);
  EXPECT_EQ(TrueTypeScaler::setupScale(&r, 0xB8000, 1000 << 16), TTScaleOp::Divide);
  EXPECT_EQ(r.numerator, 2944);
  EXPECT_EQ(r.denominator, 4000);
  EXPECT_EQ(TrueTypeScaler::scale(r, 1000), 736);
  TrueTypeScaler::setupScale(&r, 0, 0);
  EXPECT_EQ(TrueTypeScaler::scale(r, 1000), 0);
  // 12 x 24: x stretch 0.5 and the uniform scale of the y axis.
  TTGlobalState g;
  TTMatrix m;
  m.a = 12 << 16;
  m.d = 24 << 16;
  TrueTypeScaler::setSize(&g, m, 2048, false);
  EXPECT_EQ(g.xStretch, 0x8000);
  EXPECT_EQ(g.yStretch, 0x10000);
  EXPECT_FALSE(g.squareScaling);
  EXPECT_EQ(TrueTypeScaler::scale(g.uniformScale, 2048), 24 * 64);
  EXPECT_EQ(g.ppem, 24);
  // A hinted translation of 0.4 pixel moves by 0, an unhinted one by 26.
  GlyphZoneBuffer zone;
  zone.allocate(10, 1);
  zone.zone.contourCount = 1;
  TTMatrix t;
  t.tx = 0x6666;
  TrueTypeScaler::translatePoints(&zone.zone, t, true);
  EXPECT_EQ(zone.zone.curX[0], 0);
  TrueTypeScaler::translatePoints(&zone.zone, t, false);
  EXPECT_EQ(zone.zone.curX[0], 26);
}

// Points through a 2 x 2 matrix over the axis stretches, with and without
// the multipliers: an axis-aligned matrix gives what the full products give.
TEST(TrueTypeScaler, TransformPointsAlignedAndGeneral) {
  using lumora::fixedMul;
  const int32_t xs[] = {0, 64, -64, 1000, -32768, 0x7FFF, 123456, -987654, INT32_MIN};
  const int32_t ys[] = {5, -5, 640, 1, 0x12345, -0x12345, 77, -1, INT32_MIN};
  struct Case {
    TTMatrix m;
    Fixed xStretch, yStretch, mx, my;
  };
  TTMatrix aligned;
  aligned.a = 0x18000;
  aligned.d = -0x9000;
  TTMatrix sheared = aligned;
  sheared.b = 0x2000;
  sheared.c = -0x3000;
  // Unit and mirrored unit axes, given and after the stretch division.
  TTMatrix mirrored;
  mirrored.d = -0x10000;
  TTMatrix mirroredX;
  mirroredX.a = -0x30000;
  mirroredX.d = 0x30000;
  const Case cases[] = {{aligned, 0x10000, 0x10000, 0x10000, 0x10000},
                        {mirrored, 0x10000, 0x10000, 0x10000, 0x10000},
                        {mirroredX, 0x30000, 0x30000, 0x10000, 0x10000},
                        {aligned, 0x20000, 0x8000, 0x10000, 0x10000},
                        {aligned, 0x10000, 0x10000, 3 << 16, 0x10000},
                        {sheared, 0x10000, 0x20000, 0x10000, 0x10000}};
  for (const Case& c : cases) {
    int32_t x[9], y[9];
    std::copy(xs, xs + 9, x);
    std::copy(ys, ys + 9, y);
    TrueTypeScaler::transformPoints(9, x, y, c.m, c.xStretch, c.yStretch, c.mx, c.my);
    const Fixed a = c.xStretch == 0x10000 ? c.m.a : FixedDiv(c.m.a, c.xStretch);
    const Fixed b = c.xStretch == 0x10000 ? c.m.b : FixedDiv(c.m.b, c.xStretch);
    const Fixed cc = c.yStretch == 0x10000 ? c.m.c : FixedDiv(c.m.c, c.yStretch);
    const Fixed d = c.yStretch == 0x10000 ? c.m.d : FixedDiv(c.m.d, c.yStretch);
    for (int i = 0; i < 9; ++i) {
      const int32_t nx = static_cast<int32_t>(static_cast<uint32_t>(fixedMul(xs[i], a)) +
                                              static_cast<uint32_t>(fixedMul(ys[i], cc)));
      const int32_t ny = static_cast<int32_t>(static_cast<uint32_t>(fixedMul(xs[i], b)) +
                                              static_cast<uint32_t>(fixedMul(ys[i], d)));
      EXPECT_EQ(x[i], c.mx == 0x10000 ? nx : fixedMul(c.mx, nx)) << i;
      EXPECT_EQ(y[i], c.my == 0x10000 ? ny : fixedMul(c.my, ny)) << i;
    }
  }
}

// Whole arrays scale as scale() does value by value, for every operation
// (a shift past 31 bits included) and values at the ends of the range;
// the destination may be the source.
TEST(TrueTypeScaler, ArraysScaleAsSingleValues) {
  std::vector<TTScaleRecord> records(6);
  TrueTypeScaler::setupScale(&records[0], 12 << 16, 2048 << 16);  // shift
  TrueTypeScaler::setupScale(&records[1], 0xB8000, 1000 << 16);   // divide
  TrueTypeScaler::setupScale(&records[2], 48 << 16, 1000 << 16);
  records[3].op = TTScaleOp::Factor;
  records[3].factor = 0x12345;
  records[4].op = TTScaleOp::Factor;
  records[4].factor = -0x7FFFFFFF;
  records[5].op = TTScaleOp::Shift;
  records[5].numerator = 3;
  records[5].denominator = 1 << 30;
  records[5].shift = 40;
  std::vector<int32_t> values = {0, 1, -1, 2, -2, 3, 1023, -1024, 2047, -2049, 65535, -65536,
                                 INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) values.push_back(static_cast<int32_t>(rng()));
  for (const TTScaleRecord& r : records) {
    std::vector<int32_t> out(values.size()), inPlace = values;
    TrueTypeScaler::scaleArray(r, values.data(), out.data(), static_cast<int32_t>(values.size()));
    TrueTypeScaler::scaleArray(r, inPlace.data(), inPlace.data(), static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(out[i], TrueTypeScaler::scale(r, values[i])) << static_cast<int>(r.op) << " " << values[i];
      EXPECT_EQ(inPlace[i], out[i]);
    }
  }
}

// A simple glyph's outline scaled, aligned to its lsb phantom and copied to
// the current points in one pass equals the steps one by one, for every
// operation, outlines of 0 to 13 points (blocks and tails) with 16-bit
// coordinates at the ends of the range, lsb phantoms off the grid and
// advance phantoms within 16 bits and past.
TEST(TrueTypeScaler, AlignedOutlineIsTheStepwiseOne) {
  std::vector<TTScaleRecord> records(5);
  TrueTypeScaler::setupScale(&records[0], 12 << 16, 2048 << 16);   // shift
  TrueTypeScaler::setupScale(&records[1], 0xB8000, 1000 << 16);    // divide
  TrueTypeScaler::setupScale(&records[2], 300 << 16, 1000 << 16);  // factor
  records[3].op = TTScaleOp::Shift;  // the largest numerator of a shift
  records[3].numerator = 0x7FFF;
  records[3].denominator = 1 << 20;
  records[3].shift = 20;
  records[4] = records[3];  // a shift past 31 bits
  records[4].numerator = 5;
  records[4].denominator = 1 << 30;
  records[4].shift = 40;
  const int32_t units[] = {-32768, 32767, 0, 1, -1, 517, -1234, 20000, -20001, 7, 32766, -32767, 99};
  std::mt19937 rng(11);
  for (const TTScaleRecord& rx : records) {
    for (int32_t n = 0; n <= 13; ++n) {
      // {lsb, advance}: the last two give x phantoms of -2^15 and 2^15 - 1,
      // and of 1 - 2^15 and 2^15.
      const int32_t phantoms[][2] = {{0, 600},   {37, 600},   {-1000, 600},   {32767, 600},
                                     {0, 65535}, {37, 65535}, {-1000, 65535}, {32767, 65535},
                                     {-32768, 65535}, {-32767, 65535}};
      for (const auto& ph : phantoms) {
        const int32_t lsb = ph[0], advance = ph[1];
        TTGlobalState g;
        g.useSizeScales = 1;
        g.sizeScaleX = rx;
        g.sizeScaleY = records[(&rx - records.data() + 1) % records.size()];
        GlyphZoneBuffer one, steps;
        one.allocate(n + 8, 1);
        steps.allocate(n + 8, 1);
        for (GlyphZoneBuffer* b : {&one, &steps}) {
          TTZone& z = b->zone;
          z.contourCount = n > 0 ? 1 : 0;
          z.contourEnds[0] = static_cast<uint16_t>(n > 0 ? n - 1 : 0);
          for (int32_t i = 0; i < n; ++i) {
            z.fuX[i] = units[i];
            z.fuY[i] = units[(i + 5) % 13];
          }
          // The advance phantoms within 16 bits and, as a wide advance
          // gives them, past.
          for (int32_t k = 0; k < 8; ++k) {
            z.fuX[n + k] = k == 0 ? lsb : k == 1 ? lsb + advance : 100 * k - 300;
            z.fuY[n + k] = k == 3 ? -advance - 5000 : 50 * k;
          }
          for (int32_t i = 0; i < n + 8; ++i) z.curX[i] = z.curY[i] = static_cast<int32_t>(rng());
        }
        TrueTypeScaler::scaleAlignedOutline(&one.zone, g);
        TTZone& z = steps.zone;
        TrueTypeScaler::scaleOutline(&z, g);
        TrueTypeScaler::scalePhantoms(&z, g);
        TrueTypeScaler::alignOutlineToLsb(&z);
        TrueTypeScaler::alignPhantomsToLsb(&z);
        TrueTypeScaler::copyUnhintedToCurrent(&z);
        TrueTypeScaler::copyPhantomsToCurrent(&z);
        for (int32_t i = 0; i < n + 8; ++i) {
          EXPECT_EQ(one.zone.unhX[i], z.unhX[i]) << n << " " << i << " " << lsb;
          EXPECT_EQ(one.zone.unhY[i], z.unhY[i]) << n << " " << i;
          EXPECT_EQ(one.zone.curX[i], z.curX[i]) << n << " " << i << " " << lsb;
          EXPECT_EQ(one.zone.curY[i], z.curY[i]) << n << " " << i;
        }
      }
    }
  }
}

}  // namespace
