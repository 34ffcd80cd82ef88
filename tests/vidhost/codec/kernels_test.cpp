// Kernel table selection and plain kernels on edge inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/common/shared_quant.h"
#include "codec/kernels/dsp_table.h"
#include "codec/kernels/plain.h"
#include "codec/kernels/transform.h"

namespace {

using namespace TLXVC;

std::string WriteTemp(const char* text) {
  char name[] = "/tmp/cpuinfoXXXXXX";
  int fd = mkstemp(name);
  FILE* f = fdopen(fd, "w");
  fputs(text, f);
  fclose(f);
  return name;
}

// A w x h block written at dst inside a picture of 0xA5 bytes: every
// sample equals want(x, y), and the row above, the row below and w columns
// on either side are untouched.
template <typename Want>
::testing::AssertionResult BlockInItsGuard(const uint8_t* dst, int32_t stride, int32_t w, int32_t h, Want want) {
  for (int32_t y = -1; y <= h; ++y)
    for (int32_t x = -w; x < 2 * w; ++x) {
      const int32_t got = dst[y * stride + x];
      if (y < 0 || y >= h || x < 0 || x >= w) {
        if (got != 0xA5) return ::testing::AssertionFailure() << "wrote outside at " << x << "," << y;
        continue;
      }
      const int32_t expected = want(x, y);
      if (got != expected)
        return ::testing::AssertionFailure() << "at " << x << "," << y << ": " << got << " against " << expected;
    }
  return ::testing::AssertionSuccess();
}

TEST(CpuFeatures, NeonFromFeaturesLine) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"Processor : ARMv7\nFeatures : swp half thumb fastmult vfp edsp neon vfpv3\n", 0x30000},
      {"Processor : ARMv6\nFeatures : swp half thumb vfp\n", 0x10000},
      {"neon appears here but not on a features line\n", 0x10000},
  };
  for (const Case& c : cases) {
    std::string path = WriteTemp(c.text);
    EXPECT_EQ(DetectCpuFeaturesFrom(path.c_str()), c.expected) << c.text;
    remove(path.c_str());
  }
  EXPECT_EQ(DetectCpuFeaturesFrom("/nonexistent/cpuinfo"), 0x10000);
}

TEST(DspTable, LevelsFromFeatures) {
  DspTable plain{}, armv6{}, neon{};
  BuildDspTable(&plain, 0);
  BuildDspTable(&armv6, kCpuArmv6);
  BuildDspTable(&neon, kCpuArmv6 | kCpuNeon);
  for (const DspTable* t : {&plain, &armv6, &neon}) {
    EXPECT_EQ(t->filled, 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t->reserved[i], nullptr);
    EXPECT_NE(t->lumaMc[0], nullptr);
    EXPECT_NE(t->intraPred8x8, nullptr);
    EXPECT_EQ(t->intraPred8x8, plain.intraPred8x8);
  }
  EXPECT_NE(plain.intraCost16x16, nullptr);
  EXPECT_EQ(armv6.intraCost16x16, nullptr);
  EXPECT_EQ(armv6.intraCost4x4, nullptr);
  EXPECT_EQ(armv6.intraCostChroma, nullptr);
  EXPECT_EQ(neon.intraCost8x8, nullptr);
  // A filled table is never rewritten.
  DspTable keep{};
  BuildDspTable(&keep, 0);
  BuildDspTable(&keep, kCpuArmv6);
  EXPECT_NE(keep.intraCost16x16, nullptr);
  const DspTable& shared = InitializedDsp();
  EXPECT_EQ(shared.filled, 1);
  EXPECT_EQ(shared.intraCost8x8, nullptr);
}

TEST(Kernels, LumaMcFullSampleCopiesAndClips) {
  const DspTable& t = InitializedDsp();
  std::vector<uint8_t> src(32 * 32), dst(16 * 16);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7);
  for (int w : {4, 8, 16}) {
    t.lumaMc[w >> 3](src.data() + 8 * 32 + 8, 32, dst.data(), 16, 0, 0, w);
    for (int y = 0; y < w; ++y) ASSERT_EQ(0, memcmp(dst.data() + y * 16, src.data() + (8 + y) * 32 + 8, w));
  }
  std::vector<uint8_t> white(32 * 32, 255);
  for (int dy = 0; dy < 4; ++dy)
    for (int dx = 0; dx < 4; ++dx) {
      t.lumaMc[2](white.data() + 8 * 32 + 8, 32, dst.data(), 16, dx, dy, 16);
      for (uint8_t v : dst) ASSERT_EQ(v, 255);
    }
}

// The centre half sample j written out: the six-tap filter down each
// column, then across the unrounded sums, (sum + 512) >> 10, clipped.
TEST(Kernels, LumaMcCentreAtTheSixTapExtremes) {
  // Columns whose vertical sums reach 10710 (hi), -2550 (lo) or 0, chosen
  // by the digits of `combo` in base 3, repeating every six columns; the
  // rows repeat every six lines, so every tap alignment occurs. The
  // horizontal sums of these reach the filter's extremes.
  const uint8_t hi[6] = {255, 0, 255, 255, 0, 255}, lo[6] = {0, 255, 0, 0, 255, 0};
  const DspTable& t = InitializedDsp();
  constexpr int32_t kStride = 40;
  std::vector<uint8_t> src(kStride * 40), dst(16 * 16);
  for (int combo = 0; combo < 729; ++combo) {
    int kind[6];
    for (int i = 0, c = combo; i < 6; ++i, c /= 3) kind[i] = c % 3;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < kStride; ++x) {
        const int k = kind[x % 6];
        src[y * kStride + x] = k == 0 ? hi[y % 6] : k == 1 ? lo[y % 6] : 0;
      }
    const uint8_t* block = src.data() + 12 * kStride + 12;
    for (int wc = 0; wc < 3; ++wc) {
      const int32_t w = 4 << wc;
      for (int32_t rows : {w, 16}) {
        t.lumaMc[wc](block, kStride, dst.data(), 16, 2, 2, rows);
        for (int y = 0; y < rows; ++y)
          for (int x = 0; x < w; ++x) {
            const int tap[6] = {1, -5, 20, 20, -5, 1};
            int32_t sum = 0;
            for (int i = 0; i < 6; ++i) {
              int32_t v = 0;
              for (int j = 0; j < 6; ++j) v += tap[j] * block[(y + j - 2) * kStride + x + i - 2];
              sum += tap[i] * v;
            }
            const int32_t expect = std::min(255, std::max(0, (sum + 512) >> 10));
            ASSERT_EQ(dst[y * 16 + x], expect) << "combo " << combo << " width " << w << " at " << x << "," << y;
          }
      }
    }
  }
}

// Every quarter-sample position against the standard's formulas written
// sample by sample (half samples b, h, j and their averages with each other
// and with the full samples), at the three widths, on random samples and on
// random 0/255 samples (which drive the six-tap sums to their extremes).
TEST(Kernels, LumaMcEveryPositionEqualsTheFormulas) {
  const DspTable& t = InitializedDsp();
  constexpr int32_t kStride = 48;
  const int tap[6] = {1, -5, 20, 20, -5, 1};
  std::mt19937 rng(49);
  std::vector<uint8_t> src(kStride * 32), dst(16 * 16);
  for (int round = 0; round < 8; ++round) {
    for (auto& v : src) v = static_cast<uint8_t>(round % 2 ? (rng() & 1) * 255 : rng() % 256);
    const uint8_t* block = src.data() + 8 * kStride + 8;
    auto G = [&](int x, int y) { return static_cast<int32_t>(block[y * kStride + x]); };
    auto clip = [](int32_t v) { return std::min(255, std::max(0, v)); };
    auto b = [&](int x, int y) {
      int32_t s = 0;
      for (int i = 0; i < 6; ++i) s += tap[i] * G(x + i - 2, y);
      return clip((s + 16) >> 5);
    };
    auto h = [&](int x, int y) {
      int32_t s = 0;
      for (int i = 0; i < 6; ++i) s += tap[i] * G(x, y + i - 2);
      return clip((s + 16) >> 5);
    };
    auto j = [&](int x, int y) {
      int32_t s = 0;
      for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 6; ++k) s += tap[i] * tap[k] * G(x + i - 2, y + k - 2);
      return clip((s + 512) >> 10);
    };
    auto avg = [](int32_t p, int32_t q) { return (p + q + 1) >> 1; };
    auto want = [&](int dx, int dy, int x, int y) -> int32_t {
      switch (dy * 4 + dx) {
        case 0: return G(x, y);
        case 1: return avg(G(x, y), b(x, y));
        case 2: return b(x, y);
        case 3: return avg(b(x, y), G(x + 1, y));
        case 4: return avg(G(x, y), h(x, y));
        case 5: return avg(b(x, y), h(x, y));
        case 6: return avg(b(x, y), j(x, y));
        case 7: return avg(b(x, y), h(x + 1, y));
        case 8: return h(x, y);
        case 9: return avg(h(x, y), j(x, y));
        case 10: return j(x, y);
        case 11: return avg(j(x, y), h(x + 1, y));
        case 12: return avg(h(x, y), G(x, y + 1));
        case 13: return avg(h(x, y), b(x, y + 1));
        case 14: return avg(j(x, y), b(x, y + 1));
        default: return avg(h(x + 1, y), b(x, y + 1));
      }
    };
    for (int wc = 0; wc < 3; ++wc) {
      const int32_t w = 4 << wc;
      for (int32_t rows : {4, 8, 16})
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx) {
            t.lumaMc[wc](block, kStride, dst.data(), 16, dx, dy, rows);
            for (int y = 0; y < rows; ++y)
              for (int x = 0; x < w; ++x)
                ASSERT_EQ(dst[y * 16 + x], want(dx, dy, x, y))
                    << "width " << w << " rows " << rows << " position " << dx << "," << dy << " at " << x << "," << y;
          }
    }
  }
}

