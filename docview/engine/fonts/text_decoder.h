// Text decoders: split a shown string into character codes and give each
// its Unicode, for text extraction. Built per font dictionary by
// Font::loadEncodingAndToUnicode: a ToUnicode CMap, a table of a named
// encoding (with Differences), the collection's UCS2 CMap for CID fonts, or
// the identity decoder whose hasUnicode is 0. Heap objects of the engine
// heap owned by their creator; immutable; used under the engine mutex.
#pragma once

#include <cstdint>

#include "engine/fonts/cmap.h"
#include "engine/runtime/app_context.h"

namespace lumora {
namespace text {

class TextDecoder {
 public:
  virtual ~TextDecoder() = default;
  // Consumes one code at *cursor (never past end): result->value is the
  // character code, [begin, end) its UTF-16 units one per word (both null
  // when there are none). *space (when given) is set for a word space.
  virtual void nextCharacter(CMapResult* result, const uint8_t** cursor, const uint8_t* end,
                             int* space) const = 0;
  virtual uint32_t memorySize() const = 0;
  virtual int reserved() const { return 0; }
  virtual int hasUnicode() const { return 1; }
};

// One byte per code; the code's value is unicode[c], with no units.
class TableTextDecoder final : public TextDecoder {
 public:
  TableTextDecoder(const uint16_t table[256], uint8_t hasUnicode);
  void nextCharacter(CMapResult* result, const uint8_t** cursor, const uint8_t* end,
                     int* space) const override;
  uint32_t memorySize() const override { return sizeof(*this); }
  int hasUnicode() const override { return hasUnicodeFlag; }

  uint32_t zero = 0;
  uint16_t unicode[256];
  uint8_t hasUnicodeFlag;
};

// Codes through codeMap to CIDs (or the bytes as CIDs without it), CIDs
// through ucs2Map to Unicode. The result's value is the CID; a one-unit
// mapping is handed out in the decoder's own unit (valid until the next
// call).
class CMapTextDecoder final : public TextDecoder {
 public:
  CMapTextDecoder(CMapRef codeMap, CMapRef ucs2Map)
      : codeMap(static_cast<CMapRef&&>(codeMap)), ucs2Map(static_cast<CMapRef&&>(ucs2Map)) {}
  void nextCharacter(CMapResult* result, const uint8_t** cursor, const uint8_t* end,
                     int* space) const override;
  uint32_t memorySize() const override;

  uint32_t zero = 0;
  CMapRef codeMap;
  CMapRef ucs2Map;

 private:
  mutable uint32_t unit_ = 0;
};

// A ToUnicode CMap: the result's value is the code read (its bytes as a
// big-endian number), its units what the map gives (a one-unit mapping in
// the decoder's own unit, valid until the next call).
class ToUnicodeTextDecoder final : public TextDecoder {
 public:
  explicit ToUnicodeTextDecoder(CMapRef map) : map(static_cast<CMapRef&&>(map)) {}
  void nextCharacter(CMapResult* result, const uint8_t** cursor, const uint8_t* end,
                     int* space) const override;
  uint32_t memorySize() const override { return sizeof(*this) + map->memoryCost(); }

  CMapRef map;

 private:
  mutable uint32_t unit_ = 0;
};

// unicode[c] = c, hasUnicode 0: the text has no trustworthy Unicode.
TableTextDecoder* makeIdentityTextDecoder(AppContext* context);

// Unicode of the named encodings (0 = no character); null for other names.
const uint16_t* namedEncodingUnicode(const char* name);

// The glyph list's value of a glyph name, 0 when the name is not listed.
uint32_t glyphNameUnicode(const char* name);

struct GlyphNameUnicode {
  const char* name;
  uint32_t value;
};
// Sorted by the byte order of the names (written by the font data
// generator from the published glyph list).
extern const GlyphNameUnicode kGlyphNameUnicodeList[];
extern const uint32_t kGlyphNameUnicodeCount;

}  // namespace text
}  // namespace lumora
