// The ARMv6 level: SAD kernels over four 8-bit lanes of a 32-bit word, and
// the composed multi-reference, partition and ring entries built on them. On
// ARM the lanes use the processor's SIMD32 instructions; elsewhere the same
// sums are byte loops of fixed width, which the compiler turns into the
// host's vector instructions.
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "codec/kernels/composed.h"
#include "codec/kernels/levels.h"

#if defined(__ARM_FEATURE_SIMD32)
#include <arm_acle.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TLXVC {

namespace {

// Rows per loop pass: Sad 4, 4, 2 and SadAvg 4, 2, 1 for widths 4, 8, 16.
template <int W>
constexpr int32_t kSadStep = W == 16 ? 2 : 4;
template <int W>
constexpr int32_t kSadAvgStep = W == 4 ? 4 : W == 8 ? 2 : 1;

#if defined(__ARM_FEATURE_SIMD32)
inline uint32_t Word(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);  // rows may start at any byte
  return v;
}

inline uint32_t SumAbsDiff(uint32_t a, uint32_t b, uint32_t acc) { return __usada8(a, b, acc); }

// Per-byte (a + b + 1) >> 1: the halving add, plus the carry of the low bits
// (the lane sums never exceed 255, so a plain add cannot carry between lanes).
inline uint32_t RoundedAverage(uint32_t a, uint32_t b) { return __uhadd8(a, b) + ((a ^ b) & 0x01010101u); }

template <int W>
int32_t Sad(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t rows) {
  TLXVC_KERNEL_EXPECTS(rows % kSadStep<W> == 0);
  uint32_t even = 0, odd = 0;  // words 0 and 2, words 1 and 3 of each row
  for (int32_t y = 0; y < rows; ++y, s += ss, r += rs) {
    for (int w = 0; w < W / 4; w += 2) {
      even = SumAbsDiff(Word(s + 4 * w), Word(r + 4 * w), even);
      if (w + 1 < W / 4) odd = SumAbsDiff(Word(s + 4 * w + 4), Word(r + 4 * w + 4), odd);
    }
  }
  return static_cast<int32_t>(even + odd);
}

template <int W>
int32_t SadAvg(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs, int32_t rows) {
  TLXVC_KERNEL_EXPECTS(rows % kSadAvgStep<W> == 0);
  uint32_t acc = 0;
  for (int32_t y = 0; y < rows; ++y, s += ss, a += rs, b += rs)
    for (int w = 0; w < W / 4; ++w) acc = SumAbsDiff(Word(s + 4 * w), RoundedAverage(Word(a + 4 * w), Word(b + 4 * w)), acc);
  return static_cast<int32_t>(acc);
}
#else
// Off ARM the rows are gathered into runs: four 4-byte rows into one run of
// 16 bytes, four 8-byte or two 16-byte rows into one of 32, so that each
// run's sum is a few vector operations and is reduced once. On SSE2 the runs
// are vector registers and their sums the host's sum-of-differences
// instruction; elsewhere they are byte arrays whose fixed-width loops the
// compiler vectorises. The rows left over (none for the row counts the codec
// passes) are summed one by one.
template <int W>
constexpr int kRunRows = 32 / W;

