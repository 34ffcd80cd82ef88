// The box a glyph path's writer gives with its points (GlyphPath::knownBounds).
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fonts/glyph_path.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace fonts {

// The box of stored glyph points, widened run by run (runs hold no close).
// The kind bits stay in the sides until the end: clearing bit 0 of every
// coordinate keeps their order, so the box's sides are cleared once.
class GlyphPointBox {
 public:
  void widen(const GlyphPoint* p, const GlyphPoint* e) {
#if defined(__SSE2__)
    // Two points {x, y} a register; of a run of two or more, the last two
    // over the pairs' end (a point taken twice widens alike).
    auto take = [this](__m128i v) {
      const __m128i below = _mm_cmpgt_epi32(lo_, v);
      lo_ = _mm_or_si128(_mm_and_si128(below, v), _mm_andnot_si128(below, lo_));
      const __m128i above = _mm_cmpgt_epi32(v, hi_);
      hi_ = _mm_or_si128(_mm_and_si128(above, v), _mm_andnot_si128(above, hi_));
    };
    if (e - p >= 2) {
      for (; e - p > 2; p += 2) take(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      take(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e - 2)));
    } else if (p < e) {
      const __m128i one = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      take(_mm_unpacklo_epi64(one, one));
    }
#else
    for (; p < e; ++p) {
      box_.x0 = std::min(box_.x0, p->x);
      box_.y0 = std::min(box_.y0, p->y);
      box_.x1 = std::max(box_.x1, p->x);
      box_.y1 = std::max(box_.y1, p->y);
    }
#endif
  }
  // The box with the kind bits cleared; {max, max, min, min} without points.
  FixedRect result() const {
    FixedRect b = box_;
#if defined(__SSE2__)
    int32_t lo[4], hi[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), lo_);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), hi_);
    b = FixedRect{std::min(lo[0], lo[2]), std::min(lo[1], lo[3]), std::max(hi[0], hi[2]),
                  std::max(hi[1], hi[3])};
#endif
    if (b.x0 > b.x1) return FixedRect{kFixedMax, kFixedMax, kFixedMin, kFixedMin};
    return FixedRect{b.x0 & ~1, b.y0 & ~1, b.x1 & ~1, b.y1 & ~1};
  }

 private:
#if defined(__SSE2__)
  __m128i lo_ = _mm_set1_epi32(kFixedMax);
  __m128i hi_ = _mm_set1_epi32(kFixedMin);
#endif
  FixedRect box_{kFixedMax, kFixedMax, kFixedMin, kFixedMin};
};

}  // namespace fonts
}  // namespace lumora
