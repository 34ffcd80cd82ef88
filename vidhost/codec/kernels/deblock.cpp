// Deblocking filter kernels (H.264 8.7) for one frame macroblock: boundary
// strengths from motion data, per-segment tC0, luma and chroma edge filters.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "codec/kernels/byte_lanes.h"
#include "codec/kernels/byte_transpose.h"
#include "codec/kernels/luma_edge_columns.h"
#include "codec/kernels/plain.h"

namespace TLXVC {

namespace {

// The filters below work on whole edges, all lines at once in the 8-bit
// lanes of byte_lanes.h (16 lines of a luma edge, or 8 lines of each of two
// chroma edges), with conditions as 0/0xFF masks. Their short loops over
// edges and directions are unrolled whole (g++ -O2 keeps them as loops over
// stack arrays).

// p0 + delta and q0 - delta, clipped to 0..255, in 8-bit lanes with per-lane
// tC (0 where a lane is not filtered, at most 94), where delta = Clip3(-tC,
// tC, ((q0 - p0) 4 + (p1 - q1) + 4) >> 3). With x = q0 - p0 and y = p1 - q1
// the unclipped delta is floor(x / 2) + floor((x & 1 + floor(y / 4) + 1) /
// 2); rounded means form
//   a = floor(x / 2) + 128                 from q0 and 255 - p0,
//   e = floor(y / 4) + 66                  from p1, 255 - q1 and 3,
//   h = floor((x & 1 + floor(y / 4) + 67) / 2), the second term + 33,
// so a + h saturated is delta + 161 (never below 2, and clipped only above
// 94); its excess over 161 and shortfall under it are the positive and the
// negative part, each held within tC.
inline void ApplyDeltaBytes(ByteVec16& p0, ByteVec16& q0, ByteVec16 p1, ByteVec16 q1, ByteVec16 tc) {
  const ByteVec16 a = RoundedMeanBytes(q0, ~p0);
  const ByteVec16 e = RoundedMeanBytes(RoundedMeanBytes(p1, ~q1), SplatBytes16(3));
  const ByteVec16 h = RoundedMeanBytes(e, (p0 ^ q0) & SplatBytes16(1));
  const ByteVec16 sum = AddSatBytes(a, h);
  const ByteVec16 offset = SplatBytes16(161);
  const ByteVec16 up = MinBytes(SubSatBytes(sum, offset), tc);
  const ByteVec16 down = MinBytes(SubSatBytes(offset, sum), tc);
  p0 = SubSatBytes(AddSatBytes(p0, up), down);
  q0 = SubSatBytes(AddSatBytes(q0, down), up);
}

// An edge's alpha - 1 and beta - 1 in every lane (alpha and beta are at
// least 1 where an edge is filtered): a difference is below a threshold
// where its saturated excess over the lane is 0.
struct EdgeLimits {
  ByteVec16 alpha1, beta1;
};
inline EdgeLimits LimitsOf(int32_t alpha, int32_t beta) {
  return {SplatBytes16(static_cast<uint8_t>(alpha - 1)), SplatBytes16(static_cast<uint8_t>(beta - 1))};
}
// 0xFF where v is 0.
inline ByteVec16 ZeroBytes(ByteVec16 v) { return (ByteVec16)(v == ByteVec16{}); }

// The normal luma filter (strength below 4) across one horizontal edge, all
// 16 columns at once in 8-bit lanes, tc0[s] < 0 leaving columns 4 s..4 s + 3
// alone (tC0 at most 92; the tables' largest is 25); q is q0's row, rows
// `stride` apart; false when no line is filtered. Inlined into each edge;
// the strong filter, rarer, stays out of line.
__attribute__((always_inline)) inline bool LumaNormalRow(uint8_t* q, ptrdiff_t stride, const EdgeLimits& lim,
                                                         const int8_t tc0[4]) {
  uint32_t w;
  memcpy(&w, tc0, 4);
  typedef uint32_t Words4 __attribute__((vector_size(16)));
  const Words4 x = {w, 0, 0, 0};
  const ByteVec16 t = DoubleBytes(DoubleBytes((ByteVec16)x));  // each tC0 over its four lines
  const ByteVec16 p2 = LoadBytes16(q - 3 * stride), p1 = LoadBytes16(q - 2 * stride), p0 = LoadBytes16(q - stride);
  const ByteVec16 q0 = LoadBytes16(q), q1 = LoadBytes16(q + stride), q2 = LoadBytes16(q + 2 * stride);
  // Lanes filtered: differences below the thresholds and tC0 not negative
  // (its top bit clear); and those whose p1 (q1) moves.
  const ByteVec16 on = ZeroBytes(SubSatBytes(AbsDiffBytes(p0, q0), lim.alpha1) |
                                 SubSatBytes(MaxBytes(AbsDiffBytes(p1, p0), AbsDiffBytes(q1, q0)), lim.beta1) |
                                 (t & SplatBytes16(0x80)));
  if (!AnyOfMask(on)) return false;  // no line of the edge is filtered
  const ByteVec16 pMoves = on & ZeroBytes(SubSatBytes(AbsDiffBytes(p2, p0), lim.beta1));
  const ByteVec16 qMoves = on & ZeroBytes(SubSatBytes(AbsDiffBytes(q2, q0), lim.beta1));
  const ByteVec16 t1 = on & t;
  // p1 moves to (p2 + avg) >> 1 held within p1 -+ tC0, a bound of 0 where
  // it does not move; likewise q1.
  const ByteVec16 avg = RoundedMeanBytes(p0, q0);
  const ByteVec16 tp = pMoves & t, tq = qMoves & t;
  const ByteVec16 np1 = MinBytes(MaxBytes(FloorMeanBytes(p2, avg), SubSatBytes(p1, tp)), AddSatBytes(p1, tp));
  const ByteVec16 nq1 = MinBytes(MaxBytes(FloorMeanBytes(q2, avg), SubSatBytes(q1, tq)), AddSatBytes(q1, tq));
  // tC = tC0 + 1 for each side whose p1 (q1) moves (masks of -1), where the
  // filter applies, else 0.
  ByteVec16 np0 = p0, nq0 = q0;
  ApplyDeltaBytes(np0, nq0, p1, q1, t1 - pMoves - qMoves);
  StoreBytes16(q - 2 * stride, np1);
  StoreBytes16(q - stride, np0);
  StoreBytes16(q, nq0);
  StoreBytes16(q + stride, nq1);
  return true;
}

// The outputs of the strong (strength 4) luma filter of one side, in 8-bit
// lanes: x0..x3 the side's samples from the edge, y1 the other side's
// second, x0y0 = x0 + y0 (wrapped) and avg0 the rounded mean of x0 and y0.
// Each rounded sum n = (s + r) >> k is found from an estimate e within 15
// of it (rounded means) and its low 8 - k bits, which the sum wrapped to 8
// bits gives exactly: with low = ((s + r) mod 256) >> k, n = low + ((e -
// low + 16) & 0xE0) (mod 256).
struct StrongSide {
  ByteVec16 x0, x1, x2, weak;
};
inline ByteVec16 FromLowBits(ByteVec16 estimate, ByteVec16 low) {
  return low + ((estimate - low + SplatBytes16(16)) & SplatBytes16(0xE0));
}
inline StrongSide StrongOutputs(ByteVec16 x0, ByteVec16 x1, ByteVec16 x2, ByteVec16 x3, ByteVec16 y1,
                                ByteVec16 x0y0, ByteVec16 avg0) {
  const ByteVec16 t = x0y0 + x1;  // x1 + x0 + y0
  const ByteVec16 s4 = t + x2;    // x2 + x1 + x0 + y0
  StrongSide r;
  // (x2 + x1 + x0 + y0 + 2) >> 2
  r.x1 = FromLowBits(RoundedMeanBytes(RoundedMeanBytes(x2, x1), avg0), (s4 + SplatBytes16(2)) >> 2);
  // (x2 + 2 x1 + 2 x0 + 2 y0 + y1 + 4) >> 3, about the mean of the last and
  // of (x1 + x0 + y0 + y1) / 4
  const ByteVec16 s0 = s4 + t + y1;
  r.x0 = FromLowBits(RoundedMeanBytes(r.x1, RoundedMeanBytes(RoundedMeanBytes(x1, y1), avg0)),
                     (s0 + SplatBytes16(4)) >> 3);
  // (2 x3 + 3 x2 + x1 + x0 + y0 + 4) >> 3, about the mean of (x3 + x2) / 2
  // and the x1 output
  const ByteVec16 u = x3 + x2;
  const ByteVec16 s2 = u + u + s4;
  r.x2 = FromLowBits(RoundedMeanBytes(RoundedMeanBytes(x3, x2), r.x1), (s2 + SplatBytes16(4)) >> 3);
  // (2 x1 + x0 + y1 + 2) >> 2
  r.weak = RoundedMeanBytes(x1, FloorMeanBytes(x0, y1));
  return r;
}

// The strong luma filter (strength 4) across one horizontal edge, all 16
// columns at once in 8-bit lanes. The p side is worked out and stored
// before the q side's outer rows are read: fewer values live at once.
[[gnu::noinline]] void LumaStrongRow(uint8_t* q, int32_t stride, int32_t alpha, int32_t beta) {
  const ptrdiff_t s = stride;
  const ByteVec16 al = SplatBytes16(static_cast<uint8_t>(alpha)), be = SplatBytes16(static_cast<uint8_t>(beta));
  const ByteVec16 p1 = LoadBytes16(q - 2 * s), p0 = LoadBytes16(q - s);
  const ByteVec16 q0 = LoadBytes16(q), q1 = LoadBytes16(q + s);
  const ByteVec16 d = AbsDiffBytes(p0, q0);
  const ByteVec16 off = AtLeastBytes(d, al) | AtLeastBytes(MaxBytes(AbsDiffBytes(p1, p0), AbsDiffBytes(q1, q0)), be);
  // Lanes of a side that take the one-sample form (or none).
  const ByteVec16 notSmall = off | AtLeastBytes(d, SplatBytes16(static_cast<uint8_t>((alpha >> 2) + 2)));
  const ByteVec16 p0q0 = p0 + q0, avg0 = RoundedMeanBytes(p0, q0);
  {
    const ByteVec16 p3 = LoadBytes16(q - 4 * s), p2 = LoadBytes16(q - 3 * s);
    const ByteVec16 pWeak = notSmall | AtLeastBytes(AbsDiffBytes(p2, p0), be);
    const StrongSide ps = StrongOutputs(p0, p1, p2, p3, q1, p0q0, avg0);
    StoreBytes16(q - 3 * s, SelectBytes(pWeak, p2, ps.x2));
    StoreBytes16(q - 2 * s, SelectBytes(pWeak, p1, ps.x1));
    StoreBytes16(q - s, SelectBytes(off, p0, SelectBytes(pWeak, ps.weak, ps.x0)));
  }
  const ByteVec16 q2 = LoadBytes16(q + 2 * s), q3 = LoadBytes16(q + 3 * s);
  const ByteVec16 qWeak = notSmall | AtLeastBytes(AbsDiffBytes(q2, q0), be);
  const StrongSide qs = StrongOutputs(q0, q1, q2, q3, p1, p0q0, avg0);
  StoreBytes16(q, SelectBytes(off, q0, SelectBytes(qWeak, qs.weak, qs.x0)));
  StoreBytes16(q + s, SelectBytes(qWeak, q1, qs.x1));
  StoreBytes16(q + 2 * s, SelectBytes(qWeak, q2, qs.x2));
}

// Bit e: vertical edge e is filtered, bit 4 + e: horizontal edge e; an
// edge is filtered when a segment has a strength and its alpha and beta are
// not 0 (edge 0 takes the left or top edge's, the others the inner).
inline uint32_t FilteredLumaEdges(const uint8_t bs[32], const uint8_t alpha[3], const uint8_t beta[3]) {
#if defined(__SSE2__)
  __m128i lo, hi;
  memcpy(&lo, bs, 16);
  memcpy(&hi, bs + 16, 16);
  const __m128i zero = _mm_setzero_si128();
  const int32_t none = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(lo, zero))) |
                       _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(hi, zero))) << 4;
  const uint32_t on = ~static_cast<uint32_t>(none);
