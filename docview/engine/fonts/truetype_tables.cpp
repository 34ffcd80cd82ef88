/*
 * Reads an sfnt font held in memory. The constructor checks the version and the directory, fills
 * the table list once, and then takes the metrics and limits the rest of the engine needs from it;
 * later calls only read. The character map and glyph name readers look up their tables on demand
 * and rely on the glyph count set during construction. Results that need memory go into the
 * caller's scratch context, while malformed data raises the bad data error from whichever read
 * meets it.
 */
#include "engine/fonts/truetype_tables.h"

#include <cstring>

#include "engine/fonts/encoding_names.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

int16_t absMax(int16_t a, int16_t b) {
  const int32_t x = a < 0 ? -a : a, y = b < 0 ? -b : b;
  return static_cast<int16_t>(x > y ? x : y);
}

}  // namespace

void SfntFont::throwShortRead() { bad(); }

// Functions of the glyph mask path are marked hot: the compiler places them
// together, so that a mask's code shares fewer instruction cache lines.
__attribute__((hot))
uint32_t SfntFont::u32(uint64_t offset) const {
  // The offset is 64 bits wide, so a table offset near the 32-bit limit plus 4 stays above size_
  // and is rejected instead of wrapping round to a small number.
  if (offset + 4 > size_) bad();
  const uint8_t* p = data_ + offset;
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Checks a whole range so that callers may read it through the pointer. The offset is tested
// first, which keeps size_ - offset from wrapping. A zero length at the very end passes.
const uint8_t* SfntFont::bytes(uint64_t offset, uint64_t length) const {
  if (offset > size_ || length > size_ - offset) bad();
  return data_ + offset;
}

// With duplicate tags the earliest directory entry wins. The result points into tables_, as glyf,
// loca, hmtx and vmtx do, so tables_ must not be resized once a lookup has been made.
const SfntTableRecord* SfntFont::find(uint32_t tag) const {
  for (const SfntTableRecord& t : tables_)
    if (t.tag == tag) return &t;
  return nullptr;
}

SfntFont::SfntFont(const uint8_t* data, uint32_t size) : data_(data), size_(size) {
  const uint32_t version = u32(0);
  if (version != 0x00010000u && version != sfntTag('O', 'T', 'T', 'O') &&
      version != sfntTag('t', 'r', 'u', 'e') && version != sfntTag('t', 'y', 'p', '1'))
    bad();
  const uint16_t count = u16(4);
  // This comes before the resize, so a false count fails here and no memory is allocated for it.
  bytes(12, static_cast<uint64_t>(count) * 16);  // the whole directory lies in the data
  tables_.resize(count);
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t at = 12 + static_cast<uint64_t>(i) * 16;
    tables_[i].tag = u32(at);
    tables_[i].checksum = u32(at + 4);
    tables_[i].offset = u32(at + 8);
    tables_[i].length = u32(at + 12);
  }
  glyf = find(sfntTag('g', 'l', 'y', 'f'));
  loca = find(sfntTag('l', 'o', 'c', 'a'));
  hmtx = find(sfntTag('h', 'm', 't', 'x'));
  // Stays true until head, glyf and loca have been accepted, and is set again below when
  // horizontal metrics are absent.
  noOutlines = true;

  const SfntTableRecord* head = find(sfntTag('h', 'e', 'a', 'd'));
  if (head == nullptr) bad();
  const uint64_t h = head->offset;
  // Without the magic number the font is not rejected: headValid stays false, the fields keep
  // their defaults and noOutlines remains true.
  if (u32(h + 12) == 0x5F0F3CF5u) {
    headFlags = u16(h + 16);
    unitsPerEm = u16(h + 18);
    if (unitsPerEm == 0) bad();
    xMin = s16(h + 36);
    yMin = s16(h + 38);
    xMax = s16(h + 40);
    yMax = s16(h + 42);
    // Values above 1 are treated as 1, the long loca format.
    indexToLocFormat = u16(h + 50) > 1 ? 1 : u16(h + 50);
    headValid = true;
  }

  const SfntTableRecord* mx = find(sfntTag('m', 'a', 'x', 'p'));
  if (mx == nullptr || u32(mx->offset) != 0x00010000u) bad();
  // The order must match the layout of 'maxp', because the loop derives each offset from the
  // position in this list: entry 3, maxCompositePoints, is read at 4 + 2 * 3 = 10.
  uint16_t* fields[] = {&maxp.numGlyphs, &maxp.maxPoints, &maxp.maxContours,
                        &maxp.maxCompositePoints, &maxp.maxCompositeContours, &maxp.maxZones,
                        &maxp.maxTwilightPoints, &maxp.maxStorage, &maxp.maxFunctionDefs,
                        &maxp.maxInstructionDefs, &maxp.maxStackElements,
                        &maxp.maxSizeOfInstructions, &maxp.maxComponentElements,
                        &maxp.maxComponentDepth};
  for (int i = 0; i < 14; ++i) *fields[i] = u16(mx->offset + 4 + 2 * i);
  if (maxp.numGlyphs == 0) bad();
  // Raises the declared limits to a minimum, so a font that states 0 for both ends up with 3
  // elements and a depth of 1.
  if (maxp.maxComponentElements < 3) maxp.maxComponentElements = 3;
  if (maxp.maxComponentDepth == 0) maxp.maxComponentDepth = 1;

  if (headValid && glyf != nullptr && loca != nullptr) noOutlines = false;

  const SfntTableRecord* hhea = find(sfntTag('h', 'h', 'e', 'a'));
  if (hhea != nullptr) numberOfHMetrics = u16(hhea->offset + 34);
  // This overrides the decision above: outlines are unusable without advance widths, even when
  // glyf and loca are present. The ascender, descenders and bbox then stay zero.
  if (hhea == nullptr || numberOfHMetrics == 0) {
    noOutlines = true;
  } else {
    const SfntTableRecord* os2 = find(sfntTag('O', 'S', '/', '2'));
    if (os2 != nullptr) {
      // descender1 comes from the typographic values of 'OS/2' and descender2 from 'hhea'. Without
      // 'OS/2' both take the 'hhea' value.
      ascender = s16(os2->offset + 68);
      descender1 = s16(os2->offset + 70);
      descender2 = s16(hhea->offset + 6);
    } else {
      ascender = s16(hhea->offset + 4);
      descender1 = descender2 = s16(hhea->offset + 6);
    }
    const SfntTableRecord* vhea = find(sfntTag('v', 'h', 'e', 'a'));
    vmtx = find(sfntTag('v', 'm', 't', 'x'));
    if (vhea != nullptr && vmtx != nullptr) {
      hasVerticalMetrics = true;
      numOfLongVerMetrics = u16(vhea->offset + 34);
    } else {
      // vhea and vmtx count only as a pair, so a non-null vmtx implies hasVerticalMetrics.
      vmtx = nullptr;
    }
    const Fixed e = static_cast<Fixed>(static_cast<uint32_t>(unitsPerEm) << 16);
    const Fixed m = fixedMul(e, 0x1999);
    // The sign of a descender is ignored, as some fonts store it as a positive number. Descenders
    // of -200 and 250 give -250, which also beats a yMin of -180.
    const int32_t deepest = -absMax(descender2, descender1);
    const int32_t low = yMin < deepest ? yMin : deepest;
    const int32_t high = ascender > yMax ? ascender : yMax;
    // Font units in 16.16 widened by a tenth of the em; extreme header values
    // saturate instead of overflowing.
    auto widened = [m](int32_t units, int32_t sign) {
      const int64_t v = static_cast<int64_t>(units) * 65536 + static_cast<int64_t>(sign) * m;
      return static_cast<Fixed>(v > kFixedMax ? kFixedMax : v < kFixedMin ? kFixedMin : v);
    };
    // The box is in fractions of the em. With 1000 units per em, an xMin of -50 is widened by
    // about 100 units to -150 and stored as about -0.15.
    bbox[0] = FixedDiv(widened(xMin, -1), e);
    bbox[1] = FixedDiv(widened(low, -1), e);
    bbox[2] = FixedDiv(widened(xMax, 1), e);
    bbox[3] = FixedDiv(widened(high, 1), e);
  }
  // One font unit in ems, as 16.16: 2048 units per em give 65536 / 2048 = 32.
  const Fixed unit = FixedDiv(0x10000, static_cast<Fixed>(static_cast<uint32_t>(unitsPerEm) << 16));
  fontMatrix[0] = unit;
  fontMatrix[3] = unit;
}

