// CAVLC residual block writing (H.264 9.2 in reverse).
#pragma once

#include <cstdint>

#include "codec/encoder/bit_writer.h"
#include "codec/encoder/residual_block.h"

namespace TLXVC {

// Writes one residual_block_cavlc: coeff_token for nC (-1 for chroma DC),
// trailing-one signs, levels, total_zeros (when totalCoeff < maxCoeff) and
// the run_before codes.
void WriteCavlcBlock(BitWriter* bw, const ResidualBlock& block, int32_t totalCoeff, int32_t nC, int32_t maxCoeff);

// Predicted coefficient count from the neighbours' counts (-1 = not
// available).
inline int32_t PredictedCount(int32_t nA, int32_t nB) {
  if (nA >= 0 && nB >= 0) return (nA + nB + 1) >> 1;
  if (nA >= 0) return nA;
  if (nB >= 0) return nB;
  return 0;
}

}  // namespace TLXVC
