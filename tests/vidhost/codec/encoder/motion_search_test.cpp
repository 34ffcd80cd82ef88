// Integer motion search and sub-sample refinement on pictures with known
// motion, the vector window, the vector-bit table and border extension.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "codec/common/codec_context.h"
#include "codec/encoder/border_extend.h"
#include "codec/encoder/motion_search.h"
#include "codec/encoder/subpel_refine.h"
#include "codec/kernels/dsp_table.h"
#include "half_pel_test_plane.h"

namespace {

using Plane = enctest::HalfPelTestPlane;
constexpr int32_t kPad = Plane::kPad;

// A band-limited texture. With `box` each sample is the mean over its 4 x 4
// quarter-sample cell (a 4x upscale, shift and downscale); otherwise the
// function is sampled at the cell's corner.
struct Texture {
  Texture(uint32_t seed, bool boxed) : box(boxed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (auto& t : terms) t = {0.04 + 0.25 * u(rng), 0.04 + 0.25 * u(rng), 6.28 * u(rng), 12 + 14 * u(rng)};
  }
  // Sample at (x, y) in quarter samples: mean over the 4 x 4 cell.
  uint8_t At(int32_t qx, int32_t qy) const {
    double s = 0;
    const int n = box ? 4 : 1;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double x = (qx + i) / 4.0, y = (qy + j) / 4.0;
        double v = 128;
        for (const auto& t : terms) v += t[3] * std::sin(t[0] * x + t[1] * y * 1.3 + t[2]) * std::cos(t[1] * x - t[0] * y + t[2]);
        s += v;
      }
    s /= n * n;
    return static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s + 0.5);
  }
  std::array<double, 4> terms[6];
  bool box;
};

struct SearchBed {
  SearchBed(int32_t w, int32_t h) : ref(w, h) {
    memset(&sps, 0, sizeof(sps));
    sps.vui.log2_max_mv_length_horizontal = 9;
    sps.vui.log2_max_mv_length_vertical = 9;
    ctx.sps = &sps;
    ctx.width = w;
    ctx.height = h;
    ctx.stride = ref.stride;
    memset(&st, 0, sizeof(st));
    EXPECT_EQ(st.Init(&ctx), 0);
  }
  ~SearchBed() { st.Release(); }
  TLXVC::SeqParamSet sps;
  TLXVC::CodecContext ctx;
  TLXVC::MotionSearchState st;
  Plane ref;
};

// The reference picture of w x h, its padding included, sampled from tex at
// a quarter of its scale, and finished for the search.
void FillReference(SearchBed* s, int32_t w, int32_t h, const Texture& tex) {
  for (int32_t y = -kPad; y < h + kPad; ++y)
    for (int32_t x = -kPad; x < w + kPad; ++x) s->ref.At(0, x, y)[0] = tex.At(4 * x, 4 * y);
  s->ref.Finish();
}

// Searches every 16x16 block of a picture whose content moved by (qx, qy)
// quarter samples; the fraction of blocks whose result lies within `tol`
// quarter samples of the true vector.
double MatchRate(int32_t w, int32_t h, int32_t qx, int32_t qy, int32_t level, bool refine, int32_t tol) {
  SearchBed s(w, h);
  const bool whole = (qx & 3) == 0 && (qy & 3) == 0;
  const Texture tex(static_cast<uint32_t>(w * 7 + qx * 3 + qy), !whole);
  FillReference(&s, w, h, tex);
  int32_t good = 0, total = 0;
  int16_t prevX = 0, prevY = 0;
  alignas(64) uint8_t src[16 * 32];
  for (int32_t by = 0; by + 16 <= h; by += 16)
    for (int32_t bx = 0; bx + 16 <= w; bx += 16) {
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
          src[y * 32 + x] = whole ? s.ref.At(0, bx + x + (qx >> 2), by + y + (qy >> 2))[0]
                                  : tex.At(4 * (bx + x) + qx, 4 * (by + y) + qy);
      s.st.SetWindow(bx, by);
      const TLXVC::MotionSearchState::VectorWindow window = s.st.Window();
      const int32_t minX = window.minX, minY = window.minY, maxX = window.maxX, maxY = window.maxY;
      s.st.candidates[0][0] = prevX & ~3;
      s.st.candidates[0][1] = prevY & ~3;
      s.st.candidates[1][0] = s.st.candidates[1][1] = 0;
      s.st.candidateCount = 2;
      s.st.predX = static_cast<int16_t>(s.st.candidates[0][0]);
      s.st.predY = static_cast<int16_t>(s.st.candidates[0][1]);
      s.st.Search(s.ref.At(0, bx, by), src, 14, level, 16, 16);
      // The cost found is the one of the block at the vector found, whichever
      // step of the search measured it.
      const uint8_t* match = s.ref.At(0, bx + (s.st.bestX >> 2), by + (s.st.bestY >> 2));
      int32_t sad = 0;
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) sad += std::abs(src[y * 32 + x] - match[y * s.ref.stride + x]);
      const int32_t bits = s.st.Bits(s.st.bestX - s.st.predX) + s.st.Bits(s.st.bestY - s.st.predY);
      EXPECT_EQ(s.st.bestCost, 16 * sad + 14 * bits) << w << "x" << h << " level " << level << " block " << bx << "," << by;
      if (refine) {
        TLXVC::RefineBlock rb{};
        rb.speed = 0;
        rb.search = &s.st;
        rb.srcY = src;
        rb.mbX = bx / 16;
        rb.mbY = by / 16;
        rb.planeStride = s.ref.stride;
        rb.planes = s.ref.Planes();
        rb.metricKind = 0;
        rb.lambda = 14;
        TLXVC::RefineSubsample(rb, 0, 0, 16, 16, s.st.bestCost);
      }
      prevX = s.st.bestX;
      prevY = s.st.bestY;
      // The search stays inside its window.
      EXPECT_GE(bx + (s.st.bestX >> 2), -12);
      EXPECT_GE(by + (s.st.bestY >> 2), -12);
      if (!refine) {
        EXPECT_TRUE(s.st.bestX >= minX && s.st.bestX <= maxX && s.st.bestY >= minY && s.st.bestY <= maxY);
      }
      // Blocks whose match lies (partly) outside the picture have no true
      // match in the edge-replicated reference.
      const int32_t mx = bx + (qx >> 2), my = by + (qy >> 2);
      if (mx < 0 || my < 0 || mx + 17 > w || my + 17 > h) continue;
      ++total;
      if (std::abs(s.st.bestX - qx) <= tol && std::abs(s.st.bestY - qy) <= tol) ++good;
    }
  return static_cast<double>(good) / total;
}

TEST(MotionSearch, WholeSampleShiftsAreFoundExactly) {
  struct Case {
    int32_t w, h, qx, qy;
  };
  // One width for each range rule: below 320 (no wide search), 320-479,
  // 480-639 and 640 or more.
  const Case cases[] = {{176, 144, 20, -12}, {320, 240, 20, -12}, {512, 256, 20, -12}, {640, 480, 20, -12}};
  for (const Case& c : cases)
    for (int32_t level : {0, 1, 2}) {
      const double rate = MatchRate(c.w, c.h, c.qx, c.qy, level, false, 0);
      EXPECT_GE(rate, 0.99) << c.w << "x" << c.h << " level " << level;
    }
  // Larger motion is what the wide search of level 2 is for.
  const double wide = MatchRate(640, 480, 48, -28, 2, false, 0), local = MatchRate(640, 480, 48, -28, 0, false, 0);
  EXPECT_GE(wide, 0.85);
  EXPECT_GT(wide, local + 0.3);
}

