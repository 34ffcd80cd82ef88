// The built-in symbol and pi programs: they parse, carry the standard
// symbol and dingbat glyph sets with their codes, and draw outlines.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/fonts/builtin_fonts.h"
#include "engine/fonts/glyph_path.h"

namespace lumora {
namespace fonts {
namespace {

// Name tables may have null entries, which are skipped before strcmp could read them. A missing
// name gives -1, so the ASSERT_GT(..., 0) checks below reject both a missing glyph and one at
// index 0.
int32_t indexOf(const char* const* names, int32_t n, const char* name) {
  for (int32_t i = 0; i < n; ++i)
    if (names[i] != nullptr && std::strcmp(names[i], name) == 0) return i;
  return -1;
}

// The path lives in a local arena, so only its size is handed back. The glyph is cast to unsigned,
// which would turn -1 into a huge selector; callers therefore assert that the name was found
// first.
uint32_t pointsOf(AppContext* ctx, FontProgram* p, int32_t glyph) {
  MemoryContext arena(ctx, 4096, 1024);
  GlyphPath path(ctx, &arena);
  Matrix o;
  p->buildGlyphOutline(&path, &o, static_cast<uint32_t>(glyph), Matrix{kFixedOne, 0, 0, kFixedOne, 0, 0});
  return path.size();
}

TEST(BuiltInFonts, SymbolAndPiPrograms) {
  AppContext ctx;
  FontProgramRef symbol = createBuiltInSymbolProgram(&ctx);
  MemoryContext arena(&ctx, 16384, 4096);
  EXPECT_GE(symbol->glyphCount(), 190);
  const char* const* enc = symbol->builtInEncoding(&arena);
  EXPECT_STREQ(enc[65], "Alpha");
  EXPECT_STREQ(enc[97], "alpha");
  const char* const* names = symbol->glyphNames(&arena);
  int32_t alpha = indexOf(names, symbol->glyphCount(), "alpha");
  ASSERT_GT(alpha, 0);
  EXPECT_GT(pointsOf(&ctx, symbol.get(), alpha), 4u);

  BuiltInPiFontProgram pi(&ctx);
  EXPECT_EQ(pi.glyphCount(), kBuiltInPiGlyphCount);
  EXPECT_GE(pi.glyphCount(), 200);
  EXPECT_STREQ(pi.builtInEncoding(&arena)[33], "a1");
  // Codes without a glyph hold a null pointer in this table, so callers must test an entry before
  // using it as a string.
  EXPECT_EQ(pi.builtInEncoding(&arena)[0], nullptr);
  int32_t a1 = indexOf(pi.glyphNames(&arena), pi.glyphCount(), "a1");
  ASSERT_GT(a1, 0);
  EXPECT_GT(pointsOf(&ctx, &pi, a1), 4u);
}

}  // namespace
}  // namespace fonts
}  // namespace lumora
