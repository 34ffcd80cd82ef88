// Simple fonts (Subtypes Type1, MMType1, TrueType): the program that draws
// them (embedded, a built-in substitute of the standard 14, or a Latin
// substitute synthesized from the FontDescriptor) and the one-byte encoding
// of glyph indices and widths. The encoding builder and width reader serve
// Type 3 fonts as well.
#pragma once

#include <cstdint>

#include "engine/fonts/pdf_font.h"

namespace lumora {
namespace fonts {

class SimpleEncoding final : public FontEncoding {
 public:
  Fixed decodeNext(const uint8_t** cursor, const uint8_t* end, DecodedGlyph* out) const override;
  int isVertical() const override { return 0; }
  uint32_t memorySize() const override { return sizeof(*this); }

  // Fills glyph from the font dictionary's Encoding (and Differences)
  // resolved against names (count entries): a name's position, else the
  // position of ".notdef", else 0. program gives the built-in encoding
  // where the dictionary names none; with noFallback and neither, an absent
  // Encoding is runtime error 2 and a dictionary starts from no names.
  void buildFromNames(AppContext* context, const char* const* names, int32_t count,
                      const pdf::ObjectHandle& fontDict, FontProgram* program, int noFallback);
  // Fills width from Widths, FirstChar and LastChar (required; error 2);
  // other codes get missing. scale 65 selects the 1000-unit conversion,
  // else each width is multiplied by scale (16.16).
  void loadWidths(const pdf::ObjectHandle& fontDict, Fixed missing, Fixed scale);

  int32_t glyph[256] = {};
  Fixed width[256] = {};
};

class SimpleFont final : public DescriptorFont {
 public:
  SimpleFont(AppContext* context, const pdf::ObjectHandle& dict);
  void getAscentDescent(Fixed* ascent, Fixed* descent) const override;
  void getFontBBox(FixedRect* out) const override;

  // Fills the installed encoding's glyph table for the program.
  void loadEncoding();

  int standardIndex = 14;  // standardFontIndex of BaseFont
  bool hasDescriptor = false;

 private:
  SimpleEncoding* simpleEncoding() const { return static_cast<SimpleEncoding*>(encoding); }
  void synthesizeSubstitute(const pdf::ObjectHandle& descriptor);
};

// What a Latin substitute is synthesized from.
struct SubstituteParameters {
  int32_t flags;
  int16_t stemV;
  int16_t capHeight;
  int16_t xHeight;
  int16_t italicAngle;
};
// Rows of the standard Latin fonts 0-11.
extern const SubstituteParameters kStandardSubstituteParameters[12];

// The Latin substitute program for params and a 230-entry width table
// (1000 units, by StandardLatinGlyphNames) into program.
void createSubstituteProgram(FontProgramRef* program, AppContext* context,
                             const SubstituteParameters& params, const uint16_t* widths);

// Standard widths in 1000 units for a standard index: the Latin tables
// (230 entries) for 0-11 and above 13, the symbol (12) and pi (13)
// programs' glyph orders. *count receives the entry count.
const uint16_t* standardWidthTable(int index, int32_t* count);

// The 230 names of the Latin width tables: the CFF standard strings 0-228,
// then "Euro".
extern const char* const kStandardLatinGlyphNames[230];

// strcmp order of two names, null before every name (and equal to null).
int compareGlyphNameKey(const char* key, const char* node);

}  // namespace fonts
}  // namespace lumora
