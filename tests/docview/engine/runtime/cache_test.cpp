/*
 * Checks the sorted tree on its own, then the caches built on it. Tree nodes are embedded in the
 * callers' structs and ordered by comparator functions, so the tests own the nodes and pass
 * pointers to keys. A cache entry sits in two structures at once: its cache's tree, which finds it
 * by key, and the context's purge list, which keeps recency order and the charged total. Values
 * are reference counted: a lookup adds a reference for its caller, and a purge passes over a value
 * while such an outside reference lives.
 */
#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/purgeable_cache.h"
#include "engine/runtime/sorted_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace lumora {
namespace {

// ---- sorted tree ----

struct KeyNode {
  // Must stay the first member: inOrder casts a TreeNode pointer straight to KeyNode.
  TreeNode header;
  int32_t key;
};

int g_destroyed = 0;
// Counts calls and frees nothing, as the nodes belong to a vector or to the test's stack frame.
void countDestroy(void*, TreeNode*) { ++g_destroyed; }

// Number of nodes on the longest path down from n: 1 for a leaf, 0 for an empty tree.
int depth(const TreeNode* n) {
  if (n == nullptr) return 0;
  return 1 + std::max(depth(n->left), depth(n->right));
}

// Follows the child links down and checks that each child points back at its parent. A rotation or
// unlink that updates one direction only can leave find working but fails here.
void checkLinks(const TreeNode* n) {
  if (n == nullptr) return;
  if (n->left != nullptr) {
    EXPECT_EQ(n->left->parent, n);
    checkLinks(n->left);
  }
  if (n->right != nullptr) {
    EXPECT_EQ(n->right->parent, n);
    checkLinks(n->right);
  }
}

std::vector<int32_t> inOrder(const SortedTree& t) {
  std::vector<int32_t> keys;
  for (TreeNode* n = t.first(); n != nullptr; n = SortedTree::next(n))
    keys.push_back(reinterpret_cast<KeyNode*>(n)->key);
  return keys;
}

TEST(SortedTree, InsertFindReplaceUnlinkDestroy) {
  SortedTree tree(compareSignedKey, countDestroy, nullptr);
  std::vector<KeyNode> nodes(2000);
  std::set<int32_t> expect;
  uint32_t x = 12345;
  for (size_t i = 0; i < nodes.size(); ++i) {
    x = x * 1103515245u + 12345u;
    // x >> 4 is below 2^28, so the keys run from -2^26 to just under 2^28 - 2^26.
    nodes[i].key = static_cast<int32_t>(x >> 4) - (1 << 26);  // negatives too
    // insert replaces the old node when the key is present, so a repeat gets a substitute key,
    // such as 3 * 7919 = 23757 for i = 3.
    if (expect.count(nodes[i].key) != 0) nodes[i].key = static_cast<int32_t>(i) * 7919;
    expect.insert(nodes[i].key);
    EXPECT_EQ(tree.insert(&nodes[i].header, &nodes[i].key), nullptr);
  }
  EXPECT_EQ(inOrder(tree), std::vector<int32_t>(expect.begin(), expect.end()));
  // log2(2001) is just under 11, so the bound is 22, plus 2 levels of slack.
  EXPECT_LE(depth(tree.root), 2 * 11 + 2);  // balanced: <= 2 log2(n + 1)
  checkLinks(tree.root);
  for (KeyNode& n : nodes) EXPECT_EQ(tree.find(&n.key), &n.header);
  // 2^30 lies above the generated keys and above the largest substitute, 1999 * 7919 = 15830081.
  int32_t missing = 1 << 30;
  EXPECT_EQ(tree.find(&missing), nullptr);

  // Replacing a present key hands the old node to destroy once.
  g_destroyed = 0;
  KeyNode repl{{}, nodes[10].key};
  EXPECT_EQ(tree.insert(&repl.header, &repl.key), &nodes[10].header);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(tree.find(&repl.key), &repl.header);
  checkLinks(tree.root);

  // Unlink half the nodes through their links.
  for (size_t i = 0; i < nodes.size(); i += 2) {
    // nodes[10] left the tree when repl took its key, so its links are no longer valid to unlink
    // through. The key stays in expect because repl still holds it.
    if (i == 10) continue;
    tree.unlink(tree.linkTo(&nodes[i].header));
    expect.erase(nodes[i].key);
    EXPECT_EQ(tree.find(&nodes[i].key), nullptr);
  }
  checkLinks(tree.root);
  EXPECT_EQ(inOrder(tree), std::vector<int32_t>(expect.begin(), expect.end()));
  g_destroyed = 0;
  tree.destroyAll();
  EXPECT_EQ(tree.root, nullptr);
  // 999 of the 1000 even nodes were unlinked, so 1001 nodes remain, repl among them.
  EXPECT_EQ(g_destroyed, static_cast<int>(expect.size()));
}

TEST(SortedTree, KeyComparators) {
  struct Node6 {
    TreeNode h;
    int32_t w[6];
  } n{{}, {1, 2, 3, 4, 5, 6}};
  // The result has the sign of key against node, and the first differing word decides: 1 equals 1,
  // then 3 is above 2.
  const int32_t two[] = {1, 3};
    EXPECT_GT(compareTwoSignedKeys(two, &n.h, nullptr), 0);
  const int32_t four[] = {1, 2, 3, -4};
  EXPECT_LT(compareFourSignedKeys(four, &n.h, nullptr), 0);
  const int32_t same[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(compareMatrixKey(same, &n.h, nullptr), 0);
  // Words 0, 1 and 4 match and 7 is above 6, so the result is positive. Looking at word 2 first
  // would find 0 below 3 and give a negative one.
  const int32_t mat[] = {1, 2, 0, 0, 5, 7};  // e, f compared before c, d
  EXPECT_GT(compareMatrixKey(mat, &n.h, nullptr), 0);
  // The same bits are 2147483648 unsigned and -2147483648 signed, so they fall on opposite sides
  // of the node's 1.
  const uint32_t big[] = {0x80000000u};
  EXPECT_GT(compareUnsignedKey(big, &n.h, nullptr), 0);
  EXPECT_LT(compareSignedKey(big, &n.h, nullptr), 0);

  struct RangeNode {
    TreeNode h;
    KeyRange r;
  } range{{}, {10, 5}};  // [10, 15)
  // Compares the key range [s, s + l) with the node's. Zero means that they overlap, not that they
  // are equal.
  auto cmp = [&](int32_t s, int32_t l) {
    KeyRange k{s, l};
    return compareRangeKey(&k, &range.h, nullptr);
  };
  EXPECT_LT(cmp(5, 5), 0);   // ends at the node's start
  EXPECT_EQ(cmp(5, 6), 0);
  EXPECT_EQ(cmp(14, 3), 0);
  EXPECT_GT(cmp(15, 1), 0);  // starts at the node's end
  // An empty key acts as a point: 9 is before the node, while 10 is its first position and
  // matches.
  EXPECT_LT(cmp(9, 0), 0);
  EXPECT_EQ(cmp(10, 0), 0);
  // Now the node is a point at 10: [11, 14) lies after it and [8, 11) contains it.
  range.r = KeyRange{10, 0};
  EXPECT_GT(cmp(11, 3), 0);
  EXPECT_EQ(cmp(8, 3), 0);

  uint32_t recs[3][2] = {{5, 0}, {0xFFFFFFF0u, 1}, {3, 2}};
  sortWithContext(recs, 3, 8, nullptr, sortByFirstWordDifference);
  EXPECT_EQ(recs[0][0], 0xFFFFFFF0u);  // wrapped difference: -16 sorts first
  int32_t triples[3][3] = {{0, 0, 9}, {0, 0, -1}, {0, 0, 4}};
  sortWithContext(triples, 3, 12, nullptr, sortBySignedThirdWord);
  EXPECT_EQ(triples[0][2], -1);
  EXPECT_EQ(triples[2][2], 9);
  int32_t v1 = 3, v2 = 1;
  const int32_t* ptrs[2] = {&v1, &v2};
  // The pointers are what gets moved, ordered by the ints behind them, so &v2 (1) comes before &v1
  // (3).
  sortWithContext(ptrs, 2, sizeof(ptrs[0]), nullptr, sortByPointedInt);
  EXPECT_EQ(ptrs[0], &v2);
}

TEST(SortedTree, ArenaTree) {
  AppContext ctx;
  uint32_t before = ctx.heap.inUse;
  {
    ArenaTree t(&ctx);
    t.initWithNode(77);
    // Key 0 is already held by the initial node, so the loop skips it: 99 inserts and that node
    // make the 100 counted below.
    for (int i = -50; i < 50; ++i)
      if (i != 0) t.insert(i, static_cast<uintptr_t>(i + 1000));
    EXPECT_EQ(t.find(0)->payload, 77u);
    EXPECT_EQ(t.find(-50)->payload, 950u);
    EXPECT_EQ(t.find(50), nullptr);
    EXPECT_EQ(t.tree.count(), 100u);
  }
  EXPECT_EQ(ctx.heap.inUse, before);
}

// ---- purgeable caches ----

// A cached value: counted, with a payload on the engine heap.
struct Blob : SharedObject {
  // Kept so that the destructor can return the payload to the heap it came from.
  Heap* heap;
  void* payload;
  Blob(Heap* h, size_t n) : heap(h), payload(h->allocate(n)) {}
  ~Blob() override { heap->free(payload); }
};

struct CacheTest : testing::Test {
  // Declared before cache, which holds its address and so has to be destroyed first.
  AppContext ctx;
  CacheRecord cache{&ctx, compareEntryKey, releaseSharedValue, sharedValueCanPurge,
                    retainSharedValue};

  // The loader runs on a miss only and reports the charge through its argument: 1000 bytes are
  // charged as 1140. The caller owns a reference to the result and must release it, or the value
  // stays unpurgeable.
  Blob* load(intptr_t key, size_t size) {
    void* v = cache.lookup(key, [&](uint32_t* charge) {
      *charge = static_cast<uint32_t>(size + 140);
      return ctx.heap.create<Blob>(&ctx.heap, size);
    });
    return static_cast<Blob*>(v);
  }
};

// The score is load time over charge, divided again by a number that grows with age: 6400 / 2 / 32
// = 100 at ages 0 and 1. A charge of 0 counts as 1.
TEST(ScoreEntry, AgeDivisors) {
  EXPECT_FLOAT_EQ(PurgeableCache::scoreEntry(nullptr, 6400, 2, 0), 3200.0f / 32);
  EXPECT_FLOAT_EQ(PurgeableCache::scoreEntry(nullptr, 6400, 2, 1), 3200.0f / 32);
  EXPECT_FLOAT_EQ(PurgeableCache::scoreEntry(nullptr, 6400, 2, 3), 3200.0f / 65);
  EXPECT_FLOAT_EQ(PurgeableCache::scoreEntry(nullptr, 6400, 2, 4), 3200.0f / 96);
  EXPECT_FLOAT_EQ(PurgeableCache::scoreEntry(nullptr, 6400, 0, 0), 6400.0f / 32);
}

TEST_F(CacheTest, LookupHitsAndCharges) {
  Blob* a = load(5, 1000);
  EXPECT_EQ(a->refCount, 2);  // cache + caller
  EXPECT_EQ(ctx.purgeList.chargedTotal, 1140u);
  EXPECT_EQ(ctx.purgeList.entryCount, 1u);
  // A hit: it adds a reference but loads and charges nothing.
  Blob* again = load(5, 1000);
  EXPECT_EQ(again, a);
  EXPECT_EQ(a->refCount, 3);
  EXPECT_EQ(ctx.purgeList.chargedTotal, 1140u);
  EXPECT_EQ(ctx.purgeList.tail.prev->value, a);  // most recent
  a->release(&ctx.heap);
  a->release(&ctx.heap);
  EXPECT_EQ(ctx.peakChargedTotal, 1140u);
}

TEST_F(CacheTest, LoaderThatFillsTheSameKeyKeepsTheFirstEntry) {
  Blob* inner = nullptr;
  void* v = cache.lookup(9, [&](uint32_t* charge) {
    // This call misses too, as the outer load has stored nothing yet, and enters its 640 first.
    // The outer lookup then returns that value, and its own 10140 is not charged.
    inner = load(9, 500);  // re-enters the cache for the same key
    *charge = 10140;
    return ctx.heap.create<Blob>(&ctx.heap, 10000);
  });
  EXPECT_EQ(v, inner);
  EXPECT_EQ(ctx.purgeList.chargedTotal, 640u);
  EXPECT_EQ(ctx.purgeList.entryCount, 1u);
  // One reference each for the cache, the nested load and the outer lookup.
  EXPECT_EQ(inner->refCount, 3);
  inner->release(&ctx.heap);
  inner->release(&ctx.heap);
}

TEST_F(CacheTest, ThrowingLoaderLeavesNoEntry) {
  uint32_t heapBefore = ctx.heap.inUse;
  // The return type is spelled out because a body without a return statement would be deduced as
  // void.
  auto failing = [&](uint32_t*) -> void* { throwRuntimeError(2); };
  EXPECT_THROW(cache.lookup(1, failing), error);
  EXPECT_EQ(cache.entryCount(), 0u);
  EXPECT_EQ(ctx.purgeList.chargedTotal, 0u);
  EXPECT_EQ(ctx.heap.inUse, heapBefore);
}

TEST_F(CacheTest, FillingTwelveMegabytesStaysNearTheSoftLimit) {
  const size_t kValue = 100000;
  std::set<intptr_t> pinnedKeys = {3, 17, 64};
  std::vector<Blob*> pinned;
  uint32_t maxInUse = 0;
  int purges = 0;
  for (intptr_t key = 0; key < 120; ++key) {  // 120 x 100 KB = 12 MB
    uint32_t before = ctx.purgeList.chargedTotal;
    Blob* b = load(key, kValue);
    uint32_t after = ctx.purgeList.chargedTotal;
    uint32_t added = static_cast<uint32_t>(kValue + 140);
    // Without a purge the total grows by exactly added. A smaller growth means that this load
    // purged, and before + added - after is the amount freed; inside this branch the unsigned
    // difference can't wrap.
    if (after < before + added) {
      ++purges;
      EXPECT_GE(before + added - after, ctx.heap.minimumPurge) << "purge at key " << key;
    }
    maxInUse = std::max(maxInUse, ctx.heap.inUse);
    if (pinnedKeys.count(key) != 0)
      pinned.push_back(b);
    else
      b->release(&ctx.heap);
  }
  EXPECT_GE(purges, 1);
  EXPECT_LE(maxInUse, ctx.heap.softLimit + 2 * (kValue + 1000));
  EXPECT_GE(maxInUse, ctx.heap.softLimit - ctx.heap.minimumPurge - 2 * kValue);
  for (intptr_t key : pinnedKeys) {
    ASSERT_NE(cache.findEntry(&key), nullptr) << "pinned entry " << key << " was evicted";
  }
  // Trimming to nothing keeps only what is referenced outside.
  EXPECT_EQ(ctx.purgeCaches(0, false), 3 * (kValue + 140));
  EXPECT_EQ(cache.entryCount(), 3u);
  // With the outside references gone the cache is the only owner, so the next purge can evict
  // these three as well.
  for (Blob* b : pinned) b->release(&ctx.heap);
  EXPECT_EQ(ctx.purgeCaches(0, true), 0u);
  EXPECT_EQ(cache.entryCount(), 0u);
  EXPECT_EQ(ctx.purgeList.entryCount, 0u);
}

int g_releases = 0;
uint32_t g_reentrantResult = 0;
void countingRelease(AppContext* ctx, void* v) {
  ++g_releases;
  // A purge started from inside a purge returns at once.
  g_reentrantResult = ctx->purgeCaches(0, true);
  releaseSharedValue(ctx, v);
}

TEST(Purge, GoalAboveTotalAndReentry) {
  AppContext ctx;
  CacheRecord cache{&ctx, compareEntryKey, countingRelease, sharedValueCanPurge,
                    retainSharedValue};
  for (intptr_t k = 0; k < 4; ++k) {
    Blob* b = static_cast<Blob*>(cache.lookup(k, [&](uint32_t* c) {
      *c = 1000;
      return ctx.heap.create<Blob>(&ctx.heap, 10);
    }));
    // Leaves the cache as the only owner, so that all four entries can be purged.
    b->release(&ctx.heap);
  }
  g_releases = 0;
  EXPECT_EQ(ctx.purgeCaches(4000, true), 4000u);
  EXPECT_EQ(g_releases, 0);
  // Entries go whole: 4000 falls to 3000, still above 2500, then to 2000, where the purge stops.
  EXPECT_EQ(ctx.purgeCaches(2500, false), 2000u);
  EXPECT_EQ(g_releases, 2);
  // Each release overwrites this, so it shows the second one: the entry's charge was already
  // deducted when its release callback ran.
  EXPECT_EQ(g_reentrantResult, 2000u);  // the total as it stood
  EXPECT_EQ(cache.entryCount(), 2u);
}

struct RerankTest : testing::TestWithParam<int> {};

TEST_P(RerankTest, ScoreOrderUpToTheLimit) {
  AppContext ctx;
  CacheRecord cache{&ctx, compareEntryKey, releaseSharedValue, sharedValueCanPurge,
                    retainSharedValue};
  const int n = GetParam();
  for (intptr_t k = 0; k < n; ++k) {
    Blob* b = static_cast<Blob*>(cache.lookup(k, [&](uint32_t* c) {
      *c = 100;
      return ctx.heap.create<Blob>(&ctx.heap, 0);
    }));
    b->release(&ctx.heap);
    // Older entries were costlier to load: score order is the reverse.
    cache.findEntry(&k)->loadTime = (n - k) * 1000000;
  }
  // Scores are taken by key before the purge, since the purge may reorder the list.
  std::map<intptr_t, float> score;
  // head and tail are sentinels that hold no entry, so the walk runs strictly between them.
  for (PurgeableCache::Entry* e = ctx.purgeList.head.next; e != &ctx.purgeList.tail; e = e->next)
    score[e->key] = PurgeableCache::scoreEntry(e->value, e->loadTime, e->charged,
                                               ctx.purgeList.useCounter - e->stamp);
  uint32_t total = ctx.purgeList.chargedTotal;
  EXPECT_EQ(ctx.purgeCaches(total, true), total);  // goal met: nothing evicted
  std::vector<intptr_t> order;
  std::vector<float> scores;
  for (PurgeableCache::Entry* e = ctx.purgeList.head.next; e != &ctx.purgeList.tail; e = e->next) {
    order.push_back(e->key);
    scores.push_back(score[e->key]);
  }
  ASSERT_EQ(order.size(), static_cast<size_t>(n));
  // Up to 5000 entries the purge sorts the list by rising score even when it evicts nothing; with
  // more it leaves the order alone.
  if (n <= 5000) {
    EXPECT_TRUE(std::is_sorted(scores.begin(), scores.end()));
    EXPECT_FALSE(std::is_sorted(order.begin(), order.end()));
  } else {
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));  // left in recency order
  }
}

