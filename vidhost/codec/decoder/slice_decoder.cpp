#include "codec/decoder/slice_decoder.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/common/inter_prediction.h"
#include "codec/common/shared_quant.h"
#include "codec/decoder/cavlc_tables.h"
#include "codec/decoder/mb_parse.h"
#include "codec/kernels/plain.h"
#include "codec/kernels/transform.h"

namespace TLXVC {

namespace {

// The reference pointers of a row of four 4x4 blocks as 16-byte vectors
// (two on a 64-bit host, one on the 32-bit target), and of a pair of blocks.
typedef uintptr_t RefPointers __attribute__((vector_size(16)));
typedef uintptr_t RefPointerPair __attribute__((vector_size(2 * sizeof(uintptr_t))));
constexpr int kRefLanes = sizeof(RefPointers) / sizeof(uintptr_t);
constexpr int kRefVectorsPerRow = 4 / kRefLanes;
constexpr int kRefPairLanes = 2;

inline RefPointers SplatPointers(uintptr_t p) {
  RefPointers v;
  for (int k = 0; k < kRefLanes; ++k) v[k] = p;
  return v;
}

const uint8_t kChromaQp[52] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                               18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33,
                               34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

const uint8_t kAlpha[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   4,   4,
                            5,  6,  7,  8,  9,  10, 12, 13, 15, 17, 20, 22, 25,  28,  32,  36,  40,  45,
                            50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
const uint8_t kBeta[52] = {0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
                           6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
const uint8_t kTc0[52][3] = {
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},   {0, 0, 1},   {0, 0, 1},   {0, 0, 1},    {0, 0, 1},    {0, 1, 1},    {0, 1, 1},   {1, 1, 1},
    {1, 1, 1},   {1, 1, 1},   {1, 1, 1},   {1, 1, 2},    {1, 1, 2},    {1, 1, 2},    {1, 1, 2},   {1, 2, 3},
    {1, 2, 3},   {2, 2, 3},   {2, 2, 4},   {2, 3, 4},    {2, 3, 4},    {3, 3, 5},    {3, 4, 6},   {3, 4, 6},
    {4, 5, 7},   {4, 5, 8},   {4, 6, 9},   {5, 7, 10},   {6, 8, 11},   {6, 8, 13},   {7, 10, 14}, {8, 11, 16},
    {9, 12, 18}, {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};


inline int16_t Sat16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
inline int32_t Median(int32_t a, int32_t b, int32_t c) {
  int32_t mx = a > b ? a : b, mn = a < b ? a : b;
  return c > mx ? mx : c < mn ? mn : c;
}
inline int32_t ClampI(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Whether any of c[0..N-1] is non-zero, as one OR over the run (most coded
// blocks of a picture hold no coefficient at all).
template <int N>
inline bool AnyCoefficient(const int16_t* c) {
  // Four coefficients per 64-bit word (the last word may overlap the one
  // before); unrolled whole, as g++ -O2 keeps the loop otherwise.
  static_assert(N >= 4, "at least one word");
  uint64_t any = 0;
  #pragma GCC unroll 16
  for (int i = 0; i + 4 <= N; i += 4) {
    uint64_t w;
    memcpy(&w, c + i, sizeof(w));
    any |= w;
  }
  if (N % 4) {
    uint64_t w;
    memcpy(&w, c + N - 4, sizeof(w));
    any |= w;
  }
  return any != 0;
}

typedef uint8_t StrengthLanes __attribute__((vector_size(16)));
typedef uint16_t StrengthHalves __attribute__((vector_size(16)));
typedef uint32_t StrengthWords __attribute__((vector_size(16)));

// The segments of a direction set in a 16-bit mask as bytes 0xFF, the
// others 0, in the kernels' order (edge by edge). Each lane takes the mask
// byte holding its segment's bit and tests that bit: with kColumns (the
// vertical edges) lane e * 4 + s stands for bit s * 4 + e, else lane i for
// bit i.
template <bool kColumns>
inline StrengthLanes SegmentBytes(uint32_t mask) {
  static constexpr StrengthLanes kBit = kColumns ? StrengthLanes{1, 16, 1, 16, 2, 32, 2, 32, 4, 64, 4, 64, 8, 128, 8, 128}
                                                 : StrengthLanes{1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  // The mask's low byte in lane 0, its high byte in lane 1.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const StrengthWords w = {mask, 0, 0, 0};
#else
  const StrengthWords w = {__builtin_bswap32(mask), 0, 0, 0};
#endif
  const StrengthLanes b = (StrengthLanes)w;
  const StrengthLanes twice = __builtin_shufflevector(b, b, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  StrengthLanes spread;
  if (kColumns) {
    // Bytes 0, 0, 1, 1 in every word.
    spread = (StrengthLanes)__builtin_shufflevector((StrengthWords)twice, (StrengthWords)twice, 0, 0, 0, 0);
  } else {
    // Byte 0 in lanes 0..7, byte 1 in lanes 8..15.
    const StrengthHalves h = (StrengthHalves)twice;
    const StrengthWords fours = (StrengthWords)__builtin_shufflevector(h, h, 0, 0, 1, 1, 2, 2, 3, 3);
    spread = (StrengthLanes)__builtin_shufflevector(fours, fours, 0, 0, 1, 1);
  }
  return (StrengthLanes)((spread & kBit) == kBit);
}

// The strengths of a direction's 16 segments in the kernels' order from its
// 16-bit masks of segments of strength 2 and of strength 1 (disjoint), as
// bytes 0..2.
template <bool kColumns>
inline StrengthLanes StrengthBytes(uint32_t two, uint32_t one) {
  return (SegmentBytes<kColumns>(two) & 2) | (SegmentBytes<kColumns>(one) & 1);
}

// The strength words of two consecutive edges as one 8-byte word, first
// edge first in memory.
inline uint64_t EdgePair(uint32_t first, uint32_t second) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return first | uint64_t{second} << 32;
#else
  return uint64_t{first} << 32 | second;
#endif
}

// The 8x8 block of each 4x4 block.
constexpr uint8_t kQuadrant[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};

// Block qb of q and block pb of p (4x4 raster indices) predict from
// different pictures or with vectors a sample or more apart.
inline bool MotionDiffers(const MbState& q, int32_t qb, const MbState& p, int32_t pb) {
  const int32_t qi = kQuadrant[qb], pi = kQuadrant[pb];
  const uint32_t dx = static_cast<uint32_t>(q.mv[qb][0] - p.mv[pb][0] + 3);
  const uint32_t dy = static_cast<uint32_t>(q.mv[qb][1] - p.mv[pb][1] + 3);
  return q.refPic[qi] != p.refPic[pi] || dx > 6 || dy > 6;
}

// Bits of `candidates` (4x4 raster of q) whose block moves differently
// from the block `offset` raster places before it in p.
inline uint32_t MotionEdges(const MbState& q, const MbState& p, uint32_t candidates, int32_t offset) {
  uint32_t out = 0;
  for (; candidates; candidates &= candidates - 1) {
    const int32_t b = __builtin_ctz(candidates);
    if (MotionDiffers(q, b, p, b - offset)) out |= 1u << b;
  }
  return out;
}

// The vector of block b of m as one word.
inline uint32_t MvWord(const MbState& m, int32_t b) {
  uint32_t w;
  memcpy(&w, m.mv[b], sizeof(w));
  return w;
}

// Candidates of two segments that share both sides' motion (blocks a and
// a + step of q, pa and pa + step of p, each pair in one 8x8 block) take
// the answer of their first segment; the others are left to MotionEdges.
// Returns the segments of `pair` found moving; clears them from *rest.
inline uint32_t PairEdges(const MbState& q, const MbState& p, int32_t a, int32_t pa, int32_t step, uint32_t pair,
                          uint32_t* rest) {
  const uint32_t c = *rest & pair;
  if (!c || MvWord(q, a) != MvWord(q, a + step) || MvWord(p, pa) != MvWord(p, pa + step)) return 0;
  *rest &= ~pair;
  return MotionDiffers(q, a, p, pa) ? c : 0;
}

typedef uint32_t MvWords4 __attribute__((vector_size(16)));
typedef uint64_t MvHalves __attribute__((vector_size(16)));

// The 16 vectors of q, four words to a register, each against q's first
// vector (set in every lane of *first): all lanes 0 when q moves by one
// vector.
inline MvWords4 VectorsAgainstFirst(const MbState& q, MvWords4* first) {
  MvWords4 r0, r1, r2, r3;
  memcpy(&r0, q.mv[0], sizeof(r0));
  memcpy(&r1, q.mv[4], sizeof(r1));
  memcpy(&r2, q.mv[8], sizeof(r2));
  memcpy(&r3, q.mv[12], sizeof(r3));
  *first = __builtin_shufflevector(r0, r0, 0, 0, 0, 0);
  return (r0 ^ *first) | (r1 ^ *first) | (r2 ^ *first) | (r3 ^ *first);
}

// The bytes of 8x8 blocks 1 and 3 (right half) and 2 and 3 (bottom half) in
// a word of four per-block bytes, such as the references.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr uint32_t kRightHalfBlocks = 0xFF00FF00u, kBottomHalfBlocks = 0xFFFF0000u;
#else
constexpr uint32_t kRightHalfBlocks = 0x00FF00FFu, kBottomHalfBlocks = 0x0000FFFFu;
#endif

// Whether every strength of macroblock q is 0 because q and its neighbours'
// sides along its outer edges (left and top; null: not filtered) hold no
// intra block and no coefficients, and predict from q's one reference with
// q's one vector: the usual case of a still or evenly moving area, found by
// one test over all of them. False leaves the answer to BoundaryStrengths.
// leftStill: left passed this test itself, so that it moves by its first
// vector and reference alone and holds no intra block and no coefficients.
inline bool StillMacroblock(const MbState& q, const MbState* left, const MbState* top, bool leftStill) {
  MvWords4 first;
  MvWords4 diff = VectorsAgainstFirst(q, &first);
  // The references as words of four bytes. q's must all be one: those of a
  // still left are, so q's need only equal them; else q's are tested against
  // its first. Once they are all one, q's word is its reference in all four,
  // as the neighbours' tests take it.
  uint32_t refs;
  memcpy(&refs, q.refPic, sizeof(refs));
  uint32_t any = q.nzMask;
  const uint32_t w = first[0];
  if (left && leftStill) {
    uint32_t leftRefs;
    memcpy(&leftRefs, left->refPic, sizeof(leftRefs));
    any |= (refs ^ leftRefs) | (MvWord(*left, 0) ^ w);
  } else {
    any |= refs ^ ((refs & 0xFFu) * 0x01010101u);
    if (left) {
      uint32_t leftRefs;
      memcpy(&leftRefs, left->refPic, sizeof(leftRefs));
      any |= left->intra | (left->nzMask & 0x8888u) | ((leftRefs ^ refs) & kRightHalfBlocks) | (MvWord(*left, 3) ^ w) |
             (MvWord(*left, 7) ^ w) | (MvWord(*left, 11) ^ w) | (MvWord(*left, 15) ^ w);
    }
  }
  if (top) {
    MvWords4 t;
    memcpy(&t, top->mv[12], sizeof(t));
    diff |= t ^ first;
    uint32_t topRefs;
    memcpy(&topRefs, top->refPic, sizeof(topRefs));
    any |= top->intra | (top->nzMask & 0xF000u) | ((topRefs ^ refs) & kBottomHalfBlocks);
  }
  const MvHalves h = (MvHalves)diff;
  return (any | h[0] | h[1]) == 0;
}

#if defined(__SSE2__)
// Lanes of two rows of vectors a sample or more apart are non-zero: the
// difference saturates, so that no pair of int16 vectors wraps to near.
inline __m128i VectorsApart(__m128i a, __m128i b) {
  const __m128i d = _mm_adds_epi16(_mm_subs_epi16(a, b), _mm_set1_epi16(3));
  return _mm_subs_epu16(d, _mm_set1_epi16(6));
}

// Bytes 0xFF of the blocks of VectorsApart's results r0..r3 (four blocks
// each, in order) whose vectors are both under a sample apart, else 0.
inline __m128i NearBytes(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  const __m128i z = _mm_setzero_si128();
  const __m128i first = _mm_packs_epi32(_mm_cmpeq_epi32(r0, z), _mm_cmpeq_epi32(r1, z));
  const __m128i second = _mm_packs_epi32(_mm_cmpeq_epi32(r2, z), _mm_cmpeq_epi32(r3, z));
  return _mm_packs_epi16(first, second);
}

// The segments filtered with strength 1 or 2 of an inter macroblock, as
// bytes 1, by [transform8x8][outer edge filtered]: edge 0 as the neighbour
// is, edges 1 and 3 without the 8x8 transform.
alignas(16) constexpr uint8_t kFiltered[2][2][16] = {
    {{0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}}};

// BoundaryStrengths of an inter q: all 32 segments compared at once, the
// vectors of q transposed so that the vertical edges' segments come out
// in the kernels' order as the horizontal ones do.
inline bool InterStrengths(const MbState& q, const MbState* left, const MbState* top, uint8_t bs[32]) {
  const bool leftIntra = left && left->intra, topIntra = top && top->intra;
  const bool leftOn = left && !leftIntra, topOn = top && !topIntra;
  // Across an edge that is not filtered q stands in for its neighbour.
  const MbState& l = left ? *left : q;
  const MbState& t = top ? *top : q;
  // Segments of strength 2 (coefficients on either side) as 16-bit masks.
  const uint32_t nq = q.nzMask;
  uint32_t v2 = (nq | (nq << 1)) & 0xEEEEu, h2 = (nq | (nq << 4)) & 0xFFF0u;
  if (leftOn) v2 |= (nq | (l.nzMask >> 3)) & 0x1111u;
  if (topOn) h2 |= (nq | (t.nzMask >> 12)) & 0x000Fu;
  auto row = [](const MbState& m, int32_t r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.mv[r * 4])); };
  const __m128i r0 = row(q, 0), r1 = row(q, 1), r2 = row(q, 2), r3 = row(q, 3);
  const __m128i lo01 = _mm_unpacklo_epi32(r0, r1), lo23 = _mm_unpacklo_epi32(r2, r3);
  const __m128i hi01 = _mm_unpackhi_epi32(r0, r1), hi23 = _mm_unpackhi_epi32(r2, r3);
  const __m128i c0 = _mm_unpacklo_epi64(lo01, lo23), c1 = _mm_unpackhi_epi64(lo01, lo23);
  const __m128i c2 = _mm_unpacklo_epi64(hi01, hi23), c3 = _mm_unpackhi_epi64(hi01, hi23);
  // The left neighbour's last column.
  const __m128i l3 =
      _mm_unpackhi_epi64(_mm_unpackhi_epi32(row(l, 0), row(l, 1)), _mm_unpackhi_epi32(row(l, 2), row(l, 3)));
  __m128i nearV = NearBytes(VectorsApart(c0, l3), VectorsApart(c1, c0), VectorsApart(c2, c1), VectorsApart(c3, c2));
  __m128i nearH = NearBytes(VectorsApart(r0, row(t, 3)), VectorsApart(r1, r0), VectorsApart(r2, r1),
                            VectorsApart(r3, r2));
  // References differ only across the 8x8 blocks' sides: unless all those
  // met are one, the segments between different ones are not near.
  uint32_t qr, lr, tr;
  memcpy(&qr, q.refPic, sizeof(qr));
  memcpy(&lr, l.refPic, sizeof(lr));
  memcpy(&tr, t.refPic, sizeof(tr));
  if ((qr ^ ((qr & 0xFFu) * 0x01010101u)) | ((lr ^ qr) & kRightHalfBlocks) | ((tr ^ qr) & kBottomHalfBlocks)) {
    const int8_t* const a = q.refPic;
    const uint32_t v = (a[0] != l.refPic[1] ? 0x0011u : 0u) | (a[2] != l.refPic[3] ? 0x1100u : 0u) |
                       (a[0] != a[1] ? 0x0044u : 0u) | (a[2] != a[3] ? 0x4400u : 0u);
    const uint32_t h = (a[0] != t.refPic[2] ? 0x0003u : 0u) | (a[1] != t.refPic[3] ? 0x000Cu : 0u) |
                       (a[0] != a[2] ? 0x0300u : 0u) | (a[1] != a[3] ? 0x0C00u : 0u);
    nearV = _mm_andnot_si128((__m128i)SegmentBytes<true>(v), nearV);
    nearH = _mm_andnot_si128((__m128i)SegmentBytes<false>(h), nearH);
  }
  // Strength 2 where coefficients are, else 1 where filtered and not near.
  const int32_t t8 = q.transform8x8 ? 1 : 0;
  const __m128i twos = _mm_set1_epi8(2);
  const __m128i filteredV = _mm_load_si128(reinterpret_cast<const __m128i*>(kFiltered[t8][leftOn]));
  const __m128i filteredH = _mm_load_si128(reinterpret_cast<const __m128i*>(kFiltered[t8][topOn]));
  const __m128i twoV =
      _mm_and_si128(_mm_and_si128((__m128i)SegmentBytes<true>(v2), twos), _mm_add_epi8(filteredV, filteredV));
  const __m128i twoH =
      _mm_and_si128(_mm_and_si128((__m128i)SegmentBytes<false>(h2), twos), _mm_add_epi8(filteredH, filteredH));
  const __m128i vertical = _mm_max_epu8(twoV, _mm_andnot_si128(nearV, filteredV));
  const __m128i horizontal = _mm_max_epu8(twoH, _mm_andnot_si128(nearH, filteredH));
  if (!(leftIntra | topIntra) && _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(vertical, horizontal),
                                                                  _mm_setzero_si128())) == 0xFFFF)
    return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bs), vertical);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bs + 16), horizontal);
  // Edges along an intra neighbour take strength 4.
  if (leftIntra) memset(bs, 4, 4);
  if (topIntra) memset(bs + 16, 4, 4);
  return true;
}
#endif

