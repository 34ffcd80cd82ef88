// NEON distortion kernels: SAD (single, averaged, three and four
// references), SSD, and the Hadamard SATD and SA8D. Absolute differences are
// accumulated in 16-bit lanes, squares and transform magnitudes in 32-bit
// lanes; every result equals the plain kernel's.
#include "codec/kernels/levels.h"
#include "codec/kernels/neon_sad.h"

namespace TLXVC {

namespace {

using neon::Load4x2;
using neon::SumU16;
using neon::SumU32;

using neon::Sad;
using neon::SadAvg;

// N SADs reading each source row once.
template <int W, int N>
void SadN(const uint8_t* s, int32_t ss, const uint8_t* const* refs, int32_t rs, int32_t rows, int32_t* out) {
  // One accumulator per reference, so a source row is loaded once and compared with N references.
  // The lanes are 16 bits wide and are not widened until the final sum, which bounds the number of
  // rows.
  uint16x8_t acc[N];
  for (int k = 0; k < N; ++k) acc[k] = vdupq_n_u16(0);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* sp = s + y * ss;
    if constexpr (W == 16) {
      const uint8x16_t a = vld1q_u8(sp);
      for (int k = 0; k < N; ++k) {
        const uint8x16_t r = vld1q_u8(refs[k] + y * rs);
        // Both halves of the row land in the same eight lanes, so a lane grows by up to 2 * 255 =
        // 510 per row: 128 rows reach at most 65280 and still fit, 129 could wrap.
        acc[k] = vabal_u8(vabal_u8(acc[k], vget_low_u8(a), vget_low_u8(r)), vget_high_u8(a), vget_high_u8(r));
      }
    } else if constexpr (W == 8) {
      const uint8x8_t a = vld1_u8(sp);
      for (int k = 0; k < N; ++k) acc[k] = vabal_u8(acc[k], a, vld1_u8(refs[k] + y * rs));
    } else {
      // Lane 1 of the 32-bit view is cleared here and in the reference, so the upper four bytes
      // add a difference of 0 and only the four real columns count.
      const uint8x8_t a = vreinterpret_u8_u32(vset_lane_u32(0, vreinterpret_u32_u8(neon::Load4(sp)), 1));
      for (int k = 0; k < N; ++k) {
        const uint8x8_t r = vreinterpret_u8_u32(vset_lane_u32(0, vreinterpret_u32_u8(neon::Load4(refs[k] + y * rs)), 1));
        acc[k] = vabal_u8(acc[k], a, r);
      }
    }
  }
  for (int k = 0; k < N; ++k) out[k] = static_cast<int32_t>(SumU16(acc[k]));
}

template <int W>
void Sad3(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int32_t rs,
          int32_t rows, int32_t out[3]) {
  const uint8_t* refs[3] = {r0, r1, r2};
  SadN<W, 3>(s, ss, refs, rs, rows, out);
}

template <int W>
void Sad4(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3,
          int32_t rs, int32_t rows, int32_t out[4]) {
  const uint8_t* refs[4] = {r0, r1, r2, r3};
  SadN<W, 4>(s, ss, refs, rs, rows, out);
}

// Squares the absolute difference, which equals the square of the signed one. 255 * 255 = 65025
// still fits an unsigned 16-bit lane, and the pairwise add then widens to 32 bits before anything
// is summed.
template <int W>
int32_t Ssd(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t rows) {
  uint32x4_t acc = vdupq_n_u32(0);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* sp = s + y * ss;
    const uint8_t* rp = r + y * rs;
    if constexpr (W == 16) {
      const uint8x16_t d = vabdq_u8(vld1q_u8(sp), vld1q_u8(rp));
      acc = vpadalq_u16(acc, vmull_u8(vget_low_u8(d), vget_low_u8(d)));
      acc = vpadalq_u16(acc, vmull_u8(vget_high_u8(d), vget_high_u8(d)));
    } else if constexpr (W == 8) {
      const uint8x8_t d = vabd_u8(vld1_u8(sp), vld1_u8(rp));
      acc = vpadalq_u16(acc, vmull_u8(d, d));
    } else {
      const uint8x8_t d = vabd_u8(neon::Load4(sp), neon::Load4(rp));
      // Only the low four squares belong to the block; the upper four are replaced by 0 before
      // they can reach the sum.
      acc = vpadalq_u16(acc, vcombine_u16(vget_low_u16(vmull_u8(d, d)), vdup_n_u16(0)));
    }
  }
  return static_cast<int32_t>(SumU32(acc));
}

// ---- Hadamard transformed differences ----

