// Resampling filters: the filter chosen per kind and scale (radius, taps,
// margins), the Lanczos weights, weight-table phases, the gathers' clamping
// and the edge extension of a buffer's margin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/raster/image_gather.h"
#include "engine/raster/resampling_filter.h"

using namespace lumora;
using namespace lumora::imaging;

namespace {

ResamplingFilter filterFor(int32_t kind, Fixed scale) {
  ResamplingFilter f;
  initResamplingFilter(ResamplingParams{kind, 2, scale, 0}, &f);
  return f;
}

TEST(ResamplingFilter, RadiusTapsAndMarginsByKindAndScale) {
  struct Case {
    int32_t kind;
    Fixed scale;
    ResamplingKernel kernel;
    Fixed radius;
    int32_t firstTap, lastTap;
    int32_t margins[4];
    uint8_t extend;
  } cases[] = {
      // Triangle at 0.5: widened to 2.0, four taps, even count extends.
      {2, 0x8000, triangleKernel, 0x20000, -2, 1, {-2, -2, 3, 3}, 1},
      // Box at 1.0 and above: one tap, no margins.
      {0, 0x10000, boxKernel, 0x8000, 0, 0, {0, 0, 0, 0}, 0},
      {0, 0x30000, boxKernel, 0x8000, 0, 0, {0, 0, 0, 0}, 0},
      // Kind 3 reduces with the box: 0.5 / 0.1 = 5.0, and 16 taps hold 0.05 at 8.0.
      {3, 6554, boxKernel, FixedDiv(0x8000, 6554), -5, 4, {-4, -4, 5, 5}, 0},
      {3, 3277, boxKernel, 0x80000, -8, 7, {-7, -7, 8, 8}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " scale " << c.scale);
    const ResamplingFilter f = filterFor(c.kind, c.scale);
    EXPECT_EQ(f.kernel, c.kernel);
    EXPECT_EQ(f.radius, c.radius);
    EXPECT_EQ(f.firstTap, c.firstTap);
    EXPECT_EQ(f.lastTap, c.lastTap);
    EXPECT_EQ(f.tapCount, c.lastTap - c.firstTap + 1);
    EXPECT_EQ(f.marginLeft, c.margins[0]);
    EXPECT_EQ(f.marginTop, c.margins[1]);
    EXPECT_EQ(f.marginRight, c.margins[2]);
    EXPECT_EQ(f.marginBottom, c.margins[3]);
    EXPECT_EQ(f.extendLeft, c.extend);
  }
  EXPECT_EQ(filterFor(2, 0x8000).tapStep, 0x8000);
  // Order 4 just below 0.95, order 3 at 1.0; never more than 66 taps.
  EXPECT_EQ(filterFor(7, 0xCCCC).kernel, lanczos4Weight);
  EXPECT_EQ(filterFor(7, 0x10000).kernel, lanczos3Weight);
  EXPECT_LE(filterFor(7, 1).radius, 0x210000);
  EXPECT_LE(filterFor(7, 1).tapCount, 66);
}

TEST(ResamplingFilter, LanczosWeights) {
  // Weights at 0, 0.5, 1, 1.5, 2, 2.5 as fractions of 1.0.
  struct Case {
    ResamplingKernel k;
    double w[6];
  } cases[] = {
      {lanczos2Weight, {1.0, 0.573, 0, -0.064, 0, 0}},
      {lanczos3Weight, {65733 / 65536.0, 0.610, 0, -0.136, 0, 0.024}},
      {lanczos4Weight, {1.0, 0.620, 0, -0.166, 0, 0.060}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 6; ++i) {
      Fixed w = 0, neg = 0;
      c.k(i * 0x8000, nullptr, &w);
      c.k(-i * 0x8000, nullptr, &neg);
      EXPECT_NEAR(w / 65536.0, c.w[i], 0.002) << i;
      EXPECT_EQ(w, neg);
    }
  }
  Fixed w = 0;
  lanczos2Weight(0, nullptr, &w);
  EXPECT_EQ(w, 0x10000);
  lanczos3Weight(0, nullptr, &w);
  EXPECT_EQ(w, 65733);
  lanczos2Weight(0x1C000, nullptr, &w);
  EXPECT_LT(w, 0);
  lanczos2Weight(0x20000, nullptr, &w);
  EXPECT_EQ(w, 0);
}

TEST(ResamplingFilter, PhaseCounts) {
  EXPECT_EQ(weightPhaseCount(FixedDiv(3 * 65536, 10 * 65536)), 10);
  EXPECT_EQ(weightPhaseCount(3277), 2);
  EXPECT_EQ(weightPhaseCount(13107), 6);
  EXPECT_EQ(weightPhaseCount(0x18000), 32);
}

struct GatherTest : rastertest::RasterFixture {
  // The weights of a cubic filter cut to taps taps, narrower than its taps
  // (lobes above 1 at some phases).
  void overshootingWeights(WeightTable* wt, int taps) {
    ResamplingFilter g = filterFor(3, 0x10000);
    g.firstTap = -taps / 2;
    g.lastTap = g.firstTap + taps - 1;
    g.tapCount = taps;
    g.tapStep = 0xC000;
    buildWeightTable(wt, &rc.arena(), g);
  }
  // Runs of 0 and 255 (clamping at both ends) mixed with uneven samples.
  static std::vector<uint8_t> extremeSamples(size_t n) {
    std::vector<uint8_t> src(n);
    for (size_t i = 0; i < n; ++i) {
      src[i] = (i * 7 / 3) % 4 < 2 ? 255 : (i % 5 == 0 ? static_cast<uint8_t>(i * 97 + 13) : 0);
    }
    return src;
  }
};

TEST_F(GatherTest, WeightRowsSumToOneAndLobesClamp) {
  // Every phase of a cubic table sums to 2048 within rounding.
  ResamplingFilter f = filterFor(3, 0x10000);
  WeightTable t;
  buildWeightTable(&t, &rc.arena(), f);
  ASSERT_EQ(t.taps, 4);
  for (int32_t p = 0; p <= t.phases; ++p) {
    int sum = 0;
    for (int32_t i = 0; i < t.taps; ++i) sum += t.row(p)[i];
    EXPECT_NEAR(sum, 2048, 2) << p;
  }
  // Phase P lands on a pixel centre: the tap at distance 0 takes all.
  EXPECT_EQ(t.row(t.phases)[1], 2048);
  // Negative lobes over- and undershoot: clamped, never wrapped.
  const int16_t lobes[4] = {-1024, 3072, 0, 2048};
  WeightTable crafted{2, 1, 4, lobes};
  const uint8_t src[2 * 4] = {255, 0, 0, 255, 255, 0, 0, 255};
  GatherCoordinate c[2] = {{0, 0, 1}, {2, 0, 1}};
  uint8_t out[2];
  gather2(2, src, 4, c, &crafted, &crafted, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);
  gatherN(2, src, 4, c, &crafted, &crafted, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);
  // Equal samples come back unchanged through every routine.
  std::vector<uint8_t> flat(16 * 8, 77);
  const GatherRoutine routines[] = {gather2, gather3, gather4, gather5, gather6, gather7, gather8, gatherN};
  for (int taps = 2; taps <= 8; ++taps) {
    ResamplingFilter g = f;
    g.firstTap = -taps / 2;
    g.lastTap = g.firstTap + taps - 1;
    g.tapCount = taps;
    g.tapStep = 0x10000;
    g.kernel = triangleKernel;
    WeightTable wt;
    buildWeightTable(&wt, &rc.arena(), g);
    GatherCoordinate one{0, 3, 5};
    uint8_t v = 0;
    routines[taps - 2](1, flat.data(), 16, &one, &wt, &wt, &v);
    EXPECT_NEAR(v, 77, 1) << taps;
    gatherN(1, flat.data(), 16, &one, &wt, &wt, &v);
    EXPECT_NEAR(v, 77, 1) << taps;
  }
}

// The routines for a fixed tap count give gatherN's sums exactly, on
// uneven samples at every phase pair, with weights that overshoot.
TEST_F(GatherTest, FixedTapRoutinesEqualTheGeneralOne) {
  const GatherRoutine routines[] = {gather2, gather3, gather4, gather5, gather6, gather7, gather8};
  constexpr int32_t kStride = 19;
  std::vector<uint8_t> src(kStride * 12);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 97 + 13) ^ (i >> 3) * 41);
  for (int taps = 2; taps <= 8; ++taps) {
    WeightTable wt;
    overshootingWeights(&wt, taps);
    std::vector<GatherCoordinate> coords;
    for (int32_t py = 0; py <= wt.phases; ++py)
      for (int32_t px = 0; px <= wt.phases; ++px)
        coords.push_back(GatherCoordinate{(px + 3 * py) % 5 + (py % 3) * kStride, static_cast<int16_t>(px),
                                          static_cast<int16_t>(py)});
    const int32_t count = static_cast<int32_t>(coords.size());
    std::vector<uint8_t> fixed(coords.size()), general(coords.size());
    routines[taps - 2](count, src.data(), kStride, coords.data(), &wt, &wt, fixed.data());
    gatherN(count, src.data(), kStride, coords.data(), &wt, &wt, general.data());
    EXPECT_EQ(fixed, general) << taps << " taps";
  }
}

