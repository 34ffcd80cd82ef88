/*
 * Tests a string builder that is a window (a start and a length) over a backing value, which may
 * be shared. Creating one from a string or taking a substring copies nothing; the first write
 * decides whether the backing may be changed in place. It may not when another owner exists, when
 * the backing is an atom or when there is too little room, except that a growable buffer with no
 * other owner grows in place. Backings are compared by identity to show whether a copy took place.
 */
#include "base/value/string_buffer.h"

#include <gtest/gtest.h>

#include "base/value/buffer.h"

using namespace ovl;

namespace {

std::string text(const StringBuffer& b) { return std::string(b.data(), b.length()); }

TEST(StringBufferCow, SharedStringCopiesOnFirstWrite) {
    String s("abc");
    StringBuffer b(s);
    EXPECT_EQ(b.backing(), s);
    b.appendChar('d');
    EXPECT_NE(b.backing(), s);
    EXPECT_EQ(text(b), "abcd");
    EXPECT_STREQ(s.data(), "abc");
}

TEST(StringBufferCow, GrowthByHalf) {
    StringBuffer b(64);
    uintptr_t backing = b.backing().word();
    for (int i = 0; i < 64; ++i) b.appendChar('x');
    EXPECT_EQ(b.backing().word(), backing);
    b.appendChar('y');
    EXPECT_NE(b.backing().word(), backing);
    // The 65th byte does not fit, so the new backing has 65 + 32 = 97 bytes. The backing's length
    // is the capacity, while the window stays at 65.
    EXPECT_EQ(String(b.backing()).length(), 97u);
    EXPECT_EQ(b.length(), 65u);
}

TEST(StringBufferCow, OtherOwnerForcesCopyEvenWithRoom) {
    StringBuffer b(16);
    b.append("ab");
    // Capacity 16 leaves plenty of room, but writing in place would change what this second owner
    // sees.
    Value other = b.backing();
    b.appendChar('c');
    EXPECT_NE(b.backing(), other);
    EXPECT_EQ(text(b), "abc");
}

TEST(StringBufferCow, AtomIsNeverWrittenInPlace) {
    String a = String::intern("sb-atom");
    StringBuffer b(a);
    // The buffer is now the only owner, yet it must still copy: the atom table finds an atom by
    // its text, and editing that text would break the lookup.
    a = String();
    b.toUpperCase();
    EXPECT_EQ(text(b), "SB-ATOM");
    EXPECT_EQ(String::intern("sb-atom").length(), 7u);
    EXPECT_TRUE(String::intern("sb-atom").equals("sb-atom"));
}

TEST(StringBufferWindows, SubstringTrimAndFrom) {
    String s("a\xC3\xA9");
    StringBuffer b(s);
    // Positions count characters, not bytes. The second character takes two bytes, so position 2
    // is byte 3, and the empty window still points there.
    StringBuffer w = b.substring(2);
    EXPECT_EQ(w.length(), 0u);
    EXPECT_EQ(w.data(), b.data() + 3);
    EXPECT_EQ(b.substring(0, 2).length(), 3u);
    EXPECT_EQ(b.substringFrom(9).length(), 0u);

    StringBuffer spaces{String("   ")};
    StringBuffer t = spaces.trimSpaces();
    EXPECT_EQ(t.length(), 0u);
    EXPECT_EQ(t.data(), spaces.data() + 3);
    EXPECT_EQ(text(StringBuffer(String(" a b ")).trimSpaces()), "a b");
}

TEST(StringBufferEdit, AppendsAndReplace) {
    StringBuffer b(4);
    // A null string is appended as the word "null".
    b.append(String());
    b.appendChar(' ');
    b.appendInt(-7);
    b.appendChar(' ');
    b.appendFloat(0.5f);
    b.appendChar(' ');
    b.appendValue(Value::fromInt(3));
    EXPECT_EQ(text(b), "null -7 0.5 3");

    StringBuffer r{String("abcd")};
    // The end position is exclusive: bytes 1 and 2 are replaced and the "d" stays. kNpos means up
    // to the end.
    r.replace(1, 3, "XYZ");
    EXPECT_EQ(text(r), "aXYZd");
    StringBuffer r2{String("abcd")};
    r2.replace(1, StringBuffer::kNpos, "XYZ");
    EXPECT_EQ(text(r2), "aXYZ");

    StringBuffer self{String("ab")};
    self.append(self);  // source aliases the destination
    // The source pointer lies in the buffer's own storage, which may move while growing, so the
    // bytes have to survive the move.
    self.appendBytes(self.data(), 2);
    EXPECT_EQ(text(self), "ababab");
}

TEST(StringBufferRead, CStrAndToString) {
    String s("hello world");
    StringBuffer whole(s);
    EXPECT_EQ(whole.toString(), s);
    StringBuffer tail(s, 6);
    EXPECT_EQ(tail.c_str(), s.data() + 6);  // ends at the string's NUL
    StringBuffer mid(s, 0, 5);
    // A terminator is needed after "hello", where the shared string has a space, so the window
    // moves to its own copy first.
    const char* c = mid.c_str();
    EXPECT_STREQ(c, "hello");
    EXPECT_NE(mid.backing(), s);
}

TEST(StringBufferBacking, GrowableBufferStructGrowsInPlace) {
    Value buf = Buffer::create(4, BufferStruct::kWritable | BufferStruct::kGrowable);
    {
        StringBuffer b = StringBuffer::onBuffer(buf, 0, 0);
        // The buffer stays pinned while a string buffer works on it, and the pin is gone once b is
        // destroyed.
        EXPECT_EQ(Buffer::payloadOf(buf).pins, 1u);
        Value keep = buf;  // a second owner forces a copy instead
        b.append("abc");
        EXPECT_EQ(b.backing().isStruct(), false);
    }
    EXPECT_EQ(Buffer::payloadOf(buf).pins, 0u);
    {
        StringBuffer b = StringBuffer::onBuffer(buf, 0, 0);
        buf = Value();  // the buffer is now owned only by the string buffer
        // Eight bytes exceed the capacity of 4, but the sole owner may enlarge the growable
        // buffer, so the backing is still that struct.
        b.append("abcdefgh");
        EXPECT_TRUE(b.backing().isStruct());
        EXPECT_EQ(text(b), "abcdefgh");
    }
}

TEST(StringBufferValue, BoxedBufferKeepsItsContent) {
    StringBuffer b(8);
    b.append("boxed");
    Value v = b.toValue();
    EXPECT_TRUE(String(v.toString()).equals("boxed"));
    StringBuffer c(8);
    c.appendValue(v);
    EXPECT_EQ(text(c), "boxed");
    Value clone = v;
    // A separate copy of the boxed buffer must carry the text along.
    clone.makeUnique();
    EXPECT_TRUE(String(clone.toString()).equals("boxed"));
}

TEST(StringBufferBounds, EmptyWindowPastTheEndReadsInside) {
    String s("abc");
    StringBuffer b(s);
    // A start beyond the end is moved back to the end, so c_str() finds the string's own
    // terminator.
    StringBuffer w = b.substringFrom(10);
    EXPECT_EQ(w.length(), 0u);
    EXPECT_STREQ(w.c_str(), "");
}

TEST(StringBufferBounds, LengthBeyond32BitsIsAnError) {
    StringBuffer b(String("abc"));
    // The oversized request is refused before anything changes, so the old length remains valid.
    EXPECT_THROW(b.resizeForWrite(0xFFFFFFFFu), std::bad_alloc);
    EXPECT_EQ(b.length(), 3u);
    Value buf = Buffer::fromBytes("ab", 2);
    // The length must be checked before copying, since the source holds far fewer bytes than
    // claimed.
    EXPECT_THROW(Buffer::append(buf, "x", 0xFFFFFFFFu), std::bad_alloc);
    EXPECT_EQ(Buffer::length(buf), 2u);
}

}  // namespace
