// The machine of the hinting interpreter: local state, dispatch, stack,
// arithmetic, flow, definitions, storage, CVT access and rounding. Point
// instructions are in truetype_points.cpp.
#include "engine/fonts/truetype_interpreter.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fonts/truetype_machine.h"
#include "engine/fonts/truetype_math.h"

namespace lumora {
namespace fonts {
namespace tt {

namespace {

// Font-specific byte sequences of the sub-pixel mode.
const uint8_t kSeqIfFunction[] = {0x01, 0x20, 0xB0, 0x03, 0x25, 0x23, 0x4A, 0xB0, 0x40,
                                  0x60, 0xB0, 0x20, 0x63, 0x20, 0xB0, 0x00, 0x52, 0x58};
const uint8_t kSeqIfFollow[] = {0xBD, 0x00, 0x0C, 0xFF, 0xFB, 0x00, 0x08, 0xFF, 0xD6,
                                0x00, 0x02, 0xFF, 0xD6, 0x38, 0x38, 0x38, 0x59};
const uint8_t kSeqWcvtf[] = {0xB0, 0x00, 0x45, 0xB0, 0x0A, 0x8B, 0x1B, 0xB0, 0x00, 0x59, 0xB1,
                             0x21, 0x01, 0x88, 0x52, 0x58, 0xB0, 0x08, 0x63, 0x59, 0x42};
const uint8_t kSeqRs24a[] = {0x01, 0x18, 0xB0, 0x18, 0x43, 0x58};
const uint8_t kSeqRs24b[] = {0x01, 0xB0, 0x18, 0x43, 0x58};
const uint8_t kSeqRs22[] = {0xB0, 0x16, 0x43, 0x58};

bool startsWith(const uint8_t* p, const uint8_t* end, const uint8_t* seq, size_t n) {
  return static_cast<size_t>(end - p) >= n && std::memcmp(p, seq, n) == 0;
}

}  // namespace

const uint8_t kSeqMirpFunction[23] = {0x20, 0x20, 0xB0, 0x01, 0x60, 0x46, 0xB0, 0x40,
                                      0x23, 0x42, 0x2F, 0xB0, 0x01, 0x60, 0x20, 0xB0,
                                      0x64, 0xE0, 0x00, 0xB0, 0x03, 0xE0, 0x01};
const uint8_t kSeqShpixA[8] = {0x4B, 0x54, 0x58, 0x38, 0x1B, 0x21, 0x21, 0x59};
const uint8_t kSeqShpixB[12] = {0x4B, 0x53, 0x23, 0x4B, 0x51, 0x5A,
                                0x58, 0x38, 0x1B, 0x21, 0x21, 0x59};
const uint8_t kSeqShpixC[21] = {0x23, 0x4B, 0x54, 0x58, 0x20, 0x20, 0x60, 0xB0, 0x01, 0x60, 0x25,
                                0x8A, 0x38, 0x1B, 0x23, 0x21, 0x59, 0xB8, 0xFF, 0xFF, 0x60};

bool Machine::rangeIs(const uint8_t* seq, size_t n) const {
  return static_cast<size_t>(end - start) == n && std::memcmp(start, seq, n) == 0;
}

// Inline operand bytes after opcode op at p (p points past the opcode), or
// -1 when the count byte itself lies at or past end.
bool Machine::subpixelVector() const {
  if (pv[0] != 0 && pv[1] != 0) return true;
  if (pv[1] == 0 && xFactor != 1) return true;
  if (pv[0] == 0 && yFactor != 1) return true;
  return false;
}

namespace {

int32_t superP(const TTParameterBlock& b, int64_t x) {
  const int32_t t1 = narrow16(b.superThreshold + x - b.superPhase);
  const int32_t period = b.superPeriod2Dot14 != 0 ? b.superPeriod2Dot14 : 1;
  const int32_t t2 = narrow16((t1 * 16384) / period);
  const int32_t t3 = t2 & ~63;
  return static_cast<int32_t>((static_cast<int64_t>(t3) * period + 8192) >> 14);
}

}  // namespace

int32_t roundValue(const TTParameterBlock& b, int32_t v, int32_t c, bool subpixel) {
  const bool negative = v < 0;
  const int64_t u = negative ? static_cast<int64_t>(c) - v : static_cast<int64_t>(v) + c;
  int64_t r;
  switch (b.round) {
    case TTRound::None:
      return v;
    case TTRound::Grid:
      r = subpixel ? ((u + 2) & ~INT64_C(3)) : ((u + 32) & ~INT64_C(63));
      break;
    case TTRound::HalfGrid:
      r = subpixel ? ((u & ~INT64_C(3)) + 2) : ((u & ~INT64_C(63)) + 32);
      break;
    case TTRound::DoubleGrid:
      r = subpixel ? ((u + 1) & ~INT64_C(1)) : ((u + 16) & ~INT64_C(31));
      break;
    case TTRound::UpToGrid:
      r = subpixel ? ((u + 3) & ~INT64_C(3)) : ((u + 63) & ~INT64_C(63));
      break;
    case TTRound::DownToGrid:
      r = subpixel ? (u & ~INT64_C(3)) : (u & ~INT64_C(63));
      break;
    case TTRound::Off:
      r = u;
      break;
    case TTRound::Super:
      if (subpixel)
        r = (b.superPhase + ((b.superThreshold + 16 * u - b.superPhase) & b.superMask)) / 16;
      else
        r = b.superPhase + ((b.superThreshold + u - b.superPhase) & b.superMask);
      break;
    case TTRound::Super45:
    default:
      if (subpixel)
        r = (b.superPhase + superP(b, 16 * u)) / 16;
      else
        r = b.superPhase + superP(b, u);
      break;
  }
  int32_t result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
  if (negative) result = wrapNeg(result);
  const bool changed = v != 0 && (negative ? result > 0 : result < 0);
  if (changed) {
    switch (b.round) {
      case TTRound::HalfGrid:
        result = subpixel ? 2 : 32;
        break;
      case TTRound::Super:
      case TTRound::Super45:
        result = subpixel ? b.superPhase / 16 : b.superPhase;
        break;
      default:
        return 0;
    }
    if (negative) result = -result;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Vectors and CVT access shared with the point instructions.

__attribute__((hot))
void Machine::recomputePf() {
  int32_t v = ((pv[0] * fv[0] + 8192) >> 14) + ((pv[1] * fv[1] + 8192) >> 14);
  pf = clampPf(v);
  stretchCache = 0;
}

Fixed Machine::stretch() {
  if (stretchCache != 0) return stretchCache;
  Fixed s;
  if (pv[1] == 0) {
    s = g->xStretch;
  } else if (pv[0] == 0) {
    s = g->yStretch;
  } else {
    const int64_t px2 = ((static_cast<int64_t>(pv[0]) * pv[0] + 8192) >> 14) * 4;
    const int64_t py2 = ((static_cast<int64_t>(pv[1]) * pv[1] + 8192) >> 14) * 4;
    const int64_t xs2 = (static_cast<int64_t>(g->xStretch) * g->xStretch) >> 16;
    const int64_t ys2 = (static_cast<int64_t>(g->yStretch) * g->yStretch) >> 16;
    const int64_t sum = ((px2 * xs2) >> 16) + ((py2 * ys2) >> 16);
    if (sum > 0x10000)
      s = 0x10000;
    else
      s = (sqrt2Dot30(static_cast<int32_t>(sum << 14)) + 8192) >> 14;
  }
  stretchCache = s;
  return s;
}

int32_t Machine::readSingleWidth() {
  const int32_t w = g->current.singleWidth;
  if (!stretched) return w;
  return static_cast<int32_t>((static_cast<int64_t>(w) * stretch()) >> 16);
}

void Machine::addCvt(int32_t i, int32_t a) {
  if (stretched) a = FixedDiv(a, stretch());
  g->cvt[i] = wrapAdd(g->cvt[i], a);
}

// Functions of the glyph mask path are marked hot: the compiler places them
// together, so that a mask's code shares fewer instruction cache lines.
__attribute__((hot))
int32_t Machine::ppemAlongProjection() {
  if (!stretched) return g->ppem;
  return static_cast<int32_t>((static_cast<int64_t>(g->ppem) * stretch()) >> 16);
}

// ---------------------------------------------------------------------------
// Flow.

const uint8_t* Machine::fail(int32_t code) {
  error = code;
  return end;
}

namespace {

// What skipping a branch does at each opcode: 0 nothing, 1-16 steps over
// that many pushed bytes, or one of the codes below.
enum : uint8_t { kSkipNpushb = 0xF0, kSkipNpushw, kSkipIf, kSkipElse, kSkipEif };

struct SkipTable {
  uint8_t of[256];
  constexpr SkipTable() : of() {
    for (int op = 0xB0; op <= 0xB7; ++op) of[op] = static_cast<uint8_t>(op - 0xB0 + 1);
    for (int op = 0xB8; op <= 0xBF; ++op) of[op] = static_cast<uint8_t>(2 * (op - 0xB8 + 1));
    of[0x40] = kSkipNpushb;
    of[0x41] = kSkipNpushw;
    of[0x58] = kSkipIf;
    of[0x1B] = kSkipElse;
    of[0x59] = kSkipEif;
  }
};
constexpr SkipTable kSkip;

}  // namespace

// Skips from p (just past an IF or ELSE) to past the matching EIF, or past
// an ELSE at depth 1 when stopAtElse. Returns null at the end of the range.
// One table look-up an opcode: most are neither pushes nor branches.
__attribute__((hot))
const uint8_t* Machine::skipBranch(const uint8_t* p, bool stopAtElse) const {
  int depth = 1;
  while (p < end) {
    const uint8_t c = kSkip.of[*p++];
    if (c == 0) continue;
    int32_t n = c;
    if (c >= kSkipIf) {
      if (c == kSkipIf) {
        ++depth;
      } else if (c == kSkipEif) {
        if (--depth == 0) return p;
      } else if (depth == 1 && stopAtElse) {
        return p;
      }
      continue;
    }
    if (c >= kSkipNpushb) {
      if (p >= end) return nullptr;
      n = 1 + (c == kSkipNpushb ? *p : 2 * *p);
    }
    if (n > end - p) return nullptr;
    p += n;
  }
  return nullptr;
}

const uint8_t* Machine::jump(const uint8_t* opAddress, int32_t offset) {
  if (jumps-- == 1) return fail(kTTBudgetExhausted);
  const int64_t target = static_cast<int64_t>(opAddress - start) + offset;
  if (target < 0) return fail(kTTJumpBeforeStart);
  if (target >= end - start) return end;
  return start + target;
}

__attribute__((hot))
bool Machine::runBody(const TTDefinition& def, int64_t times) {
  const TTProgram& prog = g->programs[def.program];
  const uint8_t* bodyStart = prog.code + def.offset;
  const uint8_t* bodyEnd = bodyStart + def.length;
  const uint8_t* savedStart = start;
  const uint8_t* savedEnd = end;
  // Each run of the body costs one instruction, so that empty bodies in
  // nested loops still spend the budget.
  for (int64_t i = 0; i < times && error == 0; ++i) {
    if (budget-- == 0) {
      error = kTTBudgetExhausted;
      break;
    }
    executeRange(bodyStart, bodyEnd);
  }
  start = savedStart;
  end = savedEnd;
  return error == 0;
}

__attribute__((hot))
const uint8_t* Machine::call(int32_t number, int64_t times, const uint8_t* next) {
  if (number < 0 || number >= g->maxp->maxFunctionDefs) return fail(kTTBadFunction);
  const TTDefinition& def = g->functions[number];
  if (def.program > 1) return fail(kTTUndefinedFunction);
  if (times < 1) return next;
  if (calls-- == 1) return fail(kTTCallDepth);
  const bool ok = runBody(def, times);
  ++calls;
  return ok ? next : end;
}

const uint8_t* Machine::define(const uint8_t* p, bool idef) {
  if (!need(1)) return end;
  const int32_t v = pop();
  if (g->programKind == 2) return fail(idef ? kTTIdefInGlyph : kTTDefinitionInGlyph);
  TTDefinition* def;
  if (idef) {
    if (static_cast<uint32_t>(v) > 255) return fail(kTTBadIdefOpcode);
    def = nullptr;
    for (int32_t i = 0; i < g->idefCount; ++i)
      if (g->idefs[i].opcode == v) def = &g->idefs[i];
    if (def == nullptr) {
      if (g->idefCount >= g->maxp->maxInstructionDefs) return fail(kTTIdefTableFull);
      def = &g->idefs[g->idefCount++];
    }
    def->opcode = static_cast<uint8_t>(v);
  } else {
    if (v < 0 || v >= g->maxp->maxFunctionDefs) return fail(kTTBadFunction);
    def = &g->functions[v];
  }
  const TTProgram& prog = g->programs[g->programKind];
  const uint8_t* q = p;
  while (true) {
    if (q >= end) {
      def->program = 2;
      return fail(kTTUnterminatedDefinition);
    }
    const uint8_t op = *q;
    if (op == 0x2D) break;
    const int32_t n = operandLength(op, q + 1, end);
    if (n < 0 || n > end - (q + 1)) {
      def->program = 2;
      return fail(kTTUnterminatedDefinition);
    }
    q += 1 + n;
  }
  def->program = g->programKind;
  def->offset = static_cast<int32_t>(p - prog.code);
  def->length = static_cast<uint32_t>(q - p);
  return q + 1;
}

const uint8_t* Machine::undefinedOpcode(uint8_t op, const uint8_t* next) {
  for (int32_t i = 0; i < g->idefCount; ++i) {
    if (g->idefs[i].opcode != op) continue;
    const TTDefinition& def = g->idefs[i];
    if (def.program > 1) return fail(kTTUndefinedFunction);
    if (calls-- == 1) return fail(kTTCallDepth);
    const bool ok = runBody(def, 1);
    ++calls;
    return ok ? next : end;
  }
  return fail(kTTUndefinedOpcode);
}

// ---------------------------------------------------------------------------

__attribute__((hot))
const uint8_t* Machine::push(const uint8_t* p, int32_t count, bool words) {
  const int32_t bytes = words ? 2 * count : count;
  if (bytes > end - p) return fail(kTTUndefinedOpcode);
  if (!room(count)) return end;
  // Through a local pointer: stores to the stack could otherwise alias sp.
  int32_t* out = stack + sp;
  sp += count;
  if (words) {
    for (int32_t i = 0; i < count; ++i, p += 2) out[i] = static_cast<int16_t>((p[0] << 8) | p[1]);
  } else {
    int32_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time widened to words in SSE2 lanes.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i lo = _mm_unpacklo_epi8(b, zero);
      const __m128i hi = _mm_unpackhi_epi8(b, zero);
      __m128i* o = reinterpret_cast<__m128i*>(out + i);
      _mm_storeu_si128(o, _mm_unpacklo_epi16(lo, zero));
      _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo, zero));
      _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi, zero));
      _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi, zero));
    }
