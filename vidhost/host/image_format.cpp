/*
 * Computes picture layouts and derives plane pointers from them, without allocating or copying
 * pixels. A format is built first, with its strides and total size; a descriptor then places the
 * planes over a buffer. Refused input yields a cleared format, which in turn yields a cleared
 * descriptor, so a failure carries through to IsValid.
 */
#include "host/image_format.h"

#include <android/log.h>

namespace {

// Picture sizes are computed in 64 bits; a size that does not fit the
// format's 32-bit word leaves the format cleared (nothing is allocated for it).
bool FitsInt32(int64_t v) { return v >= 0 && v <= INT32_MAX; }

// The address `bytes` past `plane` (the next plane, or a crop's start); none
// when there is no buffer.
uint8_t* PlaneAfter(uint8_t* plane, intptr_t bytes) { return plane != nullptr ? plane + bytes : nullptr; }

}  // namespace

ImageFormat::ImageFormat(int32_t t, int32_t w, int32_t h) {
  switch (t) {
    case I420ImageType: *this = I420(w, h); break;
    case NV21ImageType: *this = NV21(w, h); break;
    case RGB565ImageType: *this = RGB565(w, h); break;
    default: break;
  }
}

ImageFormat ImageFormat::I420(int32_t w, int32_t h, int32_t strideY, int32_t strideU,
                              int32_t strideV) {
  ImageFormat f;
  if (strideY == 0) strideY = w;
  // A zero strideU sets both chroma strides, replacing whatever strideV was passed.
  if (strideU == 0) {
    strideU = w / 2;
    strideV = w / 2;
  }
  // 640 x 480 with default strides gives 307200 + 76800 + 76800 = 460800 bytes. Widening h first
  // keeps the products from overflowing 32 bits before the check.
  const int64_t size = int64_t{h} * strideY + (int64_t{h} * strideV) / 2 + (int64_t{h} * strideU) / 2;
  if (w < 0 || h < 0 || strideY < 0 || strideU < 0 || strideV < 0 || !FitsInt32(size)) return f;
  f.type = I420ImageType;
  f.width = w;
  f.height = h;
  f.size = static_cast<int32_t>(size);
  f.stride0 = strideY;
  f.stride1 = strideU;
  f.stride2 = strideV;
  return f;
}

ImageFormat ImageFormat::NV21(int32_t w, int32_t h, int32_t strideY, int32_t strideVU) {
  ImageFormat f;
  if (strideY == 0) strideY = w;
  // V and U bytes alternate in one plane, so a chroma row is as long as a luma row.
  if (strideVU == 0) strideVU = w;
  const int64_t size = int64_t{h} * strideY + (int64_t{h} * strideVU) / 2;
  if (w < 0 || h < 0 || strideY < 0 || strideVU < 0 || !FitsInt32(size)) return f;
  f.type = NV21ImageType;
  f.width = w;
  f.height = h;
  f.size = static_cast<int32_t>(size);
  f.stride0 = strideY;
  f.stride1 = strideVU;
  return f;
}

ImageFormat ImageFormat::RGB565(int32_t w, int32_t h, int32_t stride) {
  ImageFormat f;
  // Strides are in bytes, two per pixel. Doubling in 64 bits lets FitsInt32 see a result too large
  // for the field.
  const int64_t s = stride == 0 ? int64_t{w} * 2 : stride;
  const int64_t size = int64_t{h} * s;
  if (w < 0 || h < 0 || !FitsInt32(s) || !FitsInt32(size)) return f;
  f.type = RGB565ImageType;
  f.width = w;
  f.height = h;
  f.size = static_cast<int32_t>(size);
  f.stride0 = static_cast<int32_t>(s);
  return f;
}

ImageDescriptor::ImageDescriptor(const ImageFormat& f, uint8_t* b, uint8_t* y, uint8_t* u,
                                 uint8_t* v) {
  switch (f.type) {
    case I420ImageType:
      format = f;
      base = b;
      plane0 = y ? y : b;
      // Planes not given follow one another at stride times height. A null base gives null planes
      // here rather than small bogus addresses.
      plane1 = u ? u : PlaneAfter(plane0, static_cast<intptr_t>(f.stride0) * f.height);
      plane2 = u ? v : PlaneAfter(plane1, (static_cast<intptr_t>(f.stride1) * f.height) / 2);
      break;
    case NV21ImageType:
      format = f;
      base = b;
      plane0 = y ? y : b;
      plane1 = u ? u : PlaneAfter(plane0, static_cast<intptr_t>(f.stride0) * f.height);
      break;
    case RGB565ImageType:
      format = f;
      base = b;
      // RGB565 is addressed through base alone; its plane pointers stay null.
      break;
    default: break;
  }
}

ImageDescriptor ImageDescriptor::CropInput(const ImageDescriptor& s, int32_t x, int32_t y,
                                           int32_t width, int32_t height) {
  const ImageFormat& f = s.format;
  if (f.type != I420ImageType && f.type != NV21ImageType && f.type != RGB565ImageType) {
    __android_log_print(ANDROID_LOG_ERROR, "ImageDescriptor", "CropInput : Unsupported CropInput for 0x%x\n",
                        static_cast<unsigned>(f.type));
    return ImageDescriptor();
  }
  // A crop reaching outside its source would hand out pointers beyond it;
  // odd offsets of the subsampled types would start chroma rows mid-row
  // (I420) or swap V and U (NV21).
  const bool subsampled = f.type != RGB565ImageType;
  // The sums are widened so that a large x plus width cannot wrap and pass. A zero width or height
  // does pass, but the resulting descriptor is not IsValid.
  if (x < 0 || y < 0 || width < 0 || height < 0 || int64_t{x} + width > f.width ||
      int64_t{y} + height > f.height || (subsampled && ((x | y) & 1))) {
    __android_log_print(ANDROID_LOG_ERROR, "ImageDescriptor",
                        "CropInput : (%d, %d, %d, %d) outside the %d x %d source\n", x, y, width,
                        height, f.width, f.height);
    return ImageDescriptor();
  }
  const intptr_t ix = x, iy = y;
  switch (f.type) {
    case RGB565ImageType:
      // The crop keeps the source's stride, so stepping a row still crosses the full source row.
      // With no planes to shift, base itself moves, whereas the other types keep the source's
      // base.
      return ImageDescriptor(ImageFormat::RGB565(width, height, f.stride0),
                             PlaneAfter(s.base, f.stride0 * iy + 2 * ix));
    case I420ImageType:
      // For a crop at (16, 8) with strides 640 and 320, luma starts at 640 * 8 + 16 = 5136 and
      // each chroma plane at 8 + 320 * 8 / 2 = 1288.
      return ImageDescriptor(ImageFormat::I420(width, height, f.stride0, f.stride1, f.stride2), s.base,
                             PlaneAfter(s.plane0, f.stride0 * iy + ix),
                             PlaneAfter(s.plane1, ix / 2 + (f.stride1 * iy) / 2),
                             PlaneAfter(s.plane2, ix / 2 + (f.stride2 * iy) / 2));
    default:
      // The chroma x offset is not halved: a VU pair spans two pixels and takes two bytes, so x =
      // 16 starts 16 bytes in.
      return ImageDescriptor(ImageFormat::NV21(width, height, f.stride0, f.stride1), s.base,
                             PlaneAfter(s.plane0, f.stride0 * iy + ix),
                             PlaneAfter(s.plane1, ix + (f.stride1 * iy) / 2));
  }
}
