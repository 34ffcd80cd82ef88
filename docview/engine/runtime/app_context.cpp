/*
 * Builds, shares and tears down the engine context, and evicts cache entries when memory is short.
 * instance() creates the process-wide context on demand and registers its teardown for process
 * exit; private contexts go through the same build and teardown but leave the decoder's memory
 * services alone. Those services are plain functions that find their tracker through
 * g_jp2kContext. Caches join a registry, which purgeCaches walks to rank entries, while eviction
 * itself follows the shared recency list from head to tail.
 */
#include "engine/runtime/app_context.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"

// Present when the JPEG 2000 decoder is linked in; the context hands it its
// memory services once.
int JP2KLibInitEx(const lumora::JP2KMemory* services) __attribute__((weak));

namespace lumora {

namespace {

// The context whose tracker serves the decoder's memory services.
AppContext* g_jp2kContext = nullptr;

// The decoder expects null on failure, so the allocation error is caught here and not thrown
// through its frames.
void* jp2kAllocate(size_t n) {
  if (g_jp2kContext == nullptr) return nullptr;
  try {
    return g_jp2kContext->jp2kBlocks->allocate(n);
  } catch (const error&) {
    return nullptr;
  }
}

void jp2kFree(void* p) {
  if (g_jp2kContext != nullptr) g_jp2kContext->jp2kBlocks->free(p);
}

// Makes two tracked blocks, the handle record and its data. If the second fails the first is given
// back, so the decoder sees either a complete handle or null.
void* jp2kAllocateHandle(size_t n) {
  JP2KHandle* h = static_cast<JP2KHandle*>(jp2kAllocate(sizeof(JP2KHandle)));
  if (h == nullptr) return nullptr;
  void* block = jp2kAllocate(n);
  if (block == nullptr) {
    jp2kFree(h);
    return nullptr;
  }
  *h = JP2KHandle{n, 0, block};
  return h;
}

// The block doesn't move after allocation, so locking only reads the pointer and unlocking has
// nothing to undo.
void* jp2kLockHandle(void* handle) {
  return handle == nullptr ? nullptr : static_cast<JP2KHandle*>(handle)->block;
}

int jp2kUnlockHandle(void*) { return 0; }

// The data block goes first because its address is stored in the handle.
int jp2kFreeHandle(void* handle) {
  if (handle == nullptr) return 0;
  jp2kFree(static_cast<JP2KHandle*>(handle)->block);
  jp2kFree(handle);
  return 0;
}

// Overlapping ranges are allowed. The length test keeps null pointers away from the library call
// when n is 0.
void* jp2kCopy(void* dst, const void* src, size_t n) {
  if (n != 0) std::memmove(dst, src, n);
  return dst;
}

void* jp2kFill(void* dst, int value, size_t n) {
  if (n != 0) std::memset(dst, value, n);
  return dst;
}

// String-keyed caches: keys are heap copies of NUL-terminated texts.
int compareStringKey(const void* key, const TreeNode* node, void*) {
  // The cast to Entry relies on node being its first member; the integer key holds the address of
  // the text.
  const char* k = static_cast<const char*>(key);
  const char* v =
      reinterpret_cast<const char*>(reinterpret_cast<const PurgeableCache::Entry*>(node)->key);
  return std::strcmp(k, v);
}

// The key text is freed before the entry, which holds the only pointer to it used here.
void freeStringKeyedEntry(void* context, TreeNode* node) {
  AppContext* ctx = static_cast<AppContext*>(context);
  PurgeableCache::Entry* e = reinterpret_cast<PurgeableCache::Entry*>(node);
  ctx->heap.free(reinterpret_cast<void*>(e->key));
  PurgeableCache::freeEntry(context, node);
}

// Scores are computed once and stored, so the order can't shift while the array is being sorted.
struct ScoredEntry {
  PurgeableCache::Entry* entry;
  float score;
};

int compareScore(const void* l, const void* r, void*) {
  float a = static_cast<const ScoredEntry*>(l)->score;
  float b = static_cast<const ScoredEntry*>(r)->score;
  return a < b ? -1 : a > b ? 1 : 0;
}

// Clears the flag on every way out of the scope, including exceptions.
struct ByteGuard {
  uint8_t& flag;
  explicit ByteGuard(uint8_t& f) : flag(f) { flag = 1; }
  ~ByteGuard() { flag = 0; }
};

std::mutex g_instanceGuard;
AppContext* g_instance = nullptr;

void teardownInstance() {
  AppContext* ctx = g_instance;
  // Cleared first, so the pointer doesn't refer to a context that is being destroyed.
  g_instance = nullptr;
  if (ctx != nullptr) {
    ctx->~AppContext();
    std::free(ctx);
  }
}

}  // namespace

// Uses the heap of the process-wide context, so it isn't suited to objects from a private one;
// releaseSharedValue takes the context instead.
void releaseShared(SharedObject* obj) {
  if (obj != nullptr) obj->release(&AppContext::instance().heap);
}

void releaseSharedValue(AppContext* context, void* value) {
  static_cast<SharedObject*>(value)->release(&context->heap);
}

// A count of 1 means the cache is the last holder; with 2 or more somebody still uses the value
// and it must stay.
int sharedValueCanPurge(void* value) {
  return static_cast<SharedObject*>(value)->refCount == 1 ? 1 : 0;
}

void retainSharedValue(void* value) { static_cast<SharedObject*>(value)->retain(); }

AppContext& AppContext::instance() {
  // Fast path without the lock. The acquire load pairs with the release store below, so a thread
  // that sees the pointer also sees the finished context.
  AppContext* ctx = __atomic_load_n(&g_instance, __ATOMIC_ACQUIRE);
  if (ctx != nullptr) return *ctx;
  std::lock_guard<std::mutex> lock(g_instanceGuard);
  // Tested again under the lock, as another thread may have built the context while this one
  // waited.
  if (g_instance == nullptr) {
    void* mem = std::malloc(sizeof(AppContext));
    if (mem == nullptr) throwRuntimeError(kErrOutOfMemory);
    try {
      ctx = new (mem) AppContext(true);
    } catch (...) {
      std::free(mem);
      throw;
    }
    // Published only after construction succeeded; if it throws, the pointer stays null and a
    // later call starts afresh.
    __atomic_store_n(&g_instance, ctx, __ATOMIC_RELEASE);
    std::atexit(teardownInstance);
  }
  return *g_instance;
}

AppContext::AppContext() : self(this) { build(false); }

AppContext::AppContext(bool processWide) : self(this) { build(processWide); }

void AppContext::build(bool processWide) {
  // Temporary budgets while the context charges its own blocks.
  heap.owner = this;
  heap.softLimit = 3900000;
  heap.hardLimit = 4000000;
  heap.accountingThreshold = 0xFFFFFFFFu;
  heap.minimumPurge = 1000000;
  purgeList.head.next = &purgeList.tail;
  purgeList.tail.prev = &purgeList.head;
  // A non-null head.next also tells teardown that the mutex exists, so a failure here takes the
  // links back before throwing.
  if (pthread_mutex_init(&engineMutex, nullptr) != 0) {
    purgeList.head.next = nullptr;
    purgeList.tail.prev = nullptr;
    throwRuntimeError(kErrEnvironment);
  }
  try {
    jp2kBlocks = heap.create<ChunkArena>(&heap);
    jp2kMemoryTable = JP2KMemory{jp2kAllocateHandle, jp2kLockHandle, jp2kUnlockHandle,
                                 jp2kFreeHandle,     jp2kAllocate,   jp2kFree,
                                 jp2kCopy,           jp2kFill};
    if (processWide) {
      // Set before the decoder's set-up runs, since that call may already ask for memory.
      g_jp2kContext = this;
      // The weak symbol has a null address when the decoder isn't linked in.
      if (JP2KLibInitEx != nullptr) JP2KLibInitEx(&jp2kMemoryTable);
    }
    for (CacheRecord*& rec : stringCaches) {
      rec = heap.create<CacheRecord>(this, compareStringKey, releaseSharedValue,
                                     sharedValueCanPurge, retainSharedValue,
                                     freeStringKeyedEntry);
    }
  } catch (...) {
    // A constructor that throws gets no destructor call, so the parts built so far are undone
    // here.
    teardown();
    throw;
  }
  heap.softLimit = kDefaultSoftLimit;
  heap.minimumPurge = kDefaultMinimumPurge;
  heap.hardLimit = kDefaultHardLimit;
  heap.accountingThreshold = kDefaultAccountingThreshold;
}

AppContext::~AppContext() { teardown(); }

// Runs from the destructor and from build's failure path, so members may still have their null
// defaults.
void AppContext::teardown() noexcept {
  for (CacheRecord*& rec : stringCaches) {
    heap.deleteObject(rec);
    rec = nullptr;
  }
  for (SharedObject*& cs : defaultColorSpaces) {
    // Released to this context's own heap; releaseShared would go through instance(), which can be
    // another context.
    if (cs != nullptr) cs->release(&heap);
    cs = nullptr;
  }
  if (jp2kBlocks != nullptr) {
    jp2kBlocks->freeAll();
    heap.deleteObject(jp2kBlocks);
    jp2kBlocks = nullptr;
  }
  // A private context leaves the pointer alone. Once it is null, jp2kAllocate returns null and
  // jp2kFree does nothing, so late decoder calls don't reach the destroyed tracker.
  if (g_jp2kContext == this) g_jp2kContext = nullptr;
  if (freetypeReady != 0) {
    FT_Done_FreeType(freetypeLibrary);
    freetypeReady = 0;
    freetypeLibrary = nullptr;
  }
  if (purgeList.head.next != nullptr) {
    purgeList.head.next = nullptr;
    purgeList.tail.prev = nullptr;
    pthread_mutex_destroy(&engineMutex);
  }
}

void AppContext::registerCache(CacheRecord* rec) {
  rec->prev = nullptr;
  rec->next = cacheRegistry;
  if (cacheRegistry != nullptr) cacheRegistry->prev = rec;
  cacheRegistry = rec;
}

void AppContext::unregisterCache(CacheRecord* rec) {
  // The head is changed only if it is this record, so removing a record twice has no effect: its
  // links are null by then and it is not the head.
  if (rec->prev != nullptr)
    rec->prev->next = rec->next;
  else if (cacheRegistry == rec)
    cacheRegistry = rec->next;
  if (rec->next != nullptr) rec->next->prev = rec->prev;
  rec->next = rec->prev = nullptr;
}

uint32_t AppContext::purgeCaches(uint32_t goal, bool rerank) {
  // An allocation or release made below may lead back here; the nested call must not change the
  // list under the outer loop.
  if (purging != 0) return purgeList.chargedTotal;
  ByteGuard guard(purging);
  using PurgeableCache::Entry;

  if (rerank) {
    ScoredEntry* scored = nullptr;
    try {
      uint32_t count = 0;
      for (CacheRecord* rec = cacheRegistry; rec != nullptr; rec = rec->next) count += rec->tree.count();
      if (count != 0 && count <= purgeList.rerankLimit) {
        scored = static_cast<ScoredEntry*>(
            heap.allocate(checkedMulSize(count, sizeof(ScoredEntry)).value));
        uint32_t i = 0;
        for (CacheRecord* rec = cacheRegistry; rec != nullptr; rec = rec->next) {
          for (TreeNode* n = rec->tree.first(); n != nullptr && i < count;
               n = SortedTree::next(n)) {
            Entry* e = reinterpret_cast<Entry*>(n);
            // The age is an unsigned difference and survives a wrap of the counter: counter 3 and
            // stamp 0xFFFFFFFE give 5.
            scored[i++] = ScoredEntry{
                e, rec->score(e->value, e->loadTime, e->charged, purgeList.useCounter - e->stamp)};
          }
        }
        sortWithContext(scored, i, sizeof(ScoredEntry), nullptr, compareScore);
        // Touching in ascending score order leaves the lowest score nearest the head. Scores 5, 1,
        // 3 are touched as 1, 3, 5, so the entry with 1 is evicted first. Entries without a prev
        // are not in the recency list and are passed over.
        for (uint32_t k = 0; k < i; ++k) {
          if (scored[k].entry->prev != nullptr) PurgeableCache::touch(this, scored[k].entry);
        }
      }
    } catch (const ThreadTerminationException&) {
      // Termination must reach the caller, unlike other failures of the ranking, so it is rethrown
      // once the array is freed.
      heap.free(scored);
      throw;
    } catch (...) {
      // Best effort: evict in the current recency order.
    }
    heap.free(scored);
  }

  Entry* tail = &purgeList.tail;
  Entry* e = purgeList.head.next;
  // With goal 60, total 120 and entries of 50 (in use), 40 and 30, the first is skipped, the
  // second leaves 80 and the third 50, which ends the loop.
  while (e != tail && purgeList.chargedTotal > goal) {
    CacheRecord* rec = e->owner;
    if (rec->canPurge(e->value) == 0) {
      e = e->next;
      continue;
    }
    purgeList.chargedTotal -= e->charged;
    --purgeList.entryCount;
    // The entry leaves the tree and the list before its value is released, so code run by the
    // release can't find it there. destroy comes last because it ends the entry's life.
    rec->tree.unlink(rec->tree.linkTo(&e->node));
    PurgeableCache::unlinkRecency(e);
    rec->releaseValue(this, e->value);
    if (rec->tree.destroy != nullptr) rec->tree.destroy(rec->tree.context, &e->node);
    // Starts again from the head: e is gone, and the release may have changed its neighbours too.
    e = purgeList.head.next;
  }
  return purgeList.chargedTotal;
}

FT_LibraryRec_* AppContext::ensureFreeType() {
  if (freetypeReady == 0) {
    // A local handle is used so that a failure leaves freetypeReady at 0 and the next call tries
    // again.
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0 || lib == nullptr) throwRuntimeError(kErrUnsupported);
    freetypeLibrary = lib;
    freetypeReady = 1;
  }
  return freetypeLibrary;
}

}  // namespace lumora
