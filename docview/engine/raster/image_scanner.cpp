#include "engine/raster/image_scanner.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace imaging {

uint32_t ImageScanner::workBytes() const {
  const uint32_t row = checkedMulSize(static_cast<uint32_t>(planes),
                                      static_cast<uint32_t>(outputRect.x1 - outputRect.x0)).value;
  return checkedAddSize(checkedAddSize(row, 15).value & ~15u, scratchBytes()).value;
}

void ImageScanner::prepare(raster::RasterContext* context, const ScannerRequest& r) {
  const Matrix linear{r.matrix.a, r.matrix.b, r.matrix.c, r.matrix.d, 0, 0};
  if (Matrix::invert(&inverse_, linear) == 0) throwRuntimeError(kErrBadData);
  originX_ = r.matrix.e;
  originY_ = r.matrix.f;
  bufferRect_ = *r.buffer->rect;
  image_ = r.imageBounds;
  const raster::PlaneLayout& l = *r.buffer->layout;
  base_ = r.buffer->data + l.firstOffset;
  rowStride_ = l.rowStride;
  planeStride_ = l.componentStep;
  planes = l.components();
  rotated_ = (inverse_.b != 0 || inverse_.c != 0) ? 1 : 0;
  wrap_ = (r.periodX > 0 && r.periodY > 0) ? 1 : 0;
  tileOriginX_ = r.tileOriginX;
  tileOriginY_ = r.tileOriginY;
  periodX_ = r.periodX;
  periodY_ = r.periodY;
  firstRow_ = 1;
  Fixed large, small;
  Matrix::scaleExtrema(r.matrix, &large, &small);
  if (large < 0) large = kFixedMax;
  if (small < 0) small = kFixedMax;
  if (large < kFixedOne && small < kFixedOne) {
    filterScale_ = small < large ? small : large;
  } else {
    filterScale_ = static_cast<Fixed>((static_cast<int64_t>(large) + small) >> 1);
  }
  IntRect out = r.clipBounds;
  if (r.targetClip != nullptr) IntRect::intersect(&out, out, *r.targetClip);
  if (out.isEmpty()) out = IntRect{out.x0, out.y0, out.x0, out.y0};
  outputRect = out;
  const uint32_t width = static_cast<uint32_t>(out.x1 - out.x0);
  outPlaneStride_ = static_cast<int32_t>(width);
  outputLayout = raster::PlaneLayout{planes == 1 ? -1 : planes, 0, static_cast<int32_t>(width), 1, 0, 0};
  const uint32_t bytes = checkedAddSize(workBytes(), 128 + 4096).value;
  outputRow = static_cast<uint8_t*>(context->allocate(bytes));
  std::memset(outputRow, 0, bytes);
}

int64_t ImageScanner::wrapped(int64_t v, Fixed origin, Fixed period) {
  if (period <= 0) return v;
  const int64_t rel = v - origin;
  int64_t q = rel / period;
  if (rel < 0 && q * period != rel) --q;
  return v - q * period;
}

void ImageScanner::map(int32_t x, int32_t y, int64_t* X, int64_t* Y) const {
  const int64_t mx = static_cast<int64_t>(x) * 65536 + 0x8000 - originX_;
  const int64_t my = static_cast<int64_t>(y) * 65536 + 0x8000 - originY_;
  *X = (static_cast<int64_t>(inverse_.a) * mx + static_cast<int64_t>(inverse_.c) * my) >> 16;
  *Y = (static_cast<int64_t>(inverse_.b) * mx + static_cast<int64_t>(inverse_.d) * my) >> 16;
}

