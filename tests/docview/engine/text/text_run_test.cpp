// Text runs: construction from a graphics state and a font, glyph and string
// access, points inside glyphs, run boxes, the geometry that recognises text
// drawn twice, and the services the painting handler takes for each show.
#include "engine/text/text_run.h"

#include <functional>
#include <vector>

#include "docview/engine/content/content_fixture.h"
#include "engine/content/graphics_state.h"
#include "engine/runtime/shared_object.h"
#include "engine/text/text_show_services.h"

using namespace lumora;
using namespace lumora::text;
using contenttest::Engine;

namespace {

// Converts to 16.16 fixed point by truncation: F(0.5) is exactly 32768, but F(-0.3) is -19660
// where the product is -19660.8. Results built on such inexact values are compared with
// EXPECT_NEAR.
constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

// Adds nothing to SharedObject; it gives a test an object whose reference count it can read.
struct CountedHolder : SharedObject {};

// A horizontal font with extents 0.85 / -0.3 of the em and a unit box.
class FakeFont : public RunFont {
 public:
  bool isUsable = true;
  bool writesVertically = false;
  uint32_t programFlags = 0;
  // In units of the em, so at font size 10 it spans 0 to 5 across and -2.5 to 7.5 up.
  FixedRect box{0, F(-0.25), F(0.5), F(0.75)};
  // Null means that the font has no counted holder; a test that checks reference counts sets it.
  SharedObject* counted = nullptr;

  bool usable() const override { return isUsable; }
  bool isVertical() const override { return writesVertically; }
  void fontKey(uint32_t* number, uint32_t* generation) const override {
    *number = 12;
    *generation = 3;
  }
  // The extents are directions from the baseline, not places, so the matrix's translation is
  // dropped before the transform. 55705 is 0.85 of the em, truncated; at size 10 the two points
  // are about 8.5 and -3.
  void getExtentPoints(FixedPoint* top, FixedPoint* bottom, const Matrix& m) const override {
    const Matrix linear{m.a, m.b, m.c, m.d, 0, 0};
    Matrix::transformPoint(top, linear, FixedPoint{0, 55705});
    Matrix::transformPoint(bottom, linear, FixedPoint{0, F(-0.3)});
  }
  FixedRect textSpaceBBox() const override { return box; }
  uint32_t glyphProgramFlags() const override { return programFlags; }
  SharedObject* holder() const override { return counted; }
};

// An engine, a state with the device matrix 2x (page 200 x 100 device
// pixels) and font size 10.
struct RunFixture {
  // Members are built in the order of declaration: the mark and the factory need the engine's
  // context, and the state comes from the factory. Reordering them would use a member before it
  // exists.
  Engine e;
  ArenaMark mark{e.context.currentThread->arena};
  content::GraphicsStateFactory factory{&e.context, Matrix{2 * kFixedOne, 0, 0, 2 * kFixedOne, 0, 0},
                                        IntRect{0, 0, 200, 100}, nullptr, true};
  content::GraphicsState* state = factory.createInitial();
  FakeFont font;
  Matrix textMatrix = Matrix::identity();

  RunFixture() { state->fontSize = 10 * kFixedOne; }

  // The constructor reads the state, font and text matrix as they are at the call, so a test
  // changes them first and makes the run afterwards.
  TextRun makeRun() { return TextRun(&e.context, &e.arena, *state, &font, state->device, textMatrix); }

  // Glyphs of width w (spacing s) placed from x along the baseline y.
  static void addGlyphs(TextRun* run, const std::vector<uint32_t>& codes, Fixed x, Fixed y, Fixed w, Fixed s) {
    // Pushed before the glyphs, so the entry is the index of the string's first glyph: a second
    // call after three glyphs records 3.
    run->stringStarts.push(run->glyphs.size());
    for (uint32_t c : codes) {
      // The points are pen before, glyph end, origin and pen after. With x = 10, w = 5 and s = 1
      // the glyph ends at 15 and the next pen is at 16.
      GlyphRecord g{c, {x, y}, {x + w, y}, {x, y}, {x + w + s, y}, 0};
      run->glyphs.push(g);
      x += w + s;
    }
  }
};

// Returns the code of the lumora::error that f throws, or -1 when it throws nothing; an exception
// of another type passes through and fails the test.
int32_t errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const lumora::error& err) {
    return err.code;
  }
  return -1;
}

