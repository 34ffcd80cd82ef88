#include "engine/content/radial_lanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora {
namespace shading {

#if defined(__SSE2__)

namespace {

// All bits set where neither m1, m2 nor m3 is.
inline __m128d noneOf(__m128d m1, __m128d m2, __m128d m3) {
  return _mm_andnot_pd(_mm_or_pd(m1, _mm_or_pd(m2, m3)), _mm_castsi128_pd(_mm_set1_epi32(-1)));
}

}  // namespace

void solveRadialLanes(const RadialRun& r, const LookupTable257& table, const double* u, const double* v,
                      int32_t count, uint8_t* state, int32_t* index) {
  const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
  const __m128d cx0 = _mm_set1_pd(r.cx0), cy0 = _mm_set1_pd(r.cy0), cr0 = _mm_set1_pd(r.cr0);
  const __m128d cdx = _mm_set1_pd(r.cdx), cdy = _mm_set1_pd(r.cdy), dr = _mm_set1_pd(r.dr);
  const __m128d a = _mm_set1_pd(r.a), two = _mm_set1_pd(2.0);
  const __m128d cr0dr = _mm_set1_pd(r.cr0 * r.dr), cr0sq = _mm_set1_pd(r.cr0 * r.cr0);
  const __m128d notBefore = r.before ? zero : _mm_cmpeq_pd(zero, zero);
  const __m128d notAfter = r.after ? zero : _mm_cmpeq_pd(zero, zero);
  const bool aPositive = r.a > 0;
  const __m128d first = _mm_set1_pd(r.first);
  const __m128d span = _mm_set1_pd(static_cast<double>(r.last) - r.first);
  const __m128d half = _mm_set1_pd(0.5), minusHalf = _mm_set1_pd(-0.5);
  const __m128d fixedMax = _mm_set1_pd(kFixedMax), fixedMin = _mm_set1_pd(kFixedMin);
  const __m128d low = _mm_set1_pd(table.low), high = _mm_set1_pd(table.high);
  const __m128d tableT0 = _mm_set1_pd(table.t0);
  const __m128d tableSpan = _mm_set1_pd(std::fabs(static_cast<double>(table.t1) - table.t0));
  const __m128d k512 = _mm_set1_pd(512.0);
  const __m128d inverseSpan = _mm_set1_pd(table.inverseSpan);
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
  const bool indexed = table.bounds != nullptr;  // t0 != t1
  auto usable = [&](__m128d s) __attribute__((always_inline)) {
    const __m128d radiusBelow = _mm_cmplt_pd(_mm_add_pd(cr0, _mm_mul_pd(s, dr)), zero);
    const __m128d beforeStart = _mm_and_pd(_mm_cmplt_pd(s, zero), notBefore);
    const __m128d afterEnd = _mm_and_pd(_mm_cmpgt_pd(s, one), notAfter);
    return noneOf(radiusBelow, beforeStart, afterEnd);
  };
  for (int32_t j = 0; j < count; j += 2) {
    // An odd last pixel fills both lanes.
    const int32_t j1 = j + 1 < count ? j + 1 : j;
    const __m128d uu = _mm_set_pd(u[j1], u[j]), vv = _mm_set_pd(v[j1], v[j]);
    const __m128d pdx = _mm_sub_pd(uu, cx0), pdy = _mm_sub_pd(vv, cy0);
    const __m128d b = _mm_add_pd(_mm_add_pd(_mm_mul_pd(pdx, cdx), _mm_mul_pd(pdy, cdy)), cr0dr);
    const __m128d c = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(pdx, pdx), _mm_mul_pd(pdy, pdy)), cr0sq);
    __m128d s, found;
    if (r.linear) {
      s = _mm_div_pd(c, _mm_mul_pd(two, b));
      found = _mm_and_pd(_mm_cmpneq_pd(b, zero), usable(s));
    } else {
      const __m128d disc = _mm_sub_pd(_mm_mul_pd(b, b), _mm_mul_pd(a, c));
      const __m128d rooted = _mm_cmpnlt_pd(disc, zero);
      const int32_t rootedBits = _mm_movemask_pd(rooted);
      if (rootedBits == 0) {
        // No circle passes through either pixel.
        for (int32_t l = 0; l < 2 && j + l < count; ++l) state[j + l] = 0, index[j + l] = 0;
        continue;
      }
      const __m128d q = _mm_sqrt_pd(disc);
      const __m128d sum = _mm_add_pd(b, q), difference = _mm_sub_pd(b, q);
      const __m128d larger = _mm_div_pd(aPositive ? sum : difference, a);
      const __m128d largerUsable = usable(larger);
      if ((_mm_movemask_pd(largerUsable) & rootedBits) == rootedBits) {
        s = larger;
        found = rooted;
      } else {
        // The smaller root where the larger cannot be used.
        const __m128d smaller = _mm_div_pd(aPositive ? difference : sum, a);
        s = _mm_or_pd(_mm_and_pd(largerUsable, larger), _mm_andnot_pd(largerUsable, smaller));
        found = _mm_and_pd(rooted, _mm_or_pd(largerUsable, usable(smaller)));
      }
    }
    const __m128d notNumber = _mm_and_pd(found, _mm_cmpunord_pd(s, s));
    // s clamped to [0, 1], then first + c (last - first) rounded half away
    // from zero: truncated, with the fraction's carry.
    const __m128d above = _mm_cmpgt_pd(s, one);
    const __m128d clamped =
        _mm_or_pd(_mm_andnot_pd(_mm_or_pd(_mm_cmplt_pd(s, zero), above), s), _mm_and_pd(above, one));
    const __m128d x = _mm_add_pd(first, _mm_mul_pd(clamped, span));
    const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(x));
    const __m128d fraction = _mm_sub_pd(x, truncated);
    __m128d t = _mm_sub_pd(_mm_add_pd(truncated, _mm_and_pd(_mm_cmpge_pd(fraction, half), one)),
                           _mm_and_pd(_mm_cmple_pd(fraction, minusHalf), one));
    t = _mm_max_pd(_mm_min_pd(t, fixedMax), fixedMin);
    int32_t k[4] = {0, 0, 0, 0};
    if (indexed) {
      // The table's index: 256 |t - t0| / |t1 - t0| rounded half up, from
      // the quotient n = floor(512 |t - t0| / |t1 - t0|): the product by
      // the inverse, truncated. Its error (below 2^-43) only matters at an
      // exact quotient, where it can fall just below n: one is added where
      // (n + 1) |t1 - t0| still does not pass 512 |t - t0| (products exact,
      // below 2^42).
      const __m128d inRange = _mm_max_pd(_mm_min_pd(t, high), low);
      const __m128d distance = _mm_mul_pd(_mm_and_pd(_mm_sub_pd(inRange, tableT0), absMask), k512);
      __m128d n = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(distance, inverseSpan)));
      n = _mm_add_pd(n, _mm_and_pd(_mm_cmple_pd(_mm_add_pd(_mm_mul_pd(n, tableSpan), tableSpan), distance), one));
      const __m128i quotient = _mm_cvttpd_epi32(n);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(k), _mm_srai_epi32(_mm_add_epi32(quotient, _mm_set1_epi32(1)), 1));
    }
    const int32_t foundBits = _mm_movemask_pd(found), notNumberBits = _mm_movemask_pd(notNumber);
    for (int32_t l = 0; l < 2 && j + l < count; ++l) {
      state[j + l] = static_cast<uint8_t>((notNumberBits >> l) & 1 ? 2 : (foundBits >> l) & 1);
      index[j + l] = k[l] > 256 ? 256 : k[l];
    }
  }
}

#else

void solveRadialLanes(const RadialRun&, const LookupTable257&, const double*, const double*, int32_t count,
                      uint8_t* state, int32_t*) {
  // Not built without SSE2: the painter solves each pixel on its own.
  for (int32_t j = 0; j < count; ++j) state[j] = 2;
}

#endif

}  // namespace shading
}  // namespace lumora
