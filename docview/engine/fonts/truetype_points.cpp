// Instructions of the hinting interpreter that set vectors, measure and move
// points, interpolate, shift, flip and apply deltas.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fonts/truetype_machine.h"
#include "engine/fonts/truetype_math.h"

namespace lumora {
namespace fonts {
namespace tt {

// Functions of the glyph mask path are marked hot: the compiler places them
// together, so that a mask's code shares fewer instruction cache lines.
__attribute__((hot))
void Machine::moveAlongFreedom(TTZone* z, int32_t p, int32_t d) {
  // The point must travel d as measured along the projection vector, so each axis gets d * f / pf.
  // With the projection on x and a diagonal freedom vector (0x2D41, 0x2D41), pf is 0x2D41 and both
  // coordinates move by the full d.
  for (int axis = 0; axis < 2; ++axis) {
    const int32_t f = fv[axis];
    // An axis the freedom vector has no part in keeps its coordinate and its touch bit, so a later
    // interpolation of untouched points still handles it.
    if (f == 0) continue;
    int32_t m;
    // At pf 0x4000, which is 1.0 in 2.14, the division drops out and the rounding is that of
    // mul2Dot14. Otherwise pf has to be non-zero, which clampPf sees to, or mulDiv would saturate.
    if (pf == 0x4000)
      m = mul2Dot14(d, f);
    else
      m = (pf == f) ? d : mulDiv(d, f, pf);
    int32_t* c = axis == 0 ? z->curX : z->curY;
    c[p] = wrapAdd(c[p], m);
    z->touch[p] |= static_cast<uint8_t>(1 << axis);
  }
}

// Distance from b to a before hinting, on the dual vector. The result is in pixels (26.6) on each
// path, whichever arrays it is read from.
__attribute__((hot))
int32_t Machine::unhintedDistance(const TTZone* za, int32_t a, const TTZone* zb,
                                  int32_t b) const {
  // The unhinted arrays hold positions that are already scaled, so this path projects and scales
  // nothing.
  if (isTwilight(za) || isTwilight(zb) || g->scaledReference)
    return dualProject(wrapSub(za->unhX[a], zb->unhX[b]), wrapSub(za->unhY[a], zb->unhY[b]));
  const int32_t dx = wrapSub(za->fuX[a], zb->fuX[b]);
  const int32_t dy = wrapSub(za->fuY[a], zb->fuY[b]);
  // One scale for both axes can be applied after the projection, with a single rounding. With
  // different scales each axis must be scaled first, since the projection mixes x and y.
  if (g->squareScaling) return TrueTypeScaler::scale(g->uniformScale, dualProject(dx, dy));
  return dualProject(TrueTypeScaler::scale(g->sizeScaleX, dx),
                     TrueTypeScaler::scale(g->sizeScaleY, dy));
}

// Compares magnitudes and gives the single width the sign of d. With a width of 64 and a cut-in of
// 8, d = -60 differs by 4 and becomes -64, while d = 72 differs by exactly 8 and stays.
int32_t Machine::singleWidthCut(int32_t d) {
  const int32_t cutIn = g->current.singleWidthCutIn;
  const int32_t w = readSingleWidth();
  // Taken in 64 bits because the magnitude of INT32_MIN does not fit 32.
  const int64_t m = d >= 0 ? static_cast<int64_t>(d) : -static_cast<int64_t>(d);
  const int64_t diff = m - w;
  if ((diff < 0 ? -diff : diff) < cutIn) return d >= 0 ? w : wrapNeg(w);
  return d;
}

// SPVTL, SFVTL and SDPVTL: pops a (zp2) then b (zp1).
__attribute__((hot))
void Machine::setVectorFromLine(int32_t op, bool freedom) {
  // The method returns nothing, so a failed check shows only in error; the vectors are then still
  // the old ones.
  if (!need(2)) return;
  const int32_t a = pop();
  const int32_t b = pop();
  if (!validPoint(zp2, a) || !validPoint(zp1, b)) return;
  const bool rotate = (op & 1) != 0;
  int16_t ux, uy;
  // Odd opcodes ask for the perpendicular: a quarter turn counter-clockwise, (x, y) to (-y, x), so
  // (0x4000, 0) becomes (0, 0x4000). Two coinciding points give the x axis, or the y axis when
  // turned.
  auto line = [&](int32_t dx, int32_t dy, int32_t* out) {
    unitVector(dx, dy, &ux, &uy);
    if (rotate) {
      out[0] = -uy;
      out[1] = ux;
    } else {
      out[0] = ux;
      out[1] = uy;
    }
  };
  const int32_t dx = wrapSub(zp1->curX[b], zp2->curX[a]);
  const int32_t dy = wrapSub(zp1->curY[b], zp2->curY[a]);
  if (freedom) {
    line(dx, dy, fv);
  } else {
    line(dx, dy, pv);
    // SDPVTL takes the dual vector from the same two points before hinting. The other opcodes must
    // copy pv, or dualProject would go on measuring along an earlier line.
    if (op == 0x86 || op == 0x87) {
      line(wrapSub(zp1->unhX[b], zp2->unhX[a]), wrapSub(zp1->unhY[b], zp2->unhY[a]), dv);
    } else {
      dv[0] = pv[0];
      dv[1] = pv[1];
    }
  }
  // pf depends on both vectors and is stale as soon as either changes.
  recomputePf();
  // The X and Y kinds of movePoint ignore fv altogether, so a kind left from before would move
  // points along the old axis. The general kind is right for every vector.
  move = MoveKind::Freedom;
}

// Handles one instruction and returns where to go on: ip after success, end after a failed check,
// which has already set error. Operands are popped in reverse of their push order, so the order of
// the pop calls matters.
const uint8_t* Machine::pointInstruction(uint8_t op, const uint8_t* ip) {
  int32_t* st = stack;
  switch (op) {
    case 0x02:
    case 0x03: {
      const int axis = op & 1;
      // The dual vector follows the projection vector here, while the freedom vector stays as it
      // was.
      pv[0] = dv[0] = axis ? 0x4000 : 0;
      pv[1] = dv[1] = axis ? 0 : 0x4000;
      // The dot product with an axis vector is just the matching component of fv. clampPf replaces
      // a value within 1023 of 0, since moves divide by it.
      pf = clampPf(axis ? fv[0] : fv[1]);
      stretchCache = 0;
      move = MoveKind::Freedom;
      return ip;
    }
    case 0x0A:
    case 0x0B: {
      if (!need(2)) return end;
      // The y component is on top. Only the low 16 bits count, as a 2.14 component is a signed
      // 16-bit value; the vector is taken as given, without bringing it to unit length.
      const int32_t y = narrow16(pop());
      const int32_t x = narrow16(pop());
      int32_t* v = op == 0x0A ? pv : fv;
      v[0] = x;
      v[1] = y;
      if (op == 0x0A) {
        dv[0] = x;
        dv[1] = y;
      }
      recomputePf();
      move = MoveKind::Freedom;
      return ip;
    }
    case 0x0C:
    case 0x0D: {
      if (!room(2)) return end;
      const int32_t* v = op == 0x0C ? pv : fv;
      // x goes below y, the order in which 0x0A and 0x0B take them back.
      st[sp++] = v[0];
      st[sp++] = v[1];
      return ip;
    }
    case 0x0E:
      fv[0] = pv[0];
      fv[1] = pv[1];
      // A unit vector projected on itself is 1.0, so there is nothing to compute.
      pf = 0x4000;
      stretchCache = 0;
      move = MoveKind::Freedom;
      return ip;
    case 0x0F:
      return intersect(ip);
    case 0x27: {
      if (!need(2)) return end;
      const int32_t p2 = pop();
      const int32_t p1 = pop();
      if (!validPoint(zp1, p2) || !validPoint(zp0, p1)) return end;
      // Measured once, before either point moves. For d = 5 the first point moves by 2 and the
      // second by 2 - 5 = -3, so that they meet exactly even when d is odd.
      const int32_t d = projectPoints(zp1, p2, zp0, p1);
      movePoint(zp0, p1, d >> 1);
      movePoint(zp1, p2, wrapSub(d >> 1, d));
      return ip;
    }
    case 0x29: {
      if (!need(1)) return end;
      const int32_t p = pop();
      if (!validPoint(zp0, p)) return end;
      // Only the axes the freedom vector acts on lose their mark, mirroring what movePoint sets.
      if (fv[0] != 0) zp0->touch[p] &= static_cast<uint8_t>(~1);
      if (fv[1] != 0) zp0->touch[p] &= static_cast<uint8_t>(~2);
      return ip;
    }
    case 0x30:
    case 0x31:
      return untouchedInterpolate(op, ip);
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x36:
    case 0x37:
    case 0x38:
      return shiftInstruction(op, ip);
    case 0x39:
      return interpolate(ip);
    case 0x3A:
    case 0x3B: {
      if (!need(2)) return end;
      const int32_t d = pop();
      const int32_t p = pop();
      if (!validPoint(zp1, p) || !validPoint(zp0, rp0)) return end;
      // A twilight point has no outline position of its own, so it is created here at distance d
      // from the unhinted reference point. The move below then makes up for any shift the
      // reference point has already had.
      if (isTwilight(zp1)) {
        zp1->unhX[p] = wrapAdd(zp0->unhX[rp0], mul2Dot14(d, pv[0]));
        zp1->unhY[p] = wrapAdd(zp0->unhY[rp0], mul2Dot14(d, pv[1]));
        zp1->curX[p] = zp1->unhX[p];
        zp1->curY[p] = zp1->unhY[p];
      }
      movePoint(zp1, p, wrapSub(d, projectPoints(zp1, p, zp0, rp0)));
      // rp1 must take the old rp0 before 0x3B overwrites it.
      rp1 = rp0;
      rp2 = p;
      if (op == 0x3B) rp0 = p;
      return ip;
    }
    case 0x3E:
    case 0x3F:
    case 0xC0 ... 0xDF:
      return moveDirect(op, ip);
    case 0xE0 ... 0xFF:
      return moveIndirect(op, ip);
    case 0x46:
    case 0x47: {
      if (!need(1)) return end;
      const int32_t p = pop();
      if (!validPoint(zp2, p)) return end;
      // One operand is popped and one result pushed, so no room check is needed.
      st[sp++] = op == 0x46 ? project(zp2->curX[p], zp2->curY[p])
                            : dualProject(zp2->unhX[p], zp2->unhY[p]);
      return ip;
    }
    case 0x48: {
      if (!need(2)) return end;
      const int32_t v = pop();
      const int32_t p = pop();
      if (!validPoint(zp2, p)) return end;
      movePoint(zp2, p, wrapSub(v, project(zp2->curX[p], zp2->curY[p])));
      // In the twilight zone the new position also becomes the unhinted one, so later measurements
      // start from it.
      if (isTwilight(zp2)) {
        zp2->unhX[p] = zp2->curX[p];
        zp2->unhY[p] = zp2->curY[p];
      }
      return ip;
    }
    case 0x49:
    case 0x4A: {
      if (!need(2)) return end;
      const int32_t p2 = pop();
      const int32_t p1 = pop();
      if (!validPoint(zp1, p2) || !validPoint(zp0, p1)) return end;
      st[sp++] = op == 0x49 ? projectPoints(zp0, p1, zp1, p2) : unhintedDistance(zp0, p1, zp1, p2);
      return ip;
    }
    case 0x80: {
      const uint64_t n = loopCount();
      // One check covers the whole loop, which lets the pops below go unchecked.
      if (!need(static_cast<int64_t>(n))) return end;
      for (uint64_t i = 0; i < n; ++i) {
        const int32_t p = pop();
        if (!validPoint(zp0, p)) return end;
        zp0->onCurve[p] ^= 1;
      }
      // The loop count holds for one instruction and falls back to 1. A bad point leaves earlier
      // points flipped, but error ends the run there.
      loopMinus1 = 0;
      return ip;
    }
    case 0x81:
    case 0x82: {
      if (!need(2)) return end;
      const int32_t high = pop();
      const int32_t low = pop();
      // With both ends valid, each index between them is valid too. The range includes both ends,
      // and a low above high changes nothing.
      if (!validPoint(zp0, high) || !validPoint(zp0, low)) return end;
      for (int32_t p = low; p <= high; ++p) {
        if (op == 0x81)
          zp0->onCurve[p] |= 1;
        else
          zp0->onCurve[p] &= static_cast<uint8_t>(~1);
      }
      return ip;
    }
    default:
      return fail(kTTUndefinedOpcode);
  }
}

// d plus the compensation away from zero; 0 when a non-zero d changes sign.

// MDAP is handled above; this serves MIAP (0x3E/0x3F) and MDRP (0xC0-0xDF).
__attribute__((hot))
const uint8_t* Machine::moveDirect(uint8_t op, const uint8_t* ip) {
  const bool subpixel = subpixelDirection();
  if (op == 0x3E || op == 0x3F) {
    if (!need(2)) return end;
    const int32_t index = pop();
    if (index < 0 || index >= g->cvtCount) return fail(kTTBadCvt);
    int32_t c = readCvt(index);
    const int32_t p = pop();
    if (!validPoint(zp0, p)) return end;
    // Both reference points move to p before anything is measured, since MIAP places p absolutely
    // and not relative to another point.
    rp0 = rp1 = p;
    // A twilight point is first put at the unrounded CVT distance from the origin, in both its
    // unhinted and current position, so f below is measured from there.
    if (isTwilight(zp0)) {
      zp0->unhX[p] = zp0->curX[p] = mul2Dot14(c, pv[0]);
      zp0->unhY[p] = zp0->curY[p] = mul2Dot14(c, pv[1]);
    }
    const int32_t f = project(zp0->curX[p], zp0->curY[p]);
    if (op == 0x3F) {
      // The CVT value is used only near the point's own position. With a cut-in of 68, c = 128 and
      // f = 60 differ by 68 and keep 128; with f = 59 the point's 59 is used, which grid rounding
      // without compensation takes to 64.
      int64_t diff = static_cast<int64_t>(c) - f;
      // Sub-pixel directions narrow the cut-in sixteenfold: at 68 a difference of 4 passes (64)
      // and one of 5 does not (80).
      if (subpixel) diff *= 16;
      if ((diff < 0 ? -diff : diff) > g->current.controlValueCutIn) c = f;
      c = roundCurrent(c, g->compensation[0], subpixel);
    }
    movePoint(zp0, p, wrapSub(c, f));
    return ip;
  }
  // MDRP.
  if (!need(1)) return end;
  const int32_t p = pop();
  if (!validPoint(zp0, rp0) || !validPoint(zp1, p)) return end;
  int32_t d = singleWidthTest(unhintedDistance(zp1, p, zp0, rp0));
  // The sign is kept from before rounding, which can bring d to 0. With whole-pixel grid rounding,
  // no compensation and a minimum of 64, d = -20 rounds to 0 and must come out as -64, not 64.
  const bool nonNegative = d >= 0;
  // The low opcode bits choose the steps: 0-1 the compensation, 2 rounding, 3 the minimum
  // distance, 4 making p the new rp0. 0xDC, for one, does all three with compensation 0.
  const int32_t comp = g->compensation[op & 3];
  d = (op & 4) ? roundCurrent(d, comp, subpixel) : compensate(d, comp);
  if (op & 8) d = keepMinimumDistance(d, nonNegative, subpixel);
  // d is the wanted distance from rp0; the move is what is missing from the current one, so
  // earlier moves of either point are allowed for.
  movePoint(zp1, p, wrapSub(d, projectPoints(zp1, p, zp0, rp0)));
  rp1 = rp0;
  rp2 = p;
  if (op & 0x10) rp0 = p;
  return ip;
}

// MIRP.
__attribute__((hot))
const uint8_t* Machine::moveIndirect(uint8_t op, const uint8_t* ip) {
  if (!need(2)) return end;
  const int32_t index = pop();
  if (index < 0 || index >= g->cvtCount) return fail(kTTBadCvt);
  const int32_t p = pop();
  if (!validPoint(zp0, rp0) || !validPoint(zp1, p)) return end;
  // Safe to set early: the rest of the instruction reads only rp0, which changes last.
  rp1 = rp0;
  rp2 = p;
  const bool subpixel = subpixelDirection();
  int32_t c = singleWidthTest(readCvt(index));
  // Twilight points are the rare case: their code is laid out after.
  if (__builtin_expect(isTwilight(zp1), 0)) {
    // The twilight point is created from the unrounded CVT distance, before the sign flip and the
    // cut-in, so h below measures the distance just laid down.
    zp1->unhX[p] = wrapAdd(zp0->unhX[rp0], mul2Dot14(c, pv[0]));
    zp1->unhY[p] = wrapAdd(zp0->unhY[rp0], mul2Dot14(c, pv[1]));
    zp1->curX[p] = zp1->unhX[p];
    zp1->curY[p] = zp1->unhY[p];
  }
  const int32_t h = dualProject(wrapSub(zp1->unhX[p], zp0->unhX[rp0]),
                                wrapSub(zp1->unhY[p], zp0->unhY[rp0]));
  // Opposite signs, neither 0: the product is negative (a select, where
  // the four sign tests mispredicted).
  if (g->current.autoFlip && static_cast<int64_t>(c) * h < 0) c = wrapNeg(c);
  const int32_t comp = g->compensation[op & 3];
  auto cutIn = [&]() {
    int64_t diff = static_cast<int64_t>(c) - h;
    if (subpixel) diff *= 16;
    if ((diff < 0 ? -diff : diff) > g->current.controlValueCutIn) c = h;
  };
  if (op & 4) {
    cutIn();
    c = roundCurrent(c, comp, subpixel);
  } else {
    // Without the rounding bit the CVT value normally stands however far it is from h. Sub-pixel
    // directions apply the cut-in here too, unless rangeIs matches kSeqMirpFunction.
    if (subpixel && !rangeIs(kSeqMirpFunction, sizeof kSeqMirpFunction)) cutIn();
    c = compensate(c, comp);
  }
  if (op & 8) c = keepMinimumDistance(c, h >= 0, subpixel);
  movePoint(zp1, p, wrapSub(c, projectPoints(zp1, p, zp0, rp0)));
  if (op & 0x10) rp0 = p;
  return ip;
}

// SHP, SHC and SHZ repeat the shift a reference point has had; SHPIX shifts by an amount from the
// stack. Each shift is worked out once as dx and dy before any point moves, so a reference point
// in the list cannot change it.
__attribute__((hot))
const uint8_t* Machine::shiftInstruction(uint8_t op, const uint8_t* ip) {
  int32_t dx = 0, dy = 0;
  TTZone* refZone = nullptr;
  int32_t ref = -1;
  if (op != 0x38) {
    // Odd opcodes follow rp1 in zp0, even ones rp2 in zp1.
    refZone = (op & 1) ? zp0 : zp1;
    ref = (op & 1) ? rp1 : rp2;
    if (!validPoint(refZone, ref)) return end;
    // How far hinting has moved the reference point so far, along the projection vector; it is
    // then spread along the freedom vector as in moveAlongFreedom.
    const int32_t d = project(wrapSub(refZone->curX[ref], refZone->unhX[ref]),
                              wrapSub(refZone->curY[ref], refZone->unhY[ref]));
    if (fv[0] != 0) dx = pf == 0x4000 ? mul2Dot14(d, fv[0]) : mulDiv(d, fv[0], pf);
    if (fv[1] != 0) dy = pf == 0x4000 ? mul2Dot14(d, fv[1]) : mulDiv(d, fv[1], pf);
  }
  // Captures dx and dy by reference, so SHPIX can fill them in later. The touch marks depend on fv
  // alone: a shift of 0 still marks the point.
  auto shiftTouch = [&](TTZone* z, int32_t p) {
    if (fv[0] != 0) {
      z->curX[p] = wrapAdd(z->curX[p], dx);
      z->touch[p] |= 1;
    }
    if (fv[1] != 0) {
      z->curY[p] = wrapAdd(z->curY[p], dy);
      z->touch[p] |= 2;
    }
  };
  switch (op) {
    case 0x32:
    case 0x33: {
      const uint64_t n = loopCount();
      if (!need(static_cast<int64_t>(n))) return end;
      for (uint64_t i = 0; i < n; ++i) {
        const int32_t p = pop();
        if (!validPoint(zp2, p)) return end;
        shiftTouch(zp2, p);
      }
      loopMinus1 = 0;
      return ip;
    }
    case 0x34:
    case 0x35: {
      if (!need(1)) return end;
      const int32_t c = pop();
      // The font program has no outline to shift, and the control value program may change the
      // twilight zone only.
      if (g->programKind == 1 || (g->programKind == 0 && !isTwilight(zp2)))
        return fail(kTTNotAllowed);
      if (c < 0 || c >= zp2->contourCount) return fail(kTTBadContour);
      const int32_t first = zp2->contourStarts[c];
      const int32_t last = zp2->contourEnds[c];
      if (!validPoint(zp2, last) || !validPoint(zp2, first)) return end;
      for (int32_t p = first; p <= last; ++p) {
        // The reference point already has this shift and would get it twice.
        if (refZone == zp2 && p == ref) continue;
        shiftTouch(zp2, p);
      }
      return ip;
    }
    case 0x36:
    case 0x37: {
      if (!need(1)) return end;
      // The zone comes from the stack, not from zp2; as an unsigned value a negative number fails
      // the same test.
      const uint32_t zn = static_cast<uint32_t>(pop());
      if (zn > 1) return fail(kTTBadZone);
      if (g->programKind == 1 || (g->programKind == 0 && zn != 0)) return fail(kTTNotAllowed);
      TTZone* z = &zones[zn].zone;
      if (z->contourCount <= 0) return ip;
      const int32_t first = z->contourStarts[0];
      const int32_t last = z->contourEnds[z->contourCount - 1];
      if (!validPoint(z, first) || !validPoint(z, last)) return end;
      for (int32_t p = first; p <= last; ++p) {
        if (refZone == z && p == ref) continue;
        // Unlike the other shifts this one leaves the touch bytes alone, so interpolation of
        // untouched points still treats these points as untouched.
        if (fv[0] != 0) z->curX[p] = wrapAdd(z->curX[p], dx);
        if (fv[1] != 0) z->curY[p] = wrapAdd(z->curY[p], dy);
      }
      return ip;
    }
    default: {  // SHPIX
      const uint64_t n = loopCount();
      // The amount lies above the n points, hence one more operand.
      if (!need(static_cast<int64_t>(n) + 1)) return end;
      const int32_t a = pop();
      // The amount is a length along the freedom vector itself, so nothing is divided by pf.
      dx = fv[0] != 0 ? mul2Dot14(a, fv[0]) : 0;
      dy = fv[1] != 0 ? mul2Dot14(a, fv[1]) : 0;
      // The stretches are 16.16 factors: dx = 64 with an xStretch of 0x8000 becomes 32.
      dx = static_cast<int32_t>((static_cast<int64_t>(dx) * g->xStretch) >> 16);
      dy = static_cast<int32_t>((static_cast<int64_t>(dy) * g->yStretch) >> 16);
      if (mode == 7 && g->programKind == 2) {
        // In sub-pixel glyph programs, matched instruction sequences lose their shift: A and C
        // entirely, B in x and, beyond one pixel (64), in y. The points are still popped, checked
        // and touched below.
        if (rangeIs(kSeqShpixA, sizeof kSeqShpixA) || rangeIs(kSeqShpixC, sizeof kSeqShpixC)) {
          dx = dy = 0;
        } else if (rangeIs(kSeqShpixB, sizeof kSeqShpixB)) {
          dx = 0;
          if (dy > 64 || dy < -64) dy = 0;
        }
      }
      for (uint64_t i = 0; i < n; ++i) {
        const int32_t p = pop();
        if (!validPoint(zp2, p)) return end;
        shiftTouch(zp2, p);
      }
      loopMinus1 = 0;
      return ip;
    }
  }
}

// Restores each point's relative place between rp1 and rp2. With references at 0 and 1000 before
// hinting and at 0 and 640 now, a point once at 250 goes to 640 * 250 / 1000 = 160.
__attribute__((hot))
const uint8_t* Machine::interpolate(const uint8_t* ip) {
  if (!validPoint(zp0, rp1) || !validPoint(zp1, rp2)) return end;
  const uint64_t n = loopCount();
  if (!need(static_cast<int64_t>(n))) return end;
  // One choice for all three zones: font units and scaled positions must not mix within a ratio,
  // and one twilight zone is enough to require the scaled ones.
  const bool useUnhinted =
      isTwilight(zp0) || isTwilight(zp1) || isTwilight(zp2) || g->scaledReference;
  auto refX = [&](const TTZone* z, int32_t p) { return useUnhinted ? z->unhX[p] : z->fuX[p]; };
  auto refY = [&](const TTZone* z, int32_t p) { return useUnhinted ? z->unhY[p] : z->fuY[p]; };
  const int32_t baseX = refX(zp0, rp1), baseY = refY(zp0, rp1);
  int32_t range = dualProject(wrapSub(refX(zp1, rp2), baseX), wrapSub(refY(zp1, rp2), baseY));
  const int32_t r16 = narrow16(range);
  // The axis moves through local copies of the arrays and reference points:
  // the touch byte stores could otherwise alias the zones' fields. The
  // reference points' positions are read afresh for each point, which may
  // be one of them.
  const int32_t a = rp1, b = rp2;
  const int32_t* const ax = zp0->curX;
  const int32_t* const ay = zp0->curY;
  const int32_t* const bx = zp1->curX;
  const int32_t* const by = zp1->curY;
  for (uint64_t i = 0; i < n; ++i) {
    const int32_t p = pop();
    if (!validPoint(zp2, p)) return end;
    const int32_t rdx = wrapSub(refX(zp2, p), baseX);
    const int32_t rdy = wrapSub(refY(zp2, p), baseY);
    // The divisor is the low 16 bits of the range, so a range of 65536 is as unusable as 0. The
    // point then takes its reference offset from rp1 as its distance.
    if (range == 0 || r16 == 0) {
      movePoint(zp2, p, wrapSub(project(rdx, rdy), projectPoints(zp2, p, zp0, a)));
    } else if (move == MoveKind::X) {
      // On an axis the new coordinate is written outright; the general case below has to work out
      // a move from the current distance.
      zp2->curX[p] = wrapAdd(ax[a], mulDiv(wrapSub(bx[b], ax[a]), narrow16(rdx), r16));
      zp2->touch[p] |= 1;
    } else if (move == MoveKind::Y) {
      zp2->curY[p] = wrapAdd(ay[a], mulDiv(wrapSub(by[b], ay[a]), narrow16(rdy), r16));
      zp2->touch[p] |= 2;
    } else {
      const int32_t current = projectPoints(zp2, p, zp0, a);
      const int32_t k = projectPoints(zp1, b, zp0, a);
      movePoint(zp2, p, wrapSub(mulDiv(k, narrow16(project(rdx, rdy)), r16), current));
    }
  }
  loopMinus1 = 0;
  return ip;
}

namespace {

// Points from to to (not touched) between the touched points h and k of
// one axis take their place between them: P current, Q unhinted, S the
// reference positions.
__attribute__((always_inline)) inline void interpolateUntouched(int32_t* P, const int32_t* Q,
                                                                const int32_t* S, int32_t h,
                                                                int32_t k, int32_t from,
                                                                int32_t to) {
  // The reference with the smaller position is lo, chosen by a mask: the
  // order follows the outline's shape, which a branch predicts badly.
  const int32_t swap = -static_cast<int32_t>(S[h] >= S[k]);
  // With swap -1 the exclusive-or exchanges the two: for S[h] = 500 and S[k] = 100, lo is k. Equal
  // positions also swap, which does no harm.
  const int32_t lo = h ^ ((h ^ k) & swap), hi = k ^ ((h ^ k) & swap);
  // Never negative, by the choice of lo and hi; in 64 bits because the difference of two 32-bit
  // positions may not fit 32.
  const int64_t F = static_cast<int64_t>(S[hi]) - S[lo];
  const int32_t base = S[lo];
  // Read once before the loop. The callers' ranges leave out h and k, so the writes to P cannot
  // change these values.
  const int32_t v = P[lo], w = Q[lo], A = P[hi], B = Q[hi];
  const int32_t shift = wrapSub(v, w);
  for (int32_t j = from; j <= to; ++j) {
    // Both references share one position, as they do when a contour has a single touched point:
    // everything moves by the shift of lo, and no division takes place.
    if (F == 0) {
      P[j] = wrapAdd(P[j], shift);
    } else if (Q[j] <= w) {
      // Points at or beyond a reference keep their unhinted distance from it; only those strictly
      // between are stretched.
      P[j] = wrapAdd(Q[j], shift);
    } else if (Q[j] >= B) {
      P[j] = wrapAdd(Q[j], wrapSub(A, B));
    } else {
      // The new position is v + span * offset / F. For v = 0, span = 640, F = 1000 and an offset
      // of 250, (500 + 160000) / 1000 gives 160.
      const int64_t span = static_cast<int64_t>(A) - v;
      const int64_t offset = static_cast<int64_t>(S[j]) - base;
      // Larger values go through a 16.16 ratio instead of the direct quotient. Within the limits,
      // the worst case of the next branch is 32767 * 65535 + 16383 = 2147401728, just below 2^31.
      if (span > 0x7FFF || span < -0x7FFF || F > 0x7FFF) {
        const int32_t ratio = FixedDiv(clamp32(span), clamp32(F));
        P[j] = wrapAdd(v, static_cast<int32_t>((offset * ratio) >> 16));
      } else if (offset >= -0xFFFF && offset <= 0xFFFF) {
        // |span * offset| + F / 2 < 2^31: the same truncated quotient by a
        // 32-bit division (a cheaper library call on targets without a
        // 64-bit divide).
        const int32_t n = static_cast<int32_t>(F >> 1) +
                          static_cast<int32_t>(span) * static_cast<int32_t>(offset);
        P[j] = wrapAdd(v, n / static_cast<int32_t>(F));
      } else {
        P[j] = wrapAdd(v, static_cast<int32_t>(((F >> 1) + span * offset) / F));
      }
    }
  }
}

// Calls visit(k) for every k in [from, to] whose touch byte has bit set, in
// order; no byte at or past capacity is read.
template <typename Visit>
__attribute__((always_inline)) inline void forEachTouched(const uint8_t* touch, uint8_t bit,
                                                          int32_t from, int32_t to,
                                                          int32_t capacity, Visit&& visit) {
  int32_t k = from;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the touched ones as bits (by SSE2 while the
  // bytes lie within the zone, one by one near its end), those past to
  // dropped, visited lowest first from one place, so visit is expanded once.
  const __m128i mask = _mm_set1_epi8(static_cast<char>(bit));
  const __m128i zero = _mm_setzero_si128();
  for (; k <= to; k += 16) {
    uint32_t bits = 0;
    if (k + 16 <= capacity) {
      const __m128i t = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(touch + k)), mask);
      // The comparison sets the bytes without the bit, so the inverted mask has a 1 for each
      // touched point.
      bits = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(t, zero))) & 0xFFFFu;
    } else {
      for (int32_t j = 0; j < 16 && j <= to - k; ++j)
        if ((touch[k + j] & bit) != 0) bits |= 1u << j;
    }
    // Keeps the bits up to and including to: with to - k = 3 the mask is (2 << 3) - 1 = 15, four
    // points.
    if (to - k < 15) bits &= (2u << (to - k)) - 1;
    // bits &= bits - 1 clears the lowest set bit, which gives the rising order the caller's
    // pairing of neighbours relies on.
    for (; bits != 0; bits &= bits - 1) visit(k + __builtin_ctz(bits));
  }
#else
  for (; k <= to; ++k)
    if ((touch[k] & bit) != 0) visit(k);
#endif
}

}  // namespace

