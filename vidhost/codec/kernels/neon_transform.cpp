// NEON transform and quantisation kernels. The transforms run in 32-bit
// lanes (a row of four, or two vectors for a row of eight) with the row pass
// first, as the plain kernels; quantisation and dequantisation multiply into
// 64-bit lanes, so every result equals the plain kernel's for any input. The
// 4x4 reconstruction of small levels, where no stage can leave 16 bits, runs
// in 16-bit lanes.
#include "codec/common/shared_quant.h"
#include "codec/kernels/levels.h"
#include "codec/kernels/neon.h"
#include "codec/kernels/transform.h"

namespace TLXVC {

namespace {

inline void Transpose4(int32x4_t& r0, int32x4_t& r1, int32x4_t& r2, int32x4_t& r3) {
  const int32x4x2_t a = vtrnq_s32(r0, r1), b = vtrnq_s32(r2, r3);
  r0 = vcombine_s32(vget_low_s32(a.val[0]), vget_low_s32(b.val[0]));
  r1 = vcombine_s32(vget_low_s32(a.val[1]), vget_low_s32(b.val[1]));
  r2 = vcombine_s32(vget_high_s32(a.val[0]), vget_high_s32(b.val[0]));
  r3 = vcombine_s32(vget_high_s32(a.val[1]), vget_high_s32(b.val[1]));
}

// An 8x8 block as 8 rows of two vectors (columns 0..3, 4..7).
struct Block8 {
  int32x4_t lo[8], hi[8];
};
inline void Transpose8(Block8& b) {
  Transpose4(b.lo[0], b.lo[1], b.lo[2], b.lo[3]);
  Transpose4(b.hi[0], b.hi[1], b.hi[2], b.hi[3]);
  Transpose4(b.lo[4], b.lo[5], b.lo[6], b.lo[7]);
  Transpose4(b.hi[4], b.hi[5], b.hi[6], b.hi[7]);
  for (int i = 0; i < 4; ++i) {
    const int32x4_t t = b.hi[i];
    b.hi[i] = b.lo[i + 4];
    b.lo[i + 4] = t;
  }
}

// Inverse 4-point butterflies (8.5.12.2) across four vectors.
inline void Inverse4(int32x4_t* c) {
  const int32x4_t e0 = vaddq_s32(c[0], c[2]), e1 = vsubq_s32(c[0], c[2]);
  const int32x4_t e2 = vsubq_s32(vshrq_n_s32(c[1], 1), c[3]), e3 = vaddq_s32(c[1], vshrq_n_s32(c[3], 1));
  c[0] = vaddq_s32(e0, e3);
  c[1] = vaddq_s32(e1, e2);
  c[2] = vsubq_s32(e1, e2);
  c[3] = vsubq_s32(e0, e3);
}

// Inverse 8-point butterflies (8.5.13.2) across eight vectors.
inline void Inverse8(int32x4_t* s) {
  const int32x4_t a0 = vaddq_s32(s[0], s[4]), a4 = vsubq_s32(s[0], s[4]);
  const int32x4_t a2 = vsubq_s32(vshrq_n_s32(s[2], 1), s[6]), a6 = vaddq_s32(s[2], vshrq_n_s32(s[6], 1));
  const int32x4_t b0 = vaddq_s32(a0, a6), b2 = vaddq_s32(a4, a2), b4 = vsubq_s32(a4, a2), b6 = vsubq_s32(a0, a6);
  const int32x4_t s1 = s[1], s3 = s[3], s5 = s[5], s7 = s[7];
  const int32x4_t a1 = vsubq_s32(vsubq_s32(vsubq_s32(s5, s3), s7), vshrq_n_s32(s7, 1));
  const int32x4_t a3 = vsubq_s32(vsubq_s32(vaddq_s32(s1, s7), s3), vshrq_n_s32(s3, 1));
  const int32x4_t a5 = vaddq_s32(vaddq_s32(vsubq_s32(s7, s1), s5), vshrq_n_s32(s5, 1));
  const int32x4_t a7 = vaddq_s32(vaddq_s32(vaddq_s32(s3, s5), s1), vshrq_n_s32(s1, 1));
  const int32x4_t b1 = vaddq_s32(a1, vshrq_n_s32(a7, 2)), b7 = vsubq_s32(a7, vshrq_n_s32(a1, 2));
  const int32x4_t b3 = vaddq_s32(a3, vshrq_n_s32(a5, 2)), b5 = vsubq_s32(vshrq_n_s32(a3, 2), a5);
  s[0] = vaddq_s32(b0, b7);
  s[1] = vaddq_s32(b2, b5);
  s[2] = vaddq_s32(b4, b3);
  s[3] = vaddq_s32(b6, b1);
  s[4] = vsubq_s32(b6, b1);
  s[5] = vsubq_s32(b4, b3);
  s[6] = vsubq_s32(b2, b5);
  s[7] = vsubq_s32(b0, b7);
}

// Forward 4-point butterflies across four vectors.
inline void Forward4(int32x4_t* r) {
  const int32x4_t s03 = vaddq_s32(r[0], r[3]), d03 = vsubq_s32(r[0], r[3]);
  const int32x4_t s12 = vaddq_s32(r[1], r[2]), d12 = vsubq_s32(r[1], r[2]);
  r[0] = vaddq_s32(s03, s12);
  r[1] = vaddq_s32(vshlq_n_s32(d03, 1), d12);
  r[2] = vsubq_s32(s03, s12);
  r[3] = vsubq_s32(d03, vshlq_n_s32(d12, 1));
}

inline void Forward8(int32x4_t* s) {
  const int32x4_t a0 = vaddq_s32(s[0], s[7]), a1 = vaddq_s32(s[1], s[6]), a2 = vaddq_s32(s[2], s[5]),
                  a3 = vaddq_s32(s[3], s[4]);
  const int32x4_t a4 = vsubq_s32(s[0], s[7]), a5 = vsubq_s32(s[1], s[6]), a6 = vsubq_s32(s[2], s[5]),
                  a7 = vsubq_s32(s[3], s[4]);
  const int32x4_t b0 = vaddq_s32(a0, a3), b1 = vaddq_s32(a1, a2), b2 = vsubq_s32(a0, a3), b3 = vsubq_s32(a1, a2);
  const int32x4_t b4 = vaddq_s32(vaddq_s32(vaddq_s32(a5, a6), a4), vshrq_n_s32(a4, 1));
  const int32x4_t b5 = vsubq_s32(vsubq_s32(a4, a7), vaddq_s32(a6, vshrq_n_s32(a6, 1)));
  const int32x4_t b6 = vsubq_s32(vaddq_s32(a4, a7), vaddq_s32(a5, vshrq_n_s32(a5, 1)));
  const int32x4_t b7 = vaddq_s32(vaddq_s32(vsubq_s32(a5, a6), a7), vshrq_n_s32(a7, 1));
  s[0] = vaddq_s32(b0, b1);
  s[1] = vaddq_s32(b4, vshrq_n_s32(b7, 2));
  s[2] = vaddq_s32(b2, vshrq_n_s32(b3, 1));
  s[3] = vaddq_s32(b5, vshrq_n_s32(b6, 2));
  s[4] = vsubq_s32(b0, b1);
  s[5] = vsubq_s32(b6, vshrq_n_s32(b5, 2));
  s[6] = vsubq_s32(vshrq_n_s32(b2, 1), b3);
  s[7] = vsubq_s32(vshrq_n_s32(b4, 2), b7);
}

// Four samples of a row widened to 32 bits.
inline int32x4_t Widen4(const uint8_t* p) {
  return vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(vmovl_u8(neon::Load4(p)))));
}
inline int32x4_t Residual4(const uint8_t* s, const uint8_t* p) { return vsubq_s32(Widen4(s), Widen4(p)); }

