// The median vector prediction the slice coder's predictors share: the
// median of three, the choice between one matching neighbour and the
// median, and the whole macroblock's reference-0 predictor with its P_Skip
// vector, inlined into the mode decision (it is asked for once a P
// macroblock).
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/encoder/slice_coder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TLXVC {

inline int32_t Median3(int32_t a, int32_t b, int32_t c) {
  const int32_t mx = a > b ? a : b, mn = a < b ? a : b;
  return c > mx ? mx : c < mn ? mn : c;
}

// The component-wise median of three vectors, each a pair of 16-bit
// components as stored (component 0 first) held in one 32-bit word.
inline uint32_t MedianPair(uint32_t a, uint32_t b, uint32_t c) {
#if defined(__SSE2__)
  // Both components at once: max(min(a, b), min(max(a, b), c)).
  const __m128i va = _mm_cvtsi32_si128(static_cast<int32_t>(a)), vb = _mm_cvtsi32_si128(static_cast<int32_t>(b));
  const __m128i vc = _mm_cvtsi32_si128(static_cast<int32_t>(c));
  const __m128i median = _mm_max_epi16(_mm_min_epi16(va, vb), _mm_min_epi16(_mm_max_epi16(va, vb), vc));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(median));
#else
  int16_t pa[2], pb[2], pc[2], m[2];
  memcpy(pa, &a, sizeof(pa));
  memcpy(pb, &b, sizeof(pb));
  memcpy(pc, &c, sizeof(pc));
  for (int32_t k = 0; k < 2; ++k) m[k] = static_cast<int16_t>(Median3(pa[k], pb[k], pc[k]));
  uint32_t r;
  memcpy(&r, m, sizeof(r));
  return r;
#endif
}

// A neighbour block as the predictors read it: reference -2 when missing,
// -1 when intra (vector 0, as an intra macroblock's state holds them).
struct NearVector {
  int32_t ref, mv0, mv1;
};

// Block raster (4x4 units, raster order) of neighbour macroblock a, missing
// when not inside the picture or in another slice. A neighbour inside the
// picture is in range, so only its slice is checked.
__attribute__((always_inline)) inline NearVector NeighbourBlock(const MbState* states, int32_t slice, bool inside,
                                                                int32_t a, int32_t raster) {
  if (!inside || states[a].slice != slice) return NearVector{-2, 0, 0};
  const MbState& s = states[a];
  return NearVector{s.ref[(raster >> 3) * 2 + ((raster & 3) >> 1)], s.mv[raster][0], s.mv[raster][1]};
}

// Block r of the macroblock being decided: missing (-2) while not decided.
template <typename Vectors>
__attribute__((always_inline)) inline NearVector DecidedBlock(const Vectors& cur, int32_t r) {
  if (cur.ref[r] == -2) return NearVector{-2, 0, 0};
  return NearVector{cur.ref[r], cur.mv[r][0], cur.mv[r][1]};
}

// The predictor of reference ref from neighbours A, B and C: the one vector
// of that reference when exactly one neighbour has it, else the median.
__attribute__((always_inline)) inline void MedianOrOnlyMatch(const NearVector& a, const NearVector& b,
                                                             const NearVector& c, int32_t ref, int16_t out[2]) {
  const bool ma = a.ref == ref, mb = b.ref == ref, mc = c.ref == ref;
  if (ma + mb + mc == 1) {
    out[0] = static_cast<int16_t>(ma ? a.mv0 : mb ? b.mv0 : c.mv0);
    out[1] = static_cast<int16_t>(ma ? a.mv1 : mb ? b.mv1 : c.mv1);
  } else {
    out[0] = static_cast<int16_t>(Median3(a.mv0, b.mv0, c.mv0));
    out[1] = static_cast<int16_t>(Median3(a.mv1, b.mv1, c.mv1));
  }
}

