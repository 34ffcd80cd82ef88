// Kel::ByteString: an owned, resizable run of bytes.
#pragma once

#include <stdint.h>

namespace Kel {

class ByteString {
 public:
  ByteString() = default;
  ByteString(const uint8_t* bytes, int32_t count) { Assign(bytes, count); }
  ByteString(const ByteString& other) { Assign(other.data_, other.size_); }
  ByteString& operator=(const ByteString& other);
  ~ByteString();

  // False when the memory cannot be had; the contents are then unchanged.
  bool Resize(int32_t n);
  bool Write(int32_t offset, const uint8_t* bytes, int32_t count);
  bool Assign(const uint8_t* bytes, int32_t count);
  bool operator==(const ByteString& other) const;

  const uint8_t* Data() const { return data_; }
  uint8_t* Data() { return data_; }
  int32_t Size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  int32_t size_ = 0;
};

}  // namespace Kel