TEST(MotionSearch, QuarterSampleShiftsAreRefinedToAQuarterSample) {
  for (const auto& v : {std::pair<int, int>{5, -3}, {2, 7}, {-9, 1}, {3, 3}}) {
    const double rate = MatchRate(320, 240, v.first, v.second, 2, true, 1);
    EXPECT_GE(rate, 0.95) << v.first << "," << v.second;
  }
}

// A search state with no partition costs yet, a window of 16 around the
// block and the zero vector as its one start candidate.
void StartOneCandidateSearch(SearchBed* s) {
  for (int i = 0; i < 8; ++i) {
    s->st.partitionSad[i] = 0x7FFF;
    s->st.partitionVector[i] = 0;
  }
  s->st.min16x16Sad = 0x7FFFFFF;
  s->st.SetWindow(16, 16);
  s->st.candidates[0][0] = s->st.candidates[0][1] = 0;
  s->st.candidateCount = 1;
}

// Searches a window of [-8, 8] from the one start (sx, sy) for the block of
// the reference at vector (mx, my), at the given level, with or without the
// partition minima.
void SearchSmallWindow(SearchBed* s, int32_t mx, int32_t my, int32_t sx, int32_t sy, int32_t level,
                       bool partitions) {
  alignas(64) uint8_t src[16 * 32];
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) src[y * 32 + x] = s->ref.At(0, 16 + x + mx / 4, 16 + y + my / 4)[0];
  StartOneCandidateSearch(s);
  s->st.SetWindow({-8, -8, 8, 8});
  s->st.candidates[0][0] = sx;
  s->st.candidates[0][1] = sy;
  s->st.predX = s->st.predY = 0;
  if (partitions)
    s->st.SearchWithPartitions(s->ref.At(0, 16, 16), src, 4, level);
  else
    s->st.Search(s->ref.At(0, 16, 16), src, 4, level, 16, 16);
}

// The window's edges belong to it: a match lying on an edge or in a
// corner of a small window is found exactly, by every search level, with
// and without the partition minima.
TEST(MotionSearch, MatchesOnTheWindowEdgesAreFound) {
  SearchBed s(64, 64);
  FillReference(&s, 64, 64, Texture(11, false));
  const int32_t matches[][2] = {{8, -8}, {-8, 8}, {8, 8}, {-8, -8}, {8, 0}, {0, -8}};
  for (const auto& m : matches)
    for (int32_t level : {0, 1, 2})
      for (bool partitions : {false, true}) {
        SearchSmallWindow(&s, m[0], m[1], 0, 0, level, partitions);
        EXPECT_EQ(s.st.bestX, m[0]) << m[0] << "," << m[1] << " level " << level << " partitions " << partitions;
        EXPECT_EQ(s.st.bestY, m[1]) << m[0] << "," << m[1] << " level " << level << " partitions " << partitions;
      }
}

// A match one sample past the window's edge, next to a start on that edge
// or corner or one step further in, is never taken, whichever step
// measures it.
TEST(MotionSearch, MatchesPastTheWindowEdgesAreNotTaken) {
  SearchBed s(64, 64);
  FillReference(&s, 64, 64, Texture(11, false));
  // Start, then the match one sample outside the window [-8, 8].
  const int32_t cases[][4] = {{8, 0, 12, 0},  {-8, 0, -12, 0},   {0, 8, 0, 12},  {0, -8, 0, -12},
                               {8, 8, 12, 8},  {-8, -8, -8, -12}, {4, 0, 12, 0},  {0, -4, 0, -12}};
  for (const auto& c : cases)
    for (int32_t level : {0, 1, 2})
      for (bool partitions : {false, true}) {
        SearchSmallWindow(&s, c[2], c[3], c[0], c[1], level, partitions);
        EXPECT_TRUE(s.st.bestX >= -8 && s.st.bestX <= 8 && s.st.bestY >= -8 && s.st.bestY <= 8)
            << c[2] << "," << c[3] << " level " << level << " partitions " << partitions << ": " << s.st.bestX << ","
            << s.st.bestY;
      }
}

// A window empty in one component or both holds no position: no start and
// no step is taken, at any level, for every kind of search.
TEST(MotionSearch, EmptyWindowsTakeNothing) {
  SearchBed s(64, 64);
  FillReference(&s, 64, 64, Texture(11, false));
  alignas(64) uint8_t src[16 * 32];
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) src[y * 32 + x] = s.ref.At(0, 16 + x, 16 + y)[0];
  const int32_t windows[][4] = {{8, -8, -8, 8}, {-8, 8, 8, -8}, {4, 4, 0, 0}};  // min x, min y, max x, max y
  for (const auto& w : windows)
    for (int32_t level : {0, 1, 2})
      for (int32_t kind = 0; kind < 3; ++kind) {
        StartOneCandidateSearch(&s);
        s.st.SetWindow({w[0], w[1], w[2], w[3]});
        s.st.predX = s.st.predY = 0;
        s.st.partitionSad[4] = 0;  // the 8x8 search takes the start's SAD as known
        if (kind == 0)
          s.st.Search(s.ref.At(0, 16, 16), src, 4, level, 16, 16);
        else if (kind == 1)
          s.st.SearchWithPartitions(s.ref.At(0, 16, 16), src, 4, level);
        else
          s.st.SearchPartition(s.ref.At(0, 16, 16), src, 4, level, 8, 8, 4);
        EXPECT_EQ(s.st.bestCost, TLXVC::MotionSearchState::kNoCost) << w[0] << "," << w[1] << " level " << level
                                                                    << " kind " << kind;
      }
}

