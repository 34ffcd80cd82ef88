#include "engine/raster/gouraud_fill.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/runtime/app_context.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace raster {

namespace {

constexpr Fixed kMinimumHeight = 8192;  // 1/8 pixel

Fixed wrap(int64_t v) { return static_cast<Fixed>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// a (1.0 - f) + b f as two floored 16.16 products.
Fixed lerp(Fixed a, Fixed b, Fixed f) {
  const int64_t left = (static_cast<int64_t>(a) * (static_cast<int64_t>(kFixedOne) - f)) >> 16;
  const int64_t right = (static_cast<int64_t>(b) * f) >> 16;
  return wrap(left + right);
}

// A 16.16 row line, clamped to the range a fraction is taken over.
Fixed rowLine(int32_t row) {
  const int64_t v = static_cast<int64_t>(row) * kFixedOne;
  return static_cast<Fixed>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN + 1), INT32_MAX));
}

Fixed difference(Fixed a, Fixed b) {
  // Clamped by selection, not branches: the sign of a row's distance from
  // an edge's start changes from row to row.
  const int64_t d = static_cast<int64_t>(a) - b;
  return static_cast<Fixed>(std::min<int64_t>(std::max<int64_t>(d, -INT32_MAX), INT32_MAX));
}

// FixedDiv(num, height) for a positive height, by one 64-bit division:
// the quotient truncated toward zero, saturated beyond 32767.0.
Fixed fractionOf(Fixed num, Fixed height) {
  const int64_t q = (static_cast<int64_t>(num) * kFixedOne) / height;
  return static_cast<Fixed>(std::min<int64_t>(std::max<int64_t>(q, kFixedMin), kFixedMax));
}

void copyCorner(GouraudPoint* p, const shading::TriangleCorner& c, int32_t n, bool parameter) {
  p->x = c.x;
  p->y = c.y;
  p->parameter = parameter ? c.parameter : 0;
  p->fraction = 0;
  std::memcpy(p->color, c.color, sizeof(Fixed) * static_cast<size_t>(n));
}

}  // namespace

void GouraudEdge::start(const shading::TriangleCorner& from, const shading::TriangleCorner& to, int32_t r,
                        int32_t n, bool parameter) {
  copyCorner(&startPoint, from, n, parameter);
  copyCorner(&endPoint, to, n, parameter);
  const int64_t span = static_cast<int64_t>(endPoint.y) - startPoint.y;
  if (span < kMinimumHeight) {
    const Fixed y = startPoint.y;
    if ((y & 0xFFFF) > 0xDFFF && (y >> 16) == (endPoint.y >> 16) && y < 0x7FFF0000) {
      endPoint.y = ((y >> 16) + 1) << 16;
      startPoint.y = endPoint.y - kMinimumHeight;
    } else {
      endPoint.y = wrap(static_cast<int64_t>(y) + kMinimumHeight);
    }
    height_ = kMinimumHeight;
  } else {
    height_ = span > INT32_MAX ? INT32_MAX : static_cast<Fixed>(span);
  }
  row = r;
  rowState = 1;
  unclamped_ = false;
  top = &crossing[0];
  bottom = &crossing[1];
  if (parameter) {
    computeAt<true>(top, r, n);
    computeAt<true>(bottom, r + 1, n);
  } else {
    computeAt<false>(top, r, n);
    computeAt<false>(bottom, r + 1, n);
  }
  left = top->x <= bottom->x ? top : bottom;
  right = left == top ? bottom : top;
}

void GouraudEdge::settleLines(int32_t lastLine) {
  const int64_t first = row, last = lastLine;
  // Lines within 32767 rows: row lines in range. Distances from the start
  // within 32 bits, and fractions (distance / height) below 32768.0.
  const int64_t d0 = first * kFixedOne - startPoint.y, d1 = last * kFixedOne - startPoint.y;
  const int64_t limit = (int64_t{kFixedMax} + 1) * height_;
  unclamped_ = first >= -32767 && last <= 32767 && first <= last && d0 >= -INT32_MAX && d1 <= INT32_MAX &&
               -d0 * kFixedOne < limit && d1 * kFixedOne < limit;
}

