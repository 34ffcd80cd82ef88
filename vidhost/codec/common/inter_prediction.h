// Motion-compensated prediction of a block from a reference picture, as the
// decoder forms it and the encoder's mode decision repeats it. The common
// case (the read window inside the picture or its padding) is inline, so
// that a caller with a fixed block size and place folds its arithmetic; the
// window past the padding is taken out of line.
#pragma once

#include <cstdint>

#include "codec/common/dpb.h"
#include "codec/kernels/dsp_table.h"

namespace TLXVC {

// Bilinear chroma weights by dy * 8 + dx (eighth samples).
struct ChromaWeights {
  uint8_t w[64][4];
  constexpr ChromaWeights() : w() {
    for (int dy = 0; dy < 8; ++dy)
      for (int dx = 0; dx < 8; ++dx) {
        uint8_t* e = w[dy * 8 + dx];
        e[0] = static_cast<uint8_t>((8 - dx) * (8 - dy));
        e[1] = static_cast<uint8_t>(dx * (8 - dy));
        e[2] = static_cast<uint8_t>((8 - dx) * dy);
        e[3] = static_cast<uint8_t>(dx * dy);
      }
  }
};
inline constexpr ChromaWeights kChromaWeights{};

// The bw x bh luma block whose integer position is (xi, yi) and fraction
// (dx, dy) in quarter samples, its read window clamped into the W x H
// picture sample by sample.
void LumaAtEdges(const DspTable& dsp, const FrameStore& refPic, int32_t W, int32_t H, int32_t stride, int32_t xi,
                 int32_t yi, int32_t bw, int32_t bh, int32_t dx, int32_t dy, uint8_t* dst, int32_t dstStride);
// The same for the two cw x ch chroma blocks at (xi, yi) of the CW x CH
// chroma planes, with the kernel of width class cls.
void ChromaAtEdges(const DspTable& dsp, const FrameStore& refPic, int32_t CW, int32_t CH, int32_t stride, int32_t xi,
                   int32_t yi, int32_t cls, int32_t cw, int32_t ch, const uint8_t* weights, uint8_t* dcb,
                   uint8_t* dcr, int32_t chromaDstStride);

// Motion-compensated prediction of the bw x bh luma block at (px, py) of a
// W x H picture from refPic (plane stride `stride`), vector mv in quarter
// samples; samples outside the picture repeat its edge. A plane that already
// holds that repetition, pad samples on every side, is read in place wherever
// the block's window stays inside it.
__attribute__((always_inline)) inline void PredictLumaBlock(const DspTable& dsp, const FrameStore& refPic, int32_t W,
                                                            int32_t H, int32_t stride, int32_t px, int32_t py,
                                                            int32_t bw, int32_t bh, const int16_t* mv, uint8_t* dst,
                                                            int32_t dstStride, int32_t pad) {
  const int32_t cls = bw >> 3;
  const int32_t xi = px + (mv[0] >> 2), yi = py + (mv[1] >> 2);
  const int32_t dx = mv[0] & 3, dy = mv[1] & 3;
  if (xi - 2 >= -pad && yi - 2 >= -pad && xi + bw + 3 <= W + pad && yi + bh + 3 <= H + pad)
    dsp.lumaMc[cls](refPic.luma + yi * stride + xi, stride, dst, dstStride, dx, dy, bh);
  else
    LumaAtEdges(dsp, refPic, W, H, stride, xi, yi, bw, bh, dx, dy, dst, dstStride);
}

// The chroma blocks of that luma block (pad / 2 chroma samples of padding).
__attribute__((always_inline)) inline void PredictChromaBlocks(const DspTable& dsp, const FrameStore& refPic,
                                                               int32_t W, int32_t H, int32_t stride, int32_t px,
                                                               int32_t py, int32_t bw, int32_t bh, const int16_t* mv,
                                                               uint8_t* dcb, uint8_t* dcr, int32_t chromaDstStride,
                                                               int32_t pad) {
  const int32_t cls = bw >> 3;
  const int32_t cw = bw / 2, ch = bh / 2, cpx = px / 2, cpy = py / 2;
  const int32_t CW = W / 2, CH = H / 2;
  const int32_t xi = cpx + (mv[0] >> 3), yi = cpy + (mv[1] >> 3);
  const uint8_t* weights = kChromaWeights.w[(mv[1] & 7) * 8 + (mv[0] & 7)];
  const int32_t cpad = pad / 2;
  if (xi >= -cpad && yi >= -cpad && xi + cw + 1 <= CW + cpad && yi + ch + 1 <= CH + cpad)
    dsp.chromaMc[cls](refPic.cb + yi * stride + xi, refPic.cr + yi * stride + xi, stride, dcb, dcr, chromaDstStride,
                      weights, ch);
  else
    ChromaAtEdges(dsp, refPic, CW, CH, stride, xi, yi, cls, cw, ch, weights, dcb, dcr, chromaDstStride);
}

// The block at quarter position (qx, qy) (absolute, picture origin) of a
// reference's half-sample planes (plane stride `stride`): the two planes
// whose rounded average is its samples (H.264 8.4.2.2.1), at the block
// origin; one plane, both pointers equal, at a whole or half position.
inline void QuarterPlanes(const HalfPelPlaneSet& p, int32_t stride, int32_t qx, int32_t qy, const uint8_t** a,
                          const uint8_t** b) {
  auto planeFor = [&p](int32_t fx, int32_t fy) {
    if (fx == 0) return fy == 0 ? p.full : p.v;
    return fy == 0 ? p.h : p.hv;
  };
  const int32_t x = qx >> 2, y = qy >> 2, fx = qx & 3, fy = qy & 3;
  const intptr_t base = static_cast<intptr_t>(y) * stride + x;
  if ((fx & 1) && (fy & 1)) {
    *a = p.h + base + (fy == 3 ? stride : 0);
    *b = p.v + base + (fx == 3 ? 1 : 0);
  } else if (fx & 1) {
    *a = planeFor(fx == 1 ? 0 : 2, fy) + base;
    *b = planeFor(fx == 1 ? 2 : 0, fy) + base + (fx == 3 ? 1 : 0);
  } else if (fy & 1) {
    *a = planeFor(fx, fy == 1 ? 0 : 2) + base;
    *b = planeFor(fx, fy == 1 ? 2 : 0) + base + (fy == 3 ? stride : 0);
  } else {
    *a = *b = planeFor(fx, fy) + base;
  }
}

// The bw x bh luma block at whole-sample position (xi, yi) and fraction
// (fx, fy), quarter samples, read from a reference's half-sample planes
// where they hold it: one plane copied, else the average of the two
// QuarterPlanes gives. It equals PredictLumaBlock's six-tap prediction.
inline void LumaFromHalfPelPlanes(const DspTable& dsp, const HalfPelPlaneSet& planes, int32_t stride, int32_t xi,
                                  int32_t yi, int32_t fx, int32_t fy, int32_t bw, int32_t bh, uint8_t* dst,
                                  int32_t dstStride) {
  const uint8_t *a, *b;
  QuarterPlanes(planes, stride, 4 * xi + fx, 4 * yi + fy, &a, &b);
  const int32_t cls = bw >> 3;
  if (a == b)
    dsp.copy[cls](dst, dstStride, a, stride, bh);
  else
    dsp.average[cls](dst, dstStride, a, b, stride, bh);
}

// Both, out of line: a null dst leaves the luma block out, a null dcb the
// chroma blocks.
void PredictInterBlock(const DspTable& dsp, const FrameStore& refPic, int32_t W, int32_t H, int32_t stride,
                       int32_t px, int32_t py, int32_t bw, int32_t bh, const int16_t* mv, uint8_t* dst,
                       uint8_t* dcb, uint8_t* dcr, int32_t dstStride, int32_t chromaDstStride, int32_t pad = 0);

}  // namespace TLXVC
