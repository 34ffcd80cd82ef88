// Fuzzes the CFF and Type 1 programs: the first byte chooses the kind (even
// CFF, odd Type 1), the rest is the font file. Every glyph (up to 512) is
// drawn at a small and a rotated size, and names and encodings are read.
#include <cstddef>
#include <cstdint>

#include "engine/fonts/font_program.h"
#include "engine/fonts/glyph_path.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  if (size < 1) return 0;
  AppContext ctx;
  try {
    dataio::RandomAccessSourceRef src = dataio::makeCounted<dataio::MemorySource>(
        &ctx.heap, &ctx.heap, data + 1, static_cast<uint32_t>(size - 1));
    fonts::FontProgramRef p;
    fonts::createFontProgram(&p, (data[0] & 1) ? fonts::kFontFileType1 : fonts::kFontFileCFF, &ctx,
                             src, true);
    MemoryContext arena(&ctx, 4096, 1024);
    p->glyphNames(&arena);
    p->builtInEncoding(&arena);
    int32_t n = p->glyphCount();
    if (n > 512) n = 512;
    const Matrix sizes[2] = {{12 << 16, 0, 0, 12 << 16, 0, 0}, {0, 20 << 16, -(20 << 16), 0, 0, 0}};
    for (int32_t g = 0; g < n; ++g) {
      for (const Matrix& m : sizes) {
        MemoryContext pathArena(&ctx, 4096, 1024);
        fonts::GlyphPath path(&ctx, &pathArena);
        Matrix o;
        try {
          p->buildGlyphOutline(&path, &o, static_cast<uint32_t>(g), m);
        } catch (const error&) {
        }
      }
    }
  } catch (const error&) {
  }
  return 0;
}
