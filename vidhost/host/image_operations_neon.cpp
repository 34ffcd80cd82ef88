// The NEON table: every operation through the NEON plane kernels. Copies,
// mirrors and half turns give the basic pixels; quarter turns rotate the
// centred square of side min(width, height) on a black output; the four
// I420 downscalings average their blocks; the RGB565 upscalings upscale each
// plane bilinearly into scratch planes and convert those.
#include <android/log.h>
#include <string.h>

#include <algorithm>

#include "host/image_operations.h"
#include "host/image_planes.h"
#include "host/neon_image_kernels.h"

using image_planes::Fits;
using image_planes::HoldsSize;

namespace {

constexpr const char* kTag = "ImageOperations_ARMv7NEON";

// Plane-kernel modes.
constexpr int32_t kCopy = 0;
constexpr int32_t kClockwise = 1;
constexpr int32_t kHalfTurn = 2;
constexpr int32_t kCounterClockwise = 3;
constexpr int32_t kMirror = 4;
constexpr int32_t kUpscale5 = 9;
constexpr int32_t kUpscale5To2 = 10;

inline uint8_t* RowAt(uint8_t* p, int32_t stride, int32_t row) { return p + static_cast<intptr_t>(stride) * row; }
inline const uint8_t* RowAt(const uint8_t* p, int32_t stride, int32_t row) {
  return p + static_cast<intptr_t>(stride) * row;
}

// After a transform of a picture whose width is not a multiple of 16, the
// bytes just past each output row are set (luma 0, chroma 128), but only
// those inside the row's stride: never the next row or past the plane.
void PadRows(uint8_t* plane, int32_t stride, int32_t w, int32_t h, int32_t count, uint8_t value) {
  const int32_t n = std::min(count, stride - w);
  if (n <= 0) return;
  for (int32_t y = 0; y < h; ++y) memset(RowAt(plane, stride, y) + w, value, static_cast<size_t>(n));
}

// Where a quarter turn of a w x h plane reads and writes: the centred square
// of side min(w, h), as source and destination offsets in samples (columns)
// and rows.
struct Square {
  int32_t side, srcColumn, srcRow, dstColumn, dstRow;
};
Square CentredSquare(int32_t w, int32_t h, int32_t mode) {
  if (w >= h) {
    const int32_t s = (w - h) / 2;
    return {h, s, 0, mode == kClockwise ? w - s - h : s, 0};
  }
  const int32_t r = (h - w) / 2;
  return {w, 0, r, 0, r};
}

// One plane through the kernel with the mode's geometry.
void PlanePass(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, int32_t h, int32_t mode) {
  if (mode == kClockwise || mode == kCounterClockwise) {
    const Square q = CentredSquare(w, h, mode);
    NeonPlaneTransform(RowAt(src, ss, q.srcRow) + q.srcColumn, RowAt(dst, ds, q.dstRow) + q.dstColumn, q.side,
                       q.side, ss, ds, mode);
    return;
  }
  NeonPlaneTransform(src, dst, w, h, ss, ds, mode);
}

void PairPass(const uint8_t* src, int32_t ss, uint8_t* first, uint8_t* second, int32_t ds, int32_t w, int32_t h,
              int32_t mode) {
  TLXVC::ChromaPlanes planes{first, second};
  if (mode == kClockwise || mode == kCounterClockwise) {
    const Square q = CentredSquare(w, h, mode);
    const intptr_t dst = static_cast<intptr_t>(ds) * q.dstRow + q.dstColumn;
    planes = {first + dst, second + dst};
    NeonDeinterleaveVU(RowAt(src, ss, q.srcRow) + 2 * q.srcColumn, &planes, q.side, q.side, ss, ds, mode);
    return;
  }
  NeonDeinterleaveVU(src, &planes, w, h, ss, ds, mode);
}

// Every pixel of a w x h picture whose chroma planes hold w / 2 x h / 2
// samples: an odd last column or row takes the chroma of the pair before it
// (mid grey when there is none), so nothing past the planes is read.
void ConvertToRgb565(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int32_t w, int32_t h,
                     int32_t ys, int32_t cs, int32_t os) {
  static const uint8_t kGrey = 128;
  const int32_t ew = w & ~1, eh = h & ~1, cw = w / 2, ch = h / 2;
  if (cw == 0 || ch == 0) {
    NeonI420ToRGB565(y, &kGrey, &kGrey, out, w, h, ys, 0, os);
    return;
  }
  NeonI420ToRGB565(y, u, v, out, ew, eh, ys, cs, os);
  const intptr_t lastPair = static_cast<intptr_t>(cs) * (ch - 1);
  if (w & 1) NeonI420ToRGB565(y + ew, u + cw - 1, v + cw - 1, out + 2 * ew, 1, eh, ys, cs, os);
  if (h & 1) {
    const uint8_t* row = RowAt(y, ys, eh);
    uint8_t* o = RowAt(out, os, eh);
    NeonI420ToRGB565(row, u + lastPair, v + lastPair, o, ew, 1, ys, 0, os);
    if (w & 1) NeonI420ToRGB565(row + ew, u + lastPair + cw - 1, v + lastPair + cw - 1, o + 2 * ew, 1, 1, ys, 0, os);
  }
}

}  // namespace

