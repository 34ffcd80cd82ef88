// Paths built in tests and pulled through the coverage sources into a
// one-byte shape plane.
#pragma once

#include <string>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/compositing/compositor.h"
#include "engine/paths/path_points.h"

namespace rastertest {

// Turns lists of numbers into path points for the scan tests: each inner vector is a flat run of
// x, y pairs, the first pair a move and the rest lines. The list works on rc's arena, so a Path
// must not outlive rc.
struct Path {
  lumora::ArenaPathPointList points;
  Path(lumora::raster::RasterContext& rc, const std::vector<std::vector<double>>& polys,
       bool close = true)
      : points(rc.app(), &rc.arena(), 10) {
    for (const auto& poly : polys) {
      // An odd last coordinate has no partner and is dropped.
      for (size_t i = 0; i + 1 < poly.size(); i += 2) {
        points.appendPoint(fix(poly[i]), fix(poly[i + 1]), i == 0 ? lumora::kPointMove
                                                                   : lumora::kPointLine);
      }
      if (close) points.appendPoint(0, 0, lumora::kPointClose);
    }
  }
  // The cast cuts towards zero: 0.1 gives 6553, not 6554.
  static lumora::Fixed fix(double v) { return static_cast<lumora::Fixed>(v * 65536.0); }
};

// Pulls source over box into a zeroed w x h shape plane; returns its rows.
inline std::vector<std::vector<int>> pullShape(lumora::raster::RasterContext& rc,
                                               lumora::raster::PixelSource* source,
                                               const lumora::raster::PaintBox& box, int w, int h,
                                               lumora::raster::ClipRegion* clip = nullptr) {
  lumora::raster::RasterBuffer plane;
  lumora::raster::RasterBuffer::create(&plane, &rc, &rc.arena(), lumora::IntRect{0, 0, w, h},
                                       lumora::imaging::PixelLayout(-1, 2, 0, 0, 0, 0), true);
  // Only the shape slot is filled; alpha and colour are not asked for.
  const lumora::raster::PlaneDescriptor* dst[3] = {plane.writePlanes[0], nullptr, nullptr};
  lumora::raster::Compositor::createLayer(&rc, box, dst, clip, source);
  std::vector<std::vector<int>> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    // Rows are found by the plane's own stride, which need not equal w.
    for (int x = 0; x < w; ++x) rows[static_cast<size_t>(y)].push_back(plane.data[y * plane.layouts[0].rowStride + x]);
  }
  return rows;
}

}  // namespace rastertest