// Boundary strengths of macroblock q as the deblocking kernels take them
// (bs[dir * 16 + edge * 4 + segment], dir 0 the vertical edges), with left
// and top the neighbours across its outer edges (null: not filtered). The
// strengths are worked out as 16-bit masks over q's 4x4 raster: the bit of
// a block stands for the edge segment at its left (vertical) or top
// (horizontal) side. Returns whether any strength is non-zero. Called for
// an inter q without coefficients only where StillMacroblock is false.
//
// Motion is compared per segment only where it is not shared: inner
// segments of one reference and one vector for the whole macroblock, or
// inside an 8x8 block of one vector, move by nothing, and two segments
// whose blocks pair up in one vector on each side share their answer.
// With SSE2, a macroblock of more than one vector or reference has all its
// segments compared at once instead.
bool BoundaryStrengths(const MbState& q, const MbState* left, const MbState* top, uint8_t bs[32]) {
  // The strengths are stored as four words of two edges each: 8-byte reads
  // of them (the tC0 check) then find them in one store each.
  uint64_t pairs[4];
  if (q.intra) {
    const uint32_t inner = 0x03030303u, outer = 0x04040404u;
    const uint32_t odd = q.transform8x8 ? 0 : inner;  // edges 1 and 3
    pairs[0] = EdgePair(left ? outer : 0, odd);
    pairs[1] = pairs[3] = EdgePair(inner, odd);
    pairs[2] = EdgePair(top ? outer : 0, odd);
    memcpy(bs, pairs, 32);
    return true;
  }
  // One reference and one vector for the whole macroblock: its inner edges
  // differ only by coefficients.
  uint32_t refs;
  memcpy(&refs, q.refPic, sizeof(refs));
  bool uniform = refs == (refs & 0xFFu) * 0x01010101u;
  // The 16 vectors against the first, the differences folded into two
  // 64-bit halves.
  MvWords4 first;
  const MvHalves diff = (MvHalves)VectorsAgainstFirst(q, &first);
  uniform = uniform && (diff[0] | diff[1]) == 0;
#if defined(__SSE2__)
  if (!uniform) return InterStrengths(q, left, top, bs);
#endif
  // Segments of strength 2 (coefficients on either side), by direction.
  const uint32_t nq = q.nzMask;
  uint32_t v2 = (nq | (nq << 1)) & 0xEEEEu, h2 = (nq | (nq << 4)) & 0xFFF0u;
  // Inner segments filtered by strength 1 or 2 (edges 1 and 3 not with the
  // 8x8 transform).
  const uint32_t vInner = q.transform8x8 ? 0x4444u : 0xEEEEu, hInner = q.transform8x8 ? 0x0F00u : 0xFFF0u;
  v2 &= vInner;
  h2 &= hInner;
  const bool leftIntra = left && left->intra, topIntra = top && top->intra;
  if (left && !leftIntra) v2 |= (nq | (left->nzMask >> 3)) & 0x1111u;
  if (top && !topIntra) h2 |= (nq | (top->nzMask >> 12)) & 0x000Fu;
  uint32_t v1 = 0, h1 = 0;
#if !defined(__SSE2__)
  if (!uniform) {
    uint32_t vRest = vInner & ~v2, hRest = hInner & ~h2;
    // 8x8 blocks of one vector: no segment inside them moves. A pair of
    // block rows against the first vector of each 8x8 block in it, folded
    // into halves: half 0 is 0 when the left block moves by one vector,
    // half 1 when the right one does.
    auto blocksOfOneVector = [&q](int32_t row) {
      MvWords4 a, b;
      memcpy(&a, q.mv[row * 4], sizeof(a));
      memcpy(&b, q.mv[row * 4 + 4], sizeof(b));
      const MvWords4 firsts = __builtin_shufflevector(a, a, 0, 0, 2, 2);
      return (MvHalves)((a ^ firsts) | (b ^ firsts));
    };
    const MvHalves upper = blocksOfOneVector(0), lower = blocksOfOneVector(2);
    const bool one0 = upper[0] == 0, one1 = upper[1] == 0, one2 = lower[0] == 0, one3 = lower[1] == 0;
    vRest &= ~((one0 ? 0x0022u : 0u) | (one1 ? 0x0088u : 0u) | (one2 ? 0x2200u : 0u) | (one3 ? 0x8800u : 0u));
    hRest &= ~((one0 ? 0x0030u : 0u) | (one1 ? 0x00C0u : 0u) | (one2 ? 0x3000u : 0u) | (one3 ? 0xC000u : 0u));
    // Segments between the 8x8 blocks, two at a time.
    v1 |= PairEdges(q, q, 2, 1, 4, 0x0044u, &vRest);
    v1 |= PairEdges(q, q, 10, 9, 4, 0x4400u, &vRest);
    h1 |= PairEdges(q, q, 8, 4, 1, 0x0300u, &hRest);
    h1 |= PairEdges(q, q, 10, 6, 1, 0x0C00u, &hRest);
    v1 |= MotionEdges(q, q, vRest, 1);
    h1 |= MotionEdges(q, q, hRest, 4);
  }
#endif
  // Outer edges: with q uniform, a neighbour side of one reference and one
  // vector makes all four segments alike.
  if (left && !leftIntra) {
    uint32_t rest = ~v2 & 0x1111u;
    const uint32_t w = MvWord(*left, 3);
    if (uniform && rest && MvWord(*left, 7) == w && MvWord(*left, 11) == w && MvWord(*left, 15) == w &&
        left->refPic[1] == left->refPic[3]) {
      v1 |= MotionDiffers(q, 0, *left, 3) ? rest : 0;
    } else {
      v1 |= PairEdges(q, *left, 0, 3, 4, 0x0011u, &rest);
      v1 |= PairEdges(q, *left, 8, 11, 4, 0x1100u, &rest);
      v1 |= MotionEdges(q, *left, rest, -3);
    }
  }
  if (top && !topIntra) {
    uint32_t rest = ~h2 & 0x000Fu;
    const uint32_t w = MvWord(*top, 12);
    if (uniform && rest && MvWord(*top, 13) == w && MvWord(*top, 14) == w && MvWord(*top, 15) == w &&
        top->refPic[2] == top->refPic[3]) {
      h1 |= MotionDiffers(q, 0, *top, 12) ? rest : 0;
    } else {
      h1 |= PairEdges(q, *top, 0, 12, 1, 0x0003u, &rest);
      h1 |= PairEdges(q, *top, 2, 14, 1, 0x000Cu, &rest);
      h1 |= MotionEdges(q, *top, rest, -12);
    }
  }
  if (!(v2 | h2 | v1 | h1 | leftIntra | topIntra)) return false;
  const StrengthLanes vertical = StrengthBytes<true>(v2, v1), horizontal = StrengthBytes<false>(h2, h1);
  memcpy(bs, &vertical, 16);
  memcpy(bs + 16, &horizontal, 16);
  // Edges along an intra neighbour take strength 4.
  if (leftIntra) memset(bs, 4, 4);
  if (topIntra) memset(bs + 16, 4, 4);
  return true;
}

}  // namespace


SliceDecoder::SliceDecoder()
    : ctx_(nullptr), pic_(nullptr), slice_(nullptr), pps_(nullptr), sps_(nullptr), dsp_(nullptr), sliceNum_(0),
      mbWidth_(0), mbHeight_(0), curMb_(-1), curMbX_(0), curMbY_(0), stride_(0), qp_(0), residualLoss_(false), doneMask_(0), missingMask_(0),
      missingSource_(nullptr), missingPartitions_(0), decodedPrefix_(0), filteredRows_(0), scaled8x8_(false), cavlcTables_(nullptr), cabac_(), lastQpDelta_(0), noWeights_(false), concealMode_(0), concealGranularity_(16),
      mismatchThreshold_(8), intactPartitions_(0), concealedPartitions_(0) {
  memset(ctxState_, 0, sizeof(ctxState_));
  memset(levelScale8x8_, 0, sizeof(levelScale8x8_));
}

SliceDecoder::~SliceDecoder() = default;

int32_t SliceDecoder::BeginPicture(CodecContext* ctx, FrameStore* picture, bool residualLoss) {
  ctx_ = ctx;
  pic_ = picture;
  dsp_ = &InitializedDsp();
  mbWidth_ = ctx->width / 16;
  curMb_ = -1;
  mbHeight_ = ctx->height / 16;
  stride_ = ctx->stride;
  residualLoss_ = residualLoss;
  const size_t n = static_cast<size_t>(mbWidth_) * static_cast<size_t>(mbHeight_);
  try {
    mbs_.resize(n);
    sliceParams_.clear();
  } catch (...) {
    return kErrNoMemory;
  }
  decodedPrefix_ = 0;
  filteredRows_ = 0;
  for (auto& m : mbs_) {
    m.slice = -1;
    m.intra = 0;
    m.type = kMbPSkip;
  }
  const size_t blocks = 16 * n;
  try {
    if (mcMv_.size() != 2 * blocks) mcMv_.assign(2 * blocks, 0);
    if (blockRef_.size() != blocks) blockRef_.assign(blocks, nullptr);
    if (concealMode_ == 2 || concealMode_ == 3) blockStatus_.assign(blocks, 0);
    else blockStatus_.clear();
  } catch (...) {
    return kErrNoMemory;
  }
  mismatch_.clear();
  intraList_.clear();
  recordedMb_ = -1;
  intactPartitions_ = concealedPartitions_ = 0;
  missingPartitions_ = 0;
  if (missingSource_ == picture || (missingSource_ && !missingSource_->luma)) missingSource_ = nullptr;
  mismatchThreshold_ = ConcealMismatchThreshold(ctx->width);
  return kOk;
}

