// Where an image lands and which part of it a draw needs: the sampling plan
// (source rectangle, power-of-two reductions, reduced-image matrix), integer
// bounds of transformed rectangles, the wrap of sample indices of tiled
// sources and an exact test of a transformed rectangle against a box.
#pragma once

#include <cstdint>

#include "engine/runtime/fixed.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace dataio {
class ImageDecoderInfo;
}
namespace imaging {

struct ImageDescription;

struct SamplingPlan {
  int32_t x0, y0, x1, y1;  // source rectangle, in samples after any decoder reduction
  int32_t reductions;      // halvings left for the row stages (0-5)
  Fixed a, b, c, d, e, f;  // reduced-image space to device space
  int32_t width, height;   // image size after any decoder reduction

  Matrix matrix() const { return Matrix{a, b, c, d, e, f}; }
  bool isEmpty() const { return x0 >= x1 || y0 >= y1; }
};

// Bounds of rect (taken as 16.16) under matrix: floor of the low and
// ceiling of the high corners; high values of 0x7FFF0001 or more become
// 0x7FFF.
void transformIntRect(IntRect* out, const IntRect& rect, const Matrix& matrix);
// The same for a 16.16 rectangle; false (out untouched) when a product
// would overflow.
bool transformedIntBounds(IntRect* out, const FixedRect& rect, const Matrix& matrix);

// The plan for drawing image through matrix (image samples to device) into
// destination. decoder, when given, may be asked for a reduced decode.
// Runtime error 6 when bits per pixel is 0.
SamplingPlan planImageSampling(const ImageDescription& image, dataio::ImageDecoderInfo* decoder,
                               const IntRect& destination, const Matrix& matrix);

// Keeps an index inside [low, high]: without wrap it clamps (the position
// moves to the edge); with wrap the position is first reduced by the period
// about origin.
void wrapSampleIndex(Fixed* position, int32_t* index, int32_t low, int32_t high, bool wrap,
                     Fixed origin, Fixed period);

// True when rect transformed by matrix meets box; with retryInverted the
// box is also tried against rect through the inverse.
bool transformedRectIntersects(const FixedRect& rect, const IntRect& box, const Matrix& matrix,
                               bool retryInverted);

}  // namespace imaging
}  // namespace lumora
