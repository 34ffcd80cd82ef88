#include "engine/compositing/span_writer.h"

#include <cstdlib>
#include <cstring>

namespace lumora {
namespace raster {

namespace {

bool layoutIs(const PlaneCursor* c, int32_t count, int32_t offset, int32_t step, int32_t pixel) {
  if (c == nullptr) return false;
  const PlaneLayout& l = *c->layout;
  return l.count == count && l.firstOffset == offset && l.componentStep == step &&
         l.pixelStep == pixel;
}

bool absentOrFull(const PlaneCursor* c) { return c == nullptr || RasterContext::isFull(c); }
bool absentOrZero(const PlaneCursor* c) { return c == nullptr || RasterContext::isZero(c); }

// Start of pixel x's four bytes in a packed plane (colour at offset 2).
inline uint8_t* packedPixel(const PlaneCursor* colour, int32_t x) {
  return colour->row + columnOffset(*colour->layout, *colour->rect, x);
}

inline void storePixel(uint8_t* p, uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(p, &word, 4);
#else
  p[0] = static_cast<uint8_t>(word);
  p[1] = static_cast<uint8_t>(word >> 8);
  p[2] = static_cast<uint8_t>(word >> 16);
  p[3] = static_cast<uint8_t>(word >> 24);
#endif
}

void writeNothing(const SpanWriter&, int32_t, int32_t) {}

void writeConstantWord(const SpanWriter& w, uint32_t word, int32_t x, int32_t end) {
  uint8_t* p = packedPixel(w.destination.colour, x);
  // Sixteen pixels a step, then four: the pixel stored four times over in
  // one 16-byte block (the same bytes in either byte order).
  uint8_t pixel[4];
  storePixel(pixel, word);
  uint8_t block[16];
  for (int32_t k = 0; k < 4; ++k) std::memcpy(block + 4 * k, pixel, sizeof pixel);
  int32_t i = x;
  for (; end - i >= 16; i += 16, p += 64) {
    std::memcpy(p, block, sizeof block);
    std::memcpy(p + 16, block, sizeof block);
    std::memcpy(p + 32, block, sizeof block);
    std::memcpy(p + 48, block, sizeof block);
  }
  for (; end - i >= 4; i += 4, p += 16) std::memcpy(p, block, sizeof block);
  for (; i < end; ++i, p += 4) storePixel(p, word);
}

void writeOpaqueConstant(const SpanWriter& w, int32_t x, int32_t end) {
  writeConstantWord(w, w.colourWord | 0xff000000u, x, end);
}

void writeConstantClearAlpha(const SpanWriter& w, int32_t x, int32_t end) {
  writeConstantWord(w, w.colourWord & 0x00ffffffu, x, end);
}

void writeRgbToBgra(const SpanWriter& w, int32_t x, int32_t end) {
  uint8_t* p = packedPixel(w.destination.colour, x);
  const PlaneCursor* s = w.source.colour;
  const uint8_t* q = s->row + columnOffset(*s->layout, *s->rect, x);
  for (int32_t i = x; i < end; ++i, p += 4, q += 3) {
    p[0] = q[2];
    p[1] = q[1];
    p[2] = q[0];
    p[3] = 255;
  }
}

void writeBgraCopy(const SpanWriter& w, int32_t x, int32_t end) {
  uint8_t* p = packedPixel(w.destination.colour, x);
  const uint8_t* q = packedPixel(w.source.colour, x);
  std::memmove(p, q, static_cast<size_t>(end - x) * 4);
}

void writeBgrxClearAlpha(const SpanWriter& w, int32_t x, int32_t end) {
  uint8_t* p = packedPixel(w.destination.colour, x);
  const uint8_t* q = packedPixel(w.source.colour, x);
  int32_t i = x;
  const uintptr_t pa = reinterpret_cast<uintptr_t>(p), qa = reinterpret_cast<uintptr_t>(q);
  const uintptr_t bytes = static_cast<uintptr_t>(end - x) * 4;
  if (pa == qa || pa + bytes <= qa || qa + bytes <= pa) {
    // Rows apart (or the same): four pixels a step, each pixel's byte 3
    // cleared.
    typedef uint8_t Bytes16 __attribute__((vector_size(16)));
    const Bytes16 keep = {255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0};
    for (; end - i >= 4; i += 4, p += 16, q += 16) {
      Bytes16 v;
      std::memcpy(&v, q, sizeof v);
      v &= keep;
      std::memcpy(p, &v, sizeof v);
    }
  }
  for (; i < end; ++i, p += 4, q += 4) {
    p[0] = q[0];
    p[1] = q[1];
    p[2] = q[2];
    p[3] = 0;
  }
}

// One destination plane from one source plane (or the absent value).
void copyPlane(const PlaneCursor* d, const PlaneCursor* s, uint8_t absent, int32_t x,
               int32_t end) {
  if (d == nullptr) return;
  const PlaneLayout& dl = *d->layout;
  const int32_t n = dl.components();
  uint8_t* dp = d->at(x);
  const size_t length = static_cast<size_t>(end - x);
  if (n == 1 && dl.pixelStep == 1) {  // one byte per pixel: fills and copies
    if (s == nullptr) {
      std::memset(dp, absent, length);
      return;
    }
    if (s->layout->pixelStep == 0) {
      std::memset(dp, *s->at(x), length);
      return;
    }
    if (s->layout->pixelStep == 1) {
      std::memmove(dp, s->at(x), length);
      return;
    }
  }
  if (s == nullptr) {
    for (int32_t i = x; i < end; ++i, dp += dl.pixelStep)
      for (int32_t k = 0; k < n; ++k) dp[k * dl.componentStep] = absent;
    return;
  }
  const PlaneLayout& sl = *s->layout;
  const int32_t sn = sl.components();
  const uint8_t* sp = s->at(x);
  const int32_t dps = dl.pixelStep, sps = sl.pixelStep;
  if (n == 1 && sn >= 1 && sps == 0) {
    // A constant source: its one value into every pixel (a write onto the
    // source byte itself would store that value again).
    const uint8_t v = *sp;
    for (int32_t i = x; i < end; ++i, dp += dps) *dp = v;
    return;
  }
  if (n == 1 && sn >= 1) {
    for (int32_t i = x; i < end; ++i, dp += dps, sp += sps) *dp = *sp;
    return;
  }
  if (n == 3 && sn >= 3) {
    const int32_t dc = dl.componentStep, sc = sl.componentStep;
    for (int32_t i = x; i < end; ++i, dp += dps, sp += sps) {
      dp[0] = sp[0];
      dp[dc] = sp[sc];
      dp[2 * dc] = sp[2 * sc];
    }
    return;
  }
  for (int32_t i = x; i < end; ++i, dp += dl.pixelStep, sp += sl.pixelStep) {
    for (int32_t k = 0; k < n; ++k) {
      dp[k * dl.componentStep] = k < sn ? sp[k * sl.componentStep] : 0;
    }
  }
}

// Alpha and three colours into four-byte pixels (colour bytes 2, 1, 0 and
// alpha byte 3 of each) from three colour planes of one byte a pixel and
// an alpha of one byte a pixel or one value (absent: 255), sixteen pixels
// at a time: the bytes the plane copies write. False when the planes are
// not so laid out (nothing written).
bool writeFourBytePixels(const PlaneCursor* da, const PlaneCursor* dc, const PlaneCursor* sa,
                         const PlaneCursor* sc, int32_t x, int32_t end) {
  if (da == nullptr || dc == nullptr || sc == nullptr) return false;
  const PlaneLayout &al = *da->layout, &cl = *dc->layout, &sl = *sc->layout;
  if (al.components() != 1 || al.pixelStep != 4 || cl.components() != 3 || cl.pixelStep != 4 ||
      cl.componentStep != -1 || sl.components() < 3 || sl.pixelStep != 1) {
    return false;
  }
  if (sa != nullptr && (sa->layout->pixelStep > 1 || sa->layout->pixelStep < 0)) return false;
  uint8_t* colour = dc->at(x);
  if (da->at(x) != colour + 1) return false;
  typedef uint8_t Bytes __attribute__((vector_size(16)));
  typedef uint16_t Halves __attribute__((vector_size(16)));
  const int32_t count = end - x;
  const ptrdiff_t step = sl.componentStep;
  const uint8_t* c0 = sc->at(x);
  const uint8_t* alpha = sa != nullptr ? sa->at(x) : nullptr;
  const bool alphaRow = alpha != nullptr && sa->layout->pixelStep == 1;
  const uint8_t alphaValue = alpha == nullptr ? 255 : *alpha;
  uint8_t* out = colour - 2;
  // The source bytes apart from the pixels written, as between a scanner's
  // rows and a group's pixels.
  const uintptr_t o0 = reinterpret_cast<uintptr_t>(out), o1 = o0 + 4 * static_cast<uintptr_t>(count);
  const uint8_t* s0 = step < 0 ? c0 + 2 * step : c0;
  const uintptr_t s1 = reinterpret_cast<uintptr_t>(s0), s2 = s1 + static_cast<uintptr_t>(2 * std::abs(step) + count);
  if (!(s2 <= o0 || o1 <= s1)) return false;
  if (alphaRow) {
    const uintptr_t a0 = reinterpret_cast<uintptr_t>(alpha), a1 = a0 + static_cast<uintptr_t>(count);
    if (!(a1 <= o0 || o1 <= a0)) return false;
  }
  int32_t i = 0;
  for (; count - i >= 16; i += 16) {
    Bytes r, g, b, a = Bytes{} + alphaValue;
    std::memcpy(&r, c0 + i, 16);
    std::memcpy(&g, c0 + step + i, 16);
    std::memcpy(&b, c0 + 2 * step + i, 16);
    if (alphaRow) std::memcpy(&a, alpha + i, 16);
    // Byte pairs (component 2, 1) and (0, alpha), then the pairs paired.
    const Bytes bgLow = __builtin_shufflevector(b, g, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const Bytes bgHigh = __builtin_shufflevector(b, g, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const Bytes raLow = __builtin_shufflevector(r, a, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const Bytes raHigh = __builtin_shufflevector(r, a, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    Halves p[4], q[4];
    std::memcpy(&p[0], &bgLow, 16);
    std::memcpy(&p[1], &bgHigh, 16);
    std::memcpy(&q[0], &raLow, 16);
    std::memcpy(&q[1], &raHigh, 16);
    const Halves w0 = __builtin_shufflevector(p[0], q[0], 0, 8, 1, 9, 2, 10, 3, 11);
    const Halves w1 = __builtin_shufflevector(p[0], q[0], 4, 12, 5, 13, 6, 14, 7, 15);
    const Halves w2 = __builtin_shufflevector(p[1], q[1], 0, 8, 1, 9, 2, 10, 3, 11);
    const Halves w3 = __builtin_shufflevector(p[1], q[1], 4, 12, 5, 13, 6, 14, 7, 15);
    std::memcpy(out + 4 * i, &w0, 16);
    std::memcpy(out + 4 * i + 16, &w1, 16);
    std::memcpy(out + 4 * i + 32, &w2, 16);
    std::memcpy(out + 4 * i + 48, &w3, 16);
  }
  for (; i < count; ++i) {
    uint8_t* o = out + 4 * i;
    o[0] = c0[2 * step + i];
    o[1] = c0[step + i];
    o[2] = c0[i];
    o[3] = alphaRow ? alpha[i] : alphaValue;
  }
  return true;
}

// Five-byte records (colours 2, 1, 0, alpha, shape) from the page's
// four-byte pixels (colours 2, 1, 0 and alpha, or padding under an alpha
// of one value) under an absent (255) or constant shape: each record is
// the pixel's word and the shape byte, the bytes the three plane copies
// write. False when the planes are not so laid out or the sources share
// bytes with the records (nothing written).
bool writeFiveByteRecords(const PlaneSet& d, const PlaneSet& s, int32_t x, int32_t end) {
  if (d.shape == nullptr || d.alpha == nullptr || d.colour == nullptr || s.alpha == nullptr ||
      s.colour == nullptr) {
    return false;
  }
  const PlaneLayout& sa = *s.alpha->layout;
  if (!layoutIs(d.colour, 3, d.colour->layout->firstOffset, -1, 5) ||
      d.alpha->layout->components() != 1 || d.alpha->layout->pixelStep != 5 ||
      d.shape->layout->components() != 1 || d.shape->layout->pixelStep != 5 ||
      !layoutIs(s.colour, 3, s.colour->layout->firstOffset, -1, 4) || sa.components() != 1 ||
      (sa.pixelStep != 4 && sa.pixelStep != 0)) {
    return false;
  }
  if (s.shape != nullptr && s.shape->layout->pixelStep != 0) return false;
  uint8_t* out = d.colour->at(x) - 2;
  const uint8_t* in = s.colour->at(x) - 2;
  const uint8_t* alpha = s.alpha->at(x);
  const uint8_t* shape = s.shape == nullptr ? nullptr : s.shape->at(x);
  const bool alphaInPixel = sa.pixelStep == 4;
  if (d.alpha->at(x) != out + 3 || d.shape->at(x) != out + 4 || (alphaInPixel && alpha != in + 3)) {
    return false;
  }
  const int32_t count = end - x;
  const uintptr_t o0 = reinterpret_cast<uintptr_t>(out), o1 = o0 + 5 * static_cast<uintptr_t>(count);
  const uintptr_t i0 = reinterpret_cast<uintptr_t>(in), i1 = i0 + 4 * static_cast<uintptr_t>(count);
  auto outside = [o0, o1](const uint8_t* q) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(q);
    return a < o0 || a >= o1;
  };
  if (!(i1 <= o0 || o1 <= i0) || !outside(alpha) || (shape != nullptr && !outside(shape))) return false;
  const uint8_t shapeValue = shape == nullptr ? 255 : *shape;
  const uint32_t keep = alphaInPixel ? 0xFFFFFFFFu : 0x00FFFFFFu;
  const uint32_t alphaBits = alphaInPixel ? 0 : static_cast<uint32_t>(*alpha) << 24;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Eight bytes a record: the three past it are the next record's, written
  // again by it; the last record is stored as its five bytes.
  const uint64_t high = static_cast<uint64_t>(shapeValue) << 32 | alphaBits;
  int32_t i = 0;
  for (; i + 1 < count; ++i, in += 4, out += 5) {
    uint32_t word;
    std::memcpy(&word, in, 4);
    const uint64_t record = (word & keep) | high;
    std::memcpy(out, &record, 8);
  }
  if (i < count) {
    uint32_t word;
    std::memcpy(&word, in, 4);
    const uint64_t record = (word & keep) | high;
    std::memcpy(out, &record, 5);
  }
#else
  for (int32_t i = 0; i < count; ++i, in += 4, out += 5) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = alphaInPixel ? in[3] : static_cast<uint8_t>(alphaBits >> 24);
    out[4] = shapeValue;
  }
#endif
  return true;
}

// Shape and alpha of an absent source plane read as 255, colour as 0.
void writeGeneral(const SpanWriter& w, int32_t x, int32_t end) {
  if (writeFiveByteRecords(w.destination, w.source, x, end)) return;
  copyPlane(w.destination.shape, w.source.shape, 255, x, end);
  if (writeFourBytePixels(w.destination.alpha, w.destination.colour, w.source.alpha, w.source.colour, x, end)) {
    return;
  }
  copyPlane(w.destination.alpha, w.source.alpha, 255, x, end);
  copyPlane(w.destination.colour, w.source.colour, 0, x, end);
}

// The shape plane alone, one byte per pixel, from a one-byte or constant
// source shape plane (a coverage source filling a mask).
bool oneBytePlane(const PlaneCursor* c, int32_t pixelStep) {
  return c != nullptr && c->layout->components() == 1 && c->layout->pixelStep == pixelStep;
}

void writeShapeBytes(const SpanWriter& w, int32_t x, int32_t end) {
  uint8_t* p = w.destination.shape->at(x);
  const PlaneCursor* s = w.source.shape;
  const size_t n = static_cast<size_t>(end - x);
  if (s->layout->pixelStep == 0) {
    if (n == 1) {
      *p = *s->at(x);
    } else {
      std::memset(p, *s->at(x), n);
    }
  } else {
    std::memmove(p, s->at(x), n);
  }
}

// What bytePixel adds to x for a one-byte plane with pixel step 1.
int64_t byteColumn(const PlaneCursor* c) {
  return static_cast<int64_t>(c->layout->firstOffset) - c->rect->x0;
}

// Byte of pixel x in the current row of such a plane, from its byteColumn.
inline uint8_t* bytePixel(const PlaneCursor* c, int64_t column, int32_t x) {
  return c->row + static_cast<ptrdiff_t>(x + column);
}

// The shape plane alone from a constant full or zero plane: its byte is
// fixed for the whole pull, so the writer holds it.
void writeShapeFill(const SpanWriter& w, int32_t x, int32_t end) {
  fillShapeBytes(bytePixel(w.destination.shape, w.destinationColumn, x), w.fillByte,
                 static_cast<size_t>(end - x));
}

// The shape plane alone from a one-byte source row.
void writeShapeCopy(const SpanWriter& w, int32_t x, int32_t end) {
  moveShapeBytes(bytePixel(w.destination.shape, w.destinationColumn, x),
                 bytePixel(w.source.shape, w.sourceColumn, x), static_cast<size_t>(end - x));
}

bool sameStorage(const PlaneCursor* d, const PlaneCursor* s) {
  return d == nullptr || (s != nullptr && d->base == s->base);
}

bool constantBgr(const PlaneCursor* c) { return layoutIs(c, 3, 2, -1, 0); }

uint32_t constantWord(const PlaneCursor* c) {
  const uint8_t* q = c->row;  // pixel step 0: the pixel starts at the row
  return static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8 |
         static_cast<uint32_t>(q[2]) << 16;
}

}  // namespace

bool isPackedBgraPair(uint32_t flags, const PlaneCursor* alpha, const PlaneCursor* colour) {
  if (flags != 0 || alpha == nullptr || colour == nullptr) return false;
  const PlaneLayout& a = *alpha->layout;
  if ((a.count != 1 && a.count != -1) || a.firstOffset != 3 || a.componentStep != 0 ||
      a.pixelStep != 4)
    return false;
  if (!layoutIs(colour, 3, 2, -1, 4)) return false;
  return alpha->base == nullptr || alpha->base == colour->base;
}

SpanWriter SpanWriter::choose(const PlaneSet& d, const PlaneSet& s) {
  SpanWriter w{writeGeneral, kGeneral, d, s, 0, 0, 0, 0, kNoShapeForm};
  if (sameStorage(d.shape, s.shape) && sameStorage(d.alpha, s.alpha) &&
      sameStorage(d.colour, s.colour)) {
    w.routine = writeNothing;
    w.kind = kNothing;
    return w;
  }
  if (d.alpha == nullptr && d.colour == nullptr && oneBytePlane(d.shape, 1) &&
      (oneBytePlane(s.shape, 0) || oneBytePlane(s.shape, 1))) {
    w.kind = kShapeBytes;
    w.destinationColumn = byteColumn(d.shape);
    if (RasterContext::isFull(s.shape) || RasterContext::isZero(s.shape)) {
      w.routine = writeShapeFill;
      w.shapeForm = kShapeFill;
      w.fillByte = *s.shape->base;
    } else if (s.shape->layout->pixelStep == 1) {
      w.routine = writeShapeCopy;
      w.shapeForm = kShapeCopy;
      w.sourceColumn = byteColumn(s.shape);
    } else {
      w.routine = writeShapeBytes;
    }
    return w;
  }
  const bool packedDestination = d.shape == nullptr && isPackedBgraPair(0, d.alpha, d.colour);
  if (packedDestination && absentOrFull(s.shape) && absentOrFull(s.alpha)) {
    if (constantBgr(s.colour)) {
      w.routine = writeOpaqueConstant;
      w.kind = kOpaqueConstantBgra;
      w.colourWord = constantWord(s.colour);
      return w;
    }
    if (layoutIs(s.colour, 3, 0, 1, 3)) {
      w.routine = writeRgbToBgra;
      w.kind = kRgbToBgra;
      return w;
    }
  }
  if (packedDestination && transparency::CompositePair::matchesPackedLayoutB(s)) {
    w.routine = writeBgraCopy;
    w.kind = kBgraCopy;
    return w;
  }
  if (packedDestination && absentOrZero(s.shape) && absentOrZero(s.alpha)) {
    if (layoutIs(s.colour, 3, 2, -1, 4)) {
      w.routine = writeBgrxClearAlpha;
      w.kind = kBgrxClearAlpha;
      return w;
    }
    if (constantBgr(s.colour)) {
      w.routine = writeConstantClearAlpha;
      w.kind = kConstantClearAlpha;
      w.colourWord = constantWord(s.colour);
      return w;
    }
  }
  return w;
}

}  // namespace raster

namespace transparency {

bool CompositePair::matchesPackedLayoutA(const raster::PlaneSet& s) {
  return raster::absentOrFull(s.shape) && raster::absentOrFull(s.alpha) &&
         raster::constantBgr(s.colour);
}

bool CompositePair::matchesPackedLayoutB(const raster::PlaneSet& s) {
  return raster::isPackedBgraPair(0, s.alpha, s.colour) && s.alpha->base != nullptr;
}

bool CompositePair::matchesPackedLayoutBNoShape(const raster::PlaneSet& s) {
  return s.shape == nullptr && matchesPackedLayoutB(s);
}

}  // namespace transparency
}  // namespace lumora