namespace {

// Clips [x0, x1) to the output row; false when nothing is left.
bool clipSpan(const IntRect& out, int32_t* x0, int32_t* x1) {
  if (*x0 < out.x0) *x0 = out.x0;
  if (*x1 > out.x1) *x1 = out.x1;
  return *x0 < *x1;
}

int64_t clampTo(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

NearestImageScanner::NearestImageScanner(raster::RasterContext* context, const ScannerRequest& request,
                                         bool strict) {
  strict_ = strict ? 1 : 0;
  prepare(context, request);
}

void NearestImageScanner::scanRow(int32_t y, int32_t x0, int32_t x1) {
  if (!clipSpan(outputRect, &x0, &x1) || image_.isEmpty()) return;
  // Strict: the image itself; otherwise its one-pixel border too, where the
  // buffer holds one.
  int64_t lx = image_.x0, hx = image_.x1 - 1, ly = image_.y0, hy = image_.y1 - 1;
  if (!strict_) {
    if (bufferRect_.x0 < image_.x0) --lx;
    if (bufferRect_.x1 > image_.x1) ++hx;
    if (bufferRect_.y0 < image_.y0) --ly;
    if (bufferRect_.y1 > image_.y1) ++hy;
  }
  int64_t X, Y;
  map(x0, y, &X, &Y);
  for (int32_t x = x0; x < x1; ++x, X += inverse_.a, Y += inverse_.b) {
    int64_t cx = X >> 16, cy = Y >> 16;
    if (wrap_ && (cx < lx || cx > hx)) cx = wrapped(X, tileOriginX_, periodX_) >> 16;
    if (wrap_ && (cy < ly || cy > hy)) cy = wrapped(Y, tileOriginY_, periodY_) >> 16;
    const int64_t col = clampTo(cx, lx, hx);
    const int64_t row = clampTo(cy, ly, hy);
    const uint8_t* src = base_ + (row - bufferRect_.y0) * rowStride_ + (col - bufferRect_.x0);
    uint8_t* dst = outputRow + (x - outputRect.x0);
    for (int32_t k = 0; k < planes; ++k) {
      dst[static_cast<ptrdiff_t>(k) * outPlaneStride_] = src[static_cast<ptrdiff_t>(k) * planeStride_];
    }
  }
  firstRow_ = 0;
}

void FilteredImageScanner::reach(const ResamplingFilter& f, int32_t* before, int32_t* after) {
  *before = -f.firstTap > -f.marginLeft ? -f.firstTap : -f.marginLeft;
  *after = f.lastTap + 1 > f.marginRight ? f.lastTap + 1 : f.marginRight;
}

FilteredImageScanner::FilteredImageScanner(raster::RasterContext* context, const ScannerRequest& request,
                                           int32_t kind, int32_t variant, bool strict) {
  strict_ = strict ? 1 : 0;
  prepare(context, request);
  initResamplingFilter(ResamplingParams{kind, variant, filterScale_, filterScale_}, &filter_);
  reach(filter_, &before_, &after_);
  const IntRect grown{image_.x0 - before_, image_.y0 - before_, image_.x1 + after_, image_.y1 + after_};
  const bool fits = image_.isEmpty() ||
                    (grown.x0 >= bufferRect_.x0 && grown.y0 >= bufferRect_.y0 &&
                     grown.x1 <= bufferRect_.x1 && grown.y1 <= bufferRect_.y1);
  if (!fits || filter_.tapCount > 66 || filter_.tapCount < 1) return;
  buildWeightTable(&table_, &context->arena(), filter_);
  gather_ = selectGather(filter_, kind);
  const uint32_t width = static_cast<uint32_t>(outputRect.x1 - outputRect.x0) + 1;
  positions_ = static_cast<GatherCoordinate*>(
      context->allocate(checkedMulSize(width, sizeof(GatherCoordinate)).value));
  xOffsets_ = static_cast<int32_t*>(context->allocate(checkedMulSize(width, 4).value));
  xPhases_ = static_cast<int16_t*>(context->allocate(checkedMulSize(width, 2).value));
  const GatherRoutine fixed[] = {gather2, gather3, gather4, gather5, gather6, gather7, gather8};
  int32_t fixedTaps = 0;
  for (int32_t t = 0; t < 7; ++t) {
    if (gather_ == fixed[t] && table_.taps >= t + 2) fixedTaps = t + 2;
  }
  if (!rotated_) sumTaps_ = fixedTaps;
  if (sumTaps_ != 0) {
    const uint32_t slots = checkedMulSize(static_cast<uint32_t>(sumTaps_), static_cast<uint32_t>(planes)).value;
    int32_t* sums =
        static_cast<int32_t*>(context->allocate(checkedMulSize(checkedMulSize(slots, width).value, 4).value));
    rowSlots_ = static_cast<RowSumSlot*>(context->allocate(checkedMulSize(slots, sizeof(RowSumSlot)).value));
    for (uint32_t i = 0; i < slots; ++i) rowSlots_[i] = RowSumSlot{sums + static_cast<size_t>(i) * width, -1, 0, 0};
  }
  if (fixedTaps != 0) {
    // A row sum is at most 255 x the largest absolute weight sum of a
    // phase, and a column sum that many times more.
    int64_t most = 0;
    for (int32_t p = 0; p <= table_.phases; ++p) {
      const int16_t* w = table_.row(p);
      int64_t sum = 0;
      for (int32_t t = 0; t < fixedTaps; ++t) sum += w[t] < 0 ? -w[t] : w[t];
      if (sum > most) most = sum;
    }
    narrowSums = 255 * most * most + 0x200000 <= INT32_MAX ? 1 : 0;
#if defined(__SSE2__)
    // Each phase's x weights padded with zeros to eight, for row sums (and
    // rotated gathers) of eight bytes at a time.
    const uint32_t phases = static_cast<uint32_t>(table_.phases) + 1;
    eightWeights_ = static_cast<int16_t*>(context->allocate(checkedMulSize(phases, 16).value));
    std::memset(eightWeights_, 0, static_cast<size_t>(phases) * 16);
    for (uint32_t p = 0; p < phases; ++p) {
      std::memcpy(eightWeights_ + 8 * p, table_.row(static_cast<int32_t>(p)), static_cast<size_t>(fixedTaps) * 2);
    }
    if (rotated_ && narrowSums) {
      wideTaps_ = fixedTaps;
      yPairs_ = static_cast<int16_t*>(context->allocate(checkedMulSize(phases, 64).value));
      pairWeightRows(table_, fixedTaps, yPairs_);
    }
#endif
  }
  if (gather_ != gatherBox) {
    identity_ = static_cast<int8_t*>(context->allocate(static_cast<uint32_t>(table_.phases) + 1));
    for (int32_t p = 0; p <= table_.phases; ++p) identity_[p] = static_cast<int8_t>(identityTap(table_, p));
  }
}

uint32_t FilteredImageScanner::scratchBytes() const {
  return checkedAddSize(checkedMulSize(static_cast<uint32_t>(outputRect.x1 - outputRect.x0), 8).value,
                        128).value;
}

void FilteredImageScanner::computeTaps(int32_t y, int32_t x0, int32_t x1) {
  const int64_t P = table_.phases;
  const int64_t loX = static_cast<int64_t>(image_.x0) * 65536, hiX = static_cast<int64_t>(image_.x1) * 65536;
  const int64_t loY = static_cast<int64_t>(image_.y0) * 65536, hiY = static_cast<int64_t>(image_.y1) * 65536;
  // Reference pixel c = floor(X + 1/2); phase = c + 1/2 - X in (0, 1].
  auto wrapX = [this, loX, hiX](int64_t v) {
    return wrap_ && (v < loX || v > hiX) ? wrapped(v, tileOriginX_, periodX_) : v;
  };
  auto wrapY = [this, loY, hiY](int64_t v) {
    return wrap_ && (v < loY || v > hiY) ? wrapped(v, tileOriginY_, periodY_) : v;
  };
  auto tap = [P](int64_t v, int64_t* c) {
    *c = (v + 0x8000) >> 16;
    const int64_t g = (*c * 65536) + 0x8000 - v;
    return static_cast<int16_t>((g * P + 0x8000) >> 16);
  };
  const int32_t t0 = filter_.firstTap;
  int64_t X, Y;
  map(x0, y, &X, &Y);
  if (!rotated_) {
    int64_t cy;
    const int16_t py = tap(clampTo(wrapY(Y), loY, hiY), &cy);
    const int32_t yOff = static_cast<int32_t>((cy + t0 - bufferRect_.y0) * rowStride_);
    firstTapRow_ = static_cast<int32_t>(cy + t0 - bufferRect_.y0);
    // A column's x taps depend on the column alone (map() is exact), kept
    // by column from outputRect.x0 for the interval [columnsLow_,
    // columnsHigh_) computed so far.
    const int32_t c0 = x0 - outputRect.x0, c1 = x1 - outputRect.x0;
    const int64_t X0 = X - static_cast<int64_t>(c0) * inverse_.a;  // X at column 0
    auto columns = [&](int32_t from, int32_t to) {
      int64_t cx;
      for (int32_t c = from; c < to; ++c) {
        xPhases_[c] = tap(clampTo(wrapX(X0 + static_cast<int64_t>(c) * inverse_.a), loX, hiX), &cx);
        xOffsets_[c] = static_cast<int32_t>(cx + t0 - bufferRect_.x0);
      }
    };
    const bool sameColumns = !firstRow_ && x0 == lastX0_ && x1 == lastX1_;
    if (firstRow_ || c1 < columnsLow_ || c0 > columnsHigh_) {
      columns(c0, c1);
      columnsLow_ = c0;
      columnsHigh_ = c1;
    } else {
      if (c0 < columnsLow_) {
        columns(c0, columnsLow_);
        columnsLow_ = c0;
      }
      if (c1 > columnsHigh_) {
        columns(columnsHigh_, c1);
        columnsHigh_ = c1;
      }
    }
    const int32_t* offsets = xOffsets_ + c0;
    const int16_t* phases = xPhases_ + c0;
    if (!sameColumns) {
      columnsCopy_ = identity_ != nullptr;
      for (int32_t i = 0; columnsCopy_ && i < x1 - x0; ++i) {
        const int32_t j = identity_[phases[i]];
        columnsCopy_ = j >= 0 && offsets[i] + j == offsets[0] + identity_[phases[0]] + i;
      }
    }
    rowPhase_ = py;
    rowIdentity_ = identity_ != nullptr ? identity_[py] : -1;
    if (columnsCopy_) columnOffset_ = yOff + offsets[0] + identity_[phases[0]];
    // The gathers through row sums and down columns read no positions.
    if (!columnsCopy_ && (rowIdentity_ >= 0 || sumTaps_ == 0)) {
      for (int32_t i = 0; i < x1 - x0; ++i) positions_[i] = GatherCoordinate{offsets[i] + yOff, phases[i], py};
    }
    return;
  }
  columnsCopy_ = false;
  rowIdentity_ = -1;
  int64_t lastColumn = 0;
  // The members the loop reads held in locals (the stores to the positions
  // would otherwise reload them); without wrapping the positions clamp only.
  const int64_t stepX = inverse_.a, stepY = inverse_.b, stride = rowStride_;
  const int64_t columnBase = t0 - bufferRect_.x0, rowBase = t0 - bufferRect_.y0;
  GatherCoordinate* const positions = positions_;
  auto fill = [&](auto wrapColumn, auto wrapRow) {
    for (int32_t i = 0; i < x1 - x0; ++i, X += stepX, Y += stepY) {
      int64_t cx, cy;
      const int16_t px = tap(clampTo(wrapColumn(X), loX, hiX), &cx);
      const int16_t py = tap(clampTo(wrapRow(Y), loY, hiY), &cy);
      const int64_t column = cx + columnBase;
      if (column > lastColumn) lastColumn = column;
      positions[i] = GatherCoordinate{static_cast<int32_t>((cy + rowBase) * stride + column), px, py};
    }
  };
  if (wrap_) {
    fill(wrapX, wrapY);
  } else {
    auto same = [](int64_t v) { return v; };
    fill(same, same);
  }
  wideRow_ = wideTaps_ != 0 && lastColumn <= static_cast<int64_t>(bufferRect_.x1 - bufferRect_.x0) - 8;
}

void FilteredImageScanner::scanRow(int32_t y, int32_t x0, int32_t x1) {
  if (gather_ == nullptr || image_.isEmpty() || !clipSpan(outputRect, &x0, &x1)) return;
  computeTaps(y, x0, x1);
  lastX0_ = x0;
  lastX1_ = x1;
  firstRow_ = 0;
  // Where the x or the y weight rows are identities the gather reduces to
  // a filter along the other axis (or a copy), with the same rounding.
#if defined(__SSE2__)
  if (wideRow_ && narrowSums) {
    gatherEightWide(x1 - x0, base_, rowStride_, positions_, eightWeights_, yPairs_, wideTaps_, planes, planeStride_,
                    outPlaneStride_, outputRow + (x0 - outputRect.x0));
    return;
  }
#endif
  for (int32_t k = 0; k < planes; ++k) {
    const uint8_t* plane = base_ + static_cast<ptrdiff_t>(k) * planeStride_;
    uint8_t* out = outputRow + static_cast<ptrdiff_t>(k) * outPlaneStride_ + (x0 - outputRect.x0);
    if (columnsCopy_ && rowIdentity_ >= 0) {
      std::memcpy(out, plane + columnOffset_ + rowIdentity_ * rowStride_, static_cast<size_t>(x1 - x0));
    } else if (columnsCopy_) {
      gatherColumns(x1 - x0, plane + columnOffset_, rowStride_, table_.row(rowPhase_), table_.taps, out);
    } else if (rowIdentity_ >= 0) {
      gatherAlongRow(x1 - x0, plane + rowIdentity_ * rowStride_, positions_, &table_, out);
    } else if (sumTaps_ != 0 && !rotated_) {
      gatherThroughRowSums(k, plane, x0, x1 - x0, out);
    } else {
      gather_(x1 - x0, plane, rowStride_, positions_, &table_, &table_, out);
    }
  }
}

namespace {

// The column sums of count output pixels over kTaps rows of row sums, when
// every partial sum fits 32 bits: four columns at a time.
template <int32_t kTaps>
void narrowColumnSums(const int32_t* const* rows, const int16_t* wy, int32_t count, uint8_t* out) {
  typedef int32_t Lanes __attribute__((vector_size(16)));
  typedef uint8_t Bytes __attribute__((vector_size(4)));
  int32_t i = 0;
  for (; count - i >= 4; i += 4) {
    Lanes sum = Lanes{} + 0x200000;
#pragma GCC unroll 8
    for (int32_t t = 0; t < kTaps; ++t) {
      Lanes v;
      std::memcpy(&v, rows[t] + i, sizeof v);
      sum += v * static_cast<int32_t>(wy[t]);
    }
    sum >>= 22;
    sum &= sum > 0;
    const Lanes high = sum > 255;
    sum = (sum & ~high) | (high & 255);
    const Bytes bytes = __builtin_convertvector(sum, Bytes);
    std::memcpy(out + i, &bytes, sizeof bytes);
  }
  for (; i < count; ++i) {
    int32_t sum = 0x200000;
    for (int32_t t = 0; t < kTaps; ++t) sum += wy[t] * rows[t][i];
    const int32_t v = sum >> 22;
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

int32_t splitRowSum(int32_t h) { return h + (h & ~0x7FFF); }

#if defined(__SSE2__)
// SSE2 has no 32-bit lane multiply, but multiplies 16-bit pairs and adds
// each pair. Where narrowSums holds a row sum h (|h| < 2^21) is kept as
// the pair (h mod 2^15, h >> 15), the word h + (h & ~0x7FFF); the low and
// the high halves are summed under the weights apart and recombined as
// low + (high << 15): the same integer sum. The lanes wrap, but the sum
// itself fits 32 bits.
constexpr bool kSplitRowSums = true;

template <int32_t kTaps>
void splitColumnSums(const int32_t* const* rows, const int16_t* wy, int32_t count, uint8_t* out) {
  // Taps paired: the halves of two rows' sums interleaved give, under the
  // pair of weights, (low, high) sums of two pixels a vector; an odd last
  // tap is paired with a zero weight.
  constexpr int32_t kPairs = (kTaps + 1) / 2;
  __m128i weights[kPairs];
  for (int32_t p = 0; p < kPairs; ++p) {
    const int16_t second = 2 * p + 1 < kTaps ? wy[2 * p + 1] : 0;
    weights[p] = _mm_unpacklo_epi16(_mm_set1_epi16(wy[2 * p]), _mm_set1_epi16(second));
  }
  const __m128i round = _mm_set1_epi32(0x200000);
  auto four = [&](int32_t i) {
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int32_t p = 0; p < kPairs; ++p) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + i));
      const __m128i u = 2 * p + 1 < kTaps ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + i)) : v;
      a = _mm_add_epi32(a, _mm_madd_epi16(_mm_unpacklo_epi16(v, u), weights[p]));
      b = _mm_add_epi32(b, _mm_madd_epi16(_mm_unpackhi_epi16(v, u), weights[p]));
    }
    // a: (low, high) of pixels 0 and 1; b: of pixels 2 and 3.
    const __m128i low = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i high = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(low, round), _mm_slli_epi32(high, 15)), 22);
  };
  int32_t i = 0;
  // The saturating packs clamp to 0..255 as the scalar sums do.
  for (; count - i >= 16; i += 16) {
    const __m128i s01 = _mm_packs_epi32(four(i), four(i + 4));
    const __m128i s23 = _mm_packs_epi32(four(i + 8), four(i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(s01, s23));
  }
  for (; count - i >= 4; i += 4) {
    const __m128i s = _mm_packs_epi32(four(i), four(i));
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(s, s));
    std::memcpy(out + i, &bytes, sizeof bytes);
  }
  for (; i < count; ++i) {
    int32_t sum = 0x200000;
    for (int32_t t = 0; t < kTaps; ++t) {
      const int32_t word = rows[t][i];
      sum += wy[t] * ((word >> 16) * 0x8000 + (word & 0xFFFF));
    }
    const int32_t v = sum >> 22;
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}
#else
constexpr bool kSplitRowSums = false;
#endif

}  // namespace