// Works in two steps: choose one subtable by platform and encoding, then decode its format 0, 4 or
// 6 into the 256 entries. Codes the subtable does not cover map to glyph 0.
void SfntFont::readCharToGlyphTable(int wanted, bool symbolic, uint16_t table[256],
                                    const char* const** namesOut, MemoryContext* scratch) const {
  if (namesOut != nullptr) *namesOut = nullptr;
  const SfntTableRecord* cmap = find(sfntTag('c', 'm', 'a', 'p'));
  if (cmap == nullptr) bad();
  const uint64_t base = cmap->offset;
  if (u16(base) != 0) bad();
  const uint16_t count = u16(base + 2);
  // -1 marks an absent subtable, which is why the offsets are signed and 64 bits wide. If a
  // platform and encoding pair is repeated, the last record counts.
  int64_t win31 = -1, win30 = -1, mac10 = -1, uni00 = -1;
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t at = base + 4 + 8 * static_cast<uint64_t>(i);
    const uint16_t platform = u16(at), encoding = u16(at + 2);
    const int64_t offset = static_cast<int64_t>(base) + u32(at + 4);
    if (platform == 3 && encoding == 1) win31 = offset;
    if (platform == 3 && encoding == 0) win30 = offset;
    if (platform == 1 && encoding == 0) mac10 = offset;
    if (platform == 0 && encoding == 0) uni00 = offset;
  }
  int64_t chosen;
  bool namesAllowed = false;
  // The order of the tests sets the priority. For example, wanted 1 on a nonsymbolic font with
  // (3,1) and (1,0) falls through to the last branch and uses (1,0), without names. The (0,0)
  // subtable is the last resort.
  if (wanted == 3 && win31 >= 0) {
    chosen = win31;
  } else if (symbolic && win30 >= 0) {
    chosen = win30;
  } else if (!symbolic && win30 >= 0 && mac10 < 0) {
    chosen = win30;
    namesAllowed = wanted != 0 && wanted != 3;
  } else if (mac10 < 0 && win31 >= 0) {
    chosen = win31;
    namesAllowed = wanted != 0 && wanted != 3;
  } else {
    chosen = mac10 >= 0 ? mac10 : uni00;
    if (chosen < 0) bad();
    namesAllowed = wanted != 0 && wanted != 1;
  }
  const bool passNames = namesOut != nullptr && wanted != 0 && namesAllowed;
  std::memset(table, 0, sizeof(uint16_t) * 256);
  const uint64_t t = static_cast<uint64_t>(chosen);
  const uint16_t format = u16(t);
  if (format == 0) {
    const uint8_t* codes = bytes(t + 6, 256);
    const char** names = nullptr;
    if (passNames) {
      names = static_cast<const char**>(scratch->allocate(sizeof(char*) * maxp.numGlyphs));
      // Glyphs that no code reaches keep a null name. A glyph reached by several codes keeps the
      // name of the highest one.
      std::memset(names, 0, sizeof(char*) * maxp.numGlyphs);
    }
    for (int c = 0; c < 256; ++c) {
      table[c] = codes[c];
      if (names != nullptr && codes[c] < maxp.numGlyphs) names[codes[c]] = kMacRomanNames[c];
    }
    if (names != nullptr) *namesOut = names;
  } else if (format == 6) {
    const uint32_t first = u16(t + 6);
    const uint32_t entries = u16(t + 8);
    // Limits the range to single-byte codes: first 250 with 20 entries gives last 256, so six
    // entries are read. A first code of 256 or more reads none.
    const uint32_t last = first + entries < 256 ? first + entries : 256;
    for (uint32_t c = first; c < last; ++c) table[c] = u16(t + 10 + 2 * (c - first));
  } else if (format == 4) {
    const uint32_t segments = u16(t + 6) / 2;
    const uint64_t ends = t + 14;
    // The extra 2 skips the padding word between the end codes and the start codes.
    const uint64_t starts = ends + 2 * static_cast<uint64_t>(segments) + 2;
    const uint64_t deltas = starts + 2 * static_cast<uint64_t>(segments);
    const uint64_t ranges = deltas + 2 * static_cast<uint64_t>(segments);
    bytes(ends, 8 * static_cast<uint64_t>(segments) + 2);  // the four arrays lie in the data
    for (uint32_t s = 0; s < segments; ++s) {
      if (u16(ranges + 2 * s) != 0 && u16(ends + 2 * s) + 1u < u16(starts + 2 * s)) bad();
    }
    auto glyphOf = [&](uint32_t s, uint32_t ch) -> uint16_t {
      const uint16_t delta = u16(deltas + 2 * s);
      const uint16_t range = u16(ranges + 2 * s);
      // The sum is taken modulo 65536, so a large delta acts as a negative one: 0x41 + 0xFFE2
      // gives glyph 0x23.
      if (range == 0) return static_cast<uint16_t>(ch + delta);
      if (ch == 0xFFFF) return 0;
      // A range offset counts from its own slot in the array. For segment 1, range 4 and the
      // fourth character of the segment, the glyph is at ranges + 2 + 4 + 6. Callers pass a ch
      // within the segment, so the subtraction cannot go below zero.
      const uint64_t at = ranges + 2 * s + range + 2 * static_cast<uint64_t>(ch - u16(starts + 2 * s));
      uint16_t g = u16(at);
      // Zero means a missing glyph and must not be shifted by delta into a real one.
      if (g != 0) g = static_cast<uint16_t>(g + delta);
      return g >= maxp.numGlyphs ? 0 : g;
    };
    for (int c = 0; c < 256; ++c) {
      const uint32_t win = kWinAnsiUnicode[c];
      // Symbolic fonts place their codes at 0xF000, so code 0x41 is looked up as 0xF041.
      const uint32_t ch = symbolic ? 0xF000u + c : win;
      bool provisional = false;
      for (uint32_t s = 0; s < segments; ++s) {
        const uint32_t lo = u16(starts + 2 * s), hi = u16(ends + 2 * s);
        if (lo <= ch && ch <= hi) {
          table[c] = glyphOf(s, ch);
          provisional = false;
          break;
        }
        // A symbolic font may use ordinary Unicode values instead. Such a match is stored, but the
        // scan goes on, so that a segment holding the 0xF000 value can still replace it.
        if (symbolic && lo <= win && win <= hi) {
          table[c] = glyphOf(s, win);
          provisional = true;
        }
      }
      (void)provisional;
    }
  } else {
    bad();
  }
}

