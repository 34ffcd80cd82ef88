// Random-access source over a file on disk, read in 4096-byte pages that are
// entries of a purgeable cache, so file data competes with the engine's
// other caches under its memory limits.
#pragma once

#include <cstdio>

#include "engine/runtime/purgeable_cache.h"
#include "engine/store/dataio/source.h"

namespace lumora {
namespace dataio {

class FileSource final : public RandomAccessSource {
 public:
  static constexpr uint32_t kPageSize = 4096;

  // A cached page; counted by the cache entry and by every block showing it.
  struct Page {
    int32_t refCount;
    uint32_t bytesRead;
    uint8_t data[kPageSize];
  };

  // Opens path for reading and takes its length. Runtime error 1 when the
  // file cannot be opened or its status read, 6 when it exceeds 2 GB.
  // heap->owner must be set: the page cache registers with that context.
  FileSource(Heap* heap, const char* path);
  ~FileSource() override;

  // Block from offset to the end of the bytes of its page. Domain
  // "lumora_dataio" code 0 when a lost file cannot be reopened; runtime
  // error 1 when seeking or reading fails.
  BlockRef getBlockAt(int32_t offset) override;
  int32_t length() override { return length_; }
  uint32_t memoryUsed() const override;

 private:
  Page* loadPage(int32_t pageOffset);

  char* path_;
  FILE* file_;
  int32_t length_;
  CacheRecord pages_;
};

}  // namespace dataio
}  // namespace lumora
