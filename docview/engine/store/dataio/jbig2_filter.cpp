/*
 * Decodes a whole JBIG2 image at once instead of streaming it. makeJBIG2DecodeFilter drains the
 * upstream and the optional globals into two heap buffers and gives them to a JBIG2Filter, which
 * then needs neither source. Its first getNextBlock decodes the page and returns the complete
 * bitmap as a single block; while decoded_ is set, further calls return an empty one.
 */
#include "engine/store/dataio/jbig2_filter.h"

#include <cstring>

#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/handle.h"
#include "engine/store/pdf/stream.h"
#include "engine/store/pdf/value.h"
#include "jbig2/jbig2.h"
#include "jbig2/memory.h"

namespace lumora {
namespace dataio {

namespace {

// The decoder's blocks come from the engine heap.
void* heapAllocate(void* context, size_t n) { return static_cast<Heap*>(context)->tryAllocate(n); }
void heapFree(void* context, void* p, size_t) { static_cast<Heap*>(context)->free(p); }

jbig2::Heap decoderHeap(Heap* heap) { return jbig2::Heap{heapAllocate, heapFree, heap}; }

// Appends every block of a source to a heap buffer that grows by half.
void readAll(Heap* heap, BlockSource* source, uint8_t** buffer, uint32_t* length) {
  // Progress is kept in the caller's pointers throughout, so if a block or an allocation throws,
  // the caller can free what was gathered. With 4096-byte blocks the capacity goes to 6144, then
  // 12288.
  uint32_t capacity = 0;
  *buffer = nullptr;
  *length = 0;
  for (;;) {
    BlockRef block = source->getNextBlock();
    if (!block || block->length == 0) break;
    uint32_t needed = checkedAddSize(*length, block->length).value;
    if (needed > capacity) {
      uint32_t grown = checkedMulSize(needed, 3).value / 2;
      auto* bigger = static_cast<uint8_t*>(heap->allocate(grown));
      if (*length) std::memcpy(bigger, *buffer, *length);
      heap->free(*buffer);
      *buffer = bigger;
      capacity = grown;
    }
    std::memcpy(*buffer + *length, block->data, block->length);
    *length = needed;
  }
}

}  // namespace

// Takes over both buffers, which must come from this heap because the destructor frees them there.
JBIG2Filter::JBIG2Filter(Heap* heap, uint8_t* globals, uint32_t globalsLength, uint8_t* data, uint32_t dataLength)
    : heap_(heap), globals_(globals), globalsLength_(globalsLength), data_(data), dataLength_(dataLength) {}

JBIG2Filter::~JBIG2Filter() {
  freeBits();
  heap_->free(globals_);
  heap_->free(data_);
}

// The bitmap was detached from its decode scope, so nothing but this call releases it.
void JBIG2Filter::freeBits() {
  jbig2::freeDetached(decoderHeap(heap_), bits_);
  bits_ = nullptr;
  width_ = height_ = 0;
}

BlockRef JBIG2Filter::getNextBlock() {
  if (decoded_) return makeEmptyBlock(heap_);
  freeBits();
  {
    jbig2::ScopedDecode scope(decoderHeap(heap_));
    jbig2::Segment** segments = nullptr;
    uint32_t count = 0;
    uint8_t* bits = nullptr;
    uint32_t width = 0, height = 0;
    // A page that cannot be decoded is bad data, as a stream that ends
    // early is.
    if (data_ == nullptr ||
        jbig2::decodeImage(globals_, globalsLength_, data_, dataLength_, 0, &segments, &count, &bits, &width,
                           &height) != 0)
      throwRuntimeError(kErrBadData);
    jbig2::releaseGlobalSegments(segments, count);
    scope.detach(bits);
    bits_ = bits;
    width_ = width;
    height_ = height;
    // Set only after a good decode, so a failed one is tried again on the next call. A bitmap of
    // zero size also counts as decoded.
    decoded_ = 1;
  }
  // Rows fill whole bytes: 10 pixels wide and 5 high gives a stride of 2 and 10 bytes.
  uint32_t stride = checkedAddSize(width_, 7).value / 8;
  uint32_t length = checkedMulSize(stride, height_).value;
  if (bits_ == nullptr || length == 0) return makeEmptyBlock(heap_);
  return BlockRef(heap_->create<SliceBlock>(bits_, length), heap_);
}

void makeJBIG2DecodeFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool, void*) {
  Heap* heap = head->heap();
  BlockSourceRef globalsSource;
  if (parms.type() != pdf::kNull) {
    if (parms.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
    pdf::ObjectHandle globals = pdf::Dictionary::get(parms, "JBIG2Globals");
    if (globals.type() != pdf::kNull) {
      if (globals.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
      globalsSource = pdf::Stream::openDecoded(globals, false, nullptr);
    }
  }
  uint8_t* globalsBytes = nullptr;
  uint32_t globalsLength = 0;
  uint8_t* dataBytes = nullptr;
  uint32_t dataLength = 0;
  // Upstream errors surface here, while the chain is being built, and not at the first block. On a
  // throw the head still holds the old chain, though part of it may have been read.
  try {
    if (globalsSource) readAll(heap, globalsSource.get(), &globalsBytes, &globalsLength);
    readAll(heap, head->get(), &dataBytes, &dataLength);
  } catch (...) {
    heap->free(globalsBytes);
    heap->free(dataBytes);
    throw;
  }
  JBIG2Filter* filter;
  // Ownership passes only to a finished filter; if create throws, the buffers are still this
  // function's to free.
  try {
    filter = heap->create<JBIG2Filter>(heap, globalsBytes, globalsLength, dataBytes, dataLength);
  } catch (...) {
    heap->free(globalsBytes);
    heap->free(dataBytes);
    throw;
  }
  // The filter replaces the chain head; the upstream chain and the globals
  // source are released.
  *head = BlockSourceRef(filter, heap);
}

}  // namespace dataio
}  // namespace lumora