TEST(MotionSearch, VectorBitsAndWindow) {
  SearchBed s(176, 144);
  EXPECT_EQ(s.st.mvBits[0], 1);
  EXPECT_EQ(s.st.mvBits[1], 3);
  EXPECT_EQ(s.st.mvBits[-1], 3);
  EXPECT_EQ(s.st.mvBits[2], 5);
  EXPECT_EQ(s.st.mvBits[-2], 5);
  EXPECT_EQ(s.st.Bits(100000), 35);  // beyond the table: still the code length
  // Every entry, to both ends of the table, is the code length.
  const int32_t n = s.st.mvBitsHalf;
  EXPECT_GE(n, 32768 + 512);  // any predictor less any position of the window
  for (int32_t d = -n; d < n; ++d) {
    uint32_t g = d <= 0 ? 1u - 2u * static_cast<uint32_t>(d) : 2u * static_cast<uint32_t>(d);
    int32_t length = 1;
    for (; g > 1; g >>= 1) length += 2;
    ASSERT_EQ(s.st.mvBits[d], length) << d;
  }
  // A window given beyond the ranges (512) keeps what lies within them.
  s.st.SetWindow({-100000, -600, 100000, 40});
  EXPECT_EQ(s.st.Window().minX, -511);
  EXPECT_EQ(s.st.Window().minY, -511);
  EXPECT_EQ(s.st.Window().maxX, 511);
  EXPECT_EQ(s.st.Window().maxY, 40);
  s.st.SetWindow({600, 0, 700, 0});
  EXPECT_GT(s.st.Window().minX, s.st.Window().maxX);  // still empty
  s.st.SetWindow(0, 0);
  EXPECT_EQ(s.st.Window().minX, -48);  // 12 samples left of the picture
  EXPECT_EQ(s.st.Window().minY, -48);
  EXPECT_EQ(s.st.bestCost, TLXVC::MotionSearchState::kNoCost);
  s.st.SetWindow(160, 128);
  EXPECT_EQ(s.st.Window().maxX, 4 * 16 - 20);  // 11 samples past the right edge
  EXPECT_EQ(s.st.Window().maxY, 4 * 16 - 20);
  s.st.SetWindow(64, 64);
  EXPECT_EQ(s.st.Window().minX, 16 - 4 * 80);
  EXPECT_EQ(s.st.Window().maxX, 4 * (176 - 64) - 20);
  SearchBed big(1280, 720);
  big.st.SetWindow(640, 320);
  EXPECT_EQ(big.st.Window().minX, 16 - 512);  // the vector range
  EXPECT_EQ(big.st.Window().maxX, 512 - 21);
}

TEST(MotionSearch, PartitionMinimaFollowEveryMeasuredPosition) {
  SearchBed s(64, 64);
  const Texture tex(5, false);
  FillReference(&s, 64, 64, tex);
  alignas(64) uint8_t src[16 * 32];
  // Top half moved by (1, 0), bottom half by (-1, 0) samples.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) src[y * 32 + x] = s.ref.At(0, 16 + x + (y < 8 ? 1 : -1), 16 + y)[0];
  StartOneCandidateSearch(&s);
  s.st.predX = s.st.predY = 0;
  s.st.SearchWithPartitions(s.ref.At(0, 16, 16), src, 4, 0);
  EXPECT_EQ(s.st.partitionSad[0], 0);  // 16x8 top
  EXPECT_EQ(s.st.partitionVector[0], 4);
  EXPECT_EQ(s.st.partitionSad[1], 0);  // 16x8 bottom
  EXPECT_EQ(s.st.partitionVector[1], static_cast<int32_t>(0xFFFCu));
  EXPECT_GT(s.st.min16x16Sad, 0);
  EXPECT_LE(s.st.min16x16Sad, s.st.bestCost / 16);
}

// On flat pictures (every distortion 0) the cost is lambda times the
// vector bits alone. With a negative lambda a longer vector costs less, so
// a distortion that reaches the best cost does not rule a position out:
// both searches leave the predictor. Predictors far from the window, to
// either end of their type, are met as well.
TEST(MotionSearch, CostsOfNegativeLambdasAndFarPredictors) {
  SearchBed s(64, 64);
  for (int32_t y = -kPad; y < 64 + kPad; ++y)
    for (int32_t x = -kPad; x < 64 + kPad; ++x) s.ref.At(0, x, y)[0] = 128;
  s.ref.Finish();
  alignas(64) uint8_t src[16 * 32];
  memset(src, 128, sizeof(src));
  struct Case {
    int32_t lambda;
    int16_t predX, predY;
  };
  for (bool partitions : {false, true})
    for (const Case& c : {Case{-4, 0, 0}, Case{4, 0, 0}, Case{4, 1026, 0}, Case{-4, -1026, 0}, Case{4, 32767, -32768},
                          Case{-4, -32768, 32767}}) {
      StartOneCandidateSearch(&s);
      s.st.predX = c.predX;
      s.st.predY = c.predY;
      if (partitions)
        s.st.SearchWithPartitions(s.ref.At(0, 16, 16), src, c.lambda, 0);
      else
        s.st.Search(s.ref.At(0, 16, 16), src, c.lambda, 0, 16, 16);
      const int32_t bits = s.st.Bits(s.st.bestX - c.predX) + s.st.Bits(s.st.bestY - c.predY);
      const int32_t start = s.st.Bits(-c.predX) + s.st.Bits(-c.predY);
      EXPECT_EQ(s.st.bestCost, c.lambda * bits) << partitions << " " << c.lambda << " " << c.predX;
      EXPECT_EQ(s.st.bestBits, bits);
      if (c.predX == 0)
        EXPECT_EQ(bits == start, c.lambda > 0) << partitions << " " << c.lambda;
      else
        EXPECT_NE(bits, start) << partitions << " " << c.lambda << " " << c.predX;  // moved along the length
    }
}

// The refinement reads the half-sample planes at most one sample beyond the
// block at its whole-sample vector on each side, the window the encoder
// builds its plane tiles for: with every sample around that window
// changed, each result stays; a window one sample smaller on any side
// changes some.
TEST(MotionSearch, RefinementReadsOneSampleAroundTheBlock) {
  SearchBed s(64, 48);
  std::mt19937 rng(11);
  for (int32_t y = -kPad; y < 48 + kPad; ++y)
    for (int32_t x = -kPad; x < 64 + kPad; ++x) s.ref.At(0, x, y)[0] = static_cast<uint8_t>(rng());
  s.ref.Finish();
  const std::vector<uint8_t> whole[3] = {s.ref.buf[1], s.ref.buf[2], s.ref.buf[3]};
  // The planes as built, with the samples within 8 of columns x0 .. x1 and
  // rows y0 .. y1 but outside them complemented.
  auto keepOnly = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int p = 0; p < 3; ++p) {
      s.ref.buf[p + 1] = whole[p];
      for (int32_t y = y0 - 8; y <= y1 + 8; ++y)
        for (int32_t x = x0 - 8; x <= x1 + 8; ++x)
          if (x < x0 || x > x1 || y < y0 || y > y1) s.ref.At(p + 1, x, y)[0] ^= 0xFF;
    }
  };
  struct Block {
    int32_t x, y, w, h;
  };
  const Block blocks[] = {{0, 0, 16, 16}, {0, 8, 16, 8}, {8, 0, 8, 16}, {8, 8, 8, 8},
                          {4, 0, 4, 8},   {0, 4, 8, 4},  {12, 12, 4, 4}};
  alignas(64) uint8_t src[16 * 32];
  int32_t changed[4] = {0, 0, 0, 0};
  for (int round = 0; round < 12; ++round)
    for (const Block& b : blocks)
      for (int32_t metric : {0, 1}) {
        for (auto& v : src) v = static_cast<uint8_t>(rng());
        const int32_t mbX = static_cast<int32_t>(rng() % 4), mbY = static_cast<int32_t>(rng() % 3);
        const int32_t vx = static_cast<int32_t>(rng() % 13) - 6, vy = static_cast<int32_t>(rng() % 13) - 6;
        const int32_t x = 16 * mbX + b.x + vx, y = 16 * mbY + b.y + vy;
        auto refine = [&]() {
          s.st.SetWindow(16 * mbX, 16 * mbY);
          s.st.predX = 8;
          s.st.predY = -4;
          s.st.bestX = static_cast<int16_t>(4 * vx);
          s.st.bestY = static_cast<int16_t>(4 * vy);
          s.st.bestCost = 16 * 1500;
          TLXVC::RefineBlock rb{};
          rb.speed = 0;
          rb.search = &s.st;
          rb.srcY = src;
          rb.mbX = mbX;
          rb.mbY = mbY;
          rb.planeStride = s.ref.stride;
          rb.planes = s.ref.Planes();
          rb.metricKind = metric;
          rb.lambda = 14;
          TLXVC::RefineSubsample(rb, b.x, b.y, b.w, b.h, 1 << 26);
          return std::array<int32_t, 3>{s.st.bestX, s.st.bestY, s.st.bestCost};
        };
        for (int p = 0; p < 3; ++p) s.ref.buf[p + 1] = whole[p];
        const std::array<int32_t, 3> want = refine();
        keepOnly(x - 1, y - 1, x + b.w, y + b.h);
        EXPECT_EQ(refine(), want) << "block " << b.x << "," << b.y << " " << b.w << "x" << b.h << " vector " << vx
                                  << "," << vy << " metric " << metric;
        const int32_t smaller[4][4] = {{x, y - 1, x + b.w, y + b.h},
                                       {x - 1, y, x + b.w, y + b.h},
                                       {x - 1, y - 1, x + b.w - 1, y + b.h},
                                       {x - 1, y - 1, x + b.w, y + b.h - 1}};
        for (int k = 0; k < 4; ++k) {
          keepOnly(smaller[k][0], smaller[k][1], smaller[k][2], smaller[k][3]);
          changed[k] += refine() != want;
        }
      }
  for (int k = 0; k < 4; ++k) EXPECT_GT(changed[k], 0) << "side " << k;
}

