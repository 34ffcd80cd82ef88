// The macroblock layer: run-level records and decimation scores, the
// residual coding of a macroblock's planes, and the outside checks of CAVLC
// and CABAC streams made by h264enc: ffmpeg decodes them with error
// detection on, and its frames equal the encoder's reconstructions (and
// h264dec's) byte for byte, across profiles, SPEED, partitions, QP,
// reference counts and picture sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/decoder/cavlc_tables.h"
#include "codec/encoder/cavlc_writer.h"
#include "codec/encoder/h264_encoder.h"
#include "codec/encoder/rate_control.h"
#include "codec/encoder/residual_block.h"
#include "codec/encoder/slice_coder.h"
#include "codec/encoder/vector_prediction.h"
#include "codec/kernels/transform.h"
#include "encoder_harness.h"

namespace {

using enctest::Bytes;
using enctest::ExpectExact;

// Reads a written bit buffer back, most significant bit first.
struct BitReadBack {
  const uint8_t* data;
  int64_t pos = 0;
  uint32_t operator()(int32_t n) {
    uint32_t v = 0;
    for (int32_t i = 0; i < n; ++i, ++pos) v = v << 1 | ((data[pos >> 3] >> (7 - (pos & 7))) & 1);
    return v;
  }
};

// Coefficients given in scan order (4x4 zig-zag) into a raster block.
void FromScan(const std::vector<int16_t>& scanOrder, int16_t coef[16]) {
  memset(coef, 0, 16 * sizeof(int16_t));
  for (size_t k = 0; k < scanOrder.size(); ++k) coef[TLXVC::kZigzag4x4[k]] = scanOrder[k];
}

int32_t Last(const std::vector<int16_t>& s) {
  for (int32_t k = static_cast<int32_t>(s.size()) - 1; k >= 0; --k)
    if (s[static_cast<size_t>(k)]) return k;
  return -1;
}

TEST(ResidualBlock, RunLevelRecords) {
  struct Case {
    std::vector<int16_t> scan;
    int32_t first;
    int32_t n, totalZeros, trailingOnes, trailingSigns;
    std::vector<int16_t> levels;
    std::vector<uint8_t> runs;
  };
  const Case cases[] = {
      {{-1}, 0, 1, 0, 1, 1, {-1}, {0}},
      // Highest position first: 2, -1, 1, -1, 1 -> three trailing ones 0b010.
      {{2, -1, 1, -1, 1}, 0, 5, 0, 3, 2, {1, -1, 1, -1, 2}, {0, 0, 0, 0, 0}},
      // An AC block (first position 1) with its only level at position 1.
      {{0, 3}, 1, 1, 0, 0, 0, {3}, {0}},
      {{0, 3}, 0, 1, 1, 0, 0, {3}, {1}},
      // Runs count the zeros below each level.
      {{5, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}, 0, 3, 13, 2, 2, {-1, 1, 5}, {11, 2, 0}},
      // Four ones: only three count as trailing ones.
      {{1, 1, 1, -1}, 0, 4, 0, 3, 4, {-1, 1, 1, 1}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    int16_t coef[16];
    FromScan(c.scan, coef);
    TLXVC::ResidualBlock b;
    const int32_t n = TLXVC::ToRunLevel(coef, TLXVC::kZigzag4x4, c.first, Last(c.scan), &b);
    ASSERT_EQ(n, c.n);
    EXPECT_EQ(b.totalZeros, c.totalZeros);
    EXPECT_EQ(b.trailingOnes, c.trailingOnes);
    EXPECT_EQ(b.trailingSigns, c.trailingSigns);
    for (int32_t k = 0; k < n; ++k) {
      EXPECT_EQ(b.levels[k], c.levels[static_cast<size_t>(k)]) << k;
      EXPECT_EQ(b.runs[k], c.runs[static_cast<size_t>(k)]) << k;
    }
    if (n < 3) {
      EXPECT_EQ(b.levels[2], 2);
    }
    if (n < 2) {
      EXPECT_EQ(b.levels[1], 2);
    }
  }
}

TEST(ResidualBlock, LevelsBeyondTheLongestCodeAreClampedInPlace) {
  int16_t coef[16];
  FromScan({5000, -4000, 7}, coef);
  TLXVC::ResidualBlock b;
  ASSERT_EQ(TLXVC::ToRunLevel(coef, TLXVC::kZigzag4x4, 0, 2, &b), 3);
  EXPECT_EQ(b.levels[0], 7);
  EXPECT_EQ(b.levels[1], -TLXVC::kMaxCavlcLevel);
  EXPECT_EQ(b.levels[2], TLXVC::kMaxCavlcLevel);
  // The reconstruction reads the same clamped values.
  EXPECT_EQ(coef[TLXVC::kZigzag4x4[0]], TLXVC::kMaxCavlcLevel);
  EXPECT_EQ(coef[TLXVC::kZigzag4x4[1]], -TLXVC::kMaxCavlcLevel);
}

// A random 4x4 block: a density from 0 to steps - 1 (more nonzero values
// the higher), most values in -2 .. 2, one in seven of the nonzero ones in
// span values from -bound on.
void RandomBlock(std::mt19937& rng, uint32_t steps, int32_t span, int32_t bound, int16_t* block) {
  const uint32_t density = rng() % steps;
  for (int32_t i = 0; i < 16; ++i) {
    const uint32_t r = rng();
    block[i] = static_cast<int16_t>(r % steps > density ? 0
                                    : r % 7 == 0    ? int32_t(r >> 8) % span - bound
                                                    : int32_t(r >> 8) % 5 - 2);
  }
}

// Random blocks, sparse and dense, with levels past the clamp, at every
// first and last position, against a plain walk down the scan.
TEST(ResidualBlock, RunLevelRecordsMatchAWalkDownTheScan) {
  std::mt19937 rng(46);
  for (int32_t trial = 0; trial < 400; ++trial) {
    int16_t block[16];
    RandomBlock(rng, 5, 6000, 3000, block);  // past CAVLC's clamp
    for (int32_t first = 0; first <= 1; ++first)
      for (int32_t last = first; last < 16; ++last) {
        int16_t coef[16];
        memcpy(coef, block, sizeof(coef));
        TLXVC::ResidualBlock b;
        const int32_t n = TLXVC::ToRunLevel(coef, TLXVC::kZigzag4x4, first, last, &b);
        std::vector<int16_t> levels;
        std::vector<int32_t> runs;
        for (int32_t k = last; k >= first; --k) {
          const int32_t c = block[TLXVC::kZigzag4x4[k]];
          if (c) {
            levels.push_back(static_cast<int16_t>(std::min(std::max(c, -TLXVC::kMaxCavlcLevel), TLXVC::kMaxCavlcLevel)));
            runs.push_back(0);
          } else if (!runs.empty()) {
            ++runs.back();
          }
        }
        ASSERT_EQ(n, static_cast<int32_t>(levels.size())) << trial << " " << first << " " << last;
        int32_t zeros = last + 1 - first - n;
        EXPECT_EQ(b.totalZeros, zeros);
        // Trailing ones: the leading +-1 levels, at most three, and their
        // signs, the first level's in the top bit.
        int32_t ones = 0, signs = 0;
        for (; ones < std::min(n, 3) && std::abs(levels[static_cast<size_t>(ones)]) == 1; ++ones)
          signs = signs << 1 | (levels[static_cast<size_t>(ones)] < 0);
        EXPECT_EQ(b.trailingOnes, ones) << trial << " " << first << " " << last;
        EXPECT_EQ(b.trailingSigns, signs) << trial << " " << first << " " << last;
        for (int32_t k = 0; k < n; ++k) {
          EXPECT_EQ(b.levels[k], levels[static_cast<size_t>(k)]) << trial << " " << first << " " << last << " " << k;
          EXPECT_EQ(b.runs[k], runs[static_cast<size_t>(k)]) << trial << " " << first << " " << last << " " << k;
        }
        for (int32_t k = first; k <= last; ++k) {
          const int32_t c = block[TLXVC::kZigzag4x4[k]];
          EXPECT_EQ(coef[TLXVC::kZigzag4x4[k]], std::min(std::max(c, -TLXVC::kMaxCavlcLevel), TLXVC::kMaxCavlcLevel));
        }
      }
  }
}

// b, a record made another way, equals a in its counts and its first
// `count` levels and runs, and leaves the levels past them at 2.
void ExpectSameRecord(const TLXVC::ResidualBlock& b, const TLXVC::ResidualBlock& a, int32_t count, int32_t trial) {
  EXPECT_EQ(b.totalZeros, a.totalZeros) << trial;
  EXPECT_EQ(b.trailingOnes, a.trailingOnes) << trial;
  EXPECT_EQ(b.trailingSigns, a.trailingSigns) << trial;
  for (int32_t k = 0; k < count; ++k) {
    EXPECT_EQ(b.levels[k], a.levels[k]) << trial << " " << k;
    EXPECT_EQ(b.runs[k], a.runs[k]) << trial << " " << k;
  }
  for (int32_t k = count; k < 3; ++k) EXPECT_EQ(b.levels[k], 2) << trial << " " << k;
}

// Blocks as the 4x4 quantisers give them (levels within +-1632, none at
// position 0 for AC blocks), sparse and dense, from their zig-zag nonzero
// masks: the same records as from the scan up to the top level, and the
// coefficients untouched.
TEST(ResidualBlock, RunLevelRecordsFromTheMaskEqualTheScanned) {
  std::mt19937 rng(47);
  for (int32_t trial = 0; trial < 2000; ++trial) {
    int16_t block[16];
    RandomBlock(rng, 6, 3265, 1632, block);
    const int32_t first = trial & 1;
    if (first) block[0] = 0;
    uint32_t mask = 0;
    int32_t last = -1;
    for (int32_t k = 0; k < 16; ++k)
      if (block[TLXVC::kZigzag4x4[k]]) {
        mask |= 1u << k;
        last = k;
      }
    if (!mask) continue;
    int16_t coef[16], scanned[16];
    memcpy(coef, block, sizeof(coef));
    memcpy(scanned, block, sizeof(scanned));
    TLXVC::ResidualBlock a, b;
    const int32_t want = TLXVC::ToRunLevel(scanned, TLXVC::kZigzag4x4, first, last, &a);
    ASSERT_EQ(TLXVC::ToRunLevel4x4(coef, mask, first, &b), want) << trial;
    ExpectSameRecord(b, a, want, trial);
    EXPECT_EQ(memcmp(coef, block, sizeof(coef)), 0) << trial;
  }
}

// Chroma DC blocks of every nonzero pattern, with +-1, small and clamped
// levels: the records and the clamped values the scan gives, the levels
// past the last left at 2.
TEST(ResidualBlock, ChromaDcRecordsEqualTheScanned) {
  std::mt19937 rng(48);
  for (int32_t trial = 0; trial < 3000; ++trial) {
    const uint32_t pattern = 1 + static_cast<uint32_t>(trial % 15);
    int16_t dc[4], scanned[4];
    int32_t last = -1;
    for (int32_t k = 0; k < 4; ++k) {
      const uint32_t r = rng();
      const int32_t mag = r % 3 == 0 ? 1 : r % 3 == 1 ? 1 + static_cast<int32_t>(r >> 8) % 40
                                                      : static_cast<int32_t>(r >> 8) % 6000;
      dc[k] = static_cast<int16_t>(pattern >> k & 1 ? (r & 128 ? -std::max(mag, 1) : std::max(mag, 1)) : 0);
      if (dc[k]) last = k;
    }
    memcpy(scanned, dc, sizeof(dc));
    TLXVC::ResidualBlock a, b;
    const int32_t want = TLXVC::ToRunLevel(scanned, TLXVC::kChromaDcScan, 0, last, &a);
    ASSERT_EQ(TLXVC::ToRunLevelChromaDc(dc, &b), want) << trial;
    ExpectSameRecord(b, a, want, trial);
    EXPECT_EQ(memcmp(dc, scanned, sizeof(dc)), 0) << trial;
  }
}

// The partition count alone equals the length of the partition list for
// every inter mode and every combination of sub-macroblock types.
TEST(MotionPartitions, CountEqualsTheListsLength) {
  for (int32_t mode = TLXVC::kModeP16x16; mode <= TLXVC::kModePSkip; ++mode)
    for (int32_t c = 0; c < 256; ++c) {
      const int8_t types[4] = {static_cast<int8_t>(c & 3), static_cast<int8_t>((c >> 2) & 3),
                               static_cast<int8_t>((c >> 4) & 3), static_cast<int8_t>(c >> 6)};
      TLXVC::MotionRect rects[16];
      EXPECT_EQ(TLXVC::MotionPartitionCount(mode, types), TLXVC::MotionPartitions(mode, types, rects))
          << "mode " << mode << " types " << c;
    }
}

// The median of vector pairs equals the median of each component, with
// the components' extremes and signs mixed in every order.
TEST(VectorPrediction, MedianOfPairsIsTheComponentsMedian) {
  const int16_t values[] = {-32768, -2049, -4, -1, 0, 1, 3, 2048, 32767};
  auto pair = [](int16_t v0, int16_t v1) {
    const int16_t v[2] = {v0, v1};
    uint32_t p;
    memcpy(&p, v, sizeof(p));
    return p;
  };
  for (int16_t a : values)
    for (int16_t b : values)
      for (int16_t c : values) {
        // The second component runs through the values the other way round.
        const int16_t a1 = static_cast<int16_t>(-1 - a), b1 = static_cast<int16_t>(-1 - b),
                      c1 = static_cast<int16_t>(-1 - c);
        const uint32_t m = TLXVC::MedianPair(pair(a, a1), pair(b, b1), pair(c, c1));
        int16_t got[2];
        memcpy(got, &m, sizeof(got));
        EXPECT_EQ(got[0], TLXVC::Median3(a, b, c)) << a << " " << b << " " << c;
        EXPECT_EQ(got[1], TLXVC::Median3(a1, b1, c1)) << a1 << " " << b1 << " " << c1;
      }
}

TEST(ResidualBlock, DecimationScores) {
  struct Case {
    std::vector<int16_t> scan;
    int32_t score;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0},  // run 15
      {{1}, 3},                                               // run 0
      {{0, -1}, 2},
      {{0, 0, 0, 1, 0, 0, 1}, 1 + 2},
      {{2}, 9},           // a level above magnitude 1
      {{1, 1, 1, 1}, 9},  // more than three levels
  };
  for (const Case& c : cases) {
    int16_t coef[16];
    FromScan(c.scan, coef);
    TLXVC::ResidualBlock b;
    uint32_t mask = 0;
    for (int32_t i = 0; i < 16; ++i) mask |= coef[i] ? TLXVC::kZigzagBit4x4[i] : 0u;
    const int32_t n = TLXVC::ToRunLevel(coef, TLXVC::kZigzag4x4, 0, Last(c.scan), &b);
    EXPECT_EQ(TLXVC::DecimationScore(b, n), c.score);
    EXPECT_EQ(TLXVC::DecimationScore4x4(coef, mask, 0), c.score);
  }
  // From the mask alone, as the run-level form scores: random blocks of one
  // to five levels of magnitude 1 to 3 from scan position 0 or 1 (chroma
  // AC) on.
  std::mt19937 rng(41);
  for (int32_t trial = 0; trial < 4000; ++trial) {
    const int32_t first = trial & 1, count = 1 + static_cast<int32_t>(rng() % 5);
    int16_t coef[16] = {};
    uint32_t mask = 0;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t pos = first + static_cast<int32_t>(rng() % static_cast<uint32_t>(16 - first));
      const int32_t magnitude = rng() % 4 ? 1 : 2 + static_cast<int32_t>(rng() % 2);
      coef[TLXVC::kZigzag4x4[pos]] = static_cast<int16_t>(rng() & 1 ? magnitude : -magnitude);
      mask |= 1u << pos;
    }
    TLXVC::ResidualBlock b;
    const int32_t n = TLXVC::ToRunLevel4x4(coef, mask, first, &b);
    ASSERT_EQ(TLXVC::DecimationScore4x4(coef, mask, first), TLXVC::DecimationScore(b, n)) << "trial " << trial;
  }
}

