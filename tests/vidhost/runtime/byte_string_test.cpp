/*
 * Covers the byte string and the helpers built on it: trimming, searching, splitting, parsing,
 * dated paths, lists and a string map. Two conventions run through the tests. The length of a
 * non-empty string includes its terminator, and an operation given nothing usable tends to leave
 * the old value in place.
 */
#include "runtime/byte_string.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TlxTl;

TEST(ByteString, EmptyAndLengthCountsTerminator) {
  ByteString e("");
  EXPECT_EQ(e.length(), 0u);
  EXPECT_TRUE(e.equals(""));
  EXPECT_EQ(e.find(ByteString("")), 0);
  ByteString n(nullptr);
  EXPECT_EQ(n.length(), 0u);
  ByteString abc("abc");
  // Three characters plus the terminator, whereas an empty string has length 0 rather than 1.
  EXPECT_EQ(abc.length(), 4u);
  EXPECT_STREQ(abc.c_str(), "abc");
}

TEST(ByteString, ResizeKeepsOnlyOnSameLength) {
  ByteString s("abc");
  // 4 is the current length of "abc" with its terminator, so the content stays.
  EXPECT_TRUE(s.resize(4));
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_TRUE(s.resize(0));
  EXPECT_EQ(s.length(), 0u);
  EXPECT_STREQ(s.c_str(), "");
}

TEST(ByteString, AssignSelfAndBytes) {
  ByteString s("hello");
  s.assign(s);
  EXPECT_STREQ(s.c_str(), "hello");
  s.assignBytes("xyzw", 2);
  EXPECT_STREQ(s.c_str(), "xy");
  // A null source or a zero count is ignored; it does not empty the string.
  s.assignBytes(nullptr, 3);
  EXPECT_STREQ(s.c_str(), "xy");
  s.assignBytes("q", 0);
  EXPECT_STREQ(s.c_str(), "xy");
}

TEST(ByteString, TextOperations) {
  EXPECT_STREQ(ByteString("  a b \t").trimmed().c_str(), "a b");
  EXPECT_STREQ(ByteString("   ").trimmed().c_str(), "");
  // The literal is split because 'a' is a hex digit and would otherwise join the escape. As a
  // signed char 0x80 is negative, so a plain comparison with the space character would wrongly
  // strip it.
  EXPECT_STREQ(ByteString("\x80" "a").trimmed().c_str(), "\x80" "a");  // not a blank
  EXPECT_STREQ(ByteString("AbC").toLower().c_str(), "abc");
  EXPECT_EQ(ByteString("hello").find(ByteString("ll")), 2);
  EXPECT_EQ(ByteString("hello").find(ByteString("x")), -1);
  EXPECT_STREQ(ByteString("hello").substring(1, 3).c_str(), "ell");
  // The count is clamped to the two characters left, and a start at the very end yields an empty
  // string.
  EXPECT_STREQ(ByteString("hello").substring(3, 99).c_str(), "lo");
  EXPECT_STREQ(ByteString("hello").substring(5, 1).c_str(), "");
  EXPECT_STREQ(ByteString("a.b/c.txt").withoutExtension().c_str(), "a.b/c");
  EXPECT_STREQ(ByteString("noext").withoutExtension().c_str(), "noext");
  EXPECT_STREQ(ByteString("a\\b\\c").withForwardSlashes().c_str(), "a/b/c");
  EXPECT_TRUE(ByteString("on").isTrue());
  EXPECT_TRUE(ByteString("true").isTrue());
  EXPECT_FALSE(ByteString("True").isTrue());
}

// Spans are pairs of offset and length. Neighbouring separators give an empty span, and "," gives
// two, but an empty text gives none.
TEST(ByteString, Split) {
  struct Case {
    const char* text;
    std::vector<std::pair<int, int>> spans;
  } cases[] = {
      {"a,,b", {{0, 1}, {2, 0}, {3, 1}}},
      {"abc", {{0, 3}}},
      {"", {}},
      {",", {{0, 0}, {1, 0}}},
  };
  for (const auto& c : cases) {
    // The string is a temporary that is gone after this statement; the spans hold positions, not
    // pointers into it.
    SpanList l = ByteString(c.text).split(',');
    ASSERT_EQ(l.count, static_cast<int32_t>(c.spans.size())) << c.text;
    for (int32_t i = 0; i < l.count; ++i) {
      EXPECT_EQ(l.items[i].offset, c.spans[i].first) << c.text;
      EXPECT_EQ(l.items[i].length, c.spans[i].second) << c.text;
    }
  }
}