// Adds (v >> 6) to four samples with saturation.
inline void AddRow4(uint8_t* dst, const uint8_t* pred, int32x4_t v) {
  const int32x4_t sum = vaddq_s32(Widen4(pred), vshrq_n_s32(v, 6));
  const uint16x4_t n = vqmovun_s32(sum);
  const uint8x8_t b = vqmovn_u16(vcombine_u16(n, n));
  neon::Store4(dst, b, 0);
}
inline void AddRow8(uint8_t* dst, const uint8_t* pred, int32x4_t lo, int32x4_t hi) {
  const int16x8_t p = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(pred)));
  const int32x4_t a = vaddq_s32(vmovl_s16(vget_low_s16(p)), vshrq_n_s32(lo, 6));
  const int32x4_t b = vaddq_s32(vmovl_s16(vget_high_s16(p)), vshrq_n_s32(hi, 6));
  vst1_u8(dst, vqmovun_s16(vcombine_s16(vqmovn_s32(a), vqmovn_s32(b))));
}

// Adds v to every sample of an n x n block (n = 4 or 8) with saturation.
inline void AddConstant(const uint8_t* pred, int32_t ps, uint8_t* dst, int32_t ds, int32_t n, int32_t v) {
  const int16x8_t c = vdupq_n_s16(static_cast<int16_t>(v < -512 ? -512 : v > 512 ? 512 : v));
  auto add = [c](uint8x8_t row) { return vqmovun_s16(vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(row)), c)); };
  if (n == 8) {
    for (int32_t y = 0; y < 8; ++y) vst1_u8(dst + y * ds, add(vld1_u8(pred + y * ps)));
    return;
  }
  // 4 wide: two rows per vector.
  for (int32_t y = 0; y < n; y += 2) {
    const uint8x8_t out = add(neon::Load4x2(pred + y * ps, pred + (y + 1) * ps));
    neon::Store4(dst + y * ds, out, 0);
    neon::Store4(dst + (y + 1) * ds, out, 1);
  }
}