// A block without coefficients is its coeff_token alone, of the table that
// nC selects: 0-1, 2-3, 4-7, 8 and up, and -1 for chroma DC.
TEST(CavlcWriter, EmptyBlocksWriteTheTokenOfTheirNc) {
  for (int32_t nC = -1; nC <= 16; ++nC) {
    const int32_t table = nC < 0 ? 4 : nC < 2 ? 0 : nC < 4 ? 1 : nC < 8 ? 2 : 3;
    const TLXVC::VlcCode code = TLXVC::CoeffTokenCode(table, 0, 0);
    TLXVC::BitWriter w{};
    ASSERT_EQ(w.Allocate(64, nullptr), 0);
    TLXVC::ResidualBlock b{};
    TLXVC::WriteCavlcBlock(&w, b, 0, nC, nC < 0 ? 4 : 16);
    EXPECT_EQ(w.BitCount(), code.len) << "nC " << nC;
    EXPECT_EQ(w.acc >> (32 - code.len), code.bits) << "nC " << nC;
    w.Release(nullptr);
  }
}

// coeff_token rows by nC class (0-1, 2-3, 4-7, 8 up; -1 chroma DC), and
// those of 24 blocks at once, every nC 0 to 16 in every lane.
TEST(CavlcWriter, CoeffTokenRowsFollowTheNcClasses) {
  const int32_t kRows[18] = {68, 0, 0, 17, 17, 34, 34, 34, 34, 51, 51, 51, 51, 51, 51, 51, 51, 51};
  for (int32_t nC = -1; nC <= 16; ++nC) EXPECT_EQ(TLXVC::CoeffTokenRow(nC), kRows[nC + 1]) << "nC " << nC;
  for (int32_t shift = 0; shift < 17; ++shift) {
    uint8_t nc[24];
    for (int32_t k = 0; k < 24; ++k) nc[k] = static_cast<uint8_t>((k + shift) % 17);
    TLXVC::CoeffTokenRows(nc);
    for (int32_t k = 0; k < 24; ++k) EXPECT_EQ(nc[k], kRows[(k + shift) % 17 + 1]) << "lane " << k;
  }
}

// The nC of all blocks at once equal those of each block from its left
// and upper neighbour blocks (-1 outside), with and without either
// neighbouring macroblock, over random counts 0 to 16.
TEST(CavlcWriter, PredictedCountsOfAllBlocksEqualEachBlocksOwn) {
  std::mt19937 rng(5);
  for (int32_t trial = 0; trial < 400; ++trial) {
    uint8_t cur[24], left[24], top[24];
    for (int32_t k = 0; k < 24; ++k) {
      cur[k] = static_cast<uint8_t>(rng() % 17);
      left[k] = static_cast<uint8_t>(rng() % 17);
      top[k] = static_cast<uint8_t>(rng() % 17);
    }
    const bool hasLeft = trial & 1, hasTop = trial & 2;
    uint8_t out[24];
    TLXVC::PredictedCounts(cur, hasLeft ? left : nullptr, hasTop ? top : nullptr, out);
    for (int32_t k = 0; k < 24; ++k) {
      // Luma 4x4 raster, then Cb and Cr 2x2 raster.
      const int32_t w = k < 16 ? 4 : 2, r = k < 16 ? k : (k - 16) & 3, base = k - r;
      const int32_t x = r % w, y = r / w;
      const int32_t nA = x > 0 ? cur[k - 1] : hasLeft ? left[base + y * w + w - 1] : -1;
      const int32_t nB = y > 0 ? cur[k - w] : hasTop ? top[base + (w - 1) * w + x] : -1;
      EXPECT_EQ(out[k], TLXVC::PredictedCount(nA, nB)) << "trial " << trial << " block " << k;
    }
  }
}

