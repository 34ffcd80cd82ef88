// Shared fixtures of the store tests: an engine context entered for the
// test's thread, documents opened from bytes, and small PDF builders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/source.h"
#include "engine/store/pdf/document.h"

namespace storetest {

struct Engine {
  lumora::AppContext context;
  lumora::EngineLockScope scope{&context, 0, 16384, 4096};
  lumora::Heap* heap() { return &context.heap; }
  lumora::dataio::RandomAccessSourceRef memory(const std::string& bytes) {
    return lumora::dataio::RandomAccessSourceRef(
        heap()->create<lumora::dataio::MemorySource>(
            heap(), reinterpret_cast<const uint8_t*>(bytes.data()),
            static_cast<uint32_t>(bytes.size())),
        heap());
  }
};

// Owns a document opened over bytes in memory.
class OpenDoc {
 public:
  OpenDoc(Engine& e, const std::string& bytes)
      : heap_(e.heap()), set_(lumora::pdf::DocumentCacheSet::create(e.memory(bytes))) {}
  ~OpenDoc() { lumora::pdf::DocumentCacheSet::destroy(heap_, set_); }
  OpenDoc(const OpenDoc&) = delete;
  OpenDoc& operator=(const OpenDoc&) = delete;
  lumora::pdf::Document* operator->() const { return set_->document; }
  lumora::pdf::Document* get() const { return set_->document; }

 private:
  lumora::Heap* heap_;
  lumora::pdf::DocumentCacheSet* set_;
};

// Runtime error code thrown by f, or -1 when it returns.
template <typename F>
int errorCode(F&& f) {
  try {
    f();
  } catch (const lumora::error& e) {
    return e.code;
  }
  return -1;
}

// A classic PDF: objects numbered 1.. in order, a table and a trailer.
struct PdfBuilder {
  std::string prefix;                // bytes before "%PDF"
  std::vector<std::string> objects;  // bodies of objects 1..n
  std::string trailerExtra;          // more trailer entries
  bool tail = true;                  // startxref and %%EOF

  std::string build() const {
    std::string out = prefix + "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
      offsets.push_back(out.size() - prefix.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size() - prefix.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
      char line[32];
      snprintf(line, sizeof line, "%010zu 00000 n \n", o);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" +
           trailerExtra + " >>\n";
    if (tail) out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }
};


}  // namespace storetest
