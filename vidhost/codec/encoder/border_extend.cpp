#include "codec/encoder/border_extend.h"

#include <cstring>

#include "codec/kernels/dsp_table.h"

namespace TLXVC {

namespace {

// Each row's first and last sample repeated over the N columns beside it
// (N fixed, so that each side is a few whole stores).
template <int N>
void PadSides(uint8_t* plane, int32_t width, int32_t height, int32_t stride) {
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = plane + static_cast<intptr_t>(y) * stride;
    memset(row - N, row[0], N);
    memset(row + width, row[width - 1], N);
  }
}

}  // namespace

void PadPlane(uint8_t* plane, int32_t width, int32_t height, int32_t padX, int32_t padY, int32_t stride) {
  if (!plane || width <= 0 || height <= 0) return;
  const bool sides = padX == 8 || padX == 12 || padX == 16;
  if (padX == 8) PadSides<8>(plane, width, height, stride);
  if (padX == 12) PadSides<12>(plane, width, height, stride);
  if (padX == 16) PadSides<16>(plane, width, height, stride);
  const int32_t side = sides ? padX : 0;
  const int32_t rowBytes = width + 2 * side;
  const PlaneTransformFn copy = InitializedDsp().planeTransform;
  uint8_t* first = plane - side;
  uint8_t* last = plane + static_cast<intptr_t>(height - 1) * stride - side;
  copy(first, first - static_cast<intptr_t>(padY) * stride, rowBytes, padY, 0, stride, 0);
  copy(last, last + stride, rowBytes, padY, 0, stride, 0);
}

}  // namespace TLXVC
