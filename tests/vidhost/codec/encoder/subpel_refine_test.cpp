// Sub-sample refinement with the SAD metric against a direct form: every
// half- and quarter-sample neighbour measured from the quarter-sample rule,
// costed and compared in ring order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "codec/common/codec_context.h"
#include "codec/common/dpb.h"
#include "codec/encoder/border_extend.h"
#include "codec/encoder/half_pel_tiles.h"
#include "codec/encoder/motion_search.h"
#include "codec/encoder/subpel_refine.h"
#include "codec/kernels/dsp_table.h"
#include "half_pel_test_plane.h"

namespace {

using Planes = enctest::HalfPelTestPlane;

struct Bed {
  explicit Bed(Planes* p) : planes(p) {
    memset(&sps, 0, sizeof(sps));
    sps.vui.log2_max_mv_length_horizontal = 9;
    sps.vui.log2_max_mv_length_vertical = 9;
    ctx.sps = &sps;
    ctx.width = p->width;
    ctx.height = p->height;
    ctx.stride = p->stride;
    memset(&st, 0, sizeof(st));
    EXPECT_EQ(st.Init(&ctx), 0);
  }
  ~Bed() { st.Release(); }
  // 16 x SAD of the block at (px, py) against vector (vx, vy), plus its
  // vector bits weighed by lambda.
  int32_t Cost(const uint8_t* src, int32_t px, int32_t py, int32_t w, int32_t h, int32_t vx, int32_t vy,
               int32_t lambda) {
    int32_t sad = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        sad += std::abs(src[y * 32 + x] - planes->Sample(4 * (px + x) + vx, 4 * (py + y) + vy));
    return 16 * sad + lambda * (st.Bits(vx - st.predX) + st.Bits(vy - st.predY));
  }
  TLXVC::SeqParamSet sps;
  TLXVC::CodecContext ctx;
  TLXVC::MotionSearchState st;
  Planes* planes;
};

// The half-sample ring around the whole-sample vector, then the
// quarter-sample ring around its best; a neighbour replaces the best only
// when strictly cheaper, so the first of equal costs in ring order wins.
void DirectRefine(Bed* bed, const uint8_t* src, int32_t px, int32_t py, int32_t w, int32_t h, int32_t lambda,
                  int32_t* vx, int32_t* vy, int32_t* cost) {
  static const int32_t rx[8] = {-1, 0, 1, 1, 1, 0, -1, -1}, ry[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
  for (int32_t step : {2, 1}) {
    const int32_t cx = *vx, cy = *vy;
    for (int32_t k = 0; k < 8; ++k) {
      const int32_t c = bed->Cost(src, px, py, w, h, cx + step * rx[k], cy + step * ry[k], lambda);
      if (c < *cost) {
        *cost = c;
        *vx = cx + step * rx[k];
        *vy = cy + step * ry[k];
      }
    }
  }
}

TEST(SubsampleRefinement, EqualsTheDirectRingsForEveryBlockShape) {
  struct Shape {
    int32_t w, h;
  };
  const Shape shapes[] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
  std::mt19937 rng(46);
  // Textured content; flat content whose equal SADs leave the choice to
  // the vector bits and, between neighbours of equal bits, to ring order;
  // and a bright source over a dark reference, whose 16x16 SADs exceed 2^15.
  for (int content = 0; content < 3; ++content) {
    const bool flat = content == 1, dark = content == 2;
    Planes p(96, 64);
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x < p.width; ++x)
        *p.At(0, x, y) = static_cast<uint8_t>(flat ? 90 : dark ? (x * 5 + y * 3 + (rng() & 15)) & 31
                                                               : (x * 13 + y * 7 + (rng() & 63)) & 255);
    p.Finish();
    Bed bed(&p);
    const int32_t n = bed.st.mvBitsHalf;
    for (const Shape& s : shapes)
      for (int trial = 0; trial < 40; ++trial) {
        const int32_t mbX = 1 + static_cast<int32_t>(rng() % 3), mbY = 1;
        const int32_t bx = static_cast<int32_t>(rng() % (17 - s.w)) & ~3, by = static_cast<int32_t>(rng() % (17 - s.h)) & ~3;
        // The macroblock's source (stride 32) and the block in it.
        alignas(16) uint8_t mb[16 * 32] = {};
        uint8_t* src = mb + by * 32 + bx;
        for (int32_t y = 0; y < s.h; ++y)
          for (int32_t x = 0; x < s.w; ++x)
            src[y * 32 + x] = static_cast<uint8_t>(flat ? 90 : dark ? 224 + (rng() & 31) : rng() & 255);
        const int32_t px = 16 * mbX + bx, py = 16 * mbY + by;
        // Whole-sample vectors near the block; predictors near them, at
        // the edge of the length table and beyond it.
        const int32_t wx = 4 * (static_cast<int32_t>(rng() % 9) - 4), wy = 4 * (static_cast<int32_t>(rng() % 9) - 4);
        const int32_t far[] = {static_cast<int32_t>(rng() % 9) - 4, n - 4, -n + 1, n + 40};
        bed.st.predX = static_cast<int16_t>(wx + far[trial % 4]);
        bed.st.predY = static_cast<int16_t>(wy + far[(trial / 4) % 4]);
        // Lambdas of the SAD metrics, and large ones: the SSD metric's largest,
        // the largest the rings cost in vector lanes, the smallest they do
        // not, and one whose costs need more than 24 bits.
        const int32_t large[] = {111411, (1 << 15) - 1, 1 << 15, (1 << 20) + 1};
        const int32_t lambda = trial % 5 == 4 ? large[(trial / 5) % 4] : 1 + static_cast<int32_t>(rng() % 40);
        bed.st.bestX = static_cast<int16_t>(wx);
        bed.st.bestY = static_cast<int16_t>(wy);
        bed.st.bestCost = bed.Cost(src, px, py, s.w, s.h, wx, wy, lambda);
        bed.st.bestBits = bed.st.Bits(wx - bed.st.predX) + bed.st.Bits(wy - bed.st.predY);
        int32_t vx = wx, vy = wy, cost = bed.st.bestCost;
        DirectRefine(&bed, src, px, py, s.w, s.h, lambda, &vx, &vy, &cost);

        TLXVC::RefineBlock rb{};
        rb.speed = 5;
        rb.search = &bed.st;
        rb.srcY = mb;
        rb.mbX = mbX;
        rb.mbY = mbY;
        rb.planeStride = p.stride;
        rb.planes = p.Planes();
        rb.metricKind = 0;
        rb.lambda = lambda;
        TLXVC::RefineSubsample(rb, bx, by, s.w, s.h, bed.st.bestCost);
        const auto where = [&] {
          return ::testing::Message() << s.w << "x" << s.h << " content " << content << " trial " << trial;
        };
        EXPECT_EQ(bed.st.bestX, vx) << where();
        EXPECT_EQ(bed.st.bestY, vy) << where();
        EXPECT_EQ(bed.st.bestCost, cost) << where();
        EXPECT_EQ(bed.st.bestBits, bed.st.Bits(vx - bed.st.predX) + bed.st.Bits(vy - bed.st.predY)) << where();
      }
  }
}

// With the half-sample planes built only where the refinement asks for
// them (everything else holding other values), both metrics' refinements
// end where they end on the whole planes: the rings read nothing they did
// not ask for, at any block position against the tiles. Every third trial
// starts at the predictor with a large lambda and a cost the half-sample
// ring's vector bits alone reach but the quarter-sample one's do not: only
// the quarter ring is measured (and its best taken), on planes no half
// ring asked for.
TEST(SubsampleRefinement, TiledPlanesGiveTheWholePlanesResults) {
  struct Shape {
    int32_t w, h;
  };
  const Shape shapes[] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {4, 4}};
  std::mt19937 rng(47);
  Planes whole(128, 96), lazy(128, 96);
  for (int32_t y = 0; y < whole.height; ++y)
    for (int32_t x = 0; x < whole.width; ++x)
      *whole.At(0, x, y) = *lazy.At(0, x, y) = static_cast<uint8_t>((x * 29 + y * 11 + (rng() & 127)) & 255);
  whole.Finish();
  TLXVC::PadPlane(lazy.At(0, 0, 0), lazy.width, lazy.height, 16, 16, lazy.stride);
  TLXVC::FrameStore ref;
  memset(&ref, 0, sizeof(ref));
  ref.index = 1;
  ref.luma = lazy.At(0, 0, 0);
  for (int k = 0; k < 3; ++k) ref.halfPel[k] = lazy.At(k + 1, 0, 0);
  TLXVC::HalfPelTiles tiles;
  ASSERT_TRUE(tiles.Init(2, lazy.width, lazy.height, lazy.stride));
  Bed wholeBed(&whole), lazyBed(&lazy);
  for (int32_t kind = 0; kind < 2; ++kind)
    for (const Shape& s : shapes)
      for (int trial = 0; trial < 150; ++trial) {
        // Nothing built: every half-sample is foreign until asked for.
        for (int k = 1; k < 4; ++k) std::fill(lazy.buf[k].begin(), lazy.buf[k].end(), static_cast<uint8_t>(rng()));
        tiles.Invalidate(1);
        const int32_t mbX = 1 + static_cast<int32_t>(rng() % 5), mbY = 1 + static_cast<int32_t>(rng() % 3);
        const int32_t bx = static_cast<int32_t>(rng() % (17 - s.w)) & ~3, by = static_cast<int32_t>(rng() % (17 - s.h)) & ~3;
        alignas(16) uint8_t mb[16 * 32] = {};
        for (int32_t y = 0; y < 16; ++y)
          for (int32_t x = 0; x < 16; ++x) mb[y * 32 + x] = static_cast<uint8_t>(rng() & 255);
        const int32_t wx = 4 * (static_cast<int32_t>(rng() % 17) - 8), wy = 4 * (static_cast<int32_t>(rng() % 17) - 8);
        const bool atPredictor = trial % 3 == 0;
        const int32_t lambda = atPredictor ? 1 << 22 : static_cast<int32_t>(rng() % 8);
        Bed* beds[2] = {&wholeBed, &lazyBed};
        for (Bed* bed : beds) {
          bed->st.predX = static_cast<int16_t>(atPredictor ? wx : wx + 3);
          bed->st.predY = static_cast<int16_t>(atPredictor ? wy : wy - 2);
          bed->st.bestX = static_cast<int16_t>(wx);
          bed->st.bestY = static_cast<int16_t>(wy);
          // At the predictor: 2 bits; the half ring's fewest are 6, the
          // quarter ring's 4 (lambda far above 16 x SAD).
          bed->st.bestCost = atPredictor ? 5 * lambda : 1 << 24;
          bed->st.bestBits = bed->st.Bits(wx - bed->st.predX) + bed->st.Bits(wy - bed->st.predY);
          TLXVC::RefineBlock rb{};
          rb.speed = 5;
          rb.search = &bed->st;
          rb.srcY = mb;
          rb.mbX = mbX;
          rb.mbY = mbY;
          rb.planeStride = bed->planes->stride;
          rb.planes = bed->planes->Planes();
          rb.metricKind = kind;
          rb.lambda = lambda;
          if (bed == &lazyBed) {
            rb.tiles = &tiles;
            rb.ref = &ref;
          }
          TLXVC::RefineSubsample(rb, bx, by, s.w, s.h, 1 << 24);
        }
        const auto where = [&] {
          return ::testing::Message() << "kind " << kind << " " << s.w << "x" << s.h << " trial " << trial;
        };
        EXPECT_EQ(lazyBed.st.bestX, wholeBed.st.bestX) << where();
        EXPECT_EQ(lazyBed.st.bestY, wholeBed.st.bestY) << where();
        EXPECT_EQ(lazyBed.st.bestCost, wholeBed.st.bestCost) << where();
      }
}

}  // namespace
