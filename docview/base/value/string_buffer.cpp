/*
 * Holds a reference-counted window on bytes and lets callers cut it, search it and write to it,
 * copying only when the bytes cannot be changed in place. Writes go through resizeForWrite, or
 * makeWritable when the length stays, and these look at the backing's reference count, atom word
 * or buffer flags to choose between writing in place and moving to a new string block. Pointers
 * taken from data() therefore hold only until the next write or c_str(). Each window on a buffer
 * struct owns one pin, which copies add to, moves carry along and the destructor releases.
 * Searches pass the window's bytes to strops, and toFileName builds its result in such a buffer.
 */
#include "base/value/string_buffer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/value/buffer.h"
#include "base/value/number.h"
#include "base/value/string_ops.h"
#include "base/value/types.h"

namespace ovl {

namespace {

bool isStringBlock(const Value& v) {
    if (!v.isBlock()) return false;
    BlockType t = v.block()->type();
    return t == BlockType::Utf8 || t == BlockType::Ascii;
}

bool isBufferStruct(const Value& v) { return v.isStruct(&types::BufferStruct); }

char* stringBytes(const Value& v) { return static_cast<char*>(v.payload()) + 4; }
// The 5 bytes taken off are the 4-byte atom word in front of the text and the NUL behind it. For a
// block made as spare room this is the capacity, not the length in use.
uint32_t stringLength(const Value& v) { return static_cast<uint32_t>(v.block()->size - 5); }
uint32_t atomWordOf(const Value& v) { return *static_cast<const uint32_t*>(v.payload()); }

uint32_t checkedSum(uint32_t a, uint32_t b) {
    // Tested by subtraction because a + b itself could wrap around. The limit leaves room for the
    // 5 bytes a string block carries besides its text.
    if (b > UINT32_MAX - 6 - a) throw std::bad_alloc();
    return a + b;
}

bool isPosixSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// ---- construction and lifetime ----

StringBuffer::StringBuffer(uint32_t capacity) : data_(nullptr), length_(0) {
    String s(nullptr, capacity);
    data_ = s.mutableData();
    backing_ = static_cast<Value&&>(s);
}

// Shares the string's bytes despite the const_cast. The string and this window each hold a
// reference, so a write here sees a count above 1 and copies first.
StringBuffer::StringBuffer(const String& s)
    : backing_(s), data_(const_cast<char*>(s.data())), length_(s.length()) {}

StringBuffer::StringBuffer(const Value& s) : StringBuffer(String(s)) {}

StringBuffer::StringBuffer(const String& s, uint32_t start)
    : backing_(s), data_(const_cast<char*>(s.data()) + start), length_(s.length() - start) {}

StringBuffer::StringBuffer(const String& s, uint32_t start, uint32_t end)
    : backing_(s),
      data_(const_cast<char*>(s.data()) + start),
      length_((end == kNpos ? s.length() : end) - start) {}

StringBuffer StringBuffer::onBuffer(const Value& buffer, uint32_t start, uint32_t end) {
    StringBuffer b;
    b.backing_ = buffer;
    Buffer::pin(buffer);
    b.data_ = reinterpret_cast<char*>(Buffer::data(buffer)) + start;
    b.length_ = end - start;
    return b;
}

// `data` must point into the backing of `of`. The pin is taken only after backing_ is set, since
// takePin looks at backing_ to decide whether one is needed.
StringBuffer StringBuffer::view(const StringBuffer& of, char* data, uint32_t length) {
    StringBuffer b;
    b.backing_ = of.backing_;
    b.takePin();
    b.data_ = data;
    b.length_ = length;
    return b;
}

void StringBuffer::takePin() {
    if (isBufferStruct(backing_)) Buffer::pin(backing_);
}

void StringBuffer::dropPin() {
    if (isBufferStruct(backing_)) Buffer::unpin(backing_);
}

StringBuffer::StringBuffer(const StringBuffer& o)
    : backing_(o.backing_), data_(o.data_), length_(o.length_) {
    takePin();
}

// The pin moves along with the backing, so none is taken here. The source ends up as a null
// buffer, and its destructor then has nothing to unpin.
StringBuffer::StringBuffer(StringBuffer&& o) noexcept
    : backing_(static_cast<Value&&>(o.backing_)), data_(o.data_), length_(o.length_) {
    o.data_ = nullptr;
    o.length_ = 0;
}

StringBuffer& StringBuffer::operator=(const StringBuffer& o) {
    if (this != &o) {
        // The copy takes its own reference and pin before the old ones are let go, so assigning
        // from a window on the same backing never leaves the bytes unheld in between.
        StringBuffer copy(o);
        *this = static_cast<StringBuffer&&>(copy);
    }
    return *this;
}

StringBuffer& StringBuffer::operator=(StringBuffer&& o) noexcept {
    if (this != &o) {
        // Must come before backing_ is overwritten, because dropPin unpins whatever backing_
        // refers to at that moment.
        dropPin();
        backing_ = static_cast<Value&&>(o.backing_);
        data_ = o.data_;
        length_ = o.length_;
        o.data_ = nullptr;
        o.length_ = 0;
    }
    return *this;
}

StringBuffer::~StringBuffer() { dropPin(); }

// Takes over a string that no one else holds. length_ becomes the whole block length, so a caller
// that allocated spare room must set the real length afterwards, as resizeForWrite does.
void StringBuffer::rebackWith(String s) {
    dropPin();
    backing_.reset();
    data_ = s.mutableData();
    length_ = s.length();
    backing_ = static_cast<Value&&>(s);
}

// ---- windows ----

StringBuffer StringBuffer::substring(uint32_t start, uint32_t end) const {
    if (end == kNpos || end > length_) end = length_;
    if (start > length_) start = length_;
    // Both ends move forward by the same rule, so neighbouring pieces neither split nor repeat a
    // character. In the bytes 61 C3 A9 62, substring(0, 2) ends at 3 and substring(2, 4) starts at
    // 3.
    start = skipContinuationBytes(start);
    end = skipContinuationBytes(end);
    if (end < start) end = start;
    return view(*this, data_ + start, end - start);
}

// Unlike substring, start is used as given, even in the middle of a UTF-8 sequence.
StringBuffer StringBuffer::substringFrom(uint32_t start) const {
    // An empty window past the end sits at the end, so that c_str() reads
    // inside the backing.
    if (start >= length_) return view(*this, data_ + length_, 0);
    return view(*this, data_ + start, length_ - start);
}

StringBuffer StringBuffer::trimSpaces() const {
    uint32_t s = 0;
    while (s < length_ && isPosixSpace(static_cast<unsigned char>(data_[s]))) ++s;
    // The backward scan stops at s, so a text of spaces alone gives an empty window at its end.
    uint32_t e = length_;
    while (e > s && isPosixSpace(static_cast<unsigned char>(data_[e - 1]))) --e;
    return view(*this, data_ + s, e - s);
}

// ---- writing ----

char* StringBuffer::resizeForWrite(uint32_t newLength) {
    // In-place writing needs a block held by this window alone and not interned: a nonzero atom
    // word marks an atom, whose text must stay as it is.
    if (isStringBlock(backing_) && backing_.block()->count() == 1 && atomWordOf(backing_) == 0) {
        char* end = stringBytes(backing_) + stringLength(backing_);
        // Room is counted from data_, not from the block start: a window at offset 10 of a 64-byte
        // block can grow to 54. `end` is the position of the block's NUL, so in-place writes never
        // overwrite it.
        if (static_cast<size_t>(end - data_) >= newLength) {
            // Written in place: the bytes may stop being ASCII.
            backing_.block()->header &= ~(uint32_t(0xF) << 28);
            length_ = newLength;
            return data_;
        }
    } else if (isBufferStruct(backing_) && backing_.block()->count() == 1) {
        BufferStruct& b = Buffer::payloadOf(backing_);
        uint32_t need = BufferStruct::kWritable | BufferStruct::kGrowable;
        // Only a window that begins at the buffer's first byte can resize the buffer, since
        // setLength counts from there. Other windows fall through to the copy.
        if ((b.flags & need) == need && reinterpret_cast<char*>(b.data) == data_) {
            Buffer::unpin(backing_);
            Buffer::setLength(backing_, newLength);
            Buffer::pin(backing_);
            length_ = newLength;
            // Read again because the resize may have moved the bytes.
            data_ = reinterpret_cast<char*>(Buffer::data(backing_));
            return data_;
        }
    }
    // Computed in 64 bits, as the product can pass 32. The spare half keeps repeated appends
    // cheap: appending single bytes to a null buffer allocates 1, 3, 6, then 10 bytes.
    uint64_t cap = uint64_t(newLength) * 3 / 2;
    // A shrink still copies the whole old window, because replace reads its tail afterwards. Going
    // from 300 to 100 bytes asks for 150 and is raised to 300.
    if (cap < length_) cap = length_;
    if (cap < newLength) cap = newLength;
    // Close to the 32-bit limit the spare room is given up: 3,000,000,000 bytes would ask for
    // 4,500,000,000, so just newLength is allocated.
    if (cap > UINT32_MAX - 6) cap = newLength;
    String s(nullptr, static_cast<size_t>(cap));
    if (length_) std::memcpy(s.mutableData(), data_, length_);
    rebackWith(static_cast<String&&>(s));
    // rebackWith has set length_ to the capacity; this puts back the length in use.
    length_ = newLength;
    return data_;
}

// Gives bytes that may be changed without changing the length. Unlike resizeForWrite it accepts a
// writable buffer struct that cannot grow, and a window at any offset in it.
char* StringBuffer::makeWritable() {
    if (isStringBlock(backing_) && backing_.block()->count() == 1 && atomWordOf(backing_) == 0) {
        // Clearing the top four header bits sets the block type to 0, so the string no longer
        // claims to be all ASCII whatever the caller writes.
        backing_.block()->header &= ~(uint32_t(0xF) << 28);
        return data_;
    }
    if (isBufferStruct(backing_) && backing_.block()->count() == 1 &&
        (Buffer::payloadOf(backing_).flags & BufferStruct::kWritable))
        return data_;
    String s = toString();
    dropPin();
    backing_.reset();
    // toString may have returned the backing itself. With our own reference gone, a count other
    // than 1 means someone else still holds it, and a nonzero atom index means it is interned;
    // either way the bytes are copied.
    if (s.block()->count() != 1 || s.atomIndex() != 0) s = String(s.data(), s.length());
    s.block()->header &= ~(uint32_t(0xF) << 28);
    data_ = s.mutableData();
    length_ = s.length();
    backing_ = static_cast<String&&>(s);
    return data_;
}

void StringBuffer::replace(uint32_t pos, uint32_t end, const char* bytes, uint32_t count) {
    uint32_t L = length_;
    uint32_t e = end == kNpos ? L : end;
    String keep;
    // Growing may move our bytes and shifting the tail overwrites them, so a source inside the
    // window is copied out first.
    if (count && bytes >= data_ && bytes < data_ + L) {
        keep = String(bytes, count);  // the source lies in our own bytes
        bytes = keep.data();
    }
    uint32_t newLength = checkedSum(L - (e - pos), count);
    char* d = resizeForWrite(newLength);
    // The tail moves before the new bytes go in, or they could overwrite it. For "abcdef" with [1,
    // 3) replaced by "XYZ", the new length is 7, "def" moves from 3 to 4, and the result is
    // "aXYZdef".
    if (L > e) std::memmove(d + pos + count, d + e, L - e);
    if (count) std::memcpy(d + pos, bytes, count);
}

// A null pointer counts as empty text, so the range is simply removed.
void StringBuffer::replace(uint32_t pos, uint32_t end, const char* z) {
    replace(pos, end, z ? z : "", z ? static_cast<uint32_t>(std::strlen(z)) : 0);
}
void StringBuffer::replace(uint32_t pos, uint32_t end, const String& s) {
    replace(pos, end, s.data(), s.length());
}
void StringBuffer::replace(uint32_t pos, uint32_t end, const String& s, uint32_t from, uint32_t to) {
    replace(pos, end, s.data() + from, to - from);
}
void StringBuffer::replace(uint32_t pos, uint32_t end, const StringBuffer& b) {
    // Even when b is this very buffer, the extra reference makes a string backing shared, so the
    // write goes to a new block and the source bytes stay unchanged.
    StringBuffer keep(b);
    replace(pos, end, keep.data_, keep.length_);
}
void StringBuffer::replaceWithValue(uint32_t pos, uint32_t end, const Value& v) {
    if (v.isStruct(&types::StringBuffer)) {
        replace(pos, end, *static_cast<const StringBuffer*>(v.payload()));
        return;
    }
    String s(v.toString());
    replace(pos, end, s);
}

void StringBuffer::appendBytes(const char* bytes, uint32_t n) {
    uint32_t old = length_;
    size_t inside = SIZE_MAX;
    // A source inside our own window is remembered as an offset, since the pointer may be stale
    // after growing. Appending keeps old bytes at their offsets, so no copy is needed, unlike in
    // replace: "abc" plus its own bytes 1 and 2 gives "abcbc".
    if (n && bytes >= data_ && bytes < data_ + old) inside = static_cast<size_t>(bytes - data_);
    char* d = resizeForWrite(checkedSum(old, n));
    if (inside != SIZE_MAX) bytes = d + inside;
    if (n) std::memmove(d + old, bytes, n);
}

void StringBuffer::appendChar(char c) {
    uint32_t old = length_;
    char* d = resizeForWrite(checkedSum(old, 1));
    d[old] = c;
}

void StringBuffer::append(const char* z) { appendBytes(z, static_cast<uint32_t>(std::strlen(z))); }

// A null string is appended as the four letters "null"; the StringBuffer overload does the same
// for a null buffer.
void StringBuffer::append(const String& s) {
    if (s.isNull())
        appendBytes("null", 4);
    else
        appendBytes(s.data(), s.length());
}

void StringBuffer::append(const StringBuffer& b) {
    if (b.isNull()) {
        appendBytes("null", 4);
        return;
    }
    StringBuffer keep(b);  // holds the source bytes while we grow
    appendBytes(keep.data_, keep.length_);
}

void StringBuffer::appendInt(int32_t n) {
    char buf[32];
    int k = std::snprintf(buf, sizeof buf, "%d", n);
    appendBytes(buf, static_cast<uint32_t>(k));
}

void StringBuffer::appendFloat(float f) {
    char buf[128];
    // %g keeps six significant digits, so 1234567 is appended as 1.23457e+06.
    int k = std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
    appendBytes(buf, static_cast<uint32_t>(k));
}

void StringBuffer::appendValue(const Value& v) {
    if (v.isStruct(&types::StringBuffer)) {
        append(*static_cast<const StringBuffer*>(v.payload()));
        return;
    }
    String s(v.toString());
    append(s);
}

StringBuffer& StringBuffer::toUpperCase() {
    // Asking for the current length serves to get bytes that are ours alone. Only ASCII letters
    // change; bytes of multi-byte characters pass through.
    char* d = resizeForWrite(length_);
    for (uint32_t i = 0; i < length_; ++i)
        if (d[i] >= 'a' && d[i] <= 'z') d[i] = static_cast<char>(d[i] - 32);
    return *this;
}

StringBuffer& StringBuffer::toLowerCase() {
    char* d = resizeForWrite(length_);
    for (uint32_t i = 0; i < length_; ++i)
        if (d[i] >= 'A' && d[i] <= 'Z') d[i] = static_cast<char>(d[i] + 32);
    return *this;
}

// ---- reading ----

const char* StringBuffer::c_str() {
    // The byte after the window can be read in a string block, because the block's NUL lies at or
    // beyond it. A buffer struct gives no such guarantee and is always copied.
    if (isStringBlock(backing_) && data_[length_] == 0) return data_;
    // The copy is exactly length_ long, so spare room is lost and the next append allocates again.
    // A null buffer becomes an empty, non-null one here.
    rebackWith(String(data_, length_));
    return data_;
}

String StringBuffer::toString() const {
    // The backing is shared only if the window covers the whole block; 5 bytes used out of 64 are
    // copied. After sharing, the count is above 1, so later writes here leave the returned string
    // alone.
    if (isStringBlock(backing_) && data_ == stringBytes(backing_) &&
        length_ == stringLength(backing_))
        return String(backing_);
    return String(data_, length_);
}

Value StringBuffer::toValue() const {
    Value v;
    // The boxed copy shares the backing and takes its own pin. While both exist, the next write to
    // either one copies a string backing.
    new (v.initStruct(&types::StringBuffer)) StringBuffer(*this);
    return v;
}

namespace sbtype {
void destroy(const TypeDescriptor*, void* payload) {
    static_cast<StringBuffer*>(payload)->~StringBuffer();
}
// Constructs in place, so dst must be raw storage: a buffer already living there would never
// release its backing.
void copy(const TypeDescriptor*, void* dst, const void* src) {
    new (dst) StringBuffer(*static_cast<const StringBuffer*>(src));
}
void toString(Value& out, const TypeDescriptor*, const void* payload) {
    out = static_cast<const StringBuffer*>(payload)->toString();
}
}  // namespace sbtype

// ---- searches and comparison ----

uint32_t StringBuffer::findFirstOf(const char* set, size_t n, uint32_t start, uint32_t end) const {
    return strops::firstOf(data_, length_, set, n, start, end);
}
uint32_t StringBuffer::findFirstOf(const char* z, uint32_t start) const {
    return findFirstOf(z, std::strlen(z), start, kNpos);
}
uint32_t StringBuffer::findFirstOf(const String& s, uint32_t start, uint32_t end) const {
    return findFirstOf(s.data(), s.length(), start, end);
}
uint32_t StringBuffer::findFirstOf(const StringBuffer& s, uint32_t start, uint32_t end) const {
    return findFirstOf(s.data_, s.length_, start, end);
}
uint32_t StringBuffer::findLastOf(const char* set, size_t n, uint32_t from, uint32_t lower) const {
    return strops::lastOf(data_, length_, set, n, from, lower);
}
uint32_t StringBuffer::findLastOf(const char* z, uint32_t from, uint32_t lower) const {
    return findLastOf(z, std::strlen(z), from, lower);
}
uint32_t StringBuffer::findLastOf(const String& s, uint32_t from, uint32_t lower) const {
    return findLastOf(s.data(), s.length(), from, lower);
}
uint32_t StringBuffer::findLastOf(const StringBuffer& s, uint32_t from, uint32_t lower) const {
    return findLastOf(s.data_, s.length_, from, lower);
}
uint32_t StringBuffer::indexOf(const char* nd, size_t n, uint32_t start, uint32_t end) const {
    return strops::bufIndexOf(data_, length_, nd, n, start, end);
}
uint32_t StringBuffer::indexOf(char c, uint32_t start, uint32_t end) const {
    // The character is searched for as a one-byte needle, so c may also be NUL, which the C string
    // overloads cannot look for.
    return indexOf(&c, 1, start, end);
}
uint32_t StringBuffer::indexOf(const char* z, uint32_t start) const {
    return indexOf(z, std::strlen(z), start, kNpos);
}
uint32_t StringBuffer::indexOf(const String& s, uint32_t start, uint32_t end) const {
    return indexOf(s.data(), s.length(), start, end);
}
uint32_t StringBuffer::indexOf(const StringBuffer& s, uint32_t start, uint32_t end) const {
    return indexOf(s.data_, s.length_, start, end);
}
uint32_t StringBuffer::lastIndexOf(const char* nd, size_t n, uint32_t from, uint32_t lower) const {
    return strops::bufLastIndexOf(data_, length_, nd, n, from, lower);
}
uint32_t StringBuffer::lastIndexOfChar(char c, uint32_t from, uint32_t lower) const {
    return lastIndexOf(&c, 1, from, lower);
}
uint32_t StringBuffer::findLastCString(const char* z, uint32_t from) const {
    return lastIndexOf(z, std::strlen(z), from, 0);
}
uint32_t StringBuffer::lastIndexOf(const String& s, uint32_t from, uint32_t lower) const {
    return lastIndexOf(s.data(), s.length(), from, lower);
}
uint32_t StringBuffer::lastIndexOf(const StringBuffer& s, uint32_t from, uint32_t lower) const {
    return lastIndexOf(s.data_, s.length_, from, lower);
}

int32_t StringBuffer::compare(const char* z) const {
    return strops::compare(data_, length_, z, std::strlen(z));
}
int32_t StringBuffer::compare(const String& s) const {
    return strops::compare(data_, length_, s.data(), s.length());
}
int32_t StringBuffer::compare(const StringBuffer& b) const {
    return strops::compare(data_, length_, b.data_, b.length_);
}
bool StringBuffer::equals(const String& s) const {
    // The zero test keeps memcmp away from the null data_ of a null buffer, which therefore equals
    // an empty string.
    return length_ == s.length() && (length_ == 0 || std::memcmp(data_, s.data(), length_) == 0);
}
bool StringBuffer::equals(const StringBuffer& b) const {
    return length_ == b.length_ && (length_ == 0 || std::memcmp(data_, b.data_, length_) == 0);
}
bool StringBuffer::startsWith(const char* bytes, size_t n) const {
    return n <= length_ && (n == 0 || std::memcmp(data_, bytes, n) == 0);
}
bool StringBuffer::startsWith(const char* z) const { return startsWith(z, std::strlen(z)); }
bool StringBuffer::startsWith(const String& s) const { return startsWith(s.data(), s.length()); }
bool StringBuffer::startsWith(const StringBuffer& b) const { return startsWith(b.data_, b.length_); }
bool StringBuffer::endsWith(const char* bytes, size_t n) const {
    // The length test comes first so that data_ + length_ - n cannot point before the window. An
    // empty suffix matches any buffer.
    return n <= length_ && (n == 0 || std::memcmp(data_ + length_ - n, bytes, n) == 0);
}
bool StringBuffer::endsWith(const char* z) const { return endsWith(z, std::strlen(z)); }
bool StringBuffer::endsWith(const String& s) const { return endsWith(s.data(), s.length()); }
bool StringBuffer::endsWith(const StringBuffer& b) const { return endsWith(b.data_, b.length_); }

int StringBuffer::regionCompare(uint32_t offset, const char* bytes, size_t n) const {
    return n ? std::memcmp(data_ + offset, bytes, n) : 0;
}
int StringBuffer::regionCompare(uint32_t, const String& other, uint32_t otherOffset,
                                size_t n) const {
    return n ? std::memcmp(data_, other.data() + otherOffset, n) : 0;
}
int StringBuffer::regionCompare(uint32_t, const StringBuffer& other, uint32_t otherOffset,
                                size_t n) const {
    return n ? std::memcmp(data_, other.data_ + otherOffset, n) : 0;
}

bool StringBuffer::isXmlName() const {
    if (isNull()) return false;
    for (uint32_t i = 0; i < length_; ++i) {
        unsigned char c = static_cast<unsigned char>(data_[i]);
        // Bytes from 0x80 up are accepted anywhere without decoding. Digits, '.' and '-' are
        // allowed only after the first byte: "a-1" passes and "1a" does not.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '_' ||
                  c >= 0x80;
        if (!ok && i > 0) ok = c == '.' || c == '-' || (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

uint32_t StringBuffer::skipContinuationBytes(uint32_t position) const {
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence. The scan stops at length_, and a
    // position already past it is returned unchanged.
    while (position < length_ && (static_cast<unsigned char>(data_[position]) & 0xC0) == 0x80)
        ++position;
    return position;
}

// ---- file names ----

String String::toFileName(const String& text, uint32_t maximum) {
    StringBuffer sb(64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    uint32_t n = text.length();
    uint32_t chars = 0;
    // Stopping at a NUL also matters for strchr below, which would find the terminator of its own
    // list.
    for (uint32_t i = 0; i < n && p[i] != 0; ++i) {
        unsigned char c = p[i];
        if (std::strchr("\"'*/:<>?\\`|", c)) continue;
        // Tests the output, not the index, so a dot that comes first only after dropped characters
        // is caught too: "?.a" becomes "_.a".
        if (c == '.' && sb.length() == 0) sb.appendChar('_');
        // Continuation bytes (0x80 to 0xBF) are not counted, so the limit can only stop the loop
        // before a new character. With maximum 2, "aéb" gives "aé": the second byte of é is still
        // appended.
        if (c < 0x7F || c >= 0xC0) {
            if (chars >= maximum) break;
            ++chars;
        }
        sb.appendChar(static_cast<char>(c));
    }
    return sb.toString();
}

}  // namespace ovl
