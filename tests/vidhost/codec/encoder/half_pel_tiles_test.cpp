// Half-sample planes built on demand: after any sequence of requests every
// requested sample equals the whole-picture build with its border, nothing
// outside the planes' border is written, and a picture made a reference
// again is built from its new samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "codec/common/dpb.h"
#include "codec/encoder/border_extend.h"
#include "codec/encoder/half_pel_tiles.h"
#include "codec/kernels/dsp_table.h"

namespace {

using TLXVC::HalfPelTiles;

// A luma plane with 16 samples of border and its three half-sample planes,
// each (height + 32) rows of one stride; the rows around are spare.
struct Planes {
  Planes(int32_t w, int32_t h) : width(w), height(h), stride((w + 95) & ~63) {
    const size_t rows = static_cast<size_t>(h + 32 + 8);
    for (auto& b : bytes) b.assign(rows * static_cast<size_t>(stride), 0xA5);
    memset(&store, 0, sizeof(store));
    store.index = 1;
    store.luma = Origin(0);
    for (int k = 0; k < 3; ++k) store.halfPel[k] = Origin(k + 1);
  }
  uint8_t* Origin(int k) { return bytes[k].data() + static_cast<intptr_t>(20) * stride + 16; }
  void FillLuma(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) store.luma[y * stride + x] = static_cast<uint8_t>(rng());
    TLXVC::PadPlane(store.luma, width, height, 16, 16, stride);
  }
  // The whole-picture build and its border, as a reference gets them.
  void BuildWhole() {
    const TLXVC::HalfPelPlaneSet set = {store.luma, store.halfPel[0], store.halfPel[1], store.halfPel[2]};
    TLXVC::InitializedDsp().halfPelPlanes(&set, width, height, stride);
    for (uint8_t* p : store.halfPel) TLXVC::PadPlane(p - 4 * stride - 4, width + 8, height + 8, 12, 12, stride);
  }
  uint8_t At(int k, int32_t x, int32_t y) const { return bytes[k][static_cast<size_t>((y + 20) * stride + x + 16)]; }

  int32_t width, height, stride;
  std::vector<uint8_t> bytes[4];
  TLXVC::FrameStore store;
};

// Compares the half-sample planes of a and b over [x0, x1) x [y0, y1).
::testing::AssertionResult SameSamples(const Planes& a, const Planes& b, int32_t x0, int32_t y0, int32_t x1,
                                       int32_t y1) {
  for (int k = 1; k < 4; ++k)
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x)
        if (a.At(k, x, y) != b.At(k, x, y))
          return ::testing::AssertionFailure() << "plane " << k << " at " << x << "," << y;
  return ::testing::AssertionSuccess();
}

