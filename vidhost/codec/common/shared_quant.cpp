#include "codec/common/shared_quant.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TLXVC {

namespace {

constexpr int32_t kChromaDcMf[6] = {13107, 11916, 10082, 9362, 8192, 7282};
const int32_t kChromaDcScale[6] = {160, 176, 208, 224, 256, 288};
// floor(2^(16 + k) / 6), k = qp / 6 + offset class (0..9)
constexpr int32_t kDcOffset[10] = {10922, 21845, 43690, 87381, 174762, 349525, 699050, 1398101, 2796202, 5592405};

// The quantisation of chroma DC levels at one qp and offset class: the
// level of magnitude a is (a m + o) >> shift, 0 for every a up to
// zeroBelow.
struct ChromaDcQuant {
  uint32_t m, o;
  int32_t shift, zeroBelow;
};

struct ChromaDcQuantSet {
  ChromaDcQuant at[52][2];
  constexpr ChromaDcQuantSet() : at{} {
    for (int32_t qp = 0; qp < 52; ++qp)
      for (int32_t cls = 0; cls < 2; ++cls) {
        ChromaDcQuant& q = at[qp][cls];
        q.m = static_cast<uint32_t>(kChromaDcMf[qp % 6]);
        q.o = static_cast<uint32_t>(kDcOffset[qp / 6 + cls]);
        q.shift = 16 + qp / 6;
        q.zeroBelow = static_cast<int32_t>(((uint32_t(1) << q.shift) - q.o - 1) / q.m);
      }
  }
};

constexpr ChromaDcQuantSet kChromaDcQuant;

#if defined(__SSE2__)
// The 2x2 Hadamard of the four values at c as 32-bit lanes f0 .. f3: one
// multiply-add gives c0 + c1, c2 + c3, c0 - c1, c2 - c3 (exact for any
// 16-bit input), and their sums and differences the rest.
inline __m128i Hadamard2x2Lanes(const int16_t c[4]) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
  const __m128i m = _mm_madd_epi16(_mm_unpacklo_epi64(v, v), _mm_setr_epi16(1, 1, 1, 1, 1, -1, 1, -1));
  const __m128i firsts = _mm_shuffle_epi32(m, 0x88), seconds = _mm_shuffle_epi32(m, 0xDD);
  const __m128i negHigh = _mm_setr_epi32(0, 0, -1, -1);
  return _mm_add_epi32(firsts, _mm_sub_epi32(_mm_xor_si128(seconds, negHigh), negHigh));
}

// x m per 32-bit lane for |x| below 2^17 and m within 0 .. 2^15 - 1 in the
// low half of each lane (the high half 0): the low 15 bits and the rest of
// x each by a multiply-add.
inline __m128i MulLanes(__m128i x, __m128i m) {
  return _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(x, _mm_set1_epi32(0x7FFF)), m),
                       _mm_slli_epi32(_mm_madd_epi16(_mm_srai_epi32(x, 15), m), 15));
}
#endif

#if !defined(__SSE2__)
void Hadamard2x2(const int16_t c[4], int32_t f[4]) {
  f[0] = (c[0] + c[1]) + (c[2] + c[3]);
  f[1] = (c[0] - c[1]) + (c[2] - c[3]);
  f[2] = (c[0] + c[1]) - (c[2] + c[3]);
  f[3] = (c[0] - c[1]) - (c[2] - c[3]);
}
#endif

QuantOffsets Compute() {
  QuantOffsets t{};
  for (int q = 0; q < 9; ++q) {
    const double s4 = static_cast<double>(int64_t(1) << (15 + q)), s8 = static_cast<double>(int64_t(1) << (16 + q));
    for (int cls = 0; cls < 2; ++cls) {
      for (int i = 0; i < 16; ++i) {
        const double f = (cls == 1 || i == 0) ? 1.0 / 3 : 1.0 / 6;
        t.o4x4[q][cls][i] = static_cast<int32_t>(s4 * f);
      }
      for (int i = 0; i < 64; ++i) {
        const int r = i >> 3, c = i & 7;
        const double f = (cls == 1 || i == 0) ? 1.0 / 3 : (r <= 1 && c <= 1) ? 1.0 / 4 : 1.0 / 6;
        t.o8x8[q][cls][i] = static_cast<int32_t>(s8 * f);
      }
    }
  }
  return t;
}

}  // namespace

