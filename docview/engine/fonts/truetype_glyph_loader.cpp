/*
 * Turns a glyph index and a matrix into scaled, optionally hinted outline points in 26.6 pixels.
 * TrueTypeInstance::prepare sets up the size-dependent state (scales, control values, twilight
 * points) and has to run before a glyph is loaded for that matrix. loadGlyphTree then walks the
 * glyph and its components as linked elements, depth first, and stops at the first nonzero result.
 * An element has its header read, its points or component list read, and is then scaled, hinted
 * and merged into its parent. The elements don't own points: their zones are views into one
 * caller-supplied buffer, so children append where the parent's points end.
 */
#include "engine/fonts/truetype_glyph_loader.h"

#include <cstring>
#include <type_traits>

#include "engine/fonts/truetype_math.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {

namespace {

// INT32_MIN has no positive counterpart in 32 bits, so it saturates to INT32_MAX instead of
// overflowing on negation.
Fixed absFixed(Fixed v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }
Fixed maxAbs(Fixed a, Fixed b) {
  a = absFixed(a);
  b = absFixed(b);
  return a > b ? a : b;
}

// m followed by n: a point goes through m first.
TTMatrix concat(const TTMatrix& m, const TTMatrix& n) {
  // Points are row vectors: x' = x*a + y*c + tx and y' = x*b + y*d + ty. The order of the
  // arguments therefore matters. Sums wrap rather than overflow, so extreme matrices from a font
  // give odd values but no undefined behaviour.
  TTMatrix r;
  r.a = wrapAdd(fixedMul(m.a, n.a), fixedMul(m.b, n.c));
  r.b = wrapAdd(fixedMul(m.a, n.b), fixedMul(m.b, n.d));
  r.c = wrapAdd(fixedMul(m.c, n.a), fixedMul(m.d, n.c));
  r.d = wrapAdd(fixedMul(m.c, n.b), fixedMul(m.d, n.d));
  r.tx = wrapAdd(wrapAdd(fixedMul(m.tx, n.a), fixedMul(m.ty, n.c)), n.tx);
  r.ty = wrapAdd(wrapAdd(fixedMul(m.tx, n.b), fixedMul(m.ty, n.d)), n.ty);
  return r;
}

bool sameMatrix(const TTMatrix& x, const TTMatrix& y) {
  return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.tx == y.tx && x.ty == y.ty;
}

// Values are 16.16, so 0x10000 is 1.0. The translation isn't compared; a component matrix here
// carries none, as its offset is kept apart in dx and dy.
bool isIdentity(const TTMatrix& m) {
  return m.a == 0x10000 && m.b == 0 && m.c == 0 && m.d == 0x10000;
}

// Makes a view into the same arrays, starting after the given points and contours; nothing is
// copied, so writes through it land in the buffer of z. Capacity shrinks to match: 108 slots with
// 12 points used leave 96.
TTZone offsetZone(const TTZone& z, int32_t points, int32_t contours) {
  TTZone r = z;
  r.curX += points;
  r.curY += points;
  r.unhX += points;
  r.unhY += points;
  r.fuX += points;
  r.fuY += points;
  r.onCurve += points;
  r.touch += points;
  r.contourStarts += contours;
  r.contourEnds += contours;
  r.orientation += contours;
  r.contourCount = 0;
  r.capacity = z.capacity - points;
  return r;
}

// The flag and coordinate bytes of a simple glyph, read through the font's
// checked reads or, where they cannot pass the end of the file, directly.
struct CheckedBytes {
  // Both byte readers offer the same interface, so readPoints can be instantiated for either.
  // skipped returns a second cursor and leaves the first where it is.
  const SfntFont& font;
  uint64_t at;
  CheckedBytes skipped(uint32_t n) const { return CheckedBytes{font, at + n}; }
  uint8_t u8() { return font.u8(at++); }
  int16_t s16() {
    const int16_t v = font.s16(at);
    at += 2;
    return v;
  }
};

struct DirectBytes {
  const uint8_t* p;
  DirectBytes skipped(uint32_t n) const { return DirectBytes{p + n}; }
  uint8_t u8() { return *p++; }
  int16_t s16() {
    const int16_t v = static_cast<int16_t>((p[0] << 8) | p[1]);
    p += 2;
    return v;
  }
};

// The bytes of a point's x coordinate by its flag: one for a short one
// (bit 1), none for one the same as the last (bit 4 without bit 1), else two.
constexpr uint8_t xCoordinateBytes(uint8_t f) { return (f & 0x2) ? 1 : (f & 0x10) ? 0 : 2; }

struct XCoordinateBytes {
  uint8_t bytes[256];
  constexpr XCoordinateBytes() : bytes() {
    for (int f = 0; f < 256; ++f) bytes[f] = xCoordinateBytes(static_cast<uint8_t>(f));
  }
};
// Built at compile time, so the flag loop looks up a length instead of testing bits for each
// point.
constexpr XCoordinateBytes kXCoordinateBytes;

// Per flag and axis (0 x, 1 y): the factor of a short coordinate's byte
// (1, -1 or 0), that of a long coordinate (1 or 0) and the bytes taken.
struct CoordinateCodes {
  int8_t shortFactor[2][256];
  int8_t longFactor[2][256];
  uint8_t length[2][256];
  constexpr CoordinateCodes() : shortFactor(), longFactor(), length() {
    for (int axis = 0; axis < 2; ++axis) {
      const int shortBit = axis == 0 ? 0x2 : 0x4, sameBit = axis == 0 ? 0x10 : 0x20;
      for (int f = 0; f < 256; ++f) {
        const bool isShort = (f & shortBit) != 0, same = (f & sameBit) != 0;
        // For a short coordinate the "same" bit carries the sign instead: set means add the byte,
        // clear means subtract it. Only for a coordinate that isn't short does it mean
        // "unchanged", with no bytes taken.
        shortFactor[axis][f] = static_cast<int8_t>(isShort ? (same ? 1 : -1) : 0);
        longFactor[axis][f] = static_cast<int8_t>(!isShort && !same ? 1 : 0);
        length[axis][f] = static_cast<uint8_t>(isShort ? 1 : same ? 0 : 2);
      }
    }
  }
};
constexpr CoordinateCodes kCoordinateCodes;

// Flags (bit 0 kept in onCurve) and font-unit coordinates of n points. The
// flags give the length of the x coordinates, so that the y coordinates
// after them are read in the same pass through a second cursor.
template <typename Bytes>
void readPoints(Bytes& in, TTZone& z, int32_t n) {
  // Through local pointers: the flag stores could otherwise alias the zone's.
  uint8_t* const flags = z.onCurve;
  int32_t* const fuX = z.fuX;
  int32_t* const fuY = z.fuY;
  int32_t i = 0;
  // Summed while the flags are read, since the y coordinates start only after the whole run of x
  // coordinates, whose size isn't stored anywhere.
  uint32_t xBytes = 0;  // two bytes for each of at most 65535 points
  while (i < n) {
    const uint8_t f = in.u8();
    flags[i++] = f;
    const uint32_t bytes = kXCoordinateBytes.bytes[f];
    xBytes += bytes;
    if (f & 0x8) {
      const uint32_t repeat = in.u8();
      // The point that carried the flag is already counted in i, so repeat is the number of
      // further copies. With n = 10 and i = 4, a repeat of 6 just fits and 7 throws before a flag
      // is written past n.
      if (i + static_cast<int64_t>(repeat) > n) throwRuntimeError(kErrBadData);
      for (uint32_t r = 0; r < repeat; ++r) flags[i++] = f;
      xBytes += repeat * bytes;
    }
  }
  // From here in stands at the first x byte and ys at the first y byte; this holds only because
  // the flag loop has consumed all the flags and repeat counts.
  Bytes ys = in.skipped(xBytes);
  int16_t x = 0, y = 0;
  if constexpr (std::is_same<Bytes, DirectBytes>::value) {
    // Without a branch on the flags: both readings of the next two bytes
    // are formed and the flag's factors keep the one that applies. A point
    // takes at most six bytes and the caller left that many a point, so
    // the two bytes at either cursor lie within the data.
    const uint8_t* xp = in.p;
    const uint8_t* yp = ys.p;
    const CoordinateCodes& c = kCoordinateCodes;
    for (int32_t k = 0; k < n; ++k) {
      const uint8_t f = flags[k];
      const int32_t xLong = static_cast<int16_t>((xp[0] << 8) | xp[1]);
      const int32_t yLong = static_cast<int16_t>((yp[0] << 8) | yp[1]);
      // With a byte of 5, x flag bits 0x12 give factors 1 and 0 and length 1, so x grows by 5;
      // 0x02 gives -1 and x drops by 5; 0x10 gives all zeros and x stays. The sum is cut to 16
      // bits, as in the checked path below, so both paths yield the same points.
      x = static_cast<int16_t>(x + c.shortFactor[0][f] * xp[0] + c.longFactor[0][f] * xLong);
      y = static_cast<int16_t>(y + c.shortFactor[1][f] * yp[0] + c.longFactor[1][f] * yLong);
      xp += c.length[0][f];
      yp += c.length[1][f];
      fuX[k] = x;
      fuY[k] = y;
      // The flag byte shares its slot with onCurve, so it may be reduced to bit 0 only once both
      // axes have used it.
      flags[k] = f & 1;
    }
    return;
  }
  // The checked path reads a byte only when the flag calls for it, as the data may end right after
  // the last coordinate.
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t f = flags[k];
    if (f & 0x2) {
      const int32_t d = in.u8();
      x = static_cast<int16_t>((f & 0x10) ? x + d : x - d);
    } else if ((f & 0x10) == 0) {
      x = static_cast<int16_t>(x + in.s16());
    }
    fuX[k] = x;
    if (f & 0x4) {
      const int32_t d = ys.u8();
      y = static_cast<int16_t>((f & 0x20) ? y + d : y - d);
    } else if ((f & 0x20) == 0) {
      y = static_cast<int16_t>(y + ys.s16());
    }
    fuY[k] = y;
    flags[k] = f & 1;
  }
}

}  // namespace

