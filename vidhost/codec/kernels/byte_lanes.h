// Sixteen unsigned 8-bit lanes in the compiler's generic 16-byte vectors
// (SSE2 on x86-64, NEON on ARM), for plain kernels whose arithmetic stays
// within 0..255: rounding and truncating means, saturating sums and
// differences, absolute differences, and comparisons as 0/0xFF masks.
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
// 0xFF where a < b.
inline ByteVec16 BelowBytes(ByteVec16 a, ByteVec16 b) { return (ByteVec16)(a < b); }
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
// (a + b) >> 1.
inline ByteVec16 FloorMeanBytes(ByteVec16 a, ByteVec16 b) { return (a & b) + ((a ^ b) >> 1); }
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
