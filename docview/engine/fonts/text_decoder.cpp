/*
 * Turns the bytes of a shown string into character codes and Unicode, one character per
 * nextCharacter call. The decoders share one pattern: clear the result, stop if the cursor is at
 * the end, consume a character and report whether it was a space. TableTextDecoder looks up a
 * single byte, while the two CMap-based decoders go through maps and return Unicode as a begin-end
 * range. That range may point into the decoder's own unit_, so it must be used before the next
 * call.
 */
#include "engine/fonts/text_decoder.h"

#include <cstring>

#include "engine/fonts/encoding_names.h"

namespace lumora {
namespace text {

namespace {

struct UnicodeTables {
  uint16_t macRoman[256];
  uint16_t macExpert[256];
  UnicodeTables() {
    for (int c = 0; c < 256; ++c) {
      const char* n = fonts::kMacRomanNames[c];
      // 0 stands for no mapping here, as it does in glyphNameUnicode's result.
      macRoman[c] = n != nullptr ? static_cast<uint16_t>(glyphNameUnicode(n)) : 0;
    }
    macRoman[0xCA] = 0;
    // MacExpertEncoding: printable ASCII stands for itself but for the
    // fractions, accents and old-style forms the encoding places there.
    for (int c = 0; c < 256; ++c) macExpert[c] = c >= 0x20 && c <= 0x7E ? c : 0;
    static const uint16_t kSpecial[][2] = {
        {0x23, 0xF7A2}, {0x27, 0x00B4}, {0x44, 0xF7F0}, {0x47, 0x00BC}, {0x48, 0x00BD},
        {0x49, 0x00BE}, {0x4A, 0x215B}, {0x4B, 0x215C}, {0x4C, 0x215D}, {0x4D, 0x215E},
        {0x4E, 0x2153}, {0x4F, 0x2154}, {0x5F, 0xF6E5}, {0x3C, 0}, {0x3E, 0}, {0x40, 0},
        {0x41, 0}, {0x42, 0}, {0x43, 0}, {0x45, 0}, {0x52, 0}, {0x53, 0}, {0x54, 0},
        {0xAB, 0x00AB}, {0xAD, 0x203A}, {0xB1, 0x2013}, {0xBA, 0x201D}, {0xC6, 0x02D8},
        {0xC7, 0x02D9},
    };
    // Must run after the identity fill, which it overrides: 0x47 becomes 0x00BC, and 0x41 is
    // cleared to 0.
    for (const auto& s : kSpecial) macExpert[s[0]] = s[1];
  }
};

const UnicodeTables& unicodeTables() {
  static const UnicodeTables tables;
  return tables;
}

// A value result (one unit) as a unit in *unit; nothing for no mapping.
void valueAsUnit(CMapResult* r, uint32_t* unit) {
  // A result that already has a range is left alone. *unit must live as long as the result is
  // read.
  if (r->begin == nullptr && r->value != 0) {
    *unit = r->value;
    r->begin = unit;
    r->end = unit + 1;
  }
}

}  // namespace

// A binary search, so the list must stay sorted in strcmp order. Null and unknown names give 0.
uint32_t glyphNameUnicode(const char* name) {
  if (name == nullptr) return 0;
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(kGlyphNameUnicodeCount) - 1;
  while (low <= high) {
    int32_t mid = (low + high) / 2;
    int r = std::strcmp(name, kGlyphNameUnicodeList[mid].name);
    if (r == 0) return kGlyphNameUnicodeList[mid].value;
    if (r > 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return 0;
}

// name must not be null. The tables returned are static and have 256 entries; other names give
// null.
const uint16_t* namedEncodingUnicode(const char* name) {
  if (std::strcmp(name, "WinAnsiEncoding") == 0) return fonts::kWinAnsiUnicode;
  if (std::strcmp(name, "MacRomanEncoding") == 0) return unicodeTables().macRoman;
  if (std::strcmp(name, "MacExpertEncoding") == 0) return unicodeTables().macExpert;
  return nullptr;
}

TableTextDecoder::TableTextDecoder(const uint16_t table[256], uint8_t hasUnicode)
    : hasUnicodeFlag(hasUnicode) {
  // Copied, so the caller's table may be a local array, as in makeIdentityTextDecoder.
  std::memcpy(unicode, table, sizeof unicode);
}

void TableTextDecoder::nextCharacter(CMapResult* result, const uint8_t** cursor, const uint8_t* end,
                                     int* space) const {
  *result = CMapResult{0, nullptr, nullptr};
  if (*cursor >= end) return;
  uint8_t c = *(*cursor)++;
  result->value = unicode[c];
  // Decided by the code, not by its mapping. At the end of input *space is left unwritten.
  if (space != nullptr) *space = c == 32 ? 1 : 0;
}

void CMapTextDecoder::nextCharacter(CMapResult* result, const uint8_t** cursor, const uint8_t* end,
                                    int* space) const {
  *result = CMapResult{0, nullptr, nullptr};
  if (*cursor >= end) return;
  uint32_t cid;
  if (codeMap) {
    CMapResult r{0, nullptr, nullptr};
    codeMap->decode(&r, cursor, end, space);
    cid = r.value;
  } else {
    // Identity encodings: two bytes are the CID (a lone last byte is CID 0).
    cid = end - *cursor >= 2 ? static_cast<uint32_t>((*cursor)[0]) << 8 | (*cursor)[1] : 0;
    *cursor += end - *cursor >= 2 ? 2 : 1;
    if (space != nullptr) *space = 0;
  }
  // The CID is looked up as a two-byte big-endian code: 321 becomes 0x01, 0x41. Only its low 16
  // bits take part.
  uint8_t two[2] = {static_cast<uint8_t>(cid >> 8), static_cast<uint8_t>(cid)};
  const uint8_t* p = two;
  ucs2Map->decode(result, &p, two + 2, nullptr);
  valueAsUnit(result, &unit_);
  // Set last, since valueAsUnit reads the Unicode value from this field before the CID replaces
  // it.
  result->value = cid;
}

uint32_t CMapTextDecoder::memorySize() const {
  uint64_t n = sizeof(*this);
  if (codeMap) n += codeMap->memoryCost();
  if (ucs2Map) n += ucs2Map->memoryCost();
  // Summed in 64 bits and capped, so a large total can't wrap to a small one.
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

void ToUnicodeTextDecoder::nextCharacter(CMapResult* result, const uint8_t** cursor,
                                         const uint8_t* end, int* space) const {
  *result = CMapResult{0, nullptr, nullptr};
  if (*cursor >= end) return;
  const uint8_t* start = *cursor;
  map->decode(result, cursor, end, space);
  valueAsUnit(result, &unit_);
  uint32_t code = 0;
  // Rebuilds the code from the bytes the map consumed: 0x00, 0x41 gives 0x41. Stopping at four
  // bytes keeps it within 32 bits.
  for (const uint8_t* b = start; b < *cursor && b < start + 4; ++b) code = code << 8 | *b;
  result->value = code;
}

TableTextDecoder* makeIdentityTextDecoder(AppContext* context) {
  uint16_t table[256];
  for (int c = 0; c < 256; ++c) table[c] = static_cast<uint16_t>(c);
  return context->heap.create<TableTextDecoder>(table, static_cast<uint8_t>(0));
}

}  // namespace text
}  // namespace lumora