template <bool kParameter>
inline void GouraudEdge::computeAt(GouraudPoint* p, int32_t line, int32_t n) const {
  const Fixed f = unclamped_ ? static_cast<Fixed>((static_cast<int64_t>(line) * kFixedOne - startPoint.y) *
                                                  kFixedOne / height_)
                             : fractionOf(difference(rowLine(line), startPoint.y), height_);
  p->fraction = f;
  p->x = lerp(startPoint.x, endPoint.x, f);
  p->parameter = kParameter ? lerp(startPoint.parameter, endPoint.parameter, f) : 0;
  if (n == 3) {
    // The usual count, unrolled.
    p->color[0] = lerp(startPoint.color[0], endPoint.color[0], f);
    p->color[1] = lerp(startPoint.color[1], endPoint.color[1], f);
    p->color[2] = lerp(startPoint.color[2], endPoint.color[2], f);
    return;
  }
  for (int32_t k = 0; k < n; ++k) p->color[k] = lerp(startPoint.color[k], endPoint.color[k], f);
}

template <bool kParameter>
inline void GouraudEdge::advanceBy(int32_t n) {
  ++row;
  GouraudPoint* old = top;
  top = bottom;
  bottom = old;
  computeAt<kParameter>(bottom, row + 1, n);
  GouraudPoint* l = left;
  left = right;
  right = l;
}

void GouraudEdge::advance(int32_t n, bool parameter) {
  if (parameter) {
    advanceBy<true>(n);
  } else {
    advanceBy<false>(n);
  }
}

}  // namespace raster

namespace shading {

namespace {

// A parameter in 16-bit units: 1.0 becomes 0xFFFF.
int64_t parameter16(Fixed p) { return p > 0x7FFF ? static_cast<int64_t>(p) - 1 : p; }

uint16_t clampParameter(int64_t p) { return static_cast<uint16_t>(p < 0 ? 0 : p > 0xFFFF ? 0xFFFF : p); }

Fixed difference(Fixed a, Fixed b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  return d > INT32_MAX ? INT32_MAX : d < -INT32_MAX ? -INT32_MAX : static_cast<Fixed>(d);
}

// A value clamped to [0, 1.0] and narrowed: 1.0 gives 255, 0.5 gives 127.
uint8_t colourByte(int64_t v) {
  const int64_t c = v < 0 ? 0 : v > 0x10000 ? 0x10000 : v;
  return static_cast<uint8_t>((c >= 0x8000 ? c - 1 : c) >> 8);
}

Fixed clampInput(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < -INT32_MAX) return -INT32_MAX;
  return static_cast<Fixed>(v);
}

// The columns of a row's span from the left end at lx to the right end at
// rx: xl to spanEnd, of which first to last lie inside columns x0..x1 - 1.
struct SpanColumns {
  int32_t xl, spanEnd, first, last;
};

inline SpanColumns spanColumns(Fixed lx, Fixed rx, int32_t x0, int32_t x1) {
  const int32_t xl = lx >> 16;
  const int32_t xr = rx >= 0x7FFF0001 ? 0x7FFF : (rx + 0xFFFF) >> 16;
  const int32_t spanEnd = xl < xr ? xr - 1 : xl;
  return SpanColumns{xl, spanEnd, xl > x0 ? xl : x0, spanEnd < x1 - 1 ? spanEnd : x1 - 1};
}

// The running values (at column first) and per-pixel steps of count inputs
// over span s, from their values at its left and right ends.
template <typename Left, typename Right>
inline void setUpSpan(const SpanColumns& s, int32_t count, Left leftValue, Right rightValue, int64_t* running,
                      int64_t* step) {
  const int64_t width = static_cast<int64_t>(s.spanEnd) - s.xl;
  const bool clippedLeft = s.first > s.xl;
  if (width == 0) {
    for (int32_t k = 0; k < count; ++k) {
      running[k] = (leftValue(k) + rightValue(k)) >> 1;
      step[k] = 0;
    }
  } else if (width == 1) {
    for (int32_t k = 0; k < count; ++k) {
      const int64_t lv = leftValue(k), rv = rightValue(k);
      running[k] = clippedLeft ? rv : lv;
      step[k] = rv - lv;
    }
  } else {
    // The part of the span left of the clip, as a 16.16 fraction.
    const int64_t fraction = clippedLeft ? (static_cast<int64_t>(s.first - s.xl) << 16) / width : 0;
    for (int32_t k = 0; k < count; ++k) {
      const int64_t lv = leftValue(k), rv = rightValue(k);
      step[k] = (rv - lv) / width;
      running[k] = clippedLeft ? lv + (((rv - lv) * fraction) >> 16) : lv;
    }
  }
}

}  // namespace