// A source block read in place with its picture's stride gives the results
// of the same block copied to stride 32, at every search level and size
// (every batch size of the kernels is met on the way).
TEST(MotionSearch, SourceReadInPlaceGivesTheCopysResults) {
  SearchBed s(320, 240);
  const Texture tex(3, false);
  FillReference(&s, 320, 240, tex);
  // The source picture: the texture moved by (12, -7) samples, with noise,
  // in rows of an odd stride.
  constexpr int32_t kSrcStride = 333;
  std::vector<uint8_t> pic(static_cast<size_t>(kSrcStride) * 240);
  std::mt19937 rng(9);
  for (int32_t y = 0; y < 240; ++y)
    for (int32_t x = 0; x < 320; ++x)
      pic[static_cast<size_t>(y) * kSrcStride + x] =
          static_cast<uint8_t>(tex.At(4 * (x + 12), 4 * (y - 7)) ^ (rng() % 8 == 0 ? 0x10 : 0));
  alignas(64) uint8_t copy[16 * 32];
  int32_t moved = 0;
  for (int32_t level : {0, 1, 2})
    for (int32_t size : {16, 8, 4})
      for (int32_t by = 16; by + 32 <= 240; by += 48)
        for (int32_t bx = 16; bx + 32 <= 320; bx += 40) {
          const uint8_t* block = pic.data() + static_cast<size_t>(by) * kSrcStride + bx;
          for (int32_t y = 0; y < size; ++y) memcpy(copy + 32 * y, block + y * kSrcStride, static_cast<size_t>(size));
          auto search = [&](const uint8_t* src, int32_t stride) {
            s.st.SetWindow(bx, by);
            s.st.candidates[0][0] = 8;
            s.st.candidates[0][1] = -4;
            s.st.candidates[1][0] = s.st.candidates[1][1] = 0;
            s.st.candidateCount = 2;
            s.st.predX = 8;
            s.st.predY = -4;
            s.st.Search(s.ref.At(0, bx, by), src, 14, level, size, size, stride);
            return std::array<int32_t, 4>{s.st.bestX, s.st.bestY, s.st.bestCost, s.st.bestBits};
          };
          const std::array<int32_t, 4> want = search(copy, 32);
          EXPECT_EQ(search(block, kSrcStride), want) << "level " << level << " size " << size << " block " << bx
                                                     << "," << by;
          moved += want[0] != 8 || want[1] != -4;
        }
  EXPECT_GT(moved, 100);  // the searches left their start
}

// The checkerboard searches end as searches of each block one at a time
// from the starts its neighbours' results give, at every level: on a
// picture whose halves moved apart, with noise, in rows of an odd stride,
// of a width whose rows hold 9 and 10 blocks in turn; with a negative
// lambda too (the searches of the general form).
TEST(MotionSearch, GridSearchesAreEachBlocksSearchFromItsNeighbours) {
  constexpr int32_t kW = 336, kH = 208, kSrcStride = 347, kUp = (kW - 32) / 32;
  SearchBed s(kW, kH);
  const Texture tex(41, false);
  FillReference(&s, kW, kH, tex);
  std::vector<uint8_t> pic(static_cast<size_t>(kSrcStride) * kH);
  std::mt19937 rng(43);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const int32_t dx = x < kW / 2 ? 3 : -5, dy = y < kH / 2 ? -2 : 6;
      pic[static_cast<size_t>(y) * kSrcStride + x] =
          static_cast<uint8_t>(tex.At(4 * (x + dx), 4 * (y + dy)) ^ (rng() % 4 == 0 ? 0x08 : 0));
    }
  const uint8_t* ref = s.ref.At(0, 0, 0);
  auto near = [](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return std::abs(ax - bx) <= 7 && std::abs(ay - by) <= 7;
  };
  for (int32_t run = 0; run < 6; ++run) {
    const int32_t lambda = run < 3 ? 115 : -20, level = run % 3;
    std::vector<TLXVC::MotionSearchState::GridBlock> grid(200);
    const int32_t count = s.st.SearchGrid(ref, pic.data(), kSrcStride, lambda, level, kUp, grid.data());
    ASSERT_EQ(count, 6 * 9 + 5 * 10);
    int32_t k = 0, moved = 0;
    for (int32_t y = 16; y < kH - 16; y += 16)
      for (int32_t x = 16 + (y & 16); x < kW - 16; x += 32, ++k) {
        int32_t starts[3][2], n = 0;
        if (x != 16 + (y & 16)) {
          starts[n][0] = grid[k - 1].vecX;
          starts[n][1] = grid[k - 1].vecY;
          ++n;
        }
        if (y > 16 && (n == 0 || !near(starts[0][0], starts[0][1], grid[k - kUp].vecX, grid[k - kUp].vecY))) {
          starts[n][0] = grid[k - kUp].vecX;
          starts[n][1] = grid[k - kUp].vecY;
          ++n;
        }
        bool zeroNear = false;
        for (int32_t i = 0; i < n; ++i) zeroNear = zeroNear || near(starts[i][0], starts[i][1], 0, 0);
        if (!zeroNear) {
          starts[n][0] = starts[n][1] = 0;
          ++n;
        }
        s.st.SetWindow(x, y);
        memcpy(s.st.candidates, starts, sizeof(starts));
        s.st.candidateCount = n;
        s.st.predX = static_cast<int16_t>(starts[0][0]);
        s.st.predY = static_cast<int16_t>(starts[0][1]);
        s.st.Search(ref + y * s.ref.stride + x, pic.data() + y * kSrcStride + x, lambda, level, 16, 16,
                    kSrcStride);
        SCOPED_TRACE(testing::Message() << "lambda " << lambda << " level " << level << " block " << x << "," << y);
        EXPECT_EQ(grid[k].x, x);
        EXPECT_EQ(grid[k].y, y);
        EXPECT_EQ(grid[k].vecX, s.st.bestX);
        EXPECT_EQ(grid[k].vecY, s.st.bestY);
        EXPECT_EQ(grid[k].cost, s.st.bestCost);
        moved += s.st.bestX != 0 || s.st.bestY != 0;
      }
    EXPECT_GT(moved, count / 2) << lambda << " " << level;  // the starts carried the motion on
  }
}

