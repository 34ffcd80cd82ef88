// The intra 4x4 all-modes kernel (PredictAndMeasureAll4x4) as an inline
// function, so that the encoder's 4x4 analysis measures a block without a
// call and reads the SADs where they are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/kernels/plain.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TLXVC {

#if defined(__SSE2__)
namespace intra_all_modes {

// The block of four rows: row y is the low four bytes of the y-th vector.
inline __m128i Rows4(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(r0, r1), _mm_unpacklo_epi32(r2, r3));
}

// (a + 2 b + c + 2) >> 2 per byte: the rounded mean of a and c made
// truncating by its lost bit, then averaged with b (exact for 8 bits).
inline __m128i ThreeTap(__m128i a, __m128i b, __m128i c) {
  const __m128i ac = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1)));
  return _mm_avg_epu8(ac, b);
}

// Four bytes from p in the low lane.
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Bytes of v where m is set, of keep elsewhere.
inline __m128i Blend(__m128i m, __m128i v, __m128i keep) {
  return _mm_or_si128(_mm_and_si128(m, v), _mm_andnot_si128(m, keep));
}

// Four blocks' SADs against s as four 32-bit totals: each SAD's two 64-bit
// partial sums (below 2^11) packed twice into 16-bit lanes, block by
// block, and each pair added by one multiply-add.
inline __m128i Totals4(__m128i s, __m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ab = _mm_packs_epi32(_mm_sad_epu8(a, s), _mm_sad_epu8(b, s));
  const __m128i cd = _mm_packs_epi32(_mm_sad_epu8(c, s), _mm_sad_epu8(d, s));
  return _mm_madd_epi16(_mm_packs_epi32(ab, cd), _mm_set1_epi16(1));
}

// The sliding rows e[k .. k + 3], e[k + 1 .. k + 4], e[k + 2 .. k + 5],
// e[k + 3 .. k + 6] of the bytes of a (e[k] at byte 0, a1 the same moved
// down one byte), in that order or reversed: byte pairs (e[i], e[i + 1])
// taken two apart.
inline __m128i SlidingRows(__m128i a, __m128i a1) {
  const __m128i pairs = _mm_unpacklo_epi8(a, a1);
  return _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 4));
}

}  // namespace intra_all_modes
#endif

