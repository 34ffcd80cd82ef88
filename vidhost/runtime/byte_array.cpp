#include "runtime/byte_array.h"

#include <cstring>
#include <new>

namespace TlxTl {

namespace {
constexpr uint32_t kMaxBytes = 0x80000000u;
}

ByteArray::ByteArray(uint32_t n) {
  if (n && n <= kMaxBytes) reallocate(n);
  size_ = capacity_;
}

ByteArray::ByteArray(const ByteArray& o) { *this = o; }

ByteArray& ByteArray::operator=(const ByteArray& o) {
  if (this == &o) return *this;
  delete[] data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  if (o.capacity_ && reallocate(o.capacity_)) {
    if (o.size_) std::memcpy(data_, o.data_, o.size_);
    size_ = o.size_;
  }
  return *this;
}

ByteArray::~ByteArray() { delete[] data_; }

// Moves the first size bytes into a fresh zeroed allocation of capacity bytes.
bool ByteArray::reallocate(uint32_t capacity) {
  uint8_t* fresh = new (std::nothrow) uint8_t[capacity]();
  if (!fresh) return false;
  if (size_) std::memcpy(fresh, data_, size_);
  delete[] data_;
  data_ = fresh;
  capacity_ = capacity;
  return true;
}

bool ByteArray::resize(uint32_t n) {
  if (n > kMaxBytes) return false;
  if (n > capacity_) {
    uint64_t c = capacity_ ? capacity_ : 1;
    while (c < n) c *= 2;
    if (!reallocate(static_cast<uint32_t>(c))) return false;
  } else if (n < size_) {
    std::memset(data_ + n, 0, size_ - n);
  }
  size_ = n;
  return true;
}

bool ByteArray::padTo(uint32_t n, uint8_t byte) {
  if (n > kMaxBytes) return false;
  while (size_ < n) {
    if (size_ == capacity_) {
      uint64_t c = (uint64_t(size_) + 1) * 2;
      if (!reallocate(static_cast<uint32_t>(c < kMaxBytes ? c : kMaxBytes))) return false;
    }
    data_[size_++] = byte;
  }
  return true;
}

}  // namespace TlxTl
