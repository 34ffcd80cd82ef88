// Sixteen unsigned 8-bit lanes in the compiler's generic 16-byte vectors
// (SSE2 on x86-64, NEON on ARM), for plain kernels whose arithmetic stays
// within 0..255: rounding and truncating means, saturating sums and
// differences, absolute differences, and comparisons as 0/0xFF masks
// (tests written as "at least", whose masks the callers clear lanes by).
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/kernels/byte_transpose.h"

namespace TLXVC {

inline ByteVec16 LoadBytes16(const uint8_t* p) {
  ByteVec16 v;
  memcpy(&v, p, 16);
  return v;
}
inline void StoreBytes16(uint8_t* p, ByteVec16 v) { memcpy(p, &v, 16); }
inline ByteVec16 SplatBytes16(uint8_t v) {
  return ByteVec16{v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v};
}

inline ByteVec16 MinBytes(ByteVec16 a, ByteVec16 b) { return a < b ? a : b; }
inline ByteVec16 MaxBytes(ByteVec16 a, ByteVec16 b) { return a > b ? a : b; }
inline ByteVec16 AbsDiffBytes(ByteVec16 a, ByteVec16 b) { return MaxBytes(a, b) - MinBytes(a, b); }
// 0xFF where a >= b (on SSE2 a saturating difference and one compare).
inline ByteVec16 AtLeastBytes(ByteVec16 a, ByteVec16 b) { return (ByteVec16)(a >= b); }
// 0xFF where v, read as a signed byte, is negative.
inline ByteVec16 NegativeBytes(ByteVec16 v) {
  typedef int8_t SignedBytes16 __attribute__((vector_size(16)));
  return (ByteVec16)((SignedBytes16)v < SignedBytes16{});
}
// Byte lo in lanes 0..7, byte hi in lanes 8..15.
inline ByteVec16 SplatHalves16(uint8_t lo, uint8_t hi) {
  typedef uint64_t Words2 __attribute__((vector_size(16)));
  const uint64_t ones = 0x0101010101010101ull;
  const Words2 w = {lo * ones, hi * ones};
  ByteVec16 v;
  memcpy(&v, &w, 16);
  return v;
}
// Bytes 0..7 of v, each over two lanes (one interleave).
inline ByteVec16 DoubleBytes(ByteVec16 v) {
  return __builtin_shufflevector(v, v, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
// Whether any lane of the 0/0xFF mask m is set.
inline bool AnyOfMask(ByteVec16 m) {
#if defined(__SSE2__)
  __m128i r;
  memcpy(&r, &m, 16);
  return _mm_movemask_epi8(r) != 0;
#else
  uint64_t h[2];
  memcpy(h, &m, 16);
  return (h[0] | h[1]) != 0;
#endif
}
// Whether every lane of the 0/0xFF mask m is set.
inline bool AllOfMask(ByteVec16 m) {
#if defined(__SSE2__)
  __m128i r;
  memcpy(&r, &m, 16);
  return _mm_movemask_epi8(r) == 0xFFFF;
#else
  uint64_t h[2];
  memcpy(h, &m, 16);
  return (h[0] & h[1]) == ~uint64_t{0};
#endif
}
// m ? a : b lane by lane, m a 0/0xFF mask.
inline ByteVec16 SelectBytes(ByteVec16 m, ByteVec16 a, ByteVec16 b) { return (m & a) | (~m & b); }

#if defined(__SSE2__)
namespace byte_lanes_detail {
inline __m128i In(ByteVec16 v) {
  __m128i r;
  memcpy(&r, &v, 16);
  return r;
}
inline ByteVec16 Out(__m128i v) {
  ByteVec16 r;
  memcpy(&r, &v, 16);
  return r;
}
}  // namespace byte_lanes_detail
#endif

// (a + b + 1) >> 1.
inline ByteVec16 RoundedMeanBytes(ByteVec16 a, ByteVec16 b) {
#if defined(__SSE2__)
  using namespace byte_lanes_detail;
  return Out(_mm_avg_epu8(In(a), In(b)));
#else
  return (a | b) - ((a ^ b) >> 1);
#endif
}
// (a + b) >> 1 (on SSE2 the rounded mean less the low bit of a + b).
inline ByteVec16 FloorMeanBytes(ByteVec16 a, ByteVec16 b) {
#if defined(__SSE2__)
  using namespace byte_lanes_detail;
  return Out(_mm_avg_epu8(In(a), In(b))) - ((a ^ b) & SplatBytes16(1));
#else
  return (a & b) + ((a ^ b) >> 1);
#endif
}
// min(a + b, 255).
inline ByteVec16 AddSatBytes(ByteVec16 a, ByteVec16 b) {
#if defined(__SSE2__)
  using namespace byte_lanes_detail;
  return Out(_mm_adds_epu8(In(a), In(b)));
#else
  return a + MinBytes(b, ~a);
#endif
}
// max(a - b, 0).
inline ByteVec16 SubSatBytes(ByteVec16 a, ByteVec16 b) {
#if defined(__SSE2__)
  using namespace byte_lanes_detail;
  return Out(_mm_subs_epu8(In(a), In(b)));
#else
  return a - MinBytes(a, b);
#endif
}

}  // namespace TLXVC
