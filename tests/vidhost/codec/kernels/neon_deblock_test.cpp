// The NEON deblocking kernels against the plain ones: random macroblocks of
// smooth and rough content under the strength patterns the driver produces
// (a macroblock edge 4 in all segments or none; internal edges 0 to 3),
// the tC0 lookups, and the boundary strengths from motion data.
#include <gtest/gtest.h>

#include "kernel_harness.h"

namespace {

using namespace TLXVC;
using namespace kernel_test;

struct Strengths {
  uint8_t bs[32];
  uint8_t rows[3][4];  // internal, left, top
  uint8_t alpha[3], beta[3];
};

Strengths RandomStrengths(std::mt19937& rng) {
  Strengths s;
  for (int dir = 0; dir < 2; ++dir)
    for (int e = 0; e < 4; ++e) {
      const bool strong = e == 0 && rng() % 3 == 0;
      for (int k = 0; k < 4; ++k) s.bs[dir * 16 + e * 4 + k] = strong ? 4 : static_cast<uint8_t>(rng() % 4);
    }
  for (auto& row : s.rows) {
    row[0] = 0xFF;
    row[1] = static_cast<uint8_t>(rng() % 4);
    row[2] = static_cast<uint8_t>(row[1] + rng() % 6);
    row[3] = static_cast<uint8_t>(row[2] + rng() % 16);
  }
  for (int k = 0; k < 3; ++k) {
    s.alpha[k] = static_cast<uint8_t>(rng() % 5 == 0 ? 0 : rng() % 256);
    s.beta[k] = static_cast<uint8_t>(rng() % 5 == 0 ? 0 : rng() % 19);
  }
  return s;
}

// A 48 x 48 area around the macroblock: a ramp with noise of the given size.
std::vector<uint8_t> Picture(std::mt19937& rng, int32_t stride, int32_t noise) {
  std::vector<uint8_t> p(static_cast<size_t>(stride) * 48);
  const int32_t base = static_cast<int32_t>(rng() % 200), slope = static_cast<int32_t>(rng() % 3);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < stride; ++x) {
      const int32_t v = base + slope * (x + y) / 4 + static_cast<int32_t>(rng() % (2 * noise + 1)) - noise;
      p[static_cast<size_t>(y) * stride + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  return p;
}

// Filters picture's macroblock at (16, 16) with the NEON and the plain luma
// and then chroma kernels and asserts each pair leaves the same picture.
void ExpectMacroblockFiltersEqual(const std::vector<uint8_t>& picture, int32_t stride, const Strengths& s,
                                  const int8_t* tc0, const int8_t* tcc, int round) {
  std::vector<uint8_t> a = picture, b = picture;
  const size_t mb = static_cast<size_t>(16 * stride + 16);
  Neon().deblockLumaMb(a.data() + mb, stride, s.alpha, s.beta, tc0, s.bs);
  Plain().deblockLumaMb(b.data() + mb, stride, s.alpha, s.beta, tc0, s.bs);
  ASSERT_TRUE(a == b) << "luma round " << round;
  Neon().deblockChromaMb(a.data() + mb, stride, s.alpha, s.beta, tcc, s.bs);
  Plain().deblockChromaMb(b.data() + mb, stride, s.alpha, s.beta, tcc, s.bs);
  ASSERT_TRUE(a == b) << "chroma round " << round;
}

TEST(DeblockKernels, MacroblockFiltersEqualPlain) {
  std::mt19937 rng(12);
  constexpr int32_t kStride = 64;
  for (int round = 0; round < 600; ++round) {
    const Strengths s = RandomStrengths(rng);
    const int32_t noise = round % 4 == 0 ? 128 : round % 4 == 1 ? 12 : round % 4 == 2 ? 3 : 0;
    alignas(16) int8_t tc0[32], tcc[16], ntc0[32], ntcc[16];
    Plain().deblockLumaTc0(tc0, s.bs, s.rows[0], s.rows[1], s.rows[2]);
    Neon().deblockLumaTc0(ntc0, s.bs, s.rows[0], s.rows[1], s.rows[2]);
    Plain().deblockChromaTc0(tcc, s.bs, s.rows[0], s.rows[1], s.rows[2]);
    Neon().deblockChromaTc0(ntcc, s.bs, s.rows[0], s.rows[1], s.rows[2]);
    ASSERT_EQ(memcmp(ntc0, tc0, 32), 0) << "luma tc0, round " << round;
    ASSERT_EQ(memcmp(ntcc, tcc, 16), 0) << "chroma tc0, round " << round;
    ExpectMacroblockFiltersEqual(Picture(rng, kStride, noise), kStride, s, tc0, tcc, round);
    if (HasFatalFailure()) return;
  }
}

// Steps of about 240 across every edge at the highest QP's thresholds
// (alpha 255, beta 18, tC0 25), with sides flat within beta: the unclipped
// normal-filter offset reaches about 100, beyond what a byte-wide offset
// form holds without saturating.
TEST(DeblockKernels, SteepEdgesAtTheHighestThresholds) {
  std::mt19937 rng(33);
  constexpr int32_t kStride = 64;
  for (int round = 0; round < 64; ++round) {
    Strengths s;
    for (int k = 0; k < 32; ++k) s.bs[k] = static_cast<uint8_t>(1 + rng() % 3);
    if (round % 4 == 0)
      for (int k : {0, 1, 2, 3, 16, 17, 18, 19}) s.bs[k] = 4;
    for (auto& row : s.rows) {
      row[0] = 0xFF;
      row[1] = 13;
      row[2] = 17;
      row[3] = 25;
    }
    for (int k = 0; k < 3; ++k) {
      s.alpha[k] = 255;
      s.beta[k] = 18;
    }
    // 4x4 blocks alternately low (0..17) and high (237..254).
    std::vector<uint8_t> a(static_cast<size_t>(kStride) * 48);
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < kStride; ++x) {
        const bool high = ((x >> 2) + (y >> 2) + round) & 1;
        const int32_t v = static_cast<int32_t>(rng() % 18);
        a[static_cast<size_t>(y) * kStride + x] = static_cast<uint8_t>(high ? 254 - v : v);
      }
    alignas(16) int8_t tc0[32], tcc[16];
    Plain().deblockLumaTc0(tc0, s.bs, s.rows[0], s.rows[1], s.rows[2]);
    Plain().deblockChromaTc0(tcc, s.bs, s.rows[0], s.rows[1], s.rows[2]);
    ExpectMacroblockFiltersEqual(a, kStride, s, tc0, tcc, round);
    if (HasFatalFailure()) return;
  }
}

TEST(DeblockKernels, BoundaryStrengthsEqualPlain) {
  std::mt19937 rng(21);
  for (int round = 0; round < 300; ++round) {
    // Row pitch 16; the macroblock's block (0, 0) at row 1, column 4 so that
    // its left column and top row neighbours exist.
    alignas(16) int8_t nz[16 * 5], ref[16 * 5];
    alignas(16) int16_t mv[2 * 16 * 5];
    for (int i = 0; i < 16 * 5; ++i) {
      nz[i] = static_cast<int8_t>(rng() % (round % 2 ? 8 : 3) == 0);
      ref[i] = static_cast<int8_t>(round % 3 == 0 ? 0 : static_cast<int32_t>(rng() % 3) - 1);
      mv[2 * i] = static_cast<int16_t>(static_cast<int32_t>(rng() % 11) - 5);
      mv[2 * i + 1] = static_cast<int16_t>(static_cast<int32_t>(rng() % 11) - 5);
    }
    const int32_t origin = 16 + 4;
    uint8_t got[32], want[32];
    memset(got, 0x77, sizeof(got));
    memset(want, 0x77, sizeof(want));
    EXPECT_EQ(Neon().boundaryStrength(got, nz + origin, ref + origin, mv + 2 * origin),
              Plain().boundaryStrength(want, nz + origin, ref + origin, mv + 2 * origin));
    EXPECT_EQ(memcmp(got, want, 32), 0) << round;
    memset(got, 0x77, sizeof(got));
    memset(want, 0x77, sizeof(want));
    int32_t anyGot = -1, anyWant = -2;
    Neon().boundaryStrengthOuter(got, nz + origin, ref + origin, mv + 2 * origin, &anyGot);
    Plain().boundaryStrengthOuter(want, nz + origin, ref + origin, mv + 2 * origin, &anyWant);
    EXPECT_EQ(memcmp(got, want, 32), 0) << round;  // bS[4..15] and bS[20..31] untouched
    EXPECT_EQ(anyGot != 0, anyWant != 0);
  }
}

}  // namespace