// Differences s - r of an 8-wide row (or a 4-wide row in the low half).
template <int W>
inline int16x8_t DiffRow(const uint8_t* s, uint8x8_t r) {
  const uint8x8_t a = W == 4 ? neon::Load4(s) : vld1_u8(s);
  // The unsigned subtraction wraps modulo 65536, and reading the lanes as signed recovers the
  // difference: 3 - 5 gives 65534, which is -2.
  int16x8_t d = vreinterpretq_s16_u16(vsubl_u8(a, r));
  // Zeroed upper lanes stay 0 through both transform passes, so the 4-wide case can share the
  // 8-lane code without adding to the sum.
  if constexpr (W == 4) d = vcombine_s16(vget_low_s16(d), vdup_n_s16(0));
  return d;
}

// Sum and difference butterflies of four rows.
inline void Hadamard4(int16x8_t& r0, int16x8_t& r1, int16x8_t& r2, int16x8_t& r3) {
  // For inputs a, b, c, d the outputs are a+b+c+d, a-b+c-d, a+b-c-d and a-b-c+d. Each pass grows
  // the range fourfold, so two passes over differences of up to 255 reach at most 4080.
  const int16x8_t s0 = vaddq_s16(r0, r1), d0 = vsubq_s16(r0, r1);
  const int16x8_t s1 = vaddq_s16(r2, r3), d1 = vsubq_s16(r2, r3);
  r0 = vaddq_s16(s0, s1);
  r1 = vaddq_s16(d0, d1);
  r2 = vsubq_s16(s0, s1);
  r3 = vsubq_s16(d0, d1);
}

// Transposes the two 4x4 blocks held side by side in four 8-lane rows.
inline void Transpose4x4Pair(int16x8_t& r0, int16x8_t& r1, int16x8_t& r2, int16x8_t& r3) {
  const int16x8x2_t a = vtrnq_s16(r0, r1), b = vtrnq_s16(r2, r3);
  // The even lanes paired in a and b yield columns 0 and 2, the odd ones columns 1 and 3, hence
  // the crossed assignment to r0, r2, r1, r3 below.
  const int32x4x2_t c = vtrnq_s32(vreinterpretq_s32_s16(a.val[0]), vreinterpretq_s32_s16(b.val[0]));
  const int32x4x2_t d = vtrnq_s32(vreinterpretq_s32_s16(a.val[1]), vreinterpretq_s32_s16(b.val[1]));
  r0 = vreinterpretq_s16_s32(c.val[0]);
  r2 = vreinterpretq_s16_s32(c.val[1]);
  r1 = vreinterpretq_s16_s32(d.val[0]);
  r3 = vreinterpretq_s16_s32(d.val[1]);
}

inline uint32x4_t AddAbs(uint32x4_t acc, int16x8_t v) { return vpadalq_u16(acc, vreinterpretq_u16_s16(vabsq_s16(v))); }

// The transformed magnitudes of one 8-column (or 4-column) strip of 4 rows.
template <int W, typename RefRow>
inline uint32x4_t SatdStrip(uint32x4_t acc, const uint8_t* s, int32_t ss, RefRow ref) {
  int16x8_t r0 = DiffRow<W>(s, ref(0)), r1 = DiffRow<W>(s + ss, ref(1));
  int16x8_t r2 = DiffRow<W>(s + 2 * ss, ref(2)), r3 = DiffRow<W>(s + 3 * ss, ref(3));
  // Columns are transformed first, then the transpose lets the same butterflies run along the
  // rows. The result is not transposed back, because a sum of magnitudes does not depend on
  // coefficient order.
  Hadamard4(r0, r1, r2, r3);
  Transpose4x4Pair(r0, r1, r2, r3);
  Hadamard4(r0, r1, r2, r3);
  return AddAbs(AddAbs(AddAbs(AddAbs(acc, r0), r1), r2), r3);
}

// Walks the block in strips of four rows; rows left over after the last full four are not counted.
// With Avg the reference is the rounded-up average (a + b + 1) >> 1, formed row by row as the
// strip asks for it.
template <int W, bool Avg>
int32_t SatdImpl(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs, int32_t rows) {
  uint32x4_t acc = vdupq_n_u32(0);
  constexpr int kStrip = W == 4 ? 4 : 8;
  for (int32_t by = 0; by + 4 <= rows; by += 4)
    for (int bx = 0; bx < W; bx += kStrip) {
      const uint8_t* pa = a + by * rs + bx;
      const uint8_t* pb = b + by * rs + bx;
      auto ref = [&](int y) {
        const uint8x8_t ra = W == 4 ? neon::Load4(pa + y * rs) : vld1_u8(pa + y * rs);
        if (!Avg) return ra;
        return vrhadd_u8(ra, W == 4 ? neon::Load4(pb + y * rs) : vld1_u8(pb + y * rs));
      };
      acc = SatdStrip<W>(acc, s + by * ss + bx, ss, ref);
    }
  // A 4x4 block whose differences are all 1 has one coefficient of 16, giving 8. The sixteen
  // coefficients of a block share their parity, so their sum is even and the halving loses
  // nothing.
  return static_cast<int32_t>(SumU32(acc) >> 1);
}