// The positions the search kernels are given, as vectors from the block's
// reference sample at (0, 0); the kernels themselves are the table's.
struct MeasuredPositions {
  static MeasuredPositions* active;
  const TLXVC::DspTable* real;
  const uint8_t* base;
  intptr_t stride;
  std::set<std::pair<int32_t, int32_t>> seen;
  void Note(const uint8_t* r) {
    const intptr_t at = r - base, half = stride / 2;
    const intptr_t y = at >= 0 ? (at + half) / stride : -((half - at) / stride);
    seen.insert({static_cast<int32_t>(4 * (at - y * stride)), static_cast<int32_t>(4 * y)});
  }
  template <int C>
  static int32_t Sad(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t rows) {
    active->Note(r);
    return active->real->sad[C](s, ss, r, rs, rows);
  }
  template <int C>
  static void Sad3(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int32_t rs,
                   int32_t rows, int32_t out[3]) {
    for (const uint8_t* r : {r0, r1, r2}) active->Note(r);
    active->real->sad3[C](s, ss, r0, r1, r2, rs, rows, out);
  }
  template <int C>
  static void Sad4(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                   const uint8_t* r3, int32_t rs, int32_t rows, int32_t out[4]) {
    for (const uint8_t* r : {r0, r1, r2, r3}) active->Note(r);
    active->real->sad4[C](s, ss, r0, r1, r2, r3, rs, rows, out);
  }
  static int32_t Parts(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t v, int32_t bv[8],
                       int16_t bc[8]) {
    active->Note(r);
    return active->real->sadPartitions(s, ss, r, rs, v, bv, bc);
  }
  static void Parts3(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                     int32_t rs, const int32_t v[3], int32_t bv[8], int16_t bc[8], int32_t out[3]) {
    for (const uint8_t* r : {r0, r1, r2}) active->Note(r);
    active->real->sadPartitions3(s, ss, r0, r1, r2, rs, v, bv, bc, out);
  }
  static void Parts4(const uint8_t* s, int32_t ss, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                     const uint8_t* r3, int32_t rs, const int32_t v[4], int32_t bv[8], int16_t bc[8],
                     int32_t out[4]) {
    for (const uint8_t* r : {r0, r1, r2, r3}) active->Note(r);
    active->real->sadPartitions4(s, ss, r0, r1, r2, r3, rs, v, bv, bc, out);
  }
  // The table with the recording kernels in place.
  static TLXVC::DspTable Table(const TLXVC::DspTable& real) {
    TLXVC::DspTable t = real;
    t.sad[0] = Sad<0>, t.sad[1] = Sad<1>, t.sad[2] = Sad<2>;
    t.sad3[0] = Sad3<0>, t.sad3[1] = Sad3<1>, t.sad3[2] = Sad3<2>;
    t.sad4[0] = Sad4<0>, t.sad4[1] = Sad4<1>, t.sad4[2] = Sad4<2>;
    t.sadPartitions = Parts, t.sadPartitions3 = Parts3, t.sadPartitions4 = Parts4;
    return t;
  }
};
MeasuredPositions* MeasuredPositions::active = nullptr;

// Where a search ended: its vector, cost and bits.
std::array<int32_t, 4> Outcome(const TLXVC::MotionSearchState& st) {
  return {st.bestX, st.bestY, st.bestCost, st.bestBits};
}

// A 640x480 bed over a texture of the seed given, recording the positions
// its kernels measure once its dsp is the recording table.
struct RecordingBed {
  explicit RecordingBed(uint32_t seed) : tex(seed, false) {
    FillReference(&s, 640, 480, tex);
    MeasuredPositions::active = &rec;
  }
  SearchBed s{640, 480};
  const Texture tex;
  MeasuredPositions rec{s.st.dsp, nullptr, s.ref.stride, {}};
  const TLXVC::DspTable* real = s.st.dsp;
  const TLXVC::DspTable recording = MeasuredPositions::Table(*real);
};

// The search's steps one position at a time: each step's positions in
// order, every one measured (noted), a strictly cheaper one inside the
// window taken. Returns the index of the last taken, or -1.
struct PatternWalk {
  const TLXVC::MotionSearchState& st;
  const uint8_t* ref;
  intptr_t stride;
  const uint8_t* src;
  int32_t w, h, lambda;
  std::set<std::pair<int32_t, int32_t>> seen;
  int32_t x = 0, y = 0, best = TLXVC::MotionSearchState::kNoCost;

