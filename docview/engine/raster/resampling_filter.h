// Resampling filters of the image samplers: the weight functions, the
// filter description for a requested kind and scale (kernel, radius, taps,
// margins), per-phase weight tables, and the filling of a buffer's margin
// around its valid rectangle so that taps near the image border read
// defined values. Plain data; nothing here allocates except the weight
// tables (raster arena).
#pragma once

#include <cstdint>

#include "engine/compositing/raster_buffer.h"
#include "engine/runtime/fixed.h"
#include "engine/runtime/geometry.h"

namespace lumora {
class MemoryContext;
namespace imaging {

// Weight at a signed 16.16 distance from the sample centre (only the
// magnitude matters); params are the filter's two parameters.
typedef void (*ResamplingKernel)(Fixed distance, const Fixed* params, Fixed* out);
// Stores one weight from a 16.16 value.
typedef void (*WeightQuantizer)(void* out, Fixed weight);

void boxKernel(Fixed distance, const Fixed* params, Fixed* out);
void triangleKernel(Fixed distance, const Fixed* params, Fixed* out);
void keysCubicKernel(Fixed distance, const Fixed* params, Fixed* out);
void mitchellKernel(Fixed distance, const Fixed* params, Fixed* out);
void cubicBSplineKernel(Fixed distance, const Fixed* params, Fixed* out);
// Windowed sincs sinc(x) sinc(x / n), n = 2, 3, 4; the three-lobe one is
// scaled by 65733 / 65536.
void lanczos2Weight(Fixed distance, const Fixed* params, Fixed* out);
void lanczos3Weight(Fixed distance, const Fixed* params, Fixed* out);
void lanczos4Weight(Fixed distance, const Fixed* params, Fixed* out);
inline void lanczos2Kernel(Fixed d, const Fixed* p, Fixed* out) { lanczos2Weight(d, p, out); }
inline void lanczos3Kernel(Fixed d, const Fixed* p, Fixed* out) { lanczos3Weight(d, p, out); }
inline void lanczos4Kernel(Fixed d, const Fixed* p, Fixed* out) { lanczos4Weight(d, p, out); }

// Signed weight in 1/2048 units, 16 bits.
void quantizeWeightQ11(void* out, Fixed weight);

// Value at x on the line through (x0, y0) and (x1, y1), extrapolating.
Fixed interpolateThroughPoints(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x);

struct ResamplingParams {
  int32_t kind;     // 0-9; anything else reads as 2
  int32_t variant;  // cubic presets: 0, 1, 3, 4 shift the Keys parameter, 5 B-spline
  Fixed scale;      // device pixels per source pixel
  Fixed secondaryScale;
};

struct WeightFormat {
  WeightQuantizer quantiser;
  int32_t alignment;
  int32_t bytesPerWeight;
  int32_t paddedTaps;
};

struct ResamplingFilter {
  int32_t marginLeft, marginTop, marginRight, marginBottom;
  Fixed kernelWidth;
  Fixed support;
  Fixed scaledWidth;
  Fixed scaledRadius;
  Fixed radius;
  Fixed tapStep;
  int32_t firstTap, lastTap, tapCount;
  uint8_t padTaps;
  uint8_t extendTop, extendLeft;
  ResamplingKernel kernel;
  Fixed kernelParams[2];
  int32_t weightFormatCount;
  WeightFormat weightFormats[2];
};

// Clears and fills out for params.
void initResamplingFilter(const ResamplingParams& params, ResamplingFilter* out);
// Kernel, support and parameters of the cubic kinds; *maxTaps in/out.
void selectCubicKernel(const ResamplingParams& params, ResamplingFilter* out, int32_t* maxTaps,
                       int32_t tableSize);
// Margins {left, top, right, bottom} of the kind 3, variant 2 filter at scale.
void filterMargins(Fixed scale, int32_t margins[4]);
// in grown by the reach of that filter: exactly by its margins, or on every
// side by its whole tap span.
void expandRectByFilterSupport(IntRect* out, const IntRect& in, bool exact, Fixed scale);

// Phase count of a weight table for a tap step (sampling ratio): 32 from
// 1.0 on, else tapStep x 32 rounded, made even, at least 2.
int32_t weightPhaseCount(Fixed tapStep);

// Rows of Q11 weights, one per phase 0..phases; row p gives tap i (firstTap
// <= i <= lastTap, stored from firstTap on) the weight of distance
// (i + p / phases) x min(tapStep, 1), normalised to sum 1.0.
struct WeightTable {
  int32_t taps;
  int32_t phases;
  int32_t rowStride;  // bytes
  const int16_t* rows;
  const int16_t* row(int32_t phase) const {
    return reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(rows) +
                                            static_cast<ptrdiff_t>(phase) * rowStride);
  }
};
void buildWeightTable(WeightTable* out, MemoryContext* arena, const ResamplingFilter& filter);

enum EdgeExtension : int32_t { kEdgeReplicate = 0, kEdgeExtrapolate = 1, kEdgePeriodic = 2 };

// Fills the pixels of outer outside inner in a byte buffer (planes of the
// view's layout; count -1 is one plane): mode 0 replicates the edge pixels,
// 1 extrapolates a line fitted to the edge, 2 continues the samples
// periodically by step (x then y, 16.16, at least inner's size; a tiling
// cell's step in buffer pixels; a zero pixel or row step leaves that axis
// alone). Modes 3 and above leave the buffer untouched.
void extendImageEdges(const raster::PlaneDescriptor& buffer, const IntRect& inner,
                      const IntRect& outer, int32_t mode, const Fixed* step);
void replicateImageEdges(const raster::PlaneDescriptor& buffer, const IntRect& inner,
                         const IntRect& outer);
// Least-squares line through count byte samples sampleStep bytes apart at
// x = firstX, firstX + 1, ...; returns the intercept (slope 0 and the
// fallback when |slope| > 20).
Fixed fitEdgeLine(int32_t firstX, const uint8_t* samples, Fixed fallback, int32_t sampleStep,
                  int32_t count, Fixed* intercept, Fixed* slope);

}  // namespace imaging
}  // namespace lumora
