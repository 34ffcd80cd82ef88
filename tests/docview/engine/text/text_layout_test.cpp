// Glyph placement of text shows: pen positions, spacing, TJ adjustments,
// vertical writing and rise, with an encoding whose every byte is a glyph
// half an em wide (one em down in vertical writing).
#include "engine/text/text_layout.h"

#include <cstring>

#include "docview/engine/content/content_fixture.h"
#include "engine/content/graphics_state.h"
#include "engine/fonts/pdf_font.h"
#include "engine/store/pdf/value.h"

using namespace lumora;
using namespace lumora::text;
using contenttest::Engine;

namespace {

constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

class ByteEncoding final : public fonts::FontEncoding {
 public:
  bool vertical = false;
  Fixed decodeNext(const uint8_t** cursor, const uint8_t* end, fonts::DecodedGlyph* out) const override {
    if (*cursor >= end) return 0;
    const uint8_t c = *(*cursor)++;
    *out = fonts::DecodedGlyph{c, F(0.5), F(-1), F(0.25), F(0.75), static_cast<uint8_t>(c == ' ')};
    return out->width;
  }
  int isVertical() const override { return vertical ? 1 : 0; }
  uint32_t memorySize() const override { return 0; }
};

class PlainFont final : public RunFont {
 public:
  bool usable() const override { return true; }
  bool isVertical() const override { return false; }
  void fontKey(uint32_t* n, uint32_t* g) const override { *n = *g = 0; }
  void getExtentPoints(FixedPoint* top, FixedPoint* bottom, const Matrix&) const override {
    *top = *bottom = FixedPoint{0, 0};
  }
  FixedRect textSpaceBBox() const override { return FixedRect{0, 0, 0, 0}; }
  uint32_t glyphProgramFlags() const override { return 0; }
};

struct Layout {
  Engine e;
  ArenaMark mark{e.context.currentThread->arena};
  content::GraphicsStateFactory factory{&e.context, Matrix::identity(), IntRect{0, 0, 100, 100}, nullptr, true};
  content::GraphicsState* state = factory.createInitial();
  ByteEncoding encoding;
  PlainFont font;
  Matrix tm = Matrix::identity();

  Layout() { state->fontSize = 10 * kFixedOne; }
  TextRun run() { return TextRun(&e.context, &e.arena, *state, &font, state->device, tm); }
  void show(TextRun* r, const char* s) {
    TextLayout::layoutString(r, encoding, *state, &tm, reinterpret_cast<const uint8_t*>(s),
                             static_cast<int32_t>(std::strlen(s)));
  }
};

TEST(TextLayout, PensSpacingAndTheTextMatrix) {
  Layout l;
  l.state->charSpacing = kFixedOne;
  TextRun r = l.run();
  l.show(&r, "AB");
  ASSERT_EQ(r.glyphs.size(), 2u);
  EXPECT_EQ(r.glyphs.at(0).penBefore.x, 0);
  EXPECT_EQ(r.glyphs.at(1).penBefore.x, 6 * kFixedOne);
  EXPECT_EQ(r.glyphs.at(1).penAfter.x, 12 * kFixedOne);
  EXPECT_EQ(r.glyphs.at(0).glyphEnd.x, 5 * kFixedOne);  // one before the next pen
  EXPECT_EQ(r.glyphs.at(0).code, static_cast<uint32_t>('A'));
  EXPECT_EQ(l.tm.e, 12 * kFixedOne);
  EXPECT_EQ(r.hasNonSpaceGlyph, 1);

  // Word spacing adds to a space only; a string of spaces has no
  // non-space glyph.
  Layout s;
  s.state->wordSpacing = 2 * kFixedOne;
  TextRun spaces = s.run();
  s.show(&spaces, " ");
  EXPECT_EQ(spaces.glyphs.at(0).penAfter.x, 7 * kFixedOne);
  EXPECT_EQ(spaces.glyphs.at(0).glyphEnd.x, 5 * kFixedOne);
  EXPECT_EQ(spaces.hasNonSpaceGlyph, 0);
}

TEST(TextLayout, ArraysMoveThePenAndSumAdjustments) {
  Layout l;
  pdf::ByteRecord* a = pdf::ByteRecord::allocate(&l.e.arena, 1);
  pdf::ByteRecord* b = pdf::ByteRecord::allocate(&l.e.arena, 1);
  a->length = b->length = 1;
  a->bytes[0] = 'A';
  b->bytes[0] = 'B';
  content::TextArrayElement sa{}, sb{}, n{}, bad{};
  sa.type = pdf::kString;
  sa.string = a;
  sb.type = pdf::kString;
  sb.string = b;
  n.type = pdf::kInteger;
  n.number = -500 * kFixedOne;
  content::TextArrayElement* elements[] = {&sa, &n, &sb};
  content::ShowRecord show;
  TextRun r = l.run();
  TextLayout::layoutArray(&r, l.encoding, *l.state, &l.tm, elements, 3, &show);
  ASSERT_EQ(r.glyphs.size(), 2u);
  EXPECT_EQ(r.glyphs.at(1).penBefore.x - r.glyphs.at(0).penAfter.x, 5 * kFixedOne);
  ASSERT_EQ(r.adjustments.size(), 3u);
  EXPECT_NEAR(r.adjustments.at(1), F(-0.5), 2);
  EXPECT_EQ(r.adjustments.at(0), 0);
  EXPECT_EQ(show.textPosition[0], l.tm.e);
  bad.type = pdf::kName;
  content::TextArrayElement* wrong[] = {&bad};
  TextRun r2 = l.run();
  EXPECT_EQ(contenttest::errorCode([&] { TextLayout::layoutArray(&r2, l.encoding, *l.state, &l.tm, wrong, 1, nullptr); }),
            2);
}

TEST(TextLayout, VerticalWritingAndRise) {
  // A rotated text matrix: spacing follows its second column in vertical
  // writing; glyphs advance one em down it and hang from the position
  // vector.
  Layout l;
  l.encoding.vertical = true;
  l.tm = Matrix{0, kFixedOne, -kFixedOne, 0, 0, 0};
  l.state->wordSpacing = 2 * kFixedOne;
  TextRun r = l.run();
  l.show(&r, " ");
  const GlyphRecord& g = r.glyphs.at(0);
  // (c, d) = (-1, 0): the em advance (w1 = -1) is 10 against it, the word
  // spacing 2 along it, as the advance ty = w1 x size + Tw of vertical text.
  EXPECT_EQ(g.penAfter.x, 8 * kFixedOne);
  EXPECT_EQ(g.penAfter.y, 0);
  // Origin: pen - (0.25 x (a, b) + 0.75 x (c, d)) x 10.
  EXPECT_EQ(g.origin.x, F(7.5));
  EXPECT_EQ(g.origin.y, F(-2.5));

  // Rise shifts the records along the second column, not the text matrix.
  Layout h;
  h.state->rise = 3 * kFixedOne;
  TextRun hr = h.run();
  h.show(&hr, "A");
  EXPECT_EQ(hr.glyphs.at(0).origin.y, 3 * kFixedOne);
  EXPECT_EQ(h.tm.f, 0);
  EXPECT_EQ(h.tm.e, 5 * kFixedOne);
}

}  // namespace
