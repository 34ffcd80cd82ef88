#include "engine/raster/image_gather.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora {
namespace imaging {
namespace {

// The weighted gather over xTaps x yTaps taps; inlined with constant tap
// counts into the unrolled members.
__attribute__((always_inline)) inline void gatherWeighted(int32_t count, const uint8_t* base, int32_t rowStride,
                                                          const GatherCoordinate* c, const WeightTable* xt,
                                                          const WeightTable* yt, uint8_t* out, int32_t xTaps,
                                                          int32_t yTaps) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* s = base + c[i].offset;
    const int16_t* wx = xt->row(c[i].xPhase);
    const int16_t* wy = yt->row(c[i].yPhase);
    int64_t sum = 0;
    // Unrolled whole for the fixed tap counts: the x weights stay in
    // registers for every row.
#pragma GCC unroll 8
    for (int32_t k = 0; k < yTaps; ++k, s += rowStride) {
      int32_t h = 0;
#pragma GCC unroll 8
      for (int32_t j = 0; j < xTaps; ++j) h += wx[j] * s[j];
      sum += static_cast<int64_t>(wy[k]) * h;
    }
    const int64_t v = (sum + 0x200000) >> 22;
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

}  // namespace

template <int Taps>
void gatherFixed(int32_t count, const uint8_t* base, int32_t rowStride, const GatherCoordinate* c,
                 const WeightTable* xt, const WeightTable* yt, uint8_t* out) {
  gatherWeighted(count, base, rowStride, c, xt, yt, out, Taps, Taps);
}

void gatherBox(int32_t count, const uint8_t* base, int32_t rowStride,
               const GatherCoordinate* c, const WeightTable* xt, const WeightTable*,
               uint8_t* out) {
  const int32_t e = xt->taps;
  const uint32_t area = static_cast<uint32_t>(e) * static_cast<uint32_t>(e);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* s = base + c[i].offset;
    uint32_t sum = 0;
    for (int32_t k = 0; k < e; ++k, s += rowStride) {
      for (int32_t j = 0; j < e; ++j) sum += s[j];
    }
    out[i] = static_cast<uint8_t>((sum + area / 2) / area);
  }
}

const GatherRoutine gather2 = gatherFixed<2>;
const GatherRoutine gather3 = gatherFixed<3>;
const GatherRoutine gather4 = gatherFixed<4>;
const GatherRoutine gather5 = gatherFixed<5>;
const GatherRoutine gather6 = gatherFixed<6>;
const GatherRoutine gather7 = gatherFixed<7>;
const GatherRoutine gather8 = gatherFixed<8>;

void gatherN(int32_t count, const uint8_t* base, int32_t rowStride, const GatherCoordinate* c,
             const WeightTable* xt, const WeightTable* yt, uint8_t* out) {
  gatherWeighted(count, base, rowStride, c, xt, yt, out, xt->taps, yt->taps);
}

namespace {

uint8_t clampQ11(int32_t sum) {
  const int32_t v = (sum + 0x400) >> 11;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The column gather over taps rows; inlined with a constant tap count
// for the common four, which runs over whole columns a row at a time so
// that the compiler can work on many columns at once (the output row never
// overlaps the image rows, and the sums are the same integers).
__attribute__((always_inline)) inline void gatherColumnTaps(int32_t count, const uint8_t* src, int32_t rowStride,
                                                            const int16_t* wy, int32_t taps, uint8_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    int32_t sum = 0;
    for (int32_t k = 0; k < taps; ++k) sum += wy[k] * src[static_cast<ptrdiff_t>(k) * rowStride + i];
    out[i] = clampQ11(sum);
  }
}

void gatherFourColumnTaps(int32_t count, const uint8_t* __restrict src, int32_t rowStride,
                          const int16_t* __restrict wy, uint8_t* __restrict out) {
  const int32_t w0 = wy[0], w1 = wy[1], w2 = wy[2], w3 = wy[3];
  const uint8_t* __restrict r0 = src;
  const uint8_t* __restrict r1 = src + rowStride;
  const uint8_t* __restrict r2 = src + 2 * static_cast<ptrdiff_t>(rowStride);
  const uint8_t* __restrict r3 = src + 3 * static_cast<ptrdiff_t>(rowStride);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t sum = w0 * r0[i] + w1 * r1[i] + w2 * r2[i] + w3 * r3[i];
    const int32_t v = (sum + 0x400) >> 11;
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

#if defined(__SSE2__)
// The column gather sixteen columns at a time: the bytes of two rows
// interleaved as 16-bit pairs, each pair multiplied by its two weights and
// added (the pair multiply), the pairs' sums added in 32-bit lanes; the
// saturating packs clamp to 0..255 as clampQ11 does. An odd last row is
// paired with a zero weight. The same integer sums as the scalar loop
// (which also serves the last count % 16 columns).
void gatherColumnPairs(int32_t count, const uint8_t* src, int32_t rowStride, const int16_t* wy, int32_t taps,
                       uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi32(0x400);
  int32_t i = 0;
  for (; count - i >= 16; i += 16) {
    __m128i s0 = round, s1 = round, s2 = round, s3 = round;
    for (int32_t k = 0; k < taps; k += 2) {
      const uint8_t* r = src + static_cast<ptrdiff_t>(k) * rowStride + i;
      const bool pair = k + 1 < taps;
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
      const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + rowStride)) : zero;
      const __m128i w = _mm_unpacklo_epi16(_mm_set1_epi16(wy[k]), _mm_set1_epi16(pair ? wy[k + 1] : 0));
      const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
      s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
      s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
      s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
      s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
    }
    const __m128i p01 = _mm_packs_epi32(_mm_srai_epi32(s0, 11), _mm_srai_epi32(s1, 11));
    const __m128i p23 = _mm_packs_epi32(_mm_srai_epi32(s2, 11), _mm_srai_epi32(s3, 11));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(p01, p23));
  }
  gatherColumnTaps(count - i, src + i, rowStride, wy, taps, out + i);
}
#endif

}  // namespace

