// The charstring interpreter of Type 2 (CFF) and decrypted Type 1
// charstrings: outlines into a glyph path in device coordinates, with the
// vertical hint map, multiple-master blends, flex and accented characters.
// Runs on the engine thread; every run's working storage is its own arena.
#pragma once

#include <cstdint>

#include "engine/fonts/cff_font.h"
#include "engine/fonts/glyph_path.h"
#include "engine/fonts/ps_font_program.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace fonts {

// Per glyph, operators and numbers executed and points emitted; hostile
// charstrings that fan out through subroutines stop with runtime error 2.
constexpr uint32_t kDefaultCharStringOperations = 1u << 20;
constexpr uint32_t kDefaultCharStringPoints = 1u << 18;

// One edge of the hint map.
struct HintEdge {
  enum : uint32_t {
    kGhostBottom = 1,
    kGhostTop = 2,
    kStemBottom = 4,
    kStemTop = 8,
    kLocked = 0x10,
  };
  uint32_t flags;
  Fixed cs;     // glyph space
  Fixed ds;     // device
  Fixed slope;  // from this edge up; 0 until set
};

// A stem edge of {lo, hi}: the low-edge call (low = true) or the high-edge
// call; flags 0 for an absent edge (ghost stems have one edge).
HintEdge makeStemEdge(Fixed lo, Fixed hi, Fixed offset, Fixed scale, bool low);

struct StemHint {
  Fixed lo;
  Fixed hi;
};

struct BlueZones {
  struct Zone {
    Fixed bottom;
    Fixed top;
    Fixed ds;
    uint8_t isBottom;
  };
  Fixed scale = 0;
  Fixed blueScale = 0;
  Fixed blueShift = 0;
  Fixed blueFuzz = 0;
  uint8_t smallSize = 0;
  Fixed shift = 0;
  int count = 0;
  Zone zones[12];

  void setUp(const FontDictRecord& fd, Fixed scale);
};

struct HintMask {
  uint8_t present = 0;
  int bits = 0;
  int bytes = 0;
  uint8_t mask[12] = {};

  // All bits set for total stems; runtime error 2 above 96.
  void setAll(int total);
  bool isSet(int i) const { return (mask[i >> 3] & (0x80 >> (i & 7))) != 0; }
  void clear(int i) { mask[i >> 3] = static_cast<uint8_t>(mask[i >> 3] & ~(0x80 >> (i & 7))); }
};

// Piecewise-linear map of glyph-space y to device y.
struct HintMap {
  static constexpr int kMaxEdges = 192;
  uint8_t valid = 0;
  Fixed scale = 0;
  int count = 0;
  int last = 0;
  HintEdge edges[kMaxEdges];

  // From the active horizontal stems (mask over horizontal then vertical).
  void build(const StemHint* hstems, int hcount, int vcount, HintMask* mask, Fixed origin,
             const BlueZones& blues);
  Fixed map(Fixed y);
  // Inserts one or two edges in order; refuses overlaps (returns false).
  bool insertEdges(const HintEdge& first, const HintEdge& second);
};

// Splits a 2x2 glyph matrix into a hinting transform (b = 0, d >= 0) and
// the quarter-turn or mirror orientation the caller applies afterwards.
void snapOrientation(const Matrix& m, Matrix* hinting, Matrix* orientation);

class CharStringInterpreter {
 public:
  struct Params {
    const FontDictRecord* fd;
    Matrix transform;  // a, c, d used; b = 0
    int accent;
    Fixed startX;
    Fixed startY;
    uint32_t operationBudget = kDefaultCharStringOperations;
    uint32_t pointBudget = kDefaultCharStringPoints;
  };

  // Appends the outline of the charstring range to path. Runtime error 2 for
  // malformed charstrings or past the budgets, 4 without stack headroom;
  // points already appended stay.
  static void run(FontProgram* program, PSFontProgram* ps, dataio::RandomAccessDataStream& s,
                  GlyphPath* path, DataRange range, const Params& params);
};

// Subroutine bias of a Type 2 subroutine count.
inline int32_t subrBias(int32_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

}  // namespace fonts
}  // namespace lumora
