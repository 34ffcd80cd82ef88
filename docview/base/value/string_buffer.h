// ovl: copy-on-write string buffers.
//
// A StringBuffer is a window {backing, data, length} onto bytes owned by a
// counted value: a string block, a buffer struct (pinned while held) or null.
// Windows share their backing; the first write to a shared or too small
// backing copies into a new string block of capacity 3n/2. Used by one thread
// at a time; allocation failure (or a length beyond 32 bits) throws
// std::bad_alloc. Constructors and replace() do not check bounds: callers
// keep start <= end <= length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/value/runtime.h"
#include "base/value/string.h"
#include "base/value/value.h"

namespace ovl {

class StringBuffer {
public:
    static constexpr uint32_t kNpos = String::kNpos;

    // The null buffer (no backing).
    StringBuffer() : data_(nullptr), length_(0) {}
    // A new string block of `capacity` bytes, empty window at its start.
    explicit StringBuffer(uint32_t capacity);
    explicit StringBuffer(int capacity) : StringBuffer(static_cast<uint32_t>(capacity)) {}
    // Windows on a string (not null): whole, [start, length), [start, end).
    StringBuffer(const String& s);
    StringBuffer(const Value& s);
    StringBuffer(const String& s, uint32_t start);
    StringBuffer(const String& s, uint32_t start, uint32_t end);
    // Window [start, end) on a buffer value; pins it.
    static StringBuffer onBuffer(const Value& buffer, uint32_t start, uint32_t end);
    // New window on the backing of `of`.
    static StringBuffer view(const StringBuffer& of, char* data, uint32_t length);

    StringBuffer(const StringBuffer& o);
    StringBuffer(StringBuffer&& o) noexcept;
    StringBuffer& operator=(const StringBuffer& o);
    StringBuffer& operator=(StringBuffer&& o) noexcept;
    ~StringBuffer();

    const Value& backing() const { return backing_; }
    char* data() const { return data_; }
    uint32_t length() const { return length_; }
    bool isNull() const { return backing_.isNull() && data_ == nullptr; }

    // Windows (no copy). substring moves both ends past UTF-8 continuation
    // bytes; end kNpos means the length.
    StringBuffer substring(uint32_t start, uint32_t end = kNpos) const;
    StringBuffer substringFrom(uint32_t start) const;
    StringBuffer trimSpaces() const;

    // Writing.
    char* resizeForWrite(uint32_t newLength);
    char* makeWritable();
    void replace(uint32_t pos, uint32_t end, const char* bytes, uint32_t count);
    void replace(uint32_t pos, uint32_t end, const char* z);
    void replace(uint32_t pos, uint32_t end, const String& s);
    void replace(uint32_t pos, uint32_t end, const String& s, uint32_t from, uint32_t to);
    void replace(uint32_t pos, uint32_t end, const StringBuffer& b);
    void replaceWithValue(uint32_t pos, uint32_t end, const Value& v);
    void appendBytes(const char* bytes, uint32_t n);
    void appendChar(char c);
    void append(const char* z);
    void append(const String& s);
    void append(const StringBuffer& b);
    void appendInt(int32_t n);
    void appendFloat(float f);
    void appendValue(const Value& v);
    StringBuffer& toUpperCase();
    StringBuffer& toLowerCase();

    // Reading.
    const char* c_str();
    String toString() const;
    // Boxes this buffer as a "StringBuffer" struct value.
    Value toValue() const;

    // Searches and comparisons (bytes; offsets relative to data()).
    uint32_t findFirstOf(const char* set, size_t n, uint32_t start, uint32_t end) const;
    uint32_t findFirstOf(const char* setZ, uint32_t start = 0) const;
    uint32_t findFirstOf(const String& set, uint32_t start = 0, uint32_t end = kNpos) const;
    uint32_t findFirstOf(const StringBuffer& set, uint32_t start = 0, uint32_t end = kNpos) const;
    uint32_t findLastOf(const char* set, size_t n, uint32_t from, uint32_t lower) const;
    uint32_t findLastOf(const char* setZ, uint32_t from = kNpos, uint32_t lower = 0) const;
    uint32_t findLastOf(const String& set, uint32_t from = kNpos, uint32_t lower = 0) const;
    uint32_t findLastOf(const StringBuffer& set, uint32_t from = kNpos, uint32_t lower = 0) const;
    uint32_t indexOf(const char* needle, size_t n, uint32_t start, uint32_t end) const;
    uint32_t indexOf(char c, uint32_t start = 0, uint32_t end = kNpos) const;
    uint32_t indexOf(const char* needleZ, uint32_t start = 0) const;
    uint32_t indexOf(const String& needle, uint32_t start = 0, uint32_t end = kNpos) const;
    uint32_t indexOf(const StringBuffer& needle, uint32_t start = 0, uint32_t end = kNpos) const;
    uint32_t lastIndexOf(const char* needle, size_t n, uint32_t from, uint32_t lower) const;
    uint32_t lastIndexOfChar(char c, uint32_t from = kNpos, uint32_t lower = 0) const;
    uint32_t findLastCString(const char* needleZ, uint32_t from = kNpos) const;
    uint32_t lastIndexOf(const String& needle, uint32_t from = kNpos, uint32_t lower = 0) const;
    uint32_t lastIndexOf(const StringBuffer& needle, uint32_t from = kNpos, uint32_t lower = 0) const;
    int32_t compare(const char* z) const;
    int32_t compare(const String& s) const;
    int32_t compare(const StringBuffer& b) const;
    bool equals(const char* z) const { return compare(z) == 0; }
    bool equals(const String& s) const;
    bool equals(const StringBuffer& b) const;
    bool notEquals(const char* z) const { return !equals(z); }
    bool notEquals(const String& s) const { return !equals(s); }
    bool notEquals(const StringBuffer& b) const { return !equals(b); }
    bool startsWith(const char* bytes, size_t n) const;
    bool startsWith(const char* z) const;
    bool startsWith(const String& s) const;
    bool startsWith(const StringBuffer& b) const;
    bool endsWith(const char* bytes, size_t n) const;
    bool endsWith(const char* z) const;
    bool endsWith(const String& s) const;
    bool endsWith(const StringBuffer& b) const;
    int regionCompare(uint32_t offset, const char* bytes, size_t n) const;
    int regionCompare(uint32_t offset, const String& other, uint32_t otherOffset, size_t n) const;
    int regionCompare(uint32_t offset, const StringBuffer& other, uint32_t otherOffset,
                      size_t n) const;
    bool isXmlName() const;

    // UTF-8 helpers (see encoding.h).
    uint32_t skipContinuationBytes(uint32_t position) const;

private:
    void takePin();
    void dropPin();
    void rebackWith(String s);

    Value backing_;
    char* data_;
    uint32_t length_;
};

// Payload of the "StringBuffer" struct type.
namespace sbtype {
void destroy(const TypeDescriptor*, void* payload);
void copy(const TypeDescriptor*, void* dst, const void* src);
void toString(Value& out, const TypeDescriptor*, const void* payload);
}  // namespace sbtype

}  // namespace ovl