#if defined(__SSE2__)
inline __m128i LoadBytes4(const uint8_t* p) {
  int32_t w;
  memcpy(&w, p, 4);  // rows may start at any byte
  return _mm_cvtsi32_si128(w);
}
inline __m128i LoadBytes4x4(const uint8_t* p, int32_t stride) {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(LoadBytes4(p), LoadBytes4(p + stride)),
                            _mm_unpacklo_epi32(LoadBytes4(p + 2 * stride), LoadBytes4(p + 3 * stride)));
}
// The second row is loaded straight into the upper half: two loads, no
// merge.
inline __m128i LoadBytes8x2(const uint8_t* p, int32_t stride) {
  const __m128 first = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  return _mm_castps_si128(_mm_loadh_pi(first, reinterpret_cast<const __m64*>(p + stride)));
}
inline __m128i LoadRow(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Sources whose rows are 16-byte aligned (the encoder's source block, and
// the pictures the analysis measures in place) are the memory operand of
// the sum of differences: their rows are not loaded into registers first
// (the compiler would load a row shared by several references once).
inline bool AlignedRows(const uint8_t* s, int32_t ss) {
  return ((reinterpret_cast<uintptr_t>(s) | static_cast<uint32_t>(ss)) & 15) == 0;
}
// The sum of differences of a reference row and an aligned source row.
inline __m128i SadOfSourceRow(__m128i ref, const uint8_t* src) {
  asm("psadbw %1, %0" : "+x"(ref) : "m"(*reinterpret_cast<const __m128i*>(src)));
  return ref;
}
inline uint32_t SumOf(__m128i sads) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sads)) +
         static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sads, sads)));
}
inline uint32_t Sad4x4(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs) {
  return SumOf(_mm_sad_epu8(LoadBytes4x4(s, ss), LoadBytes4x4(r, rs)));
}
inline uint32_t SadAvg4x4(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs) {
  return SumOf(_mm_sad_epu8(LoadBytes4x4(s, ss), _mm_avg_epu8(LoadBytes4x4(a, rs), LoadBytes4x4(b, rs))));
}
struct Run {
  __m128i lo, hi;
};
template <int W>
inline Run LoadRun(const uint8_t* p, int32_t stride) {
  if constexpr (W == 8) return {LoadBytes8x2(p, stride), LoadBytes8x2(p + 2 * stride, stride)};
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride))};
}
// (a + b + 1) >> 1 per byte.
inline Run AverageRuns(const Run& a, const Run& b) { return {_mm_avg_epu8(a.lo, b.lo), _mm_avg_epu8(a.hi, b.hi)}; }
// Sums of runs, kept as the two 64-bit halves the instruction gives and
// reduced once.
typedef __m128i RunSum;
inline RunSum NoSum() { return _mm_setzero_si128(); }
// The callers pass the source run shared by several references as a: the
// instruction overwrites its first operand, so b (a reference's own run)
// goes first and a is not copied for each reference.
inline RunSum AddRunSad(RunSum acc, const Run& a, const Run& b) {
  return _mm_add_epi64(acc, _mm_add_epi64(_mm_sad_epu8(b.lo, a.lo), _mm_sad_epu8(b.hi, a.hi)));
}
inline uint32_t Total(RunSum acc) { return SumOf(acc); }
// A sum held in its register as it stands, so that the additions before
// and after it are not regrouped.
inline void KeepSum(RunSum* acc) { asm("" : "+x"(*acc)); }
// The sums of rows Y0 .. Y0 + R - 1, 16 bytes each, of a source of aligned
// rows (see AlignedRows) against N references, one offset for all of them;
// unrolled whole, for the source rows' fixed offsets (SS: the source stride
// if known, else 0).
template <int N, int R, int32_t SS, int Y0 = 0>
inline void AlignedSourceSums(const uint8_t* s, int32_t ss, const uint8_t* const r[N], int32_t rs, RunSum acc[N]) {
  const intptr_t sourceStride = SS ? SS : ss;
  intptr_t at = static_cast<intptr_t>(Y0) * rs;
  s += Y0 * sourceStride;
#pragma GCC unroll 16
  for (int y = 0; y < R; ++y) {
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
      const __m128i sad = SadOfSourceRow(LoadRow(r[k] + at), s + y * sourceStride);
      // The first row starts the sums rather than adds to zeros.
      acc[k] = y == 0 ? sad : _mm_add_epi64(acc[k], sad);
      KeepSum(&acc[k]);
    }
    // The offset stepped as it stands: the compiler would otherwise form
    // each reference's first rows' addresses apart, in registers it then
    // saves and restores.
    at += rs;
    asm("" : "+r"(at));
  }
}
// The ring kernels take 16-wide rows one a pass and 8-wide ones two a pass
// in one register, so that the eight sums, the source rows and the plane
// rows the quarter ring's averages share stay in registers.
template <int W>
constexpr int kRingRows = W == 16 ? 1 : 2;
template <int W>
inline auto LoadRingRows(const uint8_t* p, int32_t stride) {
  if constexpr (W == 8) {
    // Two loads a block. Merged from two low halves, the rows neighbours
    // share are loaded once but each block still costs a merge.
    return LoadBytes8x2(p, stride);
  } else {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
}
inline __m128i AverageRuns(__m128i a, __m128i b) { return _mm_avg_epu8(a, b); }
inline RunSum AddRunSad(RunSum acc, __m128i a, __m128i b) { return _mm_add_epi64(acc, _mm_sad_epu8(b, a)); }
// 16-wide source rows, aligned (see RingSourceAligned), are not loaded:
// each is the memory operand of the eight neighbours' sums.
inline RunSum AddRunSad(RunSum acc, const uint8_t* a, __m128i b) { return _mm_add_epi64(acc, SadOfSourceRow(b, a)); }
template <int W>
inline auto RingSourceRows(const uint8_t* p) {
  if constexpr (W == 16) {
    return p;
  } else {
    return LoadRingRows<W>(p, composed::kSourceStride);
  }
}
template <int W>
inline bool RingSourceAligned(const uint8_t* src) {
  return W != 16 || AlignedRows(src, composed::kSourceStride);
}
#else
inline void Gather4(uint8_t* __restrict out, const uint8_t* p, int32_t stride) {
  memcpy(out, p, 4);
  memcpy(out + 4, p + stride, 4);
  memcpy(out + 8, p + 2 * stride, 4);
  memcpy(out + 12, p + 3 * stride, 4);
}
inline uint32_t Sad16Bytes(const uint8_t* a, const uint8_t* b) {
  uint32_t acc = 0;
  for (int x = 0; x < 16; ++x) acc += static_cast<uint32_t>(abs(a[x] - b[x]));
  return acc;
}
inline uint32_t Sad4x4(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs) {
  uint8_t a[16], b[16];
  Gather4(a, s, ss);
  Gather4(b, r, rs);
  return Sad16Bytes(a, b);
}
inline uint32_t SadAvg4x4(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs) {
  uint8_t src[16], ga[16], gb[16], avg[16];
  Gather4(src, s, ss);
  Gather4(ga, a, rs);
  Gather4(gb, b, rs);
  for (int x = 0; x < 16; ++x) avg[x] = static_cast<uint8_t>((ga[x] + gb[x] + 1) >> 1);
  return Sad16Bytes(src, avg);
}
// A run of 32 bytes, built in registers by the compiler (a row loop
// reduces every row's vector sum: a 16x16 block takes about two thirds of
// the instructions of 16-bit lane sums, an 8x8 block about four fifths of
// those of row pairs).
struct Run {
  uint8_t b[32];
};
template <int W>
inline Run LoadRun(const uint8_t* p, int32_t stride) {
  Run run;
  memcpy(run.b, p, W);
  memcpy(run.b + W, p + stride, W);
  if constexpr (W == 8) {
    memcpy(run.b + 16, p + 2 * stride, 8);
    memcpy(run.b + 24, p + 3 * stride, 8);
  }
  return run;
}
inline Run AverageRuns(const Run& a, const Run& b) {
  Run avg;
  for (int x = 0; x < 32; ++x) avg.b[x] = static_cast<uint8_t>((a.b[x] + b.b[x] + 1) >> 1);
  return avg;
}
typedef uint32_t RunSum;
inline RunSum NoSum() { return 0; }
inline RunSum AddRunSad(RunSum acc, const Run& a, const Run& b) {
  for (int x = 0; x < 32; ++x) acc += static_cast<uint32_t>(abs(a.b[x] - b.b[x]));
  return acc;
}
inline uint32_t Total(RunSum acc) { return acc; }
inline void KeepSum(RunSum*) {}
template <int W>
constexpr int kRingRows = kRunRows<W>;
template <int W>
inline Run LoadRingRows(const uint8_t* p, int32_t stride) {
  return LoadRun<W>(p, stride);
}
template <int W>
inline Run RingSourceRows(const uint8_t* p) {
  return LoadRun<W>(p, composed::kSourceStride);
}
template <int W>
inline bool RingSourceAligned(const uint8_t*) {
  return true;
}
#endif

template <int W, int R>
inline int32_t SadRows(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs) {
  RunSum acc = NoSum();
#pragma GCC unroll 8
  for (int y = 0; y < R; y += kRunRows<W>) {
    acc = AddRunSad(acc, LoadRun<W>(s + y * ss, ss), LoadRun<W>(r + y * rs, rs));
    KeepSum(&acc);
  }
  return static_cast<int32_t>(Total(acc));
}

// Row counts without an unrolled form, out of line so that the unrolled
// ones need no register saves.
template <int W>
__attribute__((noinline)) int32_t SadAnyRows(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs,
                                             int32_t rows) {
  uint32_t acc = 0;
  int32_t y = 0;
  if constexpr (W == 4) {
    for (; y + 4 <= rows; y += 4, s += 4 * ss, r += 4 * rs) acc += Sad4x4(s, ss, r, rs);
  }
  for (; y < rows; ++y, s += ss, r += rs)
    for (int x = 0; x < W; ++x) acc += static_cast<uint32_t>(abs(s[x] - r[x]));
  return static_cast<int32_t>(acc);
}

template <int W>
int32_t Sad(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t rows) {
  TLXVC_KERNEL_EXPECTS(rows % kSadStep<W> == 0);
  if constexpr (W == 8) {
    if (rows == 8) return SadRows<8, 8>(s, ss, r, rs);
    if (rows == 16) return SadRows<8, 16>(s, ss, r, rs);
    if (rows == 4) return SadRows<8, 4>(s, ss, r, rs);
  }
  if constexpr (W == 4) {
    // A single 4x4 block (the intra analysis measures thousands per
    // picture) skips the loop's set-up, which costs more than the sum.
    if (rows == 4) return static_cast<int32_t>(Sad4x4(s, ss, r, rs));
  }
  if constexpr (W == 16) {
#if defined(__SSE2__)
    if (ss == composed::kSourceStride && AlignedRows(s, ss) && (rows == 16 || rows == 8)) {
      RunSum acc;
      if (rows == 16)
        AlignedSourceSums<1, 16, composed::kSourceStride>(s, ss, &r, rs, &acc);
      else
        AlignedSourceSums<1, 8, composed::kSourceStride>(s, ss, &r, rs, &acc);
      return static_cast<int32_t>(Total(acc));
    }
#endif
    if (rows == 16) return SadRows<16, 16>(s, ss, r, rs);
    if (rows == 8) return SadRows<16, 8>(s, ss, r, rs);
  }
  return SadAnyRows<W>(s, ss, r, rs, rows);
}

// The same runs against the rounded averages of two reference runs.
template <int W, int R>
inline int32_t SadAvgRows(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs) {
  RunSum acc = NoSum();
#pragma GCC unroll 8
  for (int y = 0; y < R; y += kRunRows<W>)
    acc = AddRunSad(acc, LoadRun<W>(s + y * ss, ss),
                    AverageRuns(LoadRun<W>(a + y * rs, rs), LoadRun<W>(b + y * rs, rs)));
  return static_cast<int32_t>(Total(acc));
}

template <int W>
__attribute__((noinline)) int32_t SadAvgAnyRows(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b,
                                                int32_t rs, int32_t rows) {
  uint32_t acc = 0;
  int32_t y = 0;
  if constexpr (W == 4) {
    for (; y + 4 <= rows; y += 4, s += 4 * ss, a += 4 * rs, b += 4 * rs) acc += SadAvg4x4(s, ss, a, b, rs);
  }
  for (; y < rows; ++y, s += ss, a += rs, b += rs) {
    uint8_t avg[W];
    for (int x = 0; x < W; ++x) avg[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
    for (int x = 0; x < W; ++x) acc += static_cast<uint32_t>(abs(s[x] - avg[x]));
  }
  return static_cast<int32_t>(acc);
}

template <int W>
int32_t SadAvg(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs, int32_t rows) {
  TLXVC_KERNEL_EXPECTS(rows % kSadAvgStep<W> == 0);
  if constexpr (W == 8 || W == 16) {
    if (rows == 16) return SadAvgRows<W, 16>(s, ss, a, b, rs);
    if (rows == 8) return SadAvgRows<W, 8>(s, ss, a, b, rs);
  }
  if constexpr (W == 8) {
    if (rows == 4) return SadAvgRows<8, 4>(s, ss, a, b, rs);
  }
  if constexpr (W == 4) {
    if (rows == 4) return static_cast<int32_t>(SadAvg4x4(s, ss, a, b, rs));
  }
  return SadAvgAnyRows<W>(s, ss, a, b, rs, rows);
}

// The 8x8 quarter SADs of a 16x16 block against N references at once
// (each source row or run is loaded once for all of them).
#if defined(__SSE2__)
// Each 16-byte row's sum of differences gives its left and right halves in
// the two 64-bit lanes: eight rows make the left and right quarters, kept
// as the instruction's sums (top: rows 0-7, bottom: rows 8-15).
template <int N>
struct Quarters {
  __m128i top[N], bottom[N];
};
// The rows go through a loop with one offset for all references. SS: the
// stride of a source of aligned rows (see AlignedRows), whose rows are
// then at fixed offsets and the loop unrolled whole; else 0, and the loop
// is unrolled by four (unrolled whole, the references' row pointers and
// sums outgrow the registers).
template <int N, int32_t SS>
inline void QuarterSads(const uint8_t* s, int32_t ss, const uint8_t* const r[N], int32_t rs, Quarters<N>* q) {
  if constexpr (SS != 0) {
    AlignedSourceSums<N, 8, SS>(s, ss, r, rs, q->top);
    AlignedSourceSums<N, 8, SS, 8>(s, ss, r, rs, q->bottom);
    return;
  }
  intptr_t at = 0;
#pragma GCC unroll 1
  for (int half = 0; half < 2; ++half) {
    __m128i acc[N];
    auto addRow = [&]() {
      const __m128i a = LoadRow(s);
#pragma GCC unroll 4
      for (int k = 0; k < N; ++k)
        // The reference row first: the instruction overwrites it, not the
        // shared source row.
        acc[k] = _mm_add_epi64(acc[k], _mm_sad_epu8(LoadRow(r[k] + at), a));
      s += ss;
      at += rs;
    };
    // The first row starts the sums rather than adds to zeros.
    for (int k = 0; k < N; ++k) acc[k] = _mm_setzero_si128();
    addRow();
#pragma GCC unroll 4
    for (int y = 1; y < 8; ++y) addRow();
    for (int k = 0; k < N; ++k) (half ? q->bottom : q->top)[k] = acc[k];
  }
}
#else
// Each quarter as two runs of four 8-byte rows, q[k] in raster order.
template <int N>
struct Quarters {
  int32_t q[N][4];
};
template <int N, int32_t>
inline void QuarterSads(const uint8_t* s, int32_t ss, const uint8_t* const r[N], int32_t rs, Quarters<N>* sums) {
  int32_t (*q)[4] = sums->q;
#pragma GCC unroll 4
  for (int quarter = 0; quarter < 4; ++quarter) {
    const int32_t ox = (quarter & 1) * 8, oy = (quarter >> 1) * 8;
    const Run a0 = LoadRun<8>(s + oy * ss + ox, ss), a1 = LoadRun<8>(s + (oy + 4) * ss + ox, ss);
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
      const Run b0 = LoadRun<8>(r[k] + oy * rs + ox, rs), b1 = LoadRun<8>(r[k] + (oy + 4) * rs + ox, rs);
      q[k][quarter] = static_cast<int32_t>(Total(AddRunSad(AddRunSad(NoSum(), a0, b0), a1, b1)));
    }
  }
}
#endif

// The partition decisions of N references in reference order, as the
// composed kernels take them (see composed::KeepSmallerPartitions); out[k]
// the 16x16 SAD of reference k.
#if defined(__SSE2__)
// On SSE2 the eight costs are 16-bit lanes (every candidate is at most two
// quarters, 2 x 16320) and the vectors two 32-bit vectors: a lane takes
// the least of the references' candidates where it is strictly below the
// lane's cost, with the vector of the first reference holding it (as the
// references taken one by one would leave them).
//
// Each reference's candidates {s00 + s01, s10 + s11, s00 + s10, s01 + s11,
// s00, s01, s10, s11} in 16-bit lanes, and its 16x16 SAD.
template <int N>
inline void Candidates(const Quarters<N>& q, __m128i cand[N], int32_t out[N]) {
  for (int k = 0; k < N; ++k) {
    // s00, s01, s10, s11 in 32-bit lanes, then twice in 16-bit lanes; the
    // pairs are the sums of two word shuffles below the quarters.
    const __m128i quarters = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(q.top[k]), _mm_castsi128_ps(q.bottom[k]), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i words = _mm_packs_epi32(quarters, quarters);
    const __m128i pairs = _mm_add_epi16(_mm_shufflelo_epi16(words, _MM_SHUFFLE(1, 0, 2, 0)),
                                        _mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 2, 3, 1)));
    cand[k] = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(words), _mm_castsi128_pd(pairs)));
    const __m128i columns = _mm_add_epi64(q.top[k], q.bottom[k]);
    out[k] = _mm_cvtsi128_si32(columns) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(columns, columns));
  }
}

