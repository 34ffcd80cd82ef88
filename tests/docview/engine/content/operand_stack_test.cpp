// Operand stack: typed pops, saturation of integers, chunks and misuse.
#include "engine/content/operand_stack.h"

#include "content_fixture.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/parser.h"

using namespace lumora;
using namespace lumora::content;
using contenttest::Engine;
using contenttest::errorCode;

namespace {

// Pushes the literal text through the shared number reader.
void pushLiteral(Engine& e, OperandStack& s, const std::string& text) {
  dataio::RandomAccessDataStream in(e.memory(text));
  // The parser appends straight to the stack's own values, so a literal gets the type the reader
  // gives it, not one chosen by the test.
  pdf::Parser::parseLiteral(&e.context, &in, s.values());
}

TEST(OperandStack, PopFixedSaturatesIntegers) {
  Engine e;
  struct Case {
    const char* literal;
    // The expected 16.16 bits: 32767 is 32767 * 65536 = 0x7FFF0000, while 32768 no longer fits and
    // becomes 0x7FFFFFFF. The negative limit is 0x80000001, the mirror of the positive one, so
    // even -32768 gives that and not 0x80000000. For the reals, 0.199951 * 65536 is about
    // 13103.99, which rounds to 13104.
    uint32_t fixed;
  } cases[] = {
      {"32767", 0x7FFF0000u},      {"-32767", 0x80010000u},    {"32768", 0x7FFFFFFFu},
      {"-32768", 0x80000001u},     {"12345678901", 0x7FFFFFFFu}, {"-12345678901", 0x80000001u},
      {"3.0", 0x30000u},           {"0", 0u},
      // Reals 16.16 does not hold exactly (kept with their text) pop as numbers.
      {"0.199951", 13104u},        {"-926.797", static_cast<uint32_t>(-60738568)},
  };
  for (const Case& c : cases) {
    OperandStack s(&e.context, &e.arena);
    pushLiteral(e, s, c.literal);
    EXPECT_EQ(static_cast<uint32_t>(s.popFixed()), c.fixed) << c.literal;
    EXPECT_EQ(s.count(), 0u);
  }
}

TEST(OperandStack, WrongTypesAndEmptyRaiseBadDataWithoutPopping) {
  Engine e;
  OperandStack s(&e.context, &e.arena);
  EXPECT_EQ(errorCode([&] { s.popInteger(); }), 2);
  EXPECT_EQ(errorCode([&] { s.top(); }), 2);
  pushLiteral(e, s, "2.0");
  // 2.0 was read as a real, so popInteger refuses it although its value is whole.
  EXPECT_EQ(errorCode([&] { s.popInteger(); }), 2);
  EXPECT_EQ(errorCode([&] { s.popBool(); }), 2);
  EXPECT_EQ(s.count(), 1u);
  pushLiteral(e, s, "/Name");
  EXPECT_EQ(errorCode([&] { s.popFixed(); }), 2);
  EXPECT_EQ(s.count(), 2u);
  // Two entries have the indexes 0 and 1, counted from the bottom, so 2 is the first one out of
  // range.
  EXPECT_EQ(errorCode([&] { s.at(2); }), 2);
  EXPECT_EQ(s.at(1), s.top());
}

TEST(OperandStack, ChunksStayAndAreReusedAfterClear) {
  Engine e;
  OperandStack s(&e.context, &e.arena);
  pdf::Value v;
  v.type = pdf::kInteger;
  for (int i = 0; i < 25; ++i) {
    v.i = i;
    s.push(v);
  }
  EXPECT_EQ(s.at(24)->i, 24);
  EXPECT_EQ(s.at(9)->i, 9);
  // Taken once 25 entries have been stored; filling to the same depth after clear must leave it
  // unchanged.
  uint32_t total = e.arena.total();
  s.clear();
  EXPECT_EQ(s.count(), 0u);
  v.i = 99;
  s.push(v);
  EXPECT_EQ(s.at(0)->i, 99);
  for (int i = 0; i < 24; ++i) s.push(v);
  EXPECT_EQ(e.arena.total(), total);  // no chunk added the second time
  EXPECT_EQ(s.popInteger(), 99);
  EXPECT_EQ(s.count(), 24u);
}

TEST(OperandStack, BooleanPops) {
  Engine e;
  OperandStack s(&e.context, &e.arena);
  pdf::Value v;
  v.type = pdf::kBoolean;
  // A nonzero value other than 1 shows that popBool gives back 1 and not the stored 7.
  v.u = 7;
  s.push(v);
  EXPECT_EQ(s.popBool(), 1);
}

}  // namespace