// Interpolates, contour by contour, the points without a touch mark on one axis from their touched
// neighbours. It sets no marks itself, so touch bytes already read stay valid during the walk.
__attribute__((hot))
const uint8_t* Machine::untouchedInterpolate(uint8_t op, const uint8_t* ip) {
  if (g->programKind == 1 || (g->programKind == 0 && !isTwilight(zp2)))
    return fail(kTTNotAllowed);
  const bool xAxis = op == 0x31;
  // The same bits movePoint sets: 1 for x, 2 for y.
  const uint8_t bit = xAxis ? 1 : 2;
  TTZone* z = zp2;
  int32_t* P = xAxis ? z->curX : z->curY;
  const int32_t* Q = xAxis ? z->unhX : z->unhY;
  const int32_t* S = g->scaledReference ? Q : (xAxis ? z->fuX : z->fuY);
  for (int32_t c = 0; c < z->contourCount; ++c) {
    const int32_t first = z->contourStarts[c];
    const int32_t last = z->contourEnds[c];
    // Checking both ends covers each index in the contour.
    if (!validPoint(z, first) || !validPoint(z, last)) return end;
    if (last < first) continue;
    // Each touched point with the next one along the contour (i the first,
    // h the one before); the last with the first round the end (alone, it
    // moves all the others).
    int32_t i = -1, h = -1;
    forEachTouched(z->touch, bit, first, last, z->capacity, [&](int32_t k) __attribute__((always_inline)) {
      if (h < 0)
        i = k;
      else if (k > h + 1)
        interpolateUntouched(P, Q, S, h, k, h + 1, k - 1);
      h = k;
    });
    // A contour with no touched point on this axis stays as it is.
    if (i < 0) continue;
    // The span from h round the end to i, as two ranges through one copy of
    // the loop: past h to the last point, then from the first to before i.
    int32_t from = h + 1, to = last;
    // With points 0 to 9 and 3 and 7 touched, the walk did 4 to 6; the passes here do 8 to 9, then
    // 0 to 2. With 3 alone touched, h and i are both 3 and the passes cover all the others.
    for (int pass = 0; pass < 2; ++pass, from = first, to = i - 1)
      if (from <= to) interpolateUntouched(P, Q, S, h, i, from, to);
  }
  return ip;
}

