#include "engine/compositing/tile_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/runtime/error.h"

namespace lumora {
namespace raster {
namespace {

// A one-row view of interleaved components over the box's columns.
PlaneCursor* rowCursor(RasterContext* context, PixelBufferView* view, const PaintBox& box, const ViewFormat& format) {
  view->arena = &context->arena();
  const IntRect rect{box.rowX0, box.y0, box.rowX1 > box.rowX0 ? box.rowX1 : box.rowX0, box.y0 + 1};
  view->init(rect, format, true);
  view->self = view->descriptor();
  return context->cursorFor(&view->self);
}

int32_t roundedStep(double s) {
  const double r = std::floor(s + 0.5);
  return r < 1 ? 1 : r > 32767 ? 32767 : static_cast<int32_t>(r);
}

// i reduced into [0, step).
int32_t wrap(int64_t i, int32_t step) {
  int64_t r = i % step;
  if (r < 0) r += step;
  return static_cast<int32_t>(r);
}

// floor(q), without a library call where q fits in 32 bits (q = -0 gives
// -0, as floor does).
inline double floorOf(double q) {
  if (!(q > -2147483648.0 && q < 2147483647.0)) return std::floor(q);
  const double t = static_cast<double>(static_cast<int32_t>(q));
  return t > q ? t - 1 : t == 0 ? q * 0 : t;
}

// t - step * floorOf(t / step), the quotient's floor kept from the call
// before while t stays inside the part of that floor's range more than
// 1e-9 of a step from its ends (the quotient there rounds to a value of
// the same floor; floors beyond 2^20 are found again each time).
struct StepReduction {
  double floor = 0, low = 1, high = 0;
  double of(double t, double step) {
    if (!(t >= low && t < high)) {
      floor = floorOf(t / step);
      if (floor > -1048576.0 && floor < 1048576.0) {
        low = step * (floor + 1e-9);
        high = step * (floor + 1 - 1e-9);
      } else {
        low = 1, high = 0;
      }
    }
    return t - step * floor;
  }
};

// t reduced modulo step (most positions need one step at most) and made a
// whole tile pixel index, or -1 where it falls outside the tile's limit.
inline int32_t tileIndex(double t, double step, int32_t limit) {
  if (t < 0) t += step;
  if (t >= step) t -= step;
  if (!(t >= 0 && t < step)) t -= step * floorOf(t / step);
  if (!(t >= 0 && t < limit)) return -1;
  return static_cast<int32_t>(t);
}


#if defined(__SSE2__)
// The mean of the sixteen records at tile pixels (u + du[k], v + dv[k]),
// each inside the tile, as a record word (B, G, R, alpha from the low
// byte): the rounded means, colours capped at alpha, as the scalar path
// forms them. Positions are truncated two at a time as single conversions
// truncate them; factors holds (4, stride) in each pair of 16-bit lanes.
inline uint32_t meanOfRecords16(const uint8_t* records, const double* du, const double* dv, double u, double v,
                                __m128i factors) {
  const __m128d uu = _mm_set1_pd(u), vv = _mm_set1_pd(v);
  const auto record = [records](int32_t offset) {
    int32_t w;
    std::memcpy(&w, records + offset, 4);
    return _mm_cvtsi32_si128(w);
  };
  // B, R and G, alpha in 16-bit lanes (at most 16 x 255 each).
  const __m128i byteMask = _mm_set1_epi16(0xFF);
  __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int32_t k = 0; k < 16; k += 4) {
    const __m128i x01 = _mm_cvttpd_epi32(_mm_add_pd(uu, _mm_load_pd(du + k)));
    const __m128i y01 = _mm_cvttpd_epi32(_mm_add_pd(vv, _mm_load_pd(dv + k)));
    const __m128i x23 = _mm_cvttpd_epi32(_mm_add_pd(uu, _mm_load_pd(du + k + 2)));
    const __m128i y23 = _mm_cvttpd_epi32(_mm_add_pd(vv, _mm_load_pd(dv + k + 2)));
    const __m128i pairs = _mm_packs_epi32(_mm_unpacklo_epi32(x01, y01), _mm_unpacklo_epi32(x23, y23));
    const __m128i offsets = _mm_madd_epi16(pairs, factors);
#if defined(__x86_64__)
    // Two offsets at a time through a 64-bit register.
    const int64_t o01 = _mm_cvtsi128_si64(offsets), o23 = _mm_cvtsi128_si64(_mm_unpackhi_epi64(offsets, offsets));
    const __m128i w = _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(record(static_cast<int32_t>(o01)), record(static_cast<int32_t>(o01 >> 32))),
        _mm_unpacklo_epi32(record(static_cast<int32_t>(o23)), record(static_cast<int32_t>(o23 >> 32))));
#else
    alignas(16) int32_t o[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(o), offsets);
    const __m128i w = _mm_unpacklo_epi64(_mm_unpacklo_epi32(record(o[0]), record(o[1])),
                                         _mm_unpacklo_epi32(record(o[2]), record(o[3])));
#endif
    low = _mm_add_epi16(low, _mm_and_si128(w, byteMask));
    high = _mm_add_epi16(high, _mm_srli_epi16(w, 8));
  }
  // Lanes 0 to 3: the sums of B, R, G and alpha; their means (sum + 8) / 16.
  __m128i sums = _mm_add_epi16(_mm_unpacklo_epi32(low, high), _mm_unpackhi_epi32(low, high));
  sums = _mm_add_epi16(sums, _mm_shuffle_epi32(sums, 0x4E));
  const __m128i means = _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(8)), 4);
  const __m128i capped = _mm_min_epi16(means, _mm_shufflelo_epi16(means, 0xFF));
  // B, G, R, alpha.
  const __m128i ordered = _mm_shufflelo_epi16(capped, 0xD8);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(ordered, ordered)));
}
#endif

}  // namespace

