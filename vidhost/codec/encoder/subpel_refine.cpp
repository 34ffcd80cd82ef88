#include "codec/encoder/subpel_refine.h"

#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/common/inter_prediction.h"

namespace TLXVC {

namespace {

// Ring order: (-,-), (0,-), (+,-), (+,0), (+,+), (0,+), (-,+), (-,0); 8 = no move.
const int32_t kRingX[9] = {-1, 0, 1, 1, 1, 0, -1, -1, 0};
const int32_t kRingY[9] = {-1, -1, -1, 0, 1, 1, 1, 0, 0};

// The neighbour of the ring of SADs `ring` whose cost 16 SAD + lambda bits
// is the smallest below *bestCost (the first of equal ones), or 8 for none;
// bits: the vector bits of the ring's three columns (bits[0 .. 2]) and three
// rows (bits[3 .. 5]).
inline int32_t CheapestOfRing(const int32_t bits[6], int32_t lambda, const uint16_t ring[8], int32_t* bestCost) {
  const int32_t x0 = lambda * bits[0], x1 = lambda * bits[1], x2 = lambda * bits[2];
  const int32_t y0 = lambda * bits[3], y1 = lambda * bits[4], y2 = lambda * bits[5];
  int32_t best = 8, bc = *bestCost;
  auto take = [&](int32_t k, int32_t c) {
    if (c < bc) {
      bc = c;
      best = k;
    }
  };
  // Ring order as kRingX / kRingY.
  take(0, 16 * ring[0] + x0 + y0);
  take(1, 16 * ring[1] + x1 + y0);
  take(2, 16 * ring[2] + x2 + y0);
  take(3, 16 * ring[3] + x2 + y1);
  take(4, 16 * ring[4] + x2 + y2);
  take(5, 16 * ring[5] + x1 + y2);
  take(6, 16 * ring[6] + x0 + y2);
  take(7, 16 * ring[7] + x0 + y1);
  *bestCost = bc;
  return best;
}

// CheapestOfRing for the ring `step` apart whose first column and row are
// dx, dy from the predictor, through the checked lookup, out of line.
__attribute__((noinline)) int32_t CheapestOfRingChecked(const MotionSearchState& s, int32_t lambda, int32_t dx,
                                                        int32_t dy, int32_t step, const uint16_t ring[8],
                                                        int32_t* bestCost) {
  int32_t bits[6];
  for (int32_t i = 0; i < 3; ++i) {
    bits[i] = s.Bits(dx + i * step);
    bits[3 + i] = s.Bits(dy + i * step);
  }
  return CheapestOfRing(bits, lambda, ring, bestCost);
}

#if defined(__SSE2__)
// The length table's entries d, d + kStep, d + 2 kStep in the low three
// 16-bit lanes, from an 8-byte read at t + d.
template <int32_t kStep>
inline __m128i TableTriple(const uint8_t* t) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t));
  if constexpr (kStep == 1) return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
  // Every other byte: the low bytes of the 16-bit words.
  return _mm_and_si128(bytes, _mm_set1_epi16(0xFF));
}
#endif

// How a refinement costs its rings' neighbours: on SSE2, when every
// vector length both rings read lies within the table and lambda is below
// 2^15, as 16-bit (SAD, bits) pairs multiplied by (16, lambda) and summed
// in one instruction. The SADs (below 2^16) enter the signed lanes less
// 2^15, which takes 2^19 off every cost; the costs are compared as floats,
// exact (a vector's bits are at most 70 as two lengths of at most 35, so
// every cost is an integer of magnitude below 2^24). VectorCosting: whether
// the rings of a refinement of s with lambda l are costed so.
inline bool VectorCosting(const MotionSearchState& s, int32_t l) {
#if defined(__SSE2__)
  // The rings around (bestX, bestY) and around its half-sample neighbours
  // read the lengths of columns bestX - 3 .. bestX + 1 from the
  // predictor, 8 bytes each, and as many rows: -n <= d and d + 12 <= n for
  // the first as one unsigned comparison (n is below 2^16).
  const uint32_t n = static_cast<uint32_t>(s.mvBitsHalf), span = 2 * n - 11;
  return static_cast<uint32_t>(s.bestX - 3 - s.predX) + n < span &&
         static_cast<uint32_t>(s.bestY - 3 - s.predY) + n < span && static_cast<uint32_t>(l) < (1u << 15);
#else
  return false;
#endif
}

