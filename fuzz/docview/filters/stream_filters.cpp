// Fuzz target over the decode filters: the first byte picks the filter (and
// its parameters), the rest is the encoded data, read in blocks of a size
// taken from the second byte. From 0x80 up the first byte picks the fax
// filter with its parameters from its low bits, and the second byte also
// sets Columns; 0x70 to 0x7F pick the JPEG 2000 filter with a scale and a
// channel selection. Output is bounded per input.
#include <cstddef>
#include <cstdint>

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/ascii_filters.h"
#include "engine/store/dataio/ccitt.h"
#include "engine/store/dataio/dct.h"
#include "engine/store/dataio/jpx_filter.h"
#include "engine/store/dataio/lzw.h"

using namespace lumora;
using namespace lumora::dataio;

namespace {

constexpr uint32_t kMaxDecodedBytes = 8u << 20;

AppContext& context() {
  static AppContext* ctx = [] {
    AppContext* c = new AppContext();
    c->heap.setHardLimit(128u << 20);
    return c;
  }();
  return *ctx;
}

// Hands the input out in blocks of a fixed size.
class ChunkSource final : public BlockSource {
 public:
  ChunkSource(Heap* heap, const uint8_t* data, uint32_t size, uint32_t chunk)
      : heap_(heap), data_(data), size_(size), chunk_(chunk) {}
  BlockRef getNextBlock() override {
    uint32_t n = size_ - pos_ < chunk_ ? size_ - pos_ : chunk_;
    if (n == 0) return makeEmptyBlock(heap_);
    BlockRef b(heap_->create<BufferBlock>(heap_, data_ + pos_, n), heap_);
    pos_ += n;
    return b;
  }
  void reset() override { pos_ = 0; }
  bool isAtEnd() override { return pos_ == size_; }
  uint32_t memoryUsed() const override { return 0; }

 private:
  Heap* heap_;
  const uint8_t* data_;
  uint32_t size_;
  uint32_t chunk_;
  uint32_t pos_ = 0;
};

BlockSourceRef buildFax(Heap* heap, uint8_t which, uint8_t size, BlockSourceRef up) {
  CCITTFaxFilter::Params p;
  static const int32_t ks[4] = {-1, 0, 1, 4};
  p.k = ks[which & 3];
  p.endOfLine = (which & 4) != 0;
  p.encodedByteAlign = (which & 8) != 0;
  p.blackIs1 = (which & 16) != 0;
  p.endOfBlock = (which & 32) == 0;
  p.rows = (which & 64) != 0 ? 0 : 12;
  p.damagedRowsBeforeError = (which & 32) != 0 ? 3 : 0;
  p.columns = 1 + size * 7;
  return BlockSourceRef(heap->create<CCITTFaxFilter>(up, p), heap);
}

BlockSourceRef build(Heap* heap, uint8_t which, uint8_t size, BlockSourceRef up) {
  if (which >= 0x80) return buildFax(heap, which, size, up);
  if (which >= 0x70) {
    JPXFilter* f = heap->create<JPXFilter>(up);
    BlockSourceRef ref(f, heap);
    int32_t w, h;
    f->info()->setScale(1 << (which % 4), &w, &h);
    f->info()->setChannelSelection(((which >> 2) & 1) == 0);
    return ref;
  }
  switch (which % 6) {
    case 0: return BlockSourceRef(heap->create<ASCIIHexFilter>(up), heap);
    case 1: return BlockSourceRef(heap->create<ASCII85Filter>(up), heap);
    case 2: return BlockSourceRef(heap->create<RunLengthFilter>(up), heap);
    case 3: return BlockSourceRef(heap->create<LZWFilter>(up, true), heap);
    case 4: return BlockSourceRef(heap->create<LZWFilter>(up, false), heap);
    default: {
      DCTFilter* f = heap->create<DCTFilter>(up);
      BlockSourceRef ref(f, heap);
      int32_t w, h;
      f->info()->setScale(1 << ((which / 6) % 4), &w, &h);
      return ref;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (4u << 20)) return 0;
  AppContext& ctx = context();
  EngineLockScope scope(&ctx, 0, 16384, 4096);
  if (!scope.entered()) return 0;
  Heap* heap = &ctx.heap;
  try {
    BlockSourceRef up(heap->create<ChunkSource>(heap, data + 2, static_cast<uint32_t>(size - 2),
                                                1u + data[1] * 17u),
                      heap);
    BlockSourceRef chain = build(heap, data[0], data[1], up);
    uint32_t decoded = 0;
    while (decoded < kMaxDecodedBytes) {
      BlockRef b = chain->getNextBlock();
      if (b->length == 0) break;
      decoded += b->length;
    }
  } catch (const error&) {
  }
  return 0;
}
