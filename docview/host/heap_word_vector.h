// lumora::HeapWordVector: a resizable array of 32-bit words whose storage
// is a block of an engine heap, so its bytes count against the budget.
// Always holds a valid block, also when empty. Text extraction keeps its
// per-character tables in such vectors.
#pragma once

#include <cstdint>

#include "engine/runtime/containers.h"
#include "engine/runtime/heap.h"

namespace lumora {

class HeapWordVector {
 public:
  // Empty: count 0, capacity 0, a size-prefixed block of 0 bytes from
  // storage (which may purge caches or throw runtime error 0).
  HeapWordVector(Heap* owner, Heap* storage)
      : owner_(owner), words_(storage->owner, storage, 0) {}

  // n elements; the common prefix is kept. Nothing happens when the byte
  // size is unchanged. Errors 6 and 0 leave the vector as it was.
  void resize(uint32_t n) { words_.resizeKeeping(n); }

  int32_t count() const { return static_cast<int32_t>(words_.count()); }
  // Size of the storage in bytes.
  int32_t capacity() const { return static_cast<int32_t>(words_.byteSize()); }
  uint32_t* data() const { return words_.data(); }
  uint32_t& operator[](uint32_t i) const { return words_[i]; }
  Heap* ownerHeap() const { return owner_; }
  Heap* storageHeap() const { return words_.heap(); }

 private:
  Heap* owner_;
  HeapBuffer<uint32_t> words_;
};

}  // namespace lumora