// The levels of written blocks read back by the level decoding of H.264
// 9.2.2.1, behind the coeff_token and trailing-one signs: random blocks of
// every count and magnitudes up to the largest CAVLC level, so that every
// suffixLength meets short, escaped and clamped level codes; in half of the
// blocks most levels are 1 to 4, which follow one another at every
// suffixLength.
TEST(CavlcWriter, LevelsReadBackAtEverySuffixLength) {
  std::mt19937 rng(11);
  int32_t seenSuffix[7] = {};
  for (int32_t trial = 0; trial < 3000; ++trial) {
    TLXVC::ResidualBlock b{};
    const int32_t total = 1 + static_cast<int32_t>(rng() % 16);
    int32_t t1 = static_cast<int32_t>(rng() % 4);
    if (t1 > total) t1 = total;
    b.trailingOnes = t1;
    for (int32_t k = 0; k < total; ++k) {
      // Magnitudes spread over every code length; the level after fewer
      // than three trailing ones is not 1 (it would be one of them).
      int32_t mag = trial % 2 && rng() % 4 ? 1 + static_cast<int32_t>(rng() % 4)
                                           : 1 + static_cast<int32_t>(rng() % (1u << (rng() % 12)));
      if (k < t1) mag = 1;
      if (k == t1 && t1 < 3 && mag == 1) mag = 2;
      if (mag > TLXVC::kMaxCavlcLevel) mag = TLXVC::kMaxCavlcLevel;
      const bool negative = rng() & 1;
      b.levels[k] = static_cast<int16_t>(negative ? -mag : mag);
      if (k < t1 && negative) b.trailingSigns |= 1 << (t1 - 1 - k);
    }
    TLXVC::BitWriter w{};
    ASSERT_EQ(w.Allocate(256, nullptr), 0);
    TLXVC::WriteCodedCavlcBlock(&w, b, total, 0, 16);
    w.PutTrailingBits();
    BitReadBack read{w.start};
    const TLXVC::VlcCode token = TLXVC::CoeffTokenCode(0, total, t1);
    ASSERT_EQ(read(token.len), token.bits);
    ASSERT_EQ(static_cast<int32_t>(read(t1)), b.trailingSigns);
    int32_t suffixLength = total > 10 && t1 < 3 ? 1 : 0;
    for (int32_t k = t1; k < total; ++k) {
      ++seenSuffix[suffixLength];
      int32_t prefix = 0;
      while (read(1) == 0) ++prefix;
      ASSERT_LE(prefix, 15);
      int32_t levelCode = (prefix < 15 ? prefix : 15) << suffixLength;
      const int32_t size = prefix == 14 && suffixLength == 0 ? 4 : prefix == 15 ? 12 : suffixLength;
      levelCode += static_cast<int32_t>(read(size));
      if (prefix == 15 && suffixLength == 0) levelCode += 15;
      if (k == t1 && t1 < 3) levelCode += 2;
      const int32_t level = levelCode & 1 ? (-levelCode - 1) >> 1 : (levelCode + 2) >> 1;
      ASSERT_EQ(level, b.levels[k]) << "trial " << trial << " level " << k << " suffixLength " << suffixLength;
      if (suffixLength == 0) suffixLength = 1;
      if (std::abs(level) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
    }
    w.Release(nullptr);
  }
  for (int32_t s = 0; s < 7; ++s) EXPECT_GT(seenSuffix[s], 100) << s;
}

// total_zeros and the run_before codes of blocks made by ToRunLevel read
// back from what follows the levels: random +-1 patterns over 4x4, AC and
// chroma DC blocks, dense and sparse, up to the 25 bits of run_before the
// longest blocks take. Levels of magnitude 1 keep their codes short: after
// three trailing ones, 1 or 01 at suffixLength 0, then 1 and the sign.
TEST(CavlcWriter, TotalZerosAndRunsReadBack) {
  std::mt19937 rng(5);
  int32_t longestRuns = 0;
  for (int32_t trial = 0; trial < 4000; ++trial) {
    const int32_t kind = trial % 3;  // 4x4, AC (positions 1..15), chroma DC
    const int32_t first = kind == 1 ? 1 : 0, last = kind == 2 ? 3 : 15, maxCoeff = last + 1 - first;
    const uint32_t density = 1 + rng() % 8;
    int16_t coef[16] = {};
    for (int32_t k = first; k <= last; ++k)
      if (rng() % 8 < density) coef[kind == 2 ? k : TLXVC::kZigzag4x4[k]] = rng() & 1 ? 1 : -1;
    TLXVC::ResidualBlock b{};
    const int32_t total = TLXVC::ToRunLevel(coef, kind == 2 ? TLXVC::kChromaDcScan : TLXVC::kZigzag4x4, first, last, &b);
    if (total == 0) continue;
    const int32_t nC = kind == 2 ? -1 : static_cast<int32_t>(rng() % 17);
    TLXVC::BitWriter w{};
    ASSERT_EQ(w.Allocate(256, nullptr), 0);
    TLXVC::WriteCodedCavlcBlock(&w, b, total, nC, maxCoeff);
    const int64_t written = w.BitCount();
    w.PutTrailingBits();
    BitReadBack read{w.start};
    // The one code of a prefix-free set that the stream continues with.
    auto match = [&](const std::function<TLXVC::VlcCode(int32_t)>& code, int32_t n) {
      for (int32_t v = 0; v < n; ++v) {
        const TLXVC::VlcCode c = code(v);
        const int64_t at = read.pos;
        if (c.len && read(c.len) == c.bits) return v;
        read.pos = at;
      }
      return -1;
    };
    const int32_t t1 = b.trailingOnes;
    const int32_t table = nC < 0 ? 4 : nC < 2 ? 0 : nC < 4 ? 1 : nC < 8 ? 2 : 3;
    const TLXVC::VlcCode token = TLXVC::CoeffTokenCode(table, total, t1);
    ASSERT_EQ(read(token.len), token.bits);
    ASSERT_EQ(static_cast<int32_t>(read(t1)), b.trailingSigns);
    // Levels after the trailing ones follow three of them: suffixLength 0.
    bool suffixOne = false;
    for (int32_t k = t1; k < total; ++k) {
      const bool negative = suffixOne ? (read(1), read(1) == 1) : read(1) == 0 && read(1) == 1;
      ASSERT_EQ(negative ? -1 : 1, b.levels[k]) << "trial " << trial;
      suffixOne = true;
    }
    const int32_t start = static_cast<int32_t>(read.pos);
    int32_t zeros = 0;
    if (total < maxCoeff) {
      zeros = match([&](int32_t z) { return nC < 0 ? TLXVC::ChromaDcTotalZerosCode(total, z) : TLXVC::TotalZerosCode(total, z); },
                    maxCoeff - total + 1);
      ASSERT_EQ(zeros, b.totalZeros) << "trial " << trial;
    }
    const int32_t runStart = static_cast<int32_t>(read.pos);
    for (int32_t k = 0; k < total - 1 && zeros > 0; ++k) {
      const int32_t run = match([&](int32_t r) { return TLXVC::RunBeforeCode(zeros, r); }, zeros + 1);
      ASSERT_EQ(run, b.runs[k]) << "trial " << trial << " run " << k;
      zeros -= run;
    }
    longestRuns = std::max(longestRuns, static_cast<int32_t>(read.pos) - runStart);
    EXPECT_EQ(read.pos, written) << "trial " << trial << " from bit " << start;
    w.Release(nullptr);
  }
  EXPECT_GE(longestRuns, 20);
}

// A macroblock's blocks written at once give the bits of the blocks written
// one by one: random runs of up to 27 blocks (4x4, AC and chroma DC, dense,
// sparse and empty, nC -1 to 16) behind 0 to 40 pending bits, in buffers
// roomy or ending inside the blocks (the same words stored, the same
// overflow).
TEST(CavlcWriter, BlocksWrittenAtOnceEqualOneByOne) {
  std::mt19937 rng(23);
  for (int32_t trial = 0; trial < 1500; ++trial) {
    const int32_t count = 1 + static_cast<int32_t>(rng() % 27);
    std::vector<TLXVC::ResidualBlock> blocks(static_cast<size_t>(count));
    std::vector<TLXVC::CavlcBlockRef> refs;
    std::vector<int32_t> ncs, maxCoeffs;
    for (TLXVC::ResidualBlock& b : blocks) {
      const int32_t kind = static_cast<int32_t>(rng() % 3);  // 4x4, AC, chroma DC
      const int32_t first = kind == 1 ? 1 : 0, last = kind == 2 ? 3 : 15;
      const uint32_t density = rng() % 9;
      int16_t coef[16] = {};
      for (int32_t k = first; k <= last; ++k)
        if (rng() % 8 < density) {
          const int32_t mag = rng() % 4 ? 1 : 1 + static_cast<int32_t>(rng() % (1u << (rng() % 12)));
          coef[kind == 2 ? k : TLXVC::kZigzag4x4[k]] = static_cast<int16_t>(rng() & 1 ? mag : -mag);
        }
      const int32_t total =
          TLXVC::ToRunLevel(coef, kind == 2 ? TLXVC::kChromaDcScan : TLXVC::kZigzag4x4, first, last, &b);
      const int32_t nC = kind == 2 ? -1 : static_cast<int32_t>(rng() % 17);
      ncs.push_back(nC);
      maxCoeffs.push_back(last + 1 - first);
      refs.push_back({static_cast<uint16_t>((&b - blocks.data()) * sizeof(TLXVC::ResidualBlock)),
                      static_cast<uint8_t>(TLXVC::CoeffTokenRow(nC) + total + (kind == 1 ? TLXVC::kAcTokenRows : 0)),
                      static_cast<int8_t>(total)});
    }
    const int32_t prefix = static_cast<int32_t>(rng() % 41);
    const int32_t size = trial % 4 == 0 ? 8 + static_cast<int32_t>(rng() % 64) : 2048;
    TLXVC::BitWriter one{}, all{};
    ASSERT_EQ(one.Allocate(size, nullptr), 0);
    ASSERT_EQ(all.Allocate(size, nullptr), 0);
    for (TLXVC::BitWriter* w : {&one, &all}) {
      if (prefix / 2) w->PutBits(prefix / 2, 0x5555u & ((1u << (prefix / 2)) - 1));
      w->PutBits(prefix - prefix / 2 + 1, 1);
    }
    for (size_t k = 0; k < refs.size(); ++k)
      TLXVC::WriteCavlcBlock(&one, blocks[k], refs[k].totalCoeff, ncs[k], maxCoeffs[k]);
    refs.push_back({0, 0, TLXVC::kCavlcListEnd});
    TLXVC::WriteCavlcBlocks(&all, reinterpret_cast<const uint8_t*>(blocks.data()), refs.data());
    ASSERT_EQ(all.BitCount(), one.BitCount()) << "trial " << trial;
    ASSERT_EQ(all.overflow, one.overflow) << "trial " << trial;
    ASSERT_EQ(all.acc, one.acc) << "trial " << trial;
    ASSERT_EQ(memcmp(all.start, one.start, static_cast<size_t>(size)), 0) << "trial " << trial;
    one.Release(nullptr);
    all.Release(nullptr);
  }
}

// The longest list a macroblock gives, 27 blocks of 16 levels at the
// largest magnitude, in buffers from just below to just above the room at
// which the list is written without end checks: the bits of the blocks
// written one by one, and nothing stored past the end.
TEST(CavlcWriter, LongestBlocksFitWhereTheRoomIsKnown) {
  int16_t coef[16];
  for (int32_t k = 0; k < 16; ++k) coef[k] = static_cast<int16_t>(k & 1 ? -TLXVC::kMaxCavlcLevel : TLXVC::kMaxCavlcLevel);
  TLXVC::ResidualBlock b;
  const int32_t total = TLXVC::ToRunLevel(coef, TLXVC::kZigzag4x4, 0, 15, &b);
  ASSERT_EQ(total, 16);
  std::vector<TLXVC::CavlcBlockRef> refs(27, {0, static_cast<uint8_t>(TLXVC::CoeffTokenRow(16) + 16), 16});
  refs.push_back({0, 0, TLXVC::kCavlcListEnd});
  for (int32_t size = 27 * 63 + 2; size <= 27 * 63 + 6; ++size) {
    TLXVC::BitWriter one{}, all{};
    ASSERT_EQ(one.Allocate(size, nullptr), 0);
    ASSERT_EQ(all.Allocate(size, nullptr), 0);
    for (TLXVC::BitWriter* w : {&one, &all}) w->PutBits(31, 0x2AAAAAAAu);
    for (int32_t k = 0; k < 27; ++k) TLXVC::WriteCavlcBlock(&one, b, 16, 16, 16);
    TLXVC::WriteCavlcBlocks(&all, reinterpret_cast<const uint8_t*>(&b), refs.data());
    EXPECT_FALSE(all.overflow) << "size " << size;
    ASSERT_EQ(all.BitCount(), one.BitCount()) << "size " << size;
    ASSERT_EQ(all.acc, one.acc) << "size " << size;
    ASSERT_EQ(memcmp(all.start, one.start, static_cast<size_t>(size)), 0) << "size " << size;
    one.Release(nullptr);
    all.Release(nullptr);
  }
}

// 8x8 blocks: runs cost 3 up to 3, 2 up to 11, 1 up to 23, then 0; any
// level above magnitude 1 scores 9, however many levels there are.
TEST(ResidualBlock, DecimationScores8x8) {
  struct Case {
    std::vector<std::pair<int, int16_t>> levels;  // scan position, level
    int32_t count, score;
  };
  const Case cases[] = {
      {{{3, 1}}, 1, 3},   {{{4, -1}}, 1, 2},   {{{11, 1}}, 1, 2},          {{{12, 1}}, 1, 1},
      {{{23, 1}}, 1, 1},  {{{24, 1}}, 1, 0},   {{{63, -1}}, 1, 0},         {{{0, 1}, {30, 1}}, 2, 3 + 0},  // runs 0 and 29
      {{{40, 2}}, 1, 9},  {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, 5, 15},
  };
  for (const Case& c : cases) {
    int16_t coef[64] = {};
    int32_t last = -1;
    for (const auto& l : c.levels) {
      coef[TLXVC::kZigzag8x8[l.first]] = l.second;
      last = std::max(last, l.first);
    }
    TLXVC::ResidualBlock8x8 b;
    const int32_t n = TLXVC::ToRunLevel8x8(coef, last, &b);
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(TLXVC::DecimationScore8x8(b, n), c.score) << "last " << last;
    EXPECT_EQ(b.levels[0], coef[TLXVC::kZigzag8x8[last]]);
  }
}

// Inter residual coding of a macroblock whose residual lies in some of its
// luma quads and chroma planes only: exactly those are coded and the others
// keep their prediction; a prediction read with a wide row stride, as from a
// reference picture, or given with its luma and chroma SADs measured, codes
// and reconstructs as the same prediction packed.
TEST(ResidualCoding, CodesExactlyTheQuadsAndPlanesWithResidual) {
  struct Case {
    uint32_t quads;   // bit q: luma quad q carries a residual
    uint32_t planes;  // bit 0 Cb, bit 1 Cr
  };
  const Case cases[] = {{0, 0}, {1, 0}, {8, 0}, {6, 1}, {15, 2}, {0, 3}, {9, 1}, {0, 1}, {0, 2}};
  constexpr int32_t kWide = 48, kDst = 40;
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quads " << c.quads << " planes " << c.planes);
    // Source (stride 32, Cr 16 bytes right of Cb), packed predictions and
    // the same predictions at stride kWide.
    alignas(16) uint8_t srcY[16 * 32], srcC[8 * 32];
    alignas(16) uint8_t predY[256], predC[2][64], wideY[16 * kWide], wideC[2][8 * kWide];
    auto residual = [](int32_t x, int32_t y) { return (x + y) & 1 ? 30 : -30; };
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const uint8_t p = static_cast<uint8_t>(60 + rng() % 130);
        predY[y * 16 + x] = wideY[y * kWide + x] = p;
        const bool with = c.quads >> ((y / 8) * 2 + x / 8) & 1;
        srcY[y * 32 + x] = static_cast<uint8_t>(p + (with ? residual(x, y) : 0));
      }
    for (int32_t k = 0; k < 2; ++k)
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
          const uint8_t p = static_cast<uint8_t>(60 + rng() % 130);
          predC[k][y * 8 + x] = wideC[k][y * kWide + x] = p;
          srcC[y * 32 + 16 * k + x] = static_cast<uint8_t>(p + (c.planes >> k & 1 ? residual(x, y) : 0));
        }
    TLXVC::SliceCoder coder;
    int32_t lumaSad = 0, chromaSads[2] = {0, 0};
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) lumaSad += std::abs(srcY[y * 32 + x] - predY[y * 16 + x]);
    for (int32_t k = 0; k < 2; ++k)
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) chromaSads[k] += std::abs(srcC[y * 32 + 16 * k + x] - predC[k][y * 8 + x]);
    TLXVC::CodedMacroblock m[3] = {};
    alignas(16) uint8_t dstY[3][16 * kDst], dstC[3][2][8 * kDst];
    for (int32_t run = 0; run < 3; ++run) {
      const bool wide = run == 1;
      TLXVC::ResidualPlanes planes = {};
      planes.srcY = srcY;
      planes.srcCb = srcC;
      planes.srcCr = srcC + 16;
      planes.predY = wide ? wideY : predY;
      planes.predCb = wide ? wideC[0] : predC[0];
      planes.predCr = wide ? wideC[1] : predC[1];
      planes.predStrideY = wide ? kWide : 16;
      planes.predStrideC = wide ? kWide : 8;
      planes.dstY = dstY[run];
      planes.dstCb = dstC[run][0];
      planes.dstCr = dstC[run][1];
      planes.dstStride = kDst;
      planes.qp = planes.qpCb = planes.qpCr = 28;
      m[run].mode = TLXVC::kModeP16x16;
      const bool measured = run == 2;
      coder.CodeResidual(&m[run], planes, false, nullptr, 0, 0, measured ? chromaSads[0] : -1,
                         measured ? chromaSads[1] : -1, measured ? lumaSad : -1);
    }
    EXPECT_EQ(m[0].codedLuma, c.quads);
    for (int32_t k = 0; k < 2; ++k) {
      int32_t ac = 0;
      for (int32_t b = 0; b < 4; ++b) ac += m[0].chromaAcCount[4 * k + b];
      EXPECT_EQ(ac > 0, (c.planes >> k & 1) != 0) << "plane " << k;
    }
    EXPECT_EQ(m[0].codedChroma != 0, c.planes != 0);
    // Uncoded parts are their prediction.
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        if (c.quads >> ((y / 8) * 2 + x / 8) & 1) continue;
        ASSERT_EQ(dstY[0][y * kDst + x], predY[y * 16 + x]);
      }
    for (int32_t k = 0; k < 2; ++k) {
      if (c.planes >> k & 1) continue;
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(dstC[0][k][y * kDst + x], predC[k][y * 8 + x]);
    }
    // The wide prediction and the measured SADs code the same.
    for (int32_t r = 1; r < 3; ++r) {
      SCOPED_TRACE(r == 1 ? "wide prediction" : "SADs given");
      EXPECT_EQ(m[r].codedLuma, m[0].codedLuma);
      EXPECT_EQ(m[r].codedChroma, m[0].codedChroma);
      EXPECT_EQ(0, memcmp(m[r].lumaCount, m[0].lumaCount, sizeof(m[0].lumaCount)));
      EXPECT_EQ(0, memcmp(m[r].chromaAcCount, m[0].chromaAcCount, sizeof(m[0].chromaAcCount)));
      EXPECT_EQ(0, memcmp(m[r].chromaDcCount, m[0].chromaDcCount, sizeof(m[0].chromaDcCount)));
      for (int32_t y = 0; y < 16; ++y) ASSERT_EQ(0, memcmp(dstY[r] + y * kDst, dstY[0] + y * kDst, 16)) << "row " << y;
      for (int32_t k = 0; k < 2; ++k)
        for (int32_t y = 0; y < 8; ++y)
          ASSERT_EQ(0, memcmp(dstC[r][k] + y * kDst, dstC[0][k] + y * kDst, 8)) << "plane " << k << " row " << y;
    }
  }
}

