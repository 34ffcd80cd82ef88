// The ARMv6 compositions and the NEON motion-search kernels against the
// plain ones: partition minima over one, three and four references (ties,
// the reset cost), the half- and quarter-sample rings in every mode, and the
// half-sample planes with the full plane's read window at a protected page.
#include <gtest/gtest.h>

#include "kernel_harness.h"

namespace {

using namespace TLXVC;
using namespace kernel_test;

// A reference picture with its three half-sample planes, `margin` samples
// around the picture area on every side.
struct Planes {
  Planes(int32_t w, int32_t h, uint32_t seed, Pattern pattern = kRandom)
      : width(w), height(h), stride(w + 2 * kMargin), rows(h + 2 * kMargin) {
    for (auto* p : {&full, &hp, &vp, &hvp}) p->assign(static_cast<size_t>(stride) * rows, 0);
    Fill(full.data(), full.size(), pattern, seed);
    set = {At(full), At(hp), At(vp), At(hvp)};
    Plain().halfPelPlanes(&set, width, height, stride);
  }
  uint8_t* At(std::vector<uint8_t>& p) { return p.data() + kMargin * stride + kMargin; }
  static constexpr int32_t kMargin = 32;
  int32_t width, height, stride, rows;
  std::vector<uint8_t> full, hp, vp, hvp;
  HalfPelPlaneSet set;
};

TEST(MotionSearchKernels, PartitionMinimaEqualPlain) {
  constexpr int32_t kStride = 48;
  GuardedBuffer refs(kStride * 20);
  Aligned source(17 * 48);
  std::mt19937 rng(4);
  for (int round = 0; round < 40; ++round) {
    Fill(refs.begin(), refs.size(), round % 4 == 1 ? kExtremes : kRandom, 100 + round);
    // The source block (aligned rows 32 bytes apart), a source of aligned
    // rows 48 apart and an unaligned one.
    const int layout = round / 4 % 3;
    const int32_t ss = layout == 1 ? 48 : 32;
    uint8_t* const src = source.data + (layout == 2 ? 1 : 0);
    Fill(source.data, 17 * 48, round % 4 == 1 ? kExtremes : kRandom, 200 + round);
    const uint8_t* r0 = refs.BlockAtEnd(kStride, 16, 16 + round % 8);
    // Rounds 2 and 6 repeat references (the next one; one two and three
    // apart), so later equal costs must keep the earlier vector.
    const uint8_t* r1 = round % 8 == 2 ? r0 : r0 - 3;
    const uint8_t* r2 = round % 8 == 6 ? r0 : r0 - kStride - 1;
    const uint8_t* r3 = round % 8 == 6 ? r1 : r0 - 2 * kStride + 5;
    // Round 3 takes the source from r2: a later reference alone beats the
    // stored costs.
    if (round % 4 == 3)
      for (int y = 0; y < 16; ++y) memcpy(src + ss * y, r2 + y * kStride, 16);
    const int32_t vectors[4] = {11, 22, 33, 44};
    int32_t bestVector[8];
    int16_t bestCost[8];
    for (int i = 0; i < 8; ++i) {
      bestVector[i] = static_cast<int32_t>(rng());
      // The reset value, or a cost a candidate may equal or beat.
      bestCost[i] = static_cast<int16_t>(round % 3 == 0 ? 32640 : rng() % 4000);
    }
    for (const LevelCase& level : OptimisedLevels()) {
      SCOPED_TRACE(testing::Message() << level.name << " round " << round);
      const DspTable& t = *level.table;
      for (int n : {1, 3, 4}) {
        int32_t gv[8], wv[8], got[4] = {0}, want[4] = {0};
        int16_t gc[8], wc[8];
        memcpy(gv, bestVector, sizeof(gv));
        memcpy(wv, bestVector, sizeof(wv));
        memcpy(gc, bestCost, sizeof(gc));
        memcpy(wc, bestCost, sizeof(wc));
        if (n == 1) {
          got[0] = t.sadPartitions(src, ss, r0, kStride, vectors[0], gv, gc);
          want[0] = Plain().sadPartitions(src, ss, r0, kStride, vectors[0], wv, wc);
        } else if (n == 3) {
          // Exactly three vector values: nothing after them is read.
          std::vector<int32_t> three(vectors, vectors + 3);
          t.sadPartitions3(src, ss, r0, r1, r2, kStride, three.data(), gv, gc, got);
          Plain().sadPartitions3(src, ss, r0, r1, r2, kStride, three.data(), wv, wc, want);
        } else {
          t.sadPartitions4(src, ss, r0, r1, r2, r3, kStride, vectors, gv, gc, got);
          Plain().sadPartitions4(src, ss, r0, r1, r2, r3, kStride, vectors, wv, wc, want);
        }
        EXPECT_EQ(std::vector<int32_t>(got, got + 4), std::vector<int32_t>(want, want + 4)) << n;
        EXPECT_EQ(std::vector<int32_t>(gv, gv + 8), std::vector<int32_t>(wv, wv + 8)) << n;
        EXPECT_EQ(std::vector<int16_t>(gc, gc + 8), std::vector<int16_t>(wc, wc + 8)) << n;
      }
    }
  }
}

TEST(MotionSearchKernels, RingsEqualPlainInEveryMode) {
  Planes planes(48, 48, 17);
  Planes flat(48, 48, 18, kFull);
  Aligned src(32 * 16);
  Fill(src.data, 32 * 16, kRandom, 19);
  for (const LevelCase& level : OptimisedLevels())
    for (int wc = 0; wc < 3; ++wc)
      for (int32_t rows : {4, 8, 16})
        for (int32_t qy = 4; qy < 24; qy += 2)
          for (int32_t qx = 4; qx < 24; qx += 2) {
            SCOPED_TRACE(testing::Message() << level.name << " class " << wc << " rows " << rows << " mv " << qx
                                            << "," << qy);
            uint16_t got[8], want[8];
            if (!(qx & 2) && !(qy & 2)) {
              level.table->sadHalfPelRing[wc](src.data, &planes.set, planes.stride, rows, qx, qy, got);
              Plain().sadHalfPelRing[wc](src.data, &planes.set, planes.stride, rows, qx, qy, want);
              EXPECT_EQ(std::vector<uint16_t>(got, got + 8), std::vector<uint16_t>(want, want + 8)) << "half";
            }
            // The quarter-sample ring writes all eight values at every width.
            memset(got, 0xEE, sizeof(got));
            level.table->sadQuarterPelRing[wc](src.data, &planes.set, planes.stride, rows, qx, qy, got);
            Plain().sadQuarterPelRing[wc](src.data, &planes.set, planes.stride, rows, qx, qy, want);
            EXPECT_EQ(std::vector<uint16_t>(got, got + 8), std::vector<uint16_t>(want, want + 8)) << "quarter";
          }
  // A flat reference gives eight equal half-sample costs.
  uint16_t out[8];
  Neon().sadHalfPelRing[2](src.data, &flat.set, flat.stride, 16, 16, 16, out);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(out[k], out[0]);
  // Against a zero source every flat 16x16 cost is 255 * 256, above the
  // 16-bit signed range.
  Aligned zero(32 * 16);
  memset(zero.data, 0, 32 * 16);
  for (const LevelCase& level : OptimisedLevels()) {
    SCOPED_TRACE(level.name);
    uint16_t half[8], quarter[8];
    level.table->sadHalfPelRing[2](zero.data, &flat.set, flat.stride, 16, 16, 16, half);
    level.table->sadQuarterPelRing[2](zero.data, &flat.set, flat.stride, 16, 17, 18, quarter);
    EXPECT_EQ(std::vector<uint16_t>(half, half + 8), std::vector<uint16_t>(8, 65280));
    EXPECT_EQ(std::vector<uint16_t>(quarter, quarter + 8), std::vector<uint16_t>(8, 65280));
  }
}

TEST(MotionSearchKernels, HalfPelPlanesEqualPlainAndStayInTheirWindow) {
  for (int32_t width : {16, 48, 1920}) {
    const int32_t height = width == 1920 ? 24 : 32;
    const int32_t stride = width + 64, top = 8;
    // The full plane's last read (row height + 6, column width + 23) is the
    // last byte before the protected page.
    const size_t bytes = static_cast<size_t>(top + height + 7) * stride;
    GuardedBuffer full(bytes);
    Fill(full.begin(), full.size(), kRandom, static_cast<uint32_t>(width));
    uint8_t* origin = full.end() - static_cast<ptrdiff_t>(height + 6) * stride - (width + 24);
    std::vector<uint8_t> planes[2][3];
    HalfPelPlaneSet sets[2];
    for (int k = 0; k < 2; ++k) {
      for (auto& p : planes[k]) p.assign(bytes + 2 * stride, 0x33);
      auto at = [&](std::vector<uint8_t>& p) { return p.data() + (top + 1) * stride + 32; };
      sets[k] = {origin, at(planes[k][0]), at(planes[k][1]), at(planes[k][2])};
    }
    Neon().halfPelPlanes(&sets[0], width, height, stride);
    Plain().halfPelPlanes(&sets[1], width, height, stride);
    for (int p = 0; p < 3; ++p) EXPECT_TRUE(planes[0][p] == planes[1][p]) << "width " << width << " plane " << p;
  }
}

}  // namespace
