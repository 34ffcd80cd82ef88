// CID-keyed fonts (Subtype Type0): the Encoding CMap splits shown strings
// into codes and CIDs, CIDToGIDMap turns CIDs into glyphs, W/DW and W2/DW2
// give widths and vertical metrics. A descendant of one of the four
// standard CJK collections without a program draws from the system
// fallback font, its CIDs turned into Unicode through the collection's
// UCS2 CMap.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fonts/cmap.h"
#include "engine/fonts/pdf_font.h"

namespace lumora {
namespace fonts {

// DW, W, DW2 and W2 of a descendant font. W and W2 insert one entry per
// CID; CIDs above 65535 are dropped, so a range costs at most 65,536
// entries. A later entry for a CID replaces an earlier one.
class CIDMetrics {
 public:
  struct Width {
    uint32_t cid;
    Fixed width;
  };
  struct Vertical {
    uint32_t cid;
    Fixed vy;
    Fixed w1y;
    Fixed vx;
  };
  static constexpr uint32_t kMaxCID = 65535;

  // Runtime error 2 for entries of the wrong type.
  explicit CIDMetrics(const pdf::ObjectHandle& descendant);
  const Width* findWidth(uint32_t cid) const;
  const Vertical* findVertical(uint32_t cid) const;
  uint32_t memorySize() const;

  uint32_t wCount = 0;
  uint32_t w2Count = 0;
  Fixed defaultWidth = 65535;  // DW 1000 in the 1000-unit conversion
  Fixed defaultW1y = -kFixedOne;
  Fixed defaultVy = 57671;
  std::vector<Width> widths;        // sorted by CID
  std::vector<Vertical> verticals;  // sorted by CID
};

class CIDEncoding final : public FontEncoding {
 public:
  CIDEncoding(const pdf::ObjectHandle& descendant) : metrics(descendant) {}
  Fixed decodeNext(const uint8_t** cursor, const uint8_t* end, DecodedGlyph* out) const override;
  int isVertical() const override { return vertical; }
  uint32_t memorySize() const override;

  int32_t spaceCID = 0;
  CIDMetrics metrics;
  text::CMapRef codeMap;  // null for Identity-H and Identity-V
  text::CMapRef ucs2Map;  // only with the system fallback font
  uint8_t identity = 0;
  std::vector<uint8_t> cidToGid;
  uint8_t vertical = 0;
};

class CIDFont final : public DescriptorFont {
 public:
  CIDFont(AppContext* context, const pdf::ObjectHandle& dict);
  // Ascent and Descent of the descendant's FontDescriptor, read each call.
  void getAscentDescent(Fixed* ascent, Fixed* descent) const override;

  // "Registry-Ordering-UCS2" of the descendant's CIDSystemInfo; *collection
  // receives the standard collection (0 when unknown). Runtime error 2 for
  // a malformed descendant.
  static void ucs2CMapName(const pdf::ObjectHandle& type0, char* name, uint32_t size,
                           int* collection);

  int collection = 0;
  bool fallbackFont = false;  // the program is the system fallback font

 protected:
  pdf::ObjectHandle boxDescriptor() const override;

 private:
  CIDEncoding* cidEncoding() const { return static_cast<CIDEncoding*>(encoding); }
};

// The predefined CMap name of collection (or any, 0) parsed through the
// context's CMap cache; null when it is not built in.
text::CMapRef builtInCMap(AppContext* context, int collection, const char* name, uint32_t unitSize);
// A CMap parsed from a stream's decoded data.
text::CMapRef parseCMapStream(AppContext* context, const pdf::ObjectHandle& stream,
                              uint32_t unitSize);

}  // namespace fonts
}  // namespace lumora