MeshCanvas::MeshCanvas(AppContext* ctx, MemoryContext* a) : context(ctx), arena(a) {}

MeshCanvas::~MeshCanvas() { context->heap.free(parameters); }

void MeshCanvas::beginParameterTest(const IntRect& box) {
  const uint32_t w = box.isEmpty() ? 0 : static_cast<uint32_t>(box.x1 - box.x0);
  const uint32_t h = box.isEmpty() ? 0 : static_cast<uint32_t>(box.y1 - box.y0);
  const uint32_t area = checkedMulSize(w, h).value;
  if (area > parameterCapacity) {
    const uint32_t bytes = checkedMulSize(area, 2).value;
    context->heap.free(parameters);
    parameters = nullptr;
    parameterCapacity = 0;
    parameters = static_cast<uint16_t*>(context->heap.allocate(bytes));
    parameterCapacity = area;
  }
  parameterBox = box;
  if (area != 0) std::memset(parameters, 0, static_cast<size_t>(area) * 2);
  parameterTest = parameters != nullptr ? parameters : reinterpret_cast<uint16_t*>(&parameterCapacity);
}

void MeshCanvas::fillTriangle(TriangleCorner a, TriangleCorner b, TriangleCorner c, int32_t n, bool transform) {
  ++triangleCount;
  if (transform) {
    Matrix::transformInPlace(matrix, &a.x, &a.y);
    Matrix::transformInPlace(matrix, &b.x, &b.y);
    Matrix::transformInPlace(matrix, &c.x, &c.y);
  }
  // Top, middle, bottom by y.
  if (b.y < a.y) std::swap(a, b);
  if (c.y < b.y) std::swap(b, c);
  if (b.y < a.y) std::swap(a, b);
  const TriangleCorner& t = a;
  const TriangleCorner& m = b;
  const TriangleCorner& bt = c;
  const bool middleRight = fixedCross(difference(m.x, t.x), difference(m.y, t.y), difference(bt.x, t.x),
                                      difference(bt.y, t.y)) >= 0;
  const int32_t e = m.y >= 0x7FFF8000 ? 0x8000 : (m.y + 0x8000) >> 16;
  const int32_t last = bt.y >= 0x7FFF0001 ? 0x7FFF : (bt.y + 0xFFFF) >> 16;
  const int32_t first = t.y >> 16;
  if (middleRight) {
    fillTrapezoid(first, e, t, bt, t, m, n);
    fillTrapezoid(e, last, t, bt, m, bt, n);
  } else {
    fillTrapezoid(first, e, t, m, t, bt, n);
    fillTrapezoid(e, last, m, bt, t, bt, n);
  }
}

void MeshCanvas::fillTrapezoid(int32_t firstRow, int32_t endRow, const TriangleCorner& ls, const TriangleCorner& le,
                               const TriangleCorner& rs, const TriangleCorner& re, int32_t n) {
  if (firstRow < clip.y0) firstRow = clip.y0;
  if (endRow > clip.y1) endRow = clip.y1;
  if (firstRow >= endRow) return;
  const bool parameter = parameterTest != nullptr;
  raster::GouraudEdge& leftEdge = edges[0];
  raster::GouraudEdge& rightEdge = edges[1];
  leftEdge.start(ls, le, firstRow, n, parameter);
  rightEdge.start(rs, re, firstRow, n, parameter);
  // The edges step one row past the last.
  leftEdge.settleLines(endRow + 1);
  rightEdge.settleLines(endRow + 1);
  if (recordSpans(n)) {
    if (parameter) {
      fillRecordRows<true>(firstRow, endRow, n);
    } else {
      fillRecordRows<false>(firstRow, endRow, n);
    }
    leftEdge.reset();
    rightEdge.reset();
    return;
  }
  for (int32_t y = firstRow; y < endRow; ++y) {
    const raster::GouraudPoint& l = leftEdge.leftEnd();
    const raster::GouraudPoint& r = rightEdge.rightEnd();
    const SpanColumns span = spanColumns(l.x, r.x, clip.x0, clip.x1);
    const int32_t first = span.first, last = span.last;
    if (first <= last) {
      // Inputs 0..n-1 and the parameter at index n.
      const auto leftValue = [&](int32_t k) -> int64_t { return k < n ? l.color[k] : parameter16(l.parameter); };
      const auto rightValue = [&](int32_t k) -> int64_t { return k < n ? r.color[k] : parameter16(r.parameter); };
      setUpSpan(span, parameter ? n + 1 : n, leftValue, rightValue, running_, step_);
      paintSpan(y, first, last, n, parameter);
      if (last > first) context->yieldPoint(200 * (last - first));
    }
    leftEdge.advance(n, parameter);
    rightEdge.advance(n, parameter);
  }
  leftEdge.reset();
  rightEdge.reset();
}