// Puts p where line A (a0 to a1, in zp1) meets line B (b0 to b1, in zp0). N / D is the fraction of
// the way along A, and each coordinate is a0 plus that fraction of A's extent.
const uint8_t* Machine::intersect(const uint8_t* ip) {
  if (!need(5)) return end;
  const int32_t b1 = pop(), b0 = pop(), a1 = pop(), a0 = pop(), p = pop();
  if (!validPoint(zp0, b1) || !validPoint(zp0, b0) || !validPoint(zp1, a1) ||
      !validPoint(zp1, a0) || !validPoint(zp2, p))
    return end;
  // Both axes are marked whatever the freedom vector, which plays no part here.
  zp2->touch[p] |= 3;
  // All ends are copied before the result is written, as p may be one of them.
  const int32_t a0x = zp1->curX[a0], a0y = zp1->curY[a0];
  const int32_t a1x = zp1->curX[a1], a1y = zp1->curY[a1];
  const int32_t b0x = zp0->curX[b0], b0y = zp0->curY[b0];
  const int32_t b1x = zp0->curX[b1], b1y = zp0->curY[b1];
  int32_t N, D;
  // For a horizontal B only y matters: with A running from y = 0 to 128 and B at 32, N / D is -32
  // / -128, a quarter. A vertical A gives the corner exactly, without division.
  if (b0y == b1y) {
    if (a0x == a1x) {
      zp2->curX[p] = a0x;
      zp2->curY[p] = b0y;
      return ip;
    }
    N = wrapSub(a0y, b0y);
    D = wrapNeg(wrapSub(a1y, a0y));
  } else if (b0x == b1x) {
    if (a0y == a1y) {
      zp2->curX[p] = b0x;
      zp2->curY[p] = a0y;
      return ip;
    }
    N = wrapSub(a0x, b0x);
    D = wrapNeg(wrapSub(a1x, a0x));
  } else {
    const int32_t ex = wrapSub(b1x, b0x), gy = wrapSub(b1y, b0y);
    const int32_t E = narrow16(ex), G = narrow16(gy);
    const int64_t aex = ex < 0 ? -static_cast<int64_t>(ex) : ex;
    const int64_t agy = gy < 0 ? -static_cast<int64_t>(gy) : gy;
    // Divides by the longer extent of B, so that the slope stays at most 1 in size and its
    // rounding error is not magnified.
    if (aex < agy) {
      N = wrapSub(wrapAdd(b0x, mulDiv(wrapSub(a0y, b0y), E, G)), a0x);
      D = wrapSub(wrapSub(a1x, a0x), mulDiv(wrapSub(a1y, a0y), E, G));
    } else {
      N = wrapSub(wrapSub(a0y, b0y), mulDiv(wrapSub(a0x, b0x), G, E));
      D = wrapSub(mulDiv(wrapSub(a1x, a0x), G, E), wrapSub(a1y, a0y));
    }
  }
  const int32_t n16 = narrow16(N), d16 = narrow16(D);
  // D is 0 for parallel lines, and one with its low 16 bits 0 cannot divide either. The point then
  // goes midway between the middles of A and B: x extents 0 to 64 and 128 to 256 give (32 + 192) /
  // 2 = 112.
  if (D != 0 && d16 != 0) {
    zp2->curX[p] = wrapAdd(a0x, mulDiv(wrapSub(a1x, a0x), n16, d16));
    zp2->curY[p] = wrapAdd(a0y, mulDiv(wrapSub(a1y, a0y), n16, d16));
  } else {
    const int64_t x = (static_cast<int64_t>(a0x) + (wrapSub(a1x, a0x) >> 1) + b0x +
                       (wrapSub(b1x, b0x) >> 1)) >> 1;
    const int64_t y = (static_cast<int64_t>(a0y) + (wrapSub(a1y, a0y) >> 1) + b0y +
                       (wrapSub(b1y, b0y) >> 1)) >> 1;
    zp2->curX[p] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x)));
    zp2->curY[p] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(y)));
  }
  return ip;
}

