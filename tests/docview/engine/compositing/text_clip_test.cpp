// The text clip mask of a render state: the pending clip glyph runs (a
// TrueType program's glyphs) united into a one-channel mask over the
// current group's box; runs without a program are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/compositing/compositor.h"
#include "engine/compositing/glyph_run.h"
#include "engine/compositing/group_target.h"
#include "engine/fonts/truetype_font.h"
#include "engine/store/dataio/source.h"
#include "raster_fixture.h"

namespace {

using namespace lumora;
using namespace lumora::raster;

TEST(TextClipMask, GlyphRunsUniteIntoTheMask) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  if (!in.good()) GTEST_SKIP() << "fonts-dejavu-core is missing";
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  AppContext app;
  EngineLockScope lock(&app, 0, 65536, 16384);
  RasterContext rc(&app);
  dataio::RandomAccessSourceRef source(
      app.heap.create<dataio::MemorySource>(&app.heap, bytes.data(), static_cast<uint32_t>(bytes.size())),
      &app.heap);
  fonts::FontProgramRef program;
  fonts::createFontProgram(&program, fonts::kFontFileTrueType, &app, source, false);
  const Matrix glyphMatrix{24 << 16, 0, 0, -(24 << 16), 0, 0};
  ArenaMapBase* renderer = program->createGlyphRenderer(glyphMatrix);
  const uint16_t* table = program->glyphForCharCode(3, 0, nullptr);
  {
    ArenaMark scope(rc.arena());
    graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);
    GroupTarget* page = createPageGroup(&rc, PaintBox{0, 0, 64, 32, 0, 64}, imaging::PixelLayout(3, 0, 0, 1, 0, 0),
                                        rgb, false);
    RenderState rs{&rc};
    rs.currentGroup = page;
    // "H" at (4, 26) and "H" at (30, 26) in device pixels (text positions 0
    // and 26 / 24 under a 24-pixel glyph matrix); a run without a program.
    const GlyphPlacement first[1] = {{table['H'], 0, 0}};
    const GlyphPlacement second[1] = {{table['H'], 70997, 0}};
    const ClipGlyphRun runs[3] = {{program.get(), renderer, 24 << 16, 0, 0, -(24 << 16), first, 1},
                                  {nullptr, nullptr, 0, 0, 0, 0, first, 1},
                                  {program.get(), renderer, 24 << 16, 0, 0, -(24 << 16), second, 1}};
    rs.pendingClip = runs;
    rs.pendingClipCount = 3;
    rs.textToDevice = Matrix{1 << 16, 0, 0, 1 << 16, 4 << 16, 26 << 16};
    PixelSource* mask = nullptr;
    ClipRegion* region = rs.buildTextClipMask(&mask);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(region->rect.x1, 64);
    std::vector<uint8_t> plane(64 * 32, 9);
    IntRect rect{0, 0, 64, 32};
    PlaneLayout layout{-1, 0, 0, 1, 64, 0};
    PlaneDescriptor d{plane.data(), &rect, &layout};
    const PlaneDescriptor* dst[3] = {&d, nullptr, nullptr};
    Compositor::createLayer(&rc, PaintBox{0, 0, 64, 32, 0, 64}, dst, nullptr, mask);
    // The H's left stem about one pixel right of each origin, halfway up.
    int left = 0, right = 0, gap = 0;
    for (int x = 4; x < 10; ++x) left = std::max<int>(left, plane[18 * 64 + x]);
    for (int x = 30; x < 36; ++x) right = std::max<int>(right, plane[18 * 64 + x]);
    for (int x = 24; x < 29; ++x) gap = std::max<int>(gap, plane[18 * 64 + x]);
    EXPECT_EQ(left, 255);
    EXPECT_EQ(right, 255);
    EXPECT_EQ(gap, 0);
    EXPECT_EQ(plane[2 * 64 + 2], 0);
  }
  app.heap.deleteObject(renderer);
}

}  // namespace
