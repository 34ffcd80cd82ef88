// The caller's pixel buffer as the compositing graph writes it: where the
// colour components of a pixel lie and in which order, where its alpha lies
// (a channel of the caller's pixels, the padding byte, or a scratch plane),
// built from a format code through its channel string.
#pragma once

#include <cstdint>

#include "engine/runtime/geometry.h"
#include "engine/runtime/plane_layout.h"

namespace lumora {
class AppContext;
class MemoryContext;
namespace raster {

class PixelLayout {
 public:
  // The channel string of a format code ("N" for an unknown one).
  static const char* channelString(int32_t formatCode);

  // Fills the record for the caller's buffer (data at rect's origin).
  // Raises lumora::error with the message as its domain, code 0, for a
  // format it cannot describe; the scratch alpha plane comes from the
  // arena of the thread holding app (out of memory: error 0).
  void parse(AppContext* app, int32_t formatCode, uint8_t* data, int32_t rowStride, const IntRect& rect, bool withoutAlpha);

  uint8_t* data = nullptr;
  int32_t rowStride = 0;
  MemoryContext* arena = nullptr;
  uint8_t* scratch = nullptr;
  uint32_t scratchCapacity = 0;
  uint8_t* colourData = nullptr;
  uint8_t* alphaData = nullptr;  // null when no alpha plane is described
  uint8_t hasAlpha = 0;
  IntRect rect{0, 0, 0, 0};
  int32_t formatCode = 0;
  int32_t colourFamily = 0;  // 0 gray, 1 RGB
  PlaneLayout colour{};
  PlaneLayout alpha{};
};

}  // namespace raster
}  // namespace lumora
