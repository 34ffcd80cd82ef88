// Type 3 fonts: glyphs are the content streams of CharProcs, named through
// the font's Encoding; widths are scaled by FontMatrix. This object carries
// the dictionary's data and, once set up, the glyph program of mask glyphs
// (type3_program.h).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fonts/simple_font.h"

namespace lumora {
namespace fonts {

class Type3Font final : public Font {
 public:
  // Runtime error 2 for a missing CharProcs, FontMatrix, Encoding or
  // Widths, or a CharProcs key that is not a name.
  Type3Font(AppContext* context, const pdf::ObjectHandle& dict);
  ~Type3Font() override;
  int isType3() const override { return 1; }
  int glyphProgramFlags() const override { return glyphFlags; }
  void getExtentPoints(FixedPoint* top, FixedPoint* bottom, const Matrix& matrix) const override;
  void getFontBBox(FixedRect* out) const override { *out = glyphBBox; }
  const FixedRect* textSpaceBBox() const override { return &textBBox; }
  FontProgramRef* programRef() override { return &glyphProgram; }
  uint32_t memoryUsed() const override;

  // Decides how the glyphs are drawn and computes the font's boxes: masks
  // (glyphFlags 0, with a Type3GlyphProgram) when every procedure starts
  // with d1 and, for a font without Resources, a probe runs them all
  // without resources; otherwise the glyphs run as content (glyphFlags 1).
  // Runtime error 2 for a bad CharProcs entry; errors of the data pass on.
  void finishSetup();

  // The CharProcs name of glyph index g (1..glyphCount), or null.
  const char* glyphName(int32_t g) const;

  pdf::ObjectHandle charProcs;
  int32_t glyphCount = 0;
  Matrix fontMatrix{};
  FontProgramRef glyphProgram;
  uint8_t glyphFlags = 0;
  FixedRect glyphBBox{0, 0, 0, 0};
  FixedRect textBBox{0, 0, 0, 0};

 private:
  std::vector<const char*> names_;  // glyphCount + 1 entries
};

}  // namespace fonts
}  // namespace lumora