#endif
    for (; i < count; ++i) out[i] = p[i];
    p += count;
  }
  return p;
}

const uint8_t* Machine::superRound(bool super45) {
  if (!need(1)) return end;
  TrueTypeInterpreter::setSuperRound(&g->current, pop(), super45);
  return nullptr;
}

// The instructions glyph programs seldom run, out of the run loop so that its
// hot code stays small.
__attribute__((noinline))
const uint8_t* Machine::rareInstruction(uint8_t op, const uint8_t* ip) {
  TTParameterBlock& gs = g->current;
  int32_t* st = stack;
  switch (op) {
    case 0x13:
    case 0x14:
    case 0x15:
    case 0x16: {
      if (!need(1)) return end;
      const uint32_t z = static_cast<uint32_t>(pop());
      if (z > 1) return fail(kTTBadZone);
      TTZone* zone = &zones[z].zone;
      if (op == 0x13 || op == 0x16) zp0 = zone;
      if (op == 0x14 || op == 0x16) zp1 = zone;
      if (op == 0x15 || op == 0x16) zp2 = zone;
      return ip;
    }
    case 0x18:
      gs.round = TTRound::Grid;
      return ip;
    case 0x19:
      gs.round = TTRound::HalfGrid;
      return ip;
    case 0x1A:
      if (!need(1)) return end;
      gs.minimumDistance = pop();
      return ip;
    case 0x1C: {
      if (!need(1)) return end;
      return jump(ip - 1, pop());
    }
    case 0x1D:
      if (!need(1)) return end;
      gs.controlValueCutIn = pop();
      return ip;
    case 0x1E:
      if (!need(1)) return end;
      gs.singleWidthCutIn = pop();
      return ip;
    case 0x1F:
      if (!need(1)) return end;
      gs.singleWidthFontUnits = static_cast<int16_t>(pop());
      gs.singleWidth = TrueTypeScaler::scale(g->uniformScale, gs.singleWidthFontUnits);
      return ip;
    case 0x24:
      if (!room(1)) return end;
      st[sp] = sp;
      ++sp;
      return ip;
    case 0x28: {
      if (g->programKind != 2) return fail(kTTAdvanceOutsideGlyph);
      if (!room(1)) return end;
      const TTZone& z = zones[1].zone;
      const int32_t n = zonePointCount(z);
      st[sp++] = (n + 1 < z.capacity) ? wrapSub(z.unhX[n + 1], z.unhX[n]) : 0;
      return ip;
    }
    case 0x2A: {
      if (!need(2)) return end;
      const int32_t f = pop();
      const int32_t count = pop();
      return call(f, count, ip);
    }
    case 0x2C:
      return define(ip, false);
    case 0x89:
      return define(ip, true);
    case 0x2D:
    case 0x7B:
      return fail(kTTUndefinedOpcode);
    case 0x3D:
      gs.round = TTRound::DoubleGrid;
      return ip;
    case 0x41:
      if (ip >= end) return fail(kTTUndefinedOpcode);
      return push(ip + 1, *ip, true);
    case 0x42: {
      if (!need(2)) return end;
      const int32_t v = pop();
      const int32_t i = pop();
      if (i < 0 || i >= g->maxp->maxStorage) return fail(kTTBadStorage);
      g->storage[i] = v;
      return ip;
    }
    case 0x43: {
      if (!need(1)) return end;
      const int32_t i = pop();
      if (i < 0 || i >= g->maxp->maxStorage) return fail(kTTBadStorage);
      int32_t v = g->storage[i];
      if (mode == 7 && g->programKind == 2) {
        if (i == 8) v = 0;
        if (i == 24 && (startsWith(start, end, kSeqRs24a, sizeof kSeqRs24a) ||
                        startsWith(start, end, kSeqRs24b, sizeof kSeqRs24b)))
          v = 0;
        if (i == 22 && startsWith(start, end, kSeqRs22, sizeof kSeqRs22)) v = 0;
      }
      st[sp++] = v;
      return ip;
    }
    case 0x4C:
      if (!room(1)) return end;
      st[sp++] = g->pointSize;
      return ip;
    case 0x4D:
      gs.autoFlip = 1;
      return ip;
    case 0x4E:
      gs.autoFlip = 0;
      return ip;
    case 0x4F:
    case 0x7E:
    case 0x7F:
      if (!need(1)) return end;
      if (op == 0x7E) gs.angleWeight = static_cast<int16_t>(st[sp - 1]);
      --sp;
      return ip;
    case 0x56:
    case 0x57: {
      if (!need(1)) return end;
      TTParameterBlock grid = gs;
      grid.round = TTRound::Grid;
      const int32_t r = roundValue(grid, st[sp - 1], 0, subpixelDirection());
      const int32_t bit = (r >> 6) & 1;
      st[sp - 1] = op == 0x56 ? bit : !bit;
      return ip;
    }
    case 0x5C:
      if (!need(1)) return end;
      st[sp - 1] = st[sp - 1] == 0;
      return ip;
    case 0x5E:
      if (!need(1)) return end;
      gs.deltaBase = static_cast<int16_t>(pop());
      return ip;
    case 0x5F:
      if (!need(1)) return end;
      gs.deltaShift = static_cast<int16_t>(pop());
      return ip;
    case 0x64:
      if (!need(1)) return end;
      if (st[sp - 1] < 0) st[sp - 1] = wrapNeg(st[sp - 1]);
      return ip;
    case 0x65:
      if (!need(1)) return end;
      st[sp - 1] = wrapNeg(st[sp - 1]);
      return ip;
    case 0x66:
      if (!need(1)) return end;
      st[sp - 1] &= ~63;
      return ip;
    case 0x67:
      if (!need(1)) return end;
      st[sp - 1] = wrapAdd(st[sp - 1], 63) & ~63;
      return ip;
    case 0x68:
    case 0x69:
    case 0x6A:
    case 0x6B:
      if (!need(1)) return end;
      st[sp - 1] = roundCurrent(st[sp - 1], g->compensation[op & 3], subpixelDirection());
      return ip;
    case 0x6C:
    case 0x6D:
    case 0x6E:
    case 0x6F: {
      if (!need(1)) return end;
      TTParameterBlock off = gs;
      off.round = TTRound::Off;
      st[sp - 1] = roundValue(off, st[sp - 1], g->compensation[op & 3], false);
      return ip;
    }
    case 0x76:
    case 0x77:
      return superRound(op == 0x77) == nullptr ? ip : end;
    case 0x78:
    case 0x79: {
      if (!need(2)) return end;
      const int32_t cond = pop();
      const int32_t offset = pop();
      if ((cond != 0) == (op == 0x78)) return jump(ip - 1, offset);
      return ip;
    }
    case 0x7A:
      gs.round = TTRound::Off;
      return ip;
    case 0x7C:
      gs.round = TTRound::UpToGrid;
      return ip;
    case 0x7D:
      gs.round = TTRound::DownToGrid;
      return ip;
    case 0x85:
      if (!need(1)) return end;
      gs.scanControl = static_cast<uint32_t>(pop()) | (gs.scanControl & 0xFFFF0000u);
      return ip;
    case 0x88: {
      if (!need(1)) return end;
      const int32_t sel = st[sp - 1];
      int32_t r = 0;
      if (sel & 1) r += 37;
      if ((sel & 2) && (g->transformFlags & 1)) r += 0x100;
      if ((sel & 4) && (g->transformFlags & 2)) r += 0x200;
      if ((sel & 32) && g->grayscale) r += 0x1000;
      st[sp - 1] = r;
      return ip;
    }
    case 0x8A: {
      if (!need(3)) return end;
      const int32_t a = st[sp - 3];
      st[sp - 3] = st[sp - 2];
      st[sp - 2] = st[sp - 1];
      st[sp - 1] = a;
      return ip;
    }
    case 0x8D:
      if (!need(1)) return end;
      gs.scanControl = (gs.scanControl & 0xFFFFu) | (static_cast<uint32_t>(pop()) << 16);
      return ip;
    case 0x8E: {
      if (!need(2)) return end;
      const int32_t selector = pop();
      const int32_t value = pop();
      if (g->initialising) {
        if (selector == 1) gs.instructionControl &= ~1;
        if (selector == 2) gs.instructionControl &= ~2;
        gs.instructionControl |= value;
      }
      return ip;
    }
    case 0x83:
    case 0x84:
      return undefinedOpcode(op, ip);
    case 0x8F ... 0xAF:
      return undefinedOpcode(op, ip);
    default:
      break;
  }
  return pointInstruction(op, ip);
}

