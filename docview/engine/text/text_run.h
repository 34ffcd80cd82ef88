// Text runs: the laid-out form of one text-show operation, one record per
// glyph with its pen positions, the first glyph of each string, and the
// matrices and font extents that place the glyphs on the page and on the
// device. Every handler that shows text builds one on its own arena; the
// run lives for the show and what outlives it is copied out. Engine mutex
// held; nothing here keeps global state.
#pragma once

#include <cstdint>

#include "engine/runtime/containers.h"
#include "engine/runtime/geometry.h"

namespace lumora {
class SharedObject;
namespace content {
class GraphicsState;
}
namespace text {

// What a run asks of the font it is shown with. The PDF font classes answer
// it; the run only borrows the font for the show.
class RunFont {
 public:
  virtual ~RunFont() = default;
  // 0 when the font has no way to draw glyphs (it draws nothing).
  virtual bool usable() const = 0;
  // The font's encoding writes vertically.
  virtual bool isVertical() const = 0;
  // Object number and generation of the font dictionary.
  virtual void fontKey(uint32_t* objectNumber, uint32_t* generation) const = 0;
  // The font's upper and lower vertical extents under matrix (its
  // translation ignored).
  virtual void getExtentPoints(FixedPoint* top, FixedPoint* bottom, const Matrix& matrix) const = 0;
  // The text-space box used for every glyph.
  virtual FixedRect textSpaceBBox() const = 0;
  // Non-zero only for fonts whose glyphs are content of their own.
  virtual uint32_t glyphProgramFlags() const = 0;
  // The counted object that keeps the font alive (null: none to count).
  virtual SharedObject* holder() const { return nullptr; }
};

// One glyph; coordinates 16.16 in user space with the text matrix applied.
struct GlyphRecord {
  uint32_t code;        // the glyph the font's encoding gave for the character code
  FixedPoint origin;    // where the glyph is drawn
  FixedPoint glyphEnd;  // pen after the glyph's own advance, without spacing
  FixedPoint penBefore;
  FixedPoint penAfter;  // spacing included
  uint8_t segmentStart;
};

// The empty run box: (0x7fffffff, 0x7fffffff, 0x80000001, 0x80000001).
inline FixedRect emptyRunBox() { return FixedRect{kFixedMax, kFixedMax, kFixedMin, kFixedMin}; }

class TextRun {
 public:
  // A run of one show in state with runMatrix (the device matrix, or the
  // nested-content product) and the text matrix. Lists come from arena.
  // Runtime error 2 without a font. With a usable font it also takes the
  // writing direction, the font matrix and its scale, and the two vertical
  // extents in user space and under the run matrix.
  TextRun(AppContext* context, MemoryContext* arena, const content::GraphicsState& state,
          const RunFont* font, const Matrix& runMatrix, const Matrix& textMatrix);

  // Glyphs from stringStarts[s] to the next string's first (or the end).
  uint32_t stringGlyphCount(uint32_t s);
  // Drops every glyph, string start and adjustment (the first segments stay).
  void release();

  ArenaSegList<GlyphRecord> glyphs;
  ArenaSegList<uint32_t> stringStarts;
  ArenaSegList<Fixed> adjustments;  // sums of TJ numbers / 1000 before each string
  Matrix deviceMatrix;
  Matrix baseMatrix;
  Matrix runMatrix;
  Matrix contentMatrix;
  Matrix fontMatrix;  // [size x scaling, 0, 0, size, 0, rise] x text matrix, no translation
  uint8_t vertical = 0;
  Fixed fontScale = 0;
  uint32_t fontObject = 0;
  uint32_t fontGeneration = 0;
  uint8_t hasNonSpaceGlyph = 0;
  uint8_t spareFlag = 0;
  FixedPoint topVector{0, 0};
  FixedPoint bottomVector{0, 0};
  FixedPoint deviceTopVector{0, 0};
  FixedPoint deviceBottomVector{0, 0};
  FixedRect bounds = emptyRunBox();
  uint8_t spareFlag2 = 0;
  const RunFont* font;

  // [size x scaling, 0, 0, size, 0, rise] x textMatrix of state.
  static Matrix textSpaceMatrix(const content::GraphicsState& state, const Matrix& textMatrix);
  // Box the run's glyphs can cover in the space of the glyph records: the
  // font's text-space box under the linear part of textSpaceMatrix, moved to
  // each glyph's origin, united. Runtime error 2 without a font.
  static FixedRect deviceBounds(const content::GraphicsState& state, const RunFont* font,
                                const Matrix& textMatrix, TextRun* run);
};

struct GlyphList {
  // Record n; runtime error 2 at or past the count.
  static GlyphRecord& at(ArenaSegList<GlyphRecord>& list, uint32_t n) { return list.at(n); }
  // A point inside glyph n: the pen before when b is 0; otherwise the end
  // point (pen after with spacing, else the glyph end) when b equals c or c
  // is 0, else the pen before moved the fraction b / c towards it.
  static FixedPoint pointAtFraction(TextRun* run, uint32_t n, int32_t b, int32_t c, int withSpacing);
  // pointAtFraction (stringStarts[s] + g, b, c, with spacing) through runMatrix.
  static FixedPoint devicePointAt(TextRun* run, uint32_t s, uint32_t g, int32_t b, int32_t c);
};

struct GlyphPositionList {
  // Entry n; runtime error 2 past the end.
  static uint32_t at(ArenaSegList<uint32_t>& list, uint32_t n) { return list.at(n); }
  static uint32_t atForShow(ArenaSegList<uint32_t>& list, uint32_t n) { return list.at(n); }
};

struct TextLine {
  // The union of all glyph boxes (stored in run->bounds); empty without glyphs.
  static FixedRect computeBounds(TextRun* run);
  // computeBounds through the run's content matrix (empty stays empty).
  static FixedRect boundsInPageSpace(TextRun* run);
};

// A string position of a run: string (element) and glyph within it.
struct RunPosition {
  uint32_t element;
  uint32_t glyph;
};

// What the bounds handler keeps of a run to recognise text drawn twice.
struct TextRunGeometry {
  uint32_t count = 0;  // glyphs from the position to the end
  uint32_t codes[16] = {};
  Fixed dx = 0, dy = 0;  // unit direction
  FixedPoint start{0, 0};  // device space
  Fixed tolerance = 0;

  static TextRunGeometry build(TextRun* run, const RunPosition& position);
};

struct GlyphStyle {
  // Same non-zero count, codes, direction (cross product below 0x290) and
  // start within a's tolerance.
  static bool sameStyleAndDirection(const TextRunGeometry& a, const TextRunGeometry& b);
};

}  // namespace text
}  // namespace lumora
