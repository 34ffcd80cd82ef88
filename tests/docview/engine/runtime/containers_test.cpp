/*
 * Exercises the segmented lists, heap buffers, small inline arrays, lookup tables and string
 * joining against one context and one arena. List tests compare contents and also cursor
 * positions, because the end position must move to a new segment as soon as the last slot is
 * filled. Tests of heap-backed types record the heap's inUse, work in an inner scope and compare
 * after it closes, so a block that a destructor, resize or assignment fails to free shows up as a
 * difference.
 */
#include "engine/runtime/containers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace lumora {
namespace {

struct ContainersTest : testing::Test {
  AppContext ctx;
  // Declared after ctx, whose address it takes, so that it is destroyed first.
  MemoryContext arena{&ctx, 4096, 1024};
};

// Reads through the iterators rather than at(), so it also tests stepping from segment to segment.
template <typename L>
std::vector<uint64_t> contents(L& list) {
  std::vector<uint64_t> v;
  for (auto it = list.begin(); it != list.end(); ++it) v.push_back(*it);
  return v;
}

TEST_F(ContainersTest, SegmentedListPushAdvanceAt) {
  ArenaStack<uint64_t> list(&ctx, &arena, 10);
  for (uint64_t i = 0; i < 9; ++i) list.push(i);
  auto seg1 = list.begin().seg;
  EXPECT_EQ(seg1->next, nullptr);
  list.push(9);  // filling the last slot adds the next segment first
  ASSERT_NE(seg1->next, nullptr);
  // The end is the start of the next segment, never one past a full one, so the next push has a
  // slot ready.
  EXPECT_EQ(list.end().p, seg1->next->begin);
  for (uint64_t i = 10; i < 35; ++i) list.push(i);
  EXPECT_EQ(list.size(), 35u);
  for (uint32_t i = 0; i < 35; ++i) EXPECT_EQ(list.at(i), i);
  try {
    list.at(35);
    FAIL();
  } catch (const error& e) {
    EXPECT_EQ(e.code, 2);
  }
  auto it = list.begin();
  it.advance(10);  // exactly the elements left in the segment
  EXPECT_EQ(it.p, seg1->next->begin);
  it.advance(0);
  EXPECT_EQ(*it, 10u);
  it.advance(-10);
  EXPECT_EQ(it.p, seg1->begin);
  // Crosses two segment boundaries: 23 is slot 3 of the third segment.
  it.advance(23);
  EXPECT_EQ(*it, 23u);
  // Going back 4 from slot 3 has to enter the previous segment, at its last slot, 19.
  it.advance(-4);
  EXPECT_EQ(*it, 19u);
  EXPECT_EQ(list.begin().distanceTo(list.end()), 35);
  EXPECT_EQ(it.distanceTo(list.end()), 16);
  EXPECT_EQ(list.pop(), 34u);
  EXPECT_EQ(list.top(), 33u);
  EXPECT_EQ(list.size(), 34u);
}

// Appending a block leaves the list as pushing its elements one by one
// does: the same elements, segments and cursor, also over segments kept by
// a clear.
TEST_F(ContainersTest, SegmentedListAppendIsPushInOrder) {
  std::vector<uint64_t> v(40);
  for (uint64_t i = 0; i < v.size(); ++i) v[i] = 100 + i;
  // With 1 element per segment each push fills a segment, the extreme case for the boundary
  // handling.
  for (uint32_t per : {1u, 3u, 4u}) {
    ArenaSegList<uint64_t> pushed(&ctx, &arena, per), appended(&ctx, &arena, per);
    // The second round runs over the segments that clear kept from the first.
    for (int round = 0; round < 2; ++round) {
      uint32_t at = 0;
      // The sizes add up to 40, the length of v; 0 checks that an empty append changes nothing.
      for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 9u, 16u}) {
        for (uint32_t i = 0; i < n; ++i) pushed.push(v[at + i]);
        appended.append(v.data() + at, n);
        at += n;
        ASSERT_EQ(contents(appended), contents(pushed)) << per << " " << n;
        // The lists own different segments, so the cursors are compared as offsets within a
        // segment.
        EXPECT_EQ(appended.end().p - appended.end().seg->begin,
                  pushed.end().p - pushed.end().seg->begin);
        EXPECT_EQ(appended.end().seg->next == nullptr, pushed.end().seg->next == nullptr);
      }
      pushed.clear();
      appended.clear();
    }
  }
}