// The gather of gatherFixed<sumTaps_> with the same integer sums: the x
// taps of a buffer row summed in 32 bits, the y taps of those sums in 64
// (in 32 where narrowSums bounds them), rounded and clamped alike. Without
// rotation a column's x taps depend on the column alone (map() is exact),
// so a row's sums serve every run that reaches the column; each slot keeps
// the interval of columns it holds.
void FilteredImageScanner::gatherThroughRowSums(int32_t k, const uint8_t* plane, int32_t x0, int32_t count,
                                                uint8_t* out) {
  const int32_t taps = sumTaps_;
  const int32_t c0 = x0 - outputRect.x0, c1 = c0 + count;
  const bool split = kSplitRowSums && narrowSums;
#if defined(__SSE2__)
  const int32_t rowBytes = bufferRect_.x1 - bufferRect_.x0;
#endif
  RowSumSlot* slots = rowSlots_ + static_cast<ptrdiff_t>(k) * taps;
  const int32_t* rows[8];
  for (int32_t t = 0; t < taps; ++t) {
    const int32_t r = firstTapRow_ + t;
    RowSumSlot& slot = slots[((r % taps) + taps) % taps];
    int32_t* sums = slot.sums;
    const uint8_t* src = plane + static_cast<ptrdiff_t>(r) * rowStride_;
    // Sums of the columns [from, to) of this run.
    auto sumColumns = [&](int32_t from, int32_t to) {
      int32_t c = from;
#if defined(__SSE2__)
      // Four columns at a time where each has eight bytes in the row: the
      // four pair-multiply results transposed as they are added, so that
      // one vector holds the four sums.
      const __m128i zero = _mm_setzero_si128();
      for (; eightByteRows && to - c >= 4; c += 4) {
        const int32_t* o = xOffsets_ + c;
        if (o[0] > rowBytes - 8 || o[1] > rowBytes - 8 || o[2] > rowBytes - 8 || o[3] > rowBytes - 8) break;
        __m128i p[4];
#pragma GCC unroll 4
        for (int32_t j = 0; j < 4; ++j) {
          const __m128i bytes =
              _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + o[j])), zero);
          p[j] = _mm_madd_epi16(
              bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(eightWeights_ + 8 * xPhases_[c + j])));
        }
        const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(p[0], p[1]), _mm_unpackhi_epi32(p[0], p[1]));
        const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(p[2], p[3]), _mm_unpackhi_epi32(p[2], p[3]));
        __m128i h = _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
        if (split) h = _mm_add_epi32(h, _mm_andnot_si128(_mm_set1_epi32(0x7FFF), h));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + c), h);
      }