void SliceDecoder::SetConcealment(int32_t mode, int32_t granularity) {
  concealMode_ = mode;
  concealGranularity_ = granularity == 16 || granularity == 8 ? granularity : 4;
}

uint64_t SliceDecoder::BoundaryError(int32_t x4, int32_t y4, int32_t pass) const {
  const int32_t w4 = mbWidth_ * 4, h4 = mbHeight_ * 4;
  if (x4 < 0 || y4 < 0 || x4 >= w4 || y4 >= h4 || blockStatus_.empty()) return 0;
  const int32_t b = y4 * w4 + x4;
  const FrameStore* ref = blockRef_[static_cast<size_t>(b)];
  if (!ref || !ref->luma) return 0;
  auto vec = [&](int32_t x, int32_t y, int c) -> int32_t {
    const MbState& m = mbs_[static_cast<size_t>((y / 4) * mbWidth_ + x / 4)];
    return (m.slice < 0 || m.intra) ? 0 : mcMv_[2 * static_cast<size_t>(y * w4 + x) + c];
  };
  // Left, above, right, below.
  const int32_t nx[4] = {x4 - 1, x4, x4 + 1, x4}, ny[4] = {y4, y4 - 1, y4, y4 + 1};
  bool take[4];
  bool any = false;
  for (int k = 0; k < 4; ++k) {
    take[k] = false;
    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w4 || ny[k] >= h4) continue;
    const uint8_t st = blockStatus_[static_cast<size_t>(ny[k] * w4 + nx[k])];
    if (pass == 0)
      take[k] = st != 1 || vec(nx[k], ny[k], 0) != vec(x4, y4, 0) || vec(nx[k], ny[k], 1) != vec(x4, y4, 1);
    else
      take[k] = st != 0;
    any = any || take[k];
  }
  if (!any) return 0;
  const int32_t rx = 4 * x4 + (vec(x4, y4, 0) + 2) / 4, ry = 4 * y4 + (vec(x4, y4, 1) + 2) / 4;
  uint64_t sum = 0;
  BoundarySse(&sum, pic_->luma, ref->luma, 4 * x4, 4 * y4, rx, ry, 4, 4, stride_, ctx_->width, ctx_->height, take[0],
              take[1], take[2], take[3]);
  return sum;
}

void SliceDecoder::AddConcealmentErrors() {
  if (mismatch_.empty() || !pic_) return;
  int32_t* map = EnsureErrorMap(pic_);
  if (!map) return;
  const int32_t w4 = mbWidth_ * 4;
  for (int32_t b : mismatch_) {
    const uint64_t e = BoundaryError(b % w4, b / w4, 0);
    const int64_t v = static_cast<int64_t>(map[b]) + static_cast<int64_t>(e > INT32_MAX ? INT32_MAX : e);
    map[b] = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v);
    pic_->interErrorSum += e;
  }
  if (pps_ && !pps_->constrained_intra_pred_flag) {
    pic_->intraErrorSum = 0;
    for (const auto& entry : intraList_) {
      const int32_t mx4 = (entry.first % mbWidth_) * 4, my4 = (entry.first / mbWidth_) * 4;
      for (int r = 0; r < 16; ++r) {
        const int32_t x4 = mx4 + (r & 3), y4 = my4 + (r >> 2);
        const int32_t e = IntraBlockError(map, w4, x4, y4, entry.second);
        map[y4 * w4 + x4] = e;
        pic_->intraErrorSum += static_cast<uint64_t>(e);
        blockStatus_[static_cast<size_t>(y4 * w4 + x4)] = 2;
      }
    }
  }
  if (intactPartitions_ != 0)
    for (int32_t b : mismatch_) pic_->interErrorSum += BoundaryError(b % w4, b / w4, 1);
}

int32_t* SliceDecoder::EnsureErrorMap(FrameStore* f) {
  if (!f) return nullptr;
  if (!f->mbInfo[kErrorMap]) {
    void* mem = nullptr;
    const int64_t bytes = static_cast<int64_t>(mbWidth_) * mbHeight_ * 16 * 4;
    if (bytes <= 0 || bytes > 0x7FFFFFC0 || AlignedAlloc(ctx_->logSinkRef, &mem, static_cast<int32_t>(bytes)) != kOk)
      return nullptr;
    f->mbInfo[kErrorMap] = static_cast<uint8_t*>(mem);
  }
  return ErrorMap(f);
}

// Carries the estimated error of the references into the macroblock's 4x4
// blocks: through the motion vectors for inter blocks, from the blocks
// above and to the left for intra blocks.
void SliceDecoder::PropagateErrors(int32_t mbAddr, bool intra, int32_t i16Mode) {
  const MbState& m = mbs_[mbAddr];
  const int32_t w4 = mbWidth_ * 4, h4 = mbHeight_ * 4;
  const int32_t mx4 = MbX(mbAddr) * 4, my4 = MbY(mbAddr) * 4;
  int32_t* cur = ErrorMap(pic_);
  if (intra) {
    const bool constrained = pps_ && pps_->constrained_intra_pred_flag;
    if (concealMode_ != 0 && !constrained && intraList_.size() < mbs_.size())
      intraList_.emplace_back(mbAddr, static_cast<int8_t>(i16Mode >= 0 ? i16Mode : 2));
    // Intra errors follow their neighbours only in a tainted picture, until
    // a doubtful block is listed (the estimate then re-derives them).
    if (!cur || !pic_->tainted || !mismatch_.empty() || constrained) return;
    for (int r = 0; r < 16; ++r) {
      const int32_t x4 = mx4 + (r & 3), y4 = my4 + (r >> 2);
      const int32_t mode = i16Mode >= 0 ? i16Mode : m.predMode[r];
      bool above, left;
      if (i16Mode >= 0) {
        above = mode != 1;
        left = mode != 0;
      } else {
        above = mode != 1 && mode != 8;
        left = mode != 0 && mode != 3;
      }
      int32_t ea = (above && y4 > 0) ? cur[(y4 - 1) * w4 + x4] : 0;
      int32_t el = (left && x4 > 0) ? cur[y4 * w4 + x4 - 1] : 0;
      const int32_t e = ea > el ? ea : el;
      cur[y4 * w4 + x4] = e;
      pic_->intraErrorSum += static_cast<uint64_t>(e);
    }
    return;
  }
  (void)m;
  // Predicted from one reference without an error map and from no stand-in:
  // every block's error is 0.
  if (!(missingMask_ & 0xFFFFu)) {
    const size_t origin = static_cast<size_t>(my4 * w4 + mx4);
    const FrameStore* first = blockRef_[origin];
    uintptr_t any = 0;
    if (recordedMb_ == mbAddr) {
      // Every partition of the macroblock was recorded after its block (0, 0).
      any = recordedMixed_ ? 1 : 0;
    } else {
      // One OR over the differences of the 16 pointers, a row of four in
      // 16-byte vectors (as RecordPrediction stores them).
      const RefPointers splat = SplatPointers(reinterpret_cast<uintptr_t>(first));
      const FrameStore* const* refs = blockRef_.data() + origin;
      RefPointers differ{};
      #pragma GCC unroll 4
      for (int y = 0; y < 4; ++y) {
        RefPointers row[kRefVectorsPerRow];
        memcpy(row, refs + y * w4, sizeof(row));
        #pragma GCC unroll 2
        for (int k = 0; k < kRefVectorsPerRow; ++k) differ |= row[k] ^ splat;
      }
      for (int k = 0; k < kRefLanes; ++k) any |= differ[k];
    }
    if (!any && !ErrorMap(first)) {
      if (cur)
        for (int y = 0; y < 4; ++y) memset(cur + origin + static_cast<size_t>(y * w4), 0, 4 * sizeof(int32_t));
      return;
    }
  }
  const FrameStore* lastRef = nullptr;
  const int32_t* refMap = nullptr;
  for (int r = 0; r < 16; ++r) {
    const int32_t x4 = mx4 + (r & 3), y4 = my4 + (r >> 2);
    const FrameStore* rp = blockRef_[static_cast<size_t>(y4 * w4 + x4)];
    if (rp != lastRef) {  // neighbouring blocks mostly share their reference
      lastRef = rp;
      refMap = ErrorMap(rp);
    }
    if (missingMask_ & (1u << r)) {
      // Predicted from a stand-in for a missing reference.
      if (!cur && !(cur = EnsureErrorMap(pic_))) return;
      const int64_t v = static_cast<int64_t>(kConcealedBlockError) +
                        PropagateBlockError(refMap, w4, h4, &mcMv_[2 * static_cast<size_t>(y4 * w4 + x4)], x4, y4);
      cur[y4 * w4 + x4] = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v);
      pic_->interErrorSum += static_cast<uint64_t>(cur[y4 * w4 + x4]);
      continue;
    }
    if (!refMap) {
      if (cur) cur[y4 * w4 + x4] = 0;
      continue;
    }
    if (!cur && !(cur = EnsureErrorMap(pic_))) return;
    const int32_t v = PropagateBlockError(refMap, w4, h4, &mcMv_[2 * static_cast<size_t>(y4 * w4 + x4)], x4, y4);
    cur[y4 * w4 + x4] = v;
    pic_->interErrorSum += static_cast<uint64_t>(v);
  }
}

int32_t SliceDecoder::CountUndecoded() const {
  // The leading decodedPrefix_ macroblocks are decoded (no slice undoes a
  // macroblock it finished), so only those after them are visited.
  int32_t n = 0;
  for (size_t a = static_cast<size_t>(decodedPrefix_); a < mbs_.size(); ++a)
    if (mbs_[a].slice < 0) ++n;
  return n;
}

// Neighbouring motion at 4x4 position (x4, y4) relative to the macroblock
// (-1..4); false when the block is not available. Inlined into its few
// callers, some of which ask for fixed positions.
__attribute__((always_inline)) inline bool SliceDecoder::Neighbour(int32_t mbAddr, int32_t x4, int32_t y4,
                                                                 int32_t* ref, int16_t* mv) const {
  const int32_t mbx = MbX(mbAddr), mby = MbY(mbAddr);
  int32_t nAddr = mbAddr;
  int32_t bx = x4, by = y4;
  if (y4 < 0) {
    if (mby == 0) return false;
    by = 3;
    if (x4 < 0) {
      if (mbx == 0) return false;
      nAddr = mbAddr - mbWidth_ - 1;
      bx = 3;
    } else if (x4 > 3) {
      if (mbx == mbWidth_ - 1) return false;
      nAddr = mbAddr - mbWidth_ + 1;
      bx = 0;
    } else {
      nAddr = mbAddr - mbWidth_;
    }
  } else if (x4 < 0) {
    if (mbx == 0) return false;
    nAddr = mbAddr - 1;
    bx = 3;
  } else if (x4 > 3) {
    return false;
  } else {
    if (!(doneMask_ & (1u << (y4 * 4 + x4)))) return false;
    const MbState& m = mbs_[mbAddr];
    *ref = m.ref[(y4 >> 1) * 2 + (x4 >> 1)];
    mv[0] = m.mv[y4 * 4 + x4][0];
    mv[1] = m.mv[y4 * 4 + x4][1];
    return true;
  }
  if (!MbAvailable(mbAddr, nAddr)) return false;
  const MbState& m = mbs_[nAddr];
  if (m.intra) {
    *ref = -1;
    mv[0] = mv[1] = 0;
    return true;
  }
  *ref = m.ref[(by >> 1) * 2 + (bx >> 1)];
  mv[0] = m.mv[by * 4 + bx][0];
  mv[1] = m.mv[by * 4 + bx][1];
  return true;
}

// Motion vector prediction (8.4.1.3); shape 1 = 16x8, 2 = 8x16 (with the
// partition's position telling which half).
void SliceDecoder::MvPred(int32_t mbAddr, int32_t x4, int32_t y4, int32_t w4, int32_t h4, int32_t ref, int32_t shape,
                          int16_t* mvp) {
  int32_t refA = -1, refB = -1;
  int16_t mvA[2] = {0, 0}, mvB[2] = {0, 0};
  const bool haveA = Neighbour(mbAddr, x4 - 1, y4, &refA, mvA);
  const bool haveB = Neighbour(mbAddr, x4, y4 - 1, &refB, mvB);
  (void)h4;
  MvPredFrom(mbAddr, x4, y4, w4, ref, shape, haveA, haveA ? refA : -1, mvA, haveB, haveB ? refB : -1, mvB, mvp);
}

