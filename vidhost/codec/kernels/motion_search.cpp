// Motion-search kernels over precomputed half-sample planes: the six-tap
// half-sample planes of a reference (H.264 8.4.2.2.1) and the SADs of the
// eight half-sample and eight quarter-sample neighbours of a vector.
#include <cstring>

#include "codec/kernels/composed.h"
#include "codec/kernels/lanes16.h"
#include "codec/kernels/plain.h"

namespace TLXVC {

namespace {

template <int W>
int32_t Sad(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t rows) {
  int32_t sum = 0;
  for (int32_t y = 0; y < rows; ++y)
    for (int x = 0; x < W; ++x) {
      const int32_t d = s[y * ss + x] - r[y * rs + x];
      sum += d < 0 ? -d : d;
    }
  return sum;
}

template <int W>
int32_t SadAvg(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs, int32_t rows) {
  int32_t sum = 0;
  for (int32_t y = 0; y < rows; ++y)
    for (int x = 0; x < W; ++x) {
      const int32_t d = s[y * ss + x] - ((a[y * rs + x] + b[y * rs + x] + 1) >> 1);
      sum += d < 0 ? -d : d;
    }
  return sum;
}

inline int32_t Tap6(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  return a - 5 * b + 20 * c + 20 * d - 5 * e + f;
}

// One sample of the h plane from the full-sample row f, for rows narrower
// than a run of 16.
inline void AcrossSample(const uint8_t* __restrict f, uint8_t* __restrict h) {
  *h = Clip1((Tap6(f[-2], f[-1], f[0], f[1], f[2], f[3]) + 16) >> 5);
}

// One sample of the v plane below f and its vertical sum with the v
// sample's rounding 16 added (-2534 .. 10726, 16-bit; see CentreLanes), for
// rows narrower than a run of 16.
inline void DownSample(const uint8_t* __restrict f, uint8_t* __restrict v, int16_t* __restrict sum, intptr_t stride) {
  const int32_t s = Tap6(f[-2 * stride], f[-stride], f[0], f[stride], f[2 * stride], f[3 * stride]) + 16;
  *sum = static_cast<int16_t>(s);
  *v = Clip1(s >> 5);
}

// 16 samples in two halves of eight 16-bit lanes.
struct Wide16 {
  Lanes16 lo, hi;
};
inline Wide16 LoadWide16(const uint8_t* p) {
  Wide16 w;
  Widen16(p, &w.lo, &w.hi);
  return w;
}

// The six-tap sum of six 16-bit lanes, (p0 + p5) + 5 (4 (p2 + p3) - (p1 + p4))
// (-2550 .. 10710 from samples).
inline Lanes16 Tap6Lanes(Lanes16 p0, Lanes16 p1, Lanes16 p2, Lanes16 p3, Lanes16 p4, Lanes16 p5) {
  const Lanes16 inner = (p2 + p3) * 4 - (p1 + p4);
#if defined(__SSE2__)
  // One multiply: the compiler's shift and add for * 5 takes three
  // instructions with the register copy (the empty statement hides the
  // constant, which the compiler would otherwise turn into them).
  __m128i i, five = _mm_set1_epi16(5);
  __asm__("" : "+x"(five));
  memcpy(&i, &inner, 16);
  const __m128i times5 = _mm_mullo_epi16(i, five);
  Lanes16 t;
  memcpy(&t, &times5, 16);
  return (p0 + p5) + t;
#else
  return (p0 + p5) + inner * 5;
#endif
}

// Eight 16-bit lanes from p (any alignment).
inline Lanes16 LoadLanes16(const int16_t* p) {
  Lanes16 v;
  memcpy(&v, p, 16);
  return v;
}

// 16 samples of AcrossSample in 16-bit lanes from the full samples of their
// row already widened to 16 bits (w at the first sample's column); the
// narrowing clips the rounded sums.
__attribute__((always_inline)) inline void Across16(const int16_t* __restrict w, uint8_t* __restrict h) {
  const Lanes16 round = Splat16(16);
  const Lanes16 lo = Tap6Lanes(LoadLanes16(w - 2), LoadLanes16(w - 1), LoadLanes16(w), LoadLanes16(w + 1),
                               LoadLanes16(w + 2), LoadLanes16(w + 3));
  const Lanes16 hi = Tap6Lanes(LoadLanes16(w + 6), LoadLanes16(w + 7), LoadLanes16(w + 8), LoadLanes16(w + 9),
                               LoadLanes16(w + 10), LoadLanes16(w + 11));
  StorePixels16(h, (lo + round) >> 5, (hi + round) >> 5);
}

// Across16 for eight samples.
__attribute__((always_inline)) inline void Across8(const int16_t* __restrict w, uint8_t* __restrict h) {
  const Lanes16 sum = Tap6Lanes(LoadLanes16(w - 2), LoadLanes16(w - 1), LoadLanes16(w), LoadLanes16(w + 1),
                                LoadLanes16(w + 2), LoadLanes16(w + 3));
  StorePixels8(h, (sum + Splat16(16)) >> 5);
}

// 16 samples of DownSample in 16-bit lanes; the full samples of row f go
// to wide, widened.
__attribute__((always_inline)) inline void Down16(const uint8_t* __restrict f, uint8_t* __restrict v,
                                                  int16_t* __restrict sums, int16_t* __restrict wide,
                                                  intptr_t stride) {
  const Lanes16 round = Splat16(16);
  const Wide16 p0 = LoadWide16(f - 2 * stride), p1 = LoadWide16(f - stride), p2 = LoadWide16(f),
               p3 = LoadWide16(f + stride), p4 = LoadWide16(f + 2 * stride), p5 = LoadWide16(f + 3 * stride);
  memcpy(wide, &p2.lo, 16);
  memcpy(wide + 8, &p2.hi, 16);
  const Lanes16 lo = Tap6Lanes(p0.lo, p1.lo, p2.lo, p3.lo, p4.lo, p5.lo) + round,
                hi = Tap6Lanes(p0.hi, p1.hi, p2.hi, p3.hi, p4.hi, p5.hi) + round;
  memcpy(sums, &lo, 16);
  memcpy(sums + 8, &hi, 16);
  StorePixels16(v, lo >> 5, hi >> 5);
}

// The seven full-sample rows the vertical sums of a pair of rows span
// (rows -2 .. 4 of the pair), found once for all of the pair's columns.
struct PairRows {
  const uint8_t* at[7];
};
inline PairRows PairRowsAt(const uint8_t* f, intptr_t stride) {
  return {{f - 2 * stride, f - stride, f, f + stride, f + 2 * stride, f + 3 * stride, f + 4 * stride}};
}

// The vertical six-tap sums of eight columns from x in rows 0 and 1 of a
// pair, from the seven rows they span (each loaded once); the full samples
// of rows 0 and 1 go to wide0 and wide1, widened.
__attribute__((always_inline)) inline void DownPair8(const PairRows& rows, intptr_t x, Lanes16* row0, Lanes16* row1,
                                                     int16_t* wide0, int16_t* wide1) {
  const Lanes16 p0 = Widen8(rows.at[0] + x), p1 = Widen8(rows.at[1] + x), p2 = Widen8(rows.at[2] + x),
                p3 = Widen8(rows.at[3] + x), p4 = Widen8(rows.at[4] + x), p5 = Widen8(rows.at[5] + x),
                p6 = Widen8(rows.at[6] + x);
  memcpy(wide0, &p2, 16);
  memcpy(wide1, &p3, 16);
  *row0 = Tap6Lanes(p0, p1, p2, p3, p4, p5);
  *row1 = Tap6Lanes(p1, p2, p3, p4, p5, p6);
}

// Down16 for two rows at once: 16 columns from x of a pair's rows (v0,
// sums0 and wide0 the first row's outputs, v1, sums1 and wide1 the
// second's), which share their rows.
__attribute__((always_inline)) inline void DownPair16(const PairRows& rows, intptr_t x, uint8_t* __restrict v0,
                                                      uint8_t* __restrict v1, int16_t* __restrict sums0,
                                                      int16_t* __restrict sums1, int16_t* __restrict wide0,
                                                      int16_t* __restrict wide1) {
  const Lanes16 round = Splat16(16);
  Lanes16 lo0, lo1, hi0, hi1;
  DownPair8(rows, x, &lo0, &lo1, wide0, wide1);
#if defined(__SSE2__)
  // The first half's sums are finished before the second half's rows are
  // loaded (the empty statement takes them as inputs): with both halves'
  // fourteen rows live at once, some go to the stack and back.
  __asm__("" : "+x"(lo0), "+x"(lo1));
#endif
  DownPair8(rows, x + 8, &hi0, &hi1, wide0 + 8, wide1 + 8);
  lo0 = lo0 + round;
  lo1 = lo1 + round;
  hi0 = hi0 + round;
  hi1 = hi1 + round;
  memcpy(sums0, &lo0, 16);
  memcpy(sums0 + 8, &hi0, 16);
  memcpy(sums1, &lo1, 16);
  memcpy(sums1 + 8, &hi1, 16);
  StorePixels16(v0, lo0 >> 5, hi0 >> 5);
  StorePixels16(v1, lo1 >> 5, hi1 >> 5);
}

// DownPair16 for eight columns (the last of a row).
__attribute__((always_inline)) inline void DownPair8Columns(const PairRows& rows, intptr_t x, uint8_t* __restrict v0,
                                                            uint8_t* __restrict v1, int16_t* __restrict sums0,
                                                            int16_t* __restrict sums1, int16_t* __restrict wide0,
                                                            int16_t* __restrict wide1) {
  const Lanes16 round = Splat16(16);
  Lanes16 row0, row1;
  DownPair8(rows, x, &row0, &row1, wide0, wide1);
  row0 = row0 + round;
  row1 = row1 + round;
  memcpy(sums0, &row0, 16);
  memcpy(sums1, &row1, 16);
  StorePixels8(v0, row0 >> 5);
  StorePixels8(v1, row1 >> 5);
}

// N columns of one row of the centre plane from the vertical sums of the
// same columns.
template <int N>
inline void CentreRow(const int16_t* __restrict sums, uint8_t* __restrict hv) {
  for (int k = 0; k < N; ++k) {
    const int16_t* s = sums + k;
    hv[k] = Clip1(Tap6(s[-2], s[-1], s[0], s[1], s[2], s[3]) >> 10);
  }
}

// Tap6 >> 10 of the vertical sums s[-2 .. 10], eight columns, in 16-bit
// lanes: each sum holds the v sample's rounding 16, which makes the
// centre's rounding 512 (16 times the taps' total of 32). With
// a = s[-2] + s[3], b = s[-1] + s[2], c = s[0] + s[1] (each -5068 .. 21452),
// floor((a - 5b + 20c) / 16) is floor((floor((a - b) / 4) + c - b) / 4) + c.
// c - b is held to +-26000 so the inner sum stays within 16 bits; where the
// hold acts, the result clips to 255 (c - b > 26000 makes c > 20932) or to 0
// (c - b < -26000 makes c < -4548) either way, so the clipped sample is
// unchanged.
// On SSE2 the inner sum saturates instead: beyond +-32767 c - b exceeds
// 26000 in magnitude, so the sample clips the same way. It is formed as
// (floor((a - b) / 4) + c) - b, the first sum within +-28082 and only the
// subtraction saturating, which keeps c and b in their registers (c - b
// first would copy c).
inline Lanes16 CentreLanes(const int16_t* s) {
  const Lanes16 a = LoadLanes16(s - 2) + LoadLanes16(s + 3), b = LoadLanes16(s - 1) + LoadLanes16(s + 2),
                c = LoadLanes16(s) + LoadLanes16(s + 1);
#if defined(__SSE2__)
  __m128i partial, bb, inner;
  const Lanes16 qc = ((a - b) >> 2) + c;
  memcpy(&partial, &qc, 16);
  memcpy(&bb, &b, 16);
  inner = _mm_subs_epi16(partial, bb);
  Lanes16 t;
  memcpy(&t, &inner, 16);
  const Lanes16 sixteenth = (t >> 2) + c;
#else
  Lanes16 cb = c - b;
  // One bound per statement: each is then a single vector minimum or
  // maximum, where the nested form selects through masks.
  cb = cb > 26000 ? 26000 : cb;
  cb = cb < -26000 ? -26000 : cb;
  const Lanes16 sixteenth = ((((a - b) >> 2) + cb) >> 2) + c;
#endif
  return sixteenth >> 6;
}

// 16 columns of the centre plane (the narrowing clips).
inline void CentreRow16(const int16_t* __restrict sums, uint8_t* __restrict hv) {
  StorePixels16(hv, CentreLanes(sums), CentreLanes(sums + 8));
}

// Rows of the three planes: the v samples and vertical sums of a row
// (columns -6 .. width + 6), its centre samples (columns -4 .. width + 3)
// from those sums, and its h samples (columns -4 .. width + 3) from the
// row's full samples as the vertical pass widened them. Each goes in runs
// of 16 columns; the last run ends at the last column, overlapping
// the one before (its columns come out the same again). Rows narrower than
// a run go one column at a time. A Fixed width other than 0 stands in for
// `variable`, so that its runs are laid out in full.
template <int32_t Fixed>
struct PlaneRows {
  // The planes' pointers held by value: the stores through them could
  // otherwise change the set they were read from.
  const HalfPelPlaneSet planes;
  int32_t variable;
  intptr_t stride;
  static constexpr int32_t kLeft = 6;

