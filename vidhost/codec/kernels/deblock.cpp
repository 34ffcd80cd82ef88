// Deblocking filter kernels (H.264 8.7) for one frame macroblock: boundary
// strengths from motion data, per-segment tC0, luma and chroma edge filters.
#include <cstdlib>
#include <cstring>

#include "codec/kernels/plain.h"

namespace TLXVC {

namespace {

inline int32_t Clip3(int32_t lo, int32_t hi, int32_t v) { return v < lo ? lo : v > hi ? hi : v; }

// Filters one line across an edge; p points at q0, step crosses the edge.
inline void LumaNormal(uint8_t* q, int32_t step, int32_t alpha, int32_t beta, int32_t tc0) {
  int32_t p0 = q[-step], p1 = q[-2 * step], p2 = q[-3 * step];
  int32_t q0 = q[0], q1 = q[step], q2 = q[2 * step];
  if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta) return;
  bool ap = abs(p2 - p0) < beta, aq = abs(q2 - q0) < beta;
  int32_t tc = tc0 + ap + aq;
  if (ap && tc0) q[-2 * step] = static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1));
  if (aq && tc0) q[step] = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1));
  if (!tc) return;
  int32_t delta = Clip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3);
  q[-step] = Clip1(p0 + delta);
  q[0] = Clip1(q0 - delta);
}

