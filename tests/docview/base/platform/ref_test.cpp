// Texts and bytes as manager-and-handle pairs, settings, pointer and string
// lists, bounded copies.
#include <gtest/gtest.h>

#include <cstring>

#include "base/platform/platform.h"
#include "base/platform/pointer_list.h"
#include "base/platform/ref.h"
#include "base/platform/safe_string.h"
#include "base/platform/string_list.h"
#include "base/value/buffer.h"
#include "support.h"

using qbtest::text;

TEST(QbRef, CopiesShareStringsAndSelfAssignmentKeepsContents) {
    // Copying a reference shares the handle and its manager; no second string is made.
    qb::String a("hello");
    qb::String b = a;
    EXPECT_EQ(a.handle(), b.handle());
    EXPECT_EQ(a.manager(), &qb::StringManager::instance());
    b = b;
    EXPECT_EQ(text(b), "hello");
    // Assigning through the base type picks the operator from Ref, so self-assignment is tried on
    // both levels.
    qb::Ref& r = b;
    r = r;
    EXPECT_EQ(text(b), "hello");
    // An empty reference has a null data pointer, not a pointer to "", so callers must look at
    // isEmpty or length before they read.
    b = qb::String();
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(b.length(), 0u);
    EXPECT_EQ(b.data(), nullptr);
    // toOvl of a string-backed text is the very value.
    ovl::String v = a.toOvl();
    EXPECT_EQ(v.word(), a.handle());
}

TEST(QbRef, NullSourcesGiveEmptyReferences) {
    // A null pointer wins over whatever length comes with it. The casts settle which pointer
    // overload is meant, as String can also be built from 16-bit units.
    EXPECT_TRUE(qb::String(static_cast<const char*>(nullptr)).isEmpty());
    EXPECT_TRUE(qb::String(static_cast<const char*>(nullptr), 3).isEmpty());
    EXPECT_TRUE(qb::Data(nullptr, 5).isEmpty());
    EXPECT_TRUE(qb::Data().toBuffer().isNull());
    EXPECT_TRUE(qb::String().toOvl().isNull());
    EXPECT_TRUE(qb::UTF16String(static_cast<const char*>(nullptr)).isEmpty());
}

TEST(QbRef, Utf16TextsCountBytesAndConvert) {
    qb::String s("a\xC3\xA9\xF0\x9F\x98\x80");  // a, e-acute, one astral character
    // length() counts bytes here: four units of two bytes make 8.
    qb::UTF16String u(s);
    ASSERT_EQ(u.length(), 8u);  // 1 + 1 + 2 units
    const uint16_t* units = reinterpret_cast<const uint16_t*>(u.data());
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[1], 0xE9);
    // The astral character is U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten bits are
    // 0x3D and lower ten 0x200, giving 0xD800 + 0x3D and 0xDC00 + 0x200.
    EXPECT_EQ(units[2], 0xD83D);
    EXPECT_EQ(units[3], 0xDE00);
    // This constructor takes a count of units, so 4 and not the 8 that length() reports.
    qb::String back(units, 4);
    EXPECT_EQ(text(back), text(s));
    // Non-string managers convert through their bytes.
    qb::Data d("xyz", 3);
    // Reading the result through a plain pointer also requires it to end with a zero, although the
    // three source bytes have none.
    EXPECT_EQ(std::string(qb::String(d).toOvl().data()), "xyz");
}

TEST(QbRef, TransientCopyOwnsItsBytes) {
    qb::Data kept;
    {
        char stack[4] = {'a', 'b', 'c', 'd'};
        // A transient reference only points at the caller's bytes. Assigning it to a Data makes an
        // owned copy, which shows in the change of manager from raw to buffer.
        qb::TransientData view(stack, 4);
        EXPECT_EQ(view.manager(), &qb::RawDataManager::instance());
        kept = view;
        // Overwriting the array before the check tells a copy from a view: a view would now read
        // "zzzz".
        std::memset(stack, 'z', 4);
    }
    EXPECT_EQ(kept.manager(), &qb::BufferDataManager::instance());
    EXPECT_EQ(text(kept), "abcd");
    qb::TransientData nothing(nullptr, 7);
    EXPECT_TRUE(nothing.isEmpty());
}