void gatherColumns(int32_t count, const uint8_t* src, int32_t rowStride, const int16_t* wy, int32_t taps,
                   uint8_t* out) {
#if defined(__SSE2__)
  if (count >= 16) return gatherColumnPairs(count, src, rowStride, wy, taps, out);
#endif
  if (taps == 4) {
    gatherFourColumnTaps(count, src, rowStride, wy, out);
  } else {
    gatherColumnTaps(count, src, rowStride, wy, taps, out);
  }
}

void gatherAlongRow(int32_t count, const uint8_t* base, const GatherCoordinate* c, const WeightTable* xt,
                    uint8_t* out) {
  const int32_t taps = xt->taps;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* s = base + c[i].offset;
    const int16_t* wx = xt->row(c[i].xPhase);
    int32_t sum = 0;
    for (int32_t j = 0; j < taps; ++j) sum += wx[j] * s[j];
    out[i] = clampQ11(sum);
  }
}

#if defined(__SSE2__)
namespace {

// One output sample of gatherEightWide: the y taps of each of the eight
// columns from the first x tap summed by the pair multiply over rows taken
// in pairs (an odd last row under a zero weight), giving the column sums
// v (|v| < 2^30); each v split as (v >> 15) * 2^15 + (v & 0x7FFF), both
// halves within 16 bits, summed under the x weights apart and recombined.
// The lanes wrap, but the whole sum fits 32 bits (the caller's bound), so
// it is the integer the plain gather forms.
template <int32_t kTaps>
void gatherEightWideTaps(int32_t count, const uint8_t* base, int32_t rowStride, const GatherCoordinate* c,
                         const int16_t* xWeights, const int16_t* yPairs, int32_t planes, int32_t planeStride,
                         int32_t outStride, uint8_t* out) {
  constexpr int32_t kPairs = (kTaps + 1) / 2;
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowMask = _mm_set1_epi32(0x7FFF);
  const __m128i round = _mm_set1_epi32(0x200000);
  // A sample's weights, read once for all its planes.
  struct Weights {
    __m128i y[kPairs];
    __m128i x;
  };
  auto weights = [&](int32_t i) {
    Weights w;
    const int16_t* wy = yPairs + 32 * c[i].yPhase;
    for (int32_t k = 0; k < kPairs; ++k) w.y[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wy + 8 * k));
    w.x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xWeights + 8 * c[i].xPhase));
    return w;
  };
  // Four lanes summing to the whole sum of the sample whose first tap is s.
  auto partial = [&](const uint8_t* s, const Weights& w) {
    __m128i v0 = zero, v1 = zero;
#pragma GCC unroll 4
    for (int32_t k = 0; k < kTaps; k += 2, s += 2 * static_cast<ptrdiff_t>(rowStride)) {
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
      const __m128i b = k + 1 < kTaps ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + rowStride)) : zero;
      const __m128i ab = _mm_unpacklo_epi8(a, b);
      v0 = _mm_add_epi32(v0, _mm_madd_epi16(_mm_unpacklo_epi8(ab, zero), w.y[k / 2]));
      v1 = _mm_add_epi32(v1, _mm_madd_epi16(_mm_unpackhi_epi8(ab, zero), w.y[k / 2]));
    }
    const __m128i low = _mm_packs_epi32(_mm_and_si128(v0, lowMask), _mm_and_si128(v1, lowMask));
    const __m128i high = _mm_packs_epi32(_mm_srai_epi32(v0, 15), _mm_srai_epi32(v1, 15));
    return _mm_add_epi32(_mm_madd_epi16(low, w.x), _mm_slli_epi32(_mm_madd_epi16(high, w.x), 15));
  };
  // Rounded, shifted and clamped by the saturating packs, as the plain
  // gather clamps.
  auto bytes = [&](__m128i sums) {
    const __m128i v = _mm_srai_epi32(_mm_add_epi32(sums, round), 22);
    const __m128i h = _mm_packs_epi32(v, v);
    return _mm_cvtsi128_si32(_mm_packus_epi16(h, h));
  };
  int32_t i = 0;
  for (; count - i >= 2; i += 2) {
    const Weights wa = weights(i), wb = weights(i + 1);
    const uint8_t* sa = base + c[i].offset;
    const uint8_t* sb = base + c[i + 1].offset;
    for (int32_t p = 0; p < planes; ++p) {
      // Two samples' lanes added across: (A, B, A, B).
      const __m128i a = partial(sa + static_cast<ptrdiff_t>(p) * planeStride, wa);
      const __m128i b = partial(sb + static_cast<ptrdiff_t>(p) * planeStride, wb);
      const __m128i u = _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
      const __m128i t = _mm_add_epi32(_mm_shuffle_epi32(u, _MM_SHUFFLE(2, 0, 2, 0)),
                                      _mm_shuffle_epi32(u, _MM_SHUFFLE(3, 1, 3, 1)));
      const uint16_t two = static_cast<uint16_t>(bytes(t));
      std::memcpy(out + static_cast<ptrdiff_t>(p) * outStride + i, &two, sizeof two);
    }
  }
  if (i < count) {
    const Weights w = weights(i);
    for (int32_t p = 0; p < planes; ++p) {
      __m128i t = partial(base + c[i].offset + static_cast<ptrdiff_t>(p) * planeStride, w);
      t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
      t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
      out[static_cast<ptrdiff_t>(p) * outStride + i] = static_cast<uint8_t>(bytes(t));
    }
  }
}

}  // namespace