bool TileSource::recordOffsetsFit(const TileAddressing& alpha, const IntRect& tile) {
  const int64_t stride = alpha.rowStride < 0 ? -static_cast<int64_t>(alpha.rowStride) : alpha.rowStride;
  return tile.x1 >= 0 && tile.y1 >= 0 && stride <= INT32_MAX &&
         stride * tile.y1 + 4 * static_cast<int64_t>(tile.x1) <= INT32_MAX;
}

bool TileSource::recordOffsetsFit16(const TileAddressing& alpha, const IntRect& tile) {
  return tile.x1 <= INT16_MAX && tile.y1 <= INT16_MAX && alpha.rowStride >= INT16_MIN && alpha.rowStride <= INT16_MAX;
}

bool TileSource::bgraRecords(const TileAddressing& alpha, const TileAddressing& colour) {
  return alpha.data == colour.data && alpha.pixelStep == 4 && colour.pixelStep == 4 &&
         alpha.rowStride == colour.rowStride && colour.componentStep == -1 && colour.origin == alpha.origin - 1;
}

TileSource::TileAddressing TileSource::addressing(const PlaneDescriptor* plane) {
  const PlaneLayout& l = *plane->layout;
  return TileAddressing{plane->data, planeOffset(l, *plane->rect, 0, 0) + l.firstOffset, l.pixelStep, l.rowStride,
                        l.componentStep};
}

template <int32_t N>
inline void TileSource::addSample(const TileAddressing& alpha, const TileAddressing& colour, int32_t tx, int32_t ty,
                                  int32_t* sum) {
  sum[N] += *alpha.at(tx, ty);
  if (N > 0) {
    const uint8_t* p = colour.at(tx, ty);
    for (int32_t i = 0; i < N; ++i) sum[i] += p[i * colour.componentStep];
  }
}