bool MeshCanvas::recordSpans(int32_t n) const {
  const raster::PlaneLayout& cl = *colorPlane.layout;
  const raster::PlaneLayout& ol = *opacityPlane.layout;
  // Both planes four bytes a pixel with the same row stride: opacity
  // follows colour by one byte at every pixel when it does at one.
  return directColor != 0 && (directCount != 0 ? directCount : n) == 3 && ol.components() == 1 &&
         cl.componentStep == -1 && cl.pixelStep == 4 && ol.pixelStep == 4 && cl.rowStride == ol.rowStride &&
         opacityPlane.pixel(clip.x0, clip.y0) == colorPlane.pixel(clip.x0, clip.y0) + 1;
}

template <bool kParameter>
void MeshCanvas::fillRecordRows(int32_t firstRow, int32_t endRow, int32_t n) {
  raster::GouraudEdge& leftEdge = edges[0];
  raster::GouraudEdge& rightEdge = edges[1];
  // The inputs giving the three target components, in target order.
  int32_t from[3] = {0, 1, 2};
  if (directCount != 0) from[0] = directFrom[0], from[1] = directFrom[1], from[2] = directFrom[2];
  const int32_t x0 = clip.x0, x1 = clip.x1;
  const int32_t bx0 = parameterBox.x0, bx1 = parameterBox.x1, boxWidth = bx1 - bx0;
  constexpr int32_t inputs = kParameter ? 4 : 3;
  for (int32_t y = firstRow; y < endRow; ++y) {
    const raster::GouraudPoint& l = leftEdge.leftEnd();
    const raster::GouraudPoint& r = rightEdge.rightEnd();
    const SpanColumns span = spanColumns(l.x, r.x, x0, x1);
    const int32_t first = span.first, last = span.last;
    if (first <= last) {
      // The three colours, then the parameter.
      const int64_t lv[4] = {l.color[from[0]], l.color[from[1]], l.color[from[2]], parameter16(l.parameter)};
      const int64_t rv[4] = {r.color[from[0]], r.color[from[1]], r.color[from[2]], parameter16(r.parameter)};
      int64_t running[4], step[4];
      setUpSpan(
          span, inputs, [&](int32_t k) { return lv[k]; }, [&](int32_t k) { return rv[k]; }, running, step);
      uint8_t* record = colorPlane.pixel(first, y) - 2;
      if (kParameter && y >= parameterBox.y0 && y < parameterBox.y1) {
        uint16_t* tests = parameterTest + static_cast<ptrdiff_t>(y - parameterBox.y0) * boxWidth;
        paintRecordSpan<true>(record, first, last, tests, bx0, bx1, running, step);
      } else {
        paintRecordSpan<false>(record, first, last, nullptr, 0, 0, running, step);
      }
      if (last > first) context->yieldPoint(200 * (last - first));
    }
    leftEdge.advanceBy<kParameter>(n);
    rightEdge.advanceBy<kParameter>(n);
  }
}