  int32_t Step(int32_t cx, int32_t cy, std::vector<std::pair<int32_t, int32_t>> offsets, bool all = true) {
    int32_t win = -1;
    for (size_t i = 0; i < offsets.size(); ++i) {
      const int32_t px = cx + offsets[i].first, py = cy + offsets[i].second;
      const bool inside = st.Inside(px, py);
      if (!inside && !all) continue;
      seen.insert({px, py});
      if (!inside) continue;
      const uint8_t* r = ref + (py >> 2) * stride + (px >> 2);
      int32_t sad = 0;
      for (int32_t j = 0; j < h; ++j)
        for (int32_t k = 0; k < w; ++k) sad += std::abs(src[j * 32 + k] - r[j * stride + k]);
      const int32_t cost = 16 * sad + lambda * (st.Bits(px - st.predX) + st.Bits(py - st.predY));
      if (cost < best) best = cost, x = px, y = py, win = static_cast<int32_t>(i);
    }
    return win;
  }
  // Diamond directions 0 left, 1 up, 2 right, 3 down.
  static std::pair<int32_t, int32_t> Dir(int32_t d) {
    const int32_t k[4][2] = {{-4, 0}, {0, -4}, {4, 0}, {0, 4}};
    return {k[(d + 4) % 4][0], k[(d + 4) % 4][1]};
  }
  void Diamond(int32_t* dir, int32_t limit) {
    int32_t win = Step(x, y, {Dir(0), Dir(1), Dir(2), Dir(3)});
    *dir = win;
    for (int32_t moves = win < 0 ? 0 : 1; *dir >= 0 && moves < limit; ++moves) {
      win = Step(x, y, {Dir(*dir - 1), Dir(*dir), Dir(*dir + 1)});
      *dir = win < 0 ? -1 : (*dir + 3 + win) % 4;
    }
  }
  void Run(int32_t level, int32_t picW) {
    // Hexagon directions 0..5, from up-left clockwise.
    const std::vector<std::pair<int32_t, int32_t>> hexagon = {{-8, -4}, {0, -8}, {8, -4}, {8, 4}, {0, 8}, {-8, 4}};
    const int32_t ring[16][2] = {{-16, 0}, {-16, 4}, {-16, 8}, {-8, 12}, {0, 16},   {8, 12},  {16, 8},   {16, 4},
                                 {16, 0},  {16, -4}, {16, -8}, {8, -12}, {0, -16}, {-8, -12}, {-16, -8}, {-16, -4}};
    const int32_t cls = std::min(w / 8 + h / 8, 4);
    const int32_t t1 = 16 * std::array<int32_t, 5>{400, 100, 200, 400, 800}[cls];
    const int32_t t2 = 16 * std::array<int32_t, 5>{4000, 1000, 2000, 4000, 1200}[cls];
    const int32_t count = st.candidateCount;
    int32_t dir = 0;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t cx = st.candidates[i][0], cy = st.candidates[i][1];
      if (!st.Inside(cx, cy)) continue;
      if (Step(cx, cy, {{0, 0}}) >= 0) dir = count >= 2 ? -1 : 0;
      if (level >= 2 && count >= 2) {
        const int32_t win = Step(cx, cy, {Dir(0), Dir(1), Dir(2), Dir(3)});
        if (win >= 0) dir = win;
      }
    }
    const int32_t rh = picW >= 640 ? 32 : picW / 20, rv = picW >= 640 ? 16 : picW / 40;
    bool small = true;
    if (level >= 1) {
      if (dir >= 0 && st.Inside(x, y)) Diamond(&dir, 3);
      if (best < t1) {
        small = dir >= 0;
      } else {
        small = false;
        bool wide = false;
        if (level == 2 && rv > 7 && best > t2) {
          const int32_t x0 = x, y0 = y;
          const TLXVC::MotionSearchState::VectorWindow& win = st.Window();
          const int32_t rowLo = std::max(win.minX - x0, -4 * rh), rowHi = std::min(win.maxX - x0, 4 * rh);
          for (int32_t d = rowLo; d < rowLo + 32 * ((rowHi + 1 - rowLo) / 32); d += 8) Step(x0 + d, y0, {{0, 0}});
          const int32_t colLo = std::max(win.minY - y0, -4 * (rh / 2)), colHi = std::min(win.maxY - y0, 4 * (rh / 2));
          for (int32_t d = colLo; d < colLo + 32 * ((colHi + 1 - colLo) / 32); d += 8) Step(x0, y0 + d, {{0, 0}});
          if (st.Inside(x, y)) Step(x, y, hexagon);
          if (best < t1) {
            small = wide = true;
          } else {
            const int32_t cx = x, cy = y;
            for (int32_t r = 1; r == 1 || r < rv / 4; ++r)
              for (const auto& o : ring) Step(cx, cy, {{r * o[0], r * o[1]}}, false);
          }
        }
        if (!wide) {
          if (st.Inside(x, y)) {
            const int32_t hx = x, hy = y;
            int32_t d = Step(hx, hy, {hexagon.begin(), hexagon.begin() + 3});
            const int32_t second = Step(hx, hy, {hexagon.begin() + 3, hexagon.end()});
            if (second >= 0) d = 3 + second;
            for (int32_t moves = d >= 0 ? 1 : 0; d >= 0 && moves < 17; ++moves) {
              std::vector<std::pair<int32_t, int32_t>> three;
              for (int32_t k = -1; k <= 1; ++k) three.push_back(hexagon[(d + k + 6) % 6]);
              const int32_t win = Step(x, y, three);
              d = win < 0 ? -1 : (d + win + 5) % 6;
            }
          }
          if (st.Inside(x, y)) Step(x, y, {{-4, -4}, {0, -4}, {4, -4}, {4, 0}, {4, 4}, {0, 4}, {-4, 4}, {-4, 0}});
        }
      }
    }
    if (small && st.Inside(x, y)) Diamond(&dir, 17);
  }
};

// One search of the bed's block at (bx, by) from `count` of the starts
// (predictor: the first), with the kernels recording the positions they
// measure, against the walk of its steps one position at a time; in the
// block's window or in `window` (min x, min y, max x, max y).
void ExpectTheWalksPositions(SearchBed* s, MeasuredPositions* rec, const uint8_t* src, int32_t bx, int32_t by,
                             const int32_t (*starts)[2], int32_t count, int32_t level, int32_t kind,
                             const int32_t* window = nullptr) {
  const int32_t size = kind == 2 ? 8 : 16;
  s->st.SetWindow(bx, by);
  if (window) s->st.SetWindow({window[0], window[1], window[2], window[3]});
  for (int32_t i = 0; i < count; ++i) memcpy(s->st.candidates[i], starts[i], sizeof(starts[i]));
  s->st.candidateCount = count;
  s->st.predX = static_cast<int16_t>(starts[0][0]);
  s->st.predY = static_cast<int16_t>(starts[0][1]);
  for (int i = 0; i < 8; ++i) s->st.partitionSad[i] = 0x7f80;
  s->st.min16x16Sad = 0xff00;
  rec->base = s->ref.At(0, bx, by);
  rec->seen.clear();
  const TLXVC::DspTable* real = s->st.dsp;
  const TLXVC::DspTable recording = MeasuredPositions::Table(*real);
  s->st.dsp = &recording;
  if (kind == 1)
    s->st.SearchWithPartitions(rec->base, src, 115, level);
  else
    s->st.Search(rec->base, src, 115, level, size, size);
  s->st.dsp = real;
  PatternWalk walk{s->st, rec->base, s->ref.stride, src, size, size, 115, {}};
  walk.Run(level, s->ctx.width);
  SCOPED_TRACE(testing::Message() << "block " << bx << "," << by << " level " << level << " kind " << kind
                                  << " start " << starts[0][0] << "," << starts[0][1]);
  EXPECT_EQ(rec->seen, walk.seen);
  EXPECT_EQ(s->st.bestX, walk.x);
  EXPECT_EQ(s->st.bestY, walk.y);
  EXPECT_EQ(s->st.bestCost, walk.best);
}

