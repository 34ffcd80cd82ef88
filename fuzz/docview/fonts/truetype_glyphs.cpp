// Fuzzes the TrueType reader with a whole font file: the table directory
// and metric tables, every code-to-glyph table rule, the 'post' names, and
// glyph loading with the font's font program, control value program and
// glyph programs at two sizes, hinted and unhinted.
#include <cstddef>
#include <cstdint>

#include "engine/fonts/truetype_glyph_loader.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"

namespace {

lumora::AppContext& context() {
  static lumora::AppContext* ctx = [] {
    lumora::AppContext* c = new lumora::AppContext();
    c->heap.setHardLimit(256u << 20);
    return c;
  }();
  return *ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  using namespace lumora::fonts;
  if (size > (1u << 20)) return 0;
  MemoryContext scratch(&context(), 4096, 1024);
  try {
    SfntFont font(data, static_cast<uint32_t>(size));
    uint16_t table[256];
    const int rules[][2] = {{0, 0}, {1, 0}, {3, 0}, {0, 1}, {3, 1}};
    for (const auto& r : rules) {
      try {
        const char* const* names = nullptr;
        font.readCharToGlyphTable(r[0], r[1] != 0, table, &names, &scratch);
      } catch (const error&) {
      }
    }
    try {
      font.glyphNames(&scratch);
    } catch (const error&) {
    }
    if (font.noOutlines) return 0;
    TrueTypeInstance instance(font);
    TrueTypeGlyphLoader loader(&instance);
    GlyphZoneBuffer zone;
    loader.makeZone(&zone);
    for (int ppem : {12, 33}) {
      TTMatrix m;
      m.a = ppem << 16;
      m.d = -(ppem << 16);
      const bool hinting = instance.prepare(m);
      const uint32_t glyphs = font.maxp.numGlyphs < 8 ? font.maxp.numGlyphs : 8;
      for (uint32_t g = 1; g < glyphs; ++g) {
        try {
          if (loader.loadGlyphTree(g, hinting, &zone) != 0) loader.loadGlyphTree(g, false, &zone);
        } catch (const error&) {
        }
      }
    }
  } catch (const error&) {
  }
  return 0;
}
