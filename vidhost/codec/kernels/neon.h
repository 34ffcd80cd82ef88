// NEON intrinsics: the processor's own on ARM, a portable mapping of the same
// names elsewhere (so the NEON kernels also build and run on the host).
#pragma once

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#include <arm_neon.h>
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <simde/arm/neon.h>
#pragma GCC diagnostic pop
#include <climits>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Not in every version of the mapping.
#ifndef vabal_u8
#define vabal_u8(acc, a, b) vaddq_u16((acc), vabdl_u8((a), (b)))
#endif
// The mapping forms these averages lane by lane with SSE2 alone; they are
// taken through the 128-bit rounding average instead, which gives the same
// values: the halving add is the rounding average less the rounding bit.
namespace TLXVC {
namespace neon_host {
inline uint8x16_t HalvingAddQ(uint8x16_t a, uint8x16_t b) {
  return vsubq_u8(vrhaddq_u8(a, b), vandq_u8(veorq_u8(a, b), vdupq_n_u8(1)));
}
inline uint8x8_t RoundingAdd(uint8x8_t a, uint8x8_t b) {
  return vget_low_u8(vrhaddq_u8(vcombine_u8(a, a), vcombine_u8(b, b)));
}
inline uint8x8_t HalvingAdd(uint8x8_t a, uint8x8_t b) {
  return vget_low_u8(HalvingAddQ(vcombine_u8(a, a), vcombine_u8(b, b)));
}
#if defined(__SSE2__)
// The narrowings too: the mapping moves them lane by lane, SSE2 packs them.
inline uint8x8_t SaturatingNarrow(int16x8_t a) {
  __m128i x;
  memcpy(&x, &a, sizeof(x));
  const __m128i packed = _mm_packus_epi16(x, x);
  uint8x8_t r;
  memcpy(&r, &packed, sizeof(r));
  return r;
}
inline uint8x8_t Narrow(uint16x8_t a) {
  __m128i x;
  memcpy(&x, &a, sizeof(x));
  const __m128i packed = _mm_packus_epi16(_mm_and_si128(x, _mm_set1_epi16(0xFF)), _mm_setzero_si128());
  uint8x8_t r;
  memcpy(&r, &packed, sizeof(r));
  return r;
}
// Widenings of 8 lanes: the mapping converts them through two loads and a
// shuffle each; SSE2 interleaves with zero.
inline __m128i Low64(uint8x8_t a) {
  uint64_t v;
  memcpy(&v, &a, sizeof(v));
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v));
}
inline uint16x8_t FromM128(__m128i x) {
  uint16x8_t r;
  memcpy(&r, &x, sizeof(r));
  return r;
}
inline uint16x8_t Widen(uint8x8_t a) { return FromM128(_mm_unpacklo_epi8(Low64(a), _mm_setzero_si128())); }
inline uint16x8_t WideAdd(uint8x8_t a, uint8x8_t b) {
  const __m128i z = _mm_setzero_si128();
  return FromM128(_mm_add_epi16(_mm_unpacklo_epi8(Low64(a), z), _mm_unpacklo_epi8(Low64(b), z)));
}
inline uint16x8_t WideSub(uint8x8_t a, uint8x8_t b) {
  const __m128i z = _mm_setzero_si128();
  return FromM128(_mm_sub_epi16(_mm_unpacklo_epi8(Low64(a), z), _mm_unpacklo_epi8(Low64(b), z)));
}
inline uint16x8_t WideMul(uint8x8_t a, uint8x8_t b) {
  const __m128i z = _mm_setzero_si128();
  return FromM128(_mm_mullo_epi16(_mm_unpacklo_epi8(Low64(a), z), _mm_unpacklo_epi8(Low64(b), z)));
}
inline uint16x8_t WideAbsDiff(uint8x8_t a, uint8x8_t b) {
  const __m128i x = Low64(a), y = Low64(b);
  const __m128i d = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
  return FromM128(_mm_unpacklo_epi8(d, _mm_setzero_si128()));
}
// Rounding right shifts by N >= 1 without a wider type: ((a >> (N - 1)) + 1)
// >> 1 equals (a + 2^(N-1)) >> N. For the saturating narrowing the add
// saturates: it can only do so at N = 1 and 32767, which narrows to 255
// either way.
template <int N>
inline uint8x8_t RoundShiftSaturatingNarrow(int16x8_t a) {
  static_assert(N >= 1 && N <= 8, "shift");
  __m128i x;
  memcpy(&x, &a, sizeof(x));
  if constexpr (N > 1) x = _mm_srai_epi16(x, N - 1);
  x = _mm_srai_epi16(_mm_adds_epi16(x, _mm_set1_epi16(1)), 1);
  const __m128i packed = _mm_packus_epi16(x, x);
  uint8x8_t r;
  memcpy(&r, &packed, sizeof(r));
  return r;
}
// The unsigned rounding shift keeps the low 8 bits of each lane.
template <int N>
inline uint8x8_t RoundShiftNarrow(uint16x8_t a) {
  static_assert(N >= 1 && N <= 8, "shift");
  __m128i x;
  memcpy(&x, &a, sizeof(x));
  if constexpr (N > 1) x = _mm_srli_epi16(x, N - 1);
  x = _mm_srli_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), 1);
  return Narrow(FromM128(x));
}
// The two-register table lookup: the mapping goes lane by lane through the
// registers' halves with a branch per lane; here each lane is one masked
// load from the 16 table bytes (indices above 15 give 0).
inline uint8x8_t TableLookup2(uint8x8x2_t t, uint8x8_t index) {
  uint8_t table[16], in[8], out[8];
  memcpy(table, &t.val[0], 8);
  memcpy(table + 8, &t.val[1], 8);
  memcpy(in, &index, 8);
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) out[k] = static_cast<uint8_t>(table[in[k] & 15] & -static_cast<int>(in[k] < 16));
  uint8x8_t r;
  memcpy(&r, out, 8);
  return r;
}
// Transposes and zips of two registers: the mapping moves their lanes one
// by one; SSE2 interleaves (trn: the even lanes of a and b interleaved, then
// the odd ones).
template <typename T, typename Pair>
inline Pair PairFromM128(__m128i x, __m128i y) {
  Pair r;
  memcpy(&r.val[0], &x, sizeof(T));
  memcpy(&r.val[1], &y, sizeof(T));
  return r;
}
template <typename T>
inline __m128i ToM128(T a) {
  static_assert(sizeof(T) == 16, "128-bit register");
  __m128i x;
  memcpy(&x, &a, sizeof(x));
  return x;
}
inline int32x4x2_t Trn32(int32x4_t a, int32x4_t b) {
  const __m128i lo = _mm_unpacklo_epi32(ToM128(a), ToM128(b)), hi = _mm_unpackhi_epi32(ToM128(a), ToM128(b));
  return PairFromM128<int32x4_t, int32x4x2_t>(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
}
inline int16x8x2_t Trn16(int16x8_t a, int16x8_t b) {
  // Pairs (a_i, b_i) as 32-bit lanes; the even pairs, then the odd ones.
  const __m128 lo = _mm_castsi128_ps(_mm_unpacklo_epi16(ToM128(a), ToM128(b)));
  const __m128 hi = _mm_castsi128_ps(_mm_unpackhi_epi16(ToM128(a), ToM128(b)));
  return PairFromM128<int16x8_t, int16x8x2_t>(_mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                                              _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))));
}
inline uint8x16x2_t Zip8(uint8x16_t a, uint8x16_t b) {
  return PairFromM128<uint8x16_t, uint8x16x2_t>(_mm_unpacklo_epi8(ToM128(a), ToM128(b)),
                                                _mm_unpackhi_epi8(ToM128(a), ToM128(b)));
}
// 4-lane widenings and the 32-to-16 and 16-to-8-bit saturating narrowings.
template <typename T>
inline __m128i Low64Of(T a) {
  static_assert(sizeof(T) == 8, "64-bit register");
  uint64_t v;
  memcpy(&v, &a, sizeof(v));
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v));
}
template <typename R>
inline R LowHalf(__m128i x) {
  static_assert(sizeof(R) == 8, "64-bit register");
  R r;
  memcpy(&r, &x, sizeof(r));
  return r;
}
template <typename R>
inline R Whole(__m128i x) {
  static_assert(sizeof(R) == 16, "128-bit register");
  R r;
  memcpy(&r, &x, sizeof(r));
  return r;
}
inline int32x4_t WidenS16(int16x4_t a) {
  const __m128i x = Low64Of(a);
  return Whole<int32x4_t>(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
}
inline uint32x4_t WidenU16(uint16x4_t a) {
  return Whole<uint32x4_t>(_mm_unpacklo_epi16(Low64Of(a), _mm_setzero_si128()));
}
inline int16x4_t NarrowS32(int32x4_t a) {
  const __m128i x = ToM128(a);
  return LowHalf<int16x4_t>(_mm_packs_epi32(x, x));
}
// Clamped to 0 .. 65535, then packed with the sign bit flipped.
inline uint16x4_t NarrowS32ToU16(int32x4_t a) {
  __m128i x = ToM128(a);
  x = _mm_and_si128(x, _mm_cmpgt_epi32(x, _mm_setzero_si128()));
  const __m128i top = _mm_set1_epi32(65535), over = _mm_cmpgt_epi32(x, top);
  x = _mm_or_si128(_mm_andnot_si128(over, x), _mm_and_si128(over, top));
  x = _mm_sub_epi32(x, _mm_set1_epi32(32768));
  return LowHalf<uint16x4_t>(_mm_xor_si128(_mm_packs_epi32(x, x), _mm_set1_epi16(-32768)));
}
// min(a, 255) as a less its saturated excess over 255, then packed.
inline uint8x8_t NarrowU16ToU8(uint16x8_t a) {
  const __m128i x = ToM128(a);
  const __m128i m = _mm_sub_epi16(x, _mm_subs_epu16(x, _mm_set1_epi16(255)));
  return LowHalf<uint8x8_t>(_mm_packus_epi16(m, m));
}
// 64-bit lanes: SSE2 has no signed 32x32 multiply, 64-bit arithmetic shift
// or 64-bit compare; the mapping's emulations spill the lanes through
// memory. Two scalar lanes each, joined in registers (a vector read whole
// after stores of its parts would stall).
inline int64x2_t FromLanes64(int64_t lo, int64_t hi) {
  const __m128i x = _mm_set_epi64x(hi, lo);
  int64x2_t v;
  memcpy(&v, &x, 16);
  return v;
}
inline int64x2_t MulWideS32(int32x2_t a, int32x2_t b) {
  int32_t x[2], y[2];
  memcpy(x, &a, 8);
  memcpy(y, &b, 8);
  return FromLanes64(int64_t{x[0]} * y[0], int64_t{x[1]} * y[1]);
}
inline int32x2_t NarrowSatS64(int64x2_t a) {
  int64_t x[2];
  memcpy(x, &a, 16);
  uint64_t r = 0;
  for (int k = 0; k < 2; ++k) {
    const int64_t v = x[k] < INT32_MIN ? INT32_MIN : x[k] > INT32_MAX ? INT32_MAX : x[k];
    r |= uint64_t{static_cast<uint32_t>(v)} << (32 * k);
  }
  int32x2_t v;
  memcpy(&v, &r, 8);
  return v;
}
template <int N>
inline int64x2_t ShiftRightS64(int64x2_t a) {
  static_assert(N >= 1 && N <= 64, "shift");
  int64_t x[2];
  memcpy(x, &a, 16);
  return FromLanes64(x[0] >> (N == 64 ? 63 : N), x[1] >> (N == 64 ? 63 : N));
}
// A byte in all 8 lanes, spread by a multiply in a general register.
inline uint8x8_t Dup8(uint8_t v) {
  const uint64_t w = v * 0x0101010101010101ull;
  uint8x8_t r;
  memcpy(&r, &w, sizeof(r));
  return r;
}
// Two 64-bit registers joined: the mapping goes through their halves in
// memory; SSE2 joins them with one unpack.
inline uint8x16_t Combine8(uint8x8_t lo, uint8x8_t hi) {
  return Whole<uint8x16_t>(_mm_unpacklo_epi64(Low64Of(lo), Low64Of(hi)));
}
#endif
}  // namespace neon_host
}  // namespace TLXVC
#if defined(__SSE2__)
#undef vcombine_u8
#define vcombine_u8(a, b) ::TLXVC::neon_host::Combine8((a), (b))
#undef vdup_n_u8
#define vdup_n_u8(v) ::TLXVC::neon_host::Dup8((v))
#undef vmull_s32
#define vmull_s32(a, b) ::TLXVC::neon_host::MulWideS32((a), (b))
#undef vqmovn_s64
#define vqmovn_s64(a) ::TLXVC::neon_host::NarrowSatS64((a))
#undef vshrq_n_s64
#define vshrq_n_s64(a, n) ::TLXVC::neon_host::ShiftRightS64<(n)>((a))
#undef vmovl_s16
#define vmovl_s16(a) ::TLXVC::neon_host::WidenS16((a))
#undef vmovl_u16
#define vmovl_u16(a) ::TLXVC::neon_host::WidenU16((a))
#undef vqmovn_s32
#define vqmovn_s32(a) ::TLXVC::neon_host::NarrowS32((a))
#undef vqmovun_s32
#define vqmovun_s32(a) ::TLXVC::neon_host::NarrowS32ToU16((a))
#undef vqmovn_u16
#define vqmovn_u16(a) ::TLXVC::neon_host::NarrowU16ToU8((a))
#undef vtrnq_s32
#define vtrnq_s32(a, b) ::TLXVC::neon_host::Trn32((a), (b))
#undef vtrnq_s16
#define vtrnq_s16(a, b) ::TLXVC::neon_host::Trn16((a), (b))
#undef vzipq_u8
#define vzipq_u8(a, b) ::TLXVC::neon_host::Zip8((a), (b))
#undef vtbl2_u8
#define vtbl2_u8(t, index) ::TLXVC::neon_host::TableLookup2((t), (index))
#undef vmovl_u8
#define vmovl_u8(a) ::TLXVC::neon_host::Widen((a))
#undef vaddl_u8
#define vaddl_u8(a, b) ::TLXVC::neon_host::WideAdd((a), (b))
#undef vsubl_u8
#define vsubl_u8(a, b) ::TLXVC::neon_host::WideSub((a), (b))
#undef vmull_u8
#define vmull_u8(a, b) ::TLXVC::neon_host::WideMul((a), (b))
#undef vmlal_u8
#define vmlal_u8(acc, a, b) vaddq_u16((acc), ::TLXVC::neon_host::WideMul((a), (b)))
#undef vabdl_u8
#define vabdl_u8(a, b) ::TLXVC::neon_host::WideAbsDiff((a), (b))
#undef vrshrn_n_u16
#define vrshrn_n_u16(a, n) ::TLXVC::neon_host::RoundShiftNarrow<(n)>((a))
#undef vqmovun_s16
#define vqmovun_s16(a) ::TLXVC::neon_host::SaturatingNarrow((a))
#undef vmovn_u16
#define vmovn_u16(a) ::TLXVC::neon_host::Narrow((a))
#undef vqrshrun_n_s16
#define vqrshrun_n_s16(a, n) ::TLXVC::neon_host::RoundShiftSaturatingNarrow<(n)>((a))
#undef vqshrun_n_s16
#define vqshrun_n_s16(a, n) ::TLXVC::neon_host::SaturatingNarrow(vshrq_n_s16((a), (n)))
#endif
#undef vhaddq_u8
#define vhaddq_u8(a, b) ::TLXVC::neon_host::HalvingAddQ((a), (b))
#undef vrhadd_u8
#define vrhadd_u8(a, b) ::TLXVC::neon_host::RoundingAdd((a), (b))
#undef vhadd_u8
#define vhadd_u8(a, b) ::TLXVC::neon_host::HalvingAdd((a), (b))
#endif

