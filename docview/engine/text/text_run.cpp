/*
 * Holds the geometry of one text show and answers questions about it. The constructor fixes the
 * matrices and the font's vertical extents; the glyph lists start empty and have to be filled
 * before the bounds, point and geometry methods give useful results. Those methods read pen
 * positions in user space and map them through the run, content or device matrix as needed.
 * TextRunGeometry condenses a run into a small value, and GlyphStyle compares two of these.
 */
#include "engine/text/text_run.h"

#include <algorithm>
#include <cstdlib>

#include "engine/content/graphics_state.h"

namespace lumora {
namespace text {

namespace {

constexpr uint32_t kSegment = 10;

Fixed clampToFixed(int64_t v) {
  return static_cast<Fixed>(std::max<int64_t>(kFixedMin, std::min<int64_t>(kFixedMax, v)));
}

// Extents are vectors, not positions, so the translation must not be added to them.
Matrix linearPart(const Matrix& m) { return Matrix{m.a, m.b, m.c, m.d, 0, 0}; }

void applyLinear(FixedPoint* out, const Matrix& m, const FixedPoint& v) {
  Matrix::transformPoint(out, linearPart(m), v);
}

// Works from the inverted empty box without a special case: the first point replaces all four
// sides.
void includePoint(FixedRect* box, const FixedPoint& p) {
  box->x0 = std::min(box->x0, p.x);
  box->y0 = std::min(box->y0, p.y);
  box->x1 = std::max(box->x1, p.x);
  box->y1 = std::max(box->y1, p.y);
}

FixedPoint offset(const FixedPoint& p, const FixedPoint& v) {
  return FixedPoint{clampToFixed(int64_t{p.x} + v.x), clampToFixed(int64_t{p.y} + v.y)};
}

}  // namespace

// The rise sits in the size matrix, so the text matrix turns and scales it too. Size 12, scaling
// 0.5 and rise 3 give [6, 0, 0, 12, 0, 3] before the text matrix.
Matrix TextRun::textSpaceMatrix(const content::GraphicsState& state, const Matrix& textMatrix) {
  const Matrix size{fixedMul(state.fontSize, state.horizontalScaling), 0, 0, state.fontSize, 0, state.rise};
  Matrix m;
  Matrix::concat(&m, size, textMatrix);
  return m;
}

TextRun::TextRun(AppContext* context, MemoryContext* arena, const content::GraphicsState& state,
                 const RunFont* runFont, const Matrix& matrix, const Matrix& textMatrix)
    : glyphs(context, arena, kSegment),
      stringStarts(context, arena, kSegment),
      adjustments(context, arena, kSegment),
      deviceMatrix(state.device),
      baseMatrix(state.base),
      runMatrix(matrix),
      contentMatrix(state.ctm),
      fontMatrix(Matrix::identity()),
      font(runFont) {
  if (font == nullptr) throwRuntimeError(kErrBadData);
  font->fontKey(&fontObject, &fontGeneration);
  // The key is read first, so a run with an unusable font still names its font; its extents and
  // scale stay 0 and its font matrix stays the identity.
  if (!font->usable()) return;
  vertical = font->isVertical() ? 1 : 0;
  fontMatrix = linearPart(textSpaceMatrix(state, textMatrix));
  fontScale = Matrix::scaleEstimate(fontMatrix);
  font->getExtentPoints(&topVector, &bottomVector, fontMatrix);
  applyLinear(&deviceTopVector, runMatrix, topVector);
  applyLinear(&deviceBottomVector, runMatrix, bottomVector);
}

// With starts 0, 3, 3 and 5 glyphs, the strings have 3, 0 and 2 glyphs.
uint32_t TextRun::stringGlyphCount(uint32_t s) {
  const uint32_t first = stringStarts.at(s);
  if (s + 1 < stringStarts.size()) return stringStarts.at(s + 1) - first;
  return glyphs.size() - first;
}

// Only the lists are emptied; bounds and hasNonSpaceGlyph keep their last values.
void TextRun::release() {
  glyphs.clear();
  stringStarts.clear();
  adjustments.clear();
}

FixedRect TextRun::deviceBounds(const content::GraphicsState& state, const RunFont* font,
                                const Matrix& textMatrix, TextRun* run) {
  if (font == nullptr) throwRuntimeError(kErrBadData);
  FixedRect result = emptyRunBox();
  if (run->glyphs.empty()) return result;
  const Matrix m = linearPart(textSpaceMatrix(state, textMatrix));
  FixedRect glyphBox;
  // The font's box is the same for each glyph, so it is transformed once and then only shifted to
  // each origin.
  FixedRect::transformedBounds(&glyphBox, font->textSpaceBBox(), m);
  for (auto it = run->glyphs.begin(); it != run->glyphs.end(); ++it) {
    const FixedPoint& o = (*it).origin;
    FixedRect moved{clampToFixed(int64_t{glyphBox.x0} + o.x), clampToFixed(int64_t{glyphBox.y0} + o.y),
                    clampToFixed(int64_t{glyphBox.x1} + o.x), clampToFixed(int64_t{glyphBox.y1} + o.y)};
    if (moved.isEmpty()) continue;
    FixedRect u;
    FixedRect::unite(&u, result, moved);
    result = u;
  }
  return result;
}

FixedPoint GlyphList::pointAtFraction(TextRun* run, uint32_t n, int32_t b, int32_t c, int withSpacing) {
  const GlyphRecord& g = run->glyphs.at(n);
  if (b == 0) return g.penBefore;
  const FixedPoint& end = withSpacing ? g.penAfter : g.glyphEnd;
  // c = 0 has no fraction to take: the end point, as for b = c.
  if (b == c || c == 0) return end;
  // The ratio is 16.16: b = 1, c = 4 gives 16384, so from 100 to 108 the point is 102. The tests
  // above keep c = 0 away from this division, and b beyond c is not clamped but runs past the end.
  const int64_t ratio = int64_t{b} * 65536 / c;
  auto along = [ratio](Fixed from, Fixed to) {
    const int64_t delta = int64_t{to} - from;
    return clampToFixed(int64_t{from} + ((ratio * delta) >> 16));
  };
  return FixedPoint{along(g.penBefore.x, end.x), along(g.penBefore.y, end.y)};
}

FixedPoint GlyphList::devicePointAt(TextRun* run, uint32_t s, uint32_t g, int32_t b, int32_t c) {
  // g is checked against the whole list only, so a g past the end of string s reaches into the
  // next string.
  const FixedPoint p = pointAtFraction(run, run->stringStarts.at(s) + g, b, c, 1);
  FixedPoint out;
  Matrix::transformPoint(&out, run->runMatrix, p);
  return out;
}

FixedRect TextLine::computeBounds(TextRun* run) {
  FixedRect box = emptyRunBox();
  for (auto it = run->glyphs.begin(); it != run->glyphs.end(); ++it) {
    const GlyphRecord& g = *it;
    includePoint(&box, offset(g.penBefore, run->bottomVector));
    includePoint(&box, offset(g.penAfter, run->bottomVector));
    includePoint(&box, offset(g.penAfter, run->topVector));
    includePoint(&box, offset(g.penBefore, run->topVector));
  }
  run->bounds = box;
  return box;
}

FixedRect TextLine::boundsInPageSpace(TextRun* run) {
  const FixedRect box = computeBounds(run);
  // The empty box is made of extreme marker values, so it is returned untouched and not sent
  // through the matrix.
  if (run->glyphs.empty()) return box;
  FixedRect out;
  FixedRect::transformedBounds(&out, box, run->contentMatrix);
  return out;
}

TextRunGeometry TextRunGeometry::build(TextRun* run, const RunPosition& position) {
  TextRunGeometry g;
  const uint32_t start = run->stringStarts.at(position.element) + position.glyph;
  const uint32_t total = run->glyphs.size();
  // A position at or past the end gives count 0, and the result keeps its defaults; the
  // subtraction would otherwise wrap.
  g.count = start < total ? total - start : 0;
  auto it = run->glyphs.begin();
  if (g.count == 0) return g;
  it.advance(static_cast<ptrdiff_t>(start));
  for (uint32_t i = 0; i < g.count && i < 16; ++i, ++it) g.codes[i] = (*it).code;
  FixedPoint first = GlyphList::pointAtFraction(run, start, 0, 1, 1);
  // The direction runs to the end of the whole run, not just of the string at position.
  FixedPoint last = run->glyphs.at(total - 1).penAfter;
  Matrix::transformPoint(&g.start, run->deviceMatrix, first);
  FixedPoint end;
  Matrix::transformPoint(&end, run->deviceMatrix, last);
  const Fixed ex = clampToFixed(int64_t{end.x} - g.start.x);
  const Fixed ey = clampToFixed(int64_t{end.y} - g.start.y);
  const Fixed length = FixedHypot(ex, ey);
  g.dx = FixedDiv(ex, length);
  g.dy = FixedDiv(ey, length);
  // Start and end coincide, so there is no direction; zero replaces whatever the divisions gave.
  if (length == 0) g.dx = g.dy = 0;
  FixedPoint top;
  applyLinear(&top, run->deviceMatrix, run->topVector);
  // A quarter of the upper extent's device length: an extent of 12 allows 3.
  g.tolerance = FixedHypot(top.x, top.y) / 4;
  return g;
}

bool GlyphStyle::sameStyleAndDirection(const TextRunGeometry& a, const TextRunGeometry& b) {
  if (a.count == 0 || a.count != b.count) return false;
  // Glyphs after the sixteenth count only through the equal totals.
  const uint32_t n = std::min<uint32_t>(a.count, 16);
  for (uint32_t i = 0; i < n; ++i)
    if (a.codes[i] != b.codes[i]) return false;
  const int64_t cross = (int64_t{a.dx} * b.dy - int64_t{a.dy} * b.dx) >> 16;
  // For unit directions the cross product is the sine of the angle between them; 0x290 is 656,
  // about 0.01 in 16.16.
  if (std::llabs(cross) >= 0x290) return false;
  return std::llabs(int64_t{a.start.x} - b.start.x) <= a.tolerance &&
         std::llabs(int64_t{a.start.y} - b.start.y) <= a.tolerance;
}

}  // namespace text
}  // namespace lumora
