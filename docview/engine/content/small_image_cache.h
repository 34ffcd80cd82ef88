// Decoded samples of small stencil-mask images (under kLimit bytes), kept
// per document so that a mask painted again is not decoded again. Entries
// are keyed by the image stream's object number and charged to the
// engine's purgeable caches with their decode time as the cost. Engine
// mutex held.
#pragma once

#include <cstdint>

#include "engine/runtime/purgeable_cache.h"

namespace lumora {
namespace pdf {
class ObjectHandle;
}
namespace content {

// The decoded bytes of one stream; counted (the cache holds one count,
// each lookup adds one that SmallImageCache::release drops; the last frees
// the record).
struct CachedSamples {
  int32_t refCount;
  uint32_t size;
  int32_t generation;
  uint8_t bytes[1];  // size bytes
};

class SmallImageCache {
 public:
  // Decoded sizes from this many bytes on are never cached.
  static constexpr uint32_t kLimit = 4096;

  explicit SmallImageCache(AppContext* context);
  SmallImageCache(const SmallImageCache&) = delete;
  SmallImageCache& operator=(const SmallImageCache&) = delete;

  // The first size decoded bytes of stream (an indirect object), decoded
  // on a miss; null for a direct object. Runtime error 2 when the data
  // ends before size bytes; errors of the filters propagate and leave no
  // entry.
  CachedSamples* acquire(const pdf::ObjectHandle& stream, uint32_t size);
  static void release(AppContext* context, CachedSamples* samples);
  uint32_t entryCount() const { return record_.entryCount(); }

 private:
  static void releaseValue(AppContext* context, void* value);
  static int canPurge(void* value);
  static void retainValue(void* value);

  CacheRecord record_;
};

}  // namespace content
}  // namespace lumora