// sign(x) ((|x| mf + offset) >> shift), saturated to 16 bits, for four
// lanes. In 32-bit lanes: the coefficients of 8-bit residuals (at most 9,180
// for 4x4, 19,600 for 8x8) and the luma DCs of any 16-bit input (at most
// 262,136) times MF plus the offset stay below 2^32.
inline int16x4_t Quantise(int32x4_t x, const uint16_t* mf, const int32_t* offset, int32_t shift) {
  const uint32x4_t mag = vreinterpretq_u32_s32(vabsq_s32(x));
  const uint32x4_t product = vmlaq_u32(vreinterpretq_u32_s32(vld1q_s32(offset)), mag, vmovl_u16(vld1_u16(mf)));
  const int32x4_t level = vreinterpretq_s32_u32(vshlq_u32(product, vdupq_n_s32(-shift)));
  const uint32x4_t negative = vcltq_s32(x, vdupq_n_s32(0));
  return vqmovn_s32(vbslq_s32(negative, vnegq_s32(level), level));
}

// Sat16((coef (scale << q6) + (1 << (Shift - 1))) >> Shift) for four lanes;
// the shifted scale fits 32 bits, the products are formed in 64.
template <int Shift>
inline int32x4_t Dequant(int16x4_t coef, const int32_t* scale, int32_t q6) {
  const int32x4_t c = vmovl_s16(coef);
  const int32x4_t s = vshlq_s32(vld1q_s32(scale), vdupq_n_s32(q6));
  const int64x2_t r = vdupq_n_s64(int64_t{1} << (Shift - 1));
  const int64x2_t p0 = vshrq_n_s64(vaddq_s64(vmull_s32(vget_low_s32(c), vget_low_s32(s)), r), Shift);
  const int64x2_t p1 = vshrq_n_s64(vaddq_s64(vmull_s32(vget_high_s32(c), vget_high_s32(s)), r), Shift);
  const int16x4_t n = vqmovn_s32(vcombine_s32(vqmovn_s64(p0), vqmovn_s64(p1)));
  return vmovl_s16(n);
}

int32_t LastNonzero(const int16_t* coef, const uint8_t* zigzag, int32_t n) {
  for (int32_t k = n - 1; k >= 0; --k)
    if (coef[zigzag[k]]) return k;
  return -1;
}

// Per-position multiplication factors and dequantisation scales by qp % 6.
struct Scales {
  uint16_t mf4[6][16];
  uint16_t mf8[6][64];
  int32_t ls4[6][16];
  int32_t ls8[6][64];
  Scales() {
    for (int r = 0; r < 6; ++r) {
      for (int i = 0; i < 16; ++i) {
        mf4[r][i] = kQuantMf4x4[r][Class4x4(i)];
        ls4[r][i] = kNormAdjust4x4[r][Class4x4(i)] * 16;
      }
      for (int i = 0; i < 64; ++i) {
        mf8[r][i] = kQuantMf8x8[r][Class8x8(i)];
        ls8[r][i] = kNormAdjust8x8[r][Class8x8(i)] * 16;
      }
    }
  }
};
const Scales& ScaleTables() {
  static const Scales s;
  return s;
}

