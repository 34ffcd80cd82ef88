// Fuzz target over linearized files read through range requests: open the
// input through a source that needs range requests, then ask for the
// structure, encryption and page ranges and the page object numbers. Every
// range must lie inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/block.h"
#include "engine/store/dataio/byte_range_set.h"
#include "engine/store/dataio/source.h"
#include "engine/store/pdf/document.h"
#include "fuzz/docview/store/fuzz_engine.h"

using namespace lumora;

namespace {

constexpr int32_t kMaxPages = 64;

// Borrowed bytes with needsRangeRequests set; checks every hinted range.
class HintedSource final : public dataio::RandomAccessSource {
 public:
  HintedSource(Heap* heap, const uint8_t* data, uint32_t size)
      : RandomAccessSource(heap), data_(data), size_(size) {
    needsRangeRequests = 1;
  }
  dataio::BlockRef getBlockAt(int32_t offset) override {
    if (offset < 0) throwRuntimeError(kErrOverflow);
    if (static_cast<uint32_t>(offset) >= size_) return dataio::makeEmptyBlock(heap());
    return dataio::BlockRef(
        heap()->create<dataio::SliceBlock>(data_ + offset, size_ - static_cast<uint32_t>(offset)),
        heap());
  }
  int32_t length() override { return static_cast<int32_t>(size_); }
  uint32_t memoryUsed() const override { return 32; }
  void prefetchHint(const data::ByteRangeSet& ranges) override { check(ranges); }

  void check(const data::ByteRangeSet& ranges) const {
    data::ByteRange r;
    int32_t previousEnd = -1;
    for (bool ok = ranges.first(&r); ok; ok = ranges.next(r.start, &r)) {
      if (r.start < 0 || r.start >= r.end || static_cast<uint32_t>(r.end) > size_ ||
          r.start <= previousEnd)
        std::abort();
      previousEnd = r.end;
    }
  }

 private:
  const uint8_t* data_;
  uint32_t size_;
};

void exercise(pdf::Document* doc, HintedSource* source, MemoryContext& arena) {
  auto ask = [&](auto&& f) {
    ArenaMark mark(arena);
    try {
      data::ByteRangeSet* set = f();
      source->check(*set);
    } catch (const error&) {
    }
  };
  ask([&] { return doc->getStructureByteRanges(); });
  ask([&] { return doc->getEncryptionByteRanges(); });
  for (int32_t page = -1; page < kMaxPages; ++page) {
    ask([&] { return doc->getPageByteRanges(page); });
    try {
      doc->getPageObjectNumber(page);
    } catch (const error&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (16u << 20)) return 0;
  AppContext& ctx = fuzzengine::context();
  EngineLockScope scope(&ctx, 0, 16384, 4096);
  if (!scope.entered()) return 0;
  try {
    Heap* heap = &ctx.heap;
    HintedSource* source = heap->create<HintedSource>(heap, data, static_cast<uint32_t>(size));
    dataio::RandomAccessSourceRef ref(source, heap);
    fuzzengine::withDocument(heap, ref,
                             [&](pdf::Document* doc) { exercise(doc, source, scope.record()->arena); });
  } catch (const error&) {
  }
  return 0;
}
