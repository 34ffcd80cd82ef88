/*
 * Pins down the small value types (strings, byte strings, lists) and the event and thread
 * wrappers. The value tests often copy an object, change one of the pair and look at both, so a
 * write that leaks through shared storage shows up. The string-copy and Counter tests join their
 * threads before they read any result.
 */
#include <gtest/gtest.h>

#include <thread>

#include "host/kel_byte_string.h"
#include "host/kel_lists.h"
#include "host/kel_platform.h"
#include "host/kel_string.h"

using Kel::String;

// With the terminator the three texts need 16, 17 and 32 bytes; the capacity is the next multiple
// of 16 strictly above that: 32, 32 and 48.
TEST(KelString, CapacityRoundsUpPastTheTerminator) {
  EXPECT_EQ(String("123456789012345").Capacity(), 32);
  EXPECT_EQ(String("1234567890123456").Capacity(), 32);
  EXPECT_EQ(String("1234567890123456789012345678901").Capacity(), 48);
  EXPECT_TRUE(String().IsNull());
  EXPECT_EQ(String().Length(), 0);
  EXPECT_STREQ(String().c_str(), "");
}

TEST(KelString, CopiesShareUntilWritten) {
  String a("abc");
  String b(a);
  b.Append("def");
  EXPECT_STREQ(a.c_str(), "abc");
  EXPECT_STREQ(b.c_str(), "abcdef");
  String n;
  n.Append("x");
  EXPECT_STREQ(n.c_str(), "x");
  // Null equals null, but null and empty text differ, although both read as "".
  EXPECT_TRUE(String() == String());
  EXPECT_FALSE(String() == String(""));
}

TEST(KelString, EscapeHexAndNumbers) {
  String e = String("a,b\"c").Escape();
  EXPECT_STREQ(e.c_str(), "a\\,b\\\"c");
  EXPECT_STREQ(e.Unescape().c_str(), "a,b\"c");
  const char two[] = {0x01, static_cast<char>(0xAB)};
  EXPECT_STREQ(String::Escape(two, 2).Hex().c_str(), "01ab");
  const char withZero[] = {'a', 0, 'b'};
  int n = 0;
  String z = String::Escape(withZero, 3);
  EXPECT_STREQ(z.c_str(), "a\\0b");
  // The decoded text holds a zero byte, so strlen would stop at 1; the count has to come back
  // through n.
  z.Unescape(&n);
  EXPECT_EQ(n, 3);
  EXPECT_STREQ(String::FromUnsigned(255, 16).c_str(), "FF");
  EXPECT_STREQ(String::FromUnsigned(255, 10).c_str(), "255");
  EXPECT_STREQ(String::FromInt(-7).c_str(), "-7");
  EXPECT_EQ(String("4294967295").ToU32(), 4294967295u);
  EXPECT_EQ(String().ToInt(), 0);
}

TEST(KelString, PiecesAndSearch) {
  EXPECT_STREQ(String("abcde").Substring(2, 100).c_str(), "cde");
  // Both ends are inclusive and may come in either order: 3 and 1 pick indexes 1 to 3. An end past
  // the text, like 100 above, is cut off.
  EXPECT_STREQ(String("abcde").Substring(3, 1).c_str(), "bcd");
  EXPECT_STREQ(String("abcde").Last(2).c_str(), "de");
  EXPECT_STREQ(String("abcde").StripPrefix("ab").c_str(), "cde");
  EXPECT_TRUE(String("abc").StartsWith(""));
  EXPECT_EQ(String("abcabc").Find('c', 3), 5);
  EXPECT_EQ(String().Find('c'), -1);
  EXPECT_STREQ(String::Attribute("k", String("v")).c_str(), "k=\"v\" ");
  std::string big(3000, 'x');
  EXPECT_EQ(String::Format("%s", big.c_str()).Length(), 3000);
}

TEST(KelString, CopiesAcrossThreads) {
  String shared("shared text");
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        String c(shared);
        c.Append("!");
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_STREQ(shared.c_str(), "shared text");
}

TEST(KelByteString, ResizeWriteAssign) {
  Kel::ByteString b;
  const uint8_t d[] = {1, 2, 3};
  b.Write(2, d, 3);
  ASSERT_EQ(b.Size(), 5);
  EXPECT_EQ(b.Data()[4], 3);
  // Indexes 2 to 4 hold 1, 2, 3 and move down by one; copying from the back would overwrite the 1
  // before it is read.
  b.Write(1, b.Data() + 2, 3);  // overlapping
  EXPECT_EQ(b.Data()[1], 1);
  EXPECT_EQ(b.Data()[3], 3);
  Kel::ByteString c(b);
  EXPECT_TRUE(c == b);
  b.Resize(0);
  EXPECT_EQ(b.Data(), nullptr);
  EXPECT_FALSE(c == b);
}

TEST(KelLists, IntListBasics) {
  Kel::IntList l;
  for (int v : {4, 5, 6}) l.Append(v);
  EXPECT_EQ(l.Get(5), 0);
  EXPECT_EQ(l.IndexOf(6), 2);
  Kel::IntList copy(l);
  // Remove takes a value, not an index: 4, 5, 6 becomes 4, 6.
  copy.Remove(5);
  EXPECT_EQ(l.Size(), 3);
  EXPECT_EQ(copy.Size(), 2);
  EXPECT_EQ(copy.Get(1), 6);
  copy.Resize(4);
  EXPECT_EQ(copy.Get(3), 0);
  // Empty pieces are dropped and an escaped comma does not split, which leaves three pieces.
  Kel::IntList s = Kel::IntList::Split(",,1,2\\,3,,4", ',', '\\');
  ASSERT_EQ(s.Size(), 3);
  EXPECT_EQ(s.Get(2), 4);
}

TEST(KelLists, StringListSplitJoin) {
  Kel::StringList s = Kel::StringList::Split("a,\"b,c\",d", ',', '\\');
  ASSERT_EQ(s.Size(), 3);
  EXPECT_STREQ(s.Get(1).c_str(), "\"b,c\"");
  EXPECT_STREQ(s.Get(9).c_str(), "");
  EXPECT_STREQ(s.Join(";", false).c_str(), "a;\"b,c\";d");
  EXPECT_STREQ(s.PopFront().c_str(), "a");
  EXPECT_EQ(s.Size(), 2);
  Kel::StringList e;
  EXPECT_TRUE(e.PopFront().IsNull());
}

TEST(KelEvent, OneSignalReleasesOneWait) {
  Kel::Event e;
  e.Signal();
  EXPECT_TRUE(e.Wait(0));
  // The first wait used up the signal, so this one has to time out.
  EXPECT_FALSE(e.Wait(20));
  std::thread t([&] {
    Kel::SleepMs(20);
    e.Signal();
  });
  EXPECT_TRUE(e.Wait(-1));
  t.join();
}

namespace {
struct Counter : Kel::RunnableThread {
  int runs = 0;
  Kel::RunnableThread* seen = nullptr;
  void Run() override {
    seen = Current();
    ++runs;
  }
};
}  // namespace

TEST(KelThread, RunsOnceAndJoins) {
  Counter c;
  c.Start();
  c.Join();
  EXPECT_EQ(c.runs, 1);
  EXPECT_EQ(c.seen, &c);
  EXPECT_FALSE(c.IsRunning());
  // The stop request is set after Join, even though Run returned by itself.
  EXPECT_TRUE(c.StopRequested());
}