inline const uint8_t* Machine::step(uint8_t op, const uint8_t* ip, uint32_t& left) {
  int32_t* st = stack;
  // MDRP and MIRP, SRP0 and IP, about two fifths of the instructions glyph
  // programs run, are tested before the jump table, whose one indirect jump
  // is predicted poorly where the opcode keeps changing.
  if (op >= 0xC0) return op >= 0xE0 ? moveIndirect(op, ip) : moveDirect(op, ip);
  if (op == 0x10) {
    if (!need(1)) return end;
    rp0 = pop();
    return ip;
  }
  if (op == 0x39) return interpolate(ip);
  switch (op) {
    case 0x00:
    case 0x01: {
      const int axis = op & 1;  // 1: x
      pv[0] = fv[0] = dv[0] = axis ? 0x4000 : 0;
      pv[1] = fv[1] = dv[1] = axis ? 0 : 0x4000;
      pf = 0x4000;
      stretchCache = 0;
      move = axis ? MoveKind::X : MoveKind::Y;
      return ip;
    }
    case 0x04:
    case 0x05: {
      const int axis = op & 1;
      fv[0] = axis ? 0x4000 : 0;
      fv[1] = axis ? 0 : 0x4000;
      pf = clampPf(axis ? pv[0] : pv[1]);
      stretchCache = 0;
      move = MoveKind::Freedom;
      return ip;
    }
    case 0x2E:
    case 0x2F: {
      if (!need(1)) return end;
      const int32_t p = pop();
      if (!validPoint(zp0, p)) return end;
      rp0 = rp1 = p;
      int32_t d = 0;
      if (op == 0x2F) {
        const int32_t f = project(zp0->curX[p], zp0->curY[p]);
        d = wrapSub(roundCurrent(f, g->compensation[0], subpixelDirection()), f);
      }
      movePoint(zp0, p, d);
      return ip;
    }
    case 0x3C: {
      if (!validPoint(zp0, rp0)) return end;
      const uint64_t n = loopCount();
      if (!need(static_cast<int64_t>(n))) return end;
      for (uint64_t i = 0; i < n; ++i) {
        const int32_t p = pop();
        if (!validPoint(zp1, p)) return end;
        movePoint(zp1, p, wrapNeg(projectPoints(zp1, p, zp0, rp0)));
      }
      loopMinus1 = 0;
      return ip;
    }
    case 0x10:
    case 0x11:
    case 0x12: {
      if (!need(1)) return end;
      const int32_t v = pop();
      (op == 0x10 ? rp0 : op == 0x11 ? rp1 : rp2) = v;
      return ip;
    }
    case 0x17:
      if (!need(1)) return end;
      loopMinus1 = static_cast<uint32_t>(pop()) - 1u;
      return ip;
    case 0x1B: {
      const uint8_t* q = skipBranch(ip, false);
      return q != nullptr ? q : fail(kTTUnterminatedIf);
    }
    case 0x20:
      if (!need(1) || !room(1)) return end;
      st[sp] = st[sp - 1];
      ++sp;
      return ip;
    case 0x21:
      if (!need(1)) return end;
      --sp;
      return ip;
    case 0x22:
      sp = 0;
      return ip;
    case 0x23: {
      if (!need(2)) return end;
      const int32_t t = st[sp - 1];
      st[sp - 1] = st[sp - 2];
      st[sp - 2] = t;
      return ip;
    }
    case 0x25:
    case 0x26: {
      if (!need(1)) return end;
      const uint32_t k = static_cast<uint32_t>(pop());
      if (k > static_cast<uint32_t>(sp)) return fail(kTTStackUnderflow);
      if (k == 0) {
        if (op == 0x25) return fail(kTTBadStackIndex);
        st[sp++] = 0;
        return ip;
      }
      const int32_t at = sp - static_cast<int32_t>(k);
      if (at < 0) return fail(kTTBadStackIndex);
      const int32_t v = st[at];
      if (op == 0x25) {
        st[sp++] = v;
      } else {
        std::memmove(st + at, st + at + 1, sizeof(int32_t) * (sp - at - 1));
        st[sp - 1] = v;
      }
      return ip;
    }
    case 0x2B: {
      if (!need(1)) return end;
      budget = left;
      const uint8_t* next = call(pop(), 1, ip);
      left = budget;
      return next;
    }
    case 0x40:
      if (ip >= end) return fail(kTTUndefinedOpcode);
      return push(ip + 1, *ip, false);
    case 0x44:
    case 0x70: {
      if (!need(2)) return end;
      int32_t v = pop();
      const int32_t i = pop();
      if (i < 0 || i >= g->cvtCount) return fail(kTTBadCvt);
      if (op == 0x44) {
        if (stretched) v = FixedDiv(v, stretch());
      } else {
        if (mode == 7 && g->programKind == 0 && i == 0 && end - ip == 21 &&
            std::memcmp(ip, kSeqWcvtf, 21) == 0)
          return fail(kTTBadCvt);
        v = TrueTypeScaler::scale(g->uniformScale, v);
      }
      g->cvt[i] = v;
      return ip;
    }
    case 0x45: {
      if (!need(1)) return end;
      const int32_t i = pop();
      if (i < 0 || (i > 255 && i >= g->cvtCount)) return fail(kTTBadCvt);
      st[sp++] = readCvt(i);
      return ip;
    }
    case 0x4B:
      if (!room(1)) return end;
      st[sp++] = ppemAlongProjection();
      return ip;
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x54:
    case 0x55:
    case 0x5A:
    case 0x5B:
    case 0x60:
    case 0x61:
    case 0x62:
    case 0x63:
    case 0x8B:
    case 0x8C: {
      if (!need(2)) return end;
      const int32_t b = pop();
      const int32_t a = pop();
      int32_t r = 0;
      switch (op) {
        case 0x50: r = a < b; break;
        case 0x51: r = a <= b; break;
        case 0x52: r = a > b; break;
        case 0x53: r = a >= b; break;
        case 0x54: r = a == b; break;
        case 0x55: r = a != b; break;
        case 0x5A: r = (a != 0 && b != 0); break;
        case 0x5B: r = (a != 0 || b != 0); break;
        case 0x60: r = wrapAdd(a, b); break;
        case 0x61: r = wrapSub(a, b); break;
        case 0x62: {
          if (b == 0) return fail(kTTDivideByZero);
          const int64_t q = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(a) << 6)) / b;
          r = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
          break;
        }
        case 0x63: r = mul26Dot6(a, b); break;
        case 0x8B: r = a > b ? a : b; break;
        default: r = a < b ? a : b; break;
      }
      st[sp++] = r;
      return ip;
    }
    case 0x58: {
      if (!need(1)) return end;
      bool cond = pop() != 0;
      if (mode == 7 && g->programKind == 2) {
        if (end - start > 18 && startsWith(start, end, kSeqIfFunction, sizeof kSeqIfFunction))
          cond = false;
        if (end - ip >= 18 && std::memcmp(ip, kSeqIfFollow, sizeof kSeqIfFollow) == 0)
          cond = false;
      }
      if (cond) return ip;
      const uint8_t* q = skipBranch(ip, true);
      return q != nullptr ? q : fail(kTTUnterminatedIf);
    }
    case 0x59:
      return ip;
    // The most frequent point instructions, without the second dispatch
    // (SVTCA, SFVTCA, MDAP and ALIGNRP are with the first cases above).
    case 0x06:
    case 0x07:
    case 0x86:
    case 0x87:
      setVectorFromLine(op, false);
      return error ? end : ip;
    case 0x08:
    case 0x09:
      setVectorFromLine(op, true);
      return error ? end : ip;
    case 0x5D:
    case 0x71:
    case 0x72:
    case 0x73:
    case 0x74:
    case 0x75:
      return delta(op, ip);
    case 0x30:
    case 0x31:
      return untouchedInterpolate(op, ip);
    case 0x32 ... 0x38:
      return shiftInstruction(op, ip);
    case 0x3E:
    case 0x3F:
      return moveDirect(op, ip);
    case 0xB0 ... 0xB7:
      return push(ip, op - 0xB0 + 1, false);
    case 0xB8 ... 0xBF:
      return push(ip, op - 0xB8 + 1, true);
    default:
      break;
  }
  budget = left;
  const uint8_t* next = rareInstruction(op, ip);
  left = budget;
  return next;
}

