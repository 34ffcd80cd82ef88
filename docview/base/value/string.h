// ovl: immutable string values and their byte-wise search and comparison.
//
// A String is a value word that is null or refers to a string block (types
// 0-2): atom word, bytes, NUL. Positions are unsigned 32-bit byte offsets;
// kNpos (all ones) is "not found" and, as an end or upper bound, "the end".
// Operations take a non-null string unless stated. No locale is used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/value/runtime.h"
#include "base/value/value.h"

namespace ovl {

class StringBuffer;

class String : public Value {
public:
    static constexpr uint32_t kNpos = 0xFFFFFFFFu;

    String() = default;
    String(const Value& v) : Value(v) {}  // v must be null or a string
    String(Value&& v) : Value(static_cast<Value&&>(v)) {}
    // Copy of the bytes (type 1 when all are ASCII, else 0); a null `bytes`
    // leaves `length` bytes unset but NUL-terminated. Throws std::bad_alloc.
    String(const char* bytes, size_t length);
    // Null pointer gives the null value.
    String(const char* z);
    static String fromBytesFlagged(const char* bytes, size_t length, bool knownAscii,
                                   bool byteString);

    uint32_t length() const { return static_cast<uint32_t>(block()->size - 5); }
    const char* data() const { return static_cast<const char*>(payload()) + 4; }
    // Writable bytes of a string this caller has just made and holds alone.
    char* mutableData() { return static_cast<char*>(payload()) + 4; }
    uint32_t atomIndex() const { return *static_cast<const uint32_t*>(payload()); }
    bool isAscii() const { return block()->type() == BlockType::Ascii; }

    // Byte-set searches.
    uint32_t findFirstOf(const char* set, size_t n, uint32_t start, uint32_t end) const;
    uint32_t findFirstOf(const char* setZ, uint32_t start = 0, uint32_t end = kNpos) const;
    uint32_t findFirstOf(const String& set, uint32_t start = 0, uint32_t end = kNpos) const;
    uint32_t findFirstOf(const StringBuffer& set, uint32_t start = 0, uint32_t end = kNpos) const;
    uint32_t findLastOf(const char* set, size_t n, uint32_t from, uint32_t lower) const;
    uint32_t findLastOf(const char* setZ, uint32_t from = kNpos, uint32_t lower = 0) const;
    uint32_t findLastOf(const String& set, uint32_t from = kNpos, uint32_t lower = 0) const;
    uint32_t findLastOf(const StringBuffer& set, uint32_t from = kNpos, uint32_t lower = 0) const;
    uint32_t findFirstNotOf(const char* set, size_t n, uint32_t start, uint32_t end) const;
    uint32_t findFirstNotOf(const char* setZ, uint32_t start = 0) const;
    uint32_t findFirstNotOf(const String& set, uint32_t start = 0, uint32_t end = kNpos) const;
    uint32_t findFirstNotOf(const StringBuffer& set, uint32_t start = 0, uint32_t end = kNpos) const;

    // Substring searches.
    uint32_t indexOf(const char* needle, size_t n, uint32_t start, uint32_t end) const;
    uint32_t indexOf(char c, uint32_t start = 0, uint32_t end = kNpos) const;
    uint32_t indexOf(const char* needleZ, uint32_t start = 0) const;
    uint32_t indexOf(const String& needle, uint32_t start = 0, uint32_t end = kNpos) const;
    uint32_t indexOf(const StringBuffer& needle, uint32_t start = 0, uint32_t end = kNpos) const;
    uint32_t lastIndexOf(const char* needle, size_t n, uint32_t from, uint32_t lower) const;
    uint32_t lastIndexOf(char c, uint32_t from = kNpos, uint32_t lower = 0) const;
    uint32_t lastIndexOf(const char* needleZ, uint32_t from = kNpos) const;
    uint32_t lastIndexOf(const String& needle, uint32_t from = kNpos, uint32_t lower = 0) const;
    uint32_t lastIndexOf(const StringBuffer& needle, uint32_t from = kNpos, uint32_t lower = 0) const;

    // Comparison (memcmp order; length difference when one is a prefix).
    bool equalsString(const String& o) const;
    bool notEqualsString(const String& o) const { return !equalsString(o); }
    int32_t compare(const char* z) const;
    int32_t compareString(const String& o) const;
    bool equals(const char* z) const { return compare(z) == 0; }
    bool notEquals(const char* z) const { return compare(z) != 0; }
    bool startsWith(const char* z) const;
    bool startsWith(const String& s) const;
    bool endsWith(const char* z) const;
    bool endsWith(const String& s) const;
    // memcmp over `n` bytes; the caller keeps both ranges inside their texts.
    int regionCompare(uint32_t offset, const char* bytes, size_t n) const;
    int regionCompare(uint32_t offset, const String& other, uint32_t otherOffset, size_t n) const;

    // New strings (or this one, one more reference, when nothing changes).
    String toUpperCase() const;
    String toLowerCase() const;
    String replaceChar(char from, char to) const;
    // An empty pattern changes nothing (the string itself is returned).
    String replaceAll(const String& pattern, const String& replacement) const;

    // Atoms: the interned string for a text (Runtime::intern).
    static String intern(const String& s);
    static String intern(const char* z);
    static String intern(const char* bytes, size_t n);
    static String atomAt(uint32_t index);

    // Number text ("%d", "%lld", "%g").
    static String fromInt(int32_t n);
    static String fromInt64(int64_t n);
    static String fromDouble(double d);
    static String fromFloat(float f);
    // The text read as zero-terminated decimal (0 when nothing was read).
    float toFloat() const;

    // UTF-8 from UTF-16 (see encoding.h).
    static String fromUtf16(const uint16_t* units, size_t count);
    static String fromUtf16(const uint16_t* unitsZ);
    static String fromUtf16(const Value& utf16);
    static String fromUtf16(const Value& utf16, uint32_t start, uint32_t end);
    uint32_t countUtf16Units() const;

    // File-name text: drops characters file systems reject, at most `maximum`
    // characters (never cutting a UTF-8 sequence).
    static String toFileName(const String& text, uint32_t maximum);
};

// Core searches over a byte range, shared by strings and string buffers.
namespace strops {
bool inSet(unsigned char c, const char* set, size_t n);
}

}  // namespace ovl
