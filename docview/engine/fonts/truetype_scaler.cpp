/*
 * Converts TrueType glyph points from font units to 26.6 pixel coordinates and applies the part of
 * the font matrix that scaling leaves over. setSize reduces the matrix to a size per axis and
 * turns each into a scale record, which names the cheapest arithmetic for that ratio; the zone
 * methods then run the records over a TTZone. Values pass from fuX/fuY through unhX/unhY to
 * curX/curY, and the zone's n outline points are followed by eight phantom points at n to n+7. The
 * methods keep no state of their own: TTGlobalState holds the scales and TTZone the points, so the
 * scales must be set before a zone is scaled.
 */
#include "engine/fonts/truetype_scaler.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fonts/truetype_interpreter.h"
#include "engine/fonts/truetype_math.h"

namespace lumora {
namespace fonts {

namespace {

int trailingZeros(uint32_t v) {
  // Zero has no set bit, so without this return the loop below would never end.
  if (v == 0) return 32;
  int n = 0;
  while ((v & 1) == 0) {
    v >>= 1;
    ++n;
  }
  return n;
}

// INT32_MIN has no positive counterpart in 32 bits and gives INT32_MAX, one less than its true
// magnitude.
Fixed absFixed(Fixed v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }
Fixed maxAbs(Fixed a, Fixed b) {
  a = absFixed(a);
  b = absFixed(b);
  return a > b ? a : b;
}

// The per-axis set the zone operations use.
const TTScaleRecord& axisScale(const TTGlobalState& g, int axis) {
  if (g.useSizeScales) return axis == 0 ? g.sizeScaleX : g.sizeScaleY;
  return axis == 0 ? g.glyphScaleX : g.glyphScaleY;
}

// The 64-bit product cannot overflow, and the shift rounds down, not to nearest: v = -1 with f =
// 0x8000 (a half) gives -1, while v = 1 gives 0.
int32_t applyFixedProduct(int32_t v, Fixed f) {
  return static_cast<int32_t>((static_cast<int64_t>(v) * f) >> 16);
}


// FixedDiv(v, s) for s != 0, where v = s and v = -s (a matrix entry over
// its own axis's size, the usual case) give exactly 1 and -1, and v = 0 (an
// axis-aligned matrix's other entries) 0.
Fixed stretchRatio(Fixed v, Fixed s) {
  if (v == 0) return 0;
  if (v == s) return 0x10000;
  if (v == wrapNeg(s) && s != INT32_MIN) return -0x10000;
  return FixedDiv(v, s);
}

// Functions of the glyph mask path are marked hot: the compiler places them
// together, so that a mask's code shares fewer instruction cache lines.

// v[i] = fixedMul(v[i], f) for count values. A factor of 1 leaves them as
// they are and one of -1 negates them with wrapping, as fixedMul does.
__attribute__((hot))
void multiplyAxis(int32_t* v, int32_t count, Fixed f) {
  if (f == 0x10000) return;
  if (f == -0x10000) {
    int32_t i = 0;
#if defined(__SSE2__)
    if (count >= 4) {
      // The last four are negated from their values before the blocks run
      // and stored after them, over what the blocks left there.
      const __m128i zero = _mm_setzero_si128();
      // With count = 10 the blocks negate slots 0 to 7 and the tail covers 6 to 9. Slots 6 and 7
      // belong to both, so a tail loaded after the loop would negate them twice.
      __m128i* const end = reinterpret_cast<__m128i*>(v + count - 4);
      const __m128i last = _mm_sub_epi32(zero, _mm_loadu_si128(end));
      for (; i + 4 <= count; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(v + i);
        _mm_storeu_si128(p, _mm_sub_epi32(zero, _mm_loadu_si128(p)));
      }
      _mm_storeu_si128(end, last);
      return;
    }
#endif
    for (; i < count; ++i) v[i] = wrapNeg(v[i]);
    return;
  }
  for (int32_t i = 0; i < count; ++i) v[i] = fixedMul(v[i], f);
}

#if defined(__SSE2__)
// Whether the eight values at s all lie in [-2^15, 2^15).
bool phantomsFit16(const int32_t* s) {
  // Adding 2^15 moves the wanted range to [0, 2^16), where the upper 16 bits are zero: -32768
  // becomes 0 and 32767 becomes 0xFFFF, but 32768 becomes 0x10000 and fails. One OR then tests
  // both halves of the array together.
  const __m128i bias = _mm_set1_epi32(0x8000);
  const __m128i lo = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), bias);
  const __m128i hi = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4)), bias);
  const __m128i high = _mm_or_si128(_mm_srli_epi32(lo, 16), _mm_srli_epi32(hi, 16));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) == 0xFFFF;
}
#endif

