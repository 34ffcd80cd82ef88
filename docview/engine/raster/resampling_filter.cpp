/*
 * Turns a scale and a filter choice into a kernel, its tap range and a table of quantised weights,
 * and fills the border pixels such a filter reads beyond an image. initResamplingFilter picks
 * kernel and support, widens the support when shrinking, and derives taps and margins;
 * buildWeightTable then samples the kernel through the filter's function pointer, so it needs an
 * initialised filter. The margins say how far a rectangle has to grow, and extendImageEdges fills
 * such a ring by copying, by a fitted line or by periodic repetition. Distances, scales and
 * weights are 16.16 until the weights are rounded to 1/2048.
 */
#include "engine/raster/resampling_filter.h"

#include <cmath>
#include <cstring>

#include "engine/runtime/arena.h"
#include "engine/runtime/checked_size.h"

namespace lumora {
namespace imaging {
namespace {

constexpr Fixed kHalf = 0x8000;
constexpr Fixed kTwo = 0x20000;
// Pi in 16.16: 3.14159 x 65536, rounded down.
constexpr Fixed kPiFixed = 205887;

// (a b) >> 16 on the 64-bit product, low 32 bits kept.
inline Fixed mulP(Fixed a, Fixed b) { return fixedMul(a, b); }
// Negating through unsigned avoids signed overflow for the lowest value, which stays negative;
// that is why the kernels also test d < 0 after taking the magnitude.
inline Fixed magnitude(Fixed x) { return x < 0 ? static_cast<Fixed>(0u - static_cast<uint32_t>(x)) : x; }

// sin(p) / p for a non-negative 16.16 argument that includes the factor pi.
Fixed sincPi(Fixed p) {
  // The limit of sin(p) / p at zero, which the division below could not give.
  if (p == 0) return kFixedOne;
  const float arg = static_cast<float>(p) / 65536.0f;
  const Fixed t = static_cast<Fixed>(std::sin(static_cast<double>(arg)) * 65536.0);
  return FixedDiv(t, p);
}

// The windowed sinc: sinc(a) times sinc(a / lobes), zero from bound outwards. The shifts by 1 and
// 2 are the divisions by 2 and 4 lobes.
Fixed lanczos(Fixed distance, Fixed bound, int lobes) {
  const Fixed a = magnitude(distance);
  if (a >= bound || a < 0) return 0;
  const Fixed s1 = sincPi(mulP(a, kPiFixed));
  const Fixed w = lobes == 2 ? a >> 1 : lobes == 4 ? a >> 2 : a / 3;
  const Fixed s2 = sincPi(mulP(w, kPiFixed));
  Fixed weight = mulP(s1, s2);
  // A factor of about 1.003: at distance 0 the weight becomes 65733 instead of 65536.
  // buildWeightTable's normalisation removes such a common factor again.
  if (lobes == 3) weight = mulP(weight, 65733);
  return weight;
}

// A kernel missing from this list leaves initResamplingFilter's weightFormatCount at 0, so a new
// kernel has to be added here as well.
bool isKnownKernel(ResamplingKernel k) {
  return k == boxKernel || k == triangleKernel || k == keysCubicKernel || k == mitchellKernel ||
         k == cubicBSplineKernel || k == lanczos2Weight || k == lanczos3Weight ||
         k == lanczos4Weight;
}

// support is the reach to one side of the centre, so the full width is twice that.
void setKernel(ResamplingFilter* f, ResamplingKernel k, Fixed support) {
  f->kernel = k;
  f->support = support;
  f->kernelWidth = support * 2;
}

}  // namespace

// One end is open: 0x8000 counts and -0x8000 does not, so a point exactly midway between two
// samples takes one of them, not both.
void boxKernel(Fixed distance, const Fixed*, Fixed* out) {
  *out = (distance >= -0x7fff && distance <= 0x8000) ? kFixedOne : 0;
}

void triangleKernel(Fixed distance, const Fixed*, Fixed* out) {
  const Fixed d = magnitude(distance);
  *out = (d >= 0 && d < kFixedOne) ? kFixedOne - d : 0;
}

// Piecewise cubic with free parameter a = params[0]. It is one at distance 0 and zero at 1 and 2,
// so samples on the grid are reproduced; a negative a gives negative outer lobes, for example a /
// 8 at distance 1.5.
void keysCubicKernel(Fixed distance, const Fixed* params, Fixed* out) {
  const Fixed d = magnitude(distance);
  const Fixed a = params[0];
  if (d < 0 || d >= kTwo) {
    *out = 0;
    return;
  }
  const Fixed d2 = mulP(d, d);
  const Fixed d3 = mulP(d2, d);
  if (d < kFixedOne) {
    *out = mulP(a + kTwo, d3) - mulP(a + 3 * kFixedOne, d2) + kFixedOne;
  } else {
    *out = mulP(a, d3) - mulP(5 * a, d2) + mulP(8 * a, d) - 4 * a;
  }
}

// Two-parameter cubic with b = params[0] and c = params[1]. The coefficients are kept at six times
// their value and divided once at the end: with b = c = 21845 (a third), distance 0 gives (393216
// - 43690) / 6 = 58254, about 8/9.
void mitchellKernel(Fixed distance, const Fixed* params, Fixed* out) {
  const Fixed d = magnitude(distance);
  const Fixed b = params[0];
  const Fixed c = params[1];
  if (d < 0 || d >= kTwo) {
    *out = 0;
    return;
  }
  const Fixed d2 = mulP(d, d);
  const Fixed d3 = mulP(d2, d);
  Fixed sum;
  if (d < kFixedOne) {
    sum = mulP(12 * kFixedOne - 9 * b - 6 * c, d3) + mulP(-18 * kFixedOne + 12 * b + 6 * c, d2) +
          (6 * kFixedOne - 2 * b);
  } else {
    sum = mulP(-b - 6 * c, d3) + mulP(6 * b + 30 * c, d2) + mulP(-12 * b - 48 * c, d) +
          (8 * b + 24 * c);
  }
  *out = sum / 6;
}

// The constants are 2/3 and 1/6 rounded down. Distances -1, 0 and 1 give 10922 + 43690 + 10922 =
// 65534, so the sum falls just short of one before normalisation. The kernel never goes negative
// and does not read its parameters.
void cubicBSplineKernel(Fixed distance, const Fixed*, Fixed* out) {
  const Fixed d = magnitude(distance);
  if (d < 0 || d >= kTwo) {
    *out = 0;
  } else if (d < kFixedOne) {
    const Fixed d2 = mulP(d, d);
    *out = (mulP(d2, d) >> 1) - d2 + 43690;
  } else {
    const Fixed e = kTwo - d;
    *out = mulP(mulP(mulP(e, e), 10922), e);
  }
}

void lanczos2Weight(Fixed distance, const Fixed*, Fixed* out) { *out = lanczos(distance, 0x20000, 2); }
void lanczos3Weight(Fixed distance, const Fixed*, Fixed* out) { *out = lanczos(distance, 0x30000, 3); }
void lanczos4Weight(Fixed distance, const Fixed*, Fixed* out) { *out = lanczos(distance, 0x40000, 4); }

// Rounds to the nearest 1/2048, so 1.0 becomes 2048 and -0.5 becomes -1024. An int16_t holds
// weights from -16 to just below 16; memcpy lets out be any two bytes, whatever their alignment.
void quantizeWeightQ11(void* out, Fixed weight) {
  const int64_t v = (static_cast<int64_t>(weight) * 2048 + 0x8000) >> 16;
  const int16_t q = static_cast<int16_t>(v);
  std::memcpy(out, &q, sizeof q);
}

// The line through both points at x, not clamped: an x outside x0..x1 extrapolates. x0 and x1 have
// to differ. The final sum is formed unsigned, so it wraps instead of overflowing a signed type.
Fixed interpolateThroughPoints(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x) {
  const Fixed t = FixedDiv(x - x0, x1 - x0);
  const int64_t p = static_cast<int64_t>(t) * (static_cast<int64_t>(y1) - y0);
  return static_cast<Fixed>(static_cast<uint32_t>(static_cast<uint64_t>(p >> 16)) +
                            static_cast<uint32_t>(y0));
}

// Chooses kernel, parameter and tap limit from the scale. Above 4.0 it uses the two-parameter
// cubic, above 0.95 the one-parameter cubic, and below that the same cubic with more taps until
// 0.45, where the box takes over with tableSize taps. Variant 5 replaces both cubics by the
// B-spline but still ends in the box.
void selectCubicKernel(const ResamplingParams& params, ResamplingFilter* out, int32_t* maxTaps,
                       int32_t tableSize) {
  // Shifts the cubic's parameter by variant: -0.6, -0.8, 0.5 or 0.25, and 0 for the others.
  Fixed base = 0;
  switch (params.variant) {
    case 3: base = -39321; break;
    case 4: base = -52428; break;
    case 1: base = 0x8000; break;
    case 0: base = 0x4000; break;
    default: break;
  }
  const bool bspline = params.variant == 5;
  const Fixed s = params.scale;
  auto storeA = [out](Fixed a) {
    // Rounds a to the nearest tenth, 6553 being 0.1 in 16.16. For example -51999 (-0.793) gives n
    // = -8 and a stored value of -52424.
    const int64_t tenA = static_cast<int64_t>(a) * 10 + 0x8000;
    const int64_t n = tenA >> 16;
    out->kernelParams[0] = static_cast<Fixed>(n * 6553);
  };
  if (s > 0x40000) {
    if (bspline) {
      setKernel(out, cubicBSplineKernel, kTwo);
    } else {
      setKernel(out, mitchellKernel, kTwo);
      out->kernelParams[0] = 21845;
      out->kernelParams[1] = 21845;
    }
    *maxTaps = 4;
  } else if (s > 62258) {
    if (bspline) {
      setKernel(out, cubicBSplineKernel, kTwo);
    } else {
      setKernel(out, keysCubicKernel, kTwo);
      // The parameter runs from base - 0.8 at scale 0.95 to -0.4 at scale 4.0, where the variant
      // no longer matters.
      storeA(interpolateThroughPoints(62259, base - 52428, 0x40000, -26214, s));
    }
    *maxTaps = 4;
  } else {
    // Only the parameter follows the secondary scale; the tap limit below still depends on s. The
    // floor of 0x800 (1/32) is the line's first point, so the parameter is not extrapolated below
    // it.
    Fixed x = params.secondaryScale != 0 ? params.secondaryScale : s;
    if (x < 0x800) x = 0x800;
    storeA(interpolateThroughPoints(0x800, base - kTwo, 43909, -52428, x));
    setKernel(out, bspline ? cubicBSplineKernel : keysCubicKernel, kTwo);
    if (s > 43908) {
      *maxTaps = 6;
    } else if (s > 29490) {
      *maxTaps = 8;
    } else {
      // Overrides the cubic set just above; the box ignores the parameter already stored.
      setKernel(out, boxKernel, kHalf);
      *maxTaps = tableSize;
    }
  }
}

void initResamplingFilter(const ResamplingParams& params, ResamplingFilter* out) {
  // Fields not set on the chosen path, such as kernelParams, weightFormatCount and the extend
  // flags, rely on being zero.
  std::memset(out, 0, sizeof *out);
  const Fixed s = params.scale;
  int32_t maxTaps = 66;
  switch (params.kind) {
    case 0:
    case 1:
      setKernel(out, boxKernel, kHalf);
      break;
    case 3: selectCubicKernel(params, out, &maxTaps, 16); break;
    case 4: selectCubicKernel(params, out, &maxTaps, 20); break;
    case 5: selectCubicKernel(params, out, &maxTaps, 24); break;
    case 6: selectCubicKernel(params, out, &maxTaps, 32); break;
    case 7:
    case 8:
    case 9:
      if (s > 62258 && params.kind != 9) {
        setKernel(out, lanczos3Weight, 3 * kFixedOne);
      } else if (s > 43908) {
        setKernel(out, lanczos4Weight, 4 * kFixedOne);
      } else {
        setKernel(out, boxKernel, kHalf);
      }
      break;
    default:
      if (s > 14416) {
        setKernel(out, triangleKernel, kFixedOne);
        // Thresholds are about 0.95, 0.67, 0.45 and 0.30; stronger shrinking needs a wider tap
        // limit.
        maxTaps = s > 62258 ? 2 : s > 43908 ? 3 : s > 29490 ? 4 : s > 19659 ? 6 : 8;
      } else {
        setKernel(out, boxKernel, kHalf);
        maxTaps = 16;
      }
      break;
  }

  // Enlarging keeps the kernel at its own size. Shrinking widens it by 1 / s so that every source
  // pixel in reach contributes, up to half of maxTaps.
  if (s >= kFixedOne) {
    out->scaledRadius = out->radius = out->support;
  } else {
    // The limit may not cut the kernel below its unscaled width.
    if (maxTaps < (out->kernelWidth >> 16)) maxTaps = out->kernelWidth >> 16;
    const Fixed byTaps = maxTaps * kHalf;
    // A zero or negative scale is not divided by; the tap limit alone then sets the radius.
    const Fixed bySupport = s > 0 ? FixedDiv(out->support, s) : kFixedMax;
    out->scaledRadius = bySupport < byTaps ? bySupport : byTaps;
    out->radius = out->scaledRadius >= 0x210000 ? 0x210000 : out->scaledRadius;
  }
  out->scaledWidth = out->radius * 2;
  // Tap range relative to the sample position. The one-parameter cubic at scale 0.5 has radius
  // 4.0: firstTap is floor(-3.5) = -4, n is 4, so taps run -4..3, eight in all, and tapStep is 4.0
  // / 8 = 0.5 kernel units.
  out->firstTap = (kHalf - out->radius) >> 16;
  const int32_t n = (out->radius + kHalf) >> 16;
  out->lastTap = n - 1;
  out->tapCount = n - out->firstTap;
  out->tapStep = FixedDiv(out->kernelWidth, out->tapCount << 16);

  if (isKnownKernel(out->kernel)) {
    out->weightFormats[0] = WeightFormat{quantizeWeightQ11, 4, 2, out->tapCount};
    out->weightFormatCount = 1;
  }
  const bool box = out->kernel == boxKernel;
  // Left and top margins are zero or negative and right and bottom ones zero or positive, as
  // offsets to add to a rectangle. The sides are mirrored: the last tap sets the left margin, the
  // first tap the right one.
  out->marginLeft = out->marginTop = -out->lastTap;
  out->marginRight = out->marginBottom = box ? -out->firstTap : 1 - out->firstTap;
  // The expression is tapCount, so this is the even case: one more pixel on the left and top. Taps
  // -2..1 thus give margins of -2 and 3.
  if (!box && ((1 - out->firstTap + out->lastTap) & 1) == 0) {
    out->marginLeft = out->marginTop = -out->lastTap - 1;
    out->extendTop = out->extendLeft = 1;
  }
}

// Margins in the order left, top, right, bottom for one fixed filter choice, with the same scale
// on both axes.
void filterMargins(Fixed scale, int32_t margins[4]) {
  ResamplingFilter f;
  initResamplingFilter(ResamplingParams{3, 2, scale, scale}, &f);
  margins[0] = f.marginLeft;
  margins[1] = f.marginTop;
  margins[2] = f.marginRight;
  margins[3] = f.marginBottom;
}

// Exact mode adds each side's own margin. Otherwise both sides grow by the whole span plus one:
// margins of -2 and 3 move x0 by -6 and x1 by 6.
void expandRectByFilterSupport(IntRect* out, const IntRect& in, bool exact, Fixed scale) {
  int32_t m[4];
  filterMargins(scale, m);
  if (exact) {
    *out = IntRect{in.x0 + m[0], in.y0 + m[1], in.x1 + m[2], in.y1 + m[3]};
  } else {
    const int32_t dx = m[2] - m[0] + 1;
    const int32_t dy = m[3] - m[1] + 1;
    *out = IntRect{in.x0 - dx, in.y0 - dy, in.x1 + dx, in.y1 + dy};
  }
}

int32_t weightPhaseCount(Fixed tapStep) {
  if (tapStep > 0xffff) return 32;
  int32_t p = static_cast<int32_t>((static_cast<int64_t>(tapStep) * 32 + 0x8000) >> 16);
  if (p <= 2) return 2;
  if (p & 1) ++p;
  return p;
}

// Builds one row of taps weights per phase, in memory taken from arena and not released here. Each
// row is sampled, normalised to a sum of one and only then quantised. At tapStep 1.0 and half a
// pixel offset, the cubic with a = -0.5 gives -128, 1152, 1152, -128, which add up to 2048.
void buildWeightTable(WeightTable* out, MemoryContext* arena, const ResamplingFilter& filter) {
  const int32_t taps = filter.tapCount;
  const int32_t phases = weightPhaseCount(filter.tapStep);
  // Spacing of the taps in kernel units, at most one. Multiplying the weights by it as well keeps
  // their sum near one when the kernel is spread over more taps.
  const Fixed v = filter.tapStep < kFixedOne ? filter.tapStep : kFixedOne;
  const uint32_t stride = checkedMulSize(static_cast<uint32_t>(taps), 2).value;
  const uint32_t bytes = checkedMulSize(stride, static_cast<uint32_t>(phases + 1)).value;
  int16_t* rows = static_cast<int16_t*>(arena->allocate(bytes == 0 ? 1 : bytes));
  // Larger than the 66 taps initResamplingFilter can produce at its widest radius of 33.
  Fixed weights[72];
  // Runs to phases inclusive: the extra row is for an offset of exactly one pixel.
  for (int32_t p = 0; p <= phases; ++p) {
    const Fixed frac = FixedDiv(p << 16, phases << 16);
    int64_t sum = 0;
    for (int32_t i = 0; i < taps && i < 72; ++i) {
      const Fixed at = fixedMul(frac + ((filter.firstTap + i) * 65536), v);
      Fixed w = 0;
      filter.kernel(at, filter.kernelParams, &w);
      weights[i] = fixedMul(w, v);
      sum += weights[i];
    }
    // Skips a row that already sums to one, and sums that cannot be inverted or do not fit in
    // 16.16.
    if (sum != 0 && sum != kFixedOne && sum < kFixedMax && sum > kFixedMin) {
      const Fixed inverse = FixedDiv(kFixedOne, static_cast<Fixed>(sum));
      for (int32_t i = 0; i < taps && i < 72; ++i) weights[i] = fixedMul(weights[i], inverse);
    }
    int16_t* row = rows + static_cast<ptrdiff_t>(p) * taps;
    // Each weight is rounded separately, so a stored row can miss 2048 by a few units.
    for (int32_t i = 0; i < taps && i < 72; ++i) quantizeWeightQ11(row + i, weights[i]);
  }
  out->taps = taps;
  out->phases = phases;
  out->rowStride = static_cast<int32_t>(stride);
  out->rows = rows;
}

namespace {

// Plane count and the byte step between planes; bytes per copied pixel.
struct PlaneWalk {
  int32_t planes;
  int32_t planeStep;
  int32_t pixelBytes;
};

// With a pixel step of 0 or 1 each component is its own plane of single bytes, componentStep
// apart. Otherwise the components are interleaved and one walk copies whole pixels. A negative
// count is taken as one plane.
PlaneWalk planeWalk(const raster::PlaneLayout& l) {
  const int32_t count = l.count < 0 ? 1 : l.count;
  if (l.pixelStep == 1 || l.pixelStep == 0) return PlaneWalk{count, l.componentStep, 1};
  return PlaneWalk{1, 0, l.pixelStep};
}

// Address of a sample; x and y are not checked, so callers have to stay within the buffer.
uint8_t* at(const raster::PlaneDescriptor& b, int32_t x, int32_t y, int32_t plane, int32_t step) {
  return b.data + raster::planeOffset(*b.layout, *b.rect, x, y) + b.layout->firstOffset +
         static_cast<ptrdiff_t>(plane) * step;
}

// Drops the fraction of a 16.16 value and clamps to a byte; callers add kHalf first to round to
// nearest.
uint8_t clampLine(int64_t v) {
  if (v < 0) return 0;
  if (v >= 0x1000000) return 255;
  return static_cast<uint8_t>(v >> 16);
}

}  // namespace

void replicateImageEdges(const raster::PlaneDescriptor& buffer, const IntRect& inner,
                         const IntRect& outer) {
  // Without an inner pixel there is nothing to copy from.
  if (inner.isEmpty()) return;
  const PlaneWalk walk = planeWalk(*buffer.layout);
  const int32_t n = walk.pixelBytes;
  for (int32_t plane = 0; plane < walk.planes; ++plane) {
    for (int32_t y = outer.y0; y < outer.y1; ++y) {
      // Rows above and below take the nearest inner row first; the side fills that follow then
      // work on them too, so corners receive the nearest corner pixel.
      if (y < inner.y0 || y >= inner.y1) {
        const int32_t from = y < inner.y0 ? inner.y0 : inner.y1 - 1;
        std::memmove(at(buffer, inner.x0, y, plane, walk.planeStep),
                     at(buffer, inner.x0, from, plane, walk.planeStep),
                     static_cast<size_t>(inner.x1 - inner.x0) * n);
      }
      const uint8_t* first = at(buffer, inner.x0, y, plane, walk.planeStep);
      const uint8_t* last = at(buffer, inner.x1 - 1, y, plane, walk.planeStep);
      for (int32_t x = outer.x0; x < inner.x0; ++x) {
        std::memcpy(at(buffer, x, y, plane, walk.planeStep), first, static_cast<size_t>(n));
      }
      for (int32_t x = inner.x1; x < outer.x1; ++x) {
        std::memcpy(at(buffer, x, y, plane, walk.planeStep), last, static_cast<size_t>(n));
      }
    }
  }
}

// Least-squares line v = intercept + slope * x through count samples, with x in absolute
// coordinates so callers can evaluate it at any position. Samples 100, 104, 108 from x = 10 have
// mean x 11, num 8 and den 2: slope 4, intercept (312 - 4 * 33) / 3 = 60, and so 112 at x = 13.
Fixed fitEdgeLine(int32_t firstX, const uint8_t* samples, Fixed fallback, int32_t sampleStep,
                  int32_t count, Fixed* intercept, Fixed* slope) {
  int64_t sx = 0, sv = 0;
  for (int32_t i = 0; i < count; ++i) {
    sx += static_cast<int64_t>(firstX + i) * 65536;
    sv += static_cast<int64_t>(samples[static_cast<ptrdiff_t>(i) * sampleStep]) << 16;
  }
  const int64_t mean = count > 0 ? sx / count : 0;
  int64_t num = 0, den = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t dx = (static_cast<int64_t>(firstX + i) * 65536) - mean;
    // The sample mean need not be subtracted, because the dx add up to zero.
    num += (dx * (static_cast<int64_t>(samples[static_cast<ptrdiff_t>(i) * sampleStep]) << 16)) >> 16;
    den += (dx * dx) >> 16;
  }
  // A single sample has no spread and yields a flat line through itself.
  int64_t t = den != 0 ? (num * 65536) / den : 0;
  int64_t k = count > 0 ? (sv - ((t * sx) >> 16)) / count : fallback;
  // A slope steeper than 20 levels per pixel is treated as an edge, not a gradient: the line
  // becomes flat at fallback.
  if (t > 0x140000 || t < -0x140000) {
    t = 0;
    k = fallback;
  }
  *slope = static_cast<Fixed>(t);
  *intercept = static_cast<Fixed>(k);
  return *intercept;
}

namespace {

// Weighted sample of the periodic extension: (s w + 128) rounded by 255.
inline uint32_t weighted(uint32_t s, uint32_t w) {
  const uint32_t t = s * w + 128;
  return (t + (t >> 8)) >> 8;
}

// One line of samples along one axis of the buffer: position i (a whole
// buffer coordinate) is at first + (i - origin) x step.
struct SampleLine {
  uint8_t* first;
  int32_t origin;
  ptrdiff_t step;
  uint8_t& operator[](int32_t i) const { return first[static_cast<ptrdiff_t>(i - origin) * step]; }
};

// Fills positions [from, to) of line with the periodic continuation of the
// samples [start, end): a position c takes the value at the first point of
// its lattice c + k period at or after start, the blend of the two samples
// around it; past the last sample the next period's first sample enters by
// its overlap with the pixel.
void periodicFill(const SampleLine& line, int32_t start, int32_t end, int64_t period, int32_t from, int32_t to) {
  const int64_t s0 = static_cast<int64_t>(start) << 16;
  int64_t next = s0 + period;
  if (next > 0x7FFFFFFF) next = 0x7FFFFFFF;
  if (next < -0x7FFFFFFF) next = -0x7FFFFFFF;
  const int64_t e = static_cast<int64_t>(end) << 16;
  for (int32_t c = from; c < to; ++c) {
    const int64_t c16 = static_cast<int64_t>(c) << 16;
    const int64_t gap = s0 - c16;
    // k = ceil(gap / period) for either sign of gap.
    const int64_t k = gap >= 0 ? (gap + period - 1) / period : -((-gap) / period);
    // m lies in [s0, s0 + period), so period has to be positive. With start 0 and a period of 3.5,
    // c = 4 has k = -1 and m = 0.5, halfway between samples 0 and 1.
    const int64_t m = c16 + k * period;
    const int32_t whole = static_cast<int32_t>(m >> 16);
    const uint32_t f = static_cast<uint32_t>((m & 0xFFFF) >> 8);
    // Overlap of [m, m + 1) with the next period, in 1/256.
    const int64_t over = m + 0x10000 - next;
    const uint32_t overlap = over <= 0 ? 0 : over >= 0x10000 ? 255 : static_cast<uint32_t>(over >> 8);
    uint32_t v;
    // Both samples of the blend lie before end, so filled positions are never read back as source.
    if (m + 0x10000 < e) {
      const int32_t a = line[whole], b = line[whole + 1];
      const int32_t t = static_cast<int32_t>(f) * (b - a) + 255 * a + 128;
      v = static_cast<uint32_t>((t + (t >> 8)) >> 8);
    } else if (m < e) {
      // The last sample has no right neighbour to blend with; the start of the next period fills
      // in. The two weights can exceed 255 together, hence the clamp when storing.
      v = weighted(line[whole], 255 - f) + (overlap != 0 ? weighted(line[start], overlap) : 0);
    } else {
      // The period is longer than the samples here: the gap is zero except where the next period
      // begins inside this pixel.
      v = overlap != 0 ? weighted(line[start], overlap) : 0;
    }
    line[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
}

// Mode 2 of extendImageEdges: left, right (rows of inner), then top and
// bottom (every column of outer) from the tile step (16.16, x then y).
void extendPeriodic(const raster::PlaneDescriptor& buffer, const IntRect& inner, const IntRect& outer,
                    const Fixed* step) {
  if (step == nullptr || inner.isEmpty()) return;
  const raster::PlaneLayout& l = *buffer.layout;
  const int32_t planes = l.count < 0 ? 1 : l.count;
  const int64_t px = step[0], py = step[1];
  // A zero or negative period would break periodicFill's division, so that axis is left alone.
  const bool horizontal = l.pixelStep != 0 && px > 0;
  const bool vertical = l.rowStride != 0 && py > 0;
  for (int32_t plane = 0; plane < planes; ++plane) {
    if (horizontal) {
      for (int32_t y = inner.y0; y < inner.y1; ++y) {
        const SampleLine line{at(buffer, inner.x0, y, plane, l.componentStep), inner.x0, l.pixelStep};
        periodicFill(line, inner.x0, inner.x1, px, outer.x0, inner.x0);
        periodicFill(line, inner.x0, inner.x1, px, inner.x1, outer.x1);
      }
    }
    // Runs after the rows and over all outer columns, so corners repeat the side pixels just
    // filled.
    if (vertical) {
      for (int32_t x = outer.x0; x < outer.x1; ++x) {
        const SampleLine line{at(buffer, x, inner.y0, plane, l.componentStep), inner.y0, l.rowStride};
        periodicFill(line, inner.y0, inner.y1, py, outer.y0, inner.y0);
        periodicFill(line, inner.y0, inner.y1, py, inner.y1, outer.y1);
      }
    }
  }
}

}  // namespace

// Fills the ring between inner and outer by the given mode; inner's own pixels are the source and
// stay as they are. Only periodic mode reads step, and an unknown mode changes nothing.
void extendImageEdges(const raster::PlaneDescriptor& buffer, const IntRect& inner,
                      const IntRect& outer, int32_t mode, const Fixed* step) {
  if (inner.x0 == outer.x0 && inner.y0 == outer.y0 && inner.x1 == outer.x1 &&
      inner.y1 == outer.y1) {
    return;
  }
  if (mode == kEdgeReplicate) {
    replicateImageEdges(buffer, inner, outer);
    return;
  }
  if (mode == kEdgePeriodic) {
    extendPeriodic(buffer, inner, outer, step);
    return;
  }
  if (mode != kEdgeExtrapolate) return;
  const int32_t diff = outer.x1 - inner.x1;
  // The right-hand growth alone sets the samples per fit for all four sides: 0 means copying, 1
  // fits two samples, anything else three. An image smaller than the fit is copied as well.
  const int32_t n = diff == 0 ? 1 : diff == 1 ? 2 : 3;
  if (n == 1 || inner.x1 - inner.x0 < n || inner.y1 - inner.y0 < n) {
    replicateImageEdges(buffer, inner, outer);
    return;
  }
  const raster::PlaneLayout& l = *buffer.layout;
  const int32_t planes = l.count < 0 ? 1 : l.count;
  // Interleaved components are one byte apart; unlike copying, fitting has to treat each
  // separately.
  const int32_t planeStep = l.pixelStep == 1 ? l.componentStep : 1;
  Fixed k, t;
  for (int32_t plane = 0; plane < planes; ++plane) {
    for (int32_t y = inner.y0; y < inner.y1; ++y) {
      const uint8_t* left = at(buffer, inner.x0, y, plane, planeStep);
      // k receives the intercept and t the slope; the outermost inner sample is the fallback.
      fitEdgeLine(inner.x0, left, static_cast<Fixed>(*left) << 16, l.pixelStep, n, &k, &t);
      for (int32_t x = outer.x0; x < inner.x0; ++x) {
        *at(buffer, x, y, plane, planeStep) =
            clampLine(static_cast<int64_t>(t) * x + k + kHalf);
      }
      // The fit uses the last n columns, so its fallback is the final sample.
      const uint8_t* right = at(buffer, inner.x1 - n, y, plane, planeStep);
      fitEdgeLine(inner.x1 - n, right,
                  static_cast<Fixed>(right[static_cast<ptrdiff_t>(n - 1) * l.pixelStep]) << 16,
                  l.pixelStep, n, &k, &t);
      for (int32_t x = inner.x1; x < outer.x1; ++x) {
        *at(buffer, x, y, plane, planeStep) =
            clampLine(static_cast<int64_t>(t) * x + k + kHalf);
      }
    }
    // Columns come second and include the filled sides, so corners extend values already
    // extrapolated horizontally.
    for (int32_t x = outer.x0; x < outer.x1; ++x) {
      const uint8_t* top = at(buffer, x, inner.y0, plane, planeStep);
      fitEdgeLine(inner.y0, top, static_cast<Fixed>(*top) << 16, l.rowStride, n, &k, &t);
      for (int32_t y = outer.y0; y < inner.y0; ++y) {
        *at(buffer, x, y, plane, planeStep) =
            clampLine(static_cast<int64_t>(t) * y + k + kHalf);
      }
      const uint8_t* bottom = at(buffer, x, inner.y1 - n, plane, planeStep);
      fitEdgeLine(inner.y1 - n, bottom,
                  static_cast<Fixed>(bottom[static_cast<ptrdiff_t>(n - 1) * l.rowStride]) << 16,
                  l.rowStride, n, &k, &t);
      for (int32_t y = inner.y1; y < outer.y1; ++y) {
        *at(buffer, x, y, plane, planeStep) =
            clampLine(static_cast<int64_t>(t) * y + k + kHalf);
      }
    }
  }
}

}  // namespace imaging
}  // namespace lumora