// A residual in one 4x4 luma block alone, at each of the 16 places: that
// block's quad is coded, with levels in that block only, and every other
// quad keeps its prediction.
TEST(ResidualCoding, ABlocksResidualCodesItsOwnQuad) {
  constexpr int32_t kDst = 24;
  alignas(16) uint8_t srcY[16 * 32], srcC[8 * 32], predY[256], predC[2][64];
  for (int32_t k = 0; k < 256; ++k) predY[k] = static_cast<uint8_t>(60 + (k * 37) % 120);
  for (int32_t k = 0; k < 64; ++k) predC[0][k] = predC[1][k] = static_cast<uint8_t>(90 + k % 7);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) srcC[y * 32 + x] = srcC[y * 32 + 16 + x] = predC[0][y * 8 + x];
  TLXVC::SliceCoder coder;
  for (int32_t raster = 0; raster < 16; ++raster) {
    SCOPED_TRACE(testing::Message() << "block " << raster);
    const int32_t bx = raster % 4, by = raster / 4;
    const int32_t quad = (by / 2) * 2 + bx / 2, block = 4 * quad + (by % 2) * 2 + bx % 2;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const bool inside = x / 4 == bx && y / 4 == by;
        srcY[y * 32 + x] = static_cast<uint8_t>(predY[y * 16 + x] + (inside ? ((x + y) & 1 ? 30 : -30) : 0));
      }
    alignas(16) uint8_t dstY[16 * kDst], dstC[2][8 * kDst];
    TLXVC::ResidualPlanes planes = {srcY, srcC, srcC + 16, predY, predC[0], predC[1], dstY, dstC[0], dstC[1],
                                    16, 8, kDst, 28, 28, 28};
    TLXVC::CodedMacroblock m = {};
    m.mode = TLXVC::kModeP16x16;
    coder.CodeResidual(&m, planes, false, nullptr, 0, 0, -1, -1, -1);
    EXPECT_EQ(m.codedLuma, 1u << quad);
    EXPECT_EQ(m.codedChroma, 0);
    for (int32_t b = 0; b < 16; ++b) EXPECT_EQ(m.lumaCount[b] > 0, b == block) << "block order " << b;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        if ((y / 8) * 2 + x / 8 == quad) continue;
        ASSERT_EQ(dstY[y * kDst + x], predY[y * 16 + x]) << x << "," << y;
      }
  }
}