// Four references: their sixteen quarters are packed into 16-bit lanes
// once, and the candidates are unpacks of the packed quarters, row sums
// and column sums.
inline __m128i LowLanes(__m128i a, __m128i b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
// The candidates of four references' quarters (top0, bottom0 .. top3,
// bottom3); returns their 16x16 SADs in 32-bit lanes.
inline __m128i CandidatesOfFour(__m128i top0, __m128i top1, __m128i top2, __m128i top3, __m128i bottom0,
                                __m128i bottom1, __m128i bottom2, __m128i bottom3, __m128i cand[4]) {
  // s00, s01 of references 0..3; s10, s11 of references 0..3.
  const __m128i top = _mm_packs_epi32(LowLanes(top0, top1), LowLanes(top2, top3));
  const __m128i bottom = _mm_packs_epi32(LowLanes(bottom0, bottom1), LowLanes(bottom2, bottom3));
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i topRows = _mm_madd_epi16(top, ones), bottomRows = _mm_madd_epi16(bottom, ones);
  // s00 + s01, s10 + s11 of each reference, then s00 + s10, s01 + s11.
  const __m128i rows = _mm_packs_epi32(topRows, bottomRows);
  const __m128i rowPairs = _mm_unpacklo_epi16(rows, _mm_unpackhi_epi64(rows, rows));
  const __m128i columns = _mm_add_epi16(top, bottom);
  const __m128i sums01 = _mm_unpacklo_epi32(rowPairs, columns), sums23 = _mm_unpackhi_epi32(rowPairs, columns);
  const __m128i quarters01 = _mm_unpacklo_epi32(top, bottom), quarters23 = _mm_unpackhi_epi32(top, bottom);
  cand[0] = _mm_unpacklo_epi64(sums01, quarters01);
  cand[1] = _mm_unpackhi_epi64(sums01, quarters01);
  cand[2] = _mm_unpacklo_epi64(sums23, quarters23);
  cand[3] = _mm_unpackhi_epi64(sums23, quarters23);
  return _mm_add_epi32(topRows, bottomRows);
}
template <>
inline void Candidates<4>(const Quarters<4>& q, __m128i cand[4], int32_t out[4]) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), CandidatesOfFour(q.top[0], q.top[1], q.top[2], q.top[3],
                                                                      q.bottom[0], q.bottom[1], q.bottom[2],
                                                                      q.bottom[3], cand));
}
// Three references as four, the third taken twice (its second candidates
// are not read).
template <>
inline void Candidates<3>(const Quarters<3>& q, __m128i cand[3], int32_t out[3]) {
  __m128i four[4];
  const __m128i sads = CandidatesOfFour(q.top[0], q.top[1], q.top[2], q.top[2], q.bottom[0], q.bottom[1], q.bottom[2],
                                        q.bottom[2], four);
  cand[0] = four[0];
  cand[1] = four[1];
  cand[2] = four[2];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), sads);
  out[2] = _mm_cvtsi128_si32(_mm_unpackhi_epi64(sads, sads));
}