TEST(QbRef, BufferClaimsPinAndToBufferReadsInPlace) {
    ovl::Value buf = ovl::Buffer::fromBytes("12345", 5);
    // The count is taken as a baseline, so the test does not depend on how many pins a fresh
    // buffer has.
    uint32_t pins = ovl::Buffer::payloadOf(buf).pins;
    {
        qb::Data d(buf);
        qb::Data e = d;
        // Each Data on the buffer holds one pin of its own, the copy included, and gives it back
        // when it is destroyed.
        EXPECT_EQ(ovl::Buffer::payloadOf(buf).pins, pins + 2);
        EXPECT_EQ(d.toBuffer(), buf);  // the very same buffer
    }
    EXPECT_EQ(ovl::Buffer::payloadOf(buf).pins, pins);

    qb::String s("in place");
    // A string-backed Data yields a buffer over the string's own bytes. Its flags are 0, neither
    // writable nor growable, which is what forces the copy on the first edit.
    ovl::Value view = qb::Data(s).toBuffer();
    EXPECT_EQ(ovl::Buffer::data(view), s.data());
    EXPECT_EQ(ovl::Buffer::length(view), 8u);
    EXPECT_EQ(ovl::Buffer::payloadOf(view).flags, 0u);
    // Editing the view copies first: the string stays as it is.
    ovl::Buffer::append(view, "!", 1);
    EXPECT_EQ(text(s), "in place");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ovl::Buffer::data(view)), 9), "in place!");
}

TEST(QbSettings, SecondInitKeepsStateAndKeysShareEntries) {
    // The test environment made the first call, which returned 0. A later call returns 1 and its
    // argument does not reset anything.
    EXPECT_EQ(qb::platformInit(7), 1);
    EXPECT_TRUE(qb::Settings::get(qb::String("never set")).isEmpty());
    qb::Settings::set(qb::String("jpeg"), qb::String("70"));
    // The key is built anew from other memory, so the entry must be found by its characters and
    // not by the pointer passed in.
    std::string key = "jpeg";
    qb::Settings::set(qb::String(key.data(), key.size()), qb::String("80"));
    EXPECT_EQ(text(qb::Settings::get(qb::String("jpeg"))), "80");
    qb::Settings::set(qb::String("product"), qb::String());
    EXPECT_TRUE(qb::Settings::get(qb::String("product")).isEmpty());
}

TEST(QbPointerList, GrowsByDoublingAndRemovesByIdentity) {
    qb::PointerList l;
    int a, b, c, d;
    // The first append makes room for 2 and the third element doubles that to 4. The list goes
    // from a, b to c, a, b.
    l.append(&a);
    EXPECT_EQ(l.capacity(), 2u);
    l.append(&b);
    l.insertAt(0, &c);
    EXPECT_EQ(l.capacity(), 4u);
    EXPECT_EQ(l.at(0), &c);
    EXPECT_EQ(l.at(2), &b);
    // Access is bounded by the count, not the capacity: slot 3 exists, but only three elements are
    // in use.
    EXPECT_EQ(l.at(3), nullptr);
    EXPECT_FALSE(l.remove(&d));
    EXPECT_EQ(l.count(), 3u);
    // Removal compares addresses and closes the gap, so b moves from index 2 to 1.
    EXPECT_TRUE(l.remove(&a));
    EXPECT_EQ(l.at(1), &b);
    qb::PointerList empty;
    EXPECT_FALSE(empty.remove(&a));
    EXPECT_EQ(empty.at(0), nullptr);
}

TEST(QbStringList, CountsAndTurnsElementsIntoText) {
    ovl::Vector v(0, 2);
    v.append(ovl::String("one"));
    v.append(ovl::Value());
    qb::StringList* l = qb::StringList::create(v);
    // A balanced addRef and release leaves the claim from create in place; the list stays usable
    // until the last release below.
    l->addRef();
    l->release();
    EXPECT_EQ(l->count(), 2u);
    EXPECT_EQ(text(l->item(0)), "one");
    // A null element becomes the word "null", not an empty text.
    EXPECT_EQ(text(l->item(1)), "null");
    l->release();
}

TEST(QbSafeString, CopyTruncatesAndTerminates) {
    char d[4];
    EXPECT_EQ(qb::safeStrCopy(d, 4, "abc"), 0);
    EXPECT_STREQ(d, "abc");
    // Four bytes hold three characters and the terminator, so "abcd" is cut to "abc" and the cut
    // is reported as -2.
    EXPECT_EQ(qb::safeStrCopy(d, 4, "abcd"), -2);
    EXPECT_STREQ(d, "abc");
    char e[8] = "xxxxxxx";
    // A null source still leaves a valid, empty string behind, whereas a size of 0 below means
    // that not even the terminator may be written.
    EXPECT_EQ(qb::safeStrCopy(e, 8, nullptr), -1);
    EXPECT_STREQ(e, "");
    e[0] = 'q';
    EXPECT_EQ(qb::safeStrCopy(e, 0, "a"), -1);
    EXPECT_EQ(e[0], 'q');
    // The limit also bounds the reading, so the scan stops after 4 of the 6 characters.
    EXPECT_EQ(qb::safeStrLen("abcdef", 4), 4u);
    EXPECT_EQ(qb::safeStrLen(nullptr, 4), 0u);
}
