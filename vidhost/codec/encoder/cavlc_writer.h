// CAVLC residual block writing (H.264 9.2 in reverse).
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/encoder/bit_writer.h"
#include "codec/encoder/residual_block.h"

namespace TLXVC {

// Writes one residual_block_cavlc: coeff_token for nC (-1 for chroma DC),
// trailing-one signs, levels, total_zeros (when totalCoeff < maxCoeff) and
// the run_before codes. The block is as ToRunLevel makes it from at most
// maxCoeff (<= 16) positions: totalCoeff <= maxCoeff, trailingOnes <= 3,
// totalZeros <= maxCoeff - totalCoeff and runs summing to at most
// totalZeros; nC is -1 (maxCoeff 4) or 0 to 16 (maxCoeff 15 or 16).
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

// The coeff_token table of a block by nC, as 17 x its class (0-3 by nC from
// 0 up, 4 for chroma DC at nC -1): added to totalCoeff (0-16), and to
// kAcTokenRows for a block of 15 coefficients, the block's token index of
// WriteCavlcBlocks.
inline int32_t CoeffTokenRow(int32_t nC) {
  return nC < 0 ? 4 * 17 : nC < 2 ? 0 : nC < 4 ? 17 : nC < 8 ? 2 * 17 : 3 * 17;
}
// The rows of the AC blocks (15 coefficients), classes 0-3 again: they
// have no total_zeros at totalCoeff 15.
constexpr int32_t kAcTokenRows = 5 * 17;

// CoeffTokenRow of 24 nC (0-16, as PredictedCounts gives them) in place.
inline void CoeffTokenRows(uint8_t nc[24]) {
#if defined(__SSE2__)
  // 17 for each of the class bounds 2, 4 and 8 that nC reaches.
  auto rows = [](__m128i v) {
    const __m128i step = _mm_set1_epi8(17);
    const __m128i a = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(1)), step);
    const __m128i b = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(3)), step);
    const __m128i c = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(7)), step);
    return _mm_add_epi8(_mm_add_epi8(a, b), c);
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(nc), rows(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nc))));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(nc + 16),
                   rows(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(nc + 16))));
#else
  for (int32_t k = 0; k < 24; ++k) nc[k] = static_cast<uint8_t>(CoeffTokenRow(nc[k]));
#endif
}

// One block of a macroblock's residual for WriteCavlcBlocks, as
// WriteCavlcBlock takes it: where it lies (its byte offset from the list's
// base), its token index (CoeffTokenRow(nC) + totalCoeff, plus
// kAcTokenRows with maxCoeff 15) and totalCoeff. Four bytes, so that
// entries can be formed several at once.
struct CavlcBlockRef {
  uint16_t offset;
  uint8_t token;
  int8_t totalCoeff;
};
// The totalCoeff of the entry that ends a list of blocks.
constexpr int8_t kCavlcListEnd = -1;
// Writes the blocks before the end entry in turn, each as WriteCavlcBlock
// writes it, gathering their codes in one run of bits; an entry's block
// lies at base + its offset.
void WriteCavlcBlocks(BitWriter* bw, const uint8_t* base, const CavlcBlockRef* blocks);

// Predicted coefficient count from the neighbours' counts (-1 = not
// available).
inline int32_t PredictedCount(int32_t nA, int32_t nB) {
  if (nA >= 0 && nB >= 0) return (nA + nB + 1) >> 1;
  if (nA >= 0) return nA;
  if (nB >= 0) return nB;
  return 0;
}

// PredictedCount of every block of a macroblock at once, from the
// coefficient counts of the macroblock (cur), of its left and of its top
// neighbour (null when not available), each laid out as 16 luma 4x4 blocks
// in raster order, then Cb and Cr 2x2 in raster order: out in the same
// layout (24 bytes). A neighbour block not available takes the other's
// count, so that their rounded mean is the one available, or 0 (both then
// read as 0).
inline void PredictedCounts(const uint8_t* cur, const uint8_t* left, const uint8_t* top, uint8_t out[24]) {
#if defined(__SSE2__)
  static constexpr uint8_t kZeros[24] = {};
  // Per lane, 0xFF where the block to the left (A) or above (B) lies
  // inside the macroblock: all 16 luma lanes, then the 8 chroma lanes.
  alignas(16) static constexpr uint8_t kInside[2][2][16] = {
      {{0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255},
       {0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {{0, 255, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}}};
  const uint8_t* l = left ? left : kZeros;
  const uint8_t* t = top ? top : kZeros;
  // A takes the previous column (the left neighbour's last for column 0),
  // B the previous row (the top neighbour's last for row 0).
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur));
  const __m128i a = _mm_or_si128(_mm_slli_epi32(c, 8),
                                 _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l)), 24));
  const __m128i b = _mm_or_si128(_mm_slli_si128(c, 4),
                                 _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), 12));
  const __m128i cc = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur + 16));
  const __m128i ca = _mm_or_si128(_mm_slli_epi16(cc, 8),
                                  _mm_srli_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(l + 16)), 8));
  const __m128i cb = _mm_or_si128(_mm_slli_epi32(cc, 16),
                                  _mm_srli_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + 16)), 16));
  if (left && top) {
    // Every neighbour available (most macroblocks): the plain means.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_avg_epu8(a, b));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_avg_epu8(ca, cb));
    return;
  }
  // Where one is not available, the other.
  const __m128i all = _mm_set1_epi8(-1);
  const __m128i insideA = left ? all : _mm_load_si128(reinterpret_cast<const __m128i*>(kInside[0][0]));
  const __m128i insideB = top ? all : _mm_load_si128(reinterpret_cast<const __m128i*>(kInside[0][1]));
  const __m128i chromaA = left ? all : _mm_load_si128(reinterpret_cast<const __m128i*>(kInside[1][0]));
  const __m128i chromaB = top ? all : _mm_load_si128(reinterpret_cast<const __m128i*>(kInside[1][1]));
  auto mean = [](__m128i a, __m128i b, __m128i insideA, __m128i insideB) {
    a = _mm_or_si128(_mm_and_si128(insideA, a), _mm_andnot_si128(insideA, b));
    b = _mm_or_si128(_mm_and_si128(insideB, b), _mm_andnot_si128(insideB, a));
    return _mm_avg_epu8(a, b);
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), mean(a, b, insideA, insideB));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), mean(ca, cb, chromaA, chromaB));
#else
  for (int32_t k = 0; k < 16; ++k) {
    const int32_t bx = k & 3, by = k >> 2;
    const int32_t nA = bx > 0 ? cur[k - 1] : left ? left[k + 3] : -1;
    const int32_t nB = by > 0 ? cur[k - 4] : top ? top[k + 12] : -1;
    out[k] = static_cast<uint8_t>(PredictedCount(nA, nB));
  }
  for (int32_t k = 16; k < 24; ++k) {
    const int32_t bx = k & 1, by = k >> 1 & 1;
    const int32_t nA = bx > 0 ? cur[k - 1] : left ? left[k + 1] : -1;
    const int32_t nB = by > 0 ? cur[k - 2] : top ? top[k + 2] : -1;
    out[k] = static_cast<uint8_t>(PredictedCount(nA, nB));
  }
#endif
}

}  // namespace TLXVC
