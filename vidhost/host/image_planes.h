// Checks and plane helpers shared by the image operations.
#pragma once

#include <stdint.h>

#include <string.h>

#include <atomic>

#include "host/image_format.h"

namespace image_planes {

// Whether the descriptor is of the type, has a non-empty size, plane
// pointers, and strides wide enough for its rows (a picture otherwise
// would be read or written outside its planes).
bool Fits(const ImageDescriptor& d, int32_t type);

// Whether `out` fits its type and is at least as large as w x h.
bool HoldsSize(const ImageDescriptor& out, int32_t type, int32_t w, int32_t h);

// Logs text once per process (warning level) under the tag; safe when
// several threads make the first call together.
void LogOnce(std::atomic<bool>& done, const char* tag, const char* text);

// Fills w x h samples of a plane with one value.
void FillPlane(uint8_t* plane, int32_t stride, int32_t w, int32_t h, uint8_t value);

// Stores a 16-bit pixel little-endian.
inline void StoreRgb565(uint8_t* p, uint32_t pixel) {
  p[0] = static_cast<uint8_t>(pixel);
  p[1] = static_cast<uint8_t>(pixel >> 8);
}

// Stores n 16-bit pixels little-endian.
inline void StoreRgb565Row(uint8_t* p, const uint16_t* pixels, int32_t n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  memcpy(p, pixels, 2 * static_cast<size_t>(n));
#else
  for (int32_t i = 0; i < n; ++i) StoreRgb565(p + 2 * i, pixels[i]);
#endif
}

}  // namespace image_planes
