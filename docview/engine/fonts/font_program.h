// The interface of every parsed font program (CFF, Type 1, the substitute
// and pi programs, TrueType, Type 3 glyph programs) and the factory that
// builds one for a font file of a known kind.
//
// Font programs are counted heap objects of the engine heap: created with
// one count held by the FontProgramRef the factory fills; every copied
// reference adds one, the last release runs the virtual destructor and frees
// the block with accounting. Programs are read-only after construction
// (except the per-glyph cost refresh) and are used under the engine mutex.
#pragma once

#include <cstdint>

#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/geometry.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/dataio/source.h"

namespace lumora {

class ArenaMapBase;

namespace fonts {

class FontProgram;
class GlyphPath;

// Sub-pixel positions per axis of a glyph cache.
struct Oversampling {
  int32_t x;
  int32_t y;
};

// Glyph selector kinds (glyphSelectorKind).
enum GlyphSelectorKind : int {
  kSelectByIndex = 0,     // glyph index reached through names or codes
  kSelectTrueType = 1,    // TrueType glyph index
  kSelectByCID = 2,       // CID of a CID-keyed CFF font
};

// Base encodings of glyphForCharCode.
enum BaseEncodingKind : int {
  kBaseEncodingNone = 0,
  kBaseEncodingMacRoman = 1,
  kBaseEncodingMacExpert = 2,
  kBaseEncodingWinAnsi = 3,
};

// What a font program knows of the purgeable cache that holds it, so that
// the cost refresh after each glyph can recharge the entry.
struct FontCacheEntry {
  typedef uint32_t (*Cost)(const FontProgram* program);

  AppContext* context = nullptr;
  PurgeableCache::Entry* heldBy = nullptr;  // null when no cache holds the program
  Cost cost = nullptr;

  // Recharges heldBy with cost(program): the context's cached-bytes total
  // loses the old charge and gains the new one; the peak follows the total.
  void refresh(const FontProgram* program);
};

class FontProgram {
 public:
  // Holds one more count of source for the program's life.
  FontProgram(AppContext* context, dataio::RandomAccessSourceRef source);
  virtual ~FontProgram();
  FontProgram(const FontProgram&) = delete;
  FontProgram& operator=(const FontProgram&) = delete;

  // 1 for outline programs, 0 for glyph programs that paint content.
  virtual int hasOutlines() const { return 1; }
  // Appends the outline of the selected glyph under the 2x2 part of matrix
  // to path and writes the orientation the caller applies to the finished
  // path. The base draws nothing (and writes the identity).
  virtual void buildGlyphOutline(GlyphPath* path, Matrix* orientation, uint32_t glyph,
                                 const Matrix& matrix);
  // Sub-pixel positions for a glyph matrix; {1, 1} in the base.
  virtual Oversampling oversampling(const Matrix& matrix) const;
  // Font bounding box in text space (16.16), kept by the program.
  virtual const FixedRect* fontBBox() const { return &bbox_; }
  virtual int32_t glyphCount() const { return 0; }
  // Six-word 16.16 font matrix, kept by the program.
  virtual const Matrix* fontMatrix() const { return &fontMatrix_; }
  virtual int glyphSelectorKind() const { return kSelectByIndex; }
  // glyphCount names by glyph index, allocated in arena or built in; null
  // when the program has none.
  virtual const char* const* glyphNames(MemoryContext* arena);
  // 256 glyph names by code (null entries for unused codes), or null.
  virtual const char* const* builtInEncoding(MemoryContext* arena);
  // 256 glyph indices by single-byte code from the program's own character
  // map, or null (every program but TrueType). namesOut, when given, may
  // receive the glyph names the table was built from (or null).
  virtual const uint16_t* glyphForCharCode(int baseEncoding, int symbolic,
                                           const char* const** namesOut);
  virtual int canMapCharCodes() const { return 1; }
  virtual int isUsable() const { return 1; }
  // Bytes charged to a font cache: 84 plus the data source's cost.
  virtual uint32_t memoryCost() const;
  // A new glyph renderer for this program and glyph matrix, on the engine
  // heap; the caller owns it (Heap::deleteObject). Runtime error 0.
  virtual ArenaMapBase* createGlyphRenderer(const Matrix& matrix) = 0;
  // The glyph renderer for glyphMatrix from the program's renderer cache, a
  // purgeable cache keyed by the matrix's six words: a hit moves its entry
  // to the most-recent end, a miss creates the renderer (timed, charged with
  // its memory). The caller gets one count, dropped with
  // ArenaMapBase::release. Null when the program makes no renderer.
  ArenaMapBase* glyphRenderer(const Matrix& glyphMatrix);
  // Entries of the renderer cache (0 before its first use).
  uint32_t cachedRendererCount() const;