// A refinement's costing of its rings (vector: as VectorCosting).
struct RingCosting {
  int32_t lambda;
  bool vector;
#if defined(__SSE2__)
  __m128i weights;  // 16 in the low, lambda in the high half of each 32-bit lane
#endif
  RingCosting(const MotionSearchState& s, int32_t l) : RingCosting(l, VectorCosting(s, l)) {}
  RingCosting(int32_t l, bool v) : lambda(l), vector(v) {
#if defined(__SSE2__)
    weights = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(l) << 16) | 16u));
#endif
  }
};

// CheapestOfRing for the ring kStep apart around (cx, cy), a ring of the
// refinement `rc` was set up for.
template <int32_t kStep>
__attribute__((always_inline)) inline int32_t PickRing(const MotionSearchState& s, const RingCosting& rc, int32_t cx,
                                                       int32_t cy, const uint16_t ring[8], int32_t* bestCost) {
  const int32_t dx = cx - kStep - s.predX, dy = cy - kStep - s.predY;
#if defined(__SSE2__)
  if (rc.vector) {
    // The three column and three row lengths in ring order (kRingX /
    // kRingY): columns 0 1 2 2 2 1 0 0, rows 0 0 0 1 2 2 2 1.
    const __m128i xs = TableTriple<kStep>(s.mvBits + dx), ys = TableTriple<kStep>(s.mvBits + dy);
    const __m128i xr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpacklo_epi64(xs, xs), _MM_SHUFFLE(2, 2, 1, 0)),
                                           _MM_SHUFFLE(0, 0, 1, 2));
    const __m128i yr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpacklo_epi64(ys, ys), _MM_SHUFFLE(1, 0, 0, 0)),
                                           _MM_SHUFFLE(1, 2, 2, 2));
    const __m128i bits = _mm_add_epi16(xr, yr);
    const __m128i r = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ring)), _mm_set1_epi16(-0x8000));
    const __m128 lo = _mm_cvtepi32_ps(_mm_madd_epi16(_mm_unpacklo_epi16(r, bits), rc.weights));
    const __m128 hi = _mm_cvtepi32_ps(_mm_madd_epi16(_mm_unpackhi_epi16(r, bits), rc.weights));
    // Their minimum in every lane, and the first lane holding it.
    __m128 m = _mm_min_ps(lo, hi);
    m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
    const int32_t c = _mm_cvttss_si32(m) + 16 * 0x8000;
    if (c >= *bestCost) return 8;
    *bestCost = c;
    const int32_t at = _mm_movemask_ps(_mm_cmpeq_ps(lo, m)) | _mm_movemask_ps(_mm_cmpeq_ps(hi, m)) << 4;
    return __builtin_ctz(static_cast<uint32_t>(at));
  }
#else
  // When the six lengths lie within the table, it is read without the range
  // check: -n <= d and d + 2 kStep < n as one unsigned comparison for each
  // of dx, dy (n is below 2^16).
  const uint32_t n = static_cast<uint32_t>(s.mvBitsHalf), span = 2 * n - 2 * kStep;
  if (static_cast<uint32_t>(dx) + n < span && static_cast<uint32_t>(dy) + n < span) {
    const uint8_t* t = s.mvBits;
    const int32_t bits[6] = {t[dx], t[dx + kStep], t[dx + 2 * kStep], t[dy], t[dy + kStep], t[dy + 2 * kStep]};
    return CheapestOfRing(bits, rc.lambda, ring, bestCost);
  }
#endif
  return CheapestOfRingChecked(s, rc.lambda, dx, dy, kStep, ring, bestCost);
}

// The fewest vector bits of a ring's positions from the lengths of its
// three columns x and three rows y: the ring leaves out its centre, so it
// holds the outer columns with every row and the middle column with the
// outer rows.
inline int32_t FewestOfRing(const int32_t x[3], const int32_t y[3]) {
  const int32_t outerX = x[0] < x[2] ? x[0] : x[2], outerY = y[0] < y[2] ? y[0] : y[2];
  const int32_t withOuterX = outerX + (outerY < y[1] ? outerY : y[1]), withMiddleX = x[1] + outerY;
  return withOuterX < withMiddleX ? withOuterX : withMiddleX;
}

