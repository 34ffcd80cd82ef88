// Text elements recording where their content positions lie: runs of one
// font key, location entries, and the boxes kept per position.
#include <gtest/gtest.h>

#include "engine/runtime/error.h"
#include "engine/text/text_element.h"

namespace {

using namespace lumora;
using namespace lumora::text;

constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

struct ElementFixture : testing::Test {
  ElementTextObject object;
  LocationNodeList nodes;
  ElementState state;
  void SetUp() override {
    object.id = 7;
    object.recordsLocations = true;
    state.nodes = &nodes;
    // Three positions: the whole em, its upper quarter, the whole em again.
    nodes.records.resize(3);
    nodes.records[0].rect = FixedRect{0, F(-8), F(6), F(2)};
    nodes.records[1].rect = FixedRect{0, F(-8), F(6), F(-6)};
    nodes.records[2].rect = FixedRect{0, F(-8), F(6), F(2)};
  }
  GlyphElement glyph(uint32_t first, uint32_t end, int32_t key = 1, Fixed advance = F(6)) {
    GlyphElement::Glyph g{&object, {{key, 0, 0, 0, 0}}, 0, 0, 0, 0, first, end};
    return GlyphElement(&state, g, 0, 0, advance, F(2), F(8), 0, 0, 1, 0);
  }
};

TEST_F(ElementFixture, GlyphsRecordBoxesOfTheirPositions) {
  GlyphElement a = glyph(0, 2);
  EXPECT_EQ(a.flag0(), 1);
  EXPECT_EQ(a.flag8(), 1);
  EXPECT_EQ(a.flag9(), 1);
  EXPECT_EQ(a.advancesBackwards(), 0);
  a.markRecorded();
  a.recordLocation(F(100), F(50), true);
  // A new run with one entry at the glyph; one location entry.
  EXPECT_TRUE(state.run.started);
  ASSERT_EQ(state.run.entries.size(), 1u);
  ASSERT_EQ(nodes.entries.size(), 1u);
  EXPECT_EQ(nodes.entries[0].textObject, 7);
  EXPECT_EQ(nodes.entries[0].yEnd, F(52));
  EXPECT_EQ(nodes.entries[0].height, F(10));
  // Position 0 covers the glyph box; position 1 covers a fifth of its
  // height, not more than half, so it keeps nothing.
  ASSERT_EQ(nodes.records[0].boxes.size(), 1u);
  const FixedRect& b = nodes.records[0].boxes[0];
  EXPECT_EQ(b.x0, F(100));
  EXPECT_EQ(b.x1, F(106));
  EXPECT_EQ(b.y0, F(42));
  EXPECT_EQ(b.y1, F(52));
  EXPECT_EQ(nodes.records[0].indices, std::vector<int32_t>{0});
  EXPECT_TRUE(nodes.records[1].boxes.empty());
  // The next glyph of the same key adds to the run.
  GlyphElement c = glyph(2, 3);
  c.recordLocation(F(106), F(50), true);
  EXPECT_EQ(state.run.entries.size(), 2u);
  EXPECT_EQ(nodes.records[2].boxes.size(), 1u);
  EXPECT_EQ(nodes.records[2].boxes[0].x0, F(106));
  // Another key restarts the run; without newEntry... the restarted run
  // still gets its first entry.
  GlyphElement d = glyph(2, 3, 2);
  d.recordLocation(F(112), F(50), false);
  EXPECT_EQ(state.run.key.v[0], 2);
  EXPECT_EQ(state.run.entries.size(), 1u);
  // A glyph that starts a run only places the run.
  GlyphElement e = glyph(0, 1);
  e.begin();
  EXPECT_EQ(e.advance(), 0);
  EXPECT_EQ(e.flag15(), 1);
  e.recordLocation(F(120), F(50), true);
  EXPECT_EQ(nodes.records[0].boxes.size(), 1u);
  EXPECT_EQ(state.run.entries.back().dx, F(1000));
}

TEST_F(ElementFixture, PositionsBeyondTheListAreBadData) {
  GlyphElement g = glyph(2, 5);
  EXPECT_THROW(g.recordLocation(F(10), F(10), true), error);
  EXPECT_EQ(nodes.records[2].boxes.size(), 1u);  // kept
  GlyphElement back = glyph(0, 1, 1, F(-6));
  EXPECT_EQ(back.advancesBackwards(), 1);
  EXPECT_EQ(back.advance(), F(6));
}

TEST_F(ElementFixture, PlacedItemsRecordTheirBox) {
  PlacedElement::Item item{&object, 0, 0, 0, 0, 0, 2, FixedRect{0, F(-8), F(20), F(2)}, 1};
  PlacedElement p(&state, item, F(3), 0);
  EXPECT_EQ(p.flag3(), 1);
  EXPECT_EQ(p.advance(), F(20));
  EXPECT_EQ(p.below(), F(13));
  EXPECT_EQ(p.above(), F(-3));
  p.begin();
  EXPECT_EQ(p.flag3(), 0);
  p.markRecorded();
  p.recordLocation(F(30), F(40), true);
  ASSERT_EQ(nodes.entries.size(), 1u);
  EXPECT_EQ(nodes.entries[0].yEnd, F(50));
  // Position 0's rectangle is inside the item's box; position 1 its top.
  ASSERT_EQ(nodes.records[0].boxes.size(), 1u);
  EXPECT_EQ(nodes.records[0].boxes[0].x0, F(30));
  EXPECT_EQ(nodes.records[0].boxes[0].y0, F(32));
  ASSERT_EQ(nodes.records[1].boxes.size(), 1u);
  EXPECT_EQ(nodes.records[1].boxes[0].y1, F(34));
  PlacedElement::Item beyond = item;
  beyond.end = 4;
  PlacedElement q(&state, beyond, 0, 0);
  EXPECT_THROW(q.recordLocation(0, 0, true), error);
}

}  // namespace
