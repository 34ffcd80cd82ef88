// Motion compensation kernels: luma quarter-sample and chroma eighth-sample
// interpolation (H.264 8.4.2.2), explicit weighted prediction (8.4.2.3.2),
// block copies, averages and the chroma pair split.
#include <cstddef>
#include <cstring>

#include "codec/kernels/lanes16.h"
#include "codec/kernels/plane_pair_copy.h"
#include "codec/kernels/plain.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TLXVC {

namespace {

inline int32_t Tap6(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  return a - 5 * b + 20 * c + 20 * d - 5 * e + f;
}

// The six-tap filter over samples, in 16-bit arithmetic (its sums lie in
// -2550..10710), which the vectoriser keeps in 16-bit lanes.
inline int16_t Tap6Samples(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e, int16_t f) {
  return static_cast<int16_t>(static_cast<int16_t>(a + f) - static_cast<int16_t>(5 * static_cast<int16_t>(b + e)) +
                              static_cast<int16_t>(20 * static_cast<int16_t>(c + d)));
}

// A rounded half sample from a six-tap sum.
inline uint8_t HalfSample(int16_t sum) {
  const int16_t v = static_cast<int16_t>(static_cast<int16_t>(sum + 16) >> 5);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The row counts of whole blocks are unrolled (the loop's own instructions
// cost as much as a row's copy). Two rows are addressed from one pair of
// pointers, which step two strides at a time; the doubled strides are
// hidden from the compiler, which would otherwise step the pointers row by
// row again.
template <int W, int R>
inline void CopyRows(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss) {
  const ptrdiff_t d1 = ds, s1 = ss;
  ptrdiff_t d2 = 2 * d1, s2 = 2 * s1;
  asm("" : "+r"(d2), "+r"(s2));
#pragma GCC unroll 8
  for (int32_t y = 0; y < R; y += 2, dst += d2, src += s2) {
    memcpy(dst, src, W);
    memcpy(dst + d1, src + s1, W);
  }
}

template <int W>
void CopyBlock(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t rows) {
  if (rows == 16) return CopyRows<W, 16>(dst, ds, src, ss);
  if (rows == 8) return CopyRows<W, 8>(dst, ds, src, ss);
  if (rows == 4) return CopyRows<W, 4>(dst, ds, src, ss);
  for (int32_t y = 0; y < rows; ++y) memcpy(dst + y * ds, src + y * ss, W);
}

// Each row is formed in a local buffer and then stored: the buffer cannot
// overlap the sources, so the fixed-width loop vectorises without an
// overlap check.
template <int W>
void AverageBlock(uint8_t* dst, int32_t ds, const uint8_t* a, const uint8_t* b, int32_t ss, int32_t rows) {
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t row[W];
    for (int x = 0; x < W; ++x) row[x] = static_cast<uint8_t>((a[y * ss + x] + b[y * ss + x] + 1) >> 1);
    memcpy(dst + y * ds, row, W);
  }
}

inline Lanes16 Load16(const int16_t* p) {
  Lanes16 v;
  memcpy(&v, p, sizeof(v));
  return v;
}

// Six-tap sums of eight lanes, each tap a lane vector of samples or of
// sums; in 16 bits for samples (-2550..10710). Formed as (a + f) + 5 x with
// x = 4 (c + d) - (b + e), which is the same sum modulo 2^16.
inline Lanes16 Tap6Lanes(Lanes16 a, Lanes16 b, Lanes16 c, Lanes16 d, Lanes16 e, Lanes16 f) {
  const Lanes16 x = (c + d) * 4 - (b + e);
#if defined(__SSE2__)
  // 5 x by one multiply: the compiler would otherwise form it as a copy, a
  // shift and an add.
  Lanes16 five = Splat16(5);
  asm("" : "+x"(five));
  return (a + f) + x * five;
#else
  return (a + f) + x * 5;
#endif
}

// Horizontal half samples b of W (8 or 16) columns of one row: p[-2 .. W + 2]
// are read, each six-tap sum is taken in lanes, rounded and clipped.
template <int W>
inline void HorizontalHalves(const uint8_t* p, uint8_t* b) {
  const Lanes16 round = Splat16(16);
  if constexpr (W == 16) {
    Lanes16 a0, a1, b0, b1, c0, c1, d0, d1, e0, e1, f0, f1;
    Widen16(p - 2, &a0, &a1);
    Widen16(p - 1, &b0, &b1);
    Widen16(p, &c0, &c1);
    Widen16(p + 1, &d0, &d1);
    Widen16(p + 2, &e0, &e1);
    Widen16(p + 3, &f0, &f1);
    StorePixels16(b, (Tap6Lanes(a0, b0, c0, d0, e0, f0) + round) >> 5, (Tap6Lanes(a1, b1, c1, d1, e1, f1) + round) >> 5);
  } else {
    const Lanes16 s = Tap6Lanes(Widen8(p - 2), Widen8(p - 1), Widen8(p), Widen8(p + 1), Widen8(p + 2), Widen8(p + 3));
    StorePixels8(b, (s + round) >> 5);
  }
}

// Unrounded vertical six-tap sums of columns x0..x0 + 7 for rows 0..rows - 1
// into v[y][col..col + 7], each source row loaded once; unrolled for R 8
// and 16 as VerticalHalvesOf is.
template <int R>
inline void VerticalSumsOf(const uint8_t* src, int32_t ss, int32_t x0, int32_t rows, int16_t (*v)[24], int32_t col) {
  if (R) rows = R;
  const uint8_t* p = src + x0 - 2 * ss;
  Lanes16 r0 = Widen8(p), r1 = Widen8(p + ss), r2 = Widen8(p + 2 * ss), r3 = Widen8(p + 3 * ss),
          r4 = Widen8(p + 4 * ss);
#pragma GCC unroll 16
  for (int32_t y = 0; y < rows; ++y) {
    const Lanes16 r5 = Widen8(p + (y + 5) * ss);
    const Lanes16 s = Tap6Lanes(r0, r1, r2, r3, r4, r5);
    memcpy(&v[y][col], &s, sizeof(s));
    r0 = r1;
    r1 = r2;
    r2 = r3;
    r3 = r4;
    r4 = r5;
  }
}

inline void VerticalSums(const uint8_t* src, int32_t ss, int32_t x0, int32_t rows, int16_t (*v)[24], int32_t col) {
  if (rows == 16) return VerticalSumsOf<16>(src, ss, x0, rows, v, col);
  if (rows == 8) return VerticalSumsOf<8>(src, ss, x0, rows, v, col);
  VerticalSumsOf<0>(src, ss, x0, rows, v, col);
}

// Vertical half samples h of columns x0..x0 + 7 for rows 0..rows - 1 into
// h[y * hs + col..col + 7], each source row loaded once. The whole-block
// row counts (R 8 and 16) are unrolled, which leaves the five rows carried
// from one row to the next in place instead of moving them.
template <int R>
inline void VerticalHalvesOf(const uint8_t* src, int32_t ss, int32_t x0, int32_t rows, uint8_t* h, int32_t hs) {
  if (R) rows = R;
  const uint8_t* p = src + x0 - 2 * ss;
  Lanes16 r0 = Widen8(p), r1 = Widen8(p + ss), r2 = Widen8(p + 2 * ss), r3 = Widen8(p + 3 * ss),
          r4 = Widen8(p + 4 * ss);
#pragma GCC unroll 16
  for (int32_t y = 0; y < rows; ++y) {
    const Lanes16 r5 = Widen8(p + (y + 5) * ss);
    StorePixels8(h + y * hs, (Tap6Lanes(r0, r1, r2, r3, r4, r5) + 16) >> 5);
    r0 = r1;
    r1 = r2;
    r2 = r3;
    r3 = r4;
    r4 = r5;
  }
}

inline void VerticalHalves(const uint8_t* src, int32_t ss, int32_t x0, int32_t rows, uint8_t* h, int32_t hs) {
  if (rows == 16) return VerticalHalvesOf<16>(src, ss, x0, rows, h, hs);
  if (rows == 8) return VerticalHalvesOf<8>(src, ss, x0, rows, h, hs);
  VerticalHalvesOf<0>(src, ss, x0, rows, h, hs);
}

// Centre half samples j of eight columns from their vertical sums v[0..12]
// (columns -2..10 about the first): (sum + 512) >> 10 of the horizontal
// six-tap sum, which needs 20 bits, worked out in 16 bits exactly as
// floor(sum / 16) = ((((a - b) >> 2) - b + c) >> 2) + c with a, b and c
// the sums of the outer, middle and inner tap pairs. The second quarter is
// taken of its two terms apart (and their remainders), since their sum can
// reach +-33150.
inline Lanes16 CentreLanes(const int16_t* v) {
  const Lanes16 a = Load16(v) + Load16(v + 5), b = Load16(v + 1) + Load16(v + 4), c = Load16(v + 2) + Load16(v + 3);
  const Lanes16 d = (a - b) >> 2, e = c - b;
  const Lanes16 q = (d >> 2) + (e >> 2) + (((d & 3) + (e & 3)) >> 2);
  return Pixel16((q + c + 32) >> 6);
}

// Quarter-sample luma prediction for one (width, dx, dy). Half samples b
// (horizontal), h (vertical) and j (centre) are formed into small buffers
// and averaged as the standard's table of positions says.
template <int W, int DX, int DY>
void LumaQpel(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t rows) {
  if (DX == 0 && DY == 0) {
    CopyBlock<W>(dst, ds, src, ss, rows);
    return;
  }
  if constexpr (DY == 0 && W >= 8) {
    // Each row's half samples b go straight into its average with the full
    // samples (or out as they are).
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* g = src + y * ss;
      uint8_t b[W], d[W];  // see AverageBlock
      HorizontalHalves<W>(g, b);
      for (int x = 0; x < W; ++x) d[x] = DX == 2 ? b[x] : static_cast<uint8_t>((b[x] + g[x + (DX == 3)] + 1) >> 1);
      memcpy(dst + y * ds, d, W);
    }
    return;
  }
  constexpr bool kNeedB = DX != 0 && !(DX == 2 && DY == 2) && !((DX == 1 || DX == 3) && DY == 2) ;
  constexpr bool kNeedH = DY != 0 && !(DX == 2 && DY == 2) && !(DX == 2 && (DY == 1 || DY == 3));
  constexpr bool kNeedJ = (DX == 2 && DY != 0) || (DY == 2 && DX != 0);
  uint8_t B[17][16];  // b at rows 0..rows (row rows is "s" for the last row)
  uint8_t H[16][17];  // h at columns 0..W (column W is "m" for the last column)
  uint8_t J[16][16];
  // Of 8 and more columns, b is formed row by row where it is averaged.
  constexpr bool kRowB = kNeedB && W >= 8;
  if constexpr (kNeedB && !kRowB) {
    const int32_t bRows = rows + ((DY == 3) ? 1 : 0);
    for (int32_t y = 0; y < bRows; ++y) {
      const uint8_t* p = src + y * ss;
      for (int x = 0; x < W; ++x)
        B[y][x] = HalfSample(Tap6Samples(p[x - 2], p[x - 1], p[x], p[x + 1], p[x + 2], p[x + 3]));
    }
  }
  if constexpr (kNeedH && W >= 8) {
    // Eight columns at a time down the block; for DX 3 only columns
    // 1..W are used, so those are formed.
    constexpr int kFirst = DX == 3 ? 1 : 0;
    for (int x0 = 0; x0 < W; x0 += 8) VerticalHalves(src, ss, x0 + kFirst, rows, &H[0][x0 + kFirst], 17);
  } else if (kNeedH) {
    // Column W (for DX 3) apart, so that the fixed-width loop vectorises.
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* p = src + y * ss;
      for (int x = 0; x < W; ++x)
        H[y][x] = HalfSample(Tap6Samples(p[x - 2 * ss], p[x - ss], p[x], p[x + ss], p[x + 2 * ss], p[x + 3 * ss]));
      if (DX == 3) {
        const int x = W;
        H[y][x] = HalfSample(Tap6Samples(p[x - 2 * ss], p[x - ss], p[x], p[x + ss], p[x + 2 * ss], p[x + 3 * ss]));
      }
    }
  }
  if (kNeedJ) {
    int16_t V[16][24];  // unrounded vertical sums, columns -2..W+2
    if constexpr (W >= 8) {
      // Eight columns of vertical sums at a time, each source row loaded
      // once (the last group overlaps the one before), then j eight lanes
      // at a time.
      for (int x0 = -2; x0 < W - 2; x0 += 8) VerticalSums(src, ss, x0, rows, V, x0 + 2);
      VerticalSums(src, ss, W - 5, rows, V, W - 3);
      for (int32_t y = 0; y < rows; ++y)
        for (int x = 0; x < W; x += 8) Narrow8(&J[y][x], CentreLanes(&V[y][x]));
    } else {
      for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* p = src + y * ss;
        for (int x = -2; x < W + 3; ++x)
          V[y][x + 2] = Tap6Samples(p[x - 2 * ss], p[x - ss], p[x], p[x + ss], p[x + 2 * ss], p[x + 3 * ss]);
        for (int x = 0; x < W; ++x) {
          const int16_t* v = &V[y][x];
          J[y][x] = Clip1((Tap6(v[0], v[1], v[2], v[3], v[4], v[5]) + 512) >> 10);
        }
      }
    }
  }
  // Each row is formed in a local buffer, which cannot overlap the source,
  // so that the loop vectorises without an overlap check.
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* g = src + y * ss;
    uint8_t d[W];
    // The b row the average takes: row y, or y + 1 for DY 3 ("s").
    uint8_t bRow[W];
    if constexpr (kRowB) HorizontalHalves<W>(src + (y + (DY == 3 ? 1 : 0)) * ss, bRow);
    const uint8_t* b = kRowB ? bRow : B[y + (DY == 3 ? 1 : 0)];
    for (int x = 0; x < W; ++x) {
      int32_t v;
      if (DY == 0) {
        v = DX == 1 ? (g[x] + b[x] + 1) >> 1 : DX == 2 ? b[x] : (b[x] + g[x + 1] + 1) >> 1;
      } else if (DX == 0) {
        v = DY == 1 ? (g[x] + H[y][x] + 1) >> 1 : DY == 2 ? H[y][x] : (H[y][x] + g[x + ss] + 1) >> 1;
      } else if (DX == 2 && DY == 2) {
        v = J[y][x];
      } else if (DX == 2) {
        v = DY == 1 ? (b[x] + J[y][x] + 1) >> 1 : (J[y][x] + b[x] + 1) >> 1;
      } else if (DY == 2) {
        v = DX == 1 ? (H[y][x] + J[y][x] + 1) >> 1 : (J[y][x] + H[y][x + 1] + 1) >> 1;
      } else {
        int32_t hh = DX == 1 ? H[y][x] : H[y][x + 1];
        v = (b[x] + hh + 1) >> 1;
      }
      d[x] = static_cast<uint8_t>(v);
    }
    memcpy(dst + y * ds, d, W);
  }
}