// Inlined into its two callers: the skip test's passes a fixed partition.
__attribute__((always_inline)) inline void SliceDecoder::MvPredFrom(int32_t mbAddr, int32_t x4, int32_t y4, int32_t w4,
                                                                  int32_t ref, int32_t shape, bool haveA, int32_t refA,
                                                                  const int16_t mvA[2], bool haveB, int32_t refB,
                                                                  const int16_t mvB[2], int16_t* mvp) {
  int32_t refC = -1;
  int16_t mvC[2] = {0, 0};
  bool haveC = Neighbour(mbAddr, x4 + w4, y4 - 1, &refC, mvC);
  if (!haveC) haveC = Neighbour(mbAddr, x4 - 1, y4 - 1, &refC, mvC);
  if (!haveC) refC = -1;
  if (shape == 1) {
    if (y4 == 0 && refB == ref) {
      mvp[0] = mvB[0];
      mvp[1] = mvB[1];
      return;
    }
    if (y4 != 0 && refA == ref) {
      mvp[0] = mvA[0];
      mvp[1] = mvA[1];
      return;
    }
  } else if (shape == 2) {
    if (x4 == 0 && refA == ref) {
      mvp[0] = mvA[0];
      mvp[1] = mvA[1];
      return;
    }
    if (x4 != 0 && refC == ref) {
      mvp[0] = mvC[0];
      mvp[1] = mvC[1];
      return;
    }
  }
  if (!haveB && !haveC && haveA) {
    mvp[0] = mvA[0];
    mvp[1] = mvA[1];
    return;
  }
  int32_t matches = (refA == ref) + (refB == ref) + (refC == ref);
  if (matches == 1) {
    const int16_t* m = refA == ref ? mvA : refB == ref ? mvB : mvC;
    mvp[0] = m[0];
    mvp[1] = m[1];
    return;
  }
  mvp[0] = static_cast<int16_t>(Median(mvA[0], mvB[0], mvC[0]));
  mvp[1] = static_cast<int16_t>(Median(mvA[1], mvB[1], mvC[1]));
}

void SliceDecoder::DecodeSkip(int32_t mbAddr) {
  SetCurrentMb(mbAddr);
  MbState& m = mbs_[mbAddr];
  m.slice = sliceNum_;
  m.type = kMbPSkip;
  m.intra = 0;
  m.transform8x8 = 0;
  m.cbp = 0;
  m.qp = static_cast<int8_t>(qp_);
  m.nzMask = 0;
  m.cbf = 0;
  memset(m.mvdAbs, 0, sizeof(m.mvdAbs));
  memset(m.nnz, 0, sizeof(m.nnz));
  memset(m.predMode, 2, sizeof(m.predMode));
  for (int i = 0; i < 4; ++i) m.ref[i] = 0;
  doneMask_ = 0;
  missingMask_ = 0;
  int16_t mv[2] = {0, 0};
  int32_t refA = -1, refB = -1;
  int16_t mvA[2] = {0, 0}, mvB[2] = {0, 0};
  const bool haveA = Neighbour(mbAddr, -1, 0, &refA, mvA);
  const bool haveB = Neighbour(mbAddr, 0, -1, &refB, mvB);
  // Both available here: the prediction takes them as they are.
  if (haveA && haveB && !(refA == 0 && mvA[0] == 0 && mvA[1] == 0) && !(refB == 0 && mvB[0] == 0 && mvB[1] == 0))
    MvPredFrom(mbAddr, 0, 0, 4, 0, 0, true, refA, mvA, true, refB, mvB, mv);
  // Values read once: the stores into m could change them for the compiler.
  const int16_t mvx = mv[0], mvy = mv[1];
  for (int i = 0; i < 16; ++i) {
    m.mv[i][0] = mvx;
    m.mv[i][1] = mvy;
  }
  FrameStore* refPic = slice_->refCount0 > 0 ? slice_->refList0[0] : nullptr;
  const int8_t refIndex = static_cast<int8_t>(refPic ? refPic->index : -1);
  for (int i = 0; i < 4; ++i) m.refPic[i] = refIndex;
  PredictPartition(mbAddr, 0, 0, 4, 4);
  PropagateErrors(mbAddr, false, -1);
  if (pic_->motionStats.enabled) pic_->motionStats.Add(mv[0], mv[1]);
}

void SliceDecoder::PredictMotion(int32_t mbAddr, MbParse& mb) {
  MbState& m = mbs_[mbAddr];
  doneMask_ = 0;
  missingMask_ = 0;
  auto setBlock = [&](int32_t x4, int32_t y4, int32_t w4, int32_t h4, const int16_t* mv) {
    // Read once: each store into m.mv could change *mv for the compiler.
    const int16_t mvx = mv[0], mvy = mv[1];
    uint32_t done = 0;
    for (int y = y4; y < y4 + h4; ++y)
      for (int x = x4; x < x4 + w4; ++x) {
        m.mv[y * 4 + x][0] = mvx;
        m.mv[y * 4 + x][1] = mvy;
        done |= 1u << (y * 4 + x);
      }
    doneMask_ |= done;
  };
  auto finish = [&](int32_t part, int16_t* mvp) {
    int32_t vx = mvp[0] + mb.mvd[part][0], vy = mvp[1] + mb.mvd[part][1];
    mvp[0] = static_cast<int16_t>(ClampI(vx, -32768, 32767));
    mvp[1] = static_cast<int16_t>(ClampI(vy, -32768, 32767));
  };
  for (int i = 0; i < 4; ++i) m.ref[i] = mb.ref[i];
  int16_t mvp[2];
  switch (mb.type) {
    case kMbP16x16:
      MvPred(mbAddr, 0, 0, 4, 4, mb.ref[0], 0, mvp);
      finish(0, mvp);
      setBlock(0, 0, 4, 4, mvp);
      break;
    case kMbP16x8:
      for (int p = 0; p < 2; ++p) {
        MvPred(mbAddr, 0, 2 * p, 4, 2, mb.ref[2 * p], 1, mvp);
        finish(p, mvp);
        setBlock(0, 2 * p, 4, 2, mvp);
      }
      break;
    case kMbP8x16:
      for (int p = 0; p < 2; ++p) {
        MvPred(mbAddr, 2 * p, 0, 2, 4, mb.ref[p], 2, mvp);
        finish(p, mvp);
        setBlock(2 * p, 0, 2, 4, mvp);
      }
      break;
    default: {  // P_8x8
      int32_t part = 0;
      for (int s = 0; s < 4; ++s) {
        const int32_t x0 = (s & 1) * 2, y0 = (s >> 1) * 2;
        const int32_t ref = mb.ref[s];
        switch (mb.subType[s]) {
          case 0:
            MvPred(mbAddr, x0, y0, 2, 2, ref, 0, mvp);
            finish(part++, mvp);
            setBlock(x0, y0, 2, 2, mvp);
            break;
          case 1:
            for (int k = 0; k < 2; ++k) {
              MvPred(mbAddr, x0, y0 + k, 2, 1, ref, 0, mvp);
              finish(part++, mvp);
              setBlock(x0, y0 + k, 2, 1, mvp);
            }
            break;
          case 2:
            for (int k = 0; k < 2; ++k) {
              MvPred(mbAddr, x0 + k, y0, 1, 2, ref, 0, mvp);
              finish(part++, mvp);
              setBlock(x0 + k, y0, 1, 2, mvp);
            }
            break;
          default:
            for (int k = 0; k < 4; ++k) {
              MvPred(mbAddr, x0 + (k & 1), y0 + (k >> 1), 1, 1, ref, 0, mvp);
              finish(part++, mvp);
              setBlock(x0 + (k & 1), y0 + (k >> 1), 1, 1, mvp);
            }
            break;
        }
      }
      break;
    }
  }
}

// Motion compensation of one block of 4x4 units: luma and both chroma
// planes, with the edge-extended copy of the reference near the borders.
__attribute__((always_inline)) inline void SliceDecoder::RecordPrediction(int32_t mbAddr, int32_t x4, int32_t y4,
                                                                        int32_t w4, int32_t h4, const int16_t* mv,
                                                                        FrameStore* refPic) {
  const int32_t pw4 = mbWidth_ * 4, mx4 = MbX(mbAddr) * 4, my4 = MbY(mbAddr) * 4;
  // A macroblock's partitions come in order from block (0, 0).
  if (x4 == 0 && y4 == 0) {
    recordedMb_ = mbAddr;
    recordedRef_ = refPic;
    recordedMixed_ = false;
  } else if (refPic != recordedRef_) {
    recordedMixed_ = true;
  }
  // The vector read once and the arrays addressed directly: mv may point
  // into mcMv_, which would otherwise be read again after every store.
  // Its two components as one word, stored a block at a time; a row of four
  // blocks (16 samples wide) unrolled whole.
  // The reference pointers of a row of four blocks, and of a pair at an
  // even column, go in the 16-byte stores PropagateErrors reads them with: a
  // wide load of narrower stores just made would wait for them to retire.
  uint32_t word;
  memcpy(&word, mv, sizeof(word));
  int16_t* const mvs = mcMv_.data();
  FrameStore** const refs = blockRef_.data();
  const uintptr_t r = reinterpret_cast<uintptr_t>(refPic);
  const RefPointers splat = SplatPointers(r);
  RefPointerPair pair;
  for (int k = 0; k < kRefPairLanes; ++k) pair[k] = r;
  for (int32_t y = y4; y < y4 + h4; ++y) {
    const size_t b = static_cast<size_t>((my4 + y) * pw4 + mx4 + x4);
    if (w4 == 4) {
      #pragma GCC unroll 4
      for (int32_t x = 0; x < 4; ++x) memcpy(mvs + 2 * (b + x), &word, sizeof(word));
      #pragma GCC unroll 2
      for (int k = 0; k < kRefVectorsPerRow; ++k) memcpy(refs + b + k * kRefLanes, &splat, sizeof(splat));
    } else if (w4 == 2 && !(x4 & 1)) {
      memcpy(mvs + 2 * b, &word, sizeof(word));
      memcpy(mvs + 2 * (b + 1), &word, sizeof(word));
      memcpy(refs + b, &pair, sizeof(pair));
    } else {
      for (int32_t x = 0; x < w4; ++x) {
        memcpy(mvs + 2 * (b + x), &word, sizeof(word));
        refs[b + x] = refPic;
      }
    }
  }
}

// Inlined where whole macroblocks are predicted (skipped ones and 16x16
// partitions, the commonest), called through InterPredict elsewhere.
__attribute__((always_inline)) inline void SliceDecoder::PredictPartition(int32_t mbAddr, int32_t x4, int32_t y4,
                                                                        int32_t w4, int32_t h4) {
  const MbState& m = mbs_[mbAddr];
  const int32_t ref = m.ref[(y4 >> 1) * 2 + (x4 >> 1)];
  FrameStore* refPic = (ref >= 0 && ref < 32) ? slice_->refList0[ref] : nullptr;
  if (refPic && !refPic->luma) refPic = nullptr;
  const int16_t* mv = m.mv[y4 * 4 + x4];
  if (!refPic || refPic == pic_) {
    PredictMissingReference(mbAddr, x4, y4, w4, h4, mv);
    return;
  }
  const bool checking = concealMode_ == 2 || concealMode_ == 3;
  if (refPic && concealMode_ != 0 && (refPic->lostPicture || refPic->tainted)) pic_->tainted = 1;
  if (!refPic || !refPic->lostPicture || pic_->lostPicture) {
    ++intactPartitions_;
  } else if (checking && !blockStatus_.empty()) {
    // Predicted from a lost picture: each piece of the concealment
    // granularity gets its own checked vector. The decoded vector stays in
    // the macroblock for the prediction of later vectors.
    ++concealedPartitions_;
    const int32_t g4 = concealGranularity_ / 4, pw = w4 < g4 ? w4 : g4, ph = h4 < g4 ? h4 : g4;
    const int32_t mbx = MbX(mbAddr), mby = MbY(mbAddr), picW4 = mbWidth_ * 4;
    ConcealCheckParams params{concealMode_, concealGranularity_, ctx_->width, ctx_->height, pic_->displayNum};
    for (int32_t py = y4; py < y4 + h4; py += ph)
      for (int32_t px = x4; px < x4 + w4; px += pw) {
        int16_t v[2] = {mv[0], mv[1]};
        int32_t dx = 0, dy = 0;
        CheckConcealedVector(v, refPic, mbx, mby, px, py, pw * 4, ph * 4, params, &dx, &dy);
        const int32_t b = (mby * 4 + py) * picW4 + mbx * 4 + px;
        const bool doubtful = dx >= mismatchThreshold_ || dy >= mismatchThreshold_;
        blockStatus_[static_cast<size_t>(b)] = doubtful ? 1 : 2;
        if (doubtful && mismatch_.size() < blockStatus_.size()) mismatch_.push_back(b);
        CompensatePartition(mbAddr, px, py, pw, ph, v, refPic, ref);
        RecordPrediction(mbAddr, px, py, pw, ph, v, refPic);
      }
    return;
  }
  CompensatePartition(mbAddr, x4, y4, w4, h4, mv, refPic, ref);
  RecordPrediction(mbAddr, x4, y4, w4, h4, mv, refPic);
}

void SliceDecoder::InterPredict(int32_t mbAddr, int32_t x4, int32_t y4, int32_t w4, int32_t h4) {
  PredictPartition(mbAddr, x4, y4, w4, h4);
}

// A partition whose reference picture is missing predicts from the stand-in
// source (never from the picture being decoded), or is mid grey without one;
// its blocks are charged as concealed and the picture counts as damaged.
void SliceDecoder::PredictMissingReference(int32_t mbAddr, int32_t x4, int32_t y4, int32_t w4, int32_t h4,
                                           const int16_t* mv) {
  ++missingPartitions_;
  pic_->tainted = 1;
  for (int32_t y = y4; y < y4 + h4; ++y)
    for (int32_t x = x4; x < x4 + w4; ++x) missingMask_ |= 1u << (y * 4 + x);
  if (missingSource_) {
    CompensatePartition(mbAddr, x4, y4, w4, h4, mv, missingSource_, -1);
  } else {
    const int32_t px = MbX(mbAddr) * 16 + x4 * 4, py = MbY(mbAddr) * 16 + y4 * 4;
    for (int32_t y = 0; y < h4 * 4; ++y) memset(pic_->luma + (py + y) * stride_ + px, 128, static_cast<size_t>(w4 * 4));
    for (int32_t y = 0; y < h4 * 2; ++y) {
      memset(pic_->cb + (py / 2 + y) * stride_ + px / 2, 128, static_cast<size_t>(w4 * 2));
      memset(pic_->cr + (py / 2 + y) * stride_ + px / 2, 128, static_cast<size_t>(w4 * 2));
    }
  }
  RecordPrediction(mbAddr, x4, y4, w4, h4, mv, missingSource_);
}

