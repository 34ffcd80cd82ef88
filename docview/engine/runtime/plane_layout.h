// Byte addressing of one plane of compositing pixels. Defined with the
// runtime because the engine context carries the layout of its constant
// planes; the compositing graph (engine/compositing) builds on it.
#pragma once

#include <cstdint>

namespace lumora {
namespace raster {

// Component k of pixel (x, y) of a plane whose origin pixel (x0, y0) lies at
// data is at data + rowStride (y - y0) + pixelStep (x - x0) + firstOffset +
// k componentStep. Steps may be negative or 0 (constant planes).
struct PlaneLayout {
  int32_t count;          // components; -1 for a single-channel plane
  int32_t firstOffset;    // byte offset of component 0 within a pixel
  int32_t componentStep;  // bytes from one component to the next
  int32_t pixelStep;      // bytes from one pixel to the next; 0: one value per row
  int32_t rowStride;      // bytes from one row to the next; 0: one row for all
  uint8_t exclusive;      // 1 when the plane is the only plane of its storage

  // Components addressed per pixel (a count of -1 is one component).
  int32_t components() const { return count < 0 ? 1 : count; }
};

}  // namespace raster
}  // namespace lumora