#else
  uint32_t on = 0;
  for (int e = 0; e < 8; ++e) on |= (StrengthWord(bs + 4 * e) != 0 ? 1u : 0u) << e;
#endif
  const uint32_t open = (alpha[0] && beta[0] ? 0x01u : 0u) | (alpha[1] && beta[1] ? 0x10u : 0u) |
                        (alpha[2] && beta[2] ? 0xEEu : 0u);
  return on & open;
}

// The column blocks the filtered vertical edges read, copied transposed to
// cols (cols[c + 4][k]: column c of line k) and back: -4..3 for edges 0 and
// 1, 4..11 for edges 1 and 2, 8..15 for edge 3.
__attribute__((always_inline)) inline void LoadEdgeColumns(uint8_t cols[20][16], const uint8_t* pix, int32_t stride,
                                                           uint32_t edges) {
  if (edges & 3) LoadColumns8(cols, pix - 4, stride);
  if (edges & 6) LoadColumns8(cols + 8, pix + 4, stride);
  if (edges & 8) LoadColumns8(cols + 12, pix + 8, stride);
}
__attribute__((always_inline)) inline void StoreEdgeColumns(uint8_t* pix, int32_t stride, const uint8_t cols[20][16],
                                                            uint32_t edges) {
  if (edges & 3) StoreColumns8(pix - 4, stride, cols);
  if (edges & 6) StoreColumns8(pix + 4, stride, cols + 8);
  if (edges & 8) StoreColumns8(pix + 8, stride, cols + 12);
}

