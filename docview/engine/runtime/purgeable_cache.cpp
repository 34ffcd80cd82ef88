/*
 * Keeps loaded values in sorted trees for lookup and, at the same time, on a context-wide recency
 * list whose byte charges steer purging. A miss loads the value, then links and charges its entry
 * before the tree takes it; a hit moves the entry to the recent end. A non-null prev marks an
 * entry as linked, so eviction and teardown take the charge back before they unlink.
 */
#include "engine/runtime/purgeable_cache.h"

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"

namespace lumora {

namespace PurgeableCache {

namespace {

int bitLength(uint32_t v) {
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

}  // namespace

// Age 6 is binary 110: its bit length is 3 and the rest, binary 10, has length 2, so a = 32 * 3 +
// 2 = 98. With 9800 ticks and 100 bytes the score is 98 / 98 = 1.0; at age 1 it would be about
// 3.06.
float scoreEntry(void*, int64_t loadTicks, uint32_t size, uint32_t age) {
  float a = 32.0f;
  if (age != 0) {
    int l = bitLength(age);
    uint32_t rest = age & ~(1u << (l - 1));
    a = static_cast<float>(32 * l + bitLength(rest));
  }
  return static_cast<float>(loadTicks) / static_cast<float>(size == 0 ? 1 : size) / a;
}

void unlinkRecency(Entry* e) {
  if (e->prev == nullptr) return;
  e->prev->next = e->next;
  e->next->prev = e->prev;
  e->prev = nullptr;
  e->next = nullptr;
}

// The cast relies on node being the first member of Entry. The charge is not taken back here, so
// the caller must do that first.
void freeEntry(void* context, TreeNode* node) {
  Entry* e = reinterpret_cast<Entry*>(node);
  unlinkRecency(e);
  static_cast<AppContext*>(context)->heap.free(e);
}

namespace {

void appendMostRecent(AppContext* ctx, Entry* e) {
  Entry* tail = &ctx->purgeList.tail;
  e->prev = tail->prev;
  e->next = tail;
  tail->prev->next = e;
  tail->prev = e;
  e->stamp = ++ctx->purgeList.useCounter;
}

}  // namespace

// Meant for an entry not yet charged: a second call would add its charge and count again, where
// touch only moves it.
void linkMostRecent(AppContext* ctx, Entry* e) {
  unlinkRecency(e);
  appendMostRecent(ctx, e);
  AppContext::PurgeList& list = ctx->purgeList;
  list.chargedTotal += e->charged;
  ++list.entryCount;
  if (list.chargedTotal > ctx->peakChargedTotal) ctx->peakChargedTotal = list.chargedTotal;
}

void recharge(AppContext* ctx, Entry* e, uint32_t cost) {
  if (e->prev != nullptr) {
    AppContext::PurgeList& list = ctx->purgeList;
    // A total of 1000 with a charge going from 300 to 500 becomes 1200.
    list.chargedTotal = list.chargedTotal - e->charged + cost;
    if (list.chargedTotal > ctx->peakChargedTotal) ctx->peakChargedTotal = list.chargedTotal;
  }
  e->charged = cost;
}

void touch(AppContext* ctx, Entry* e) {
  unlinkRecency(e);
  appendMostRecent(ctx, e);
}

}  // namespace PurgeableCache

// Comparing instead of subtracting avoids overflow for keys that lie far apart.
int compareEntryKey(const void* key, const TreeNode* node, void*) {
  intptr_t k = *static_cast<const intptr_t*>(key);
  intptr_t v = reinterpret_cast<const PurgeableCache::Entry*>(node)->key;
  return k < v ? -1 : k > v ? 1 : 0;
}

int64_t cacheClockTicks(AppContext* context) { return clockTicks(&context->clock); }

CacheRecord::CacheRecord(AppContext* ctx, SortedTree::Compare compare, ReleaseValue release,
                         CanPurge purge, RetainValue retain, SortedTree::Destroy freeEntry,
                         Score scoreFn)
    : tree(compare, freeEntry, ctx),
      releaseValue(release),
      score(scoreFn),
      canPurge(purge),
      context(ctx),
      retainValue(retain) {
  ctx->registerCache(this);
}

CacheRecord::~CacheRecord() {
  context->unregisterCache(this);
  AppContext* ctx = context;
  // Take every entry off the recency list first, so that a purge started
  // from a release callback cannot reach them.
  for (TreeNode* n = tree.first(); n != nullptr; n = SortedTree::next(n)) {
    PurgeableCache::Entry* e = reinterpret_cast<PurgeableCache::Entry*>(n);
    if (e->prev != nullptr) {
      ctx->purgeList.chargedTotal -= e->charged;
      --ctx->purgeList.entryCount;
      PurgeableCache::unlinkRecency(e);
    }
  }
  // Then release each value and free its entry.
  TreeNode* n;
  // The root is read afresh each round, since a release callback may change the tree.
  while ((n = tree.root) != nullptr) {
    PurgeableCache::Entry* e = reinterpret_cast<PurgeableCache::Entry*>(n);
    tree.unlink(&tree.root);
    releaseValue(ctx, e->value);
    if (tree.destroy != nullptr) tree.destroy(ctx, n);
  }
}

void CacheRecord::discardUnheld() {
  // Releasing a value can release others of this cache, so the walk starts
  // again after every eviction.
  for (;;) {
    PurgeableCache::Entry* victim = nullptr;
    for (TreeNode* n = tree.first(); n != nullptr; n = SortedTree::next(n)) {
      PurgeableCache::Entry* e = reinterpret_cast<PurgeableCache::Entry*>(n);
      if (canPurge(e->value) != 0) {
        victim = e;
        break;
      }
    }
    if (victim == nullptr) return;
    // The charge goes first because unlinkRecency clears the prev tested here. The entry leaves
    // both tree and list before its value is released, so a nested eviction cannot pick it again.
    if (victim->prev != nullptr) {
      context->purgeList.chargedTotal -= victim->charged;
      --context->purgeList.entryCount;
    }
    tree.unlink(tree.linkTo(&victim->node));
    PurgeableCache::unlinkRecency(victim);
    releaseValue(context, victim->value);
    if (tree.destroy != nullptr) tree.destroy(tree.context, &victim->node);
  }
}

// Takes over the cache's reference to value: it ends up in the new entry or is released, even when
// allocating the entry throws.
PurgeableCache::Entry* CacheRecord::finishLoad(intptr_t key, void* value, uint32_t charge,
                                               int64_t loadTicks) {
  PurgeableCache::Entry* e;
  try {
    e = static_cast<PurgeableCache::Entry*>(context->heap.allocate(sizeof(PurgeableCache::Entry)));
  } catch (...) {
    releaseValue(context, value);
    throw;
  }
  e->node = TreeNode{nullptr, nullptr, nullptr, 0};
  // The block is not cleared by the heap, and linkMostRecent starts with unlinkRecency, which
  // would follow a stray prev.
  e->next = e->prev = nullptr;
  e->value = value;
  e->loadTime = loadTicks;
  e->charged = charge;
  e->stamp = 0;
  e->owner = this;
  e->key = key;
  PurgeableCache::linkMostRecent(context, e);
  PurgeableCache::Entry* existing = findEntry(&key);
  if (existing != nullptr) {
    // The loader filled the same key: keep the first entry.
    context->purgeList.chargedTotal -= e->charged;
    --context->purgeList.entryCount;
    e->charged = 0;
    releaseValue(context, value);
    PurgeableCache::unlinkRecency(e);
    // This entry never entered the tree, so it goes straight back to the heap.
    context->heap.free(e);
    PurgeableCache::touch(context, existing);
    return existing;
  }
  tree.insert(&e->node, &key);
  return e;
}

}  // namespace lumora