// Inlined: grown past GCC's limit, it would be called with the quarters
// spilled.
template <int N>
__attribute__((always_inline)) inline void KeepSmaller(const Quarters<N>& q, const int32_t v[N], int32_t bv[8],
                                                       int16_t bc[8], int32_t out[N]) {
  __m128i cand[N];
  Candidates<N>(q, cand, out);
  __m128i cost;
  memcpy(&cost, bc, 16);
  // The running minima over the references; the last is the least.
  __m128i least[N];
  least[0] = cand[0];
#pragma GCC unroll 4
  for (int k = 1; k < N; ++k) least[k] = _mm_min_epi16(least[k - 1], cand[k]);
  // Most batches beat none of the stored costs (the search's later
  // positions are farther from the match): then nothing changes.
  const __m128i m = least[N - 1], smaller = _mm_cmplt_epi16(m, cost);
  if (_mm_movemask_epi8(smaller) == 0) return;
  // A lane's new vector is that of the first reference holding its least
  // cost: v[k] for the last k whose earlier references' minimum is above
  // the least. Those lanes are nested (k ascending), so the vector is v[0]
  // XOR the differences v[k - 1] ^ v[k] of the lanes it is in. Everything
  // is read before the stores (to the compiler, bv may alias v).
  __m128i vectors;
  if constexpr (N == 4) {
    vectors = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  } else if constexpr (N == 3) {
    vectors = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), _mm_cvtsi32_si128(v[2]));
  } else {
    vectors = _mm_cvtsi32_si128(v[0]);
  }
  // Lanes v[0], v[0] ^ v[1], v[1] ^ v[2], v[2] ^ v[3].
  const __m128i differences = _mm_xor_si128(vectors, _mm_slli_si128(vectors, 4));
  __m128i later[N > 1 ? N - 1 : 1], step[4], kept[2];
  step[0] = _mm_shuffle_epi32(differences, _MM_SHUFFLE(0, 0, 0, 0));
  step[1] = _mm_shuffle_epi32(differences, _MM_SHUFFLE(1, 1, 1, 1));
  step[2] = _mm_shuffle_epi32(differences, _MM_SHUFFLE(2, 2, 2, 2));
  step[3] = _mm_shuffle_epi32(differences, _MM_SHUFFLE(3, 3, 3, 3));
