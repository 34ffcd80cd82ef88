// Placing the glyphs of a text show into a run: each string is decoded
// through the font's encoding into glyph records with their pen positions
// (user space, text matrix and rise applied) and the text matrix advances
// by the string's displacement; TJ numbers move the pen between strings and
// are summed into the run's adjustments. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/content/object_operations.h"
#include "engine/text/text_run.h"

namespace lumora {
namespace fonts {
class FontEncoding;
}
namespace content {
struct TextArrayElement;
}
namespace text {

struct TextLayout {
  // Appends one string's glyphs to run (a string start first) and advances
  // *textMatrix by their total displacement. Errors of the encoding pass on.
  static void layoutString(TextRun* run, const fonts::FontEncoding& encoding, const content::GraphicsState& state,
                           Matrix* textMatrix, const uint8_t* bytes, int32_t length);
  // Lays a TJ array out: strings as layoutString, numbers (thousandths of
  // the font size) moving the pen back along the writing direction and
  // summed into the adjustment of the string that follows them. show (when
  // given) receives the text position after each string. Runtime error 2
  // for an element that is neither a string nor a number.
  static void layoutArray(TextRun* run, const fonts::FontEncoding& encoding, const content::GraphicsState& state,
                          Matrix* textMatrix, content::TextArrayElement* const* elements, int32_t count,
                          content::ShowRecord* show);
};

}  // namespace text
}  // namespace lumora
