// A mesh canvas over a one-component colour plane and an opacity plane of
// w x h pixels, whose colour lookup narrows the single input to a byte
// (clamped to [0, 1.0]; 1.0 gives 255, 0.5 gives 127).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/raster/gouraud_fill.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"

namespace rastertest {

struct CanvasFixture {
  lumora::AppContext context;
  lumora::MemoryContext arena{&context, 16384, 4096};
  int w, h;
  std::vector<uint8_t> colour, opacity;
  lumora::IntRect rect;
  lumora::raster::PlaneLayout layout{-1, 0, 1, 1, 0, 1};
  lumora::shading::MeshCanvas canvas{&context, &arena};

  CanvasFixture(int width, int height)
      : w(width), h(height), colour(static_cast<size_t>(w * h)), opacity(static_cast<size_t>(w * h)),
        rect{0, 0, width, height} {
    layout.rowStride = w;
    canvas.clip = rect;
    canvas.colorPlane = lumora::raster::PlaneDescriptor{colour.data(), &rect, &layout};
    canvas.opacityPlane = lumora::raster::PlaneDescriptor{opacity.data(), &rect, &layout};
    canvas.lookup = [](void*, uint8_t* out, int32_t, const lumora::Fixed* in) {
      lumora::Fixed v = in[0] < 0 ? 0 : in[0] > 0x10000 ? 0x10000 : in[0];
      *out = static_cast<uint8_t>((v < 0x8000 ? v : v - 1) >> 8);
    };
  }
  int at(int x, int y) const { return colour[static_cast<size_t>(y * w + x)]; }
  bool painted(int x, int y) const { return opacity[static_cast<size_t>(y * w + x)] == 255; }
  int paintedCount() const {
    int n = 0;
    for (uint8_t v : opacity) n += v == 255;
    return n;
  }
  // Rows of '#' (painted) and '.'.
  std::string picture() const {
    std::string s;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) s += painted(x, y) ? '#' : '.';
      s += '\n';
    }
    return s;
  }
};

// A mesh canvas painting three colour components of w x h pixels clipped
// to clip, into four-byte records (opacity in their fourth byte) or into a
// three-byte plane with an opacity plane of its own; pixels start at 0x5A.
struct ThreeComponentCanvas {
  lumora::AppContext context;
  lumora::MemoryContext arena{&context, 16384, 4096};
  std::vector<uint8_t> pixels, opacity;
  lumora::IntRect rect;
  lumora::raster::PlaneLayout records, recordOpacity, plane, planeOpacity;
  lumora::shading::MeshCanvas canvas{&context, &arena};

  ThreeComponentCanvas(int w, int h, bool fourByte, lumora::IntRect clip)
      : pixels(static_cast<size_t>(w * h * 4), 0x5A), opacity(static_cast<size_t>(w * h)), rect{0, 0, w, h},
        records{3, 2, -1, 4, 4 * w, 0}, recordOpacity{-1, 3, 1, 4, 4 * w, 0}, plane{3, 0, 1, 3, 3 * w, 0},
        planeOpacity{-1, 0, 1, 1, w, 1} {
    canvas.clip = clip;
    canvas.colorPlane = lumora::raster::PlaneDescriptor{pixels.data(), &rect, fourByte ? &records : &plane};
    canvas.opacityPlane = lumora::raster::PlaneDescriptor{fourByte ? pixels.data() : opacity.data(), &rect,
                                                          fourByte ? &recordOpacity : &planeOpacity};
  }
};

inline lumora::Fixed fx(double v) { return static_cast<lumora::Fixed>(v * 65536.0); }

}  // namespace rastertest
