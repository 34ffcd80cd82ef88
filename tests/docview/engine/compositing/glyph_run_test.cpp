// The glyph-run coverage source over a TrueType program's renderer: stamps
// at quantised device positions, rows ORed from the stamps' masks, runs
// outside the coverage box from the zero plane.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/compositing/glyph_run.h"
#include "engine/fonts/truetype_font.h"
#include "engine/raster/glyph_mask.h"
#include "engine/store/dataio/source.h"
#include "raster_fixture.h"

namespace {

using namespace lumora;
using namespace lumora::raster;

const char kSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct GlyphRunTest : rastertest::RasterFixture {
  void SetUp() override {
    std::ifstream in(kSans, std::ios::binary);
    if (!in.good()) GTEST_SKIP() << "fonts-dejavu-core is missing";
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    dataio::RandomAccessSourceRef source(
        app.heap.create<dataio::MemorySource>(&app.heap, bytes.data(), static_cast<uint32_t>(bytes.size())),
        &app.heap);
    fonts::createFontProgram(&program, fonts::kFontFileTrueType, &app, source, false);
    renderer = program->createGlyphRenderer(Matrix{12 << 16, 0, 0, -(12 << 16), 0, 0});
    const uint16_t* table = program->glyphForCharCode(3, 0, nullptr);
    glyphH = table['H'];
    glyphI = table['i'];
  }
  void TearDown() override {
    if (renderer != nullptr) app.heap.deleteObject(renderer);
  }
  GlyphMask* mask(uint32_t glyph, uint32_t phase) {
    const GlyphKey key{glyph, phase};
    GlyphMask* m = reinterpret_cast<GlyphMask*>(renderer->glyphs.find(&key));
    if (m == nullptr) {
      m = renderer->produceGlyph(key, program.get(), nullptr);
      renderer->glyphs.insert(&m->node, &key);
    }
    return m;
  }
  // The coverage byte of pixel x in the source's current row.
  static int byteAt(GlyphRunSource& s, int32_t x) {
    s.prepareRun(x, x + 1);
    return *s.activeSet().shape->at(x);
  }
  std::vector<uint8_t> bytes;
  fonts::FontProgramRef program;
  ArenaMapBase* renderer = nullptr;
  uint32_t glyphH = 0, glyphI = 0;
};

PaintBox box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return PaintBox{x0, y0, x1, y1, x0, x1}; }

TEST_F(GlyphRunTest, StampsAreOredIntoTheRow) {
  ASSERT_EQ(renderer->oversampling.x, 4);
  // H at (10.99, 20) stamps the phase-0 mask at column 11; i overlaps it.
  const GlyphPlacement glyphs[] = {{glyphH, 0xAFD70, 20 << 16}, {glyphI, 14 << 16, 20 << 16}};
  GlyphRunSource s(&rc, box(0, 0, 100, 100), program.get(), renderer, Matrix::identity(), glyphs, 2);
  ASSERT_EQ(s.stampCount(), 2u);
  GlyphMask* h = mask(glyphH, 0);
  GlyphMask* i = mask(glyphI, 0);
  EXPECT_EQ(s.stamps()[0].x0, 11 + h->box.x0);
  EXPECT_EQ(s.stamps()[0].y0, 20 + h->box.y0);
  const IntRect& c = s.coverageBox();
  EXPECT_EQ(c.x0, std::min(11 + h->box.x0, 14 + i->box.x0));
  EXPECT_EQ(c.x1, std::max(11 + h->box.x1, 14 + i->box.x1));
  for (int32_t y = c.y0; y < c.y1; ++y) {
    s.setRow(y);
    for (int32_t x = c.x0; x < c.x1; ++x) {
      auto at = [&](GlyphMask* m, int32_t ox) -> int {
        const int32_t mx = x - ox, my = y - 20;
        if (mx < m->box.x0 || mx >= m->box.x1 || my < m->box.y0 || my >= m->box.y1) return 0;
        return m->bytes()[(my - m->box.y0) * (m->box.x1 - m->box.x0) + (mx - m->box.x0)];
      };
      EXPECT_EQ(byteAt(s, x), at(h, 11) | at(i, 14)) << x << "," << y;
    }
  }
  // Runs: the zero plane before the box, the row inside, the zero plane after.
  s.setRow(20 - 3);
  EXPECT_EQ(s.prepareRun(0, 100), c.x0);
  EXPECT_EQ(s.activePlaneSet, 0);
  EXPECT_EQ(s.prepareRun(c.x0, 100), c.x1);
  EXPECT_EQ(s.activePlaneSet, 1);
  EXPECT_EQ(s.prepareRun(c.x1, 100), 100);
  EXPECT_EQ(s.activePlaneSet, 0);
  s.setRow(c.y1);
  EXPECT_EQ(s.prepareRun(0, 100), 100);
  EXPECT_EQ(s.activePlaneSet, 0);
}