TEST(TextRun, TakesMatricesAndExtentsFromStateAndFont) {
  RunFixture fx;
  fx.state->horizontalScaling = F(0.5);
  fx.state->rise = F(3);
  fx.textMatrix = Matrix{kFixedOne, 0, 0, kFixedOne, F(7), F(9)};
  TextRun run = fx.makeRun();
  EXPECT_EQ(run.fontObject, 12u);
  EXPECT_EQ(run.fontGeneration, 3u);
  // Horizontal scaling affects the x axis alone: 10 x 0.5 gives 5 here, while d keeps the full
  // size of 10.
  EXPECT_EQ(run.fontMatrix.a, F(5));
  EXPECT_EQ(run.fontMatrix.d, F(10));
  EXPECT_EQ(run.fontMatrix.e, 0);  // translation cleared (rise and text position)
  EXPECT_EQ(run.fontMatrix.f, 0);
  EXPECT_NEAR(run.fontScale, F(7.0710678), 64);  // sqrt(5 x 10)
  EXPECT_NEAR(run.topVector.y, F(8.5), 16);
  EXPECT_NEAR(run.bottomVector.y, F(-3), 16);
  EXPECT_NEAR(run.deviceTopVector.y, F(17), 32);  // under the 2x device matrix
  EXPECT_EQ(run.deviceMatrix.a, 2 * kFixedOne);
  EXPECT_EQ(run.contentMatrix.a, kFixedOne);
  // The box starts inverted, with its low edge at the maximum, so that the first glyph box united
  // with it replaces that edge.
  EXPECT_EQ(run.bounds.x0, kFixedMax);

  fx.font.isUsable = false;  // an unusable font gives only its key
  TextRun plain = fx.makeRun();
  EXPECT_EQ(plain.fontObject, 12u);
  EXPECT_EQ(plain.topVector.y, 0);
  EXPECT_EQ(plain.fontScale, 0);

  // A null font is an error, unlike an unusable one, which still gives a run with a key.
  EXPECT_EQ(errorOf([&] { TextRun r(&fx.e.context, &fx.e.arena, *fx.state, nullptr, fx.state->device, fx.textMatrix); }), 2);
}

TEST(TextRun, GlyphAndStringAccessStopsAtTheEnd) {
  RunFixture fx;
  TextRun run = fx.makeRun();
  RunFixture::addGlyphs(&run, {1, 2, 3}, 0, 0, F(5), 0);
  RunFixture::addGlyphs(&run, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, F(20), 0, F(5), 0);  // crosses a segment
  ASSERT_EQ(run.glyphs.size(), 13u);
  EXPECT_EQ(GlyphList::at(run.glyphs, 12).code, 13u);
  // The index equal to the size is already refused; 12 is the last of the 13 glyphs.
  EXPECT_EQ(errorOf([&] { GlyphList::at(run.glyphs, 13); }), 2);
  EXPECT_EQ(GlyphPositionList::at(run.stringStarts, 1), 3u);
  EXPECT_EQ(errorOf([&] { GlyphPositionList::atForShow(run.stringStarts, 2); }), 2);
  EXPECT_EQ(run.stringGlyphCount(0), 3u);
  // The last string has no following start to subtract from, so its length runs to the end of the
  // glyphs: 13 - 3 = 10.
  EXPECT_EQ(run.stringGlyphCount(1), 10u);
  run.release();
  EXPECT_EQ(run.glyphs.size(), 0u);
  EXPECT_EQ(run.stringStarts.size(), 0u);
}