__attribute__((hot))
void Machine::executeRange(const uint8_t* from, const uint8_t* to) {
  start = from;
  end = to;
  const uint8_t* ip = from;
  // The budget is counted in a register and stored back on the way out.
  uint32_t left = budget;
  // end stays to through the loop (a nested run restores it), so the
  // loop tests the local.
  while (ip < to) {
    if (--left == UINT32_MAX) {
      budget = left;
      error = kTTBudgetExhausted;
      return;
    }
    const uint8_t op = *ip++;
    ip = step(op, ip, left);
  }
  budget = left;
}

// ---------------------------------------------------------------------------
// Entries.

__attribute__((hot))
int32_t Machine::execute(TTGlobalState* global, const uint8_t* from, const uint8_t* to,
                         const TTRenderKey& key) {
  zp0 = zp1 = zp2 = &zones[1].zone;
  g = global;
  stack = global->stack;
  stackSize = global->stackEnd - global->stack;
  pv[0] = fv[0] = dv[0] = 0x4000;
  pv[1] = fv[1] = dv[1] = 0;
  pf = 0x4000;
  move = MoveKind::X;
  rp0 = rp1 = rp2 = 0;
  loopMinus1 = 0;
  sp = 0;
  error = 0;
  jumps = global->jumpBudget;
  calls = global->callBudget;
  budget = global->instructionBudget;
  mode = key.mode;
  xFactor = key.xFactor;
  yFactor = key.yFactor;
  stretchCache = 0;
  // A zone's capacity stays as it is through the run.
  const int32_t limit[2] = {global->maxp->maxTwilightPoints, global->pointLimit};
  for (int z = 0; z < 2; ++z) {
    const int32_t capacity = zones[z].zone.capacity;
    const int32_t n = limit[z] < capacity ? limit[z] : capacity;
    zones[z].limit = n > 0 ? static_cast<uint32_t>(n) : 0;
  }
  if (global->programKind == 1) {
    stretched = false;
  } else {
    if (global->ppem <= 1) return 0;
    stretched = !global->squareScaling;
    if (global->current.singleWidthFontUnits != 0)
      global->current.singleWidth =
          TrueTypeScaler::scale(global->uniformScale, global->current.singleWidthFontUnits);
  }
  executeRange(from, to);
  return error;
}

}  // namespace tt

