// Lock-free pool of fixed 2048-byte buffers.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/node_arena.h"

namespace TlxTl {

// BufferPool: buffers are recycled, never returned to the system while the
// pool exists. acquire and release are lock-free and thread-safe.
class BufferPool {
 public:
  static constexpr uint32_t kBufferSize = 2048;
  struct Node {
    std::atomic<uint32_t> link{0};
    uint32_t index = 0;
    uint8_t buffer[kBufferSize] = {0};
  };

  BufferPool() = default;
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // A buffer of kBufferSize bytes (new ones zero-filled); null only when the
  // pool's index space is exhausted.
  uint8_t* acquire();
  // Returns a buffer of this pool; null does nothing.
  void release(uint8_t* buffer);
  // The process-wide pool.
  static BufferPool& global();

 private:
  NodeArena<Node> arena_;
  TaggedStack<Node> free_{&arena_};
};

// PoolBuffer: owns one pool buffer (size bytes in use of 2048); empty when
// the request is larger than a buffer.
class PoolBuffer {
 public:
  explicit PoolBuffer(uint32_t size) : PoolBuffer(BufferPool::global(), size) {}
  PoolBuffer(BufferPool& pool, uint32_t size);
  PoolBuffer(const void* data, uint32_t n) : PoolBuffer(BufferPool::global(), data, n) {}
  PoolBuffer(BufferPool& pool, const void* data, uint32_t n);
  ~PoolBuffer();
  PoolBuffer(const PoolBuffer&) = delete;
  PoolBuffer& operator=(const PoolBuffer&) = delete;

  uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }

 private:
  BufferPool* pool_;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace TlxTl
