/*
 * Checks how a SharedPointerArray sizes itself, moves its pointers when it grows and refuses a
 * request that is too large. Objects counted through g_alive show whether growth or destruction
 * loses one or deletes one twice.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "runtime/shared_pointer.h"

using namespace TlxTl;

namespace {

std::atomic<int> g_alive{0};
struct Counted {
  explicit Counted(int v) : value(v) { ++g_alive; }
  ~Counted() { --g_alive; }
  int value;
};

}  // namespace

TEST(SharedPointerArray, CapacityIsTheNextPowerOfTwo) {
  SharedPointerArray<int> a;
  EXPECT_EQ(a.capacity(), 0u);
  EXPECT_EQ(a.at(0), nullptr);
  ASSERT_TRUE(a.reserve(0));
  EXPECT_EQ(a.capacity(), 0u);
  for (uint32_t n : {1u, 2u, 3u, 5u, 8u, 9u}) {
    SharedPointerArray<int> b;
    ASSERT_TRUE(b.reserve(n));
    // Works out the expected capacity by doubling from 1: a request for 5 goes 1, 2, 4, 8, while 8
    // stays at 8.
    uint32_t expect = 1;
    while (expect < n) expect <<= 1;
    EXPECT_EQ(b.capacity(), expect) << n;
    EXPECT_NE(b.at(expect - 1), nullptr);
    // An index equal to the capacity gives null instead of a slot, so callers can detect the end.
    EXPECT_EQ(b.at(expect), nullptr);
    EXPECT_FALSE(*b.at(expect - 1));  // new slots are empty
  }
}

// Growing moves the pointers over: same objects, counts unchanged once the
// old array is released; the last release destroys each object once.
TEST(SharedPointerArray, GrowingKeepsTheObjects) {
  {
    SharedPointerArray<Counted> a(2);
    a.at(0)->reset(new Counted(10));
    a.at(1)->reset(new Counted(11));
    // A second owner from outside the array, so slot 1 must show a count of 2 after growth while
    // slot 0 shows 1.
    SharedPointer<Counted> held(*a.at(1));
    ASSERT_TRUE(a.reserve(3));
    EXPECT_EQ(a.capacity(), 4u);
    ASSERT_TRUE(a.reserve(2));  // already large enough
    EXPECT_EQ(a.capacity(), 4u);
    EXPECT_EQ(g_alive.load(), 2);
    EXPECT_EQ((*a.at(0))->value, 10);
    EXPECT_EQ(a.at(0)->useCount(), 1);
    EXPECT_EQ(a.at(1)->get(), held.get());
    EXPECT_EQ(held.useCount(), 2);
    EXPECT_FALSE(*a.at(2));
  }
  EXPECT_EQ(g_alive.load(), 0);
}

TEST(SharedPointerArray, OversizedReserveFailsAndKeepsTheArray) {
  SharedPointerArray<int> a(1);
  a.at(0)->reset(new int(4));
  // One past the limit must fail without touching the existing slot or its value.
  EXPECT_FALSE(a.reserve(SharedPointerArray<int>::kMaxCapacity + 1));
  EXPECT_EQ(a.capacity(), 1u);
  EXPECT_EQ(*a.at(0)->get(), 4);
}
