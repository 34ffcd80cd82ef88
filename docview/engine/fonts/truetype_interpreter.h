// The engine's interpreter of TrueType hinting instructions: the font
// program, the control value program and glyph programs run over a twilight
// zone and a glyph zone, with state kept between runs in TTGlobalState.
// Results are 0 or one of the codes below; nothing throws and nothing is
// allocated during a run. Engine thread only (the global state belongs to
// one font object).
#pragma once

#include <cstdint>

#include "engine/fonts/truetype_scaler.h"
#include "engine/runtime/fixed.h"

#ifndef HN_TT_INSTRUCTION_BUDGET
#define HN_TT_INSTRUCTION_BUDGET 1000000
#endif

namespace lumora {
namespace fonts {

enum TTResult : int32_t {
  kTTUndefinedOpcode = 0x1101,
  kTTDivideByZero = 0x1103,
  kTTUnterminatedDefinition = 0x1104,
  kTTUnterminatedIf = 0x1105,
  kTTCallDepth = 0x1106,
  kTTBudgetExhausted = 0x1107,  // jumps, or instructions of one run
  kTTDefinitionInGlyph = 0x1108,
  kTTIdefInGlyph = 0x1109,
  kTTJumpBeforeStart = 0x110B,
  kTTAdvanceOutsideGlyph = 0x110D,
  kTTStackUnderflow = 0x1110,
  kTTStackOverflow = 0x1111,
  kTTBadPoint = 0x1112,
  kTTBadStackIndex = 0x1113,
  kTTBadFunction = 0x1114,
  kTTUndefinedFunction = 0x1115,
  kTTBadZone = 0x1116,
  kTTBadIdefOpcode = 0x1117,
  kTTIdefTableFull = 0x1118,
  kTTBadStorage = 0x1119,
  kTTBadContour = 0x111A,
  kTTBadCvt = 0x111B,
  kTTNotAllowed = 0x111C,
};

// A zone's arrays (owned by the font object; the record may be copied).
// capacity bounds every point index of the zone, whatever the limits say.
struct TTZone {
  int32_t* curX = nullptr;
  int32_t* curY = nullptr;
  int32_t* unhX = nullptr;
  int32_t* unhY = nullptr;
  int32_t* fuX = nullptr;
  int32_t* fuY = nullptr;
  uint8_t* onCurve = nullptr;
  uint16_t* contourStarts = nullptr;
  uint16_t* contourEnds = nullptr;
  uint8_t* touch = nullptr;
  int16_t contourCount = 0;
  uint8_t* orientation = nullptr;
  int32_t capacity = 0;
};

// The outline points of a zone: through the last contour's end, at most its
// capacity less the eight phantom slots (TrueTypeScaler::pointCount, inline).
inline int32_t zonePointCount(const TTZone& zone) {
  if (zone.contourCount <= 0) return 0;
  const int32_t n = zone.contourEnds[zone.contourCount - 1] + 1;
  return n + 8 <= zone.capacity ? n : (zone.capacity >= 8 ? zone.capacity - 8 : 0);
}

enum class TTRound : uint8_t { None, Grid, HalfGrid, DoubleGrid, UpToGrid, DownToGrid, Off, Super,
                               Super45 };

// The graphics-state values a control value program can make the defaults.
struct TTParameterBlock {
  int32_t controlValueCutIn = 68;
  int32_t singleWidthCutIn = 0;
  int32_t singleWidth = 0;
  uint32_t scanControl = 0;
  int32_t instructionControl = 0;
  int32_t minimumDistance = 64;
  TTRound round = TTRound::None;
  int32_t superMask = 0;
  int16_t superPeriod2Dot14 = 0;
  int16_t superPeriod = 0;
  int16_t superPhase = 0;
  int16_t superThreshold = 0;
  int16_t deltaBase = 9;
  int16_t deltaShift = 3;
  int16_t angleWeight = 128;
  int16_t singleWidthFontUnits = 0;
  uint8_t autoFlip = 1;
};

// A function or instruction definition: body offset from its program's start.
struct TTDefinition {
  int32_t offset = 0;
  uint32_t length = 0;
  uint8_t program = 2;  // 0 control value program, 1 font program, 2 undefined
  uint8_t opcode = 0;
};

// Per-size hinting key of the font object.
struct TTRenderKey {
  int32_t mode = 0;  // 7 sub-pixel, anything else standard
  int16_t xFactor = 1, yFactor = 1;
  int16_t xMultiplier = 1, yMultiplier = 1;
};

// The 16-bit fields of 'maxp' from numGlyphs on.
struct TTMaxProfile {
  uint16_t numGlyphs = 0, maxPoints = 0, maxContours = 0, maxCompositePoints = 0,
           maxCompositeContours = 0, maxZones = 0, maxTwilightPoints = 0, maxStorage = 0,
           maxFunctionDefs = 0, maxInstructionDefs = 0, maxStackElements = 0,
           maxSizeOfInstructions = 0, maxComponentElements = 0, maxComponentDepth = 0;
};

struct TTProgram {
  const uint8_t* code = nullptr;
  int32_t length = 0;
};

// State that survives between runs; the font object owns every buffer.
struct TTGlobalState {
  int32_t* stack = nullptr;
  int32_t* storage = nullptr;
  int32_t* cvt = nullptr;
  uint16_t ppem = 0;
  uint16_t pointSize = 0;
  int32_t compensation[4] = {0, 0, 0, 0};
  TTParameterBlock defaults;
  TTParameterBlock current;
  TTDefinition* functions = nullptr;
  TTDefinition* idefs = nullptr;
  int32_t idefCount = 0;
  TTScaleRecord glyphScaleX, glyphScaleY, sizeScaleX, sizeScaleY, uniformScale;
  TTProgram programs[2];  // 0 control value program, 1 font program
  Fixed xStretch = 0x10000, yStretch = 0x10000;
  uint8_t transformFlags = 0;  // bit 0 rotated, bit 1 stretched
  uint8_t initialising = 0;
  uint8_t programKind = 0;  // 1 font program, 0 control value program, 2 glyph program
  uint8_t squareScaling = 1;
  const TTMaxProfile* maxp = nullptr;
  uint16_t cvtCount = 0;
  Fixed ppemX = 0, ppemY = 0;              // unrounded, 16.16
  Fixed scaledPpemX = 0, scaledPpemY = 0;  // as used for the size scales
  uint8_t grayscale = 0;
  uint8_t useSizeScales = 1;
  uint8_t scaledReference = 0;
  int32_t jumpBudget = 10000;
  int32_t callBudget = 100;
  int32_t* stackEnd = nullptr;
  int32_t pointLimit = 0;
  uint32_t instructionBudget = HN_TT_INSTRUCTION_BUDGET;
};

class TrueTypeInterpreter {
 public:
  // Runs the font program (once per font object); defines functions.
  static int32_t runFontProgram(TTZone* twilight, TTZone* glyph, TTGlobalState* global,
                                const TTRenderKey& key);
  // Sets the defaults, scales the CVT, resets the twilight zone and runs the
  // control value program. pixelDiameter is 16.16 (sqrt 2 = 92682 normally).
  static int32_t runCvtProgram(Fixed pixelDiameter, TTZone* twilight, TTZone* glyph,
                               TTGlobalState* global, const TTRenderKey& key);
  // Runs one glyph's instructions over the glyph zone and reports the scan
  // type, scan control and whether the program changed them.
  static int32_t runGlyphProgram(const uint8_t* code, int32_t length, TTZone* twilight,
                                 TTZone* glyph, TTGlobalState* global, const TTRenderKey& key,
                                 uint16_t* scanType, uint16_t* scanControl, bool* changed);
  // The round operation of the given state (compensation c), standard mode.
  static int32_t round(const TTParameterBlock& block, int32_t v, int32_t c);
  // Applies an SROUND (super45 false) or S45ROUND selector to block.
  static void setSuperRound(TTParameterBlock* block, int32_t selector, bool super45);
};

}  // namespace fonts
}  // namespace lumora
