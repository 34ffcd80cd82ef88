/*
 * Hands out reference-counted parsed contents from a purgeable cache and keeps the memory charged
 * for them up to date. acquire looks an object up by its container record and, on a miss, builds a
 * source and a parsed-content record around it. The cache holds one reference of its own, and a
 * record is destroyed when its count reaches zero. release and the cache's callback share
 * releaseValue, which also recharges an entry whose program has grown.
 */
#include "engine/content/content_cache.h"

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace content {

ContentCache::ContentCache(AppContext* context, Kind kind, void* contextValue)
    : kind_(kind),
      contextValue_(contextValue),
      record_(context, compareEntryKey, releaseValue, canPurge, retainValue) {}

ParsedContentRecord* ContentCache::acquire(const pdf::ObjectHandle& object) {
  if (object.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
  // The container record identifies the object while a source holds it.
  intptr_t key = reinterpret_cast<intptr_t>(object.value->container);
  AppContext* context = record_.context;
  void* value = record_.lookup(key, [&](uint32_t* charge) -> void* {
    Heap* heap = &context->heap;
    ContentSource* source;
    if (kind_ == kPages) {
      source = heap->create<PageContentSource>(object);
    } else {
      // The entry is keyed by the form alone, whoever draws it, so it gets no default resources
      // from a parent.
      OptionalDictionary none;
      source = heap->create<FormContentSource>(object, getOwnResources(object), none);
    }
    void* block;
    try {
      block = heap->allocate(sizeof(ParsedContentRecord));
    } catch (...) {
      heap->deleteObject(source);
      throw;
    }
    ParsedContentRecord* r;
    try {
      r = new (block) ParsedContentRecord(context, source, contextValue_);
    } catch (...) {
      heap->free(block);
      throw;
    }
    r->refCount = 1;  // the cache's
    *charge = r->content.chargedSize();
    return r;
  });
  auto* r = static_cast<ParsedContentRecord*>(value);
  // Set on every acquire, so that releaseValue can reach the charge without a lookup.
  r->content.cacheEntry = record_.findEntry(&key);
  return r;
}

void ContentCache::release(AppContext* context, ParsedContentRecord* r) { releaseValue(context, r); }

void ContentCache::releaseValue(AppContext* context, void* value) {
  auto* r = static_cast<ParsedContentRecord*>(value);
  if (--r->refCount == 0) {
    r->~ParsedContentRecord();
    context->heap.free(r);
    return;
  }
  if (r->refCount == 1 && r->content.grown && r->content.cacheEntry != nullptr) {
    PurgeableCache::Entry* e = r->content.cacheEntry;
    uint32_t size = r->content.chargedSize();
    AppContext::PurgeList& list = context->purgeList;
    // An entry charged 1000 that now measures 1400 takes a total of 5000 to 5400.
    list.chargedTotal = list.chargedTotal - e->charged + size;
    e->charged = size;
    if (list.chargedTotal > context->peakChargedTotal) context->peakChargedTotal = list.chargedTotal;
    r->content.grown = 0;
  }
}

// A count of 1 is the cache's own reference, so a record in use answers no.
int ContentCache::canPurge(void* value) { return static_cast<ParsedContentRecord*>(value)->refCount == 1; }

void ContentCache::retainValue(void* value) { ++static_cast<ParsedContentRecord*>(value)->refCount; }

}  // namespace content
}  // namespace lumora