TEST_F(GlyphRunTest, GlyphsOutsideTheClipKeepNoStamps) {
  const GlyphPlacement glyphs[] = {{glyphH, 500 << 16, 20 << 16}, {glyphI, -300 * 65536, 5 << 16}};
  GlyphRunSource s(&rc, box(0, 0, 100, 100), program.get(), renderer, Matrix::identity(), glyphs, 2);
  EXPECT_EQ(s.stampCount(), 0u);
  s.setRow(10);
  EXPECT_EQ(s.prepareRun(0, 100), 100);
  EXPECT_EQ(s.activePlaneSet, 0);
}

TEST_F(GlyphRunTest, PhasesFollowTheSubPixelGrid) {
  // x = 10.3 with four positions: phase 1 (0.25), no carry.
  const GlyphPlacement glyphs[] = {{glyphH, 0xA4CCC, 20 << 16}};
  GlyphRunSource s(&rc, box(0, 0, 100, 100), program.get(), renderer, Matrix::identity(), glyphs, 1);
  ASSERT_EQ(s.stampCount(), 1u);
  GlyphMask* h1 = mask(glyphH, 1);
  EXPECT_EQ(s.stamps()[0].x0, 10 + h1->box.x0);
  EXPECT_EQ(s.stamps()[0].rows, h1->bytes());
}

// The program's renderer cache: one renderer per glyph matrix, shared by
// the runs that ask for it; masks rendered through a run grow the entry's
// charge; a renderer only the cache holds is purgeable, one in use is not.
TEST_F(GlyphRunTest, RenderersComeFromTheProgramsCacheByGlyphMatrix) {
  const Matrix m12{12 << 16, 0, 0, -(12 << 16), 0, 0};
  Matrix m12b = m12;
  const Matrix m13{13 << 16, 0, 0, -(13 << 16), 0, 0};
  const uint32_t before = app.purgeList.chargedTotal;
  ArenaMapBase* a = program->glyphRenderer(m12);
  ArenaMapBase* b = program->glyphRenderer(m12b);
  ArenaMapBase* c = program->glyphRenderer(m13);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(program->cachedRendererCount(), 2u);
  EXPECT_EQ(a->refCount, 3);  // the cache and two callers
  ASSERT_NE(a->cacheEntry, nullptr);
  const uint32_t charged = a->cacheEntry->charged;
  EXPECT_EQ(charged, a->memoryUsed());
  const GlyphPlacement glyphs[] = {{glyphH, 10 << 16, 20 << 16}, {glyphI, 20 << 16, 20 << 16}};
  {
    ArenaMark scope(rc.arena());
    GlyphRunSource s(&rc, box(0, 0, 100, 100), program.get(), a, Matrix::identity(), glyphs, 2);
    EXPECT_EQ(s.stampCount(), 2u);
  }
  EXPECT_EQ(a->glyphs.count(), 2u);
  EXPECT_GT(a->cacheEntry->charged, charged);
  EXPECT_EQ(a->cacheEntry->charged, a->memoryUsed());
  EXPECT_EQ(app.purgeList.chargedTotal, before + a->memoryUsed() + c->memoryUsed());
  // A run later in the page finds the masks already made.
  ArenaMapBase* again = program->glyphRenderer(m12);
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->glyphs.count(), 2u);
  ArenaMapBase::release(&app, again);
  ArenaMapBase::release(&app, b);
  ArenaMapBase::release(&app, c);
  // c is held by the cache alone now, a still by one caller.
  app.purgeCaches(0, false);
  EXPECT_EQ(program->cachedRendererCount(), 1u);
  EXPECT_EQ(a->refCount, 2);
  ArenaMapBase::release(&app, a);
}

}  // namespace