// d[i] = a[i] = scale(r, s[i]) + delta (wrapping) for count values. kOutline:
// the values fit 16 bits (a simple glyph's font-unit coordinates) and the
// arrays hold 3 slots past count, which may be overwritten (the phantom
// slots, written after the outline), so that four values go at a time up to
// the end; else the eight phantoms (count 8) of any values.
template <bool kOutline>
__attribute__((hot))
void scaleShiftedPair(const TTScaleRecord& r, const int32_t* s, int32_t* a, int32_t* d,
                      int32_t count, int32_t delta) {
  switch (r.op) {
    case TTScaleOp::Shift: {
      // A 32-bit lane shift by more than 31 leaves just the sign, and the scalar path uses the
      // same limit, so both give equal results.
      const int shift = r.shift > 31 ? 31 : r.shift;
      const int64_t half = r.denominator / 2, numerator = r.numerator;
      int32_t i = 0;
#if defined(__SSE2__)
      // With a numerator below 2^15 and half below 2^30 the sum fits 32 bits,
      // so four values at a time: the 16-bit product by madd, the shift in
      // 32-bit lanes. The phantoms go so when all eight fit 16 bits.
      if (numerator >= 0 && numerator <= 0x7FFF && half < (INT64_C(1) << 30) &&
          (kOutline || phantomsFit16(s))) {
        // Each 32-bit lane holds the numerator in its low half and zero in its high half. madd
        // therefore multiplies the low 16 bits of a value by the numerator, and the value's
        // sign-extension half adds nothing.
        const __m128i n16 = _mm_set1_epi32(static_cast<int32_t>(numerator));
        const __m128i h32 = _mm_set1_epi32(static_cast<int32_t>(half));
        const __m128i d32 = _mm_set1_epi32(delta);
        const __m128i bits = _mm_cvtsi32_si128(shift);
        // An outline count of 5 takes two blocks and writes slots 0 to 7, three past the end.
        for (; i < count; i += 4) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
          const __m128i q = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(v, n16), h32), bits);
          const __m128i o = _mm_add_epi32(q, d32);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), o);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), o);
        }
      }
#endif
      // i is still 0 here if the four-wide loop was skipped; after that loop it equals 8 and this
      // branch is passed over.
      if (!kOutline && i < count) {
        // The eight phantoms: a fixed count, unrolled.
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k)
          a[k] = d[k] = wrapAdd(
              static_cast<int32_t>((half + static_cast<int64_t>(s[k]) * numerator) >> shift), delta);
        return;
      }
      for (; i < count; ++i)
        a[i] = d[i] = wrapAdd(
            static_cast<int32_t>((half + static_cast<int64_t>(s[i]) * numerator) >> shift), delta);
      return;
    }
    // Division rounds by the sign of the value, so it goes through scale() one value at a time.
    case TTScaleOp::Divide:
      for (int32_t i = 0; i < count; ++i)
        a[i] = d[i] = wrapAdd(TrueTypeScaler::scale(r, s[i]), delta);
      return;
    default: {
      const Fixed factor = r.factor;
      for (int32_t i = 0; i < count; ++i) a[i] = d[i] = wrapAdd(applyFixedProduct(s[i], factor), delta);
      return;
    }
  }
}

#if defined(__SSE2__)
// Whether scaleShiftedPair<true> takes r four values at a time by madd.
bool maddShift(const TTScaleRecord& r) {
  // Must state the same limits as the test inside scaleShiftedPair: a numerator below 2^15 times a
  // 16-bit value stays below 2^30 in magnitude, and adding a half below 2^30 cannot leave 32 bits.
  return r.op == TTScaleOp::Shift && r.numerator >= 0 && r.numerator <= 0x7FFF &&
         r.denominator / 2 < (INT64_C(1) << 30);
}
#endif