// The point is the pen before plus b/c of the way to an end point, which is the pen after with
// spacing and the glyph end without. For 1/2 with spacing that is 10 + 10/2 = 15; for 1/4 without,
// 10 + 8/4 = 12.
TEST(GlyphList, PointAtFraction) {
  RunFixture fx;
  TextRun run = fx.makeRun();
  // pen before (10, 4), glyph end (18, 4), pen after (20, 4).
  run.glyphs.push(GlyphRecord{7, {F(10), F(4)}, {F(18), F(4)}, {F(10), F(4)}, {F(20), F(4)}, 0});
  run.stringStarts.push(0);
  struct Case {
    int32_t b, c;
    int withSpacing;
    Fixed x;
  } cases[] = {
      {0, 0, 1, F(10)},   // b = 0: pen before, even with c = 0
      {0, 5, 0, F(10)},
      {3, 3, 1, F(20)},   // b = c: the end point
      {3, 3, 0, F(18)},
      {1, 2, 1, F(15)},   // half way to the pen after
      {1, 4, 0, F(12)},   // a quarter of the way to the glyph end
      {2, 0, 1, F(20)},   // c = 0 with b != 0: the end point, no division by zero
      {5, 0, 0, F(18)},
      {-1, 2, 1, F(5)},   // fractions outside the glyph extrapolate
  };
  for (const Case& c : cases) {
    FixedPoint p = GlyphList::pointAtFraction(&run, 0, c.b, c.c, c.withSpacing);
    EXPECT_EQ(p.x, c.x) << c.b << "/" << c.c << " spacing " << c.withSpacing;
    EXPECT_EQ(p.y, F(4));
  }
  FixedPoint d = GlyphList::devicePointAt(&run, 0, 0, 1, 2);  // through the 2x run matrix
  // Halfway to the pen after is x = 15, which the 2x matrix doubles to 30; the baseline 4 becomes
  // 8.
  EXPECT_EQ(d.x, F(30));
  EXPECT_EQ(d.y, F(8));
  // The index is checked even for b = 0, where no division or end point would be needed.
  EXPECT_EQ(errorOf([&] { GlyphList::pointAtFraction(&run, 1, 0, 1, 1); }), 2);
}

TEST(TextLine, BoundsUniteGlyphBoxes) {
  RunFixture fx;
  TextRun empty = fx.makeRun();
  // Without glyphs the box stays inverted, so uniting it with another box leaves that box
  // unchanged.
  FixedRect none = TextLine::computeBounds(&empty);
  EXPECT_EQ(none.x0, kFixedMax);
  EXPECT_EQ(none.x1, kFixedMin);
  EXPECT_EQ(TextLine::boundsInPageSpace(&empty).x0, kFixedMax);

  TextRun run = fx.makeRun();
  RunFixture::addGlyphs(&run, {1, 2}, F(10), F(20), F(5), F(1));  // pens 10 .. 22
  FixedRect b = TextLine::computeBounds(&run);
  EXPECT_EQ(b.x0, F(10));
  // The right edge is the last pen after, 22, and so includes the trailing spacing; the glyph
  // itself ends at 21.
  EXPECT_EQ(b.x1, F(22));
  EXPECT_NEAR(b.y0, F(17), 16);   // descent 3
  EXPECT_NEAR(b.y1, F(28.5), 16);  // ascent 8.5
  // computeBounds also stores its result in the run, where it replaces the inverted starting box.
  EXPECT_EQ(run.bounds.x1, F(22));

  // The move must come before makeRun, because the run takes its content matrix from the state
  // when it is constructed.
  fx.state->concatMatrix(Matrix{kFixedOne, 0, 0, kFixedOne, F(100), 0});
  TextRun moved = fx.makeRun();
  RunFixture::addGlyphs(&moved, {1}, 0, 0, F(5), 0);
  FixedRect page = TextLine::boundsInPageSpace(&moved);
  // Page space includes the content matrix but not the 2x device matrix: the glyph's 0 to 5
  // becomes 100 to 105, not 200 to 210.
  EXPECT_EQ(page.x0, F(100));
  EXPECT_EQ(page.x1, F(105));
}

