// Substitution programs for non-embedded Latin fonts: a CFF program over one
// of two built-in four-master fonts (sans, serif) whose masters are blended
// per glyph so that vertical stems get the requested stem width and the
// advance the requested width; scaled, slanted and centred as needed, with
// capital forms for all-caps and small-caps fonts.
#pragma once

#include <cstdint>

#include "engine/fonts/cff_font.h"

namespace lumora {
namespace fonts {

constexpr int kSubstituteGlyphs = 230;  // the standard strings 0-228, then Euro

// Layout of a built-in font's metric table (1/1000 em units).
struct SubstituteMetrics {
  uint8_t reserved0[16];
  uint16_t masterStems[4];      // at 16
  uint8_t reserved1[8];
  uint16_t capHeight;           // at 32
  uint16_t xHeight;             // at 34
  uint8_t reserved2[4];
  uint16_t defaultStem;         // at 40
  uint8_t reserved3[6];
  const int16_t* limits;        // at 48: 8 values per glyph, or null
  int16_t advances[kSubstituteGlyphs][4];  // per glyph, one per master
};

// Written by the font data generator.
extern const uint8_t kSubstituteSansData[];
extern const uint32_t kSubstituteSansSize;
extern const SubstituteMetrics kSubstituteSansMetrics;
extern const uint8_t kSubstituteSerifData[];
extern const uint32_t kSubstituteSerifSize;
extern const SubstituteMetrics kSubstituteSerifMetrics;

struct SubstituteDescriptor {
  enum : uint32_t { kSerif = 2, kAllCaps = 0x10000, kSmallCaps = 0x20000 };
  uint32_t flags;
  uint16_t stemV;      // 0: not given
  uint16_t capHeight;  // overwritten with the program's cap height
  uint16_t xHeight;    // 0: not given
  int16_t italicAngle;
  uint16_t widths[kSubstituteGlyphs];
};

// Weights of the four masters for a stem and an advance: 0 both met, 1 the
// interpolated advance is at least width, 2 it is below width. Inputs in
// 1/1000 em; limits (8 values, 1/64 of the design range) may be null. With
// limits the design point may leave the unit square, within the octagon the
// limits describe (see limitOctagon in the source).
int solveMasterWeights(Fixed weights[4], double stemV, const double stems[4], double width,
                       const double advances[4], const int16_t* limits);

// The points of the segment p0-p1 of design space where the interpolated
// stem equals stemV (at most two, the second root first).
int intersectDesignEdge(double out[][2], const double p0[2], const double p1[2], double stemV,
                        const double stems[4]);

class SubstituteFontProgram final : public CFFFont {
 public:
  // desc's cap-height slot receives the program's cap height.
  SubstituteFontProgram(AppContext* context, SubstituteDescriptor* desc);

  void buildGlyphOutline(GlyphPath* path, Matrix* orientation, uint32_t glyph,
                         const Matrix& matrix) override;
  int32_t glyphCount() const override { return kSubstituteGlyphs; }
  const char* const* glyphNames(MemoryContext* arena) override;
  const char* const* builtInEncoding(MemoryContext* arena) override;
  uint32_t memoryCost() const override;

  // The glyph drawn for g (its capital for all- and small-caps fonts).
  int32_t drawnGlyph(int32_t g) const;
  // The capital partner of a standard-string glyph (itself when none).
  static int32_t capitalPartner(int32_t g);
  // Advance of g as drawn, in 1/1000 em (16.16), and the solver's result.
  Fixed drawnAdvance(int32_t g, int* result) const;

  SubstituteDescriptor desc;
  const SubstituteMetrics* metrics;
  Fixed slant = 0;
  Fixed scales[2] = {kFixedOne, kFixedOne};  // 0: glyphs with a capital partner, 1: others

 private:
  // Glyph matrix, weights and offset of g; false when it draws nothing.
  bool prepare(int32_t g, Matrix* glyphMatrix, Fixed weightsOut[4], Fixed* offset, int* result) const;
  Fixed glyphWeights_[4] = {0, 0, 0, 0};
};

}  // namespace fonts
}  // namespace lumora