template <bool kTest>
void MeshCanvas::paintRecordSpan(uint8_t* record, int32_t first, int32_t last, uint16_t* tests, int32_t bx0,
                                 int32_t bx1, const int64_t* running, const int64_t* step) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are written as little-endian words");
  const int32_t count = last - first + 1;
  const int32_t clipRight = clip.x1;
  int64_t r[3] = {running[0], running[1], running[2]};
  const int64_t d[3] = {step[0], step[1], step[2]};
  int64_t rp = kTest ? running[3] : 0;
  const int64_t dp = kTest ? step[3] : 0;
  // Whether pixel x passes the parameter test (and records its parameter).
  auto passes = [&](int32_t x) {
    if (!kTest || x < bx0 || x >= bx1) return true;
    uint16_t* stored = tests + (x - bx0);
    const uint16_t value = clampParameter(rp);
    if (value < *stored) return false;
    *stored = value;
    return true;
  };
  int32_t i = 0;
  // Four pixels at a time in 32-bit lanes while every value the span
  // reaches (the parameter too), and four steps, stay well inside 32 bits;
  // shorter spans than 8 pixels do not pay for setting the lanes up.
  constexpr int64_t kBound = int64_t{1} << 29;
  const auto withinBound = [count](int64_t start, int64_t delta) {
    const int64_t end = start + delta * count;
    return start > -kBound && start < kBound && end > -kBound && end < kBound && delta > -kBound / 4 &&
           delta < kBound / 4;
  };
  bool narrow = false, inRange = false, parametersInRange = false;
  if (count >= 8) {
    // Whether every colour value of the span lies in [0, 1.0] (the values
    // run linearly, so their ends tell): then none needs clamping. Ends in
    // [0, 1.0] over at least 8 pixels keep the values and steps within the
    // bound as well; only values outside it need the bound tested.
    inRange = true;
    for (int32_t k = 0; k < 3; ++k) {
      const int64_t end = r[k] + d[k] * (count - 1);
      inRange = inRange && r[k] >= 0 && r[k] <= 0x10000 && end >= 0 && end <= 0x10000;
    }
    // Likewise the parameters in [0, 0xFFFF].
    const int64_t endP = rp + dp * (count - 1);
    parametersInRange = rp >= 0 && rp <= 0xFFFF && endP >= 0 && endP <= 0xFFFF;
    narrow = true;
    for (int32_t k = 0; k < 3 && !inRange && narrow; ++k) narrow = withinBound(r[k], d[k]);
    if (kTest && !parametersInRange && narrow) narrow = withinBound(rp, dp);
  }
  if (narrow) {
    typedef int32_t Lanes __attribute__((vector_size(16)));
    typedef uint16_t Halves __attribute__((vector_size(8)));
    const Lanes lane = {0, 1, 2, 3};
    // The values of the first four pixels (wrapped to 32 bits), built from
    // scalar sums rather than a lane multiply.
    const auto firstFour = [](int64_t start, int64_t delta) {
      return Lanes{static_cast<int32_t>(start), static_cast<int32_t>(start + delta),
                   static_cast<int32_t>(start + 2 * delta), static_cast<int32_t>(start + 3 * delta)};
    };
    Lanes v[3], four[3];
    for (int32_t k = 0; k < 3; ++k) {
      v[k] = firstFour(r[k], d[k]);
      four[k] = Lanes{} + static_cast<int32_t>(4 * d[k]);
    }
    // The parameters of the four pixels, and four steps.
    Lanes vp = firstFour(rp, dp);
    const Lanes fourP = Lanes{} + static_cast<int32_t>(4 * dp);
    // colourByte per lane: clamped to [0, 1.0] (kClamp), less 1 from 0.5 up
    // (c >> 15 is 1 there, and 2 at 1.0, which gives the same byte), over
    // 256.
    auto runLanes = [&](auto clampTag, auto clampParameterTag) {
      constexpr bool kClamp = decltype(clampTag)::value;
      constexpr bool kClampParameter = decltype(clampParameterTag)::value;
      auto narrowed = [](Lanes c) {
        if (kClamp) {
          c &= c > 0;
          const Lanes high = c > 0x10000;
          c = (c & ~high) | (high & 0x10000);
        }
        return (c - (c >> 15)) >> 8;
      };
      // Four lanes in [0, 0xFFFF] narrowed to 16 bits (SSE2 has no unsigned
      // pack: the lanes are moved into the signed range and back).
      const auto toHalves = [](const Lanes& x) {
#if defined(__SSE2__)
        __m128i m = _mm_sub_epi32(reinterpret_cast<const __m128i&>(x), _mm_set1_epi32(0x8000));
        m = _mm_add_epi16(_mm_packs_epi32(m, m), _mm_set1_epi16(-0x8000));
        Halves h;
        std::memcpy(&h, &m, sizeof h);
        return h;
#else
        return __builtin_convertvector(x, Halves);
#endif
      };
      // Four stored 16-bit values widened to lanes.
      const auto fromHalves = [](const uint16_t* p) {
#if defined(__SSE2__)
        const __m128i m = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
        Lanes x;
        std::memcpy(&x, &m, sizeof x);
        return x;
#else
        Halves held;
        std::memcpy(&held, p, sizeof held);
        return __builtin_convertvector(held, Lanes);
#endif
      };
      // The test on four pixels in the box, of which those in lanes (all
      // ones) count: each whose parameter is at least the stored one is
      // written, and the stored one becomes the larger.
      const auto testFour = [&](const Lanes& w, const Lanes& lanes) {
        Lanes value = vp;
        if (kClampParameter) {
          value &= value > 0;
          const Lanes high = value > 0xFFFF;
          value = (value & ~high) | (high & 0xFFFF);
        }
        uint16_t* stored = tests + (first + i - bx0);
        const Lanes was = fromHalves(stored);
        const Lanes pass = (value >= was) & lanes;
        const Halves kept = toHalves((value & pass) | (was & ~pass));
        std::memcpy(stored, &kept, sizeof kept);
        Lanes old;
        std::memcpy(&old, record, sizeof old);
        const Lanes out = (w & pass) | (old & ~pass);
        std::memcpy(record, &out, sizeof out);
      };
      for (; count - i >= 4; i += 4, record += 16) {
        const Lanes w = narrowed(v[0]) << 16 | narrowed(v[1]) << 8 | narrowed(v[2]) | static_cast<int32_t>(0xFF000000u);
        if (kTest && first + i >= bx0 && first + i + 4 <= bx1) {
          testFour(w, Lanes{} - 1);
          rp += 4 * dp;
        } else if (kTest) {
          uint32_t words[4];
          std::memcpy(words, &w, sizeof w);
          for (int32_t j = 0; j < 4; ++j, rp += dp) {
            if (passes(first + i + j)) std::memcpy(record + 4 * j, &words[j], 4);
          }
        } else {
          std::memcpy(record, &w, sizeof w);
        }
        for (int32_t k = 0; k < 3; ++k) v[k] += four[k];
        if (kTest) vp += fourP;
      }
      // The last one to three pixels from the same lanes (those past the
      // span stay within 32 bits and are not stored).
      const int32_t left = count - i;
      if (left > 0) {
        const Lanes w = narrowed(v[0]) << 16 | narrowed(v[1]) << 8 | narrowed(v[2]) | static_cast<int32_t>(0xFF000000u);
        // Four records inside the clip's row are rewritten whole, those
        // past the span with what they held (no branch on the count left).
        const Lanes inSpan = lane < left;
        if (kTest && first + i >= bx0 && first + i + 4 <= bx1) {
          testFour(w, inSpan);
        } else if (!kTest && first + i + 4 <= clipRight) {
          Lanes old;
          std::memcpy(&old, record, sizeof old);
          const Lanes out = (w & inSpan) | (old & ~inSpan);
          std::memcpy(record, &out, sizeof out);
        } else if (kTest) {
          uint32_t words[4];
          std::memcpy(words, &w, sizeof w);
          for (int32_t j = 0; j < left; ++j, rp += dp) {
            if (passes(first + i + j)) std::memcpy(record + 4 * j, &words[j], 4);
          }
        } else {
          std::memcpy(record, &w, 4 * static_cast<size_t>(left));
        }
        i = count;
        record += 4 * left;
      }
    };
    if (inRange && (!kTest || parametersInRange)) {
      runLanes(std::false_type{}, std::false_type{});
    } else if (inRange) {
      runLanes(std::false_type{}, std::true_type{});
    } else {
      runLanes(std::true_type{}, std::true_type{});
    }
    // The lanes wrote every pixel of the span.
    return;
  }
  // One pixel at a time (short spans, or values beyond the lanes' bound).
  // A short span whose colours and parameters lie in range at both ends
  // needs no value clamped: colourByte is then (v - (v >> 15)) >> 8.
  bool plain = false;
  if (count < 8) {
    plain = true;
    for (int32_t k = 0; k < 3; ++k) {
      const int64_t end = r[k] + d[k] * (count - 1);
      plain = plain && r[k] >= 0 && r[k] <= 0x10000 && end >= 0 && end <= 0x10000;
    }
    const int64_t endP = rp + dp * (count - 1);
    plain = plain && rp >= 0 && rp <= 0xFFFF && endP >= 0 && endP <= 0xFFFF;
  }
  const auto pixels = [&](auto plainTag) {
    constexpr bool kPlain = decltype(plainTag)::value;
    const auto byte = [](int64_t v) -> uint32_t {
      return kPlain ? static_cast<uint32_t>((v - (v >> 15)) >> 8) : colourByte(v);
    };
    for (; i < count; ++i, record += 4, rp += dp) {
      const int32_t x = first + i;
      if (kTest && x >= bx0 && x < bx1) {
        uint16_t* stored = tests + (x - bx0);
        const uint16_t value = kPlain ? static_cast<uint16_t>(rp) : clampParameter(rp);
        if (value < *stored) {
          for (int32_t k = 0; k < 3; ++k) r[k] += d[k];
          continue;
        }
        *stored = value;
      }
      const uint32_t w = 0xFF000000u | byte(r[0]) << 16 | byte(r[1]) << 8 | byte(r[2]);
      std::memcpy(record, &w, 4);
      for (int32_t k = 0; k < 3; ++k) r[k] += d[k];
    }
  };
  if (plain) {
    pixels(std::true_type{});
  } else {
    pixels(std::false_type{});
  }
}