// scaleShiftedPair<true> of a simple glyph's x coordinates with delta and of
// its y coordinates with 0; in one pass where both axes go by madd.
__attribute__((hot))
void scaleOutlineAxes(const TTScaleRecord& rx, const TTScaleRecord& ry, TTZone* z, int32_t n,
                      int32_t delta) {
#if defined(__SSE2__)
  if (maddShift(rx) && maddShift(ry)) {
    const __m128i nx = _mm_set1_epi32(static_cast<int32_t>(rx.numerator));
    const __m128i ny = _mm_set1_epi32(static_cast<int32_t>(ry.numerator));
    const __m128i hx = _mm_set1_epi32(static_cast<int32_t>(rx.denominator / 2));
    const __m128i hy = _mm_set1_epi32(static_cast<int32_t>(ry.denominator / 2));
    const __m128i dx = _mm_set1_epi32(delta);
    const __m128i bx = _mm_cvtsi32_si128(rx.shift > 31 ? 31 : rx.shift);
    const __m128i by = _mm_cvtsi32_si128(ry.shift > 31 ? 31 : ry.shift);
    // The last block may also read phantom values too wide for 16 bits. Their results are
    // meaningless, but they land in phantom slots that the caller fills afterwards.
    for (int32_t i = 0; i < n; i += 4) {
      const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z->fuX + i));
      const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z->fuY + i));
      const __m128i ox = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(vx, nx), hx), bx), dx);
      const __m128i oy = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(vy, ny), hy), by);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(z->unhX + i), ox);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(z->curX + i), ox);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(z->unhY + i), oy);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(z->curY + i), oy);
    }
    return;
  }
#endif
  // The axes share no arrays, so each may take its own operation, such as a shift for x and a
  // division for y.
  scaleShiftedPair<true>(rx, z->fuX, z->unhX, z->curX, n, delta);
  scaleShiftedPair<true>(ry, z->fuY, z->unhY, z->curY, n, 0);
}

}  // namespace

// Describes the ratio 64 * a / b, from font units to 1/64 pixel, with a the size and b the units
// per em, both 16.16. For size 12 and 2048 units, a = 12 << 16 and b = 2048 << 16 share 18
// trailing zeros and shrink to 6 and 1024. That gives f = 384, g = 1024, a factor of 0x6000 and a
// shift of 10, so 1000 units scale to 375, or 5.86 pixels.
TTScaleOp TrueTypeScaler::setupScale(TTScaleRecord* r, Fixed a, Fixed b) {
  *r = TTScaleRecord();
  if (a == 0 && b == 0) {
    r->op = TTScaleOp::Factor;
    return r->op;
  }
  // Bits that are zero at the bottom of both numbers can be dropped without changing the ratio.
  // Smaller terms make it likelier that f stays below 0x8000 and an exact operation can be used.
  const int tz = trailingZeros(static_cast<uint32_t>(a | b));
  if (tz > 1) {
    a >>= tz - 1;
    b >>= tz - 1;
  }
  int32_t f, g;
  // Multiplying by 64 fits 32 bits only below 2^25. From there on b is divided by 64 instead,
  // which gives the same ratio apart from the low bits of b that are lost.
  if (a < 0x2000000) {
    f = a * 64;
    g = b;
  } else {
    f = a;
    g = b >> 6;
  }
  r->factor = FixedDiv(f, g);
  // Large numerators fall back to the 16.16 factor. At 2048 units per em, size 255 reduces to 510
  // * 64 = 32640 and keeps the shift, while size 257 gives 514 * 64 = 32896 and takes the factor.
  if (f >= 0x8000) {
    // A positive g with a single bit set is a power of two, so dividing by it is a shift by its
    // trailing zeros.
    r->op = TTScaleOp::Factor;
  } else if (g > 0 && (g & (g - 1)) == 0) {
    r->op = TTScaleOp::Shift;
    r->denominator = g;
    r->numerator = f;
    r->shift = static_cast<uint8_t>(trailingZeros(static_cast<uint32_t>(g)));
  } else {
    r->op = TTScaleOp::Divide;
    // scale() divides by this field, so a zero is replaced by 1.
    r->denominator = g != 0 ? g : 1;
    r->numerator = f;
  }
  return r->op;
}

// The three operations round differently, so they are not interchangeable even for the same ratio.
// Code that repeats this arithmetic inline, as scaleArray and scaleShiftedPair do, has to change
// along with it.
__attribute__((hot))
int32_t TrueTypeScaler::scale(const TTScaleRecord& r, int32_t v) {
  switch (r.op) {
    case TTScaleOp::Shift: {
      // Adding half the denominator before a flooring shift rounds ties upward: at 384/1024, v = 4
      // is 1.5 and gives 2, but v = -4 is -1.5 and gives -1.
      const int s = r.shift > 31 ? 31 : r.shift;
      return static_cast<int32_t>((r.denominator / 2 + static_cast<int64_t>(v) * r.numerator) >> s);
    }
    case TTScaleOp::Divide: {
      // C++ division truncates toward zero, so the half is added or subtracted by the sign of v.
      // Ties then move away from zero, and v and -v give opposite results.
      const int64_t p = static_cast<int64_t>(v) * r.numerator;
      const int64_t q = v >= 0 ? (p + r.denominator / 2) / r.denominator
                               : (p - r.denominator / 2) / r.denominator;
      return static_cast<int32_t>(q);
    }
    default:
      return applyFixedProduct(v, r.factor);
  }
}