// FewestOfRing for lengths dx, dy -kStep .. +kStep from the predictor
// through the checked lookup, out of line (some lie beyond the table).
__attribute__((noinline, cold)) int32_t FewestRingBitsChecked(const MotionSearchState& s, int32_t dx, int32_t dy,
                                                              int32_t step) {
  const int32_t x[3] = {s.Bits(dx - step), s.Bits(dx), s.Bits(dx + step)};
  const int32_t y[3] = {s.Bits(dy - step), s.Bits(dy), s.Bits(dy + step)};
  return FewestOfRing(x, y);
}

// The fewest vector bits of a position of the ring kStep apart around
// (cx, cy).
template <int32_t kStep>
int32_t FewestRingBits(const MotionSearchState& s, int32_t cx, int32_t cy) {
  const int32_t dx = cx - s.predX, dy = cy - s.predY;
  // -n <= d - kStep and d + kStep < n for each of dx, dy as one unsigned
  // comparison (n is below 2^16): the table read without the range check.
  const uint32_t n = static_cast<uint32_t>(s.mvBitsHalf), span = 2 * n - 2 * kStep;
  if (__builtin_expect(static_cast<uint32_t>(dx - kStep) + n >= span || static_cast<uint32_t>(dy - kStep) + n >= span,
                       0))
    return FewestRingBitsChecked(s, dx, dy, kStep);
  const uint8_t* t = s.mvBits;
  const int32_t x[3] = {t[dx - kStep], t[dx], t[dx + kStep]}, y[3] = {t[dy - kStep], t[dy], t[dy + kStep]};
  return FewestOfRing(x, y);
}

// True when no position of the ring kStep apart around (cx, cy) can cost
// less than bestCost: each costs at least lambda times its vector bits.
template <int32_t kStep>
bool RingCannotImprove(const MotionSearchState& s, int32_t lambda, int32_t cx, int32_t cy, int32_t bestCost) {
  return bestCost <= static_cast<int64_t>(lambda) * FewestRingBits<kStep>(s, cx, cy);
}

// The vector bits of (vx, vy) through the checked lookup, out of line (the
// SATD metric's refinements, or rings costed through the checked lookup).
__attribute__((noinline)) int32_t VectorBitsChecked(const MotionSearchState& s, int32_t vx, int32_t vy) {
  return s.Bits(vx - s.predX) + s.Bits(vy - s.predY);
}

// The SATD metric's quarter step around the half-sample best (hx, hy):
// the half position measured again, and quarter positions only when it is
// close to the best cost met so far. Out of line, so that the SAD rings'
// path keeps its registers.
__attribute__((noinline)) void RefineQuarterSatd(const RefineBlock& b, int32_t blockX, int32_t blockY, int32_t width,
                                                 int32_t height, int32_t costSoFar, int32_t hx, int32_t hy,
                                                 int32_t* bestX, int32_t* bestY, int32_t* bestCost) {
  const MotionSearchState* s = b.search;
  const DspTable& dsp = *s->dsp;
  const int32_t cls = width >> 3;
  const int32_t px = 16 * b.mbX + blockX, py = 16 * b.mbY + blockY;
  const uint8_t* src = b.srcY + blockY * 32 + blockX;
  auto cost = [&](int32_t vx, int32_t vy, int32_t d) {
    return 16 * d + b.lambda * (s->Bits(vx - s->predX) + s->Bits(vy - s->predY));
  };
  auto measure = [&](int32_t vx, int32_t vy) {
    const uint8_t* pa;
    const uint8_t* pb;
    QuarterPlanes(b.planes, b.planeStride, vx + 4 * px, vy + 4 * py, &pa, &pb);
    const int32_t d = pa == pb ? dsp.satd[cls](src, 32, pa, b.planeStride, height)
                               : dsp.satdAvg[cls](src, 32, pa, pb, b.planeStride, height);
    const int64_t c = cost(vx, vy, d);
    return static_cast<int32_t>(c > 0x7FFFFFF ? 0x7FFFFFF : c);
  };
  int32_t fx = hx, fy = hy;
  const int32_t l = measure(hx, hy);
  int32_t fcost = l;
  const int64_t limit = static_cast<int64_t>(costSoFar) * 9 / 8;
  if (l < limit) {
    int32_t bi = 8;
    for (int32_t k : {1, 3, 5, 7}) {
      const int32_t c = measure(hx + kRingX[k], hy + kRingY[k]);
      if (c < fcost) {
        fcost = c;
        bi = k;
      }
    }
    if (bi != 8) {
      const int32_t h = bi;
      const int32_t d1 = (h + 7) % 8;
      int32_t c = measure(hx + kRingX[d1], hy + kRingY[d1]);
      if (c < fcost) {
        fcost = c;
        bi = d1;
      }
      const int32_t d2 = (bi + 1) % 8;
      c = measure(hx + kRingX[d2], hy + kRingY[d2]);
      if (c < fcost) {
        fcost = c;
        bi = d2;
      }
    }
    fx = hx + kRingX[bi];
    fy = hy + kRingY[bi];
  }
  *bestX = fx;
  *bestY = fy;
  *bestCost = fcost;
}