// Lays the zone's arrays out in three blocks and points the zone into them. Any TTZone copied from
// the buffer before a new call is left with stale pointers. Sizes below 1 are raised to 1, so slot
// 0 of each array exists.
void GlyphZoneBuffer::allocate(int32_t capacity, int32_t contours) {
  if (capacity < 1) capacity = 1;
  if (contours < 1) contours = 1;
  const size_t n = static_cast<size_t>(capacity);
  // Six coordinate arrays of n entries back to back: current x and y, unhinted x and y, font-unit
  // x and y.
  coords_.assign(6 * n, 0);
  // Two per-point byte arrays, onCurve and touch, followed by one orientation byte per contour.
  bytes_.assign(2 * n + static_cast<size_t>(contours), 0);
  contours_.assign(2 * static_cast<size_t>(contours), 0);
  zone.curX = coords_.data();
  zone.curY = zone.curX + n;
  zone.unhX = zone.curY + n;
  zone.unhY = zone.unhX + n;
  zone.fuX = zone.unhY + n;
  zone.fuY = zone.fuX + n;
  zone.onCurve = bytes_.data();
  zone.touch = zone.onCurve + n;
  zone.orientation = zone.touch + n;
  zone.contourStarts = contours_.data();
  zone.contourEnds = zone.contourStarts + contours;
  zone.contourCount = 0;
  zone.capacity = capacity;
  contourCapacity = contours;
}

// ---------------------------------------------------------------------------

