// The kernel table's levels entry by entry, and concurrent first fills.
#include <gtest/gtest.h>

#include <thread>

#include "host/neon_image_kernels.h"
#include "kernel_harness.h"

namespace {

using namespace TLXVC;
using namespace kernel_test;

// Reads a kernel table as an array of pointer-sized words, so that the plain, ARMv6 and NEON
// levels can be compared slot by slot: shared, replaced or left null. A second test lets several
// threads fill one table and expects the bytes of a table filled by a single caller.
void* Word(const DspTable& t, int i) {
  void* w;
  memcpy(&w, reinterpret_cast<const char*>(&t) + i * sizeof(void*), sizeof(w));
  return w;
}

// These are word positions, not names: with 8-byte pointers entry 60 lies at byte 480. An entry
// inserted earlier in the table shifts them and the ranges below.
constexpr int kIntraPred8x8 = 60, kIntraCost8x8 = 61;
bool IsIntraCost(int i) { return i == 57 || i == 59 || i == 61 || i == 63; }
// Entries the ARMv6 level replaces: Sad, Sad3, Sad4, SadAvg, the partition
// and ring entries (23 .. 43).
bool IsArmv6(int i) { return i >= 23 && i <= 43; }

TEST(DspLevels, EntryByEntry) {
  const DspTable& plain = Plain();
  const DspTable& armv6 = Armv6();
  const DspTable& neon = Neon();
  for (int i = 17; i < 96; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(Word(plain, i), nullptr);
    if (IsIntraCost(i)) {
      // The plain level has an intra cost entry here, but the optimised level must clear it rather
      // than inherit it.
      EXPECT_EQ(Word(armv6, i), nullptr);
    } else if (IsArmv6(i)) {
      EXPECT_NE(Word(armv6, i), Word(plain, i));
    } else {
      EXPECT_EQ(Word(armv6, i), Word(plain, i));
    }
    if (i == kIntraPred8x8) {
      EXPECT_EQ(Word(neon, i), Word(plain, i));
    } else if (i == kIntraCost8x8) {
      EXPECT_EQ(Word(neon, i), nullptr);
    } else {
      EXPECT_NE(Word(neon, i), Word(plain, i));
      EXPECT_NE(Word(neon, i), Word(armv6, i));
    }
  }
  EXPECT_EQ(neon.planeTransform, &NeonPlaneTransform);
  EXPECT_EQ(neon.chromaPlaneTransform, &NeonDeinterleaveVU);
  EXPECT_EQ(neon.i420ToRgb565, &NeonI420ToRGB565);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Word(neon, i), nullptr);
  EXPECT_EQ(neon.filled, 1);
}

TEST(DspLevels, ConcurrentFirstFillsLeaveOneTable) {
  for (int round = 0; round < 20; ++round) {
    // A new zeroed table each round makes every round a first fill.
    DspTable shared{};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
      threads.emplace_back([&shared] { BuildDspTable(&shared, kCpuArmv6 | kCpuNeon); });
    for (auto& t : threads) t.join();
    // The comparison covers the whole struct, including the filled flag.
    EXPECT_EQ(memcmp(&shared, &Neon(), sizeof(DspTable)), 0);
  }
  // A filled table is not rewritten by a later fill with other features.
  DspTable t = Neon();
  BuildDspTable(&t, 0);
  EXPECT_EQ(memcmp(&t, &Neon(), sizeof(DspTable)), 0);
}

}  // namespace
