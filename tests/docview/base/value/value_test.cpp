/*
 * Pins down how a value is packed into one word and how blocks on the heap are counted. Null,
 * integers and floats live in the word itself; strings, tuples, boxed numbers and tokens are
 * blocks with a reference count. The counting tests hold a string next to the value under test and
 * read its count, so a leaked or doubled release shows up as a wrong number.
 */
#include "base/value/value.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/value/atoms.h"
#include "base/value/runtime.h"
#include "base/value/string.h"
#include "base/value/types.h"

using namespace ovl;

namespace {

// Valid only for values that have a block; null, integers and floats have none.
uint32_t count(const Value& v) { return v.block()->count(); }

TEST(ValueWord, Immediates) {
    EXPECT_EQ(Value().word(), 1u);
    EXPECT_EQ(Value::fromInt(0).word(), 3u);
    // An integer is stored as four times its value plus 3: 5 * 4 + 3 = 23. This leaves 30 bits, so
    // -536870912 (minus 2^29) is the smallest that fits.
    EXPECT_EQ(Value::fromInt(5).word(), 23u);
    EXPECT_EQ(Value::fromInt(-1).asInt(), -1);
    EXPECT_TRUE(Value::fromInt(-536870912).isInt());
}

TEST(ValueWord, NumbersFromDouble) {
    struct Case {
        double x;
        char kind;  // i int, f float, d boxed double
    } cases[] = {{536870911.0, 'i'}, {-536870912.0, 'i'}, {536870912.0, 'f'}, {0.1, 'd'},
                 {1.5, 'f'},         {-0.0, 'i'},        {1e300, 'd'}};
    for (const Case& c : cases) {
        Value v = Value::fromDouble(c.x);
        switch (c.kind) {
        case 'i': EXPECT_TRUE(v.isInt()) << c.x; break;
        case 'f': EXPECT_TRUE(v.isFloat()) << c.x; break;
        default: EXPECT_TRUE(v.isStruct(&types::Double)) << c.x; break;
        }
        EXPECT_TRUE(v.isNumber());
        EXPECT_EQ(v.toDouble(), c.x);
    }
    Value big = Value::fromInt64Boxed(1LL << 40);
    EXPECT_EQ(big.toDouble(), double(1LL << 40));
    EXPECT_FALSE(String("x").isNumber());
    EXPECT_EQ(String("x").toDouble(), 0);
}

TEST(ValueWord, FloatLosesLowestMantissaBit) {
    float f;
    uint32_t bits = 0x3F800001;  // 1 + 2^-23: exact in float, bit 0 set
    std::memcpy(&f, &bits, 4);
    Value v = Value::fromDouble(f);
    ASSERT_TRUE(v.isFloat());
    // Bit 0 separates floats from null (1) and integers (ending in binary 11), so a float has to
    // give it up: 0x3F800001 is stored as 0x3F800000, which is 1.0.
    EXPECT_EQ(v.word() & 1, 0u);
    EXPECT_EQ(v.toDouble(), 1.0);
}

TEST(ValueWord, TruthTests) {
    // The word 0 is the float +0.0, and it is neither true nor false. Negative zero has its sign
    // bit set and counts as true, so isTrue and isFalse are not opposites.
    Value plusZero = Value::adopt(0);
    Value minusZero = Value::adopt(0x80000000u);  // float -0.0
    EXPECT_FALSE(plusZero.isTrue());
    EXPECT_FALSE(plusZero.isFalse());
    EXPECT_TRUE(minusZero.isTrue());
    EXPECT_TRUE(String("").isTrue());
    EXPECT_FALSE(Value().isTrue());
    EXPECT_TRUE(Value().isFalse());
    EXPECT_TRUE(Value::fromInt(0).isFalse());
    EXPECT_TRUE(Value::fromBool(false).isFalse());
    EXPECT_TRUE(Value::fromBool(true).isTrue());
    EXPECT_EQ(Value::fromBool(true), atom(Atom::True));
}

TEST(ValueWord, StringTypes) {
    String empty("", 0);
    EXPECT_EQ(empty.block()->type(), BlockType::Ascii);
    EXPECT_EQ(empty.block()->size, 5u);
    // One byte above 0x7F is enough for the Utf8 type, even a lone 0x80 that is not valid UTF-8.
    String hi("\x80", 1);
    EXPECT_EQ(hi.block()->type(), BlockType::Utf8);
    EXPECT_TRUE(String(static_cast<const char*>(nullptr)).isNull());
    // The flagged form keeps the raw byte; only toString() turns E9 into the two UTF-8 bytes of
    // U+00E9.
    String flagged = String::fromBytesFlagged("\xE9", 1, false, true);
    EXPECT_EQ(flagged.block()->type(), BlockType::Bytes);
    EXPECT_STREQ(String(flagged.toString()).data(), "\xC3\xA9");
}

TEST(ValueCounting, AssignmentAndReset) {
    String s("abc");
    EXPECT_EQ(count(s), 1u);
    // Self-assignment must not release the only reference before taking the new one.
    s = s;
    EXPECT_EQ(count(s), 1u);
    {
        Value copy = s;
        EXPECT_EQ(count(s), 2u);
    }
    EXPECT_EQ(count(s), 1u);
    Value other = s;
    other.reset();
    EXPECT_TRUE(other.isNull());
    EXPECT_EQ(count(s), 1u);
}

TEST(ValueCounting, TupleWithSameElementTwice) {
    String s("elem");
    Block* t = newBlock(BlockType::Tuple, 2 * sizeof(uintptr_t));
    uintptr_t* w = static_cast<uintptr_t*>(t->payload());
    w[0] = w[1] = s.word();
    // The tuple owns one reference per slot, even when two slots hold the same string, hence 2
    // here. Destroying it gives back both: 3 falls to 1.
    retainBlock(s.block(), 2);
    {
        // adoptBlock takes over a reference without adding one, so a new block is retained first.
        retainBlock(t);
        Value tuple = Value::adoptBlock(t);
        EXPECT_EQ(count(s), 3u);
    }
    EXPECT_EQ(count(s), 1u);
}

TEST(ValueCounting, PayloadAdjustments) {
    String s("payload");
    // 1 + 2 = 3; subRef and releasePayload then take one each.
    Value::addRef(s.payload(), 2);
    EXPECT_EQ(count(s), 3u);
    Value::subRef(s.payload());
    Value::releasePayload(s.payload());
    EXPECT_EQ(count(s), 1u);
    Value::subRef(s.payload());  // never frees
    EXPECT_EQ(count(s), 1u);
    EXPECT_EQ(Value::fromPayload(s.payload()), s);
}

TEST(ValueCounting, MakeUniqueAndClone) {
    String s("abc");
    Value a = s;
    a.makeUnique();
    EXPECT_NE(a.word(), s.word());
    EXPECT_EQ(count(a), 1u);
    EXPECT_EQ(count(s), 1u);
    uintptr_t before = a.word();
    // The value is now the sole owner, so a second call keeps the same block.
    a.makeUnique();
    EXPECT_EQ(a.word(), before);

    String atomStr = String::intern("a-clone-test");
    Value c = atomStr;
    c.makeUnique();
    // The clone has the atom's text but not its identity, so its index is 0.
    EXPECT_EQ(String(c).atomIndex(), 0u);
    EXPECT_TRUE(String(c).equals("a-clone-test"));
}

TEST(ValueText, Forms) {
    EXPECT_STREQ(String(Value().toString()).data(), "null");
    EXPECT_TRUE(Value().toStringOrNull().isNull());
    EXPECT_STREQ(String(Value::fromInt(-42).toString()).data(), "-42");
    EXPECT_STREQ(String(Value::fromDouble(1.5).toString()).data(), "1.5");
    EXPECT_STREQ(String(Value::fromDouble(0.1).toString()).data(), "0.1");

    Block* t = newBlock(BlockType::Tuple, 3 * sizeof(uintptr_t));
    uintptr_t* w = static_cast<uintptr_t*>(t->payload());
    String a("a");
    w[0] = Value::fromInt(1).word();
    w[1] = a.word();
    // The slot needs its own reference to the string; the integer and null slots need none.
    retainBlock(a.block());
    w[2] = Value::kNull;
    retainBlock(t);
    Value tuple = Value::adoptBlock(t);
    EXPECT_STREQ(String(tuple.toString()).data(), "1 a null");

    Block* e = newBlock(BlockType::Tuple, 0);
    retainBlock(e);
    EXPECT_STREQ(String(Value::adoptBlock(e).toString()).data(), "");
}

TEST(ValueQuery, PlainValuesAnswerOnlyTheSimpleTypeName) {
    Value out;
    String s("x");
    EXPECT_EQ(s.query(atom(Atom::XPathExpressionOrSimpleType), &out), 1);
    // A plain value that answers a query hands back itself, not a wrapper.
    EXPECT_EQ(out, s);
    EXPECT_EQ(Value::fromInt(3).query(atom(Atom::Value), &out), 0);
    EXPECT_EQ(Value::fromInt(3).unwrap(), Value::fromInt(3));
}

TEST(ValueStruct, TokenIsUniqueAndPrintable) {
    Value a, b;
    a.newToken();
    b.newToken();
    EXPECT_NE(a, b);
    String t(a.toString());
    EXPECT_TRUE(t.startsWith("token"));
    EXPECT_GT(t.length(), 5u);
}

}  // namespace
