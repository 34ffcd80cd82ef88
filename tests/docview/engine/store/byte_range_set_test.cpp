// Byte-range sets: merging on insertion and lookups.
#include <string>
#include <utility>
#include <vector>

#include "engine/store/dataio/byte_range_set.h"
#include "store_fixture.h"

using namespace lumora;
using data::ByteRange;
using data::ByteRangeSet;
using storetest::Engine;

namespace {

// Checks a set of half-open byte ranges that merges overlapping or touching insertions. Results
// are read back as start and end pairs and compared with a table of expected lists, or with the
// runs of a plain byte map. Where a case passes a callback, the set reports the stored ranges that
// a merge replaces, and their order is compared too. An Engine is declared ahead of the sets that
// use its context, so it outlives them.
typedef std::vector<std::pair<int32_t, int32_t>> Ranges;

Ranges contents(const ByteRangeSet& s) {
  Ranges out;
  ByteRange r;
  // The walk goes on from the start of the range just read, not from an index, and r is
  // overwritten with the next range.
  for (bool ok = s.first(&r); ok; ok = s.next(r.start, &r)) out.push_back({r.start, r.end});
  return out;
}

struct InsertCase {
  const char* name;
  Ranges inserts;
  Ranges expected;
  // Stored ranges reported through the callback, in call order. With 10-20 stored, inserting 5-15
  // leaves 5-20 and reports 10-20; the inserted range is not reported.
  Ranges dropped;
};

void recordDrop(void* context, int32_t start, int32_t end) {
  static_cast<Ranges*>(context)->push_back({start, end});
}

TEST(ByteRangeSet, InsertMergesOverlappingAndTouchingRanges) {
  const InsertCase cases[] = {
      {"empty and inverted ranges are ignored", {{5, 5}, {9, 3}}, {}, {}},
      {"disjoint ranges stay apart, in order", {{20, 30}, {0, 10}}, {{0, 10}, {20, 30}}, {}},
      {"overlap on the left", {{10, 20}, {5, 15}}, {{5, 20}}, {{10, 20}}},
      {"overlap on the right", {{10, 20}, {15, 25}}, {{10, 25}}, {{10, 20}}},
      {"touching at the end", {{10, 20}, {20, 30}}, {{10, 30}}, {{10, 20}}},
      {"touching at the start", {{20, 30}, {10, 20}}, {{10, 30}}, {{20, 30}}},
      {"covered range changes nothing", {{10, 30}, {15, 20}, {10, 30}}, {{10, 30}}, {}},
      {"covering range swallows several", {{10, 12}, {14, 16}, {20, 22}, {40, 50}, {5, 20}},
       {{5, 22}, {40, 50}}, {{10, 12}, {14, 16}, {20, 22}}},
      {"bridge between two ranges", {{0, 10}, {20, 30}, {10, 20}}, {{0, 30}}, {{0, 10}, {20, 30}}},
      {"same start, longer", {{10, 20}, {10, 25}}, {{10, 25}}, {{10, 20}}},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    // Declared before the set, so it is destroyed after it and the pointer given to the set stays
    // valid.
    Ranges dropped;
    ByteRangeSet s(&e.context, recordDrop, &dropped);
    for (auto& r : c.inserts) s.insert(r.first, r.second);
    EXPECT_EQ(contents(s), c.expected);
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(s.count(), c.expected.size());
  }
}

TEST(ByteRangeSet, ManyInsertionsAgreeWithAByteMap) {
  Engine e;
  ByteRangeSet s(&e.context);
  // The largest end is 3999 + 23 = 4022, so 4096 entries hold every insertion.
  std::vector<bool> bytes(4096, false);
  uint32_t x = 12345;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1103515245u + 12345u;
    int32_t a = static_cast<int32_t>((x >> 8) % 4000);
    int32_t len = static_cast<int32_t>((x >> 20) % 24);
    s.insert(a, a + len);
    for (int32_t k = a; k < a + len; ++k) bytes[k] = true;
  }
  Ranges expected;
  for (int32_t k = 0; k < 4096; ++k) {
    if (!bytes[k]) continue;
    // Runs that touch are joined, as the set does: bytes 3, 4 and 5 give 3-4, then 3-5, then 3-6.
    if (!expected.empty() && expected.back().second == k)
      expected.back().second = k + 1;
    else
      expected.push_back({k, k + 1});
  }
  EXPECT_EQ(contents(s), expected);
  for (int32_t k = 0; k < 4096; k += 7) {
    ByteRange r;
    EXPECT_EQ(s.find(k, &r), static_cast<bool>(bytes[k])) << k;
  }
}

TEST(ByteRangeSet, FindAndCovers) {
  Engine e;
  ByteRangeSet s(&e.context);
  s.insert(100, 200);
  s.insert(300, 400);
  ByteRange r;
  ASSERT_TRUE(s.find(150, &r));
  EXPECT_EQ(r.start, 100);
  EXPECT_EQ(r.end, 200);
  EXPECT_FALSE(s.find(200, &r));  // half-open
  EXPECT_FALSE(s.find(99, &r));
  EXPECT_TRUE(s.covers(100, 200));
  // Both ends lie in stored ranges, but 200-300 between them is missing.
  EXPECT_FALSE(s.covers(150, 350));
  EXPECT_TRUE(s.covers(5, 5));
}

TEST(ByteRangeSet, ThreadArenaSetsGoWithTheirMark) {
  Engine e;
  MemoryContext& arena = e.scope.record()->arena;
  {
    ArenaMark mark(arena);
    ByteRangeSet* whole = ByteRangeSet::wholeFile(&e.context, 5000);
    EXPECT_EQ(contents(*whole), (Ranges{{0, 5000}}));
    ByteRangeSet* empty = ByteRangeSet::createInThreadArena(&e.context);
    EXPECT_TRUE(empty->empty());
  }
  // Leak checking of the sanitised build catches a set that outlives it.
}

}  // namespace