TrueTypeInstance::TrueTypeInstance(const SfntFont& f) : font(f) {
  const TTMaxProfile& m = font.maxp;
  global.maxp = &font.maxp;
  const SfntTableRecord* cvt = font.find(sfntTag('c', 'v', 't', ' '));
  const uint32_t cvtEntries = cvt != nullptr ? cvt->length / 2 : 0;
  // The count is 16 bits wide, so a longer table is cut to its first 65535 entries rather than
  // wrapping to a small number.
  global.cvtCount = static_cast<uint16_t>(cvtEntries > 0xFFFF ? 0xFFFF : cvtEntries);
  // At least 256 slots even for a short table, because prepare clears every slot from cvtCount up
  // to 255. With 10 entries, slots 10 to 255 must exist to be cleared.
  const size_t cvtSize = global.cvtCount > 256 ? global.cvtCount : 256;
  // Stack, storage and control values share this one block in that order, so the stack's end is
  // also the start of storage. The pointers set below stay valid only while words_ isn't resized.
  words_.assign(static_cast<size_t>(m.maxStackElements) + m.maxStorage + cvtSize, 0);
  global.stack = words_.data();
  global.stackEnd = global.stack + m.maxStackElements;
  global.storage = global.stackEnd;
  global.cvt = global.storage + m.maxStorage;
  definitions_.assign(static_cast<size_t>(m.maxFunctionDefs) + m.maxInstructionDefs,
                      TTDefinition());
  global.functions = definitions_.data();
  global.idefs = global.functions + m.maxFunctionDefs;
  cvtFontUnits_.assign(global.cvtCount, 0);
  // These stay in font units as a master copy; prepare refills the working table from them for
  // each new matrix. cvt can be null only when cvtCount is 0, and then the loop doesn't run.
  for (uint32_t i = 0; i < global.cvtCount; ++i) cvtFontUnits_[i] = font.s16(cvt->offset + 2 * i);
  const uint16_t maxPoints = m.maxPoints > m.maxCompositePoints ? m.maxPoints : m.maxCompositePoints;
  global.pointLimit = maxPoints + 4;
  global.jumpBudget = 10000;
  global.callBudget = 100;
  const uint32_t programTags[2] = {sfntTag('p', 'r', 'e', 'p'), sfntTag('f', 'p', 'g', 'm')};
  // Slot 0 holds the control value program and slot 1 the font program. A table that is absent or
  // empty leaves its slot as it was.
  for (int i = 0; i < 2; ++i) {
    const SfntTableRecord* t = font.find(programTags[i]);
    if (t != nullptr && t->length > 0) {
      global.programs[i].code = font.bytes(t->offset, t->length);
      global.programs[i].length = static_cast<int32_t>(t->length > 0x7FFFFFFF ? 0x7FFFFFFF : t->length);
    }
  }
  // One point at least, so that the single contour spanning the twilight zone has a valid last
  // point: 16 points give an end of 15.
  const int32_t twilightPoints = m.maxTwilightPoints > 0 ? m.maxTwilightPoints : 1;
  twilight.allocate(twilightPoints, 1);
  twilight.zone.contourCount = 1;
  twilight.zone.contourEnds[0] = static_cast<uint16_t>(twilightPoints - 1);
}

// Functions of the glyph mask path are marked hot: the compiler places them
// together, so that a mask's code shares fewer instruction cache lines.
__attribute__((hot))
bool TrueTypeInstance::prepare(const TTMatrix& hint) {
  // The control value program is costly, so an unchanged matrix reuses the last setup. The answer
  // is the hinting state left by that setup. The comparison includes the translation, although it
  // is dropped below, so a new translation alone also prepares again.
  if (haveTransform && sameMatrix(hint, last_)) {
    if (!hintingEnabled) cvtPending = false;
    return hintingEnabled;
  }
  haveTransform = true;
  last_ = hint;
  cvtPending = true;
  // An upright matrix with a negative d is used as it stands. For others the y output is mirrored
  // by negating b and d, the two factors that feed y', and flipY records this. So 1.0, 0, 0, 1.0
  // becomes 1.0, 0, 0, -1.0 with flipY set.
  if (hint.a > 0 && hint.b == 0 && hint.c == 0 && hint.d < 0) {
    instanceTransform = hint;
    flipY = false;
  } else {
    instanceTransform = hint;
    instanceTransform.b = wrapNeg(hint.b);
    instanceTransform.d = wrapNeg(hint.d);
    flipY = true;
  }
  instanceTransform.tx = instanceTransform.ty = 0;
  const TTMatrix& t = instanceTransform;
  hintingEnabled = true;
  TrueTypeScaler::setSize(&global, t, font.unitsPerEm, (font.headFlags & 8) != 0);
  global.pointSize = 72;
  global.grayscale = 0;
  global.useSizeScales = 1;
  // Rounds the larger of |c| and |d| to whole pixels: 12.5 is 0xC8000, plus 0x8000 is 0xD0000,
  // giving 13. The 64-bit sum keeps a saturated maximum from overflowing.
  uint32_t yppem = static_cast<uint32_t>((static_cast<int64_t>(maxAbs(t.c, t.d)) + 0x8000) >> 16);
  // The size fills only the low byte of the word, capped at 255 so that it can't spill into the
  // flag bits added above it.
  uint32_t word = yppem > 255 ? 255 : yppem;
  // Bit 0x2000 marks a matrix that is more than a plain positive scale; loadGlyphTree tests it to
  // apply the residual transform. Bits 0x400 and 0x1000, set below, are compared with a glyph's
  // scan control in finishElement.
  if (t.b != 0 || t.c != 0 || t.a < 0 || t.d < 0) word |= 0x2000;
  closeAxes = false;
  if (!(t.a == t.d && t.b == 0 && t.c == 0 && t.a >= 0)) {
    if ((t.a != 0 || t.d != 0) && (t.b != 0 || t.c != 0)) word |= 0x400;
    word |= 0x1000;
    // The differences are taken in 64 bits because two 32-bit values of opposite sign can
    // overflow. A difference below 33 units of 1/65536 in either row counts as close.
    const int64_t ab = static_cast<int64_t>(t.a) - t.b, cd = static_cast<int64_t>(t.c) - t.d;
    if ((ab < 0 ? -ab : ab) < 33 || (cd < 0 ? -cd : cd) < 33) closeAxes = true;
  }
  scanControlWord = word;
  // The font program runs at most once per instance and before the control value program, which
  // may call the functions it defines. There is no glyph yet, so the twilight zone stands in for
  // the glyph zone as well.
  if (fontProgramPending) {
    fontProgramResult =
        TrueTypeInterpreter::runFontProgram(&twilight.zone, &twilight.zone, &global, key);
    if (fontProgramResult != 0) hintingEnabled = false;
    fontProgramPending = false;
  }
  if (!hintingEnabled) {
    cvtPending = false;
    return false;
  }
  cvtPending = false;
  // Programs may have rewritten the table for an earlier size, so it is restored in full before
  // the control value program runs.
  for (uint32_t i = 0; i < global.cvtCount; ++i) global.cvt[i] = cvtFontUnits_[i];
  for (uint32_t i = global.cvtCount; i < 256; ++i) global.cvt[i] = 0;
  // The control value program has no glyph to work on; this one-point zone only gives it valid
  // arrays.
  GlyphZoneBuffer none;
  none.allocate(1, 1);
  cvtProgramResult = TrueTypeInterpreter::runCvtProgram(92682, &twilight.zone, &none.zone, &global,
                                                        key);
  twilight.zone.contourCount = 1;
  // The failure takes effect from the next call with the same matrix, which returns false at the
  // top.
  if (cvtProgramResult != 0) hintingEnabled = false;
  // The glyph being prepared for is still hinted.
  return true;
}

// ---------------------------------------------------------------------------

