#include "codec/encoder/residual_block.h"

#include <cstring>

#include "codec/kernels/transform.h"

namespace TLXVC {

namespace {

// Run costs of 8x8 blocks: 3 for runs 0-3, 2 for 4-11, 1 for 12-23, then 0.
int32_t RunCost8x8(int32_t run) { return run < 4 ? 3 : run < 12 ? 2 : run < 24 ? 1 : 0; }

typedef int16_t CoefLanes __attribute__((vector_size(16)));
typedef uint16_t BitLanes __attribute__((vector_size(16)));
typedef uint8_t RunBytes __attribute__((vector_size(16)));

// Clamps the levels of a raster 4x4 block to +-kMaxCavlcLevel in place and
// returns the zig-zag scan positions of its nonzero ones as bits.
inline uint32_t ClampAndMaskZigzag(int16_t coef[16]) {
  CoefLanes a, b;
  BitLanes bitA, bitB;
  memcpy(&a, coef, 16);
  memcpy(&b, coef + 8, 16);
  const CoefLanes hi = {kMaxCavlcLevel, kMaxCavlcLevel, kMaxCavlcLevel, kMaxCavlcLevel,
                        kMaxCavlcLevel, kMaxCavlcLevel, kMaxCavlcLevel, kMaxCavlcLevel};
  a = a > hi ? hi : a;
  a = a < -hi ? -hi : a;
  b = b > hi ? hi : b;
  b = b < -hi ? -hi : b;
  memcpy(coef, &a, 16);
  memcpy(coef + 8, &b, 16);
  memcpy(&bitA, kZigzagBit4x4, 16);
  memcpy(&bitB, kZigzagBit4x4 + 8, 16);
  // Distinct bits: their sum is their union.
  BitLanes m = (bitA & (BitLanes)(a != 0)) + (bitB & (BitLanes)(b != 0));
  m += __builtin_shufflevector(m, m, 4, 5, 6, 7, 0, 1, 2, 3);
  m += __builtin_shufflevector(m, m, 2, 3, 0, 1, 6, 7, 4, 5);
  m += __builtin_shufflevector(m, m, 1, 0, 3, 2, 5, 4, 7, 6);
  return m[0];
}

// Raster index of 4x4 zig-zag scan position k - 1, by k (1..16).
const uint8_t kZigzagAbove[17] = {0, 0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

// The index of the highest set bit of x (nonzero): 31 - clz as one
// instruction.
inline int32_t HighBit(uint32_t x) { return 31 ^ __builtin_clz(x); }

// The levels of the nonzero scan positions of mask (bits first .. 15 of
// the zig-zag scan of coef), highest first, with their runs: position k at
// bit k + 1 above a stop bit standing for position first - 1, so that each
// level's run is the gap to the next bit down. The loop records the bits'
// indices only; the runs are their differences, taken for all sixteen at
// once (those past the levels are never read). Returns the levels' number.
inline int32_t LevelsFromMask(const int16_t* coef, uint32_t mask, int32_t first, ResidualBlock* out) {
  mask = (mask << 1) | (1u << first);
  uint32_t k = static_cast<uint32_t>(HighBit(mask));
  alignas(16) uint8_t at[32] = {};
  uint32_t n = 0;
  while (k > static_cast<uint32_t>(first)) {
    out->levels[n] = coef[kZigzagAbove[k]];
    at[n] = static_cast<uint8_t>(k);
    ++n;
    mask ^= 1u << k;
    k = static_cast<uint32_t>(HighBit(mask));
  }
  at[n] = static_cast<uint8_t>(first);
  RunBytes here, below;
  memcpy(&here, at, 16);
  memcpy(&below, at + 1, 16);
  const RunBytes runs = here - below - 1;
  memcpy(out->runs, &runs, 16);
  return static_cast<int32_t>(n);
}

// A level's class for the trailing ones: 0 for -1, 2 for +1, 3 for any
// other (1, a zero, does not occur).
inline uint32_t OneClass(int32_t level) {
  const uint32_t c = static_cast<uint32_t>(level + 1);
  return c < 3 ? c : 3;
}

// By the classes of levels 0, 1 and 2 (two bits each, levels[0] lowest):
// the trailing ones count, and their signs above it from bit 2.
struct TrailingOnesTable {
  uint8_t entry[64];
  constexpr TrailingOnesTable() : entry() {
    for (int32_t i = 0; i < 64; ++i) {
      int32_t t = 0, negatives = 0;
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t c = i >> (2 * k) & 3;
        negatives = negatives << 1 | (c == 0);
        if (t == k && (c == 0 || c == 2)) ++t;
      }
      entry[i] = static_cast<uint8_t>(t | (negatives >> (3 - t)) << 2);
    }
  }
};
constexpr TrailingOnesTable kTrailingOnes;

// Trailing ones: the leading +-1 levels, at most three (the first three
// levels stand at 2 where there are none), and their signs, levels[0] in
// the top bit; by one table look-up, without branches on the levels, whose
// signs follow no pattern.
inline void SetTrailingOnes(ResidualBlock* out) {
  const uint32_t e =
      kTrailingOnes.entry[OneClass(out->levels[0]) | OneClass(out->levels[1]) << 2 | OneClass(out->levels[2]) << 4];
  out->trailingOnes = static_cast<int32_t>(e & 3);
  out->trailingSigns = static_cast<int32_t>(e >> 2);
}

}  // namespace

const uint8_t kChromaDcScan[4] = {0, 1, 2, 3};

int32_t ToRunLevel(int16_t* coef, const uint8_t* scan, int32_t first, int32_t last, ResidualBlock* out) {
  out->levels[0] = out->levels[1] = out->levels[2] = 2;
  out->totalZeros = last + 1 - first;
  int32_t n = 0;
  if (scan == kZigzag4x4 && first >= 0 && first <= last && last < 16) {
    // The nonzero positions from `last` down to `first`.
    const uint32_t mask = ClampAndMaskZigzag(coef) & ((2u << last) - 1) & ~((1u << first) - 1);
    n = LevelsFromMask(coef, mask, first, out);
  } else {
    for (int32_t k = last; k >= first; --k) {
      int16_t& c = coef[scan[k]];
      if (c) {
        if (c > kMaxCavlcLevel) c = kMaxCavlcLevel;
        if (c < -kMaxCavlcLevel) c = -kMaxCavlcLevel;
        out->levels[n] = c;
        out->runs[n] = 0;
        ++n;
      } else if (n > 0) {
        ++out->runs[n - 1];
      }
    }
  }
  SetTrailingOnes(out);
  out->totalZeros -= n;
  return n;
}

int32_t ToRunLevel4x4(const int16_t coef[16], uint32_t mask, int32_t first, ResidualBlock* out) {
  out->levels[0] = out->levels[1] = out->levels[2] = 2;
  const int32_t n = LevelsFromMask(coef, mask, first, out);
  SetTrailingOnes(out);
  out->totalZeros = 32 - __builtin_clz(mask) - first - n;
  return n;
}

int32_t DecimationScore4x4(const int16_t coef[16], uint32_t mask, int32_t first) {
  // The levels from the highest scan position down, as LevelsFromMask
  // takes them: each one's run is the gap to the next bit below; a fourth
  // level or one above magnitude 1 scores 9 at once.
  mask = (mask << 1) | (1u << first);
  uint32_t k = static_cast<uint32_t>(HighBit(mask));
  int32_t s = 0, n = 0;
  while (k > static_cast<uint32_t>(first)) {
    const int32_t level = coef[kZigzagAbove[k]];
    if (level > 1 || level < -1 || ++n > 3) return 9;
    mask ^= 1u << k;
    const uint32_t below = static_cast<uint32_t>(HighBit(mask));
    s += kRunCost4x4[k - below - 1];
    k = below;
  }
  return s;
}

int32_t ToRunLevel8x8(const int16_t coef[64], int32_t last, ResidualBlock8x8* out) {
  int32_t n = 0;
  for (int32_t k = last; k >= 0; --k) {
    const int16_t c = coef[kZigzag8x8[k]];
    if (c) {
      out->levels[n] = c;
      out->runs[n] = 0;
      ++n;
    } else if (n > 0) {
      ++out->runs[n - 1];
    }
  }
  return n;
}

int32_t DecimationScore8x8(const ResidualBlock8x8& block, int32_t n) {
  int32_t s = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (block.levels[k] > 1 || block.levels[k] < -1) return 9;
    s += RunCost8x8(block.runs[k]);
  }
  return s;
}

}  // namespace TLXVC
