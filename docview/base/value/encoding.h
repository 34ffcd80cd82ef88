// ovl: UTF-8 / UTF-16 / ASCII conversions and UTF-8 position helpers.
//
// Decoding goes by the lead byte alone (0x00-7F one byte, C0-DF two, E0-EF
// three, anything else four = a surrogate pair); nothing is rejected. A
// sequence cut by the end of the input is never read past the end: each unit
// it stands for becomes U+FFFD. Allocation failure throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/value/runtime.h"
#include "base/value/string.h"
#include "base/value/value.h"

namespace ovl {

class StringBuffer;

// A type 3 block: n units, then a zero unit (machine byte order).
class UTF16String : public Value {
public:
    UTF16String() = default;
    UTF16String(const Value& v) : Value(v) {}
    // From zero-terminated UTF-8 text (must not be null).
    explicit UTF16String(const char* z);

    const uint16_t* data() const { return static_cast<const uint16_t*>(payload()); }
    uint16_t* mutableData() { return static_cast<uint16_t*>(payload()); }
    uint32_t length() const { return static_cast<uint32_t>(block()->size / 2 - 1); }

    // Units copied (zero-filled when units is null); Z form: null gives null.
    static UTF16String fromUnits(const uint16_t* units, size_t count);
    static UTF16String fromUnitsZ(const uint16_t* units);
    static UTF16String fromUtf8(const char* bytes, size_t count);
    static UTF16String fromUtf8(const String& s);
    static UTF16String fromUtf8(const String& s, uint32_t start, uint32_t end);
    static UTF16String fromUtf8(const StringBuffer& b);
    static UTF16String fromUtf8(const StringBuffer& b, uint32_t start, uint32_t end);
    static uint32_t terminatedLength(const uint16_t* units);
};

// Null, or a type 1 string (every byte below 0x80).
class ASCIIString : public Value {
public:
    ASCIIString() = default;
    ASCIIString(const Value& v) : Value(v) {}
    static ASCIIString fromUtf16(const uint16_t* units, size_t count);
    static ASCIIString fromUtf16(const uint16_t* unitsZ);
    static ASCIIString fromUtf16(const UTF16String& s);
    static ASCIIString fromUtf16(const UTF16String& s, uint32_t start, uint32_t end);
    static ASCIIString fromUtf8(const char* bytes, size_t count);
    static ASCIIString fromUtf8(const String& s);  // an ASCII string is shared
    static ASCIIString fromUtf8(const String& s, uint32_t start, uint32_t end);
    static ASCIIString fromUtf8(const StringBuffer& b);
};

// UTF-16 units the UTF-8 text converts to.
uint32_t countUtf16Units(const char* bytes, size_t count);
// Longest prefix that does not end inside a sequence.
size_t utf8PrefixLength(const char* bytes, size_t count);
// Byte offset after the first `units` UTF-16 units.
size_t utf8OffsetOfUnits(const char* bytes, size_t count, size_t units);

}  // namespace ovl
