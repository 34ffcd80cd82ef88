// The option table: typed access by id, changed flags, dump and parse.
#include <gtest/gtest.h>

#include <string>

#include "codec/interface/options.h"

namespace {

using TLXVC::Options;

// Options are registered under numeric ids and then reached either by typed getters and setters or
// as text through ParseString and the dump functions. The tests fix the exact results of both
// routes, including the refusals: wrong kind, unknown id, too long a string, too many array
// elements, unknown key. Each test fills its own table, so no state passes between them.
TEST(Options, TypedAccessAndAbsentValues) {
  Options o;
  int32_t bound = 0;
  o.RegisterInt(3, "WIDTH", nullptr, 640);
  o.RegisterInt(4, "Bound", &bound, 7);
  o.RegisterFloat(5, "FPS", nullptr, 15.0f);
  o.RegisterBool(6, "LOW", nullptr, 1);
  EXPECT_EQ(bound, 7);
  EXPECT_EQ(o.SetInt(67, 1), 0);
  EXPECT_EQ(o.SetInt(-1, 1), 0);
  // An unused id and an id of another kind look the same to a getter: each returns its own absent
  // value, and the integer 640 is not converted to a float.
  EXPECT_EQ(o.GetInt(10), -1);
  EXPECT_EQ(o.GetFloat(3), -1.0f);
  EXPECT_EQ(o.GetBool(3), 0);
  EXPECT_EQ(o.GetString(3), nullptr);
  EXPECT_EQ(o.GetArraySize(3), 0);
  EXPECT_EQ(o.GetArrayElement(3, 0), -1);
  EXPECT_EQ(o.SetFloat(3, 2.0f), 1);  // other kind: unchanged, still 1
  EXPECT_EQ(o.GetInt(3), 640);
  EXPECT_EQ(o.SetInt(4, 9), 1);
  EXPECT_EQ(bound, 9);
  EXPECT_EQ(o.GetBool(6), 1);
}

TEST(Options, ChangedFlags) {
  Options o;
  o.RegisterInt(1, "A", nullptr, 5);
  o.RegisterString(2, "S", 8, nullptr, "abc");
  EXPECT_EQ(o.AnyChanged(), 0);
  o.SetInt(1, 5);
  EXPECT_EQ(o.AnyChanged(), 0);
  // Unlike the integer above, a string counts as changed even when set to the value it already
  // holds.
  o.SetString(2, "abc");
  EXPECT_EQ(o.AnyChanged(), 1);
  EXPECT_EQ(std::string(o.ToStringChanged()), "s \"abc\" ");
  o.ClearChanged();
  EXPECT_EQ(o.AnyChanged(), 0);
  EXPECT_EQ(std::string(o.ToStringChanged()), "");
}

TEST(Options, StringCapacity) {
  Options o;
  o.RegisterString(2, "S", 8, nullptr, "");
  o.SetString(2, "123456");
  EXPECT_STREQ(o.GetString(2), "123456");
  // Capacity 8 admits six characters. A seventh makes the setter refuse the whole string, not cut
  // it, so the old value stays.
  o.SetString(2, "1234567");
  EXPECT_STREQ(o.GetString(2), "123456");
}

TEST(Options, DumpFormat) {
  Options o;
  o.RegisterInt(0, "WIDTH", nullptr, 640);
  o.RegisterFloat(1, "FPS", nullptr, 15.0f);
  o.RegisterString(2, "H264_PROFILE", 32, nullptr, "baseline");
  o.RegisterIntArray(3, "REF_USE", 4, nullptr);
  o.RegisterBool(4, "FLAG", nullptr, 1);
  EXPECT_EQ(std::string(o.ToString()), "width 640 fps 15.000 h264_profile \"baseline\" ref_use ; flag 1 ");
  Options a;
  a.RegisterIntArray(9, "REF_USE", 4, nullptr);
  EXPECT_EQ(std::string(a.ToString()), "ref_use ; ");
  // The dumped array form is also valid input, so a dump can be parsed back.
  ASSERT_EQ(a.ParseString("ref_use 3;4;5", nullptr, 0), 0);
  EXPECT_EQ(std::string(a.ToString()), "ref_use 3;4;5 ");
}

TEST(Options, ParseKeysAndValues) {
  Options o;
  o.RegisterInt(0, "WIDTH", nullptr, 0);
  o.RegisterInt(1, "MAX_NALU_SIZE", nullptr, 0);
  o.RegisterIntArray(2, "REF_USE", 2, nullptr);
  o.RegisterBool(3, "LOW_DELAY", nullptr, 0);
  o.RegisterFloat(4, "FPS", nullptr, 0.0f);
  o.RegisterString(5, "NAME", 16, nullptr, "");
  // Keys match in either case, and a dash stands for an underscore.
  ASSERT_EQ(o.ParseString("WIDTH 640 max-nalu-size 1200", nullptr, 0), 0);
  EXPECT_EQ(o.GetInt(0), 640);
  EXPECT_EQ(o.GetInt(1), 1200);
  // REF_USE was registered with room for two elements: the third is dropped and the parse still
  // succeeds.
  ASSERT_EQ(o.ParseString("ref_use 1;2;3 low_delay TRUE fps 12.5 name \"a b\"", nullptr, 0), 0);
  EXPECT_EQ(o.GetArraySize(2), 2);
  EXPECT_EQ(o.GetArrayElement(2, 0), 1);
  EXPECT_EQ(o.GetArrayElement(2, 1), 2);
  EXPECT_EQ(o.GetBool(3), 1);
  EXPECT_FLOAT_EQ(o.GetFloat(4), 12.5f);
  EXPECT_STREQ(o.GetString(5), "a b");
  // A lone semicolon is the empty array, as in the dump.
  ASSERT_EQ(o.ParseString("ref_use ;", nullptr, 0), 0);
  EXPECT_EQ(o.GetArraySize(2), 0);
  char err[64];
  EXPECT_EQ(o.ParseString("width 10 nosuch 1", err, sizeof(err)), -9);
  EXPECT_STREQ(err, "Unknown option key nosuch");
  EXPECT_EQ(o.GetInt(0), 10);  // pairs before the failure stay applied
  // An empty key matches a free entry: unknown kind.
  EXPECT_EQ(o.ParseString(" 1", err, sizeof(err)), -9);
  EXPECT_STREQ(err, "Unknown parameter type 0");
}

TEST(Options, Tokenizer) {
  char text[] = "a  \"b c\"d\r\ne";
  char* t[8];
  // Two spaces separate like one, a closing quote ends its token even with d right behind it, and
  // the line break separates too.
  ASSERT_EQ(Options::Tokenize(text, t, 8, ' '), 4);
  EXPECT_STREQ(t[0], "a");
  EXPECT_STREQ(t[1], "b c");
  EXPECT_STREQ(t[2], "d");
  EXPECT_STREQ(t[3], "e");
  char empty[] = "";
  EXPECT_EQ(Options::Tokenize(empty, t, 8, ' '), 1);
  char lead[] = " x";
  // A leading separator, unlike a repeated one, yields an empty first token.
  ASSERT_EQ(Options::Tokenize(lead, t, 8, ' '), 2);
  EXPECT_STREQ(t[0], "");
  char many[] = "1 2 3 4";
  // The count stops at the capacity passed in, here 2 of 4 words.
  EXPECT_EQ(Options::Tokenize(many, t, 2, ' '), 2);
}

}  // namespace
