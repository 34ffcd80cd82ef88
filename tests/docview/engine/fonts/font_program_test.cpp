// The font-program base: oversampling rules, cell bounds and the cacheable
// test of glyph renderers, glyph path points, and the factory's kinds and
// pre-read cap.
#include <gtest/gtest.h>

#include <vector>

#include "engine/fonts/font_program.h"
#include "engine/fonts/glyph_cache.h"
#include "engine/fonts/glyph_path.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {
namespace {

constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

std::vector<GlyphPoint> pointsOf(const GlyphPath& path) {
  std::vector<GlyphPoint> out;
  for (auto it = path.points.begin(); it != path.points.end(); ++it) out.push_back(*it);
  return out;
}

// A program with a fixed box, for the base's shared rules.
class BoxProgram final : public FontProgram {
 public:
  BoxProgram(AppContext* ctx, FixedRect box) : FontProgram(ctx, dataio::RandomAccessSourceRef()) {
    bbox_ = box;
  }
  Oversampling oversampling(const Matrix& m) const override { return outlineOversampling(m); }
  ArenaMapBase* createGlyphRenderer(const Matrix& m) override {
    return context_->heap.create<OutlineGlyphCache>(context_, this, m);
  }
};

TEST(FontProgram, OversamplingByScaleAndRotation) {
  struct Case {
    Fixed a, b, c, d;
    int x, y;
  };
  // Glyph matrices of the outline programs.
  const Case outline[] = {
      {F(20), 0, 0, F(20), 4, 1},          {0, F(30), F(-30), 0, 1, 2},
      {F(10), F(10), F(-10), F(10), 1, 1}, {F(40), 0, 0, F(40), 1, 1},
      {F(24), 0, 0, F(23.9), 2, 1},        {F(31.99), 0, 0, F(1), 2, 1},
      {F(1), 1, 0, F(1), 1, 1},  // the slightest rotation leaves both at 1
  };
  for (const Case& c : outline) {
    Oversampling o = FontProgram::outlineOversampling(Matrix{c.a, c.b, c.c, c.d, 0, 0});
    EXPECT_EQ(o.x, c.x) << c.a << " " << c.b;
    EXPECT_EQ(o.y, c.y) << c.a << " " << c.b;
  }
  // The small-text rule on its own scale.
  const Case small[] = {
      {F(1), 0, 0, F(1), 4, 1}, {0, F(1.9), F(-1.9), 0, 1, 2}, {F(0.7), F(0.7), F(-0.7), F(0.7), 1, 1},
      {F(1.5), 0, 0, F(1), 2, 1}, {F(2), 0, 0, F(1), 1, 1},
  };
  for (const Case& c : small) {
    Oversampling o = smallTextOversampling(c.a, c.b, c.c, c.d);
    EXPECT_EQ(o.x, c.x) << c.a;
    EXPECT_EQ(o.y, c.y) << c.a;
  }
}

TEST(FontProgram, RendererCacheableBelow200PixelsWithCellBounds) {
  AppContext ctx;
  BoxProgram p(&ctx, FixedRect{F(-0.25), F(-0.25), F(0.75), F(0.75)});
  // 100 pixels per unit: the box spans 100 pixels, cacheable; bounds at 8x.
  ArenaMapBase* r = p.createGlyphRenderer(Matrix{F(100), 0, 0, F(100), 0, 0});
  EXPECT_EQ(r->cacheable, 1);
  EXPECT_EQ(r->oversampling.x, 1);
  EXPECT_EQ(r->cellBounds.x0, -200);
  EXPECT_EQ(r->cellBounds.y0, -200);
  EXPECT_EQ(r->cellBounds.x1, 600);
  EXPECT_EQ(r->cellBounds.y1, 600);
  EXPECT_EQ(r->phaseOffsetX(3), 3 * kFixedOne);  // one phase per pixel
  ctx.heap.deleteObject(r);

  ArenaMapBase* big = p.createGlyphRenderer(Matrix{F(200), 0, 0, F(10), 0, 0});
  EXPECT_EQ(big->cacheable, 0);
  ctx.heap.deleteObject(big);

  // Huge boxes cap the upper bounds at 32767; small ones oversample x by 4.
  ArenaMapBase* small = p.createGlyphRenderer(Matrix{F(10), 0, 0, F(10), 0, 0});
  EXPECT_EQ(small->oversampling.x, 4);
  EXPECT_EQ(small->phaseOffsetX(3), 0xC000);
  EXPECT_EQ(small->phaseOffsetY(2 << 8), 2 * kFixedOne);
  ctx.heap.deleteObject(small);
  EXPECT_EQ(fixedBoxToPixels(FixedRect{F(-1.5), 0, 0x7FFF8000, F(2.01)}).x1, 0x7FFF);
  EXPECT_EQ(fixedBoxToPixels(FixedRect{F(-1.5), 0, 0x7FFF8000, F(2.01)}).x0, -2);
  EXPECT_EQ(fixedBoxToPixels(FixedRect{F(-1.5), 0, 0x7FFF8000, F(2.01)}).y1, 3);
}

TEST(GlyphPath, PointsCarryTheirKindAndClampAcrossSegments) {
  AppContext ctx;
  MemoryContext arena(&ctx, 4096, 1024);
  GlyphPath path(&ctx, &arena, 4);
  path.addPoint(-0x7FFFFFFF, F(2), kPointMove);
  for (int i = 0; i < 9; ++i) path.addPoint(F(i), F(-i), kPointCurve);
  path.close();
  ASSERT_EQ(path.size(), 11u);
  std::vector<GlyphPoint> pts = pointsOf(path);
  ASSERT_EQ(pts.size(), 11u);
  EXPECT_EQ(static_cast<uint32_t>(pts[0].x), 0x80000002u);
  EXPECT_EQ(pts[0].kind(), kPointMove);
  EXPECT_EQ(pts[5].kind(), kPointCurve);
  EXPECT_EQ(pts[5].x, F(4));
  EXPECT_EQ(pts[10].kind(), kPointClose);
  EXPECT_EQ(pts[10].x & ~1, 0);
}

TEST(GlyphPath, QuadraticContourBecomesCubics) {
  AppContext ctx;
  MemoryContext arena(&ctx, 4096, 1024);
  GlyphPath path(&ctx, &arena, 10);
  // on (0,0), off (64,128), off (192,128), on (256,0) in 26.6
  GlyphPath::QuadPoint c[] = {{0, 0, 1}, {64, 128, 0}, {192, 128, 0}, {256, 0, 1}};
  GlyphPath::QuadPoint last{};
  EXPECT_EQ(path.addQuadraticContourPoint(c, 0, 3, 0, &last), 0);
  EXPECT_EQ(path.addQuadraticContourPoint(c, 0, 3, 1, &last), 0);
  EXPECT_EQ(last.x, 128);  // midpoint of the two off-curve points
  EXPECT_EQ(path.addQuadraticContourPoint(c, 0, 3, 2, &last), 1);
  EXPECT_EQ(last.x, 256);
  std::vector<GlyphPoint> pts = pointsOf(path);
  ASSERT_EQ(pts.size(), 7u);
  auto x = [&](int i) { return pts[i].x & ~1; };
  auto y = [&](int i) { return pts[i].y & ~1; };
  // First control (A + 2P)/3 with on-curve A, (A + 5P)/6 with off-curve A.
  EXPECT_EQ(x(1), (2 * 64 << 10) / 3 & ~1);
  EXPECT_EQ(y(1), (2 * 128 << 10) / 3 & ~1);
  EXPECT_EQ(x(3), 128 << 10);
  EXPECT_EQ(x(4), ((64 + 5 * 192) << 10) / 6 & ~1);
  EXPECT_EQ(x(6), 256 << 10);
  EXPECT_EQ(pts[6].kind(), kPointCurve);
}

TEST(FontProgramFactory, KindThreeKeepsResultAndPreReadIsCapped) {
  AppContext ctx;
  FontProgramRef held(ctx.heap.create<BoxProgram>(&ctx, FixedRect{0, 0, 0, 0}), &ctx.heap);
  FontProgram* before = held.get();
  std::vector<uint8_t> bytes(5000, 0);
  dataio::RandomAccessSourceRef src =
      dataio::makeCounted<dataio::MemorySource>(&ctx.heap, &ctx.heap, bytes.data(), 5000u);
  createFontProgram(&held, kFontFileNone, &ctx, src, true);
  EXPECT_EQ(held.get(), before);
  try {
    createFontProgram(&held, kFontFileCFF, &ctx, src, true, 4096);
    FAIL() << "a decoded font file over the cap must fail";
  } catch (const error& e) {
    EXPECT_EQ(e.code, kErrBadData);
  }
  EXPECT_EQ(held.get(), before);
}

}  // namespace
}  // namespace fonts
}  // namespace lumora
