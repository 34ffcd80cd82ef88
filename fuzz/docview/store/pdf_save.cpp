// Fuzz target over saving: open a document from the input, mark its first
// objects changed, save it by incremental update (the form picked by the
// input's last byte) and read every object of the saved file back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/source.h"
#include "engine/store/pdf/document.h"
#include "engine/store/pdf/document_open.h"
#include "engine/store/pdf/writer.h"
#include "fuzz/docview/store/fuzz_engine.h"

using namespace lumora;

namespace {

constexpr int32_t kMaxChanged = 64;
constexpr int32_t kMaxReread = 4096;

void markChanged(pdf::Document* doc) {
  int32_t last = doc->highestObjectNumber < kMaxChanged ? doc->highestObjectNumber : kMaxChanged;
  for (int32_t n = 1; n <= last; ++n) {
    try {
      pdf::XRefEntry e = doc->getXRefEntry(n);
      if (e.type != pdf::kInUse && e.type != pdf::kCompressed) continue;
      pdf::ObjectHandle h = doc->loadObject(n, e.type == pdf::kInUse ? e.generation : 0);
      if (h.body != nullptr) doc->storeObjectValue(h.body, 2);
    } catch (const error&) {
    }
  }
}

void reread(AppContext* ctx, const std::string& path) {
  pdf::DocumentCacheSet* set = pdf::openDocumentFile(ctx, path.c_str());
  pdf::Document* doc = set->document;
  int32_t last = doc->highestObjectNumber < kMaxReread ? doc->highestObjectNumber : kMaxReread;
  for (int32_t n = 0; n <= last; ++n) {
    try {
      pdf::XRefEntry e = doc->getXRefEntry(n);
      doc->loadObject(n, e.type == pdf::kInUse ? e.generation : 0);
    } catch (const error&) {
    }
  }
  pdf::DocumentCacheSet::destroy(&ctx->heap, set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (4u << 20)) return 0;
  AppContext& ctx = fuzzengine::context();
  EngineLockScope scope(&ctx, 0, 16384, 4096);
  if (!scope.entered()) return 0;
  static const std::string path = "/tmp/hn_fuzz_save_" + std::to_string(getpid()) + ".pdf";
  pdf::Writer::Form form = (data[size - 1] & 1) ? pdf::Writer::kXRefStream : pdf::Writer::kFollowNewest;
  bool saved = false;
  try {
    Heap* heap = &ctx.heap;
    dataio::RandomAccessSourceRef source(
        heap->create<dataio::BorrowedMemorySource>(heap, data, static_cast<uint32_t>(size)), heap);
    fuzzengine::withDocument(heap, source, [&](pdf::Document* doc) {
      try {
        markChanged(doc);
        saved = pdf::Writer::saveIncremental(doc, path.c_str(), form) == 2;
      } catch (const error&) {
      }
    });
    if (saved) reread(&ctx, path);
  } catch (const error&) {
  }
  std::remove(path.c_str());
  return 0;
}