int32_t TrueTypeInterpreter::round(const TTParameterBlock& block, int32_t v, int32_t c) {
  return tt::roundValue(block, v, c, false);
}

void TrueTypeInterpreter::setSuperRound(TTParameterBlock* b, int32_t selector, bool super45) {
  const int32_t n = selector & 0xFF;
  int32_t p;
  switch ((n >> 6) & 3) {
    case 0:
      p = super45 ? 23 : 32;
      b->superPeriod2Dot14 = super45 ? 5795 : 0;
      break;
    case 1:
      p = super45 ? 45 : 64;
      b->superPeriod2Dot14 = super45 ? 11591 : 0;
      break;
    case 2:
      p = super45 ? 91 : 128;
      b->superPeriod2Dot14 = super45 ? 23182 : 0;
      break;
    default:
      p = super45 ? 4 : 999;
      b->superPeriod2Dot14 = super45 ? 999 : 0;
      break;
  }
  b->superPeriod = static_cast<int16_t>(p);
  b->superMask = -p;
  switch ((n >> 4) & 3) {
    case 0: b->superPhase = 0; break;
    case 1: b->superPhase = static_cast<int16_t>((p + 2) >> 2); break;
    case 2: b->superPhase = static_cast<int16_t>((p + 1) >> 1); break;
    default: b->superPhase = static_cast<int16_t>((3 * p + 2) >> 2); break;
  }
  const int32_t t = n & 15;
  b->superThreshold = static_cast<int16_t>(t == 0 ? p - 1 : (p * (t - 4) + 4) >> 3);
  b->round = super45 ? TTRound::Super45 : TTRound::Super;
}