TEST(HalfPelTiles, RequestedSamplesEqualTheWholePictureBuild) {
  // Widths below, at and around the strip and cell widths (the last strip
  // and cell take the remainder), heights below and around the fewest rows
  // a build takes and around the 64-row words of the row flags.
  const int32_t sizes[][2] = {{16, 16}, {1, 1},   {24, 2},   {25, 3},    {48, 31},  {56, 8},
                              {56, 12}, {55, 11}, {120, 24}, {176, 144}, {250, 70}, {320, 240},
                              {40, 56}, {64, 57}, {72, 120}, {88, 121},  {8, 20},   {2, 9}};
  std::mt19937 rng(5);
  // Blocks as wide as a macroblock's reads and wider keep the cells; a
  // narrower one turns to strips, here from the first block on or in the
  // scans below.
  for (const int32_t narrowest : {HalfPelTiles::kCellsFrom, 1}) {
    for (const auto& size : sizes) {
      const int32_t w = size[0], h = size[1];
      SCOPED_TRACE(testing::Message() << w << "x" << h << " from " << narrowest);
      Planes whole(w, h), lazy(w, h);
      whole.FillLuma(w * 31 + h);
      lazy.FillLuma(w * 31 + h);
      whole.BuildWhole();
      HalfPelTiles tiles;
      ASSERT_TRUE(tiles.Init(2, w, h, lazy.stride));
      tiles.Invalidate(1);
      // Blocks anywhere within and around the planes' border, in random
      // order, some taller than a word of row flags: each block's samples are
      // right at once.
      for (int n = 0; n < 40; ++n) {
        const int32_t x0 = static_cast<int32_t>(rng() % static_cast<uint32_t>(w + 40)) - 20;
        const int32_t y0 = static_cast<int32_t>(rng() % static_cast<uint32_t>(h + 40)) - 20;
        const int32_t tall = n % 8 == 7 ? 60 + static_cast<int32_t>(rng() % 80) : 0;
        const int32_t x1 = x0 + narrowest + static_cast<int32_t>(rng() % 24),
                      y1 = y0 + 1 + tall + static_cast<int32_t>(rng() % 24);
        tiles.Ensure(lazy.store, x0, y0, x1, y1);
        ASSERT_TRUE(
            SameSamples(whole, lazy, std::max(x0, -16), std::max(y0, -16), std::min(x1, w + 16), std::min(y1, h + 16)))
            << "block " << x0 << "," << y0 << " .. " << x1 << "," << y1;
      }
      // Blocks a few samples from the one before, as a macroblock's
      // partitions are refined: many met within the area the one before
      // found built.
      for (int32_t n = 0, x0 = w / 2, y0 = h / 2; n < 400; ++n) {
        x0 = std::min(std::max(x0 + static_cast<int32_t>(rng() % 7) - 3, -20), w + 4);
        y0 = std::min(std::max(y0 + static_cast<int32_t>(rng() % 7) - 3, -20), h + 4);
        const int32_t x1 = x0 + narrowest + static_cast<int32_t>(rng() % 8),
                      y1 = y0 + 9 + static_cast<int32_t>(rng() % 9);
        tiles.Ensure(lazy.store, x0, y0, x1, y1);
        ASSERT_TRUE(
            SameSamples(whole, lazy, std::max(x0, -16), std::max(y0, -16), std::min(x1, w + 16), std::min(y1, h + 16)))
            << "near block " << x0 << "," << y0 << " .. " << x1 << "," << y1;
      }
      // Blocks one sample apart along a row (keeping the cells) and up a
      // column (turning to strips): each begins or ends just past the columns
      // and rows the one before met.
      {
        Planes scan(w, h);
        scan.FillLuma(w * 31 + h);
        HalfPelTiles scanTiles;
        ASSERT_TRUE(scanTiles.Init(2, w, h, scan.stride));
        scanTiles.Invalidate(1);
        for (int32_t k = -18; k < w + 18; ++k) {
          const int32_t x0 = k, y0 = h / 2 - 9, x1 = k + 18, y1 = h / 2 + 9;
          scanTiles.Ensure(scan.store, x0, y0, x1, y1);
          ASSERT_TRUE(SameSamples(whole, scan, std::max(x0, -16), std::max(y0, -16), std::min(x1, w + 16),
                                  std::min(y1, h + 16)))
              << "row block " << x0 << "," << y0;
        }
        for (int32_t k = h + 17; k >= -18; --k) {
          const int32_t x0 = w / 2 - 5, y0 = k, x1 = w / 2 + 5, y1 = k + 10;
          scanTiles.Ensure(scan.store, x0, y0, x1, y1);
          ASSERT_TRUE(SameSamples(whole, scan, std::max(x0, -16), std::max(y0, -16), std::min(x1, w + 16),
                                  std::min(y1, h + 16)))
              << "column block " << x0 << "," << y0;
        }
      }
      // All of it: the border and everything else the same, nothing beyond.
      tiles.Ensure(lazy.store, -100, -100, w + 100, h + 100);
      EXPECT_TRUE(SameSamples(whole, lazy, -16, -16, w + 16, h + 16));
      for (int k = 1; k < 4; ++k) EXPECT_EQ(lazy.bytes[k], whole.bytes[k]) << "plane " << k;
      // New samples in the same entry: built again once invalidated.
      lazy.FillLuma(7);
      whole.FillLuma(7);
      whole.BuildWhole();
      tiles.Invalidate(1);
      tiles.Ensure(lazy.store, -16, -16, w + 16, h + 16);
      for (int k = 1; k < 4; ++k) EXPECT_EQ(lazy.bytes[k], whole.bytes[k]) << "again, plane " << k;
    }
  }
}

TEST(HalfPelTiles, RequestsFarBeyondThePlanesWriteOnlyRightSamples) {
  // Spans at the ends of the coordinates' range, far outside, empty and
  // inverted, across and down; the wide ones first (kept cells), then the
  // first narrow one turns to strips and the list runs again.
  const int32_t spans[][2] = {{INT32_MIN, INT32_MAX},      {INT32_MIN, INT32_MIN + 20}, {INT32_MAX - 20, INT32_MAX},
                              {-1000, -980},               {1000, 1020},                {-30, 90},
                              {5, 5},                      {10, 2},                     {INT32_MAX, INT32_MIN}};
  const int32_t w = 48, h = 40;
  Planes whole(w, h), lazy(w, h);
  whole.FillLuma(3);
  lazy.FillLuma(3);
  whole.BuildWhole();
  HalfPelTiles tiles;
  ASSERT_TRUE(tiles.Init(2, w, h, lazy.stride));
  tiles.Invalidate(1);
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& x : spans)
      for (const auto& y : spans) {
        tiles.Ensure(lazy.store, x[0], y[0], x[1], y[1]);
        ASSERT_TRUE(SameSamples(whole, lazy, std::max(x[0], -16), std::max(y[0], -16), std::min(x[1], w + 16),
                                std::min(y[1], h + 16)))
            << "block " << x[0] << "," << y[0] << " .. " << x[1] << "," << y[1];
      }
  tiles.Ensure(lazy.store, -16, -16, w + 16, h + 16);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(lazy.bytes[k], whole.bytes[k]) << "plane " << k;
}

TEST(HalfPelTiles, UnusableGeometryLeavesTheWholePictureBuild) {
  HalfPelTiles tiles;
  EXPECT_FALSE(tiles.Init(0, 320, 240, 384));
  EXPECT_FALSE(tiles.Init(4, 0, 240, 384));
  EXPECT_FALSE(tiles.Init(4, 4112, 64, 4160));  // wider than the build kernels take
  EXPECT_FALSE(tiles.Active());
  EXPECT_TRUE(tiles.Init(4, 4096, 16, 4160));
  EXPECT_TRUE(tiles.Active());
  // Entries outside the maps are left alone.
  Planes p(16, 16);
  p.store.index = 9;
  tiles.Ensure(p.store, 0, 0, 16, 16);
  EXPECT_EQ(p.At(1, 0, 0), 0xA5);
}

}  // namespace