void MeshCanvas::paintRunSpan(uint8_t* colour, uint8_t* opacity, int32_t first, int32_t last, int32_t n) {
  // The inputs of up to kColorRunLanes pixels at a time, looked up
  // together.
  const raster::PlaneLayout& cl = *colorPlane.layout;
  const raster::PlaneLayout& ol = *opacityPlane.layout;
  const int32_t opacityCount = ol.components();
  const int32_t ps = cl.pixelStep, os = ol.pixelStep, ocs = ol.componentStep;
  for (int32_t x = first; x <= last;) {
    const int32_t count = last - x + 1 < kColorRunLanes ? last - x + 1 : kColorRunLanes;
    for (int32_t k = 0; k < n; ++k) {
      Fixed* in = runInputs_ + k * kColorRunLanes;
      int64_t r = running_[k];
      const int64_t d = step_[k];
      const int64_t end = r + d * (count - 1);
      if (r >= -INT32_MAX && r <= INT32_MAX && end >= -INT32_MAX && end <= INT32_MAX) {
        // The values run linearly between ends in range: none is clamped,
        // and each follows from the last in wrapping 32-bit steps.
        uint32_t v = static_cast<uint32_t>(r);
        const uint32_t step = static_cast<uint32_t>(d);
        int32_t j = 0;
        if (count >= 8) {
          // Four lanes at a time.
          typedef uint32_t Lanes __attribute__((vector_size(16)));
          Lanes lanes = {v, v + step, v + 2 * step, v + 3 * step};
          const Lanes four = Lanes{} + 4 * step;
          for (; j + 4 <= count; j += 4, lanes += four) std::memcpy(in + j, &lanes, sizeof lanes);
          v += step * static_cast<uint32_t>(j);
        }
        for (; j < count; ++j, v += step) in[j] = static_cast<Fixed>(v);
        r += d * count;
      } else {
        for (int32_t j = 0; j < count; ++j, r += d) in[j] = clampInput(r);
      }
      running_[k] = r;
    }
    lookupRun(lookupTable, colour, ps, cl.componentStep, runInputs_, static_cast<uint32_t>(count));
    if (opacityCount == 1) {
      int32_t j = 0;
      for (; j + 4 <= count; j += 4, opacity += 4 * os) {
        opacity[0] = 255;
        opacity[os] = 255;
        opacity[2 * os] = 255;
        opacity[3 * os] = 255;
      }
      for (; j < count; ++j, opacity += os) *opacity = 255;
    } else {
      for (int32_t j = 0; j < count; ++j, opacity += os) {
        for (int32_t k = 0; k < opacityCount; ++k) opacity[k * ocs] = 255;
      }
    }
    colour += static_cast<ptrdiff_t>(ps) * count;
    x += count;
  }
}

