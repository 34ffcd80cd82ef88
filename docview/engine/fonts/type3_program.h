// Type 3 fonts whose glyphs are masks: the glyph program that stands for
// the font's procedures in the glyph cache, and its renderer, which runs a
// glyph's procedure once per glyph matrix into 8-bit coverage. The font's
// set-up (Type3Font::finishSetup) decides whether the font gets one.
// Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/fonts/font_program.h"
#include "engine/fonts/glyph_cache.h"

namespace lumora {
namespace fonts {

class Type3Font;

class Type3GlyphProgram final : public FontProgram {
 public:
  // Borrows font, which holds the program.
  Type3GlyphProgram(AppContext* context, Type3Font* font);

  int hasOutlines() const override { return 0; }
  int32_t glyphCount() const override;
  int canMapCharCodes() const override { return 1; }
  uint32_t memoryCost() const override { return 104; }
  // A Type3GlyphRenderer for glyph matrix (text space to device pixels).
  ArenaMapBase* createGlyphRenderer(const Matrix& matrix) override;

  Type3Font* font() const { return font_; }

 private:
  Type3Font* font_;
};

class Type3GlyphRenderer final : public ArenaMapBase {
 public:
  Type3GlyphRenderer(AppContext* context, Type3GlyphProgram* program, const Matrix& glyphMatrix);

  uint32_t memoryUsed() const override { return arena.total() + 188; }
  // The coverage of the glyph's procedure within the device box (cut by
  // clip, relative to the glyph origin); glyph 0 gives an empty mask.
  // Runtime error 2 for a bad CharProcs entry, 4 when the stack headroom
  // runs out; errors of the procedure propagate.
  raster::GlyphMask* produceGlyph(const GlyphKey& key, FontProgram* program, const IntRect* clip) override;

  // The font box under the glyph matrix, rounded outward to whole pixels.
  const IntRect& deviceBox() const { return deviceBox_; }

 private:
  Type3Font* font_;
  IntRect deviceBox_;
  uint8_t smallBox_ = 0;
};

}  // namespace fonts
}  // namespace lumora
