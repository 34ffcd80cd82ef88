// The plain image operations, plane by plane.
#include <android/log.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "host/image_operations.h"
#include "host/image_planes.h"

using image_planes::Fits;
using image_planes::HoldsSize;
using image_planes::LogOnce;

namespace {

constexpr const char* kTag = "ImageOperationsBase";

// One plane as the passes see it: samples `step` bytes apart from `offset`.
struct Plane {
  const uint8_t* data;
  int32_t step;
  int32_t offset;
  int32_t stride;
};

struct OutPlane {
  uint8_t* data;
  int32_t stride;
};

inline const uint8_t* Row(const Plane& p, int32_t i) {
  return p.data + p.offset + static_cast<intptr_t>(p.stride) * i;
}
inline uint8_t* Row(const OutPlane& p, int32_t i) { return p.data + static_cast<intptr_t>(p.stride) * i; }

void CopyPass(const Plane& s, const OutPlane& d, int32_t w, int32_t h) {
  for (int32_t i = 0; i < h; ++i) {
    const uint8_t* src = Row(s, i);
    uint8_t* dst = Row(d, i);
    if (s.step == 1) {
      memcpy(dst, src, static_cast<size_t>(w));
    } else {
      for (int32_t j = 0; j < w; ++j) dst[j] = src[j * s.step];
    }
  }
}

void MirrorPass(const Plane& s, const OutPlane& d, int32_t w, int32_t h) {
  for (int32_t i = 0; i < h; ++i) {
    const uint8_t* src = Row(s, i);
    uint8_t* dst = Row(d, i) + w - 1;
    for (int32_t j = 0; j < w; ++j) dst[-j] = src[j * s.step];
  }
}

void HalfTurnPass(const Plane& s, const OutPlane& d, int32_t w, int32_t h) {
  for (int32_t i = 0; i < h; ++i) {
    const uint8_t* src = Row(s, i);
    uint8_t* dst = Row(d, h - 1 - i) + w - 1;
    for (int32_t j = 0; j < w; ++j) dst[-j] = src[j * s.step];
  }
}

// Quarter turn of the centred square (side min(w, h)); the rest of the
// output keeps what the caller filled in. Landscape pictures take columns
// s .. s + h - 1 with s = (w - h) / 2; portrait pictures rows t .. t + w - 1
// with t = (h - w) / 2, so that no sample is read or written outside.
void QuarterTurnPass(const Plane& s, const OutPlane& d, int32_t w, int32_t h, bool clockwise) {
  if (w >= h) {
    const int32_t c0 = (w - h) / 2;
    for (int32_t i = 0; i < h; ++i) {
      const uint8_t* src = Row(s, i);
      for (int32_t j = c0; j < c0 + h; ++j) {
        const uint8_t v = src[j * s.step];
        if (clockwise) {
          Row(d, j - c0)[w - c0 - 1 - i] = v;
        } else {
          Row(d, h - 1 - (j - c0))[c0 + i] = v;
        }
      }
    }
  } else {
    const int32_t r0 = (h - w) / 2;
    for (int32_t i = r0; i < r0 + w; ++i) {
      const uint8_t* src = Row(s, i);
      for (int32_t j = 0; j < w; ++j) {
        const uint8_t v = src[j * s.step];
        if (clockwise) {
          Row(d, r0 + j)[w - 1 - (i - r0)] = v;
        } else {
          Row(d, r0 + w - 1 - j)[i - r0] = v;
        }
      }
    }
  }
}

// The copy pass of an NV21 VU plane into U and V in one sweep.
void SplitPass(const uint8_t* vu, int32_t stride, const OutPlane& u, const OutPlane& v, int32_t w, int32_t h) {
  for (int32_t i = 0; i < h; ++i) {
    const uint8_t* src = vu + static_cast<intptr_t>(stride) * i;
    uint8_t* du = Row(u, i);
    uint8_t* dv = Row(v, i);
    for (int32_t j = 0; j < w; ++j) {
      dv[j] = src[2 * j];
      du[j] = src[2 * j + 1];
    }
  }
}

enum class Pass { kCopy, kMirror, kHalfTurn, kClockwise, kCounterClockwise };

void RunPass(Pass pass, const Plane& s, const OutPlane& d, int32_t w, int32_t h) {
  switch (pass) {
    case Pass::kCopy: CopyPass(s, d, w, h); break;
    case Pass::kMirror: MirrorPass(s, d, w, h); break;
    case Pass::kHalfTurn: HalfTurnPass(s, d, w, h); break;
    case Pass::kClockwise: QuarterTurnPass(s, d, w, h, true); break;
    case Pass::kCounterClockwise: QuarterTurnPass(s, d, w, h, false); break;
  }
}

// The pass over the three planes of an I420 or NV21 input into I420.
bool PlanesPass(Pass pass, const ImageDescriptor& in, const ImageDescriptor& out) {
  const ImageFormat& f = in.format;
  const bool nv21 = f.type == NV21ImageType;
  if (!Fits(in, f.type) || (!nv21 && f.type != I420ImageType) ||
      !HoldsSize(out, I420ImageType, f.width, f.height))
    return false;
  const int32_t w = f.width, h = f.height, cw = w / 2, ch = h / 2;
  const OutPlane y{out.plane0, out.format.stride0};
  const OutPlane u{out.plane1, out.format.stride1};
  const OutPlane v{out.plane2, out.format.stride2};
  if (pass == Pass::kClockwise || pass == Pass::kCounterClockwise) {
    image_planes::FillPlane(y.data, y.stride, w, h, 0);
    image_planes::FillPlane(u.data, u.stride, cw, ch, 128);
    image_planes::FillPlane(v.data, v.stride, cw, ch, 128);
  }
  RunPass(pass, Plane{in.plane0, 1, 0, f.stride0}, y, w, h);
  if (nv21 && pass == Pass::kCopy) {
    SplitPass(in.plane1, f.stride1, u, v, cw, ch);
  } else if (nv21) {
    RunPass(pass, Plane{in.plane1, 2, 1, f.stride1}, u, cw, ch);
    RunPass(pass, Plane{in.plane1, 2, 0, f.stride1}, v, cw, ch);
  } else {
    RunPass(pass, Plane{in.plane1, 1, 0, f.stride1}, u, cw, ch);
    RunPass(pass, Plane{in.plane2, 1, 0, f.stride2}, v, cw, ch);
  }
  return true;
}

bool Rotate(const ImageDescriptor& in, const ImageDescriptor& out, int32_t angle, const char* unknown) {
  switch (angle) {
    case kRotateClockwise: return PlanesPass(Pass::kClockwise, in, out);
    case kRotateHalfTurn: return PlanesPass(Pass::kHalfTurn, in, out);
    case kRotateCounterClockwise: return PlanesPass(Pass::kCounterClockwise, in, out);
    default:
      __android_log_print(ANDROID_LOG_ERROR, kTag, unknown, angle);
      return false;
  }
}

// Nearest-sample positions in 12-bit fixed point: step = num x 4095 / den.
int32_t Step(int32_t num, int32_t den) { return num * 4095 / den; }

// Whether sampling the output's size with step stays inside the input (the
// luma reads; chroma reads are held to the last chroma sample).
bool SamplesInside(const ImageDescriptor& in, const ImageDescriptor& out, int32_t step) {
  const int64_t lastX = (int64_t{out.format.width} - 1) * step >> 12;
  const int64_t lastY = (int64_t{out.format.height} - 1) * step >> 12;
  return in.format.width >= 2 && in.format.height >= 2 && lastX < in.format.width &&
         lastY < in.format.height;
}

// dst[i] = src[S i]: a loop the vectoriser takes for a constant S.
template <int32_t S>
void GatherEvery(const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = src[S * i];
}

// Whether position(i) == first + 2 i for every i < n: the 2:1 step's
// columns (luma 2x - 1 from x = 1, chroma 2x), which then go through the
// vectorised gather.
template <typename Position>
bool EveryOther(int32_t n, int32_t first, Position position) {
  for (int32_t i = 0; i < n; ++i)
    if (position(i) != first + 2 * i) return false;
  return true;
}

bool ScaleI420(const ImageDescriptor& in, const ImageDescriptor& out, int32_t num, int32_t den) {
  if (!Fits(in, I420ImageType) || !Fits(out, I420ImageType)) return false;
  const int32_t step = Step(num, den);
  if (!SamplesInside(in, out, step)) return false;
  const int32_t ow = out.format.width, oh = out.format.height;
  const int32_t icw = in.format.width / 2 - 1, ich = in.format.height / 2 - 1;
  const int32_t is0 = in.format.stride0, is1 = in.format.stride1, is2 = in.format.stride2;
  const int32_t os0 = out.format.stride0, os1 = out.format.stride1, os2 = out.format.stride2;
  const auto lumaColumn = [step](int32_t x) { return x * step >> 12; };
  // Each output chroma sample is written by four luma positions; the last
  // (odd x, odd y) stays, so only those are computed.
  const auto chromaColumn = [step, icw](int32_t cx) { return std::min((2 * cx + 1) * step >> 13, icw); };
  const int32_t ocw = ow / 2, och = oh / 2;
  const bool lumaPairs = EveryOther(ow - 1, 1, [&](int32_t i) { return lumaColumn(i + 1); });
  const bool chromaPairs = EveryOther(ocw, 0, chromaColumn);
  for (int32_t y = 0; y < oh; ++y) {
    const uint8_t* sy = in.plane0 + static_cast<intptr_t>(is0) * (y * step >> 12);
    uint8_t* dy = out.plane0 + static_cast<intptr_t>(os0) * y;
    if (lumaPairs) {
      dy[0] = sy[0];
      GatherEvery<2>(sy + 1, dy + 1, ow - 1);
    } else {
      for (int32_t x = 0; x < ow; ++x) dy[x] = sy[lumaColumn(x)];
    }
  }
  for (int32_t cy = 0; cy < och; ++cy) {
    const int32_t yy = std::min((2 * cy + 1) * step >> 13, ich);
    const uint8_t* su = in.plane1 + static_cast<intptr_t>(is1) * yy;
    const uint8_t* sv = in.plane2 + static_cast<intptr_t>(is2) * yy;
    uint8_t* du = out.plane1 + static_cast<intptr_t>(os1) * cy;
    uint8_t* dv = out.plane2 + static_cast<intptr_t>(os2) * cy;
    if (chromaPairs) {
      GatherEvery<2>(su, du, ocw);
      GatherEvery<2>(sv, dv, ocw);
    } else {
      for (int32_t cx = 0; cx < ocw; ++cx) {
        const int32_t xx = chromaColumn(cx);
        du[cx] = su[xx];
        dv[cx] = sv[xx];
      }
    }
  }
  return true;
}

// The dither table and its process-wide position (render threads share it).
class Dither {
 public:
  static const uint8_t* Table() {
    static const Dither dither;
    return dither.table_;
  }
  // Reserves n positions; returns the index before the first of them.
  static uint32_t Take(uint32_t n) {
    uint32_t old = index_.load(std::memory_order_relaxed);
    while (!index_.compare_exchange_weak(old, (old + n) % kSize, std::memory_order_relaxed)) {
    }
    return old;
  }
  static constexpr uint32_t kSize = 1000;

