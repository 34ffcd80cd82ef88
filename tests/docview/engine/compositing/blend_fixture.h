// Pixels for blend and combine-node tests: one row of premultiplied pixels
// (a single-channel alpha plane and an n-component colour plane) behind a
// buffer source, and an output row the node writes.
#pragma once

#include <cstdint>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"

namespace rastertest {

struct PixelRow {
  int32_t width, components;
  OwnedPlane shape, alpha, colour;

  PixelRow(int32_t w, int32_t n)
      : width(w),
        components(n),
        shape({0, 0, w, 1}, {-1, 0, 0, 1, w, 0}, static_cast<size_t>(w), 255),
        alpha({0, 0, w, 1}, {-1, 0, 0, 1, w, 0}, static_cast<size_t>(w), 0),
        colour({0, 0, w, 1}, {n, 0, 1, n, w * n, 0}, static_cast<size_t>(w * n), 0) {}

  void set(int32_t x, uint8_t a, std::vector<uint8_t> c) {
    alpha.bytes[static_cast<size_t>(x)] = a;
    for (int32_t k = 0; k < components; ++k) colour.bytes[static_cast<size_t>(x * components + k)] = c[static_cast<size_t>(k)];
  }
  uint8_t at(int32_t x, int32_t k) const { return colour.bytes[static_cast<size_t>(x * components + k)]; }
  lumora::raster::BufferSource* source(lumora::raster::RasterContext& rc) {
    return rc.createBufferSource(lumora::IntRect{0, 0, width, 1}, &shape.desc, &alpha.desc,
                                 &colour.desc);
  }
  lumora::raster::PlaneSet cursors(lumora::raster::RasterContext& rc) {
    return lumora::raster::PlaneSet{rc.cursorFor(&shape.desc), rc.cursorFor(&alpha.desc),
                                    rc.cursorFor(&colour.desc)};
  }
};

// Pulls row 0 of node over [0, width) run by run.
inline void pullRow(lumora::raster::PixelSource* node, int32_t width) {
  for (int32_t x = 0; x < width;) x = node->prepareRun(x, width);
}

}  // namespace rastertest
