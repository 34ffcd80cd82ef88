// The local state of one interpreter run, shared by the files that hold its
// instructions. Internal to the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/fonts/truetype_interpreter.h"
#include "engine/fonts/truetype_math.h"

namespace lumora {
namespace fonts {
namespace tt {

enum class MoveKind : uint8_t { X, Y, Freedom };

extern const uint8_t kSeqMirpFunction[23];
extern const uint8_t kSeqShpixA[8];
extern const uint8_t kSeqShpixB[12];
extern const uint8_t kSeqShpixC[21];

// Rounds v with compensation c under the block's round state; subpixel
// selects the 1/16-pixel constants.
int32_t roundValue(const TTParameterBlock& b, int32_t v, int32_t c, bool subpixel);

class Machine {
 public:
  // A machine over copies of the twilight and glyph zones (their arrays are
  // shared), made once for the run.
  Machine(const TTZone& twilight, const TTZone& glyph) : zones{{twilight, 0}, {glyph, 0}} {}
  int32_t execute(TTGlobalState* global, const uint8_t* from, const uint8_t* to,
                  const TTRenderKey& key);

 private:
  // Stack. A failed check (here and for points) ends the run: its code is
  // laid out after the instructions' straight-line code.
  bool need(int64_t n) {
    if (__builtin_expect(n > sp, 0)) {
      error = kTTStackUnderflow;
      return false;
    }
    return true;
  }
  bool room(int64_t n) {
    if (__builtin_expect(n > stackSize - sp, 0)) {
      error = kTTStackOverflow;
      return false;
    }
    return true;
  }
  int32_t pop() { return stack[--sp]; }
  uint64_t loopCount() const { return static_cast<uint32_t>(loopMinus1 + 1u); }