// Like scale(), for a value that is already 64 times a font unit, so the ratio loses its factor of
// 64. With the record 384/1024, the input 64000 (1000 units) is shifted by 16 instead of 10 and
// again gives 375.
int32_t TrueTypeScaler::scale26Dot6(const TTScaleRecord& r, int32_t v) {
  switch (r.op) {
    case TTScaleOp::Shift:
      if (r.numerator <= 510) {
        const int s = r.shift + 6 > 31 ? 31 : r.shift + 6;
        return static_cast<int32_t>((r.denominator / 2 + static_cast<int64_t>(v) * r.numerator) >>
                                    s);
      }
      return applyFixedProduct(v, r.factor >> 6);
    case TTScaleOp::Divide: {
      // Exact, as a Divide record's numerator was made by multiplying by 64: setupScale's other
      // branch yields at least 0x2000000 and so a Factor record.
      const int64_t p = static_cast<int64_t>(v) * (r.numerator >> 6);
      const int64_t q = v >= 0 ? (p + r.denominator / 2) / r.denominator
                               : (p - r.denominator / 2) / r.denominator;
      return static_cast<int32_t>(q);
    }
    default:
      return applyFixedProduct(v, r.factor >> 6);
  }
}

__attribute__((hot))
void TrueTypeScaler::scaleArray(const TTScaleRecord& r, const int32_t* s, int32_t* d, int32_t n) {
  // scale() per value, with the record's operation chosen once.
  switch (r.op) {
    case TTScaleOp::Shift: {
      const int shift = r.shift > 31 ? 31 : r.shift;
      const int64_t half = r.denominator / 2, numerator = r.numerator;
      for (int32_t i = 0; i < n; ++i)
        d[i] = static_cast<int32_t>((half + static_cast<int64_t>(s[i]) * numerator) >> shift);
      return;
    }
    case TTScaleOp::Divide:
      for (int32_t i = 0; i < n; ++i) d[i] = scale(r, s[i]);
      return;
    default: {
      const Fixed factor = r.factor;
      for (int32_t i = 0; i < n; ++i) d[i] = applyFixedProduct(s[i], factor);
      return;
    }
  }
}

void TrueTypeScaler::scaleArray26Dot6(const TTScaleRecord& r, const int32_t* s, int32_t* d,
                                      int32_t n) {
  for (int32_t i = 0; i < n; ++i) d[i] = scale26Dot6(r, s[i]);
}

// The inverse of scale26Dot6, from pixels back to 64ths of a font unit. With factor 0x6000, f is
// 384, and 375 becomes 375 * 65536 / 384 = 64000, which is 1000 units. It uses the factor whatever
// operation the record names.
void TrueTypeScaler::unscaleArray(const TTScaleRecord& r, const int32_t* s, int32_t* d,
                                  int32_t n) {
  const Fixed f = r.factor >> 6;
  for (int32_t i = 0; i < n; ++i) d[i] = FixedDiv(s[i], f);
}

void TrueTypeScaler::analyseTransform(const TTMatrix& m, bool* rotated, bool* stretched) {
  Fixed v[4] = {m.a, m.b, m.c, m.d};
  // All four entries are normalised by their common largest magnitude, so the tests below look at
  // the matrix's shape more than its size.
  Fixed largest = maxAbs(maxAbs(v[0], v[1]), maxAbs(v[2], v[3]));
  normalizeFixedArray(v, 4, largest);
  const Fixed a = v[0], b = v[1], c = v[2], d = v[3];
  auto mul = [](Fixed x, Fixed y) { return fixedMul(x, y); };
  // The dot product of the rows (a, b) and (c, d) is zero when they are perpendicular. In that
  // case a quarter turn, with entries 0, 1, -1, 0, counts as neither rotated nor stretched,
  // because one diagonal is empty and the rows are equally long. Skewed rows take the first
  // branch.
  if (wrapAdd(mul(a, c), mul(b, d)) != 0) {
    *rotated = a != 0 && b != 0;
    *stretched = *rotated || wrapAdd(mul(a, a), mul(b, b)) != 0x10000 ||
                 wrapSub(mul(a, d), mul(c, b)) != 0x10000;
  } else {
    *rotated = (a != 0 || d != 0) && (b != 0 || c != 0);
    *stretched = wrapAdd(mul(a, a), mul(b, b)) != wrapAdd(mul(c, c), mul(d, d));
  }
}