struct TrueTypeGlyphLoader::Element {
  // firstChild and next thread the tree for loadGlyphTree: next leads to the following sibling,
  // and from the last sibling back to the parent.
  Element* next = nullptr;
  Element* firstChild = nullptr;
  Element* parent = nullptr;
  // 3: header not read yet. 1: composite whose component list is still to be read. 0: simple glyph
  // whose points are to be read. 2: components read, so the next visit finishes the element.
  int state = 3;
  uint16_t glyph = 0;
  int16_t xMin = 0x7FFF, yMin = 0x7FFF, xMax = -0x8000, yMax = -0x8000;
  uint16_t advanceWidth = 0, advanceHeight = 0;
  int16_t lsb = 0, tsb = 0;
  uint16_t depth = 0;
  // 1 when dx and dy hold an offset, 0 when parentPoint and childPoint name two points to be
  // brought together, 2 until a component record has been read.
  int offsetsAreXY = 2;
  bool roundOffsets = false;
  int32_t dx = 0, dy = 0;
  uint16_t parentPoint = 0, childPoint = 0;
  TTMatrix component;
  // metricsSaved and saved sit on the parent: they hold the first two phantom points of a
  // component that had useMyMetrics set.
  bool metricsSaved = false, useMyMetrics = false, scaledOffsets = false;
  int32_t saved[4] = {0, 0, 0, 0};
  // 0xFFFF means that no dropout mode has been decided for this element, which is distinct from
  // the mode 2 used as the default.
  uint16_t dropout = 0xFFFF;
  uint32_t instructionLength = 0;
  const uint8_t* instructions = nullptr;
  TTZone zone;
  int64_t dataOffset = -1;
  uint32_t dataLength = 0;
  // The element's component matrix and those of its ancestors, combined with the instance
  // transform.
  TTMatrix transform;
  // True while each component matrix from the root down to here is diagonal with entries of 1.0 or
  // -1.0. Such an element works directly in scaled pixels; otherwise its points are kept in font
  // units between steps, until a merge into a parent that has this set.
  bool unitScale = true;
  bool hasOutline = false;
  bool composite = false;
  int32_t contourOffset = 0;  // first contour slot in the load's zone
};

// An element as constructed, copied in place of building one each time.
__attribute__((hot))
const TrueTypeGlyphLoader::Element& TrueTypeGlyphLoader::freshElement() {
  static const Element fresh;
  return fresh;
}

TrueTypeGlyphLoader::TrueTypeGlyphLoader(TrueTypeInstance* instance)
    : instance_(instance), font_(instance->font) {}

TrueTypeGlyphLoader::~TrueTypeGlyphLoader() = default;

// The eight slots beyond the font's largest point count hold the phantom points, which follow the
// outline. With 100 simple and 60 composite points the zone gets 108 slots. Buffers passed to
// loadGlyphTree need this room.
void TrueTypeGlyphLoader::makeZone(GlyphZoneBuffer* zone) const {
  const TTMaxProfile& m = font_.maxp;
  const int32_t points = (m.maxPoints > m.maxCompositePoints ? m.maxPoints : m.maxCompositePoints) + 8;
  const int32_t contours = m.maxContours > m.maxCompositeContours ? m.maxContours : m.maxCompositeContours;
  zone->allocate(points, contours);
}

__attribute__((hot))
int32_t TrueTypeGlyphLoader::loadGlyphTree(uint32_t glyph, bool hinting, GlyphZoneBuffer* zone) {
  // Programs of an earlier glyph may have altered the twilight zone's contour, so its count and
  // bounds are set anew for each load; the point positions are kept.
  TTZone& tw = instance_->twilight.zone;
  const int32_t twilightPoints = font_.maxp.maxTwilightPoints;
  tw.contourCount = 1;
  tw.contourStarts[0] = 0;
  tw.contourEnds[0] = static_cast<uint16_t>(twilightPoints > 0 ? twilightPoints - 1 : 0);
  hasOutline = false;
  dropoutMode = 2;
  advanceWidth = 0;
  zone_ = zone;
  hinting_ = hinting;
  zone->zone.contourCount = 0;
  contourUse_ = 0;
  elementCount_ = 0;
  // The pool keeps its elements from load to load. Each one is a separate allocation, so pointers
  // such as parent and next survive growth of the vector.
  if (elements_.empty()) elements_.emplace_back(new Element());
  Element* root = elements_[0].get();
  *root = freshElement();
  root->glyph = static_cast<uint16_t>(glyph);
  root->zone = zone->zone;
  root->transform = instance_->instanceTransform;
  elementCount_ = 1;
  Element* e = root;
  // A composite A with parts B and C is visited as A, B, C, A: the first visit reads its list, the
  // second finishes it. Clearing firstChild on the way down is what keeps the second visit from
  // descending again.
  while (e != nullptr) {
    const int32_t r = loadElement(e, hinting);
    if (r != 0) return r;
    if (e->firstChild != nullptr) {
      Element* c = e->firstChild;
      e->firstChild = nullptr;
      e = c;
    } else {
      e = e->next;
    }
  }
  // The root holds its own copy of the zone struct. The arrays are shared, but the contour count
  // isn't, so it has to be copied back before the zone's points can be counted.
  zone->zone.contourCount = root->zone.contourCount;
  TTZone& z = zone->zone;
  const int32_t n = zonePointCount(z);
  // The first two phantom points are the origin and the advance. The difference is taken before
  // the residual transform, which could move them.
  advanceWidth = z.curX[n + 1] - z.curX[n];
  if ((instance_->scanControlWord & 0x2000) != 0 || instance_->key.mode == 7 || instance_->closeAxes)
    TrueTypeScaler::applyResidualTransform(&z, instance_->global, instance_->instanceTransform,
                                           instance_->key);
  TTMatrix offset = instance_->instanceTransform;
  TrueTypeScaler::translatePoints(&z, offset, hinting && !instance_->closeAxes);
  return 0;
}

__attribute__((hot))
int32_t TrueTypeGlyphLoader::loadElement(Element* e, bool hinting) {
  // A simple glyph passes through header, points and finish in one call. A composite returns after
  // its component list and comes back in state 2, by which time its children have been merged into
  // it.
  if (e->state == 3) {
    const int32_t r = readHeader(e);
    if (r != 0) return r;
  }
  if (e->state == 1) return readComponents(e);
  if (e->state == 0) {
    const int32_t r = readSimple(e);
    if (r != 0) return r;
  }
  const int32_t r = finishElement(e, hinting);
  if (r != 0) return r;
  hasOutline = hasOutline || e->hasOutline;
  // The root finishes last, so the value merged from its components replaces whatever a component
  // set here.
  if (e->dropout != 0xFFFF) dropoutMode = e->dropout;
  return 0;
}

