// TLXVC::ResidualBlock: one coded block in run-level form, as the entropy
// writers read it, with the conversion from quantised coefficients and the
// decimation score that decides whether scattered +-1 levels are kept.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace run_level {

typedef uint8_t RunBytes __attribute__((vector_size(16)));

// Raster index of 4x4 zig-zag scan position k - 1, by k (1..16).
inline constexpr uint8_t kZigzagAbove[17] = {0, 0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

// The index of the highest set bit of x (nonzero): 31 - clz as one
// instruction.
inline int32_t HighBit(uint32_t x) { return 31 ^ __builtin_clz(x); }

// The set bits of each byte value of a zig-zag nonzero mask, highest first,
// as eight bytes each (zero past the bits): for bits 0-7 ([0]) and 8-15
// ([1]) of the mask, their scan positions plus 1 and the raster indices of
// those positions; and the bits' number.
struct MaskByteTable {
  uint8_t above[2][256][8];
  uint8_t raster[2][256][8];
  uint8_t count[256];
  constexpr MaskByteTable() : above(), raster(), count() {
    for (int32_t v = 0; v < 256; ++v) {
      int32_t n = 0;
      for (int32_t b = 7; b >= 0; --b) {
        if (!(v >> b & 1)) continue;
        for (int32_t h = 0; h < 2; ++h) {
          above[h][v][n] = static_cast<uint8_t>(b + 8 * h + 1);
          raster[h][v][n] = kZigzagAbove[b + 8 * h + 1];
        }
        ++n;
      }
      count[v] = static_cast<uint8_t>(n);
    }
  }
};
inline constexpr MaskByteTable kMaskBytes;

// The levels of the nonzero scan positions of mask (bits first .. 15 of
// the zig-zag scan of coef), highest first, with their runs: position k
// recorded as k + 1 above a stop at first, standing for position
// first - 1, so that each level's run is the gap to the next record down.
// The records and the levels' raster indices come from the mask's two
// bytes by table, without a loop over the bits, and the levels are read
// four at a time: those past the last one are unspecified, but for the
// first three, left at 2, which no trailing one is. The runs are the
// records' differences, taken for all sixteen at once (those past the
// levels are never read). Returns the levels' number.
__attribute__((always_inline)) inline int32_t LevelsFromMask(const int16_t* coef, uint32_t mask, int32_t first,
                                                             ResidualBlock* out) {
  const uint32_t hi = mask >> 8 & 255, lo = mask & 255;
  const uint32_t nh = kMaskBytes.count[hi];
  const uint32_t n = nh + kMaskBytes.count[lo];
  alignas(16) uint8_t at[32] = {};
  // Raster indices past the levels are 0, read in the last four.
  alignas(16) uint8_t raster[16] = {};
  memcpy(at, kMaskBytes.above[1][hi], 8);
  memcpy(at + nh, kMaskBytes.above[0][lo], 8);
  memcpy(raster, kMaskBytes.raster[1][hi], 8);
  memcpy(raster + nh, kMaskBytes.raster[0][lo], 8);
  for (uint32_t i = 0; i < n; i += 4) {
#if defined(__SSE2__)
    // Each level inserted into a lane straight from memory, the four
    // stored at once.
    __m128i v = _mm_cvtsi32_si128(coef[raster[i]]);
    v = _mm_insert_epi16(v, coef[raster[i + 1]], 1);
    v = _mm_insert_epi16(v, coef[raster[i + 2]], 2);
    v = _mm_insert_epi16(v, coef[raster[i + 3]], 3);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out->levels + i), v);
#else
    out->levels[i] = coef[raster[i]];
    out->levels[i + 1] = coef[raster[i + 1]];
    out->levels[i + 2] = coef[raster[i + 2]];
    out->levels[i + 3] = coef[raster[i + 3]];
#endif
  }
  if (n < 3) {
    static constexpr int16_t kTwos[4] = {2, 2, 2, 2};
    memcpy(out->levels + n, kTwos, 8);
  }
  at[n] = static_cast<uint8_t>(first);
  RunBytes here, below;
  memcpy(&here, at, 16);
  memcpy(&below, at + 1, 16);
  const RunBytes runs = here - below - 1;
  memcpy(out->runs, &runs, 16);
  return static_cast<int32_t>(n);
}

// By which of levels 0, 1 and 2 are +1 (bits 0, 2 and 4) and which are -1
// (bits 1, 3 and 5): the trailing ones count, and their signs above it
// from bit 2.
struct TrailingOnesTable {
  uint8_t entry[64];
  constexpr TrailingOnesTable() : entry() {
    for (int32_t i = 0; i < 64; ++i) {
      int32_t t = 0, negatives = 0;
      for (int32_t k = 0; k < 3; ++k) {
        const bool plus = i >> (2 * k) & 1, minus = i >> (2 * k + 1) & 1;
        negatives = negatives << 1 | minus;
        if (t == k && (plus || minus)) ++t;
      }
      entry[i] = static_cast<uint8_t>(t | (negatives >> (3 - t)) << 2);
    }
  }
};
inline constexpr TrailingOnesTable kTrailingOnes;

