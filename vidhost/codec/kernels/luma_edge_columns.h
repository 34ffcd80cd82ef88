// The columns a macroblock's vertical luma edges are filtered on, shared by
// the plain and the NEON deblocking kernels: which of the four edges are
// filtered, and the column blocks -4..15 they read, copied transposed
// (cols[c + 4][k]: column c of line k) and back.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/kernels/byte_transpose.h"

namespace TLXVC {

// The four strengths of an edge as one word (0: the edge is not filtered).
inline uint32_t StrengthWord(const uint8_t* b) {
  uint32_t w;
  memcpy(&w, b, 4);
  return w;
}

struct LumaEdgeColumns {
  uint32_t vertical = 0;  // bit e: vertical edge e is filtered
  alignas(16) uint8_t cols[20][16];

  // An edge is filtered when a segment has a strength and its alpha and
  // beta are not 0 (edge 0 takes the left edge's, the others the inner).
  LumaEdgeColumns(const uint8_t bs[32], const uint8_t alpha[3], const uint8_t beta[3]) {
    #pragma GCC unroll 4
    for (int e = 0; e < 4; ++e) {
      if (StrengthWord(bs + e * 4) && (e == 0 ? alpha[0] && beta[0] : alpha[2] && beta[2])) vertical |= 1u << e;
    }
  }
  // Only the column blocks the filtered edges read: -4..3 for edges 0 and
  // 1, 4..11 for edges 1 and 2, 8..15 for edge 3.
  __attribute__((always_inline)) void load(const uint8_t* pix, int32_t stride) {
    if (vertical & 3) LoadColumns8(cols, pix - 4, stride);
    if (vertical & 6) LoadColumns8(cols + 8, pix + 4, stride);
    if (vertical & 8) LoadColumns8(cols + 12, pix + 8, stride);
  }
  __attribute__((always_inline)) void store(uint8_t* pix, int32_t stride) const {
    if (vertical & 3) StoreColumns8(pix - 4, stride, cols);
    if (vertical & 6) StoreColumns8(pix + 4, stride, cols + 8);
    if (vertical & 8) StoreColumns8(pix + 8, stride, cols + 12);
  }
};

}  // namespace TLXVC