#pragma GCC unroll 4
  for (int k = 1; k < N; ++k) later[k - 1] = _mm_cmpgt_epi16(least[k - 1], m);
  memcpy(kept, bv, 32);
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    __m128i vec = step[0];
#pragma GCC unroll 4
    for (int k = 1; k < N; ++k) {
      const __m128i l = later[k - 1];
      vec = _mm_xor_si128(vec, _mm_and_si128(h ? _mm_unpackhi_epi16(l, l) : _mm_unpacklo_epi16(l, l), step[k]));
    }
    const __m128i take = h ? _mm_unpackhi_epi16(smaller, smaller) : _mm_unpacklo_epi16(smaller, smaller);
    kept[h] = _mm_xor_si128(kept[h], _mm_and_si128(take, _mm_xor_si128(kept[h], vec)));
  }
  cost = _mm_min_epi16(m, cost);
  memcpy(bc, &cost, 16);
  memcpy(bv, kept, 32);
}
#else
template <int N>
inline void KeepSmaller(const Quarters<N>& q, const int32_t v[N], int32_t bv[8], int16_t bc[8], int32_t out[N]) {
  for (int k = 0; k < N; ++k) out[k] = composed::KeepSmallerPartitions(q.q[k], v[k], bv, bc);
}
#endif

// The SADs, then the decisions. SS as for QuarterSads.
template <int N, int32_t SS>
__attribute__((always_inline)) inline void Partitions(const uint8_t* s, int32_t ss, const uint8_t* const r[N],
                                                      int32_t rs, const int32_t v[N], int32_t bv[8], int16_t bc[8],
                                                      int32_t out[N]) {
  Quarters<N> q;
  QuarterSads<N, SS>(s, ss, r, rs, &q);
  KeepSmaller<N>(q, v, bv, bc, out);
}

// Sources other than the source block, out of line, so that the source
// block's form keeps its sums in registers (N is 1, 3 or 4; the references
// past N are not read).
template <int N>
__attribute__((noinline)) void PartitionsOfAnySource(const uint8_t* s, int32_t ss, const uint8_t* r0,
                                                     const uint8_t* r1, const uint8_t* r2, const uint8_t* r3,
                                                     int32_t rs, const int32_t v[N], int32_t bv[8], int16_t bc[8],
                                                     int32_t out[N]) {
  const uint8_t* const r[4] = {r0, r1, r2, r3};
  Partitions<N, 0>(s, ss, r, rs, v, bv, bc, out);
}

// Inlined into the entries (out of line, the decisions' inputs are
// passed on the stack).
template <int N>
__attribute__((always_inline)) inline void PartitionsOf(const uint8_t* s, int32_t ss, const uint8_t* r0,
                                                        const uint8_t* r1, const uint8_t* r2, const uint8_t* r3,
                                                        int32_t rs, const int32_t v[N], int32_t bv[8], int16_t bc[8],
                                                        int32_t out[N]) {
#if defined(__SSE2__)
  if (ss == composed::kSourceStride && AlignedRows(s, ss)) {
    const uint8_t* const r[4] = {r0, r1, r2, r3};
    return Partitions<N, composed::kSourceStride>(s, ss, r, rs, v, bv, bc, out);
  }
#endif
  PartitionsOfAnySource<N>(s, ss, r0, r1, r2, r3, rs, v, bv, bc, out);
}

int32_t SadPartitions(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t vector,
                      int32_t bestVector[8], int16_t bestCost[8]) {
  int32_t out[1];
  PartitionsOf<1>(s, ss, r, r, r, r, rs, &vector, bestVector, bestCost, out);
  return out[0];
}

void SadPartitions3(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                    int32_t rs, const int32_t v[3], int32_t bv[8], int16_t bc[8], int32_t out[3]) {
  PartitionsOf<3>(s, ss, r0, r1, r2, r2, rs, v, bv, bc, out);
}

void SadPartitions4(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                    const uint8_t* r3, int32_t rs, const int32_t v[4], int32_t bv[8], int16_t bc[8],
                    int32_t out[4]) {
  PartitionsOf<4>(s, ss, r0, r1, r2, r3, rs, v, bv, bc, out);
}

// The totals of N sums; on SSE2 four of them are reduced together and
// stored at once.
template <int N>
inline void Totals(const RunSum acc[N], int32_t out[N]) {
#if defined(__SSE2__)
  if constexpr (N == 4) {
    const __m128i t01 = _mm_add_epi64(_mm_unpacklo_epi64(acc[0], acc[1]), _mm_unpackhi_epi64(acc[0], acc[1]));
    const __m128i t23 = _mm_add_epi64(_mm_unpacklo_epi64(acc[2], acc[3]), _mm_unpackhi_epi64(acc[2], acc[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(t01), _mm_castsi128_ps(t23),
                                                     _MM_SHUFFLE(2, 0, 2, 0))));
    return;
  }
  if constexpr (N == 3) {
    const __m128i t01 = _mm_add_epi64(_mm_unpacklo_epi64(acc[0], acc[1]), _mm_unpackhi_epi64(acc[0], acc[1]));
    const __m128i t2 = _mm_add_epi64(acc[2], _mm_unpackhi_epi64(acc[2], acc[2]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(t01, _MM_SHUFFLE(3, 1, 2, 0)));
    out[2] = _mm_cvtsi128_si32(t2);
    return;
  }
#endif
  for (int k = 0; k < N; ++k) out[k] = static_cast<int32_t>(Total(acc[k]));
}

// The eight totals of a ring (each below 2^16); on SSE2 reduced together
// and stored at once. Each sum's two halves are at most 8 x 16 x 255, below
// 2^15, with the bits above them clear: two signed packs gather the halves
// of four sums (0, 2, 4, 6 or 1, 3, 5, 7) into 16-bit lanes, a multiply-add
// by ones adds each sum's halves into a 32-bit lane, and the odd sums go
// into the upper 16 bits of the even ones.
inline void RingTotals(const RunSum acc[8], uint16_t out[8]) {
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i even = _mm_madd_epi16(
      _mm_packs_epi32(_mm_packs_epi32(acc[0], acc[2]), _mm_packs_epi32(acc[4], acc[6])), ones);
  const __m128i odd = _mm_madd_epi16(
      _mm_packs_epi32(_mm_packs_epi32(acc[1], acc[3]), _mm_packs_epi32(acc[5], acc[7])), ones);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(even, _mm_slli_epi32(odd, 16)));
#else
  for (int k = 0; k < 8; ++k) out[k] = static_cast<uint16_t>(Total(acc[k]));
#endif
}