// The column gather (x rows identities) gives the plain sums under every
// tap count's y rows, for runs of every length about the sixteen-column
// blocks, on samples of 0 and 255 under overshooting weights (clamping at
// both ends) mixed with uneven ones.
TEST_F(GatherTest, ColumnGatherOfEveryTapCountAndLengthEqualsThePlainSums) {
  constexpr int32_t kStride = 53;
  const std::vector<uint8_t> src = extremeSamples(kStride * 9);
  for (int taps = 1; taps <= 9; ++taps) {
    WeightTable wt;
    overshootingWeights(&wt, taps);
    for (int32_t p = 0; p <= wt.phases; ++p) {
      const int16_t* w = wt.row(p);
      for (int32_t count = 1; count <= 50; ++count) {
        const int32_t from = count % 3;
        std::vector<uint8_t> out(count), plain(count);
        gatherColumns(count, src.data() + from, kStride, w, wt.taps, out.data());
        for (int32_t i = 0; i < count; ++i) {
          int32_t sum = 0x400;
          for (int32_t k = 0; k < wt.taps; ++k) sum += w[k] * src[k * kStride + from + i];
          plain[i] = static_cast<uint8_t>(std::min(255, std::max(0, sum >> 11)));
        }
        ASSERT_EQ(out, plain) << taps << " taps, phase " << p << ", " << count << " columns";
      }
    }
  }
}