int32_t TrueTypeInterpreter::runFontProgram(TTZone* twilight, TTZone* glyph,
                                            TTGlobalState* global, const TTRenderKey& key) {
  global->programKind = 1;
  global->initialising = 1;
  global->idefCount = 0;
  for (int32_t& c : global->compensation) c = 0;
  for (int32_t i = 0; i < global->maxp->maxFunctionDefs; ++i) global->functions[i].program = 2;
  const TTProgram& prog = global->programs[1];
  if (prog.code == nullptr || prog.length <= 0) return 0;
  tt::Machine m(*twilight, *glyph);
  return m.execute(global, prog.code, prog.code + prog.length, key);
}

int32_t TrueTypeInterpreter::runCvtProgram(Fixed pixelDiameter, TTZone* twilight, TTZone* glyph,
                                           TTGlobalState* global, const TTRenderKey& key) {
  TTParameterBlock defaults;
  defaults.round = TTRound::Grid;
  global->defaults = defaults;
  global->compensation[0] = 0;
  global->compensation[3] = 0;
  global->compensation[1] = 92682 - pixelDiameter;
  global->compensation[2] = pixelDiameter - 92682;
  TrueTypeScaler::scaleArray(global->uniformScale, global->cvt, global->cvt, global->cvtCount);
  TrueTypeScaler::clearZone(twilight);
  const int32_t twilightPoints = global->maxp->maxTwilightPoints;
  twilight->contourCount = 1;
  twilight->contourStarts[0] = 0;
  twilight->contourEnds[0] = static_cast<uint16_t>(twilightPoints > 0 ? twilightPoints - 1 : 0);
  global->initialising = 1;
  global->current = global->defaults;
  global->programKind = 0;
  int32_t result = 0;
  const TTProgram& prog = global->programs[0];
  if (prog.code != nullptr && prog.length > 0) {
    tt::Machine m(*twilight, *glyph);
    result = m.execute(global, prog.code, prog.code + prog.length, key);
  }
  if ((global->current.instructionControl & 2) == 0) global->defaults = global->current;
  return result;
}

__attribute__((hot))
int32_t TrueTypeInterpreter::runGlyphProgram(const uint8_t* code, int32_t length,
                                             TTZone* twilight, TTZone* glyph,
                                             TTGlobalState* global, const TTRenderKey& key,
                                             uint16_t* scanType, uint16_t* scanControl,
                                             bool* changed) {
  global->programKind = 2;
  global->initialising = 0;
  global->current = global->defaults;
  int32_t result = 0;
  if ((global->defaults.instructionControl & 1) == 0 && code != nullptr && length > 0) {
    tt::Machine m(*twilight, *glyph);
    result = m.execute(global, code, code + length, key);
  }
  *changed = global->current.scanControl != global->defaults.scanControl;
  *scanControl = static_cast<uint16_t>(global->current.scanControl & 0xFFFF);
  *scanType = static_cast<uint16_t>(global->current.scanControl >> 16);
  return result;
}

}  // namespace fonts
}  // namespace lumora
