// The purgeable caches of the font side: predefined CMaps by name (the
// engine context's first string-keyed cache) and font programs held by a
// cache, whose cost is recharged after each glyph. Entries hold one count
// of their object; a purge evicts only objects nobody else holds. Used under
// the engine mutex.
#pragma once

#include <cstdint>

#include "engine/fonts/cmap.h"
#include "engine/fonts/font_program.h"
#include "engine/fonts/pdf_font.h"
#include "engine/runtime/app_context.h"
#include "engine/store/pdf/handle.h"

namespace lumora {

namespace text {

// What identifies a predefined CMap: its name (compared as a string), and
// what building it needs.
struct CMapCacheKey {
  const char* name;
  uint32_t unitSize;
  const uint8_t* table;
  uint32_t tableSize;
};

}  // namespace text

namespace PurgeableCache {

// The CMap of key, built from its packed table on a miss and kept in the
// context's CMap cache; a new reference for the caller. A CMap built while
// building the same key (usecmap of itself) ends with one entry. Errors of
// the parse leave the cache unchanged.
text::CMapRef lookupOrCreateCMap(AppContext* context, const text::CMapCacheKey& key);

// A purgeable cache of font programs keyed by an integer (a font file's
// identity); the program's cache entry is recorded so that its cost is
// refreshed after each glyph. create() returns a new program (one count).
template <typename Create>
fonts::FontProgramRef lookupOrCreateProgram(CacheRecord* cache, intptr_t key, Create&& create);

}  // namespace PurgeableCache

namespace fonts {

// Cost function of a cached program (its memoryCost).
uint32_t programCacheCost(const FontProgram* program);
void releaseProgramValue(AppContext* context, void* value);
int programCanPurge(void* value);
void retainProgramValue(void* value);

}  // namespace fonts

namespace pdf {

// The fonts of a document's font dictionaries, keyed by the dictionary's
// value (held alive by the font's own handle on it).
class FontCache {
 public:
  typedef fonts::Font* (*Factory)(AppContext* context, const ObjectHandle& dict);

  explicit FontCache(AppContext* context, Factory factory = fonts::Font::create);

  // The font of dict, created on a miss and charged its memoryUsed; a new
  // reference for the caller. A
  // creation that looks up its own dictionary again ends with runtime error
  // 4 once the stack headroom runs out; errors leave no entry.
  fonts::FontRef getFont(const ObjectHandle& dict);
  CacheRecord& record() { return record_; }

 private:
  CacheRecord record_;
  Factory factory_;
};

}  // namespace pdf

template <typename Create>
fonts::FontProgramRef PurgeableCache::lookupOrCreateProgram(CacheRecord* cache, intptr_t key,
                                                            Create&& create) {
  void* v = cache->lookup(key, [&](uint32_t* charge) -> void* {
    fonts::FontProgram* p = create();
    *charge = p->memoryCost();
    return p;
  });
  fonts::FontProgram* p = static_cast<fonts::FontProgram*>(v);
  PurgeableCache::Entry* e = cache->findEntry(&key);
  p->cacheEntry.heldBy = e;
  p->cacheEntry.cost = fonts::programCacheCost;
  return fonts::FontProgramRef(p, &cache->context->heap);
}

}  // namespace lumora
