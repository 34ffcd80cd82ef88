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
#include "fuzz/docview/store/fuzz_engine.h"

using namespace lumora;

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (16u << 20)) return 0;
  static const char* const kPasswords[] = {"", "user", "owner"};
  const char* password = kPasswords[data[0] % 3];
  ++data;
  --size;
  AppContext& ctx = fuzzengine::context();
  EngineLockScope scope(&ctx, 0, 16384, 4096);
  if (!scope.entered()) return 0;
  try {
    Heap* heap = &ctx.heap;
    dataio::RandomAccessSourceRef source(
        heap->create<dataio::BorrowedMemorySource>(heap, data, static_cast<uint32_t>(size)), heap);
    fuzzengine::withDocument(heap, source, [&](pdf::Document* doc) {
      doc->initSecurityHandler("Standard", reinterpret_cast<const uint8_t*>(password),
                               static_cast<int32_t>(std::strlen(password)));
      fuzzengine::loadAndDecodeAll(doc);
    });
  } catch (const error&) {
  }
  return 0;
}
