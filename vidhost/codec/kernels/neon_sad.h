// NEON SAD of one block, plain and against the rounded average of two
// references, shared by the distortion and motion-search kernels. Any row
// count is summed exactly; absolute differences add up in 16-bit lanes.
#pragma once

#include "codec/kernels/neon.h"

namespace TLXVC {
namespace neon {

// Accumulates |s - r| of one row (W = 8 or 16) into acc.
template <int W>
inline uint16x8_t AbsDiffRow(uint16x8_t acc, const uint8_t* s, uint8x16_t r16, uint8x8_t r8) {
  if constexpr (W == 16) {
    const uint8x16_t a = vld1q_u8(s);
    acc = vabal_u8(acc, vget_low_u8(a), vget_low_u8(r16));
    return vabal_u8(acc, vget_high_u8(a), vget_high_u8(r16));
  }
  return vabal_u8(acc, vld1_u8(s), r8);
}

// One reference row of width W (for W = 4: two rows packed, see Rows4).
template <int W>
struct Row {
  uint8x16_t q;
  uint8x8_t d;
};
template <int W>
inline Row<W> LoadRow(const uint8_t* p) {
  Row<W> r;
  if constexpr (W == 16) {
    r.q = vld1q_u8(p);
    r.d = vget_low_u8(r.q);
  } else {
    r.d = vld1_u8(p);
    r.q = vcombine_u8(r.d, r.d);
  }
  return r;
}
template <int W>
inline Row<W> AverageRow(const uint8_t* a, const uint8_t* b) {
  Row<W> r;
  if constexpr (W == 16) {
    r.q = vrhaddq_u8(vld1q_u8(a), vld1q_u8(b));
    r.d = vget_low_u8(r.q);
  } else {
    r.d = vrhadd_u8(vld1_u8(a), vld1_u8(b));
    r.q = vcombine_u8(r.d, r.d);
  }
  return r;
}

// SAD of a W-wide block against references given row by row by ref(y)
// (returning the reference row for W 8 and 16, or two packed rows for W 4).
template <int W, typename RefRow>
inline int32_t SadRows(const uint8_t* s, int32_t ss, int32_t rows, RefRow ref) {
  uint16x8_t acc0 = vdupq_n_u16(0), acc1 = vdupq_n_u16(0);
  if constexpr (W == 4) {
    int32_t y = 0;
    for (; y + 2 <= rows; y += 2) acc0 = vabal_u8(acc0, Load4x2(s + y * ss, s + (y + 1) * ss), ref(y, 2));
    if (y < rows) {
      const uint8x8_t one = vreinterpret_u8_u32(vset_lane_u32(0, vreinterpret_u32_u8(ref(y, 1)), 1));
      const uint8x8_t src = vreinterpret_u8_u32(vset_lane_u32(0, vreinterpret_u32_u8(neon::Load4(s + y * ss)), 1));
      acc1 = vabal_u8(acc1, src, one);
    }
    return static_cast<int32_t>(SumU16(vaddq_u16(acc0, acc1)));
  } else {
  int32_t y = 0;
  for (; y + 2 <= rows; y += 2) {
    const Row<W> r0 = ref(y), r1 = ref(y + 1);
    acc0 = AbsDiffRow<W>(acc0, s + y * ss, r0.q, r0.d);
    acc1 = AbsDiffRow<W>(acc1, s + (y + 1) * ss, r1.q, r1.d);
  }
  if (y < rows) {
    const Row<W> r0 = ref(y);
    acc0 = AbsDiffRow<W>(acc0, s + y * ss, r0.q, r0.d);
  }
  return static_cast<int32_t>(SumU16(vaddq_u16(acc0, acc1)));
  }
}

// Packs reference rows y (and y + 1 when n is 2) of a 4-wide block.
inline uint8x8_t Ref4(const uint8_t* r, int32_t rs, int32_t y, int n) {
  return n == 2 ? Load4x2(r + y * rs, r + (y + 1) * rs) : neon::Load4(r + y * rs);
}
inline uint8x8_t Avg4(const uint8_t* a, const uint8_t* b, int32_t rs, int32_t y, int n) {
  return vrhadd_u8(Ref4(a, rs, y, n), Ref4(b, rs, y, n));
}

template <int W>
inline int32_t Sad(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t rows) {
  if constexpr (W == 4) return SadRows<4>(s, ss, rows, [&](int32_t y, int n) { return Ref4(r, rs, y, n); });
  else
    return SadRows<W>(s, ss, rows, [&](int32_t y) { return LoadRow<W>(r + y * rs); });
}

template <int W>
inline int32_t SadAvg(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs, int32_t rows) {
  if constexpr (W == 4) return SadRows<4>(s, ss, rows, [&](int32_t y, int n) { return Avg4(a, b, rs, y, n); });
  else
    return SadRows<W>(s, ss, rows, [&](int32_t y) { return AverageRow<W>(a + y * rs, b + y * rs); });
}

}  // namespace neon
}  // namespace TLXVC