#endif
      for (; c < to; ++c) {
        const uint8_t* s = src + xOffsets_[c];
        int32_t h = 0;
#if defined(__SSE2__)
        // Eight bytes from the column's first tap, where the row holds
        // them, under its weights and zeros: the same sum.
        if (eightByteRows && xOffsets_[c] <= rowBytes - 8) {
          const __m128i bytes =
              _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), _mm_setzero_si128());
          __m128i p = _mm_madd_epi16(
              bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(eightWeights_ + 8 * xPhases_[c])));
          p = _mm_add_epi32(p, _mm_shuffle_epi32(p, _MM_SHUFFLE(1, 0, 3, 2)));
          p = _mm_add_epi32(p, _mm_shuffle_epi32(p, _MM_SHUFFLE(2, 3, 0, 1)));
          h = _mm_cvtsi128_si32(p);
          sums[c] = split ? splitRowSum(h) : h;
          continue;
        }
#endif
        const int16_t* wx = table_.row(xPhases_[c]);
        for (int32_t j = 0; j < taps; ++j) h += wx[j] * s[j];
        sums[c] = split ? splitRowSum(h) : h;
      }
    };
    if (slot.row != r || c1 < slot.low || c0 > slot.high) {
      sumColumns(c0, c1);
      slot.row = r;
      slot.low = c0;
      slot.high = c1;
    } else {
      if (c0 < slot.low) {
        sumColumns(c0, slot.low);
        slot.low = c0;
      }
      if (c1 > slot.high) {
        sumColumns(slot.high, c1);
        slot.high = c1;
      }
    }
    rows[t] = sums + c0;
  }
  const int16_t* wy = table_.row(rowPhase_);
