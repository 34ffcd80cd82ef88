// Owned, growable byte array: the storage of the memory output stream.
#pragma once

#include <cstdint>

namespace TlxTl {

// ByteArray: size usable bytes in an allocation of capacity bytes. Bytes
// past the size are kept zero, so growing within the capacity exposes zeros.
// Sizes stay below 2^31; a request beyond that, or a failed allocation,
// returns false and leaves the array as it was.
class ByteArray {
 public:
  ByteArray() = default;
  // n bytes allocated (none for 0), zeroed; size = capacity = n (0 when the
  // allocation fails).
  explicit ByteArray(uint32_t n);
  ByteArray(const ByteArray& o);
  ByteArray& operator=(const ByteArray& o);
  ~ByteArray();

  // Size becomes n. Growing beyond the capacity doubles it from
  // max(capacity, 1) until it reaches n and copies the old bytes; shrinking
  // zeroes the bytes from n to the old size.
  bool resize(uint32_t n);
  // Appends byte until the size reaches n; when full, the capacity grows to
  // (size + 1) * 2. Nothing when the size is already n or more.
  bool padTo(uint32_t n, uint8_t byte);

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }

 private:
  bool reallocate(uint32_t capacity);

  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace TlxTl
