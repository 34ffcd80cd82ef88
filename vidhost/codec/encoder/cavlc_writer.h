// CAVLC residual block writing (H.264 9.2 in reverse).
#pragma once

#include <cstdint>

#include "codec/encoder/bit_writer.h"
#include "codec/encoder/residual_block.h"

namespace TLXVC {

// Writes one residual_block_cavlc: coeff_token for nC (-1 for chroma DC),
// trailing-one signs, levels, total_zeros (when totalCoeff < maxCoeff) and
// the run_before codes. The block is as ToRunLevel makes it from at most
// maxCoeff (<= 16) positions: totalCoeff <= maxCoeff, trailingOnes <= 3,
// totalZeros <= maxCoeff - totalCoeff and runs summing to at most
// totalZeros; nC is -1 (maxCoeff 4) or 0 to 16.
void WriteCodedCavlcBlock(BitWriter* bw, const ResidualBlock& block, int32_t totalCoeff, int32_t nC, int32_t maxCoeff);

// coeff_token of a block without coefficients, by nC + 1 (nC -1 to 16).
struct EmptyBlockToken {
  uint8_t len;
  uint8_t bits;
};
extern const EmptyBlockToken kEmptyBlockToken[18];

// As above; a block without coefficients is its coeff_token alone, written
// here without a call.
inline void WriteCavlcBlock(BitWriter* bw, const ResidualBlock& block, int32_t totalCoeff, int32_t nC,
                            int32_t maxCoeff) {
  if (totalCoeff == 0 && static_cast<uint32_t>(nC + 1) < 18) {
    const EmptyBlockToken t = kEmptyBlockToken[nC + 1];
    bw->PutBits(t.len, t.bits);
    return;
  }
  WriteCodedCavlcBlock(bw, block, totalCoeff, nC, maxCoeff);
}

// One block of a macroblock's residual, as WriteCavlcBlock takes it.
struct CavlcBlockRef {
  const ResidualBlock* block;
  int8_t totalCoeff;
  int8_t nC;
  int8_t maxCoeff;
};
// The nC of the entry that ends a list of blocks (totalCoeff 0).
constexpr int8_t kCavlcListEnd = 127;
// Writes the blocks before the end entry in turn, each as WriteCavlcBlock
// writes it, gathering their codes in one run of bits.
void WriteCavlcBlocks(BitWriter* bw, const CavlcBlockRef* blocks);

// Predicted coefficient count from the neighbours' counts (-1 = not
// available).
inline int32_t PredictedCount(int32_t nA, int32_t nB) {
  if (nA >= 0 && nB >= 0) return (nA + nB + 1) >> 1;
  if (nA >= 0) return nA;
  if (nB >= 0) return nB;
  return 0;
}

}  // namespace TLXVC