void MeshCanvas::paintSpan(int32_t y, int32_t first, int32_t last, int32_t n, bool parameter) {
  if (directColor != 0 && directCount != 0) {
    // The running inputs in target order, the parameter after them.
    int64_t r[5], d[5];
    for (int32_t k = 0; k < directCount; ++k) r[k] = running_[directFrom[k]], d[k] = step_[directFrom[k]];
    if (parameter) r[directCount] = running_[n], d[directCount] = step_[n];
    n = directCount;
    for (int32_t k = 0; k < n + (parameter ? 1 : 0); ++k) running_[k] = r[k], step_[k] = d[k];
  }
  const raster::PlaneLayout& cl = *colorPlane.layout;
  const raster::PlaneLayout& ol = *opacityPlane.layout;
  uint8_t* colour = colorPlane.pixel(first, y);
  uint8_t* opacity = opacityPlane.pixel(first, y);
  const int32_t opacityCount = ol.components();
  const int32_t boxWidth = parameterBox.x1 - parameterBox.x0;
  const bool rowInBox = parameter && y >= parameterBox.y0 && y < parameterBox.y1;
  if (!rowInBox && directColor != 0 && opacityCount == 1) {
    // The common case without the test and the lookup, in one tight loop;
    // the running values in locals, which the byte stores cannot alias.
    const int32_t cs = cl.componentStep, ps = cl.pixelStep, os = ol.pixelStep;
    if (n == 3 && cs == -1 && ps == 4 && os == 4 && opacity == colour + 1) {
      paintRecordSpan<false>(colour - 2, first, last, nullptr, 0, 0, running_, step_);
      return;
    }
    if (n == 3) {
      int64_t r0 = running_[0], r1 = running_[1], r2 = running_[2];
      const int64_t d0 = step_[0], d1 = step_[1], d2 = step_[2];
      for (int32_t x = first; x <= last; ++x, r0 += d0, r1 += d1, r2 += d2, colour += ps, opacity += os) {
        colour[0] = colourByte(r0);
        colour[cs] = colourByte(r1);
        colour[2 * cs] = colourByte(r2);
        *opacity = 255;
      }
      running_[0] = r0, running_[1] = r1, running_[2] = r2;
      return;
    }
    for (int32_t x = first; x <= last; ++x) {
      for (int32_t k = 0; k < n; ++k) {
        colour[k * cs] = colourByte(running_[k]);
        running_[k] += step_[k];
      }
      *opacity = 255;
      colour += ps;
      opacity += os;
    }
    return;
  }
  if (rowInBox && directColor != 0 && opacityCount == 1 && n == 3) {
    // A patch's span under the parameter test: the same steps with the
    // running values in locals.
    const int32_t cs = cl.componentStep, ps = cl.pixelStep, os = ol.pixelStep;
    const int32_t bx0 = parameterBox.x0, bx1 = parameterBox.x1;
    uint16_t* tests = parameterTest + static_cast<ptrdiff_t>(y - parameterBox.y0) * boxWidth;
    if (cs == -1 && ps == 4 && os == 4 && opacity == colour + 1) {
      paintRecordSpan<true>(colour - 2, first, last, tests, bx0, bx1, running_, step_);
      return;
    }
    int64_t r0 = running_[0], r1 = running_[1], r2 = running_[2], rp = running_[3];
    const int64_t d0 = step_[0], d1 = step_[1], d2 = step_[2], dp = step_[3];
    for (int32_t x = first; x <= last; ++x, r0 += d0, r1 += d1, r2 += d2, rp += dp, colour += ps, opacity += os) {
      if (x >= bx0 && x < bx1) {
        uint16_t* stored = tests + (x - bx0);
        const uint16_t value = clampParameter(rp);
        if (value < *stored) continue;
        *stored = value;
      }
      colour[0] = colourByte(r0);
      colour[cs] = colourByte(r1);
      colour[2 * cs] = colourByte(r2);
      *opacity = 255;
    }
    running_[0] = r0, running_[1] = r1, running_[2] = r2, running_[3] = rp;
    return;
  }
  if (!rowInBox && directColor == 0 && lookupRun != nullptr) {
    paintRunSpan(colour, opacity, first, last, n);
    return;
  }
  for (int32_t x = first; x <= last; ++x) {
    bool paint = true;
    if (rowInBox && x >= parameterBox.x0 && x < parameterBox.x1) {
      uint16_t* stored = parameterTest + static_cast<ptrdiff_t>(y - parameterBox.y0) * boxWidth + (x - parameterBox.x0);
      const uint16_t value = clampParameter(running_[n]);
      if (value < *stored) {
        paint = false;
      } else {
        *stored = value;
      }
    }
    if (paint) {
      if (directColor != 0) {
        for (int32_t k = 0; k < n; ++k) colour[k * cl.componentStep] = colourByte(running_[k]);
      } else {
        for (int32_t k = 0; k < n; ++k) inputs_[k] = clampInput(running_[k]);
        lookup(lookupTable, colour, cl.componentStep, inputs_);
      }
      for (int32_t k = 0; k < opacityCount; ++k) opacity[k * ol.componentStep] = 255;
    }
    for (int32_t k = 0; k < n; ++k) running_[k] += step_[k];
    if (parameter) running_[n] += step_[n];
    colour += cl.pixelStep;
    opacity += ol.pixelStep;
  }
}

}  // namespace shading
}  // namespace lumora