// The multi-reference SADs: 16- and 8-wide blocks of the row counts the
// search uses read each source run once for all N references;
// other blocks are measured one reference at a time.
// R rows of them: the row count known, the row loop is unrolled by four
// (unrolled whole, its loads are hoisted and spilled to the stack). Each
// run's sums are added in as they are formed: where the loop is unrolled
// whole (four runs or fewer), the compiler would otherwise regroup the
// additions, keep every run's sums live and spill them.
template <int W, int N, int R>
__attribute__((always_inline)) inline void SadRefRows(const uint8_t* s, int32_t ss, const uint8_t* const r[N],
                                                      int32_t rs, int32_t out[N]) {
  RunSum acc[N];
  for (int k = 0; k < N; ++k) acc[k] = NoSum();
#pragma GCC unroll 4
  for (int32_t y = 0; y < R; y += kRunRows<W>) {
    const Run a = LoadRun<W>(s + y * ss, ss);
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
      acc[k] = AddRunSad(acc[k], a, LoadRun<W>(r[k] + y * rs, rs));
      KeepSum(&acc[k]);
    }
  }
  Totals<N>(acc, out);
}

#if defined(__SSE2__)
// The 8-wide SADs of the source block's rows (32 bytes apart, at fixed
// offsets): two rows a register, one offset for all references.
template <int N, int R>
__attribute__((always_inline)) inline void SourceBlockRefRows8(const uint8_t* s, const uint8_t* const r[N],
                                                               int32_t rs, int32_t out[N]) {
  RunSum acc[N];
  // The offsets of the pair's two rows, each stepped by two rows and
  // hidden from the compiler, which would otherwise form each reference's
  // second row from the first, and row pointers for the later pairs in
  // registers it then saves and restores.
  const intptr_t step = 2 * static_cast<intptr_t>(rs);
  intptr_t at = 0, at1 = rs;
  asm("" : "+r"(at1));
#pragma GCC unroll 8
  for (int y = 0; y < R; y += 2) {
    const __m128i a = LoadBytes8x2(s + y * composed::kSourceStride, composed::kSourceStride);
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
      const __m128 first = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r[k] + at)));
      const __m128i rows = _mm_castps_si128(_mm_loadh_pi(first, reinterpret_cast<const __m64*>(r[k] + at1)));
      const __m128i sad = _mm_sad_epu8(rows, a);
      acc[k] = y == 0 ? sad : _mm_add_epi64(acc[k], sad);
      KeepSum(&acc[k]);
    }
    at += step;
    at1 += step;
    asm("" : "+r"(at), "+r"(at1));
  }
  Totals<N>(acc, out);
}
#endif

// The forms of the multi-reference SADs: rows loaded one by one (R rows),
// the source block's rows at fixed offsets, aligned source rows (both
// SSE2, R rows), and one reference at a time (other blocks).
enum RefsForm { kRowByRow, kSourceBlock, kAlignedSource, kEachReference };
template <int R, RefsForm F>
struct RefsFormOf {
  static constexpr int kRows = R;
  static constexpr RefsForm kForm = F;
};

template <int W, int N, int R, RefsForm F>
__attribute__((always_inline)) inline void SadRefsOf(const uint8_t* s, int32_t ss, const uint8_t* const r[N],
                                                     int32_t rs, int32_t rows, int32_t out[N]) {
  if constexpr (F == kRowByRow) {
    SadRefRows<W, N, R>(s, ss, r, rs, out);
  } else if constexpr (F == kEachReference) {
    for (int k = 0; k < N; ++k) out[k] = Sad<W>(s, ss, r[k], rs, rows);
  } else {
#if defined(__SSE2__)
    if constexpr (W == 8) {
      SourceBlockRefRows8<N, R>(s, r, rs, out);
    } else {
      RunSum acc[N];
      AlignedSourceSums<N, R, F == kSourceBlock ? composed::kSourceStride : 0>(s, ss, r, rs, acc);
      Totals<N>(acc, out);
    }
#endif
  }
}

// Each form out of line, with the kernel's own arguments: the choice takes
// no register saves and passes them on as they are (GCC would drop the
// arguments a form does not read, and the choice would move the others).
#if defined(__clang__)
#define TLXVC_ARGUMENTS_AS_THEY_ARE __attribute__((noinline))
#else
#define TLXVC_ARGUMENTS_AS_THEY_ARE __attribute__((noipa))
#endif
template <int W, int R, RefsForm F>
TLXVC_ARGUMENTS_AS_THEY_ARE void Sad3Of(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1,
                                      const uint8_t* r2, int32_t rs, int32_t rows, int32_t out[3]) {
  const uint8_t* const r[3] = {r0, r1, r2};
  SadRefsOf<W, 3, R, F>(s, ss, r, rs, rows, out);
}
template <int W, int R, RefsForm F>
TLXVC_ARGUMENTS_AS_THEY_ARE void Sad4Of(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1,
                                      const uint8_t* r2, const uint8_t* r3, int32_t rs, int32_t rows,
                                      int32_t out[4]) {
  const uint8_t* const r[4] = {r0, r1, r2, r3};
  SadRefsOf<W, 4, R, F>(s, ss, r, rs, rows, out);
}
#undef TLXVC_ARGUMENTS_AS_THEY_ARE

// Calls form(RefsFormOf<R, F>()) with the form of a W-wide block of the
// source s, ss and the row count rows.
template <int W, typename Form>
__attribute__((always_inline)) inline void WithRefsForm(const uint8_t* s, int32_t ss, int32_t rows, Form form) {
#if defined(__SSE2__)
  if constexpr (W == 8) {
    if (ss == composed::kSourceStride) {
      if (rows == 16) return form(RefsFormOf<16, kSourceBlock>());
      if (rows == 8) return form(RefsFormOf<8, kSourceBlock>());
    }
  }
  if constexpr (W == 16) {
    if (AlignedRows(s, ss)) {
      if (ss == composed::kSourceStride) {
        if (rows == 16) return form(RefsFormOf<16, kSourceBlock>());
        if (rows == 8) return form(RefsFormOf<8, kSourceBlock>());
      }
      if (rows == 16) return form(RefsFormOf<16, kAlignedSource>());
      if (rows == 8) return form(RefsFormOf<8, kAlignedSource>());
    }
  }
#endif
  if constexpr (W >= 8) {
    if (rows == 16) return form(RefsFormOf<16, kRowByRow>());
    if (rows == 8) return form(RefsFormOf<8, kRowByRow>());
  }
  if constexpr (W == 8) {
    if (rows == 4) return form(RefsFormOf<4, kRowByRow>());
  }
  form(RefsFormOf<0, kEachReference>());
}

