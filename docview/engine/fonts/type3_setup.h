// What a Type 3 font decides once, when it is built: whether every glyph
// procedure starts with d1 (its glyphs can be cached as masks) or some
// glyph must run as content of the page, and the font's glyph-space and
// text-space boxes; and the device box and size tests of a glyph renderer
// for one glyph matrix. Pure functions over the procedures' bytes; engine
// mutex held.
#pragma once

#include <cstdint>

#include "engine/runtime/geometry.h"

namespace lumora {
namespace dataio {
class DataStream;
}
namespace pdf {
class ObjectHandle;
}
namespace fonts {

// The start of one glyph procedure: six numbers followed by d1 give its
// box (numbers 3 to 6, ordered); anything else is not a mask glyph.
struct GlyphProcedureStart {
  bool d1 = false;
  FixedRect box{0, 0, 0, 0};

  // Reads numbers from stream, skipping white space and comments. Errors
  // of the stream propagate.
  static GlyphProcedureStart read(dataio::DataStream* stream);
};

// The boxes and the drawing way of a Type 3 font, gathered procedure by
// procedure in storage order.
struct Type3Boxes {
  uint32_t glyphFlags = 0;  // 1: glyphs run as nested content
  bool haveBox = false;
  FixedRect glyphSpace{0, 0, 0, 0};

  // Adds one procedure; false when scanning stops (a procedure without d1
  // sets glyphFlags and a box of one text-space unit).
  bool add(const GlyphProcedureStart& start, const Matrix& fontMatrix);
  // The glyph-space box through fontMatrix.
  FixedRect textSpace(const Matrix& fontMatrix) const;

  // Reads the start of every procedure of a CharProcs dictionary in
  // storage order (stopping at the first without d1). Runtime error 2 for
  // a key that is not a name or a value that is not a stream; errors of the
  // data propagate.
  static Type3Boxes scan(const pdf::ObjectHandle& charProcs, const Matrix& fontMatrix);
};

// The CharProcs stream of glyph index (1 .. entries); runtime error 2 for a
// key that is not a name or a value that is not a stream, or an index
// outside the dictionary.
pdf::ObjectHandle type3GlyphProcedure(const pdf::ObjectHandle& charProcs, int32_t index);

// The device box of a renderer's glyphs: box through glyphMatrix, low
// edges rounded down and high edges up to whole pixels (values above
// 0x7FFF0000 count as 0x7FFF).
IntRect type3DeviceBox(const FixedRect& box, const Matrix& glyphMatrix);

// The largest area (pixels) of a Type 3 glyph mask; glyphs whose device
// box is larger run as nested content instead. A setting (tests, embedders).
constexpr uint64_t kDefaultType3MaskAreaCap = 2048 * 2048;
extern uint64_t type3MaskAreaCap;

// Whether a mask of deviceBox stays within type3MaskAreaCap.
bool type3MaskFits(const IntRect& deviceBox);

}  // namespace fonts
}  // namespace lumora