// A weight of 2^denom with no offset gives every sample back unchanged (the
// default weights of a reference the slice sends no weights for), so the
// weighting pass is skipped for it. The denominator is taken as the kernels
// take it.
static bool IsIdentityWeight(int32_t logWD, int32_t weight, int32_t offset) {
  logWD &= 0xFF;
  return offset == 0 && logWD <= 30 && weight == (1 << logWD);
}

// Asks for the reference rows a macroblock three to four to the right will
// read if it moves like this one: a quarter of its luma rows and of its
// chroma rows, by column, so that four neighbours cover them all. The
// addresses are formed as integers: a vector may point past the picture, and
// a prefetch of any address is harmless.
void SliceDecoder::PrefetchAhead(const FrameStore& refPic, int32_t mbx, int32_t px, int32_t py,
                                 const int16_t* mv) const {
  const intptr_t stride = stride_, quarter = mbx & 3;
  const intptr_t luma = (py + (mv[1] >> 2) + quarter * 4) * stride + px + (mv[0] >> 2) + 64;
  const uintptr_t l = reinterpret_cast<uintptr_t>(refPic.luma) + static_cast<uintptr_t>(luma);
  #pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) __builtin_prefetch(reinterpret_cast<const void*>(l + static_cast<uintptr_t>(k * stride)));
  const intptr_t chroma = ((py >> 1) + (mv[1] >> 3) + quarter * 2) * stride + (px >> 1) + (mv[0] >> 3) + 32;
  const uintptr_t cb = reinterpret_cast<uintptr_t>(refPic.cb) + static_cast<uintptr_t>(chroma);
  const uintptr_t cr = reinterpret_cast<uintptr_t>(refPic.cr) + static_cast<uintptr_t>(chroma);
  __builtin_prefetch(reinterpret_cast<const void*>(cb));
  __builtin_prefetch(reinterpret_cast<const void*>(cb + static_cast<uintptr_t>(stride)));
  __builtin_prefetch(reinterpret_cast<const void*>(cr));
  __builtin_prefetch(reinterpret_cast<const void*>(cr + static_cast<uintptr_t>(stride)));
}

namespace {

// Both predictions of a partition, inlined into the decoder's partitions.
__attribute__((always_inline)) inline void PredictBlock(const DspTable& dsp, const FrameStore& refPic, int32_t W,
                                                        int32_t H, int32_t stride, int32_t px, int32_t py, int32_t bw,
                                                        int32_t bh, const int16_t* mv, uint8_t* dst, uint8_t* dcb,
                                                        uint8_t* dcr, int32_t dstStride, int32_t chromaDstStride,
                                                        int32_t pad) {
  PredictLumaBlock(dsp, refPic, W, H, stride, px, py, bw, bh, mv, dst, dstStride, pad);
  PredictChromaBlocks(dsp, refPic, W, H, stride, px, py, bw, bh, mv, dcb, dcr, chromaDstStride, pad);
}

}  // namespace

// Inlined into its callers, once per partition.
__attribute__((always_inline)) inline void SliceDecoder::CompensatePartition(int32_t mbAddr, int32_t x4, int32_t y4,
                                                                           int32_t w4, int32_t h4, const int16_t* mv,
                                                                           FrameStore* refPic, int32_t ref) {
  if (!refPic || refPic == pic_) return;
  const int32_t bw = w4 * 4, bh = h4 * 4;
  const int32_t px = MbX(mbAddr) * 16 + x4 * 4, py = MbY(mbAddr) * 16 + y4 * 4;
  const int32_t cls = bw >> 3;
  uint8_t* dst = pic_->luma + py * stride_ + px;
  uint8_t* dcb = pic_->cb + (py / 2) * stride_ + px / 2;
  uint8_t* dcr = pic_->cr + (py / 2) * stride_ + px / 2;
  if (x4 == 0 && y4 == 0) PrefetchAhead(*refPic, MbX(mbAddr), px, py, mv);
  PredictBlock(*dsp_, *refPic, ctx_->width, ctx_->height, stride_, px, py, bw, bh, mv, dst, dcb, dcr, stride_, stride_,
               0);
  if (!noWeights_ && pps_ && pps_->weighted_pred_flag && ref >= 0 && ref < 32) {
    const int32_t ch = bh / 2;
    const SliceRecord& s = *slice_;
    const int32_t lumaDenom = static_cast<int32_t>(s.luma_log2_weight_denom);
    const int32_t chromaDenom = static_cast<int32_t>(s.chroma_log2_weight_denom);
    if (!IsIdentityWeight(lumaDenom, s.lumaWeight[ref], s.lumaOffset[ref]))
      dsp_->weighted[cls + 1](dst, stride_, lumaDenom, s.lumaWeight[ref], s.lumaOffset[ref], bh);
    if (!IsIdentityWeight(chromaDenom, s.chromaWeight[ref][0], s.chromaOffset[ref][0]))
      dsp_->weighted[cls](dcb, stride_, chromaDenom, s.chromaWeight[ref][0], s.chromaOffset[ref][0], ch);
    if (!IsIdentityWeight(chromaDenom, s.chromaWeight[ref][1], s.chromaOffset[ref][1]))
      dsp_->weighted[cls](dcr, stride_, chromaDenom, s.chromaWeight[ref][1], s.chromaOffset[ref][1], ch);
  }
}

SliceDeblockParams DeblockParamsOf(const SliceRecord& slice) {
  SliceDeblockParams params;
  params.disableIdc = static_cast<uint8_t>(slice.disable_deblocking_filter_idc);
  params.alphaOffset = static_cast<int8_t>(slice.slice_alpha_c0_offset_div2 * 2);
  params.betaOffset = static_cast<int8_t>(slice.slice_beta_offset_div2 * 2);
  for (int32_t qp = 0; qp < 52; ++qp) {
    const int32_t ia = ClampI(qp + params.alphaOffset, 0, 51);
    const int32_t ib = ClampI(qp + params.betaOffset, 0, 51);
    EdgeThresholds& t = params.byQp[qp];
    t.alpha = kAlpha[ia];
    t.beta = kBeta[ib];
    t.row[0] = 0xFF;
    t.row[1] = kTc0[ia][0];
    t.row[2] = kTc0[ia][1];
    t.row[3] = kTc0[ia][2];
  }
  return params;
}

bool DeblockParamsMatch(const SliceDeblockParams& params, const SliceRecord& slice) {
  return params.disableIdc == static_cast<uint8_t>(slice.disable_deblocking_filter_idc) &&
         params.alphaOffset == static_cast<int8_t>(slice.slice_alpha_c0_offset_div2 * 2) &&
         params.betaOffset == static_cast<int8_t>(slice.slice_beta_offset_div2 * 2);
}

int32_t ChromaQpOf(int32_t qpIndex) { return kChromaQp[ClampI(qpIndex, 0, 51)]; }

int32_t SliceDecoder::IntraNeighbours(int32_t mbAddr) const {
  const int32_t mbx = MbX(mbAddr), mby = MbY(mbAddr);
  // A neighbour inside the picture (these lie before mbAddr) serves when it
  // is decoded in this slice and, under constrained intra prediction, intra.
  const MbState* const m = mbs_.data();
  const bool constrained = pps_->constrained_intra_pred_flag;
  auto ok = [&](int32_t n) { return m[n].slice == sliceNum_ && (!constrained || m[n].intra); };
  const int32_t above = mbAddr - mbWidth_;
  const bool top = mby > 0 && ok(above);
  const bool left = mbx > 0 && ok(mbAddr - 1);
  const bool topLeft = mbx > 0 && mby > 0 && ok(above - 1);
  const bool topRight = mby > 0 && mbx < mbWidth_ - 1 && ok(above + 1);
  return (top ? 1 : 0) | (left ? 2 : 0) | (topLeft ? 4 : 0) | (topRight ? 8 : 0);
}

namespace {

// Availability flags for intra prediction of a block at pixel offset
// (px, py) inside a macroblock whose neighbours are `nb` (IntraNeighbours),
// of the given size.
int32_t IntraFlags(int32_t nb, int32_t px, int32_t py, int32_t size, bool luma) {
  const int32_t mbSize = luma ? 16 : 8;
  const bool left = px > 0 || (nb & 2);
  const bool top = py > 0 || (nb & 1);
  bool corner;
  if (px > 0 && py > 0)
    corner = true;
  else if (px > 0)
    corner = nb & 1;
  else if (py > 0)
    corner = nb & 2;
  else
    corner = nb & 4;
  bool aboveRight = false;
  if (size < mbSize) {
    if (py == 0) {
      if (px + size < mbSize)
        aboveRight = top;
      else
        aboveRight = nb & 8;
    } else if (px + size < mbSize) {
      // Inside the macroblock: available when that block is decoded earlier.
      if (size == 4) {
        const int32_t cur = kRasterToBlk[(py / 4) * 4 + px / 4];
        const int32_t ar = kRasterToBlk[(py / 4 - 1) * 4 + px / 4 + 1];
        aboveRight = ar < cur;
      } else {
        aboveRight = true;  // 8x8 block 2 sees block 1
      }
    }
  }
  return (top ? 1 : 0) | (left ? 2 : 0) | (corner ? 32 : 0) | (aboveRight ? 64 : 0);
}

// IntraFlags of the 16 luma 4x4 blocks (decoding order) for every
// neighbour set.
struct IntraFlags4x4Table {
  uint8_t f[16][16];
  IntraFlags4x4Table() {
    for (int nb = 0; nb < 16; ++nb)
      for (int blk = 0; blk < 16; ++blk)
        f[nb][blk] = static_cast<uint8_t>(IntraFlags(nb, kBlkX[blk] * 4, kBlkY[blk] * 4, 4, true));
  }
};
const IntraFlags4x4Table kIntraFlags4x4;

}  // namespace

void SliceDecoder::IntraPredMode4x4(int32_t mbAddr, MbParse& mb, bool is8x8) {
  const int32_t mbx = MbX(mbAddr), mby = MbY(mbAddr);
  auto neighbourMode = [&](int32_t x4, int32_t y4, bool isA) -> int32_t {
    // Returns -1 for "dcPredModePredictedFlag".
    if (x4 >= 0 && y4 >= 0) return mb.predMode[y4 * 4 + x4];
    int32_t nAddr;
    int32_t bx = x4, by = y4;
    if (x4 < 0) {
      if (mbx == 0) return -1;
      nAddr = mbAddr - 1;
      bx = 3;
    } else {
      if (mby == 0) return -1;
      nAddr = mbAddr - mbWidth_;
      by = 3;
    }
    if (!MbAvailable(mbAddr, nAddr)) return -1;
    const MbState& n = mbs_[nAddr];
    if (!n.intra) return pps_->constrained_intra_pred_flag ? -1 : 2;
    if (n.type != kMbINxN) return 2;
    if (is8x8 && !n.transform8x8) {
      // The 4x4 block n = 1 (left) or 2 (above) of the neighbouring 8x8.
      const int32_t b8x = bx >> 1, b8y = by >> 1;
      const int32_t rx = b8x * 2 + (isA ? 1 : 0), ry = b8y * 2 + (isA ? 0 : 1);
      return n.predMode[ry * 4 + rx];
    }
    return n.predMode[by * 4 + bx];
  };
  // The modes across the macroblock's left and top edges, looked up once.
  int32_t leftModes[4], topModes[4];
  for (int32_t k = 0; k < 4; ++k) {
    leftModes[k] = neighbourMode(-1, k, true);
    topModes[k] = neighbourMode(k, -1, false);
  }
  const int32_t count = is8x8 ? 4 : 16;
  for (int32_t i = 0; i < count; ++i) {
    int32_t x4, y4;
    if (is8x8) {
      x4 = (i & 1) * 2;
      y4 = (i >> 1) * 2;
    } else {
      x4 = kBlkX[i];
      y4 = kBlkY[i];
    }
    const int32_t a = x4 > 0 ? mb.predMode[y4 * 4 + x4 - 1] : leftModes[y4];
    const int32_t b = y4 > 0 ? mb.predMode[(y4 - 1) * 4 + x4] : topModes[x4];
    int32_t pred = (a < 0 || b < 0) ? 2 : (a < b ? a : b);
    int32_t mode = mb.prevFlag[i] ? pred : (mb.remMode[i] < pred ? mb.remMode[i] : mb.remMode[i] + 1);
    if (is8x8) {
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) mb.predMode[(y4 + y) * 4 + x4 + x] = static_cast<int8_t>(mode);
    } else {
      mb.predMode[y4 * 4 + x4] = static_cast<int8_t>(mode);
    }
  }
}