// Filters the luma edges of one macroblock (a strength of 4 in an edge's
// first segment makes it a strong edge). Horizontal edges are filtered in
// place, the vertical ones on the macroblock's columns copied transposed.
void DeblockLuma(uint8_t* pix, int32_t stride, const uint8_t alpha[3], const uint8_t beta[3], const int8_t tc0[32],
                 const uint8_t bs[32]) {
  const uint32_t edges = FilteredLumaEdges(bs, alpha, beta);
  const EdgeLimits inner = LimitsOf(alpha[2], beta[2]);
  if (edges & 0xF) {
    alignas(16) uint8_t cols[20][16];
    LoadEdgeColumns(cols, pix, stride, edges);
    uint32_t changed = 0;  // bit e: edge e may have changed a sample
    #pragma GCC unroll 4
    for (int e = 0; e < 4; ++e) {
      if (!(edges >> e & 1)) continue;
      const int32_t a = e == 0 ? alpha[0] : alpha[2], be = e == 0 ? beta[0] : beta[2];
      uint8_t* edge = cols[e * 4 + 4];
      if (bs[e * 4] == 4) {
        LumaStrongRow(edge, 16, a, be);
        changed |= 1u << e;
        continue;
      }
      if (LumaNormalRow(edge, 16, e == 0 ? LimitsOf(a, be) : inner, tc0 + e * 4)) changed |= 1u << e;
    }
    // Edge e changes columns 4 e - 3..4 e + 2 at most: only the column
    // blocks of edges that changed some are written back (edge 2's in the
    // block of edges 1 and 2, which holds them whole).
    StoreEdgeColumns(pix, stride, cols, changed);
  }
  const ptrdiff_t pitch = stride;  // pointer-wide, for the rows' addresses
  #pragma GCC unroll 4
  for (int e = 0; e < 4; ++e) {
    if (!(edges >> (4 + e) & 1)) continue;
    const int32_t a = e == 0 ? alpha[1] : alpha[2], be = e == 0 ? beta[1] : beta[2];
    uint8_t* edge = pix + e * 4 * pitch;
    if (bs[16 + e * 4] == 4) {
      LumaStrongRow(edge, stride, a, be);
      continue;
    }
    LumaNormalRow(edge, pitch, e == 0 ? LimitsOf(a, be) : inner, tc0 + 16 + e * 4);
  }
}

