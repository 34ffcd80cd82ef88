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


// With a glyph's limit record the design point may leave the unit square,
// within the octagon the record describes.
TEST(SubstituteFont, LimitRecordsWidenTheDesignSpace) {
  Fixed w[4];
  const double stems[4] = {50, 80, 120, 150}, adv[4] = {500, 700, 560, 760};
  auto stemOf = [&](const Fixed* x) {
    return (x[0] * 50.0 + x[1] * 80 + x[2] * 120 + x[3] * 150) / 65536;
  };
  auto advOf = [&](const Fixed* x) {
    return (x[0] * 500.0 + x[1] * 700 + x[2] * 560 + x[3] * 760) / 65536;
  };
  const int16_t half[8] = {32, 32, 32, 32, 32, 32, 32, 32};
  const int16_t none[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // Width 780 at stem 100 lies outside the square: only the limits meet both.
  EXPECT_EQ(solveMasterWeights(w, 100, stems, 780, adv, nullptr), 2);
  EXPECT_EQ(solveMasterWeights(w, 100, stems, 780, adv, half), 0);
  EXPECT_NEAR(stemOf(w), 100, 0.01);
  EXPECT_NEAR(advOf(w), 780, 0.01);
  // Wider than the octagon allows: the stem is met on its boundary, nearer the
  // width than the square's best.
  Fixed square[4];
  EXPECT_EQ(solveMasterWeights(square, 100, stems, 2000, adv, nullptr), 2);
  EXPECT_EQ(solveMasterWeights(w, 100, stems, 2000, adv, half), 2);
  EXPECT_NEAR(stemOf(w), 100, 0.01);
  EXPECT_GT(advOf(w), advOf(square) + 20);
  // An all-zero record is the square itself: the same answers as no record.
  for (double width : {100.0, 600.0, 2000.0}) {
    Fixed a[4], b[4];
    EXPECT_EQ(solveMasterWeights(a, 100, stems, width, adv, none),
              solveMasterWeights(b, 100, stems, width, adv, nullptr));
    EXPECT_NEAR(advOf(a), advOf(b), 0.05) << width;
  }
  // A stem no point of the octagon reaches: its best corner by the cost.
  EXPECT_EQ(solveMasterWeights(w, 400, stems, 700, adv, half), 1);
  EXPECT_GT(stemOf(w), 150);
}

TEST(SubstituteFont, IntersectDesignEdge) {
  const double stems[4] = {50, 80, 120, 150};
  double out[2][2];
  const double a[2] = {0, 0}, b[2] = {1, 0}, c[2] = {1, 1};
  ASSERT_EQ(intersectDesignEdge(out, a, b, 65, stems), 1);  // 50 + 30 t
  EXPECT_NEAR(out[0][0], 0.5, 1e-12);
  EXPECT_NEAR(out[0][1], 0, 1e-12);
  EXPECT_EQ(intersectDesignEdge(out, a, b, 90, stems), 0);  // beyond the segment
  // The diagonal is quadratic in t: 50 + 100 t + 0 t^2 here, and 100 at t = 0.5.
  ASSERT_EQ(intersectDesignEdge(out, a, c, 100, stems), 1);
  EXPECT_NEAR(out[0][0], 0.5, 1e-12);
}

}  // namespace
}  // namespace fonts
}  // namespace lumora
