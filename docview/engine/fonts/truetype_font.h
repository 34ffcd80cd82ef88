// The font program of TrueType data: embedded TrueType font files and the
// system fallback font. It reads its own tables (truetype_tables.h), builds
// code-to-glyph tables from 'cmap', names from 'post', and draws glyphs
// through its glyph loader and hinting interpreter; FreeType is used only
// to map Unicode for the fallback font. Counted heap object (FontProgram);
// engine mutex held.
#pragma once

#include <memory>
#include <vector>

#include "engine/fonts/font_program.h"
#include "engine/fonts/glyph_cache.h"
#include "engine/fonts/glyph_path.h"
#include "engine/fonts/truetype_glyph_loader.h"

#ifndef HN_FALLBACK_FONT_PATH
#define HN_FALLBACK_FONT_PATH "/system/fonts/DroidSansFallback.ttf"
#endif
#ifndef HN_TT_MAX_FONT_BYTES
#define HN_TT_MAX_FONT_BYTES (32u * 1024 * 1024)
#endif

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace lumora {
namespace fonts {

class TrueTypeFont final : public FontProgram {
 public:
  // Reads the whole font from source (at most HN_TT_MAX_FONT_BYTES) and its
  // tables. library and path are given only for the fallback font, whose
  // face then maps Unicode; collection (1 to 4) and vertical matter only
  // there. Runtime error 2 for data that is not a usable sfnt.
  TrueTypeFont(AppContext* context, dataio::RandomAccessSourceRef source, FT_LibraryRec_* library,
               const char* path, int collection, bool vertical);
  ~TrueTypeFont() override;

  void buildGlyphOutline(GlyphPath* path, Matrix* orientation, uint32_t glyph,
                         const Matrix& matrix) override;
  Oversampling oversampling(const Matrix& matrix) const override {
    return outlineOversampling(matrix);
  }
  int32_t glyphCount() const override { return sfnt_->maxp.numGlyphs; }
  int glyphSelectorKind() const override { return kSelectTrueType; }
  const char* const* glyphNames(MemoryContext* arena) override { return sfnt_->glyphNames(arena); }
  const char* const* builtInEncoding(MemoryContext*) override { return nullptr; }
  // The whole 256-entry table, kept by the program until the next call;
  // *namesOut (when given) may receive names allocated in the program.
  const uint16_t* glyphForCharCode(int baseEncoding, int symbolic,
                                   const char* const** namesOut) override;
  int canMapCharCodes() const override;
  uint32_t memoryCost() const override;
  ArenaMapBase* createGlyphRenderer(const Matrix& matrix) override;

  // Appends the outline of character code (the glyph index, or Unicode for
  // the fallback font) under matrix (em units to device, 16.16) to path and
  // stores the transform from the path's space to device space in *out.
  // Nothing is touched for glyph 0, a glyph beyond the font or a font
  // without outlines. Runtime error 2 for malformed glyph data.
  void loadGlyph(GlyphPath* path, Matrix* out, uint32_t code, const Matrix& matrix);

  const SfntFont& sfnt() const { return *sfnt_; }
  bool usesFreeTypeCharmap() const { return ftCharmap_; }

  // The scratch arena of this program's masks (the outline and the coverage
  // of one mask at a time, released after each). It holds its first chunk
  // from the first call on, so that a mask takes no heap block for them.
  MemoryContext& maskScratch();

 private:
  void emit(GlyphPath* path);

  // The file's bytes: a copy, or whole_, the source's block holding them all.
  std::vector<uint8_t> bytes_;
  dataio::BlockRef whole_;
  uint32_t fileBytes_ = 0;
  std::unique_ptr<SfntFont> sfnt_;
  std::unique_ptr<TrueTypeInstance> instance_;
  std::unique_ptr<TrueTypeGlyphLoader> loader_;
  GlyphZoneBuffer zone_;
  std::vector<GlyphPoint> emitOut_;  // the outline's points before they go into the path
  // The hint transform and scale back of the last matrix's 2 x 2 part.
  bool haveHint_ = false;
  Fixed hintFor_[4] = {0, 0, 0, 0};
  TTMatrix hint_;
  Fixed hintScale_ = 0;
  bool noOutlines_ = true;
  FT_FaceRec_* face_ = nullptr;
  bool ftCharmap_ = false;
  bool vertical_ = false;
  int collection_ = 0;
  uint16_t charTable_[256] = {};
  MemoryContext namesArena_;
  MemoryContext maskScratch_;
  bool maskScratchReady_ = false;
};

// The glyph renderer of TrueType programs.
class TrueTypeGlyphCache final : public ArenaMapBase {
 public:
  TrueTypeGlyphCache(AppContext* context, TrueTypeFont* program, const Matrix& glyphMatrix)
      : ArenaMapBase(context, program, glyphMatrix) {}
  uint32_t memoryUsed() const override { return arena.total() + 168; }
  raster::GlyphMask* produceGlyph(const GlyphKey& key, FontProgram* program,
                                  const IntRect* clip) override;
  void buildOutline(uint32_t glyph, FontProgram* program, GlyphPath* path, Matrix* transform) override;
};

// The fallback font's path: $HN_FALLBACK_FONT when set, else the build's.
const char* fallbackFontPath();
// The fallback TrueType program for a collection (1 to 4) and writing
// mode on the context's heap, or null when its file cannot be opened.
FontProgram* createFallbackTrueTypeProgram(AppContext* context, int collection, bool vertical);

}  // namespace fonts
}  // namespace lumora
