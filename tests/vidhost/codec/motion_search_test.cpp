// Half-sample planes and the half/quarter-sample ring SADs, checked against
// the standard's interpolation done directly by the luma MC kernels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "codec/kernels/composed.h"
#include "codec/kernels/dsp_table.h"

namespace {

using namespace TLXVC;

// A picture with the margins the planes need, random or flat.
struct Reference {
  static constexpr int32_t kW = 48, kH = 32, kStride = 96, kTop = 16, kLeft = 24;
  std::vector<uint8_t> mem[4];
  HalfPelPlaneSet planes;
  explicit Reference(int flat) {
    std::mt19937 rng(7);
    for (auto& m : mem) m.assign(kStride * (kH + 2 * kTop), 0);
    for (auto& b : mem[0]) b = static_cast<uint8_t>(flat >= 0 ? flat : rng() & 0xFF);
    Build();
  }
  // Samples from pattern(x, y) over the whole buffer.
  template <typename Pattern>
  explicit Reference(Pattern pattern) {
    for (auto& m : mem) m.assign(kStride * (kH + 2 * kTop), 0);
    for (int32_t y = 0; y < kH + 2 * kTop; ++y)
      for (int32_t x = 0; x < kStride; ++x) mem[0][y * kStride + x] = pattern(x, y);
    Build();
  }
  void Build() {
    planes = {Origin(0), Origin(1), Origin(2), Origin(3)};
    InitializedDsp().halfPelPlanes(&planes, kW, kH, kStride);
  }
  uint8_t* Origin(int k) { return mem[k].data() + kTop * kStride + kLeft; }
};

// Prediction of a w x h block at quarter-sample position (qx, qy) of the
// full plane, through the decoder's quarter-sample kernels.
std::vector<uint8_t> Predict(const uint8_t* full, int32_t stride, int32_t qx, int32_t qy, int32_t w, int32_t h) {
  std::vector<uint8_t> out(16 * 16);
  const int32_t wb = w == 16 ? 0 : w == 8 ? 1 : 2;
  LumaMcKernels[wb * 16 + (qy & 3) * 4 + (qx & 3)](full + (qy >> 2) * stride + (qx >> 2), stride, out.data(), 16, h);
  return out;
}

int32_t Sad(const uint8_t* src, const std::vector<uint8_t>& pred, int32_t w, int32_t h) {
  int32_t s = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s += abs(src[y * 32 + x] - pred[y * 16 + x]);
  return s;
}

// Every position of the ranges the planes cover against the interpolation.
void ExpectPlanesInterpolate(const Reference& ref) {
  const int32_t s = Reference::kStride;
  // Every position of the ranges the planes cover.
  for (int32_t y = -4; y < Reference::kH + 4; ++y)
    for (int32_t x = -6; x <= Reference::kW + 6; ++x) {
      const uint8_t* f = ref.planes.full + y * s + x;
      EXPECT_EQ(ref.planes.v[y * s + x], Predict(f, s, 0, 2, 4, 4)[0]) << x << "," << y;
      if (x >= -4 && x <= Reference::kW + 3) {
        EXPECT_EQ(ref.planes.h[y * s + x], Predict(f, s, 2, 0, 4, 4)[0]) << x << "," << y;
        EXPECT_EQ(ref.planes.hv[y * s + x], Predict(f, s, 2, 2, 4, 4)[0]) << x << "," << y;
      }
    }
}

TEST(MotionSearchKernels, HalfPelPlanesMatchTheSixTapInterpolation) { ExpectPlanesInterpolate(Reference(-1)); }

// Black and white in the six-periodic rows 1 0 1 1 0 1 and columns crossed
// with their complement drive the vertical sums to both ends (10710 and
// -2550) in the column order that takes the centre taps to their largest
// and, inverted, their smallest values, where every sample clips.
TEST(MotionSearchKernels, HalfPelPlanesAtTheExtremeSixTapSums) {
  static const int kBits[6] = {1, 0, 1, 1, 0, 1};
  for (int invert = 0; invert < 2; ++invert) {
    const Reference ref([invert](int32_t x, int32_t y) {
      return static_cast<uint8_t>(255 * ((kBits[x % 6] ^ 1) ^ kBits[y % 6] ^ invert));
    });
    ExpectPlanesInterpolate(ref);
    int clipped = 0;
    for (int32_t y = 0; y < Reference::kH; ++y)
      for (int32_t x = 0; x < Reference::kW; ++x) {
        const uint8_t hv = ref.planes.hv[y * Reference::kStride + x];
        clipped += hv == (invert ? 0 : 255);
      }
    EXPECT_GT(clipped, 0) << "invert " << invert;
  }
}

// Rows go in pairs with an odd last row alone, and pictures narrower than a
// run of columns go one column at a time: odd, even and tiny sizes and the
// widths with forms of their own (24, 32, 56), each plane written over its
// own columns only.
TEST(MotionSearchKernels, HalfPelPlanesOfOddAndTinySizes) {
  const int32_t sizes[][2] = {{48, 31}, {48, 1},  {17, 2},  {2, 5},   {1, 1},   {3, 4},  {10, 9}, {7, 3},
                              {8, 2},   {24, 9},  {24, 12}, {32, 13}, {32, 2},  {56, 11}, {56, 2}};
  for (const auto& size : sizes) {
    const int32_t w = size[0], h = size[1];
    Reference ref(-1);
    for (int k = 1; k < 4; ++k) ref.mem[k].assign(ref.mem[k].size(), 0x33);
    InitializedDsp().halfPelPlanes(&ref.planes, w, h, Reference::kStride);
    const int32_t s = Reference::kStride;
    for (int32_t y = -6; y < h + 6; ++y)
      for (int32_t x = -8; x <= w + 8; ++x) {
        const uint8_t* f = ref.planes.full + y * s + x;
        const bool inside = y >= -4 && y < h + 4 && x >= -6 && x <= w + 6;
        const bool centre = inside && x >= -4 && x <= w + 3;
        const int at = y * s + x;
        EXPECT_EQ(ref.planes.h[at], centre ? Predict(f, s, 2, 0, 4, 4)[0] : 0x33) << w << "x" << h << " " << x << "," << y;
        EXPECT_EQ(ref.planes.v[at], inside ? Predict(f, s, 0, 2, 4, 4)[0] : 0x33) << w << "x" << h << " " << x << "," << y;
        EXPECT_EQ(ref.planes.hv[at], centre ? Predict(f, s, 2, 2, 4, 4)[0] : 0x33) << w << "x" << h << " " << x << "," << y;
      }
  }
}

// The row counts the rings are measured with for width w: the partitions'
// heights, and for 16 columns also 4 rows, which the ring kernels hand to the
// composition.
std::vector<int32_t> RingRowCounts(int32_t w) {
  if (w == 4) return {4, 8};
  return {4, 8, 16};
}

// Sources of aligned rows (as the encoder's source block) and of others.
TEST(MotionSearchKernels, RingsEqualSadsOfTheInterpolatedNeighbours) {
  Reference ref(-1);
  const int32_t stride = Reference::kStride;
  std::mt19937 rng(3);
  alignas(16) uint8_t buffer[32 * 16 + 16];
  for (auto& b : buffer) b = static_cast<uint8_t>(rng() & 0xFF);
  const int32_t ox[8] = {-1, 0, 1, 1, 1, 0, -1, -1}, oy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
  const DspTable& dsp = InitializedDsp();
  for (const uint8_t* src : {buffer, buffer + 1}) {
    for (int32_t wb = 0; wb < 3; ++wb) {
      const int32_t w = 4 << wb;
      for (int32_t rows : RingRowCounts(w)) {
        // Full-sample vectors (quarter units), including ones off the picture.
        for (int32_t mvx : {0, 12, -8, 4 * (Reference::kW - w) + 8})
          for (int32_t mvy : {0, -4, 20}) {
            uint16_t out[8];
            dsp.sadHalfPelRing[wb](src, &ref.planes, stride, rows, mvx, mvy, out);
            for (int k = 0; k < 8; ++k)
              EXPECT_EQ(out[k], Sad(src, Predict(ref.planes.full, stride, mvx + 2 * ox[k], mvy + 2 * oy[k], w, rows), w,
                                    rows))
                  << "half ring w " << w << " neighbour " << k;
            // Quarter ring around each full or half position near this vector.
            for (int32_t hx : {0, 2})
              for (int32_t hy : {0, 2}) {
                dsp.sadQuarterPelRing[wb](src, &ref.planes, stride, rows, mvx + hx, mvy + hy, out);
                for (int k = 0; k < 8; ++k)
                  EXPECT_EQ(out[k],
                            Sad(src, Predict(ref.planes.full, stride, mvx + hx + ox[k], mvy + hy + oy[k], w, rows), w,
                                rows))
                      << "quarter ring w " << w << " at " << hx << "," << hy << " neighbour " << k;
              }
          }
      }
    }
  }
}

// A rounded-average SAD written out for the composed ring below.
template <int W>
int32_t PlainSadAvg(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs, int32_t rows) {
  int32_t sum = 0;
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < W; ++x) sum += abs(s[y * ss + x] - ((a[y * rs + x] + b[y * rs + x] + 1) >> 1));
  return sum;
}