// A neighbour block as the mode decision's predictors read it: its
// reference as NearVector's, and its vector as one 32-bit pair of 16-bit
// components as stored (component 0 first), so that the choices and the
// median take both components at once.
struct NearPair {
  int32_t ref;
  uint32_t mv;
};

// NeighbourBlock and DecidedBlock as pairs; the neighbour's state lies at
// address `at` (an integer: it points into the states only where the
// neighbour is inside, and only then is it read).
__attribute__((always_inline)) inline NearPair NeighbourPair(uintptr_t at, int32_t slice, bool inside,
                                                              int32_t raster) {
  const MbState* const n = reinterpret_cast<const MbState*>(at);
  if (!inside || n->slice != slice) return NearPair{-2, 0};
  uint32_t mv;
  memcpy(&mv, n->mv[raster], sizeof(mv));
  return NearPair{n->ref[(raster >> 3) * 2 + ((raster & 3) >> 1)], mv};
}

template <typename Vectors>
__attribute__((always_inline)) inline NearPair DecidedPair(const Vectors& cur, int32_t r) {
  if (cur.ref[r] == -2) return NearPair{-2, 0};
  uint32_t mv;
  memcpy(&mv, cur.mv[r], sizeof(mv));
  return NearPair{cur.ref[r], mv};
}

// MedianOrOnlyMatch of pairs.
__attribute__((always_inline)) inline void MedianOrOnlyMatchPair(const NearPair& a, const NearPair& b,
                                                                 const NearPair& c, int32_t ref, int16_t out[2]) {
  const bool ma = a.ref == ref, mb = b.ref == ref, mc = c.ref == ref;
  const uint32_t pred = ma + mb + mc == 1 ? (ma ? a.mv : mb ? b.mv : c.mv) : MedianPair(a.mv, b.mv, c.mv);
  memcpy(out, &pred, sizeof(pred));
}

__attribute__((always_inline)) inline void SliceCoder::PredictVectors(int32_t addr, int32_t x, int16_t mvp[2],
                                                                     int16_t skip[2]) const {
  // PredictVector for reference 0 of the whole macroblock with nothing of
  // it decided: A, B, C (or D) are the neighbour macroblocks' edge blocks,
  // and A and B are also the two neighbours the P_Skip rule reads. Each is
  // held in locals (a neighbour inside the picture is in range, so only its
  // slice is checked): reference -2 when missing, -1 when intra (vector 0,
  // as an intra macroblock's state holds them).
  const int32_t width = mbWidth_, slice = sliceNum_;
  const bool hasTop = addr >= width;
  using Near = NearPair;
  // NeighbourBlock written out: through it, the mode decision this is
  // inlined into compiles to a costlier register allocation. The
  // neighbours are read next to this macroblock's state, the row above's
  // three at one address (one product of the width), held as an integer:
  // it points into the states only where a row above is read.
  const MbState* const here = states_.data() + addr;
  const uintptr_t above = reinterpret_cast<uintptr_t>(here) - static_cast<uintptr_t>(width) * sizeof(MbState);
  auto read = [&](bool inside, uintptr_t at, int32_t raster) {
    const MbState* const n = reinterpret_cast<const MbState*>(at);
    if (!inside || n->slice != slice) return Near{-2, 0};
    uint32_t mv;
    memcpy(&mv, n->mv[raster], sizeof(mv));
    return Near{n->ref[(raster >> 3) * 2 + ((raster & 3) >> 1)], mv};
  };
  const Near a = read(x > 0, reinterpret_cast<uintptr_t>(here) - sizeof(MbState), 3), b = read(hasTop, above, 12);
  Near c = read(hasTop && x + 1 < width, above + sizeof(MbState), 12);
  if (c.ref == -2) c = read(x > 0 && hasTop, above - sizeof(MbState), 15);
  Near bp = b;
  if (b.ref == -2 && c.ref == -2 && a.ref != -2) bp = c = a;
  MedianOrOnlyMatchPair(a, bp, c, 0, mvp);
  // P_Skip keeps (0, 0) when A or B is missing or either is a still
  // reference-0 neighbour.
  auto still = [](const Near& n) { return n.ref == -2 || (n.ref == 0 && n.mv == 0); };
  const bool zero = still(a) || still(b);
  uint32_t pred;
  memcpy(&pred, mvp, sizeof(pred));
  const uint32_t skipPair = zero ? 0 : pred;
  memcpy(skip, &skipPair, sizeof(skipPair));
}