TEST(TextRun, DeviceBoundsMoveTheFontBoxToEachOrigin) {
  RunFixture fx;
  TextRun run = fx.makeRun();
  FixedRect none = TextRun::deviceBounds(*fx.state, &fx.font, fx.textMatrix, &run);
  EXPECT_EQ(none.x0, kFixedMax);
  EXPECT_EQ(none.y0, kFixedMax);
  EXPECT_EQ(none.x1, kFixedMin);
  EXPECT_EQ(none.y1, kFixedMin);

  RunFixture::addGlyphs(&run, {1, 2}, F(10), F(20), F(6), 0);  // origins 10 and 16
  // The glyph origins already contain the text matrix's translation, so only its linear part may
  // shape the font box.
  fx.textMatrix.e = F(1000);  // translation of the text matrix is not applied twice
  FixedRect b = TextRun::deviceBounds(*fx.state, &fx.font, fx.textMatrix, &run);
  EXPECT_EQ(b.x0, F(10));
  EXPECT_EQ(b.x1, F(21));  // 16 + 0.5 x 10
  // The font box scaled by 10 reaches from -2.5 to 7.5 around the baseline at 20. The edges are in
  // the space of the origins, without the 2x device matrix.
  EXPECT_EQ(b.y0, F(17.5));
  EXPECT_EQ(b.y1, F(27.5));
  EXPECT_EQ(errorOf([&] { TextRun::deviceBounds(*fx.state, nullptr, fx.textMatrix, &run); }), 2);
}

// Two runs match when their codes and direction agree and their starts lie within a tolerance, all
// measured in device space. The start (10, 20) thus has x = 20 there, and the direction is a unit
// vector.
TEST(GlyphStyle, RecognisesTheSameTextAtTheSamePlace) {
  RunFixture fx;
  TextRun a = fx.makeRun();
  RunFixture::addGlyphs(&a, {5, 6, 7}, F(10), F(20), F(5), 0);
  TextRunGeometry ga = TextRunGeometry::build(&a, RunPosition{0, 0});
  EXPECT_EQ(ga.count, 3u);
  EXPECT_EQ(ga.codes[2], 7u);
  EXPECT_EQ(ga.start.x, F(20));
  EXPECT_NEAR(ga.dx, kFixedOne, 2);
  EXPECT_EQ(ga.dy, 0);
  EXPECT_NEAR(ga.tolerance, F(17) / 4, 16);  // device ascent 17 / 4
  EXPECT_TRUE(GlyphStyle::sameStyleAndDirection(ga, ga));

  TextRun near = fx.makeRun();  // drawn again 1 pt to the right (2 device units, within 4.25)
  RunFixture::addGlyphs(&near, {5, 6, 7}, F(11), F(20), F(5), 0);
  EXPECT_TRUE(GlyphStyle::sameStyleAndDirection(ga, TextRunGeometry::build(&near, RunPosition{0, 0})));

  // Three points to the right are 6 device units, beyond the tolerance of about 4.25.
  TextRun far = fx.makeRun();
  RunFixture::addGlyphs(&far, {5, 6, 7}, F(13), F(20), F(5), 0);
  EXPECT_FALSE(GlyphStyle::sameStyleAndDirection(ga, TextRunGeometry::build(&far, RunPosition{0, 0})));

  // Place, count and direction are the same as in the first run; the middle code alone differs.
  TextRun other = fx.makeRun();
  RunFixture::addGlyphs(&other, {5, 9, 7}, F(10), F(20), F(5), 0);
  EXPECT_FALSE(GlyphStyle::sameStyleAndDirection(ga, TextRunGeometry::build(&other, RunPosition{0, 0})));

  // The codes and the start equal those of the first run, so the direction has to tell them apart.
  TextRun down = fx.makeRun();  // same start, written downwards
  down.stringStarts.push(0);
  for (int i = 0; i < 3; ++i)
    down.glyphs.push(GlyphRecord{uint32_t(5 + i), {F(10), F(20 - 5 * i)}, {F(10), F(15 - 5 * i)},
                                 {F(10), F(20 - 5 * i)}, {F(10), F(15 - 5 * i)}, 0});
  EXPECT_FALSE(GlyphStyle::sameStyleAndDirection(ga, TextRunGeometry::build(&down, RunPosition{0, 0})));

  TextRunGeometry tail = TextRunGeometry::build(&a, RunPosition{0, 3});  // past the last glyph
  EXPECT_EQ(tail.count, 0u);
  EXPECT_FALSE(GlyphStyle::sameStyleAndDirection(tail, tail));  // zero glyphs never match
}

