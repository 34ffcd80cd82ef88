// A padded luma test plane with its three half-sample planes (0 full, 1 h,
// 2 v, 3 hv), built by the kernel table, and the quarter-sample rule read
// back from them.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/encoder/border_extend.h"
#include "codec/kernels/dsp_table.h"

namespace enctest {

struct HalfPelTestPlane {
  static constexpr int32_t kPad = 32;
  HalfPelTestPlane(int32_t w, int32_t h) : width(w), height(h), stride(w + 2 * kPad) {
    for (auto& b : buf) b.assign(static_cast<size_t>(stride) * (h + 2 * kPad), 0);
  }
  uint8_t* At(int p, int32_t x, int32_t y) { return buf[p].data() + static_cast<intptr_t>(y + kPad) * stride + x + kPad; }
  // Pads the full plane and forms the half-sample planes from it.
  void Finish() {
    TLXVC::PadPlane(At(0, 0, 0), width, height, 16, 16, stride);
    TLXVC::HalfPelPlaneSet s = Planes();
    TLXVC::InitializedDsp().halfPelPlanes(&s, width, height, stride);
  }
  TLXVC::HalfPelPlaneSet Planes() { return {At(0, 0, 0), At(1, 0, 0), At(2, 0, 0), At(3, 0, 0)}; }
  // The luma sample at quarter position (qx, qy): a whole or half sample,
  // or the rounded average of its two nearest ones.
  int32_t Sample(int32_t qx, int32_t qy) {
    const int32_t x = qx >> 2, y = qy >> 2, fx = qx & 3, fy = qy & 3;
    auto half = [&](int32_t hx, int32_t hy, int32_t dx, int32_t dy) {
      return *At(hx ? (hy ? 3 : 1) : (hy ? 2 : 0), x + dx, y + dy);
    };
    auto avg = [](int32_t a, int32_t b) { return (a + b + 1) >> 1; };
    if (!(fx & 1) && !(fy & 1)) return half(fx, fy, 0, 0);
    if ((fx & 1) && (fy & 1)) return avg(half(2, 0, 0, fy == 3), half(0, 2, fx == 3, 0));
    if (fx & 1) return fx == 1 ? avg(half(0, fy, 0, 0), half(2, fy, 0, 0)) : avg(half(2, fy, 0, 0), half(0, fy, 1, 0));
    return fy == 1 ? avg(half(fx, 0, 0, 0), half(fx, 2, 0, 0)) : avg(half(fx, 2, 0, 0), half(fx, 0, 0, 1));
  }
  int32_t width, height, stride;
  std::vector<uint8_t> buf[4];
};

}  // namespace enctest
