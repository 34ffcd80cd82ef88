/*
 * Hands out the leading decoded bytes of a stream, looked up by object number and decoded on a
 * miss. A found block is checked against the stream's generation and the wanted size, and a
 * mismatch gets a block of its own. Counts held by the cache and by callers both end in
 * releaseValue.
 */
#include "engine/content/small_image_cache.h"

#include <cstddef>
#include <cstring>

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/handle.h"
#include "engine/store/pdf/stream.h"

namespace lumora {
namespace content {

namespace {

CachedSamples* decode(AppContext* context, const pdf::ObjectHandle& stream, uint32_t size) {
  dataio::BlockSourceRef source = pdf::Stream::openDecoded(stream, false, nullptr);
  void* block = context->heap.allocate(offsetof(CachedSamples, bytes) + (size == 0 ? 1 : size));
  CachedSamples* samples = static_cast<CachedSamples*>(block);
  samples->refCount = 1;  // the cache's
  samples->size = size;
  samples->generation = stream.body->generation;
  try {
    uint32_t filled = 0;
    while (filled < size) {
      dataio::BlockRef b = source->getNextBlock();
      // An empty block means the data ended early; the throw passes through the handler below,
      // which frees the partly filled block.
      if (b->length == 0) throwRuntimeError(kErrBadData);
      // The last block is cut to fit: for size 100 and blocks of 64 bytes, 64 and then 36 are
      // copied.
      const uint32_t n = b->length < size - filled ? b->length : size - filled;
      std::memcpy(samples->bytes + filled, b->data, n);
      filled += n;
    }
  } catch (...) {
    context->heap.free(block);
    throw;
  }
  return samples;
}

}  // namespace

SmallImageCache::SmallImageCache(AppContext* context)
    : record_(context, compareEntryKey, releaseValue, canPurge, retainValue) {}

CachedSamples* SmallImageCache::acquire(const pdf::ObjectHandle& stream, uint32_t size) {
  if (stream.body == nullptr || stream.body->number <= 0 || size >= kLimit) return nullptr;
  const intptr_t key = stream.body->number;
  AppContext* context = record_.context;
  CachedSamples* samples = static_cast<CachedSamples*>(record_.lookup(key, [&](uint32_t* charge) -> void* {
    CachedSamples* s = decode(context, stream, size);
    *charge = static_cast<uint32_t>(offsetof(CachedSamples, bytes)) + size;
    return s;
  }));
  // A longer block serves a shorter request, since both start at the stream's first byte.
  if (samples->size >= size && samples->generation == stream.body->generation) return samples;
  // Another object of that number (a different generation or geometry):
  // decoded apart, not cached.
  release(context, samples);
  // The single count set by decode belongs to the caller here, so one release frees the block.
  CachedSamples* own = decode(context, stream, size);
  return own;
}

void SmallImageCache::release(AppContext* context, CachedSamples* samples) { releaseValue(context, samples); }

void SmallImageCache::releaseValue(AppContext* context, void* value) {
  CachedSamples* s = static_cast<CachedSamples*>(value);
  if (--s->refCount == 0) context->heap.free(s);
}

// A count of 1 is the cache's own; a block some caller still holds must stay.
int SmallImageCache::canPurge(void* value) { return static_cast<CachedSamples*>(value)->refCount == 1; }

void SmallImageCache::retainValue(void* value) { ++static_cast<CachedSamples*>(value)->refCount; }

}  // namespace content
}  // namespace lumora