// The chroma filter on two edges at once, 8 lines each in lanes 0..7 and
// 8..15 of p1, p0, q0 and q1 (8-bit lanes), p0 and q0 updated. Lane k's
// strength s[k] and tC0 t[k]: strength 4 takes the strong filter, another
// strength with t[k] >= 0 the normal one (t[k] is negative for strength 0);
// lanes of alpha or beta 0 are left alone. anyStrong: some lane has
// strength 4 (else the strong filter is not worked out). False when no lane
// is filtered (without strength 4; p0 and q0 are left as they are).
inline bool ChromaEdgePair(ByteVec16& p0, ByteVec16& q0, ByteVec16 p1, ByteVec16 q1, ByteVec16 s, ByteVec16 t,
                           ByteVec16 alpha, ByteVec16 beta, bool anyStrong) {
  const ByteVec16 off = AtLeastBytes(AbsDiffBytes(p0, q0), alpha) |
                        AtLeastBytes(MaxBytes(AbsDiffBytes(p1, p0), AbsDiffBytes(q1, q0)), beta);
  ByteVec16 notNormal = off | NegativeBytes(t);
  ByteVec16 isStrong{};
  if (anyStrong) {
    isStrong = (ByteVec16)(s == SplatBytes16(4));
    notNormal |= isStrong;
  }
  if (!anyStrong && AllOfMask(notNormal)) return false;
  ByteVec16 np0 = p0, nq0 = q0;
  ApplyDeltaBytes(np0, nq0, p1, q1, ~notNormal & (t + SplatBytes16(1)));
  if (!anyStrong) {
    p0 = np0;
    q0 = nq0;
    return true;
  }
  // Strong: p0 = (2 p1 + p0 + q1 + 2) >> 2, the rounded mean of p1 and
  // (p0 + q1) >> 1; likewise q0.
  const ByteVec16 strong = ~off & isStrong;
  p0 = SelectBytes(strong, RoundedMeanBytes(p1, FloorMeanBytes(p0, q1)), np0);
  q0 = SelectBytes(strong, RoundedMeanBytes(q1, FloorMeanBytes(q0, p1)), nq0);
  return true;
}

