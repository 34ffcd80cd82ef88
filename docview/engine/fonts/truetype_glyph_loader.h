// Loading TrueType glyphs into a glyph zone: the per-font hinting instance
// (interpreter buffers, font program, control value program per size), the
// element tree of a glyph and its components, phantom points, hinting of
// every element and merging of components. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/fonts/truetype_interpreter.h"
#include "engine/fonts/truetype_tables.h"

#ifndef HN_TT_MAX_GLYPH_ELEMENTS
#define HN_TT_MAX_GLYPH_ELEMENTS 512
#endif
#ifndef HN_TT_MAX_COMPONENT_DEPTH
#define HN_TT_MAX_COMPONENT_DEPTH 16
#endif

namespace lumora {
namespace fonts {

enum TTGlyphResult : int32_t {
  kTTBadBoundingBox = 0x1400,
  kTTBadContours = 0x1401,
  kTTBadContourCount = 0x1403,
  kTTBadNumberOfContours = 0x1407,
  kTTComponentsTooDeep = 0x140B,
};

// A zone with its own arrays.
class GlyphZoneBuffer {
 public:
  GlyphZoneBuffer() = default;
  // capacity points, contours contour slots; everything zeroed.
  void allocate(int32_t capacity, int32_t contours);
  TTZone zone;
  int32_t contourCapacity = 0;

 private:
  std::vector<int32_t> coords_;
  std::vector<uint8_t> bytes_;
  std::vector<uint16_t> contours_;
};

// The hinting state of one font, kept between glyphs.
class TrueTypeInstance {
 public:
  // Borrows font for its life. Buffers are sized from 'maxp'.
  explicit TrueTypeInstance(const SfntFont& font);

  // Prepares hinting for a hint transform (em units to pixels, 16.16): the
  // size scales, the font program on first use and the control value
  // program when the transform changed. Returns whether glyphs are hinted.
  bool prepare(const TTMatrix& hintTransform);

  const SfntFont& font;
  TTGlobalState global;
  TTRenderKey key;
  GlyphZoneBuffer twilight;
  TTMatrix instanceTransform;
  bool flipY = false;           // the instance is the hint transform mirrored in y
  bool hintingEnabled = false;
  bool fontProgramPending = true;
  bool cvtPending = true;
  bool haveTransform = false;
  bool closeAxes = false;       // the instance flag of nearly equal non-uniform axes
  uint32_t scanControlWord = 0; // ppem byte, 0x2000, 0x400, 0x1000
  int32_t fontProgramResult = 0;
  int32_t cvtProgramResult = 0;

 private:
  TTMatrix last_;
  std::vector<int32_t> words_;
  std::vector<TTDefinition> definitions_;
  std::vector<int32_t> cvtFontUnits_;
};

// Reads and hints glyph trees of one font into a glyph zone.
class TrueTypeGlyphLoader {
 public:
  explicit TrueTypeGlyphLoader(TrueTypeInstance* instance);
  ~TrueTypeGlyphLoader();
  TrueTypeGlyphLoader(const TrueTypeGlyphLoader&) = delete;
  TrueTypeGlyphLoader& operator=(const TrueTypeGlyphLoader&) = delete;

  // Loads glyph (with its components) into zone (sized by makeZone),
  // hinted when hinting. Returns 0 or a glyph or interpreter result code;
  // short reads and data beyond 'glyf' throw runtime error 2.
  int32_t loadGlyphTree(uint32_t glyph, bool hinting, GlyphZoneBuffer* zone);
  // A zone of max(maxPoints, maxCompositePoints) + 8 points.
  void makeZone(GlyphZoneBuffer* zone) const;

  // Per-load results.
  bool hasOutline = false;
  uint16_t dropoutMode = 2;
  int32_t advanceWidth = 0;  // 26.6, from the phantom points of the root

 private:
  struct Element;
  static const Element& freshElement();
  int32_t loadElement(Element* e, bool hinting);
  int32_t readHeader(Element* e);
  int32_t readComponents(Element* e);
  int32_t readSimple(Element* e);
  int32_t finishElement(Element* e, bool hinting);
  void setPhantomPoints(Element* e);
  int32_t mergeComponent(Element* e);

  TrueTypeInstance* instance_;
  const SfntFont& font_;
  std::vector<std::unique_ptr<Element>> elements_;
  bool hinting_ = false;
  GlyphZoneBuffer* zone_ = nullptr;
  int32_t contourUse_ = 0;
  int32_t elementCount_ = 0;
};

}  // namespace fonts
}  // namespace lumora
