// Motion-field estimation helpers: vector estimate from a stored motion
// field, median filter, picture copy.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "codec/common/codec_context.h"
#include "codec/common/dpb.h"
#include "codec/common/motion_field.h"

namespace {

using TLXVC::FrameStore;
using TLXVC::MotionFieldEstimator;

// A picture's motion maps of mbw x mbh macroblocks, intra everywhere.
struct Field {
  int32_t mbw, mbh, w4, h4;
  std::vector<uint8_t> types;
  std::vector<int16_t> mvs;
  std::vector<int32_t> refs;
  FrameStore store;

  Field(int32_t mw, int32_t mh)
      : mbw(mw), mbh(mh), w4(4 * mw), h4(4 * mh), types(mw * mh, 0), mvs(2 * 16 * mw * mh, 0),
        refs(16 * mw * mh, INT32_MIN) {
    memset(&store, 0, sizeof(store));
    store.mbInfo[TLXVC::kMapTypes] = types.data();
    store.mbInfo[TLXVC::kMapVectors] = reinterpret_cast<uint8_t*>(mvs.data());
    store.mbInfo[TLXVC::kMapRefIds] = reinterpret_cast<uint8_t*>(refs.data());
  }
  // Makes macroblock (mx, my) inter with one vector and reference id.
  void Inter(int32_t mx, int32_t my, int16_t vx, int16_t vy, int32_t ref) {
    types[my * mbw + mx] = 26;
    for (int32_t y = 4 * my; y < 4 * my + 4; ++y)
      for (int32_t x = 4 * mx; x < 4 * mx + 4; ++x) {
        mvs[2 * (y * w4 + x)] = vx;
        mvs[2 * (y * w4 + x) + 1] = vy;
        refs[y * w4 + x] = ref;
      }
  }
};

struct Estimator {
  TLXVC::CodecContext ctx;
  MotionFieldEstimator est{&ctx};
  Estimator(int32_t mbw, int32_t mbh, int32_t granularity) {
    ctx.width = 16 * mbw;
    ctx.height = 16 * mbh;
    ctx.stride = (ctx.width + 63) & ~63;
    est.Configure(2, granularity, 0, 4);
  }
};

TEST(MotionFieldEstimator, InterBlockWithAcceptedReferenceKeepsItsVector) {
  Field f(4, 3);
  f.Inter(2, 1, -13, 7, 5);
  Estimator e(4, 3, 16);
  int16_t v[2];
  e.est.EstimateVector(v, 2, 1, &f.store, 5);
  EXPECT_EQ(v[0], -13);
  EXPECT_EQ(v[1], 7);
  e.est.EstimateVector(v, 2, 1, &f.store, INT32_MIN);
  EXPECT_EQ(v[0], -13);
  // Another reference than the wanted one: interpolated from the (intra)
  // surroundings, which give nothing.
  e.est.EstimateVector(v, 2, 1, &f.store, 6);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0);
}

// One macroblock row, 4x4 granularity, block under test at x4 = 9 in an
// intra macroblock; macroblock 1 (x4 4..7) is inter with (8, 0).
TEST(MotionFieldEstimator, InterpolatesWithBorrowedDirections) {
  Estimator e(5, 1, 4);
  int16_t v[2];
  {
    // Right hit at x4 = 16 (distance 7, (0, 0)); up and down find nothing
    // and borrow left (distance 2, (8, 0)): horizontal (7 * 8) / 9 = 6,
    // vertical 8, result (8 * 9 + 6 * 4) / 13 = 7.
    Field f(5, 1);
    f.Inter(1, 0, 8, 0, 1);
    f.Inter(4, 0, 0, 0, 1);
    e.est.EstimateVector(v, 9, 0, &f.store, INT32_MIN);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(v[1], 0);
  }
  {
    // An inter macroblock with another reference (x4 12..15) ends the right
    // scan without a hit: right borrows left and everything is (8, 0).
    Field f(5, 1);
    f.Inter(1, 0, 8, 0, 1);
    f.Inter(3, 0, -40, 4, 2);
    f.Inter(4, 0, 0, 0, 1);
    e.est.EstimateVector(v, 9, 0, &f.store, 1);
    EXPECT_EQ(v[0], 8);
    EXPECT_EQ(v[1], 0);
  }
}

TEST(MotionFieldEstimator, NoInterMacroblockGivesZeroEverywhere) {
  Field f(3, 2);
  for (int32_t g : {16, 8, 4}) {
    Estimator e(3, 2, g);
    const int32_t n = 16 / g;
    for (int32_t by = 0; by < 2 * n; ++by)
      for (int32_t bx = 0; bx < 3 * n; ++bx) {
        int16_t v[2] = {99, 99};
        e.est.EstimateVector(v, bx, by, &f.store, INT32_MIN);
        EXPECT_EQ(v[0], 0);
        EXPECT_EQ(v[1], 0);
      }
  }
}

TEST(MotionFieldEstimator, MedianFilter) {
  Estimator e(3, 3, 16);
  const int32_t w = 12, h = 12;
  // All equal: unchanged.
  std::vector<int16_t> same(2 * w * h);
  for (size_t i = 0; i < same.size(); i += 2) {
    same[i] = 5;
    same[i + 1] = -3;
  }
  std::vector<int16_t> copy = same;
  ASSERT_EQ(e.est.MedianFilter(copy.data(), w, h, 3), 0);
  EXPECT_EQ(copy, same);
  // An isolated outlier macroblock (granularity 16) in the centre and one
  // at a corner (mirrored border) are both replaced by their neighbours.
  std::vector<int16_t> out = same;
  for (int32_t y = 4; y < 8; ++y)
    for (int32_t x = 4; x < 8; ++x) out[2 * (y * w + x)] = 400;
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) out[2 * (y * w + x) + 1] = -300;
  ASSERT_EQ(e.est.MedianFilter(out.data(), w, h, 3), 0);
  EXPECT_EQ(out, same);
  EXPECT_NE(e.est.MedianFilter(nullptr, w, h, 3), 0);
}

TEST(MotionFieldEstimator, CopyPictureCopiesPlanesAndOntoItselfKeepsThem) {
  TLXVC::CodecContext ctx;
  ctx.Init(0, 1, nullptr);
  ctx.width = 48;
  ctx.height = 32;
  ctx.stride = 64;
  MotionFieldEstimator est(&ctx);
  auto make = [&](std::vector<uint8_t>& mem, FrameStore& f, uint8_t seed) {
    mem.assign(64 * 32 + 2 * 64 * 16, 0);
    for (size_t i = 0; i < mem.size(); ++i) mem[i] = static_cast<uint8_t>(seed + i * 7);
    memset(&f, 0, sizeof(f));
    f.luma = mem.data();
    f.cb = mem.data() + 64 * 32;
    f.cr = f.cb + 64 * 16;
  };
  std::vector<uint8_t> a, b;
  FrameStore fa, fb;
  make(a, fa, 1);
  make(b, fb, 100);
  const std::vector<uint8_t> before = b;
  est.CopyPicture(&fb, &fa);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const size_t i = static_cast<size_t>(y * 64 + x);
      EXPECT_EQ(b[i], x < 48 ? a[i] : before[i]) << x << "," << y;
    }
  for (int32_t p = 0; p < 2; ++p)
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const size_t i = static_cast<size_t>(64 * 32 + p * 64 * 16 + y * 64 + x);
        EXPECT_EQ(b[i], x < 24 ? a[i] : before[i]);
      }
  const std::vector<uint8_t> self = a;
  est.CopyPicture(&fa, &fa);
  EXPECT_EQ(a, self);
}

}  // namespace