TEST(ByteString, ParseBoolAndNumber) {
  bool b = false;
  EXPECT_TRUE(parseBool("yes", &b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(parseBool("off", &b));
  EXPECT_FALSE(b);
  // Set to true so that a stray write by the refused "Yes" would show.
  b = true;
  EXPECT_FALSE(parseBool("Yes", &b));
  EXPECT_TRUE(b);

  const char* t = "x-42y";
  // Skips the 'x', reads -42 and stops on the 'y' at index 4.
  NumberCursor c{t, 0, 5};
  EXPECT_EQ(parseNumber(c), -42);
  EXPECT_EQ(c.position, 4);
  NumberCursor none{"abc", 0, 3};
  EXPECT_EQ(parseNumber(none, 7), 7);
  // The cursor keeps its position between calls, so the second call continues at the space and
  // finds 34.
  NumberCursor two{"12 34", 0, 5};
  EXPECT_EQ(parseNumber(two), 12);
  EXPECT_EQ(parseNumber(two), 34);
}

TEST(ByteString, TimestampedPath) {
  time_t now = time(nullptr);
  bool written = false;
  ByteString a = timestampedPath(ByteString("logs\\run.txt"), &written);
  ByteString b = timestampedPath(ByteString("trace"));
  EXPECT_TRUE(written);
  (void)now;
  // The clock supplies the digits, so the checks cover lengths and fixed parts.
  std::string sa = a.c_str(), sb = b.c_str();
  // logs/run-YYYYMMDD-hhmmss.txt and trace-YYYYMMDD-hhmmss
  ASSERT_EQ(sa.size(), std::string("logs/run-20261217-121500.txt").size()) << sa;
  EXPECT_EQ(sa.substr(0, 9), "logs/run-");
  EXPECT_EQ(sa.substr(sa.size() - 4), ".txt");
  // "logs/run-" takes 9 characters and the date 8, which puts the second dash at index 17.
  EXPECT_EQ(sa[17], '-');
  ASSERT_EQ(sb.size(), std::string("trace-20261217-121500").size()) << sb;
  EXPECT_EQ(sb.substr(0, 6), "trace-");
}

TEST(ByteStringList, PushGrowsAndCopies) {
  // Room for one entry, so the five pushes have to grow the list.
  ByteStringList l(1);
  for (int i = 0; i < 5; ++i) l.push(ByteString(std::to_string(i).c_str()));
  EXPECT_EQ(l.count(), 5);
  EXPECT_GE(l.size(), 5);
  ByteStringArray a;
  l.copyTo(a);
  ASSERT_EQ(a.size(), 5);
  EXPECT_STREQ(a[4].c_str(), "4");
  EXPECT_TRUE(a.append(ByteString("x")));
  EXPECT_STREQ(a[5].c_str(), "x");
  l.clear();
  EXPECT_EQ(l.count(), 0);
}

TEST(StringMap, GetLowerCasesAndInsertsMissing) {
  StringMap m;
  m.insertOrGet(ByteString("key"))->value = ByteString("v");
  EXPECT_STREQ(m.get(ByteString("Key")).c_str(), "v");
  // get is not a pure lookup: a missing key is inserted in lower case with an empty value, which
  // makes the size 2.
  EXPECT_STREQ(m.get(ByteString("Other")).c_str(), "");
  EXPECT_NE(m.find(ByteString("other")), nullptr);
  EXPECT_EQ(m.size(), 2u);
  m.clear();
  EXPECT_EQ(m.size(), 0u);
  // Cleared entries are parked rather than counted as live.
  EXPECT_EQ(m.parkedCount(), 2u);
}