inline void LumaStrong(uint8_t* q, int32_t step, int32_t alpha, int32_t beta) {
  int32_t p0 = q[-step], p1 = q[-2 * step], p2 = q[-3 * step], p3 = q[-4 * step];
  int32_t q0 = q[0], q1 = q[step], q2 = q[2 * step], q3 = q[3 * step];
  if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta) return;
  bool small = abs(p0 - q0) < ((alpha >> 2) + 2);
  if (small && abs(p2 - p0) < beta) {
    q[-step] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    q[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
    q[-3 * step] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  if (small && abs(q2 - q0) < beta) {
    q[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    q[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
    q[2 * step] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

inline void ChromaLine(uint8_t* q, int32_t step, int32_t alpha, int32_t beta, int32_t bs, int32_t tc0) {
  int32_t p0 = q[-step], p1 = q[-2 * step], q0 = q[0], q1 = q[step];
  if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta) return;
  if (bs == 4) {
    q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    return;
  }
  int32_t tc = tc0 + 1;
  int32_t delta = Clip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3);
  q[-step] = Clip1(p0 + delta);
  q[0] = Clip1(q0 - delta);
}

// The normal filter across one horizontal edge, all 16 columns at once
// (LumaNormal per column, with tc0[k] < 0 leaving column k alone). The rows
// are worked on in local copies, which the vectoriser sees without aliasing.
void LumaNormalRow(uint8_t* q, int32_t stride, int32_t alpha, int32_t beta, const int16_t tc0[16]) {
  uint8_t r[6][16];
  for (int i = 0; i < 6; ++i) memcpy(r[i], q + (i - 3) * stride, 16);
  uint8_t o[4][16];
  for (int k = 0; k < 16; ++k) {
    const int32_t p2 = r[0][k], p1 = r[1][k], p0 = r[2][k], q0 = r[3][k], q1 = r[4][k], q2 = r[5][k];
    const int32_t t0 = tc0[k];
    const int32_t on = (t0 >= 0) & (abs(p0 - q0) < alpha) & (abs(p1 - p0) < beta) & (abs(q1 - q0) < beta);
    const int32_t ap = on & (abs(p2 - p0) < beta), aq = on & (abs(q2 - q0) < beta);
    const int32_t t1 = on * t0;
    const int32_t tc = t1 + ap + aq;
    const int32_t avg = (p0 + q0 + 1) >> 1;
    const int32_t dp = Clip3(-t1, t1, (p2 + avg - 2 * p1) >> 1);
    const int32_t dq = Clip3(-t1, t1, (q2 + avg - 2 * q1) >> 1);
    o[0][k] = static_cast<uint8_t>(p1 + ap * dp);
    o[3][k] = static_cast<uint8_t>(q1 + aq * dq);
    const int32_t delta = Clip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3);
    o[1][k] = Clip1(p0 + delta);
    o[2][k] = Clip1(q0 - delta);
  }
  for (int i = 0; i < 4; ++i) memcpy(q + (i - 2) * stride, o[i], 16);
}

void DeblockLuma(uint8_t* pix, int32_t stride, const uint8_t alpha[3], const uint8_t beta[3], const int8_t tc0[32],
                 const uint8_t bs[32]) {
  for (int dir = 0; dir < 2; ++dir) {
    // dir 0: vertical edges (filter across columns); dir 1: horizontal edges.
    const int32_t across = dir == 0 ? 1 : stride, along = dir == 0 ? stride : 1;
    for (int e = 0; e < 4; ++e) {
      const uint8_t* b = bs + dir * 16 + e * 4;
      if (!(b[0] | b[1] | b[2] | b[3])) continue;
      const int32_t a = e == 0 ? alpha[dir] : alpha[2], be = e == 0 ? beta[dir] : beta[2];
      if (a == 0 || be == 0) continue;
      uint8_t* edge = pix + e * 4 * across;
      if (b[0] == 4) {
        for (int k = 0; k < 16; ++k) LumaStrong(edge + k * along, across, a, be);
        continue;
      }
      if (dir == 1) {
        int16_t t[16];
        for (int k = 0; k < 16; ++k) t[k] = b[k >> 2] ? tc0[16 + e * 4 + (k >> 2)] : -1;
        LumaNormalRow(edge, stride, a, be, t);
        continue;
      }
      for (int s = 0; s < 4; ++s) {
        if (!b[s]) continue;
        int32_t t = tc0[dir * 16 + e * 4 + s];
        if (t < 0) continue;
        for (int k = 0; k < 4; ++k) LumaNormal(edge + (s * 4 + k) * along, across, a, be, t);
      }
    }
  }
}

void DeblockChroma(uint8_t* pix, int32_t stride, const uint8_t alpha[3], const uint8_t beta[3], const int8_t tc0[16],
                   const uint8_t bs[32]) {
  for (int dir = 0; dir < 2; ++dir) {
    const int32_t across = dir == 0 ? 1 : stride, along = dir == 0 ? stride : 1;
    for (int e = 0; e < 2; ++e) {
      const uint8_t* b = bs + dir * 16 + e * 8;  // luma edge 0 or 2
      if (!(b[0] | b[1] | b[2] | b[3])) continue;
      const int32_t a = e == 0 ? alpha[dir] : alpha[2], be = e == 0 ? beta[dir] : beta[2];
      if (a == 0 || be == 0) continue;
      uint8_t* edge = pix + e * 4 * across;
      for (int k = 0; k < 8; ++k) {
        int32_t s = b[k >> 1];
        if (!s) continue;
        int32_t t = tc0[dir * 8 + e * 4 + (k >> 1)];
        if (s < 4 && t < 0) continue;
        ChromaLine(edge + k * along, across, a, be, s, t);
      }
    }
  }
}

void LumaTc0(int8_t* tc0, const uint8_t bs[32], const uint8_t* internal, const uint8_t* left, const uint8_t* top) {
  for (int i = 0; i < 32; ++i) {
    int e = (i >> 2) & 3;
    const uint8_t* row = e != 0 ? internal : (i < 16 ? left : top);
    tc0[i] = static_cast<int8_t>(row[bs[i] & 3]);
    if (e != 0 && bs[i] > 3) tc0[i] = -1;
  }
}

void ChromaTc0(int8_t* tc0, const uint8_t bs[32], const uint8_t* internal, const uint8_t* left, const uint8_t* top) {
  for (int i = 0; i < 16; ++i) {
    int dir = i >> 3, e = (i >> 2) & 1, s = i & 3;
    int idx = dir * 16 + e * 8 + s;
    const uint8_t* row = e ? internal : (dir == 0 ? left : top);
    tc0[i] = static_cast<int8_t>(row[bs[idx] & 3]);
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
