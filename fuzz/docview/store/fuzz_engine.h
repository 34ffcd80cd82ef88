// Shared by the document fuzz targets: one engine context with a bounded
// heap, a document built over a source for the length of one input, and a
// walk that loads every object and decodes every stream within bounds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/source.h"
#include "engine/store/pdf/document.h"
#include "engine/store/pdf/stream.h"

namespace fuzzengine {

inline lumora::AppContext& context() {
  static lumora::AppContext* ctx = [] {
    lumora::AppContext* c = new lumora::AppContext();
    c->heap.setHardLimit(128u << 20);
    return c;
  }();
  return *ctx;
}

// Builds the document over source, runs body(document) and destroys the
// document again, also when body throws.
template <typename Body>
void withDocument(lumora::Heap* heap, const lumora::dataio::RandomAccessSourceRef& source, Body body) {
  lumora::pdf::DocumentCacheSet* set = lumora::pdf::DocumentCacheSet::create(source);
  try {
    body(set->document);
  } catch (...) {
    lumora::pdf::DocumentCacheSet::destroy(heap, set);
    throw;
  }
  lumora::pdf::DocumentCacheSet::destroy(heap, set);
}

// Loads objects 0..4096 and decodes every stream among them, at most 8 MiB
// of output in all; engine errors of single objects are passed over.
inline void loadAndDecodeAll(lumora::pdf::Document* doc) {
  using namespace lumora;
  constexpr int32_t kMaxObjects = 4096;
  constexpr uint32_t kMaxDecodedBytes = 8u << 20;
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

// A document of three objects: the catalog given, an empty page tree and
// object 3, with its cross-reference table and trailer.
inline std::string threeObjectDocument(const std::string& catalog, const std::string& object3) {
  const std::string objects[] = {catalog, "<< /Type /Pages /Kids [] /Count 0 >>", object3};
  std::string out = "%PDF-1.4\n";
  std::string xref = "xref\n0 4\n0000000000 65535 f \n";
  for (int i = 0; i < 3; ++i) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
    xref += line;
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t at = out.size();
  return out + xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
}

}  // namespace fuzzengine