// The plain chroma kernels at every eighth-sample weight against the
// bilinear formula, both planes, at the three widths and at odd and even row
// counts, on random and on random 0/255 samples; nothing around the blocks
// is written.
TEST(Kernels, ChromaMcEveryWeightEqualsTheFormula) {
  DspTable t;
  memset(&t, 0, sizeof(t));
  BuildDspTable(&t, 0);
  constexpr int32_t kStride = 24, kOut = 32;
  std::mt19937 rng(23);
  std::vector<uint8_t> cb(kStride * 12), cr(kStride * 12), out(kOut * 24);
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < cb.size(); ++i) {
      cb[i] = static_cast<uint8_t>(round ? (rng() & 1) * 255 : rng() % 256);
      cr[i] = static_cast<uint8_t>(rng() % 256);
    }
    for (int wc = 0; wc < 3; ++wc) {
      const int32_t w = 2 << wc;
      for (int32_t rows : {1, 2, 3, 4, 8})
        for (int fy = 0; fy < 8; ++fy)
          for (int fx = 0; fx < 8; ++fx) {
            const uint8_t weights[4] = {static_cast<uint8_t>((8 - fx) * (8 - fy)), static_cast<uint8_t>(fx * (8 - fy)),
                                        static_cast<uint8_t>((8 - fx) * fy), static_cast<uint8_t>(fx * fy)};
            std::fill(out.begin(), out.end(), 0xA5);
            uint8_t* dst[2] = {out.data() + kOut + 8, out.data() + 13 * kOut + 8};
            t.chromaMc[wc](cb.data(), cr.data(), kStride, dst[0], dst[1], kOut, weights, rows);
            for (int plane = 0; plane < 2; ++plane) {
              const uint8_t* s = plane ? cr.data() : cb.data();
              auto want = [&](int32_t x, int32_t y) {
                const uint8_t* q = s + y * kStride + x;
                return (weights[0] * q[0] + weights[1] * q[1] + weights[2] * q[kStride] + weights[3] * q[kStride + 1] +
                        32) >> 6;
              };
              ASSERT_TRUE(BlockInItsGuard(dst[plane], kOut, w, rows, want))
                  << "width " << w << " rows " << rows << " fx " << fx << " fy " << fy << " plane " << plane;
            }
          }
    }
  }
}

// A DC-only block adds (dc + 32) >> 6 to every sample, clipped to 0..255;
// samples 0..255 in turn under DC values around every clipping point.
TEST(Kernels, DcAddClipsTheSum) {
  const DspTable& t = InitializedDsp();
  constexpr int32_t kStride = 24;
  for (int32_t dc : {-32768, -16353, -16352, -16320, -16288, -6400, -97, -33, -32, -1, 0, 31, 32, 95, 6400, 16287,
                     16288, 16320, 16351, 32767}) {
    const int32_t add = (dc + 32) >> 6;
    for (int base = 0; base < 256; base += 64) {
      std::vector<uint8_t> pic(kStride * 8), want;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pic[y * kStride + x] = static_cast<uint8_t>(base + y * 8 + x);
      want = pic;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const int32_t v = pic[y * kStride + x] + add;
          want[y * kStride + x] = static_cast<uint8_t>(std::min(255, std::max(0, v)));
        }
      std::vector<uint8_t> p4 = pic, p8 = pic;
      int16_t c4[16] = {static_cast<int16_t>(dc)}, c8[64] = {static_cast<int16_t>(dc)};
      t.dcAdd4x4(c4, p4.data(), kStride);
      t.dcAdd8x8(c8, p8.data(), kStride);
      EXPECT_EQ(c4[0], 0);
      EXPECT_EQ(c8[0], 0);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const size_t i = static_cast<size_t>(y * kStride + x);
          if (x < 4 && y < 4) ASSERT_EQ(p4[i], want[i]) << "4x4 dc " << dc << " at " << x << "," << y;
          else ASSERT_EQ(p4[i], pic[i]) << "4x4 wrote outside at " << x << "," << y;
          ASSERT_EQ(p8[i], want[i]) << "8x8 dc " << dc << " at " << x << "," << y;
        }
    }
  }
}

// Forward transform and quantisation of 8x8 areas (four 4x4 blocks, with
// and without the DC taken out), and of each block alone, against the
// formulas at every qp and offset class: the core transform in 32 bits,
// level = sign x ((|c| mf + offset) >> (15 + qp / 6)), the last nonzero
// zig-zag position per block.
// Residuals span the full range, so products, offset carries and shifts
// meet their extremes. A block whose sum of absolute residuals is within
// ZeroLevelSad4x4 has no level (single spikes at the largest weight test
// the bound where it is tight).
TEST(Kernels, ForwardQuantisationFollowsTheFormulas) {
  const DspTable& t = InitializedDsp();
  const QuantOffsets& offsets = QuantOffsetTables();
  std::mt19937 rng(9);
  for (int32_t trial = 0; trial < 80; ++trial) {
    uint8_t src[8 * 8], pred[8 * 8];
    const int kind = trial % 4;
    for (int i = 0; i < 64; ++i) {
      src[i] = static_cast<uint8_t>(kind == 0 ? rng() : kind == 1 ? (rng() & 1) * 255 : 128 + (kind == 2 ? rng() % 9 : 0));
      pred[i] = static_cast<uint8_t>(kind == 0 ? rng() : kind == 1 ? ((rng() & 1) ? 255 - src[i] : src[i]) : 128);
      if (kind == 2) {
        // Small residuals over a prediction that varies, so that its rows
        // read at a wrong stride show.
        pred[i] = static_cast<uint8_t>(100 + rng() % 50);
        src[i] = static_cast<uint8_t>(pred[i] + rng() % 9);
      }
    }
    if (kind == 3)
      for (int b = 0; b < 4; ++b) {
        const int spike = 1 + (trial * 5 + b * 31) % 127;
        src[((b >> 1) * 4 + (rng() & 3)) * 8 + (b & 1) * 4 + (rng() & 3)] = static_cast<uint8_t>(128 + (rng() & 1 ? spike : -spike));
      }
    // The source read at a stride of its own, so that rows of the source
    // and the prediction taken at each other's stride show.
    uint8_t wideSrc[8 * 24];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 24; ++x) wideSrc[24 * y + x] = x < 8 ? src[8 * y + x] : static_cast<uint8_t>(rng());
    for (int32_t qp = 0; qp < 52; ++qp)
      for (int32_t cls = 0; cls < 2; ++cls)
        for (int32_t withDc = 0; withDc < 2; ++withDc) {
          int16_t coef[64], dc[4] = {-7, -7, -7, -7};
          uint8_t last[4];
          uint16_t masks[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
          t.forwardQuant4x4Quad(wideSrc, 24, pred, 8, qp, coef, last, masks, cls, withDc ? dc : nullptr,
                                withDc ? dc + 2 : nullptr);
          for (int32_t b = 0; b < 4; ++b) {
            const int32_t bx = (b & 1) * 4, by = (b >> 1) * 4;
            int32_t r[16], h[16], f[16];
            for (int y = 0; y < 4; ++y)
              for (int x = 0; x < 4; ++x) r[4 * y + x] = src[(by + y) * 8 + bx + x] - pred[(by + y) * 8 + bx + x];
            for (int y = 0; y < 4; ++y) {
              const int32_t* l = r + 4 * y;
              h[4 * y + 0] = l[0] + l[1] + l[2] + l[3];
              h[4 * y + 1] = 2 * l[0] + l[1] - l[2] - 2 * l[3];
              h[4 * y + 2] = l[0] - l[1] - l[2] + l[3];
              h[4 * y + 3] = l[0] - 2 * l[1] + 2 * l[2] - l[3];
            }
            for (int x = 0; x < 4; ++x) {
              f[x] = h[x] + h[4 + x] + h[8 + x] + h[12 + x];
              f[4 + x] = 2 * h[x] + h[4 + x] - h[8 + x] - 2 * h[12 + x];
              f[8 + x] = h[x] - h[4 + x] - h[8 + x] + h[12 + x];
              f[12 + x] = h[x] - 2 * h[4 + x] + 2 * h[8 + x] - h[12 + x];
            }
            int32_t sad = 0;
            for (int32_t v : r) sad += std::abs(v);
            // The block alone through the one-block kernel.
            int16_t one[16], oneDc = -7;
            uint16_t oneMask = 0x5555;
            const int32_t oneLast = t.forwardQuant4x4(wideSrc + 24 * by + bx, 24, pred + 8 * by + bx, 8, qp, cls, one,
                                                      &oneMask, withDc ? &oneDc : nullptr);
            // And with the prediction's rows contiguous, as the intra 4x4
            // analysis passes them.
            uint8_t packed[16];
            for (int y = 0; y < 4; ++y) memcpy(packed + 4 * y, pred + 8 * (by + y) + bx, 4);
            int16_t tight[16], tightDc = -7;
            uint16_t tightMask = 0x5555;
            ASSERT_EQ(t.forwardQuant4x4(wideSrc + 24 * by + bx, 24, packed, 4, qp, cls, tight, &tightMask,
                                        withDc ? &tightDc : nullptr),
                      oneLast);
            ASSERT_TRUE(std::equal(tight, tight + 16, one) && tightMask == oneMask && tightDc == oneDc)
                << "contiguous prediction: qp " << qp << " block " << b;
            int32_t wantLast = -1, wantMask = 0;
            for (int32_t k = 0; k < 16; ++k) {
              const int32_t i = kZigzag4x4[k];
              int32_t level = 0;
              if (!(withDc && i == 0)) {
                const int64_t a = std::abs(f[i]) * int64_t{kQuantMf4x4[qp % 6][Class4x4(i)]} + offsets.o4x4[qp / 6][cls][i];
                level = static_cast<int32_t>(a >> (15 + qp / 6)) * (f[i] < 0 ? -1 : 1);
              }
              ASSERT_EQ(coef[16 * b + i], level) << "qp " << qp << " class " << cls << " block " << b << " at " << i;
              ASSERT_EQ(one[i], level) << "one block: qp " << qp << " class " << cls << " block " << b << " at " << i;
              if (level) {
                wantLast = k;
                wantMask |= 1 << k;
              }
            }
            ASSERT_EQ(masks[b], wantMask) << "qp " << qp << " class " << cls << " block " << b;
            ASSERT_EQ(oneMask, wantMask) << "one block: qp " << qp << " class " << cls << " block " << b;
            ASSERT_EQ(static_cast<int8_t>(last[b]), wantLast) << "qp " << qp << " class " << cls << " block " << b;
            ASSERT_EQ(oneLast, wantLast) << "one block: qp " << qp << " class " << cls << " block " << b;
            if (sad <= ZeroLevelSad4x4(qp, cls) && !withDc) {
              ASSERT_EQ(wantLast, -1) << "qp " << qp << " class " << cls << " sad " << sad;
            }
            if (withDc) {
              ASSERT_EQ(dc[b], f[0]) << "block " << b;
              ASSERT_EQ(oneDc, f[0]) << "one block " << b;
            }
          }
        }
  }
}

