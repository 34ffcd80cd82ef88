// Glyph outlines per second at 16 pixels per em: our CFF and Type 1
// programs beside FreeType loading the same glyphs of the same files.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>
#include <string>

#include "engine/fonts/font_program.h"
#include "engine/fonts/glyph_path.h"
#include "engine/runtime/app_context.h"

namespace {

using namespace lumora;

// Times outline building for the glyphs of one font file from glyph 1 upward, once through the
// engine's font program and once through FreeType. ours() and freetype() each open the font before
// the timed loop, so parsing the file is not measured. Both add n - 1 glyphs per iteration and
// report the total as a rate, so the two rows for a format can be compared directly.
const char kCFF[] = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char kType1[] = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

std::string readAll(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void ours(benchmark::State& state, const char* path, int kind) {
  AppContext ctx;
  std::string bytes = readAll(path);
  // A missing or unreadable file comes back from readAll as an empty string, because the stream
  // iterators are at the end at once.
  if (bytes.empty()) {
    state.SkipWithError("font not installed");
    return;
  }
  // The source is given a pointer into bytes, which is declared first and so is destroyed after
  // src and p.
  dataio::RandomAccessSourceRef src = dataio::makeCounted<dataio::MemorySource>(
      &ctx.heap, &ctx.heap, reinterpret_cast<const uint8_t*>(bytes.data()),
      static_cast<uint32_t>(bytes.size()));
  fonts::FontProgramRef p;
  fonts::createFontProgram(&p, kind, &ctx, src, false);
  const int32_t n = p->glyphCount();
  // Entries are 16.16 fixed point: 16 / 1000 * 65536 = 1048.6, rounded to 1049.
  const Matrix m{1049, 0, 0, 1049, 0, 0};  // 16 pixels per 1000-unit em
  MemoryContext arena(&ctx, 16384, 4096);
  int64_t glyphs = 0;
  for (auto _ : state) {
    for (int32_t g = 1; g < n; ++g) {
      MemoryContext::Mark mark;
      // The mark is taken before the path is built and released after its size is read, so arena
      // use does not grow with the number of glyphs.
      arena.pushMark(&mark);
      fonts::GlyphPath path(&ctx, &arena);
      Matrix o;
      p->buildGlyphOutline(&path, &o, static_cast<uint32_t>(g), m);
      benchmark::DoNotOptimize(path.size());
      arena.releaseToMark(&mark);
    }
    glyphs += n - 1;
  }
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}

void freetype(benchmark::State& state, const char* path) {
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) != 0) return;
  if (FT_New_Face(lib, path, 0, &face) != 0) {
    state.SkipWithError("font not installed");
    FT_Done_FreeType(lib);
    return;
  }
  // A width of 0 makes FreeType use the height for both directions, giving the 16 pixel em that
  // the matrix in ours() gives.
  FT_Set_Pixel_Sizes(face, 0, 16);
  int64_t glyphs = 0;
  const FT_Long n = face->num_glyphs;
  for (auto _ : state) {
    for (FT_Long g = 1; g < n; ++g) {
      // Embedded bitmaps are refused so that the slot holds an outline; each load replaces the
      // glyph before it.
      FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_BITMAP);
      benchmark::DoNotOptimize(face->glyph->outline.n_points);
    }
    glyphs += n - 1;
  }
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
  // The face goes first, because closing the library would already destroy it.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

void BM_OursCFF(benchmark::State& s) { ours(s, kCFF, fonts::kFontFileCFF); }
void BM_FreeTypeCFF(benchmark::State& s) { freetype(s, kCFF); }
void BM_OursType1(benchmark::State& s) { ours(s, kType1, fonts::kFontFileType1); }
void BM_FreeTypeType1(benchmark::State& s) { freetype(s, kType1); }

BENCHMARK(BM_OursCFF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeCFF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursType1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeType1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