  const uint8_t* Full(int32_t y) const { return planes.full + y * stride; }
  uint8_t* H(int32_t y) const { return planes.h + y * stride; }
  uint8_t* V(int32_t y) const { return planes.v + y * stride; }

  // The v samples and vertical sums of row y, and (rows of a run of 16 or
  // more) its full samples widened to wide, columns -6 .. width + 6.
  void Down(int32_t y, int16_t* sums, int16_t* wide) const {
    const int32_t width = Fixed ? Fixed : variable;
    const uint8_t* f = Full(y);
    uint8_t* v = V(y);
    int32_t x = -kLeft;
    if (width + 13 < 16) {
      for (; x <= width + 6; ++x) DownSample(f + x, v + x, sums + (x + kLeft), stride);
      return;
    }
    for (; x + 16 <= width + 7; x += 16) Down16(f + x, v + x, sums + (x + kLeft), wide + (x + kLeft), stride);
    if (x <= width + 6) {
      x = width + 7 - 16;
      Down16(f + x, v + x, sums + (x + kLeft), wide + (x + kLeft), stride);
    }
  }
  // Down of rows y and y + 1 together (sums0, wide0 and sums1, wide1 theirs).
  void DownPair(int32_t y, int16_t* sums0, int16_t* sums1, int16_t* wide0, int16_t* wide1) const {
    const int32_t width = Fixed ? Fixed : variable;
    if (width + 13 < 16) {
      Down(y, sums0, wide0);
      Down(y + 1, sums1, wide1);
      return;
    }
    const PairRows full = PairRowsAt(Full(y), stride);
    uint8_t* const v0 = V(y);
    uint8_t* const v1 = v0 + stride;
    int32_t x = -kLeft;
#pragma GCC unroll 4
    for (; x + 16 <= width + 7; x += 16)
      DownPair16(full, x, v0 + x, v1 + x, sums0 + (x + kLeft), sums1 + (x + kLeft), wide0 + (x + kLeft),
                 wide1 + (x + kLeft));
    // The columns left: eight or sixteen ending at the last one.
    if (x <= width + 6) {
      if (x + 8 >= width + 7) {
        x = width + 7 - 8;
        DownPair8Columns(full, x, v0 + x, v1 + x, sums0 + (x + kLeft), sums1 + (x + kLeft), wide0 + (x + kLeft),
                         wide1 + (x + kLeft));
      } else {
        x = width + 7 - 16;
        DownPair16(full, x, v0 + x, v1 + x, sums0 + (x + kLeft), sums1 + (x + kLeft), wide0 + (x + kLeft),
                   wide1 + (x + kLeft));
      }
    }
  }
  // The h samples of Count (1 or 2) rows from y, from the rows' widened full
  // samples wide[0 .. Count - 1] that Down left (the full plane itself for
  // rows narrower than a run).
  template <int Count>
  __attribute__((always_inline)) void Across(int32_t y, int16_t* const* wide) const {
    const int32_t width = Fixed ? Fixed : variable;
    uint8_t* h = H(y);
    const int32_t end = width + 4;
    if (width + 8 < 16) {
      const uint8_t* f = Full(y);
      for (int32_t r = 0; r < Count; ++r)
        for (int32_t x = -4; x < end; ++x) AcrossSample(f + r * stride + x, h + r * stride + x);
      return;
    }
    int32_t x = -4;
#pragma GCC unroll 8
    for (; x + 16 <= end; x += 16)
#pragma GCC unroll 2
      for (int32_t r = 0; r < Count; ++r) Across16(wide[r] + (x + kLeft), h + r * stride + x);
    // The columns left: eight or sixteen ending at the last one.
    if (x < end) {
      if (x + 8 >= end) {
        x = end - 8;
#pragma GCC unroll 2
        for (int32_t r = 0; r < Count; ++r) Across8(wide[r] + (x + kLeft), h + r * stride + x);
      } else {
        x = end - 16;
#pragma GCC unroll 2
        for (int32_t r = 0; r < Count; ++r) Across16(wide[r] + (x + kLeft), h + r * stride + x);
      }
    }
  }
  // Inlined in the row loop: a tile's rows are only two or three runs
  // long, so a call's set-up is a large part of each.
  __attribute__((always_inline)) void Centre(int32_t y, const int16_t* sums) const {
    uint8_t* hv = planes.hv + y * stride;
    const int32_t width = Fixed ? Fixed : variable;
    const int32_t end = width + 4;  // a local: the stores cannot change it
    int32_t x = -4;
#pragma GCC unroll 8
    for (; x + 16 <= end; x += 16) CentreRow16(sums + (x + kLeft), hv + x);
    if (x <= width + 3) {
      if (width + 8 >= 16) {
        // Eight or sixteen columns ending at the last one.
        if (x + 8 >= end) {
          x = end - 8;
          StorePixels8(hv + x, CentreLanes(sums + (x + kLeft)));
        } else {
          x = end - 16;
          CentreRow16(sums + (x + kLeft), hv + x);
        }
      } else {
        for (; x <= width + 3; ++x) CentreRow<1>(sums + (x + kLeft), hv + x);
      }
    }
  }
};

// Rows -4 .. height + 3 in pairs, an odd last row alone.
template <int32_t Fixed>
void PlaneRowPairs(const HalfPelPlaneSet* planes, int32_t width, int32_t height, intptr_t stride, int16_t* sums0,
                   int16_t* sums1, int16_t* wide0, int16_t* wide1) {
  const PlaneRows<Fixed> rows{*planes, width, stride};
  int16_t* const wide[2] = {wide0, wide1};
  int32_t y = -4;
  for (; y + 1 < height + 4; y += 2) {
    rows.DownPair(y, sums0, sums1, wide0, wide1);
#if defined(__SSE2__)
    // The rows' sums and widened samples are read back from their buffers
    // (the empty statement may change any memory): kept in registers from
    // the vertical pass, some of them go to the stack and back.
    __asm__("" ::: "memory");
#endif
    rows.Centre(y, sums0);
    rows.Centre(y + 1, sums1);
    rows.template Across<2>(y, wide);
  }
  if (y < height + 4) {
    rows.Down(y, sums0, wide0);
    rows.template Across<1>(y, wide);
    rows.Centre(y, sums0);
  }
}

// The full samples of a W-wide form's rows, each row widened once into a
// buffer that the vertical pass reads seven rows of for each pair (aligned:
// the loads fold into its additions) and the horizontal pass one: columns
// -6 .. W + 9 (the full plane's read window ends at W + 9), kRows rows.
template <int32_t W>
struct WidenedRows {
  // The greatest height a buffer takes (rows -6 .. kMaxHeight + 6).
  static constexpr int32_t kMaxHeight = 48, kLanes = W + 16, kRows = kMaxHeight + 13;
  static_assert(W % 8 == 0, "rows of whole groups of eight lanes");
  // Full-sample row f (at column -6) into the buffer row r.
  static void Widen(const uint8_t* f, int16_t* r) {
#pragma GCC unroll 4
    for (int32_t l = 0; l + 16 <= kLanes; l += 16) {
      Lanes16 lo, hi;
      Widen16(f + l, &lo, &hi);
      memcpy(r + l, &lo, 16);
      memcpy(r + l + 8, &hi, 16);
    }
    if (kLanes % 16) {
      const Lanes16 t = Widen8(f + kLanes - 8);
      memcpy(r + kLanes - 8, &t, 16);
    }
  }
};

// Eight lanes from a buffer row at a multiple of eight lanes.
inline Lanes16 AlignedLanes16(const int16_t* p) {
  Lanes16 v;
  memcpy(&v, __builtin_assume_aligned(p, 16), 16);
  return v;
}

// The vertical six-tap sums (with the v samples' rounding 16) of eight
// columns in rows 0 and 1 of a pair from the widened rows around row 0's
// (p, rows kLanes apart); Load reads the lanes.
template <int32_t K, Lanes16 (*Load)(const int16_t*)>
__attribute__((always_inline)) inline void WidenedPair8(const int16_t* p, Lanes16* row0, Lanes16* row1) {
  const Lanes16 round = Splat16(16);
  *row0 = Tap6Lanes(Load(p - 2 * K), Load(p - K), Load(p), Load(p + K), Load(p + 2 * K), Load(p + 3 * K)) + round;
  *row1 = Tap6Lanes(Load(p - K), Load(p), Load(p + K), Load(p + 2 * K), Load(p + 3 * K), Load(p + 4 * K)) + round;
}

// The v samples and vertical sums of rows y and y + 1 of a W-wide form
// (columns -6 .. W + 6: groups of eight at multiples of eight lanes, in
// pairs where two follow, then the last eight ending at column W + 6)
// from the widened rows around row y's (p); v0 and v1 at column -6.
template <int32_t W>
__attribute__((always_inline)) inline void DownWidenedPair(const int16_t* p, uint8_t* __restrict v0,
                                                           uint8_t* __restrict v1, int16_t* __restrict sums0,
                                                           int16_t* __restrict sums1) {
  constexpr int32_t K = WidenedRows<W>::kLanes, kAligned = (W + 13 + 7) / 8 - 1;
  int32_t l = 0;
#pragma GCC unroll 4
  for (; l + 16 <= 8 * kAligned; l += 16) {
    Lanes16 lo0, lo1, hi0, hi1;
    WidenedPair8<K, AlignedLanes16>(p + l, &lo0, &lo1);
    WidenedPair8<K, AlignedLanes16>(p + l + 8, &hi0, &hi1);
    memcpy(sums0 + l, &lo0, 16);
    memcpy(sums0 + l + 8, &hi0, 16);
    memcpy(sums1 + l, &lo1, 16);
    memcpy(sums1 + l + 8, &hi1, 16);
    StorePixels16(v0 + l, lo0 >> 5, hi0 >> 5);
    StorePixels16(v1 + l, lo1 >> 5, hi1 >> 5);
  }
  Lanes16 r0, r1;
  if (kAligned % 2) {
    WidenedPair8<K, AlignedLanes16>(p + l, &r0, &r1);
    memcpy(sums0 + l, &r0, 16);
    memcpy(sums1 + l, &r1, 16);
    StorePixels8(v0 + l, r0 >> 5);
    StorePixels8(v1 + l, r1 >> 5);
  }
  l = W + 5;
  {
    // Each row loaded once (the compiler would load most of them twice).
    const int16_t* q = p + l;
    Lanes16 t[7] = {LoadLanes16(q - 2 * K), LoadLanes16(q - K),     LoadLanes16(q),        LoadLanes16(q + K),
                    LoadLanes16(q + 2 * K), LoadLanes16(q + 3 * K), LoadLanes16(q + 4 * K)};
#if defined(__SSE2__)
    __asm__("" : "+x"(t[0]), "+x"(t[1]), "+x"(t[2]), "+x"(t[3]), "+x"(t[4]), "+x"(t[5]), "+x"(t[6]));
#endif
    const Lanes16 round = Splat16(16);
    r0 = Tap6Lanes(t[0], t[1], t[2], t[3], t[4], t[5]) + round;
    r1 = Tap6Lanes(t[1], t[2], t[3], t[4], t[5], t[6]) + round;
  }
  memcpy(sums0 + l, &r0, 16);
  memcpy(sums1 + l, &r1, 16);
  StorePixels8(v0 + l, r0 >> 5);
  StorePixels8(v1 + l, r1 >> 5);
}

// DownWidenedPair for row y alone.
template <int32_t W>
__attribute__((always_inline)) inline void DownWidened(const int16_t* p, uint8_t* __restrict v,
                                                       int16_t* __restrict sums) {
  constexpr int32_t K = WidenedRows<W>::kLanes, kAligned = (W + 13 + 7) / 8 - 1;
  const Lanes16 round = Splat16(16);
  for (int32_t l = 0; l <= 8 * kAligned; l += 8) {
    const int16_t* q = p + (l < 8 * kAligned ? l : W + 5);
    const Lanes16 r = Tap6Lanes(LoadLanes16(q - 2 * K), LoadLanes16(q - K), LoadLanes16(q), LoadLanes16(q + K),
                                LoadLanes16(q + 2 * K), LoadLanes16(q + 3 * K)) +
                      round;
    memcpy(sums + (q - p), &r, 16);
    StorePixels8(v + (q - p), r >> 5);
  }
}

// PlaneRowPairs for a Fixed width and a height of at most kMaxHeight, the
// vertical pass from widened rows: the buffer starts with rows -6 .. -2 and
// holds them all.
template <int32_t W>
__attribute__((always_inline)) inline void WidenedRowPairs(const HalfPelPlaneSet* planes, int32_t height,
                                                           intptr_t stride) {
  constexpr int32_t K = WidenedRows<W>::kLanes;
  alignas(16) int16_t buffer[WidenedRows<W>::kRows * K];
  alignas(16) int16_t sums[2][K];
  const PlaneRows<W> rows{*planes, W, stride};
  const uint8_t* f = planes->full - 6 - 6 * stride;
#pragma GCC unroll 5
  for (int32_t r = 0; r < 5; ++r, f += stride) WidenedRows<W>::Widen(f, buffer + r * K);
  // Row y's widened samples; f is row y + 3's full samples.
  int16_t* p = buffer + 2 * K;
  int32_t y = -4;
  for (; y + 1 < height + 4; y += 2, p += 2 * K, f += 2 * stride) {
    WidenedRows<W>::Widen(f, p + 3 * K);
    WidenedRows<W>::Widen(f + stride, p + 4 * K);
    DownWidenedPair<W>(p, rows.V(y) - 6, rows.V(y + 1) - 6, sums[0], sums[1]);
#if defined(__SSE2__)
    // As in PlaneRowPairs: the sums and widened rows read back.
    __asm__("" ::: "memory");
#endif
    rows.Centre(y, sums[0]);
    rows.Centre(y + 1, sums[1]);
    int16_t* const pair[2] = {p, p + K};
    rows.template Across<2>(y, pair);
  }
  if (y < height + 4) {
    WidenedRows<W>::Widen(f, p + 3 * K);
    DownWidened<W>(p, rows.V(y) - 6, sums[0]);
    rows.template Across<1>(y, &p);
    rows.Centre(y, sums[0]);
  }
}

// PlaneRowPairs for a fixed width W, for areas taller than WidenedRowPairs'
// buffer takes: rare (the encoder's builds are a few rows of macroblocks
// tall at most), out of line so that the common path's code stays compact.
template <int32_t W>
__attribute__((noinline, cold)) void TallFixedPlanes(const HalfPelPlaneSet* planes, int32_t height,
                                                     intptr_t stride) {
  int16_t sums[2][W + 13], wide[2][W + 13];
  PlaneRowPairs<W>(planes, W, height, stride, sums[0], sums[1], wide[0], wide[1]);
}

// HalfPelPlanes of a fixed width W: WidenedRowPairs, or TallFixedPlanes.
template <int32_t W>
__attribute__((always_inline)) inline void FixedWidthPlanes(const HalfPelPlaneSet* planes, int32_t height,
                                                            intptr_t stride) {
  if (__builtin_expect(height > WidenedRows<W>::kMaxHeight, 0)) return TallFixedPlanes<W>(planes, height, stride);
  WidenedRowPairs<W>(planes, height, stride);
}

// HalfPelPlanes of the encoder's fixed widths, each apart from the others
// so that it is compiled with its row passes inline, and of any other
// width: each out of line, so that the entry below takes no stack frame
// before it passes a call on.
template <int32_t W>
__attribute__((noinline)) void FixedPlanes(const HalfPelPlaneSet* planes, int32_t height, intptr_t stride) {
  FixedWidthPlanes<W>(planes, height, stride);
}

__attribute__((noinline)) void AnyWidthPlanes(const HalfPelPlaneSet* planes, int32_t width, int32_t height,
                                              intptr_t stride) {
  // Vertical sums of two rows (with the v samples' rounding) and their full
  // samples widened, columns -6 .. width + 6 each.
  constexpr int32_t kCols = 4096 + 13;
  int16_t sums[2][kCols], wide[2][kCols];
  if (width + 13 > kCols) return;
  PlaneRowPairs<0>(planes, width, height, stride, sums[0], sums[1], wide[0], wide[1]);
}

void HalfPelPlanes(const HalfPelPlaneSet* planes, int32_t width, int32_t height, int32_t stride) {
  if (!planes || !planes->full || !planes->h || !planes->v || !planes->hv || width <= 0 || height <= 0) return;
  // The encoder builds its reference planes in strips of 24 columns: one
  // strip (16 between the margins) or two (40) in a call, and a last strip
  // of 40 (32) where the picture width is 8 more than a multiple of 24; or
  // in cells of 8 columns, three (16) or two (8) in a call.
  if (width == 8) return FixedPlanes<8>(planes, height, stride);
  if (width == 16) return FixedPlanes<16>(planes, height, stride);
  if (width == 40) return FixedPlanes<40>(planes, height, stride);
  if (width == 32) return FixedPlanes<32>(planes, height, stride);
  AnyWidthPlanes(planes, width, height, stride);
}

}  // namespace

void FillPlainMotionSearch(DspTable* t) {
  t->sadHalfPelRing[0] = composed::SadHalfPelRing<Sad<4>>;
  t->sadHalfPelRing[1] = composed::SadHalfPelRing<Sad<8>>;
  t->sadHalfPelRing[2] = composed::SadHalfPelRing<Sad<16>>;
  t->sadQuarterPelRing[0] = composed::SadQuarterPelRing<SadAvg<4>>;
  t->sadQuarterPelRing[1] = composed::SadQuarterPelRing<SadAvg<8>>;
  t->sadQuarterPelRing[2] = composed::SadQuarterPelRing<SadAvg<16>>;
  t->halfPelPlanes = HalfPelPlanes;
}

}  // namespace TLXVC