__attribute__((hot))
int32_t TrueTypeGlyphLoader::readHeader(Element* e) {
  // Components and vertical metrics are the rare cases: their code is laid
  // out after the common path's.
  if (__builtin_expect(e->parent == nullptr, 1)) {
    e->transform = instance_->instanceTransform;
  } else {
    Element* p = e->parent;
    // Starts the child's arrays right after the points gathered by the parent so far. With 12
    // points and 2 contours there, the child's point 0 is the parent's slot 12 and its contour 0
    // the parent's slot 2. The child's own contour bounds count from 0 until mergeComponent shifts
    // them.
    if (p->zone.contourCount > 0) {
      const int32_t n = zonePointCount(p->zone);
      e->zone = offsetZone(p->zone, n, p->zone.contourCount);
      e->contourOffset = p->contourOffset + p->zone.contourCount;
    } else {
      e->zone = p->zone;
      e->zone.contourCount = 0;
      e->contourOffset = p->contourOffset;
    }
  }
  const uint32_t index = e->glyph;
  const SfntTableRecord* loca = font_.loca;
  const SfntTableRecord* glyf = font_.glyf;
  uint64_t offset, length;
  if (font_.indexToLocFormat != 0) {
    // A glyph's length is the distance to the next entry, so two entries must lie within the
    // table: index 5 reads at 20 and 24 and needs 28 bytes.
    if (4 * static_cast<uint64_t>(index) + 8 > loca->length) throwRuntimeError(kErrBadData);
    offset = font_.u32(loca->offset + 4 * static_cast<uint64_t>(index));
    const uint64_t next = font_.u32(loca->offset + 4 * static_cast<uint64_t>(index) + 4);
    // Offsets that run backwards are handled by format: here the glyph is taken to reach the end
    // of the glyph table, while the short format below treats it as empty.
    length = next < offset ? (offset < glyf->length ? glyf->length - offset : 0) : next - offset;
  } else {
    if (2 * static_cast<uint64_t>(index) + 4 > loca->length) throwRuntimeError(kErrBadData);
    offset = 2 * static_cast<uint64_t>(font_.u16(loca->offset + 2 * static_cast<uint64_t>(index)));
    const uint64_t next =
        2 * static_cast<uint64_t>(font_.u16(loca->offset + 2 * static_cast<uint64_t>(index) + 2));
    length = next > offset ? next - offset : 0;
  }
  // An empty glyph is exempt, since none of its data is read.
  if (length != 0 && offset + length > glyf->length) throwRuntimeError(kErrBadData);
  e->dataOffset = static_cast<int64_t>(glyf->offset + offset);
  e->dataLength = static_cast<uint32_t>(length);
  // Horizontal metrics.
  const SfntTableRecord* hmtx = font_.hmtx;
  const uint32_t nhm = font_.numberOfHMetrics;
  if (hmtx != nullptr && nhm > 0) {
    // Glyphs past the last full record repeat its advance and take their bearing from the array of
    // two-byte values behind the records. With 3 records, glyph 5 finds its advance at 8 and its
    // bearing at 2 * (3 + 5) = 16. Values beyond the table's end count as 0.
    const uint64_t aw = 4 * static_cast<uint64_t>(index < nhm ? index : nhm - 1);
    const uint64_t lsbAt = index < nhm ? 4 * static_cast<uint64_t>(index) + 2
                                       : 2 * (static_cast<uint64_t>(nhm) + index);
    e->advanceWidth = aw + 2 <= hmtx->length ? font_.u16(hmtx->offset + aw) : 0;
    e->lsb = lsbAt + 2 <= hmtx->length ? font_.s16(hmtx->offset + lsbAt) : 0;
  }
  // A glyph without data goes on as a simple one with no outline; readSimple then gives it a
  // single point so that the later steps have a contour to work with.
  if (length == 0) {
    e->xMin = e->yMin = e->xMax = e->yMax = 0;
    e->hasOutline = false;
    e->state = 0;
    e->zone.contourCount = 1;
  } else {
    const int16_t contours = font_.s16(static_cast<uint64_t>(e->dataOffset));
    if (contours < -1) return kTTBadNumberOfContours;
    e->xMin = font_.s16(e->dataOffset + 2);
    e->yMin = font_.s16(e->dataOffset + 4);
    e->xMax = font_.s16(e->dataOffset + 6);
    e->yMax = font_.s16(e->dataOffset + 8);
    if (e->xMax < e->xMin || e->yMax < e->yMin) return kTTBadBoundingBox;
    if (contours == -1) {
      e->composite = true;
      e->hasOutline = false;
      e->state = 1;
    } else {
      // Zero contours are accepted only with a bare ten-byte header. With more data the glyph
      // counts as having an outline, and readSimple then rejects the contour count.
      e->hasOutline = !(contours == 0 && length == 10);
      e->state = 0;
    }
  }
  // Vertical metrics.
  const SfntTableRecord* vmtx = font_.vmtx;
  const uint32_t nvm = font_.numOfLongVerMetrics;
  if (__builtin_expect(font_.hasVerticalMetrics && vmtx != nullptr && nvm > 0, 0)) {
    const uint64_t ah = 4 * static_cast<uint64_t>(index < nvm ? index : nvm - 1);
    const uint64_t tsbAt = index < nvm ? 4 * static_cast<uint64_t>(index) + 2
                                       : 2 * (static_cast<uint64_t>(nvm) + index);
    e->advanceHeight = ah + 2 <= vmtx->length ? font_.u16(vmtx->offset + ah) : 0;
    e->tsb = tsbAt + 2 <= vmtx->length ? font_.s16(vmtx->offset + tsbAt) : 0;
  } else {
    // Without vertical metrics the top is derived from the font's ascender and the root's yMax, so
    // that setPhantomPoints puts the root's top exactly at the ascender. The element's parents
    // lead to the root.
    const Element* root = e;
    while (root->parent != nullptr) root = root->parent;
    e->advanceHeight = static_cast<uint16_t>(font_.ascender - font_.descender1);
    e->tsb = static_cast<int16_t>(font_.ascender - root->yMax);
  }
  return 0;
}

