// Random access over the decoded bytes of a block source, for readers that
// need stream data out of order. Blocks read are kept as chunks of a
// purgeable cache; a miss reads the source in order (from its start again
// when the offset lies behind what was read).
#pragma once

#include "engine/runtime/purgeable_cache.h"
#include "engine/store/dataio/source.h"

namespace lumora {
namespace dataio {

class CachedSourceAccess final : public RandomAccessSource {
 public:
  // Keeps source counted; heap->owner must be set (the chunk cache
  // registers with that context).
  explicit CachedSourceAccess(BlockSourceRef source);
  ~CachedSourceAccess() override;

  // Bytes from offset to the end of the chunk holding it; an empty block at
  // or beyond the end. Errors of the source pass through.
  BlockRef getBlockAt(int32_t offset) override;
  // Total decoded length (the source is read once to its end).
  int32_t length() override;
  uint32_t memoryUsed() const override { return 92 + source_->memoryUsed(); }

 private:
  void restart();
  BlockRef view(BlockRef chunk, uint32_t skip);

  BlockSourceRef source_;
  CacheRecord chunks_;
  int32_t reached_ = 0;
  bool resetPending_ = false;
  bool lengthKnown_ = false;
  int32_t length_ = 0;
};

}  // namespace dataio
}  // namespace lumora