TileSource::TileSource(RasterContext* context, const PaintBox& box, const PlaneDescriptor* colour,
                       const PlaneDescriptor* alpha, const IntRect& tile, int32_t components,
                       const TileGeometry& geometry)
    : colour_(colour), alpha_(alpha), tile_(tile), components_(components), g_(geometry) {
  if (components_ < 0 || components_ > 4 || g_.samples < 1 || g_.samples > 4) throwRuntimeError(kErrBadData);
  stepX_ = roundedStep(g_.stepX);
  stepY_ = roundedStep(g_.stepY);
  const double* m = g_.toTile;
  const int32_t n = g_.samples;
  for (int32_t sy = 0, k = 0; sy < n; ++sy) {
    for (int32_t sx = 0; sx < n; ++sx, ++k) {
      const double ox = (sx + 0.5) / n, oy = (sy + 0.5) / n;
      du_[k] = m[0] * ox + m[2] * oy;
      dv_[k] = m[1] * ox + m[3] * oy;
    }
  }
  duLow_ = duHigh_ = du_[0];
  dvLow_ = dvHigh_ = dv_[0];
  for (int32_t k = 1; k < n * n; ++k) {
    duLow_ = std::fmin(duLow_, du_[k]), duHigh_ = std::fmax(duHigh_, du_[k]);
    dvLow_ = std::fmin(dvLow_, dv_[k]), dvHigh_ = std::fmax(dvHigh_, dv_[k]);
  }
  copies_ = g_.samples == 1 && m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == std::floor(m[4]) &&
            m[5] == std::floor(m[5]) && std::fabs(m[4]) < 1e9 && std::fabs(m[5]) < 1e9 && g_.stepX == stepX_ &&
            g_.stepY == stepY_;
  if (copies_) {
    offsetX_ = wrap(static_cast<int64_t>(m[4]), stepX_);
    offsetY_ = wrap(static_cast<int64_t>(m[5]), stepY_);
  }
  PlaneCursor* c = nullptr;
  PlaneCursor* a = nullptr;
  if (components_ == 3) {
    // Four-byte records as the page's pixels (B, G, R, alpha), so that the
    // group kernels and the tile copies move whole records.
    c = rowCursor(context, &colourRow_, box, ViewFormat{1, 3, 4, 1, 0, 0, 1, 0});
    colourRow_.layout.exclusive = 0;
    recordAlphaLayout_ = PlaneLayout{-1, 3, 0, 4, colourRow_.layout.rowStride, 0};
    recordAlpha_ = PlaneDescriptor{colourRow_.data, &colourRow_.rect, &recordAlphaLayout_};
    a = context->cursorFor(&recordAlpha_);
    const TileAddressing ta = addressing(alpha_), tc = addressing(colour_);
    tileRecords_ = bgraRecords(ta, tc) && recordOffsetsFit(ta, tile_);
    narrowRecords_ = tileRecords_ && recordOffsetsFit16(ta, tile_);
  } else {
    if (components_ > 0) {
      c = rowCursor(context, &colourRow_, box, ViewFormat{0, components_, components_, 0, 0, 0, 1, 0});
    }
    a = rowCursor(context, &alphaRow_, box, ViewFormat{0, 1, 1, 0, 0, 0, 1, 0});
  }
  set_ = PlaneSet{context->cursorFor(context->fullPlane()), a, c};
  planeSetCount = 1;
  planeSets = &set_;
  flags = 0;  // computed per run: combining nodes must ask for every run
  shapeIsFull = 1;
  alphaIsFull = 0;
}