int32_t TrueTypeGlyphLoader::readComponents(Element* e) {
  const TTMaxProfile& m = font_.maxp;
  uint64_t at = static_cast<uint64_t>(e->dataOffset) + 10;
  const uint64_t end = static_cast<uint64_t>(e->dataOffset) + e->dataLength;
  uint16_t flags;
  bool anyInstructions = false;
  uint32_t count = 0;
  Element* last = nullptr;
  const uint32_t depthCap = m.maxComponentDepth < HN_TT_MAX_COMPONENT_DEPTH
                                ? m.maxComponentDepth
                                : HN_TT_MAX_COMPONENT_DEPTH;
  do {
    // These limits also end the recursion of a glyph that contains itself. The root has depth 0,
    // so a cap of 1 admits its components but not components of those. elementCount_ counts the
    // root too.
    if (e->depth >= depthCap || ++count > m.maxComponentElements ||
        elementCount_ >= HN_TT_MAX_GLYPH_ELEMENTS)
      return kTTComponentsTooDeep;
    if (at + 4 > end) throwRuntimeError(kErrBadData);
    if (static_cast<size_t>(elementCount_) >= elements_.size())
      elements_.emplace_back(new Element());
    Element* c = elements_[elementCount_++].get();
    *c = freshElement();
    c->depth = static_cast<uint16_t>(e->depth + 1);
    c->parent = e;
    c->transform = e->transform;
    c->unitScale = e->unitScale;
    flags = font_.u16(at);
    c->glyph = font_.u16(at + 2);
    at += 4;
    c->roundOffsets = (flags & 0x4) != 0;
    c->useMyMetrics = (flags & 0x200) != 0;
    if (flags & 0x100) anyInstructions = true;
    // If both bits are set, the one for unscaled offsets wins.
    c->scaledOffsets = (flags & 0x800) != 0 && (flags & 0x1000) == 0;
    c->offsetsAreXY = (flags & 0x2) ? 1 : 0;
    int32_t a1, a2;
    // The same bytes are signed as offsets but unsigned as point numbers: 0xFFFE is -2 as an
    // offset and point 65534 otherwise.
    if (flags & 0x1) {
      a1 = font_.u16(at);
      a2 = font_.u16(at + 2);
      if (c->offsetsAreXY) {
        a1 = static_cast<int16_t>(a1);
        a2 = static_cast<int16_t>(a2);
      }
      at += 4;
    } else {
      a1 = font_.u8(at);
      a2 = font_.u8(at + 1);
      if (c->offsetsAreXY) {
        a1 = static_cast<int8_t>(a1);
        a2 = static_cast<int8_t>(a2);
      }
      at += 2;
    }
    if (c->offsetsAreXY) {
      c->dx = a1;
      c->dy = a2;
    } else {
      c->parentPoint = static_cast<uint16_t>(a1);
      c->childPoint = static_cast<uint16_t>(a2);
    }
    auto f2dot14 = [&](uint64_t p) {
      // Widens a 2.14 value to 16.16: 0x4000 becomes 0x10000, and 0xC000 becomes -0x10000. The
      // shift is done unsigned because shifting a negative value left is not reliably defined.
      return static_cast<Fixed>(static_cast<uint32_t>(static_cast<int32_t>(font_.s16(p))) << 2);
    };
    bool scaled = false;
    if (flags & 0x80) {
      c->component.a = f2dot14(at);
      c->component.b = f2dot14(at + 2);
      c->component.c = f2dot14(at + 4);
      c->component.d = f2dot14(at + 6);
      at += 8;
      scaled = true;
    } else if (flags & 0x8) {
      c->component.a = c->component.d = f2dot14(at);
      at += 2;
      scaled = true;
    } else if (flags & 0x40) {
      c->component.a = f2dot14(at);
      c->component.d = f2dot14(at + 2);
      at += 4;
      scaled = true;
    }
    if (scaled) {
      // The component's own matrix applies first, then everything its parent is subject to.
      c->transform = concat(c->component, e->transform);
      const TTMatrix& k = c->component;
      // Mirroring alone keeps the unit scale. Once cleared, the flag stays clear for all deeper
      // elements, since they copy it from their parent.
      if (!(k.b == 0 && k.c == 0 && absFixed(k.a) == 0x10000 && absFixed(k.d) == 0x10000))
        c->unitScale = false;
    }
    if (last == nullptr)
      e->firstChild = c;
    else
      last->next = c;
    last = c;
  } while (flags & 0x20);
  // Closes the list back to the composite, which is how the walk returns to finish it. last can't
  // be null, as the loop adds at least one component or leaves the method.
  last->next = e;
  // The instructions follow the last component record, where at now stands, so they can be found
  // only after the whole list has been read.
  if (anyInstructions) {
    e->instructionLength = font_.u16(at);
    e->instructions = font_.bytes(at + 2, e->instructionLength);
  }
  e->state = 2;
  return 0;
}

__attribute__((hot))
int32_t TrueTypeGlyphLoader::readSimple(Element* e) {
  TTZone& z = e->zone;
  const TTMaxProfile& m = font_.maxp;
  const int32_t maxContours = m.maxContours > m.maxCompositeContours ? m.maxContours : m.maxCompositeContours;
  const int32_t maxPoints = m.maxPoints > m.maxCompositePoints ? m.maxPoints : m.maxCompositePoints;
  if (!e->hasOutline) {
    // One contour of one on-curve point at the origin.
    if (z.capacity < 9 || e->contourOffset + 1 > zone_->contourCapacity) return kTTBadContours;
    z.contourCount = 1;
    z.contourStarts[0] = 0;
    z.contourEnds[0] = 0;
    z.fuX[0] = z.fuY[0] = 0;
    z.onCurve[0] = 1;
    z.orientation[0] = 0;
    e->instructions = nullptr;
    e->instructionLength = 0;
    return 0;
  }
  uint64_t at = static_cast<uint64_t>(e->dataOffset);
  const int32_t contours = font_.s16(at);
  if (contours < 1 || contours > m.maxContours) return kTTBadContourCount;
  if (contours > maxContours || e->contourOffset + contours > zone_->contourCapacity)
    return kTTBadContours;
  at += 10;
  int32_t previous = -1;
  for (int32_t c = 0; c < contours; ++c) {
    const int32_t endPoint = font_.u16(at + 2 * c);
    // Contour ends must rise strictly, so no contour is empty. Ends of 3 and 7 give points 0 to 3
    // and 4 to 7, and n = 8.
    if (endPoint <= previous) return kTTBadContours;
    z.contourStarts[c] = static_cast<uint16_t>(previous + 1);
    z.contourEnds[c] = static_cast<uint16_t>(endPoint);
    previous = endPoint;
  }
  at += 2 * static_cast<uint64_t>(contours);
  const int32_t n = previous + 1;
  // Tested before any point is stored, and against what remains of the shared buffer behind
  // earlier components, including room for the phantom points.
  if (n > maxPoints || n + 8 > z.capacity) return kTTBadContours;
  e->instructionLength = font_.u16(at);
  e->instructions = font_.bytes(at + 2, e->instructionLength);
  at += 2 + e->instructionLength;
  // A point takes at most six bytes (a flag, a repeat count, two two-byte
  // coordinates): with that many left in the file no read can pass its end.
  if (font_.size() - at >= 6 * static_cast<uint64_t>(n)) {
    DirectBytes in{font_.data() + at};
    readPoints(in, z, n);
  } else {
    CheckedBytes in{font_, at};
    readPoints(in, z, n);
  }
  z.contourCount = static_cast<int16_t>(contours);
  // finishElement toggles these bytes, so they must start at 0 and not at what an earlier glyph
  // left.
  std::memset(z.orientation, 0, static_cast<size_t>(contours));
  return 0;
}