// The luma DC transform and quantisation against the formulas in 64 bits
// at every qp: DCs at the ends of the 16-bit range with the signs that
// drive each output to its extreme (products past 2^31, levels past 16
// bits), single values, and random blocks, small and over the whole range;
// the levels and the last nonzero zig-zag position. The same blocks taken
// as levels through the dequantisation: the transform without halving,
// then (f x 16 normAdjust << qp / 6 + 32) >> 6 saturated to 16 bits.
TEST(Kernels, LumaDcTransformsFollowTheFormulas) {
  const DspTable& t = InitializedDsp();
  static const int kSign[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  std::mt19937 rng(17);
  std::vector<std::vector<int16_t>> inputs;
  for (int32_t out = 0; out < 16; ++out)
    for (int32_t v : {32767, -32768, 1000, -3}) {
      std::vector<int16_t> dc(16);
      for (int i = 0; i < 16; ++i) dc[i] = static_cast<int16_t>(kSign[out >> 2][i >> 2] * kSign[out & 3][i & 3] > 0 ? v : -1 - v);
      inputs.push_back(dc);
    }
  for (int32_t i = 0; i < 16; ++i)
    for (int32_t v : {1, -1, 40, -32768, 32767}) {
      std::vector<int16_t> dc(16, 0);
      dc[static_cast<size_t>(i)] = static_cast<int16_t>(v);
      inputs.push_back(dc);
    }
  for (int32_t trial = 0; trial < 40; ++trial) {
    std::vector<int16_t> dc(16);
    const int32_t range = trial % 2 ? 300 : 32767;
    for (auto& v : dc) v = static_cast<int16_t>(static_cast<int32_t>(rng() % (2 * range + 1)) - range);
    inputs.push_back(dc);
  }
  for (int32_t qp = 0; qp < 52; ++qp)
    for (const std::vector<int16_t>& in : inputs) {
      int64_t h[16], f[16];
      for (int y = 0; y < 4; ++y) {
        const int16_t* p = in.data() + 4 * y;
        h[4 * y + 0] = (int64_t{p[0]} + p[1] + p[2] + p[3]) >> 1;
        h[4 * y + 1] = (int64_t{p[0]} + p[1] - p[2] - p[3]) >> 1;
        h[4 * y + 2] = (int64_t{p[0]} - p[1] - p[2] + p[3]) >> 1;
        h[4 * y + 3] = (int64_t{p[0]} - p[1] + p[2] - p[3]) >> 1;
      }
      for (int x = 0; x < 4; ++x) {
        f[x] = h[x] + h[4 + x] + h[8 + x] + h[12 + x];
        f[4 + x] = h[x] + h[4 + x] - h[8 + x] - h[12 + x];
        f[8 + x] = h[x] - h[4 + x] - h[8 + x] + h[12 + x];
        f[12 + x] = h[x] - h[4 + x] + h[8 + x] - h[12 + x];
      }
      const int32_t shift = 16 + qp / 6;
      const int64_t offset = (int64_t{1} << shift) / 3;
      std::vector<int16_t> want(16);
      int32_t wantLast = -1;
      for (int i = 0; i < 16; ++i) {
        const int64_t level = ((f[i] < 0 ? -f[i] : f[i]) * kQuantMf4x4[qp % 6][0] + offset) >> shift;
        want[static_cast<size_t>(i)] = static_cast<int16_t>(std::min<int64_t>(32767, std::max<int64_t>(-32768, f[i] < 0 ? -level : level)));
      }
      for (int k = 0; k < 16; ++k)
        if (want[kZigzag4x4[k]]) wantLast = k;
      std::vector<int16_t> got = in;
      ASSERT_EQ(t.lumaDcForwardQuant(got.data(), qp), wantLast) << "qp " << qp;
      ASSERT_EQ(got, want) << "qp " << qp;
      const int64_t scale = int64_t{kNormAdjust4x4[qp % 6][0] * 16} << (qp / 6);
      for (int i = 0; i < 16; ++i) {
        int64_t g = 0;
        for (int k = 0; k < 16; ++k) g += kSign[i >> 2][k >> 2] * kSign[i & 3][k & 3] * int64_t{in[static_cast<size_t>(k)]};
        const int64_t d = (g * scale + 32) >> 6;
        want[static_cast<size_t>(i)] = static_cast<int16_t>(std::min<int64_t>(32767, std::max<int64_t>(-32768, d)));
      }
      got = in;
      t.lumaDcDequant(got.data(), qp);
      ASSERT_EQ(got, want) << "dequantised, qp " << qp;
    }
}

// An 8x8 chroma residual without levels: each 4x4 block's sum of absolute
// residuals within ZeroLevelSad4x4 and the magnitudes of the blocks' sums
// within ChromaDcZeroBelow, at every qp and offset class, on spikes about
// either bound: one, one in every block with alternating signs, and a
// cancelling pair (no DC) in one block or in all four. Whenever it holds,
// the quantiser and the DC quantisation find no level.
TEST(Kernels, ChromaWithoutLevelsAtItsBounds) {
  const DspTable& t = InitializedDsp();
  for (int32_t qp = 0; qp < 52; ++qp)
    for (int32_t cls = 0; cls < 2; ++cls) {
      const int32_t sadBelow = ZeroLevelSad4x4(qp, cls), dcBelow = ChromaDcZeroBelow(qp, cls);
      const int32_t bounds[4] = {std::min(sadBelow, dcBelow), std::min(sadBelow, dcBelow / 4), sadBelow / 2,
                                 sadBelow / 2};
      for (int32_t kind = 0; kind < 4; ++kind)
        for (int32_t v = bounds[kind]; v <= bounds[kind] + 1; ++v)
          for (int32_t sign = -1; sign <= 1; sign += 2) {
            // Mixed signs need a prediction about mid-range.
            const int32_t base = kind > 0 ? 120 : sign > 0 ? 0 : 253;
            if (v < 1 || v > (kind > 0 ? 120 : 250)) continue;
            // The source at a stride of its own over a prediction that
            // varies, as the other quantiser tests read them.
            uint8_t src[8 * 24], pred[8 * 8];
            for (int i = 0; i < 64; ++i) pred[i] = static_cast<uint8_t>(base + i % 3);
            for (int y = 0; y < 8; ++y)
              for (int x = 0; x < 24; ++x) src[24 * y + x] = x < 8 ? pred[8 * y + x] : static_cast<uint8_t>(x * 37);
            auto add = [&](int32_t x, int32_t y, int32_t r) { src[24 * y + x] = static_cast<uint8_t>(pred[8 * y + x] + r); };
            const int32_t b = (qp + cls) % 4, bx = (b & 1) * 4, by = (b >> 1) * 4;
            bool want;
            if (kind == 0) {
              add(bx + 1, by + 2, sign * v);
              want = v <= sadBelow && v <= dcBelow;
            } else if (kind == 1) {
              for (int32_t k = 0; k < 4; ++k) add((k & 1) * 4 + k, (k >> 1) * 4 + 3 - k, (k & 1 ? -sign : sign) * v);
              want = v <= sadBelow && 4 * v <= dcBelow;
            } else {
              for (int32_t k = 0; k < 4; ++k) {
                if (kind == 2 && k != b) continue;
                add((k & 1) * 4, (k >> 1) * 4, sign * v);
                add((k & 1) * 4 + 3, (k >> 1) * 4 + 3, -sign * v);
              }
              want = 2 * v <= sadBelow;
            }
            const bool got = ChromaWithoutLevels8x8(src, 24, pred, 8, qp, cls);
            ASSERT_EQ(got, want) << "qp " << qp << " class " << cls << " kind " << kind << " v " << sign * v;
            // The pair test gives each plane's at its own qp: this one
            // beside itself at another qp, and beside a plane of one large
            // residual.
            uint8_t busy[8 * 24];
            memcpy(busy, src, sizeof(busy));
            busy[24 * 5 + 6] = static_cast<uint8_t>(busy[24 * 5 + 6] ^ 0x80);
            const int32_t other = (qp + 17) % 52;
            const uint32_t atOther = ChromaWithoutLevels8x8(src, 24, pred, 8, other, cls) ? 1 : 0;
            const uint32_t busyBit = ChromaWithoutLevels8x8(busy, 24, pred, 8, other, cls) ? 1 : 0;
            ASSERT_EQ(ChromaPairWithoutLevels8x8(src, src, 24, pred, pred, 8, qp, other, cls), (got ? 1u : 0u) | atOther << 1);
            ASSERT_EQ(ChromaPairWithoutLevels8x8(busy, src, 24, pred, pred, 8, other, qp, cls), busyBit | (got ? 2u : 0u));
            if (!got) continue;
            int16_t coef[64], dc[4];
            uint8_t last[4];
            uint16_t masks[4];
            t.forwardQuant4x4Quad(src, 24, pred, 8, qp, coef, last, masks, cls, dc, dc + 2);
            for (int32_t k = 0; k < 4; ++k) {
              EXPECT_EQ(static_cast<int8_t>(last[k]), -1) << "qp " << qp << " block " << k;
              EXPECT_EQ(masks[k], 0) << "qp " << qp << " block " << k;
            }
            EXPECT_EQ(ChromaDcForwardQuant(dc, qp, cls), -1) << "qp " << qp << " class " << cls << " kind " << kind;
          }
    }
}

// The quads of a 16x16 residual within ZeroLevelSad4x4 (inter): each quad's
// sum of absolute residuals at the bound or one above it, with either sign,
// spread over the quad or in one sample; other quads random or extreme. The
// prediction is copied to dst whatever the quads hold.
TEST(Kernels, QuadsWithoutLevelsAreThoseWithinTheBound) {
  std::mt19937 rng(13);
  for (int trial = 0; trial < 60; ++trial) {
    const int32_t qp = (trial * 7) % 52, bound = ZeroLevelSad4x4(qp, 0);
    const int ss = 16 + 8 * (trial % 3), ps = 16 + 16 * (trial % 2), ds = 24 + 8 * (trial % 2);
    std::vector<uint8_t> src(ss * 16), pred(ps * 16), dst(ds * 16, 0xA5);
    for (auto& v : pred) v = static_cast<uint8_t>(64 + rng() % 128);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) src[y * ss + x] = pred[y * ps + x];
    for (int q = 0; q < 4; ++q) {
      const int qx = (q & 1) * 8, qy = (q >> 1) * 8, kind = (trial + q) % 4;
      if (kind == 3) {
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            src[(qy + y) * ss + qx + x] = static_cast<uint8_t>(trial % 2 ? (rng() & 1) * 255 : rng());
        continue;
      }
      // A residual summing to the bound (plus one for some trials) in
      // magnitude: in one sample, or in small or large steps over several.
      int32_t left = bound + (trial / 4) % 2;
      if (kind == 0) left = std::min(left, 60);
      const int32_t sign = (trial + q) % 2 ? 1 : -1;
      for (int k = 0; left > 0; ++k) {
        const int32_t v = std::min(left, kind == 0 ? 60 : kind == 1 ? 1 + bound / 64 : 50);
        uint8_t& s = src[(qy + (k / 8) % 8) * ss + qx + k % 8];
        s = static_cast<uint8_t>(s + sign * v);
        left -= v;
      }
    }
    int32_t want = 0;
    for (int q = 0; q < 4; ++q) {
      int32_t sad = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          sad += std::abs(src[((q >> 1) * 8 + y) * ss + (q & 1) * 8 + x] - pred[((q >> 1) * 8 + y) * ps + (q & 1) * 8 + x]);
      if (sad <= bound) want |= 1 << q;
    }
    EXPECT_EQ(QuadsWithoutLevels16x16(src.data(), ss, pred.data(), ps, qp, dst.data(), ds), static_cast<uint32_t>(want))
        << "trial " << trial << " qp " << qp;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < ds; ++x)
        ASSERT_EQ(dst[y * ds + x], x < 16 ? pred[y * ps + x] : 0xA5) << "trial " << trial << " at " << x << ", " << y;
  }
}

