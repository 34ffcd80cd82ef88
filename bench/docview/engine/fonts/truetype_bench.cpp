// Hinted TrueType glyph loads (DejaVu Sans at 12, 16 and 32 ppem) and glyph
// masks at 12 px per second, side by side with FreeType's version-35
// interpreter (FT_Load_Glyph) and FT_Render_Glyph of the same glyphs.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <fstream>
#include <iterator>
#include <vector>

#include "engine/fonts/truetype_font.h"
#include "engine/raster/glyph_mask.h"
#include "engine/store/dataio/source.h"

namespace {

using namespace lumora;
using namespace lumora::fonts;

// Measures hinted glyph loading and 12 pixel mask rendering for the printable ASCII glyphs of one
// TrueType font, in the engine and in FreeType. The benchmarks share the bytes that fontBytes()
// reads on first use, and skip when there are none. asciiGlyphs() picks the glyphs through the
// engine's SfntFont even for the FreeType runs, so both sides load the same list. Fonts and faces
// are opened before the timed loops, and results are reported as glyphs per second.
const char kSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t>& fontBytes() {
  static std::vector<uint8_t> bytes = [] {
    std::ifstream in(kSans, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// The glyphs of the printable ASCII characters.
std::vector<uint32_t> asciiGlyphs(const SfntFont& font) {
  uint16_t table[256];
  font.readCharToGlyphTable(3, false, table, nullptr, nullptr);
  std::vector<uint32_t> out;
  // Codes 33 to 126, so the space is left out. A zero entry means the font has no glyph for the
  // code, and it is dropped so that the missing-glyph shape is not timed.
  for (int c = 33; c < 127; ++c)
    if (table[c] != 0) out.push_back(table[c]);
  return out;
}

void OurHintedLoads(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = fontBytes();
  if (bytes.empty()) {
    state.SkipWithError("fonts-dejavu-core is missing");
    return;
  }
  SfntFont font(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TrueTypeInstance instance(font);
  TrueTypeGlyphLoader loader(&instance);
  GlyphZoneBuffer zone;
  loader.makeZone(&zone);
  const std::vector<uint32_t> glyphs = asciiGlyphs(font);
  TTMatrix m;
  // Pixels per em in 16.16 fixed point: 12 becomes 786432. The second diagonal entry is its
  // negative, which flips the y axis.
  m.a = static_cast<Fixed>(state.range(0) << 16);
  m.d = -m.a;
  // The size is prepared once, before timing. The result goes into every loadGlyphTree call, so it
  // decides how all the loads below are done.
  const bool hinting = instance.prepare(m);
  for (auto _ : state)
    for (uint32_t g : glyphs) benchmark::DoNotOptimize(loader.loadGlyphTree(g, hinting, &zone));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(glyphs.size()));
}
BENCHMARK(OurHintedLoads)->Arg(12)->Arg(16)->Arg(32);

struct FreeTypeFace {
  FreeTypeFace() {
    FT_Init_FreeType(&lib);
    FT_UInt v = 35;
    // The version belongs to the library's TrueType driver, so it is set before the face is
    // opened.
    FT_Property_Set(lib, "truetype", "interpreter-version", &v);
    const std::vector<uint8_t>& bytes = fontBytes();
    // FreeType reads from this buffer without copying it, so it must stay unchanged until
    // FT_Done_Face; the static vector in fontBytes() outlives the face.
    FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
  }
  ~FreeTypeFace() {
    // The face must be closed while its library still exists.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
};

void FreeTypeHintedLoads(benchmark::State& state) {
  if (fontBytes().empty()) {
    state.SkipWithError("fonts-dejavu-core is missing");
    return;
  }
  FreeTypeFace ft;
  SfntFont font(fontBytes().data(), static_cast<uint32_t>(fontBytes().size()));
  const std::vector<uint32_t> glyphs = asciiGlyphs(font);
  FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(state.range(0)));
  // NO_AUTOHINT keeps FreeType's automatic hinter out, leaving the font's own instructions to do
  // the work. Without a render flag the load stops at the fitted outline, so no bitmap is drawn
  // here.
  for (auto _ : state)
    for (uint32_t g : glyphs)
      benchmark::DoNotOptimize(
          FT_Load_Glyph(ft.face, g, FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_MONO));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(glyphs.size()));
}
BENCHMARK(FreeTypeHintedLoads)->Arg(12)->Arg(16)->Arg(32);

void OurMasks12(benchmark::State& state) {
  if (fontBytes().empty()) {
    state.SkipWithError("fonts-dejavu-core is missing");
    return;
  }
  AppContext context;
  dataio::RandomAccessSourceRef source(
      context.heap.create<dataio::MemorySource>(&context.heap, fontBytes().data(),
                                                static_cast<uint32_t>(fontBytes().size())),
      &context.heap);
  FontProgramRef program;
  createFontProgram(&program, kFontFileTrueType, &context, source, false);
  // 12.0 in 16.16 fixed point, with y negated as in OurHintedLoads.
  const Matrix m{12 << 16, 0, 0, -(12 << 16), 0, 0};
  // The cast relies on the program having been created as kFontFileTrueType just above.
  const std::vector<uint32_t> glyphs =
      asciiGlyphs(static_cast<TrueTypeFont*>(program.get())->sfnt());
  for (auto _ : state) {
    // A fresh renderer per pass: every mask is rendered, none is reused.
    ArenaMapBase* renderer = program->createGlyphRenderer(m);
    for (uint32_t g : glyphs)
      benchmark::DoNotOptimize(renderer->produceGlyph(GlyphKey{g, 0}, program.get(), nullptr));
    // Freed in every pass, since a new renderer is made in every pass.
    context.heap.deleteObject(renderer);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(glyphs.size()));
}
BENCHMARK(OurMasks12);

void FreeTypeMasks12(benchmark::State& state) {
  if (fontBytes().empty()) {
    state.SkipWithError("fonts-dejavu-core is missing");
    return;
  }
  FreeTypeFace ft;
  SfntFont font(fontBytes().data(), static_cast<uint32_t>(fontBytes().size()));
  const std::vector<uint32_t> glyphs = asciiGlyphs(font);
  FT_Set_Pixel_Sizes(ft.face, 0, 12);
  for (auto _ : state)
    for (uint32_t g : glyphs) {
      // Rendering turns the slot's outline into a bitmap in place, so each glyph has to be loaded
      // again first. The measured time therefore covers both the load and the rendering.
      FT_Load_Glyph(ft.face, g, FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_NORMAL);
      benchmark::DoNotOptimize(FT_Render_Glyph(ft.face->glyph, FT_RENDER_MODE_NORMAL));
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(glyphs.size()));
}
BENCHMARK(FreeTypeMasks12);

}  // namespace
