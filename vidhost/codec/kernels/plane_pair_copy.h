// A block of both chroma planes copied together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace TLXVC {

// The rows of a W-wide block of cb and cr (stride ss) to dcb and dcr
// (stride ds), a row of each a move: one source and one destination offset
// serve both planes. R other than 0 stands in for rows, so that its loop is
// laid out in full.
template <int W, int R = 0>
__attribute__((always_inline)) inline void CopyPlanePair(const uint8_t* cb, const uint8_t* cr, ptrdiff_t ss,
                                                         uint8_t* dcb, uint8_t* dcr, ptrdiff_t ds, int32_t rows = R) {
  if (R) rows = R;
  ptrdiff_t s = 0, d = 0;
#pragma GCC unroll 8
  for (int32_t y = 0; y < rows; ++y, s += ss, d += ds) {
    memcpy(dcb + d, cb + s, W);
    memcpy(dcr + d, cr + s, W);
  }
}

}  // namespace TLXVC
