#include "jbig2/symbols.h"

#include "jbig2/memory.h"

namespace jbig2 {

int SymbolArray::init(uint32_t cap, uint32_t ownedCount) {
  capacity = cap;
  count = 0;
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
  return dictionaries ? 0 : 3;
}

void SymbolDictList::release() {
  jbig2::release(dictionaries);
  dictionaries = nullptr;
}

Bitmap* SymbolDictList::find(uint32_t id) const {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < used; ++i) sum += dictionaries[i]->count;
  if (id >= sum) return nullptr;
  for (uint32_t i = 0; i < used; ++i) {
    const SymbolArray* d = dictionaries[i];
    if (id < d->count) return id < d->capacity ? d->symbols[id] : nullptr;
    id -= d->count;
  }
  return nullptr;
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