 private:
  Dither() {
    uint32_t seed = 0x2545F491u;
    for (uint32_t i = 0; i < kSize; ++i) {
      seed = seed * 1103515245u + 12345u;
      table_[i] = table_[i + kSize] = static_cast<uint8_t>(seed >> 16);
    }
  }
  uint8_t table_[2 * kSize];  // the table twice over
  static std::atomic<uint32_t> index_;
};
std::atomic<uint32_t> Dither::index_{0};

// Nearest-sample scaling into RGB565 with the dithered conversion:
// R = a + V' + (103 V' >> 8), G = g - (183 V' >> 8) - (88 U' >> 8),
// B = a + U' + (198 U' >> 8), with a and g the luma plus the dither offsets.
// The sample positions are worked out once per call and the chroma terms once
// per chroma row; each output row is then gathered into straight arrays and
// converted in one loop the compiler can vectorise.
bool SampleToRgb565(const ImageDescriptor& in, const ImageDescriptor& out, int32_t num, int32_t den) {
  if (!Fits(in, I420ImageType) || !Fits(out, RGB565ImageType)) return false;
  const int32_t step = Step(num, den);
  if (!SamplesInside(in, out, step)) return false;
  const int32_t ow = out.format.width, oh = out.format.height;
  const int32_t icw = in.format.width / 2, ich = in.format.height / 2;
  const size_t n = static_cast<size_t>(ow);
  std::vector<int32_t> lumaColumn(n), chromaColumn(n), luma(n), rv(n), guv(n), bu(n);
  std::vector<uint16_t> row(n);
  for (int32_t x = 0; x < ow; ++x) {
    lumaColumn[static_cast<size_t>(x)] = x * step >> 12;
    chromaColumn[static_cast<size_t>(x)] = std::min(x * step >> 13, icw - 1);
  }
  const uint8_t* table = Dither::Table();
  uint32_t index = Dither::Take(static_cast<uint32_t>(ow) * static_cast<uint32_t>(oh) % Dither::kSize);
  int32_t termsRow = -1;
  for (int32_t y = 0; y < oh; ++y) {
    const int32_t cy = std::min(y * step >> 13, ich - 1);
    if (cy != termsRow) {
      const uint8_t* su = in.plane1 + static_cast<intptr_t>(in.format.stride1) * cy;
      const uint8_t* sv = in.plane2 + static_cast<intptr_t>(in.format.stride2) * cy;
      for (size_t x = 0; x < n; ++x) {
        const int32_t u = su[chromaColumn[x]] - 128, v = sv[chromaColumn[x]] - 128;
        rv[x] = v + (103 * v >> 8);
        guv[x] = -(183 * v >> 8) - (88 * u >> 8);
        bu[x] = u + (198 * u >> 8);
      }
      termsRow = cy;
    }
    const uint8_t* sy = in.plane0 + static_cast<intptr_t>(in.format.stride0) * (y * step >> 12);
    for (size_t x = 0; x < n; ++x) luma[x] = sy[lumaColumn[x]];
    // The dither position advances before every pixel; the doubled table
    // holds any run of up to kSize positions in one piece.
    for (size_t x0 = 0; x0 < n; x0 += Dither::kSize) {
      const size_t len = std::min<size_t>(Dither::kSize, n - x0);
      const uint8_t* t = table + (index + 1 + x0) % Dither::kSize;
      for (size_t i = 0; i < len; ++i) {
        const size_t x = x0 + i;
        const int32_t a = luma[x] + (t[i] & 7) - 4, g = luma[x] + (t[i] & 3) - 2;
        const int32_t r = std::clamp(a + rv[x], 0, 255), gg = std::clamp(g + guv[x], 0, 255),
                      b = std::clamp(a + bu[x], 0, 255);
        row[x] = static_cast<uint16_t>((r >> 3) << 11 | (gg >> 2) << 5 | (b >> 3));
      }
    }
    index = static_cast<uint32_t>((index + n) % Dither::kSize);
    image_planes::StoreRgb565Row(out.base + static_cast<intptr_t>(out.format.stride0) * y, row.data(), ow);
  }
  return true;
}

std::atomic<bool> g_logCopyNv21, g_logCopyRgb, g_logScale1x5, g_logScale2x5, g_logScale2x1,
    g_logScale4x1, g_logScale5x1, g_logScale5x2, g_logFlipNv21, g_logFlipI420, g_logRotNv21,
    g_logRotI420;

}  // namespace