// A painting handler's record with a layout that lays out two glyphs.
struct ShowFixture : RunFixture {
  TextShowHandler handler;
  ClipTextAccumulator* clipText = nullptr;
  std::vector<std::vector<int32_t>> events;
  content::ShowRecord show;

  ShowFixture() {
    handler.context = &e.context;
    handler.arena = &e.arena;
    handler.state = state;
    handler.font = &font;
    handler.textMatrix = &textMatrix;
    // The handler gets the address of the pointer, so the list created by the first recorded run
    // becomes visible in the fixture.
    handler.clipText = &clipText;
    // The handler keeps pointers into this fixture, so a fixture must stay where it was built and
    // not be copied.
    handler.painterData = this;
    handler.painter = [](void* d, int32_t a, int32_t b, int32_t c) {
      static_cast<ShowFixture*>(d)->events.push_back({a, b, c});
    };
    // Stands in for real string layout: whatever the show holds, the run gets codes 3 and 4, each
    // 5 wide, starting at the origin.
    handler.layout = [](void*, TextRun* run) { addGlyphs(run, {3, 4}, 0, 0, F(5), 0); };
    show.textPosition[0] = F(40);
    show.textPosition[1] = F(30);
  }
  // Runs before the base class's engine is destroyed, so the heap still exists. A test that
  // destroys the list itself must set the pointer to null, or it would be freed twice.
  ~ShowFixture() { GlyphRunList::destroy(&e.context.heap, clipText); }
  void setBox(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    show.bounds[0] = x0;
    show.bounds[1] = y0;
    show.bounds[2] = x1;
    show.bounds[3] = y1;
  }
  // No list exists until a run is recorded, so null counts as zero.
  uint32_t recorded() const { return clipText == nullptr ? 0 : clipText->records.size(); }
};

TEST(TextRenderer, ClipPreTest) {
  // The user clip is the page: (0, 0) .. (100, 50).
  struct Case {
    const char* what;
    FixedRect box;
    int32_t mode;
    bool usable;
    uint32_t programFlags;
    RunClipResult result;
    bool fullyInside;
  } cases[] = {
      {"inside", {F(10), F(10), F(20), F(20)}, 0, true, 0, kRunPaint, false},
      {"outside", {F(200), F(10), F(220), F(20)}, 0, true, 0, kRunOutsideClip, false},
      {"empty box", {kFixedMax, kFixedMax, kFixedMin, kFixedMin}, 0, true, 0, kRunOutsideClip, false},
      {"unbounded box", {kFixedMin, kFixedMin, kFixedMax, kFixedMax}, 0, true, 0, kRunPaint, true},
      {"just outside, filled", {F(100.5), F(10), F(110), F(20)}, 0, true, 0, kRunOutsideClip, false},
      {"just outside, stroked", {F(100.5), F(10), F(110), F(20)}, 1, true, 0, kRunPaint, false},
      {"unusable font", {F(10), F(10), F(20), F(20)}, 0, false, 0, kRunUnusableFont, false},
      {"glyph programs paint", {F(200), F(10), F(220), F(20)}, 0, true, 1, kRunPaint, false},
  };
  // The box starting at 100.5 misses the clip's edge at 100 when filled, but a stroke has width
  // and may reach back over it, so mode 1 paints. A font whose glyph programs paint is not
  // rejected by its box at all.
  for (const Case& c : cases) {
    ShowFixture fx;
    fx.state->renderMode = c.mode;
    fx.font.isUsable = c.usable;
    fx.font.programFlags = c.programFlags;
    fx.setBox(c.box.x0, c.box.y0, c.box.x1, c.box.y1);
    bool inside = false;
    EXPECT_EQ(TextRenderer::runIntersectsClip(&fx.handler, &inside, fx.show), c.result) << c.what;
    // The flag is not plain containment: the box 10 to 20 lies within the clip, yet only the
    // unbounded box reports true.
    EXPECT_EQ(inside, c.fullyInside) << c.what;
    EXPECT_EQ(fx.events.size(), c.usable ? 0u : 1u) << c.what;
    if (!c.usable) {
      // Only the unusable font reaches the painter callback, and it does so exactly once.
      EXPECT_EQ(fx.events[0], (std::vector<int32_t>{0, 2, 1}));
    }
  }
  ShowFixture none;
  none.handler.font = nullptr;
  bool inside = false;
  // A missing font raises an error instead of returning kRunUnusableFont.
  EXPECT_EQ(errorOf([&] { TextRenderer::runIntersectsClip(&none.handler, &inside, none.show); }), 2);
}