TEST(RateControl, ModelPieces) {
  EXPECT_FLOAT_EQ(TLXVC::RateControl::FrameRateQpLimit(12.5f), 40.5f);
  EXPECT_FLOAT_EQ(TLXVC::RateControl::FrameRateQpLimit(60.0f), 38.0f);
  EXPECT_FLOAT_EQ(TLXVC::RateControl::FrameRateQpLimit(-1.0f), 38.0f);
  EXPECT_FLOAT_EQ(TLXVC::RateControl::FrameRateQpLimit(0.0f), 50.0f);
  EXPECT_FLOAT_EQ(TLXVC::RateControl::QStep(12), 1.0f);
  // A MAD of 0 leaves the model as it was (no division by it).
  TLXVC::RateModel m{};
  m.slope.Init(100);
  m.intercept.Init(100);
  TLXVC::RateControl::UpdateModel(&m, 1000.0f, 800.0f, 100, 0.0f, 1.0f);
  EXPECT_EQ(m.slope.Mean(), 0.0f);
  EXPECT_EQ(m.intercept.Mean(), 0.0f);
  TLXVC::RateControl::UpdateModel(&m, 1000.0f, 800.0f, 100, 400.0f, 2.0f);
  EXPECT_FLOAT_EQ(m.slope.Mean(), 4.0f);
  EXPECT_FLOAT_EQ(m.intercept.Mean(), 200.0f);
}

// The controller's line equals snprintf's: rounding ties (to even),
// values rounding up a digit, negative values rounding to zero, widths,
// values too large, NaN and a buffer too small for the line.
TEST(RateControl, InfoLineAsPrintfPrintsIt) {
  auto check = [](int32_t frame, uint32_t ts, int32_t bytes, const float v[5], int32_t size) {
    char want[256], got[256];
    snprintf(want, static_cast<size_t>(size), "FRM %3d TS %X R %4d MADEST %.2f MAD %.2f MEMAD %.2f TRGT1 %.1f TRGT2 %.1f",
             frame, ts, bytes, static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]),
             static_cast<double>(v[3]), static_cast<double>(v[4]));
    memset(got, 'x', sizeof(got));
    TLXVC::FormatRateInfo(got, size, frame, ts, bytes, v);
    EXPECT_STREQ(got, want) << "size " << size;
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float cases[][5] = {{0.0f, -0.0f, 0.125f, 0.25f, 0.75f},   {0.375f, 2.675f, 0.005f, 0.05f, 0.15f},
                            {-0.001f, -0.004f, 9.995f, 99.95f, 0.96f}, {1e14f, 9.99999e14f, 1e15f, 1e15f, 3e38f},
                            {123456.78f, -1.5f, 1e-40f, 0.45f, 2.25f}, {inf, 1.0f, 1.0f, 1.0f, 1.0f},
                            {1.0f, 1.0f, 1.0f, 1.0f, nan}};
  for (const auto& v : cases) {
    check(0, 0, 0, v, 256);
    check(-2147483647 - 1, 0xFFFFFFFFu, 2147483647, v, 256);
    check(12345, 0x1Au, -7, v, 40);
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int32_t> exponent(-12, 20);
  for (int i = 0; i < 20000; ++i) {
    float v[5];
    for (float& x : v) x = (i & 1 ? -1.0f : 1.0f) * unit(rng) * std::ldexp(1.0f, exponent(rng));
    check(i, static_cast<uint32_t>(rng()), static_cast<int32_t>(rng() % 100000), v, 256);
  }
}

TEST(RateControl, FirstPictureFixedQpAndDegenerateInput) {
  TLXVC::EncoderSettings s{};
  s.width = 320;
  s.height = 240;
  s.fps = 15.0f;
  s.bitrate = s.maxRate = 300000;
  s.bufferSize = 150000;
  s.minQp = 0;
  s.maxQp = 51;
  s.frameSizeCompress = -1.0f;
  TLXVC::RateControl rc;
  rc.Reset(&s);
  TLXVC::RateFrame f{2, 0, 0, 0, 300, 15};
  uint8_t drop = 1;
  EXPECT_EQ(rc.StartFrame(f, &drop), 23);
  EXPECT_EQ(drop, 0);
  char info[256];
  TLXVC::RateResult r{5000, 4000, 23, true, false, true};
  rc.EndFrame(f, r, &drop, info, sizeof(info));
  EXPECT_EQ(drop, 0);
  EXPECT_EQ(std::string(info).rfind("FRM   0 TS 0 R 4000 ", 0), 0u) << info;
  // P pictures of a frozen clip (MAD 0) keep the QP and stay within range.
  for (int i = 1; i < 40; ++i) {
    TLXVC::RateFrame p{0, i * 66, 0, i, 300, 15};
    const int32_t qp = rc.StartFrame(p, &drop);
    EXPECT_GE(qp, 0);
    EXPECT_LE(qp, 51);
    TLXVC::RateResult pr{40, 0, qp, false, true, true};
    rc.EndFrame(p, pr, &drop, info, sizeof(info));
  }
  // Huge pictures against a tiny target: the QP rises but stays at most 51.
  for (int i = 40; i < 200; ++i) {
    TLXVC::RateFrame p{0, i * 66, 50000, i, 300, 15};
    const int32_t qp = rc.StartFrame(p, &drop);
    EXPECT_GE(qp, 0);
    EXPECT_LE(qp, 51);
    TLXVC::RateResult pr{200000, 190000, qp, false, true, true};
    rc.EndFrame(p, pr, &drop, info, sizeof(info));
  }
  // A fixed QP: every picture gets it, no line, no drop.
  s.qp = 20;
  rc.Reset(&s);
  for (int i = 0; i < 3; ++i) {
    TLXVC::RateFrame p{i ? 0 : 2, i * 66, 1000, i, 300, 15};
    EXPECT_EQ(rc.StartFrame(p, &drop), 20);
    TLXVC::RateResult pr{90000, 80000, 20, i == 0, i != 0, true};
    rc.EndFrame(p, pr, &drop, info, sizeof(info));
    EXPECT_EQ(drop, 0);
    EXPECT_STREQ(info, "");
  }
}

// The static-background refresh: once more than eight coded pictures were
// mostly static (weighted prediction on), exactly one row per picture gets
// the picture QP - 6, never below 0; a moving picture ends the run.
TEST(RateControl, StaticRefreshRowStaysAtZeroOrAbove) {
  TLXVC::EncoderSettings s{};
  s.width = 64;
  s.height = 64;
  s.fps = 15.0f;
  s.bitrate = s.maxRate = 300000;
  s.bufferSize = 150000;
  s.minQp = s.maxQp = 3;  // the refresh row would want -3
  s.frameSizeCompress = -1.0f;
  TLXVC::RateControl rc;
  rc.Reset(&s);
  const TLXVC::RowPicture pic = {4, 4, 16, true, true};
  int16_t still[16][2] = {}, moving[16][2];
  for (auto& v : moving) v[0] = v[1] = 12;
  uint8_t drop = 0;
  char info[256];
  auto code = [&](int i, const int16_t (*mv)[2], std::vector<int32_t>* rows) {
    TLXVC::RateFrame f{i ? 0 : 2, i * 66, 1000, i, 16, 4};
    const int32_t qp = rc.StartFrame(f, &drop);
    for (int32_t y = 0; y < 4; ++y) {
      const int32_t q = rc.RowQp(0, y, 0, pic);
      if (rows) rows->push_back(q - qp);
      for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(rc.RowQp(x, y, 0, pic), q);
        rc.AccumulateMacroblock(500, i ? 31 : 1, mv, true);
      }
    }
    TLXVC::RateResult r{300, 200, qp, i == 0, i != 0, true};
    rc.EndFrame(f, r, &drop, info, sizeof(info));
    return qp;
  };
  for (int i = 0; i < 10; ++i) {
    std::vector<int32_t> rows;
    code(i, still, &rows);
    for (int32_t d : rows) EXPECT_EQ(d, 0) << "picture " << i;
  }
  for (int i = 10; i < 14; ++i) {
    std::vector<int32_t> rows;
    const int32_t qp = code(i, still, &rows);
    ASSERT_EQ(qp, 3);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 0), 3) << "picture " << i;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), -qp), 1) << "picture " << i;
  }
  code(14, moving, nullptr);
  std::vector<int32_t> rows;
  code(15, still, &rows);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 0), 4);
}