namespace {

// nC of a block from the counts of its left and upper blocks; left and top
// are the neighbouring macroblocks, null when not available. plane 0 is luma
// (4x4 units 0..3), 1 Cb, 2 Cr (2x2 units 0..1).
inline int32_t NcOf(const MbState& cur, const MbState* left, const MbState* top, int32_t bx, int32_t by,
                    int32_t plane) {
  const int32_t lim = plane == 0 ? 4 : 2;
  const int32_t base = plane == 0 ? 0 : 16 + (plane - 1) * 4;
  int32_t nA = -1, nB = -1;
  if (bx > 0)
    nA = cur.nnz[base + by * lim + bx - 1];
  else if (left)
    nA = left->nnz[base + by * lim + lim - 1];
  if (by > 0)
    nB = cur.nnz[base + (by - 1) * lim + bx];
  else if (top)
    nB = top->nnz[base + (lim - 1) * lim + bx];
  if (nA >= 0 && nB >= 0) return (nA + nB + 1) >> 1;
  if (nA >= 0) return nA;
  if (nB >= 0) return nB;
  return 0;
}

}  // namespace

static inline int32_t VlcRead(BitReader& br, const VlcTable& t) {
  const uint32_t bits = br.PeekBits(t.bits);
  uint16_t e = t.lut[bits >> t.shift];
  if ((e & 31) == 31) e = t.sub[static_cast<uint32_t>(e >> 5) << t.shift | (bits & t.mask)];
  if (!(e & 31)) {
    br.error = 1;
    return -1;
  }
  br.SkipBits(e & 31);
  if (br.error) return -1;
  return e >> 5;
}

// residual_block_cavlc(): the level of scan position i goes to
// dest[scan[i * scanStep]]; only the non-zero levels are written (dest is
// all zero beforehand).
int32_t SliceDecoder::ReadBlockCavlc(BitReader& br, int32_t nC, int32_t maxCoeff, int16_t* dest, const uint8_t* scan,
                                     int32_t scanStep, int32_t* totalOut) {
  const int32_t cls = nC < 0 ? 4 : nC < 2 ? 0 : nC < 4 ? 1 : nC < 8 ? 2 : 3;
  int32_t token = VlcRead(br, cavlcTables_[kCoeffTokenTables + cls]);
  if (token < 0) return kErrBitstream;
  const int32_t total = token >> 2, trailing = token & 3;
  *totalOut = total;
  if (total == 0) return kOk;
  if (total > maxCoeff || trailing > total) return kErrBitstream;
  int32_t level[16];
  int32_t suffixLength = (total > 10 && trailing < 3) ? 1 : 0;
  // The trailing ones' signs in one read.
  const uint32_t signs = br.ReadBits(trailing);
  for (int32_t i = 0; i < trailing; ++i) level[i] = 1 - 2 * static_cast<int32_t>((signs >> (trailing - 1 - i)) & 1);
  for (int32_t i = trailing; i < total; ++i) {
    int32_t prefix = 0;
    // A prefix shorter than 16 bits is read at once from its leading zeros.
    const uint32_t ahead = br.error ? 0 : br.PeekBits(16);
    if (ahead) {
      prefix = __builtin_clz(ahead) - 16;
      br.SkipBits(prefix + 1);
    } else {
      while (!br.ReadBit()) {
        if (br.error || ++prefix > 28) return kErrBitstream;
      }
    }
    int32_t levelCode = (prefix < 15 ? prefix : 15) << suffixLength;
    if (suffixLength > 0 || prefix >= 14) {
      int32_t size = (prefix == 14 && suffixLength == 0) ? 4 : prefix >= 15 ? prefix - 3 : suffixLength;
      if (size > 0) levelCode += static_cast<int32_t>(size > 16 ? br.ReadBits32() >> (32 - size) : br.ReadBits(size));
    }
    if (prefix >= 15 && suffixLength == 0) levelCode += 15;
    if (prefix >= 16) levelCode += (1 << (prefix - 3)) - 4096;
    if (i == trailing && trailing < 3) levelCode += 2;
    int32_t v = (levelCode & 1) ? (-levelCode - 1) >> 1 : (levelCode + 2) >> 1;
    level[i] = v;
    if (suffixLength == 0) suffixLength = 1;
    if ((v < 0 ? -v : v) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
  }
  int32_t zerosLeft = 0;
  if (total < maxCoeff) {
    const VlcTable& t = cavlcTables_[(maxCoeff == 4 ? kChromaDcTotalZerosTables : kTotalZerosTables) + total - 1];
    zerosLeft = VlcRead(br, t);
    if (zerosLeft < 0) return kErrBitstream;
  }
  if (zerosLeft + total > maxCoeff) return kErrBitstream;
  int32_t pos = total + zerosLeft - 1;
  for (int32_t i = 0; i < total; ++i) {
    int32_t run = 0;
    if (zerosLeft > 0 && i < total - 1) {
      run = VlcRead(br, cavlcTables_[kRunBeforeTables + (zerosLeft > 6 ? 6 : zerosLeft - 1)]);
      if (run < 0 || run > zerosLeft) return kErrBitstream;
    }
    if (pos < 0) return kErrBitstream;
    dest[scan[pos * scanStep]] = static_cast<int16_t>(ClampI(level[i], -32768, 32767));
    pos -= 1 + run;
    zerosLeft -= run;
  }
  return br.error ? kErrBitstream : kOk;
}

int32_t SliceDecoder::ReadResidualCavlc(BitReader& br, int32_t mbAddr, MbParse& mb) {
  // The coefficient arrays are all zero here; each block's levels go to
  // their places directly.
  static constexpr uint8_t kIdentity4[4] = {0, 1, 2, 3};
  MbState& cur = mbs_[mbAddr];
  int32_t total = 0;
  const bool i16 = mb.type >= 1 && mb.type <= 24;
  memset(cur.nnz, 0, sizeof(cur.nnz));
  // The neighbours whose counts predict nC, looked up once.
  const MbState* const left = LeftMb(mbAddr);
  const MbState* const top = TopMb(mbAddr);
  if (i16 && ReadBlockCavlc(br, NcOf(cur, left, top, 0, 0, 0), 16, mb.lumaDc, kZigzag4x4, 1, &total) != kOk)
    return kErrBitstream;
  for (int b8 = 0; b8 < 4; ++b8) {
    if (!(mb.cbp & (1 << b8))) continue;
    for (int k = 0; k < 4; ++k) {
      const int32_t blk = b8 * 4 + k;
      const int32_t bx = kBlkX[blk], by = kBlkY[blk];
      const int32_t nC = NcOf(cur, left, top, bx, by, 0);
      int32_t r;
      if (mb.transform8x8)  // the four 4x4 scans interleave in the 8x8 block
        r = ReadBlockCavlc(br, nC, 16, mb.luma8[b8], kZigzag8x8 + k, 4, &total);
      else if (i16)
        r = ReadBlockCavlc(br, nC, 15, mb.luma[by * 4 + bx], kZigzag4x4 + 1, 1, &total);
      else
        r = ReadBlockCavlc(br, nC, 16, mb.luma[by * 4 + bx], kZigzag4x4, 1, &total);
      if (r != kOk) return kErrBitstream;
      cur.nnz[by * 4 + bx] = static_cast<uint8_t>(total);
    }
  }
  if (mb.cbp & 0x30) {
    for (int c = 0; c < 2; ++c)
      if (ReadBlockCavlc(br, -1, 4, mb.chromaDc[c], kIdentity4, 1, &total) != kOk) return kErrBitstream;
  }
  if (mb.cbp & 0x20) {
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 4; ++k) {
        const int32_t bx = k & 1, by = k >> 1;
        if (ReadBlockCavlc(br, NcOf(cur, left, top, bx, by, 1 + c), 15, mb.chroma[c][k], kZigzag4x4 + 1, 1, &total) != kOk)
          return kErrBitstream;
        cur.nnz[16 + c * 4 + k] = static_cast<uint8_t>(total);
      }
  }
  return kOk;
}

int32_t SliceDecoder::DecodeMacroblockCavlc(BitReader& br, int32_t mbAddr, MbParse& mb) {
  SetCurrentMb(mbAddr);
  MbState& cur = mbs_[mbAddr];
  const bool pSlice = slice_->slice_type == 0;
  uint32_t t = br.ReadUe(pSlice ? 30 : 25);
  if (br.error) return kErrBitstream;
  if (pSlice) {
    if (t < 5)
      mb.type = static_cast<uint8_t>(kMbP16x16 + t);
    else
      mb.type = static_cast<uint8_t>(t - 5);
  } else {
    mb.type = static_cast<uint8_t>(t);
  }
  cur.type = mb.type;
  cur.intra = mb.type <= kMbIPcm;
  cur.slice = sliceNum_;
  cur.transform8x8 = 0;
  if (mb.type == kMbIPcm) {
    while (!br.ByteAligned()) br.ReadBit();
    for (int i = 0; i < 384; ++i) mb.pcm[i] = static_cast<uint8_t>(br.ReadBits(8));
    if (br.error) return kErrBitstream;
    return kOk;
  }
  const int32_t numRef = static_cast<int32_t>(slice_->num_ref_idx_l0_active_minus1);
  if (cur.intra) {
    if (mb.type == kMbINxN) {
      if (pps_->transform_8x8_mode_flag) mb.transform8x8 = static_cast<uint8_t>(br.ReadBit());
      const int32_t n = mb.transform8x8 ? 4 : 16;
      for (int32_t i = 0; i < n; ++i) {
        mb.prevFlag[i] = static_cast<uint8_t>(br.ReadBit());
        if (!mb.prevFlag[i]) mb.remMode[i] = static_cast<uint8_t>(br.ReadBits(3));
      }
    } else {
      mb.i16Mode = static_cast<uint8_t>((mb.type - 1) % 4);
    }
    mb.chromaMode = static_cast<uint8_t>(br.ReadUe(3));
    for (int i = 0; i < 4; ++i) mb.ref[i] = -1;
  } else {
    int32_t parts = 0;
    if (mb.type == kMbP8x8 || mb.type == kMbP8x8Ref0) {
      for (int s = 0; s < 4; ++s) mb.subType[s] = static_cast<uint8_t>(br.ReadUe(3));
      for (int s = 0; s < 4; ++s) {
        mb.ref[s] = 0;
        if (numRef > 0 && mb.type == kMbP8x8) mb.ref[s] = static_cast<int8_t>(br.ReadTe(static_cast<uint32_t>(numRef)));
      }
      for (int s = 0; s < 4; ++s) {
        const int32_t np = mb.subType[s] == 0 ? 1 : mb.subType[s] == 3 ? 4 : 2;
        for (int k = 0; k < np; ++k) {
          mb.mvd[parts][0] = static_cast<int16_t>(ClampI(br.ReadSe(), -32768, 32767));
          mb.mvd[parts][1] = static_cast<int16_t>(ClampI(br.ReadSe(), -32768, 32767));
          ++parts;
        }
      }
    } else {
      const int32_t np = mb.type == kMbP16x16 ? 1 : 2;
      int8_t refs[2] = {0, 0};
      for (int p = 0; p < np; ++p)
        if (numRef > 0) refs[p] = static_cast<int8_t>(br.ReadTe(static_cast<uint32_t>(numRef)));
      if (mb.type == kMbP16x16) {
        for (int i = 0; i < 4; ++i) mb.ref[i] = refs[0];
      } else if (mb.type == kMbP16x8) {
        mb.ref[0] = mb.ref[1] = refs[0];
        mb.ref[2] = mb.ref[3] = refs[1];
      } else {
        mb.ref[0] = mb.ref[2] = refs[0];
        mb.ref[1] = mb.ref[3] = refs[1];
      }
      for (int p = 0; p < np; ++p) {
        mb.mvd[p][0] = static_cast<int16_t>(ClampI(br.ReadSe(), -32768, 32767));
        mb.mvd[p][1] = static_cast<int16_t>(ClampI(br.ReadSe(), -32768, 32767));
      }
    }
    if (br.error) return kErrBitstream;
    for (int i = 0; i < 4; ++i)
      if (mb.ref[i] < 0 || mb.ref[i] > numRef) return kErrBitstream;
  }
  if (IsIntra16x16(mb.type)) {
    mb.cbp = Intra16x16Cbp(mb.type);
  } else {
    uint32_t code = br.ReadUe(47);
    if (br.error) return kErrBitstream;
    mb.cbp = cur.intra ? kGolombToIntraCbp[code] : kGolombToInterCbp[code];
    if (TransformSizeFlagFollows(mb.type, mb.cbp, mb.subType, cur.intra, pps_->transform_8x8_mode_flag))
      mb.transform8x8 = static_cast<uint8_t>(br.ReadBit());
  }
  cur.transform8x8 = mb.transform8x8;
  if ((mb.cbp & 15) || (mb.cbp >> 4) || (mb.type >= 1 && mb.type <= 24)) {
    int32_t dq = br.ReadSe();
    if (br.error || dq < -26 || dq > 25) return kErrBitstream;
    qp_ = (qp_ + dq + 52) % 52;
    if (ReadResidualCavlc(br, mbAddr, mb) != kOk) return kErrBitstream;
  } else {
    memset(cur.nnz, 0, sizeof(cur.nnz));
  }
  return br.error ? kErrBitstream : kOk;
}