bool ImageOperationsBase::Copy_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  LogOnce(g_logCopyNv21, kTag, "Using Basic Copy_NV21_I420\n");
  return in.format.type == NV21ImageType && PlanesPass(Pass::kCopy, in, out);
}

bool ImageOperationsBase::Copy_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  return in.format.type == I420ImageType && PlanesPass(Pass::kCopy, in, out);
}

bool ImageOperationsBase::Copy_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) {
  LogOnce(g_logCopyRgb, kTag, "Using Basic Copy_I420_RGB565\n");
  return SampleToRgb565(in, out, 1, 1);
}

bool ImageOperationsBase::Scale1x5_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) {
  LogOnce(g_logScale1x5, kTag, "Using Basic Scale1x5_I420_RGB565\n");
  return SampleToRgb565(in, out, 1, 5);
}

bool ImageOperationsBase::Scale2x5_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) {
  LogOnce(g_logScale2x5, kTag, "Using Basic Scale2x5_I420_RGB565\n");
  return SampleToRgb565(in, out, 2, 5);
}

bool ImageOperationsBase::Scale2x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  LogOnce(g_logScale2x1, kTag, "Using Basic Scale2x1_I420_I420\n");
  return ScaleI420(in, out, 2, 1);
}

bool ImageOperationsBase::Scale4x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  LogOnce(g_logScale4x1, kTag, "Using Basic Scale4x1_I420_I420\n");
  return ScaleI420(in, out, 4, 1);
}