__attribute__((hot))
void TrueTypeGlyphLoader::setPhantomPoints(Element* e) {
  // Relies on the contour count being final, since the phantom points go right behind the last
  // outline point. For a composite that means after its children have been merged.
  TTZone& z = e->zone;
  const int32_t n = zonePointCount(z);
  // With xMin 50, a left bearing of 30 and an advance of 600, the origin lands at 20 and the
  // advance point at 620.
  const int32_t x = e->xMin - e->lsb;
  const int32_t top = e->yMax + e->tsb;
  // The eight phantom points in font units: the horizontal origin and
  // advance, the vertical origin and advance, then x at the origin and at
  // xMin and y at the top and at yMax; the other slots 0.
  int32_t* const fuX = z.fuX + n;
  int32_t* const fuY = z.fuY + n;
  fuX[0] = x;
  fuX[1] = x + e->advanceWidth;
  fuX[2] = fuX[3] = 0;
  fuX[4] = x;
  fuX[5] = e->xMin;
  fuX[6] = fuX[7] = 0;
  fuY[0] = fuY[1] = 0;
  fuY[2] = top;
  fuY[3] = top - e->advanceHeight;
  fuY[4] = fuY[5] = 0;
  fuY[6] = top;
  fuY[7] = e->yMax;
  const size_t words = 8 * sizeof(int32_t);
  std::memset(z.curX + n, 0, words);
  std::memset(z.curY + n, 0, words);
  std::memset(z.unhX + n, 0, words);
  std::memset(z.unhY + n, 0, words);
  std::memset(z.onCurve + n, 0, 8);
  std::memset(z.touch + n, 0, 8);
}

__attribute__((hot))
int32_t TrueTypeGlyphLoader::finishElement(Element* e, bool hinting) {
  TTGlobalState& g = instance_->global;
  TTZone& z = e->zone;
  setPhantomPoints(e);
  // Composite glyphs and their components, and mirroring matrices, are the
  // rare cases: their code is laid out after the simple glyph's.
  const bool simple = __builtin_expect(!e->composite, 1);
  // The merged children are the starting shape for the composite's own program, so they become its
  // unhinted positions as well.
  if (!simple) TrueTypeScaler::saveCurrentAsUnhinted(&z);
  // Bit 0 of instructionControl switches glyph programs off even when the caller asks for hinting.
  const bool hint = hinting && (g.defaults.instructionControl & 1) == 0;
  if (!hint) {
    g.useSizeScales = 1;
    // With a unit scale the points go to pixels at once. Otherwise they stay in font units, and
    // mergeComponent scales them after applying the component matrix. A composite's outline
    // already came from its children, so only its phantom points are filled in.
    if (e->unitScale) {
      if (simple) {
        TrueTypeScaler::scaleOutline(&z, g);
        TrueTypeScaler::copyUnhintedToCurrent(&z);
      }
      TrueTypeScaler::scalePhantoms(&z, g);
      TrueTypeScaler::copyPhantomsToCurrent(&z);
    } else {
      if (simple) TrueTypeScaler::unscaledOutlineToCurrent(&z);
      TrueTypeScaler::unscaledPhantomsToCurrent(&z);
    }
  } else {
    // The program must see the component at its real size, so scales are derived from the combined
    // transform, and the points are brought back to font units after it has run.
    if (!e->unitScale) {
      TrueTypeScaler::setGlyphScales(&g, e->transform, font_.unitsPerEm);
      g.useSizeScales = 0;
      if (!simple) TrueTypeScaler::scaleCurrent26Dot6(&z, g);
    } else {
      g.useSizeScales = 1;
    }
    if (simple) {
      TrueTypeScaler::scaleAlignedOutline(&z, g);
    } else {
      TrueTypeScaler::scalePhantoms(&z, g);
      TrueTypeScaler::roundLsbPhantom(&z);
      TrueTypeScaler::copyPhantomsToCurrent(&z);
    }
    TrueTypeScaler::setAdvancePhantoms(&z, g, font_.unitsPerEm, instance_->key);
    TrueTypeScaler::clearTouchFlags(&z);
    if (e->instructionLength > 0) {
      uint16_t scanType = 0, scanControl = 0;
      bool changed = false;
      const int32_t r = TrueTypeInterpreter::runGlyphProgram(
          e->instructions, static_cast<int32_t>(e->instructionLength), &instance_->twilight.zone,
          &z, &g, instance_->key, &scanType, &scanControl, &changed);
      // A failed program abandons the whole load, not just this component.
      if (r != 0) return r;
      if (simple || changed) {
        const uint32_t w = scanControl;
        const uint32_t ppemWord = instance_->scanControlWord;
        // The low byte of the scan control is a size threshold: 0x10C turns dropout control on at
        // up to 12 pixels and off from 13. 0x1FF means any size. The other two bits match the
        // rotated and the stretched flag that prepare put into scanControlWord.
        const bool on = ((w & 0x100) && (w & 0xFF) >= (ppemWord & 0xFF)) || (w & 0x1FF) == 0x1FF ||
                        ((w & 0x200) && (ppemWord & 0x400)) || ((w & 0x400) && (ppemWord & 0x1000));
        e->dropout = static_cast<uint16_t>(on ? scanType : 2);
      }
    }
    if (!e->unitScale) {
      TrueTypeScaler::unscaleCurrent(&z, g);
      TrueTypeScaler::unscalePhantoms(&z, g);
    }
    // Later elements share this state, so the switch to glyph scales must not outlast the element.
    g.useSizeScales = 1;
  }
  const int32_t n = zonePointCount(z);
  // Done after hinting, so the metrics of the chosen component override any change the composite's
  // program made to its first two phantom points.
  if (__builtin_expect(e->metricsSaved, 0)) {
    z.curX[n] = e->saved[0];
    z.curY[n] = e->saved[1];
    z.curX[n + 1] = e->saved[2];
    z.curY[n + 1] = e->saved[3];
  }
  if (simple) {
    // A negative determinant means the outline is mirrored and its contours turn the other way: a
    // = 1.0 and d = -1.0 give -1.0. Composites are skipped because their contours were already
    // handled as part of the components.
    const int64_t det = static_cast<int64_t>(fixedMul(e->transform.a, e->transform.d)) -
                        fixedMul(e->transform.b, e->transform.c);
    if (__builtin_expect(det < 0, 0))
      for (int32_t c = 0; c < z.contourCount; ++c) z.orientation[c] ^= 1;
  }
  if (__builtin_expect(e->parent != nullptr, 0)) return mergeComponent(e);
  return 0;
}

