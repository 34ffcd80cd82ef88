// Registered caches: sorted trees whose entries are also linked into the
// engine context's recency list and charged in bytes and load time, so that
// the heap's purge can evict them. Used under the engine mutex.
#pragma once

#include <cstdint>

#include "engine/runtime/fixed.h"
#include "engine/runtime/sorted_tree.h"

namespace lumora {

class AppContext;
struct CacheRecord;

namespace PurgeableCache {

// One cached value, on the engine heap.
struct Entry {
  TreeNode node;
  Entry* next;          // recency list (towards most recent)
  Entry* prev;          // null while unlinked
  void* value;
  int64_t loadTime;     // clock ticks spent loading
  uint32_t charged;     // bytes charged to the context
  uint32_t stamp;       // use counter when last linked
  CacheRecord* owner;
  intptr_t key;
};

// float(load) / float(size or 1) / A, A growing with log2(age) in steps of
// 1/32 of a doubling (32.0 for ages 0 and 1). Lowest is evicted first.
float scoreEntry(void* value, int64_t loadTicks, uint32_t size, uint32_t age);
// Unlinks the entry from the recency list (when linked) and frees it.
void freeEntry(void* context, TreeNode* entry);
// Appends a new entry at the most-recent end, stamps it and charges it.
void linkMostRecent(AppContext* context, Entry* entry);
// Moves a linked entry to the most-recent end and stamps it (a cache hit).
void touch(AppContext* context, Entry* entry);
// Removes an entry from the recency list without changing the charges.
void unlinkRecency(Entry* entry);
// Replaces the entry's charge by cost; a linked entry moves the context's
// charged total with it, and the peak follows the total.
void recharge(AppContext* context, Entry* entry, uint32_t cost);

}  // namespace PurgeableCache

// A registered cache: its tree, callbacks and registry links. Constructing
// one pushes it at the head of the context's registry; destroying it
// unregisters it and discards its entries (charges taken back, values
// released, entries freed).
struct CacheRecord {
  // Drops the cache's reference to a value.
  typedef void (*ReleaseValue)(AppContext* context, void* value);
  typedef float (*Score)(void* value, int64_t loadTicks, uint32_t size, uint32_t age);
  // 1 when only the cache references the value.
  typedef int (*CanPurge)(void* value);
  // Adds a reference to a value (for lookup).
  typedef void (*RetainValue)(void* value);

  SortedTree tree;
  void* endMarker = nullptr;
  ReleaseValue releaseValue;
  Score score;
  CanPurge canPurge;
  AppContext* context;
  CacheRecord* next = nullptr;
  CacheRecord* prev = nullptr;
  RetainValue retainValue;

  // compare orders keys against entries (key word of Entry by default).
  CacheRecord(AppContext* context, SortedTree::Compare compare, ReleaseValue release,
              CanPurge canPurge, RetainValue retain,
              SortedTree::Destroy freeEntry = PurgeableCache::freeEntry,
              Score score = PurgeableCache::scoreEntry);
  ~CacheRecord();
  CacheRecord(const CacheRecord&) = delete;
  CacheRecord& operator=(const CacheRecord&) = delete;

  PurgeableCache::Entry* findEntry(const void* key) const {
    return reinterpret_cast<PurgeableCache::Entry*>(tree.find(key));
  }
  uint32_t entryCount() const { return tree.count(); }
  // Evicts every entry whose value only the cache holds (canPurge), as a
  // purge would; values held elsewhere stay.
  void discardUnheld();

  // Get-or-load of the value for an integer key. On a miss, load(&charge)
  // returns a new value holding one reference for the cache and reports its
  // charge; if the loader inserted the same key meanwhile the new value is
  // released and the existing entry used. Returns the value with one more
  // reference for the caller. A throwing loader leaves no entry behind.
  template <typename Loader>
  void* lookup(intptr_t key, Loader&& load);

 private:
  PurgeableCache::Entry* finishLoad(intptr_t key, void* value, uint32_t charge,
                                    int64_t loadTicks);
};

// Compares an intptr_t key with the key word of an Entry (signed).
int compareEntryKey(const void* key, const TreeNode* node, void* context);

int64_t cacheClockTicks(AppContext* context);

template <typename Loader>
void* CacheRecord::lookup(intptr_t key, Loader&& load) {
  PurgeableCache::Entry* e = findEntry(&key);
  if (e == nullptr) {
    int64_t t0 = cacheClockTicks(context);
    uint32_t charge = 0;
    void* value = load(&charge);
    int64_t t1 = cacheClockTicks(context);
    e = finishLoad(key, value, charge, t1 - t0);
  } else {
    PurgeableCache::touch(context, e);
  }
  retainValue(e->value);
  return e->value;
}

}  // namespace lumora