void IdctAdd4(int16_t* coef, uint8_t* s, int32_t stride) {
  int32x4_t r[4];
  for (int i = 0; i < 4; ++i) r[i] = vmovl_s16(vld1_s16(coef + 4 * i));
  r[0] = vsetq_lane_s32(vgetq_lane_s32(r[0], 0) + 32, r[0], 0);
  Transpose4(r[0], r[1], r[2], r[3]);
  Inverse4(r);  // rows
  Transpose4(r[0], r[1], r[2], r[3]);
  Inverse4(r);  // columns
  for (int y = 0; y < 4; ++y) AddRow4(s + y * stride, s + y * stride, r[y]);
  memset(coef, 0, 16 * sizeof(int16_t));
}

void DcAdd4(int16_t* coef, uint8_t* s, int32_t stride) {
  AddConstant(s, stride, s, stride, 4, (coef[0] + 32) >> 6);
  coef[0] = 0;
}

inline void Inverse8x8(Block8& b) {
  Transpose8(b);
  Inverse8(b.lo);
  Inverse8(b.hi);  // rows
  Transpose8(b);
  Inverse8(b.lo);
  Inverse8(b.hi);  // columns
}

void IdctAdd8(int16_t* coef, uint8_t* s, int32_t stride) {
  Block8 b;
  for (int i = 0; i < 8; ++i) {
    b.lo[i] = vmovl_s16(vld1_s16(coef + 8 * i));
    b.hi[i] = vmovl_s16(vld1_s16(coef + 8 * i + 4));
  }
  b.lo[0] = vsetq_lane_s32(vgetq_lane_s32(b.lo[0], 0) + 32, b.lo[0], 0);
  Inverse8x8(b);
  for (int y = 0; y < 8; ++y) AddRow8(s + y * stride, s + y * stride, b.lo[y], b.hi[y]);
  memset(coef, 0, 64 * sizeof(int16_t));
}

void DcAdd8(int16_t* coef, uint8_t* s, int32_t stride) {
  AddConstant(s, stride, s, stride, 8, (coef[0] + 32) >> 6);
  coef[0] = 0;
}

// Dequantised values within this magnitude keep every stage of the 4x4
// inverse transform within 16 bits: with M = kNarrowDequant + 32 (the DC's
// rounding), the first pass stays within 3.5 M + 1 and the second within
// 12.25 M + 3 < 2^15.
constexpr int32_t kNarrowDequant = 2600;

// By qp (0..51): the 4x4 dequantisation factors normAdjust << qp / 6 by
// raster position (a level's dequantised value is level x factor, which
// the 64-bit scaling and rounding give exactly), and the largest level
// magnitude whose dequantised value is within kNarrowDequant everywhere.
struct NarrowDequant4x4 {
  int16_t factor[52][16];
  int16_t level[52];
  NarrowDequant4x4() {
    for (int qp = 0; qp < 52; ++qp) {
      for (int i = 0; i < 16; ++i) factor[qp][i] = static_cast<int16_t>(kNormAdjust4x4[qp % 6][Class4x4(i)] << (qp / 6));
      // Class 1 has the largest normAdjust.
      level[qp] = static_cast<int16_t>(kNarrowDequant / (kNormAdjust4x4[qp % 6][1] << (qp / 6)));
    }
  }
};

// Made when the program starts, so that the reconstruction reads it
// without a guard.
const NarrowDequant4x4 kNarrowDequant4x4;

inline void Transpose4Narrow(int16x4_t* r) {
  const int16x4x2_t a = vtrn_s16(r[0], r[1]), b = vtrn_s16(r[2], r[3]);
  const int32x2x2_t even = vtrn_s32(vreinterpret_s32_s16(a.val[0]), vreinterpret_s32_s16(b.val[0]));
  const int32x2x2_t odd = vtrn_s32(vreinterpret_s32_s16(a.val[1]), vreinterpret_s32_s16(b.val[1]));
  r[0] = vreinterpret_s16_s32(even.val[0]);
  r[1] = vreinterpret_s16_s32(odd.val[0]);
  r[2] = vreinterpret_s16_s32(even.val[1]);
  r[3] = vreinterpret_s16_s32(odd.val[1]);
}

// Inverse4 in 16-bit lanes.
inline void Inverse4Narrow(int16x4_t* c) {
  const int16x4_t e0 = vadd_s16(c[0], c[2]), e1 = vsub_s16(c[0], c[2]);
  const int16x4_t e2 = vsub_s16(vshr_n_s16(c[1], 1), c[3]), e3 = vadd_s16(c[1], vshr_n_s16(c[3], 1));
  c[0] = vadd_s16(e0, e3);
  c[1] = vadd_s16(e1, e2);
  c[2] = vsub_s16(e1, e2);
  c[3] = vsub_s16(e0, e3);
}

