// The NEON operations the kernels use that the host build maps onto SSE2 by
// hand (widenings, narrowings, rounding shifts, transposes, zips, byte
// duplicates, joins of two halves, 64-bit lanes and the two-register table
// lookup), against their scalar
// definitions over every 16-bit value and the 8-bit extremes, and the
// whole-register widening and narrowing helpers. On ARM the
// processor's own instructions run the same checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "codec/kernels/neon.h"

namespace {

// (v + 2^(n-1)) >> n of a signed lane, saturated to 0..255.
uint8_t RoundShiftSat(int32_t v, int n) { return static_cast<uint8_t>(std::clamp((v + (1 << (n - 1))) >> n, 0, 255)); }
// (v + 2^(n-1)) >> n of an unsigned lane, its low 8 bits.
uint8_t RoundShiftLow(uint32_t v, int n) { return static_cast<uint8_t>((v + (1u << (n - 1))) >> n); }

// Runs eight consecutive values from first through both narrowing shifts and adds each wrong lane
// to *bad. N is a template parameter because the intrinsics need a constant shift. The two forms
// part above 255: 8200 at N = 5 rounds to 256, which the signed form saturates to 255 and the
// unsigned one cuts to 0.
template <int N>
void CheckShifts(int32_t first, uint8_t out[8], uint8_t outU[8], int* bad) {
  int16_t s[8];
  uint16_t u[8];
  for (int i = 0; i < 8; ++i) {
    s[i] = static_cast<int16_t>(first + i);
    u[i] = static_cast<uint16_t>(first + i);
  }
  vst1_u8(out, vqrshrun_n_s16(vld1q_s16(s), N));
  vst1_u8(outU, vrshrn_n_u16(vld1q_u16(u), N));
  for (int i = 0; i < 8; ++i) {
    // The reference adds its rounding term in 32 bits. For 32767 at N = 1 that gives 16384 and so
    // 255, where a sum wrapped to 16 bits would turn negative and give 0.
    if (out[i] != RoundShiftSat(s[i], N)) ++*bad;
    if (outU[i] != RoundShiftLow(u[i], N)) ++*bad;
  }
}

TEST(NeonMapping, RoundingNarrowingShiftsOverEverySixteenBitValue) {
  int bad = 0;
  uint8_t a[8], b[8];
  // Steps of 8 match the eight lanes, so the last batch starts at 32760 and ends at 32767. The
  // unsigned lanes see the same bit patterns, with -32768 read as 32768.
  for (int32_t v = -32768; v < 32768; v += 8) {
    CheckShifts<1>(v, a, b, &bad);
    CheckShifts<2>(v, a, b, &bad);
    CheckShifts<3>(v, a, b, &bad);
    CheckShifts<5>(v, a, b, &bad);
    CheckShifts<6>(v, a, b, &bad);
    CheckShifts<8>(v, a, b, &bad);
  }
  // Mismatches are counted and checked once, which keeps an assertion out of the inner loops.
  EXPECT_EQ(bad, 0);
}

// The whole-register helpers against the 8-lane operations they join:
// both halves widened, and pairs of narrowings, over every 16-bit value.
template <int N>
void CheckShiftPair(const uint16_t lo[8], const uint16_t hi[8], int* bad) {
  uint8_t out[16];
  // The first argument has to land in bytes 0 to 7 and the second in bytes 8 to 15. With N = 1 and
  // values 0 to 15, the low half becomes 0, 1, 1, 2, 2, 3, 3, 4 and the high half starts at 4, 5,
  // 5.
  vst1q_u8(out, TLXVC::neon::RoundShiftNarrowPair<N>(vld1q_u16(lo), vld1q_u16(hi)));
  for (int i = 0; i < 8; ++i) {
    *bad += out[i] != RoundShiftLow(lo[i], N);
    *bad += out[8 + i] != RoundShiftLow(hi[i], N);
  }
}

TEST(NeonMapping, WholeRegisterWideningsAndNarrowingPairs) {
  int bad = 0;
  for (int x = 0; x < 256; x += 16) {
    uint8_t in[16];
    // Bytes fall from x + 15 to x, so each lane has its own value and a swapped half or reversed
    // order is noticed. Sixteen passes cover all 256 byte values.
    for (int i = 0; i < 16; ++i) in[i] = static_cast<uint8_t>(x + 15 - i);
    uint16_t lo[8], hi[8];
    vst1q_u16(lo, TLXVC::neon::WidenLow(vld1q_u8(in)));
    vst1q_u16(hi, TLXVC::neon::WidenHigh(vld1q_u8(in)));
    for (int i = 0; i < 8; ++i) bad += lo[i] != in[i] || hi[i] != in[8 + i];
  }
  for (int32_t v = 0; v < 65536; v += 16) {
    uint16_t lo[8], hi[8];
    int16_t slo[8], shi[8];
    for (int i = 0; i < 8; ++i) {
      lo[i] = static_cast<uint16_t>(v + i);
      hi[i] = static_cast<uint16_t>(v + 8 + i);
      // The same bits are read as signed for the saturating helper: 300 stays 300 and gives 255,
      // while 40000 becomes -25536 and gives 0.
      slo[i] = static_cast<int16_t>(lo[i]);
      shi[i] = static_cast<int16_t>(hi[i]);
    }
    uint8_t sat[16];
    vst1q_u8(sat, TLXVC::neon::SaturatingNarrowPair(vld1q_s16(slo), vld1q_s16(shi)));
    for (int i = 0; i < 8; ++i) {
      bad += sat[i] != std::clamp<int32_t>(slo[i], 0, 255);
      bad += sat[8 + i] != std::clamp<int32_t>(shi[i], 0, 255);
    }
    CheckShiftPair<1>(lo, hi, &bad);
    CheckShiftPair<2>(lo, hi, &bad);
    CheckShiftPair<3>(lo, hi, &bad);
    CheckShiftPair<5>(lo, hi, &bad);
    CheckShiftPair<8>(lo, hi, &bad);
  }
  EXPECT_EQ(bad, 0);
}

// Checks six widening operations on one set of inputs. Lane results are compared after a cast to
// 16 bits where the operation can wrap, and without one where the exact value always fits, as with
// 255 * 255 = 65025.
TEST(NeonMapping, WideningsOfEveryBytePair) {
  int bad = 0;
  for (int x = 0; x < 256; ++x) {
    uint8_t pa[8], pb[8];
    for (int i = 0; i < 8; ++i) {
      pa[i] = static_cast<uint8_t>(x);
      pb[i] = static_cast<uint8_t>(i * 37 + x * 11);  // eight partners per value, all 256 over the sweep
    }
    const uint8x8_t a = vld1_u8(pa), b = vld1_u8(pb);
    uint16_t acc[8], wide[8], sum[8], diff[8], prod[8], mla[8], abd[8];
    // Lane 0 starts at 65535, so any nonzero product wraps it. With x = 200 the partner there is
    // 152, and 65535 + 30400 leaves 30399.
    for (int i = 0; i < 8; ++i) acc[i] = static_cast<uint16_t>(65535 - i * 1000);
    vst1q_u16(wide, vmovl_u8(a));
    vst1q_u16(sum, vaddl_u8(a, b));
    vst1q_u16(diff, vsubl_u8(a, b));
    vst1q_u16(prod, vmull_u8(a, b));
    vst1q_u16(mla, vmlal_u8(vld1q_u16(acc), a, b));
    vst1q_u16(abd, vabdl_u8(a, b));
    for (int i = 0; i < 8; ++i) {
      const int32_t p = pa[i], q = pb[i];
      bad += wide[i] != p;
      bad += sum[i] != p + q;
      // A negative difference is expected modulo 65536: 3 - 5 gives 65534.
      bad += diff[i] != static_cast<uint16_t>(p - q);
      bad += prod[i] != p * q;
      bad += mla[i] != static_cast<uint16_t>(acc[i] + p * q);
      bad += abd[i] != (p > q ? p - q : q - p);
    }
  }
  EXPECT_EQ(bad, 0);
}

TEST(NeonMapping, FourLaneWideningsAndSaturatingNarrowings) {
  int bad = 0;
  // Every 16-bit value through the 16-bit widenings and the 16-to-8 narrowing.
  for (int32_t v = 0; v < 65536; v += 4) {
    uint16_t u[8];
    int16_t s[4];
    for (int i = 0; i < 4; ++i) {
      u[i] = static_cast<uint16_t>(v + i);
      // The upper four lanes run down from 65535 while the lower four run up from 0, so each call
      // of the eight-lane narrowing mixes both ends of the range.
      u[i + 4] = static_cast<uint16_t>(65535 - v - i);
      s[i] = static_cast<int16_t>(u[i]);
    }
    int32_t ws[4];
    uint32_t wu[4];
    uint8_t n8[8];
    vst1q_s32(ws, vmovl_s16(vld1_s16(s)));
    vst1q_u32(wu, vmovl_u16(vld1_u16(u)));
    vst1_u8(n8, vqmovn_u16(vld1q_u16(u)));
    // The same bits must extend by sign in one widening and by zero in the other: 65535 becomes -1
    // and 65535.
    for (int i = 0; i < 4; ++i) bad += ws[i] != s[i] || wu[i] != u[i];
    for (int i = 0; i < 8; ++i) bad += n8[i] != (u[i] > 255 ? 255 : u[i]);
  }
  // 32-bit lanes around the 16-bit bounds and at the extremes.
  const int64_t edges[] = {INT32_MIN, INT32_MIN + 1, -65537, -65536, -32769, -32768, -32767, -1, 0, 1,
                           255, 256, 32767, 32768, 65535, 65536, 65537, INT32_MAX - 1, INT32_MAX};
  for (int64_t e : edges)
    for (int64_t d = -2; d <= 2; ++d) {
      // The sum is formed in 64 bits and then clamped, because INT32_MIN - 2 and INT32_MAX + 2 do
      // not fit a 32-bit lane.
      const int64_t w = std::clamp<int64_t>(e + d, INT32_MIN, INT32_MAX);
      int32_t in[4];
      // The lanes hold w - 4, w - 1, w + 2 and w + 5, so one register can straddle a bound. For w
      // = 32767 they are 32763, 32766, 32769 and 32772; the signed narrowing cuts the last two to
      // 32767 and the unsigned one keeps all four.
      for (int i = 0; i < 4; ++i) in[i] = static_cast<int32_t>(std::clamp<int64_t>(w + i * 3 - 4, INT32_MIN, INT32_MAX));
      int16_t ns[4];
      uint16_t nu[4];
      vst1_s16(ns, vqmovn_s32(vld1q_s32(in)));
      vst1_u16(nu, vqmovun_s32(vld1q_s32(in)));
      for (int i = 0; i < 4; ++i) {
        bad += ns[i] != std::clamp<int32_t>(in[i], -32768, 32767);
        bad += nu[i] != std::clamp<int32_t>(in[i], 0, 65535);
      }
    }
  EXPECT_EQ(bad, 0);
}

TEST(NeonMapping, TransposesAndZipsOfTwoRegisters) {
  int16_t a16[8], b16[8];
  int32_t a32[4], b32[4];
  uint8_t a8[16], b8[16];
  for (int i = 0; i < 16; ++i) {
    // The two inputs use separate value ranges at each lane size, so a lane taken from the wrong
    // register cannot pass for the right one.
    if (i < 8) a16[i] = static_cast<int16_t>(100 + i), b16[i] = static_cast<int16_t>(-200 - i);
    if (i < 4) a32[i] = 70000 + i, b32[i] = -80000 - i;
    a8[i] = static_cast<uint8_t>(i), b8[i] = static_cast<uint8_t>(200 + i);
  }
  const int16x8x2_t t16 = vtrnq_s16(vld1q_s16(a16), vld1q_s16(b16));
  const int32x4x2_t t32 = vtrnq_s32(vld1q_s32(a32), vld1q_s32(b32));
  const uint8x16x2_t z8 = vzipq_u8(vld1q_u8(a8), vld1q_u8(b8));
  int16_t r16[2][8];
  int32_t r32[2][4];
  uint8_t r8[2][16];
  for (int k = 0; k < 2; ++k) {
    vst1q_s16(r16[k], t16.val[k]);
    vst1q_s32(r32[k], t32.val[k]);
    vst1q_u8(r8[k], z8.val[k]);
  }
  int bad = 0;
  for (int k = 0; k < 2; ++k) {
    // A transpose pairs the even lanes of both inputs in val[0] and the odd ones in val[1]: r16[1]
    // starts 101, -201, 103, -203. The zip instead takes neighbours in order, so r8[0] starts 0,
    // 200, 1, 201 and r8[1] starts 8, 208.
    for (int i = 0; i < 8; i += 2) bad += r16[k][i] != a16[i + k] || r16[k][i + 1] != b16[i + k];
    for (int i = 0; i < 4; i += 2) bad += r32[k][i] != a32[i + k] || r32[k][i + 1] != b32[i + k];
    for (int i = 0; i < 8; ++i) bad += r8[k][2 * i] != a8[8 * k + i] || r8[k][2 * i + 1] != b8[8 * k + i];
  }
  // Every byte value in all 8 lanes.
  for (int v = 0; v < 256; ++v) {
    uint8_t d[8];
    vst1_u8(d, vdup_n_u8(static_cast<uint8_t>(v)));
    for (int i = 0; i < 8; ++i) bad += d[i] != v;
  }
  // A join: the first register's bytes, then the second's.
  uint8_t joined[16];
  // The halves are 208 to 215 and 0 to 7, so a join in the wrong order fails in every lane.
  vst1q_u8(joined, vcombine_u8(vld1_u8(b8 + 8), vld1_u8(a8)));
  for (int i = 0; i < 8; ++i) bad += joined[i] != b8[8 + i] || joined[8 + i] != a8[i];
  EXPECT_EQ(bad, 0);
}

TEST(NeonMapping, SixtyFourBitLanesAtTheExtremes) {
  const int32_t v32[] = {INT32_MIN, INT32_MIN + 1, -65536, -1, 0, 1, 7, 65535, INT32_MAX - 1, INT32_MAX};
  const int64_t v64[] = {INT64_MIN, INT64_MIN + 1, int64_t{INT32_MIN} - 1, INT32_MIN, -1, 0, 63, 64,
                         INT32_MAX, int64_t{INT32_MAX} + 1, INT64_MAX};
  int bad = 0;
  for (int32_t x : v32)
    for (int32_t y : v32) {
      const int32_t a[2] = {x, y}, b[2] = {y, x};
      int64_t p[2];
      vst1q_s64(p, vmull_s32(vld1_s32(a), vld1_s32(b)));
      // Widening one factor before multiplying keeps the reference exact; the largest product,
      // INT32_MIN squared, is 2^62 and fits.
      bad += p[0] != int64_t{x} * y || p[1] != int64_t{y} * x;
    }
  for (int64_t x : v64)
    for (int64_t y : v64) {
      const int64_t a[2] = {x, y};
      int32_t n[2];
      int64_t s6[2], s64[2];
      vst1_s32(n, vqmovn_s64(vld1q_s64(a)));
      vst1q_s64(s6, vshrq_n_s64(vld1q_s64(a), 6));
      // A shift by the full lane width is allowed for this intrinsic but undefined for the C++
      // operator, so the reference below is written from the sign alone.
      vst1q_s64(s64, vshrq_n_s64(vld1q_s64(a), 64));
      for (int i = 0; i < 2; ++i) {
        bad += n[i] != std::clamp<int64_t>(a[i], INT32_MIN, INT32_MAX);
        // Division truncates toward zero, so negative values are shifted by one first: -65 gives
        // -(64 / 64) - 1 = -2. Adding 1 before negating also keeps INT64_MIN from overflowing.
        bad += s6[i] != (a[i] < 0 ? -((-(a[i] + 1)) / 64) - 1 : a[i] / 64);  // floor division by 64
        bad += s64[i] != (a[i] < 0 ? -1 : 0);
      }
    }
  EXPECT_EQ(bad, 0);
}

TEST(NeonMapping, TableLookupOfEveryIndex) {
  uint8_t table[16];
  // Entries run from 240 down to 135, all different and none zero, so the 0 expected for an index
  // past the table cannot be mistaken for an entry.
  for (int i = 0; i < 16; ++i) table[i] = static_cast<uint8_t>(0xF0 - i * 7);
  const uint8x8x2_t t = {{vld1_u8(table), vld1_u8(table + 8)}};
  int bad = 0;
  for (int first = 0; first < 256; first += 8) {
    uint8_t index[8], out[8];
    // The offsets are 0, 5, 2, 7, 4, 1, 6, 3, a permutation of the batch, so every index from 0 to
    // 255 is used once and out of lane order.
    for (int i = 0; i < 8; ++i) index[i] = static_cast<uint8_t>(first + (i * 5) % 8);
    vst1_u8(out, vtbl2_u8(t, vld1_u8(index)));
    for (int i = 0; i < 8; ++i) bad += out[i] != (index[i] < 16 ? table[index[i]] : 0);
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace
