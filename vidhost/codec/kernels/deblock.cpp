// Deblocking filter kernels (H.264 8.7) for one frame macroblock: boundary
// strengths from motion data, per-segment tC0, luma and chroma edge filters.
#include <cstdlib>
#include <cstring>

#include "codec/kernels/byte_transpose.h"
#include "codec/kernels/plain.h"

namespace TLXVC {

namespace {

// The filters below work on 16 lines at once, one per lane, in 16-bit
// arithmetic (no intermediate leaves -2048..2047) with conditions as 0/-1
// masks, which the vectoriser keeps in 16-bit vector lanes. Rows are worked
// on in local copies, which it sees without aliasing.
typedef int16_t Lane;
inline Lane L16(int32_t v) { return static_cast<Lane>(v); }
inline Lane Mask16(bool c) { return static_cast<Lane>(-static_cast<int32_t>(c)); }
inline Lane Abs16(int32_t v) { return L16(v < 0 ? -v : v); }
inline Lane Below16(Lane a, Lane b) { return Mask16(a < b); }
inline Lane Min16(Lane a, Lane b) { return a < b ? a : b; }
inline Lane Max16(Lane a, Lane b) { return a > b ? a : b; }
inline Lane Clip16(Lane lo, Lane hi, Lane v) { return Min16(hi, Max16(lo, v)); }
inline uint8_t Pixel16(Lane v) { return static_cast<uint8_t>(Min16(255, Max16(0, v))); }

// The normal luma filter (strength below 4) across one horizontal edge, all
// 16 columns at once, tc0[k] < 0 leaving column k alone; q is q0's row, rows
// `stride` apart.
void LumaNormalRow(uint8_t* q, int32_t stride, int32_t alpha, int32_t beta, const int16_t tc0[16]) {
  uint8_t r[6][16];
  for (int i = 0; i < 6; ++i) memcpy(r[i], q + (i - 3) * stride, 16);
  uint8_t o[4][16];
  const Lane al = L16(alpha), be = L16(beta);
  for (int k = 0; k < 16; ++k) {
    const Lane p2 = r[0][k], p1 = r[1][k], p0 = r[2][k], q0 = r[3][k], q1 = r[4][k], q2 = r[5][k];
    const Lane t0 = tc0[k];
    const Lane on = L16(Mask16(t0 >= 0) & Below16(Abs16(p0 - q0), al) & Below16(Abs16(p1 - p0), be) &
                        Below16(Abs16(q1 - q0), be));
    const Lane ap = L16(on & Below16(Abs16(p2 - p0), be)), aq = L16(on & Below16(Abs16(q2 - q0), be));
    const Lane t1 = L16(on & t0);
    const Lane tc = L16(t1 - ap - aq);
    const Lane avg = L16(L16(p0 + q0 + 1) >> 1);
    const Lane dp = Clip16(L16(-t1), t1, L16(L16(p2 + avg - 2 * p1) >> 1));
    const Lane dq = Clip16(L16(-t1), t1, L16(L16(q2 + avg - 2 * q1) >> 1));
    o[0][k] = static_cast<uint8_t>(p1 + (ap & dp));
    o[3][k] = static_cast<uint8_t>(q1 + (aq & dq));
    const Lane delta = Clip16(L16(-tc), tc, L16(L16((q0 - p0) * 4 + (p1 - q1) + 4) >> 3));
    o[1][k] = Pixel16(L16(p0 + delta));
    o[2][k] = Pixel16(L16(q0 - delta));
  }
  for (int i = 0; i < 4; ++i) memcpy(q + (i - 2) * stride, o[i], 16);
}

// The strong luma filter (strength 4) across one horizontal edge, all 16
// columns at once.
void LumaStrongRow(uint8_t* q, int32_t stride, int32_t alpha, int32_t beta) {
  uint8_t r[8][16];
  for (int i = 0; i < 8; ++i) memcpy(r[i], q + (i - 4) * stride, 16);
  uint8_t o[6][16];
  const Lane al = L16(alpha), be = L16(beta), smallLimit = L16((alpha >> 2) + 2);
  for (int k = 0; k < 16; ++k) {
    const Lane p3 = r[0][k], p2 = r[1][k], p1 = r[2][k], p0 = r[3][k];
    const Lane q0 = r[4][k], q1 = r[5][k], q2 = r[6][k], q3 = r[7][k];
    const Lane d = Abs16(p0 - q0);
    const Lane dp1 = Abs16(p1 - p0), dq1 = Abs16(q1 - q0), dp2 = Abs16(p2 - p0), dq2 = Abs16(q2 - q0);
    const bool on = (d < al) & (dp1 < be) & (dq1 < be);
    const bool small = on & (d < smallLimit);
    const bool sp = small & (dp2 < be), sq = small & (dq2 < be);
    const Lane weakP = on ? L16(L16(2 * p1 + p0 + q1 + 2) >> 2) : p0;
    const Lane weakQ = on ? L16(L16(2 * q1 + q0 + p1 + 2) >> 2) : q0;
    o[0][k] = static_cast<uint8_t>(sp ? L16(L16(2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3) : p2);
    o[1][k] = static_cast<uint8_t>(sp ? L16(L16(p2 + p1 + p0 + q0 + 2) >> 2) : p1);
    o[2][k] = static_cast<uint8_t>(sp ? L16(L16(p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3) : weakP);
    o[3][k] = static_cast<uint8_t>(sq ? L16(L16(p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3) : weakQ);
    o[4][k] = static_cast<uint8_t>(sq ? L16(L16(p0 + q0 + q1 + q2 + 2) >> 2) : q1);
    o[5][k] = static_cast<uint8_t>(sq ? L16(L16(2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3) : q2);
  }
  for (int i = 0; i < 6; ++i) memcpy(q + (i - 3) * stride, o[i], 16);
}

// Per-line tC0 of a 16-line luma edge: its segment's tc0, -1 where the
// strength is 0.
inline void LumaLineTc(int16_t t[16], const uint8_t* b, const int8_t* tc0) {
  for (int s = 0; s < 4; ++s) {
    const int16_t v = b[s] ? tc0[s] : -1;
    for (int k = 0; k < 4; ++k) t[s * 4 + k] = v;
  }
}

// Filters the luma edges of one macroblock (a strength of 4 in an edge's
// first segment makes it a strong edge). Horizontal edges are filtered in
// place; the vertical edges on the macroblock's columns -4..15 copied
// transposed (cols[c + 4][k]: column c of line k) and back.
void DeblockLuma(uint8_t* pix, int32_t stride, const uint8_t alpha[3], const uint8_t beta[3], const int8_t tc0[32],
                 const uint8_t bs[32]) {
  uint32_t vertical = 0;  // bit e: vertical edge e is filtered
  for (int e = 0; e < 4; ++e) {
    const uint8_t* b = bs + e * 4;
    if ((b[0] | b[1] | b[2] | b[3]) && (e == 0 ? alpha[0] && beta[0] : alpha[2] && beta[2])) vertical |= 1u << e;
  }
  if (vertical) {
    // Only the column blocks the filtered edges read: -4..3 for edges 0
    // and 1, 4..11 for edges 1 and 2, 8..15 for edge 3.
    const bool left = vertical & 3, middle = vertical & 6, right = vertical & 8;
    uint8_t cols[20][16];
    if (left) LoadColumns8(cols, pix - 4, stride, 16);
    if (middle) LoadColumns8(cols + 8, pix + 4, stride, 16);
    if (right) LoadColumns8(cols + 12, pix + 8, stride, 16);
    for (int e = 0; e < 4; ++e) {
      if (!(vertical >> e & 1)) continue;
      const uint8_t* b = bs + e * 4;
      const int32_t a = e == 0 ? alpha[0] : alpha[2], be = e == 0 ? beta[0] : beta[2];
      uint8_t* edge = cols[e * 4 + 4];
      if (b[0] == 4) {
        LumaStrongRow(edge, 16, a, be);
        continue;
      }
      int16_t t[16];
      LumaLineTc(t, b, tc0 + e * 4);
      LumaNormalRow(edge, 16, a, be, t);
    }
    if (left) StoreColumns8(pix - 4, stride, cols, 16);
    if (middle) StoreColumns8(pix + 4, stride, cols + 8, 16);
    if (right) StoreColumns8(pix + 8, stride, cols + 12, 16);
  }
  for (int e = 0; e < 4; ++e) {
    const uint8_t* b = bs + 16 + e * 4;
    if (!(b[0] | b[1] | b[2] | b[3])) continue;
    const int32_t a = e == 0 ? alpha[1] : alpha[2], be = e == 0 ? beta[1] : beta[2];
    if (a == 0 || be == 0) continue;
    uint8_t* edge = pix + e * 4 * stride;
    if (b[0] == 4) {
      LumaStrongRow(edge, stride, a, be);
      continue;
    }
    int16_t t[16];
    LumaLineTc(t, b, tc0 + 16 + e * 4);
    LumaNormalRow(edge, stride, a, be, t);
  }
}

// The chroma filter across two horizontal edges of 8 columns at once, q0
// rows at qa and qb (the two edges of a direction read and write disjoint
// rows). Lane k < 8 is column k of the first edge,
// lane 8 + k of the second; mode[k] is -1 to leave the lane alone,
// kChromaStrong for the strong filter, else the normal filter's tc0.
constexpr int16_t kChromaStrong = 0x100;

void ChromaRows(uint8_t* qa, uint8_t* qb, int32_t stride, const int16_t alpha[16], const int16_t beta[16],
                const int16_t mode[16]) {
  uint8_t r[4][16];
  for (int i = 0; i < 4; ++i) {
    memcpy(r[i], qa + (i - 2) * stride, 8);
    memcpy(r[i] + 8, qb + (i - 2) * stride, 8);
  }
  uint8_t o[2][16];
  for (int k = 0; k < 16; ++k) {
    const Lane p1 = r[0][k], p0 = r[1][k], q0 = r[2][k], q1 = r[3][k];
    const Lane m = mode[k], a = alpha[k], be = beta[k];
    const Lane on = L16(Mask16(m >= 0) & Below16(Abs16(p0 - q0), a) & Below16(Abs16(p1 - p0), be) &
                        Below16(Abs16(q1 - q0), be));
    const Lane strong = L16(on & Mask16(m == kChromaStrong));
    const Lane tc = L16(on & ~strong & L16(m + 1));
    const Lane delta = Clip16(L16(-tc), tc, L16(L16((q0 - p0) * 4 + (p1 - q1) + 4) >> 3));
    const Lane sp = L16(L16(2 * p1 + p0 + q1 + 2) >> 2), sq = L16(L16(2 * q1 + q0 + p1 + 2) >> 2);
    o[0][k] = strong ? static_cast<uint8_t>(sp) : Pixel16(L16(p0 + delta));
    o[1][k] = strong ? static_cast<uint8_t>(sq) : Pixel16(L16(q0 - delta));
  }
  memcpy(qa - stride, o[0], 8);
  memcpy(qa, o[1], 8);
  memcpy(qb - stride, o[0] + 8, 8);
  memcpy(qb, o[1] + 8, 8);
}

// Filters the chroma edges of one macroblock's 8x8 block, both edges of a
// direction at once; the vertical edges on columns -2..5 copied transposed
// (cols[c + 2][k]: column c of line k) and back.
void DeblockChroma(uint8_t* pix, int32_t stride, const uint8_t alpha[3], const uint8_t beta[3], const int8_t tc0[16],
                   const uint8_t bs[32]) {
  for (int dir = 0; dir < 2; ++dir) {
    int16_t mode[16], al[16], be[16];
    bool any = false;
    for (int e = 0; e < 2; ++e) {
      const uint8_t* b = bs + dir * 16 + e * 8;  // luma edge 0 or 2
      const int16_t a = e == 0 ? alpha[dir] : alpha[2], bt = e == 0 ? beta[dir] : beta[2];
      const bool on = (b[0] | b[1] | b[2] | b[3]) && a != 0 && bt != 0;
      any |= on;
      // Strength 0, or a negative tc0 below strength 4, leaves a segment alone.
      for (int s = 0; s < 4; ++s) {
        const int32_t t = tc0[dir * 8 + e * 4 + s];
        const int16_t m = static_cast<int16_t>(!on ? -1 : b[s] == 4 ? kChromaStrong : b[s] && t >= 0 ? t : -1);
        mode[e * 8 + 2 * s] = mode[e * 8 + 2 * s + 1] = m;
      }
      for (int k = 0; k < 8; ++k) {
        al[e * 8 + k] = a;
        be[e * 8 + k] = bt;
      }
    }
    if (!any) continue;
    if (dir == 1) {
      ChromaRows(pix, pix + 4 * stride, stride, al, be, mode);
      continue;
    }
    uint8_t cols[8][16];
    LoadColumns8(cols, pix - 2, stride, 8);
    ChromaRows(cols[2], cols[6], 16, al, be, mode);
    StoreColumns8(pix - 2, stride, cols, 8);
  }
}

// tC0 per segment: the row of the edge's thresholds indexed by strength
// (row[0] is 0xFF, so strength 0 and 4 give -1 on outer edges); inner
// segments of strength 4 get -1.
void LumaTc0(int8_t* tc0, const uint8_t bs[32], const uint8_t* internal, const uint8_t* left, const uint8_t* top) {
  for (int dir = 0; dir < 2; ++dir) {
    const uint8_t* outer = dir == 0 ? left : top;
    const uint8_t* b = bs + dir * 16;
    int8_t* t = tc0 + dir * 16;
    for (int s = 0; s < 4; ++s) t[s] = static_cast<int8_t>(outer[b[s] & 3]);
    for (int i = 4; i < 16; ++i) t[i] = static_cast<int8_t>(b[i] > 3 ? 0xFF : internal[b[i] & 3]);
  }
}

// Chroma tC0 of luma edges 0 and 2 per direction: tc0[dir * 8 + e * 4 + s].
void ChromaTc0(int8_t* tc0, const uint8_t bs[32], const uint8_t* internal, const uint8_t* left, const uint8_t* top) {
  for (int dir = 0; dir < 2; ++dir) {
    const uint8_t* outer = dir == 0 ? left : top;
    const uint8_t* b = bs + dir * 16;
    int8_t* t = tc0 + dir * 8;
    for (int s = 0; s < 4; ++s) {
      t[s] = static_cast<int8_t>(outer[b[s] & 3]);
      t[4 + s] = static_cast<int8_t>(internal[b[8 + s] & 3]);
    }
  }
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