bool ImageOperations_ARMv7NEON::Transform(const ImageDescriptor& in, const ImageDescriptor& out, int32_t mode) {
  const ImageFormat& f = in.format;
  const bool nv21 = f.type == NV21ImageType;
  if (!Fits(in, f.type) || (!nv21 && f.type != I420ImageType) || !HoldsSize(out, I420ImageType, f.width, f.height))
    return false;
  const int32_t w = f.width, h = f.height, cw = w / 2, ch = h / 2;
  const ImageFormat& o = out.format;
  if (nv21 && o.stride1 != o.stride2) {
    // The pair split writes both chroma planes with one stride.
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Transform_NV21_I420: only supports output U/V with same stride\n");
    return false;
  }
  if (mode == kClockwise || mode == kCounterClockwise) {
    image_planes::FillPlane(out.plane0, o.stride0, w, h, 0);
    image_planes::FillPlane(out.plane1, o.stride1, cw, ch, 128);
    image_planes::FillPlane(out.plane2, o.stride2, cw, ch, 128);
  }
  PlanePass(in.plane0, f.stride0, out.plane0, o.stride0, w, h, mode);
  if (nv21) {
    // NV21 pairs are (V, U).
    PairPass(in.plane1, f.stride1, out.plane2, out.plane1, o.stride1, cw, ch, mode);
  } else {
    PlanePass(in.plane1, f.stride1, out.plane1, o.stride1, cw, ch, mode);
    PlanePass(in.plane2, f.stride2, out.plane2, o.stride2, cw, ch, mode);
  }
  if (w % 16) {
    PadRows(out.plane0, o.stride0, w, h, w % 8, 0);
    PadRows(out.plane1, o.stride1, cw, ch, (w % 16) / 2, 128);
    PadRows(out.plane2, o.stride2, cw, ch, (w % 16) / 2, 128);
  }
  return true;
}

// The NV21 transforms with unequal output chroma strides fall back to the
// basic operation (as the RGB565 copy does), so they still write a picture.
bool ImageOperations_ARMv7NEON::Copy_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  if (in.format.type != NV21ImageType) return false;
  if (out.format.stride1 != out.format.stride2 && Fits(out, I420ImageType))
    return ImageOperationsBase::Copy_NV21_I420(in, out);
  return Transform(in, out, kCopy);
}

bool ImageOperations_ARMv7NEON::Copy_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  return in.format.type == I420ImageType && Transform(in, out, kCopy);
}

bool ImageOperations_ARMv7NEON::FlipHorizontally_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  if (in.format.type != NV21ImageType) return false;
  if (out.format.stride1 != out.format.stride2 && Fits(out, I420ImageType))
    return ImageOperationsBase::FlipHorizontally_NV21_I420(in, out);
  return Transform(in, out, kMirror);
}

bool ImageOperations_ARMv7NEON::FlipHorizontally_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  return in.format.type == I420ImageType && Transform(in, out, kMirror);
}

static int32_t RotationMode(int32_t angle) {
  switch (angle) {
    case kRotateClockwise: return kClockwise;
    case kRotateHalfTurn: return kHalfTurn;
    case kRotateCounterClockwise: return kCounterClockwise;
    default: return -1;
  }
}

bool ImageOperations_ARMv7NEON::CropRotate_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out,
                                                     int32_t angle) {
  if (in.format.type != NV21ImageType) return false;
  const int32_t mode = RotationMode(angle);
  if (mode < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Rotate_NV21_I420: unknown angle %d\n", angle);
    return false;
  }
  if (out.format.stride1 != out.format.stride2 && Fits(out, I420ImageType))
    return ImageOperationsBase::CropRotate_NV21_I420(in, out, angle);
  return Transform(in, out, mode);
}

bool ImageOperations_ARMv7NEON::CropRotate_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out,
                                                     int32_t angle) {
  const int32_t mode = RotationMode(angle);
  return in.format.type == I420ImageType && mode >= 0 && Transform(in, out, mode);
}

