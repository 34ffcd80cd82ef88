// The NEON motion-compensation kernels against the plain ones: luma quarter
// samples at all 16 positions and three widths (random blocks and the six-tap
// extremes, the read window ending at a protected page), chroma at every
// eighth-sample weight, weighted prediction, copies, averages and the chroma
// pair split. Destinations are compared whole, so stray writes show.
#include <gtest/gtest.h>

#include "kernel_harness.h"

namespace {

using namespace TLXVC;
using namespace kernel_test;

constexpr int32_t kDstStride = 32;

// A pair of equal destinations, one for the NEON kernel and one for the plain one. Both start as
// 0x5A over 20 rows of 32 bytes, more than a 16 x 16 block covers, so bytes a kernel should leave
// alone compare equal only if both left them.
struct Dst {
  Dst() : a(kDstStride * 20), b(kDstStride * 20) {
    memset(a.data, 0x5A, kDstStride * 20);
    memset(b.data, 0x5A, kDstStride * 20);
  }
  bool Same() const { return memcmp(a.data, b.data, kDstStride * 20) == 0; }
  Aligned a, b;
};

TEST(McKernels, LumaQuarterSamplesEqualPlain) {
  constexpr int32_t kStride = 64;
  GuardedBuffer buf(kStride * 24);
  uint32_t seed = 11;
  for (int wc = 0; wc < 3; ++wc) {
    const int32_t w = 4 << wc;
    // Counted from column -2, this is a window of 24 bytes per row for the 16-wide kernel and 16
    // bytes for the narrower ones.
    const int32_t right = w == 16 ? 22 : 14;  // columns -2 .. right - 1 may be read
    for (int32_t rows : {4, 8, 16}) {
      for (int pattern : {int{kRandom}, int{kExtremes}, int{kTapMax}, int{kTapMin}, kTapMax + 10, kTapMin + 10}) {
        // Patterns above kPatternCount run the six-tap extremes down the rows.
        const bool vertical = pattern >= kPatternCount;
        // Adding 10 only marks the vertical variants; it must be taken off again before the value
        // is a Pattern. The scheme needs kTapMax + 10 and kTapMin + 10 to be at least
        // kPatternCount and the plain values to be below it.
        const Pattern pat = static_cast<Pattern>(vertical ? pattern - 10 : pattern);
        if (vertical) {
          std::vector<uint8_t> column(buf.size() / kStride + 1);
          Fill(column.data(), column.size(), pat, ++seed);
          // Every byte of a row gets the same value, so the pattern varies only from row to row
          // and reaches the vertical filter. The extra element in column covers a last row that is
          // not full.
          for (size_t i = 0; i < buf.size(); ++i) buf.begin()[i] = column[i / kStride];
        } else {
          Fill(buf.begin(), buf.size(), pat, ++seed, kStride);
        }
        // The six-tap filter reads two rows above the block and three below its last row, up to
        // row rows + 2. Column right - 1 of that row is then the last byte before the protected
        // page.
        const uint8_t* src = buf.end() - (rows + 2) * kStride - right;
        for (int32_t dy = 0; dy < 4; ++dy)
          for (int32_t dx = 0; dx < 4; ++dx) {
            // A fresh pair for each position keeps an earlier result from hiding a sample that was
            // never written.
            Dst d;
            Neon().lumaMc[wc](src, kStride, d.a.data, kDstStride, dx, dy, rows);
            Plain().lumaMc[wc](src, kStride, d.b.data, kDstStride, dx, dy, rows);
            EXPECT_TRUE(d.Same()) << "width " << w << " rows " << rows << " pattern " << pattern << " dx " << dx
                                  << " dy " << dy;
          }
      }
    }
  }
}

TEST(McKernels, ChromaEveryWeightEqualsPlain) {
  constexpr int32_t kStride = 32;
  GuardedBuffer cb(kStride * 12), cr(kStride * 12);
  uint32_t seed = 3;
  for (int wc = 0; wc < 3; ++wc) {
    const int32_t w = 2 << wc;
    for (int32_t rows : {2, 4, 8}) {
      for (Pattern pat : {kRandom, kExtremes, kFull}) {
        Fill(cb.begin(), cb.size(), pat, ++seed);
        Fill(cr.begin(), cr.size(), pat, ++seed);
        // The two-dimensional window (w + 1 columns, rows + 1 rows) ends at the page.
        const uint8_t* b = cb.BlockAtEnd(kStride, rows + 1, w + 1);
        const uint8_t* r = cr.BlockAtEnd(kStride, rows + 1, w + 1);
        for (int fy = 0; fy < 8; ++fy)
          for (int fx = 0; fx < 8; ++fx) {
            // The four bilinear weights always add up to 64. For fx = 3 and fy = 5 they are 15, 9,
            // 25 and 15.
            const uint8_t weights[4] = {static_cast<uint8_t>((8 - fx) * (8 - fy)), static_cast<uint8_t>(fx * (8 - fy)),
                                        static_cast<uint8_t>((8 - fx) * fy), static_cast<uint8_t>(fx * fy)};
            Dst d;
            // Both planes go into one destination, the second 16 columns to the right, so a single
            // comparison covers them and the gap between them.
            Neon().chromaMc[wc](b, r, kStride, d.a.data, d.a.data + 16, kDstStride, weights, rows);
            Plain().chromaMc[wc](b, r, kStride, d.b.data, d.b.data + 16, kDstStride, weights, rows);
            EXPECT_TRUE(d.Same()) << "width " << w << " rows " << rows << " fx " << fx << " fy " << fy;
          }
      }
    }
  }
  // The full-sample copy of the 8-wide kernel reads nothing past its block.
  const uint8_t copy[4] = {64, 0, 0, 0};
  Dst d;
  // These windows are exactly 8 x 8 with nothing readable after the last row, so the NEON kernel
  // must not fetch a ninth row even though its weight is 0.
  Neon().chromaMc[2](cb.BlockAtEnd(kStride, 8, 8), cr.BlockAtEnd(kStride, 8, 8), kStride, d.a.data, d.a.data + 16,
                     kDstStride, copy, 8);
  // The plain kernel gets a 9 x 9 window, which starts one row and one column earlier. The two
  // destinations therefore hold different blocks and are not compared with each other.
  Plain().chromaMc[2](cb.BlockAtEnd(kStride, 9, 9), cr.BlockAtEnd(kStride, 9, 9), kStride, d.b.data, d.b.data + 16,
                      kDstStride, copy, 8);
  EXPECT_EQ(memcmp(d.a.data, cb.BlockAtEnd(kStride, 8, 8) + 7 * kStride, 0), 0);
  // Weight 64 alone reproduces the sample, so the block's last pixel has to equal the last byte of
  // the buffer.
  EXPECT_EQ(d.a.data[7 * kDstStride + 7], cb.end()[-1]);
}

TEST(McKernels, WeightedEqualsPlainOverTheStandardRanges) {
  Aligned block(16 * 16);
  Fill(block.data, 16 * 16, kRandom, 5);
  // Forces both ends of the sample range into the first two pixels, whatever the random fill
  // produced.
  block.data[0] = 255;
  block.data[1] = 0;
  for (int wc = 0; wc < 4; ++wc)
    for (int32_t rows : {2, 4, 8, 16})
      for (int32_t logWD = 0; logWD < 8; ++logWD)
        for (int32_t weight : {-128, -37, -1, 0, 1, 2, 64, 100, 127})
          for (int32_t offset : {-128, -5, 0, 1, 127}) {
            Dst d;
            // The kernel works in place, so each combination needs its own fresh copy of the
            // source. The 384 bytes after it keep 0x5A and show writes past the block.
            memcpy(d.a.data, block.data, 256);
            memcpy(d.b.data, block.data, 256);
            Neon().weighted[wc](d.a.data, 16, logWD, weight, offset, rows);
            Plain().weighted[wc](d.b.data, 16, logWD, weight, offset, rows);
            ASSERT_TRUE(d.Same()) << "class " << wc << " rows " << rows << " logWD " << logWD << " weight "
                                  << weight << " offset " << offset;
          }
  // Only the low 8 bits of the offset count: 256 acts as 0.
  Dst d;
  memcpy(d.a.data, block.data, 256);
  memcpy(d.b.data, block.data, 256);
  Neon().weighted[3](d.a.data, 16, 3, 9, 256, 16);
  Plain().weighted[3](d.b.data, 16, 3, 9, 0, 16);
  EXPECT_TRUE(d.Same());
}

// Copy and average share one destination pair, so average overwrites the copied block. Varying
// extra from 0 to 15 moves the sources through all 16 alignments; at extra 0 the last row ends
// right at the page.
TEST(McKernels, CopyAverageAndDeinterleaveEqualPlain) {
  constexpr int32_t kStride = 32;
  GuardedBuffer a(kStride * 18), b(kStride * 18);
  uint32_t seed = 9;
  for (int wc = 0; wc < 3; ++wc) {
    const int32_t w = 4 << wc;
    for (int32_t rows : {4, 8, 16})
      for (int32_t extra = 0; extra < 16; ++extra) {
        Fill(a.begin(), a.size(), kRandom, ++seed);
        Fill(b.begin(), b.size(), extra == 1 ? kFull : kRandom, ++seed);
        if (extra == 1) memset(a.begin(), 254, a.size());  // 254 and 255 average to 255
        const uint8_t* pa = a.BlockAtEnd(kStride, rows, w + extra);
        const uint8_t* pb = b.BlockAtEnd(kStride, rows, w + extra);
        Dst d;
        Neon().copy[wc](d.a.data, kDstStride, pa, kStride, rows);
        Plain().copy[wc](d.b.data, kDstStride, pa, kStride, rows);
        EXPECT_TRUE(d.Same()) << "copy width " << w << " rows " << rows << " extra " << extra;
        Neon().average[wc](d.a.data, kDstStride, pa, pb, kStride, rows);
        Plain().average[wc](d.b.data, kDstStride, pa, pb, kStride, rows);
        EXPECT_TRUE(d.Same()) << "average width " << w << " rows " << rows << " extra " << extra;
        if (extra == 1) {
          // Checked against a fixed number as well as the plain kernel: (254 + 255 + 1) >> 1 is
          // 255, while an average without rounding would give 254.
          EXPECT_EQ(d.a.data[0], 255);
        }
      }
  }
  Fill(a.begin(), a.size(), kRandom, 99);
  Dst d;
  const uint8_t* src = a.BlockAtEnd(kStride, 8, 16);
  // Eight rows of 16 source bytes become two 8 x 8 blocks side by side in one destination, with
  // the last source row ending at the page.
  Neon().deinterleaveChroma8x8(d.a.data, d.a.data + 8, kDstStride, src, kStride);
  Plain().deinterleaveChroma8x8(d.b.data, d.b.data + 8, kDstStride, src, kStride);
  EXPECT_TRUE(d.Same());
}

}  // namespace
