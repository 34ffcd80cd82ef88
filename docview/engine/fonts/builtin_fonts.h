// The built-in symbol and pi programs: CFF programs over font data that the
// font data generator writes into the build (outlines of a free sans font,
// advances and glyph names of the standard symbol and dingbat metrics).
#pragma once

#include <cstdint>

#include "engine/fonts/cff_font.h"

namespace lumora {
namespace fonts {

// Written by the font data generator.
extern const uint8_t kBuiltInSymbolData[];
extern const uint32_t kBuiltInSymbolSize;
extern const uint8_t kBuiltInPiData[];
extern const uint32_t kBuiltInPiSize;
extern const char* const kBuiltInPiGlyphNames[];
extern const int32_t kBuiltInPiGlyphCount;
extern const char* const kBuiltInPiEncoding[256];

// A CFF program over the pi font, answering glyph names and the built-in
// encoding from its two fixed tables.
class BuiltInPiFontProgram final : public CFFFont {
 public:
  explicit BuiltInPiFontProgram(AppContext* context);
  const char* const* glyphNames(MemoryContext*) override { return kBuiltInPiGlyphNames; }
  const char* const* builtInEncoding(MemoryContext*) override { return kBuiltInPiEncoding; }
};

// The symbol font's CFF program (one count for the caller).
FontProgramRef createBuiltInSymbolProgram(AppContext* context);

}  // namespace fonts
}  // namespace lumora