TEST(TextRenderer, NestedContentTestsTheClipInTheRecordsSpace) {
  ShowFixture fx;
  const Matrix shrink{kFixedOne / 4, 0, 0, kFixedOne / 4, 0, 0};  // the clip is 400 x 200 there
  fx.handler.nestedMatrix = &shrink;
  // A box at 300 would miss the page's 100 units, but it lies within the 400 that the clip
  // measures in the nested space.
  fx.setBox(F(300), F(10), F(320), F(20));
  bool inside = false;
  EXPECT_EQ(TextRenderer::runIntersectsClip(&fx.handler, &inside, fx.show), kRunPaint);
  fx.setBox(F(500), F(10), F(520), F(20));
  EXPECT_EQ(TextRenderer::runIntersectsClip(&fx.handler, &inside, fx.show), kRunOutsideClip);
  const Matrix flat{kFixedOne, 0, 0, 0, 0, 0};  // not invertible: no test
  // The box is still the one at 500 that was rejected just above. Without an inverse the clip
  // cannot be brought into its space, so the run is painted rather than dropped.
  fx.handler.nestedMatrix = &flat;
  EXPECT_EQ(TextRenderer::runIntersectsClip(&fx.handler, &inside, fx.show), kRunPaint);

  Matrix run = TextRunMatrix::glyphMatrix(fx.handler);  // content x nested x base
  EXPECT_EQ(run.a, 2 * kFixedOne);
  EXPECT_EQ(run.d, 0);
  fx.handler.nestedMatrix = nullptr;
  EXPECT_EQ(TextRunMatrix::glyphMatrix(fx.handler).d, 2 * kFixedOne);  // the device matrix
}

TEST(TextClip, OnlyClippingModesAreRecorded) {
  // Render modes 4 to 7 are those that add text to the clipping path; 0 to 3 only fill, stroke or
  // hide it.
  for (int32_t mode = 0; mode <= 7; ++mode) {
    ShowFixture fx;
    fx.state->renderMode = mode;
    fx.state->fontSize = 2 * kFixedOne;
    TextClip::buildGlyphOutlines(&fx.handler, fx.show);
    // The text matrix moves to the show's position in each mode, even when nothing is recorded, so
    // that what follows starts from the right place.
    EXPECT_EQ(fx.textMatrix.e, F(40)) << mode;  // text position taken over
    EXPECT_EQ(fx.textMatrix.f, F(30)) << mode;
    ASSERT_EQ(fx.recorded(), mode >= 4 ? 1u : 0u) << mode;
    if (mode < 4) continue;
    ClipTextRecord* r = fx.clipText->records.at(0);
    EXPECT_EQ(r->glyphs.size(), 2u);
    EXPECT_EQ(r->glyphs.at(1).code, 4u);
    // The matrix holds the font size 2 without the 2x device matrix, which would have made it 4.
    EXPECT_EQ(r->glyphMatrix.a, 2 * kFixedOne);
    EXPECT_EQ(r->glyphMatrix.d, -2 * kFixedOne);  // y flipped
    // The show's position of 40 is left out of the glyph matrix; placement comes from the glyph
    // records.
    EXPECT_EQ(r->glyphMatrix.e, 0);
    EXPECT_EQ(r->font, &fx.font);
  }
}