  // The oversampling rule of the outline programs: by the largest |a|, |b|,
  // |c|, |d|, factor 4 below 24.0 and 2 below 32.0 along the axis that glyph
  // x runs on (x when b = 0, y when a = 0 and b != 0); {1, 1} otherwise.
  static Oversampling outlineOversampling(const Matrix& matrix);
  // Cell bounds of an outline renderer: the font box through the glyph
  // matrix scaled by 8.0, rounded outward, x1 and y1 at most 32767.
  IntRect cellBounds(const Matrix& glyphMatrix) const;

  void retain() { ++refCount; }
  void release(Heap* heap) {
    if (--refCount == 0) heap->deleteObject(this);
  }

  AppContext* context() const { return context_; }
  const dataio::RandomAccessSourceRef& source() const { return source_; }
  // A fresh random-access stream over the program's data.
  dataio::RandomAccessDataStream openStream() const;

  int32_t refCount = 1;
  FontCacheEntry cacheEntry;

 protected:
  AppContext* context_;
  dataio::RandomAccessSourceRef source_;
  FixedRect bbox_{0, 0, 0, 0};
  Matrix fontMatrix_{65, 0, 0, 65, 0, 0};

 private:
  CacheRecord* renderers_ = nullptr;  // made on first use, on the engine heap
};

typedef dataio::CountedRef<FontProgram> FontProgramRef;

// Font file kinds of createFontProgram.
enum FontFileKind : int {
  kFontFileCFF = 0,
  kFontFileType1 = 1,
  kFontFileTrueType = 2,
  kFontFileNone = 3,
};

// Decoded bytes a pre-read may pull from a font file's source; a larger
// (for example a Flate bomb) file is runtime error 2.
constexpr uint32_t kDefaultFontFileLimit = 32u * 1024 * 1024;

// Builds the program of kind (0 CFF, 1 Type 1, 2 TrueType) over source and
// stores it in result (the old program is released). Any other kind builds
// nothing and leaves result as it was. With preRead the source's blocks are
// all requested once before parsing, at most maxFileBytes of them. Errors of
// construction (2, 6, 0) propagate; result is then unchanged.
void createFontProgram(FontProgramRef* result, int kind, AppContext* context,
                       dataio::RandomAccessSourceRef source, bool preRead,
                       uint32_t maxFileBytes = kDefaultFontFileLimit);

// The TrueType program of a file (defined with the TrueType reader).
FontProgram* createTrueTypeProgram(AppContext* context, dataio::RandomAccessSourceRef source);

// Oversampling of small text by the largest |a|, |b|, |c|, |d| of a 2x2
// matrix: 4 below 1.5 and 2 below 2.0 along x when b = 0, along y when
// a = 0 and b != 0; {1, 1} for other rotations.
Oversampling smallTextOversampling(Fixed a, Fixed b, Fixed c, Fixed d);

// A 16.16 box rounded outward to whole pixels: x0, y0 toward minus infinity,
// x1, y1 upwards and at most 32767.
IntRect fixedBoxToPixels(const FixedRect& box);

namespace FontDataReader {
// n bytes (0..4) as one unsigned big-endian value; runtime error 2 when the
// data ends first. n = 0 reads nothing and gives 0.
uint32_t readBigEndian(dataio::DataStream& stream, uint32_t n);
}  // namespace FontDataReader

}  // namespace fonts
}  // namespace lumora
