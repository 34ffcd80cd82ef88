// TLXVC::ResidualBlock: one coded block in run-level form, as the entropy
// writers read it, with the conversion from quantised coefficients and the
// decimation score that decides whether scattered +-1 levels are kept.
#pragma once

#include <cstdint>

namespace TLXVC {

struct ResidualBlock {
  int16_t levels[16];  // nonzero levels, highest scan position first
  uint8_t runs[16];    // zeros before levels[k] in scan order, down to the next level;
                       // unspecified past the levels
  int32_t totalZeros;  // zeros below the highest nonzero scan position
  int32_t trailingOnes;   // leading +-1 levels of `levels`, at most 3
  int32_t trailingSigns;  // their signs, 1 = negative; levels[0] in the top bit
};

// One 8x8 block of the 8x8 transform (CABAC only) in run-level form, with
// the meanings of ResidualBlock.
struct ResidualBlock8x8 {
  int16_t levels[64];
  uint8_t runs[64];
};

// Largest level magnitude every CAVLC level code can carry (level_prefix 15
// with a 12-bit suffix at suffixLength 0).
constexpr int32_t kMaxCavlcLevel = 2063;

// Raster scan of a chroma DC block.
extern const uint8_t kChromaDcScan[4];

// Converts coefficients (raster order, `scan` giving the raster index of
// each scan position) from scan position `last` down to `first` into out.
// Levels beyond kMaxCavlcLevel are clamped in coef too, so that the
// reconstruction uses what is coded (with the 4x4 zig-zag scan, all 16 of
// the block). Returns TotalCoeff.
int32_t ToRunLevel(int16_t* coef, const uint8_t* scan, int32_t first, int32_t last, ResidualBlock* out);

// The same for a 4x4 block (raster order) from the zig-zag nonzero mask the
// 4x4 quantisers give with it (nonzero, no bit below first): from scan
// position first up to the mask's top bit. Their levels are within
// kMaxCavlcLevel (those of 8-bit residuals are at most 1632 in magnitude),
// so coef is left as it is.
int32_t ToRunLevel4x4(const int16_t coef[16], uint32_t mask, int32_t first, ResidualBlock* out);

// Converts an 8x8 block (raster order) from scan position `last` down to 0
// of the 8x8 zig-zag scan into out. Returns TotalCoeff.
int32_t ToRunLevel8x8(const int16_t coef[64], int32_t last, ResidualBlock8x8* out);

// Decimation cost of a run of zeros before a level of a 4x4 block, by run.
inline constexpr uint8_t kRunCost4x4[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Decimation score of a 4x4 block with n levels: 9 when a level exceeds
// magnitude 1 or there are more than three, else the summed run costs.
// Inline: it is taken of every inter luma block with levels.
inline int32_t DecimationScore(const ResidualBlock& block, int32_t n) {
  if (block.trailingOnes < n) return 9;
  int32_t s = 0;
  for (int32_t k = 0; k < n; ++k) s += kRunCost4x4[block.runs[k]];
  return s;
}
// The same score of a 4x4 block (raster order) from its zig-zag nonzero
// mask (nonzero, no bit below first), as ToRunLevel4x4 would leave it,
// without the run-level form: the score alone decides whether a block's
// levels are kept.
int32_t DecimationScore4x4(const int16_t coef[16], uint32_t mask, int32_t first);
// Of an 8x8 block with n levels: 9 when a level exceeds magnitude 1, else
// the summed run costs of its levels.
int32_t DecimationScore8x8(const ResidualBlock8x8& block, int32_t n);

}  // namespace TLXVC
