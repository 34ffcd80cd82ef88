/*
 * Turns the strings and numbers of a text show into glyph records and moves the text matrix along
 * with them. layoutArray walks the elements, hands each string to layoutString and applies each
 * number to the text matrix itself, so the next string starts from the shifted position. Within a
 * string a pen runs in user space, and its total movement is written back to the matrix at the
 * end. All arithmetic is 16.16 and saturates.
 */
#include "engine/text/text_layout.h"

#include <algorithm>

#include "engine/content/graphics_state.h"
#include "engine/fonts/pdf_font.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/value.h"

namespace lumora {
namespace text {

namespace {

Fixed saturate(int64_t v) { return static_cast<Fixed>(std::max<int64_t>(kFixedMin, std::min<int64_t>(kFixedMax, v))); }

// The product has 32 fraction bits and the shift drops 16: 1.5 x 2 is 98304 x 131072 >> 16 =
// 196608, or 3.0.
Fixed mul(Fixed a, Fixed b) { return saturate((static_cast<int64_t>(a) * b) >> 16); }

// p + k x v.
FixedPoint along(const FixedPoint& p, Fixed k, Fixed vx, Fixed vy) {
  return FixedPoint{saturate(int64_t{p.x} + mul(k, vx)), saturate(int64_t{p.y} + mul(k, vy))};
}

FixedPoint plus(const FixedPoint& p, const FixedPoint& v) {
  return FixedPoint{saturate(int64_t{p.x} + v.x), saturate(int64_t{p.y} + v.y)};
}

FixedPoint minus(const FixedPoint& p, const FixedPoint& v) {
  return FixedPoint{saturate(int64_t{p.x} - v.x), saturate(int64_t{p.y} - v.y)};
}

}  // namespace

void TextLayout::layoutString(TextRun* run, const fonts::FontEncoding& encoding, const content::GraphicsState& state,
                              Matrix* textMatrix, const uint8_t* bytes, int32_t length) {
  const Matrix g = TextRun::textSpaceMatrix(state, *textMatrix);
  const bool vertical = encoding.isVertical() != 0;
  // Character and word spacing along the writing direction.
  const Fixed dx = vertical ? textMatrix->c : textMatrix->a;
  const Fixed dy = vertical ? textMatrix->d : textMatrix->b;
  // Spacing goes through the text matrix and not through g, so the font size does not scale it.
  const Fixed tc = mul(state.charSpacing, state.horizontalScaling);
  const Fixed tw = mul(state.wordSpacing, state.horizontalScaling);
  const FixedPoint charSpace{mul(tc, dx), mul(tc, dy)};
  const FixedPoint wordSpace{mul(tw, dx), mul(tw, dy)};
  // Pushed before decoding, so an empty string still gets a start, equal to that of the string
  // after it.
  run->stringStarts.push(run->glyphs.size());
  FixedPoint pen{g.e, g.f};
  const uint8_t* cursor = bytes;
  const uint8_t* end = bytes + length;
  while (cursor < end) {
    fonts::DecodedGlyph d{};
    const uint8_t* before = cursor;
    const Fixed w0 = encoding.decodeNext(&cursor, end, &d);
    // A decoder that consumes nothing would loop forever; the glyphs laid out so far still advance
    // the text matrix.
    if (cursor == before) break;
    GlyphRecord r{};
    r.code = static_cast<uint32_t>(d.glyph);
    FixedPoint next;
    if (vertical) {
      r.origin = minus(pen, FixedPoint{saturate(int64_t{mul(d.vx, g.a)} + mul(d.vy, g.c)),
                                       saturate(int64_t{mul(d.vx, g.b)} + mul(d.vy, g.d))});
      next = along(plus(pen, charSpace), d.w1y, g.c, g.d);
    } else {
      r.origin = pen;
      next = along(plus(pen, charSpace), w0, g.a, g.b);
    }
    FixedPoint spacing = charSpace;
    if (d.isSpace) {
      next = plus(next, wordSpace);
      spacing = plus(charSpace, wordSpace);
    } else {
      run->hasNonSpaceGlyph = 1;
    }
    // For a horizontal space with pen 100, advance 6, character spacing 1 and word spacing 2, next
    // is 109 and spacing 3, so glyphEnd is 106.
    r.glyphEnd = minus(next, spacing);
    r.penBefore = pen;
    r.penAfter = next;
    r.segmentStart = 0;
    run->glyphs.push(r);
    pen = next;
  }
  // The pen started at g, which includes the rise; adding only the difference keeps the rise out
  // of the text matrix.
  textMatrix->e = saturate(int64_t{textMatrix->e} + (int64_t{pen.x} - g.e));
  textMatrix->f = saturate(int64_t{textMatrix->f} + (int64_t{pen.y} - g.f));
}

void TextLayout::layoutArray(TextRun* run, const fonts::FontEncoding& encoding, const content::GraphicsState& state,
                             Matrix* textMatrix, content::TextArrayElement* const* elements, int32_t count,
                             content::ShowRecord* show) {
  const Matrix g = TextRun::textSpaceMatrix(state, *textMatrix);
  const bool vertical = encoding.isVertical() != 0;
  // One slot precedes each string and one follows the last, so slot number strings belongs to the
  // string still to come. The count starts at 0 on each call, so run must arrive without
  // adjustments.
  run->adjustments.push(0);
  uint32_t strings = 0;
  for (int32_t i = 0; i < count; ++i) {
    const content::TextArrayElement* e = elements[i];
    if (e->type == pdf::kString) {
      layoutString(run, encoding, state, textMatrix, e->string->bytes, e->string->length);
      run->adjustments.push(0);
      ++strings;
      if (show != nullptr) {
        show->textPosition[0] = textMatrix->e;
        show->textPosition[1] = textMatrix->f;
      }
      continue;
    }
    if (e->type != pdf::kInteger && e->type != pdf::kReal) throwRuntimeError(kErrBadData);
    // Thousandths of the text-space unit, against the writing direction.
    const Fixed k = static_cast<Fixed>((static_cast<int64_t>(e->number >> 8) * 16777) >> 16);
    textMatrix->e = saturate(int64_t{textMatrix->e} - mul(k, vertical ? g.c : g.a));
    textMatrix->f = saturate(int64_t{textMatrix->f} - mul(k, vertical ? g.d : g.b));
    if (strings >= run->adjustments.size()) throwRuntimeError(kErrBadData);
    Fixed& sum = run->adjustments.at(strings);
    sum = saturate(int64_t{sum} + k);
  }
}

}  // namespace text
}  // namespace lumora
