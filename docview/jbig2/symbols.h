// Symbol containers: the symbols of one dictionary, the dictionaries one
// region sees (with the ID numbering that runs across them), and the
// patterns of a pattern dictionary. Arrays are tracked blocks of the decode
// scope.
#pragma once

#include <cstdint>

#include "jbig2/bitmap.h"

namespace jbig2 {

struct SymbolArray {
  uint32_t capacity = 0;
  uint32_t count = 0;
  Bitmap** symbols = nullptr;
  // Slots from here on hold bitmaps this array owns; earlier ones are
  // borrowed from other dictionaries.
  uint32_t firstOwned = 0;

  // 0, or 3 when the pointer array overflows or cannot be had.
  int init(uint32_t capacity, uint32_t ownedCount);
  // Releases the owned bitmaps and the pointer array.
  void release();
  // Appends a bitmap; false when full.
  bool add(Bitmap* symbol) {
    if (count >= capacity) return false;
    symbols[count++] = symbol;
    return true;
  }
};

// Only the last dictionary may still grow (the new symbols of a dictionary
// being decoded); the IDs of the others are found by binary search over
// their first IDs.
struct SymbolDictList {
  uint32_t capacity = 0;
  uint32_t total = 0;
  SymbolArray** dictionaries = nullptr;
  uint32_t used = 0;
  uint64_t* firstIds = nullptr;

  int init(uint32_t capacity);
  void release();
  bool add(SymbolArray* dict) {
    if (used >= capacity) return false;
    firstIds[used] = used ? firstIds[used - 1] + dictionaries[used - 1]->count : 0;
    dictionaries[used++] = dict;
    total += dict->count;
    return true;
  }
  // The symbol with that ID across the dictionaries, or null.
  Bitmap* find(uint32_t id) const;
};

struct PatternDictionary {
  uint32_t capacity = 0;
  uint32_t count = 0;
  uint32_t patternWidth = 0;
  uint32_t patternHeight = 0;
  Bitmap** patterns = nullptr;

  // 0, or 3 for a count of 0, an overflowing array or no memory.
  int initPatterns(uint32_t count);
  void release();
};

}  // namespace jbig2
