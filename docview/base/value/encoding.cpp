/*
 * Converts text between UTF-8, UTF-16 and ASCII blocks and answers position questions about UTF-8
 * bytes. The converters measure or check the input first and write afterwards, so both passes must
 * split it the same way. For UTF-8 that agreement comes from seqLength, which the counter, the
 * decoder and the position helpers share. Overloads taking strings, buffers or ranges reduce to
 * the pointer-and-count forms.
 */
#include "base/value/encoding.h"

#include <cstring>
#include <new>

#include "base/value/string_buffer.h"

namespace ovl {

namespace {

// Continuation bytes 0x80-BF in lead position give 4, as 0xF0-FF do. The result is never 0, so
// loops stepping by it always advance.
inline size_t seqLength(unsigned char b) {
    if (b < 0x80) return 1;
    if (b >= 0xC0 && b < 0xE0) return 2;
    if (b >= 0xE0 && b < 0xF0) return 3;
    return 4;
}

UTF16String makeUtf16(size_t units) {
    if (units > (UINT32_MAX / 2) - 2) throw std::bad_alloc();
    Block* b = newBlock(BlockType::Utf16, (units + 1) * 2);
    // The zero fill supplies the terminator, and the content when fromUnits gets a null source.
    std::memset(b->payload(), 0, (units + 1) * 2);
    retainBlock(b);
    return UTF16String(Value::adoptBlock(b));
}

}  // namespace

uint32_t countUtf16Units(const char* bytes, size_t count) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    uint64_t units = 0;
    for (size_t i = 0; i < count;) {
        size_t n = seqLength(p[i]);
        // A sequence cut by the end still counts in full, matching the U+FFFD units fromUtf8
        // writes for it. Example: 61 E2 82 AC F0 9F 98 80 gives 1 + 1 + 2 = 4.
        units += n == 4 ? 2 : 1;
        i += n;
    }
    if (units > UINT32_MAX) throw std::bad_alloc();
    return static_cast<uint32_t>(units);
}

uint32_t String::countUtf16Units() const {
    if (isAscii()) return length();
    return ovl::countUtf16Units(data(), length());
}

UTF16String UTF16String::fromUnits(const uint16_t* units, size_t count) {
    UTF16String s = makeUtf16(count);
    if (units && count) std::memcpy(s.mutableData(), units, count * 2);
    return s;
}

uint32_t UTF16String::terminatedLength(const uint16_t* units) {
    uint32_t n = 0;
    while (units[n]) ++n;
    return n;
}

UTF16String UTF16String::fromUnitsZ(const uint16_t* units) {
    if (!units) return UTF16String();
    return fromUnits(units, terminatedLength(units));
}

