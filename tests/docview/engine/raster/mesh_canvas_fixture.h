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

inline lumora::Fixed fx(double v) { return static_cast<lumora::Fixed>(v * 65536.0); }

}  // namespace rastertest
