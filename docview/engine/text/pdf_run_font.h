// A PDF font as the font of a text run: what the run asks of it answered
// from the font object. Borrows the font; the font itself is the holder
// that text-clip records count.
#pragma once

#include "engine/fonts/pdf_font.h"
#include "engine/text/text_run.h"

namespace lumora {
namespace text {

class PdfRunFont final : public RunFont {
 public:
  explicit PdfRunFont(fonts::Font* font) : font_(font) {}

  bool usable() const override { return font_->usable != 0; }
  bool isVertical() const override {
    return font_->encodingObject() != nullptr && font_->encodingObject()->isVertical() != 0;
  }
  void fontKey(uint32_t* objectNumber, uint32_t* generation) const override;
  void getExtentPoints(FixedPoint* top, FixedPoint* bottom, const Matrix& matrix) const override {
    font_->getExtentPoints(top, bottom, matrix);
  }
  // The font's box; all zero when it keeps none.
  FixedRect textSpaceBBox() const override;
  uint32_t glyphProgramFlags() const override { return static_cast<uint32_t>(font_->glyphProgramFlags()); }
  SharedObject* holder() const override { return font_; }

  fonts::Font* font() const { return font_; }

 private:
  fonts::Font* font_;
};

}  // namespace text
}  // namespace lumora