#if defined(__SSE2__)
// The eight-wide gather gives gatherFixed's bytes at every phase pair for
// every tap count it serves, on the same hostile samples.
TEST_F(GatherTest, EightWideGatherEqualsTheFixedTapRoutines) {
  const GatherRoutine routines[] = {gather2, gather3, gather4, gather5, gather6, gather7, gather8};
  constexpr int32_t kStride = 23;
  const std::vector<uint8_t> src = extremeSamples(kStride * 12);
  for (int taps = 2; taps <= 8; ++taps) {
    WeightTable wt;
    overshootingWeights(&wt, taps);
    std::vector<int16_t> eight(8 * (wt.phases + 1), 0);
    for (int32_t p = 0; p <= wt.phases; ++p) std::memcpy(&eight[8 * p], wt.row(p), 2 * taps);
    std::vector<GatherCoordinate> coords;
    for (int32_t py = 0; py <= wt.phases; ++py)
      for (int32_t px = 0; px <= wt.phases; ++px)
        coords.push_back(GatherCoordinate{(px + 3 * py) % 15 + (py % 4) * kStride, static_cast<int16_t>(px),
                                          static_cast<int16_t>(py)});
    const int32_t count = static_cast<int32_t>(coords.size());
    std::vector<uint8_t> wide(coords.size()), fixed(coords.size());
    std::vector<int16_t> pairs(32 * (wt.phases + 1));
    pairWeightRows(wt, taps, pairs.data());
    gatherEightWide(count, src.data(), kStride, coords.data(), eight.data(), pairs.data(), taps, 1, 0, 0,
                    wide.data());
    routines[taps - 2](count, src.data(), kStride, coords.data(), &wt, &wt, fixed.data());
    EXPECT_EQ(wide, fixed) << taps << " taps";
  }
}
#endif

