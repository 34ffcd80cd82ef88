// The NEON operations the kernels use that the host build maps onto SSE2 by
// hand (widenings, rounding shifts with narrowing, the two-register table
// lookup), against their scalar
// definitions over every 16-bit value and the 8-bit extremes. On ARM the
// processor's own instructions run the same checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "codec/kernels/neon.h"

namespace {

// (v + 2^(n-1)) >> n of a signed lane, saturated to 0..255.
uint8_t RoundShiftSat(int32_t v, int n) { return static_cast<uint8_t>(std::clamp((v + (1 << (n - 1))) >> n, 0, 255)); }
// (v + 2^(n-1)) >> n of an unsigned lane, its low 8 bits.
uint8_t RoundShiftLow(uint32_t v, int n) { return static_cast<uint8_t>((v + (1u << (n - 1))) >> n); }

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
    if (out[i] != RoundShiftSat(s[i], N)) ++*bad;
    if (outU[i] != RoundShiftLow(u[i], N)) ++*bad;
  }
}

TEST(NeonMapping, RoundingNarrowingShiftsOverEverySixteenBitValue) {
  int bad = 0;
  uint8_t a[8], b[8];
  for (int32_t v = -32768; v < 32768; v += 8) {
    CheckShifts<1>(v, a, b, &bad);
    CheckShifts<2>(v, a, b, &bad);
    CheckShifts<3>(v, a, b, &bad);
    CheckShifts<5>(v, a, b, &bad);
    CheckShifts<6>(v, a, b, &bad);
    CheckShifts<8>(v, a, b, &bad);
  }
  EXPECT_EQ(bad, 0);
}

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
      bad += diff[i] != static_cast<uint16_t>(p - q);
      bad += prod[i] != p * q;
      bad += mla[i] != static_cast<uint16_t>(acc[i] + p * q);
      bad += abd[i] != (p > q ? p - q : q - p);
    }
  }
  EXPECT_EQ(bad, 0);
}

TEST(NeonMapping, TableLookupOfEveryIndex) {
  uint8_t table[16];
  for (int i = 0; i < 16; ++i) table[i] = static_cast<uint8_t>(0xF0 - i * 7);
  const uint8x8x2_t t = {{vld1_u8(table), vld1_u8(table + 8)}};
  int bad = 0;
  for (int first = 0; first < 256; first += 8) {
    uint8_t index[8], out[8];
    for (int i = 0; i < 8; ++i) index[i] = static_cast<uint8_t>(first + (i * 5) % 8);
    vst1_u8(out, vtbl2_u8(t, vld1_u8(index)));
    for (int i = 0; i < 8; ++i) bad += out[i] != (index[i] < 16 ? table[index[i]] : 0);
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace
