/*
 * Covers reading numbers, names and tokens from text, and writing numbers back as text. The
 * scanners return a pointer just past what they consumed, so tests compare that distance as well
 * as the value. An end pointer bounds the text, and null means it runs to the terminator; the
 * tables try both forms. Outputs are preset to impossible values to show when a failed scan leaves
 * them alone.
 */
#include "base/value/number.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/value/string.h"

using namespace ovl;

namespace {

TEST(NumberParse, Integers) {
    // A sign without digits consumes nothing and leaves the preset 99. The value 2147483648 is one
    // past the largest int32_t: all ten digits are consumed and the result is INT32_MIN.
    struct Case {
        const char* text;
        int consumed;
        int32_t value;
    } cases[] = {{"-12x", 3, -12}, {"-", 0, 99}, {"+x", 0, 99}, {"2147483648", 10, INT32_MIN},
                 {"+7", 2, 7},     {"", 0, 99}};
    for (const Case& c : cases) {
        int32_t v = 99;
        const char* end = c.text + std::strlen(c.text);
        EXPECT_EQ(parseInt(c.text, v, end) - c.text, c.consumed) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        v = 99;
        EXPECT_EQ(parseInt(c.text, v, nullptr) - c.text, c.consumed) << c.text;
    }
    int64_t big = 0;
    const char* t = "-9000000000";
    parseInt64(t, big, nullptr);
    EXPECT_EQ(big, -9000000000LL);
}

TEST(NumberParse, Numbers) {
    // An exponent needs digits. At the end of the text "2e" still consumes the e, but in "2ex" the
    // scan stops after the 2. A lone point or sign is no number and keeps -1.
    struct Case {
        const char* text;
        int consumed;
        double value;
    } cases[] = {{"1.5", 3, 1.5},   {"-.25", 4, -0.25},  {"5.", 2, 5},        {".", 0, -1},
                 {"2e3", 3, 2000},  {"2e", 2, 2},        {"2ex", 1, 2},       {"1.5E-2", 6, 0.015},
                 {"5.x", 2, 5},     {"123456789", 9, 123456789}, {"-123456789", 10, -123456789},
                 {"12345.6789", 10, 12345.6789}, {"+", 0, -1}, {"x", 0, -1}};
    for (const Case& c : cases) {
        double v = -1;
        const char* end = c.text + std::strlen(c.text);
        EXPECT_EQ(parseNumber(c.text, v, end) - c.text, c.consumed) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        v = -1;
        EXPECT_EQ(parseNumber(c.text, v, nullptr) - c.text, c.consumed) << c.text;
    }
}

TEST(NumberParse, FloatsAndTokens) {
    // toFloat rejects a leading space but accepts a trailing one, whereas parseFloatToken below
    // skips leading spaces.
    EXPECT_EQ(String(" 5").toFloat(), 0.f);
    EXPECT_EQ(String("5 ").toFloat(), 5.f);
    EXPECT_FLOAT_EQ(parseFloatToken("  -1.25", 7), -1.25f);
    EXPECT_FLOAT_EQ(parseFloatToken("3.5e1", 5), 35.f);
    EXPECT_FLOAT_EQ(parseFloatToken("12345678.25", 11), 12345678.25f);
    EXPECT_EQ(parseFloatToken("", 0), 0.f);
    // A token read by the general reader leaves the caller's bytes alone.
    const char buf[] = {'1', 'e', '2', '9'};
    EXPECT_FLOAT_EQ(parseFloatToken(buf, 3), 100.f);
}

TEST(NumberFormat, Table) {
    EXPECT_STREQ(String::fromInt(-5).data(), "-5");
    EXPECT_STREQ(String::fromInt64(1LL << 40).data(), "1099511627776");
    EXPECT_STREQ(String::fromFloat(0.1f).data(), "0.1");
    EXPECT_STREQ(String::fromDouble(1e20).data(), "1e+20");
    EXPECT_TRUE(String::fromInt(1).isAscii());
}

TEST(NumberScan, SeparatorsNamesTokens) {
    const char* t = "  ,  7";
    bool comma = false;
    EXPECT_EQ(skipSeparator(t, comma, nullptr), t + 5);
    EXPECT_TRUE(comma);
    const char* u = "  7";
    EXPECT_EQ(skipSeparator(u, comma, u + 3), u + 2);
    // The flag was left true by the call before, so this shows that it is cleared when no comma is
    // found.
    EXPECT_FALSE(comma);

    const char* n = "ab-c d";
    Value name;
    EXPECT_EQ(scanName(n, name, false, nullptr), n + 2);
    EXPECT_TRUE(String(name).equals("ab"));
    // A non-zero atom index means the scanned name was interned.
    EXPECT_NE(String(name).atomIndex(), 0u);
    // The third argument lets a hyphen belong to the name, moving the end from 2 to 4.
    EXPECT_EQ(scanName(n, name, true, nullptr), n + 4);
    EXPECT_TRUE(String(name).equals("ab-c"));

    const char* k = "tok\xC3\xA9 rest";
    Value tok;
    // Bytes above 0x7F belong to the token: three letters and a two-byte character make 5.
    EXPECT_EQ(scanToken(k, &tok, nullptr), k + 5);
    EXPECT_EQ(String(tok).length(), 5u);
    EXPECT_EQ(scanToken(k, nullptr, k), k);
}

}  // namespace