#if defined(__SSE2__)
  if (split) {
    switch (taps) {
      case 2: return splitColumnSums<2>(rows, wy, count, out);
      case 3: return splitColumnSums<3>(rows, wy, count, out);
      case 4: return splitColumnSums<4>(rows, wy, count, out);
      case 5: return splitColumnSums<5>(rows, wy, count, out);
      case 6: return splitColumnSums<6>(rows, wy, count, out);
      case 7: return splitColumnSums<7>(rows, wy, count, out);
      case 8: return splitColumnSums<8>(rows, wy, count, out);
      default: break;
    }
  }
#endif
  if (narrowSums) {
    switch (taps) {
      case 2: return narrowColumnSums<2>(rows, wy, count, out);
      case 3: return narrowColumnSums<3>(rows, wy, count, out);
      case 4: return narrowColumnSums<4>(rows, wy, count, out);
      case 5: return narrowColumnSums<5>(rows, wy, count, out);
      case 6: return narrowColumnSums<6>(rows, wy, count, out);
      case 7: return narrowColumnSums<7>(rows, wy, count, out);
      case 8: return narrowColumnSums<8>(rows, wy, count, out);
      default: break;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    int64_t sum = 0;
    for (int32_t t = 0; t < taps; ++t) sum += static_cast<int64_t>(wy[t]) * rows[t][i];
    const int64_t v = (sum + 0x200000) >> 22;
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

ImageScanner* chooseImageScanner(raster::RasterContext* context, const ScannerRequest& request,
                                 int32_t kind, int32_t variant, bool strict) {
  FilteredImageScanner* filtered = context->create<FilteredImageScanner>(context, request, kind, variant, strict);
  if (filtered->canServe()) return filtered;
  // A filtered scanner that cannot serve would draw nothing: the nearest
  // scanner serves images of any number of components.
  return context->create<NearestImageScanner>(context, request, strict);
}

}  // namespace imaging
}  // namespace lumora
