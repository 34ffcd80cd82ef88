#include "engine/text/pdf_run_font.h"

#include "engine/store/pdf/value.h"

namespace lumora {
namespace text {

void PdfRunFont::fontKey(uint32_t* objectNumber, uint32_t* generation) const {
  const pdf::ObjectBody* body = font_->dictionary().body;
  *objectNumber = body != nullptr ? static_cast<uint32_t>(body->number) : 0;
  *generation = body != nullptr ? static_cast<uint32_t>(body->generation) : 0;
}

FixedRect PdfRunFont::textSpaceBBox() const {
  const FixedRect* box = font_->textSpaceBBox();
  return box != nullptr ? *box : FixedRect{0, 0, 0, 0};
}

}  // namespace text
}  // namespace lumora
