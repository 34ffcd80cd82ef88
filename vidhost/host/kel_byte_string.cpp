#include "host/kel_byte_string.h"

#include <stdlib.h>
#include <string.h>

namespace Kel {

ByteString& ByteString::operator=(const ByteString& other) {
  if (this != &other) Assign(other.data_, other.size_);
  return *this;
}

ByteString::~ByteString() { free(data_); }

bool ByteString::Resize(int32_t n) {
  if (n < 0) return false;
  if (n == size_) return true;
  if (n == 0) {
    free(data_);
    data_ = nullptr;
    size_ = 0;
    return true;
  }
  auto* d = static_cast<uint8_t*>(realloc(data_, static_cast<size_t>(n)));
  if (!d) return false;
  data_ = d;
  size_ = n;
  return true;
}

bool ByteString::Write(int32_t offset, const uint8_t* bytes, int32_t count) {
  if (count <= 0 || !bytes || bytes == data_ || offset < 0) return count == 0 || bytes == data_;
  if (count > INT32_MAX - offset) return false;
  if (offset + count > size_ && !Resize(offset + count)) return false;
  memmove(data_ + offset, bytes, static_cast<size_t>(count));
  return true;
}

bool ByteString::Assign(const uint8_t* bytes, int32_t count) {
  if (bytes == data_ && count == size_) return true;
  if (count > 0 && bytes >= data_ && bytes < data_ + size_) {
    // Source inside our own buffer: move it down before shrinking.
    memmove(data_, bytes, static_cast<size_t>(count));
    return Resize(count);
  }
  if (!Resize(count)) return false;
  return Write(0, bytes, count);
}

bool ByteString::operator==(const ByteString& other) const {
  return size_ == other.size_ && (size_ == 0 || memcmp(data_, other.data_, static_cast<size_t>(size_)) == 0);
}

}  // namespace Kel
