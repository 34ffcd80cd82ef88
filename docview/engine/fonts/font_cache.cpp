#include "engine/fonts/font_cache.h"

#include <cstring>

#include "engine/fonts/builtin_cmaps.h"
#include "engine/runtime/error.h"

namespace lumora {

namespace fonts {

uint32_t programCacheCost(const FontProgram* program) { return program->memoryCost(); }

void releaseProgramValue(AppContext* context, void* value) {
  FontProgram* p = static_cast<FontProgram*>(value);
  if (p->refCount == 1) p->cacheEntry.heldBy = nullptr;
  p->release(&context->heap);
}

int programCanPurge(void* value) { return static_cast<FontProgram*>(value)->refCount == 1 ? 1 : 0; }

void retainProgramValue(void* value) { static_cast<FontProgram*>(value)->retain(); }

}  // namespace fonts

namespace PurgeableCache {

text::CMapRef lookupOrCreateCMap(AppContext* context, const text::CMapCacheKey& key) {
  CacheRecord* cache = context->stringCaches[0];
  Heap* heap = &context->heap;
  Entry* e = cache->findEntry(key.name);
  if (e != nullptr) {
    touch(context, e);
    text::CMapBase* m = static_cast<text::CMapBase*>(e->value);
    m->retain();
    return text::CMapRef(m, heap);
  }
  int64_t t0 = cacheClockTicks(context);
  text::CMapRef built(heap->create<text::CMap>(context, text::openBuiltInCMap(context, key.table, key.tableSize),
                                               key.unitSize),
                      heap);
  int64_t t1 = cacheClockTicks(context);
  size_t n = std::strlen(key.name) + 1;
  char* name = static_cast<char*>(heap->allocate(n));
  std::memcpy(name, key.name, n);
  Entry* fresh;
  try {
    fresh = static_cast<Entry*>(heap->allocate(sizeof(Entry)));
  } catch (...) {
    heap->free(name);
    throw;
  }
  *fresh = Entry{};
  fresh->value = built.get();
  fresh->loadTime = t1 - t0;
  fresh->charged = built->memoryCost();
  fresh->owner = cache;
  fresh->key = reinterpret_cast<intptr_t>(name);
  linkMostRecent(context, fresh);
  Entry* existing = cache->findEntry(key.name);
  if (existing != nullptr) {
    // Building the CMap inserted the same name meanwhile: keep that entry.
    context->purgeList.chargedTotal -= fresh->charged;
    --context->purgeList.entryCount;
    unlinkRecency(fresh);
    heap->free(fresh);
    heap->free(name);
    touch(context, existing);
    text::CMapBase* m = static_cast<text::CMapBase*>(existing->value);
    m->retain();
    return text::CMapRef(m, heap);
  }
  built->retain();  // the cache's count
  cache->tree.insert(&fresh->node, name);
  return built;
}

}  // namespace PurgeableCache
}  // namespace lumora