// Box downscaling by n (den 2: by 5/2) of the three planes; the output must
// hold the whole blocks of the input.
bool ImageOperations_ARMv7NEON::Downscale(const ImageDescriptor& in, const ImageDescriptor& out, int32_t mode) {
  if (!Fits(in, I420ImageType) || !Fits(out, I420ImageType)) return false;
  const ImageFormat& f = in.format;
  auto size = [mode](int32_t n) {
    switch (mode) {
      case 13: return n / 2;
      case 14: return n / 4;
      case 15: return n / 5;
      default: return n / 5 * 2;
    }
  };
  if (out.format.width < size(f.width) || out.format.height < size(f.height)) return false;
  const int32_t cw = f.width / 2, ch = f.height / 2;
  NeonPlaneTransform(in.plane0, out.plane0, f.width, f.height, f.stride0, out.format.stride0, mode);
  NeonPlaneTransform(in.plane1, out.plane1, cw, ch, f.stride1, out.format.stride1, mode);
  NeonPlaneTransform(in.plane2, out.plane2, cw, ch, f.stride2, out.format.stride2, mode);
  return true;
}

bool ImageOperations_ARMv7NEON::Scale2x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  return Downscale(in, out, 13);
}
bool ImageOperations_ARMv7NEON::Scale4x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  return Downscale(in, out, 14);
}
bool ImageOperations_ARMv7NEON::Scale5x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  return Downscale(in, out, 15);
}
bool ImageOperations_ARMv7NEON::Scale5x2_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) {
  return Downscale(in, out, 16);
}

bool ImageOperations_ARMv7NEON::Copy_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) {
  if (in.format.stride1 != in.format.stride2) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "Copy_I420_RGB565: only supports input U/V with same stride, fall back to basic algorithm\n");
    return ImageOperationsBase::Copy_I420_RGB565(in, out);
  }
  const int32_t w = in.format.width, h = in.format.height;
  if (!Fits(in, I420ImageType) || !HoldsSize(out, RGB565ImageType, w, h)) return false;
  ConvertToRgb565(in.plane0, in.plane1, in.plane2, out.base, w, h, in.format.stride0, in.format.stride1,
                  out.format.stride0);
  return true;
}

// Each plane upscaled (mode 9: by 5, mode 10: by 5/2) into a scratch plane,
// then converted; the converted area is the upscaled size, held to the
// output's size.
bool ImageOperations_ARMv7NEON::UpscaleToRgb565(const ImageDescriptor& in, const ImageDescriptor& out, int32_t mode) {
  if (!Fits(in, I420ImageType) || !Fits(out, RGB565ImageType)) return false;
  const ImageFormat& f = in.format;
  auto up = [mode](int32_t n) { return mode == kUpscale5 ? 5 * n : (n + 1) / 2 * 5; };
  const int32_t cw = f.width / 2, ch = f.height / 2;
  if (cw <= 0 || ch <= 0) return false;
  const int32_t uw = up(f.width), uh = up(f.height), ucw = up(cw), uch = up(ch);
  const int32_t ys = (uw + 15) / 16 * 16, cs = (ucw + 15) / 16 * 16;
  std::lock_guard<std::mutex> guard(scratchLock_);
  if (!scratch_[0].Reserve(static_cast<uint32_t>(ys) * static_cast<uint32_t>(uh)) ||
      !scratch_[1].Reserve(static_cast<uint32_t>(cs) * static_cast<uint32_t>(uch)) ||
      !scratch_[2].Reserve(static_cast<uint32_t>(cs) * static_cast<uint32_t>(uch)))
    return false;
  NeonPlaneTransform(in.plane0, scratch_[0].Data(), f.width, f.height, f.stride0, ys, mode);
  NeonPlaneTransform(in.plane1, scratch_[1].Data(), cw, ch, f.stride1, cs, mode);
  NeonPlaneTransform(in.plane2, scratch_[2].Data(), cw, ch, f.stride2, cs, mode);
  const int32_t w = std::min({uw, 2 * ucw, out.format.width}), h = std::min({uh, 2 * uch, out.format.height});
  ConvertToRgb565(scratch_[0].Data(), scratch_[1].Data(), scratch_[2].Data(), out.base, w, h, ys, cs,
                  out.format.stride0);
  return true;
}

bool ImageOperations_ARMv7NEON::Scale1x5_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) {
  return UpscaleToRgb565(in, out, kUpscale5);
}
bool ImageOperations_ARMv7NEON::Scale2x5_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) {
  return UpscaleToRgb565(in, out, kUpscale5To2);
}