TEST_F(ContainersTest, SegmentedListEraseAndClear) {
  ArenaSegList<uint64_t> list(&ctx, &arena, 4);
  for (uint64_t i = 0; i < 14; ++i) list.push(i);
  auto first = list.begin();
  first.advance(3);
  // An empty range removes nothing.
  list.eraseRange(first, first);
  EXPECT_EQ(list.size(), 14u);
  auto last = first;
  last.advance(6);
  // The range starts in the last slot of the first segment and ends at slot 1 of the third, so the
  // tail 9..13 is moved down across segments.
  list.eraseRange(first, last);  // removes 3..8 across segments
  EXPECT_EQ(contents(list), (std::vector<uint64_t>{0, 1, 2, 9, 10, 11, 12, 13}));
  auto tailFirst = list.begin();
  tailFirst.advance(5);
  list.eraseRange(tailFirst, list.end());  // the last k only pop
  EXPECT_EQ(contents(list), (std::vector<uint64_t>{0, 1, 2, 9, 10}));
  list.clear();
  EXPECT_EQ(list.size(), 0u);
  EXPECT_THROW(list.pop(), error);
  // Neither the clear nor the failed pop spoils the list: elements start again at index 0.
  list.push(42);
  EXPECT_EQ(list.at(0), 42u);
}

TEST_F(ContainersTest, HeapBackedQueueReleasesSegments) {
  uint32_t before = ctx.heap.inUse;
  {
    struct Rec {
      uint32_t w[4];
    };
    SegmentedQueue<Rec> q(&ctx.heap, 10);
    for (uint32_t i = 0; i < 55; ++i) q.push(Rec{{i, i, i, i}});
    EXPECT_EQ(q.at(54).w[0], 54u);
    uint32_t full = ctx.heap.inUse;
    // Empties the queue although nothing was popped, and gives segments back to the heap; the
    // queue can still be pushed to.
    q.releaseConsumed();
    EXPECT_LT(ctx.heap.inUse, full);
    EXPECT_EQ(q.size(), 0u);
    q.push(Rec{{7, 0, 0, 0}});
    EXPECT_EQ(q.at(0).w[0], 7u);
  }
  EXPECT_EQ(ctx.heap.inUse, before);
}

TEST_F(ContainersTest, HeapBuffers) {
  uint32_t before = ctx.heap.inUse;
  {
    HeapBuffer<uint32_t> b(&ctx, &ctx.heap, 4);
    EXPECT_EQ(b.byteSize(), 16u);
    for (uint32_t i = 0; i < 4; ++i) b[i] = i + 1;
    HeapBuffer<uint32_t> copy(b);
    EXPECT_EQ(copy[3], 4u);
    EXPECT_NE(copy.data(), b.data());
    b.resizeKeeping(6);
    EXPECT_EQ(b[3], 4u);
    EXPECT_EQ(b.count(), 6u);
    uint32_t* data = b.data();
    b.resizeKeeping(6);  // same size: untouched
    EXPECT_EQ(b.data(), data);
    try {
      // 0x40000001 * 4 is 0x100000004, which would wrap to 4 bytes in 32 bits. The size check
      // comes before the old block is touched.
      b.reallocate(0x40000001u);  // x 4 overflows
      FAIL();
    } catch (const error& e) {
      EXPECT_EQ(e.code, 6);
    }
    EXPECT_EQ(b.data(), data);
    ctx.heap.setHardLimit(ctx.heap.inUse + 10);
    EXPECT_THROW(b.reallocate(1000), error);  // error 0 keeps the old block
    EXPECT_EQ(b.data(), data);
    // The limit has to be lifted again, or the allocations below would fail.
    ctx.heap.setHardLimit(kDefaultHardLimit);
    b.clear();
    EXPECT_EQ(b.data(), nullptr);
    // A buffer of count 0 still has a block, while a cleared one has a null pointer, and copying a
    // cleared buffer keeps it null.
    HeapBytes empty(&ctx, &ctx.heap, 0);
    EXPECT_NE(empty.data(), nullptr);  // a zero-byte block
    empty.clear();
    HeapBytes emptyCopy(empty);
    EXPECT_EQ(emptyCopy.data(), nullptr);
    // Here the buffer object is itself on the heap, so deleting it must free both the object and
    // its bytes.
    auto* onHeap = ctx.heap.create<HeapBytes>(&ctx, &ctx.heap, 100);
    deleteHeapBuffer(&ctx.heap, onHeap);
    deleteHeapBuffer<uint8_t>(&ctx.heap, nullptr);

    HeapVector<uint32_t> v(&ctx, &ctx.heap);
    for (uint32_t i = 0; i < 100; ++i) v.push(i * 3);
    EXPECT_EQ(v.size(), 100u);
    EXPECT_EQ(v[99], 297u);
  }
  EXPECT_EQ(ctx.heap.inUse, before);
}

