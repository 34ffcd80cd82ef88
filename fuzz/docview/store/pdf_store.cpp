// Fuzz target over the PDF object store: open a document from the input,
// load every object and decode every stream (output bounded per input).
#include <cstddef>
#include <cstdint>

#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/source.h"
#include "engine/store/pdf/document.h"
#include "engine/store/pdf/stream.h"
#include "fuzz/docview/store/fuzz_engine.h"

using namespace lumora;

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (16u << 20)) return 0;
  AppContext& ctx = fuzzengine::context();
  EngineLockScope scope(&ctx, 0, 16384, 4096);
  if (!scope.entered()) return 0;
  try {
    Heap* heap = &ctx.heap;
    dataio::RandomAccessSourceRef source(
        heap->create<dataio::BorrowedMemorySource>(heap, data, static_cast<uint32_t>(size)), heap);
    fuzzengine::withDocument(heap, source, fuzzengine::loadAndDecodeAll);
  } catch (const error&) {
  }
  return 0;
}