// Replaces just the glyph scales. They take effect while useSizeScales is off; sizes, stretches
// and flags stay as setSize left them.
void TrueTypeScaler::setGlyphScales(TTGlobalState* g, const TTMatrix& m, uint16_t upem) {
  const Fixed b = static_cast<Fixed>(static_cast<uint32_t>(upem) << 16);
  setupScale(&g->glyphScaleX, maxAbs(m.a, m.b), b);
  setupScale(&g->glyphScaleY, maxAbs(m.c, m.d), b);
}

void TrueTypeScaler::setSize(TTGlobalState* g, const TTMatrix& m, uint16_t upem, bool roundPpem) {
  Fixed x = maxAbs(m.a, m.b);
  Fixed y = maxAbs(m.c, m.d);
  // The sizes are stored before rounding because applyResidualTransform divides the matrix by
  // them. An axis-aligned matrix then leaves a ratio of 1 or -1, and the outline keeps the rounded
  // size it was scaled to.
  g->ppemX = x;
  g->ppemY = y;
  if (roundPpem) {
    // Rounds to a whole pixel size, 12.5 to 13 and 12.4 to 12. The sum is formed in 64 bits
    // because adding a half to a size near the top of the range would overflow 32.
    x = static_cast<Fixed>((static_cast<int64_t>(x) + 0x8000) & ~INT64_C(0xFFFF));
    y = static_cast<Fixed>((static_cast<int64_t>(y) + 0x8000) & ~INT64_C(0xFFFF));
  }
  g->scaledPpemX = x;
  g->scaledPpemY = y;
  const Fixed b = static_cast<Fixed>(static_cast<uint32_t>(upem) << 16);
  setupScale(&g->sizeScaleX, x, b);
  setupScale(&g->sizeScaleY, y, b);
  g->glyphScaleX = g->sizeScaleX;
  g->glyphScaleY = g->sizeScaleY;
  // The larger axis gives the uniform scale and has stretch 1; the other's stretch is its share of
  // that. Sizes 10 and 20 give xStretch 0x8000 and yStretch 0x10000.
  Fixed larger;
  if (x < y) {
    g->uniformScale = g->sizeScaleY;
    g->xStretch = FixedDiv(x, y);
    g->yStretch = 0x10000;
    larger = y;
  } else {
    g->uniformScale = g->sizeScaleX;
    g->xStretch = 0x10000;
    // x is zero here only if y is not greater, so the stretch is set to 1 rather than divided by
    // zero.
    g->yStretch = x != 0 ? FixedDiv(y, x) : 0x10000;
    larger = x;
  }
  g->squareScaling = x == y;
  // Above 0x7FFF7FFF adding the rounding half would overflow, so the result it would round to is
  // given directly.
  g->ppem = larger > 0x7FFF7FFF ? 0x8000 : static_cast<uint16_t>((larger + 0x8000) >> 16);
  bool rotated, stretched;
  analyseTransform(m, &rotated, &stretched);
  // Bit 0 holds rotated, bit 1 stretched.
  g->transformFlags = static_cast<uint8_t>((rotated ? 1 : 0) | (stretched ? 2 : 0));
}

__attribute__((hot))
void TrueTypeScaler::transformPoints(int32_t count, int32_t* x, int32_t* y, const TTMatrix& m,
                                     Fixed xs, Fixed ys, Fixed mx, Fixed my) {
  // A zero size means a matrix row of zeros when the sizes come from setSize. The points collapse
  // to the origin, and the divisions below never see a zero divisor.
  if (xs == 0 || ys == 0) {
    for (int32_t i = 0; i < count; ++i) x[i] = y[i] = 0;
    return;
  }
  const Fixed a = xs == 0x10000 ? m.a : stretchRatio(m.a, xs);
  const Fixed b = xs == 0x10000 ? m.b : stretchRatio(m.b, xs);
  const Fixed c = ys == 0x10000 ? m.c : stretchRatio(m.c, ys);
  const Fixed d = ys == 0x10000 ? m.d : stretchRatio(m.d, ys);
  if (b == 0 && c == 0 && mx == 0x10000 && my == 0x10000) {
    // Axis-aligned: the cross products are 0 and adding them changes nothing.
    multiplyAxis(x, count, a);
    multiplyAxis(y, count, d);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Both old coordinates are read first, since each new one depends on both and the arrays are
    // overwritten in place.
    const int32_t px = x[i], py = y[i];
    const int32_t nx = wrapAdd(fixedMul(px, a), fixedMul(py, c));
    const int32_t ny = wrapAdd(fixedMul(px, b), fixedMul(py, d));
    x[i] = mx == 0x10000 ? nx : fixedMul(mx, nx);
    y[i] = my == 0x10000 ? ny : fixedMul(my, ny);
  }
}