template <int W>
void LumaMcDispatch(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t dx, int32_t dy, int32_t rows) {
  constexpr int kBlock = W == 16 ? 0 : W == 8 ? 1 : 2;
  LumaMcKernels[kBlock * 16 + (dy & 3) * 4 + (dx & 3)](src, ss, dst, ds, rows);
}

// Samples a[0..3] and b[0..3] as lanes 0..3 and 4..7, and lanes 0..3 and
// 4..7 (each 0..255) back to a[0..3] and b[0..3]; on SSE2 by unpacks alone
// and by one saturating pack.
#if defined(__SSE2__)
inline Lanes16 WidenPair4(const uint8_t* a, const uint8_t* b) {
  int32_t x, y;
  memcpy(&x, a, 4);
  memcpy(&y, b, 4);
  const __m128i w = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(x), _mm_cvtsi32_si128(y)),
                                      _mm_setzero_si128());
  Lanes16 v;
  memcpy(&v, &w, 16);
  return v;
}
inline void NarrowPair4(uint8_t* a, uint8_t* b, Lanes16 v) {
  __m128i w;
  memcpy(&w, &v, 16);
  const __m128i p = _mm_packus_epi16(w, w);
  const int32_t x = _mm_cvtsi128_si32(p), y = _mm_cvtsi128_si32(_mm_shuffle_epi32(p, _MM_SHUFFLE(1, 1, 1, 1)));
  memcpy(a, &x, 4);
  memcpy(b, &y, 4);
}
#else
inline Lanes16 WidenPair4(const uint8_t* a, const uint8_t* b) { return Widen4x2(a, b); }
inline void NarrowPair4(uint8_t* a, uint8_t* b, Lanes16 v) { Narrow4x2(a, b, v); }
#endif

