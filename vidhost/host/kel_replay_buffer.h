// Kel::ReplayBuffer: the coder's byte ring for bytes read ahead of their
// reader. Starts at 512 bytes, doubles as needed up to a fixed limit, and
// shrinks back to 512 bytes when emptied. Not thread-safe (one per coder).
#pragma once

#include <stdint.h>

#include <vector>

namespace Kel {

class ReplayBuffer {
 public:
  static constexpr uint32_t kInitialSize = 512;
  // Most bytes held at once; bytes from a peer beyond it are refused.
  static constexpr uint32_t kMaxSize = 16u << 20;

  ReplayBuffer() : ring_(kInitialSize) {}
  // Appends count bytes; false (nothing appended) when the limit would be passed.
  bool Push(const uint8_t* bytes, uint32_t count);
  // Takes up to count bytes from the front; returns how many were taken.
  uint32_t Pop(uint8_t* out, uint32_t count);
  // Drops bytes from the back until size bytes are left.
  void Truncate(uint32_t size);
  uint32_t Size() const { return size_; }
  uint32_t Capacity() const { return static_cast<uint32_t>(ring_.size()); }

 private:
  void Grow(uint32_t needed);
  std::vector<uint8_t> ring_;
  uint32_t head_ = 0;
  uint32_t size_ = 0;
};

}  // namespace Kel