// Trailing ones: the leading +-1 levels, at most three (the first four
// levels stand at 2 where there are none), and their signs, levels[0] in
// the top bit; by one table look-up, without branches on the levels, whose
// signs follow no pattern.
inline void SetTrailingOnes(ResidualBlock* out) {
#if defined(__SSE2__)
  // The first four levels compared with +1 and with -1 at once, the two
  // results of each level side by side: their bytes' top bits are the
  // index (the fourth level's left out).
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out->levels));
  const __m128i both = _mm_unpacklo_epi16(_mm_cmpeq_epi16(v, _mm_set1_epi16(1)), _mm_cmpeq_epi16(v, _mm_set1_epi16(-1)));
  const uint32_t e = kTrailingOnes.entry[_mm_movemask_epi8(_mm_packs_epi16(both, both)) & 63];
#else
  const int32_t l0 = out->levels[0], l1 = out->levels[1], l2 = out->levels[2];
  const uint32_t e = kTrailingOnes.entry[(l0 == 1) | (l0 == -1) << 1 | (l1 == 1) << 2 | (l1 == -1) << 3 |
                                         (l2 == 1) << 4 | (l2 == -1) << 5];
#endif
  out->trailingOnes = static_cast<int32_t>(e & 3);
  out->trailingSigns = static_cast<int32_t>(e >> 2);
}

}  // namespace run_level

// The same for a 4x4 block (raster order) from the zig-zag nonzero mask the
// 4x4 quantisers give with it (nonzero, no bit below first): from scan
// position first up to the mask's top bit. Their levels are within
// kMaxCavlcLevel (those of 8-bit residuals are at most 1632 in magnitude),
// so coef is left as it is. Inline: it is taken of every coded 4x4 block,
// each call with its first known.
__attribute__((always_inline)) inline int32_t ToRunLevel4x4(const int16_t coef[16], uint32_t mask, int32_t first, ResidualBlock* out) {
  if (!(mask & (mask - 1))) {
    // A single level, the commonest block: its record directly.
    const int32_t pos = run_level::HighBit(mask);
    const int32_t level = coef[run_level::kZigzagAbove[pos + 1]];
    out->levels[0] = static_cast<int16_t>(level);
    out->levels[1] = out->levels[2] = out->levels[3] = 2;
    out->runs[0] = static_cast<uint8_t>(pos - first);
    out->totalZeros = pos - first;
    const int32_t one = level == 1 || level == -1;
    out->trailingOnes = one;
    out->trailingSigns = one & (level < 0);
    return 1;
  }
  const int32_t n = run_level::LevelsFromMask(coef, mask, first, out);
  run_level::SetTrailingOnes(out);
  out->totalZeros = 32 - __builtin_clz(mask) - first - n;
  return n;
}

namespace run_level {

// The records of a chroma DC block by its nonzero mask (bit k: position k
// of the scan, which is raster order): the positions of its levels,
// highest first, with 4 past them; their runs; their number; and the zeros
// below the highest.
struct ChromaDcTable {
  uint8_t at[16][4];
  uint8_t runs[16][4];
  uint8_t count[16];
  uint8_t totalZeros[16];
  constexpr ChromaDcTable() : at(), runs(), count(), totalZeros() {
    for (int32_t m = 0; m < 16; ++m) {
      int32_t n = 0, top = -1;
      for (int32_t k = 3; k >= 0; --k) {
        if (!(m >> k & 1)) continue;
        if (top < 0) top = k;
        int32_t below = k - 1;
        while (below >= 0 && !(m >> below & 1)) --below;
        at[m][n] = static_cast<uint8_t>(k);
        runs[m][n] = static_cast<uint8_t>(k - below - 1);
        ++n;
      }
      for (int32_t k = n; k < 4; ++k) at[m][k] = 4;
      count[m] = static_cast<uint8_t>(n);
      totalZeros[m] = static_cast<uint8_t>(top + 1 - n);
    }
  }
};
inline constexpr ChromaDcTable kChromaDc;

}  // namespace run_level

// ToRunLevel of a chroma DC block (kChromaDcScan, all four positions):
// its levels clamped in dc, then its records by one look-up of its
// nonzero mask. Inline: it is taken of every chroma plane with DC levels.
inline int32_t ToRunLevelChromaDc(int16_t dc[4], ResidualBlock* out) {
  // The clamped levels, and 2 (no trailing one) at 4 for the levels past
  // them.
  alignas(16) int16_t v[8];
  uint32_t mask;
#if defined(__SSE2__)
  const __m128i bound = _mm_set1_epi16(kMaxCavlcLevel);
  __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dc));
  c = _mm_min_epi16(_mm_max_epi16(c, _mm_sub_epi16(_mm_setzero_si128(), bound)), bound);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dc), c);
  _mm_store_si128(reinterpret_cast<__m128i*>(v), c);
  const __m128i zero = _mm_cmpeq_epi16(c, _mm_setzero_si128());
  mask = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(zero, zero))) & 15u;
#else
  mask = 0;
#pragma GCC unroll 4
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t c = dc[k] > kMaxCavlcLevel ? kMaxCavlcLevel : dc[k] < -kMaxCavlcLevel ? -kMaxCavlcLevel : dc[k];
    dc[k] = v[k] = static_cast<int16_t>(c);
    mask |= static_cast<uint32_t>(c != 0) << k;
  }
#endif
  v[4] = 2;
  const run_level::ChromaDcTable& t = run_level::kChromaDc;
#pragma GCC unroll 4
  for (int32_t k = 0; k < 4; ++k) out->levels[k] = v[t.at[mask][k]];
  memcpy(out->runs, t.runs[mask], 4);
  out->totalZeros = t.totalZeros[mask];
  run_level::SetTrailingOnes(out);
  return t.count[mask];
}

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
