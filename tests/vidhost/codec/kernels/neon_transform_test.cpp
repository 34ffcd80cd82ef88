// The NEON transform and quantisation kernels against the plain ones at
// every qp and both offset classes: levels, last-nonzero indices (-1 for a
// zero residual), reconstructed samples, and the cleared coefficients.
#include <gtest/gtest.h>

#include "codec/kernels/transform.h"
#include "kernel_harness.h"

namespace {

using namespace TLXVC;
using namespace kernel_test;

struct Blocks {
  explicit Blocks(uint32_t seed, Pattern pattern) : src(16 * 16), pred(16 * 16) {
    Fill(src.data, 256, pattern, seed);
    Fill(pred.data, 256, pattern == kExtremes ? kExtremes : kRandom, seed + 1);
    if (pattern == kZero) memcpy(pred.data, src.data, 256);  // a zero residual
  }
  Aligned src, pred;
};

std::vector<int16_t> RandomCoefficients(std::mt19937& rng, size_t n, int32_t range) {
  std::vector<int16_t> c(n);
  for (auto& v : c) v = rng() % 3 ? 0 : static_cast<int16_t>(static_cast<int32_t>(rng() % (2 * range + 1)) - range);
  return c;
}

TEST(TransformKernels, ForwardQuantisationEqualsPlain) {
  const DspTable& n = Neon();
  const DspTable& p = Plain();
  uint32_t seed = 1;
  for (Pattern pattern : {kRandom, kExtremes, kZero})
    for (int32_t qp = 0; qp <= 51; ++qp)
      for (int32_t offClass : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "qp " << qp << " class " << offClass << " pattern " << pattern);
        Blocks b(++seed, pattern);
        alignas(16) int16_t gc[64], wc[64];
        int16_t gdc = 1, wdc = 2;
        uint16_t gm[4] = {1, 1, 1, 1}, wm[4] = {2, 2, 2, 2};
        EXPECT_EQ(n.forwardQuant4x4(b.src.data, 16, b.pred.data, 16, qp, offClass, gc, gm, nullptr),
                  p.forwardQuant4x4(b.src.data, 16, b.pred.data, 16, qp, offClass, wc, wm, nullptr));
        EXPECT_EQ(std::vector<int16_t>(gc, gc + 16), std::vector<int16_t>(wc, wc + 16));
        EXPECT_EQ(gm[0], wm[0]);
        EXPECT_EQ(n.forwardQuant4x4(b.src.data, 16, b.pred.data, 16, qp, offClass, gc, gm, &gdc),
                  p.forwardQuant4x4(b.src.data, 16, b.pred.data, 16, qp, offClass, wc, wm, &wdc));
        EXPECT_EQ(std::vector<int16_t>(gc, gc + 16), std::vector<int16_t>(wc, wc + 16));
        EXPECT_EQ(gm[0], wm[0]);
        EXPECT_EQ(gdc, wdc);
        EXPECT_EQ(n.forwardQuant8x8(b.src.data, 16, b.pred.data, 16, qp, offClass, gc),
                  p.forwardQuant8x8(b.src.data, 16, b.pred.data, 16, qp, offClass, wc));
        EXPECT_EQ(std::vector<int16_t>(gc, gc + 64), std::vector<int16_t>(wc, wc + 64));
        uint8_t gl[4], wl[4];
        int16_t gtop[2], wtop[2], gbottom[2], wbottom[2];
        for (bool dcs : {false, true}) {
          n.forwardQuant4x4Quad(b.src.data, 16, b.pred.data, 16, qp, gc, gl, gm, offClass, dcs ? gtop : nullptr,
                                dcs ? gbottom : nullptr);
          p.forwardQuant4x4Quad(b.src.data, 16, b.pred.data, 16, qp, wc, wl, wm, offClass, dcs ? wtop : nullptr,
                                dcs ? wbottom : nullptr);
          EXPECT_EQ(std::vector<int16_t>(gc, gc + 64), std::vector<int16_t>(wc, wc + 64));
          EXPECT_EQ(std::vector<uint8_t>(gl, gl + 4), std::vector<uint8_t>(wl, wl + 4));
          EXPECT_EQ(std::vector<uint16_t>(gm, gm + 4), std::vector<uint16_t>(wm, wm + 4));
          if (dcs) {
            EXPECT_EQ(std::vector<int16_t>({gtop[0], gtop[1], gbottom[0], gbottom[1]}),
                      std::vector<int16_t>({wtop[0], wtop[1], wbottom[0], wbottom[1]}));
          }
        }
        if (pattern == kZero) {
          EXPECT_EQ(n.forwardQuant8x8(b.src.data, 16, b.pred.data, 16, qp, offClass, gc), -1);
        }
        // Luma DCs over the whole 16-bit range.
        std::mt19937 rng(seed);
        std::vector<int16_t> dc = RandomCoefficients(rng, 16, 32767), dw = dc;
        EXPECT_EQ(n.lumaDcForwardQuant(dc.data(), qp), p.lumaDcForwardQuant(dw.data(), qp));
        EXPECT_EQ(dc, dw);
      }
}

