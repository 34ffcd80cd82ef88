// The PDF font objects: one per font dictionary, built by Font::create and
// kept by the document's font cache. A font answers what showing text
// needs: its encoding object (bytes to codes, glyphs and widths), ascent,
// descent and box, the program that draws its glyphs and its memory use.
//
// Fonts are counted heap objects of the engine heap: create() returns one
// count for the caller; the last release runs the destructors and frees the
// block. Read-only once built; used under the engine mutex.
#pragma once

#include <cstdint>

#include "engine/fonts/font_program.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/shared_object.h"
#include "engine/store/dataio/counted.h"
#include "engine/store/pdf/handle.h"

namespace lumora {

namespace pdf {
class FontCache;
}
namespace text {
class TextDecoder;
}

namespace fonts {

// One code of a shown string: the glyph in the program's numbering (the
// Unicode value for the system fallback font), its advance as a 16.16
// fraction of the em, and the vertical metrics of vertical writing.
struct DecodedGlyph {
  int32_t glyph;
  Fixed width;
  Fixed w1y;
  Fixed vx;
  Fixed vy;
  uint8_t isSpace;
};

// The per-font code decoder (SimpleEncoding or CIDEncoding).
class FontEncoding {
 public:
  virtual ~FontEncoding() = default;
  // Consumes one code at *cursor (never past end), fills out and returns
  // the width. Nothing is consumed when *cursor == end (width 0).
  virtual Fixed decodeNext(const uint8_t** cursor, const uint8_t* end, DecodedGlyph* out) const = 0;
  virtual int isVertical() const = 0;
  virtual uint32_t memorySize() const = 0;
};

class Font : public SharedObject {
 public:
  // The font of a font dictionary (Type1, MMType1, TrueType, Type0, Type3),
  // one count for the caller. Runtime error 2 for malformed entries, 5 for
  // another Subtype.
  static Font* create(AppContext* context, const pdf::ObjectHandle& dict);

  // A new text decoder for the font dictionary on the context's heap, owned
  // by the caller (Heap::deleteObject). The font itself, when the decoder
  // depends on its program, comes from cache (built directly when null).
  static text::TextDecoder* loadEncodingAndToUnicode(AppContext* context, pdf::FontCache* cache,
                                                     const pdf::ObjectHandle& dict);

  ~Font() override;

  virtual int isType3() const = 0;
  virtual int glyphProgramFlags() const = 0;
  virtual void getAscentDescent(Fixed* ascent, Fixed* descent) const;
  // Top and bottom of the em (or of the box for Type 3) through matrix
  // without its translation.
  virtual void getExtentPoints(FixedPoint* top, FixedPoint* bottom, const Matrix& matrix) const;
  virtual void getFontBBox(FixedRect* out) const = 0;
  // The box used for every glyph, in text space, kept by the program (null
  // when there is none).
  virtual const FixedRect* textSpaceBBox() const = 0;
  virtual FontProgramRef* programRef() = 0;
  virtual uint32_t memoryUsed() const;
  virtual void attachCacheEntry(PurgeableCache::Entry* entry) { cacheEntry = entry; }

  // Ascent and descent (and the em values) from a FontDescriptor.
  void readAscentDescent(const pdf::ObjectHandle& descriptor);

  FontEncoding* encodingObject() const { return encoding; }
  AppContext* context() const { return context_; }
  const pdf::ObjectHandle& dictionary() const { return fontDict; }

  uint8_t usable = 1;
  uint8_t programRejected = 0;
  uint8_t symbolic = 0;
  uint8_t programRejectedAgain = 0;
  Fixed emAscent = 55705;
  Fixed emDescent = -19660;
  Fixed ascent = 850 << 16;
  Fixed descent = -300 * 65536;
  pdf::ObjectHandle fontDict;
  FontEncoding* encoding = nullptr;  // owned, on the context's heap
  PurgeableCache::Entry* cacheEntry = nullptr;

 protected:
  Font(AppContext* context, const pdf::ObjectHandle& dict) : fontDict(dict), context_(context) {}
  void installEncoding(FontEncoding* e);

  AppContext* context_;
};

typedef dataio::CountedRef<Font> FontRef;

// Where a font's program comes from.
enum ProgramSource : uint8_t {
  kProgramNone = 0,
  kProgramEmbedded = 1,    // a font file of the document (embeddedKind)
  kProgramBuiltIn = 2,     // the built-in symbol or pi program
  kProgramSubstitute = 3,  // a Latin substitute (standard 14 or synthesized)
  kProgramFallback = 4,    // the system fallback font
};

// Simple and CID-keyed fonts: a program and a box from the FontDescriptor.
class DescriptorFont : public Font {
 public:
  ~DescriptorFont() override;
  int isType3() const override { return 0; }
  int glyphProgramFlags() const override { return 0; }
  void getFontBBox(FixedRect* out) const override;
  const FixedRect* textSpaceBBox() const override;
  FontProgramRef* programRef() override { return &program; }
  uint32_t memoryUsed() const override;
  void attachCacheEntry(PurgeableCache::Entry* entry) override;

  // For FontFile, FontFile2, FontFile3: sniffs and builds the program into
  // program; 1 when one was accepted. A rejected or unbuildable (error 2)
  // program sets both rejection flags and the next key is tried.
  int loadEmbeddedProgram(const pdf::ObjectHandle& descriptor, int forSimpleFont);

  FontProgramRef program;
  uint8_t programDetached = 0;
  uint8_t programSource = kProgramNone;
  uint8_t embeddedKind = kFontFileNone;  // FontFileKind of an embedded program

 protected:
  using Font::Font;
  // The FontDescriptor whose FontBBox getFontBBox reads.
  virtual pdf::ObjectHandle boxDescriptor() const;
};

// Kind of font file data by its first bytes (FontFileKind); an sfnt is
// CFF when its table directory names "CFF ".
int sniffFontFile(const uint8_t* data, uint32_t size);

// Bounding box, ascent and descent of a standard font in 1000-unit glyph
// space; rows in the order of standardFontIndex (0-13).
struct StandardFontMetrics {
  int16_t bbox[4];
  int16_t ascent;
  int16_t descent;
};
extern const StandardFontMetrics kStandardFontMetrics[14];

// A number in 1000 units (16.16) to a 16.16 fraction of the em: the integer
// part times floor(2^32 / 1000), shifted right by 16 (1000 gives 65535).
inline Fixed integerThousandthsToEm(int64_t n) {
  return static_cast<Fixed>(static_cast<uint32_t>(static_cast<uint64_t>((n * 4294967) >> 16)));
}
inline Fixed thousandthsToEm(Fixed value) { return integerThousandthsToEm(value >> 16); }

}  // namespace fonts
}  // namespace lumora
