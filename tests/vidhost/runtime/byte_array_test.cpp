/*
 * Checks the growable byte array: how its capacity grows, which bytes survive a change of size,
 * and what a failed request leaves behind. resize and padTo grow by different rules, so the
 * expected capacities are spelled out for both. The last test looks at the text buffer, whose
 * terminator is added through the same resizing.
 */
#include "runtime/byte_array.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/stream.h"

using namespace TlxTl;

TEST(ByteArray, ResizeGrowsByDoublingAndKeepsBytes) {
  struct Case {
    // From 0 to 5 the capacity goes 1, 2, 4, 8; from 3 to 13 it goes 3, 6, 12, 24.
    uint32_t initial, n, capacity;
  };
  // Capacity doubles from max(capacity, 1) until it reaches n.
  for (const Case& c : {Case{0, 1, 1}, Case{0, 5, 8}, Case{3, 7, 12}, Case{3, 12, 12},
                        Case{3, 13, 24}, Case{8, 8, 8}}) {
    ByteArray a(c.initial);
    for (uint32_t i = 0; i < c.initial; ++i) a.data()[i] = uint8_t(i + 1);
    ASSERT_TRUE(a.resize(c.n));
    EXPECT_EQ(a.size(), c.n) << c.initial << " -> " << c.n;
    EXPECT_EQ(a.capacity(), c.capacity) << c.initial << " -> " << c.n;
    for (uint32_t i = 0; i < c.initial; ++i) EXPECT_EQ(a.data()[i], i + 1);
    for (uint32_t i = c.initial; i < c.n; ++i) EXPECT_EQ(a.data()[i], 0);
  }
}

TEST(ByteArray, ShrinkZeroesTheCutBytes) {
  ByteArray a(8);
  std::memset(a.data(), 0xAA, 8);
  ASSERT_TRUE(a.resize(3));
  EXPECT_EQ(a.size(), 3u);
  // Shrinking keeps the allocation, so growing back to 8 needs no new memory.
  EXPECT_EQ(a.capacity(), 8u);
  ASSERT_TRUE(a.resize(8));  // within the capacity: the cut bytes come back as zeros
  const uint8_t expect[8] = {0xAA, 0xAA, 0xAA, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(a.data(), expect, 8), 0);
}

TEST(ByteArray, PadToAppendsAndGrowsFromSizePlusOne) {
  ByteArray a;
  ASSERT_TRUE(a.padTo(1, 'x'));  // full at 0: capacity (0 + 1) * 2
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(a.capacity(), 2u);
  ASSERT_TRUE(a.padTo(5, 'y'));  // full at 2: 6
  EXPECT_EQ(a.size(), 5u);
  EXPECT_EQ(a.capacity(), 6u);
  EXPECT_EQ(std::memcmp(a.data(), "xyyyy", 5), 0);
  ASSERT_TRUE(a.padTo(2, 'z'));  // already longer: nothing
  EXPECT_EQ(a.size(), 5u);
  EXPECT_EQ(std::memcmp(a.data(), "xyyyy", 5), 0);
}

TEST(ByteArray, OversizedRequestFailsAndKeepsTheArray) {
  ByteArray a(4);
  a.data()[0] = 7;
  // Doubling from 4 reaches 0x80000000, still too small, and the next doubling would overflow 32
  // bits.
  EXPECT_FALSE(a.resize(0x80000001u));
  EXPECT_FALSE(a.padTo(0xFFFFFFFFu, 1));
  EXPECT_EQ(a.size(), 4u);
  EXPECT_EQ(a.capacity(), 4u);
  EXPECT_EQ(a.data()[0], 7);
}

TEST(ByteArray, CopyIsIndependent) {
  ByteArray a(4);
  std::memcpy(a.data(), "abcd", 4);
  ByteArray b(a);
  b.data()[0] = 'z';
  ByteArray c;
  c = b;
  EXPECT_EQ(a.data()[0], 'a');
  EXPECT_EQ(c.size(), 4u);
  EXPECT_EQ(std::memcmp(c.data(), "zbcd", 4), 0);
}

// c_str on a full buffer resizes the array to (length + 1) * 2.
TEST(ByteArray, TextBufferTerminatesThroughResize) {
  TextBuffer full(4);
  full.append("abcd");
  EXPECT_STREQ(full.c_str(), "abcd");
  // The terminator counts towards the length once c_str has run, so take the text length before
  // calling it.
  EXPECT_EQ(full.length(), 5u);
  TextBuffer empty(0);
  EXPECT_STREQ(empty.c_str(), "");
  EXPECT_EQ(empty.length(), 1u);
}