// Where the rings measure block (blockX, blockY) around whole-sample vector
// (cx, cy) (quarter samples): its source rows; the block at the vector, x
// and y (the half-sample ring reads the planes over columns x - 1 .. x +
// width - 1 and rows y - 1 .. y + height - 1); and its place in quarter
// samples, qx and qy (the rings take the planes at the picture origin and
// the vectors moved by the block's position: whole samples, the fractions
// stand).
struct RingPlace {
  const uint8_t* src;
  int32_t x, y, qx, qy;
};
__attribute__((always_inline)) inline RingPlace PlaceRings(const RefineBlock& b, int32_t blockX, int32_t blockY,
                                                           int32_t cx, int32_t cy) {
  const int32_t px = 16 * b.mbX + blockX, py = 16 * b.mbY + blockY;
  return {b.srcY + blockY * 32 + blockX, px + (cx >> 2), py + (cy >> 2), 4 * px, 4 * py};
}

// RefineSubsample past its speed test. kLowCost: the best cost is low
// enough for a ring to be unable to better it, which is then tested for
// and the ring not measured (nor the planes built for it): its choice is
// no move.
template <bool kLowCost>
__attribute__((always_inline)) inline void Refine(const RefineBlock& b, int32_t blockX, int32_t blockY, int32_t width,
                                                  int32_t height, int32_t costSoFar) {
  MotionSearchState* s = b.search;
  // The kernels the search state took at its Init.
  const DspTable& dsp = *s->dsp;
  const int32_t cls = width >> 3;
  const auto [src, x, y, qx, qy] = PlaceRings(b, blockX, blockY, s->bestX, s->bestY);
  uint16_t ring[8];
  const bool halfMeasured = !kLowCost || !RingCannotImprove<2>(*s, b.lambda, s->bestX, s->bestY, s->bestCost);
  if (halfMeasured) {
    if (b.tiles) b.tiles->Ensure(*b.ref, x - 1, y - 1, x + width, y + height);
    dsp.sadHalfPelRing[cls](src, &b.planes, b.planeStride, height, qx + s->bestX, qy + s->bestY, ring);
  }
  const RingCosting rc(*s, b.lambda);
  int32_t bestCost = s->bestCost;
  const int32_t best = halfMeasured ? PickRing<2>(*s, rc, s->bestX, s->bestY, ring, &bestCost) : 8;
  int32_t hx = s->bestX + 2 * kRingX[best], hy = s->bestY + 2 * kRingY[best];
  int32_t fx = hx, fy = hy, fcost = bestCost;
  // The SAD metric's quarter ring is tested as the half-sample one.
  if (!kLowCost || b.metricKind == 1 || !RingCannotImprove<1>(*s, b.lambda, hx, hy, fcost)) {
    // The quarter-sample positions around a half step right also read the
    // vertical plane's column x + width, those around a step down the
    // horizontal plane's row y + height; every other one stays within the
    // half-sample ring's samples, built when that ring was measured.
    if (b.tiles && (!halfMeasured || kRingX[best] > 0 || kRingY[best] > 0))
      b.tiles->Ensure(*b.ref, x - 1, y - 1, x + width + (kRingX[best] > 0), y + height + (kRingY[best] > 0));
    if (b.metricKind != 1) {
      dsp.sadQuarterPelRing[cls](src, &b.planes, b.planeStride, height, qx + hx, qy + hy, ring);
      const int32_t k = PickRing<1>(*s, rc, hx, hy, ring, &fcost);
      fx = hx + kRingX[k];
      fy = hy + kRingY[k];
    } else {
      RefineQuarterSatd(b, blockX, blockY, width, height, costSoFar, hx, hy, &fx, &fy, &fcost);
    }
  }
  s->bestX = static_cast<int16_t>(fx);
  s->bestY = static_cast<int16_t>(fy);
  s->bestCost = fcost;
  // The SAD rings' vector lengths lie within the table, read unchecked.
  s->bestBits = rc.vector && b.metricKind != 1 ? s->mvBits[fx - s->predX] + s->mvBits[fy - s->predY]
                                               : VectorBitsChecked(*s, fx, fy);
}