// The ring kernels: 16- and 8-wide blocks of the row counts the refinement
// uses read each source run once for the eight neighbours (on SSE2 16-wide
// sources of aligned rows, as the encoder's source block is); other blocks
// go through the compositions.
template <int W>
inline bool RingRows(const uint8_t* src, int32_t rows) {
  return ((W == 16 && (rows == 16 || rows == 8)) || (W == 8 && (rows == 16 || rows == 8 || rows == 4))) &&
         RingSourceAligned<W>(src);
}

// The compositions for the other row counts, out of line so that the ring
// kernels' own paths need no register saves for them.
template <int W>
__attribute__((noinline)) void HalfPelRingAnyRows(const uint8_t* src, const HalfPelPlaneSet* planes, int32_t stride,
                                                  int32_t rows, int32_t mvx, int32_t mvy, uint16_t out[8]) {
  composed::SadHalfPelRing<Sad<W>>(src, planes, stride, rows, mvx, mvy, out);
}
template <int W>
__attribute__((noinline)) void QuarterPelRingAnyRows(const uint8_t* src, const HalfPelPlaneSet* planes,
                                                     int32_t stride, int32_t rows, int32_t mvx, int32_t mvy,
                                                     uint16_t out[8]) {
  composed::SadQuarterPelRing<SadAvg<W>>(src, planes, stride, rows, mvx, mvy, out);
}

template <int W>
void HalfPelRing(const uint8_t* src, const HalfPelPlaneSet* planes, int32_t stride, int32_t rows, int32_t mvx,
                 int32_t mvy, uint16_t out[8]) {
  if (!RingRows<W>(src, rows)) return HalfPelRingAnyRows<W>(src, planes, stride, rows, mvx, mvy, out);
  // The neighbours' blocks as the composition takes them.
  const int32_t X = mvx >> 2, Y = mvy >> 2;
  const uint8_t* const hv = planes->hv + static_cast<intptr_t>(Y - 1) * stride + (X - 1);
  const uint8_t* const h = planes->h + static_cast<intptr_t>(Y) * stride + X;
  const uint8_t* const v = planes->v + static_cast<intptr_t>(Y - 1) * stride + X;
  RunSum acc[8];
  // Each block from its plane's row y or y + 1 and a column offset, so
  // that three plane pointers and the row offsets address all eight.
  auto addRows = [&](int32_t y) {
    const auto a = RingSourceRows<W>(src + y * composed::kSourceStride);
    const intptr_t r0 = static_cast<intptr_t>(y) * stride, r1 = r0 + stride;
    const uint8_t* const block[8] = {hv + r0, v + r0, hv + r0 + 1, h + r0, hv + r1 + 1, v + r1, hv + r1, h + r0 - 1};
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) acc[k] = AddRunSad(acc[k], a, LoadRingRows<W>(block[k], stride));
  };
  // Unrolled, so that the sums start in registers (as a loop it can become
  // the clearing of a stack array); the first rows (there are at least 4)
  // start the sums rather than add to zeros. The row loop is not unrolled:
  // a refinement runs the kernel once, its code mostly fetched afresh, and
  // a second copy of the body costs more in fetches than the loop's few
  // instructions a row.
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) acc[k] = NoSum();
  addRows(0);
#pragma GCC unroll 1
  for (int32_t y = kRingRows<W>; y < rows; y += kRingRows<W>) addRows(y);
  RingTotals(acc, out);
}

// The quarter ring around a centre of quarter fraction C: the planes and
// offsets of the neighbours' pairs are constants, each block a plane's
// block at the centre moved by at most one row and one column (base: the
// four planes at the centre's integer position).
template <int C, int K>
inline const uint8_t* PairA(const uint8_t* const base[4], intptr_t stride) {
  constexpr composed::RingPairs::Entry p = composed::kRingPairs.at[C][K];
  return base[p.planeA] + p.ay * stride + p.ax;
}
template <int C, int K>
inline const uint8_t* PairB(const uint8_t* const base[4], intptr_t stride) {
  constexpr composed::RingPairs::Entry p = composed::kRingPairs.at[C][K];
  return base[p.planeB] + p.by * stride + p.bx;
}

template <int W, int C, size_t... K>
__attribute__((always_inline)) inline void QuarterPelRingAt(const uint8_t* src, const uint8_t* const base[4],
                                                            intptr_t stride, int32_t rows, uint16_t out[8],
                                                            std::index_sequence<K...>) {
  const uint8_t* const a[8] = {PairA<C, K>(base, stride)...};
  const uint8_t* const b[8] = {PairB<C, K>(base, stride)...};
  RunSum acc[8];
  auto addRows = [&](int32_t y) {
    const auto s = RingSourceRows<W>(src + y * composed::kSourceStride);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
      acc[k] = AddRunSad(acc[k], s,
                         AverageRuns(LoadRingRows<W>(a[k] + y * stride, stride), LoadRingRows<W>(b[k] + y * stride, stride)));
  };
  // As in HalfPelRing, the first rows start the sums, and the row loop is
  // not unrolled (four of the sixteen fractions' forms are run).
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) acc[k] = NoSum();
  addRows(0);
#pragma GCC unroll 1
  for (int32_t y = kRingRows<W>; y < rows; y += kRingRows<W>) addRows(y);
  RingTotals(acc, out);
}

// The planes' blocks at the centre are found here, so that only the planes
// the fraction reads are, and they stay in registers. The ring kernel's own
// arguments, so that the entry passes them on as they came.
template <int W, int C>
void QuarterPelRingAt(const uint8_t* src, const HalfPelPlaneSet* planes, int32_t stride, int32_t rows, int32_t mvx,
                      int32_t mvy, uint16_t out[8]) {
  const intptr_t at = static_cast<intptr_t>(mvy >> 2) * stride + (mvx >> 2);
  const uint8_t* const base[4] = {planes->full + at, planes->h + at, planes->v + at, planes->hv + at};
  QuarterPelRingAt<W, C>(src, base, stride, rows, out, std::make_index_sequence<8>());
}

