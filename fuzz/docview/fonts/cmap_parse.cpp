// Fuzzes the CMap parser: the input is CMap program text parsed with string
// destinations of two-byte units (as a ToUnicode CMap) under a small byte
// cap; every CMap built is then decoded over the input's own bytes.
#include <cstddef>
#include <cstdint>

#include "engine/fonts/cmap.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  AppContext ctx;
  try {
    dataio::RandomAccessSourceRef mem = dataio::makeCounted<dataio::MemorySource>(
        &ctx.heap, &ctx.heap, data, static_cast<uint32_t>(size));
    dataio::BlockSourceRef src = dataio::makeCounted<dataio::RandomAccessBlockSource>(&ctx.heap, mem);
    text::CMapRef m(ctx.heap.create<text::CMap>(&ctx, src, 2, 4u << 20), &ctx.heap);
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    while (p < end) {
      text::CMapResult r{0, nullptr, nullptr};
      const uint8_t* before = p;
      m->decode(&r, &p, end, nullptr);
      if (p == before) break;
      for (const uint32_t* u = r.begin; u != r.end; ++u) (void)*u;
    }
  } catch (const error&) {
  }
  return 0;
}