__attribute__((hot))
void TrueTypeScaler::applyResidualTransform(TTZone* zone, const TTGlobalState& g,
                                            const TTMatrix& size, const TTRenderKey& key) {
  Fixed mx = 0x10000, my = 0x10000;
  if (key.mode == 7) {
    mx = static_cast<Fixed>(static_cast<uint32_t>(key.xMultiplier) << 16);
    my = static_cast<Fixed>(static_cast<uint32_t>(key.yMultiplier) << 16);
  }
  // The phantoms are transformed with the outline so that the metrics they carry stay in step with
  // it; the capacity bounds the arrays.
  const int32_t n = zonePointCount(*zone) + 8;
  transformPoints(n < zone->capacity ? n : zone->capacity, zone->curX, zone->curY, size, g.ppemX,
                  g.ppemY, mx, my);
}

__attribute__((hot))
void TrueTypeScaler::translatePoints(TTZone* zone, const TTMatrix& m, bool hinted) {
  // Takes 16.16 to 26.6 with rounding. An offset of 0.6 pixel, 39322, becomes 38; for a hinted
  // glyph it is then rounded to 64, a whole pixel, so that x positions fitted to the grid stay on
  // it. The y offset keeps its fraction.
  int32_t tx = static_cast<int32_t>((static_cast<int64_t>(m.tx) + 512) >> 10);
  const int32_t ty = static_cast<int32_t>((static_cast<int64_t>(m.ty) + 512) >> 10);
  if (hinted) tx = wrapAdd(tx, 32) & ~63;
  if (tx == 0 && ty == 0) return;
  const int32_t n = zonePointCount(*zone) + 8;
  for (int32_t i = 0; i < n && i < zone->capacity; ++i) {
    zone->curX[i] = wrapAdd(zone->curX[i], tx);
    zone->curY[i] = wrapAdd(zone->curY[i], ty);
  }
}

int32_t TrueTypeScaler::pointCount(const TTZone& zone) { return zonePointCount(zone); }

void TrueTypeScaler::scaleOutline(TTZone* z, const TTGlobalState& g) {
  const int32_t n = zonePointCount(*z);
  scaleArray(axisScale(g, 0), z->fuX, z->unhX, n);
  scaleArray(axisScale(g, 1), z->fuY, z->unhY, n);
}

// Does in one pass what scaling, alignOutlineToLsb, alignPhantomsToLsb and the copies to curX and
// curY do in turn. Both point sets end up equal.
__attribute__((hot))
void TrueTypeScaler::scaleAlignedOutline(TTZone* z, const TTGlobalState& g) {
  const int32_t n = zonePointCount(*z);
  const TTScaleRecord& sx = axisScale(g, 0);
  const TTScaleRecord& sy = axisScale(g, 1);
  // The outline's shift is that of the lsb phantom, which the outline's own
  // points do not change.
  const int32_t lsb = scale(sx, z->fuX[n]);
  // The distance from the lsb to its nearest whole pixel: an lsb of 70 gives 64 - 70 = -6 and one
  // of 100 gives 128 - 100 = 28.
  const int32_t delta = wrapSub(wrapAdd(lsb, 32) & ~63, lsb);
  // The outline before the phantoms, whose slots its last four may cover.
  scaleOutlineAxes(sx, sy, z, n, delta);
  scaleShiftedPair<false>(sx, z->fuX + n, z->unhX + n, z->curX + n, 8, delta);
  scaleShiftedPair<false>(sy, z->fuY + n, z->unhY + n, z->curY + n, 8, 0);
}

void TrueTypeScaler::scalePhantoms(TTZone* z, const TTGlobalState& g) {
  const int32_t n = zonePointCount(*z);
  scaleArray(axisScale(g, 0), z->fuX + n, z->unhX + n, 8);
  scaleArray(axisScale(g, 1), z->fuY + n, z->unhY + n, 8);
}

