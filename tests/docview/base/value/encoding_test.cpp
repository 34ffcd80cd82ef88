/*
 * Tests conversion between UTF-8, UTF-16 and ASCII strings, plus the helpers that map byte
 * positions to UTF-16 units. Known sequences come first, then cut or malformed input, where
 * staying inside the given bytes matters more than the result. The last test builds random valid
 * text with its own encoder, compares the UTF-16 form with iconv and converts it back.
 */
#include "base/value/encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "base/value/string_buffer.h"

using namespace ovl;

namespace {

std::string bytes(const String& s) { return std::string(s.data(), s.length()); }

TEST(Encoding, KnownSequences) {
    UTF16String euro = UTF16String::fromUtf8("\xE2\x82\xAC", 3);
    ASSERT_EQ(euro.length(), 1u);
    EXPECT_EQ(euro.data()[0], 0x20AC);
    EXPECT_EQ(bytes(String::fromUtf16(euro)), "\xE2\x82\xAC");

    // U+1F600 lies above the 16-bit range. Less 0x10000 it is 0xF600, whose upper ten bits 0x3D
    // give 0xD83D and lower ten bits 0x200 give 0xDE00.
    String grin("\xF0\x9F\x98\x80", 4);
    EXPECT_EQ(grin.countUtf16Units(), 2u);
    UTF16String pair = UTF16String::fromUtf8(grin);
    ASSERT_EQ(pair.length(), 2u);
    EXPECT_EQ(pair.data()[0], 0xD83D);
    EXPECT_EQ(pair.data()[1], 0xDE00);
    EXPECT_EQ(bytes(String::fromUtf16(pair)), "\xF0\x9F\x98\x80");

    const uint16_t lone[] = {0x61, 0xDC00, 0x62, 0x63};
    // The surrogate is combined with the unit after it, so 0x62 yields no byte of its own: 1 + 4 +
    // 1 = 6.
    EXPECT_EQ(String::fromUtf16(lone, 4).length(), 1u + 4u + 1u);
    const uint16_t tail[] = {0xDC00};
    EXPECT_EQ(bytes(String::fromUtf16(tail, 1)), "\xF0\x90\x80\x80");
}

TEST(Encoding, AsciiForms) {
    ASCIIString a = ASCIIString::fromUtf8("abc", 3);
    EXPECT_EQ(a.block()->type(), BlockType::Ascii);
    EXPECT_TRUE(ASCIIString::fromUtf8("\xC3\xA9", 2).isNull());
    // Two bytes that decode to 0x41, so the ASCII test applies to the decoded value and not to the
    // byte count.
    ASCIIString over = ASCIIString::fromUtf8("\xC1\x81", 2);
    EXPECT_EQ(bytes(String(over)), "A");
    String shared("plain");
    // Text that is already ASCII comes back as the same string, without a copy.
    EXPECT_EQ(ASCIIString::fromUtf8(shared), shared);
    const uint16_t hi[] = {0x41, 0x100};
    EXPECT_TRUE(ASCIIString::fromUtf16(hi, 2).isNull());
    EXPECT_TRUE(ASCIIString::fromUtf16(static_cast<const uint16_t*>(nullptr)).isNull());
}

TEST(Encoding, PositionHelpers) {
    // The three-byte character lacks its last byte, so the usable prefix ends after the "a".
    EXPECT_EQ(utf8PrefixLength("a\xE2\x82", 3), 1u);
    EXPECT_EQ(utf8PrefixLength("a\xE2\x82\xAC", 4), 4u);
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // \x80 escape.
    const char* g = "\xF0\x9F\x98\x80" "a";
    // One unit falls in the middle of the surrogate pair, so the offset rounds down to the start
    // of the character.
    EXPECT_EQ(utf8OffsetOfUnits(g, 5, 1), 0u);
    EXPECT_EQ(utf8OffsetOfUnits(g, 5, 2), 4u);
    EXPECT_EQ(utf8OffsetOfUnits(g, 5, 3), 5u);
    StringBuffer b(String("a\x80\x80" "b"));
    EXPECT_EQ(b.skipContinuationBytes(1), 3u);
    // A position beyond the end is returned unchanged.
    EXPECT_EQ(b.skipContinuationBytes(9), 9u);
}

TEST(Encoding, CutAndInvalidInputStaysInBounds) {
    const char* cases[] = {"\xF0", "\xF0\x9F", "\xE2\x82", "\xC3", "a\xFF", "\x80\x80\x80",
                           "\xF8\x88\x80\x80\x80"};
    for (const char* c : cases) {
        size_t n = std::char_traits<char>::length(c);
        std::vector<char> exact(c, c + n);  // no terminator: ASan catches over-reads
        UTF16String u = UTF16String::fromUtf8(exact.data(), n);
        // The counter and the converter must agree on malformed input too.
        EXPECT_EQ(u.length(), countUtf16Units(exact.data(), n));
        String back = String::fromUtf16(u);
        EXPECT_FALSE(back.isNull());
    }
}

// Random valid text against the system's iconv as the reference codec.
TEST(Encoding, RoundTripAgainstIconv) {
    // Naming the byte order makes iconv write no byte order mark, so half the output bytes is the
    // unit count.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no iconv UTF-16 converter";
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::u32string cps;
        int n = rng() % 20;
        for (int i = 0; i < n; ++i) {
            uint32_t c;
            // One case for each UTF-8 length, so one- to four-byte characters are about equally
            // frequent.
            switch (rng() % 4) {
            case 0: c = rng() % 0x80; break;
            case 1: c = 0x80 + rng() % (0x800 - 0x80); break;
            case 2: c = 0x800 + rng() % (0x10000 - 0x800); break;
            default: c = 0x10000 + rng() % (0x110000 - 0x10000); break;
            }
            // Surrogate values are not valid characters and iconv would reject them.
            if (c >= 0xD800 && c <= 0xDFFF) c = 0x41;
            cps.push_back(c);
        }
        std::string utf8;
        for (char32_t c : cps) {
            if (c < 0x80) utf8 += char(c);
            else if (c < 0x800) { utf8 += char(0xC0 | (c >> 6)); utf8 += char(0x80 | (c & 0x3F)); }
            else if (c < 0x10000) {
                utf8 += char(0xE0 | (c >> 12)); utf8 += char(0x80 | ((c >> 6) & 0x3F));
                utf8 += char(0x80 | (c & 0x3F));
            } else {
                utf8 += char(0xF0 | (c >> 18)); utf8 += char(0x80 | ((c >> 12) & 0x3F));
                utf8 += char(0x80 | ((c >> 6) & 0x3F)); utf8 += char(0x80 | (c & 0x3F));
            }
        }
        // ASCII is the worst case, two output bytes for one input byte; the extra 8 keep the
        // buffer non-empty when the text is empty.
        std::vector<char> out(utf8.size() * 2 + 8);
        char* in = utf8.data();
        size_t inLeft = utf8.size();
        char* o = out.data();
        size_t outLeft = out.size();
        ASSERT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), size_t(-1));
        size_t units = (out.size() - outLeft) / 2;
        UTF16String u = UTF16String::fromUtf8(utf8.data(), utf8.size());
        ASSERT_EQ(u.length(), units);
        for (size_t i = 0; i < units; ++i) {
            // Low byte first: 0xAC, 0x20 gives 0x20AC. The uint8_t casts stop a negative char from
            // spreading its sign bits.
            uint16_t ref = uint16_t(uint8_t(out[2 * i]) | (uint8_t(out[2 * i + 1]) << 8));
            ASSERT_EQ(u.data()[i], ref);
        }
        ASSERT_EQ(bytes(String::fromUtf16(u)), utf8);
    }
    iconv_close(cd);
}

}  // namespace