  // Points.
  bool isTwilight(const TTZone* z) const { return z == &zones[0].zone; }
  // Every zone pointer of the machine points at the zone of a RunZone.
  static uint32_t limitOf(const TTZone* z) { return reinterpret_cast<const RunZone*>(z)->limit; }
  bool validPoint(const TTZone* z, int32_t p) {
    if (__builtin_expect(static_cast<uint32_t>(p) >= limitOf(z), 0)) {
      error = kTTBadPoint;
      return false;
    }
    return true;
  }
  // The projections on pv and on the dual vector (pv itself unless SDPVTL
  // set it apart). An axis vector gives dx or dy exactly, so the product
  // form serves every vector without a branch on its kind.
  int32_t project(int32_t dx, int32_t dy) const {
    return wrapAdd(mul2Dot14(dx, pv[0]), mul2Dot14(dy, pv[1]));
  }
  int32_t dualProject(int32_t dx, int32_t dy) const {
    return wrapAdd(mul2Dot14(dx, dv[0]), mul2Dot14(dy, dv[1]));
  }
  // project(cur a - cur b).
  int32_t projectPoints(const TTZone* za, int32_t a, const TTZone* zb, int32_t b) const {
    return project(wrapSub(za->curX[a], zb->curX[b]), wrapSub(za->curY[a], zb->curY[b]));
  }
  // Moves p by d along the freedom vector and marks it touched.
  void movePoint(TTZone* z, int32_t p, int32_t d) {
    switch (move) {
      case MoveKind::X:
        z->curX[p] = wrapAdd(z->curX[p], d);
        z->touch[p] |= 1;
        return;
      case MoveKind::Y:
        z->curY[p] = wrapAdd(z->curY[p], d);
        z->touch[p] |= 2;
        return;
      default:
        moveAlongFreedom(z, p, d);
    }
  }
  void moveAlongFreedom(TTZone* z, int32_t p, int32_t d);
  int32_t unhintedDistance(const TTZone* za, int32_t a, const TTZone* zb, int32_t b) const;
  // The single width where d lies within its cut-in of it; most programs
  // leave the cut-in 0, which is tested here.
  int32_t singleWidthTest(int32_t d) {
    return g->current.singleWidthCutIn == 0 ? d : singleWidthCut(d);
  }
  int32_t singleWidthCut(int32_t d);
  // roundValue of d with compensation comp and rounding off.
  static int32_t compensate(int32_t d, int32_t comp) {
    const bool negative = d < 0;
    const int64_t u = negative ? static_cast<int64_t>(comp) - d : static_cast<int64_t>(d) + comp;
    int32_t result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(u)));
    if (negative) result = wrapNeg(result);
    if (d != 0 && (negative ? result > 0 : result < 0)) return 0;
    return result;
  }
  // roundValue under the current round state, grid rounding whole pixels
  // inline.
  int32_t roundCurrent(int32_t v, int32_t c, bool subpixel) const {
    if (g->current.round != TTRound::Grid || subpixel) return roundValue(g->current, v, c, subpixel);
    const bool negative = v < 0;
    const int64_t u = negative ? static_cast<int64_t>(c) - v : static_cast<int64_t>(v) + c;
    int32_t result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>((u + 32) & ~INT64_C(63))));
    if (negative) result = wrapNeg(result);
    if (v != 0 && (negative ? result > 0 : result < 0)) return 0;
    return result;
  }
  // At least the minimum distance in the direction the measured distance had.
  int32_t keepMinimumDistance(int32_t d, bool nonNegative, bool subpixel) const {
    int32_t m = g->current.minimumDistance;
    if (subpixel) m /= 16;
    if (nonNegative) return d < m ? m : d;
    return d > wrapNeg(m) ? wrapNeg(m) : d;
  }
  void setVectorFromLine(int32_t op, bool freedom);
  void recomputePf();
  // The projection of the freedom vector, kept away from 0 for divisions.
  static int32_t clampPf(int32_t v) {
    if (v >= -1023 && v <= 1023) return v < 0 ? -0x4000 : 0x4000;
    return v;
  }
  // Whether distances along the projection vector take 1/16-pixel rounding;
  // only the sub-pixel mode's glyph programs can.
  bool subpixelDirection() const { return mode == 7 && g->programKind == 2 && subpixelVector(); }
  bool subpixelVector() const;

  // CVT access.
  Fixed stretch();
  int32_t readCvt(int32_t i) {
    // Stretched reads (pixels that are not square) are the rare case.
    if (__builtin_expect(!stretched, 1)) return g->cvt[i];
    return static_cast<int32_t>((static_cast<int64_t>(g->cvt[i]) * stretch()) >> 16);
  }
  int32_t readSingleWidth();
  void addCvt(int32_t i, int32_t a);
  int32_t ppemAlongProjection();

  // Flow. fail ends the run with an error: cold, so that the paths to it
  // are laid out away from the instructions' code.
  __attribute__((cold)) const uint8_t* fail(int32_t code);
  // The bytes of op's inline operands at p (before limit), -1 when its
  // count lies past limit; inline for the branch and definition scans.
  static int32_t operandLength(uint8_t op, const uint8_t* p, const uint8_t* limit) {
    if (op == 0x40 || op == 0x41) {
      if (p >= limit) return -1;
      return 1 + (op == 0x40 ? *p : 2 * *p);
    }
    if (op >= 0xB0 && op <= 0xB7) return op - 0xB0 + 1;
    if (op >= 0xB8 && op <= 0xBF) return 2 * (op - 0xB8 + 1);
    return 0;
  }
  const uint8_t* skipBranch(const uint8_t* p, bool stopAtElse) const;
  const uint8_t* jump(const uint8_t* opAddress, int32_t offset);
  bool runBody(const TTDefinition& def, int64_t times);
  const uint8_t* call(int32_t number, int64_t times, const uint8_t* next);
  const uint8_t* define(const uint8_t* p, bool idef);
  const uint8_t* undefinedOpcode(uint8_t op, const uint8_t* next);
  const uint8_t* push(const uint8_t* p, int32_t count, bool words);
  const uint8_t* superRound(bool super45);
  bool rangeIs(const uint8_t* seq, size_t n) const;

  void executeRange(const uint8_t* from, const uint8_t* to);
  // Inlined into executeRange: the run loop dispatches without a call.
  // left is the run loop's copy of budget, stored to it around the
  // instructions that run code (calls, instruction definitions).
  __attribute__((always_inline)) inline const uint8_t* step(uint8_t op, const uint8_t* ip,
                                                            uint32_t& left);
  const uint8_t* rareInstruction(uint8_t op, const uint8_t* ip);
  const uint8_t* pointInstruction(uint8_t op, const uint8_t* ip);
  const uint8_t* shiftInstruction(uint8_t op, const uint8_t* ip);
  const uint8_t* moveDirect(uint8_t op, const uint8_t* ip);
  const uint8_t* moveIndirect(uint8_t op, const uint8_t* ip);
  const uint8_t* interpolate(const uint8_t* ip);
  const uint8_t* untouchedInterpolate(uint8_t op, const uint8_t* ip);
  const uint8_t* intersect(const uint8_t* ip);
  const uint8_t* delta(uint8_t op, const uint8_t* ip);

  // A zone and the points below both its 'maxp' limit and its capacity, next
  // to it so that a check reads the limit from the zone pointer.
  struct RunZone {
    TTZone zone;
    uint32_t limit;
  };
  static_assert(std::is_standard_layout<RunZone>::value, "a zone pointer converts to its RunZone");
  RunZone zones[2];
  TTZone* zp0 = nullptr;
  TTZone* zp1 = nullptr;
  TTZone* zp2 = nullptr;
  int32_t pv[2] = {0x4000, 0};
  int32_t fv[2] = {0x4000, 0};
  int32_t dv[2] = {0x4000, 0};
  int32_t sp = 0;
  TTGlobalState* g = nullptr;
  // g's stack and its size, which stay as they are through the run.
  int32_t* stack = nullptr;
  int64_t stackSize = 0;
  int32_t rp0 = 0, rp1 = 0, rp2 = 0;
  uint32_t loopMinus1 = 0;
  int32_t pf = 0x4000;
  MoveKind move = MoveKind::X;
  bool stretched = false;
  Fixed stretchCache = 0;
  int32_t error = 0;
  const uint8_t* start = nullptr;
  const uint8_t* end = nullptr;
  int32_t jumps = 0, calls = 0;
  uint32_t budget = 0;
  int32_t mode = 0;
  int16_t xFactor = 1, yFactor = 1;
};

}  // namespace tt
}  // namespace fonts
}  // namespace lumora
