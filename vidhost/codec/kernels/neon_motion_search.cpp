// NEON motion-search kernels: the 16x16 partition SADs with their eight
// sub-partition minima (one, three or four references in one pass over the
// source), the half- and quarter-sample rings (each source row loaded once
// for the eight neighbours), and the six-tap half-sample planes of a
// reference.
#include "codec/kernels/composed.h"
#include "codec/kernels/levels.h"
#include "codec/kernels/neon_sad.h"

namespace TLXVC {

namespace {

// The four 8x8 SADs (top-left, top-right, bottom-left, bottom-right) of a
// 16x16 block against N references, reading each source row once.
template <int N>
void QuarterSads(const uint8_t* s, int32_t ss, const uint8_t* const* refs, int32_t rs, int32_t out[][4]) {
  uint16x8_t acc[N][4];
  for (int k = 0; k < N; ++k)
    for (int q = 0; q < 4; ++q) acc[k][q] = vdupq_n_u16(0);
  for (int32_t y = 0; y < 16; ++y) {
    const uint8x16_t a = vld1q_u8(s + y * ss);
    const int half = y < 8 ? 0 : 2;
    for (int k = 0; k < N; ++k) {
      const uint8x16_t r = vld1q_u8(refs[k] + y * rs);
      acc[k][half] = vabal_u8(acc[k][half], vget_low_u8(a), vget_low_u8(r));
      acc[k][half + 1] = vabal_u8(acc[k][half + 1], vget_high_u8(a), vget_high_u8(r));
    }
  }
  for (int k = 0; k < N; ++k)
    for (int q = 0; q < 4; ++q) out[k][q] = static_cast<int32_t>(neon::SumU16(acc[k][q]));
}

// Lane-wise update of the sub-partition bests with one reference's
// candidates: the smaller cost wins, ties keep the stored vector. Costs are
// compared unsigned, which equals the signed comparison for the encoder's
// range 0 .. 32640.
int32_t UpdateBests(const int32_t q[4], int32_t vector, int32_t bestVector[8], int16_t bestCost[8]) {
  const uint16_t cand[8] = {static_cast<uint16_t>(q[0] + q[1]), static_cast<uint16_t>(q[2] + q[3]),
                            static_cast<uint16_t>(q[0] + q[2]), static_cast<uint16_t>(q[1] + q[3]),
                            static_cast<uint16_t>(q[0]),        static_cast<uint16_t>(q[1]),
                            static_cast<uint16_t>(q[2]),        static_cast<uint16_t>(q[3])};
  const uint16x8_t c = vld1q_u16(cand);
  uint16_t storedBits[8];
  memcpy(storedBits, bestCost, sizeof(storedBits));
  const uint16x8_t stored = vld1q_u16(storedBits);
  const uint16x8_t better = vcgtq_u16(stored, c);
  vst1q_u16(storedBits, vminq_u16(stored, c));
  memcpy(bestCost, storedBits, sizeof(storedBits));
  const uint32x4_t v = vdupq_n_u32(static_cast<uint32_t>(vector));
  uint32_t vectors[8];
  memcpy(vectors, bestVector, sizeof(vectors));
  const uint32x4_t lo = vmovl_u16(vget_low_u16(better)), hi = vmovl_u16(vget_high_u16(better));
  const uint32x4_t maskLo = vcgtq_u32(lo, vdupq_n_u32(0)), maskHi = vcgtq_u32(hi, vdupq_n_u32(0));
  vst1q_u32(vectors, vbslq_u32(maskLo, v, vld1q_u32(vectors)));
  vst1q_u32(vectors + 4, vbslq_u32(maskHi, v, vld1q_u32(vectors + 4)));
  memcpy(bestVector, vectors, sizeof(vectors));
  return q[0] + q[1] + q[2] + q[3];
}

int32_t SadPartitions(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t vector,
                      int32_t bestVector[8], int16_t bestCost[8]) {
  int32_t q[1][4];
  QuarterSads<1>(s, ss, &r, rs, q);
  return UpdateBests(q[0], vector, bestVector, bestCost);
}

// References in order: each update sees the costs the previous one left.
// Only the given vector values are read.
template <int N>
void SadPartitionsN(const uint8_t* s, int32_t ss, const uint8_t* const* refs, int32_t rs, const int32_t* vectors,
                    int32_t bestVector[8], int16_t bestCost[8], int32_t* out) {
  int32_t q[N][4];
  QuarterSads<N>(s, ss, refs, rs, q);
  for (int k = 0; k < N; ++k) out[k] = UpdateBests(q[k], vectors[k], bestVector, bestCost);
}

void SadPartitions3(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int32_t rs,
                    const int32_t v[3], int32_t bv[8], int16_t bc[8], int32_t out[3]) {
  const uint8_t* refs[3] = {r0, r1, r2};
  SadPartitionsN<3>(s, ss, refs, rs, v, bv, bc, out);
}

void SadPartitions4(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                    const uint8_t* r3, int32_t rs, const int32_t v[4], int32_t bv[8], int16_t bc[8], int32_t out[4]) {
  const uint8_t* refs[4] = {r0, r1, r2, r3};
  SadPartitionsN<4>(s, ss, refs, rs, v, bv, bc, out);
}

// ---- sub-sample rings ----

// The eight totals of 8- and 16-wide rings: each source row is loaded once
// for the eight neighbours, whose absolute differences add up in 16-bit
// lanes (at most 2 x 255 a lane a row for 16 columns, 16 rows).
template <int W>
inline uint8x16_t RingRow(const uint8_t* p) {
  if constexpr (W == 16) return vld1q_u8(p);
  return vcombine_u8(vld1_u8(p), vdup_n_u8(0));
}
template <int W>
inline uint16x8_t AddRingRow(uint16x8_t acc, uint8x16_t s, uint8x16_t r) {
  if constexpr (W == 16) return vpadalq_u8(acc, vabdq_u8(s, r));
  return vabal_u8(acc, vget_low_u8(s), vget_low_u8(r));
}
inline void StoreRingTotals(const uint16x8_t acc[8], uint16_t out[8]) {
  for (int k = 0; k < 8; ++k) out[k] = static_cast<uint16_t>(neon::SumU16(acc[k]));
}

template <int W>
void HalfPelRing(const uint8_t* src, const HalfPelPlaneSet* planes, int32_t stride, int32_t rows, int32_t mvx,
                 int32_t mvy, uint16_t out[8]) {
  // The neighbours' blocks as the composition takes them.
  const int32_t X = mvx >> 2, Y = mvy >> 2;
  const uint8_t* const hv = planes->hv + static_cast<intptr_t>(Y - 1) * stride + (X - 1);
  const uint8_t* const h = planes->h + static_cast<intptr_t>(Y) * stride + X;
  const uint8_t* const v = planes->v + static_cast<intptr_t>(Y - 1) * stride + X;
  const uint8_t* const block[8] = {hv, v, hv + 1, h, hv + stride + 1, v + stride, hv + stride, h - 1};
  uint16x8_t acc[8];
  for (int k = 0; k < 8; ++k) acc[k] = vdupq_n_u16(0);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8x16_t s = RingRow<W>(src + y * composed::kSourceStride);
    const intptr_t at = static_cast<intptr_t>(y) * stride;
    for (int k = 0; k < 8; ++k) acc[k] = AddRingRow<W>(acc[k], s, RingRow<W>(block[k] + at));
  }
  StoreRingTotals(acc, out);
}

template <int W>
void QuarterPelRing(const uint8_t* src, const HalfPelPlaneSet* planes, int32_t stride, int32_t rows, int32_t mvx,
                    int32_t mvy, uint16_t out[8]) {
  const uint8_t* const base[4] = {planes->full, planes->h, planes->v, planes->hv};
  const int32_t X = mvx >> 2, Y = mvy >> 2;
  const composed::RingPairs::Entry* pairs = composed::kRingPairs.at[(mvy & 3) * 4 + (mvx & 3)];
  const uint8_t* a[8];
  const uint8_t* b[8];
  for (int k = 0; k < 8; ++k) {
    const composed::RingPairs::Entry& p = pairs[k];
    a[k] = base[p.planeA] + static_cast<intptr_t>(Y + p.ay) * stride + (X + p.ax);
    b[k] = base[p.planeB] + static_cast<intptr_t>(Y + p.by) * stride + (X + p.bx);
  }
  uint16x8_t acc[8];
  for (int k = 0; k < 8; ++k) acc[k] = vdupq_n_u16(0);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8x16_t s = RingRow<W>(src + y * composed::kSourceStride);
    const intptr_t at = static_cast<intptr_t>(y) * stride;
    for (int k = 0; k < 8; ++k)
      acc[k] = AddRingRow<W>(acc[k], s, vrhaddq_u8(RingRow<W>(a[k] + at), RingRow<W>(b[k] + at)));
  }
  StoreRingTotals(acc, out);
}