// True when every level of coef is within qp's narrow level magnitude
// (the saturating absolute value keeps -32768 out).
inline bool LevelsNarrow(int16x8_t c01, int16x8_t c23, int32_t qp) {
  const int16x8_t m = vmaxq_s16(vqabsq_s16(c01), vqabsq_s16(c23));
  int16x4_t largest = vmax_s16(vget_low_s16(m), vget_high_s16(m));
  largest = vpmax_s16(largest, largest);
  largest = vpmax_s16(largest, largest);
  return vget_lane_s16(largest, 0) <= kNarrowDequant4x4.level[qp];
}

void DequantIdctAdd4(const int16_t coef[16], const int16_t* dcIn, int32_t qp, const uint8_t* pred, int32_t ps,
                     uint8_t* dst, int32_t ds, int32_t hasAc) {
  const int32_t q6 = qp / 6, r6 = qp % 6;
  const Scales& t = ScaleTables();
  const int32_t dc = dcIn ? *dcIn
                          : static_cast<int32_t>(((int64_t(coef[0]) * t.ls4[r6][0] * (int64_t(1) << q6)) + 8) >> 4);
  if (!hasAc) {
    AddConstant(pred, ps, dst, ds, 4, (dc + 32) >> 6);
    return;
  }
  // Most coded blocks have small levels: their transform fits 16-bit lanes.
  const int16x8_t c01 = vld1q_s16(coef), c23 = vld1q_s16(coef + 8);
  if (static_cast<uint32_t>(dc + kNarrowDequant) <= 2u * kNarrowDequant && LevelsNarrow(c01, c23, qp)) {
    const int16_t* factor = kNarrowDequant4x4.factor[qp];
    const int16x8_t a = vmulq_s16(c01, vld1q_s16(factor)), b = vmulq_s16(c23, vld1q_s16(factor + 8));
    int16x4_t n[4] = {vset_lane_s16(static_cast<int16_t>(dc + 32), vget_low_s16(a), 0), vget_high_s16(a),
                      vget_low_s16(b), vget_high_s16(b)};
    Transpose4Narrow(n);
    Inverse4Narrow(n);  // rows
    Transpose4Narrow(n);
    Inverse4Narrow(n);  // columns
    for (int y = 0; y < 4; ++y) {
      const int16x4_t p = vreinterpret_s16_u16(vget_low_u16(vmovl_u8(neon::Load4(pred + y * ps))));
      const int16x4_t sum = vadd_s16(p, vshr_n_s16(n[y], 6));
      neon::Store4(dst + y * ds, vqmovun_s16(vcombine_s16(sum, sum)), 0);
    }
    return;
  }
  int32x4_t r[4];
  for (int i = 0; i < 4; ++i) r[i] = Dequant<4>(vld1_s16(coef + 4 * i), t.ls4[r6] + 4 * i, q6);
  r[0] = vsetq_lane_s32(dc + 32, r[0], 0);
  Transpose4(r[0], r[1], r[2], r[3]);
  Inverse4(r);
  Transpose4(r[0], r[1], r[2], r[3]);
  Inverse4(r);
  for (int y = 0; y < 4; ++y) AddRow4(dst + y * ds, pred + y * ps, r[y]);
}

void DequantIdctAdd8(const int16_t coef[64], int32_t qp, const uint8_t* pred, int32_t ps, uint8_t* dst, int32_t ds,
                     int32_t hasAc) {
  const int32_t q6 = qp / 6, r6 = qp % 6;
  const Scales& t = ScaleTables();
  Block8 b;
  for (int i = 0; i < 8; ++i) {
    b.lo[i] = Dequant<6>(vld1_s16(coef + 8 * i), t.ls8[r6] + 8 * i, q6);
    b.hi[i] = Dequant<6>(vld1_s16(coef + 8 * i + 4), t.ls8[r6] + 8 * i + 4, q6);
  }
  if (!hasAc) {
    AddConstant(pred, ps, dst, ds, 8, (vgetq_lane_s32(b.lo[0], 0) + 32) >> 6);
    return;
  }
  b.lo[0] = vsetq_lane_s32(vgetq_lane_s32(b.lo[0], 0) + 32, b.lo[0], 0);
  Inverse8x8(b);
  for (int y = 0; y < 8; ++y) AddRow8(dst + y * ds, pred + y * ps, b.lo[y], b.hi[y]);
}