int32_t SliceDecoder::Reconstruct(int32_t mbAddr, MbParse& mb) {
  // Locals, so that the loops around the kernel calls need not reload them.
  const int32_t stride = stride_;
  const DspTable* const dsp = dsp_;
  MbState& cur = mbs_[mbAddr];
  const int32_t mbx = MbX(mbAddr), mby = MbY(mbAddr);
  uint8_t* luma = pic_->luma + mby * 16 * stride + mbx * 16;
  uint8_t* cb = pic_->cb + mby * 8 * stride + mbx * 8;
  uint8_t* cr = pic_->cr + mby * 8 * stride + mbx * 8;
  cur.qp = static_cast<int8_t>(qp_);
  cur.cbp = mb.cbp;
  cur.chromaMode = mb.chromaMode;
  cur.nzMask = 0;
  if (mb.type == kMbIPcm) {
    for (int y = 0; y < 16; ++y) memcpy(luma + y * stride, mb.pcm + 16 * y, 16);
    for (int y = 0; y < 8; ++y) {
      memcpy(cb + y * stride, mb.pcm + 256 + 8 * y, 8);
      memcpy(cr + y * stride, mb.pcm + 320 + 8 * y, 8);
    }
    memset(cur.nnz, 16, sizeof(cur.nnz));
    cur.nzMask = 0xFFFF;
    cur.qp = 0;  // I_PCM is filtered with qP 0
    memset(cur.predMode, 2, sizeof(cur.predMode));
    for (int i = 0; i < 4; ++i) {
      cur.ref[i] = -1;
      cur.refPic[i] = -1;
    }
    memset(cur.mv, 0, sizeof(cur.mv));
    return kOk;
  }
  const bool noResidual = residualLoss_;
  const int32_t qp = qp_;
  const int32_t q6 = qp / 6, r6 = qp % 6;
  const bool intra = cur.intra;
  // Dequantise the luma blocks that carry coefficients.
  if (mb.transform8x8) {
    const uint8_t (*ls)[64] = levelScale8x8_[intra ? 0 : 1];
    for (int b8 = 0; b8 < 4; ++b8) {
      if (!(mb.cbp & (1 << b8)) || !AnyCoefficient<64>(mb.luma8[b8])) continue;
      bool any = false;
      for (int i = 0; i < 64; ++i) {
        int32_t c = mb.luma8[b8][i];
        if (!c) continue;
        any = true;
        const int32_t scale = scaled8x8_ ? ls[r6][i] * kNormAdjust8x8[r6][Class8x8(i)]
                                         : 16 * kNormAdjust8x8[r6][Class8x8(i)];
        mb.luma8[b8][i] = Sat16(((static_cast<int64_t>(c) * scale * (int64_t(1) << q6)) + 32) >> 6);
      }
      if (any) {
        const int32_t bx = (b8 & 1) * 2, by = (b8 >> 1) * 2;
        cur.nzMask |= static_cast<uint16_t>((0x33u << (by * 4 + bx)));
      }
    }
  } else if ((mb.type >= 1 && mb.type <= 24) || (mb.cbp & 15)) {
    // The 4x4 blocks (raster bits) of the coded 8x8 blocks.
    uint32_t coded = 0;
    for (int b8 = 0; b8 < 4; ++b8)
      if (mb.cbp & (1 << b8)) coded |= 0x33u << ((b8 >> 1) * 8 + (b8 & 1) * 2);
    for (; coded; coded &= coded - 1) {
      const int32_t r = __builtin_ctz(coded);
      int16_t* c = mb.luma[r];
      if (!AnyCoefficient<16>(c)) continue;
      bool any = false;
      for (int i = 0; i < 16; ++i) {
        if (!c[i]) continue;
        any = true;
        const int32_t scale = 16 * kNormAdjust4x4[r6][Class4x4(i)];
        c[i] = Sat16(((static_cast<int64_t>(c[i]) * scale * (int64_t(1) << q6)) + 8) >> 4);
      }
      if (any) cur.nzMask |= static_cast<uint16_t>(1u << r);
    }
  }
  if (intra) {
    const int32_t nb = IntraNeighbours(mbAddr);
    if (mb.type == kMbINxN) {
      IntraPredMode4x4(mbAddr, mb, mb.transform8x8);
      memcpy(cur.predMode, mb.predMode, 16);
      if (mb.transform8x8) {
        for (int b8 = 0; b8 < 4; ++b8) {
          const int32_t px = (b8 & 1) * 8, py = (b8 >> 1) * 8;
          uint8_t* p = luma + py * stride + px;
          dsp->intraPred8x8(p, stride, p, stride, mb.predMode[(py / 4) * 4 + px / 4],
                             IntraFlags(nb, px, py, 8, true));
          if (!noResidual && (mb.cbp & (1 << b8))) dsp->idctAdd8x8(mb.luma8[b8], p, stride);
        }
      } else {
        for (int blk = 0; blk < 16; ++blk) {
          const int32_t bx = kBlkX[blk], by = kBlkY[blk];
          uint8_t* p = luma + by * 4 * stride + bx * 4;
          dsp->intraPred4x4(p, stride, p, stride, mb.predMode[by * 4 + bx], kIntraFlags4x4.f[nb & 15][blk]);
          if (!noResidual && (cur.nzMask & (1u << (by * 4 + bx)))) dsp->idctAdd4x4(mb.luma[by * 4 + bx], p, stride);
        }
      }
    } else {
      memset(cur.predMode, 2, sizeof(cur.predMode));
      dsp->intraPred16x16(luma, stride, luma, stride, mb.i16Mode, IntraFlags(nb, 0, 0, 16, true));
      // All-zero DC levels stay zero.
      if (AnyCoefficient<16>(mb.lumaDc)) dsp->lumaDcDequant(mb.lumaDc, qp);
      for (int r = 0; r < 16; ++r) mb.luma[r][0] = mb.lumaDc[r];
      if (!noResidual)
        for (int by = 0; by < 4; ++by) {
          uint8_t* row = luma + by * 4 * stride;
          for (int bx = 0; bx < 4; ++bx) {
            const int r = by * 4 + bx;
            int16_t* c = mb.luma[r];
            if (cur.nzMask & (1u << r))
              dsp->idctAdd4x4(c, row + bx * 4, stride);
            else if (c[0])
              dsp->dcAdd4x4(c, row + bx * 4, stride);
          }
        }
    }
    PropagateErrors(mbAddr, true, mb.type == kMbINxN ? -1 : mb.i16Mode);
    const int32_t cf = IntraFlags(nb, 0, 0, 8, false);
    dsp->intraPredChroma(cb, stride, cb, stride, mb.chromaMode, cf);
    dsp->intraPredChroma(cr, stride, cr, stride, mb.chromaMode, cf);
    for (int i = 0; i < 4; ++i) {
      cur.ref[i] = -1;
      cur.refPic[i] = -1;
    }
    memset(cur.mv, 0, sizeof(cur.mv));
  } else {
    memset(cur.predMode, 2, sizeof(cur.predMode));
    PredictMotion(mbAddr, mb);
    for (int i = 0; i < 4; ++i) {
      FrameStore* rp = (mb.ref[i] >= 0 && mb.ref[i] < 32) ? slice_->refList0[mb.ref[i]] : nullptr;
      cur.refPic[i] = static_cast<int8_t>(rp ? rp->index : -1);
    }
    switch (mb.type) {
      case kMbP16x16:
        PredictPartition(mbAddr, 0, 0, 4, 4);
        break;
      case kMbP16x8:
        InterPredict(mbAddr, 0, 0, 4, 2);
        InterPredict(mbAddr, 0, 2, 4, 2);
        break;
      case kMbP8x16:
        InterPredict(mbAddr, 0, 0, 2, 4);
        InterPredict(mbAddr, 2, 0, 2, 4);
        break;
      default:
        for (int s = 0; s < 4; ++s) {
          const int32_t x0 = (s & 1) * 2, y0 = (s >> 1) * 2;
          switch (mb.subType[s]) {
            case 0: InterPredict(mbAddr, x0, y0, 2, 2); break;
            case 1:
              InterPredict(mbAddr, x0, y0, 2, 1);
              InterPredict(mbAddr, x0, y0 + 1, 2, 1);
              break;
            case 2:
              InterPredict(mbAddr, x0, y0, 1, 2);
              InterPredict(mbAddr, x0 + 1, y0, 1, 2);
              break;
            default:
              for (int k = 0; k < 4; ++k) InterPredict(mbAddr, x0 + (k & 1), y0 + (k >> 1), 1, 1);
              break;
          }
        }
        break;
    }
    PropagateErrors(mbAddr, false, -1);
    if (pic_->motionStats.enabled) pic_->motionStats.Add(cur.mv[5][0], cur.mv[5][1]);
    if (!noResidual) {
      if (mb.transform8x8) {
        for (int b8 = 0; b8 < 4; ++b8)
          if (mb.cbp & (1 << b8)) {
            uint8_t* p = luma + (b8 >> 1) * 8 * stride + (b8 & 1) * 8;
            dsp->idctAdd8x8(mb.luma8[b8], p, stride);
          }
      } else {
        for (uint32_t m = cur.nzMask; m; m &= m - 1) {
          const int32_t r = __builtin_ctz(m);
          dsp->idctAdd4x4(mb.luma[r], luma + (r >> 2) * 4 * stride + (r & 3) * 4, stride);
        }
      }
    }
  }
  // Chroma residual.
  if ((mb.cbp >> 4) && !noResidual) {
    for (int c = 0; c < 2; ++c) {
      const int32_t offset = c == 0 ? pps_->chroma_qp_index_offset : pps_->second_chroma_qp_index_offset;
      const int32_t qpc = kChromaQp[ClampI(qp + offset, 0, 51)];
      const int32_t cq6 = qpc / 6, cr6 = qpc % 6;
      ChromaDcDequant(mb.chromaDc[c], qpc);
      const int16_t* dc = mb.chromaDc[c];
      uint8_t* base = c == 0 ? cb : cr;
      for (int k = 0; k < 4; ++k) {
        int16_t* blk = mb.chroma[c][k];
        bool ac = false;
        if ((mb.cbp & 0x20) && AnyCoefficient<15>(blk + 1))
          for (int i = 1; i < 16; ++i) {
            if (!blk[i]) continue;
            ac = true;
            blk[i] = Sat16(((static_cast<int64_t>(blk[i]) * 16 * kNormAdjust4x4[cr6][Class4x4(i)] * (int64_t(1) << cq6)) + 8) >> 4);
          }
        blk[0] = dc[k];
        uint8_t* p = base + (k & 2 ? 4 * stride : 0) + (k & 1) * 4;
        if (ac)
          dsp->idctAdd4x4(blk, p, stride);
        else if (blk[0])
          dsp->dcAdd4x4(blk, p, stride);
      }
    }
  }
  return kOk;
}

int32_t SliceDecoder::DecodeSlice(const SliceRecord& slice, int32_t sliceNum, CodecContext* ctx) {
  ctx_ = ctx;
  slice_ = &slice;
  pps_ = ctx->pps;
  sps_ = ctx->sps;
  sliceNum_ = sliceNum;
  if (!pic_ || !pps_ || !sps_ || mbs_.empty()) return kErrArgument;
  if (slice.slice_type != 0 && slice.slice_type != 2) return kErrNotHandled;
  // 8x8 scaling: LevelScale without normAdjust, raster order.
  scaled8x8_ = false;
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < 64; ++k) {
      uint8_t w = pps_->scalingList8x8[l][k];
      if (w != 16) scaled8x8_ = true;
      for (int m = 0; m < 6; ++m) levelScale8x8_[l][m][kZigzag8x8[k]] = w;
    }
  const SliceDeblockParams params = DeblockParamsOf(slice);
  if (static_cast<int32_t>(sliceParams_.size()) <= sliceNum) sliceParams_.resize(static_cast<size_t>(sliceNum) + 1);
  sliceParams_[static_cast<size_t>(sliceNum)] = params;

  qp_ = 26 + pps_->pic_init_qp_minus26 + slice.slice_qp_delta;
  if (pps_->entropy_coding_mode_flag) {
    const int32_t r = DecodeSliceCabac(slice);
    FilterDecodedRows();
    return r;
  }
  cavlcTables_ = CavlcTableSet();
  BitReader br;
  br.Init(slice.nalStart, slice.nalLength, 0);
  br.SkipBits(slice.headerBits);
  if (br.error) return kErrBitstream;
  const int32_t total = mbWidth_ * mbHeight_;
  int32_t mbAddr = static_cast<int32_t>(slice.first_mb_in_slice);
  const bool pSlice = slice.slice_type == 0;
  MbParse* mb = new (std::nothrow) MbParse;
  if (!mb) return kErrNoMemory;
  memset(mb, 0, sizeof(*mb));
  int32_t result = kOk;
  bool more = true;
  while (more) {
    if (mbAddr >= total) {
      result = kErrBitstream;
      break;
    }
    if (pSlice) {
      uint32_t run = br.ReadUe(static_cast<uint32_t>(total));
      if (br.error) {
        result = kErrBitstream;
        break;
      }
      bool overrun = false;
      for (uint32_t k = 0; k < run; ++k) {
        if (mbAddr >= total || mbs_[mbAddr].slice >= 0) {
          overrun = true;
          break;
        }
        DecodeSkip(mbAddr);
        RowEndFilter(mbAddr);
        ++mbAddr;
      }
      if (overrun) {
        result = kErrBitstream;
        break;
      }
      if (run > 0 && !br.MoreRbspData()) break;
      if (mbAddr >= total) {
        result = kErrBitstream;
        break;
      }
    }
    if (mbs_[mbAddr].slice >= 0) {  // overlaps an earlier slice
      result = kErrBitstream;
      break;
    }
    // The coefficient arrays are zero from the start or from the last
    // macroblock's ClearCoefficients.
    mb->ClearSyntax();
    if (DecodeMacroblockCavlc(br, mbAddr, *mb) != kOk) {
      mbs_[mbAddr].slice = -1;
      result = kErrBitstream;
      break;
    }
    Reconstruct(mbAddr, *mb);
    mb->ClearCoefficients();
    RowEndFilter(mbAddr);
    ++mbAddr;
    more = br.MoreRbspData();
  }
  delete mb;
  FilterDecodedRows();
  return result;
}