// Works in place on values in 64ths of a font unit, as unscaledOutlineToCurrent writes them.
// Running it on values already in pixels would scale them twice; unscaleCurrent takes them back.
// The phantoms are not touched.
void TrueTypeScaler::scaleCurrent26Dot6(TTZone* z, const TTGlobalState& g) {
  const int32_t n = zonePointCount(*z);
  scaleArray26Dot6(axisScale(g, 0), z->curX, z->curX, n);
  scaleArray26Dot6(axisScale(g, 1), z->curY, z->curY, n);
}

void TrueTypeScaler::unscaleCurrent(TTZone* z, const TTGlobalState& g) {
  const int32_t n = zonePointCount(*z);
  unscaleArray(axisScale(g, 0), z->curX, z->curX, n);
  unscaleArray(axisScale(g, 1), z->curY, z->curY, n);
}

void TrueTypeScaler::unscalePhantoms(TTZone* z, const TTGlobalState& g) {
  const int32_t n = zonePointCount(*z);
  unscaleArray(axisScale(g, 0), z->curX + n, z->curX + n, 8);
  unscaleArray(axisScale(g, 1), z->curY + n, z->curY + n, 8);
}

namespace {
void shiftLeft6(const int32_t* s, int32_t* d, int32_t n) {
  // Shifted as unsigned, so negative coordinates and overflow wrap instead of being undefined.
  for (int32_t i = 0; i < n; ++i) d[i] = static_cast<int32_t>(static_cast<uint32_t>(s[i]) << 6);
}
}  // namespace

void TrueTypeScaler::unscaledOutlineToCurrent(TTZone* z) {
  const int32_t n = zonePointCount(*z);
  shiftLeft6(z->fuX, z->curX, n);
  shiftLeft6(z->fuY, z->curY, n);
}

void TrueTypeScaler::unscaledPhantomsToCurrent(TTZone* z) {
  const int32_t n = zonePointCount(*z);
  shiftLeft6(z->fuX + n, z->curX + n, 8);
  shiftLeft6(z->fuY + n, z->curY + n, 8);
}

// Copies the outline alone; the phantoms in unhX and unhY keep their values.
void TrueTypeScaler::saveCurrentAsUnhinted(TTZone* z) {
  const int32_t n = zonePointCount(*z);
  std::memcpy(z->unhX, z->curX, sizeof(int32_t) * n);
  std::memcpy(z->unhY, z->curY, sizeof(int32_t) * n);
}

void TrueTypeScaler::copyUnhintedToCurrent(TTZone* z) {
  const int32_t n = zonePointCount(*z);
  std::memcpy(z->curX, z->unhX, sizeof(int32_t) * n);
  std::memcpy(z->curY, z->unhY, sizeof(int32_t) * n);
}

__attribute__((hot))
void TrueTypeScaler::copyPhantomsToCurrent(TTZone* z) {
  const int32_t n = zonePointCount(*z);
  std::memcpy(z->curX + n, z->unhX + n, sizeof(int32_t) * 8);
  std::memcpy(z->curY + n, z->unhY + n, sizeof(int32_t) * 8);
}

// Reads the lsb phantom but leaves it unmoved, so it must run before alignPhantomsToLsb. Once that
// has put the phantom on a whole pixel, the delta here would be 0 and the outline would stay
// behind.
void TrueTypeScaler::alignOutlineToLsb(TTZone* z) {
  const int32_t n = zonePointCount(*z);
  const int32_t delta = wrapSub(wrapAdd(z->unhX[n], 32) & ~63, z->unhX[n]);
  for (int32_t i = 0; i < n; ++i) z->unhX[i] = wrapAdd(z->unhX[i], delta);
}

void TrueTypeScaler::alignPhantomsToLsb(TTZone* z) {
  const int32_t n = zonePointCount(*z);
  // Taken before the loop, whose first step changes the very phantom it is computed from.
  const int32_t delta = wrapSub(wrapAdd(z->unhX[n], 32) & ~63, z->unhX[n]);
  for (int32_t i = n; i < n + 8; ++i) z->unhX[i] = wrapAdd(z->unhX[i], delta);
}

// Moves the first two phantoms by the same amount, so the distance between them, the advance,
// survives the rounding.
void TrueTypeScaler::roundLsbPhantom(TTZone* z) {
  const int32_t n = zonePointCount(*z);
  const int32_t delta = wrapSub(wrapAdd(z->unhX[n], 32) & ~63, z->unhX[n]);
  z->unhX[n] = wrapAdd(z->unhX[n], delta);
  z->unhX[n + 1] = wrapAdd(z->unhX[n + 1], delta);
}