// Residuals whose DC magnitude takes every value up to 700 (a flat part and
// single +-1 samples; the DC is the largest coefficient from 64 on) cross
// the first nonzero level at every qp, where a block's levels turn from all
// zero to one; both kernels agree on each side of it.
TEST(TransformKernels, ForwardQuantisationAroundTheFirstLevel) {
  const DspTable& n = Neon();
  const DspTable& p = Plain();
  Aligned src(16 * 16), pred(16 * 16);
  memset(pred.data, 128, 256);
  for (int32_t dcSum = -700; dcSum <= 700; ++dcSum) {
    const int32_t magnitude = dcSum < 0 ? -dcSum : dcSum, sign = dcSum < 0 ? -1 : 1;
    // The same 4x4 residual in each of the four blocks of the quad.
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const int32_t k = (y & 3) * 4 + (x & 3);
        // Samples in the order 0, 10, 5, 15, ... take the remainder.
        const int32_t order = (k * 5) % 16;
        src.data[y * 16 + x] = static_cast<uint8_t>(128 + sign * (magnitude / 16 + (order < magnitude % 16 ? 1 : 0)));
      }
    for (int32_t qp = 0; qp <= 51; ++qp)
      for (int32_t offClass : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "dc " << dcSum << " qp " << qp << " class " << offClass);
        alignas(16) int16_t gc[64], wc[64];
        int16_t gdc = 1, wdc = 2;
        uint16_t gm[4] = {1, 1, 1, 1}, wm[4] = {2, 2, 2, 2};
        ASSERT_EQ(n.forwardQuant4x4(src.data, 16, pred.data, 16, qp, offClass, gc, gm, nullptr),
                  p.forwardQuant4x4(src.data, 16, pred.data, 16, qp, offClass, wc, wm, nullptr));
        ASSERT_EQ(std::vector<int16_t>(gc, gc + 16), std::vector<int16_t>(wc, wc + 16));
        ASSERT_EQ(gm[0], wm[0]);
        ASSERT_EQ(n.forwardQuant4x4(src.data, 16, pred.data, 16, qp, offClass, gc, gm, &gdc),
                  p.forwardQuant4x4(src.data, 16, pred.data, 16, qp, offClass, wc, wm, &wdc));
        ASSERT_EQ(gdc, wdc);
        ASSERT_EQ(gm[0], wm[0]);
        uint8_t gl[4], wl[4];
        n.forwardQuant4x4Quad(src.data, 16, pred.data, 16, qp, gc, gl, gm, offClass, nullptr, nullptr);
        p.forwardQuant4x4Quad(src.data, 16, pred.data, 16, qp, wc, wl, wm, offClass, nullptr, nullptr);
        ASSERT_EQ(std::vector<int16_t>(gc, gc + 64), std::vector<int16_t>(wc, wc + 64));
        ASSERT_EQ(std::vector<uint8_t>(gl, gl + 4), std::vector<uint8_t>(wl, wl + 4));
        ASSERT_EQ(std::vector<uint16_t>(gm, gm + 4), std::vector<uint16_t>(wm, wm + 4));
      }
  }
}