void TileSource::copyRun(int32_t x, int32_t xEnd) {
  uint8_t* a = set_.alpha->at(x);
  uint8_t* c = set_.colour != nullptr ? set_.colour->at(x) : nullptr;
  const int32_t aStep = set_.alpha->layout->pixelStep;
  const int32_t cStep = set_.colour != nullptr ? set_.colour->layout->pixelStep : 0;
  const int32_t cComp = set_.colour != nullptr ? set_.colour->layout->componentStep : 0;
  const int32_t ty = wrap(static_cast<int64_t>(row_) + offsetY_, stepY_);
  int32_t tx = wrap(static_cast<int64_t>(x) + offsetX_, stepX_);
  const bool rowInside = ty < tile_.y1;
  const uint8_t* alphaRow = rowInside ? alpha_->pixel(0, ty) : nullptr;
  const uint8_t* colourRow = rowInside && components_ > 0 ? colour_->pixel(0, ty) : nullptr;
  const int32_t srcAlphaStep = alpha_->layout->pixelStep;
  const int32_t srcPixel = components_ > 0 ? colour_->layout->pixelStep : 0;
  const int32_t srcComp = components_ > 0 ? colour_->layout->componentStep : 0;
  // Locals: the byte stores could alias the members.
  const int32_t n = components_, tileWidth = tile_.x1, step = stepX_;
  if (n == 3 && tileRecords_) {
    // Whole records: a span up to the next tile's start copied, then the
    // gap after it cleared.
    uint8_t* out = c - 2;
    const uint8_t* tileRow = rowInside ? alphaRow - 3 : nullptr;
    for (int32_t px = x; px < xEnd;) {
      const int32_t span = std::min(xEnd - px, step - tx);
      const int32_t inside = rowInside ? std::max(0, std::min(span, tileWidth - tx)) : 0;
      if (inside > 0) std::memcpy(out, tileRow + 4 * static_cast<ptrdiff_t>(tx), 4 * static_cast<size_t>(inside));
      if (span > inside) {
        std::memset(out + 4 * static_cast<ptrdiff_t>(inside), 0, 4 * static_cast<size_t>(span - inside));
      }
      out += 4 * static_cast<ptrdiff_t>(span);
      px += span;
      tx += span;
      if (tx == step) tx = 0;
    }
    return;
  }
  if (n == 3) {
    // A span up to the next tile's start: its pixels inside the tile, then
    // those in the gap after it.
    for (int32_t px = x; px < xEnd;) {
      const int32_t span = std::min(xEnd - px, step - tx);
      const int32_t inside = rowInside ? std::max(0, std::min(span, tileWidth - tx)) : 0;
      const uint8_t* pa = inside > 0 ? alphaRow + static_cast<ptrdiff_t>(tx) * srcAlphaStep : nullptr;
      const uint8_t* p = inside > 0 ? colourRow + static_cast<ptrdiff_t>(tx) * srcPixel : nullptr;
      for (int32_t i = 0; i < inside; ++i, a += aStep, c += cStep, pa += srcAlphaStep, p += srcPixel) {
        *a = *pa;
        const uint8_t c0 = p[0], c1 = p[srcComp], c2 = p[2 * srcComp];
        c[0] = c0, c[cComp] = c1, c[2 * cComp] = c2;
      }
      for (int32_t i = inside; i < span; ++i, a += aStep, c += cStep) {
        *a = 0;
        c[0] = c[cComp] = c[2 * cComp] = 0;
      }
      px += span;
      tx += span;
      if (tx == step) tx = 0;
    }
    return;
  }
  for (int32_t px = x; px < xEnd; ++px, a += aStep, c += cStep) {
    if (rowInside && tx < tileWidth) {
      *a = alphaRow[static_cast<ptrdiff_t>(tx) * srcAlphaStep];
      const uint8_t* p = colourRow + static_cast<ptrdiff_t>(tx) * srcPixel;
      for (int32_t i = 0; i < n; ++i) c[i * cComp] = p[i * srcComp];
    } else {
      *a = 0;
      for (int32_t i = 0; i < n; ++i) c[i * cComp] = 0;
    }
    if (++tx == step) tx = 0;
  }
}

int32_t TileSource::prepareRun(int32_t x, int32_t xEnd) {
  if (copies_) {
    copyRun(x, xEnd);
    activePlaneSet = 0;
    return xEnd;
  }
  switch (components_) {
    case 0: sampleRun<0, false>(x, xEnd); break;
    case 1: sampleRun<1, false>(x, xEnd); break;
    case 2: sampleRun<2, false>(x, xEnd); break;
    case 3:
      if (tileRecords_) {
        sampleRun<3, true>(x, xEnd);
      } else {
        sampleRun<3, false>(x, xEnd);
      }
      break;
    default: sampleRun<4, false>(x, xEnd); break;
  }
  activePlaneSet = 0;
  return xEnd;
}