int32_t TrueTypeGlyphLoader::mergeComponent(Element* e) {
  TTGlobalState& g = instance_->global;
  Element* p = e->parent;
  TTZone& z = e->zone;
  const int32_t n = zonePointCount(z);
  // The phantom points are transformed too, since a component with useMyMetrics hands them to its
  // parent.
  if (!isIdentity(e->component))
    TrueTypeScaler::transformPoints(n + 8, z.curX, z.curY, e->component, 0x10000, 0x10000,
                                    0x10000, 0x10000);
  // Here the points leave font units: the child was scaled on its own but the parent works in
  // pixels. Setting unitScale afterwards makes the offset below use the same size scales as the
  // points.
  if (!e->unitScale && p->unitScale) {
    g.useSizeScales = 1;
    TrueTypeScaler::scaleArray26Dot6(g.sizeScaleX, z.curX, z.curX, n + 8);
    TrueTypeScaler::scaleArray26Dot6(g.sizeScaleY, z.curY, z.curY, n + 8);
    std::memcpy(z.unhX, z.curX, sizeof(int32_t) * (n + 8));
    std::memcpy(z.unhY, z.curY, sizeof(int32_t) * (n + 8));
    e->unitScale = true;
  }
  int32_t dx, dy;
  if (e->offsetsAreXY == 1) {
    // The glyph scales may still be those of the last element hinted, so they are set again for
    // the space in which the offset is given, that of the parent.
    if (!p->unitScale) TrueTypeScaler::setGlyphScales(&g, p->transform, font_.unitsPerEm);
    const TTScaleRecord& sx = e->unitScale ? g.sizeScaleX : g.glyphScaleX;
    const TTScaleRecord& sy = e->unitScale ? g.sizeScaleY : g.glyphScaleY;
    dx = TrueTypeScaler::scale(sx, e->dx);
    dy = TrueTypeScaler::scale(sy, e->dy);
    if (e->scaledOffsets) {
      // The larger absolute entry of each matrix row serves as the scale of the offset on that
      // axis; a factor of exactly 1.0 needs no multiplication.
      const Fixed mx = maxAbs(e->component.a, e->component.b);
      const Fixed my = maxAbs(e->component.c, e->component.d);
      if (mx != 0x10000) dx = fixedMul(dx, mx);
      if (my != 0x10000) dy = fixedMul(dy, my);
    }
    // Rounds to whole pixels in 26.6: 45 becomes 77 and then 64, 31 becomes 63 and then 0, and -40
    // becomes -8 and then -64.
    if (e->roundOffsets && hinting_) {
      dx = wrapAdd(dx, 32) & ~63;
      dy = wrapAdd(dy, 32) & ~63;
    }
    if (!e->unitScale) {
      // The points are still in font units, so the offset is converted back. It went through
      // pixels first because rounding makes sense only there.
      dx = FixedDiv(dx, sx.factor >> 6);
      dy = FixedDiv(dy, sy.factor >> 6);
    }
  } else {
    const int32_t pn = zonePointCount(p->zone);
    // The child's point is numbered within the component and the parent's among the points merged
    // so far, so a component can attach only to earlier ones. Phantom points are out of range for
    // both.
    if (e->parentPoint >= pn || e->childPoint >= n) return kTTBadContours;
    dx = wrapSub(p->zone.curX[e->parentPoint], z.curX[e->childPoint]);
    dy = wrapSub(p->zone.curY[e->parentPoint], z.curY[e->childPoint]);
  }
  // Only the outline moves. The phantom points stay, so the metrics saved next don't include the
  // component's offset.
  for (int32_t i = 0; i < n; ++i) {
    z.curX[i] = wrapAdd(z.curX[i], dx);
    z.curY[i] = wrapAdd(z.curY[i], dy);
  }
  // Copied out now because the next sibling's points, or the parent's own phantom points, will
  // overwrite these slots. If several components ask for it, the last one wins.
  if (e->useMyMetrics) {
    p->metricsSaved = true;
    p->saved[0] = z.curX[n];
    p->saved[1] = z.curY[n];
    p->saved[2] = z.curX[n + 1];
    p->saved[3] = z.curY[n + 1];
  }
  // The first value is taken whole. After that, the low two bits survive only where both agree,
  // and bit 2 stays as the first one had it: 5 followed by 6 gives 4.
  if (p->dropout == 0xFFFF)
    p->dropout = e->dropout;
  else if (e->dropout != 0xFFFF)
    p->dropout = static_cast<uint16_t>((p->dropout & e->dropout & 3) | (p->dropout & 4));
  const bool parentHad = p->zone.contourCount > 0;
  if (parentHad) {
    // Must be read before the parent's contour count grows, as the point count depends on it. The
    // points themselves already lie in place, so only the contour bounds shift: with a base of 12,
    // 0 to 3 becomes 12 to 15.
    const int32_t base = zonePointCount(p->zone);
    for (int32_t c = 0; c < z.contourCount; ++c) {
      z.contourStarts[c] = static_cast<uint16_t>(z.contourStarts[c] + base);
      z.contourEnds[c] = static_cast<uint16_t>(z.contourEnds[c] + base);
    }
  }
  p->zone.contourCount = static_cast<int16_t>(p->zone.contourCount + z.contourCount);
  z.contourCount = 0;
  return 0;
}

}  // namespace fonts
}  // namespace lumora