#if defined(__SSE2__)
// The macroblock's inter luma at once against the quad quantiser on each
// quad: blocks without residual, with residuals summing near the
// zero-level bounds (spread or in one sample), and busy ones, mixed within
// quads and pairs, at every qp; the prediction copied whatever the levels.
TEST(Kernels, InterLumaLevelsEqualTheQuadQuantiser) {
  const DspTable& t = InitializedDsp();
  std::mt19937 rng(21);
  for (int trial = 0; trial < 24; ++trial) {
    const int ps = 16 + 16 * (trial % 2), ds = 24 + 8 * (trial % 3);
    alignas(16) uint8_t src[32 * 16];
    std::vector<uint8_t> pred(ps * 16), dst(ds * 16, 0xA5);
    for (auto& v : pred) v = static_cast<uint8_t>(40 + rng() % 176);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) src[32 * y + x] = x < 16 ? pred[y * ps + x] : static_cast<uint8_t>(rng());
    for (int b = 0; b < 16; ++b) {
      const int bx = (b & 3) * 4, by = (b >> 2) * 4, kind = (trial * 3 + b * 5) % 5;
      for (int k = 0; k < 16; ++k) {
        uint8_t& s = src[(by + k / 4) * 32 + bx + k % 4];
        const int sign = rng() & 1 ? 1 : -1;
        if (kind == 1) s = static_cast<uint8_t>(s + sign * static_cast<int>(rng() % 4));
        if (kind == 2) s = static_cast<uint8_t>(s + sign * static_cast<int>(rng() % 12));
        if (kind == 3 && k == static_cast<int>(rng() % 16)) s = static_cast<uint8_t>(s + sign * (8 + trial));
        if (kind == 4) s = static_cast<uint8_t>(rng());
      }
    }
    for (int32_t qp = 0; qp < 52; ++qp) {
      alignas(16) int16_t coef[256], want[256];
      uint8_t last[16], wantLast[16];
      uint16_t masks[16], wantMasks[16];
      for (int q = 0; q < 4; ++q) {
        const int qx = (q & 1) * 8, qy = (q >> 1) * 8;
        t.forwardQuant4x4Quad(src + qy * 32 + qx, 32, pred.data() + qy * ps + qx, ps, qp, want + 64 * q, wantLast + 4 * q,
                              wantMasks + 4 * q, 0, nullptr, nullptr);
      }
      bool wantAny = false;
      for (uint8_t l : wantLast) wantAny |= l != 0xFF;
      std::fill(dst.begin(), dst.end(), 0xA5);
      ASSERT_EQ(InterLumaLevels16x16(src, pred.data(), ps, qp, dst.data(), ds, coef, last, masks), wantAny)
          << "trial " << trial << " qp " << qp;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < ds; ++x)
          ASSERT_EQ(dst[y * ds + x], x < 16 ? pred[y * ps + x] : 0xA5) << "trial " << trial << " at " << x << ", " << y;
      if (!wantAny) continue;
      for (int b = 0; b < 16; ++b) {
        ASSERT_EQ(last[b], wantLast[b]) << "trial " << trial << " qp " << qp << " block " << b;
        ASSERT_EQ(masks[b], wantMasks[b]) << "trial " << trial << " qp " << qp << " block " << b;
        if (wantLast[b] != 0xFF) {
          ASSERT_TRUE(std::equal(coef + 16 * b, coef + 16 * b + 16, want + 16 * b))
              << "trial " << trial << " qp " << qp << " block " << b;
        }
      }
    }
  }
}

// Both chroma planes at once against the quad quantiser with DCs and the
// zero-level test on each plane: planes without residual, with small or
// constant residuals (DC only, about the DC bound), single spikes and busy
// ones, at every qp and both offset classes; a plane given as without
// levels is left untouched.
TEST(Kernels, ChromaLevelsEqualTheQuadQuantiser) {
  const DspTable& t = InitializedDsp();
  auto check = [&t](uint8_t src[2][32 * 8], const uint8_t* pred0, const uint8_t* pred1, int ps, int32_t qp,
                    int32_t qpCr, int32_t cls, uint32_t given) -> ::testing::AssertionResult {
    const uint8_t* pred[2] = {pred0, pred1};
    alignas(16) int16_t coef[2][64];
    int16_t dc[2][4];
    uint8_t last[2][4];
    uint16_t masks[2][4];
    memset(coef, 0x55, sizeof(coef));
    memset(dc, 0x55, sizeof(dc));
    memset(last, 0x55, sizeof(last));
    memset(masks, 0x55, sizeof(masks));
    const uint32_t got = ChromaLevels8x8(src[0], src[1], pred0, pred1, ps, qp, qpCr, cls, given, coef, last, masks, dc);
    for (int p = 0; p < 2; ++p) {
      const int32_t q = p ? qpCr : qp;
      const bool zero = ChromaWithoutLevels8x8(src[p], 32, pred[p], ps, q, cls);
      if ((got >> p & 1) != ((given >> p & 1) | (zero ? 1u : 0u)))
        return ::testing::AssertionFailure() << "plane " << p << " without levels: " << (got >> p & 1);
      if (given >> p & 1) {
        if (last[p][0] != 0x55) return ::testing::AssertionFailure() << "plane " << p << " given as without is written";
        continue;
      }
      if (zero) continue;
      alignas(16) int16_t wantCoef[64];
      int16_t wantDc[4];
      uint8_t wantLast[4];
      uint16_t wantMasks[4];
      t.forwardQuant4x4Quad(src[p], 32, pred[p], ps, q, wantCoef, wantLast, wantMasks, cls, wantDc, wantDc + 2);
      if (!std::equal(wantCoef, wantCoef + 64, coef[p]) || !std::equal(wantDc, wantDc + 4, dc[p]) ||
          !std::equal(wantLast, wantLast + 4, last[p]) || !std::equal(wantMasks, wantMasks + 4, masks[p]))
        return ::testing::AssertionFailure() << "plane " << p << " differs from the quad quantiser";
    }
    return ::testing::AssertionSuccess();
  };
  std::mt19937 rng(23);
  for (int trial = 0; trial < 30; ++trial) {
    const int ps = 8 + 8 * (trial % 3);
    alignas(16) uint8_t src[2][32 * 8];
    std::vector<uint8_t> pred[2] = {std::vector<uint8_t>(ps * 8), std::vector<uint8_t>(ps * 8)};
    for (int p = 0; p < 2; ++p) {
      const int kind = (trial + 3 * p) % 6, shift = 1 + trial % 7;
      for (auto& v : pred[p]) v = static_cast<uint8_t>(40 + rng() % 176);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
          if (x >= 8) {
            src[p][32 * y + x] = static_cast<uint8_t>(rng());
            continue;
          }
          const int sign = rng() & 1 ? 1 : -1, at = pred[p][y * ps + x];
          int v = at;
          if (kind == 1) v = at + sign * static_cast<int>(rng() % 3);
          if (kind == 2) v = at + (x < 4 ? shift : -shift);
          if (kind == 3) v = at + shift;
          if (kind == 4 && x == (trial % 8) && y == (trial / 8) % 8) v = at + sign * (10 + 4 * trial);
          if (kind == 5) v = static_cast<int>(rng() & 255);
          src[p][32 * y + x] = static_cast<uint8_t>(std::min(255, std::max(0, v)));
        }
    }
    for (int32_t qp = 0; qp < 52; ++qp)
      for (int32_t cls = 0; cls < 2; ++cls)
        for (uint32_t given = 0; given < 3; ++given)
          ASSERT_TRUE(check(src, pred[0].data(), pred[1].data(), ps, qp, (qp + trial) % 52, cls, given))
              << "trial " << trial << " qp " << qp << " class " << cls;
  }
  // Cb's DC magnitudes summing to the DC bound and one past it, each block
  // within the AC bound (residuals of one sign), over a flat prediction.
  const std::vector<uint8_t> flat(8 * 8, 100);
  for (int32_t qp = 0; qp < 52; ++qp)
    for (int32_t cls = 0; cls < 2; ++cls)
      for (int32_t past = 0; past < 2; ++past) {
        const int32_t target = ChromaDcZeroBelow(qp, cls) + past, each = ZeroLevelSad4x4(qp, cls);
        if (target > 4 * each || target > 4 * 16 * 100) continue;
        alignas(16) uint8_t src[2][32 * 8];
        for (int p = 0; p < 2; ++p)
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; ++x) src[p][32 * y + x] = 100;
        int32_t left = target;
        for (int b = 0; b < 4 && left > 0; ++b) {
          int32_t block = std::min(left, std::min(each, 16 * 100));
          left -= block;
          for (int k = 0; k < 16 && block > 0; ++k) {
            const int32_t v = std::min(block, 100);
            src[0][32 * ((b >> 1) * 4 + k / 4) + (b & 1) * 4 + k % 4] = static_cast<uint8_t>(100 - ((b + qp) & 1 ? v : -v));
            block -= v;
          }
        }
        ASSERT_TRUE(check(src, flat.data(), flat.data(), 8, qp, qp, cls, 0)) << "qp " << qp << " class " << cls;
      }
}
#endif

