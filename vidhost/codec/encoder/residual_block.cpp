#include "codec/encoder/residual_block.h"

#include <cstring>

#include "codec/kernels/transform.h"

namespace TLXVC {

using run_level::HighBit;
using run_level::kZigzagAbove;

namespace {

// Run costs of 8x8 blocks: 3 for runs 0-3, 2 for 4-11, 1 for 12-23, then 0.
int32_t RunCost8x8(int32_t run) { return run < 4 ? 3 : run < 12 ? 2 : run < 24 ? 1 : 0; }

typedef int16_t CoefLanes __attribute__((vector_size(16)));
typedef uint16_t BitLanes __attribute__((vector_size(16)));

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

}  // namespace

const uint8_t kChromaDcScan[4] = {0, 1, 2, 3};

int32_t ToRunLevel(int16_t* coef, const uint8_t* scan, int32_t first, int32_t last, ResidualBlock* out) {
  out->levels[0] = out->levels[1] = out->levels[2] = out->levels[3] = 2;
  out->totalZeros = last + 1 - first;
  int32_t n = 0;
  if (scan == kZigzag4x4 && first >= 0 && first <= last && last < 16) {
    // The nonzero positions from `last` down to `first`.
    const uint32_t mask = ClampAndMaskZigzag(coef) & ((2u << last) - 1) & ~((1u << first) - 1);
    n = run_level::LevelsFromMask(coef, mask, first, out);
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
  run_level::SetTrailingOnes(out);
  out->totalZeros -= n;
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
