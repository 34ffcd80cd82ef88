// NEON deblocking kernels: a whole luma edge (16 lines) or chroma edge (8
// lines) is filtered at once, one line per 8-bit lane, with each segment's
// strength and tC0 spread over its lines as lane masks; the boundary
// strengths of all segments come from vector compares. Vertical edges are
// filtered on a transposed copy of the macroblock's columns (one transpose
// in and out per macroblock), horizontal edges on the picture rows.
#include <cstring>

#include "codec/kernels/byte_transpose.h"
#include "codec/kernels/levels.h"
#include "codec/kernels/luma_edge_columns.h"
#include "codec/kernels/neon.h"

namespace TLXVC {

namespace {

// The samples of one edge, one line per lane: p[0] = p0 .. p[3] = p3 and
// q[0] = q0 .. q[3] = q3.
struct Edge16 {
  uint8x16_t p[4], q[4];
};

// The 2N samples across an edge of 16 lines (p[0..N-1] and q[0..N-1]) held
// as rows `across` bytes apart (a horizontal edge in the picture, or a
// vertical one in the transposed columns), edge at q0's row.
template <int N>
inline Edge16 LoadEdge16(const uint8_t* edge, int32_t across) {
  Edge16 e;
  #pragma GCC unroll 4
  for (int i = 0; i < N; ++i) {
    e.p[i] = vld1q_u8(edge - (i + 1) * across);
    e.q[i] = vld1q_u8(edge + i * across);
  }
  return e;
}

// Stores p[0..N-1] and q[0..N-1] back.
template <int N>
inline void StoreEdge16(uint8_t* edge, int32_t across, const Edge16& e) {
  #pragma GCC unroll 4
  for (int i = 0; i < N; ++i) {
    vst1q_u8(edge - (i + 1) * across, e.p[i]);
    vst1q_u8(edge + i * across, e.q[i]);
  }
}

// Lanes failing one of |p0 - q0| < alpha, |p1 - p0| < beta and
// |q1 - q0| < beta (the filter leaves them as they are).
inline uint8x16_t FilterOff(uint8x16_t p0, uint8x16_t q0, uint8x16_t p1, uint8x16_t q1, uint8x16_t alpha,
                            uint8x16_t beta) {
  return vorrq_u8(vcgeq_u8(vabdq_u8(p0, q0), alpha), vcgeq_u8(vmaxq_u8(vabdq_u8(p1, p0), vabdq_u8(q1, q0)), beta));
}

// p0 + delta and q0 - delta, saturated, for 16 lanes with per-lane tC (0
// where a lane is not filtered, at most 94), where delta = Clip3(-tC, tC,
// ((q0 - p0) 4 + (p1 - q1) + 4) >> 3), all in 8-bit lanes. With x = q0 - p0
// and y = p1 - q1 the unclipped delta is floor(x / 2) + floor((x & 1 +
// floor(y / 4) + 1) / 2); rounding halving adds form
//   a = floor(x / 2) + 128                 from q0 and 255 - p0,
//   e = floor(y / 4) + 66                  from p1, 255 - q1 and 3,
//   h = floor((x & 1 + floor(y / 4) + 67) / 2), the second term + 33,
// so a + h saturated is delta + 161 (never below 2, and clipped only above
// 94); its excess over 161 and shortfall under it are the positive and the
// negative part, each held within tC.
inline void ApplyDelta(uint8x16_t& p0, uint8x16_t& q0, uint8x16_t p1, uint8x16_t q1, uint8x16_t tc) {
  const uint8x16_t a = vrhaddq_u8(q0, vmvnq_u8(p0));
  const uint8x16_t e = vrhaddq_u8(vrhaddq_u8(p1, vmvnq_u8(q1)), vdupq_n_u8(3));
  const uint8x16_t h = vrhaddq_u8(e, vandq_u8(veorq_u8(p0, q0), vdupq_n_u8(1)));
  const uint8x16_t sum = vqaddq_u8(a, h);
  const uint8x16_t offset = vdupq_n_u8(161);
  const uint8x16_t up = vminq_u8(vqsubq_u8(sum, offset), tc);
  const uint8x16_t down = vminq_u8(vqsubq_u8(offset, sum), tc);
  p0 = vqsubq_u8(vqaddq_u8(p0, up), down);
  q0 = vqsubq_u8(vqaddq_u8(q0, down), up);
}

// The normal luma filter on the lanes of `on` with per-lane tC0, inlined
// into each edge so that the samples stay in registers.
__attribute__((always_inline)) inline void LumaNormal(Edge16& e, uint8x16_t on, uint8x16_t alpha, uint8x16_t beta,
                                                      uint8x16_t tc0) {
  const uint8x16_t mask = vbicq_u8(on, FilterOff(e.p[0], e.q[0], e.p[1], e.q[1], alpha, beta));
  const uint8x16_t ap = vbicq_u8(mask, vcgeq_u8(vabdq_u8(e.p[2], e.p[0]), beta));
  const uint8x16_t aq = vbicq_u8(mask, vcgeq_u8(vabdq_u8(e.q[2], e.q[0]), beta));
  const uint8x16_t avg = vrhaddq_u8(e.p[0], e.q[0]);
  // p1 moves to (p2 + avg) >> 1 held within p1 -+ tC0; likewise q1.
  const uint8x16_t p1 = vminq_u8(vmaxq_u8(vhaddq_u8(e.p[2], avg), vqsubq_u8(e.p[1], tc0)), vqaddq_u8(e.p[1], tc0));
  const uint8x16_t q1 = vminq_u8(vmaxq_u8(vhaddq_u8(e.q[2], avg), vqsubq_u8(e.q[1], tc0)), vqaddq_u8(e.q[1], tc0));
  // tC = tC0 + ap + aq where the mask holds, else 0.
  const uint8x16_t tc = vandq_u8(mask, vsubq_u8(vsubq_u8(tc0, ap), aq));
  ApplyDelta(e.p[0], e.q[0], e.p[1], e.q[1], tc);
  e.p[1] = vbslq_u8(ap, p1, e.p[1]);
  e.q[1] = vbslq_u8(aq, q1, e.q[1]);
}

// The outputs of the strong (strength 4) luma filter of one side, in 8-bit
// lanes: x0..x3 the side's samples from the edge, y0, y1 the other side's
// first two, x0y0 = x0 + y0 (wrapped) and avg0 their rounding average.
// Each rounded sum n = (s + r) >> k is found from an estimate a within 15 of
// it (rounding averages) and its low 8 - k bits, which the sum wrapped to 8
// bits gives exactly: with low = ((s + r) mod 256) >> k, n = low + ((a - low
// + 16) & 0xE0) (mod 256).
struct StrongSide {
  uint8x16_t x0, x1, x2, weak;
};
inline uint8x16_t FromLowBits(uint8x16_t estimate, uint8x16_t low) {
  return vaddq_u8(low, vandq_u8(vaddq_u8(vsubq_u8(estimate, low), vdupq_n_u8(16)), vdupq_n_u8(0xE0)));
}
inline StrongSide Strong(uint8x16_t x0, uint8x16_t x1, uint8x16_t x2, uint8x16_t x3, uint8x16_t y1, uint8x16_t x0y0,
                         uint8x16_t avg0) {
  const uint8x16_t t = vaddq_u8(x0y0, x1);  // x1 + x0 + y0
  const uint8x16_t s4 = vaddq_u8(t, x2);    // x2 + x1 + x0 + y0
  StrongSide r;
  // (x2 + x1 + x0 + y0 + 2) >> 2
  r.x1 = FromLowBits(vrhaddq_u8(vrhaddq_u8(x2, x1), avg0), vshrq_n_u8(vaddq_u8(s4, vdupq_n_u8(2)), 2));
  // (x2 + 2 x1 + 2 x0 + 2 y0 + y1 + 4) >> 3, about the mean of the last and
  // of (x1 + x0 + y0 + y1) / 4
  const uint8x16_t s0 = vaddq_u8(vaddq_u8(s4, t), y1);
  r.x0 = FromLowBits(vrhaddq_u8(r.x1, vrhaddq_u8(vrhaddq_u8(x1, y1), avg0)),
                     vshrq_n_u8(vaddq_u8(s0, vdupq_n_u8(4)), 3));
  // (2 x3 + 3 x2 + x1 + x0 + y0 + 4) >> 3, about the mean of (x3 + x2) / 2
  // and the x1 output
  const uint8x16_t u = vaddq_u8(x3, x2);
  const uint8x16_t s2 = vaddq_u8(vaddq_u8(u, u), s4);
  r.x2 = FromLowBits(vrhaddq_u8(vrhaddq_u8(x3, x2), r.x1), vshrq_n_u8(vaddq_u8(s2, vdupq_n_u8(4)), 3));
  // (2 x1 + x0 + y1 + 2) >> 2
  r.weak = vrhaddq_u8(x1, vhaddq_u8(x0, y1));
  return r;
}

void LumaStrong(Edge16& e, uint8x16_t alpha, uint8x16_t beta) {
  const uint8x16_t off = FilterOff(e.p[0], e.q[0], e.p[1], e.q[1], alpha, beta);
  // Lanes of a side that take the one-sample form (or none).
  const uint8x16_t notSmall = vcgeq_u8(vabdq_u8(e.p[0], e.q[0]), vaddq_u8(vshrq_n_u8(alpha, 2), vdupq_n_u8(2)));
  const uint8x16_t pWeak = vorrq_u8(vorrq_u8(off, notSmall), vcgeq_u8(vabdq_u8(e.p[2], e.p[0]), beta));
  const uint8x16_t qWeak = vorrq_u8(vorrq_u8(off, notSmall), vcgeq_u8(vabdq_u8(e.q[2], e.q[0]), beta));
  const uint8x16_t p0q0 = vaddq_u8(e.p[0], e.q[0]), avg0 = vrhaddq_u8(e.p[0], e.q[0]);
  const StrongSide ps = Strong(e.p[0], e.p[1], e.p[2], e.p[3], e.q[1], p0q0, avg0);
  const StrongSide qs = Strong(e.q[0], e.q[1], e.q[2], e.q[3], e.p[1], p0q0, avg0);
  e.p[0] = vbslq_u8(off, e.p[0], vbslq_u8(pWeak, ps.weak, ps.x0));
  e.p[1] = vbslq_u8(pWeak, e.p[1], ps.x1);
  e.p[2] = vbslq_u8(pWeak, e.p[2], ps.x2);
  e.q[0] = vbslq_u8(off, e.q[0], vbslq_u8(qWeak, qs.weak, qs.x0));
  e.q[1] = vbslq_u8(qWeak, e.q[1], qs.x1);
  e.q[2] = vbslq_u8(qWeak, e.q[2], qs.x2);
}

// Bytes 0..7 of v, each over two lanes.
inline uint8x16_t SpreadPairs(uint8x8_t v) {
  const uint8x16_t w = vcombine_u8(v, v);
  return vzipq_u8(w, w).val[0];
}
// Bytes 0..3 of v, each over four lanes.
inline uint8x16_t Spread4(uint8x8_t v) {
  const uint8x16_t twice = SpreadPairs(v);
  return vzipq_u8(twice, twice).val[0];
}

// Lanes of the normal filter (strength 1 to 3 and tC0 >= 0) and their tC0,
// from strengths and tC0 spread over their lines alike.
inline void NormalLanes(uint8x16_t s, uint8x16_t t, uint8x16_t* on, uint8x16_t* tc) {
  // 1 <= s <= 3 as s - 1 <= 2 (0 wraps to 255); tC0 not negative.
  *on = vbicq_u8(vcleq_u8(vsubq_u8(s, vdupq_n_u8(1)), vdupq_n_u8(2)),
                 vcltq_s8(vreinterpretq_s8_u8(t), vdupq_n_s8(0)));
  *tc = vandq_u8(*on, t);
}

// The four strengths of an edge as one word.
inline uint32_t Word(const uint8_t* b) {
  uint32_t w;
  memcpy(&w, b, 4);
  return w;
}

// A luma edge of strength 4, out of line: its filter needs more registers
// than the normal one, which is then left without spills.
[[gnu::noinline]] void LumaStrongEdge(uint8_t* edge, int32_t across, uint8_t a, uint8_t be) {
  Edge16 samples = LoadEdge16<4>(edge, across);
  LumaStrong(samples, vdupq_n_u8(a), vdupq_n_u8(be));
  StoreEdge16<3>(edge, across, samples);
}

// One luma edge of 16 lines, held as rows `across` bytes apart.
inline void LumaEdge(uint8_t* edge, int32_t across, const uint8_t* b, const int8_t* tc0, uint8_t a, uint8_t be) {
  if (b[0] == 4) {
    LumaStrongEdge(edge, across, a, be);
    return;
  }
  // The normal filter reads p2..q2.
  Edge16 samples = LoadEdge16<3>(edge, across);
  uint8x16_t on, tc;
  NormalLanes(Spread4(neon::Load4(b)), Spread4(neon::Load4(reinterpret_cast<const uint8_t*>(tc0))), &on, &tc);
  LumaNormal(samples, on, vdupq_n_u8(a), vdupq_n_u8(be), tc);
  StoreEdge16<2>(edge, across, samples);
}

void DeblockLuma(uint8_t* pix, int32_t stride, const uint8_t alpha[3], const uint8_t beta[3], const int8_t tc0[32],
                 const uint8_t bs[32]) {
  LumaEdgeColumns v(bs, alpha, beta);
  if (v.vertical) {
    v.load(pix, stride);
    for (int e = 0; e < 4; ++e)
      if (v.vertical >> e & 1)
        LumaEdge(v.cols[e * 4 + 4], 16, bs + e * 4, tc0 + e * 4, e == 0 ? alpha[0] : alpha[2],
                 e == 0 ? beta[0] : beta[2]);
    v.store(pix, stride);
  }
  for (int e = 0; e < 4; ++e) {
    const uint8_t* b = bs + 16 + e * 4;
    if (!Word(b)) continue;
    const uint8_t a = e == 0 ? alpha[1] : alpha[2], be = e == 0 ? beta[1] : beta[2];
    if (a == 0 || be == 0) continue;
    LumaEdge(pix + e * 4 * stride, stride, b, tc0 + 16 + e * 4, a, be);
  }
}

// The two chroma edges of one direction at once, edge 0 in lanes 0..7 and
// edge 1 in lanes 8..15 (they share no sample): p1, p0, q0, q1 of their 8
// lines, p0 and q0 updated. b and tc0 hold the four strengths and tC0 of
// each edge; an edge not filtered has alpha 0 in its lanes.
__attribute__((always_inline)) inline void ChromaEdgePair(uint8x16_t& p0, uint8x16_t& q0, uint8x16_t p1, uint8x16_t q1, const uint8_t* b[2],
                           const int8_t* tc0[2], uint8x16_t alpha, uint8x16_t beta) {
  const uint8x16_t off = FilterOff(p0, q0, p1, q1, alpha, beta);
  const uint8x16_t s = SpreadPairs(neon::Load4x2(b[0], b[1]));
  uint8x16_t on, tc;
  NormalLanes(s, SpreadPairs(neon::Load4x2(reinterpret_cast<const uint8_t*>(tc0[0]), reinterpret_cast<const uint8_t*>(tc0[1]))),
              &on, &tc);
  // Strong: p0 = (2 p1 + p0 + q1 + 2) >> 2, a rounding average of p1 with
  // the halving average of p0 and q1; likewise q0.
  const uint8x16_t sp = vrhaddq_u8(p1, vhaddq_u8(p0, q1)), sq = vrhaddq_u8(q1, vhaddq_u8(q0, p1));
  const uint8x16_t t = vbicq_u8(vandq_u8(on, vaddq_u8(tc, vdupq_n_u8(1))), off);
  uint8x16_t np0 = p0, nq0 = q0;
  ApplyDelta(np0, nq0, p1, q1, t);
  const uint8x16_t strong = vbicq_u8(vceqq_u8(s, vdupq_n_u8(4)), off);
  p0 = vbslq_u8(strong, sp, np0);
  q0 = vbslq_u8(strong, sq, nq0);
}

// Chroma: p1, p0, q0, q1 of 8 lines; the vertical edges on columns -2..5
// transposed and back.
void DeblockChroma(uint8_t* pix, int32_t stride, const uint8_t alpha[3], const uint8_t beta[3], const int8_t tc0[16],
                   const uint8_t bs[32]) {
  for (int dir = 0; dir < 2; ++dir) {
    bool on[2];
    uint8_t al[2], be[2];
    const uint8_t* b[2];
    const int8_t* t[2];
    for (int e = 0; e < 2; ++e) {
      b[e] = bs + dir * 16 + e * 8;  // luma edge 0 or 2
      t[e] = tc0 + dir * 8 + e * 4;
      al[e] = e == 0 ? alpha[dir] : alpha[2];
      be[e] = e == 0 ? beta[dir] : beta[2];
      on[e] = Word(b[e]) && al[e] != 0 && be[e] != 0;
    }
    if (!on[0] && !on[1]) continue;
    const uint8x16_t a = vcombine_u8(vdup_n_u8(on[0] ? al[0] : 0), vdup_n_u8(on[1] ? al[1] : 0));
    const uint8x16_t bt = vcombine_u8(vdup_n_u8(be[0]), vdup_n_u8(be[1]));
    if (dir == 1) {
      // Rows of an edge that is not filtered are neither read nor written.
      uint8_t* const e0 = pix;
      uint8_t* const e1 = pix + 4 * stride;
      auto row = [&](int32_t k) {
        return vcombine_u8(on[0] ? vld1_u8(e0 + k * stride) : vdup_n_u8(0),
                           on[1] ? vld1_u8(e1 + k * stride) : vdup_n_u8(0));
      };
      uint8x16_t p0 = row(-1), q0 = row(0);
      ChromaEdgePair(p0, q0, row(-2), row(1), b, t, a, bt);
      if (on[0]) {
        vst1_u8(e0 - stride, vget_low_u8(p0));
        vst1_u8(e0, vget_low_u8(q0));
      }
      if (on[1]) {
        vst1_u8(e1 - stride, vget_high_u8(p0));
        vst1_u8(e1, vget_high_u8(q0));
      }
      continue;
    }
    // Columns -2..1 of edge 0 and 2..5 of edge 1 side by side (c[m]:
    // columns m - 2 and m + 2), transposed in registers.
    ByteVec16 c[4];
    LoadColumnPairs8x8(pix - 2, stride, c);
    uint8x16_t v[4];
    memcpy(v, c, sizeof(v));
    ChromaEdgePair(v[1], v[2], v[0], v[3], b, t, a, bt);
    memcpy(c, v, sizeof(c));
    StoreColumnPairs8x8(pix - 2, stride, c);
  }
}

// tC0 rows through one 12-entry table: internal (0..3), left (4..7), top (8..11).
// The table is assembled in registers: read whole from memory after the
// rows were stored into it, it would wait for the stores.
inline uint64_t Row4(const uint8_t* r) {
  return uint64_t{r[0]} | uint64_t{r[1]} << 8 | uint64_t{r[2]} << 16 | uint64_t{r[3]} << 24;
}
inline uint8x16_t Tc0Table(const uint8_t* internal, const uint8_t* left, const uint8_t* top) {
  return vcombine_u8(vcreate_u8(Row4(internal) | Row4(left) << 32), vcreate_u8(Row4(top)));
}
inline uint8x8_t Lookup(uint8x16_t table, uint8x8_t index) {
  uint8x8x2_t t = {{vget_low_u8(table), vget_high_u8(table)}};
  return vtbl2_u8(t, index);
}

void LumaTc0(int8_t* tc0, const uint8_t bs[32], const uint8_t* internal, const uint8_t* left, const uint8_t* top) {
  const uint8x16_t table = Tc0Table(internal, left, top);
  // Offsets: the left-edge segments read the left row, the top-edge ones the top row.
  static const uint8_t kOffset[32] = {4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  static const uint8_t kInternal[32] = {0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 32; i += 8) {
    const uint8x8_t s = vld1_u8(bs + i);
    const uint8x8_t index = vadd_u8(vand_u8(s, vdup_n_u8(3)), vld1_u8(kOffset + i));
    // Internal segments with a strength above 3 take -1.
    const uint8x8_t none = vand_u8(vld1_u8(kInternal + i), vcgt_u8(s, vdup_n_u8(3)));
    vst1_s8(tc0 + i, vreinterpret_s8_u8(vorr_u8(Lookup(table, index), none)));
  }
}

void ChromaTc0(int8_t* tc0, const uint8_t bs[32], const uint8_t* internal, const uint8_t* left, const uint8_t* top) {
  const uint8x16_t table = Tc0Table(internal, left, top);
  // Strengths of luma edges 0 and 2 of each direction, with their rows:
  // edge 0 reads the left (vertical) or top (horizontal) row, edge 2 the
  // internal one.
  const uint8x8_t three = vdup_n_u8(3);
  static const uint8_t kVertical[8] = {4, 4, 4, 4, 0, 0, 0, 0}, kHorizontal[8] = {8, 8, 8, 8, 0, 0, 0, 0};
  const uint8x8_t vertical = vadd_u8(vand_u8(neon::Load4x2(bs, bs + 8), three), vld1_u8(kVertical));
  const uint8x8_t horizontal = vadd_u8(vand_u8(neon::Load4x2(bs + 16, bs + 24), three), vld1_u8(kHorizontal));
  vst1_s8(tc0, vreinterpret_s8_u8(Lookup(table, vertical)));
  vst1_s8(tc0 + 8, vreinterpret_s8_u8(Lookup(table, horizontal)));
}

// Strengths of four segments: q blocks at q[0..3], p blocks at p[0..3].
inline uint8x8_t Strength4(const int8_t* nz, const int8_t* ref, const int16_t* mv, int32_t q, int32_t p) {
  const uint8x8_t coef = vreinterpret_u8_s8(vorr_s8(vreinterpret_s8_u8(neon::Load4(reinterpret_cast<const uint8_t*>(nz + q))),
                                                    vreinterpret_s8_u8(neon::Load4(reinterpret_cast<const uint8_t*>(nz + p)))));
  const uint8x8_t refDiff = vmvn_u8(vceq_u8(neon::Load4(reinterpret_cast<const uint8_t*>(ref + q)),
                                            neon::Load4(reinterpret_cast<const uint8_t*>(ref + p))));
  // |dx| > 3 or |dy| > 3 per block: the two 16-bit lanes of a block folded together.
  const uint16x8_t far = vcgtq_u16(vreinterpretq_u16_s16(vabdq_s16(vld1q_s16(mv + 2 * q), vld1q_s16(mv + 2 * p))),
                                   vdupq_n_u16(3));
  const uint32x4_t block = vreinterpretq_u32_u16(far);
  const uint16x4_t moved = vmovn_u32(vtstq_u32(block, block));
  const uint8x8_t motion = vorr_u8(refDiff, vmovn_u16(vcombine_u16(moved, moved)));
  const uint8x8_t hasCoef = vtst_u8(coef, coef);
  return vbsl_u8(hasCoef, vdup_n_u8(2), vand_u8(motion, vdup_n_u8(1)));
}

int32_t Strength(uint8_t bs[32], const int8_t* nz, const int8_t* ref, const int16_t* mv) {
  uint8_t rows[4][8];
  // Vertical edges: row s of blocks against the blocks one column left.
  for (int s = 0; s < 4; ++s) vst1_u8(rows[s], Strength4(nz, ref, mv, s * 16, s * 16 - 1));
  for (int e = 0; e < 4; ++e)
    for (int s = 0; s < 4; ++s) bs[e * 4 + s] = rows[s][e];
  // Horizontal edges: row e against the row above.
  for (int e = 0; e < 4; ++e) {
    vst1_u8(rows[e], Strength4(nz, ref, mv, e * 16, e * 16 - 16));
    memcpy(bs + 16 + e * 4, rows[e], 4);
  }
  // The OR of all 32 strengths, as the plain kernel answers.
  const uint8x16_t a = vorrq_u8(vld1q_u8(bs), vld1q_u8(bs + 16));
  uint64_t x = vget_lane_u64(vreinterpret_u64_u8(vorr_u8(vget_low_u8(a), vget_high_u8(a))), 0);
  x |= x >> 32;
  x |= x >> 16;
  x |= x >> 8;
  return static_cast<int32_t>(x & 0xFF);
}

// Only the two macroblock-boundary edges: bS[0..3] and bS[16..19].
void StrengthOuter(uint8_t bs[32], const int8_t* nz, const int8_t* ref, const int16_t* mv, int32_t* any) {
  uint8_t full[32];
  Strength(full, nz, ref, mv);
  memcpy(bs, full, 4);
  memcpy(bs + 16, full + 16, 4);
  if (any) *any = full[0] | full[1] | full[2] | full[3] | full[16] | full[17] | full[18] | full[19];
}

}  // namespace

void FillNeonDeblock(DspTable* t) {
  t->deblockLumaMb = DeblockLuma;
  t->deblockChromaMb = DeblockChroma;
  t->deblockLumaTc0 = LumaTc0;
  t->deblockChromaTc0 = ChromaTc0;
  t->boundaryStrength = Strength;
  t->boundaryStrengthOuter = StrengthOuter;
}

}  // namespace TLXVC