TEST(Kernels, ChromaPairSadIsTheSumOfBothPlanesSads) {
  // Random and all-extreme samples; the Cr block apart from the Cb block,
  // source strides of the macroblock buffer and of a picture.
  const DspTable& dsp = InitializedDsp();
  std::mt19937 rng(29);
  for (int trial = 0; trial < 12; ++trial) {
    const int ss = trial % 3 == 0 ? 32 : 40 + 8 * (trial % 3);
    std::vector<uint8_t> src(ss * 16), pred(256);
    for (auto& v : src) v = static_cast<uint8_t>(trial % 4 == 1 ? (rng() & 1) * 255 : rng());
    for (auto& v : pred) v = static_cast<uint8_t>(trial % 4 == 1 ? (rng() & 1) * 255 : rng());
    const uint8_t* srcCb = src.data() + (trial & 1) * 8;
    const uint8_t* srcCr = src.data() + 8 * ss + 16;
    const uint8_t* cb = pred.data() + 16 * (trial % 3);
    const uint8_t* cr = pred.data() + 128 + 16 * (trial % 2);
    int32_t want = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        want += std::abs(srcCb[y * ss + x] - cb[8 * y + x]) + std::abs(srcCr[y * ss + x] - cr[8 * y + x]);
    EXPECT_EQ(ChromaPairSad(dsp, srcCb, srcCr, ss, cb, cr), want) << "trial " << trial;
  }
}

TEST(Kernels, InlineSad16x16EqualsTheDirectSum) {
  const DspTable& dsp = InitializedDsp();
  std::mt19937 rng(31);
  for (int trial = 0; trial < 12; ++trial) {
    const int ss = 32 + 8 * (trial % 3);
    std::vector<uint8_t> src(ss * 16 + 1);
    alignas(16) uint8_t pred[256];
    for (auto& v : src) v = static_cast<uint8_t>(trial % 4 == 1 ? (rng() & 1) * 255 : rng());
    for (auto& v : pred) v = static_cast<uint8_t>(trial % 4 == 1 ? (rng() & 1) * 255 : rng());
    const uint8_t* s = src.data() + (trial & 1);  // unaligned rows as well
    int32_t want = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) want += std::abs(s[y * ss + x] - pred[16 * y + x]);
    EXPECT_EQ(Sad16x16(dsp, s, ss, pred), want) << "trial " << trial;
  }
}

TEST(Kernels, DcBlocksOf8x8EachAddTheirOwnClippedDc) {
  // Four blocks of mixed signs and magnitudes, from just inside to far past
  // the clipping bounds, on predictions across 0..255.
  const int32_t dcs[] = {-32768, -16352, -6400, -97, -33, -32, -1, 0, 31, 32, 95, 6400, 16320, 32767};
  constexpr int32_t n = sizeof(dcs) / sizeof(dcs[0]), kStride = 24;
  uint8_t pred[64];
  for (int32_t trial = 0; trial < n * n; ++trial) {
    const int16_t dc[4] = {static_cast<int16_t>(dcs[trial % n]), static_cast<int16_t>(dcs[(trial / n) % n]),
                           static_cast<int16_t>(dcs[(trial * 7 + 3) % n]),
                           static_cast<int16_t>(dcs[(trial * 5 + 1) % n])};
    for (int32_t i = 0; i < 64; ++i) pred[i] = static_cast<uint8_t>(trial * 37 + i * 29);
    std::vector<uint8_t> pic(kStride * 10, 0xA5);
    uint8_t* dst = pic.data() + kStride + 8;
    AddDcBlocks8x8(pred, 8, dst, kStride, dc);
    ASSERT_TRUE(BlockInItsGuard(dst, kStride, 8, 8, [&](int32_t x, int32_t y) {
      const int32_t add = (dc[(y / 4) * 2 + x / 4] + 32) >> 6;
      return std::min(255, std::max(0, pred[y * 8 + x] + add));
    })) << "trial " << trial;
  }
}

