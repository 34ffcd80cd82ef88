#include "host/kel_replay_buffer.h"

#include <string.h>

namespace Kel {

void ReplayBuffer::Grow(uint32_t needed) {
  uint32_t cap = Capacity();
  while (cap < needed) cap *= 2;
  std::vector<uint8_t> bigger(cap);
  uint32_t first = Capacity() - head_ < size_ ? Capacity() - head_ : size_;
  memcpy(bigger.data(), ring_.data() + head_, first);
  memcpy(bigger.data() + first, ring_.data(), size_ - first);
  ring_.swap(bigger);
  head_ = 0;
}

bool ReplayBuffer::Push(const uint8_t* bytes, uint32_t count) {
  if (count > kMaxSize - size_) return false;
  if (size_ + count > Capacity()) Grow(size_ + count);
  const uint32_t cap = Capacity();
  uint32_t tail = (head_ + size_) % cap;
  uint32_t first = cap - tail < count ? cap - tail : count;
  memcpy(ring_.data() + tail, bytes, first);
  memcpy(ring_.data(), bytes + first, count - first);
  size_ += count;
  return true;
}

uint32_t ReplayBuffer::Pop(uint8_t* out, uint32_t count) {
  if (count > size_) count = size_;
  const uint32_t cap = Capacity();
  uint32_t first = cap - head_ < count ? cap - head_ : count;
  memcpy(out, ring_.data() + head_, first);
  memcpy(out + first, ring_.data(), count - first);
  head_ = (head_ + count) % cap;
  size_ -= count;
  if (size_ == 0) {
    head_ = 0;
    if (cap != kInitialSize) std::vector<uint8_t>(kInitialSize).swap(ring_);
  }
  return count;
}

void ReplayBuffer::Truncate(uint32_t size) {
  if (size >= size_) return;
  size_ = size;
  if (size_ == 0) {
    head_ = 0;
    if (Capacity() != kInitialSize) std::vector<uint8_t>(kInitialSize).swap(ring_);
  }
}

}  // namespace Kel