template <int W>
int32_t Satd(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t rows) {
  // The reference is passed twice because SatdImpl forms a pointer from b even when it never reads
  // through it.
  return SatdImpl<W, false>(s, ss, r, r, rs, rows);
}
template <int W>
int32_t SatdAvg(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs, int32_t rows) {
  return SatdImpl<W, true>(s, ss, a, b, rs, rows);
}

// Three butterfly stages of the 8-point Hadamard across eight rows.
inline void Hadamard8(int16x8_t* r) {
  // Rows whose index differs only in the bit `step` are paired: 0-4, 1-5, 2-6, 3-7 first, then
  // distance 2, then 1. The test on i visits each pair once, from its lower member.
  for (int step = 4; step >= 1; step >>= 1)
    for (int i = 0; i < 8; ++i)
      if (!(i & step)) {
        const int16x8_t x = r[i], y = r[i + step];
        r[i] = vaddq_s16(x, y);
        r[i + step] = vsubq_s16(x, y);
      }
}

// Transposes in three stages, swapping 16-bit lanes, then 32-bit pairs, then 64-bit halves.
inline void Transpose8x8(int16x8_t* r) {
  int16x8_t t[8];
  for (int i = 0; i < 8; i += 2) {
    const int16x8x2_t p = vtrnq_s16(r[i], r[i + 1]);
    t[i] = p.val[0];
    t[i + 1] = p.val[1];
  }
  int32x4_t u[8];
  for (int i = 0; i < 8; i += 4)
    for (int j = 0; j < 2; ++j) {
      const int32x4x2_t p = vtrnq_s32(vreinterpretq_s32_s16(t[i + j]), vreinterpretq_s32_s16(t[i + j + 2]));
      u[i + j] = p.val[0];
      u[i + j + 2] = p.val[1];
    }
  for (int i = 0; i < 4; ++i) {
    // Here u[i] holds columns i and i + 4 of rows 0 to 3, and u[i + 4] the same columns of rows 4
    // to 7, so joining equal halves completes two columns.
    r[i] = vreinterpretq_s16_s32(vcombine_s32(vget_low_s32(u[i]), vget_low_s32(u[i + 4])));
    r[i + 4] = vreinterpretq_s16_s32(vcombine_s32(vget_high_s32(u[i]), vget_high_s32(u[i + 4])));
  }
}

template <int W>
int32_t Sa8d(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t rows) {
  // Widths below 8 hold no 8x8 block and yield 0, not a cost that can be compared with the other
  // widths.
  if constexpr (W < 8) return 0;
  uint32x4_t acc = vdupq_n_u32(0);
  for (int32_t by = 0; by + 8 <= rows; by += 8)
    for (int bx = 0; bx + 8 <= W; bx += 8) {
      int16x8_t d[8];
      for (int y = 0; y < 8; ++y)
        d[y] = vreinterpretq_s16_u16(vsubl_u8(vld1_u8(s + (by + y) * ss + bx), vld1_u8(r + (by + y) * rs + bx)));
      // Each pass grows the range eightfold, so coefficients reach at most 255 * 64 = 16320 and
      // stay within signed 16 bits.
      Hadamard8(d);
      Transpose8x8(d);
      Hadamard8(d);
      for (int y = 0; y < 8; ++y) acc = AddAbs(acc, d[y]);
    }
  // The quarter is taken once from the total of all blocks, not per block. An 8x8 block of
  // differences 1 has a single coefficient of 64 and returns 16.
  return static_cast<int32_t>(SumU32(acc) >> 2);
}

}  // namespace

// Index 0, 1 and 2 of each entry stand for widths 4, 8 and 16. Only the distortion entries are
// written; the rest of the table is left as it was.
void FillNeonDistortion(DspTable* t) {
  t->sad[0] = Sad<4>;
  t->sad[1] = Sad<8>;
  t->sad[2] = Sad<16>;
  t->sadAvg[0] = SadAvg<4>;
  t->sadAvg[1] = SadAvg<8>;
  t->sadAvg[2] = SadAvg<16>;
  t->sad3[0] = Sad3<4>;
  t->sad3[1] = Sad3<8>;
  t->sad3[2] = Sad3<16>;
  t->sad4[0] = Sad4<4>;
  t->sad4[1] = Sad4<8>;
  t->sad4[2] = Sad4<16>;
  t->ssd[0] = Ssd<4>;
  t->ssd[1] = Ssd<8>;
  t->ssd[2] = Ssd<16>;
  t->satd[0] = Satd<4>;
  t->satd[1] = Satd<8>;
  t->satd[2] = Satd<16>;
  t->satdAvg[0] = SatdAvg<4>;
  t->satdAvg[1] = SatdAvg<8>;
  t->satdAvg[2] = SatdAvg<16>;
  t->sa8d[0] = Sa8d<4>;
  t->sa8d[1] = Sa8d<8>;
  t->sa8d[2] = Sa8d<16>;
}

}  // namespace TLXVC
