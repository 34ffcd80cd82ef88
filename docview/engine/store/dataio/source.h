// Block sources and random-access sources: the two ways bytes reach a data
// stream. Both are counted objects allocated from the engine heap.
#pragma once

#include <cstdint>

#include "engine/store/dataio/block.h"

namespace lumora {
namespace data {
class ByteRangeSet;
}
namespace dataio {

// Hands out the block that begins at a given offset. Counted; created with
// one count.
class RandomAccessSource {
 public:
  explicit RandomAccessSource(Heap* heap) : heap_(heap) {}
  virtual ~RandomAccessSource() = default;
  RandomAccessSource(const RandomAccessSource&) = delete;
  RandomAccessSource& operator=(const RandomAccessSource&) = delete;

  // Block starting at offset (possibly shorter than the rest of the data);
  // an empty block at or beyond the end. Runtime error 6 for a negative
  // offset.
  virtual BlockRef getBlockAt(int32_t offset) = 0;
  // Total bytes.
  virtual int32_t length() = 0;
  // Announces byte ranges the document is about to read (sources with
  // needsRangeRequests set fetch them); the set is only valid during the call.
  virtual void prefetchHint(const data::ByteRangeSet& /*ranges*/) {}
  virtual uint32_t memoryUsed() const = 0;

  void retain() { ++refCount; }
  void release(Heap* heap) {
    if (--refCount == 0) heap->deleteObject(this);
  }
  Heap* heap() const { return heap_; }

  int32_t refCount = 1;
  uint8_t needsRangeRequests = 0;

 private:
  Heap* heap_;
};

typedef CountedRef<RandomAccessSource> RandomAccessSourceRef;

// Sequential producer of blocks; a zero-length block is the end. Counted.
class BlockSource {
 public:
  BlockSource() = default;
  virtual ~BlockSource() = default;
  BlockSource(const BlockSource&) = delete;
  BlockSource& operator=(const BlockSource&) = delete;

  virtual BlockRef getNextBlock() = 0;
  // Starts again from the first byte.
  virtual void reset() = 0;
  virtual bool isAtEnd() = 0;
  virtual uint32_t memoryUsed() const = 0;

  void retain() { ++refCount; }
  void release(Heap* heap) {
    if (--refCount == 0) heap->deleteObject(this);
  }

  int32_t refCount = 1;
};

typedef CountedRef<BlockSource> BlockSourceRef;

// Owns a heap copy of bytes; blocks are slices into it.
class MemorySource final : public RandomAccessSource {
 public:
  // Copies len bytes (runtime error 0 when the heap cannot supply them).
  MemorySource(Heap* heap, const uint8_t* bytes, uint32_t len);
  ~MemorySource() override;
  BlockRef getBlockAt(int32_t offset) override;
  int32_t length() override { return static_cast<int32_t>(length_); }
  uint32_t memoryUsed() const override { return length_ + 36; }

 private:
  uint8_t* bytes_;
  uint32_t length_;
};

// Bytes that another object keeps alive for the source's life.
class BorrowedMemorySource final : public RandomAccessSource {
 public:
  BorrowedMemorySource(Heap* heap, const uint8_t* bytes, uint32_t len)
      : RandomAccessSource(heap), bytes_(bytes), length_(len) {}
  BlockRef getBlockAt(int32_t offset) override;
  int32_t length() override { return static_cast<int32_t>(length_); }
  uint32_t memoryUsed() const override { return 24; }

 private:
  const uint8_t* bytes_;
  uint32_t length_;
};

// The growable bytes of a stream object held in memory. Lives in the object
// body's arena and is destroyed by the arena's finaliser, never released.
class StreamDataSource final : public RandomAccessSource {
 public:
  explicit StreamDataSource(Heap* heap) : RandomAccessSource(heap) {}
  ~StreamDataSource() override;
  BlockRef getBlockAt(int32_t offset) override;
  int32_t length() override { return static_cast<int32_t>(length_); }
  uint32_t memoryUsed() const override { return 36; }
  // Appends n bytes; runtime error 6 when the data would pass 2 GB.
  void append(const uint8_t* bytes, uint32_t n);

 private:
  uint8_t* bytes_ = nullptr;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
};

// The range [start, end) of another random-access source, kept counted.
class RangeSource final : public RandomAccessSource {
 public:
  RangeSource(RandomAccessSourceRef base, int32_t start, int32_t end);
  BlockRef getBlockAt(int32_t offset) override;
  int32_t length() override { return end_ - start_; }
  uint32_t memoryUsed() const override { return 36 + base_->memoryUsed(); }

 private:
  RandomAccessSourceRef base_;
  int32_t start_;
  int32_t end_;
};

// A random-access source read front to back as a block source.
class RandomAccessBlockSource final : public BlockSource {
 public:
  explicit RandomAccessBlockSource(RandomAccessSourceRef source) : source_(source) {}
  BlockRef getNextBlock() override;
  void reset() override { position_ = 0; }
  bool isAtEnd() override { return position_ >= source_->length(); }
  uint32_t memoryUsed() const override { return 28 + source_->memoryUsed(); }

 private:
  RandomAccessSourceRef source_;
  int32_t position_ = 0;
};

}  // namespace dataio
}  // namespace lumora