// The search measures every position of its steps once at least (a
// position is left out only where an earlier step measured it) and no
// other, and ends where the steps taken one position at a time end, at
// every level, 16x16 with and without the partition minima and 8x8: on a
// moving picture with noise near every edge of a 640x480 picture, and on
// a noise reference around a noisy copy of the block, where the walk
// stays at its start while the window cuts the cross and the rings
// around it on each side (at odd samples too), or no start lies inside
// the window, or (0, 0) does not either.
TEST(MotionSearch, MeasuresThePositionsOfItsStepsOnce) {
  RecordingBed bed(21);
  auto& [s, tex, rec, real, recording] = bed;
  std::mt19937 rng(23);
  alignas(64) uint8_t src[16 * 32];
  const int32_t starts[3][2] = {{48, -28}, {0, 0}, {-36, 20}};
  for (int32_t by : {0, 16, 48, 224, 432, 464})
    for (int32_t bx : {0, 16, 32, 304, 592, 608, 624}) {
      const int32_t noise = static_cast<int32_t>(rng() % 64);
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
          src[y * 32 + x] = static_cast<uint8_t>(tex.At(4 * (bx + x + 12), 4 * (by + y - 7)) ^ (rng() % (noise + 1)));
      for (int32_t level : {0, 1, 2})
        for (int32_t kind = 0; kind < 3; ++kind)
          ExpectTheWalksPositions(&s, &rec, src, bx, by, starts, 1 + (bx + by / 16 + level) % 3, level, kind);
    }
  SearchBed n(640, 480);
  for (int32_t y = -kPad; y < 480 + kPad; ++y)
    for (int32_t x = -kPad; x < 640 + kPad; ++x) n.ref.At(0, x, y)[0] = static_cast<uint8_t>(rng());
  n.ref.Finish();
  rec.stride = n.ref.stride;
  struct Case {
    int32_t bx, by, vx, vy;
  };
  // Starts where the window cuts the row or column on the left, right, top
  // and bottom, at whole and odd samples, and starts well inside.
  const Case cases[] = {{0, 224, 4, 0},   {0, 224, 4, 4},   {0, 224, 0, 0},    {608, 224, 48, 0},
                        {608, 224, 52, -4}, {304, 0, 0, 4},   {304, 0, 8, 0},    {304, 448, 0, 48},
                        {304, 448, 4, 44}, {304, 224, 0, 0}, {16, 16, -60, -60}, {624, 464, 0, 0}};
  for (const Case& c : cases) {
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const int32_t v =
            n.ref.At(0, c.bx + x + c.vx / 4, c.by + y + c.vy / 4)[0] + static_cast<int32_t>(rng() % 29) - 14;
        src[y * 32 + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    const int32_t start[2][2] = {{c.vx, c.vy}, {0, 0}};
    const int32_t outside[1][2] = {{4 * 700, 0}};
    for (int32_t kind = 0; kind < 2; ++kind) {
      ExpectTheWalksPositions(&n, &rec, src, c.bx, c.by, start, 1, 2, kind);
      EXPECT_EQ(n.st.bestX, c.vx);  // the start stays the best
      EXPECT_EQ(n.st.bestY, c.vy);
      EXPECT_GT(rec.seen.size(), 75u);  // through the cross and the rings
      ExpectTheWalksPositions(&n, &rec, src, c.bx, c.by, start, 2, 2, kind);
      ExpectTheWalksPositions(&n, &rec, src, c.bx, c.by, outside, 1, 2, kind);
      // A window without (0, 0): the cross starts there unmeasured.
      const int32_t away[4] = {8, -32, 72, 32};
      ExpectTheWalksPositions(&n, &rec, src, c.bx, c.by, outside, 1, 2, kind, away);
    }
  }
}

// The search of a sub-partition from its 16x16-search minimum takes that
// position's SAD from the minimum: it ends where Search ends, with the
// same cost and bits, and measures the positions Search measures, less
// the start where no later step measures it again and less positions the
// 16x16 search measured (their SADs are no less than the minimum), which
// it leaves out where they cannot win (at level 2 starts and their
// neighbours, at levels 1 and 2 hexagon and square points); every
// sub-partition, level and start set, on blocks whose halves and quarters
// moved apart.
TEST(MotionSearch, PartitionSearchesTakeTheirStartsSadFromTheMinima) {
  RecordingBed bed(31);
  auto& [s, tex, rec, real, recording] = bed;
  // Sub-partitions in partitionSad's order: x, y, width, height.
  const int32_t rects[8][4] = {{0, 0, 16, 8}, {0, 8, 16, 8}, {0, 0, 8, 16}, {8, 0, 8, 16},
                               {0, 0, 8, 8},  {8, 0, 8, 8},  {0, 8, 8, 8},  {8, 8, 8, 8}};
  std::mt19937 rng(37);
  alignas(64) uint8_t src[16 * 32];
  int32_t fromMinimum = 0, skipped = 0, measuredBefore[3] = {0, 0, 0};
  for (int32_t by : {0, 32, 224, 464})
    for (int32_t bx : {0, 48, 320, 624}) {
      // Each quarter moved on its own, with noise.
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
          const int32_t q = (y / 8) * 2 + x / 8;
          const int32_t dx = 2 * (q & 1) - 1 + (q == 3 ? 3 : 0), dy = (q >> 1) - 2;
          src[y * 32 + x] = static_cast<uint8_t>(tex.At(4 * (bx + x + dx), 4 * (by + y + dy)) ^ (rng() % 8));
        }
      // Each level with a small lambda, then with a large one, with which
      // cheaper vectors win over the minima.
      for (int32_t run = 0; run < 6; ++run) {
        const int32_t level = run % 3, lambda = run < 3 ? 60 : 900;
        s.st.SetWindow(bx, by);
        s.st.candidates[0][0] = 4 * static_cast<int32_t>(rng() % 5) - 8;
        s.st.candidates[0][1] = -4;
        s.st.candidates[1][0] = s.st.candidates[1][1] = 0;
        s.st.candidateCount = 2;
        s.st.predX = s.st.predY = 0;
        for (int i = 0; i < 8; ++i) s.st.partitionSad[i] = 0x7f80;
        s.st.min16x16Sad = 0xff00;
        rec.base = s.ref.At(0, bx, by);
        rec.seen.clear();
        s.st.dsp = &recording;
        s.st.SearchWithPartitions(s.ref.At(0, bx, by), src, lambda, level);
        s.st.dsp = real;
        const std::set<std::pair<int32_t, int32_t>> seen16 = rec.seen;
        for (int32_t part = 0; part < 8; ++part) {
          const int32_t* r = rects[part];
          const int32_t packed = s.st.partitionVector[part];
          const int32_t sx = static_cast<int16_t>(packed & 0xffff), sy = static_cast<int16_t>(packed >> 16);
          const int32_t pmv[2] = {4 * static_cast<int32_t>(rng() % 9) - 16, 4 * static_cast<int32_t>(rng() % 3)};
          for (int32_t count = 1; count <= 3; ++count) {
            const int32_t starts[3][2] = {{sx, sy}, {0, 0}, {pmv[0], pmv[1]}};
            const uint8_t* ref = s.ref.At(0, bx + r[0], by + r[1]);
            const uint8_t* block = src + r[1] * 32 + r[0];
            std::array<int32_t, 4> result[2];
            std::set<std::pair<int32_t, int32_t>> seen[2];
            for (int32_t k = 0; k < 2; ++k) {
              memcpy(s.st.candidates, starts, sizeof(starts));
              s.st.candidateCount = count;
              s.st.predX = static_cast<int16_t>(pmv[0]);
              s.st.predY = static_cast<int16_t>(pmv[1]);
              rec.base = ref;
              rec.seen.clear();
              s.st.dsp = &recording;
              if (k == 0)
                s.st.Search(ref, block, lambda, level, r[2], r[3]);
              else
                s.st.SearchPartition(ref, block, lambda, level, r[2], r[3], part);
              s.st.dsp = real;
              result[k] = Outcome(s.st);
              seen[k] = rec.seen;
            }
            SCOPED_TRACE(testing::Message() << "block " << bx << "," << by << " level " << level << " part " << part
                                            << " starts " << count << " lambda " << lambda);
            EXPECT_EQ(result[1], result[0]);
            if (s.st.Inside(sx, sy)) {
              ++fromMinimum;
              skipped += seen[1].insert({sx, sy}).second;
            }
            for (const auto& p : seen[1]) EXPECT_EQ(seen[0].count(p), 1u) << p.first << "," << p.second;
            for (const auto& p : seen[0]) {
              if (seen[1].count(p)) continue;
              EXPECT_EQ(seen16.count(p), 1u) << p.first << "," << p.second;
              ++measuredBefore[level];
            }
          }
        }
      }
    }
  EXPECT_GT(fromMinimum, 300);
  EXPECT_GT(skipped, fromMinimum / 2);  // most starts are not measured at all
  // Left out where they cannot win: none at level 0.
  EXPECT_EQ(measuredBefore[0], 0);
  EXPECT_GT(measuredBefore[1], 50) << measuredBefore[1];
  EXPECT_GT(measuredBefore[2], 100) << measuredBefore[2];
  // -1 is a block of another kind, and a minimum at its start value was
  // set by no position (its vector is an earlier one's): both are searched
  // as Search does.
  s.st.partitionSad[4] = 0x7f80;
  // The start (8, 0) matches exactly.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) src[y * 32 + x] = s.ref.At(0, 50 + x, 32 + y)[0];
  for (int32_t part : {-1, 4}) {
    int32_t got[3];
    for (int32_t k = 0; k < 2; ++k) {
      s.st.SetWindow(48, 32);
      s.st.candidates[0][0] = 8;
      s.st.candidates[0][1] = 0;
      s.st.candidateCount = 1;
      s.st.predX = s.st.predY = 0;
      if (k == 0)
        s.st.SearchPartition(s.ref.At(0, 48, 32), src, 60, 1, 8, 8, part);
      else
        s.st.Search(s.ref.At(0, 48, 32), src, 60, 1, 8, 8);
      if (k == 0) {
        got[0] = s.st.bestX, got[1] = s.st.bestY, got[2] = s.st.bestCost;
        continue;
      }
      EXPECT_EQ(got[0], s.st.bestX) << part;
      EXPECT_EQ(got[1], s.st.bestY) << part;
      EXPECT_EQ(got[2], s.st.bestCost) << part;
      EXPECT_EQ(s.st.bestCost, 60 * s.st.bestBits);
    }
  }
}