int32_t ForwardQuant4(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps, int32_t qp, int32_t offClass,
                      int16_t coef[16], uint16_t* mask, int16_t* dcOut) {
  int32x4_t r[4];
  for (int i = 0; i < 4; ++i) r[i] = Residual4(src + i * ss, pred + i * ps);
  Transpose4(r[0], r[1], r[2], r[3]);
  Forward4(r);  // rows
  Transpose4(r[0], r[1], r[2], r[3]);
  Forward4(r);  // columns
  if (dcOut) {
    const int32_t dc = vgetq_lane_s32(r[0], 0);
    *dcOut = static_cast<int16_t>(dc < -32768 ? -32768 : dc > 32767 ? 32767 : dc);
    r[0] = vsetq_lane_s32(0, r[0], 0);
  }
  const int32_t shift = 15 + qp / 6;
  const int32_t* offsets = QuantOffsetTables().o4x4[qp / 6][offClass == 1 ? 1 : 0];
  const uint16_t* mf = ScaleTables().mf4[qp % 6];
  // The zig-zag bits of the nonzero levels, gathered by lane (distinct
  // bits: their sum is their union); the last scan position is the top one.
  uint16x4_t bits = vdup_n_u16(0);
  for (int i = 0; i < 4; ++i) {
    const int16x4_t q = Quantise(r[i], mf + 4 * i, offsets + 4 * i, shift);
    vst1_s16(coef + 4 * i, q);
    bits = vadd_u16(bits, vand_u16(vtst_s16(q, q), vld1_u16(kZigzagBit4x4 + 4 * i)));
  }
  bits = vpadd_u16(bits, bits);
  bits = vpadd_u16(bits, bits);
  const uint32_t m = vget_lane_u16(bits, 0);
  *mask = static_cast<uint16_t>(m);
  return 30 - __builtin_clz((m << 1) | 1);
}

void ForwardQuant4Quad(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps, int32_t qp, int16_t coef[64],
                       uint8_t last[4], uint16_t masks[4], int32_t offClass, int16_t* dcTop, int16_t* dcBottom) {
  for (int b = 0; b < 4; ++b) {
    const int bx = (b & 1) * 4, by = (b >> 1) * 4;
    int16_t* dcp = b < 2 ? (dcTop ? dcTop + b : nullptr) : (dcBottom ? dcBottom + (b - 2) : nullptr);
    last[b] = static_cast<uint8_t>(
        ForwardQuant4(src + by * ss + bx, ss, pred + by * ps + bx, ps, qp, offClass, coef + 16 * b, masks + b, dcp));
  }
}

int32_t ForwardQuant8(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps, int32_t qp, int32_t offClass,
                      int16_t coef[64]) {
  Block8 b;
  for (int i = 0; i < 8; ++i) {
    b.lo[i] = Residual4(src + i * ss, pred + i * ps);
    b.hi[i] = Residual4(src + i * ss + 4, pred + i * ps + 4);
  }
  Transpose8(b);
  Forward8(b.lo);
  Forward8(b.hi);  // rows
  Transpose8(b);
  Forward8(b.lo);
  Forward8(b.hi);  // columns
  const int32_t shift = 16 + qp / 6;
  const int32_t* offsets = QuantOffsetTables().o8x8[qp / 6][offClass == 1 ? 1 : 0];
  const uint16_t* mf = ScaleTables().mf8[qp % 6];
  for (int i = 0; i < 8; ++i) {
    vst1_s16(coef + 8 * i, Quantise(b.lo[i], mf + 8 * i, offsets + 8 * i, shift));
    vst1_s16(coef + 8 * i + 4, Quantise(b.hi[i], mf + 8 * i + 4, offsets + 8 * i + 4, shift));
  }
  return LastNonzero(coef, kZigzag8x8, 64);
}

// 4-point Hadamard across four vectors in the order the luma DC uses.
inline void HadamardDc(int32x4_t* c) {
  const int32x4_t a = vaddq_s32(c[0], c[1]), b = vsubq_s32(c[0], c[1]);
  const int32x4_t e = vaddq_s32(c[2], c[3]), d = vsubq_s32(c[2], c[3]);
  c[0] = vaddq_s32(a, e);
  c[1] = vsubq_s32(a, e);
  c[2] = vsubq_s32(b, d);
  c[3] = vaddq_s32(b, d);
}

