/*
 * Decides how much of an image a draw needs and at what reduction, and answers related questions
 * about transformed rectangles in 16.16 fixed point. The planner picks a power-of-two reduction
 * from the matrix scale, offers part of it to the decoder, maps the visible device area back to
 * samples through the inverse matrix, and aligns that crop to whole bytes and whole reduction
 * blocks. The conversion helpers saturate, so far-off coordinates stick at the limits instead of
 * wrapping. Index wrapping and the intersection test work apart from the plan, and nothing is kept
 * between calls.
 */
#include "engine/raster/image_sampling.h"

#include "engine/content/image_description.h"
#include "engine/runtime/error.h"
#include "engine/store/dataio/image_decoder_info.h"

namespace lumora {
namespace imaging {
namespace {

int32_t floorFixed(Fixed v) { return v >> 16; }
int32_t ceilFixed(Fixed v) {
  if (v >= 0x7FFF0001) return 0x7FFF;
  return static_cast<int32_t>((static_cast<int64_t>(v) + 0xFFFF) >> 16);
}

// Rounds down to a power of two's exponent: 5 gives 2, and anything up to 1 gives 0.
int32_t log2Floor(int32_t v) {
  int32_t n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

int32_t gcd(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

int32_t saturatingAdd(int32_t a, int64_t b) {
  const int64_t s = static_cast<int64_t>(a) + b;
  if (s > INT32_MAX) return INT32_MAX;
  if (s < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(s);
}

Fixed toFixedSat(int32_t v) {
  if (v > 32767) return kFixedMax;
  if (v < -32767) return kFixedMin;
  return v * 65536;
}

Fixed subSat(Fixed a, Fixed b) {
  const int64_t s = static_cast<int64_t>(a) - b;
  if (s > kFixedMax) return kFixedMax;
  if (s < kFixedMin) return kFixedMin;
  return static_cast<Fixed>(s);
}

bool inside(const IntRect& r, const IntRect& box) {
  return r.x0 >= box.x0 && r.y0 >= box.y0 && r.x1 <= box.x1 && r.y1 <= box.y1;
}

}  // namespace

void transformIntRect(IntRect* out, const IntRect& rect, const Matrix& matrix) {
  FixedRect fr{toFixedSat(rect.x0), toFixedSat(rect.y0), toFixedSat(rect.x1), toFixedSat(rect.y1)};
  FixedRect t;
  FixedRect::transformedBounds(&t, fr, matrix);
  *out = IntRect{floorFixed(t.x0), floorFixed(t.y0), ceilFixed(t.x1), ceilFixed(t.y1)};
}

bool transformedIntBounds(IntRect* out, const FixedRect& rect, const Matrix& m) {
  if (rectProductsFit(m.a, m.b, m.c, m.d, m.e, m.f, rect.x0, rect.y0, rect.x1, rect.y1) == 0) {
    return false;
  }
  FixedRect t;
  FixedRect::transformedBounds(&t, rect, m);
  *out = IntRect{floorFixed(t.x0), floorFixed(t.y0), ceilFixed(t.x1), ceilFixed(t.y1)};
  return true;
}

SamplingPlan planImageSampling(const ImageDescription& image, dataio::ImageDecoderInfo* decoder,
                               const IntRect& destination, const Matrix& matrix) {
  SamplingPlan plan{};
  Matrix m = matrix;
  Fixed s, smaller;
  Matrix::scaleExtrema(m, &s, &smaller);
  int32_t factor;
  // s is the larger scale, so the axis that shrinks least limits the reduction. At s = 0x3000
  // (0.1875) the quotient is 5, which log2Floor turns into 2 halvings; the bounds hold the result
  // to 0-5.
  if (s > 0x8000) {
    factor = 1;
  } else if (s < 0x800) {
    factor = 32;
  } else {
    factor = FixedDiv(kFixedOne, s) >> 16;
    if (factor < 1) factor = 1;
  }
  plan.reductions = log2Floor(factor);
  plan.width = image.width;
  plan.height = image.height;
  if (decoder != nullptr && plan.reductions > 0 &&
      (image.decoderDescribed == 0 || (image.isIndexed == 0 && decoder->query6() > 4))) {
    int32_t w = plan.width, h = plan.height;
    // The decoder is asked for at most an eighth; what it doesn't apply stays in plan.reductions.
    // With 5 halvings wanted and 8 applied, 2 remain.
    const int32_t want = 1 << (plan.reductions < 3 ? plan.reductions : 3);
    const int32_t applied = decoder->setScale(want, &w, &h);
    if (applied > 1) {
      plan.width = w;
      plan.height = h;
      plan.reductions -= log2Floor(applied);
      if (plan.reductions < 0) plan.reductions = 0;
      // One decoded sample now covers applied original samples, so the linear part grows to match;
      // the translation is already in device units.
      m.a *= applied;
      m.b *= applied;
      m.c *= applied;
      m.d *= applied;
    }
  }
  Matrix linear{m.a, m.b, m.c, m.d, 0, 0};
  Matrix inverse;
  // A singular matrix has no way back to samples, so the plan comes out empty, with an identity
  // matrix.
  if (Matrix::invert(&inverse, linear) == 0) {
    plan.x0 = plan.y0 = plan.x1 = plan.y1 = 0;
    const Matrix id = Matrix::identity();
    plan.a = id.a; plan.b = id.b; plan.c = id.c; plan.d = id.d; plan.e = id.e; plan.f = id.f;
    return plan;
  }
  IntRect box{0, 0, plan.width, plan.height};
  IntRect device;
  transformIntRect(&device, box, m);
  // The box stays the whole image when its device bounds are empty or lie within the destination,
  // and also when a clipped image has a side over 0x4000 samples.
  if (!device.isEmpty() && !inside(device, destination)) {
    IntRect clipped;
    IntRect::intersect(&clipped, device, destination);
    if (clipped.isEmpty()) {
      box = IntRect{0, 0, 0, 0};
    } else if (plan.width <= 0x4000 && plan.height <= 0x4000) {
      // Margin in device pixels around the visible part: one pixel, or the whole part of the scale
      // when magnifying, so that neighbouring samples are kept too.
      const int32_t grow = s < kFixedOne ? 1 : (s >> 16);
      IntRect g{saturatingAdd(clipped.x0, -static_cast<int64_t>(grow)),
                saturatingAdd(clipped.y0, -static_cast<int64_t>(grow)),
                saturatingAdd(clipped.x1, grow), saturatingAdd(clipped.y1, grow)};
      // The inverse holds only the linear part, so the translation is taken off first.
      FixedRect fr{subSat(toFixedSat(g.x0), m.e), subSat(toFixedSat(g.y0), m.f),
                   subSat(toFixedSat(g.x1), m.e), subSat(toFixedSat(g.y1), m.f)};
      FixedRect src;
      FixedRect::transformedBounds(&src, fr, inverse);
      int32_t x0 = floorFixed(src.x0), y0 = floorFixed(src.y0);
      int32_t x1 = ceilFixed(src.x1), y1 = ceilFixed(src.y1);
      auto clampTo = [](int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; };
      x0 = clampTo(x0, plan.width);
      x1 = clampTo(x1, plan.width);
      y0 = clampTo(y0, plan.height);
      y1 = clampTo(y1, plan.height);
      const int64_t perPixel = static_cast<int64_t>(image.bitsPerComponent) * image.componentCount;
      const int64_t p = perPixel << plan.reductions;
      // This must precede the divisions below: it rejects zero bits per pixel, and the upper limit
      // keeps 8 * p32 within 32 bits.
      if (p <= 0 || p > INT32_MAX / 8) throwRuntimeError(kErrOverflow);
      const int32_t p32 = static_cast<int32_t>(p);
      // Smallest run of samples that fills both whole bytes and whole reduction blocks. One bit
      // per pixel with one halving gives p = 2 and u = 8; 12 bits with none gives u = 2.
      const int32_t u = static_cast<int32_t>((8 * p32 / gcd(p32, 8)) / perPixel);
      x0 -= x0 % u;
      // The right edge rounds up but never past the image, so the last block may be partial.
      if (x1 != plan.width) {
        const int32_t up = (x1 + u - 1) / u * u;
        x1 = up < plan.width ? up : plan.width;
      }
      // Rows start on byte boundaries anyway, so only the reduction block matters vertically.
      const int32_t v = 1 << plan.reductions;
      y0 -= y0 % v;
      if (y1 != plan.height) {
        const int32_t up = (y1 + v - 1) / v * v;
        y1 = up < plan.height ? up : plan.height;
      }
      box = IntRect{x0, y0, x1, y1};
    }
  }
  plan.x0 = box.x0;
  plan.y0 = box.y0;
  plan.x1 = box.x1;
  plan.y1 = box.y1;
  if (plan.reductions > 0) {
    // A reduced sample spans 2^reductions samples, so the matrix is scaled up by that much; the
    // source rectangle stays in unreduced samples.
    const Fixed k = kFixedOne << plan.reductions;
    Matrix scaled;
    Matrix::concat(&scaled, Matrix{k, 0, 0, k, 0, 0}, m);
    m = scaled;
  }
  plan.a = m.a; plan.b = m.b; plan.c = m.c; plan.d = m.d; plan.e = m.e; plan.f = m.f;
  return plan;
}

void wrapSampleIndex(Fixed* position, int32_t* index, int32_t low, int32_t high, bool wrap,
                     Fixed origin, Fixed period) {
  if (*index >= low && *index <= high) return;
  if (wrap && period > 0) {
    const int64_t rel = static_cast<int64_t>(*position) - origin;
    int64_t q = rel / period;
    // Division truncates towards zero, so negative offsets need a step down to floor. With origin
    // 0 and period 4.0, position -1.5 gets q = -1 and becomes 2.5, index 2.
    if (rel < 0 && q * period != rel) --q;
    *position = static_cast<Fixed>(static_cast<int64_t>(*position) - q * period);
    *index = *position >> 16;
    if (*index >= low && *index <= high) return;
  }
  // Reached without wrapping, or when the wrapped index is still out of range. At the high end the
  // position becomes the far edge of the last sample, so its own floor is high + 1, not the index.
  if (*index < low) {
    *index = low;
    *position = low * 65536;
  } else {
    *index = high;
    *position = (high + 1) * 65536;
  }
}

namespace {

bool cornersMeet(const FixedRect& rect, const FixedRect& box, const Matrix& m) {
  const FixedPoint corners[4] = {{rect.x0, rect.y0}, {rect.x1, rect.y0}, {rect.x1, rect.y1},
                                 {rect.x0, rect.y1}};
  FixedPoint t[4];
  int codes[4];
  // Each code has one bit per side of the box that the corner lies beyond. A bit left after ANDing
  // all four means the whole shape is beyond that side, so the edge tests can be skipped.
  int all = 0xF;
  for (int i = 0; i < 4; ++i) {
    Matrix::transformPoint(&t[i], m, corners[i]);
    if (t[i].x >= box.x0 && t[i].x < box.x1 && t[i].y >= box.y0 && t[i].y < box.y1) return true;
    codes[i] = (t[i].x >= box.x1 ? 2 : 0) | (t[i].x < box.x0 ? 8 : 0) |
               (t[i].y >= box.y1 ? 1 : 0) | (t[i].y < box.y0 ? 4 : 0);
    all &= codes[i];
  }
  if (all != 0) return false;
  const FixedPoint b[4] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      Fixed x, y;
      if (intersectLines(&x, &y, t[i], t[(i + 1) & 3], b[j], b[(j + 1) & 3], true) == 1) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool transformedRectIntersects(const FixedRect& rect, const IntRect& box, const Matrix& matrix,
                               bool retryInverted) {
  FixedRect fbox{toFixedSat(box.x0), toFixedSat(box.y0), toFixedSat(box.x1), toFixedSat(box.y1)};
  if (cornersMeet(rect, fbox, matrix)) return true;
  // A shape that surrounds the box has no corner inside it and no crossing edges, so the first
  // test misses it. Swapping the roles through the inverse finds the box's corners inside rect.
  if (!retryInverted) return false;
  Matrix inverse;
  if (Matrix::invert(&inverse, matrix) == 0) return false;
  return cornersMeet(fbox, rect, inverse);
}

}  // namespace imaging
}  // namespace lumora