// The 4x4 reconstruction (dequantisation, inverse transform, sum with the
// prediction) of the plain and the NEON kernels against the formulas in 64
// bits at every qp, with and without a given DC: every coefficient at one
// magnitude with the signs that drive one output sample to its extreme,
// from small levels to past where the transform's stages leave 16 bits,
// and random blocks of such levels, over predictions across 0..255.
TEST(Kernels, ReconstructionFollowsTheFormulas) {
  DspTable plain{}, neon{};
  BuildDspTable(&plain, 0);
  BuildDspTable(&neon, kCpuArmv6 | kCpuNeon);
  for (const DspTable* table : {&plain, &neon}) {
    SCOPED_TRACE(table == &plain ? "plain" : "neon");
    const DspTable& t = *table;
    // Sign of the inverse transform's weight of input i in output k.
    static const int kSign[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    constexpr int32_t kStride = 24;
    std::mt19937 rng(41);
    auto check = [&](const int16_t coef[16], const int16_t* dcIn, int32_t qp, const uint8_t* pred) {
      const int32_t q6 = qp / 6, r6 = qp % 6;
      int64_t w[16], h[16], v[16];
      for (int i = 0; i < 16; ++i) {
        const int64_t x = (int64_t{coef[i]} * kNormAdjust4x4[r6][Class4x4(i)] * 16 * (int64_t{1} << q6) + 8) >> 4;
        w[i] = i ? std::min<int64_t>(32767, std::max<int64_t>(-32768, x)) : (dcIn ? *dcIn : x);
      }
      w[0] += 32;
      auto pass = [](const int64_t* in, int step, int64_t* out) {
        const int64_t e0 = in[0] + in[2 * step], e1 = in[0] - in[2 * step];
        const int64_t e2 = (in[step] >> 1) - in[3 * step], e3 = in[step] + (in[3 * step] >> 1);
        out[0] = e0 + e3;
        out[step] = e1 + e2;
        out[2 * step] = e1 - e2;
        out[3 * step] = e0 - e3;
      };
      for (int y = 0; y < 4; ++y) pass(w + 4 * y, 1, h + 4 * y);
      for (int x = 0; x < 4; ++x) pass(h + x, 4, v + x);
      std::vector<uint8_t> pic(kStride * 6, 0xA5);
      uint8_t* dst = pic.data() + kStride + 4;
      t.dequantIdctAdd4x4(coef, dcIn, qp, pred, 8, dst, kStride, 1);
      ASSERT_TRUE(BlockInItsGuard(dst, kStride, 4, 4, [&](int32_t x, int32_t y) {
        return static_cast<int32_t>(std::min<int64_t>(255, std::max<int64_t>(0, pred[y * 8 + x] + (v[4 * y + x] >> 6))));
      })) << "qp " << qp << " dc " << (dcIn ? *dcIn : 99999) << " level " << coef[1];
    };
    uint8_t pred[32];
    for (int32_t qp = 0; qp < 52; ++qp) {
      const int32_t largest = kNormAdjust4x4[qp % 6][1] << (qp / 6);
      // Magnitudes whose dequantised values reach 4500.
      for (int32_t m = 1; m <= 4500 / largest + 1; ++m)
        for (int32_t out = 0; out < 32; ++out) {
          const int32_t oy = (out >> 2) & 3, ox = out & 3, sign = out < 16 ? 1 : -1;
          int16_t coef[16];
          for (int i = 0; i < 16; ++i) coef[i] = static_cast<int16_t>(sign * m * kSign[oy][i >> 2] * kSign[ox][i & 3]);
          for (int32_t i = 0; i < 32; ++i) pred[i] = static_cast<uint8_t>(sign > 0 ? (i * 7 + m) % 64 : 255 - (i * 7 + m) % 64);
          ASSERT_NO_FATAL_FAILURE(check(coef, nullptr, qp, pred));
          const int16_t dc = static_cast<int16_t>(sign * m * (kNormAdjust4x4[qp % 6][0] << (qp / 6)));
          ASSERT_NO_FATAL_FAILURE(check(coef, &dc, qp, pred));
        }
      // Given DCs about the largest magnitudes the 16-bit stages carry, with
      // small levels, and random blocks.
      for (int32_t dcValue : {-4000, -2634, -2633, -2601, -2600, -2599, 2599, 2600, 2601, 2633, 2634, 4000, 32767}) {
        int16_t coef[16];
        for (int i = 0; i < 16; ++i) coef[i] = static_cast<int16_t>((dcValue > 0 ? 1 : -1) * kSign[0][i >> 2] * kSign[0][i & 3]);
        for (int32_t i = 0; i < 32; ++i) pred[i] = static_cast<uint8_t>(dcValue > 0 ? i : 255 - i);
        const int16_t dc = static_cast<int16_t>(dcValue);
        ASSERT_NO_FATAL_FAILURE(check(coef, &dc, qp, pred));
      }
      for (int32_t trial = 0; trial < 40; ++trial) {
        int16_t coef[16];
        const int32_t range = trial % 2 ? 4 : 3000 / largest + 2;
        for (int i = 0; i < 16; ++i) coef[i] = static_cast<int16_t>(static_cast<int32_t>(rng() % (2 * range + 1)) - range);
        for (int32_t i = 0; i < 32; ++i) pred[i] = static_cast<uint8_t>(rng());
        const int16_t dc = static_cast<int16_t>(static_cast<int32_t>(rng() % 6001) - 3000);
        ASSERT_NO_FATAL_FAILURE(check(coef, nullptr, qp, pred));
        ASSERT_NO_FATAL_FAILURE(check(coef, &dc, qp, pred));
      }
      // A few large levels: the DC and three even positions (weights 1 in
      // every stage) of one sign, summing to 2^15 - 1 and to 2^15 at output
      // (0, 0); then random sparse blocks, some levels past 16-bit products.
      const int32_t evenFactor = kNormAdjust4x4[qp % 6][0] << (qp / 6);
      for (int32_t sign : {1, -1})
        for (int32_t total : {32767, 32768}) {
          const int32_t m = std::min(2000, 30000 / (3 * evenFactor));
          int16_t coef[16] = {};
          coef[2] = coef[8] = coef[10] = static_cast<int16_t>(sign * m);
          const int16_t dc = static_cast<int16_t>(sign * (total - 3 * m * evenFactor) - 32);
          for (int32_t i = 0; i < 32; ++i) pred[i] = static_cast<uint8_t>(sign > 0 ? i : 255 - i);
          ASSERT_NO_FATAL_FAILURE(check(coef, &dc, qp, pred));
        }
      for (int32_t trial = 0; trial < 60; ++trial) {
        int16_t coef[16] = {};
        const int32_t range = (trial % 3 + 1) * 40000 / largest + 1;
        for (int32_t k = 0; k <= trial % 4; ++k)
          coef[rng() % 16] = static_cast<int16_t>(static_cast<int32_t>(rng() % (2 * range + 1)) - range);
        for (int32_t i = 0; i < 32; ++i) pred[i] = static_cast<uint8_t>(rng());
        const int16_t dc = static_cast<int16_t>(static_cast<int32_t>(rng() % 40001) - 20000);
        ASSERT_NO_FATAL_FAILURE(check(coef, nullptr, qp, pred));
        ASSERT_NO_FATAL_FAILURE(check(coef, &dc, qp, pred));
      }
    }
  }
}

TEST(Kernels, WeightedAndAverage) {
  const DspTable& t = InitializedDsp();
  uint8_t s[16 * 2];
  for (int i = 0; i < 32; ++i) s[i] = static_cast<uint8_t>(i * 8);
  uint8_t c[32];
  memcpy(c, s, 32);
  t.weighted[3](c, 16, 0, 1, 0, 2);
  EXPECT_EQ(0, memcmp(c, s, 32));
  t.weighted[3](c, 16, 6, 64, 0, 2);
  EXPECT_EQ(0, memcmp(c, s, 32));
  t.weighted[3](c, 16, 0, 1, 300, 2);
  for (uint8_t v : c) EXPECT_EQ(v, 255);
  uint8_t a[4 * 4] = {0, 254}, b[4 * 4] = {1, 255}, d[4 * 4];
  t.average[0](d, 4, a, b, 4, 4);
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(d[1], 255);
}

TEST(Kernels, IntraDcWithoutNeighbours) {
  const DspTable& t = InitializedDsp();
  std::vector<uint8_t> pic(32 * 32, 77);
  uint8_t* p = pic.data() + 8 * 32 + 8;
  t.intraPred16x16(p, 32, p, 32, 2, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(p[y * 32 + x], 128);
  std::vector<uint8_t> pic2(32 * 32, 0);
  uint8_t* q = pic2.data() + 8 * 32 + 8;
  for (int x = 0; x < 8; ++x) q[-32 + x] = 10;  // above row
  t.intraPred4x4(q, 32, q, 32, 3, 1);  // diagonal down-left, no above-right
  EXPECT_EQ(q[3 * 32 + 3], 10);
}

// H.264 8.3.1.2 and 8.3.1.2.x written out per sample; missing edges read as
// the kernels substitute them: 128 above or left, the last above sample for
// the above-right ones, 0 for the corner.
int32_t Intra4x4Reference(int32_t mode, const int32_t T[8], const int32_t L[4], int32_t C, bool haveT, bool haveL,
                          int32_t x, int32_t y) {
  auto top = [&](int32_t i) { return i < 0 ? C : T[i]; };
  auto left = [&](int32_t i) { return i < 0 ? C : L[i]; };
  auto three = [](int32_t a, int32_t b, int32_t c) { return (a + 2 * b + c + 2) >> 2; };
  switch (mode) {
    case 0: return T[x];
    case 1: return L[y];
    case 2: {
      const int32_t t = T[0] + T[1] + T[2] + T[3], l = L[0] + L[1] + L[2] + L[3];
      return haveT && haveL ? (t + l + 4) >> 3 : haveT ? (t + 2) >> 2 : haveL ? (l + 2) >> 2 : 128;
    }
    case 3: return x == 3 && y == 3 ? (T[6] + 3 * T[7] + 2) >> 2 : three(T[x + y], T[x + y + 1], T[x + y + 2]);
    case 4:
      if (x > y) return three(top(x - y - 2), top(x - y - 1), top(x - y));
      if (x < y) return three(left(y - x - 2), left(y - x - 1), left(y - x));
      return three(T[0], C, L[0]);
    case 5: {
      const int32_t z = 2 * x - y, i = x - (y >> 1);
      if (z >= 0 && !(z & 1)) return (top(i - 1) + top(i) + 1) >> 1;
      if (z >= 0) return three(top(i - 2), top(i - 1), top(i));
      if (z == -1) return three(L[0], C, T[0]);
      return three(left(y - 1), left(y - 2), left(y - 3));
    }
    case 6: {
      const int32_t z = 2 * y - x, i = y - (x >> 1);
      if (z >= 0 && !(z & 1)) return (left(i - 1) + left(i) + 1) >> 1;
      if (z >= 0) return three(left(i - 2), left(i - 1), left(i));
      if (z == -1) return three(L[0], C, T[0]);
      return three(top(x - 1), top(x - 2), top(x - 3));
    }
    case 7: {
      const int32_t i = x + (y >> 1);
      return (y & 1) ? three(T[i], T[i + 1], T[i + 2]) : (T[i] + T[i + 1] + 1) >> 1;
    }
    default: {
      const int32_t z = x + 2 * y, i = y + (x >> 1);
      if (z > 5) return L[3];
      if (z == 5) return (L[2] + 3 * L[3] + 2) >> 2;
      return (z & 1) ? three(L[i], L[i + 1], i + 2 > 3 ? L[3] : L[i + 2]) : (L[i] + L[i + 1] + 1) >> 1;
    }
  }
}

// The plain intra kernels against the formulas for every neighbour
// combination, on random edges and on steps between 0 and 255 (the largest
// plane gradients), the nine 4x4 predictions made at once (also with their
// SADs), the 16x16 and chroma SADs without a written prediction, and the
// all-modes cost kernels against one mode at a time.
TEST(Kernels, IntraPredictionsFollowTheFormulas) {
  DspTable t{};
  BuildDspTable(&t, 0);
  std::mt19937 rng(11);
  constexpr int32_t kStride = 48;
  for (int pattern = 0; pattern < 6; ++pattern) {
    std::vector<uint8_t> pic(kStride * 40);
    for (size_t i = 0; i < pic.size(); ++i) {
      const int32_t x = static_cast<int32_t>(i % kStride) - 8, y = static_cast<int32_t>(i / kStride) - 8;
      // Steps between the near and the far halves of the 16x16 (8x8 for
      // pattern 5) edges, upward or (pattern 4) downward.
      const bool far = x + y > (pattern == 5 ? 4 : 8);
      pic[i] = pattern < 3 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>((far != (pattern == 4)) ? 255 : 0);
    }
    uint8_t* p = pic.data() + 9 * kStride + 9;
    for (int32_t f = 0; f < 16; ++f) {
      const int32_t flags = (f & 1 ? 1 : 0) | (f & 2 ? 2 : 0) | (f & 4 ? 32 : 0) | (f & 8 ? 64 : 0);
      const bool haveT = flags & 1, haveL = flags & 2;
      int32_t T[8], L[4];
      for (int i = 0; i < 8; ++i) T[i] = !haveT ? 128 : (i < 4 || (flags & 64)) ? p[i - kStride] : p[3 - kStride];
      for (int i = 0; i < 4; ++i) L[i] = haveL ? p[i * kStride - 1] : 128;
      const int32_t C = (flags & 32) ? p[-kStride - 1] : 0;
      uint8_t all[9 * 16], measured[9 * 16];
      PredictAll4x4(all, p, kStride, flags);
      // Measured against the picture's samples below the block's edges.
      const uint8_t* src = p + 3 * kStride + 2;
      int32_t sads[9];
      PredictAndMeasureAll4x4(measured, p, kStride, flags, src, kStride, sads);
      for (int32_t mode = 0; mode < 9; ++mode) {
        uint8_t out[4 * 4];
        t.intraPred4x4(out, 4, p, kStride, mode, flags);
        int32_t sad = 0;
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) {
            const int32_t expected = Intra4x4Reference(mode, T, L, C, haveT, haveL, x, y);
            ASSERT_EQ(out[4 * y + x], expected)
                << "pattern " << pattern << " flags " << flags << " mode " << mode << " at " << x << "," << y;
            ASSERT_EQ(all[16 * mode + 4 * y + x], expected)
                << "all modes: pattern " << pattern << " flags " << flags << " mode " << mode;
            ASSERT_EQ(measured[16 * mode + 4 * y + x], expected)
                << "measured: pattern " << pattern << " flags " << flags << " mode " << mode << " at " << x << "," << y;
            sad += abs(src[y * kStride + x] - expected);
          }
        EXPECT_EQ(sads[mode], sad) << "pattern " << pattern << " flags " << flags << " mode " << mode;
      }
    }
    // Plane prediction: a + b (x - c0) + c (y - c0) in 32 bits.
    for (int n : {16, 8}) {
      const uint8_t* top = p - kStride;
      const int32_t half = n / 2;
      int32_t H = 0, V = 0;
      for (int x = 0; x < half; ++x) {
        H += (x + 1) * (top[half + x] - top[half - 2 - x]);
        V += (x + 1) * (p[(half + x) * kStride - 1] - p[(half - 2 - x) * kStride - 1]);
      }
      const int32_t a = 16 * (p[(n - 1) * kStride - 1] + top[n - 1]);
      const int32_t k = n == 16 ? 5 : 34, b = (k * H + 32) >> 6, c = (k * V + 32) >> 6;
      uint8_t out[16 * 16];
      if (n == 16)
        t.intraPred16x16(out, 16, p, kStride, 3, 0x23);
      else
        t.intraPredChroma(out, 16, p, kStride, 3, 0x23);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          const int32_t v = (a + b * (x - half + 1) + c * (y - half + 1) + 16) >> 5;
          ASSERT_EQ(out[16 * y + x], v < 0 ? 0 : v > 255 ? 255 : v) << "plane " << n << " pattern " << pattern;
        }
    }
    // All-modes kernels: the same predictions and their SADs.
    std::vector<uint8_t> src(48 * 16);
    for (uint8_t& v : src) v = static_cast<uint8_t>(rng());
    // The 16x16 and chroma SADs measured without a written prediction, only
    // for the modes the flags allow (chroma numbers DC 0, vertical 2), with
    // the macroblock buffer's source stride and another.
    for (int32_t f = 0; f < 8; ++f) {
      const int32_t flags = (f & 1 ? 1 : 0) | (f & 2 ? 2 : 0) | 32, ss = f & 4 ? 48 : 32;
      for (int32_t n : {16, 8}) {
        int32_t sads[4] = {-1, -1, -1, -1};
        if (n == 16)
          IntraSads16x16(p, kStride, flags, src.data(), ss, sads);
        else
          IntraSadsChroma(p, kStride, flags, src.data(), ss, sads);
        for (int32_t mode = 0; mode < 4; ++mode) {
          const int32_t dc = n == 16 ? 2 : 0, vertical = 2 - dc;
          const bool allowed = mode == dc || (mode == vertical && (flags & 1)) || (mode == 1 && (flags & 2)) ||
                               (mode == 3 && (flags & 3) == 3);
          uint8_t out[16 * 16];
          if (n == 16)
            t.intraPred16x16(out, 16, p, kStride, mode, flags);
          else
            t.intraPredChroma(out, 16, p, kStride, mode, flags);
          int32_t sad = 0;
          for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) sad += abs(src[ss * y + x] - out[16 * y + x]);
          EXPECT_EQ(sads[mode], allowed ? sad : -1)
              << "size " << n << " pattern " << pattern << " flags " << flags << " stride " << ss << " mode " << mode;
        }
        // The chroma kernel asked for some modes: those it measures alike.
        for (int32_t modes = 1; n == 8 && modes < 15; ++modes) {
          int32_t some[4] = {-1, -1, -1, -1};
          IntraSadsChroma(p, kStride, flags, src.data(), ss, some, modes);
          for (int32_t mode = 0; mode < 4; ++mode) {
            if (!(modes & (1 << mode))) continue;
            EXPECT_EQ(some[mode], sads[mode])
                << "pattern " << pattern << " flags " << flags << " stride " << ss << " modes " << modes;
          }
        }
      }
    }
    // The 16x16 kernel with limits: it gives up only when every reported
    // mode's rows measured so far reach their limits (the bottom eight come
    // first; the unreported modes' limits are ignored), and else measures as
    // without them.
    for (int32_t f = 0; f < 4; ++f) {
      const int32_t flags = (f & 1 ? 1 : 0) | (f & 2 ? 2 : 0) | 32;
      int32_t bottom8[4] = {}, bottom12[4] = {}, first14[4] = {}, full[4] = {};
      bool reported[4];
      for (int32_t mode = 0; mode < 4; ++mode) {
        reported[mode] = mode == 2 || (mode == 0 && (flags & 1)) || (mode == 1 && (flags & 2)) ||
                         (mode == 3 && (flags & 3) == 3);
        if (!reported[mode]) continue;
        uint8_t out[16 * 16];
        t.intraPred16x16(out, 16, p, kStride, mode, flags);
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) {
            const int32_t d = abs(src[32 * y + x] - out[16 * y + x]);
            full[mode] += d;
            if (y >= 8) bottom8[mode] += d;
            if (y >= 4) bottom12[mode] += d;
            if (y >= 4 || y < 2) first14[mode] += d;
          }
      }
      // Cases -1, -2 and -3: every limit reached by the bottom eight or
      // twelve rows, or only by the fourteen measured before rows 2 and 3
      // (the last test); case m: all but mode m's, above its SAD.
      for (int32_t open = -3; open < 4; ++open) {
        if (open >= 0 && !reported[open]) continue;
        int32_t limits[4], sads[4] = {-1, -1, -1, -1};
        for (int32_t mode = 0; mode < 4; ++mode)
          limits[mode] = !reported[mode] ? 0x7fffffff
                         : mode == open  ? full[mode] + 1
                         : open == -3    ? first14[mode]
                         : open == -2    ? bottom12[mode]
                                         : bottom8[mode];
        const bool measured = IntraSads16x16(p, kStride, flags, src.data(), 32, sads, limits);
        EXPECT_EQ(measured, open >= 0 || !kIntraSadsInRegisters) << "pattern " << pattern << " flags " << flags;
        for (int32_t mode = 0; mode < 4; ++mode)
          EXPECT_EQ(sads[mode], measured && reported[mode] ? full[mode] : -1)
              << "pattern " << pattern << " flags " << flags << " open " << open << " mode " << mode;
      }
    }
    struct Family {
      IntraCostFn cost;
      IntraPredFn pred;
      int32_t n, modes;
    } families[] = {{t.intraCost16x16, t.intraPred16x16, 16, 4},
                    {t.intraCost4x4, t.intraPred4x4, 4, 9},
                    {t.intraCost8x8, t.intraPred8x8, 8, 9},
                    {t.intraCostChroma, t.intraPredChroma, 8, 4}};
    for (const Family& fam : families) {
      const int32_t flags = 0x23 | (pattern & 1 ? 0x40 : 0);
      std::vector<uint8_t> scratch(16 * 16 * 9), one(16 * 16);
      int32_t costs[9];
      fam.cost(scratch.data(), p, kStride, flags, src.data(), 32, costs);
      for (int32_t m = 0; m < fam.modes; ++m) {
        fam.pred(one.data(), fam.n, p, kStride, m, flags);
        ASSERT_EQ(memcmp(one.data(), scratch.data() + fam.n * fam.n * m, static_cast<size_t>(fam.n * fam.n)), 0)
            << "size " << fam.n << " mode " << m;
        int32_t sad = 0;
        for (int y = 0; y < fam.n; ++y)
          for (int x = 0; x < fam.n; ++x) sad += abs(src[32 * y + x] - one[fam.n * y + x]);
        EXPECT_EQ(costs[m], sad) << "size " << fam.n << " mode " << m;
      }
    }
  }
}