// Outside checks through h264enc, ffmpeg and h264dec.
class CavlcStreams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!codectest::HaveTool("ffmpeg")) return;
    testsrc_ = enctest::TempPath("mb_testsrc.yuv");
    camera_ = enctest::TempPath("mb_camera.yuv");
    // A still pattern, and a camera-like clip: a noisy pattern panned by a
    // moving crop.
    Make("testsrc2=size=320x240:rate=15", 300, testsrc_);
    Make("testsrc2=size=480x360:rate=15,noise=alls=10:allf=t,crop=320:240:'mod(n*3,160)':'mod(n*2,120)'", 40,
         camera_);
  }
  static void TearDownTestSuite() {
    remove(testsrc_.c_str());
    remove(camera_.c_str());
  }
  static void Make(const std::string& filter, int frames, const std::string& path) {
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i \"" + filter + "\" -frames:v " +
                            std::to_string(frames) + " -pix_fmt yuv420p -f rawvideo '" + path + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  void SetUp() override {
    if (!codectest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not available";
  }

  // Sizes of the slice NAL units (start code left out) of a stream file.
  static std::vector<size_t> SliceSizes(const std::string& path) {
    std::vector<size_t> sizes;
    for (const Bytes& n : codectest::SplitNals(codectest::ReadFile(path))) {
      size_t start = 0;
      while (start < n.size() && n[start] == 0) ++start;
      ++start;  // the 01 of the start code
      if (start < n.size() && ((n[start] & 31) == 1 || (n[start] & 31) == 5)) sizes.push_back(n.size() - start);
    }
    return sizes;
  }
  // ffmpeg's per-macroblock debug rows (-debug what) of a stream: row(type,
  // text) for every row made only of `allowed` characters, with the type of
  // the picture ('I', 'P') it belongs to; new picture starts call
  // row(type, "") first.
  template <typename Row>
  static void DebugRows(const std::string& path, const char* what, const char* allowed, Row row) {
    const std::string t =
        enctest::Run("ffmpeg -nostdin -threads 1 -debug " + std::string(what) + " -i '" + path + "' -f null - 2>&1");
    char type = 0;
    size_t pos = 0;
    while (pos < t.size()) {
      const size_t eol = t.find('\n', pos);
      const std::string line = t.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
      pos = eol == std::string::npos ? t.size() : eol + 1;
      const size_t f = line.find("New frame, type: ");
      if (f != std::string::npos && f + 17 < line.size()) {
        type = line[f + 17];
        row(type, std::string());
        continue;
      }
      const size_t b = line.find("] ");
      if (!type || b == std::string::npos) continue;
      const std::string text = line.substr(b + 2);
      if (text.size() >= 2 && text.find_first_not_of(allowed) == std::string::npos) row(type, text);
    }
  }
  // Macroblock types by picture type, as ffmpeg's -debug mb_type cells: the
  // type letter ('i' Intra 4x4, 'I' Intra 16x16, '>' list 0), then the
  // partition ('-' 16x8, '|' 8x16, '+' 8x8).
  static std::map<char, std::string> MbTypes(const std::string& path) {
    std::map<char, std::string> cells;
    DebugRows(path, "mb_type", " iIA>SP<X-|+=dDgG", [&](char type, const std::string& text) {
      for (size_t k = 0; k + 1 < text.size(); k += 3) cells[type] += text.substr(k, 2);
    });
    return cells;
  }
  // Macroblock QPs of each picture (ffmpeg's -debug qp) with its type.
  struct PictureQps {
    char type;
    std::vector<int> qp;
  };
  static std::vector<PictureQps> MbQps(const std::string& path) {
    std::vector<PictureQps> pics;
    DebugRows(path, "qp", "0123456789", [&](char type, const std::string& text) {
      if (text.empty()) {
        pics.push_back({type, {}});
        return;
      }
      if (text.size() % 2 == 0)
        for (size_t k = 0; k + 1 < text.size(); k += 2) pics.back().qp.push_back(std::stoi(text.substr(k, 2)));
    });
    return pics;
  }
  // Encodes the first `frames` pictures of the camera-like clip (320x240)
  // with the encoder's option keys; calls fn(picture, coder, count) with
  // the slice coder after each coded picture (count macroblocks).
  static void EncodeStates(const std::string& keys, int frames,
                           const std::function<void(int, const TLXVC::SliceCoder&, int32_t)>& fn) {
    TLXVC::H264Encoder e(nullptr, nullptr);
    e.GetOptions()->ParseString(keys.c_str(), nullptr, 0);
    EXPECT_EQ(e.Init(), 0);
    const Bytes clip = codectest::ReadFile(camera_);
    constexpr size_t kBytes = 320 * 240 * 3 / 2;
    for (int k = 0; k < frames && clip.size() >= kBytes * static_cast<size_t>(k + 1); ++k) {
      TLXVC::InputPicture in{};
      in.y = clip.data() + kBytes * static_cast<size_t>(k);
      in.u = in.y + 320 * 240;
      in.v = in.u + 160 * 120;
      in.width = 320;
      in.height = 240;
      in.stride = 320;
      in.timeMs = k * 66;
      in.fourcc = TLXVC::kFourccI420;
      EXPECT_EQ(e.AddFrame(&in), 0);
      fn(k, e.Coder(), 20 * 15);
    }
  }
  static std::string testsrc_, camera_;
};
std::string CavlcStreams::testsrc_, CavlcStreams::camera_;

TEST_F(CavlcStreams, ThreeHundredPicturesAtSpeedNine) { ExpectExact(testsrc_, "320x240", 300, "--qp 28 --set 'SPEED 9'"); }

TEST_F(CavlcStreams, SpeedsPartitionsAndQp) {
  const char* cases[] = {
      "--qp 26 --set 'SPEED 0'",
      "--qp 26 --set 'SPEED 5'",
      "--qp 30 --set 'SPEED 9'",
      "--qp 30 --set 'SPEED 15'",
      "--qp 24 --set 'SPEED 5 MAX_NUM_THREADS 4 NUM_SLICES 4'",
      "--qp 22 --set 'SPEED 9 MAX_NUM_THREADS 4 NUM_SLICES 4'",
      "--qp 1 --set 'SPEED 5'",  // long level codes
      "--qp 51",
      "--qp 26 --set 'REF_COUNT 3'",
      "--qp 26 --set 'CONSTRAINED_INTRA_PRED 1'",
      "--qp 32 --keyint 8",
  };
  for (const char* args : cases) ExpectExact(camera_, "320x240", 20, args);
}

// SPEED's mode flags decide which candidates a macroblock may take: Intra
// 4x4 in I pictures always and in P pictures up to SPEED 5 with the 16x8,
// 8x16 and 8x8 partitions; none of these at SPEED 9; no intra at all in P
// pictures at SPEED 15; and no Intra 16x16 at QP 10 and below. Every
// stream stays exact.
TEST_F(CavlcStreams, SpeedChoosesTheCandidates) {
  const struct {
    const char* args;
    char picture;
    const char* present;
    const char* absent;
  } cases[] = {
      {"--qp 28 --set 'SPEED 0'", 'P', "i-|+", ""},
      {"--qp 28 --set 'SPEED 5'", 'P', "i-|+", ""},
      {"--qp 28 --set 'SPEED 9'", 'I', "iI", ""},
      {"--qp 28 --set 'SPEED 9'", 'P', ">I", "i-|+"},
      {"--qp 28 --set 'SPEED 15'", 'P', ">", "iI"},
      {"--qp 8 --set 'SPEED 9 MIN_QP 0'", 'I', "i", "I"},
  };
  for (const auto& c : cases) {
    const std::string out = enctest::TempPath("mb_modes.264");
    ExpectExact(camera_, "320x240", 10, c.args, out);
    const std::string cells = MbTypes(out)[c.picture];
    ASSERT_FALSE(cells.empty()) << c.args;
    for (const char* k = c.present; *k; ++k) EXPECT_NE(cells.find(*k), std::string::npos) << c.args << " " << *k;
    for (const char* k = c.absent; *k; ++k) EXPECT_EQ(cells.find(*k), std::string::npos) << c.args << " " << *k;
    remove(out.c_str());
  }
}

TEST_F(CavlcStreams, CroppedAndSmallPictures) {
  const std::string small = enctest::TempPath("mb_small.yuv");
  Make("testsrc2=size=200x120:rate=15,noise=alls=8:allf=t", 12, small);
  ExpectExact(small, "200x120", 12, "--qp 26");
  remove(small.c_str());
  const std::string tiny = enctest::TempPath("mb_tiny.yuv");
  Make("testsrc2=size=16x16:rate=15", 6, tiny);
  ExpectExact(tiny, "16x16", 6, "--qp 20");
  remove(tiny.c_str());
}

// MAX_NALU_SIZE 1200: slices end before the macroblock that would take
// the unit past the limit, the stream stays exact, and with four partitions
// no slice filters across another's edge.
TEST_F(CavlcStreams, SlicesSplitAtTheNalUnitLimit) {
  const char* cases[] = {"--qp 22 --max-nalu 1200", "--qp 22 --max-nalu 1200 --set 'MAX_NUM_THREADS 4'",
                         "--qp 34 --max-nalu 300 --set 'SPEED 9'"};
  const size_t limits[] = {1200, 1200, 300};
  for (size_t c = 0; c < 3; ++c) {
    const std::string out = enctest::TempPath("mb_split.264");
    ExpectExact(camera_, "320x240", 10, std::string(cases[c]), out);
    const std::vector<size_t> sizes = SliceSizes(out);
    EXPECT_GT(sizes.size(), 20u) << cases[c];
    for (size_t n : sizes) EXPECT_LE(n, limits[c] + limits[c] / 100) << cases[c];
    const std::string t = enctest::TraceHeaders(out);
    const auto idc = enctest::TraceValues(t, "disable_deblocking_filter_idc");
    ASSERT_FALSE(idc.empty());
    EXPECT_EQ(idc.front(), c == 1 ? 2 : 0) << cases[c];
    remove(out.c_str());
  }
}

// Main and High streams (CABAC): exact across SPEED, partitions, QP (QP 1
// gives levels with Exp-Golomb suffixes), reference counts and constrained
// intra prediction; over 300 pictures; with weighted prediction on a fade;
// and split at MAX_NALU_SIZE 1200 with one and four partitions.
class CabacStreams : public CavlcStreams {};

TEST_F(CabacStreams, ProfilesSpeedsPartitionsAndQp) {
  const char* cases[] = {
      "--profile main --qp 26 --set 'SPEED 0'",
      "--profile main --qp 26 --set 'SPEED 5'",
      "--profile main --qp 30 --set 'SPEED 9'",
      "--profile high --qp 30 --set 'SPEED 15'",
      "--profile high --qp 24 --set 'SPEED 5 MAX_NUM_THREADS 4 NUM_SLICES 4'",
      "--profile main --qp 22 --set 'SPEED 9 MAX_NUM_THREADS 4 NUM_SLICES 4'",
      "--profile high --qp 1 --set 'SPEED 9 MIN_QP 0'",
      "--profile main --qp 51",
      "--profile main --qp 26 --set 'REF_COUNT 3'",
      "--profile high --qp 26 --set 'CONSTRAINED_INTRA_PRED 1'",
      "--profile main --qp 32 --keyint 8",
  };
  for (const char* args : cases) ExpectExact(camera_, "320x240", 20, args);
  ExpectExact(testsrc_, "320x240", 300, "--profile high --qp 28 --set 'SPEED 9'");
}

TEST_F(CabacStreams, WeightedPredictionOnAFade) {
  const std::string fade = enctest::TempPath("mb_fade.yuv"), out = enctest::TempPath("mb_fade.264");
  Make("testsrc2=size=320x240:rate=15,fade=t=out:st=0.2:d=1.5", 30, fade);
  ExpectExact(fade, "320x240", 30, "--profile main --qp 26", out);
  const auto flags = enctest::TraceValues(enctest::TraceHeaders(out), "luma_weight_l0_flag[0]");
  EXPECT_NE(std::count(flags.begin(), flags.end(), 1L), 0);
  remove(out.c_str());
  remove(fade.c_str());
}

TEST_F(CabacStreams, SlicesSplitAtTheNalUnitLimit) {
  const char* cases[] = {"--profile main --qp 22 --max-nalu 1200",
                         "--profile high --qp 22 --max-nalu 1200 --set 'MAX_NUM_THREADS 4'"};
  for (const char* args : cases) {
    const std::string out = enctest::TempPath("mb_split_cabac.264");
    ExpectExact(camera_, "320x240", 10, args, out);
    const std::vector<size_t> sizes = SliceSizes(out);
    EXPECT_GT(sizes.size(), 20u) << args;
    for (size_t n : sizes) EXPECT_LE(n, 1212u) << args;
    remove(out.c_str());
  }
}

// Row control ("ALLOW_MB_RC") and the static-background refresh: the
// macroblock QP changes inside pictures and is sent as mb_qp_delta, with
// CAVLC and CABAC, and the streams stay exact. A frozen, noisy clip coded
// with weighted prediction (Main) gets, once more than eight pictures were
// static, rows 6 QP finer than the rest of their picture.
TEST_F(CavlcStreams, RowQpAndStaticRefresh) {
  const char* rowCases[] = {"--bitrate 900 --set 'ALLOW_MB_RC 1 HRD_BUFFER_SIZE 500'",
                            "--profile main --bitrate 900 --set 'ALLOW_MB_RC 1 HRD_BUFFER_SIZE 500 MAX_NUM_THREADS 4'"};
  for (const char* args : rowCases) {
    const std::string out = enctest::TempPath("mb_rows.264");
    ExpectExact(camera_, "320x240", 40, args, out);
    size_t varied = 0;
    for (const PictureQps& p : MbQps(out))
      if (p.type == 'P' && !p.qp.empty() && *std::min_element(p.qp.begin(), p.qp.end()) != *std::max_element(p.qp.begin(), p.qp.end()))
        ++varied;
    EXPECT_GT(varied, 0u) << args;
    remove(out.c_str());
  }
  // A frozen picture with a camera's noise.
  const std::string frozen = enctest::TempPath("mb_frozen.yuv");
  Make("testsrc2=size=320x240:rate=15,loop=loop=-1:size=1:start=0,noise=alls=6:allf=t", 30, frozen);
  {
    const char* args = "--profile main --bitrate 300 --set 'HRD_BUFFER_SIZE 500'";
    const std::string out = enctest::TempPath("mb_static.264");
    ExpectExact(frozen, "320x240", 30, args, out);
    std::vector<PictureQps> pics = MbQps(out);
    // Stream probing decodes the first pictures once more: the last 30 are
    // the stream's.
    ASSERT_GE(pics.size(), 30u);
    pics.erase(pics.begin(), pics.end() - 30);
    // Pictures before the tenth never refresh; later ones do.
    int refreshed = 0;
    for (size_t i = 1; i < pics.size(); ++i) {
      ASSERT_FALSE(pics[i].qp.empty());
      const int lo = *std::min_element(pics[i].qp.begin(), pics[i].qp.end());
      const int hi = *std::max_element(pics[i].qp.begin(), pics[i].qp.end());
      EXPECT_GE(lo, 0);
      if (hi - lo >= 6) {
        EXPECT_GE(i, 10u) << args;
        ++refreshed;
      }
    }
    EXPECT_GT(refreshed, 0) << args;
    remove(out.c_str());
  }
  remove(frozen.c_str());
}

// With a fixed QP every slice carries it (slice_qp_delta against
// pic_init_qp_minus26, trace_headers) and every macroblock is coded at it,
// in both entropy codings, with four partitions and split slices.
TEST_F(CavlcStreams, FixedQpInEverySliceAndMacroblock) {
  for (const char* profile : {"baseline", "main"}) {
    const std::string out = enctest::TempPath("mb_fixed.264");
    ExpectExact(camera_, "320x240", 10,
                std::string("--profile ") + profile + " --qp 33 --max-nalu 1200 --set 'MAX_NUM_THREADS 4'", out);
    const std::string trace = enctest::TraceHeaders(out);
    const auto init = enctest::TraceValues(trace, "pic_init_qp_minus26");
    const auto deltas = enctest::TraceValues(trace, "slice_qp_delta");
    ASSERT_FALSE(init.empty());
    EXPECT_GE(deltas.size(), 40u) << profile;  // four partitions of ten pictures at least
    for (long d : deltas) EXPECT_EQ(26 + init.back() + d, 33) << profile;
    for (const PictureQps& p : MbQps(out))
      for (int qp : p.qp) ASSERT_EQ(qp, 33) << profile;
    remove(out.c_str());
  }
}

// The host's rate settings: 300 kbit/s at 320x240, 15 fps, over 300
// pictures the stream is within 10% of the target.
TEST_F(CavlcStreams, RateIsHeld) {
  const std::string out = enctest::TempPath("mb_rate.264"), recon = enctest::TempPath("mb_rate_recon.yuv");
  const std::string enc = std::string(HN_BIN_DIR) + "/h264enc --size 320x240 --fps 15 --profile baseline " +
                          "--bitrate 300 --set 'HRD_BUFFER_SIZE 500' --recon '" + recon + "' '" + testsrc_ + "' '" +
                          out + "' >/dev/null";
  ASSERT_EQ(system(enc.c_str()), 0);
  const double seconds = 300.0 / 15.0;
  const double kbps = static_cast<double>(codectest::ReadFile(out).size()) * 8.0 / seconds / 1000.0;
  EXPECT_GT(kbps, 270.0);
  EXPECT_LT(kbps, 330.0);
  // Whatever was kept decodes to the reconstructions.
  const std::string a = enctest::Run("ffmpeg -nostdin -v error -err_detect explode -i '" + out +
                                     "' -f framemd5 - 2>&1 | grep -v '^#' | awk -F, '{print $6}'");
  const std::string b = enctest::Run("ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s 320x240 -i '" + recon +
                                     "' -f framemd5 - 2>&1 | grep -v '^#' | awk -F, '{print $6}'");
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  remove(out.c_str());
  remove(recon.c_str());
}

// A white picture at QP 1: the Intra 16x16 DC levels of the first
// macroblock (predicted from 128) lie beyond what the longest level code
// carries; they are clamped and the stream stays exact.
TEST_F(CavlcStreams, ClampedLevelsKeepTheStreamExact) {
  const std::string white = enctest::TempPath("mb_white.yuv");
  enctest::WriteFile(white, Bytes(static_cast<size_t>(64 * 48 * 3 / 2 * 3), 255));
  ExpectExact(white, "64x48", 3, "--qp 1 --set 'MIN_QP 0'");
  const std::string black = enctest::TempPath("mb_black.yuv");
  enctest::WriteFile(black, Bytes(static_cast<size_t>(64 * 48 * 3 / 2 * 3), 0));
  ExpectExact(black, "64x48", 3, "--qp 1 --set 'MIN_QP 0'");
  remove(white.c_str());
  remove(black.c_str());
}

// LARDO (loss probability 0.1, concealment of 16x16 blocks with estimated
// vectors) keeps the streams exact, Baseline and Main, and makes more
// macroblocks of P pictures intra on the camera-like clip than without.
TEST_F(CavlcStreams, LardoRaisesTheIntraShareAndStaysExact) {
  const std::string lardo = " LARDO 1 LOSS_PROB 0.1 CONCEALMENT_GRANULARITY 16 CONCEALMENT_MODE 2";
  for (const char* profile : {"baseline", "main"}) {
    SCOPED_TRACE(profile);
    int intra[2] = {0, 0}, cells[2] = {0, 0};
    for (int on = 0; on < 2; ++on) {
      const std::string out = enctest::TempPath("mb_lardo.264");
      ExpectExact(camera_, "320x240", 40,
                  std::string("--qp 28 --profile ") + profile + " --set 'SPEED 5" + (on ? lardo : "") + "'", out);
      const std::string p = MbTypes(out)['P'];
      for (size_t k = 0; k < p.size(); k += 2, ++cells[on]) intra[on] += p[k] == 'i' || p[k] == 'I';
      remove(out.c_str());
    }
    ASSERT_GT(cells[0], 0);
    ASSERT_EQ(cells[0], cells[1]);
    EXPECT_GT(intra[1], intra[0]);
  }
}

// Loss recovery: picture 11 names picture 9 in REF_USE (and, as a host
// answering a loss does, removes picture 10 from the references, which the
// later pictures would otherwise search), and picture 10 is then removed
// from the stream. ffmpeg decodes every picture from 11 on to exactly the
// encoder's reconstruction; without REF_USE, picture 11 would predict from
// the missing picture and come out wrong.
TEST_F(CavlcStreams, DecodingResumesAfterARemovedPicture) {
  constexpr int kFrames = 20, kRemoved = 10;
  constexpr size_t kBytes = 320 * 240 * 3 / 2;
  for (const char* profile : {"baseline", "main"}) {
    for (const bool refUse : {true, false}) {
      SCOPED_TRACE(std::string(profile) + (refUse ? " with REF_USE" : " without REF_USE"));
      const std::string part = enctest::TempPath("loss_in.yuv"), out = enctest::TempPath("loss.264"),
                        cut = enctest::TempPath("loss_cut.264"), recon = enctest::TempPath("loss_recon.yuv"),
                        ctl = enctest::TempPath("loss.ctl");
      Bytes in = codectest::ReadFile(camera_);
      ASSERT_GE(in.size(), kBytes * kFrames);
      in.resize(kBytes * kFrames);
      enctest::WriteFile(part, in);
      const std::string control = refUse ? "11 REF_USE 9\n11 REF_REMOVE 10\n" : "";
      enctest::WriteFile(ctl, Bytes(control.begin(), control.end()));
      ASSERT_EQ(system((std::string(HN_BIN_DIR) + "/h264enc --size 320x240 --fps 15 --qp 28 --profile " + profile +
                        " --set 'REF_COUNT 2 SPEED 5' --control '" + ctl + "' --recon '" + recon + "' '" + part +
                        "' '" + out + "' >/dev/null")
                           .c_str()),
                0);
      // One slice per picture: the picture's slice is the kRemoved-th.
      Bytes kept;
      int slice = 0;
      for (const Bytes& n : codectest::SplitNals(codectest::ReadFile(out))) {
        size_t at = 0;
        while (at < n.size() && n[at] == 0) ++at;
        const int type = at + 1 < n.size() ? n[at + 1] & 31 : 0;
        const bool isSlice = type == 1 || type == 5;
        if (!(isSlice && slice == kRemoved)) kept.insert(kept.end(), n.begin(), n.end());
        slice += isSlice;
      }
      ASSERT_EQ(slice, kFrames);
      enctest::WriteFile(cut, kept);
      const Bytes rec = codectest::ReadFile(recon);
      ASSERT_EQ(rec.size(), kBytes * kFrames);
      const std::vector<std::string> got = codectest::FfmpegMd5s(cut);
      ASSERT_EQ(got.size(), static_cast<size_t>(kFrames - 1));
      for (int i = kRemoved + 1; i < kFrames; ++i) {
        testmd5::Md5 md5;
        md5.Update(rec.data() + kBytes * static_cast<size_t>(i), kBytes);
        const std::string want = md5.Hex();
        if (refUse) {
          EXPECT_EQ(got[static_cast<size_t>(i - 1)], want) << "picture " << i;
        } else if (i == kRemoved + 1) {
          EXPECT_NE(got[static_cast<size_t>(i - 1)], want) << "picture " << i;
        }
      }
      for (const std::string& f : {part, out, cut, recon, ctl}) remove(f.c_str());
    }
  }
}

// High streams use the 8x8 transform: Intra 8x8 macroblocks in I pictures
// at every SPEED, and in P pictures Intra 8x8 and inter macroblocks with
// the 8x8 transform where SPEED enables them (not at SPEED 7, never in
// Main); the streams stay exact, also with constrained intra prediction,
// QP 1 (Exp-Golomb level suffixes) and split slices.
TEST_F(CavlcStreams, HighStreamsUseThe8x8Transform) {
  struct Count {
    int intraI = 0, intraP = 0, interP = 0;
  };
  const auto count = [](const std::string& keys) {
    Count c;
    EncodeStates(keys, 6, [&](int k, const TLXVC::SliceCoder& coder, int32_t n) {
      const TLXVC::MbState* mbs = coder.States();
      for (int32_t a = 0; a < n; ++a) {
        if (!mbs[a].transform8x8) continue;
        if (mbs[a].type == TLXVC::kModeINxN)
          ++(k == 0 ? c.intraI : c.intraP);
        else
          ++c.interP;
      }
    });
    return c;
  };
  const Count s5 = count("WIDTH 320 HEIGHT 240 QP 24 SPEED 5 H264_PROFILE high");
  EXPECT_GT(s5.intraI, 0);
  EXPECT_GT(s5.intraP, 0);
  EXPECT_GT(s5.interP, 0);
  const Count s7 = count("WIDTH 320 HEIGHT 240 QP 24 SPEED 7 H264_PROFILE high");
  EXPECT_GT(s7.intraI, 0);
  EXPECT_EQ(s7.intraP + s7.interP, 0);
  const Count main = count("WIDTH 320 HEIGHT 240 QP 24 SPEED 5 H264_PROFILE main");
  EXPECT_EQ(main.intraI + main.intraP + main.interP, 0);
  const char* cases[] = {
      "--profile high --qp 24 --set 'SPEED 0'",
      "--profile high --qp 24 --set 'SPEED 5 CONSTRAINED_INTRA_PRED 1'",
      "--profile high --qp 1 --set 'SPEED 5 MIN_QP 0'",
      "--profile high --qp 40 --max-nalu 1200 --set 'SPEED 5 MAX_NUM_THREADS 4'",
  };
  for (const char* args : cases) ExpectExact(camera_, "320x240", 20, args);
}

// SPEED 0 to 2 decide by rate and distortion: every candidate that passes
// the pre-check is coded and its bits counted. With CAVLC the count of the
// chosen macroblocks is exactly what the writer wrote for them; with CABAC
// it is within 1% (the arithmetic coder's rounding and the end_of_slice
// flags). SPEED 3 makes no count. The streams stay exact.
TEST_F(CavlcStreams, FullRateDistortionDecisionCountsTheWrittenBits) {
  struct Case {
    const char* keys;
    bool exact;
  };
  const Case cases[] = {{"SPEED 0", true}, {"SPEED 2 QP 36", true}, {"SPEED 0 H264_PROFILE main", false},
                        {"SPEED 1 H264_PROFILE high", false}, {"SPEED 0 H264_PROFILE high QP 14", false}};
  for (const Case& c : cases) {
    EncodeStates(std::string("WIDTH 320 HEIGHT 240 QP 26 ") + c.keys, 4, [&](int k, const TLXVC::SliceCoder& coder, int32_t) {
      const double estimated = static_cast<double>(coder.EstimatedBits());
      const double written = static_cast<double>(coder.MacroblockBits());
      ASSERT_GT(written, 0.0);
      if (c.exact)
        EXPECT_EQ(estimated, written) << c.keys << " picture " << k;
      else
        EXPECT_NEAR(estimated, written, written / 100) << c.keys << " picture " << k;
    });
  }
  EncodeStates("WIDTH 320 HEIGHT 240 QP 26 SPEED 3 H264_PROFILE main", 2,
               [&](int, const TLXVC::SliceCoder& coder, int32_t) { EXPECT_EQ(coder.EstimatedBits(), 0); });
  const char* streams[] = {"--qp 30 --set 'SPEED 0'", "--profile main --qp 26 --set 'SPEED 1 REF_COUNT 2'",
                           "--profile high --qp 22 --set 'SPEED 0 MAX_NUM_THREADS 4 NUM_SLICES 4'",
                           "--profile high --qp 28 --max-nalu 1200 --set 'SPEED 2'",
                           "--profile main --qp 26 --set 'SPEED 0 LARDO 1 LOSS_PROB 0.1'"};
  for (const char* args : streams) ExpectExact(camera_, "320x240", 15, args);
}

// With REF_COUNT above 1 every reference is searched for 16x16 and the
// partitions: on the camera-like clip some inter macroblocks of later
// pictures predict from a reference other than the first (CAVLC and CABAC,
// whose ref_idx contexts count the neighbours'), and the streams stay
// exact; with one reference none does.
TEST_F(CavlcStreams, FurtherReferencesAreSearched) {
  const auto laterRefs = [](const std::string& keys) {
    int later = 0;
    EncodeStates(keys, 8, [&](int, const TLXVC::SliceCoder& coder, int32_t count) {
      const TLXVC::MbState* mbs = coder.States();
      for (int32_t a = 0; a < count; ++a)
        if (!mbs[a].intra)
          for (int32_t q = 0; q < 4; ++q) later += mbs[a].ref[q] > 0;
    });
    return later;
  };
  EXPECT_GT(laterRefs("WIDTH 320 HEIGHT 240 QP 26 SPEED 5 REF_COUNT 3"), 0);
  EXPECT_GT(laterRefs("WIDTH 320 HEIGHT 240 QP 26 SPEED 1 REF_COUNT 2 H264_PROFILE main"), 0);
  EXPECT_EQ(laterRefs("WIDTH 320 HEIGHT 240 QP 26 SPEED 5 REF_COUNT 1"), 0);
  const char* cases[] = {"--qp 26 --set 'SPEED 5 REF_COUNT 3'", "--qp 26 --set 'SPEED 0 REF_COUNT 2'",
                         "--profile main --qp 26 --set 'SPEED 5 REF_COUNT 4'",
                         "--profile high --qp 24 --max-nalu 1200 --set 'SPEED 1 REF_COUNT 3 MAX_NUM_THREADS 4'"};
  for (const char* args : cases) ExpectExact(camera_, "320x240", 20, args);
}

// SPEED 0 and 1 analyse the sub-macroblock partitions: on the camera-like
// clip some 8x8 macroblocks of P pictures carry different vectors inside a
// quadrant (8x4, 4x8 or 4x4 partitions), which SPEED 5 never does; with
// further references some of these quadrants predict from a reference
// other than the first (CAVLC, where they rule out P_8x8ref0, and CABAC);
// the streams stay exact.
TEST_F(CavlcStreams, SubMacroblockPartitionsAtTheLowestSpeeds) {
  struct Split {
    int quadrants = 0, laterRef = 0;
  };
  const auto splitQuadrants = [](const std::string& keys) {
    Split split;
    EncodeStates(keys, 6, [&](int, const TLXVC::SliceCoder& coder, int32_t count) {
      const TLXVC::MbState* mbs = coder.States();
      for (int32_t a = 0; a < count; ++a) {
        if (mbs[a].type != TLXVC::kModeP8x8 && mbs[a].type != TLXVC::kModeP8x8Ref0) continue;
        for (int32_t q = 0; q < 4; ++q) {
          const int32_t r0 = (q >> 1) * 8 + (q & 1) * 2;
          for (const int32_t r : {r0 + 1, r0 + 4, r0 + 5})
            if (mbs[a].mv[r][0] != mbs[a].mv[r0][0] || mbs[a].mv[r][1] != mbs[a].mv[r0][1]) {
              ++split.quadrants;
              split.laterRef += mbs[a].ref[q] > 0;
              break;
            }
        }
      }
    });
    return split;
  };
  EXPECT_GT(splitQuadrants("WIDTH 320 HEIGHT 240 QP 24 SPEED 0").quadrants, 0);
  EXPECT_GT(splitQuadrants("WIDTH 320 HEIGHT 240 QP 24 SPEED 1 H264_PROFILE main").quadrants, 0);
  EXPECT_EQ(splitQuadrants("WIDTH 320 HEIGHT 240 QP 24 SPEED 5").quadrants, 0);
  EXPECT_GT(splitQuadrants("WIDTH 320 HEIGHT 240 QP 24 SPEED 0 REF_COUNT 3").laterRef, 0);
  EXPECT_GT(splitQuadrants("WIDTH 320 HEIGHT 240 QP 24 SPEED 1 REF_COUNT 2 H264_PROFILE main").laterRef, 0);
  ExpectExact(camera_, "320x240", 20, "--qp 24 --set 'SPEED 0'");
  ExpectExact(camera_, "320x240", 20, "--qp 24 --set 'SPEED 0 REF_COUNT 3'");
  ExpectExact(camera_, "320x240", 20, "--qp 24 --profile main --set 'SPEED 1 REF_COUNT 2'");
  ExpectExact(camera_, "320x240", 20,
              "--qp 24 --profile high --max-nalu 1200 --set 'SPEED 0 MAX_NUM_THREADS 4 REF_COUNT 4'");
}

}  // namespace
