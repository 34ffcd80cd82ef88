// Fuzz target over encrypted documents: the first byte picks the password
// ("", "user" or "owner"), the rest is the file. The security handler is
// installed, then every object is loaded and every stream decoded (output
// bounded per input).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/source.h"
#include "engine/store/pdf/document.h"
#include "engine/store/pdf/stream.h"
#include "engine/store/security/security_handler.h"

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
  if (size < 1 || size > (16u << 20)) return 0;
  static const char* const kPasswords[] = {"", "user", "owner"};
  const char* password = kPasswords[data[0] % 3];
  ++data;
  --size;
  AppContext& ctx = context();
  EngineLockScope scope(&ctx, 0, 16384, 4096);
  if (!scope.entered()) return 0;
  try {
    Heap* heap = &ctx.heap;
    dataio::RandomAccessSourceRef source(
        heap->create<dataio::BorrowedMemorySource>(heap, data, static_cast<uint32_t>(size)), heap);
    pdf::DocumentCacheSet* set = pdf::DocumentCacheSet::create(source);
    try {
      set->document->initSecurityHandler("Standard", reinterpret_cast<const uint8_t*>(password),
                                         static_cast<int32_t>(std::strlen(password)));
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