bool ImageOperationsBase::Scale5x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  LogOnce(g_logScale5x1, kTag, "Using Basic Scale5x1_I420_I420\n");
  return ScaleI420(in, out, 5, 1);
}

bool ImageOperationsBase::Scale5x2_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  LogOnce(g_logScale5x2, kTag, "Using Basic Scale5x2_I420_I420\n");
  return ScaleI420(in, out, 5, 2);
}

bool ImageOperationsBase::FlipHorizontally_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  LogOnce(g_logFlipNv21, kTag, "Using Basic FlipHorizontally_NV21_I420\n");
  return in.format.type == NV21ImageType && PlanesPass(Pass::kMirror, in, out);
}

bool ImageOperationsBase::FlipHorizontally_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  LogOnce(g_logFlipI420, kTag, "Using Basic FlipHorizontally_I420_I420\n");
  return in.format.type == I420ImageType && PlanesPass(Pass::kMirror, in, out);
}

bool ImageOperationsBase::CropRotate_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out,
                                               int32_t angle) {
  LogOnce(g_logRotNv21, kTag, "Using Basic CropRotate_NV21_I420\n");
  if (in.format.type != NV21ImageType) return false;
  return Rotate(in, out, angle, "CropRotate_NV21_I420: unknown angle %d\n");
}

bool ImageOperationsBase::CropRotate_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out,
                                               int32_t angle) {
  LogOnce(g_logRotI420, kTag, "Using Basic CropRotate_I420_I420\n");
  if (in.format.type != I420ImageType) return false;
  return Rotate(in, out, angle, "CropRotate_I420_I420: unknown angle %d\n");
}