// Around a centre of any quarter fraction (the refinement's centres are
// half-sample ones) the quarter ring takes the pairs of the composed rule.
TEST(MotionSearchKernels, QuarterRingsOfEveryCentreFractionFollowThePairRule) {
  Reference ref(-1);
  std::mt19937 rng(5);
  uint8_t src[32 * 16];
  for (auto& b : src) b = static_cast<uint8_t>(rng() & 0xFF);
  const RingFn composedRing[3] = {composed::SadQuarterPelRing<PlainSadAvg<4>>,
                                  composed::SadQuarterPelRing<PlainSadAvg<8>>,
                                  composed::SadQuarterPelRing<PlainSadAvg<16>>};
  for (int32_t wb = 0; wb < 3; ++wb) {
    const int32_t w = 4 << wb;
    for (int32_t rows : RingRowCounts(w))
      for (int32_t mvx = -5; mvx <= 6; ++mvx)
        for (int32_t mvy = -6; mvy <= 5; ++mvy) {
          uint16_t got[8], want[8];
          InitializedDsp().sadQuarterPelRing[wb](src, &ref.planes, Reference::kStride, rows, mvx, mvy, got);
          composedRing[wb](src, &ref.planes, Reference::kStride, rows, mvx, mvy, want);
          for (int k = 0; k < 8; ++k)
            EXPECT_EQ(got[k], want[k]) << w << "x" << rows << " at " << mvx << "," << mvy << " neighbour " << k;
        }
  }
}

// Flat content, and the largest sums a ring holds: a white source over a
// black reference (16 x 16 x 255 for the 16-wide rings).
TEST(MotionSearchKernels, FlatReferenceGivesEightEqualRingValues) {
  struct Case {
    int32_t reference, source, difference;
  };
  for (const Case& c : {Case{90, 100, 10}, Case{0, 255, 255}}) {
    Reference ref(c.reference);
    uint8_t src[32 * 16];
    for (int32_t i = 0; i < 32 * 16; ++i) src[i] = static_cast<uint8_t>(i % 32 < 16 ? c.source : 7);
    for (int32_t wb : {1, 2}) {
      const int32_t want = (4 << wb) * 16 * c.difference;
      uint16_t out[8];
      InitializedDsp().sadHalfPelRing[wb](src, &ref.planes, Reference::kStride, 16, 8, 8, out);
      for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], want) << "half ring w " << (4 << wb) << " neighbour " << k;
      InitializedDsp().sadQuarterPelRing[wb](src, &ref.planes, Reference::kStride, 16, 10, 8, out);
      for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], want) << "quarter ring w " << (4 << wb) << " neighbour " << k;
    }
  }
}

}  // namespace
