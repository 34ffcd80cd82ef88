/*
 * Resolves font and encoding names by exact, case-sensitive comparison and turns an encoding into
 * glyph indices. A base encoding's 256 names can be passed to buildCodeToGlyphTable, which looks
 * each one up in a sorted map of the font's own glyph names.
 */
#include "engine/fonts/encoding_names.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {

namespace {

struct FontAlias {
  const char* name;
  int index;
};

// The first twelve indices are family * 4 + style, with styles regular, bold, italic and bold
// italic: "Arial,Italic" is 1 * 4 + 2 = 6. Symbol and ZapfDingbats follow without styles.
const FontAlias kStandardFonts[] = {
    {"Courier", 0}, {"CourierNew", 0}, {"Courier New", 0},
    {"Courier-Bold", 1}, {"CourierNew,Bold", 1}, {"Courier New,Bold", 1},
    {"Courier-Oblique", 2}, {"CourierNew,Italic", 2}, {"Courier New,Italic", 2},
    {"Courier-BoldOblique", 3}, {"CourierNew,BoldItalic", 3}, {"Courier New,BoldItalic", 3},
    {"Helvetica", 4}, {"Arial", 4},
    {"Helvetica-Bold", 5}, {"Arial,Bold", 5},
    {"Helvetica-Oblique", 6}, {"Arial,Italic", 6},
    {"Helvetica-BoldOblique", 7}, {"Arial,BoldItalic", 7},
    {"Times-Roman", 8}, {"TimesNewRoman", 8}, {"TimesNewRomanPSMT", 8}, {"Times New Roman", 8},
    {"Times-Bold", 9}, {"TimesNewRoman,Bold", 9}, {"Times New Roman,Bold", 9},
    {"Times-Italic", 10}, {"TimesNewRoman,Italic", 10}, {"Times New Roman,Italic", 10},
    {"Times-BoldItalic", 11}, {"TimesNewRoman,BoldItalic", 11},
    {"Times New Roman,BoldItalic", 11},
    {"Symbol", 12}, {"ZapfDingbats", 13},
};

struct NameIndex {
  const char* name;
  int32_t index;
};

}  // namespace

int standardFontIndex(const char* name) {
  if (name == nullptr) return 14;
  for (const FontAlias& a : kStandardFonts)
    if (std::strcmp(a.name, name) == 0) return a.index;
  return 14;
}

const char* const* baseEncodingTable(const char* name) {
  if (name != nullptr) {
    if (std::strcmp(name, "MacRomanEncoding") == 0) return kMacRomanNames;
    if (std::strcmp(name, "WinAnsiEncoding") == 0 || std::strcmp(name, "PDFDocEncoding") == 0)
      return kWinAnsiNames;
    if (std::strcmp(name, "MacExpertEncoding") == 0) return kMacExpertNames;
  }
  // A null name ends here as well.
  throwRuntimeError(kErrBadData);
}

void buildCodeToGlyphTable(int32_t* table, MemoryContext* scratch, const char* const* names,
                           int32_t count, const char* const* encodingNames) {
  // Set before the map is allocated, so that the map falls within the mark's scope.
  ArenaMark mark(*scratch);
  NameIndex* map = nullptr;
  int32_t used = 0;
  if (count > 0) {
    map = static_cast<NameIndex*>(scratch->allocate(sizeof(NameIndex) * static_cast<size_t>(count)));
    for (int32_t i = 0; i < count; ++i)
      if (names[i] != nullptr) map[used++] = {names[i], i};
    // Stable by name, so the last of equal names comes last.
    std::stable_sort(map, map + used, [](const NameIndex& a, const NameIndex& b) {
      return std::strcmp(a.name, b.name) < 0;
    });
  }
  // upper_bound lands just past the run of equal names, so the entry before it is the last of
  // them. Names {A, B, A} sort to (A,0), (A,2), (B,1); looking up A stops at (B,1) and returns 2.
  // If hi is the start of the map, no name sorts at or before the one sought.
  auto find = [&](const char* name) -> int32_t {
    const NameIndex* hi = std::upper_bound(
        map, map + used, name, [](const char* n, const NameIndex& e) { return std::strcmp(n, e.name) < 0; });
    if (hi == map || std::strcmp((hi - 1)->name, name) != 0) return -1;
    return (hi - 1)->index;
  };
  // With no usable names the search is skipped and every code gets glyph 0.
  int32_t fallback = used > 0 ? find(".notdef") : -1;
  if (fallback < 0) fallback = 0;
  for (int c = 0; c < 256; ++c) {
    const char* n = encodingNames[c];
    const int32_t i = (n != nullptr && used > 0) ? find(n) : -1;
    // Index 0 is a valid match; only -1 means missing. The table needs room for 257 entries.
    table[1 + c] = i >= 0 ? i : fallback;
  }
}

}  // namespace fonts
}  // namespace lumora