INSTANTIATE_TEST_SUITE_P(Limit, RerankTest, testing::Values(5000, 5001));

TEST(StringCaches, DiscardedWithTheContext) {
  uint32_t before;
  {
    AppContext ctx;
    before = ctx.heap.inUse;
    CacheRecord* sc = ctx.stringCaches[0];
    // Fill one entry by hand as its users do: heap copy of the key text.
    char* key = static_cast<char*>(ctx.heap.allocate(6));
    // Six bytes, so that the terminating zero is copied too.
    std::memcpy(key, "hello", 6);
    PurgeableCache::Entry* e =
        static_cast<PurgeableCache::Entry*>(ctx.heap.allocate(sizeof(PurgeableCache::Entry)));
    *e = PurgeableCache::Entry{};
    e->value = ctx.heap.create<Blob>(&ctx.heap, 10);
    e->owner = sc;
    // In this cache the key is the address of the text, stored as an integer.
    e->key = reinterpret_cast<intptr_t>(key);
    e->charged = 77;
    // The entry has to be complete before this, as its charge goes into the total checked below.
    // Linking covers the purge list only; the tree insert that follows makes the entry findable.
    PurgeableCache::linkMostRecent(&ctx, e);
    sc->tree.insert(&e->node, "hello");
    // The literal and the heap copy have different addresses, so a match proves that the text is
    // compared.
    EXPECT_EQ(sc->findEntry("hello"), e);
    EXPECT_EQ(sc->findEntry("hellp"), nullptr);
    EXPECT_EQ(ctx.purgeList.chargedTotal, 77u);
  }
  (void)before;  // the context's teardown frees entry, key and value (checked by ASan)
}

}  // namespace
}  // namespace lumora