TEST(Kernels, DistortionOfIdenticalBlocksIsZero) {
  const DspTable& t = InitializedDsp();
  std::vector<uint8_t> a(16 * 16, 90);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(t.sad[k](a.data(), 16, a.data(), 16, 16), 0);
    EXPECT_EQ(t.satd[k](a.data(), 16, a.data(), 16, 16), 0);
    EXPECT_EQ(t.ssd[k](a.data(), 16, a.data(), 16, 16), 0);
  }
  std::vector<uint8_t> b(16 * 16, 93);
  EXPECT_EQ(t.satd[0](a.data(), 16, b.data(), 16, 4), 8 * 3);
  EXPECT_EQ(t.sa8d[0](a.data(), 16, b.data(), 16, 8), 0);
}

TEST(Kernels, DeblockLeavesUnfilteredEdges) {
  const DspTable& t = InitializedDsp();
  std::vector<uint8_t> pix(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) pix[y * 32 + x] = x < 16 ? 10 : 200;  // a real edge
  std::vector<uint8_t> before = pix;
  uint8_t bs[32];
  memset(bs, 4, sizeof(bs));
  const uint8_t alpha[3] = {40, 40, 40}, beta[3] = {10, 10, 10};
  int8_t tc0[32];
  memset(tc0, -1, sizeof(tc0));
  t.deblockLumaMb(pix.data() + 8 * 32 + 16, 32, alpha, beta, tc0, bs);
  EXPECT_EQ(pix, before);
}

// The edge filters written line by line, as the standard gives them; q
// points at q0 and step crosses the edge.
int32_t Clip3(int32_t lo, int32_t hi, int32_t v) { return v < lo ? lo : v > hi ? hi : v; }
uint8_t Clip1(int32_t v) { return static_cast<uint8_t>(Clip3(0, 255, v)); }

void LumaLine(uint8_t* q, int32_t step, int32_t alpha, int32_t beta, int32_t bs, int32_t tc0) {
  const int32_t p0 = q[-step], p1 = q[-2 * step], p2 = q[-3 * step], p3 = q[-4 * step];
  const int32_t q0 = q[0], q1 = q[step], q2 = q[2 * step], q3 = q[3 * step];
  if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta) return;
  const bool ap = abs(p2 - p0) < beta, aq = abs(q2 - q0) < beta;
  if (bs == 4) {
    const bool small = abs(p0 - q0) < ((alpha >> 2) + 2);
    if (small && ap) {
      q[-step] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
      q[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
      q[-3 * step] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
      q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (small && aq) {
      q[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
      q[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
      q[2 * step] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
      q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
    return;
  }
  const int32_t tc = tc0 + ap + aq;
  if (ap) q[-2 * step] = static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1));
  if (aq) q[step] = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1));
  const int32_t delta = Clip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3);
  q[-step] = Clip1(p0 + delta);
  q[0] = Clip1(q0 - delta);
}

void ChromaLine(uint8_t* q, int32_t step, int32_t alpha, int32_t beta, int32_t bs, int32_t tc0) {
  const int32_t p0 = q[-step], p1 = q[-2 * step], q0 = q[0], q1 = q[step];
  if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta) return;
  if (bs == 4) {
    q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    return;
  }
  const int32_t delta = Clip3(-(tc0 + 1), tc0 + 1, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3);
  q[-step] = Clip1(p0 + delta);
  q[0] = Clip1(q0 - delta);
}