TEST_F(ContainersTest, SmallWordArray) {
  uint32_t before = ctx.heap.inUse;
  {
    // Up to 4 words are stored in the object itself; 9 words need a heap block.
    SmallWordArray<4> a(&ctx, &ctx.heap, 3);
    EXPECT_TRUE(a.isInline());
    for (uint32_t i = 0; i < 3; ++i) a[i] = i + 10;
    a.resize(0);
    EXPECT_EQ(a.data(), nullptr);
    a.resize(9);
    EXPECT_FALSE(a.isInline());
    for (uint32_t i = 0; i < 9; ++i) a[i] = i;
    SmallWordArray<4> b(&ctx, &ctx.heap, 2);
    b[0] = 70;
    b[1] = 71;
    // c gets its own block: its 9 words are still there for b below, after a has been assigned
    // over.
    SmallWordArray<4> c(a);
    EXPECT_EQ(c[8], 8u);
    a.assign(b);  // heap to inline
    EXPECT_TRUE(a.isInline());
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(a[1], 71u);
    b.assign(c);  // inline to heap
    EXPECT_FALSE(b.isInline());
    EXPECT_EQ(b[8], 8u);
    c.assign(a);
    EXPECT_EQ(c.count(), 2u);
    EXPECT_EQ(c[0], 70u);
    EXPECT_TRUE(c.isInline());
  }
  EXPECT_EQ(ctx.heap.inUse, before);
}

TEST_F(ContainersTest, ArenaArraysRangeTablesAndStrings) {
  ArenaArray32 words(&ctx, &arena, 5);
  EXPECT_EQ(words.byteSize, 20u);
  words[4] = 9;
  // 0x40000000 * 4 is exactly 2^32, which would wrap to a size of 0.
  EXPECT_THROW(ArenaArray32(&ctx, &arena, 0x40000000u), error);

  // Both ends of a range belong to it, so 10 and 20 are found while 9 and 21 are not.
  const RangePair one[] = {{10, 20}};
  EXPECT_EQ(findInRangeTable(one, one + 1, 10), 1);
  EXPECT_EQ(findInRangeTable(one, one + 1, 20), 1);
  EXPECT_EQ(findInRangeTable(one, one + 1, 9), 0);
  EXPECT_EQ(findInRangeTable(one, one + 1, 21), 0);
  // Includes a range of one value and one above 0x7FFFFFFF, which is found only if the comparison
  // is unsigned.
  const RangePair many[] = {{1, 3}, {5, 5}, {8, 100}, {200, 300}, {0x80000000u, 0xFFFFFFFFu}};
  for (uint32_t v = 0; v < 400; ++v) {
    bool in = (v >= 1 && v <= 3) || v == 5 || (v >= 8 && v <= 100) || (v >= 200 && v <= 300);
    EXPECT_EQ(findInRangeTable(many, many + 5, v), in ? 1 : 0) << v;
  }
  EXPECT_EQ(findInRangeTable(many, many + 5, 0x90000000u), 1);
  const uint32_t values[] = {2, 4, 8, 16, 32, 64};
  for (uint32_t v = 0; v < 70; ++v) {
    // v & (v - 1) is 0 for powers of two: 8 & 7 = 0, but 6 & 5 = 4. The last condition excludes 1,
    // which the table lacks.
    bool in = v != 0 && (v & (v - 1)) == 0 && v >= 2;
    EXPECT_EQ(findInSortedTable(values, values + 6, v), in ? 1 : 0) << v;
  }

  // Taken only now, as the arena arrays above have already drawn on the heap.
  uint32_t before = ctx.heap.inUse;
  // concatStrings may free its inputs, so they have to be heap blocks, not literals.
  auto dup = [&](const char* s) {
    char* c = static_cast<char*>(ctx.heap.allocate(std::strlen(s) + 1));
    std::strcpy(c, s);
    return c;
  };
  char* a = dup("abc");
  // With 3 both inputs are consumed: neither is freed here, yet inUse ends where it began.
  char* j = concatStrings(&ctx.heap, a, dup("de"), 3);
  EXPECT_STREQ(j, "abcde");
  char* k = concatStrings(&ctx.heap, j, nullptr, 3);
  EXPECT_EQ(k, j);  // the input itself
  // With 1 the second string stays the caller's, so the result is a new copy and both are freed
  // below.
  char* copy = concatStrings(&ctx.heap, nullptr, k, 1);
  EXPECT_NE(copy, k);
  EXPECT_STREQ(copy, "abcde");
  EXPECT_EQ(concatStrings(&ctx.heap, nullptr, nullptr, 3), nullptr);
  ctx.heap.free(k);
  ctx.heap.free(copy);
  EXPECT_EQ(ctx.heap.inUse, before);
}

}  // namespace
}  // namespace lumora
