/*
 * Implements immutable-style string values over blocks that hold an atom word, the text and a
 * closing NUL. Searches and comparisons are kernels on plain bytes in strops, and the String
 * methods mostly unpack their arguments and forward to them. Construction goes through makeString,
 * which picks up the block type chosen by an ASCII scan. Case conversion and replacement return
 * the string itself when nothing changes and otherwise build a new one. Interning is passed on to
 * the Runtime, whose one-block-per-text rule gives equalsString its shortcut.
 */
#include "base/value/string.h"

#include <cstring>
#include <new>

#include "base/value/string_buffer.h"
#include "base/value/string_ops.h"

namespace ovl {

// ---- kernels ----

namespace strops {

bool inSet(unsigned char c, const char* set, size_t n) {
    // The length test comes first so that an empty set never reaches memchr, even with a null
    // pointer.
    return n != 0 && std::memchr(set, c, n) != nullptr;
}

uint32_t firstOf(const char* d, uint32_t len, const char* set, size_t n, uint32_t start,
                 uint32_t end) {
    uint32_t s = start < len ? start : len;
    // An end that is kNpos, past the text or before the start means the whole rest: with length
    // 10, start 6 and end 4, positions 6 to 9 are scanned.
    uint32_t e = (end == kNpos || end > len || end < s) ? len : end;
    for (uint32_t i = s; i < e; ++i)
        if (inSet(static_cast<unsigned char>(d[i]), set, n)) return i;
    return kNpos;
}

uint32_t lastOf(const char* d, uint32_t len, const char* set, size_t n, uint32_t from,
                uint32_t lower) {
    uint32_t lo = lower < len ? lower : len;
    // The upper bound is exclusive. In "a.b.c" a search for "." from 3 looks at positions 2 and 1
    // and returns 1, while kNpos starts at the end and returns 3.
    uint32_t f = (from == kNpos || from > len || from < lo) ? len : from;
    for (uint32_t i = f; i > lo; --i)
        if (inSet(static_cast<unsigned char>(d[i - 1]), set, n)) return i - 1;
    return kNpos;
}

uint32_t firstNotOf(const char* d, uint32_t len, const char* set, size_t n, uint32_t start,
                    uint32_t end) {
    uint32_t s = start < len ? start : len;
    uint32_t e = end < len ? end : len;
    // Unlike firstOf, an end before the start gives an empty range and no result.
    if (s >= e) return kNpos;
    // With an empty set every character lies outside it, so the first one in range is the answer.
    if (n == 0) return s;
    for (uint32_t i = s; i < e; ++i)
        if (!inSet(static_cast<unsigned char>(d[i]), set, n)) return i;
    return kNpos;
}

static uint32_t scanForward(const char* d, uint32_t start, uint32_t e, const char* nd, size_t n) {
    // A match must lie wholly before e. The 64-bit position keeps p + n from wrapping for starts
    // near the 32-bit limit, and an empty needle matches at start if that is not past e.
    for (uint64_t p = start; p + n <= e; ++p)
        if (n == 0 || std::memcmp(d + p, nd, n) == 0) return static_cast<uint32_t>(p);
    return kNpos;
}

static uint32_t scanBackward(const char* d, uint32_t f, uint32_t lower, const char* nd, size_t n) {
    if (n > f) return kNpos;
    // A match must end at or before f: in "abab", "ab" is found at 2 from 4, but at 0 from 3. The
    // position is signed because it drops to -1 when lower is 0.
    for (int64_t p = int64_t(f) - int64_t(n); p >= int64_t(lower); --p)
        if (n == 0 || std::memcmp(d + p, nd, n) == 0) return static_cast<uint32_t>(p);
    return kNpos;
}

uint32_t indexOf(const char* d, uint32_t len, const char* nd, size_t n, uint32_t start,
                 uint32_t end) {
    uint32_t e = (end == kNpos || end > len || end < start) ? len : end;
    return scanForward(d, start, e, nd, n);
}

uint32_t bufIndexOf(const char* d, uint32_t len, const char* nd, size_t n, uint32_t start,
                    uint32_t end) {
    // Here the variants differ: a start at the end of the text finds nothing, while
    // strops::indexOf still finds an empty needle there.
    if (start >= len) return kNpos;
    uint32_t e = (end != kNpos && start <= end && end <= len) ? end : len;
    return scanForward(d, start, e, nd, n);
}

uint32_t lastIndexOf(const char* d, uint32_t len, const char* nd, size_t n, uint32_t from,
                     uint32_t lower) {
    uint32_t f = (from == kNpos || from > len || from < lower) ? len : from;
    return scanBackward(d, f, lower, nd, n);
}

uint32_t bufLastIndexOf(const char* d, uint32_t len, const char* nd, size_t n, uint32_t from,
                        uint32_t lower) {
    // A lower bound at the end finds nothing, whereas strops::lastIndexOf would return that
    // position for an empty needle.
    if (lower >= len) return kNpos;
    uint32_t f = (from != kNpos && lower <= from && from <= len) ? from : len;
    return scanBackward(d, f, lower, nd, n);
}

int32_t compare(const char* a, uint32_t alen, const char* b, size_t blen) {
    size_t n = alen < blen ? alen : blen;
    int r = n ? std::memcmp(a, b, n) : 0;
    if (r != 0) return r;
    // When the common prefix is equal the shorter text sorts first: "ab" against "abcd" gives -2.
    // Callers can rely on the sign only, since the other path returns whatever memcmp gives.
    return static_cast<int32_t>(static_cast<uint32_t>(alen) - static_cast<uint32_t>(blen));
}

}  // namespace strops

// ---- construction ----

namespace {

bool allAscii(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    return true;
}

Value makeString(BlockType t, const char* bytes, size_t length) {
    // Leaves room for the 5 extra bytes, the atom word and the NUL, within a 32-bit size.
    if (length > UINT32_MAX - 6) throw std::bad_alloc();
    Block* b = newBlock(t, length + 5);
    char* p = static_cast<char*>(b->payload());
    *reinterpret_cast<uint32_t*>(p) = 0;
    // With null bytes and a nonzero length no text is copied in; only the atom word and the
    // closing NUL are set.
    if (bytes && length) std::memcpy(p + 4, bytes, length);
    p[4 + length] = 0;
    // adoptBlock takes over a reference without adding one, so the reference is counted here
    // first.
    retainBlock(b);
    return Value::adoptBlock(b);
}

}  // namespace

// Type choice: empty or pure ASCII text becomes Ascii, anything else Utf8. Null bytes with a
// nonzero length cannot be scanned and so give Utf8.
String::String(const char* bytes, size_t length)
    : Value(makeString(bytes && (length == 0 || allAscii(bytes, length)) ? BlockType::Ascii
                       : length == 0                                     ? BlockType::Ascii
                                                                         : BlockType::Utf8,
                       bytes, length)) {}

// A null pointer gives an empty Value, not a string of length zero.
String::String(const char* z) : Value(z ? String(z, std::strlen(z)) : Value()) {}

String String::fromBytesFlagged(const char* bytes, size_t length, bool knownAscii,
                                bool byteString) {
    // knownAscii is believed without a scan, so the caller must be certain of it.
    if (knownAscii || length == 0) return String(makeString(BlockType::Ascii, bytes, length));
    if (bytes && allAscii(bytes, length)) return String(makeString(BlockType::Ascii, bytes, length));
    // byteString matters only once a byte of 0x80 or above is present; ASCII input stays Ascii
    // even when flagged. A Bytes result is not accepted for interning.
    return String(makeString(byteString ? BlockType::Bytes : BlockType::Utf8, bytes, length));
}

// ---- searches ----

uint32_t String::findFirstOf(const char* set, size_t n, uint32_t start, uint32_t end) const {
    return strops::firstOf(data(), length(), set, n, start, end);
}
uint32_t String::findFirstOf(const char* z, uint32_t start, uint32_t end) const {
    return findFirstOf(z, std::strlen(z), start, end);
}
uint32_t String::findFirstOf(const String& s, uint32_t start, uint32_t end) const {
    return findFirstOf(s.data(), s.length(), start, end);
}
uint32_t String::findFirstOf(const StringBuffer& s, uint32_t start, uint32_t end) const {
    return findFirstOf(s.data(), s.length(), start, end);
}
uint32_t String::findLastOf(const char* set, size_t n, uint32_t from, uint32_t lower) const {
    return strops::lastOf(data(), length(), set, n, from, lower);
}
uint32_t String::findLastOf(const char* z, uint32_t from, uint32_t lower) const {
    return findLastOf(z, std::strlen(z), from, lower);
}
uint32_t String::findLastOf(const String& s, uint32_t from, uint32_t lower) const {
    return findLastOf(s.data(), s.length(), from, lower);
}
uint32_t String::findLastOf(const StringBuffer& s, uint32_t from, uint32_t lower) const {
    return findLastOf(s.data(), s.length(), from, lower);
}
uint32_t String::findFirstNotOf(const char* set, size_t n, uint32_t start, uint32_t end) const {
    return strops::firstNotOf(data(), length(), set, n, start, end);
}
uint32_t String::findFirstNotOf(const char* z, uint32_t start) const {
    return findFirstNotOf(z, std::strlen(z), start, kNpos);
}
uint32_t String::findFirstNotOf(const String& s, uint32_t start, uint32_t end) const {
    return findFirstNotOf(s.data(), s.length(), start, end);
}
uint32_t String::findFirstNotOf(const StringBuffer& s, uint32_t start, uint32_t end) const {
    return findFirstNotOf(s.data(), s.length(), start, end);
}

uint32_t String::indexOf(const char* nd, size_t n, uint32_t start, uint32_t end) const {
    return strops::indexOf(data(), length(), nd, n, start, end);
}
uint32_t String::indexOf(char c, uint32_t start, uint32_t end) const {
    // Passing the address and a length of 1 lets a NUL character be searched for like any other.
    return indexOf(&c, 1, start, end);
}
uint32_t String::indexOf(const char* z, uint32_t start) const {
    return indexOf(z, std::strlen(z), start, kNpos);
}
uint32_t String::indexOf(const String& s, uint32_t start, uint32_t end) const {
    return indexOf(s.data(), s.length(), start, end);
}
uint32_t String::indexOf(const StringBuffer& s, uint32_t start, uint32_t end) const {
    return indexOf(s.data(), s.length(), start, end);
}
uint32_t String::lastIndexOf(const char* nd, size_t n, uint32_t from, uint32_t lower) const {
    return strops::lastIndexOf(data(), length(), nd, n, from, lower);
}
uint32_t String::lastIndexOf(char c, uint32_t from, uint32_t lower) const {
    return lastIndexOf(&c, 1, from, lower);
}
uint32_t String::lastIndexOf(const char* z, uint32_t from) const {
    return lastIndexOf(z, std::strlen(z), from, 0);
}
uint32_t String::lastIndexOf(const String& s, uint32_t from, uint32_t lower) const {
    return lastIndexOf(s.data(), s.length(), from, lower);
}
uint32_t String::lastIndexOf(const StringBuffer& s, uint32_t from, uint32_t lower) const {
    return lastIndexOf(s.data(), s.length(), from, lower);
}

// ---- comparison ----

bool String::equalsString(const String& o) const {
    if (word() == o.word()) return true;
    // The atom table keeps one block per text, so two atoms in different blocks must differ and
    // their bytes need not be compared.
    if (atomIndex() != 0 && o.atomIndex() != 0) return false;
    return length() == o.length() && std::memcmp(data(), o.data(), length()) == 0;
}

int32_t String::compare(const char* z) const {
    return strops::compare(data(), length(), z, std::strlen(z));
}

int32_t String::compareString(const String& o) const {
    if (word() == o.word()) return 0;
    return strops::compare(data(), length(), o.data(), o.length());
}

bool String::startsWith(const char* z) const {
    size_t n = std::strlen(z);
    return n <= length() && std::memcmp(data(), z, n) == 0;
}
bool String::startsWith(const String& s) const {
    return s.length() <= length() && std::memcmp(data(), s.data(), s.length()) == 0;
}
bool String::endsWith(const char* z) const {
    size_t n = std::strlen(z);
    // The length test on the left must come first; otherwise the start offset would go below zero.
    return n <= length() && std::memcmp(data() + length() - n, z, n) == 0;
}
bool String::endsWith(const String& s) const {
    return s.length() <= length() &&
           std::memcmp(data() + length() - s.length(), s.data(), s.length()) == 0;
}

// Makes no bounds check: the caller must ensure that offset + n stays within the text and that
// bytes has n readable bytes.
int String::regionCompare(uint32_t offset, const char* bytes, size_t n) const {
    return std::memcmp(data() + offset, bytes, n);
}
int String::regionCompare(uint32_t, const String& other, uint32_t otherOffset, size_t n) const {
    return std::memcmp(data(), other.data() + otherOffset, n);
}

// ---- new strings ----

namespace {

// Changes ASCII letters up to the first NUL and leaves everything after it as it was. Bytes of
// 0x80 and above fall outside lo to hi and are kept, so multi-byte characters survive.
String convertCase(const String& s, char lo, char hi) {
    const char* p = s.data();
    uint32_t n = s.length();
    uint32_t limit = 0;
    while (limit < n && p[limit] != 0) ++limit;
    uint32_t i = 0;
    while (i < limit && !(p[i] >= lo && p[i] <= hi)) ++i;
    if (i == limit) return s;
    // The work is done on a new block, because s may be shared or interned, and an atom's slot is
    // found from the hash of its bytes.
    String out(p, n);
    char* q = out.mutableData();
    for (uint32_t k = i; k < limit; ++k)
        if (q[k] >= lo && q[k] <= hi) q[k] = static_cast<char>(q[k] ^ 0x20);
    return out;
}

}  // namespace

String String::toUpperCase() const { return convertCase(*this, 'a', 'z'); }
String String::toLowerCase() const { return convertCase(*this, 'A', 'Z'); }

String String::replaceChar(char from, char to) const {
    uint32_t first = indexOf(from);
    if (first == kNpos) return *this;
    StringBuffer sb(*this, 0, first);
    uint32_t at = first;
    // Each turn writes the substitute and then the stretch up to the next hit. For "a-b-c" with
    // '-' to '_', the hits at 1 and 3 add "_b" and "_c" after the initial "a".
    while (at != kNpos) {
        sb.appendChar(to);
        uint32_t next = indexOf(from, at + 1);
        uint32_t stop = next == kNpos ? length() : next;
        sb.appendBytes(data() + at + 1, stop - at - 1);
        at = next;
    }
    return sb.toString();
}

String String::replaceAll(const String& pattern, const String& replacement) const {
    uint32_t n = pattern.length();
    // An empty pattern would match at done again and again without advancing, so the loop below
    // would not end.
    if (n == 0) return *this;
    uint32_t at = indexOf(pattern, 0);
    if (at == kNpos) return *this;
    StringBuffer sb(64);
    uint32_t done = 0;
    while (at != kNpos) {
        sb.appendBytes(data() + done, at - done);
        sb.append(replacement);
        // The search resumes behind the match in the source text, so matches do not overlap and
        // replacements are not searched: "aaa" with "aa" to "b" gives "ba".
        done = at + n;
        at = indexOf(pattern, done);
    }
    sb.appendBytes(data() + done, length() - done);
    return sb.toString();
}

// ---- atoms ----

String String::intern(const String& s) { return String(Runtime::instance->intern(s)); }
String String::intern(const char* z) { return intern(String(z)); }
String String::intern(const char* bytes, size_t n) { return intern(String(bytes, n)); }
// Index 0, or an index that currently has no atom, gives an empty value.
String String::atomAt(uint32_t index) { return String(Runtime::instance->atomByIndex(index)); }

}  // namespace ovl
