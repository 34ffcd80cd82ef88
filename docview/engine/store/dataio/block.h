// Data blocks: immutable counted runs of bytes handed out by sources and
// filters. A block of length zero marks the end of the data.
#pragma once

#include <cstdint>

#include "engine/store/dataio/counted.h"

namespace lumora {
namespace dataio {

// Counted run of bytes. Created with one count; the last release runs the
// virtual destructor and frees the block through the heap given.
class DataBlock {
 public:
  DataBlock(const uint8_t* d, uint32_t len) : data(d), length(len) {}
  virtual ~DataBlock() = default;
  DataBlock(const DataBlock&) = delete;
  DataBlock& operator=(const DataBlock&) = delete;

  // Bytes held by the block and what it references.
  virtual uint32_t memoryUsed() const = 0;
  void retain() { ++refCount; }
  void release(Heap* heap) {
    if (--refCount == 0) heap->deleteObject(this);
  }
  bool isUnique() const { return refCount == 1; }

  const uint8_t* data;
  uint32_t length;
  int32_t refCount = 1;
};

typedef CountedRef<DataBlock> BlockRef;

// The end of the data: no bytes.
class EmptyBlock final : public DataBlock {
 public:
  EmptyBlock() : DataBlock(nullptr, 0) {}
  uint32_t memoryUsed() const override { return 16; }
};

// Bytes of a memory source from an offset to its end; the source outlives it.
class SliceBlock final : public DataBlock {
 public:
  SliceBlock(const uint8_t* d, uint32_t len) : DataBlock(d, len) {}
  uint32_t memoryUsed() const override { return 16; }
};

// A prefix of another block, which it keeps counted.
class SubBlock final : public DataBlock {
 public:
  SubBlock(BlockRef parent, uint32_t len)
      : DataBlock(parent ? parent->data : nullptr, len), parent_(static_cast<BlockRef&&>(parent)) {}
  uint32_t memoryUsed() const override { return 28 + (parent_ ? parent_->memoryUsed() : 0); }

 private:
  BlockRef parent_;
};

// 4096 bytes of inline storage filled by a filter before it is handed out.
class FilterBlock final : public DataBlock {
 public:
  static constexpr uint32_t kCapacity = 4096;
  FilterBlock() : DataBlock(storage, 0) {}
  uint32_t memoryUsed() const override { return 4112; }
  uint8_t storage[kCapacity];
};

// Owns a heap copy of bytes.
class BufferBlock final : public DataBlock {
 public:
  // Copies len bytes from src into a new heap buffer (runtime error 0 when
  // the heap cannot supply it).
  BufferBlock(Heap* heap, const uint8_t* src, uint32_t len);
  ~BufferBlock() override;
  uint32_t memoryUsed() const override { return capacity_ + 36; }

 private:
  Heap* heap_;
  uint32_t capacity_;
};

// A new EmptyBlock.
BlockRef makeEmptyBlock(Heap* heap);

}  // namespace dataio
}  // namespace lumora
