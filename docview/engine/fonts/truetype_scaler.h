// Font units to 26.6 pixels for the hinting interpreter: scale records with
// their scaling operation, per-size scales and stretches, the transform
// analysis, and the zone operations the glyph loader runs around a glyph
// program. Engine thread only; nothing here allocates.
#pragma once

#include <cstdint>

#include "engine/runtime/fixed.h"

namespace lumora {
namespace fonts {

struct TTZone;
struct TTGlobalState;
struct TTRenderKey;

// How a scale record is applied to a value.
enum class TTScaleOp : uint8_t { Factor, Shift, Divide };

// One scale: factor = 64 * a / b in 16.16, or the exact ratio numerator /
// denominator applied by a shift or a division.
struct TTScaleRecord {
  Fixed factor = 0;
  int32_t denominator = 1;
  int32_t numerator = 0;
  uint8_t shift = 0;
  TTScaleOp op = TTScaleOp::Factor;
};

// A 2 x 2 matrix and translation in 16.16.
struct TTMatrix {
  Fixed a = 0x10000, b = 0, c = 0, d = 0x10000, tx = 0, ty = 0;
};

class TrueTypeScaler {
 public:
  // Prepares record for a pixels per em (16.16) over b = units per em x
  // 65536; a = b = 0 gives a zero factor. Returns the chosen operation.
  static TTScaleOp setupScale(TTScaleRecord* record, Fixed a, Fixed b);
  // The record applied to one font-unit value: 26.6 result.
  static int32_t scale(const TTScaleRecord& record, int32_t v);
  // The same for a value in 26.6 font units.
  static int32_t scale26Dot6(const TTScaleRecord& record, int32_t v);
  static void scaleArray(const TTScaleRecord& record, const int32_t* source, int32_t* dest,
                         int32_t count);
  static void scaleArray26Dot6(const TTScaleRecord& record, const int32_t* source,
                               int32_t* dest, int32_t count);
  // 26.6 pixels back to 26.6 font units.
  static void unscaleArray(const TTScaleRecord& record, const int32_t* source, int32_t* dest,
                           int32_t count);

  // Rotation and stretch of a 2 x 2 matrix (the GETINFO flags).
  static void analyseTransform(const TTMatrix& m, bool* rotated, bool* stretched);
  // Glyph scales of global from max(|a|, |b|) and max(|c|, |d|).
  static void setGlyphScales(TTGlobalState* global, const TTMatrix& m, uint16_t unitsPerEm);
  // Size scales, uniform scale, stretches, ppem and flags of a size matrix.
  static void setSize(TTGlobalState* global, const TTMatrix& m, uint16_t unitsPerEm,
                      bool roundPpem);
  static void transformPoints(int32_t count, int32_t* x, int32_t* y, const TTMatrix& m, Fixed xs,
                              Fixed ys, Fixed mx, Fixed my);
  static void applyResidualTransform(TTZone* zone, const TTGlobalState& global,
                                     const TTMatrix& size, const TTRenderKey& key);
  static void translatePoints(TTZone* zone, const TTMatrix& m, bool hinted);

  // Zone operations over the n outline points and the 8 phantom slots, with
  // the per-axis set the global state selects.
  static int32_t pointCount(const TTZone& zone);
  static void scaleOutline(TTZone* zone, const TTGlobalState& global);
  static void scalePhantoms(TTZone* zone, const TTGlobalState& global);
  // scaleOutline, scalePhantoms, alignOutlineToLsb, alignPhantomsToLsb,
  // copyUnhintedToCurrent and copyPhantomsToCurrent in one pass; the same
  // result.
  static void scaleAlignedOutline(TTZone* zone, const TTGlobalState& global);
  static void scaleCurrent26Dot6(TTZone* zone, const TTGlobalState& global);
  static void unscaleCurrent(TTZone* zone, const TTGlobalState& global);
  static void unscalePhantoms(TTZone* zone, const TTGlobalState& global);
  static void unscaledOutlineToCurrent(TTZone* zone);
  static void unscaledPhantomsToCurrent(TTZone* zone);
  static void saveCurrentAsUnhinted(TTZone* zone);
  static void copyUnhintedToCurrent(TTZone* zone);
  static void copyPhantomsToCurrent(TTZone* zone);
  static void alignOutlineToLsb(TTZone* zone);
  static void alignPhantomsToLsb(TTZone* zone);
  static void roundLsbPhantom(TTZone* zone);
  static void shiftUnhinted(TTZone* zone, int32_t dx, int32_t dy, int32_t first, int32_t count);
  static void shiftCurrent(TTZone* zone, int32_t dx, int32_t dy);
  static void clearTouchFlags(TTZone* zone);
  static void clearZone(TTZone* zone);
  static void setAdvancePhantoms(TTZone* zone, const TTGlobalState& global, uint16_t unitsPerEm,
                                 const TTRenderKey& key);
};

}  // namespace fonts
}  // namespace lumora