__attribute__((always_inline)) inline void PredictAndMeasureAll4x4Inline(uint8_t* d, const uint8_t* p, int32_t pStride,
                                                                        int32_t flags, const uint8_t* src,
                                                                        int32_t srcStride, int32_t c[9]) {
  // Pointer-wide strides: the row addresses need no sign extension.
  const ptrdiff_t ps = pStride, ss = srcStride;
#if defined(__SSE2__)
  using namespace intra_all_modes;
  // The edge run L3 L3 L3 L3 L2 L1 L0 C T0 .. T7 in one register (missing
  // edges as EdgeRuns4x4 reads them), its two- and three-tap runs W and H
  // from copies moved down one and two bytes (T7 repeated past the end),
  // and each block gathered from them in registers.
  const uint8_t* top = p - ps;
  uint32_t t4 = 0x80808080u, tr = 0x80808080u, lrev = 0x80808080u;  // lrev: L0 L1 L2 L3
  if (flags & kAbove) {
    memcpy(&t4, top, 4);
    if (flags & kAboveRight)
      memcpy(&tr, top + 4, 4);
    else
      tr = top[3] * 0x01010101u;
  }
  if (flags & kLeft)
    lrev = static_cast<uint32_t>(p[-1]) | static_cast<uint32_t>(p[ps - 1]) << 8 |
           static_cast<uint32_t>(p[2 * ps - 1]) << 16 | static_cast<uint32_t>(p[3 * ps - 1]) << 24;
  const uint32_t corner = (flags & kCorner) ? top[-1] : 0;
  const uint32_t l3 = (lrev >> 24) * 0x01010101u;
  const uint32_t l210c = (__builtin_bswap32(lrev) >> 8) | corner << 24;
  const __m128i raw = _mm_setr_epi32(static_cast<int32_t>(l3), static_cast<int32_t>(l210c), static_cast<int32_t>(t4),
                                     static_cast<int32_t>(tr));
  const __m128i last = _mm_slli_si128(_mm_srli_si128(raw, 15), 15);
  const __m128i raw1 = _mm_or_si128(_mm_srli_si128(raw, 1), last);
  const __m128i raw2 = _mm_or_si128(_mm_srli_si128(raw1, 1), last);
  const __m128i W = _mm_avg_epu8(raw, raw1), H = ThreeTap(raw, raw1, raw2);

  const __m128i vert = _mm_shuffle_epi32(raw, 0xaa);
  __m128i left = _mm_cvtsi32_si128(static_cast<int32_t>(lrev));
  left = _mm_unpacklo_epi8(left, left);
  const __m128i horz = _mm_unpacklo_epi16(left, left);
  // DC: a missing edge reads as four 128s, which its own mean gives back.
  const __m128i sums = _mm_sad_epu8(_mm_setr_epi32(static_cast<int32_t>(t4), 0, static_cast<int32_t>(lrev), 0),
                                    _mm_setzero_si128());
  const int32_t sumT = _mm_cvtsi128_si32(sums), sumL = _mm_extract_epi16(sums, 4);
  const int32_t dcValue = (flags & kAbove) && (flags & kLeft) ? (sumT + sumL + 4) >> 3
                          : (flags & kAbove)                  ? (sumT + 2) >> 2
                                                              : (sumL + 2) >> 2;
  const __m128i dc = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(dcValue * 0x01010101u)), 0);
  // Run indices are edge positions + 3 (intra4x4_runs.h).
  const __m128i ddl = SlidingRows(_mm_srli_si128(H, 8), _mm_srli_si128(H, 9));
  const __m128i ddr = _mm_shuffle_epi32(SlidingRows(_mm_srli_si128(H, 3), _mm_srli_si128(H, 4)), 0x1B);
  // Vertical-right: W7.., H6.., then H5 W7 W8 W9 and H4 H6 H7 H8.
  // Rows 2 and 3 are rows 0 and 1 moved up a byte, their first bytes H5
  // and H4.
  const __m128i vrTop = _mm_unpacklo_epi32(_mm_srli_si128(W, 7), _mm_srli_si128(H, 6));
  const __m128i vrFirst = _mm_and_si128(_mm_unpacklo_epi32(_mm_srli_si128(H, 5), _mm_srli_si128(H, 4)),
                                        _mm_setr_epi32(0xff, 0xff, 0, 0));
  const __m128i vr = _mm_unpacklo_epi64(vrTop, _mm_or_si128(_mm_slli_epi32(vrTop, 8), vrFirst));
  // Horizontal-down: rows 3 .. 0 step through W and H interleaved from
  // index 3, two bytes a row (reversed by the shuffle); row 0 is W6 H6 H7
  // H8.
  const __m128i hdPairs = _mm_unpacklo_epi8(_mm_srli_si128(W, 3), _mm_srli_si128(H, 3));
  const __m128i hdRuns = _mm_shuffle_epi32(_mm_unpacklo_epi16(hdPairs, _mm_srli_si128(hdPairs, 2)), 0x1B);
  const __m128i hd = Blend(_mm_setr_epi32(static_cast<int32_t>(0xffff0000u), 0, 0, 0), _mm_srli_si128(H, 5), hdRuns);
  const __m128i vl = Rows4(_mm_srli_si128(W, 8), _mm_srli_si128(H, 8), _mm_srli_si128(W, 9), _mm_srli_si128(H, 9));
  // Horizontal-up runs along the left column read downward, L3 repeated.
  const __m128i down = _mm_setr_epi32(static_cast<int32_t>(lrev), static_cast<int32_t>(l3), static_cast<int32_t>(l3),
                                      static_cast<int32_t>(l3));
  const __m128i down1 = _mm_srli_si128(down, 1), down2 = _mm_srli_si128(down, 2);
  const __m128i huPairs = _mm_unpacklo_epi8(_mm_avg_epu8(down, down1), ThreeTap(down, down1, down2));
  const __m128i hu = _mm_unpacklo_epi16(huPairs, _mm_srli_si128(huPairs, 2));

  // Each block stored straight from its register.
  __m128i* out = reinterpret_cast<__m128i*>(d);
  _mm_storeu_si128(out, vert);
  _mm_storeu_si128(out + 1, horz);
  _mm_storeu_si128(out + 2, dc);
  _mm_storeu_si128(out + 3, ddl);
  _mm_storeu_si128(out + 4, ddr);
  _mm_storeu_si128(out + 5, vr);
  _mm_storeu_si128(out + 6, hd);
  _mm_storeu_si128(out + 7, vl);
  _mm_storeu_si128(out + 8, hu);
  const __m128i s = Rows4(Load4(src), Load4(src + ss), Load4(src + 2 * ss), Load4(src + 3 * ss));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c), Totals4(s, vert, horz, dc, ddl));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 4), Totals4(s, ddr, vr, hd, vl));
  const __m128i last8 = _mm_sad_epu8(hu, s);
  c[8] = _mm_cvtsi128_si32(last8) + _mm_extract_epi16(last8, 4);
#else
  PredictAll4x4(d, p, ps, flags);
  IntraSads4x4(src, ss, d, c);
#endif
}

}  // namespace TLXVC
