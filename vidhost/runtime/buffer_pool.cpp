#include "runtime/buffer_pool.h"

#include <cstddef>
#include <cstring>

namespace TlxTl {

uint8_t* BufferPool::acquire() {
  Node* n = free_.pop();
  if (!n) n = arena_.allocate();
  return n ? n->buffer : nullptr;
}

void BufferPool::release(uint8_t* buffer) {
  if (!buffer) return;
  Node* n = reinterpret_cast<Node*>(buffer - offsetof(Node, buffer));
  free_.push(n);
}

BufferPool& BufferPool::global() {
  static BufferPool pool;
  return pool;
}

PoolBuffer::PoolBuffer(BufferPool& pool, uint32_t size) : pool_(&pool) {
  if (size > BufferPool::kBufferSize) return;
  data_ = pool.acquire();
  if (!data_) return;
  size_ = size;
  capacity_ = BufferPool::kBufferSize;
}

PoolBuffer::PoolBuffer(BufferPool& pool, const void* data, uint32_t n) : PoolBuffer(pool, n) {
  if (data_ && data && n) std::memcpy(data_, data, n);
}

PoolBuffer::~PoolBuffer() {
  if (data_) pool_->release(data_);
}

}  // namespace TlxTl