// Both planes' rows copied, the block row counts unrolled.
template <int W>
void CopyPlanes(const uint8_t* cb, const uint8_t* cr, int32_t ss, uint8_t* dcb, uint8_t* dcr, int32_t ds,
                int32_t rows) {
  if (rows == 8) return CopyPlanePair<W, 8>(cb, cr, ss, dcb, dcr, ds);
  if (rows == 4) return CopyPlanePair<W, 4>(cb, cr, ss, dcb, dcr, ds);
  if (rows == 2) return CopyPlanePair<W, 2>(cb, cr, ss, dcb, dcr, ds);
  CopyPlanePair<W>(cb, cr, ss, dcb, dcr, ds, rows);
}

// The weights sum to 64, so each weighted sum is at most 64 * 255 + 32 and
// the arithmetic is done in 16-bit lanes. A full-sample vector (weight 64 on
// the sample itself) is a copy. The row loops are kept as loops: unrolled,
// the instruction-cache room they took cost more than the loops' own
// instructions (three of a row's twenty).
template <int W>
void ChromaBlock(const uint8_t* cb, const uint8_t* cr, int32_t ss, uint8_t* dcb, uint8_t* dcr, int32_t ds,
                 const uint8_t* w, int32_t rows) {
  const uint16_t w00 = w[0], w10 = w[1], w01 = w[2], w11 = w[3];
  if (w10 == 0 && w01 == 0 && w11 == 0) return CopyPlanes<W>(cb, cr, ss, dcb, dcr, ds, rows);
  // Each weight over eight lanes, shuffled out of one load of the four.
  const Lanes16 weights = Widen4x2(w, w);
  const Lanes16 k00 = __builtin_shufflevector(weights, weights, 0, 0, 0, 0, 0, 0, 0, 0);
  const Lanes16 k10 = __builtin_shufflevector(weights, weights, 1, 1, 1, 1, 1, 1, 1, 1);
  const Lanes16 k01 = __builtin_shufflevector(weights, weights, 2, 2, 2, 2, 2, 2, 2, 2);
  const Lanes16 k11 = __builtin_shufflevector(weights, weights, 3, 3, 3, 3, 3, 3, 3, 3);
  if constexpr (W == 4) {
    // Both planes a row at a time, Cb in lanes 0..3 and Cr in 4..7, each
    // source row loaded once for the two output rows it serves; as for 8
    // columns, the neighbours of weight 0 are left out.
    const Lanes16 round = Splat16(32);
    if (w11 == 0 && w10 == 0) {
      Lanes16 a = WidenPair4(cb, cr);
#pragma GCC unroll 1
      for (int32_t y = 0; y < rows; ++y) {
        const ptrdiff_t o = (y + 1) * ss;
        const Lanes16 b = WidenPair4(cb + o, cr + o);
        NarrowPair4(dcb + y * ds, dcr + y * ds, (k00 * a + k01 * b + round) >> 6);
        a = b;
      }
    } else if (w11 == 0 && w01 == 0) {
#pragma GCC unroll 1
      for (int32_t y = 0; y < rows; ++y) {
        const ptrdiff_t o = y * ss;
        const Lanes16 a = WidenPair4(cb + o, cr + o), a1 = WidenPair4(cb + o + 1, cr + o + 1);
        NarrowPair4(dcb + y * ds, dcr + y * ds, (k00 * a + k10 * a1 + round) >> 6);
      }
    } else {
      Lanes16 a = WidenPair4(cb, cr), a1 = WidenPair4(cb + 1, cr + 1);
#pragma GCC unroll 1
      for (int32_t y = 0; y < rows; ++y) {
        const ptrdiff_t o = (y + 1) * ss;
        const Lanes16 b = WidenPair4(cb + o, cr + o), b1 = WidenPair4(cb + o + 1, cr + o + 1);
        NarrowPair4(dcb + y * ds, dcr + y * ds, (k00 * a + k10 * a1 + k01 * b + k11 * b1 + round) >> 6);
        a = b;
        a1 = b1;
      }
    }
    return;
  }
  // The planes go through one copy of the row code (a second copy would
  // only cost instruction-cache room).
#pragma GCC unroll 1
  for (int plane = 0; plane < 2; ++plane) {
    const uint8_t* s = plane ? cr : cb;
    uint8_t* d = plane ? dcr : dcb;
    if constexpr (W == 8) {
      // A row at a time in eight 16-bit lanes (no sum exceeds 64 * 255 + 32),
      // each source row loaded once for the two output rows it serves. A
      // vector with no horizontal or no vertical part leaves out the
      // neighbours whose weights are 0.
      const Lanes16 round = Splat16(32);
      if (w11 == 0 && w10 == 0) {
        Lanes16 a = Widen8(s);
#pragma GCC unroll 1
        for (int32_t y = 0; y < rows; ++y) {
          const Lanes16 b = Widen8(s + (y + 1) * ss);
          StorePixels8(d + y * ds, (k00 * a + k01 * b + round) >> 6);
          a = b;
        }
        continue;
      }
      if (w11 == 0 && w01 == 0) {
#pragma GCC unroll 1
        for (int32_t y = 0; y < rows; ++y) {
          const uint8_t* p = s + y * ss;
          StorePixels8(d + y * ds, (k00 * Widen8(p) + k10 * Widen8(p + 1) + round) >> 6);
        }
        continue;
      }
      Lanes16 a = Widen8(s), a1 = Widen8(s + 1);
#pragma GCC unroll 1
      for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* q = s + (y + 1) * ss;
        const Lanes16 b = Widen8(q), b1 = Widen8(q + 1);
        StorePixels8(d + y * ds, (k00 * a + k10 * a1 + k01 * b + k11 * b1 + round) >> 6);
        a = b;
        a1 = b1;
      }
      continue;
    }
    // Narrow blocks are worked on kLines rows at a time, gathered into one
    // 16-sample run for the vectoriser; a remainder row goes alone.
    constexpr int kLines = 16 / W;
    int32_t y = 0;
    for (; y + kLines <= rows; y += kLines) {
      uint8_t a[16], a1[16], b[16], b1[16], out[16];
      for (int l = 0; l < kLines; ++l) {
        const uint8_t* p = s + (y + l) * ss;
        memcpy(a + l * W, p, W);
        memcpy(a1 + l * W, p + 1, W);
        memcpy(b + l * W, p + ss, W);
        memcpy(b1 + l * W, p + ss + 1, W);
      }
      for (int x = 0; x < 16; ++x) {
        const uint16_t sum = static_cast<uint16_t>(
            static_cast<uint16_t>(w00 * a[x]) + static_cast<uint16_t>(w10 * a1[x]) +
            static_cast<uint16_t>(w01 * b[x]) + static_cast<uint16_t>(w11 * b1[x]) + 32);
        out[x] = static_cast<uint8_t>(sum >> 6);
      }
      for (int l = 0; l < kLines; ++l) memcpy(d + (y + l) * ds, out + l * W, W);
    }
    for (; y < rows; ++y) {
      const uint8_t* p = s + y * ss;
      const uint8_t* q = p + ss;
      uint8_t row[W];  // see AverageBlock
      for (int x = 0; x < W; ++x) {
        const uint16_t sum = static_cast<uint16_t>(
            static_cast<uint16_t>(w00 * p[x]) + static_cast<uint16_t>(w10 * p[x + 1]) +
            static_cast<uint16_t>(w01 * q[x]) + static_cast<uint16_t>(w11 * q[x + 1]) + 32);
        row[x] = static_cast<uint8_t>(sum >> 6);
      }
      memcpy(d + y * ds, row, W);
    }
  }
}