// The clip made by text is the union of its glyphs, so a run that paints nothing visible must
// still be recorded. Skipping it would change the clip for later content.
TEST(TextClip, RunsOutsideTheClipStillAddToIt) {
  ShowFixture fx;
  fx.state->renderMode = 7;
  fx.setBox(F(200), F(10), F(220), F(20));
  bool inside = false;
  EXPECT_EQ(TextRenderer::runIntersectsClip(&fx.handler, &inside, fx.show), kRunOutsideClip);
  EXPECT_EQ(fx.recorded(), 1u);
  fx.setBox(F(10), F(10), F(20), F(20));  // painted runs are recorded by the painting itself
  EXPECT_EQ(TextRenderer::runIntersectsClip(&fx.handler, &inside, fx.show), kRunPaint);
  EXPECT_EQ(fx.recorded(), 1u);
}

TEST(GlyphRunList, DestroyReleasesEachFontHolder) {
  ShowFixture fx;
  auto* holder = fx.e.context.heap.create<CountedHolder>();
  fx.font.counted = holder;
  fx.state->renderMode = 5;
  for (int i = 0; i < 12; ++i) TextClip::buildGlyphOutlines(&fx.handler, fx.show);
  EXPECT_EQ(fx.recorded(), 12u);
  // The test's own reference plus one for each of the 12 records makes 13.
  EXPECT_EQ(holder->refCount, 13);
  GlyphRunList::destroy(&fx.e.context.heap, fx.clipText);
  fx.clipText = nullptr;
  // Destroying the list gives back one reference per record, which leaves only the test's own.
  EXPECT_EQ(holder->refCount, 1);
  holder->release(&fx.e.context.heap);
  // A null list is accepted, which the fixture's destructor relies on when no run was recorded.
  GlyphRunList::destroy(&fx.e.context.heap, nullptr);
}

TEST(TextCollector, AreasAndPointBounds) {
  ShowFixture fx;
  TextCollector::intersectClip(&fx.handler, FixedRect{0, 0, F(10), F(10)});
  EXPECT_EQ(fx.handler.paintedArea.x0, kFixedMax);  // no clip rectangle: nothing
  const FixedRect clip{F(5), F(5), F(50), F(50)};
  fx.handler.clipRect = &clip;
  fx.handler.pageClip = &clip;
  TextCollector::intersectClip(&fx.handler, FixedRect{0, 0, F(10), F(10)});
  TextCollector::addToBounds(&fx.handler, FixedRect{F(40), F(40), F(60), F(60)});
  TextCollector::addToBounds(&fx.handler, FixedRect{F(70), F(70), F(80), F(80)});  // outside the clip
  // Each box is cut to the clip before it is added: 0 to 10 against 5 to 50 leaves 5 to 10, and 40
  // to 60 leaves 40 to 50. The box from 70 to 80 leaves nothing and must not widen the result.
  EXPECT_EQ(fx.handler.paintedArea.x0, F(5));
  EXPECT_EQ(fx.handler.paintedArea.x1, F(10));
  EXPECT_EQ(fx.handler.deviceBox.x0, F(40));
  EXPECT_EQ(fx.handler.deviceBox.x1, F(50));
  TextCollector::invokeCallback(&fx.handler, 1, 2, 3);
  EXPECT_EQ(fx.events.back(), (std::vector<int32_t>{1, 2, 3}));

  ArenaPathPointList points(&fx.e.context, &fx.e.arena, 4);
  FixedRect none = GlyphRun::bounds(points.begin(), points.end());
  // An empty range gives the inverted box, as an empty run does.
  EXPECT_EQ(none.x0, kFixedMax);
  points.appendPoint(F(3), F(4), kPointMove);
  points.appendPoint(F(-2), F(9), kPointLine);
  points.appendPoint(F(6), F(1), kPointCurve);
  points.appendPoint(F(-50), F(-50), kPointClose);  // close points are not counted
  points.appendPoint(F(1), F(1), kPointLine);
  FixedRect b = GlyphRun::bounds(points.begin(), points.end());
  // The edges come from different points: -2 and 9 from the first line point, 6 and 1 from the
  // curve point. Counting the close point would have pulled both low edges to -50.
  EXPECT_EQ(b.x0, F(-2));
  EXPECT_EQ(b.y0, F(1));
  EXPECT_EQ(b.x1, F(6));
  EXPECT_EQ(b.y1, F(9));
}

}  // namespace