void TrueTypeScaler::shiftUnhinted(TTZone* z, int32_t dx, int32_t dy, int32_t first,
                                   int32_t count) {
  for (int32_t i = first; i < first + count && i < z->capacity; ++i) {
    if (dx != 0) z->unhX[i] = wrapAdd(z->unhX[i], dx);
    if (dy != 0) z->unhY[i] = wrapAdd(z->unhY[i], dy);
  }
}

void TrueTypeScaler::shiftCurrent(TTZone* z, int32_t dx, int32_t dy) {
  const int32_t n = zonePointCount(*z);
  for (int32_t i = 0; i < n; ++i) {
    if (dx != 0) z->curX[i] = wrapAdd(z->curX[i], dx);
    if (dy != 0) z->curY[i] = wrapAdd(z->curY[i], dy);
  }
}

__attribute__((hot))
void TrueTypeScaler::clearTouchFlags(TTZone* z) {
  // One byte per point, phantoms included.
  const int32_t n = zonePointCount(*z) + 8;
  std::memset(z->touch, 0, n < z->capacity ? n : z->capacity);
}

void TrueTypeScaler::clearZone(TTZone* z) {
  // With contours present, clearing stops after the last contour's end point and later slots keep
  // their contents; with none, the whole capacity is cleared.
  int32_t n = z->capacity;
  if (z->contourCount > 0) {
    const int32_t last = z->contourEnds[z->contourCount - 1] + 1;
    if (last < n) n = last;
  }
  const size_t words = sizeof(int32_t) * static_cast<size_t>(n);
  std::memset(z->curX, 0, words);
  std::memset(z->curY, 0, words);
  std::memset(z->unhX, 0, words);
  std::memset(z->unhY, 0, words);
  std::memset(z->fuX, 0, words);
  std::memset(z->fuY, 0, words);
  std::memset(z->onCurve, 0, n);
  std::memset(z->touch, 0, n);
  // Done last, because the range above is read from contourEnds.
  for (int32_t c = 0; c < z->contourCount; ++c) z->contourStarts[c] = z->contourEnds[c] = 0;
}

// Recomputes the advance and height from the font-unit phantoms, replacing what curX[n+1] and
// curY[n+3] held. curX[n] and curY[n+2] are inputs and must already be set.
__attribute__((hot))
void TrueTypeScaler::setAdvancePhantoms(TTZone* z, const TTGlobalState& g, uint16_t upem,
                                        const TTRenderKey& key) {
  const int32_t n = zonePointCount(*z);
  const int32_t em = narrow16(upem);
  // The 16.16 advance in pixels plus the rounding half for the shift by 10. At size 12, 1139 of
  // 2048 units give 437376 + 512, then 427 in 26.6, which rounds to 448, or 7 pixels.
  const int32_t w = wrapAdd(mulDiv(g.scaledPpemX, narrow16(z->fuX[n + 1] - static_cast<int64_t>(z->fuX[n])), em), 512);
  int32_t advance;
  // Factors count only in mode 7, and those of zero or less become 1, which also keeps the
  // divisions below from dividing by zero.
  const int32_t kx = key.mode == 7 && key.xFactor > 0 ? key.xFactor : 1;
  const int32_t ky = key.mode == 7 && key.yFactor > 0 ? key.yFactor : 1;
  // Rounds to a kx-th of a pixel by working on a grid kx times finer. For kx = 4, 427 becomes
  // 1708, rounds to 1728 and returns as 432, or 6.75 pixels.
  if (kx != 1)
    advance = (wrapAdd((w >> 10) * kx, 32) & ~63) / kx;
  else
    advance = wrapAdd(w >> 10, 32) & ~63;
  z->curX[n + 1] = wrapAdd(z->curX[n], advance);
  int32_t h = wrapAdd(mulDiv(g.scaledPpemY, narrow16(z->fuY[n + 3] - static_cast<int64_t>(z->fuY[n + 2])), em), 512) >> 10;
  // The top position and the height are rounded separately and then added, so both vertical
  // phantoms land on the grid and their distance is the rounded height.
  int32_t top = z->curY[n + 2];
  if (ky != 1) {
    top = (wrapAdd(top * ky, 32) & ~63) / ky;
    h = (wrapAdd(h * ky, 32) & ~63) / ky;
  } else {
    top = wrapAdd(top, 32) & ~63;
    h = wrapAdd(h, 32) & ~63;
  }
  z->curY[n + 2] = top;
  z->curY[n + 3] = wrapAdd(top, h);
}

}  // namespace fonts
}  // namespace lumora