template <int W>
void WeightedBlock(uint8_t* s, int32_t stride, int32_t logWD, int32_t weight, int32_t offset, int32_t rows) {
  logWD &= 0xFF;
  if (logWD > 31) logWD = 31;
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* p = s + y * stride;
    for (int x = 0; x < W; ++x) {
      int32_t v = logWD >= 1 ? ((p[x] * weight + (1 << (logWD - 1))) >> logWD) + offset : p[x] * weight + offset;
      p[x] = Clip1(v);
    }
  }
}

void Deinterleave8x8(uint8_t* a, uint8_t* b, int32_t ds, const uint8_t* src, int32_t ss) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      a[y * ds + x] = src[y * ss + 2 * x];
      b[y * ds + x] = src[y * ss + 2 * x + 1];
    }
}

}  // namespace

#define QPEL_ROW(W, DY) LumaQpel<W, 0, DY>, LumaQpel<W, 1, DY>, LumaQpel<W, 2, DY>, LumaQpel<W, 3, DY>
#define QPEL_WIDTH(W) QPEL_ROW(W, 0), QPEL_ROW(W, 1), QPEL_ROW(W, 2), QPEL_ROW(W, 3)
const LumaMcKernelFn LumaMcKernels[48] = {QPEL_WIDTH(16), QPEL_WIDTH(8), QPEL_WIDTH(4)};
#undef QPEL_WIDTH
#undef QPEL_ROW

void FillPlainMc(DspTable* t) {
  t->copy[0] = CopyBlock<4>;
  t->copy[1] = CopyBlock<8>;
  t->copy[2] = CopyBlock<16>;
  t->average[0] = AverageBlock<4>;
  t->average[1] = AverageBlock<8>;
  t->average[2] = AverageBlock<16>;
  t->lumaMc[0] = LumaMcDispatch<4>;
  t->lumaMc[1] = LumaMcDispatch<8>;
  t->lumaMc[2] = LumaMcDispatch<16>;
  t->chromaMc[0] = ChromaBlock<2>;
  t->chromaMc[1] = ChromaBlock<4>;
  t->chromaMc[2] = ChromaBlock<8>;
  t->weighted[0] = WeightedBlock<2>;
  t->weighted[1] = WeightedBlock<4>;
  t->weighted[2] = WeightedBlock<8>;
  t->weighted[3] = WeightedBlock<16>;
  t->deinterleaveChroma8x8 = Deinterleave8x8;
}

}  // namespace TLXVC