// ---- half-sample planes ----

constexpr int32_t kMaxPlaneWidth = 4096;

inline int16x8_t SixTapSum(uint8x8_t p0, uint8x8_t p1, uint8x8_t p2, uint8x8_t p3, uint8x8_t p4, uint8x8_t p5) {
  const int16x8_t outer = vreinterpretq_s16_u16(vaddl_u8(p0, p5));
  const int16x8_t mid = vreinterpretq_s16_u16(vaddl_u8(p1, p4));
  const int16x8_t in = vreinterpretq_s16_u16(vaddl_u8(p2, p3));
  return vmlaq_n_s16(outer, vsubq_s16(vshlq_n_s16(in, 2), mid), 5);
}

// Writes, for rows -4 .. height + 3, V over columns -6 .. width + 6 and H
// and HV over -4 .. width + 3 (the columns the plain kernel writes). Reads the
// full plane over rows -6 .. height + 6 and columns -8 .. width + 23.
void HalfPelPlanes(const HalfPelPlaneSet* planes, int32_t width, int32_t height, int32_t stride) {
  if (!planes || !planes->full || !planes->h || !planes->v || !planes->hv || width <= 0 || height <= 0) return;
  if (width > kMaxPlaneWidth) return;
  // Row buffers start at column -8.
  constexpr int32_t kLeft = 8;
  int16_t sums[kMaxPlaneWidth + 32];
  uint8_t hRow[kMaxPlaneWidth + 32], vRow[kMaxPlaneWidth + 32], hvRow[kMaxPlaneWidth + 32];
  const int32_t sumGroups = (width + 22 + 7) / 8;  // vertical sums of columns -8 .. >= width + 13
  const int32_t hGroups = (width + 13 + 7) / 8;    // horizontal half samples of -6 .. >= width + 6
  const int32_t hvGroups = (width + 8 + 7) / 8;    // centres of -4 .. >= width + 3
  for (int32_t y = -4; y < height + 4; ++y) {
    const uint8_t* f = planes->full + static_cast<intptr_t>(y) * stride;
    for (int32_t g = 0; g < sumGroups; ++g) {
      const uint8_t* p = f - kLeft + 8 * g;
      const int16x8_t v = SixTapSum(vld1_u8(p - 2 * stride), vld1_u8(p - stride), vld1_u8(p), vld1_u8(p + stride),
                                    vld1_u8(p + 2 * stride), vld1_u8(p + 3 * stride));
      vst1q_s16(sums + 8 * g, v);
      vst1_u8(vRow + 8 * g, vqrshrun_n_s16(v, 5));
    }
    for (int32_t g = 0; g < hGroups; ++g) {
      const uint8_t* p = f - 6 + 8 * g;
      const int16x8_t h = SixTapSum(vld1_u8(p - 2), vld1_u8(p - 1), vld1_u8(p), vld1_u8(p + 1), vld1_u8(p + 2),
                                    vld1_u8(p + 3));
      vst1_u8(hRow + 8 * g, vqrshrun_n_s16(h, 5));
    }
    for (int32_t g = 0; g < hvGroups; ++g) {
      const int16_t* v = sums + (kLeft - 4 - 2) + 8 * g;  // V at column x - 2 for x = -4 + 8 g
      const int16x8_t a = vaddq_s16(vld1q_s16(v), vld1q_s16(v + 5));
      const int16x8_t b = vaddq_s16(vld1q_s16(v + 1), vld1q_s16(v + 4));
      const int16x8_t c = vaddq_s16(vld1q_s16(v + 2), vld1q_s16(v + 3));
      const int16x8_t t = vqaddq_s16(vshrq_n_s16(vsubq_s16(a, b), 2), vsubq_s16(c, b));
      vst1_u8(hvRow + 8 * g, vqrshrun_n_s16(vaddq_s16(c, vshrq_n_s16(t, 2)), 6));
    }
    const intptr_t row = static_cast<intptr_t>(y) * stride;
    memcpy(planes->v + row - 6, vRow + kLeft - 6, static_cast<size_t>(width + 13));
    memcpy(planes->h + row - 4, hRow + 2, static_cast<size_t>(width + 8));
    memcpy(planes->hv + row - 4, hvRow, static_cast<size_t>(width + 8));
  }
}

}  // namespace

void FillNeonMotionSearch(DspTable* t) {
  t->sadPartitions = SadPartitions;
  t->sadPartitions3 = SadPartitions3;
  t->sadPartitions4 = SadPartitions4;
  t->sadHalfPelRing[0] = composed::SadHalfPelRing<neon::Sad<4>>;
  t->sadHalfPelRing[1] = HalfPelRing<8>;
  t->sadHalfPelRing[2] = HalfPelRing<16>;
  // All three widths compute the eight quarter-sample SADs.
  t->sadQuarterPelRing[0] = composed::SadQuarterPelRing<neon::SadAvg<4>>;
  t->sadQuarterPelRing[1] = QuarterPelRing<8>;
  t->sadQuarterPelRing[2] = QuarterPelRing<16>;
  t->halfPelPlanes = HalfPelPlanes;
}

}  // namespace TLXVC