void pairWeightRows(const WeightTable& table, int32_t taps, int16_t* out) {
  for (int32_t p = 0; p <= table.phases; ++p, out += 32) {
    const int16_t* w = table.row(p);
    for (int32_t k = 0; k < 8; k += 2) {
      const int16_t first = k < taps ? w[k] : 0, second = k + 1 < taps ? w[k + 1] : 0;
      for (int32_t j = 0; j < 4; ++j) {
        out[4 * k + 2 * j] = first;
        out[4 * k + 2 * j + 1] = second;
      }
    }
  }
}

void gatherEightWide(int32_t count, const uint8_t* base, int32_t rowStride, const GatherCoordinate* c,
                     const int16_t* xWeights, const int16_t* yPairs, int32_t taps, int32_t planes,
                     int32_t planeStride, int32_t outStride, uint8_t* out) {
  switch (taps) {
    case 2:
      return gatherEightWideTaps<2>(count, base, rowStride, c, xWeights, yPairs, planes, planeStride, outStride,
                                     out);
    case 3:
      return gatherEightWideTaps<3>(count, base, rowStride, c, xWeights, yPairs, planes, planeStride, outStride,
                                     out);
    case 4:
      return gatherEightWideTaps<4>(count, base, rowStride, c, xWeights, yPairs, planes, planeStride, outStride,
                                     out);
    case 5:
      return gatherEightWideTaps<5>(count, base, rowStride, c, xWeights, yPairs, planes, planeStride, outStride,
                                     out);
    case 6:
      return gatherEightWideTaps<6>(count, base, rowStride, c, xWeights, yPairs, planes, planeStride, outStride,
                                     out);
    case 7:
      return gatherEightWideTaps<7>(count, base, rowStride, c, xWeights, yPairs, planes, planeStride, outStride,
                                     out);
    default:
      return gatherEightWideTaps<8>(count, base, rowStride, c, xWeights, yPairs, planes, planeStride, outStride,
                                    out);
  }
}
#endif

int32_t identityTap(const WeightTable& table, int32_t phase) {
  const int16_t* w = table.row(phase);
  int32_t found = -1;
  for (int32_t j = 0; j < table.taps; ++j) {
    if (w[j] == 0) continue;
    if (w[j] != 2048 || found >= 0) return -1;
    found = j;
  }
  return found;
}

GatherRoutine selectGather(const ResamplingFilter& filter, int32_t kind) {
  if (kind == 0 || kind == 1) return gatherBox;
  if (filter.kernel == boxKernel && filter.radius < kFixedOne) return gatherBox;
  const int32_t padded = filter.weightFormatCount > 0 ? filter.weightFormats[0].paddedTaps : filter.tapCount;
  if (filter.tapCount == 4 || padded == 4) return gather4;
  if (padded == 8) return gather8;
  switch (filter.tapCount) {
    case 1: return gatherBox;
    case 2: return gather2;
    case 3: return gather3;
    case 5: return gather5;
    case 6: return gather6;
    case 7: return gather7;
    default: return gatherN;
  }
}

}  // namespace imaging
}  // namespace lumora