UTF16String UTF16String::fromUtf8(const char* bytes, size_t count) {
    // Sized by the same walk as the loop below, so k needs no bound check.
    UTF16String out = makeUtf16(countUtf16Units(bytes, count));
    uint16_t* u = out.mutableData();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t k = 0;
    for (size_t i = 0; i < count;) {
        unsigned char b0 = p[i];
        size_t n = seqLength(b0);
        if (i + n > count) {
            // Cut by the end of the input.
            u[k++] = 0xFFFD;
            if (n == 4) u[k++] = 0xFFFD;
            break;
        }
        switch (n) {
        case 1:
            u[k++] = b0;
            break;
        case 2:
            u[k++] = static_cast<uint16_t>(((b0 & 0x1F) << 6) | (p[i + 1] & 0x3F));
            break;
        case 3:
            // The 16-bit cast drops the 0xE marker of the lead byte, so b0 needs no mask: E2 82 AC
            // gives 0xE2000 | 0x80 | 0x2C, cut to 0x20AC.
            u[k++] = static_cast<uint16_t>((b0 << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            break;
        default: {
            uint32_t c = (uint32_t(b0 & 0x07) << 18) | (uint32_t(p[i + 1] & 0x3F) << 12) |
                         (uint32_t(p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
            // F0 9F 98 80 gives c = 0x1F600 and the pair 0xD83D, 0xDE00. If malformed input leaves
            // c below 0x10000 the subtraction wraps, but the mask keeps the unit a high surrogate.
            u[k++] = static_cast<uint16_t>(0xD800 | (((c - 0x10000) >> 10) & 0x3FF));
            u[k++] = static_cast<uint16_t>(0xDC00 | (c & 0x3FF));
            break;
        }
        }
        i += n;
    }
    return out;
}

UTF16String::UTF16String(const char* z) : Value(fromUtf8(z, std::strlen(z))) {}
UTF16String UTF16String::fromUtf8(const String& s) { return fromUtf8(s.data(), s.length()); }
// Byte offsets, with start <= end because the difference is unsigned. Decoding begins at start
// without looking back, so it should be a lead byte.
UTF16String UTF16String::fromUtf8(const String& s, uint32_t start, uint32_t end) {
    return fromUtf8(s.data() + start, end - start);
}
UTF16String UTF16String::fromUtf8(const StringBuffer& b) { return fromUtf8(b.data(), b.length()); }
UTF16String UTF16String::fromUtf8(const StringBuffer& b, uint32_t start, uint32_t end) {
    return fromUtf8(b.data() + start, end - start);
}

String String::fromUtf16(const uint16_t* units, size_t count) {
    if (!units) return String();
    uint64_t size = 0;
    for (size_t i = 0; i < count; ++i) {
        uint16_t u = units[i];
        // Any surrogate takes the following unit with it and becomes four bytes. The write pass
        // must skip alike, or the block size would not match.
        if (u >= 0xD800 && u <= 0xDFFF) {
            size += 4;
            ++i;
        } else {
            size += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        }
    }
    if (size > UINT32_MAX - 6) throw std::bad_alloc();
    String out(nullptr, static_cast<size_t>(size));
    unsigned char* q = reinterpret_cast<unsigned char*>(out.mutableData());
    bool ascii = true;
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = units[i];
        if (u < 0x80) {
            *q++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            ascii = false;
            *q++ = static_cast<unsigned char>(0xC0 | (u >> 6));
            *q++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            ascii = false;
            *q++ = static_cast<unsigned char>(0xE0 | (u >> 12));
            *q++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *q++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            ascii = false;
            // A surrogate in last place pairs with 0: 0xD83D alone gives c = 0x1F400, written F0
            // 9F 90 80.
            uint32_t l = i + 1 < count ? (units[i + 1] & 0x3FF) : 0;
            ++i;
            uint32_t c = (((u & 0x3FF) << 10) | l) + 0x10000;
            *q++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *q++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *q++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *q++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    *q = 0;
    // Retags the block as ASCII once every unit proved below 0x80; the mask keeps the count bits
    // already in the header.
    if (ascii) out.block()->header = (out.block()->header & Block::kCountMask) | (uint32_t(BlockType::Ascii) << 28);
    return out;
}

String String::fromUtf16(const uint16_t* unitsZ) {
    if (!unitsZ) return String();
    return fromUtf16(unitsZ, UTF16String::terminatedLength(unitsZ));
}
String String::fromUtf16(const Value& v) {
    UTF16String s(v);
    return fromUtf16(s.data(), s.length());
}
String String::fromUtf16(const Value& v, uint32_t start, uint32_t end) {
    UTF16String s(v);
    return fromUtf16(s.data() + start, end - start);
}

ASCIIString ASCIIString::fromUtf16(const uint16_t* units, size_t count) {
    if (!units) return ASCIIString();
    for (size_t i = 0; i < count; ++i)
        if (units[i] >= 0x80) return ASCIIString();
    String out(nullptr, count);
    char* q = out.mutableData();
    for (size_t i = 0; i < count; ++i) q[i] = static_cast<char>(units[i]);
    out.block()->header = (out.block()->header & Block::kCountMask) | (uint32_t(BlockType::Ascii) << 28);
    return ASCIIString(out);
}
ASCIIString ASCIIString::fromUtf16(const uint16_t* unitsZ) {
    if (!unitsZ) return ASCIIString();
    return fromUtf16(unitsZ, UTF16String::terminatedLength(unitsZ));
}
ASCIIString ASCIIString::fromUtf16(const UTF16String& s) { return fromUtf16(s.data(), s.length()); }
ASCIIString ASCIIString::fromUtf16(const UTF16String& s, uint32_t start, uint32_t end) {
    return fromUtf16(s.data() + start, end - start);
}

ASCIIString ASCIIString::fromUtf8(const char* bytes, size_t count) {
    if (!bytes) return ASCIIString();
    bool ascii = true;
    for (size_t i = 0; i < count && ascii; ++i)
        ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
    if (ascii) return ASCIIString(String(bytes, count));
    // A byte above 0x7F does not settle the answer, because an overlong form can decode to an
    // ASCII unit: C1 81 gives 0x41 and converts, while C3 A9 gives 0xE9 and yields null.
    UTF16String u = UTF16String::fromUtf8(bytes, count);
    return fromUtf16(u);
}
ASCIIString ASCIIString::fromUtf8(const String& s) {
    if (s.isNull()) return ASCIIString();
    if (s.isAscii()) return ASCIIString(s);
    return fromUtf8(s.data(), s.length());
}
ASCIIString ASCIIString::fromUtf8(const String& s, uint32_t start, uint32_t end) {
    return fromUtf8(s.data() + start, end - start);
}
ASCIIString ASCIIString::fromUtf8(const StringBuffer& b) {
    if (b.isNull()) return ASCIIString();
    // fromUtf8 answers a null pointer with null, so a buffer whose data is null passes a non-null
    // pointer instead.
    return fromUtf8(b.data() ? b.data() : "", b.length());
}

// Stops in front of the first sequence that would run past count: 61 62 E2 82 gives 2, since E2
// needs three bytes.
size_t utf8PrefixLength(const char* bytes, size_t count) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < count) {
        size_t n = seqLength(p[i]);
        if (i + n > count) return i;
        i += n;
    }
    return count;
}

// Moves by whole sequences, so the offset never splits a surrogate pair: in 61 F0 9F 98 80, one or
// two units give 1 and three give 5.
size_t utf8OffsetOfUnits(const char* bytes, size_t count, size_t units) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (units > 0 && i < count) {
        size_t n = seqLength(p[i]);
        if (n == 4) {
            if (units < 2) break;
            units -= 2;
        } else {
            units -= 1;
        }
        i += n;
    }
    // A cut last sequence carries i beyond count, hence the clamp.
    return i < count ? i : count;
}

}  // namespace ovl