// Applies the exceptions listed for the current ppem, to points (0x5D, 0x71, 0x72) or to CVT
// entries. Each pair's argument holds the ppem offset in bits 4-7 and the step in bits 0-3.
__attribute__((hot))
const uint8_t* Machine::delta(uint8_t op, const uint8_t* ip) {
  if (!need(1)) return end;
  const uint32_t n = static_cast<uint32_t>(pop());
  // Doubled in 64 bits, so that a huge count fails the stack check instead of wrapping to a small
  // one.
  const uint64_t entries = 2 * static_cast<uint64_t>(n);
  if (!need(static_cast<int64_t>(entries))) return end;
  // All pairs come off at once, so the early return below leaves the stack right. They can still
  // be read through args, as nothing is pushed meanwhile.
  sp -= static_cast<int32_t>(entries);
  const int32_t* args = stack + sp;  // entry 0 is the deepest
  const bool isPoint = op == 0x5D || op == 0x71 || op == 0x72;
  const int32_t level = (op == 0x5D || op == 0x73) ? 0 : (op == 0x71 || op == 0x74) ? 16 : 32;
  const int32_t e = ppemAlongProjection();
  const int32_t b = g->current.deltaBase + level;
  // Unsigned, so a ppem below the base wraps to a huge value and the one test below rejects both
  // sides. With base 9, level 16 and ppem 30, diff is 30 - 25 = 5 and gwant is 80.
  const uint32_t diff = static_cast<uint32_t>(e) - static_cast<uint32_t>(b);
  if (diff > 15) return ip;
  const int32_t gwant = static_cast<int32_t>(diff * 16);
  const bool subpixel = subpixelDirection();
  // Pairs are (argument, target) in push order. Fonts list them in either
  // order of ppem, so every pair is looked at, first popped first.
  const uint64_t count = entries;
  int32_t shift = g->current.deltaShift & 0xFF;
  // Shifting a 32-bit value by 32 or more is undefined.
  if (shift >= 32) shift = 31;
  for (uint64_t i = count; i >= 2; i -= 2) {
    const int32_t arg = args[i - 2];
    const int32_t target = args[i - 1];
    // Compares all the bits above the step, so an argument over 255 never matches.
    if ((arg & ~15) != gwant) continue;
    const int32_t s = arg & 15;
    // There is no step of 0: 0 to 7 mean -8 to -1, and 8 to 15 mean 1 to 8. With a shift of 3, s =
    // 10 is 3 steps, or 3 * 64 >> 3 = 24, three eighths of a pixel.
    const int32_t steps = s < 8 ? s - 8 : s - 7;
    const int32_t amount = (steps * 64) >> shift;
    if (isPoint) {
      // Checked only for pairs that match the ppem; a bad target listed for another size goes
      // unnoticed.
      if (!validPoint(zp0, target)) return end;
      // Mode 7 drops point deltas along sub-pixel directions, and elsewhere those smaller than a
      // whole pixel; CVT deltas are not affected.
      if (mode == 7 && (subpixel || (amount > -64 && amount < 64))) continue;
      movePoint(zp0, target, amount);
    } else {
      if (target < 0 || target >= g->cvtCount) return fail(kTTBadCvt);
      addCvt(target, amount);
    }
  }
  return ip;
}

}  // namespace tt
}  // namespace fonts
}  // namespace lumora
