/*
 * Maps UTF-8 text character by character through one of two code point mappings, and converts byte
 * offsets between a string and its mapped form. The public string functions are thin wrappers that
 * pass stripMap or foldMap to shared helpers, which decode a character, map it to as many as three
 * code points and encode those again. Lengths, offsets and appended text all come from the same
 * mapNext step for non-ASCII characters, which keeps them in agreement. The per-character
 * functions keep no position of their own: the caller's byte index carries it between calls.
 */
#include "engine/raster/search_normalise.h"

namespace lumora {
namespace pdf {
namespace text {

namespace {

// Bytes of s up to its length; a NUL ends the text early.
struct Utf8Text {
  // Borrowed from the string, which must outlive this view. A null string gets length 0, so more()
  // never reads the null pointer.
  const unsigned char* bytes;
  uint32_t length;

  explicit Utf8Text(const ovl::String& s)
      : bytes(s.isNull() ? nullptr : reinterpret_cast<const unsigned char*>(s.data())),
        length(s.isNull() ? 0 : s.length()) {}
  bool more(uint32_t i) const { return i < length && bytes[i] != 0; }

  // The character at *i (no validation beyond the lead byte's pattern);
  // continuation bytes missing before the end count as 0 and are not
  // stepped over.
  int32_t decode(uint32_t* i) const {
    // The caller must have checked more(*i), as this byte is read without a test.
    const uint32_t b0 = bytes[*i];
    if (b0 < 0x80) {
      *i += 1;
      return static_cast<int32_t>(b0);
    }
    // Any other byte from 0x80 up, a lone continuation byte included, is taken as the lead of a
    // four-byte form.
    const uint32_t tail = (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : 3;
    uint32_t b[3] = {0, 0, 0};
    uint32_t taken = 0;
    // Stopping at the end or a NUL means the index advances only over bytes that are there and
    // cannot pass the length.
    while (taken < tail && more(*i + 1 + taken)) {
      b[taken] = bytes[*i + 1 + taken];
      ++taken;
    }
    *i += 1 + taken;
    // The masks also remove the lead byte's marker bits: C3 89 gives 0xC0 | 0x09, which is U+00C9.
    uint32_t cp;
    if (tail == 1)
      cp = ((b0 << 6) & 0x7FF) | (b[0] & 0x3F);
    else if (tail == 2)
      cp = ((b0 << 12) & 0xFFFF) | ((b[0] << 6) & 0xFFF) | (b[1] & 0x3F);
    else
      cp = ((b0 << 18) & 0x1FFFFF) | ((b[0] << 12) & 0x3FFFF) | ((b[1] << 6) & 0xFFF) | (b[2] & 0x3F);
    return static_cast<int32_t>(cp);
  }
};

// Writes one to four bytes without a terminator, so out needs room for four; U+00E9 becomes C3 A9.
uint32_t encode(int32_t c, char* out) {
  const uint32_t u = static_cast<uint32_t>(c);
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (u >> 18));
  out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (u & 0x3F));
  return 4;
}

// The mapping of one character in UTF-8 (at most 3 x 4 bytes).
struct MappedChar {
  char bytes[12];
  uint32_t length = 0;
};

typedef void (*CodeMap)(int32_t cp, int32_t out[3]);

void stripMap(int32_t cp, int32_t out[3]) {
  stripDiacritics(cp, &out[0], &out[1]);
  out[2] = 0;
}
void foldMap(int32_t cp, int32_t out[3]) { foldCase(cp, &out[0], &out[1], &out[2]); }

MappedChar mapNext(const Utf8Text& text, uint32_t* i, CodeMap map) {
  int32_t out[3];
  map(text.decode(i), out);
  MappedChar m;
  // The first code point is encoded even when it is 0, so a mapped character is at least one byte
  // long; in the later places 0 means no character.
  m.length = encode(out[0], m.bytes);
  for (int k = 1; k < 3; ++k)
    if (out[k] != 0) m.length += encode(out[k], m.bytes + m.length);
  return m;
}

void appendMapped(const ovl::String& s, uint32_t* byteIndex, ovl::StringBuffer& buffer, CodeMap map) {
  const Utf8Text text(s);
  if (!text.more(*byteIndex)) return;
  const MappedChar m = mapNext(text, byteIndex, map);
  buffer.appendBytes(m.bytes, m.length);
}

// Returns 0 only at the end of the text, where the index also stays put; a loop can use that to
// stop.
uint32_t mappedLength(const ovl::String& s, uint32_t* byteIndex, CodeMap map) {
  const Utf8Text text(s);
  if (!text.more(*byteIndex)) return 0;
  return mapNext(text, byteIndex, map).length;
}

// An offset inside a character counts that whole character. If é maps to e, offsets 1 and 2 in
// "éa" both give 1, and offset 3 gives 2.
uint32_t mappedOffset(const ovl::String& s, uint32_t byteOffset, CodeMap map) {
  const Utf8Text text(s);
  uint32_t i = 0, out = 0;
  while (text.more(i) && i < byteOffset) {
    // This shortcut needs both mappings to turn an ASCII character into exactly one byte.
    if (text.bytes[i] < 0x80) {
      ++i;
      ++out;
    } else {
      out += mapNext(text, &i, map).length;
    }
  }
  return out;
}

// A target inside an expansion moves to the end of its source character: if ß maps to ss, mapped
// offsets 1 and 2 in "ßa" both give 2.
uint32_t sourceOffset(const ovl::String& s, uint32_t mapped, CodeMap map) {
  const Utf8Text text(s);
  uint32_t i = 0, sum = 0;
  while (sum < mapped && text.more(i)) {
    if (text.bytes[i] < 0x80) {
      ++i;
      ++sum;
    } else {
      sum += mapNext(text, &i, map).length;
    }
  }
  return i;
}

// s with the bytes from the first one for which keep is false mapped.
ovl::String mapString(const ovl::String& s, bool (*keep)(unsigned char), CodeMap map) {
  const Utf8Text text(s);
  uint32_t i = 0;
  while (text.more(i) && keep(text.bytes[i])) ++i;
  if (!text.more(i)) return s;
  ovl::StringBuffer buffer(text.length);
  buffer.appendBytes(reinterpret_cast<const char*>(text.bytes), i);
  while (text.more(i)) {
    const MappedChar m = mapNext(text, &i, map);
    buffer.appendBytes(m.bytes, m.length);
  }
  return buffer.toString();
}

bool isAscii(unsigned char b) { return b < 0x80; }
// Capitals are refused because folding changes them: in "abC" the prefix "ab" is copied and
// mapping starts at "C".
bool isFoldedAscii(unsigned char b) { return b < 0x80 && !(b >= 'A' && b <= 'Z'); }

}  // namespace

int32_t stripDiacritics(int32_t codePoint, int32_t* first, int32_t* second) {
  *first = codePoint;
  *second = 0;
  // The two blocks lie end to end in the table: 591 gives index 399, 7680 gives 400 and 7935 gives
  // 655, the last entry.
  uint32_t index;
  if (codePoint >= 192 && codePoint < 592)
    index = static_cast<uint32_t>(codePoint - 192);
  else if (codePoint >= 7680 && codePoint < 7936)
    index = static_cast<uint32_t>(codePoint - 7280);
  else
    return *first;
  // Seventeen pairs picked by the entry's distance from kBaseFirstPair: entry 0x82 is pair 1,
  // "ss". The count in the range test below must match this string.
  static const char kPairs[] = "AEssaeOEoeOIoiDZDzdzLJLjljNJNjnjSS";
  const uint8_t entry = latinBaseTable[index];
  if (entry < kBaseUnchanged) {
    *first = entry;
  } else if (entry >= kBaseFirstPair && entry < kBaseFirstPair + 17) {
    const uint32_t pair = entry - kBaseFirstPair;
    *first = kPairs[2 * pair];
    *second = kPairs[2 * pair + 1];
  }
  return *first;
}

int32_t foldCase(int32_t codePoint, int32_t* first, int32_t* second, int32_t* third) {
  *first = codePoint;
  *second = 0;
  *third = 0;
  // The last range whose first is at or below the code point (range 0 when none).
  uint32_t lo = 0, hi = kCaseFoldRangeCount;
  while (hi - lo > 1) {
    const uint32_t mid = (lo + hi) / 2;
    if (caseFoldRanges[mid].first <= codePoint)
      lo = mid;
    else
      hi = mid;
  }
  const CaseFoldRange& r = caseFoldRanges[lo];
  // The range found may end before the code point, or start after it when range 0 was the
  // fallback; both leave it unchanged.
  if (codePoint < r.first || codePoint > r.last) return *first;
  // The markers must be handled before the delta is added, since they are not offsets. Parity
  // counts from first: in a range starting at 313, 313 becomes 314 and 314 stays.
  if (r.delta == kFoldAlternating) {
    if (((codePoint - r.first) & 1) == 0) *first = codePoint + 1;
  } else if (r.delta == kFoldSpecial) {
    uint32_t slo = 0, shi = kCaseFoldSpecialCount;
    while (shi - slo > 1) {
      const uint32_t mid = (slo + shi) / 2;
      if (caseFoldSpecials[mid].codePoint <= codePoint)
        slo = mid;
      else
        shi = mid;
    }
    const CaseFoldSpecial& sp = caseFoldSpecials[slo];
    // A code point in a special range but absent from the list keeps its own value.
    if (sp.codePoint == codePoint) {
      *first = sp.out1;
      *second = sp.out2;
      *third = sp.out3;
    }
  } else {
    *first = codePoint + r.delta;
  }
  return *first;
}

void appendStripped(const ovl::String& s, uint32_t* byteIndex, ovl::StringBuffer& buffer) {
  appendMapped(s, byteIndex, buffer, stripMap);
}
void appendFolded(const ovl::String& s, uint32_t* byteIndex, ovl::StringBuffer& buffer) {
  appendMapped(s, byteIndex, buffer, foldMap);
}
uint32_t strippedLength(const ovl::String& s, uint32_t* byteIndex) { return mappedLength(s, byteIndex, stripMap); }
uint32_t foldedLength(const ovl::String& s, uint32_t* byteIndex) { return mappedLength(s, byteIndex, foldMap); }
uint32_t strippedOffset(const ovl::String& s, uint32_t byteOffset) { return mappedOffset(s, byteOffset, stripMap); }
uint32_t foldedOffset(const ovl::String& s, uint32_t byteOffset) { return mappedOffset(s, byteOffset, foldMap); }
uint32_t sourceOffsetFromStripped(const ovl::String& s, uint32_t mappedOffset) {
  return sourceOffset(s, mappedOffset, stripMap);
}
uint32_t sourceOffsetFromFolded(const ovl::String& s, uint32_t mappedOffset) {
  return sourceOffset(s, mappedOffset, foldMap);
}
ovl::String stripDiacriticsString(const ovl::String& s) { return mapString(s, isAscii, stripMap); }
ovl::String foldCaseString(const ovl::String& s) { return mapString(s, isFoldedAscii, foldMap); }

}  // namespace text
}  // namespace pdf
}  // namespace lumora
