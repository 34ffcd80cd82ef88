// Internal to the slice decoder: the syntax of one macroblock before
// reconstruction, and the luma 4x4 block order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/decoder/slice_decoder.h"

namespace TLXVC {

// luma4x4BlkIdx to raster position in 4x4 units.
inline constexpr uint8_t kBlkX[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
inline constexpr uint8_t kBlkY[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};
// Raster position (x + 4y) to luma4x4BlkIdx.
inline constexpr uint8_t kRasterToBlk[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

// Zeroes n bytes (at least 16) in 16-byte stores, the last one overlapping
// if needed: for the few hundred bytes of a coefficient
// array, a string fill's start-up costs more than the stores.
template <size_t n>
inline void ZeroBytes(void* p) {
  static_assert(n >= 16, "at least one store");
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));
  const Bytes16 zero = {};
  uint8_t* const b = static_cast<uint8_t*>(p);
  #pragma GCC unroll 32
  for (size_t k = 0; k + 16 <= n; k += 16) memcpy(b + k, &zero, 16);
  if (n % 16) memcpy(b + n - 16, &zero, 16);
}

// Syntax of the macroblock being decoded, before reconstruction.
struct SliceDecoder::MbParse {
  uint8_t type;
  uint8_t transform8x8;
  uint8_t cbp;
  uint8_t i16Mode;
  uint8_t chromaMode;
  uint8_t subType[4];
  int8_t ref[4];
  int16_t mvd[16][2];  // per partition / sub-partition, in decoding order
  uint8_t prevFlag[16];
  uint8_t remMode[16];
  int8_t predMode[16];  // raster
  int16_t luma[16][16];  // per 4x4 raster: dequantised coefficients (raster inside)
  int16_t luma8[4][64];
  int16_t lumaDc[16];
  int16_t chromaDc[2][4];
  int16_t chroma[2][4][16];
  uint8_t nnz[24];
  uint16_t acMask;      // luma 4x4 raster blocks with AC (or any for 8x8)
  uint8_t chromaAc[2];  // per plane, blocks with AC
  uint8_t pcm[384];

  // Zeroes the syntax fields before the coefficient arrays.
  void ClearSyntax() { ZeroBytes<offsetof(MbParse, luma)>(this); }
  // Zeroes the coefficient arrays that parsing and reconstructing this
  // macroblock can have written (by its type, transform size and coded
  // block pattern), so that they are all zero again for the next one.
  void ClearCoefficients() {
    if (type >= 1 && type <= 24) {  // Intra 16x16: a DC in every block
      ZeroBytes<sizeof(luma)>(luma);
      ZeroBytes<sizeof(lumaDc)>(lumaDc);
    } else {
      for (int b8 = 0; b8 < 4; ++b8) {
        if (!(cbp & (1 << b8))) continue;
        if (transform8x8) {
          memset(luma8[b8], 0, sizeof(luma8[b8]));
        } else {
          const int r = (b8 >> 1) * 8 + (b8 & 1) * 2;  // top-left 4x4 block of the 8x8
          memset(luma[r], 0, 2 * sizeof(luma[r]));
          memset(luma[r + 4], 0, 2 * sizeof(luma[r]));
        }
      }
    }
    if (cbp >> 4) {
      ZeroBytes<sizeof(chromaDc)>(chromaDc);
      ZeroBytes<sizeof(chroma)>(chroma);
    }
  }
};

inline bool IsIntra16x16(uint8_t type) { return type >= 1 && type <= 24; }

// coded_block_pattern implied by an Intra 16x16 macroblock type.
inline uint8_t Intra16x16Cbp(uint8_t type) {
  const int32_t k = (type - 1) / 4;
  return static_cast<uint8_t>(((k % 3) << 4) | (type >= 13 ? 15 : 0));
}

// Context increment of coded_block_pattern's luma bin b8 from the bins
// before it (cbp) and the left and top neighbours (null when missing).
inline int32_t CbpLumaInc(uint32_t cbp, int32_t b8, const MbState* a, const MbState* b) {
  int32_t condA, condB;
  if (b8 & 1)
    condA = !((cbp >> (b8 - 1)) & 1);
  else
    condA = a ? !((a->cbp >> (b8 + 1)) & 1) : 0;
  if (b8 & 2)
    condB = !((cbp >> (b8 - 2)) & 1);
  else
    condB = b ? !((b->cbp >> (b8 + 2)) & 1) : 0;
  return condA + 2 * condB;
}

// Whether transform_size_8x8_flag follows coded_block_pattern: an inter
// macroblock with luma coefficients and no sub-partition below 8x8.
inline bool TransformSizeFlagFollows(uint8_t type, uint8_t cbp, const uint8_t subType[4], bool intra,
                                     bool transform8x8Mode) {
  if (!transform8x8Mode || !(cbp & 15) || intra) return false;
  if (type == kMbP8x8 || type == kMbP8x8Ref0)
    for (int s = 0; s < 4; ++s)
      if (subType[s] != 0) return false;
  return true;
}

}  // namespace TLXVC
