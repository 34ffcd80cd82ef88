// Kernels composed from a level's single-block SAD kernels: the
// multi-reference SADs, the 16x16 partition minima and the two sub-sample
// rings. The plain and ARMv6 levels instantiate them over their own `Sad` and
// `SadAvg`, so both compute the same algorithm with different building blocks.
#pragma once

#include "codec/kernels/dsp_table.h"

namespace TLXVC {
namespace composed {

// Source blocks of the encoder's macroblock buffer are 32 bytes apart.
constexpr int32_t kSourceStride = 32;

template <SadFn S>
void Sad3(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int32_t rs,
          int32_t rows, int32_t out[3]) {
  out[0] = S(s, ss, r0, rs, rows);
  out[1] = S(s, ss, r1, rs, rows);
  out[2] = S(s, ss, r2, rs, rows);
}

template <SadFn S>
void Sad4(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3,
          int32_t rs, int32_t rows, int32_t out[4]) {
  out[0] = S(s, ss, r0, rs, rows);
  out[1] = S(s, ss, r1, rs, rows);
  out[2] = S(s, ss, r2, rs, rows);
  out[3] = S(s, ss, r3, rs, rows);
}

// From the four 8x8 quarter SADs q (raster order) of a 16x16 block, each of
// the eight sub-partitions keeps the smaller cost and its vector (ties keep
// the stored one); returns the 16x16 SAD.
inline int32_t KeepSmallerPartitions(const int32_t q[4], int32_t vector, int32_t bestVector[8],
                                     int16_t bestCost[8]) {
  const int32_t s00 = q[0], s01 = q[1], s10 = q[2], s11 = q[3];
  const int32_t cand[8] = {s00 + s01, s10 + s11, s00 + s10, s01 + s11, s00, s01, s10, s11};
  for (int i = 0; i < 8; ++i)
    if (cand[i] < bestCost[i]) {
      bestCost[i] = static_cast<int16_t>(cand[i]);
      bestVector[i] = vector;
    }
  return s00 + s01 + s10 + s11;
}

// 16x16 SAD from its four 8x8 quarters (8-wide kernel S8), kept as above.
template <SadFn S8>
int32_t SadPartitions(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t vector,
                      int32_t bestVector[8], int16_t bestCost[8]) {
  const int32_t q[4] = {S8(s, ss, r, rs, 8), S8(s + 8, ss, r + 8, rs, 8), S8(s + 8 * ss, ss, r + 8 * rs, rs, 8),
                        S8(s + 8 * ss + 8, ss, r + 8 * rs + 8, rs, 8)};
  return KeepSmallerPartitions(q, vector, bestVector, bestCost);
}

template <SadPartitionsFn P>
void SadPartitions3(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int32_t rs,
                    const int32_t v[3], int32_t bv[8], int16_t bc[8], int32_t out[3]) {
  out[0] = P(s, ss, r0, rs, v[0], bv, bc);
  out[1] = P(s, ss, r1, rs, v[1], bv, bc);
  out[2] = P(s, ss, r2, rs, v[2], bv, bc);
}

template <SadPartitionsFn P>
void SadPartitions4(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                    const uint8_t* r3, int32_t rs, const int32_t v[4], int32_t bv[8], int16_t bc[8], int32_t out[4]) {
  out[0] = P(s, ss, r0, rs, v[0], bv, bc);
  out[1] = P(s, ss, r1, rs, v[1], bv, bc);
  out[2] = P(s, ss, r2, rs, v[2], bv, bc);
  out[3] = P(s, ss, r3, rs, v[3], bv, bc);
}

enum Plane { kF = 0, kH = 1, kV = 2, kHV = 3 };

// Neighbour offsets in ring order: (-,-), (0,-), (+,-), (+,0), (+,+), (0,+), (-,+), (-,0).
constexpr int32_t kRingX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int32_t kRingY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

template <SadFn S>
void SadHalfPelRing(const uint8_t* src, const HalfPelPlaneSet* planes, int32_t stride, int32_t rows, int32_t mvx,
                    int32_t mvy, uint16_t out[8]) {
  const int32_t X = mvx >> 2, Y = mvy >> 2;
  // Each half-sample neighbour's block, from its plane at (X - 1 or X,
  // Y - 1 or Y).
  const uint8_t* const hv = planes->hv + static_cast<intptr_t>(Y - 1) * stride + (X - 1);
  const uint8_t* const h = planes->h + static_cast<intptr_t>(Y) * stride + X;
  const uint8_t* const v = planes->v + static_cast<intptr_t>(Y - 1) * stride + X;
  const uint8_t* const block[8] = {hv,         v,          hv + 1,     h, hv + stride + 1, v + stride,
                                   hv + stride, h - 1};
  for (int k = 0; k < 8; ++k) out[k] = static_cast<uint16_t>(S(src, kSourceStride, block[k], stride, rows));
}

// The two full- or half-sample blocks whose rounded average is the quarter
// sample at fraction (fx, fy) of integer position (x, y) (8.4.2.2.1).
struct Pair {
  int32_t planeA, ax, ay, planeB, bx, by;
};

constexpr int32_t HalfPlane(int32_t hx, int32_t hy) { return hx ? (hy ? kHV : kH) : (hy ? kV : kF); }

constexpr Pair QuarterPair(int32_t x, int32_t y, int32_t fx, int32_t fy) {
  // Half-sample plane at (x, y) for fractions 0 or 2 in each direction.
  auto half = [](int32_t hx, int32_t hy) { return HalfPlane(hx, hy); };
  if (fx & 1 && fy & 1) {
    // Diagonal quarter positions: average of the nearest horizontal and
    // vertical half samples (b or s, h or m).
    const int32_t by = fy == 1 ? y : y + 1, hx = fx == 1 ? x : x + 1;
    return {kH, x, by, kV, hx, y};
  }
  if (fx & 1)  // fy is 0 or 2: between the two horizontal neighbours
    return fx == 1 ? Pair{half(0, fy), x, y, half(2, fy), x, y} : Pair{half(2, fy), x, y, half(0, fy), x + 1, y};
  // fx is 0 or 2, fy odd: between the two vertical neighbours.
  return fy == 1 ? Pair{half(fx, 0), x, y, half(fx, 2), x, y} : Pair{half(fx, 2), x, y, half(fx, 0), x, y + 1};
}

// The pairs of the eight ring neighbours for each quarter fraction of the
// ring's centre, at integer offsets from the centre's integer position
// (QuarterPair is linear in its position).
struct RingPairs {
  struct Entry {
    int8_t planeA, ax, ay, planeB, bx, by;
  };
  Entry at[16][8];  // [fy * 4 + fx][neighbour]
};
constexpr RingPairs MakeRingPairs() {
  RingPairs t{};
  for (int32_t c = 0; c < 16; ++c)
    for (int32_t k = 0; k < 8; ++k) {
      const int32_t qx = (c & 3) + kRingX[k], qy = (c >> 2) + kRingY[k];
      // qx, qy are -1 .. 4: the integer offset is -1, 0 or 1.
      const Pair p = QuarterPair(qx < 0 ? -1 : qx >> 2, qy < 0 ? -1 : qy >> 2, qx & 3, qy & 3);
      t.at[c][k] = {static_cast<int8_t>(p.planeA), static_cast<int8_t>(p.ax), static_cast<int8_t>(p.ay),
                    static_cast<int8_t>(p.planeB), static_cast<int8_t>(p.bx), static_cast<int8_t>(p.by)};
    }
  return t;
}
inline constexpr RingPairs kRingPairs = MakeRingPairs();

template <SadAvgFn S>
void SadQuarterPelRing(const uint8_t* src, const HalfPelPlaneSet* planes, int32_t stride, int32_t rows, int32_t mvx,
                       int32_t mvy, uint16_t out[8]) {
  const uint8_t* const base[4] = {planes->full, planes->h, planes->v, planes->hv};
  const int32_t X = mvx >> 2, Y = mvy >> 2;
  const RingPairs::Entry* pairs = kRingPairs.at[(mvy & 3) * 4 + (mvx & 3)];
  for (int k = 0; k < 8; ++k) {
    const RingPairs::Entry& p = pairs[k];
    const uint8_t* a = base[p.planeA] + static_cast<intptr_t>(Y + p.ay) * stride + (X + p.ax);
    const uint8_t* b = base[p.planeB] + static_cast<intptr_t>(Y + p.by) * stride + (X + p.bx);
    out[k] = static_cast<uint16_t>(S(src, kSourceStride, a, b, stride, rows));
  }
}

}  // namespace composed
}  // namespace TLXVC