__attribute__((noinline)) void RefineLowCost(const RefineBlock& b, int32_t blockX, int32_t blockY, int32_t width,
                                             int32_t height, int32_t costSoFar) {
  Refine<true>(b, blockX, blockY, width, height, costSoFar);
}

#if defined(__SSE2__)
// Refine<false> for the SATD metric, or rings whose vector lengths are
// read through the checked lookup: out of line.
__attribute__((noinline)) void RefineAny(const RefineBlock& b, int32_t blockX, int32_t blockY, int32_t width,
                                         int32_t height, int32_t costSoFar) {
  Refine<false>(b, blockX, blockY, width, height, costSoFar);
}

// Refine<false> for the SAD metric's rings costed as vectors (see
// RingCosting): the common case.
__attribute__((always_inline)) inline void RefineSad(const RefineBlock& b, int32_t blockX, int32_t blockY,
                                                     int32_t width, int32_t height) {
  MotionSearchState* s = b.search;
  const DspTable& dsp = *s->dsp;
  const int32_t cls = width >> 3;
  const int32_t cx = s->bestX, cy = s->bestY;
  const auto [src, x, y, qx, qy] = PlaceRings(b, blockX, blockY, cx, cy);
  uint16_t ring[8];
  if (b.tiles) b.tiles->Ensure(*b.ref, x - 1, y - 1, x + width, y + height);
  dsp.sadHalfPelRing[cls](src, &b.planes, b.planeStride, height, qx + cx, qy + cy, ring);
  const RingCosting rc(b.lambda, true);
  int32_t fcost = s->bestCost;
  const int32_t best = PickRing<2>(*s, rc, cx, cy, ring, &fcost);
  const int32_t hx = cx + 2 * kRingX[best], hy = cy + 2 * kRingY[best];
  // As in Refine: a half step right or down (2 .. 6 in ring order) reads a
  // column or row more.
  if (b.tiles && static_cast<uint32_t>(best - 2) < 5u)
    b.tiles->Ensure(*b.ref, x - 1, y - 1, x + width + (best <= 4), y + height + (best >= 4));
  dsp.sadQuarterPelRing[cls](src, &b.planes, b.planeStride, height, qx + hx, qy + hy, ring);
  const int32_t k = PickRing<1>(*s, rc, hx, hy, ring, &fcost);
  const int32_t fx = hx + kRingX[k], fy = hy + kRingY[k];
  s->bestX = static_cast<int16_t>(fx);
  s->bestY = static_cast<int16_t>(fy);
  s->bestCost = fcost;
  s->bestBits = s->mvBits[fx - s->predX] + s->mvBits[fy - s->predY];
}
#endif

}  // namespace

void RefineSubsample(const RefineBlock& b, int32_t blockX, int32_t blockY, int32_t width, int32_t height,
                     int32_t costSoFar) {
  if (b.speed > 14) return;
  // A ring's fewest vector bits are at most those of its centre (bestBits)
  // + 4: a position moved towards the predictor takes no more bits than the
  // centre, and around the predictor a step takes 5 bits for half samples
  // (3 for quarter ones) where the centre's component takes 1. Above
  // lambda times that, no ring around (bestX, bestY) can be ruled out (a
  // count that is not the centre's only loses the test); the rare costs
  // below it go out of line, where a quarter ring after a half-sample move
  // is tested too.
  const MotionSearchState& s = *b.search;
  if (s.bestCost <= static_cast<int64_t>(b.lambda) * (static_cast<int64_t>(s.bestBits) + 4))
    return RefineLowCost(b, blockX, blockY, width, height, costSoFar);
#if defined(__SSE2__)
  if (b.metricKind != 1 && VectorCosting(s, b.lambda)) return RefineSad(b, blockX, blockY, width, height);
  RefineAny(b, blockX, blockY, width, height, costSoFar);
#else
  Refine<false>(b, blockX, blockY, width, height, costSoFar);
#endif
}

}  // namespace TLXVC