template <int32_t N, bool kRecords>
void TileSource::sampleRun(int32_t x, int32_t xEnd) {
  // Locals: the byte stores could alias the members.
  const int32_t n = g_.samples;
  const double m[6] = {g_.toTile[0], g_.toTile[1], g_.toTile[2], g_.toTile[3], g_.toTile[4], g_.toTile[5]};
  const double stepX = g_.stepX, stepY = g_.stepY;
  const int32_t row = row_, tileX1 = tile_.x1, tileY1 = tile_.y1;
  uint8_t* a = set_.alpha->at(x);
  uint8_t* c = set_.colour != nullptr ? set_.colour->at(x) : nullptr;
  const int32_t aStep = set_.alpha->layout->pixelStep;
  const int32_t cStep = set_.colour != nullptr ? set_.colour->layout->pixelStep : 0;
  const int32_t cComp = set_.colour != nullptr ? set_.colour->layout->componentStep : 0;
  const int32_t total = n * n;
  // (sum + total / 2) / total for a sum of 0 to total * 255 as a multiply
  // and a shift: exact for 1, 4 and 16 samples, and for 9, as 9 * 7282 =
  // 2^16 + 2 errs by less than 1/9 below 32768.
  const int32_t half = total >> 1, meanFactor = total == 9 ? 7282 : 65536 / total;
  const auto mean = [half, meanFactor](int32_t sum) { return (sum + half) * meanFactor >> 16; };
  // The tile offsets of the samples from a pixel's corner.
  alignas(16) double du[16], dv[16];
  std::memcpy(du, du_, sizeof du);
  std::memcpy(dv, dv_, sizeof dv);
  // The samples' offsets span [duLow, duHigh] x [dvLow, dvHigh]: a pixel
  // whose offsets all land in [0, limit) needs no reduction of its samples
  // (a sum with a larger offset is never smaller).
  const double duLow = duLow_, duHigh = duHigh_, dvLow = dvLow_, dvHigh = dvHigh_;
  const double limitX = std::fmin(stepX, tileX1), limitY = std::fmin(stepY, tileY1);
  const TileAddressing alpha = addressing(alpha_);
  const TileAddressing colour = N > 0 ? addressing(colour_) : TileAddressing{};
  // With records: the first record's first byte (B), pixels four bytes apart.
  const uint8_t* const records = kRecords ? alpha.data + (alpha.origin - 3) : alpha.data;
  const int32_t recordStride = kRecords ? static_cast<int32_t>(alpha.rowStride) : 0;
#if defined(__SSE2__)
  const bool narrow = kRecords && narrowRecords_ && total == 16;
  // Record offsets as 4 tx + stride ty from (tx, ty) pairs of 16-bit lanes.
  const __m128i offsetFactors = _mm_set1_epi32(static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint16_t>(narrow ? recordStride : 0)) << 16 | 4u));
