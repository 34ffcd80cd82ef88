/*
 * Sets up borrowed picture views and grows owned buffers, whose lengths must fit the byte string's
 * signed 32-bit size.
 */
#include "host/media_buffer.h"

#include "host/image_format.h"

MediaBufferView::MediaBufferView(const ImageDescriptor& picture)
    : data_(picture.base), size_(static_cast<uint32_t>(picture.format.size)) {}

bool OwnedMediaBuffer::Reserve(uint32_t n) {
  if (static_cast<uint32_t>(bytes_.Size()) >= n) return true;
  if (n > static_cast<uint32_t>(INT32_MAX)) return false;
  return bytes_.Resize(static_cast<int32_t>(n));
}