const char* const* SfntFont::glyphNames(MemoryContext* scratch) const {
  const SfntTableRecord* post = find(sfntTag('p', 'o', 's', 't'));
  if (post == nullptr) return nullptr;
  const uint64_t base = post->offset;
  const uint32_t version = u32(base);
  const uint32_t n = maxp.numGlyphs;
  if (version == 0x00010000u) {
    // The standard Macintosh order has 258 names, so a larger glyph count would index past the
    // static table.
    if (n > 258) bad();
    return kStandardMacNames;
  }
  if (version != 0x00020000u) return nullptr;
  if (u16(base + 32) != n) bad();
  const uint64_t tableEnd = base + post->length;
  const uint64_t indexEnd = base + 34 + 2 * static_cast<uint64_t>(n);
  if (indexEnd > tableEnd) bad();
  // The copy of the strings below reads data_ directly, so the whole table has to be checked here.
  bytes(base, post->length);
  const char** names = static_cast<const char**>(scratch->allocate(sizeof(char*) * n));
  uint16_t* indices = static_cast<uint16_t*>(scratch->allocate(sizeof(uint16_t) * n));
  // Counts the glyphs whose index is above 257, the first one that refers to a string in the
  // table; that many strings are then walked.
  uint32_t custom = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t v = u16(base + 34 + 2 * i);
    if (v >= 0x8000) v = 0;
    indices[i] = v;
    if (v > 257) ++custom;
  }
  // The strings: each length byte becomes the terminator of the previous one.
  const uint32_t rest = static_cast<uint32_t>(tableEnd - indexEnd);
  // One byte more than the strings, for the terminator of a last string that ends exactly at the
  // table's end.
  char* buffer = static_cast<char*>(scratch->allocate(rest + 1));
  std::memcpy(buffer, data_ + indexEnd, rest);
  buffer[rest] = 0;
  const char** strings =
      static_cast<const char**>(scratch->allocate(sizeof(char*) * (custom > 0 ? custom : 1)));
  uint32_t pos = 0;
  for (uint32_t k = 0; k < custom; ++k) {
    if (pos >= rest) bad();
    // The length must be read before its byte is zeroed. With the bytes 3 f o o 2 h i, the first
    // string starts at 1, and the 2 at position 4 is read and then becomes the end of "foo".
    const uint32_t len = static_cast<uint8_t>(buffer[pos]);
    if (pos + 1 + len > rest) bad();
    if (k > 0) buffer[pos] = 0;
    strings[k] = buffer + pos + 1;
    pos += 1 + len;
  }
  // When unread strings follow, the next length byte ends the last string used.
  if (pos < rest) buffer[pos] = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = indices[i];
    if (v == 0)
      names[i] = ".notdef";
    else if (v <= 257)
      names[i] = kStandardMacNames[v];
    else if (v - 258 < custom)
      names[i] = strings[v - 258];
    else
      names[i] = ".notdef";
  }
  return names;
}

}  // namespace fonts
}  // namespace lumora
