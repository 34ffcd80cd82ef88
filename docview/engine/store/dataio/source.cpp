/*
 * Copies, borrows or windows bytes and hands them out as blocks. The memory-backed sources answer
 * getBlockAt through sliceAt, which points into their buffer instead of copying. RangeSource
 * narrows the blocks of another source to a window, and RandomAccessBlockSource turns offset-based
 * reads into a sequence by advancing a position. Offsets are signed 32-bit, so the copying and
 * growing sources refuse data above 0x7FFFFFFF bytes.
 */
#include "engine/store/dataio/source.h"

#include <cstring>

#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace dataio {

BufferBlock::BufferBlock(Heap* heap, const uint8_t* src, uint32_t len)
    : DataBlock(nullptr, len), heap_(heap), capacity_(len) {
  // A zero length still allocates one byte, so the destructor has a real allocation to free.
  uint8_t* p = static_cast<uint8_t*>(heap->allocate(len == 0 ? 1 : len));
  if (len != 0) std::memcpy(p, src, len);
  data = p;
}

BufferBlock::~BufferBlock() { heap_->free(const_cast<uint8_t*>(data)); }

BlockRef makeEmptyBlock(Heap* heap) { return BlockRef(heap->create<EmptyBlock>(), heap); }

namespace {

BlockRef sliceAt(Heap* heap, const uint8_t* bytes, uint32_t len, int32_t offset) {
  // Must come before the unsigned cast below, which would turn -1 into a huge offset and report it
  // as the end of the data.
  if (offset < 0) throwRuntimeError(kErrOverflow);
  if (static_cast<uint32_t>(offset) >= len) return makeEmptyBlock(heap);
  return BlockRef(heap->create<SliceBlock>(bytes + offset, len - static_cast<uint32_t>(offset)),
                  heap);
}

}  // namespace

MemorySource::MemorySource(Heap* heap, const uint8_t* bytes, uint32_t len)
    : RandomAccessSource(heap), length_(len) {
  if (len > 0x7FFFFFFFu) throwRuntimeError(kErrOverflow);
  bytes_ = static_cast<uint8_t*>(heap->allocate(len == 0 ? 1 : len));
  if (len != 0) std::memcpy(bytes_, bytes, len);
}

MemorySource::~MemorySource() { heap()->free(bytes_); }

BlockRef MemorySource::getBlockAt(int32_t offset) {
  return sliceAt(heap(), bytes_, length_, offset);
}

BlockRef BorrowedMemorySource::getBlockAt(int32_t offset) {
  return sliceAt(heap(), bytes_, length_, offset);
}

StreamDataSource::~StreamDataSource() { heap()->free(bytes_); }

BlockRef StreamDataSource::getBlockAt(int32_t offset) {
  return sliceAt(heap(), bytes_, length_, offset);
}

void StreamDataSource::append(const uint8_t* bytes, uint32_t n) {
  if (n == 0) return;
  uint32_t need = checkedAddSize(length_, n).value;
  if (need > 0x7FFFFFFFu) throwRuntimeError(kErrOverflow);
  if (need > capacity_) {
    // Capacity doubles from at least 256: a need of 1000 gives 256, 512, 1024. Above 0x3FFFFFFF it
    // takes the exact need instead.
    uint32_t cap = capacity_ < 256 ? 256 : capacity_;
    while (cap < need) cap = cap > 0x3FFFFFFFu ? need : cap * 2;
    uint8_t* fresh = static_cast<uint8_t*>(heap()->allocate(cap));
    if (length_ != 0) std::memcpy(fresh, bytes_, length_);
    heap()->free(bytes_);
    bytes_ = fresh;
    capacity_ = cap;
  }
  std::memcpy(bytes_ + length_, bytes, n);
  length_ = need;
}

// An end before start is raised to start, so the range is empty and length() is never negative.
RangeSource::RangeSource(RandomAccessSourceRef base, int32_t start, int32_t end)
    : RandomAccessSource(base->heap()), base_(base), start_(start), end_(end < start ? start : end) {}

BlockRef RangeSource::getBlockAt(int32_t offset) {
  if (offset < 0) throwRuntimeError(kErrOverflow);
  int64_t a = static_cast<int64_t>(start_) + offset;
  if (a < end_) {
    BlockRef b = base_->getBlockAt(static_cast<int32_t>(a));
    // With start 100, end 160 and offset 40, a is 140 and room 20, so a 500-byte base block is cut
    // to 20.
    int64_t room = end_ - a;
    uint32_t len = b->length < room ? b->length : static_cast<uint32_t>(room);
    return BlockRef(heap()->create<SubBlock>(b, len), heap());
  }
  return BlockRef(heap()->create<SubBlock>(BlockRef(), 0), heap());
}

BlockRef RandomAccessBlockSource::getNextBlock() {
  BlockRef b = source_->getBlockAt(position_);
  // An empty block leaves the position unchanged, so reading past the end keeps asking at the same
  // offset.
  position_ += static_cast<int32_t>(b->length);
  return b;
}

}  // namespace dataio
}  // namespace lumora