TEST_F(GatherTest, EdgeExtension) {
  // A 4 x 3 inner rectangle at (2, 1) inside an 8 x 5 plane.
  std::vector<uint8_t> bytes(8 * 5, 0);
  IntRect rect{0, 0, 8, 5};
  raster::PlaneLayout layout{-1, 0, 0, 1, 8, 0};
  raster::PlaneDescriptor d{bytes.data(), &rect, &layout};
  const IntRect inner{2, 1, 6, 4};
  for (int y = 1; y < 4; ++y) {
    for (int x = 2; x < 6; ++x) bytes[y * 8 + x] = static_cast<uint8_t>(10 * y + x);
  }
  std::vector<uint8_t> before = bytes;
  extendImageEdges(d, inner, inner, kEdgeReplicate, nullptr);
  extendImageEdges(d, inner, rect, 3, nullptr);
  EXPECT_EQ(bytes, before);
  extendImageEdges(d, inner, rect, kEdgeReplicate, nullptr);
  EXPECT_EQ(bytes[0 * 8 + 0], bytes[1 * 8 + 2]);  // corner takes the corner pixel
  EXPECT_EQ(bytes[4 * 8 + 7], bytes[3 * 8 + 5]);
  EXPECT_EQ(bytes[2 * 8 + 0], 22);
  EXPECT_EQ(bytes[0 * 8 + 3], 13);
  // Extrapolation continues a ramp; a steep edge repeats its sample.
  uint8_t ramp[3] = {100, 110, 120};
  Fixed k, t;
  fitEdgeLine(0, ramp, 100 << 16, 1, 3, &k, &t);
  EXPECT_NEAR(t / 65536.0, 10.0, 0.01);
  EXPECT_NEAR(k / 65536.0, 100.0, 0.01);
  uint8_t steep[3] = {0, 255, 0};
  steep[2] = 255;
  fitEdgeLine(0, steep, 7 << 16, 1, 2, &k, &t);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(k, 7 << 16);
}

TEST_F(GatherTest, PeriodicEdgeExtension) {
  // Whole tile steps: the margins repeat the tile exactly, in two planes.
  std::vector<uint8_t> bytes(8 * 5 * 2, 0);
  IntRect rect{0, 0, 8, 5};
  raster::PlaneLayout layout{2, 0, 40, 1, 8, 0};
  raster::PlaneDescriptor d{bytes.data(), &rect, &layout};
  const IntRect inner{2, 1, 6, 4};
  for (int p = 0; p < 2; ++p)
    for (int y = 1; y < 4; ++y)
      for (int x = 2; x < 6; ++x) bytes[p * 40 + y * 8 + x] = static_cast<uint8_t>(100 * p + 10 * y + x);
  std::vector<uint8_t> before = bytes;
  extendImageEdges(d, inner, rect, kEdgePeriodic, nullptr);
  EXPECT_EQ(bytes, before);
  const Fixed whole[2] = {4 << 16, 3 << 16};
  extendImageEdges(d, inner, rect, kEdgePeriodic, whole);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x) {
        const int wx = 2 + ((x - 2) % 4 + 4) % 4, wy = 1 + ((y - 1) % 3 + 3) % 3;
        EXPECT_EQ(bytes[p * 40 + y * 8 + x], bytes[p * 40 + wy * 8 + wx]) << p << " " << x << " " << y;
      }

  // A step of 4.5 pixels over a 4-pixel tile: half-pixel blends, the last
  // sample cut by the gap, and the gap itself fading in the next tile.
  std::vector<uint8_t> row = {0, 0, 10, 20, 30, 40, 0, 0};
  IntRect rowRect{0, 0, 8, 1};
  raster::PlaneLayout rowLayout{-1, 0, 0, 1, 8, 0};
  raster::PlaneDescriptor r{row.data(), &rowRect, &rowLayout};
  const Fixed half[2] = {0x48000, 0x10000};
  extendImageEdges(r, IntRect{2, 0, 6, 1}, rowRect, kEdgePeriodic, half);
  EXPECT_EQ(row, (std::vector<uint8_t>{35, 20, 10, 20, 30, 40, 5, 15}));
}

}  // namespace
