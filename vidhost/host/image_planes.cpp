#include "host/image_planes.h"

#include <android/log.h>
#include <string.h>

namespace image_planes {

bool Fits(const ImageDescriptor& d, int32_t type) {
  const ImageFormat& f = d.format;
  if (f.type != type || f.width <= 0 || f.height <= 0) return false;
  if (type != RGB565ImageType && d.plane0 == nullptr) return false;
  switch (type) {
    case I420ImageType:
      return d.plane1 && d.plane2 && f.stride0 >= f.width && f.stride1 >= f.width / 2 &&
             f.stride2 >= f.width / 2;
    case NV21ImageType:
      return d.plane1 && f.stride0 >= f.width && f.stride1 >= (f.width / 2) * 2;
    case RGB565ImageType:
      return d.base && int64_t{f.stride0} >= int64_t{f.width} * 2;
    default:
      return false;
  }
}

bool HoldsSize(const ImageDescriptor& out, int32_t type, int32_t w, int32_t h) {
  return Fits(out, type) && out.format.width >= w && out.format.height >= h;
}

void LogOnce(std::atomic<bool>& done, const char* tag, const char* text) {
  if (!done.exchange(true, std::memory_order_relaxed))
    __android_log_print(ANDROID_LOG_WARN, tag, "%s", text);
}

void FillPlane(uint8_t* plane, int32_t stride, int32_t w, int32_t h, uint8_t value) {
  for (int32_t y = 0; y < h; ++y) memset(plane + static_cast<intptr_t>(stride) * y, value, static_cast<size_t>(w));
}

}  // namespace image_planes
