// What image code may ask of an image filter before its first line is
// read: a reduced decode and the filter's view of the image.
#pragma once

#include <cstdint>

namespace lumora {
namespace graphics {
struct ColorSpaceHandle;
}

namespace dataio {

class ImageDecoderInfo {
 public:
  virtual ~ImageDecoderInfo() = default;
  // Asks for a decode at 1/denominator of the size; returns the denominator
  // applied (with the reduced size in *width, *height) or 0 when refused.
  virtual int32_t setScale(int32_t denominator, int32_t* width, int32_t* height) = 0;
  virtual int32_t query2() = 0;
  virtual int32_t query3() = 0;
  virtual void setChannelSelection(bool flag) = 0;
  virtual int32_t channelSelection() = 0;
  virtual int32_t query6() = 0;
  virtual int32_t componentBitDepth(int32_t component) = 0;
  // Sets out to the filter's own colour space (an unset handle for none);
  // componentCount is the number of channels the filter delivers.
  virtual void colorSpace(graphics::ColorSpaceHandle* out) = 0;
  virtual int32_t query9() = 0;
  virtual int32_t unhandledColorSpace(int32_t* out3) = 0;
};

}  // namespace dataio
}  // namespace lumora