// PredictVector with the block's place, width and rule as constants. A
// directional rule's neighbour that has the reference is the predictor
// outright (it is not missing, so the substitution of A for missing B and C
// leaves it as it is), and the other neighbours are not read; when B and C
// are replaced by A, every rule gives A.
template <int32_t Bx, int32_t By, int32_t Bw, int32_t Shape, int32_t Part>
__attribute__((always_inline)) inline void SliceCoder::PredictVectorAt(int32_t addr, const PartialVectors& cur,
                                                                      int16_t out[2], int32_t refIdx) const {
  const int32_t x = mbX_;
  const bool hasTop = addr >= mbWidth_;
  using Near = NearPair;
  // The left neighbour's state and the row above's at one address each
  // (one product of the width).
  const uintptr_t left = reinterpret_cast<uintptr_t>(states_.data() + addr) - sizeof(MbState);
  const uintptr_t above = left + sizeof(MbState) - static_cast<uintptr_t>(mbWidth_) * sizeof(MbState);
  auto outside = [&](bool inside, uintptr_t at, int32_t raster) __attribute__((always_inline)) {
    return NeighbourPair(at, sliceNum_, inside, raster);
  };
  auto inner = [&](int32_t r) __attribute__((always_inline)) { return DecidedPair(cur, r); };
  constexpr int32_t right = Bx + Bw;
  auto readA = [&]() __attribute__((always_inline)) {
    return Bx == 0 ? outside(x > 0, left, By * 4 + 3) : inner(By * 4 + Bx - 1);
  };
  auto readB = [&]() __attribute__((always_inline)) {
    return By == 0 ? outside(hasTop, above, 12 + Bx) : inner((By - 1) * 4 + Bx);
  };
  auto readC = [&]() __attribute__((always_inline)) {  // C, or D when C is missing
    Near c;
    if (By == 0) {
      c = right == 4 ? outside(hasTop && x + 1 < mbWidth_, above + sizeof(MbState), 12)
                     : outside(hasTop, above, 12 + right);
      if (c.ref == -2)
        c = Bx == 0 ? outside(x > 0 && hasTop, above - sizeof(MbState), 15) : outside(hasTop, above, 11 + Bx);
    } else {
      c = right == 4 ? Near{-2, 0} : inner((By - 1) * 4 + right);
      if (c.ref == -2) c = Bx == 0 ? outside(x > 0, left, By * 4 - 1) : inner((By - 1) * 4 + Bx - 1);
    }
    return c;
  };
  auto take = [out](const Near& n) __attribute__((always_inline)) { memcpy(out, &n.mv, sizeof(n.mv)); };
  Near a, b, c;
  if (Shape == kModeP16x8 && Part == 0) {  // B
    b = readB();
    if (b.ref == refIdx) return take(b);
    a = readA();
    c = readC();
  } else if ((Shape == kModeP16x8 && Part == 1) || (Shape == kModeP8x16 && Part == 0)) {  // A
    a = readA();
    if (a.ref == refIdx) return take(a);
    b = readB();
    c = readC();
  } else if (Shape == kModeP8x16 && Part == 1) {  // C
    c = readC();
    if (c.ref == refIdx) return take(c);
    a = readA();
    b = readB();
  } else {
    a = readA();
    b = readB();
    c = readC();
  }
  if (b.ref == -2 && c.ref == -2 && a.ref != -2) b = c = a;
  MedianOrOnlyMatchPair(a, b, c, refIdx, out);
}

}  // namespace TLXVC