// Residuals at a block's four corners with the signs of coefficient
// (1, 1), the one that weighs them most (4 each), their magnitudes summing
// to every value up to 600: the quad kernels leave a pair of blocks
// untransformed when their sums of absolute residuals are small, and the
// first level of (1, 1) appears right above that bound. The same at the
// ends of rows 1 and 2 with the signs of (3, 1), which weighs them 4 each
// (those rows' sums bound rows 1 and 3 of the column pass). One block of each
// pair carries the pattern, the other a sum 40 below it (or none). The
// quads, with and without their DCs taken out, must equal the single-block
// kernels block by block.
TEST(TransformKernels, QuadQuantisationAroundTheFirstCornerLevel) {
  const DspTable& p = Plain();
  const DspTable& n = Neon();
  Aligned src(16 * 16), pred(16 * 16);
  memset(pred.data, 128, 256);
  // Row, column and sign of each of the four samples.
  static const int32_t kPatterns[2][4][3] = {{{0, 0, 1}, {0, 3, -1}, {3, 0, -1}, {3, 3, 1}},
                                             {{1, 0, -1}, {1, 3, 1}, {2, 0, 1}, {2, 3, -1}}};
  for (const auto& corners : kPatterns)
    for (int32_t sum = 0; sum <= 600; ++sum) {
      memset(src.data, 128, 256);
      for (int32_t b = 0; b < 4; ++b) {
        // Blocks 0 and 3 carry the sum, 1 and 2 a smaller one; block 3 the
        // opposite signs.
        const int32_t s = b == 0 || b == 3 ? sum : sum > 40 ? sum - 40 : 0, sign = b == 3 ? -1 : 1;
        for (int32_t k = 0; k < 4; ++k) {
          const int32_t m = s / 4 + (k < s % 4 ? 1 : 0);
          const int32_t x = 4 * (b & 1) + corners[k][1], y = 4 * (b >> 1) + corners[k][0];
          src.data[y * 16 + x] = static_cast<uint8_t>(128 + sign * corners[k][2] * (m > 127 ? 127 : m));
        }
      }
      for (int32_t qp = 0; qp <= 51; ++qp)
        for (int32_t offClass : {0, 1})
          for (bool dcs : {false, true}) {
            SCOPED_TRACE(testing::Message() << "sum " << sum << " qp " << qp << " class " << offClass << " dc " << dcs);
            alignas(16) int16_t quad[64], neon[64], one[16];
            uint8_t last[4], neonLast[4];
            uint16_t masks[4], neonMasks[4];
            int16_t dc[4] = {7, 7, 7, 7}, neonDc[4] = {9, 9, 9, 9};
            // Stale values in the outputs: a block without levels must be cleared.
            memset(quad, 0x55, sizeof(quad));
            memset(neon, 0x55, sizeof(neon));
            p.forwardQuant4x4Quad(src.data, 16, pred.data, 16, qp, quad, last, masks, offClass, dcs ? dc : nullptr,
                                  dcs ? dc + 2 : nullptr);
            n.forwardQuant4x4Quad(src.data, 16, pred.data, 16, qp, neon, neonLast, neonMasks, offClass,
                                  dcs ? neonDc : nullptr, dcs ? neonDc + 2 : nullptr);
            ASSERT_EQ(std::vector<int16_t>(quad, quad + 64), std::vector<int16_t>(neon, neon + 64));
            ASSERT_EQ(std::vector<uint8_t>(last, last + 4), std::vector<uint8_t>(neonLast, neonLast + 4));
            ASSERT_EQ(std::vector<uint16_t>(masks, masks + 4), std::vector<uint16_t>(neonMasks, neonMasks + 4));
            for (int32_t b = 0; b < 4; ++b) {
              const int32_t at = 4 * (b >> 1) * 16 + 4 * (b & 1);
              int16_t oneDc = 5;
              uint16_t oneMask = 3;
              const int32_t l = p.forwardQuant4x4(src.data + at, 16, pred.data + at, 16, qp, offClass, one, &oneMask,
                                                  dcs ? &oneDc : nullptr);
              ASSERT_EQ(static_cast<int8_t>(last[b]), l) << "block " << b;
              ASSERT_EQ(masks[b], oneMask) << "block " << b;
              ASSERT_EQ(std::vector<int16_t>(quad + 16 * b, quad + 16 * b + 16), std::vector<int16_t>(one, one + 16))
                  << "block " << b;
              if (dcs) {
                ASSERT_EQ(dc[b], oneDc) << "block " << b;
                ASSERT_EQ(neonDc[b], oneDc) << "block " << b;
              }
            }
          }
    }
}

