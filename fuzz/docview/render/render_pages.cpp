// Renders every page (at most 16) of a PDF given as the input at 36 dpi
// through the rendering handler onto white, as pdfrender does; engine
// errors of a page end that page only.
#include <cstddef>
#include <cstdint>

#include "../store/fuzz_engine.h"
#include "engine/docstruct/page_tree.h"
#include "engine/runtime/error.h"
#include "page_render.h"

namespace {

class NoEvents final : public lumora::content::RenderingEventSink {
 public:
  void report(int32_t, int32_t, int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  if (size > (1u << 20)) return 0;
  AppContext& app = fuzzengine::context();
  EngineLockScope lock(&app, 0, 65536, 16384);
  if (!lock.entered()) return 0;
  dataio::RandomAccessSourceRef source(
      app.heap.create<dataio::MemorySource>(&app.heap, data, static_cast<uint32_t>(size)), &app.heap);
  try {
    fuzzengine::withDocument(&app.heap, source, [&](pdf::Document* doc) {
      const int32_t count = docstruct::PageTree::pageCount(doc);
      NoEvents events;
      for (int32_t i = 0; i < count && i < 16; ++i) {
        pdfrender::PageImage image;
        try {
          pdfrender::renderPage(&app, doc, i, 36, &events, &image);
        } catch (const error&) {
        }
      }
    });
  } catch (const error&) {
  }
  return 0;
}
