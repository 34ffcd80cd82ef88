// Search text normalisation: Latin letters with diacritics reduced to their
// base letters, and full case folding of the Latin ranges, per code point
// and over UTF-8 strings. Code points outside U+0041..U+024F and
// U+1E00..U+1EFF are left as they are. Constant tables, no state:
// reentrant on any thread.
#pragma once

#include <cstdint>

#include "base/value/string.h"
#include "base/value/string_buffer.h"

namespace lumora {
namespace pdf {
namespace text {

constexpr uint32_t kLatinBaseTableSize = 656;
constexpr uint32_t kCaseFoldRangeCount = 72;
constexpr uint32_t kCaseFoldSpecialCount = 8;

// Entries of latinBaseTable: an ASCII letter, unchanged, or a letter pair.
constexpr uint8_t kBaseUnchanged = 0x80;
constexpr uint8_t kBaseFirstPair = 0x81;

// Deltas of caseFoldRanges that are markers rather than offsets.
constexpr int32_t kFoldAlternating = 0x7FFFFFFF;  // first's parity folds to +1, the rest stay
constexpr int32_t kFoldSpecial = 0x7FFFFFFD;      // caseFoldSpecials holds the fold

struct CaseFoldRange {
  int32_t first, last, delta;
};

struct CaseFoldSpecial {
  int32_t codePoint, out1, out2, out3;  // 0: no character
};

// U+00C0..U+024F (index cp - 192) then U+1E00..U+1EFF (index cp - 7280).
extern const uint8_t latinBaseTable[kLatinBaseTableSize];
extern const CaseFoldRange caseFoldRanges[kCaseFoldRangeCount];
extern const CaseFoldSpecial caseFoldSpecials[kCaseFoldSpecialCount];

// The base letter(s) of codePoint in *first and *second (0 for one
// character); returns *first.
int32_t stripDiacritics(int32_t codePoint, int32_t* first, int32_t* second);
// The case fold of codePoint in up to three code points (the rest 0);
// returns *first.
int32_t foldCase(int32_t codePoint, int32_t* first, int32_t* second, int32_t* third);

// Decode the UTF-8 character at *byteIndex of s, advance past it and append
// the UTF-8 form of its mapping to buffer. A character cut short by the
// string's end takes only the bytes before it.
void appendStripped(const ovl::String& s, uint32_t* byteIndex, ovl::StringBuffer& buffer);
void appendFolded(const ovl::String& s, uint32_t* byteIndex, ovl::StringBuffer& buffer);

// UTF-8 length of the mapping of the character at *byteIndex (advanced).
uint32_t strippedLength(const ovl::String& s, uint32_t* byteIndex);
uint32_t foldedLength(const ovl::String& s, uint32_t* byteIndex);

// The offset in the mapped string of byteOffset in s.
uint32_t strippedOffset(const ovl::String& s, uint32_t byteOffset);
uint32_t foldedOffset(const ovl::String& s, uint32_t byteOffset);
// The offset in s whose mapped prefix reaches mappedOffset (or the end).
uint32_t sourceOffsetFromStripped(const ovl::String& s, uint32_t mappedOffset);
uint32_t sourceOffsetFromFolded(const ovl::String& s, uint32_t mappedOffset);

// The mapped string: s itself (one more reference) when nothing maps.
ovl::String stripDiacriticsString(const ovl::String& s);
ovl::String foldCaseString(const ovl::String& s);

}  // namespace text
}  // namespace pdf
}  // namespace lumora
