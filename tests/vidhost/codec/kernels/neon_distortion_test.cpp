// The ARMv6 and NEON distortion kernels against the plain ones: every width,
// the row counts the encoder passes, every reference offset and the extreme
// patterns, with each block's last row ending at a protected page.
#include <gtest/gtest.h>

#include "kernel_harness.h"

namespace {

using namespace TLXVC;
using namespace kernel_test;

// Makes the same call through an optimised level's table and the plain one, so the plain kernels
// supply the expected value. One index wc picks the width in each kernel array: 0, 1 and 2 mean 4,
// 8 and 16.
TEST(DistortionKernels, EqualPlainForEveryWidthRowsOffsetAndPattern) {
  const DspTable& p = Plain();
  constexpr int32_t kStride = 32;
  GuardedBuffer srcBuf(48 * 17), refBuf(kStride * 20);
  const Pattern pairs[][2] = {{kRandom, kRandom}, {kZero, kFull}, {kFull, kZero}, {kExtremes, kExtremes}};
  uint32_t seed = 1;
  for (const LevelCase& level : OptimisedLevels()) {
    const DspTable& t = *level.table;
    for (int wc = 0; wc < 3; ++wc) {
      const int32_t w = 4 << wc;
      for (int32_t rows : {4, 8, 16}) {
        for (const auto& pair : pairs) {
          for (int32_t extra = 0; extra < 16; ++extra) {
            // The seed moves on for each fill and is not reset between levels, so content differs
            // from case to case yet repeats from run to run.
            Fill(srcBuf.begin(), srcBuf.size(), pair[0], ++seed);
            Fill(refBuf.begin(), refBuf.size(), pair[1], ++seed);
            // Sources of aligned rows 32 or 48 bytes apart, and unaligned ones.
            const int32_t ss = extra & 2 ? 48 : kStride;
            // An odd extra starts the source one byte earlier, which makes it unaligned; bit 1 of
            // extra picks the stride. Four consecutive values of extra thus cover both alignments
            // with both strides.
            const uint8_t* s = srcBuf.BlockAtEnd(ss, rows, w + (extra & 1));
            const uint8_t* r = refBuf.BlockAtEnd(kStride, rows, w + extra);
            // At extra 0 this is r - 1, at extra 15 it is r - 16, so the refill must leave room in
            // front of r.
            const uint8_t* b = r - 1 - extra;  // a second reference at another offset
            SCOPED_TRACE(testing::Message() << level.name << " width " << w << " rows " << rows << " extra "
                                            << extra << " pattern " << pair[0] << "/" << pair[1]);
            EXPECT_EQ(t.sad[wc](s, ss, r, kStride, rows), p.sad[wc](s, ss, r, kStride, rows));
            EXPECT_EQ(t.sadAvg[wc](s, ss, r, b, kStride, rows), p.sadAvg[wc](s, ss, r, b, kStride, rows));
            EXPECT_EQ(t.ssd[wc](s, ss, r, kStride, rows), p.ssd[wc](s, ss, r, kStride, rows));
            EXPECT_EQ(t.satd[wc](s, ss, r, kStride, rows), p.satd[wc](s, ss, r, kStride, rows));
            EXPECT_EQ(t.satdAvg[wc](s, ss, r, b, kStride, rows),
                      p.satdAvg[wc](s, ss, r, b, kStride, rows));
            EXPECT_EQ(t.sa8d[wc](s, ss, r, kStride, rows), p.sa8d[wc](s, ss, r, kStride, rows));
            // The two arrays start out different, so a result that neither kernel writes cannot
            // compare equal. The three-way call is compared on three entries only; the fourth is
            // left to the four-way call.
            int32_t got[4] = {-1, -1, -1, -1}, want[4] = {-2, -2, -2, -2};
            t.sad3[wc](s, ss, r, b, r - 3, kStride, rows, got);
            p.sad3[wc](s, ss, r, b, r - 3, kStride, rows, want);
            EXPECT_EQ(std::vector<int32_t>(got, got + 3), std::vector<int32_t>(want, want + 3));
            t.sad4[wc](s, ss, r, b, r - 3, r - 2, kStride, rows, got);
            p.sad4[wc](s, ss, r, b, r - 3, r - 2, kStride, rows, want);
            EXPECT_EQ(std::vector<int32_t>(got, got + 4), std::vector<int32_t>(want, want + 4));
          }
        }
      }
    }
  }
}

TEST(DistortionKernels, ExtremeValuesAndZeroStrideRow) {
  const DspTable& n = Neon();
  // One row of 16 zeros is enough, because stride 0 makes the kernel read that same row for every
  // line of the block.
  Aligned zero(16), full(16 * 16), noise(16 * 16);
  memset(zero.data, 0, 16);
  memset(full.data, 255, 16 * 16);
  Fill(noise.data, 16 * 16, kRandom, 7);
  for (int wc = 0; wc < 3; ++wc) {
    const int32_t w = 4 << wc;
    for (int32_t rows : {8, 16}) {
      // The expected values are worked out here and do not come from the plain table. At 16 x 16
      // the sum is 255 * 256 = 65280, which still fits 16 bits, while the squares reach 65025 *
      // 256 = 16646400 and need 32-bit totals.
      EXPECT_EQ(n.sad[wc](zero.data, 0, full.data, 16, rows), 255 * w * rows);
      EXPECT_EQ(n.ssd[wc](zero.data, 0, full.data, 16, rows), 65025 * w * rows);
      EXPECT_EQ(Armv6().sad[wc](zero.data, 0, full.data, 16, rows), 255 * w * rows);
      // A zero row with stride 0 gives the sum and the sum of squares.
      int32_t sum = 0, squares = 0;
      for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < w; ++x) {
          sum += noise.data[y * 16 + x];
          squares += noise.data[y * 16 + x] * noise.data[y * 16 + x];
        }
      EXPECT_EQ(n.sad[wc](zero.data, 0, noise.data, 16, rows), sum);
      EXPECT_EQ(n.ssd[wc](zero.data, 0, noise.data, 16, rows), squares);
      EXPECT_EQ(n.sad[wc](noise.data, 16, noise.data, 16, rows), 0);
      EXPECT_EQ(n.satd[wc](noise.data, 16, noise.data, 16, rows), 0);
    }
  }
  // A constant difference c gives 8 |c| per 4x4 block.
  Aligned shifted(16 * 16);
  for (int i = 0; i < 256; ++i) shifted.data[i] = static_cast<uint8_t>(full.data[i] - 9);
  // The area holds 16 blocks of 4x4 with a difference of 9 throughout, giving 16 * 72 = 1152.
  EXPECT_EQ(n.satd[2](shifted.data, 16, full.data, 16, 16), 16 * 8 * 9);
  // The 4-wide entry must return 0 without reading a pixel, since both pointers are null.
  EXPECT_EQ(n.sa8d[0](nullptr, 16, nullptr, 16, 16), 0);
}

}  // namespace