#endif
  // An axis-aligned matrix: a sample's tile row depends on the device row
  // only and its tile column on the device column only, so the rows are
  // found once per run and the columns once per pixel.
  const bool separable = m[1] == 0 && m[2] == 0;
  int32_t rows[4];
  if (separable) {
    double v = m[1] * x + m[3] * row + m[5];
    v -= stepY * floorOf(v / stepY);
    if (!(v >= 0 && v <= stepY)) v = 0;
    for (int32_t sy = 0; sy < n; ++sy) rows[sy] = tileIndex(v + dv[sy * n], stepY, tileY1);
  }
  StepReduction reduceU, reduceV;
  for (int32_t px = x; px < xEnd; ++px, a += aStep, c += cStep) {
    // The pixel's corner, reduced into the first tile once.
    double u = reduceU.of(m[0] * px + m[2] * row + m[4], stepX);
    if (!(u >= 0 && u <= stepX)) u = 0;
    int32_t sum[N + 1] = {};
    // With records: B and R summed in the halves of one word (sixteen
    // samples of 255 stay below 2^16), the whole records in a wide sum
    // that less the first leaves G and alpha.
    uint32_t lowSum = 0;
    uint64_t wordSum = 0;
    auto add = [&](int32_t tx, int32_t ty) {
      if (kRecords) {
        uint32_t w;
        std::memcpy(&w, records + (recordStride * ty + 4 * tx), 4);
        lowSum += w & 0x00FF00FFu;
        wordSum += w;
      } else {
        addSample<N>(alpha, colour, tx, ty, sum);
      }
    };
    if (separable) {
      int32_t columns[4];
      for (int32_t sx = 0; sx < n; ++sx) columns[sx] = tileIndex(u + du[sx], stepX, tileX1);
      for (int32_t sy = 0; sy < n; ++sy) {
        if (rows[sy] < 0) continue;
        for (int32_t sx = 0; sx < n; ++sx) {
          if (columns[sx] >= 0) add(columns[sx], rows[sy]);
        }
      }
    } else {
      double v = reduceV.of(m[1] * px + m[3] * row + m[5], stepY);
      if (!(v >= 0 && v <= stepY)) v = 0;
      const double uLow = u + duLow, uHigh = u + duHigh, vLow = v + dvLow, vHigh = v + dvHigh;
      if (uLow >= 0 && uHigh < limitX && vLow >= 0 && vHigh < limitY) {
        // Every sample of the pixel lies inside the tile, unwrapped.
#if defined(__SSE2__)
        if (narrow) {
          const uint32_t word = meanOfRecords16(records, du, dv, u, v, offsetFactors);
          std::memcpy(c - 2, &word, sizeof word);
          continue;
        }
#endif
        if (total == 16) {
#pragma GCC unroll 16
          for (int32_t k = 0; k < 16; ++k) add(static_cast<int32_t>(u + du[k]), static_cast<int32_t>(v + dv[k]));
        } else {
          for (int32_t k = 0; k < total; ++k) {
            add(static_cast<int32_t>(u + du[k]), static_cast<int32_t>(v + dv[k]));
          }
        }
      } else if ((uLow >= 0 && uLow >= limitX && uHigh < stepX) || (vLow >= 0 && vLow >= limitY && vHigh < stepY)) {
        // Every sample lies in the gap after the tile along one axis: the
        // pixel is transparent.
      } else if (uLow >= 0 && uHigh < stepX && vLow >= 0 && vHigh < stepY) {
        // No sample needs reducing: only the tile's limits are tested.
        for (int32_t k = 0; k < total; ++k) {
          const double tu = u + du[k], tv = v + dv[k];
          if (tu < tileX1 && tv < tileY1) add(static_cast<int32_t>(tu), static_cast<int32_t>(tv));
        }
      } else {
        for (int32_t k = 0; k < total; ++k) {
          const int32_t tx = tileIndex(u + du[k], stepX, tileX1);
          const int32_t ty = tileIndex(v + dv[k], stepY, tileY1);
          if (tx >= 0 && ty >= 0) add(tx, ty);
        }
      }
    }
    if (kRecords) {
      const uint64_t highSum = (wordSum - lowSum) >> 8;
      sum[0] = static_cast<int32_t>(lowSum >> 16);
      sum[1] = static_cast<int32_t>(highSum & 0xFFFFu);
      sum[2] = static_cast<int32_t>(lowSum & 0xFFFFu);
      sum[N] = static_cast<int32_t>(highSum >> 16);
    }
    const int32_t alphaMean = mean(sum[N]);
    if (kRecords) {
      // The output rows are records too (B, G, R, alpha from c - 2): one
      // word.
      static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are written as little-endian words");
      const auto capped = [&](int32_t s) {
        const int32_t value = mean(s);
        return static_cast<uint32_t>(value > alphaMean ? alphaMean : value);
      };
      const uint32_t word = static_cast<uint32_t>(alphaMean) << 24 | capped(sum[0]) << 16 | capped(sum[1]) << 8 |
                            capped(sum[2]);
      std::memcpy(c - 2, &word, sizeof word);
      continue;
    }
    *a = static_cast<uint8_t>(alphaMean);
    for (int32_t i = 0; i < N; ++i) {
      const int32_t value = mean(sum[i]);
      c[i * cComp] = static_cast<uint8_t>(value > alphaMean ? alphaMean : value);
    }
  }
}

}  // namespace raster
}  // namespace lumora
