/*
 * Checks how byte buffers behave when they are resized, edited and shared through windows. The
 * editing calls take the Value by reference and may put a different buffer into it, so the tests
 * compare handles, capacity and flags as well as bytes. Windows read their parent's memory, which
 * is reachable only while they are pinned.
 */
#include "base/value/buffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/value/string.h"

using namespace ovl;

namespace {

constexpr uint32_t W = BufferStruct::kWritable, G = BufferStruct::kGrowable;

TEST(BufferLength, GrowReplaceOrCopy) {
    // A requested capacity of 0 is raised to 1.
    Value a = Buffer::create(0, W | G);
    EXPECT_EQ(Buffer::payloadOf(a).capacity, 1u);

    Value g = Buffer::create(8, W | G);
    // A growable buffer doubles, from 8 to 16, although 12 would do.
    Buffer::setLength(g, 12);
    EXPECT_EQ(Buffer::payloadOf(g).capacity, 16u);

    Value fixed = Buffer::create(8, W);
    std::memcpy(Buffer::data(fixed), "12345678", 8);
    Buffer::setLength(fixed, 8);
    Value old = fixed;
    // Without the growable flag the buffer is replaced by one of exactly 12 bytes with both flags,
    // and old keeps the former one.
    Buffer::setLength(fixed, 12);
    EXPECT_NE(fixed, old);
    EXPECT_EQ(Buffer::payloadOf(fixed).capacity, 12u);
    EXPECT_EQ(Buffer::payloadOf(fixed).flags, W | G);
    EXPECT_EQ(std::memcmp(Buffer::data(fixed), "12345678", 8), 0);

    Value ro = Buffer::readOnly(Buffer::fromBytes("0123456789", 10));
    Value before = ro;
    // Even shortening counts as a change, so a read-only buffer is swapped for a writable copy.
    Buffer::setLength(ro, 4);
    EXPECT_NE(ro, before);
    EXPECT_TRUE(Buffer::isWritable(ro));
    EXPECT_EQ(Buffer::length(ro), 4u);
    EXPECT_EQ(std::memcmp(Buffer::data(ro), "0123", 4), 0);
}

TEST(BufferEdit, InsertReplaceAppend) {
    Value b = Buffer::fromBytes("abcd", 4);
    // The text runs through "aXYbcd", "-Ybcd" and "-Ybcd!". The last step appends the buffer to
    // itself, so source and target are the same memory.
    Buffer::insert(b, 1, "XY", 2);
    Buffer::replace(b, 0, 2, "-", 1);
    Buffer::append(b, "!", 1);
    Buffer::appendBuffer(b, b);
    std::string got(reinterpret_cast<char*>(Buffer::data(b)), Buffer::length(b));
    EXPECT_EQ(got, "-Ybcd!-Ybcd!");
}

TEST(BufferWindow, SharingAndFlattening) {
    Value p = Buffer::fromBytes("0123456789", 10);
    EXPECT_EQ(Buffer::subBuffer(p, 0, 10), p);
    // The bounds are start and end, the end excluded: 5 - 2 = 3 bytes.
    Value w = Buffer::subBuffer(p, 2, 5);
    EXPECT_EQ(Buffer::length(w), 3u);
    EXPECT_EQ(Buffer::data(w), nullptr);
    Buffer::pin(w);
    EXPECT_EQ(Buffer::data(w), Buffer::data(p) + 2);
    EXPECT_EQ(Buffer::payloadOf(p).pins, 1u);
    Buffer::unpin(w);
    EXPECT_EQ(Buffer::data(w), nullptr);
    EXPECT_EQ(Buffer::payloadOf(p).pins, 0u);

    Value w1 = Buffer::subBuffer(p, 2, 8);
    // A window on a window refers straight to the root buffer, with the offsets added: 2 + 1 = 3.
    Value w2 = Buffer::subBuffer(w1, 1, 3);
    auto* m = static_cast<SubBufferManager*>(Buffer::payloadOf(w2).manager);
    EXPECT_EQ(m->parent(), p);
    EXPECT_EQ(m->offset(), 3u);

    // A copy of a window stays a window when the flags allow it.
    Value c1 = w;
    c1.makeUnique();
    EXPECT_TRUE(Buffer::payloadOf(c1).flags & BufferStruct::kWindow);
    Value c2 = w;
    // A window cannot be growable, so asking for that flag copies its bytes into a buffer of their
    // own.
    Buffer::ensureFlags(c2, G);
    EXPECT_FALSE(Buffer::payloadOf(c2).flags & BufferStruct::kWindow);
    EXPECT_EQ(std::memcmp(Buffer::data(c2), "234", 3), 0);
}

TEST(BufferText, ManagerNames) {
    EXPECT_TRUE(String(Buffer::create(1, W).toString()).equals("ovl::StdBufferManager"));
    Value p = Buffer::fromBytes("xy", 2);
    EXPECT_TRUE(String(Buffer::subBuffer(p, 0, 1).toString()).equals("ovl::SubBufferManager"));
}

}  // namespace
