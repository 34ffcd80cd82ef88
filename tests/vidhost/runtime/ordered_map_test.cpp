#include "runtime/ordered_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace TlxTl;


TEST(OrderedMap, EraseFirstInTurn) {
  OrderedMap<int32_t, int32_t> m;
  for (int k : {4, 3, 2, 1}) m.insertOrFind(k) = k * 10;
  for (int expect = 1; expect <= 4; ++expect) {
    auto* f = m.first();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->key, expect);
    EXPECT_EQ(f->value, expect * 10);
    m.erase(f);
  }
  EXPECT_EQ(m.first(), nullptr);
  EXPECT_EQ(m.size(), 0u);
  // Parked nodes are reused without allocation.
  EXPECT_EQ(m.parkedCount(), 4u);
  m.insertOrFind(9) = 1;
  EXPECT_EQ(m.parkedCount(), 3u);
}

TEST(OrderedMap, InsertOrFindExistingKeepsSlot) {
  OrderedMap<int32_t, int32_t> m;
  int32_t* a = &m.insertOrFind(5);
  *a = 7;
  int32_t* b = &m.insertOrFind(5);
  EXPECT_EQ(a, b);
  EXPECT_EQ(*b, 7);
  EXPECT_EQ(m.size(), 1u);
}

TEST(OrderedMap, EraseNodeWithTwoChildrenKeepsNodeObject) {
  OrderedMap<int32_t, int32_t> m;
  for (int k : {2, 1, 3}) m.insertOrFind(k) = k;
  auto* root = m.find(2);
  ASSERT_NE(root->left, root->right);
  m.erase(root);
  // The node object now holds the successor.
  EXPECT_EQ(root->key, 3);
  EXPECT_EQ(m.find(3), root);
}

TEST(OrderedMap, RandomAgainstStdMap) {
  OrderedMap<int32_t, int32_t> m;
  std::map<int32_t, int32_t> ref;
  std::mt19937 rng(42);
  for (int i = 0; i < 20000; ++i) {
    int32_t k = static_cast<int32_t>(rng() % 500);
    if (rng() % 3 == 0) {
      auto* n = m.find(k);
      EXPECT_EQ(n != nullptr, ref.count(k) == 1);
      if (n) m.erase(n);
      ref.erase(k);
    } else {
      m.insertOrFind(k) = i;
      ref[k] = i;
    }
  }
  ASSERT_EQ(m.size(), ref.size());
  auto it = ref.begin();
  for (auto* n = m.first(); n; n = m.next(n), ++it) {
    EXPECT_EQ(n->key, it->first);
    EXPECT_EQ(n->value, it->second);
  }
}
