// Quantisation pieces shared by the encoder and the decoder outside the
// kernel table: the 4:2:0 chroma DC transform with quantisation and with
// dequantisation, and the dead-zone rounding offsets the forward
// quantisation kernels read.
#pragma once

#include <cstdint>

namespace TLXVC {

// Forward 2x2 Hadamard and quantisation of one chroma plane's four DC
// values, in place, at chroma qp with offset class 0 (inter) or 1 (intra).
// Returns the index of the last nonzero level, or -1 when all are 0.
int32_t ChromaDcForwardQuant(int16_t dc[4], int32_t qp, int32_t offsetClass);

// A sum of the four DC values' magnitudes at or below which every level
// ChromaDcForwardQuant gives is 0, at the same qp and offset class.
int32_t ChromaDcZeroBelow(int32_t qp, int32_t offsetClass);

// Inverse 2x2 Hadamard and dequantisation in place (flat scaling).
void ChromaDcDequant(int16_t dc[4], int32_t qp);

// Rounding offsets by qp / 6 (0..8), offset class and coefficient position
// (raster): 4x4 blocks offset = 2^(15 + qp/6) * f, 8x8 blocks 2^(16 + qp/6) * f.
struct QuantOffsets {
  int32_t o4x4[9][2][16];
  int32_t o8x8[9][2][64];
};

// Writes the offset tables (the same values every time); encoders call it
// when they are created. Safe to call from several threads.
void BuildQuantOffsets();
// The tables, built on first use.
const QuantOffsets& QuantOffsetTables();

}  // namespace TLXVC