int32_t LumaDcForwardQuant(int16_t dc[16], int32_t qp) {
  int32x4_t r[4];
  for (int i = 0; i < 4; ++i) r[i] = vmovl_s16(vld1_s16(dc + 4 * i));
  Transpose4(r[0], r[1], r[2], r[3]);
  HadamardDc(r);  // rows, then halved
  for (int i = 0; i < 4; ++i) r[i] = vshrq_n_s32(r[i], 1);
  Transpose4(r[0], r[1], r[2], r[3]);
  HadamardDc(r);
  const int32_t shift = 16 + qp / 6;
  int32_t offsets[4];
  for (int32_t& o : offsets) o = static_cast<int32_t>((int64_t(1) << shift) / 3);
  uint16_t mf[4];
  for (uint16_t& m : mf) m = kQuantMf4x4[qp % 6][0];
  for (int i = 0; i < 4; ++i) vst1_s16(dc + 4 * i, Quantise(r[i], mf, offsets, shift));
  return LastNonzero(dc, kZigzag4x4, 16);
}

void LumaDcDequant(int16_t dc[16], int32_t qp) {
  int32x4_t r[4];
  for (int i = 0; i < 4; ++i) r[i] = vmovl_s16(vld1_s16(dc + 4 * i));
  Transpose4(r[0], r[1], r[2], r[3]);
  HadamardDc(r);
  Transpose4(r[0], r[1], r[2], r[3]);
  HadamardDc(r);
  // (f scale + 32) >> 6, saturated to 16 bits. With scale below 2^(32 - z)
  // (z its leading zeros) and every |f| below 2^(z - 1) - 1, f scale + 32
  // stays below 2^31 (scale is at least 160, z at most 24): 32-bit lanes.
  const int32_t s = static_cast<int32_t>(kNormAdjust4x4[qp % 6][0] * 16) << (qp / 6);
  const int32x4_t m = vmaxq_s32(vmaxq_s32(vabsq_s32(r[0]), vabsq_s32(r[1])), vmaxq_s32(vabsq_s32(r[2]), vabsq_s32(r[3])));
  const int32x2_t m2 = vpmax_s32(vget_low_s32(m), vget_high_s32(m));
  const int32_t largest = vget_lane_s32(vpmax_s32(m2, m2), 0);
  if (largest < (1 << (__builtin_clz(static_cast<uint32_t>(s)) - 1)) - 1) {
    const int32x4_t scale4 = vdupq_n_s32(s), round4 = vdupq_n_s32(32);
    for (int i = 0; i < 4; ++i)
      vst1_s16(dc + 4 * i, vqmovn_s32(vshrq_n_s32(vaddq_s32(vmulq_s32(r[i], scale4), round4), 6)));
    return;
  }
  // Otherwise in 64-bit lanes.
  const int32x2_t scale = vdup_n_s32(s);
  const int64x2_t round = vdupq_n_s64(32);
  for (int i = 0; i < 4; ++i) {
    const int64x2_t p0 = vshrq_n_s64(vaddq_s64(vmull_s32(vget_low_s32(r[i]), scale), round), 6);
    const int64x2_t p1 = vshrq_n_s64(vaddq_s64(vmull_s32(vget_high_s32(r[i]), scale), round), 6);
    vst1_s16(dc + 4 * i, vqmovn_s32(vcombine_s32(vqmovn_s64(p0), vqmovn_s64(p1))));
  }
}

}  // namespace

void FillNeonTransform(DspTable* t) {
  t->forwardQuant4x4 = ForwardQuant4;
  t->forwardQuant4x4Quad = ForwardQuant4Quad;
  t->dequantIdctAdd4x4 = DequantIdctAdd4;
  t->forwardQuant8x8 = ForwardQuant8;
  t->dequantIdctAdd8x8 = DequantIdctAdd8;
  t->lumaDcForwardQuant = LumaDcForwardQuant;
  t->lumaDcDequant = LumaDcDequant;
  t->idctAdd4x4 = IdctAdd4;
  t->dcAdd4x4 = DcAdd4;
  t->idctAdd8x8 = IdctAdd8;
  t->dcAdd8x8 = DcAdd8;
}

}  // namespace TLXVC
