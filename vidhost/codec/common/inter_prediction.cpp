#include "codec/common/inter_prediction.h"

#include <cstring>

namespace TLXVC {

namespace {

inline int32_t ClampI(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// The rows and columns of the window are taken clamped into a buffer (out
// of line, so that the common case keeps its values in registers).
[[gnu::noinline]] void LumaAtEdges(const DspTable& dsp, const FrameStore& refPic, int32_t W, int32_t H,
                                   int32_t stride, int32_t xi, int32_t yi, int32_t bw, int32_t bh, int32_t dx,
                                   int32_t dy, uint8_t* dst, int32_t dstStride) {
  uint8_t tmp[21 * 24];
  const int32_t ts = 24;
  for (int32_t y = 0; y < bh + 5; ++y) {
    const int32_t sy = ClampI(yi - 2 + y, 0, H - 1);
    const uint8_t* row = refPic.luma + sy * stride;
    // Columns left of the picture repeat its first sample, those right of
    // it its last; the ones inside are copied.
    const int32_t n = bw + 5, x0 = xi - 2;
    const int32_t lo = ClampI(-x0, 0, n), hi = ClampI(W - x0, lo, n);
    uint8_t* t = tmp + y * ts;
    memset(t, row[0], static_cast<size_t>(lo));
    if (hi > lo) memcpy(t + lo, row + x0 + lo, static_cast<size_t>(hi - lo));
    memset(t + hi, row[W - 1], static_cast<size_t>(n - hi));
  }
  dsp.lumaMc[bw >> 3](tmp + 2 * ts + 2, ts, dst, dstStride, dx, dy, bh);
}

// The chroma window is cw + 1 columns by ch + 1 rows.
[[gnu::noinline]] void ChromaAtEdges(const DspTable& dsp, const FrameStore& refPic, int32_t CW, int32_t CH,
                                     int32_t stride, int32_t xi, int32_t yi, int32_t cls, int32_t cw, int32_t ch,
                                     const uint8_t* weights, uint8_t* dcb, uint8_t* dcr, int32_t chromaDstStride) {
  uint8_t tcb[9 * 16], tcr[9 * 16];
  const int32_t ts = 16;
  for (int32_t y = 0; y < ch + 1; ++y) {
    const int32_t sy = ClampI(yi + y, 0, CH - 1);
    for (int32_t x = 0; x < cw + 1; ++x) {
      const int32_t sx = ClampI(xi + x, 0, CW - 1);
      tcb[y * ts + x] = refPic.cb[sy * stride + sx];
      tcr[y * ts + x] = refPic.cr[sy * stride + sx];
    }
  }
  dsp.chromaMc[cls](tcb, tcr, ts, dcb, dcr, chromaDstStride, weights, ch);
}

void PredictInterBlock(const DspTable& dsp, const FrameStore& refPic, int32_t W, int32_t H, int32_t stride,
                       int32_t px, int32_t py, int32_t bw, int32_t bh, const int16_t* mv, uint8_t* dst,
                       uint8_t* dcb, uint8_t* dcr, int32_t dstStride, int32_t chromaDstStride, int32_t pad) {
  if (dst) PredictLumaBlock(dsp, refPic, W, H, stride, px, py, bw, bh, mv, dst, dstStride, pad);
  if (dcb) PredictChromaBlocks(dsp, refPic, W, H, stride, px, py, bw, bh, mv, dcb, dcr, chromaDstStride, pad);
}

}  // namespace TLXVC