// The luma DC products around 2^31 and around the powers of two below it:
// one level at the corner (every Hadamard output equal to it) or at all 16
// positions (the first output 16 times it), both signs, every QP.
TEST(TransformKernels, LumaDcDequantisationAroundTheWordBound) {
  const DspTable& n = Neon();
  const DspTable& p = Plain();
  for (int32_t qp = 0; qp <= 51; ++qp) {
    const int64_t scale = int64_t{TLXVC::kNormAdjust4x4[qp % 6][0]} * 16 << (qp / 6);
    std::vector<int64_t> outputs;
    for (int k = 8; k <= 19; ++k)
      for (int d = -2; d <= 1; ++d) outputs.push_back((int64_t{1} << k) + d);
    for (int d = -2; d <= 2; ++d) outputs.push_back(((int64_t{1} << 31) - 32) / scale + d);
    for (int64_t f : outputs)
      for (int sign : {1, -1})
        for (int spread : {1, 16}) {
          const int64_t level = sign * f / spread;
          if (level < -32768 || level > 32767) continue;
          std::vector<int16_t> dc(16, 0);
          for (int i = 0; i < (spread == 16 ? 16 : 1); ++i) dc[i] = static_cast<int16_t>(level);
          std::vector<int16_t> dw = dc;
          n.lumaDcDequant(dc.data(), qp);
          p.lumaDcDequant(dw.data(), qp);
          EXPECT_EQ(dc, dw) << "qp " << qp << " level " << level << " spread " << spread;
        }
  }
}

// The pair reconstruction against the 4x4 kernel on each block, at every
// qp, with and without given DCs: levels from +-1 to past where the 16-bit
// path ends, a block without AC levels beside one with them, predictions
// across 0..255; nothing outside the pair's 8 x 4 samples is written.
TEST(TransformKernels, PairReconstructionEqualsTheBlocks) {
  const DspTable& p = Plain();
  std::mt19937 rng(91);
  constexpr int32_t kStride = 24;
  for (int32_t qp = 0; qp <= 51; ++qp)
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(testing::Message() << "qp " << qp << " round " << round);
      Blocks b(3000 + qp * 10 + round, round % 5 == 4 ? kExtremes : kRandom);
      static const int32_t kRange[5] = {1, 12, 300, 2047, 32767};
      std::vector<int16_t> c = RandomCoefficients(rng, 32, kRange[round % 5]);
      // Rounds 5..9: the right block without AC levels.
      if (round >= 5) std::fill(c.begin() + 17, c.end(), 0);
      // Given DCs across the 16-bit path's bound, and at the ends of 16 bits.
      const int16_t dcs[2] = {static_cast<int16_t>(round == 9 ? 32767 : static_cast<int32_t>(rng() % 8001) - 4000),
                              static_cast<int16_t>(round == 9 ? -32768 : static_cast<int32_t>(rng() % 8001) - 4000)};
      for (const int16_t* dc : {static_cast<const int16_t*>(nullptr), dcs}) {
        std::vector<uint8_t> got(kStride * 6, 0xA5), want(kStride * 6, 0xA5);
        uint8_t* g = got.data() + kStride + 8;
        uint8_t* w = want.data() + kStride + 8;
        DequantIdctAddPair4(c.data(), dc, qp, b.pred.data, 16, g, kStride);
        p.dequantIdctAdd4x4(c.data(), dc, qp, b.pred.data, 16, w, kStride, 1);
        p.dequantIdctAdd4x4(c.data() + 16, dc ? dc + 1 : nullptr, qp, b.pred.data + 4, 16, w + 4, kStride,
                            round >= 5 ? 0 : 1);
        EXPECT_EQ(got, want) << "dc " << (dc != nullptr);
      }
    }
}