template <int W, size_t... C>
constexpr std::array<RingFn, 16> QuarterRingsByFraction(std::index_sequence<C...>) {
  return {QuarterPelRingAt<W, static_cast<int>(C)>...};
}
template <int W>
constexpr std::array<RingFn, 16> kQuarterRings = QuarterRingsByFraction<W>(std::make_index_sequence<16>());

template <int W>
void QuarterPelRing(const uint8_t* src, const HalfPelPlaneSet* planes, int32_t stride, int32_t rows, int32_t mvx,
                    int32_t mvy, uint16_t out[8]) {
  if (!RingRows<W>(src, rows)) return QuarterPelRingAnyRows<W>(src, planes, stride, rows, mvx, mvy, out);
  kQuarterRings<W>[(mvy & 3) * 4 + (mvx & 3)](src, planes, stride, rows, mvx, mvy, out);
}

// The forms of other sources and row counts, chosen out of line.
template <int W>
__attribute__((noinline)) void Sad3OfAny(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1,
                                         const uint8_t* r2, int32_t rs, int32_t rows, int32_t out[3]) {
  WithRefsForm<W>(s, ss, rows, [&](auto form) {
    Sad3Of<W, decltype(form)::kRows, decltype(form)::kForm>(s, ss, r0, r1, r2, rs, rows, out);
  });
}
template <int W>
__attribute__((noinline)) void Sad4OfAny(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1,
                                         const uint8_t* r2, const uint8_t* r3, int32_t rs, int32_t rows,
                                         int32_t out[4]) {
  WithRefsForm<W>(s, ss, rows, [&](auto form) {
    Sad4Of<W, decltype(form)::kRows, decltype(form)::kForm>(s, ss, r0, r1, r2, r3, rs, rows, out);
  });
}

// The forms the search calls most (the source block's, and 16 rows of
// other aligned sources) laid out in the entry itself, so that the choice
// is a comparison or two: a tail call to a form costs as much again, the
// arguments on the stack being stored anew. Returns false for the others.
template <int W, int N>
__attribute__((always_inline)) inline bool SadRefsInPlace(const uint8_t* s, int32_t ss, const uint8_t* const r[N],
                                                          int32_t rs, int32_t rows, int32_t out[N]) {
#if defined(__SSE2__)
  if constexpr (W == 8) {
    if (ss == composed::kSourceStride) {
      if (rows == 8) return SadRefsOf<8, N, 8, kSourceBlock>(s, ss, r, rs, rows, out), true;
      if (rows == 16) return SadRefsOf<8, N, 16, kSourceBlock>(s, ss, r, rs, rows, out), true;
    }
  }
  if constexpr (W == 16) {
    if (AlignedRows(s, ss)) {
      if (ss == composed::kSourceStride) {
        if (rows == 16) return SadRefsOf<16, N, 16, kSourceBlock>(s, ss, r, rs, rows, out), true;
        if (rows == 8) return SadRefsOf<16, N, 8, kSourceBlock>(s, ss, r, rs, rows, out), true;
      }
      if (rows == 16) return SadRefsOf<16, N, 16, kAlignedSource>(s, ss, r, rs, rows, out), true;
    }
  }
#endif
  return false;
}

template <int W>
void Sad3(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int32_t rs,
          int32_t rows, int32_t out[3]) {
  const uint8_t* const r[3] = {r0, r1, r2};
  if (!SadRefsInPlace<W, 3>(s, ss, r, rs, rows, out)) Sad3OfAny<W>(s, ss, r0, r1, r2, rs, rows, out);
}

template <int W>
void Sad4(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3,
          int32_t rs, int32_t rows, int32_t out[4]) {
  const uint8_t* const r[4] = {r0, r1, r2, r3};
  if (!SadRefsInPlace<W, 4>(s, ss, r, rs, rows, out)) Sad4OfAny<W>(s, ss, r0, r1, r2, r3, rs, rows, out);
}
#endif

}  // namespace

void FillArmv6Kernels(DspTable* t) {
  t->sad[0] = Sad<4>;
  t->sad[1] = Sad<8>;
  t->sad[2] = Sad<16>;
  t->sadAvg[0] = SadAvg<4>;
  t->sadAvg[1] = SadAvg<8>;
  t->sadAvg[2] = SadAvg<16>;
#if defined(__ARM_FEATURE_SIMD32)
  t->sad3[0] = composed::Sad3<Sad<4>>;
  t->sad3[1] = composed::Sad3<Sad<8>>;
  t->sad3[2] = composed::Sad3<Sad<16>>;
  t->sad4[0] = composed::Sad4<Sad<4>>;
  t->sad4[1] = composed::Sad4<Sad<8>>;
  t->sad4[2] = composed::Sad4<Sad<16>>;
#else
  t->sad3[0] = composed::Sad3<Sad<4>>;
  t->sad3[1] = Sad3<8>;
  t->sad3[2] = Sad3<16>;
  t->sad4[0] = composed::Sad4<Sad<4>>;
  t->sad4[1] = Sad4<8>;
  t->sad4[2] = Sad4<16>;
#endif
#if defined(__ARM_FEATURE_SIMD32)
  t->sadPartitions = composed::SadPartitions<Sad<8>>;
  t->sadPartitions3 = composed::SadPartitions3<composed::SadPartitions<Sad<8>>>;
  t->sadPartitions4 = composed::SadPartitions4<composed::SadPartitions<Sad<8>>>;
#else
  t->sadPartitions = SadPartitions;
  t->sadPartitions3 = SadPartitions3;
  t->sadPartitions4 = SadPartitions4;
#endif
  t->sadHalfPelRing[0] = composed::SadHalfPelRing<Sad<4>>;
  t->sadQuarterPelRing[0] = composed::SadQuarterPelRing<SadAvg<4>>;
#if defined(__ARM_FEATURE_SIMD32)
  t->sadHalfPelRing[1] = composed::SadHalfPelRing<Sad<8>>;
  t->sadHalfPelRing[2] = composed::SadHalfPelRing<Sad<16>>;
  t->sadQuarterPelRing[1] = composed::SadQuarterPelRing<SadAvg<8>>;
  t->sadQuarterPelRing[2] = composed::SadQuarterPelRing<SadAvg<16>>;
#else
  t->sadHalfPelRing[1] = HalfPelRing<8>;
  t->sadHalfPelRing[2] = HalfPelRing<16>;
  t->sadQuarterPelRing[1] = QuarterPelRing<8>;
  t->sadQuarterPelRing[2] = QuarterPelRing<16>;
#endif
}

}  // namespace TLXVC
