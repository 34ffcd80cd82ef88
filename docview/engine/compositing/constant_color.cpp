/*
 * Makes a buffer source that shows one colour at every position. The fixed-point entry turns each
 * component into a byte and hands the bytes to the byte entry, which copies them into a one-pixel
 * view and pairs it with the context's full plane for both shape and alpha.
 */
#include "engine/compositing/constant_color.h"

#include "engine/compositing/raster_buffer.h"
#include "engine/runtime/checked_size.h"

namespace lumora {
namespace raster {

BufferSource* RasterContext::createConstantColorSource(const IntRect& box, const uint8_t* begin,
                                                       const uint8_t* end) {
  const int32_t n = static_cast<int32_t>(end - begin);
  ViewFormat format = n == 3 ? ViewFormat{1, 3, 4, 1, 0, 1, 1, 0}
                             : ViewFormat{0, n, n, 1, 0, 1, 1, 0};
  PixelBufferView* view = create<PixelBufferView>();
  view->arena = arena_;
  view->init(app_->unboundedRect, format, false);
  for (int32_t k = 0; k < n; ++k) {
    // The view's layout decides where component k lands, so one loop serves both formats.
    view->data[view->layout.firstOffset + k * view->layout.componentStep] = begin[k];
  }
  return createBufferSource(box, &full_, &full_, &view->self);
}

BufferSource* ConstantColorSource::fromFixed(RasterContext* context, const IntRect& box,
                                             const Fixed* first, const Fixed* last) {
  const uint32_t n = static_cast<uint32_t>(last - first);
  uint8_t* bytes = static_cast<uint8_t*>(context->allocate(CheckedSize::multiply(n, 1).value));
  for (uint32_t k = 0; k < n; ++k) bytes[k] = fixedToColourByte(first[k]);
  return context->createConstantColorSource(box, bytes, bytes + n);
}

}  // namespace raster
}  // namespace lumora