TEST(TransformKernels, ReconstructionEqualsPlain) {
  const DspTable& n = Neon();
  const DspTable& p = Plain();
  std::mt19937 rng(77);
  for (int32_t qp = 0; qp <= 51; ++qp)
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(testing::Message() << "qp " << qp << " round " << round);
      Blocks b(1000 + qp * 4 + round, round == 3 ? kExtremes : kRandom);
      // Round 1 spans every 16-bit level (dequantised products past 2^20).
      const int32_t range = round == 1 ? 32767 : round == 2 ? 2047 : 300;
      alignas(16) int16_t c4[16], c8[64];
      std::vector<int16_t> r4 = RandomCoefficients(rng, 16, range), r8 = RandomCoefficients(rng, 64, range);
      memcpy(c4, r4.data(), sizeof(c4));
      memcpy(c8, r8.data(), sizeof(c8));
      const int16_t dcIn = static_cast<int16_t>(static_cast<int32_t>(rng() % 8001) - 4000);
      for (int32_t hasAc : {0, 1}) {
        for (const int16_t* dc : {static_cast<const int16_t*>(nullptr), &dcIn}) {
          Aligned a(16 * 16), w(16 * 16);
          n.dequantIdctAdd4x4(c4, dc, qp, b.pred.data, 16, a.data, 16, hasAc);
          p.dequantIdctAdd4x4(c4, dc, qp, b.pred.data, 16, w.data, 16, hasAc);
          EXPECT_EQ(memcmp(a.data, w.data, 4 * 16), 0) << "4x4 hasAc " << hasAc << " dc " << (dc != nullptr);
        }
        Aligned a(16 * 16), w(16 * 16);
        n.dequantIdctAdd8x8(c8, qp, b.pred.data, 16, a.data, 16, hasAc);
        p.dequantIdctAdd8x8(c8, qp, b.pred.data, 16, w.data, 16, hasAc);
        EXPECT_EQ(memcmp(a.data, w.data, 8 * 16), 0) << "8x8 hasAc " << hasAc;
      }
      std::vector<int16_t> dc = RandomCoefficients(rng, 16, range), dw = dc;
      n.lumaDcDequant(dc.data(), qp);
      p.lumaDcDequant(dw.data(), qp);
      EXPECT_EQ(dc, dw);
    }
  // The in-place inverse transforms, with their coefficients cleared.
  for (int round = 0; round < 64; ++round) {
    Blocks b(5000 + round, round % 4 == 3 ? kExtremes : kRandom);
    Aligned a(16 * 16), w(16 * 16);
    memcpy(a.data, b.pred.data, 256);
    memcpy(w.data, b.pred.data, 256);
    const int32_t range = round % 2 ? 4000 : 500;
    alignas(16) int16_t g4[16], x4[16], g8[64], x8[64];
    std::vector<int16_t> c = RandomCoefficients(rng, 80, range);
    memcpy(g4, c.data(), sizeof(g4));
    memcpy(x4, c.data(), sizeof(x4));
    memcpy(g8, c.data() + 16, sizeof(g8));
    memcpy(x8, c.data() + 16, sizeof(x8));
    n.idctAdd4x4(g4, a.data, 16);
    p.idctAdd4x4(x4, w.data, 16);
    n.idctAdd8x8(g8, a.data + 8, 16);
    p.idctAdd8x8(x8, w.data + 8, 16);
    EXPECT_EQ(memcmp(a.data, w.data, 256), 0) << round;
    EXPECT_TRUE(std::all_of(g4, g4 + 16, [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(g8, g8 + 64, [](int16_t v) { return v == 0; }));
    g4[0] = x4[0] = c[1];
    n.dcAdd4x4(g4, a.data + 8 * 16, 16);
    p.dcAdd4x4(x4, w.data + 8 * 16, 16);
    g8[0] = x8[0] = c[2];
    n.dcAdd8x8(g8, a.data + 8 * 16 + 8, 16);
    p.dcAdd8x8(x8, w.data + 8 * 16 + 8, 16);
    EXPECT_EQ(memcmp(a.data, w.data, 256), 0) << round;
    EXPECT_EQ(g4[0], 0);
    EXPECT_EQ(g8[0], 0);
  }
}

}  // namespace
