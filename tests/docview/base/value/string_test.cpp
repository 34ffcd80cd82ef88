/*
 * Exercises string search, comparison, case mapping, replacement, XML name checks and file name
 * clean-up. Text results are copied into std::string, so a mismatch prints readable text. Some
 * checks compare string values directly, to show that an operation with nothing to change hands
 * back a value equal to its input.
 */
#include "base/value/string.h"

#include <gtest/gtest.h>

#include "base/value/string_buffer.h"

using namespace ovl;

namespace {

// Means "not found" as a result and "no upper bound" when passed as an end position.
constexpr uint32_t N = String::kNpos;

std::string str(const Value& v) {
    String s(v);
    return std::string(s.data(), s.length());
}

TEST(StringSearch, RangeRules) {
    // Positions: a at 0 and 3, b at 1 and 4, c at 2 and 5. An end below the start is treated
    // differently by the two set searches: findFirstOf from 4 still reaches the c at 5, while
    // findFirstNotOf from 4 finds nothing.
    String s("abcabc");
    struct Case {
        const char* what;
        uint32_t got, want;
    } cases[] = {
        {"firstOf end<start searches to end", s.findFirstOf("c", 4, 2), 5},
        {"firstNotOf end<start", s.findFirstNotOf("x", 1, 4, 2), N},
        {"firstNotOf empty set", s.findFirstNotOf("", 0, 2, N), 2},
        {"firstOf empty set", s.findFirstOf("", 0, 0, N), N},
        {"lastOf", s.findLastOf("a"), 3},
        {"lastOf lower", s.findLastOf("a", N, 4), N},
        {"indexOf empty at length", s.indexOf("", 0, 6, N), 6},
        {"indexOf", s.indexOf("ca"), 2},
        {"indexOf start beyond", s.indexOf("a", 1, 9, N), N},
        {"indexOf char", s.indexOf('b', 2), 4},
        {"indexOf bytes form", s.indexOf("bcx", 2, 0, 5), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    String abab("abab");
    EXPECT_EQ(abab.lastIndexOf("ab"), 2u);
    // The bound limits where a match may end, not only where it starts: "ab" at 2 would run to 4,
    // past 3, so the match at 0 is the answer.
    EXPECT_EQ(abab.lastIndexOf("ab", 3), 0u);

    StringBuffer b(s);
    EXPECT_EQ(b.indexOf("", 0, 6, N), N);  // buffer: start at the end finds nothing
    EXPECT_EQ(b.indexOf("ab", 2, 1, N), 3u);
    EXPECT_EQ(b.lastIndexOfChar('c'), 5u);
    EXPECT_EQ(b.lastIndexOf("x", 1, 6, 0), N);
}

TEST(StringCompare, OrderingAndEquality) {
    EXPECT_EQ(String("ab").compareString(String("abc")), -1);
    EXPECT_EQ(String("abc").compareString(String("ab")), 1);
    EXPECT_EQ(String("abc").compareString(String("abc")), 0);
    // Differing characters promise only the sign; a proper prefix gives exactly -1 or 1.
    EXPECT_GT(String("abd").compareString(String("abc")), 0);
    EXPECT_TRUE(String("abc").equals("abc"));
    EXPECT_TRUE(String("abc").startsWith(""));
    EXPECT_TRUE(String("abc").endsWith("bc"));
    EXPECT_FALSE(String("bc").endsWith("abc"));

    String a1 = String::intern("cmp-one"), a2 = String::intern("cmp-two");
    EXPECT_FALSE(a1.equalsString(a2));
    // An interned and a plain string with the same text must be equal from either side.
    EXPECT_TRUE(a1.equalsString(String("cmp-one")));
    EXPECT_TRUE(String("cmp-one").equalsString(a1));
}

TEST(StringCase, ConversionSharesUnchangedStrings) {
    String abc("abc");
    String up = abc.toUpperCase();
    EXPECT_EQ(str(up), "ABC");
    EXPECT_NE(up, abc);
    String same("ABC1");
    EXPECT_EQ(same.toUpperCase(), same);
    // Only ASCII letters are mapped, so the byte E9 passes through unchanged.
    EXPECT_EQ(str(String("a\xE9z").toUpperCase()), "A\xE9Z");
    EXPECT_EQ(str(String("MiXeD").toLowerCase()), "mixed");
}

TEST(StringReplace, CharAndSubstring) {
    EXPECT_EQ(str(String("MAM").replaceChar('M', 'W')), "WAW");
    String none("abc");
    EXPECT_EQ(none.replaceChar('M', 'W'), none);
    EXPECT_EQ(str(String("a--b--").replaceAll(String("--"), String("+"))), "a+b+");
    // Matches are taken from the left without overlap: the one at 0 uses up two letters and the
    // single a left over is copied.
    EXPECT_EQ(str(String("aaa").replaceAll(String("aa"), String("b"))), "ba");
    String s("keep");
    EXPECT_EQ(s.replaceAll(String(""), String("x")), s);  // empty pattern: unchanged
    EXPECT_EQ(s.replaceAll(String("zz"), String("x")), s);
}

TEST(StringXmlName, Table) {
    // Digits, '-' and '.' are refused only in first place. An empty string passes, unlike the
    // default-constructed buffer below.
    struct Case {
        const char* text;
        bool want;
    } cases[] = {{"a-1", true}, {"1a", false}, {"-a", false}, {".a", false},
                 {"a.b:c_d", true}, {"", true}, {"\xC3\xA9t", true}};
    for (const Case& c : cases) EXPECT_EQ(StringBuffer(String(c.text)).isXmlName(), c.want) << c.text;
    EXPECT_FALSE(StringBuffer().isXmlName());
}

TEST(StringFileName, Table) {
    // The leading dot gains an underscore in front and the colon is dropped.
    EXPECT_EQ(str(String::toFileName(String(".x:y"), 10)), "_.xy");
    EXPECT_EQ(str(String::toFileName(String("abc"), 2)), "ab");
    // The limit counts characters, not bytes: a limit of 1 keeps both bytes of the first
    // character.
    EXPECT_EQ(str(String::toFileName(String("\xC3\xA9\xC3\xA9"), 1)), "\xC3\xA9");
    EXPECT_EQ(str(String::toFileName(String("a<b>|c?"), 10)), "abc");
}

}  // namespace