int32_t SliceDecoder::ConcealByMotion(CodecContext* ctx, FrameStore* lost, FrameStore* ref, const int16_t* mvs,
                                      int32_t granularity) {
  if (!ctx || !lost || !ref || !mvs) return kErrArgument;
  missingSource_ = nullptr;
  int32_t r = BeginPicture(ctx, lost, true);
  if (r != kOk) return r;
  SliceRecord carrier;
  memset(&carrier, 0, sizeof(carrier));
  carrier.refList0[0] = ref;
  carrier.refCount0 = 1;
  slice_ = &carrier;
  pps_ = ctx->pps;
  noWeights_ = true;
  const int32_t step = granularity == 16 ? 4 : granularity == 8 ? 2 : 1;
  const int32_t w4 = mbWidth_ * 4;
  for (int32_t a = 0; a < static_cast<int32_t>(mbs_.size()); ++a) {
    MbState& m = mbs_[a];
    m.slice = 0;
    m.type = kMbPSkip;
    m.intra = 0;
    for (int i = 0; i < 4; ++i) {
      m.ref[i] = 0;
      m.refPic[i] = static_cast<int8_t>(ref->index);
    }
    const int32_t mx4 = (a % mbWidth_) * 4, my4 = (a / mbWidth_) * 4;
    for (int i = 0; i < 16; ++i) {
      const int32_t idx = (my4 + (i >> 2)) * w4 + mx4 + (i & 3);
      m.mv[i][0] = mvs[2 * idx];
      m.mv[i][1] = mvs[2 * idx + 1];
    }
    for (int32_t y = 0; y < 4; y += step)
      for (int32_t x = 0; x < 4; x += step) InterPredict(a, x, y, step, step);
  }
  noWeights_ = false;
  slice_ = nullptr;
  return kOk;
}

void SliceDecoder::FilterDecodedRows() {
  const int32_t total = static_cast<int32_t>(mbs_.size());
  while (decodedPrefix_ < total && mbs_[decodedPrefix_].slice >= 0) ++decodedPrefix_;
  const int32_t rows = decodedPrefix_ / mbWidth_;  // wholly decoded
  if (filteredRows_ + 1 >= rows) return;
  const DeblockView view = {dsp_, ctx_->pps, pic_, stride_, mbWidth_, mbs_.data(), sliceParams_.data(),
                            static_cast<int32_t>(sliceParams_.size())};
  DeblockThresholds last;
  for (; filteredRows_ + 1 < rows; ++filteredRows_) DeblockMacroblockRow(view, filteredRows_, &last);
}

void SliceDecoder::DeblockPicture() {
  const DeblockView view = {dsp_, ctx_->pps, pic_, stride_, mbWidth_, mbs_.data(), sliceParams_.data(),
                            static_cast<int32_t>(sliceParams_.size())};
  DeblockThresholds last;
  for (int32_t y = filteredRows_; y < mbHeight_; ++y) DeblockMacroblockRow(view, y, &last);
  filteredRows_ = mbHeight_;
}

namespace {

// Filters macroblock q (column mbx, row mby) of slice parameters sp whose
// strengths may be non-zero, with left and top its neighbours across the
// outer edges (null: not filtered). Out of line: the row loop keeps only
// the quick tests.
[[gnu::noinline]] void FilterMacroblock(const DeblockView& v, int32_t mbx, int32_t mby, const MbState& q,
                                        const MbState* left, const MbState* top, const SliceDeblockParams& sp,
                                        DeblockThresholds* last) {
  DeblockThresholds& t = *last;
  if (!BoundaryStrengths(q, left, top, t.bs)) return;
  const PicParamSet* pps = v.pps;
  const int32_t cbOffset = pps->chroma_qp_index_offset, crOffset = pps->second_chroma_qp_index_offset;
  const bool crOwn = crOffset != cbOffset;
  const int32_t ql = left ? left->qp : q.qp, qt = top ? top->qp : q.qp;
  if (t.params != &sp || t.qp[0] != q.qp || t.qp[1] != ql || t.qp[2] != qt) {
    t.params = &sp;
    t.qp[0] = q.qp;
    t.qp[1] = ql;
    t.qp[2] = qt;
    // Thresholds of a plane for the left, top and inner edges, as alpha,
    // beta and the tC0 rows indexed by strength, from the QPs of q and of
    // its left and top neighbours (those of q where an edge is not filtered).
    auto thresholds = [&sp](int32_t qq, int32_t l, int32_t tp, uint8_t alpha[3], uint8_t beta[3], uint8_t rows[3][4]) {
      const int32_t qps[3] = {(l + qq + 1) >> 1, (tp + qq + 1) >> 1, qq};
      for (int k = 0; k < 3; ++k) {
        const EdgeThresholds& e = sp.byQp[ClampI(qps[k], 0, 51)];
        alpha[k] = e.alpha;
        beta[k] = e.beta;
        memcpy(rows[k], e.row, 4);
      }
    };
    auto chromaQp = [](int32_t qp, int32_t offset) { return kChromaQp[ClampI(qp + offset, 0, 51)]; };
    thresholds(q.qp, ql, qt, t.alpha[0], t.beta[0], t.rows[0]);
    // Cb and Cr share their thresholds when their QP offsets are equal.
    thresholds(chromaQp(q.qp, cbOffset), chromaQp(ql, cbOffset), chromaQp(qt, cbOffset), t.alpha[1], t.beta[1],
               t.rows[1]);
    if (crOwn)
      thresholds(chromaQp(q.qp, crOffset), chromaQp(ql, crOffset), chromaQp(qt, crOffset), t.alpha[2], t.beta[2],
                 t.rows[2]);
    // Chroma rows equal to the luma ones (chroma QPs equal to luma QPs, as
    // below 30 with no offset) give the luma values of luma edges 0 and 2:
    // both take row[0], 0xFF, for strength 4.
    t.chromaAsLuma = memcmp(t.rows[0], t.rows[1], sizeof(t.rows[0])) == 0;
  }
  const DspTable& dsp = *v.dsp;
  dsp.deblockLumaTc0(t.tc0, t.bs, t.rows[0][2], t.rows[0][0], t.rows[0][1]);
  if (t.chromaAsLuma) {
    // Luma edges 0 and 2 of each direction: words 0, 2, 4 and 6.
    StrengthWords lo, hi;
    memcpy(&lo, t.tc0, sizeof(lo));
    memcpy(&hi, t.tc0 + 16, sizeof(hi));
    const StrengthWords even = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
    memcpy(t.tcc[0], &even, sizeof(even));
  } else {
    dsp.deblockChromaTc0(t.tcc[0], t.bs, t.rows[1][2], t.rows[1][0], t.rows[1][1]);
  }
  if (crOwn) dsp.deblockChromaTc0(t.tcc[1], t.bs, t.rows[2][2], t.rows[2][0], t.rows[2][1]);
  // The planes' addresses after the tC0 calls, from one offset (the luma
  // one twice the chroma one): fewer values live across the calls.
  const ptrdiff_t stride = v.stride;
  const FrameStore& pic = *v.picture;
  const ptrdiff_t chromaOffset = (mby * stride + mbx) * 8;
  uint8_t* const cr = pic.cr + chromaOffset;
  dsp.deblockLumaMb(pic.luma + 2 * chromaOffset, static_cast<int32_t>(stride), t.alpha[0], t.beta[0], t.tc0, t.bs);
  dsp.deblockChromaMb(pic.cb + chromaOffset, static_cast<int32_t>(stride), t.alpha[1], t.beta[1], t.tcc[0], t.bs);
  // Cr with Cb's thresholds unless its offset is its own (one call each,
  // the arguments fixed).
  if (crOwn)
    dsp.deblockChromaMb(cr, static_cast<int32_t>(stride), t.alpha[2], t.beta[2], t.tcc[1], t.bs);
  else
    dsp.deblockChromaMb(cr, static_cast<int32_t>(stride), t.alpha[1], t.beta[1], t.tcc[0], t.bs);
}

}  // namespace

namespace {

// The state of a pass along a macroblock row: the parameters of the last
// slice met (its number INT32_MIN: none yet) and whether the macroblock
// before passed the still test.
struct RowPass {
  int32_t slice = INT32_MIN;
  const SliceDeblockParams* params = nullptr;
  int32_t disableIdc = 1;
  bool still = false;
  int32_t slicesMet = 0;  // changes of slice (or undecoded macroblocks) met
};

// Filters macroblock q unless the still test finds all its strengths 0
// (inter q without coefficients only: those give strengths of 2 at once);
// returns whether it did find so.
__attribute__((always_inline)) inline bool TestAndFilter(const DeblockView& v, int32_t mbx, int32_t mby,
                                                        const MbState& q, const MbState* left, const MbState* top,
                                                        const SliceDeblockParams& sp, bool leftStill,
                                                        DeblockThresholds* last) {
  if (!q.intra && !q.nzMask && StillMacroblock(q, left, top, leftStill)) return true;
  FilterMacroblock(v, mbx, mby, q, left, top, sp, last);
  return false;
}

// Macroblock mbx of the row (kLeft: it has a column to its left; kAbove:
// the row has one above it).
template <bool kLeft, bool kAbove>
__attribute__((always_inline)) inline void RowMacroblock(const DeblockView& v, int32_t mbx, int32_t mby,
                                                        const MbState* row, const MbState* above, RowPass& r,
                                                        DeblockThresholds* last) {
  const bool leftStill = r.still;
  r.still = false;
  const MbState& q = row[mbx];
  if (q.slice != r.slice) {
    ++r.slicesMet;
    if (static_cast<uint32_t>(q.slice) >= static_cast<uint32_t>(v.sliceCount)) return;  // or not decoded
    r.slice = q.slice;
    r.params = v.sliceParams + r.slice;
    r.disableIdc = r.params->disableIdc;
  }
  if (r.disableIdc == 1) return;
  const MbState* left = kLeft && row[mbx - 1].slice >= 0 ? &row[mbx - 1] : nullptr;
  const MbState* top = kAbove && above[mbx].slice >= 0 ? &above[mbx] : nullptr;
  if (r.disableIdc == 2) {
    if (left && left->slice != q.slice) left = nullptr;
    if (top && top->slice != q.slice) top = nullptr;
  }
  r.still = TestAndFilter(v, mbx, mby, q, left, top, *r.params, leftStill, last);
}

// Whether all mbWidth macroblocks from row on are of slice s.
inline bool RowOfSlice(const MbState* row, int32_t mbWidth, int32_t s) {
  for (int32_t x = 0; x < mbWidth; ++x)
    if (row[x].slice != s) return false;
  return true;
}

// The macroblocks of the row from column 0 on while they are of the slice
// of the first, one filtered (of parameters sp) whose macroblocks fill the
// row above: every left and top neighbour is filtered across, with no test
// of slices. Returns the column it stopped at (mbWidth: the row's end) and
// in *still whether the macroblock before it passed the still test.
template <bool kAbove>
int32_t FilterRunOfSlice(const DeblockView& v, int32_t mby, const MbState* row, const MbState* above,
                         const SliceDeblockParams& sp, DeblockThresholds* last, bool* still) {
  const int32_t mbWidth = v.mbWidth, s = row[0].slice;
  bool leftStill = TestAndFilter(v, 0, mby, row[0], nullptr, kAbove ? &above[0] : nullptr, sp, false, last);
  int32_t mbx = 1;
  for (; mbx < mbWidth && row[mbx].slice == s; ++mbx)
    leftStill =
        TestAndFilter(v, mbx, mby, row[mbx], &row[mbx - 1], kAbove ? &above[mbx] : nullptr, sp, leftStill, last);
  *still = leftStill;
  return mbx;
}

// The row with or without one above it: the first macroblock apart, the
// others in a loop without the tests of the edges of the picture. A row
// that starts in the slice that fills the row above (as in pictures of one
// slice) is filtered without the tests of slices while it stays in it.
template <bool kAbove>
void FilterRow(const DeblockView& v, int32_t mby, DeblockThresholds* last) {
  const int32_t mbWidth = v.mbWidth;
  const MbState* const row = v.mbs + mby * mbWidth;
  const MbState* const above = kAbove ? row - mbWidth : nullptr;
  if (mbWidth <= 0) return;
  const int32_t s = row[0].slice;
  RowPass r;
  int32_t mbx = 1;
  if (static_cast<uint32_t>(s) < static_cast<uint32_t>(v.sliceCount) && v.sliceParams[s].disableIdc != 1 &&
      (!kAbove || (last->oneSliceRow == mby - 1 && last->oneSlice == s) || RowOfSlice(above, mbWidth, s))) {
    mbx = FilterRunOfSlice<kAbove>(v, mby, row, above, v.sliceParams[s], last, &r.still);
    if (mbx == mbWidth) {
      last->oneSliceRow = mby;
      last->oneSlice = s;
      return;
    }
  } else {
    RowMacroblock<false, kAbove>(v, 0, mby, row, above, r, last);
  }
  for (; mbx < mbWidth; ++mbx) RowMacroblock<true, kAbove>(v, mbx, mby, row, above, r, last);
  // Passed from column 0 with one slice met: the row is of that slice.
  if (r.slicesMet == 1 && r.slice == s) {
    last->oneSliceRow = mby;
    last->oneSlice = s;
  }
}

}  // namespace

void DeblockMacroblockRow(const DeblockView& v, int32_t mby, DeblockThresholds* last) {
  if (mby > 0)
    FilterRow<true>(v, mby, last);
  else
    FilterRow<false>(v, mby, last);
}

}  // namespace TLXVC
