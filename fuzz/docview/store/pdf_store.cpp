// Fuzz target over the PDF object store: open a document from the input,
// load every object and decode every stream (output bounded per input).
#include <cstddef>
#include <cstdint>

#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/source.h"
#include "engine/store/pdf/document.h"
#include "engine/store/pdf/stream.h"

using namespace lumora;

namespace {

constexpr int32_t kMaxObjects = 4096;
constexpr uint32_t kMaxDecodedBytes = 8u << 20;

AppContext& context() {
  static AppContext* ctx = [] {
    AppContext* c = new AppContext();
    c->heap.setHardLimit(128u << 20);
    return c;
  }();
  return *ctx;
}

void exercise(pdf::Document* doc) {
  uint32_t decoded = 0;
  int32_t last = doc->highestObjectNumber < kMaxObjects ? doc->highestObjectNumber : kMaxObjects;
  for (int32_t n = 0; n <= last; ++n) {
    try {
      pdf::XRefEntry e = doc->getXRefEntry(n);
      pdf::ObjectHandle h = doc->loadObject(n, e.type == pdf::kInUse ? e.generation : 0);
      if (h.type() != pdf::kDictionary || !h.value->container->isStream()) continue;
      dataio::BlockSourceRef chain = pdf::Stream::openDecoded(h, false, nullptr);
      while (decoded < kMaxDecodedBytes) {
        dataio::BlockRef b = chain->getNextBlock();
        if (b->length == 0) break;
        decoded += b->length;
      }
    } catch (const error&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (16u << 20)) return 0;
  AppContext& ctx = context();
  EngineLockScope scope(&ctx, 0, 16384, 4096);
  if (!scope.entered()) return 0;
  try {
    Heap* heap = &ctx.heap;
    dataio::RandomAccessSourceRef source(
        heap->create<dataio::BorrowedMemorySource>(heap, data, static_cast<uint32_t>(size)), heap);
    pdf::DocumentCacheSet* set = pdf::DocumentCacheSet::create(source);
    try {
      exercise(set->document);
    } catch (...) {
      pdf::DocumentCacheSet::destroy(heap, set);
      throw;
    }
    pdf::DocumentCacheSet::destroy(heap, set);
  } catch (const error&) {
  }
  return 0;
}
