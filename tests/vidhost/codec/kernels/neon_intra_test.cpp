// The NEON intra prediction and cost kernels against the plain ones: every
// mode under every availability of the edges, on random and extreme
// neighbourhoods; the cost kernels as the plain ones with all neighbours.
#include <gtest/gtest.h>

#include "kernel_harness.h"

namespace {

using namespace TLXVC;
using namespace kernel_test;

// Each prediction is compared under identical flags, but the cost kernels are not: NEON gets the
// loop's flags while plain gets a fixed set. The first mismatch ends the test, as the assertions
// return from it.
TEST(IntraKernels, PredictionsAndCostsEqualPlain) {
  constexpr int32_t kStride = 48;
  uint32_t seed = 31;
  for (Pattern pattern : {kRandom, kExtremes, kZero, kFull, kTapMax})
    for (int round = 0; round < 20; ++round) {
      Aligned pic(kStride * 40), src(16 * 16);
      Fill(pic.data, kStride * 40, pattern, ++seed, kStride);
      Fill(src.data, 256, kRandom, ++seed);
      // Row 16, column 16 leaves 16 rows above, 16 columns to the left and 16 columns to the right
      // of a 16 x 16 block, so neighbour reads stay within the picture.
      const uint8_t* at = pic.data + 16 * kStride + 16;
      for (int32_t flags : {0, 1, 2, 3, 35, 99}) {
        for (int32_t mode = 0; mode < 4; ++mode) {
          Aligned a(16 * 16), b(16 * 16);
          Neon().intraPred16x16(a.data, 16, at, kStride, mode, flags);
          Plain().intraPred16x16(b.data, 16, at, kStride, mode, flags);
          ASSERT_EQ(memcmp(a.data, b.data, 256), 0) << "16x16 mode " << mode << " flags " << flags;
          // Chroma goes into the buffers that already hold the matching 16x16 result. Comparing
          // all 256 bytes therefore also shows a write outside the chroma block.
          Neon().intraPredChroma(a.data, 16, at, kStride, mode, flags);
          Plain().intraPredChroma(b.data, 16, at, kStride, mode, flags);
          ASSERT_EQ(memcmp(a.data, b.data, 256), 0) << "chroma mode " << mode << " flags " << flags;
        }
        Aligned sa(256 * 4), sb(256 * 4);
        int32_t ca[4], cb[4];
        Neon().intraCost16x16(sa.data, at, kStride, flags, src.data, 16, ca);
        // Plain is given 1 | 2 | 32 = 35 whatever the loop's flags are, so the NEON cost kernel
        // has to return the same predictions and costs even for flags 0.
        Plain().intraCost16x16(sb.data, at, kStride, 1 | 2 | 32, src.data, 16, cb);
        ASSERT_EQ(memcmp(sa.data, sb.data, 256 * 4), 0) << flags;
        ASSERT_EQ(std::vector<int32_t>(ca, ca + 4), std::vector<int32_t>(cb, cb + 4)) << flags;
        Neon().intraCostChroma(sa.data, at, kStride, flags, src.data, 16, ca);
        Plain().intraCostChroma(sb.data, at, kStride, 1 | 2 | 32, src.data, 16, cb);
        // Only the first 256 bytes belong to the chroma predictions; what follows is left over
        // from the 16x16 call.
        ASSERT_EQ(memcmp(sa.data, sb.data, 64 * 4), 0) << flags;
        ASSERT_EQ(std::vector<int32_t>(ca, ca + 4), std::vector<int32_t>(cb, cb + 4)) << flags;
      }
    }
}

TEST(IntraKernels, FourByFourEqualsPlainForEveryModeAndAvailability) {
  constexpr int32_t kStride = 48;
  uint32_t seed = 71;
  for (Pattern pattern : {kRandom, kExtremes, kZero, kFull, kTapMin})
    for (int round = 0; round < 40; ++round) {
      Aligned pic(kStride * 40), src(16 * 16);
      Fill(pic.data, kStride * 40, pattern, ++seed, kStride);
      Fill(src.data, 256, kRandom, ++seed);
      const uint8_t* at = pic.data + 16 * kStride + 16;
      for (int32_t flags : {0, 1, 2, 3, 32, 33, 34, 35, 64, 65, 97, 99}) {
        for (int32_t mode = 0; mode < 9; ++mode) {
          Aligned a(8 * 8), b(8 * 8);
          // The 4x4 block fills 16 of these 64 bytes. The other 48 start equal in both buffers, so
          // a write past column 3 or row 3 by one kernel shows up in the comparison.
          memset(a.data, 1, 64);
          memset(b.data, 1, 64);
          Neon().intraPred4x4(a.data, 8, at, kStride, mode, flags);
          Plain().intraPred4x4(b.data, 8, at, kStride, mode, flags);
          ASSERT_EQ(memcmp(a.data, b.data, 64), 0) << "mode " << mode << " flags " << flags;
        }
        // The cost kernel assumes every neighbour but the above-right ones, as flag 64 says.
        Aligned sa(16 * 9), sb(16 * 9);
        int32_t ca[9], cb[9];
        Neon().intraCost4x4(sa.data, at, kStride, flags, src.data, 16, ca);
        // Bit 64 is the one flag passed through: flags 0 gives plain 35, and flags 65 gives it 99.
        // The nine predictions take 16 bytes each, 144 in all.
        Plain().intraCost4x4(sb.data, at, kStride, 1 | 2 | 32 | (flags & 64), src.data, 16, cb);
        ASSERT_EQ(memcmp(sa.data, sb.data, 16 * 9), 0) << flags;
        ASSERT_EQ(std::vector<int32_t>(ca, ca + 9), std::vector<int32_t>(cb, cb + 9)) << flags;
      }
    }
}

}  // namespace
