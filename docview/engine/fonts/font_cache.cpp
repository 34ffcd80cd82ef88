/*
 * Caches built-in CMaps by name and fonts by dictionary, and supplies the callbacks through which
 * a cache retains, releases and purges its values. Both lookups follow one path: a hit is touched
 * and retained for the caller, while a miss builds the object, times the build and then searches
 * again, because building can re-enter the cache. The cache holds one count on each stored object
 * and the caller gets another.
 */
#include "engine/fonts/font_cache.h"

#include <cstring>

#include "engine/fonts/builtin_cmaps.h"
#include "engine/runtime/error.h"

namespace lumora {

namespace fonts {

uint32_t programCacheCost(const FontProgram* program) { return program->memoryCost(); }

void releaseProgramValue(AppContext* context, void* value) {
  FontProgram* p = static_cast<FontProgram*>(value);
  // This release gives up the last count, so the link to the holder is cleared first; p must not
  // be used after the release.
  if (p->refCount == 1) p->cacheEntry.heldBy = nullptr;
  p->release(&context->heap);
}

// A count of 1 means that only the cache still holds the program.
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
  // The entry's key must outlive the caller's string, so the name is copied to the heap.
  size_t n = std::strlen(key.name) + 1;
  char* name = static_cast<char*>(heap->allocate(n));
  std::memcpy(name, key.name, n);
  Entry* fresh;
  // built releases its CMap by itself during unwinding, but the raw name block has to be freed by
  // hand.
  try {
    fresh = static_cast<Entry*>(heap->allocate(sizeof(Entry)));
  } catch (...) {
    heap->free(name);
    throw;
  }
  *fresh = Entry{};
  // Borrowed for now: the cache's own count is added only once the entry is sure to stay.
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
    // Together with the lines around it this takes back linkMostRecent's accounting and list link.
    // The newly built CMap goes when built leaves scope.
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
  // Inserted last, after the duplicate check, so a name has one entry in the tree. The tree keeps
  // using the name copy as its key.
  cache->tree.insert(&fresh->node, name);
  return built;
}

}  // namespace PurgeableCache

namespace fonts {
namespace FontFactory {

Font* create(AppContext*, const pdf::ObjectHandle&) { throwRuntimeError(kErrUnsupported); }

}  // namespace FontFactory
}  // namespace fonts

namespace pdf {

namespace {

void releaseFont(AppContext* context, void* value) {
  static_cast<fonts::Font*>(value)->release(&context->heap);
}
int fontCanPurge(void* value) { return static_cast<fonts::Font*>(value)->refCount == 1 ? 1 : 0; }
void retainFont(void* value) { static_cast<fonts::Font*>(value)->retain(); }

}  // namespace

FontCache::FontCache(AppContext* context, Factory factory)
    : record_(context, compareEntryKey, releaseFont, fontCanPurge, retainFont), factory_(factory) {}

fonts::FontRef FontCache::getFont(const ObjectHandle& dict) {
  AppContext* context = record_.context;
  // The key is the dictionary's address, not its content: two equal dictionaries at different
  // addresses get separate fonts.
  intptr_t key = reinterpret_cast<intptr_t>(dict.value);
  PurgeableCache::Entry* e = record_.findEntry(&key);
  if (e == nullptr) {
    // The factory may call getFont again for another font, so the depth is checked before each
    // build.
    context->checkStackHeadroom();
    int64_t t0 = cacheClockTicks(context);
    fonts::Font* font = factory_(context, dict);
    int64_t t1 = cacheClockTicks(context);
    if (record_.findEntry(&key) != nullptr) {
      // The creation built and cached the same dictionary's font meanwhile.
      font->release(&context->heap);
      return getFont(dict);
    }
    uint32_t cost;
    // Measured before the insertion, while this function still owns the font and can release it on
    // a throw.
    try {
      cost = font->memoryUsed();
    } catch (...) {
      font->release(&context->heap);
      throw;
    }
    void* v = record_.lookup(key, [&](uint32_t* charge) -> void* {
      *charge = cost;
      return font;
    });
    e = record_.findEntry(&key);
    // Only when the cache took this very font does the entry get this build's load time and the
    // font its link back.
    if (v == font) {
      e->loadTime = t1 - t0;
      font->attachCacheEntry(e);
    }
    // No retain here, unlike the hit path below: the reference takes over the count that came with
    // v.
    fonts::Font* f = static_cast<fonts::Font*>(v);
    return fonts::FontRef(f, &context->heap);
  }
  PurgeableCache::touch(context, e);
  fonts::Font* f = static_cast<fonts::Font*>(e->value);
  f->retain();
  return fonts::FontRef(f, &context->heap);
}

}  // namespace pdf
}  // namespace lumora
