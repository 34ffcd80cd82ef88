// Substitute programs: descriptor clamping, slant, capital forms, the
// master-weight solver, advances equal to the requested widths, and stems
// that follow StemV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/fonts/glyph_path.h"
#include "engine/fonts/substitute_font.h"

namespace lumora {
namespace fonts {
namespace {

SubstituteDescriptor descriptor(uint32_t flags, uint16_t stemV, int16_t angle, uint16_t width) {
  SubstituteDescriptor d;
  std::memset(&d, 0, sizeof(d));
  d.flags = flags;
  d.stemV = stemV;
  d.italicAngle = angle;
  for (uint16_t& w : d.widths) w = width;
  return d;
}

// Horizontal extent (pixels at 1000 per em) of a glyph's outline.
double extent(AppContext* ctx, SubstituteFontProgram* p, int32_t g, double* x0 = nullptr) {
  MemoryContext arena(ctx, 4096, 1024);
  GlyphPath path(ctx, &arena);
  Matrix o;
  p->buildGlyphOutline(&path, &o, static_cast<uint32_t>(g), Matrix{kFixedOne, 0, 0, kFixedOne, 0, 0});
  double lo = 1e9, hi = -1e9;
  for (auto it = path.points.begin(); it != path.points.end(); ++it) {
    if ((*it).kind() == kPointClose) continue;
    double x = ((*it).x & ~1) / 65536.0;
    lo = std::min(lo, x), hi = std::max(hi, x);
  }
  if (x0 != nullptr) *x0 = lo;
  return path.size() == 0 ? 0 : hi - lo;
}

TEST(SubstituteFont, DescriptorClampingAndSlant) {
  AppContext ctx;
  struct Case {
    uint16_t stemV;
    int16_t angle;
    uint16_t wantStem;
    Fixed wantSlant;
  } cases[] = {
      {10, 0, 20, 0}, {400, 0, 300, 0}, {0, 0, kSubstituteSansMetrics.defaultStem, 0},
      {100, -60, 100, kFixedOne}, {100, 45, 100, -kFixedOne},
  };
  for (const Case& c : cases) {
    SubstituteDescriptor d = descriptor(0, c.stemV, c.angle, 600);
    SubstituteFontProgram p(&ctx, &d);
    EXPECT_EQ(p.desc.stemV, c.wantStem);
    EXPECT_EQ(p.slant, c.wantSlant);
    EXPECT_EQ(d.capHeight, 718);
  }
  SubstituteDescriptor serif = descriptor(SubstituteDescriptor::kSerif, 80, 0, 600);
  SubstituteFontProgram s(&ctx, &serif);
  EXPECT_EQ(serif.capHeight, 662);
  EXPECT_EQ(s.glyphCount(), 230);
  MemoryContext arena(&ctx, 4096, 1024);
  EXPECT_STREQ(s.glyphNames(&arena)[229], "Euro");
  EXPECT_STREQ(s.glyphNames(&arena)[34], "A");
  EXPECT_STREQ(s.builtInEncoding(&arena)[65], "A");
}

TEST(SubstituteFont, CapitalFormsAndZeroWidths) {
  AppContext ctx;
  EXPECT_EQ(SubstituteFontProgram::capitalPartner(66), 34);  // a -> A
  EXPECT_EQ(SubstituteFontProgram::capitalPartner(34), 34);
  SubstituteDescriptor d = descriptor(SubstituteDescriptor::kSmallCaps, 90, 0, 600);
  d.widths[67] = 0;
  SubstituteFontProgram p(&ctx, &d);
  EXPECT_EQ(p.drawnGlyph(66), 34);
  EXPECT_LT(p.scales[0], p.scales[1]);  // lower-case scale for a small capital
  EXPECT_EQ(extent(&ctx, &p, 67), 0);   // width 0 draws nothing
  EXPECT_GT(extent(&ctx, &p, 66), 100);
}

TEST(SubstituteFont, AdvancesEqualRequestedWidths) {
  AppContext ctx;
  for (uint32_t flags : {0u, static_cast<uint32_t>(SubstituteDescriptor::kSerif)}) {
    for (uint16_t stemV : {50, 90, 140}) {
      int results[3] = {0, 0, 0};
      for (uint16_t width : {300, 500, 650, 900, 1500}) {
        SubstituteDescriptor d = descriptor(flags, stemV, 0, width);
        SubstituteFontProgram p(&ctx, &d);
        for (int32_t g = 1; g < kSubstituteGlyphs; ++g) {
          if (p.metrics->advances[p.drawnGlyph(g)][0] == 0) continue;
          int result = -1;
          Fixed adv = p.drawnAdvance(g, &result);
          ++results[result];
          EXPECT_NEAR(adv / 65536.0, width, 1.0) << flags << " " << stemV << " glyph " << g;
        }
      }
      EXPECT_GT(results[0] + results[1], 0);
      EXPECT_GT(results[2], 0);  // 1500 is wider than any interpolation: centred
    }
  }
}

TEST(SubstituteFont, StemsFollowStemV) {
  AppContext ctx;
  // The letter l at one width is drawn wider with a heavier StemV.
  SubstituteDescriptor light = descriptor(0, 60, 0, 278), heavy = descriptor(0, 130, 0, 278);
  SubstituteFontProgram a(&ctx, &light), b(&ctx, &heavy);
  int32_t l = 77;  // "l"
  EXPECT_GT(extent(&ctx, &b, l), extent(&ctx, &a, l) + 30);
  // Exactly met: weights sum to one and the solver reports 0.
  Fixed w[4];
  const double stems[4] = {50, 80, 120, 150}, adv[4] = {500, 700, 560, 760};
  EXPECT_EQ(solveMasterWeights(w, 100, stems, 600, adv, nullptr), 0);
  EXPECT_NEAR((w[0] + w[1] + w[2] + w[3]) / 65536.0, 1.0, 1e-4);
  double s = (w[0] * 50.0 + w[1] * 80 + w[2] * 120 + w[3] * 150) / 65536;
  double a2 = (w[0] * 500.0 + w[1] * 700 + w[2] * 560 + w[3] * 760) / 65536;
  EXPECT_NEAR(s, 100, 0.01);
  EXPECT_NEAR(a2, 600, 0.01);
  EXPECT_EQ(solveMasterWeights(w, 100, stems, 2000, adv, nullptr), 2);
  EXPECT_EQ(solveMasterWeights(w, 100, stems, 100, adv, nullptr), 1);
}

}  // namespace
}  // namespace fonts
}  // namespace lumora