#include <cstdint>
#include <cstring>

namespace TLXVC {
namespace neon {

// Loads and stores of 2 and 4 bytes at any alignment.
inline uint8x8_t Load4(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return vreinterpret_u8_u32(vdup_n_u32(v));
}
// Two 4-byte rows in one vector: row a in lanes 0..3, row b in lanes 4..7.
inline uint8x8_t Load4x2(const uint8_t* a, const uint8_t* b) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  uint32_t va, vb;
  memcpy(&va, a, 4);
  memcpy(&vb, b, 4);
  return vreinterpret_u8_u32(vset_lane_u32(vb, vdup_n_u32(va), 1));
#else
  // The mapping sets the lane through memory; the two rows are copied in.
  uint8_t rows[8];
  memcpy(rows, a, 4);
  memcpy(rows + 4, b, 4);
  uint8x8_t r;
  memcpy(&r, rows, 8);
  return r;
#endif
}
inline void Store4(uint8_t* p, uint8x8_t v, int lane) {
  const uint32_t w = lane ? vget_lane_u32(vreinterpret_u32_u8(v), 1) : vget_lane_u32(vreinterpret_u32_u8(v), 0);
  memcpy(p, &w, 4);
}
// The halves of a register widened, and two 8-lane narrowings joined into
// one register: vmovl_u8 of vget_low_u8 / vget_high_u8, and vcombine_u8 of
// two vqmovun_s16 or two vrshrn_n_u16 (on the host one SSE2 unpack or pack
// each, where the 8-lane forms go through 64-bit halves).
#if !(defined(__ARM_NEON) || defined(__ARM_NEON__)) && defined(__SSE2__)
inline uint16x8_t WidenLow(uint8x16_t v) {
  return neon_host::Whole<uint16x8_t>(_mm_unpacklo_epi8(neon_host::ToM128(v), _mm_setzero_si128()));
}
inline uint16x8_t WidenHigh(uint8x16_t v) {
  return neon_host::Whole<uint16x8_t>(_mm_unpackhi_epi8(neon_host::ToM128(v), _mm_setzero_si128()));
}
inline uint8x16_t SaturatingNarrowPair(int16x8_t lo, int16x8_t hi) {
  return neon_host::Whole<uint8x16_t>(_mm_packus_epi16(neon_host::ToM128(lo), neon_host::ToM128(hi)));
}
template <int N>
inline uint8x16_t RoundShiftNarrowPair(uint16x8_t lo, uint16x8_t hi) {
  static_assert(N >= 1 && N <= 8, "shift");
  __m128i x = neon_host::ToM128(lo), y = neon_host::ToM128(hi);
  if constexpr (N > 1) {
    x = _mm_srli_epi16(x, N - 1);
    y = _mm_srli_epi16(y, N - 1);
  }
  const __m128i one = _mm_set1_epi16(1), low = _mm_set1_epi16(0xFF);
  x = _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(x, one), 1), low);
  y = _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(y, one), 1), low);
  return neon_host::Whole<uint8x16_t>(_mm_packus_epi16(x, y));
}
#else
inline uint16x8_t WidenLow(uint8x16_t v) { return vmovl_u8(vget_low_u8(v)); }
inline uint16x8_t WidenHigh(uint8x16_t v) { return vmovl_u8(vget_high_u8(v)); }
inline uint8x16_t SaturatingNarrowPair(int16x8_t lo, int16x8_t hi) {
  return vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi));
}
template <int N>
inline uint8x16_t RoundShiftNarrowPair(uint16x8_t lo, uint16x8_t hi) {
  return vcombine_u8(vrshrn_n_u16(lo, N), vrshrn_n_u16(hi, N));
}
#endif

inline uint32_t SumU16(uint16x8_t v) {
  const uint32x4_t a = vpaddlq_u16(v);
  const uint64x2_t b = vpaddlq_u32(a);
  return static_cast<uint32_t>(vgetq_lane_u64(b, 0) + vgetq_lane_u64(b, 1));
}
inline uint32_t SumU32(uint32x4_t v) {
  const uint64x2_t b = vpaddlq_u32(v);
  return static_cast<uint32_t>(vgetq_lane_u64(b, 0) + vgetq_lane_u64(b, 1));
}

}  // namespace neon
}  // namespace TLXVC
