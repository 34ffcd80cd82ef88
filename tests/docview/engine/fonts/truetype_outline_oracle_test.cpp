// Glyph outlines of the Debian TrueType fonts against FreeType. Unhinted:
// 90% of glyphs within 1/64 pixel (at 16 ppem of a 2048-unit font every
// odd coordinate is a tie), all within 3/64. Hinted, against the
// version-35 interpreter: 96% of glyphs within 2/64 pixel at every point,
// and most glyphs equal. The scaler rounds halves of negative values up and projects each
// axis with its own rounding, where FreeType rounds away from zero and
// projects with one rounding, so some glyphs differ by 1/64 pixel (over
// these fonts and sizes 85% of glyphs are equal; with halves rounded away
// from zero 94%, and with one rounding per projection as well 96%).
#include <gtest/gtest.h>

#include "truetype_fixture.h"

namespace {

using namespace lumora::fonts;

struct FontUnderTest {
  std::vector<uint8_t> bytes;
  FT_Face face = nullptr;
};

bool openFont(const tttest::FreeType& ft, const std::string& path, FontUnderTest* f) {
  f->bytes = tttest::readFile(path);
  if (f->bytes.empty()) return false;
  return FT_New_Memory_Face(ft.lib, f->bytes.data(), static_cast<FT_Long>(f->bytes.size()), 0,
                            &f->face) == 0;
}

int32_t maxDifference(const tttest::Outline& a, const tttest::Outline& b) {
  if (a.x.size() != b.x.size() || a.ends != b.ends || a.on != b.on) return INT32_MAX;
  int32_t d = 0;
  for (size_t i = 0; i < a.x.size(); ++i) {
    d = std::max(d, std::abs(a.x[i] - b.x[i]));
    d = std::max(d, std::abs(a.y[i] - b.y[i]));
  }
  return d;
}

TEST(TrueTypeOutlines, UnhintedMatchFreeTypeWithinOneUnit) {
  tttest::FreeType ft;
  std::vector<std::string> fonts;
  for (const char* dir : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2",
                          "/usr/share/fonts/truetype/freefont"})
    for (const std::string& f : tttest::listFonts(dir)) fonts.push_back(f);
  if (fonts.empty()) GTEST_SKIP() << "fonts-dejavu-core, fonts-liberation2 and fonts-freefont-ttf are missing";
  for (const std::string& path : fonts) {
    FontUnderTest f;
    ASSERT_TRUE(openFont(ft, path, &f)) << path;
    SfntFont font(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()));
    TrueTypeInstance instance(font);
    TrueTypeGlyphLoader loader(&instance);
    GlyphZoneBuffer zone;
    loader.makeZone(&zone);
    const uint32_t step = font.maxp.numGlyphs > 400 ? font.maxp.numGlyphs / 400 : 1;
    for (int ppem : {12, 16, 36}) {
      int compared = 0, off = 0;
      std::string first;
      for (uint32_t g = 1; g < font.maxp.numGlyphs; g += step) {
        tttest::Outline theirs, ours;
        if (!tttest::freetypeOutline(f.face, g, ppem, false, &theirs)) continue;
        const int32_t r = tttest::ourOutline(&instance, &loader, &zone, g, ppem, false, &ours);
        ++compared;
        const int32_t d = r != 0 ? INT32_MAX : maxDifference(ours, theirs);
        // Composite offsets and points are rounded separately, scaled
        // components once more: 3 units at most.
        EXPECT_LE(d, 3) << path << " glyph " << g << " at " << ppem << " ppem, result " << r;
        if (d > 1) {
          if (off++ == 0)
            first = "glyph " + std::to_string(g) + " result " + std::to_string(r) + " diff " +
                    std::to_string(maxDifference(ours, theirs)) + " points " +
                    std::to_string(ours.x.size()) + "/" + std::to_string(theirs.x.size());
        }
      }
      EXPECT_LE(off * 100, compared * 10) << path << " at " << ppem << " ppem: " << off << " of " << compared
                        << " differ, first " << first;
    }
    FT_Done_Face(f.face);
  }
}

TEST(TrueTypeOutlines, HintedMatchFreeTypeVersion35) {
  tttest::FreeType ft;
  const char* paths[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                         "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
                         "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                         "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"};
  for (const char* path : paths) {
    if (!tttest::exists(path)) GTEST_SKIP() << path << " is missing (fonts-dejavu-core, fonts-liberation2)";
    FontUnderTest f;
    ASSERT_TRUE(openFont(ft, path, &f)) << path;
    SfntFont font(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()));
    TrueTypeInstance instance(font);
    TrueTypeGlyphLoader loader(&instance);
    GlyphZoneBuffer zone;
    loader.makeZone(&zone);
    const uint32_t step = font.maxp.numGlyphs > 300 ? font.maxp.numGlyphs / 300 : 1;
    for (int ppem = 9; ppem <= 36; ppem += 3) {
      int compared = 0, equal = 0, far = 0;
      std::string first;
      for (uint32_t g = 1; g < font.maxp.numGlyphs; g += step) {
        tttest::Outline theirs, ours;
        if (!tttest::freetypeOutline(f.face, g, ppem, true, &theirs)) continue;
        const int32_t r = tttest::ourOutline(&instance, &loader, &zone, g, ppem, true, &ours);
        ++compared;
        const int32_t d = r != 0 ? INT32_MAX : maxDifference(ours, theirs);
        if (d > 2) ++far;
        if (r == 0 && ours == theirs)
          ++equal;
        else if (first.empty())
          first = "glyph " + std::to_string(g) + " result " + std::to_string(r) + " max diff " +
                  std::to_string(maxDifference(ours, theirs));
      }
      std::printf("%s %d ppem: %d of %d glyphs equal\n", path, ppem, equal, compared);
      // A 1/64 difference may flip a rounding to the grid further on.
      EXPECT_LE(far * 100, compared * 4)
          << path << " at " << ppem << " ppem: " << far << " glyphs differ by more than 2/64";
      EXPECT_GE(equal * 100, compared * 65)
          << path << " at " << ppem << " ppem: " << equal << " of " << compared << " equal, first "
          << first;
    }
    FT_Done_Face(f.face);
  }
}

}  // namespace