// A macroblock's edges in the standard's order (vertical edges left to
// right, then horizontal ones top to bottom), line by line. Luma edges whose
// first segment has strength 4 are strong; a segment of strength 0, or of a
// negative tC0 below strength 4, is left alone.
void DeblockByLines(uint8_t* pix, int32_t stride, bool luma, const uint8_t alpha[3], const uint8_t beta[3],
                    const int8_t* tc0, const uint8_t bs[32]) {
  const int32_t lines = luma ? 16 : 8;
  for (int dir = 0; dir < 2; ++dir) {
    const int32_t across = dir == 0 ? 1 : stride, along = dir == 0 ? stride : 1;
    for (int e = 0; e < (luma ? 4 : 2); ++e) {
      const int32_t lumaEdge = luma ? e : 2 * e;
      const uint8_t* b = bs + dir * 16 + lumaEdge * 4;
      const int32_t a = e == 0 ? alpha[dir] : alpha[2], be = e == 0 ? beta[dir] : beta[2];
      for (int k = 0; k < lines; ++k) {
        const int32_t s = k / (lines / 4);
        const int32_t strength = luma && b[0] == 4 ? 4 : b[s];
        const int32_t t = luma ? tc0[dir * 16 + e * 4 + s] : tc0[dir * 8 + e * 4 + s];
        if (!strength || (strength < 4 && t < 0)) continue;
        uint8_t* q = pix + e * 4 * across + k * along;
        if (luma) LumaLine(q, across, a, be, strength, t);
        else ChromaLine(q, across, a, be, strength, t);
      }
    }
  }
}

// The plain kernels filter whole edges at once (the vertical ones on
// transposed copies of the columns the filtered edges need); they must give
// the line-by-line result on random content, strengths (mixed within an
// edge, strong edges, unfiltered edges, zero thresholds) and tC0, writing
// nothing outside the filtered area.
TEST(Kernels, DeblockFiltersEqualTheLineByLineFilters) {
  DspTable plain;
  memset(&plain, 0, sizeof(plain));
  FillPlainKernels(&plain);
  std::mt19937 rng(49);
  constexpr int32_t kStride = 48;
  for (int round = 0; round < 800; ++round) {
    uint8_t bs[32];
    for (int dir = 0; dir < 2; ++dir)
      for (int e = 0; e < 4; ++e) {
        // Whole edges of strength 0 in a third of the cases: any set of
        // edges is filtered alone.
        const bool off = rng() % 3 == 0, strong = rng() % 4 == 0 && (e == 0 || round % 8 == 0);
        for (int s = 0; s < 4; ++s)
          bs[dir * 16 + e * 4 + s] = off ? 0 : strong ? 4 : static_cast<uint8_t>(rng() % 4);
      }
    uint8_t rows[3][4];
    for (auto& row : rows) {
      row[0] = 0xFF;
      row[1] = static_cast<uint8_t>(rng() % 14);
      row[2] = static_cast<uint8_t>(row[1] + rng() % 6);
      row[3] = static_cast<uint8_t>(row[2] + rng() % 8);
    }
    uint8_t alpha[3], beta[3];
    for (int k = 0; k < 3; ++k) {
      alpha[k] = static_cast<uint8_t>(rng() % 6 == 0 ? 0 : rng() % 256);
      beta[k] = static_cast<uint8_t>(rng() % 6 == 0 ? 0 : rng() % 19);
    }
    int8_t tc0[32], tcc[16];
    plain.deblockLumaTc0(tc0, bs, rows[0], rows[1], rows[2]);
    plain.deblockChromaTc0(tcc, bs, rows[0], rows[1], rows[2]);
    // tC0: the entry of the edge's row (left or top for edge 0, internal
    // otherwise) by strength, and -1 for inner luma segments of strength 4.
    for (int dir = 0; dir < 2; ++dir)
      for (int e = 0; e < 4; ++e)
        for (int k = 0; k < 4; ++k) {
          const int32_t b = bs[dir * 16 + e * 4 + k];
          const uint8_t* row = e == 0 ? rows[1 + dir] : rows[0];
          ASSERT_EQ(tc0[dir * 16 + e * 4 + k], e != 0 && b == 4 ? -1 : static_cast<int8_t>(row[b & 3]))
              << "luma tc0, round " << round;
          if (e & 1) continue;
          ASSERT_EQ(tcc[dir * 8 + e * 2 + k], static_cast<int8_t>(row[b & 3])) << "chroma tc0, round " << round;
        }
    const int32_t noise = round % 4 == 0 ? 128 : round % 4 == 1 ? 16 : round % 4 == 2 ? 4 : 1;
    const int32_t base = static_cast<int32_t>(rng() % 256);
    std::vector<uint8_t> want(kStride * 32);
    for (auto& v : want) v = static_cast<uint8_t>(Clip3(0, 255, base + static_cast<int32_t>(rng() % (2 * noise + 1)) - noise));
    std::vector<uint8_t> got = want;
    DeblockByLines(want.data() + 8 * kStride + 16, kStride, true, alpha, beta, tc0, bs);
    plain.deblockLumaMb(got.data() + 8 * kStride + 16, kStride, alpha, beta, tc0, bs);
    ASSERT_EQ(got, want) << "luma, round " << round;
    DeblockByLines(want.data() + 8 * kStride + 16, kStride, false, alpha, beta, tcc, bs);
    plain.deblockChromaMb(got.data() + 8 * kStride + 16, kStride, alpha, beta, tcc, bs);
    ASSERT_EQ(got, want) << "chroma, round " << round;
  }
}

}  // namespace

namespace {

TEST(PlaneTransform, GeometryAndScaling) {
  const TLXVC::DspTable& t = TLXVC::InitializedDsp();
  const int w = 10, h = 6;
  std::vector<uint8_t> src(w * h), a(100 * 100, 0), b(100 * 100, 0);
  for (int i = 0; i < w * h; ++i) src[i] = static_cast<uint8_t>(i * 13 + 1);
  t.planeTransform(src.data(), a.data(), w, h, w, w, 5);
  t.planeTransform(a.data(), b.data(), w, h, w, w, 5);
  EXPECT_TRUE(std::equal(src.begin(), src.end(), b.begin()));
  t.planeTransform(src.data(), a.data(), w, h, w, h, 1);  // h wide, w tall
  t.planeTransform(a.data(), b.data(), h, w, h, w, 3);
  EXPECT_TRUE(std::equal(src.begin(), src.end(), b.begin()));
  std::vector<uint8_t> white(25, 255), out(4, 0);
  t.planeTransform(white.data(), out.data(), 5, 5, 5, 1, 15);
  EXPECT_EQ(out[0], 249);
  std::vector<uint8_t> ramp(8 * 8), det(8 * 8, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ramp[y * 8 + x] = static_cast<uint8_t>(50 + x);
  t.planeTransform(ramp.data() + 9, det.data(), 6, 6, 8, 8, 6);
  EXPECT_EQ(det[0], 128);
  std::vector<uint8_t> flat(25, 77), o2(4, 0);
  t.planeTransform(flat.data(), o2.data(), 5, 5, 5, 2, 16);
  for (uint8_t v : o2) EXPECT_EQ(v, (164 * 25 * 77 + 2048) >> 12);
  std::vector<uint8_t> f9(4, 90), o9(100, 0);
  t.planeTransform(f9.data(), o9.data(), 2, 2, 2, 10, 9);
  for (uint8_t v : o9) EXPECT_EQ(v, 90);
  std::vector<uint8_t> keep(16, 7);
  t.planeTransform(src.data(), keep.data(), 2, 2, w, 4, 17);
  for (uint8_t v : keep) EXPECT_EQ(v, 7);
  uint8_t yuyv[8] = {1, 2, 3, 4, 5, 6, 7, 8}, m[8];
  t.planeTransform(yuyv, m, 4, 1, 8, 8, 11);
  const uint8_t expect[8] = {7, 6, 5, 8, 3, 2, 1, 4};
  EXPECT_EQ(0, memcmp(m, expect, 8));
}

TEST(PlaneTransform, TwoThirdsBilinearAndCubic) {
  // A step from 0 to 200 at column 6, the same on every row: the cubic
  // filter overshoots next to the edge inside its border, the bilinear
  // filter (and the cubic one on the border rows and columns) does not.
  const TLXVC::DspTable& t = TLXVC::InitializedDsp();
  const int w = 18, h = 12, ow = 12;
  std::vector<uint8_t> src(w * h), pairs(2 * w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      src[y * w + x] = x < 6 ? 0 : 200;
      pairs[y * 2 * w + 2 * x] = src[y * w + x];
      pairs[y * 2 * w + 2 * x + 1] = 50;
    }
  std::vector<uint8_t> bil(ow * 8), cub(ow * 8);
  t.planeTransform(src.data(), bil.data(), w, h, w, ow, 7);
  t.planeTransform(src.data(), cub.data(), w, h, w, ow, 8);
  EXPECT_EQ(bil[4 * ow + 4], 200);
  EXPECT_EQ(cub[4 * ow + 4], 214);  // (111 + 29 - 3) * 200 + 64 >> 7
  EXPECT_EQ(cub[4 * ow + 3], 0);    // the negative lobe clips
  EXPECT_EQ(cub[0 * ow + 4], 200);  // border row: bilinear
  EXPECT_EQ(cub[4 * ow + 0], 0);
  std::vector<uint8_t> first(ow * 8), second(ow * 8);
  TLXVC::ChromaPlanes planes{first.data(), second.data()};
  t.chromaPlaneTransform(pairs.data(), &planes, w, h, 2 * w, ow, 8);
  EXPECT_EQ(first, cub);
  for (uint8_t v : second) EXPECT_EQ(v, 50);
  t.chromaPlaneTransform(pairs.data(), &planes, w, h, 2 * w, ow, 7);
  EXPECT_EQ(first, bil);
}

TEST(PlaneTransform, Rgb565Extremes) {
  const TLXVC::DspTable& t = TLXVC::InitializedDsp();
  uint8_t y = 255, u = 128, v = 128, out[2];
  t.i420ToRgb565(&y, &u, &v, out, 1, 1, 1, 1, 2);
  EXPECT_EQ(out[0] | out[1] << 8, 0xFFFF);
  y = 0;
  t.i420ToRgb565(&y, &u, &v, out, 1, 1, 1, 1, 2);
  EXPECT_EQ(out[0] | out[1] << 8, 0x0000);
}

}  // namespace
