// Graphics states: initial values, copies and what they share, dash
// storage, colour-space choices and the user clip box.
#include "engine/content/graphics_state.h"

#include "content_fixture.h"

using namespace lumora;
using namespace lumora::content;
using contenttest::Engine;

namespace {

// Creates graphics states through a factory and checks their starting values, what a saved copy
// shares with its source, and what it owns. The arena mark is declared first so that it is taken
// before the factory exists and goes after it. The factory gets a 2x matrix and a 100 x 50 device
// box, from which the tests derive the user clip. With painting set, its states are
// RenderGraphicsState objects.
struct States {
  explicit States(Engine& e, bool painting = false)
      : mark(e.context.currentThread->arena),
        factory(&e.context, Matrix{2 * kFixedOne, 0, 0, 2 * kFixedOne, 0, 0}, IntRect{0, 0, 100, 50}, nullptr,
                painting) {}
  ArenaMark mark;
  GraphicsStateFactory factory;
};

TEST(GraphicsState, InitialStateAndDerivedMatrices) {
  Engine e;
  States s(e);
  GraphicsState* g = s.factory.createInitial();
  EXPECT_EQ(g->lineWidth, kFixedOne);
  EXPECT_EQ(g->miterLimit, 10 * kFixedOne);
  EXPECT_EQ(g->fillAlpha, kFixedOne);
  EXPECT_EQ(g->renderingIntent, 1);
  EXPECT_EQ(g->textKnockout, 1);
  EXPECT_EQ(g->fillSpace->family, kSpaceGray);
  EXPECT_EQ(g->device.a, 2 * kFixedOne);
  EXPECT_EQ(g->userClip.x1, 50 * kFixedOne);  // device box 100 x 50 through the inverse of 2x
  EXPECT_EQ(g->userClip.y1, 25 * kFixedOne);
  // A matrix without an inverse cannot carry the device box back to user space, so the clip box
  // opens to the whole Fixed range.
  g->concatMatrix(Matrix{kFixedOne, 0, 0, 0, 0, 0});  // zero determinant
  EXPECT_EQ(g->invertible, 0);
  EXPECT_EQ(g->userClip.x0, kFixedMin);
  EXPECT_EQ(g->userClip.y1, kFixedMax);
}

TEST(GraphicsState, DashMovesBetweenInlineAndHeapStorage) {
  Engine e;
  States s(e);
  GraphicsState* g = s.factory.createInitial();
  Fixed v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Eight values still fit inside the state, and the ninth below moves the dash to the heap.
  g->setDash(v, 8, 5);
  EXPECT_EQ(g->dashHeap, nullptr);
  EXPECT_EQ(g->dashValues()[7], 8);
  uint32_t before = e.heap()->inUse;
  g->setDash(v, 9, 0);
  EXPECT_NE(g->dashHeap, nullptr);
  EXPECT_GT(e.heap()->inUse, before);
  GraphicsState* copy = s.factory.createSaved(*g);
  EXPECT_NE(copy->dashHeap, g->dashHeap);  // the copy owns its dash
  Fixed w[3] = {7, 7, 7};
  // Shrinking the copy brings its dash back inline, and the source must keep its nine values.
  copy->setDash(w, 3, 1);
  EXPECT_EQ(copy->dashHeap, nullptr);
  EXPECT_EQ(copy->dashValues()[2], 7);
  EXPECT_EQ(g->dashValues()[8], 9);
  EXPECT_EQ(g->dashCount, 9);
}

TEST(GraphicsState, ColourSpaceChoicesAreCopiedOnWrite) {
  Engine e;
  States s(e);
  GraphicsState* outer = s.factory.createInitial();
  ByteStream names(&e.context, &e.arena, 5);  // names cross segment ends
  BytePosition at[3];
  // Each name is a length byte and three letters. The first two both spell CS0 at different
  // positions and the third spells CS1, so a match between a and b must come from comparing the
  // text.
  for (int k = 0; k < 3; ++k) {
    at[k] = names.end();
    for (uint8_t ch : {uint8_t{3}, uint8_t{'C'}, uint8_t{'S'}, static_cast<uint8_t>(k == 2 ? '1' : '0')}) names.push(ch);
  }
  BytePosition a = at[0], b = at[1], c = at[2];
  outer->chooseColorSpace(0, kSpaceNamed, a, nullptr);
  ColorSpaceSelection* first = outer->fillSpace;
  // A non-zero count makes the reset visible when the same space is chosen again.
  outer->fillColor.count = 3;
  outer->chooseColorSpace(0, kSpaceNamed, b, nullptr);  // the same name again
  EXPECT_EQ(outer->fillSpace, first);
  EXPECT_EQ(outer->fillColor.count, 0);  // the colour is reset all the same
  GraphicsState* inner = s.factory.createSaved(*outer);
  EXPECT_EQ(inner->fillSpace, first);
  EXPECT_EQ(first->refCount, 2);
  // A different name gives the inner state its own selection and drops its share of the first,
  // while the outer state keeps the old one.
  inner->chooseColorSpace(0, kSpaceNamed, c, nullptr);
  EXPECT_NE(inner->fillSpace, first);
  EXPECT_EQ(outer->fillSpace->name.p, a.p);
  EXPECT_EQ(first->refCount, 1);
}

TEST(GraphicsState, PaintingStatesShareTheSoftMaskAndResetTransparency) {
  Engine e;
  States s(e, true);
  // The cast holds only because States was made with painting true.
  auto* g = static_cast<RenderGraphicsState*>(s.factory.createInitial());
  SharedObject* mask = e.heap()->create<SharedObject>();
  g->softMask = SharedRef<SharedObject>(mask, e.heap());
  g->softMaskValue = 7;
  g->fillAlpha = 0x8000;
  g->blendMode = 3;
  auto* copy = static_cast<RenderGraphicsState*>(s.factory.createSaved(*g));
  // The copy adds a reference to the same mask and does not duplicate it, hence the count of 2.
  EXPECT_EQ(mask->refCount, 2);
  // Resetting releases only the copy's reference, so the source keeps its mask and its alpha.
  copy->resetTransparency();
  EXPECT_EQ(copy->fillAlpha, kFixedOne);
  EXPECT_EQ(copy->blendMode, 0);
  EXPECT_EQ(copy->softMaskValue, 0);
  EXPECT_EQ(copy->softMask.get(), nullptr);
  EXPECT_EQ(mask->refCount, 1);
  EXPECT_EQ(g->fillAlpha, 0x8000);
}

}  // namespace