// A 16x16 search given its first start's SAD ends where Search ends, with
// the same cost and bits, and measures the positions Search measures less
// that start where no later step measures it again; every level, start
// set and lambda, after a search of partition minima of the same block
// whose notes for the partition searches it must not take as its own.
TEST(MotionSearch, SearchesFromTheFirstStartsSadEndAsSearchDoes) {
  RecordingBed bed(43);
  auto& [s, tex, rec, real, recording] = bed;
  std::mt19937 rng(41);
  alignas(64) uint8_t src[16 * 32];
  int32_t runs = 0, unmeasured = 0;
  for (int32_t by : {0, 32, 224, 464})
    for (int32_t bx : {0, 48, 320, 624}) {
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
          src[y * 32 + x] = static_cast<uint8_t>(tex.At(4 * (bx + x + 3), 4 * (by + y - 2)) ^ (rng() % 16));
      const uint8_t* ref = s.ref.At(0, bx, by);
      for (int32_t run = 0; run < 6; ++run) {
        const int32_t level = run % 3, lambda = run < 3 ? 60 : 900;
        const int32_t starts[3][2] = {{4 * static_cast<int32_t>(rng() % 5) - 8, -4}, {0, 0}, {12, 8}};
        const int32_t pmv[2] = {4 * static_cast<int32_t>(rng() % 9) - 16, 4 * static_cast<int32_t>(rng() % 3)};
        for (int32_t count = 1; count <= 3; ++count) {
          std::array<int32_t, 4> result[2];
          std::set<std::pair<int32_t, int32_t>> seen[2];
          for (int32_t k = 0; k < 2; ++k) {
            s.st.SetWindow(bx, by);
            memcpy(s.st.candidates, starts, sizeof(starts));
            s.st.candidateCount = count;
            s.st.predX = static_cast<int16_t>(pmv[0]);
            s.st.predY = static_cast<int16_t>(pmv[1]);
            for (int i = 0; i < 8; ++i) s.st.partitionSad[i] = 0x7f80;
            s.st.min16x16Sad = 0xff00;
            s.st.SearchWithPartitions(ref, src, lambda, 2);
            s.st.SetWindow(bx, by);
            rec.base = ref;
            rec.seen.clear();
            s.st.dsp = &recording;
            if (k == 0) {
              s.st.Search(ref, src, lambda, level, 16, 16);
            } else {
              const int32_t sad = real->sad[2](src, 32, ref + (starts[0][1] >> 2) * s.ref.stride + (starts[0][0] >> 2),
                                               static_cast<int32_t>(s.ref.stride), 16);
              s.st.SearchWithFirstSad(ref, src, lambda, level, sad);
            }
            s.st.dsp = real;
            result[k] = Outcome(s.st);
            seen[k] = rec.seen;
          }
          SCOPED_TRACE(testing::Message() << "block " << bx << "," << by << " level " << level << " starts " << count
                                          << " lambda " << lambda);
          EXPECT_EQ(result[1], result[0]);
          for (const auto& p : seen[1]) EXPECT_EQ(seen[0].count(p), 1u) << p.first << "," << p.second;
          for (const auto& p : seen[0]) {
            if (seen[1].count(p)) continue;
            EXPECT_EQ(p, std::make_pair(starts[0][0], starts[0][1]));
          }
          ++runs;
          unmeasured += seen[1].count({starts[0][0], starts[0][1]}) == 0;
        }
      }
    }
  EXPECT_GT(unmeasured, runs / 2);  // the start is mostly not measured at all
}

TEST(BorderExtension, EdgesAreReplicated) {
  std::vector<uint8_t> mem(80 * 80, 0xEE);
  uint8_t* plane = mem.data() + 16 * 80 + 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) plane[y * 80 + x] = static_cast<uint8_t>(y * 16 + x);
  TLXVC::PadPlane(plane, 16, 16, 16, 16, 80);
  for (int y = -16; y < 32; ++y)
    for (int x = -16; x < 32; ++x) {
      const int cy = y < 0 ? 0 : y > 15 ? 15 : y, cx = x < 0 ? 0 : x > 15 ? 15 : x;
      ASSERT_EQ(plane[y * 80 + x], cy * 16 + cx) << x << "," << y;
    }
  EXPECT_EQ(mem[0], 0);  // corners take the corner samples
  EXPECT_EQ(mem[47], 15);
  std::vector<uint8_t> m12(48 * 4, 0xEE);
  for (int y = 1; y < 3; ++y) memset(m12.data() + 48 * y + 12, 0, 8);
  TLXVC::PadPlane(m12.data() + 48 + 12, 8, 2, 12, 1, 48);
  EXPECT_EQ(m12[48 + 0], 0);    // 12 samples replicated on the left
  EXPECT_EQ(m12[48 + 31], 0);   // and 12 on the right
  EXPECT_EQ(m12[48 + 32], 0xEE);
}

}  // namespace
