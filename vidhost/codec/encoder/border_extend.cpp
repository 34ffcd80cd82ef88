#include "codec/encoder/border_extend.h"

#include <cstring>

#include "codec/kernels/dsp_table.h"

namespace TLXVC {

namespace {

void FillWords(uint8_t* dst, uint8_t value, int32_t words) {
  const uint32_t w = value * 0x01010101u;
  for (int32_t i = 0; i < words; ++i) memcpy(dst + 4 * i, &w, 4);
}

}  // namespace

void PadPlane(uint8_t* plane, int32_t width, int32_t height, int32_t padX, int32_t padY, int32_t stride) {
  if (!plane || width <= 0 || height <= 0) return;
  const bool sides = padX == 8 || padX == 12 || padX == 16;
  if (sides)
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = plane + static_cast<intptr_t>(y) * stride;
      FillWords(row - padX, row[0], padX / 4);
      FillWords(row + width, row[width - 1], padX / 4);
    }
  const int32_t side = sides ? padX : 0;
  const int32_t rowBytes = width + 2 * side;
  const PlaneTransformFn copy = InitializedDsp().planeTransform;
  uint8_t* first = plane - side;
  uint8_t* last = plane + static_cast<intptr_t>(height - 1) * stride - side;
  copy(first, first - static_cast<intptr_t>(padY) * stride, rowBytes, padY, 0, stride, 0);
  copy(last, last + stride, rowBytes, padY, 0, stride, 0);
}

}  // namespace TLXVC
