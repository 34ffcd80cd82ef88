// Eight 16-bit lanes in the compiler's generic 16-byte vectors (SSE2 on
// x86-64, NEON on ARM), for plain kernels whose lane loops the vectoriser
// handles poorly: loads widen 8 samples, stores narrow them back, and
// comparisons give 0/-1 masks.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TLXVC {

typedef int16_t Lanes16 __attribute__((vector_size(16)));

namespace lanes16_detail {
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));
typedef uint8_t Bytes4 __attribute__((vector_size(4)));

inline Lanes16 Widen(Bytes8 v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Interleaving with zero bytes is the widening itself on a little-endian
  // machine (one unpack).
  const Bytes16 w = __builtin_shufflevector(v, Bytes8{}, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  return (Lanes16)w;  // same bits, eight lanes
#else
  return __builtin_convertvector(v, Lanes16);
#endif
}
}  // namespace lanes16_detail

inline Lanes16 Splat16(int32_t v) {
  const int16_t s = static_cast<int16_t>(v);
  return Lanes16{s, s, s, s, s, s, s, s};
}

// Samples p[0..7] as lanes 0..7.
inline Lanes16 Widen8(const uint8_t* p) {
  lanes16_detail::Bytes8 v;
  memcpy(&v, p, 8);
  return lanes16_detail::Widen(v);
}

// Samples p[0..15] as lanes 0..7 of *lo and 0..7 of *hi (one load).
inline void Widen16(const uint8_t* p, Lanes16* lo, Lanes16* hi) {
  using namespace lanes16_detail;
  Bytes16 v;
  memcpy(&v, p, 16);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Interleaving with zero bytes widens (one unpack per half).
  const Bytes16 zero{};
  *lo = (Lanes16)__builtin_shufflevector(v, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  *hi = (Lanes16)__builtin_shufflevector(v, zero, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
#else
  *lo = Widen(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7));
  *hi = Widen(__builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15));
#endif
}

// Samples a[0..3] and b[0..3] as lanes 0..3 and 4..7.
inline Lanes16 Widen4x2(const uint8_t* a, const uint8_t* b) {
  using namespace lanes16_detail;
  Bytes4 x, y;
  memcpy(&x, a, 4);
  memcpy(&y, b, 4);
  return Widen(__builtin_shufflevector(x, y, 0, 1, 2, 3, 4, 5, 6, 7));
}

// Bytes b[0..3], each over two lanes.
inline Lanes16 SpreadPairs(const uint8_t* b) {
  using namespace lanes16_detail;
  Bytes4 x;
  memcpy(&x, b, 4);
  return Widen(__builtin_shufflevector(x, x, 0, 0, 1, 1, 2, 2, 3, 3));
}

// Lanes holding bytes 0..255 read as signed bytes -128..127.
inline Lanes16 SignedBytes16(Lanes16 v) { return (v ^ Splat16(0x80)) - Splat16(0x80); }

// Lanes 0..7 (each 0..255) to p[0..7].
inline void Narrow8(uint8_t* p, Lanes16 v) {
  const lanes16_detail::Bytes8 b = __builtin_convertvector(v, lanes16_detail::Bytes8);
  memcpy(p, &b, 8);
}

// Lanes 0..3 and 4..7 (each 0..255) to a[0..3] and b[0..3].
inline void Narrow4x2(uint8_t* a, uint8_t* b, Lanes16 v) {
  using namespace lanes16_detail;
  const Bytes8 n = __builtin_convertvector(v, Bytes8);
  const Bytes4 x = __builtin_shufflevector(n, n, 0, 1, 2, 3), y = __builtin_shufflevector(n, n, 4, 5, 6, 7);
  memcpy(a, &x, 4);
  memcpy(b, &y, 4);
}

// Lanes 0..7 of lo, then of hi, each clipped to 0..255, to p[0..15] (on
// SSE2 one saturating pack does the clipping).
inline void StorePixels16(uint8_t* p, Lanes16 lo, Lanes16 hi) {
#if defined(__SSE2__)
  __m128i a, b;
  memcpy(&a, &lo, 16);
  memcpy(&b, &hi, 16);
  const __m128i packed = _mm_packus_epi16(a, b);
  memcpy(p, &packed, 16);
#else
  const Lanes16 top = Splat16(255), zero{};
  lo = lo < zero ? zero : lo;
  hi = hi < zero ? zero : hi;
  lo = lo > top ? top : lo;
  hi = hi > top ? top : hi;
  Narrow8(p, lo);
  Narrow8(p + 8, hi);
#endif
}

// Lanes 0..7, each clipped to 0..255, to p[0..7] (on SSE2 one saturating
// pack does the clipping).
inline void StorePixels8(uint8_t* p, Lanes16 v) {
#if defined(__SSE2__)
  __m128i a;
  memcpy(&a, &v, 16);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, a));
#else
  const Lanes16 top = Splat16(255), zero{};
  v = v < zero ? zero : v;
  Narrow8(p, v > top ? top : v);
#endif
}

inline Lanes16 Min16(Lanes16 a, Lanes16 b) { return a < b ? a : b; }
inline Lanes16 Max16(Lanes16 a, Lanes16 b) { return a > b ? a : b; }
inline Lanes16 Abs16(Lanes16 v) { return Max16(v, -v); }
inline Lanes16 Clip16(Lanes16 lo, Lanes16 hi, Lanes16 v) { return Min16(hi, Max16(lo, v)); }
inline Lanes16 Pixel16(Lanes16 v) { return Min16(Splat16(255), Max16(Lanes16{}, v)); }
// m ? a : b lane by lane, m a 0/-1 mask.
inline Lanes16 Select16(Lanes16 m, Lanes16 a, Lanes16 b) { return (m & a) | (~m & b); }

inline bool Any16(Lanes16 m) {
  uint64_t w[2];
  memcpy(w, &m, 16);
  return (w[0] | w[1]) != 0;
}

}  // namespace TLXVC
