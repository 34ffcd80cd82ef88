// Shared fixtures of the content tests: an engine context entered for the
// test's thread, data streams over bytes, and runtime error codes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/dataio/source.h"
#include "engine/store/pdf/document.h"

namespace contenttest {

struct Engine {
  lumora::AppContext context;
  lumora::EngineLockScope scope{&context, 0, 16384, 4096};
  lumora::MemoryContext arena{&context, 16384, 4096};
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
class Doc {
 public:
  Doc(Engine& e, const std::string& bytes)
      : heap_(e.heap()), set_(lumora::pdf::DocumentCacheSet::create(e.memory(bytes))) {}
  ~Doc() { lumora::pdf::DocumentCacheSet::destroy(heap_, set_); }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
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

}  // namespace contenttest