int32_t ChromaDcForwardQuant(int16_t dc[4], int32_t qp, int32_t offsetClass) {
  qp = qp < 0 ? 0 : qp > 51 ? 51 : qp;
  const ChromaDcQuant& q = kChromaDcQuant.at[qp][offsetClass ? 1 : 0];
#if defined(__SSE2__)
  // The magnitudes saturated at 2^15 - 1 (beyond zeroBelow either way) and
  // summed by one multiply-add.
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dc));
  const __m128i magnitudes = _mm_max_epi16(v, _mm_subs_epi16(_mm_setzero_si128(), v));
  const __m128i pairs = _mm_madd_epi16(magnitudes, _mm_set1_epi16(1));
  if (_mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, 1))) <= q.zeroBelow) {
    memset(dc, 0, 4 * sizeof(int16_t));
    return -1;
  }
  // As below, lane by lane; the levels packed to 16 bits, and the last
  // from the nonzero lanes (two mask bits each).
  const __m128i f = Hadamard2x2Lanes(dc);
  const __m128i sign = _mm_srai_epi32(f, 31);
  const __m128i a = _mm_sub_epi32(_mm_xor_si128(f, sign), sign);
  const __m128i product = MulLanes(a, _mm_set1_epi32(static_cast<int32_t>(q.m)));
  const __m128i l = _mm_srl_epi32(_mm_add_epi32(product, _mm_set1_epi32(static_cast<int32_t>(q.o))),
                                  _mm_cvtsi32_si128(q.shift));
  const __m128i levels = _mm_packs_epi32(_mm_sub_epi32(_mm_xor_si128(l, sign), sign), _mm_setzero_si128());
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dc), levels);
  const uint32_t nonzero =
      ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(levels, _mm_setzero_si128()))) & 0xFFu;
  return (30 - __builtin_clz((nonzero << 1) | 1)) >> 1;
#else
  // No transformed value exceeds the sum of the magnitudes: within the
  // bound, every level is 0 (most planes of a coded picture).
  const int32_t a0 = dc[0] < 0 ? -dc[0] : dc[0], a1 = dc[1] < 0 ? -dc[1] : dc[1];
  const int32_t a2 = dc[2] < 0 ? -dc[2] : dc[2], a3 = dc[3] < 0 ? -dc[3] : dc[3];
  if ((a0 + a1) + (a2 + a3) <= q.zeroBelow) {
    memset(dc, 0, 4 * sizeof(int16_t));
    return -1;
  }
  int32_t f[4];
  Hadamard2x2(dc, f);
  // |f| <= 2^17 and the factor is below 2^14, so |f| m + o < 2^31 in 32
  // bits, and with a shift of 16 or more every level fits 16 bits.
  int32_t last = -1;
  #pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const uint32_t a = static_cast<uint32_t>(f[i] < 0 ? -f[i] : f[i]);
    const int32_t l = static_cast<int32_t>((a * q.m + q.o) >> q.shift);
    const int32_t v = f[i] < 0 ? -l : l;
    dc[i] = static_cast<int16_t>(v);
    last = v ? i : last;
  }
  return last;
#endif
}

int32_t ChromaDcZeroBelow(int32_t qp, int32_t offsetClass) {
  qp = qp < 0 ? 0 : qp > 51 ? 51 : qp;
  return kChromaDcQuant.at[qp][offsetClass ? 1 : 0].zeroBelow;
}

void ChromaDcDequant(int16_t dc[4], int32_t qp) {
  uint64_t any;
  memcpy(&any, dc, sizeof(any));
  if (!any) return;  // all four 0 stay 0
  qp = qp < 0 ? 0 : qp > 51 ? 51 : qp;
  // (f scale 2^(qp / 6)) >> 5 in 32 bits: from qp / 6 = 5 on, the shift
  // is a product below 2^29 (|f| <= 2^17, scale < 2^9), else |f scale| < 2^26.
  const int32_t shift = qp / 6;
  const int32_t scale = kChromaDcScale[qp % 6] * (shift >= 5 ? 1 << (shift - 5) : 1);
  const int32_t down = shift >= 5 ? 0 : 5 - shift;
#if defined(__SSE2__)
  // The scale is below 2^12; the packs saturate as the clamp does.
  const __m128i r = _mm_sra_epi32(MulLanes(Hadamard2x2Lanes(dc), _mm_set1_epi32(scale)), _mm_cvtsi32_si128(down));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dc), _mm_packs_epi32(r, r));
#else
  int32_t f[4];
  Hadamard2x2(dc, f);
  #pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const int32_t r = (f[i] * scale) >> down;
    dc[i] = static_cast<int16_t>(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
  }
#endif
}

const QuantOffsets& QuantOffsetTables() {
  static const QuantOffsets tables = Compute();
  return tables;
}

void BuildQuantOffsets() { (void)QuantOffsetTables(); }

}  // namespace TLXVC