// Bytes a[0..3] and b[0..3], each over two lanes.
inline ByteVec16 SpreadPairs4x2(const uint8_t* a, const uint8_t* b) {
  uint32_t x, y;
  memcpy(&x, a, 4);
  memcpy(&y, b, 4);
  typedef uint32_t Words4 __attribute__((vector_size(16)));
  const Words4 w = {x, y, 0, 0};
  return DoubleBytes((ByteVec16)w);
}

// Eight samples at a and eight at b as one vector.
inline ByteVec16 LoadHalves(const uint8_t* a, const uint8_t* b) {
  uint64_t lo, hi;
  memcpy(&lo, a, 8);
  memcpy(&hi, b, 8);
  typedef uint64_t Words2 __attribute__((vector_size(16)));
  const Words2 w = {lo, hi};
  ByteVec16 v;
  memcpy(&v, &w, 16);
  return v;
}

// Thresholds t[0..2] (left, top, inner) as four-lane groups, the last 0.
inline ByteVec16 QuadsOf3(const uint8_t t[3]) {
  const uint8_t bytes[4] = {t[0], t[1], t[2], 0};
  uint32_t w;
  memcpy(&w, bytes, 4);
  typedef uint32_t Words4 __attribute__((vector_size(16)));
  const Words4 x = {w, 0, 0, 0};
  return DoubleBytes(DoubleBytes((ByteVec16)x));
}

// Filters the chroma edges of one macroblock's 8x8 block (luma edges 0 and
// 2 of each direction), both edges of a direction at once: the vertical
// edges on columns -2..5 transposed in registers, edge 0's columns -2..1
// beside edge 2's 2..5; the horizontal ones on their rows side by side.
void DeblockChroma(uint8_t* pix, int32_t stride, const uint8_t alpha[3], const uint8_t beta[3], const int8_t tc0[16],
                   const uint8_t bs[32]) {
  typedef uint32_t Words4 __attribute__((vector_size(16)));
  const Words4 alphas = (Words4)QuadsOf3(alpha), betas = (Words4)QuadsOf3(beta);
  #pragma GCC unroll 4
  for (int dir = 0; dir < 2; ++dir) {
    bool on[2];
    uint32_t words = 0;  // the two edges' strengths ORed
    #pragma GCC unroll 4
    for (int e = 0; e < 2; ++e) {
      const uint32_t w = StrengthWord(bs + dir * 16 + e * 8);  // luma edge 0 or 2
      // A zero alpha or beta filters no line (the tests are "below"), as
      // strength 0 does.
      on[e] = w != 0;
      words |= w;
    }
    if (!on[0] && !on[1]) continue;
    const bool anyStrong = (words & 0x04040404u) != 0;  // strengths are 0..4: bit 2 is 4's alone
    // Edge 0's alpha and beta (left or top) in lanes 0..7, the inner's in 8..15.
    const ByteVec16 a = (ByteVec16)(dir == 0 ? __builtin_shufflevector(alphas, alphas, 0, 0, 2, 2)
                                             : __builtin_shufflevector(alphas, alphas, 1, 1, 2, 2));
    const ByteVec16 bt = (ByteVec16)(dir == 0 ? __builtin_shufflevector(betas, betas, 0, 0, 2, 2)
                                              : __builtin_shufflevector(betas, betas, 1, 1, 2, 2));
    const uint8_t* b = bs + dir * 16;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(tc0 + dir * 8);
    const ByteVec16 strength = SpreadPairs4x2(b, b + 8), tcs = SpreadPairs4x2(t, t + 4);
    if (dir == 1) {
      // Rows of an edge that is not filtered are neither read nor written:
      // its lanes take the other edge's rows, which its strengths of 0 leave
      // as they are.
      uint8_t* const e0 = on[0] ? pix : pix + 4 * stride;
      uint8_t* const e1 = on[1] ? pix + 4 * stride : pix;
      auto row = [&](int32_t k) { return LoadHalves(e0 + k * stride, e1 + k * stride); };
      ByteVec16 p0 = row(-1), q0 = row(0);
      if (!ChromaEdgePair(p0, q0, row(-2), row(1), strength, tcs, a, bt, anyStrong)) continue;
      if (on[0]) {
        memcpy(e0 - stride, &p0, 8);
        memcpy(e0, &q0, 8);
      }
      if (on[1]) {
        memcpy(e1 - stride, reinterpret_cast<const uint8_t*>(&p0) + 8, 8);
        memcpy(e1, reinterpret_cast<const uint8_t*>(&q0) + 8, 8);
      }
      continue;
    }
    // c[m]: column m - 2 of lines 0..7, then column m + 2.
    ByteVec16 c[4];
    LoadColumnPairs8x8(pix - 2, stride, c);
    if (ChromaEdgePair(c[1], c[2], c[0], c[3], strength, tcs, a, bt, anyStrong)) StoreColumnPairs8x8(pix - 2, stride, c);
  }
}

// tC0 per segment: the row of the edge's thresholds indexed by strength;
// row[0] is 0xFF, so strengths 0 and 4 (index 0) give -1 without a look-up,
// as inner segments of strength 4 must.
// All segments of a direction at once in byte lanes, the row entry picked
// by comparisons with 0, 1, 2 and 3; the rows' entries come spread over the
// lanes of a word each, a segment's lanes taking their word by a shuffle.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint32_t Words4 __attribute__((vector_size(16)));

inline Bytes16 Splat8(uint8_t v) { return Bytes16{v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v}; }

// Word i of the result holds entry i of the row in all four lanes.
inline Words4 RowQuads(const uint8_t* row) {
  uint32_t w;
  memcpy(&w, row, 4);
  const Words4 x = {w, 0, 0, 0};
  return (Words4)DoubleBytes(DoubleBytes((ByteVec16)x));
}

// The lanes of entry i of `rows` picked where the strength's index k is i.
template <int i>
inline Bytes16 EntryWhere(Bytes16 k, Words4 rows) {
  return (Bytes16)(k == Splat8(i)) & (Bytes16)rows;
}

void LumaTc0(int8_t* tc0, const uint8_t bs[32], const uint8_t* internal, const uint8_t* left, const uint8_t* top) {
  const Words4 n = RowQuads(internal), l = RowQuads(left), t = RowQuads(top);
  Bytes16 out[2];
  #pragma GCC unroll 4
  for (int dir = 0; dir < 2; ++dir) {
    const Words4 o = dir == 0 ? l : t;
    Bytes16 b;
    memcpy(&b, bs + dir * 16, 16);
    const Bytes16 k = b & 3;
    // Entry i of the outer row in word 0, of the inner row in the others.
    out[dir] = (Bytes16)(k == Splat8(0)) | EntryWhere<1>(k, __builtin_shufflevector(o, n, 1, 5, 5, 5)) |
               EntryWhere<2>(k, __builtin_shufflevector(o, n, 2, 6, 6, 6)) |
               EntryWhere<3>(k, __builtin_shufflevector(o, n, 3, 7, 7, 7));
  }
  // Stored after all reads, so that the rows are read once (the compiler
  // cannot rule out that tc0 overlaps them).
  memcpy(tc0, out, 32);
}

// Chroma tC0 of luma edges 0 and 2 per direction: tc0[dir * 8 + e * 4 + s],
// all 16 at once (the left row's, the inner, the top row's and the inner
// entries by word).
void ChromaTc0(int8_t* tc0, const uint8_t bs[32], const uint8_t* internal, const uint8_t* left, const uint8_t* top) {
  const Words4 n = RowQuads(internal), l = RowQuads(left), t = RowQuads(top);
  Words4 b0, b1;
  memcpy(&b0, bs, 16);
  memcpy(&b1, bs + 16, 16);
  const Bytes16 k = (Bytes16)__builtin_shufflevector(b0, b1, 0, 2, 4, 6) & 3;  // luma edges 0 and 2
  const Words4 ln = __builtin_shufflevector(l, n, 0, 4, 1, 5), tn = __builtin_shufflevector(t, n, 0, 4, 1, 5);
  const Words4 ln2 = __builtin_shufflevector(l, n, 2, 6, 3, 7), tn2 = __builtin_shufflevector(t, n, 2, 6, 3, 7);
  const Bytes16 v = (Bytes16)(k == Splat8(0)) | EntryWhere<1>(k, __builtin_shufflevector(ln, tn, 2, 3, 6, 7)) |
                    EntryWhere<2>(k, __builtin_shufflevector(ln2, tn2, 0, 1, 4, 5)) |
                    EntryWhere<3>(k, __builtin_shufflevector(ln2, tn2, 2, 3, 6, 7));
  memcpy(tc0, &v, 16);
}

// Motion data arrays have a row pitch of 16 entries; the left neighbour's
// column is at index -1 of a row, the top neighbour's row at -16.
int32_t Strength(uint8_t bs[32], const int8_t* nz, const int8_t* ref, const int16_t* mv) {
  int32_t any = 0;
    for (int dir = 0; dir < 2; ++dir)
        for (int e = 0; e < 4; ++e)
            for (int s = 0; s < 4; ++s) {
        int qIdx = dir == 0 ? s * 16 + e : e * 16 + s;
        int pIdx = dir == 0 ? qIdx - 1 : qIdx - 16;
        uint8_t v = 0;
        if (nz[qIdx] || nz[pIdx])
          v = 2;
        else if (ref[qIdx] != ref[pIdx] || abs(mv[2 * qIdx] - mv[2 * pIdx]) > 3 ||
                 abs(mv[2 * qIdx + 1] - mv[2 * pIdx + 1]) > 3)
          v = 1;
        bs[dir * 16 + e * 4 + s] = v;
        any |= v;
      }
  return any;
}

void StrengthOuter(uint8_t bs[32], const int8_t* nz, const int8_t* ref, const int16_t* mv, int32_t* any) {
  uint8_t full[32];
  Strength(full, nz, ref, mv);
  int32_t a = 0;
    for (int s = 0; s < 4; ++s) {
    bs[s] = full[s];
    bs[16 + s] = full[16 + s];
    a |= full[s] | full[16 + s];
  }
  if (any) *any = a;
}

}  // namespace

void FillPlainDeblock(DspTable* t) {
  t->deblockLumaMb = DeblockLuma;
  t->deblockChromaMb = DeblockChroma;
  t->deblockLumaTc0 = LumaTc0;
  t->deblockChromaTc0 = ChromaTc0;
  t->boundaryStrength = Strength;
  t->boundaryStrengthOuter = StrengthOuter;
}

}  // namespace TLXVC
