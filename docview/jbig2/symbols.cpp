/*
 * Allocates, searches and frees the containers that let several dictionaries appear as one run of
 * symbol IDs. A list holds pointers to arrays it does not free, and an array frees bitmaps only
 * from its ownership boundary on, so a symbol can be shared without being released twice. A list
 * must be initialised before dictionaries are added, and then it answers lookups by ID.
 */
#include "jbig2/symbols.h"

#include <algorithm>

#include "jbig2/memory.h"

namespace jbig2 {

int SymbolArray::init(uint32_t cap, uint32_t ownedCount) {
  capacity = cap;
  count = 0;
  // The owned slots are the last ones, so init(5, 2) owns slots 3 and 4. ownedCount must not
  // exceed cap.
  firstOwned = cap - ownedCount;
  uint32_t bytes;
  if (!safeMul32(cap, 4, &bytes)) return 3;
  symbols = static_cast<Bitmap**>(allocateZeroed(cap ? cap : 1, sizeof(Bitmap*)));
  return symbols ? 0 : 3;
}

void SymbolArray::release() {
  if (!symbols) return;
  for (uint32_t i = firstOwned; i < capacity; ++i) {
    if (symbols[i]) {
      releaseBitmap(symbols[i]);
      symbols[i] = nullptr;
    }
  }
  jbig2::release(symbols);
  symbols = nullptr;
}

int SymbolDictList::init(uint32_t cap) {
  capacity = cap;
  total = 0;
  used = 0;
  dictionaries = static_cast<SymbolArray**>(allocateZeroed(cap ? cap : 1, sizeof(SymbolArray*)));
  firstIds = static_cast<uint64_t*>(allocateZeroed(cap ? cap : 1, sizeof(uint64_t)));
  return dictionaries && firstIds ? 0 : 3;
}

void SymbolDictList::release() {
  jbig2::release(dictionaries);
  jbig2::release(firstIds);
  dictionaries = nullptr;
  firstIds = nullptr;
}

Bitmap* SymbolDictList::find(uint32_t id) const {
  if (used == 0) return nullptr;
  const uint32_t lastIndex = used - 1;
  const uint64_t lastFirst = firstIds[lastIndex];
  uint32_t i;
  uint64_t local;
  if (id >= lastFirst) {
    i = lastIndex;
    local = id - lastFirst;
  } else {
    // The last dictionary whose first ID is at or below id (empty ones share
    // their first ID with the next and are passed over).
    const uint64_t* p = std::upper_bound(firstIds, firstIds + lastIndex, uint64_t(id));
    // The first entry is 0, so the result is at least 0. For first IDs 0, 4, 4, 9 and ID 4, the
    // search stops at index 3 and picks dictionary 2, not the empty dictionary 1.
    i = uint32_t(p - firstIds) - 1;
    local = id - firstIds[i];
  }
  const SymbolArray* d = dictionaries[i];
  if (local >= d->count || local >= d->capacity) return nullptr;
  return d->symbols[local];
}

int PatternDictionary::initPatterns(uint32_t n) {
  uint32_t bytes;
  if (n == 0 || !safeMul32(n, 4, &bytes)) return 3;
  patterns = static_cast<Bitmap**>(allocateZeroed(n, sizeof(Bitmap*)));
  if (!patterns) return 3;
  capacity = n;
  count = 0;
  return 0;
}

void PatternDictionary::release() {
  if (!patterns) return;
  for (uint32_t i = 0; i < count; ++i) releaseBitmap(patterns[i]);
  jbig2::release(patterns);
  patterns = nullptr;
}

}  // namespace jbig2
