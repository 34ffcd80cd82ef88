// The fourteen standard font names, the glyph-name tables of the base
// encodings, and code-to-glyph tables built by matching glyph names. Tables
// are static and read-only; functions are reentrant.
#pragma once

#include <cstdint>

namespace lumora {
class MemoryContext;
namespace fonts {

// 256 glyph names per code (null for codes without a glyph).
extern const char* const kMacRomanNames[256];
extern const char* const kWinAnsiNames[256];
extern const char* const kMacExpertNames[256];
// Unicode value of each WinAnsiEncoding code: 0 for codes 0-31, U+2022 for
// undefined codes, U+0020 at 0xA0 and U+002D at 0xAD.
extern const uint16_t kWinAnsiUnicode[256];
// The 258 names of the standard TrueType glyph order; entries 1 and 2 are
// "uni0000" and "uni000D".
extern const char* const kStandardMacNames[258];

// 0 Courier ... 13 ZapfDingbats by exact name or alias; 14 otherwise.
int standardFontIndex(const char* name);
// The table of "MacRomanEncoding", "MacExpertEncoding", "WinAnsiEncoding" or
// "PDFDocEncoding"; runtime error 2 for any other name.
const char* const* baseEncodingTable(const char* name);
// table[1 + c] = the index of encodingNames[c] among names (the last of equal
// names wins), else the index of ".notdef", else 0. table[0] is left alone.
// The name map lives in scratch while it is built.
void buildCodeToGlyphTable(int32_t* table, MemoryContext* scratch, const char* const* names,
                           int32_t count, const char* const* encodingNames);

}  // namespace fonts
}  // namespace lumora
