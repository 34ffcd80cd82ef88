#include "codec/encoder/motion_search.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/kernels/dsp_table.h"

namespace TLXVC {

namespace {

const int32_t kLevelBySpeed[16] = {2, 2, 2, 2, 2, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// Early-stop and wide-search thresholds by size class (width / 8 + height / 8).
const int32_t kT1[5] = {400, 100, 200, 400, 800};
const int32_t kT2[5] = {4000, 1000, 2000, 4000, 1200};

// Diamond directions 0 left, 1 up, 2 right, 3 down, stored so that
// directions d - 1, d, d + 1 are entries d, d + 1, d + 2.
const int32_t kDiamond[6][2] = {{0, 4}, {-4, 0}, {0, -4}, {4, 0}, {0, 4}, {-4, 0}};
// Hexagon directions 0..5 stored the same way.
const int32_t kHexagon[8][2] = {{-8, 4}, {-8, -4}, {0, -8}, {8, -4}, {8, 4}, {0, 8}, {-8, 4}, {-8, -4}};
const int32_t kNextHexDir[8] = {5, 0, 1, 2, 3, 4, 5, 0};
const int32_t kMultiHex[16][2] = {{-16, 0}, {-16, 4}, {-16, 8}, {-8, 12}, {0, 16},   {8, 12},  {16, 8},   {16, 4},
                                  {16, 0},  {16, -4}, {16, -8}, {8, -12}, {0, -16}, {-8, -12}, {-16, -8}, {-16, -4}};
const int32_t kSquare[8][2] = {{-4, -4}, {0, -4}, {4, -4}, {4, 0}, {4, 4}, {0, 4}, {-4, 4}, {-4, 0}};
// The corners of kSquare in its order.
const int32_t kSquareCorners[4][2] = {{-4, -4}, {4, -4}, {4, 4}, {-4, 4}};

int32_t PackVector(int32_t x, int32_t y) {
  return static_cast<int32_t>((static_cast<uint32_t>(x) & 0xFFFFu) | (static_cast<uint32_t>(y) << 16));
}

// PackVector of (cx, cy) + offsets[i] for N (3 or 4) offsets into
// v[0..N-1] (v holds 4). On SSE2 the pairs are added as vectors and packed
// to 16 bits with saturation, which leaves them as they are: a measured
// position lies within the vector ranges give or take a pattern's reach,
// far inside 16 bits.
template <int N>
__attribute__((always_inline)) inline void PackVectors(int32_t cx, int32_t cy, const int32_t (*offsets)[2],
                                                       int32_t v[4]) {
#if defined(__SSE2__)
  const __m128i c = _mm_set_epi32(cy, cx, cy, cx);
  const __m128i* o = reinterpret_cast<const __m128i*>(offsets);
  const __m128i first = _mm_add_epi32(c, _mm_loadu_si128(o));
  // The fourth pair is read only when there is one.
  const __m128i second = _mm_add_epi32(c, N == 4 ? _mm_loadu_si128(o + 1) : _mm_loadl_epi64(o + 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm_packs_epi32(first, second));
#else
#pragma GCC unroll 4
  for (int i = 0; i < N; ++i) v[i] = PackVector(cx + offsets[i][0], cy + offsets[i][1]);
#endif
}

// Where each pattern table's address offsets start in
// MotionSearchState::patternDeltas.
constexpr int32_t kDiamondAt = 0, kHexagonAt = 6, kSquareAt = 14, kCornersAt = 22, kRowAt = 26, kColumnAt = 30,
                  kMultiHexAt = 34;
static_assert(kMultiHexAt + 16 == MotionSearchState::kPatternDeltas, "the state holds every table's offsets");

// Offsets of single positions and of the cross runs, in quarter samples.
const int32_t kAtCentre[1][2] = {{0, 0}};
const intptr_t kAtCentreDelta[1] = {0};
const int32_t kRow[4][2] = {{0, 0}, {8, 0}, {16, 0}, {24, 0}};
const int32_t kColumn[4][2] = {{0, 0}, {0, 8}, {0, 16}, {0, 24}};

// The address offsets of the pattern tables for the state's plane stride
// (their offsets are multiples of 4: whole samples).
void FillPatternDeltas(MotionSearchState* s) {
  const intptr_t stride = s->codec->stride;
  struct Table {
    const int32_t (*offsets)[2];
    int32_t count, at;
  };
  const Table tables[] = {{kDiamond, 6, kDiamondAt}, {kHexagon, 8, kHexagonAt}, {kSquare, 8, kSquareAt},
                          {kSquareCorners, 4, kCornersAt}, {kRow, 4, kRowAt}, {kColumn, 4, kColumnAt},
                          {kMultiHex, 16, kMultiHexAt}};
  for (const Table& t : tables)
    for (int32_t i = 0; i < t.count; ++i)
      s->patternDeltas[t.at + i] = (t.offsets[i][1] >> 2) * stride + (t.offsets[i][0] >> 2);
  s->patternStride = stride;
}

// Whether a search takes the plain form: lambda >= 0 and a window that
// holds a position (its bounds are then tested as unsigned distances from
// the lower ones).
__attribute__((always_inline)) inline bool PlainSearch(const MotionSearchState& s, int32_t lambda) {
  const MotionSearchState::VectorWindow& w = s.Window();
  return (lambda | (w.maxX - w.minX) | (w.maxY - w.minY)) >= 0;
}

// One search run: measures positions in batches through the kernels taken
// from the table once, and keeps the best cost. Partitions: 16x16 blocks
// whose sub-partition minima are kept as well. Plain: lambda >= 0 and a
// window that is not empty (PlainSearch), known at compile time so that
// the costs test neither.
template <bool Partitions, bool Plain>
class Searcher {
 public:
  Searcher(MotionSearchState* s, const uint8_t* ref, const uint8_t* src, int32_t srcStride, int32_t lambda,
           int32_t width, int32_t height)
      : s_(s),
        ref_(ref),
        src_(src),
        srcStride_(srcStride),
        stride_(s->codec->stride),
        lambda_(lambda),
        rows_(height),
        predX_(s->predX),
        predY_(s->predY),
        minX_(s->Window().minX),
        minY_(s->Window().minY),
        maxX_(s->Window().maxX),
        maxY_(s->Window().maxY),
        spanX_(static_cast<uint32_t>(maxX_) - static_cast<uint32_t>(minX_)),
        spanY_(static_cast<uint32_t>(maxY_) - static_cast<uint32_t>(minY_)) {
    TakeKernels(width);
    // A position's bits are bitsX_[x] + bitsY_[y]: the table read from
    // the predictor.
    bitsX_ = s->mvBits - predX_;
    bitsY_ = s->mvBits - predY_;
  }
  // The set-up that blocks of one size and source stride share; Restart
  // gives each block the rest.
  Searcher(MotionSearchState* s, int32_t srcStride, int32_t lambda, int32_t width, int32_t height)
      : s_(s),
        ref_(nullptr),
        src_(nullptr),
        srcStride_(srcStride),
        stride_(s->codec->stride),
        lambda_(lambda),
        rows_(height),
        predX_(0),
        predY_(0),
        minX_(0),
        minY_(0),
        maxX_(0),
        maxY_(0),
        spanX_(0),
        spanY_(0) {
    TakeKernels(width);
    bitsX_ = bitsY_ = s->mvBits;
  }
  // The set-up for another block of the same size and source stride:
  // reference and source at vector (0, 0), predictor and window; the
  // search starts afresh.
  void Restart(const uint8_t* ref, const uint8_t* src, int32_t predX, int32_t predY,
               const MotionSearchState::VectorWindow& w) {
    ref_ = at_ = ref;
    src_ = src;
    predX_ = predX;
    predY_ = predY;
    minX_ = w.minX;
    minY_ = w.minY;
    maxX_ = w.maxX;
    maxY_ = w.maxY;
    spanX_ = static_cast<uint32_t>(maxX_) - static_cast<uint32_t>(minX_);
    spanY_ = static_cast<uint32_t>(maxY_) - static_cast<uint32_t>(minY_);
    bitsX_ = s_->mvBits - predX_;
    bitsY_ = s_->mvBits - predY_;
    x = y = 0;
    best = MotionSearchState::kNoCost;
    centres_ = 0;
  }

  // The address offsets of the pattern tables' entries.
  const intptr_t* Deltas(int32_t table) const { return deltas_ + table; }

  int32_t x = 0, y = 0, best = MotionSearchState::kNoCost;

  // A position measured once cannot win when measured again (the best
  // cost only falls, and the partition minima keep the earlier of equal
  // costs), so the search notes the centres whose four diamond neighbours
  // it has measured and skips those neighbours later.
  void NoteDiamondCentre(int32_t cx, int32_t cy) {
    if (centres_ == kMaxCentres) return;
    centreX_[centres_] = cx;
    centreY_[centres_] = cy;
    ++centres_;
  }
  bool IsDiamondCentre(int32_t cx, int32_t cy) const {
    for (int32_t i = 0; i < centres_; ++i)
      if (centreX_[i] == cx && centreY_[i] == cy) return true;
    return false;
  }
  // All four distances to the window's edges at least 0 (the sign bits of
  // their union clear), without a branch for each; plain: the distances
  // from the lower edges, unsigned, within the window's spans.
  bool Inside(int32_t px, int32_t py) const {
    if constexpr (Plain)
      return (static_cast<uint32_t>(px) - static_cast<uint32_t>(minX_) <= spanX_) &
             (static_cast<uint32_t>(py) - static_cast<uint32_t>(minY_) <= spanY_);
    return ((px - minX_) | (maxX_ - px) | (py - minY_) | (maxY_ - py)) >= 0;
  }

  // Measures the N (1, 3 or 4) positions (cx, cy) + offsets[i], whole
  // samples apart, in order (deltas[i]: offsets[i]'s address offset); moves
  // to each strictly better one and returns the index of the last, or -1.
  // Known: the caller has found every position inside the window. A
  // position moved to is always inside it.
  // Inlined at every pattern step: most batches end at the first
  // comparison, and the call's register saves and reloads cost as much.
  // Its loops over the batch are unrolled (the compiler keeps the ones of
  // three as loops otherwise).
  template <int N, bool Known = false>
  __attribute__((always_inline)) int32_t Try(int32_t cx, int32_t cy, const int32_t (*offsets)[2],
                                             const intptr_t* deltas) {
    return TryFrom<N, Known>(cx, cy, Address(cx, cy), offsets, deltas);
  }
  // Try around the current position, from its address as kept (the
  // steps from it take no address arithmetic); Here: that address.
  template <int N>
  __attribute__((always_inline)) int32_t TryHere(const int32_t (*offsets)[2], const intptr_t* deltas) {
    return TryFrom<N, false>(x, y, at_, offsets, deltas);
  }
  const uint8_t* Here() const { return at_; }
  // Try of the centre (cx, cy) whose address is c.
  template <int N, bool Known>
  __attribute__((always_inline)) int32_t TryFrom(int32_t cx, int32_t cy, const uint8_t* c,
                                                 const int32_t (*offsets)[2], const intptr_t* deltas) {
    const uint8_t* r[N];
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) r[i] = c + deltas[i];
    int32_t sad[N];
    Measure<N>(cx, cy, offsets, r, sad);
    const int32_t win = Take<N, Known>(cx, cy, offsets, sad);
    if (win >= 0) at_ = c + deltas[win];
    return win;
  }
  // Try's moves for the positions' SADs sad.
  template <int N, bool Known>
  __attribute__((always_inline)) int32_t Take(int32_t cx, int32_t cy, const int32_t (*offsets)[2],
                                              const int32_t* sad) {
    // With lambda >= 0 the cost is at least 16 * sad, so a position whose
    // distortion alone reaches the best cost cannot win.
    if (Plain || lambda_ >= 0) {
      int32_t least = sad[0];
#pragma GCC unroll 4
      for (int i = 1; i < N; ++i) least = sad[i] < least ? sad[i] : least;
      if (16 * least >= best) return -1;
    }
    int32_t win = -1;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
      if ((Plain || lambda_ >= 0) && 16 * sad[i] >= best) continue;
      const int32_t px = cx + offsets[i][0], py = cy + offsets[i][1];
      // Positions outside the window are measured with their batch but
      // never taken.
      if (!Known && !Inside(px, py)) continue;
      const int32_t cost = 16 * sad[i] + lambda_ * Bits(px, py);
      if (cost < best) {
        best = cost;
        x = px;
        y = py;
        win = i;
      }
    }
    return win;
  }
  // Whether position (px, py), inside the window, with a SAD of at least
  // floorSad cannot win.
  bool CannotWin(int32_t px, int32_t py, int32_t floorSad) const {
    return 16 * floorSad + lambda_ * Bits(px, py) >= best;
  }
  // Whether no diamond neighbour of (cx, cy), a position inside the
  // window, with SADs of at least floorSad can win: the least of their bits
  // taken for all (a neighbour's entries lie in the bit table).
  bool NeighboursCannotWin(int32_t cx, int32_t cy, int32_t floorSad) const {
    const int32_t ax = bitsX_[cx - 4] < bitsX_[cx + 4] ? bitsX_[cx - 4] : bitsX_[cx + 4];
    const int32_t ay = bitsY_[cy - 4] < bitsY_[cy + 4] ? bitsY_[cy - 4] : bitsY_[cy + 4];
    const int32_t h = ax + bitsY_[cy], v = bitsX_[cx] + ay;
    return 16 * floorSad + lambda_ * (h < v ? h : v) >= best;
  }
  // Whether none of the N positions (cx, cy) + offsets[i], each with a SAD
  // of at least floorSad, can win: the least of their bits taken for all
  // (the positions lie within two samples of one inside the window, where
  // the bit table reaches; those outside it only lower the least).
  template <int N>
  __attribute__((always_inline)) bool BatchCannotWin(int32_t cx, int32_t cy, const int32_t (*offsets)[2],
                                                     int32_t floorSad) const {
    int32_t least = Bits(cx + offsets[0][0], cy + offsets[0][1]);
#pragma GCC unroll 4
    for (int i = 1; i < N; ++i) {
      const int32_t b = Bits(cx + offsets[i][0], cy + offsets[i][1]);
      least = b < least ? b : least;
    }
    return 16 * floorSad + lambda_ * least >= best;
  }
  // The vector bits of a position inside the window or of (0, 0), where
  // the search starts (the table holds both: see mvBits).
  int32_t Bits(int32_t px, int32_t py) const { return bitsX_[px] + bitsY_[py]; }
  // One position the caller has found inside the window.
  __attribute__((always_inline)) int32_t TryOne(int32_t px, int32_t py) {
    return Try<1, true>(px, py, kAtCentre, kAtCentreDelta);
  }
  // The same for a position whose SAD is known.
  __attribute__((always_inline)) int32_t TakeOne(int32_t px, int32_t py, int32_t sad) {
    const int32_t win = Take<1, true>(px, py, kAtCentre, &sad);
    if (win >= 0) at_ = Address(px, py);
    return win;
  }
  // The address of position (px, py).
  const uint8_t* Address(int32_t px, int32_t py) const {
    return ref_ + static_cast<intptr_t>(py >> 2) * stride_ + (px >> 2);
  }

 private:
  void TakeKernels(int32_t width) {
    // Each kind of search takes only the kernels it calls.
    const DspTable& dsp = *s_->dsp;
    if constexpr (Partitions) {
      part1_ = dsp.sadPartitions;
      part3_ = dsp.sadPartitions3;
      part4_ = dsp.sadPartitions4;
    } else {
      const int32_t cls = width >> 3;
      sad1_ = dsp.sad[cls];
      sad3_ = dsp.sad3[cls];
      sad4_ = dsp.sad4[cls];
    }
    if (s_->patternStride != stride_) FillPatternDeltas(s_);
    deltas_ = s_->patternDeltas;
  }
  template <int N>
  void Measure(int32_t cx, int32_t cy, const int32_t (*offsets)[2], const uint8_t* const* r, int32_t* out) {
    if constexpr (Partitions) {
      int32_t v[4];
      if constexpr (N == 1)
        v[0] = PackVector(cx + offsets[0][0], cy + offsets[0][1]);
      else
        PackVectors<N>(cx, cy, offsets, v);
      if constexpr (N == 4)
        part4_(src_, srcStride_, r[0], r[1], r[2], r[3], stride_, v, s_->partitionVector, s_->partitionSad, out);
      else if constexpr (N == 3)
        part3_(src_, srcStride_, r[0], r[1], r[2], stride_, v, s_->partitionVector, s_->partitionSad, out);
      else
        out[0] = part1_(src_, srcStride_, r[0], stride_, v[0], s_->partitionVector, s_->partitionSad);
      int32_t least = s_->min16x16Sad;
#pragma GCC unroll 4
      for (int i = 0; i < N; ++i) least = out[i] < least ? out[i] : least;
      s_->min16x16Sad = least;
    } else {
      if constexpr (N == 4)
        sad4_(src_, srcStride_, r[0], r[1], r[2], r[3], stride_, rows_, out);
      else if constexpr (N == 3)
        sad3_(src_, srcStride_, r[0], r[1], r[2], stride_, rows_, out);
      else
        out[0] = sad1_(src_, srcStride_, r[0], stride_, rows_);
    }
  }

  static constexpr int32_t kMaxCentres = 32;
  int32_t centreX_[kMaxCentres], centreY_[kMaxCentres];
  int32_t centres_ = 0;
  MotionSearchState* s_;
  const uint8_t* ref_;
  const uint8_t* at_ = ref_;  // the address of (x, y)
  const uint8_t* src_;
  int32_t srcStride_;
  intptr_t stride_;
  int32_t lambda_;
  int32_t rows_;
  int32_t predX_, predY_;
  int32_t minX_, minY_, maxX_, maxY_;
  uint32_t spanX_, spanY_;
  const intptr_t* deltas_;
  const uint8_t* bitsX_;
  const uint8_t* bitsY_;
  SadFn sad1_;
  Sad3Fn sad3_;
  Sad4Fn sad4_;
  SadPartitionsFn part1_;
  SadPartitions3Fn part3_;
  SadPartitions4Fn part4_;
};

constexpr int32_t kNone = -1;
// A search level taken at run time.
constexpr int32_t kAnyLevel = -1;

// Diamond steps from the current best: the four neighbours, then up to
// `limit` moves in all made along three directions around the last one.
// With `note` the centres whose neighbours were all measured are noted.
// Inlined: the searcher then never leaves its run by reference.
template <class S>
__attribute__((always_inline)) inline void Diamond(S& s, int32_t* dir, int32_t limit, bool note) {
  // The centre itself has been measured when there is a best cost: then
  // each step's three directions complete its new centre's neighbours.
  const bool measured = note && s.best != MotionSearchState::kNoCost;
  if (note) s.NoteDiamondCentre(s.x, s.y);
  int32_t w = s.template TryHere<4>(kDiamond + 1, s.Deltas(kDiamondAt) + 1);
  *dir = w < 0 ? kNone : w;
  int32_t moves = w < 0 ? 0 : 1;
  // (A move reaches a position inside the window.)
  while (*dir != kNone && moves < limit) {
    if (measured) s.NoteDiamondCentre(s.x, s.y);
    w = s.template TryHere<3>(kDiamond + *dir, s.Deltas(kDiamondAt) + *dir);
    if (w < 0) {
      *dir = kNone;
      break;
    }
    *dir = (*dir + 3 + w) % 4;
    ++moves;
  }
}

// Whether (x, y) is one of the starts the last SearchWithPartitions
// measured.
inline bool MeasuredStart(const MotionSearchState* st, int32_t x, int32_t y) {
  for (int32_t i = 0; i < st->measuredStartCount; ++i)
    if (st->measuredStarts[i][0] == x && st->measuredStarts[i][1] == y) return true;
  return false;
}

// The search by searcher s, set up for the block, in window win (the
// state's own or, for SearchGrid, the block's; the result is the
// searcher's best) from the starts
// candidates[0..count-1] (count at most kMaxCandidates). Level: the level
// known at compile time (each level's steps compiled apart from the
// others', none of another level's in the way), or kAnyLevel: levelArg.
// KnownFirst: start candidate 0's SAD is firstSad. FromMinima: a partition
// search from its minimum, firstSad (see SearchPartition).
template <bool Partitions, bool Plain, int32_t Level, bool KnownFirst, bool FromMinima, class S>
__attribute__((always_inline)) inline void SearchFrom(S& s, MotionSearchState* st,
                                                      const MotionSearchState::VectorWindow& win,
                                                      const int32_t (*candidates)[2], int32_t count, int32_t levelArg,
                                                      int32_t width, int32_t height, int32_t firstSad) {
  const int32_t level = Level == kAnyLevel ? levelArg : Level;
  // 1. Start candidates.
  int32_t dir = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t cx = candidates[i][0], cy = candidates[i][1];
    if (!s.Inside(cx, cy)) continue;
    // The start's address serves its own measure and its neighbours'.
    const uint8_t* const c = s.Address(cx, cy);
    if constexpr (FromMinima && Level == 2) {
      // A later start the 16x16 search measured with its neighbours has
      // SADs of at least the minimum, firstSad: it is not measured again
      // where that cannot win, nor are its neighbours.
      const bool known = i > 0 && MeasuredStart(st, cx, cy);
      if ((i == 0                                    ? s.TakeOne(cx, cy, firstSad)
           : known && s.CannotWin(cx, cy, firstSad) ? -1
                                                    : s.template TryFrom<1, true>(cx, cy, c, kAtCentre, kAtCentreDelta)) >=
          0)
        dir = count >= 2 ? kNone : 0;
      if (count >= 2) {
        s.NoteDiamondCentre(cx, cy);
        const int32_t w = known && s.NeighboursCannotWin(cx, cy, firstSad)
                              ? -1
                              : s.template TryFrom<4, false>(cx, cy, c, kDiamond + 1, s.Deltas(kDiamondAt) + 1);
        if (w >= 0) dir = w;
      }
      continue;
    }
    if ((KnownFirst && i == 0 ? s.TakeOne(cx, cy, firstSad)
                              : s.template TryFrom<1, true>(cx, cy, c, kAtCentre, kAtCentreDelta)) >= 0)
      dir = count >= 2 ? kNone : 0;
    if (level >= 2 && count >= 2) {
      s.NoteDiamondCentre(cx, cy);
      const int32_t w = s.template TryFrom<4, false>(cx, cy, c, kDiamond + 1, s.Deltas(kDiamondAt) + 1);
      if (w >= 0) dir = w;
    }
  }
  bool smallDiamond = true;
  if (level == 1 || level == 2) {
    // 4. First diamond.
    if (dir != kNone && s.Inside(s.x, s.y)) Diamond(s, &dir, 3, true);
    // 5. Early stop (thresholds by the size class: worked out here, where
    // they are read).
    const int32_t cls = (width >> 3) + (height >> 3);
    const int32_t t1 = 16 * kT1[cls > 4 ? 4 : cls];
    if (s.best < t1) {
      smallDiamond = dir != kNone;
    } else {
      smallDiamond = false;
      bool wideDone = false;
      // The centre whose six hexagon points have been measured, if any.
      bool hexDone = false;
      int32_t hexX = 0, hexY = 0;
      // 2. Ranges of the wide search (read only here).
      const int32_t picW = st->codec->width;
      const int32_t rh = picW >= 640 ? 32 : picW / 20, rv = picW >= 640 ? 16 : picW / 40;
      const int32_t t2 = 16 * kT2[cls > 4 ? 4 : cls];
      if (level == 2 && rv > 7 && s.best > t2) {
        // 6.1 / 6.2: horizontal, then vertical cross, each every second
        // sample from lo to lo + 8 (runs - 1) (offsets from the centre).
        const int32_t x0 = s.x, y0 = s.y;
        // The centre is measured when there is a best cost; a run of
        // four that starts on it measures the other three.
        const bool centreMeasured = s.best != MotionSearchState::kNoCost;
        const int32_t rowLo = win.minX - x0 > -4 * rh ? win.minX - x0 : -4 * rh;
        int32_t hi = win.maxX - x0 < 4 * rh ? win.maxX - x0 : 4 * rh;
        const int32_t rowRuns = 4 * ((hi + 1 - rowLo) / 32);
        for (int32_t k = 0; 4 * k < rowRuns; ++k) {
          if (centreMeasured && rowLo + 32 * k == 0)
            s.template Try<3>(x0, y0, kRow + 1, s.Deltas(kRowAt) + 1);
          else
            s.template Try<4>(x0 + rowLo + 32 * k, y0, kRow, s.Deltas(kRowAt));
        }
        const int32_t colLo = win.minY - y0 > -4 * (rh / 2) ? win.minY - y0 : -4 * (rh / 2);
        hi = win.maxY - y0 < 4 * (rh / 2) ? win.maxY - y0 : 4 * (rh / 2);
        const int32_t colRuns = 4 * ((hi + 1 - colLo) / 32);
        for (int32_t k = 0; 4 * k < colRuns; ++k) {
          if (centreMeasured && colLo + 32 * k == 0)
            s.template Try<3>(x0, y0, kColumn + 1, s.Deltas(kColumnAt) + 1);
          else
            s.template Try<4>(x0, y0 + colLo + 32 * k, kColumn, s.Deltas(kColumnAt));
        }
        // The rings' axis positions lie on the cross when the rings stay
        // around its centre and the cross reaches the outer ring's every
        // second sample both ways (checked once: the usual case).
        const int32_t lastRing = rv / 4 - 1 > 1 ? rv / 4 - 1 : 1;
        auto reaches = [lastRing](int32_t lo, int32_t runs) {
          return lo <= -16 * lastRing && (lo & 7) == 0 && lo + 8 * (runs - 1) >= 16 * lastRing;
        };
        const bool axesOnCross = reaches(rowLo, rowRuns) && reaches(colLo, colRuns);
        // 6.3: one hexagon step from the best cross point.
        if (s.Inside(s.x, s.y)) {
          hexDone = true;
          hexX = s.x;
          hexY = s.y;
          const int32_t hx = s.x, hy = s.y;
          const uint8_t* const h = s.Here();
          s.template TryFrom<3, false>(hx, hy, h, kHexagon + 1, s.Deltas(kHexagonAt) + 1);
          s.template TryFrom<3, false>(hx, hy, h, kHexagon + 4, s.Deltas(kHexagonAt) + 4);
          if constexpr (Partitions) st->hexagonCentre = PackVector(hx, hy);
        }
        if (s.best < t1) {
          smallDiamond = true;
          wideDone = true;
        } else {
          // 6.5: multi-hexagon grid around the point reached.
          const int32_t cx = s.x, cy = s.y;
          // Ring r's offsets and address offsets, r times the first ring's
          // (added up ring by ring).
          int32_t ring[16][2];
          intptr_t deltas[16];
          memcpy(ring, kMultiHex, sizeof(ring));
          memcpy(deltas, s.Deltas(kMultiHexAt), sizeof(deltas));
          int32_t r = 1;
          do {
            const int32_t half = 16 * r;
            if (r > 1)
              for (int32_t i = 0; i < 16; ++i) {
                ring[i][0] += kMultiHex[i][0];
                ring[i][1] += kMultiHex[i][1];
                deltas[i] += s.Deltas(kMultiHexAt)[i];
              }
            // Each group of four starts on the ring's row or column: when
            // the cross measured those positions the groups measure the
            // other three.
            if (s.Inside(cx - half, cy - half) && s.Inside(cx + half, cy + half)) {
              if (axesOnCross && cx == x0 && cy == y0) {
                for (int32_t g = 0; g < 4; ++g) s.template Try<3, true>(cx, cy, ring + 4 * g + 1, deltas + 4 * g + 1);
              } else {
                for (int32_t g = 0; g < 4; ++g) s.template Try<4, true>(cx, cy, ring + 4 * g, deltas + 4 * g);
              }
            } else {
              for (int32_t i = 0; i < 16; ++i) {
                const int32_t px = cx + ring[i][0], py = cy + ring[i][1];
                if (s.Inside(px, py)) s.TryOne(px, py);
              }
            }
          } while (++r < rv / 4);
        }
      }
      if (!wideDone) {
        // 7. Extended hexagon.
        // From the centre of 6.3 no hexagon point can win again.
        if (s.Inside(s.x, s.y) && !(hexDone && s.x == hexX && s.y == hexY)) {
          const int32_t hx = s.x, hy = s.y;
          const uint8_t* const h = s.Here();
          // A partition search leaves out the hexagon points of the last
          // centre the 16x16 search measured all six around where a SAD of
          // the minimum cannot win. (Each step measures the three points
          // its centre lacks: every centre stepped from has all six.)
          const bool known = FromMinima && PackVector(hx, hy) == st->hexagonCentre;
          int32_t d = -1;
          int32_t w = known && s.template BatchCannotWin<3>(hx, hy, kHexagon + 1, firstSad)
                          ? -1
                          : s.template TryFrom<3, false>(hx, hy, h, kHexagon + 1, s.Deltas(kHexagonAt) + 1);
          if (w >= 0) d = w;
          w = known && s.template BatchCannotWin<3>(hx, hy, kHexagon + 4, firstSad)
                  ? -1
                  : s.template TryFrom<3, false>(hx, hy, h, kHexagon + 4, s.Deltas(kHexagonAt) + 4);
          if (w >= 0) d = 3 + w;
          if constexpr (Partitions) st->hexagonCentre = PackVector(hx, hy);
          int32_t moves = d >= 0 ? 1 : 0;
          while (d >= 0 && moves < 17) {
            if constexpr (Partitions) st->hexagonCentre = PackVector(s.x, s.y);
            w = FromMinima && PackVector(s.x, s.y) == st->hexagonCentre &&
                        s.template BatchCannotWin<3>(s.x, s.y, kHexagon + d, firstSad)
                    ? -1
                    : s.template TryHere<3>(kHexagon + d, s.Deltas(kHexagonAt) + d);
            if (w < 0) break;
            d = kNextHexDir[w + d];
            ++moves;
          }
        }
        // 8. Final square.
        if (s.Inside(s.x, s.y)) {
          const int32_t qx = s.x, qy = s.y;
          const uint8_t* const q = s.Here();
          // The same for the square of the 16x16 search's final square
          // (whose diamond neighbours are measured when it is a diamond
          // centre).
          const bool known = FromMinima && PackVector(qx, qy) == st->squareCentre;
          if (s.IsDiamondCentre(qx, qy)) {
            if (!(known && s.template BatchCannotWin<4>(qx, qy, kSquareCorners, firstSad)))
              s.template TryFrom<4, false>(qx, qy, q, kSquareCorners, s.Deltas(kCornersAt));
          } else {
            if (!(known && s.template BatchCannotWin<4>(qx, qy, kSquare, firstSad)))
              s.template TryFrom<4, false>(qx, qy, q, kSquare, s.Deltas(kSquareAt));
            if (!(known && s.template BatchCannotWin<4>(qx, qy, kSquare + 4, firstSad)))
              s.template TryFrom<4, false>(qx, qy, q, kSquare + 4, s.Deltas(kSquareAt) + 4);
          }
          if constexpr (Partitions) st->squareCentre = PackVector(qx, qy);
        }
      }
    }
  }
  // 9. Small diamond.
  if (smallDiamond && s.Inside(s.x, s.y)) Diamond(s, &dir, 17, false);
}

// A search of the state's block from its starts in its window. Inlined
// into the entry points (each takes two to four of its forms): its
// arguments are then known there, not passed.
template <bool Partitions, bool Plain, int32_t Level, bool KnownFirst = false, bool FromMinima = false>
__attribute__((always_inline)) inline void RunSearch(MotionSearchState* st, const uint8_t* ref, const uint8_t* src,
                                                     int32_t srcStride, int32_t lambda, int32_t levelArg,
                                                     int32_t width, int32_t height, int32_t firstSad = 0) {
  Searcher<Partitions, Plain> s(st, ref, src, srcStride, lambda, width, height);
  SearchFrom<Partitions, Plain, Level, KnownFirst, FromMinima>(s, st, st->Window(), st->candidates,
                                                               st->candidateCount, levelArg, width, height, firstSad);
  // 10. Results.
  st->bestX = static_cast<int16_t>(s.x);
  st->bestY = static_cast<int16_t>(s.y);
  st->bestCost = s.best;
  st->bestBits = s.Bits(s.x, s.y);
}

// |x| <= 7 and |y| <= 7: within a sample both ways.
inline bool WithinSeven(int32_t x, int32_t y) {
  return static_cast<uint32_t>(x + 7) <= 14u && static_cast<uint32_t>(y + 7) <= 14u;
}

// SearchGrid with the level known at compile time as for RunSearch. The
// searcher is set up once; each block's window is formed from its row's
// vertical part and its starts are kept in locals.
template <int32_t Level>
int32_t GridSearches(MotionSearchState* st, const uint8_t* ref, const uint8_t* src, int32_t srcStride,
                     int32_t lambda, int32_t level, int32_t up, MotionSearchState::GridBlock* out) {
  const int32_t w = st->codec->width, h = st->codec->height;
  const intptr_t stride = st->codec->stride;
  Searcher<false, true> s(st, srcStride, lambda, 16, 16);
  int32_t count = 0;
  for (int32_t y = 16; y < h - 16; y += 16) {
    MotionSearchState::VectorWindow win;
    MotionSearchState::WindowAxis(y, h, st->rangeY, &win.minY, &win.maxY);
    bool rowStart = true;
    int32_t leftX = 0, leftY = 0;  // the left block's vector, whole samples
    for (int32_t x = 16 + (y & 16); x < w - 16; x += 32) {
      const int32_t k = count;
      int32_t candidates[3][2];
      int32_t n = 0;
      bool zeroNear = false;
      if (!rowStart) {
        candidates[n][0] = leftX;
        candidates[n][1] = leftY;
        ++n;
        zeroNear = WithinSeven(leftX, leftY);
      }
      if (y > 16 && k - up >= 0) {
        const int32_t cx = out[k - up].vecX & ~3, cy = out[k - up].vecY & ~3;
        if (n == 0 || !WithinSeven(leftX - cx, leftY - cy)) {
          candidates[n][0] = cx;
          candidates[n][1] = cy;
          ++n;
          zeroNear = zeroNear || WithinSeven(cx, cy);
        }
      }
      if (!zeroNear) {
        candidates[n][0] = 0;
        candidates[n][1] = 0;
        ++n;
      }
      MotionSearchState::WindowAxis(x, w, st->rangeX, &win.minX, &win.maxX);
      const uint8_t* const r = ref + static_cast<intptr_t>(y) * stride + x;
      const uint8_t* const b = src + static_cast<intptr_t>(y) * srcStride + x;
      int32_t vecX, vecY, cost;
      if ((lambda | (win.maxX - win.minX) | (win.maxY - win.minY)) >= 0) {
        s.Restart(r, b, candidates[0][0], candidates[0][1], win);
        SearchFrom<false, true, Level, false, false>(s, st, win, candidates, n, level, 16, 16, 0);
        vecX = s.x;
        vecY = s.y;
        cost = s.best;
      } else {
        memcpy(st->candidates, candidates, sizeof(candidates));
        st->candidateCount = n;
        st->predX = static_cast<int16_t>(candidates[0][0]);
        st->predY = static_cast<int16_t>(candidates[0][1]);
        st->SetWindow(x, y);
        st->Search(r, b, lambda, level, 16, 16, srcStride);
        vecX = st->bestX;
        vecY = st->bestY;
        cost = st->bestCost;
      }
      out[k] = MotionSearchState::GridBlock{static_cast<int16_t>(x), static_cast<int16_t>(y),
                                            static_cast<int16_t>(vecX), static_cast<int16_t>(vecY), cost};
      leftX = static_cast<int16_t>(vecX) & ~3;
      leftY = static_cast<int16_t>(vecY) & ~3;
      ++count;
      rowStart = false;
    }
  }
  return count;
}

}  // namespace

int32_t SearchLevelForSpeed(int32_t speed) { return kLevelBySpeed[speed < 0 ? 0 : speed > 15 ? 15 : speed]; }

int32_t MotionSearchState::Init(CodecContext* context) {
  Release();
  codec = context;
  if (!context) return kErrArgument;
  dsp = &InitializedDsp();
  const uint32_t lh = context->sps ? context->sps->vui.log2_max_mv_length_horizontal : 0;
  const uint32_t lv = context->sps ? context->sps->vui.log2_max_mv_length_vertical : 0;
  // Vectors beyond +-2048 samples cannot be coded at any level: the range
  // stays within the table the coder can hold.
  rangeX = lh >= 14 ? 1 << 13 : 1 << lh;
  rangeY = lv >= 14 ? 1 << 13 : 1 << lv;
  const int32_t n = (1 << 15) + (rangeX > rangeY ? rangeX : rangeY) + 8;
  void* mem = nullptr;
  if (PlainAlloc(context->logSinkRef, &mem, 2 * n) != kOk) return kErrNoMemory;
  mvBitsBuffer = static_cast<uint8_t*>(mem);
  mvBits = mvBitsBuffer + n;
  mvBitsHalf = n;
  // The length of d and of -d is 2 k + 1 for 2^(k-1) <= |d| < 2^k: one run
  // each side for each k.
  mvBits[0] = 1;
  for (int32_t k = 1, lo = 1; lo <= n; ++k, lo *= 2) {
    const int32_t hi = 2 * lo;  // |d| < hi; d < n, -d <= n
    const int32_t up = hi < n ? hi : n, down = hi <= n ? hi : n + 1;
    if (up > lo) memset(mvBits + lo, 2 * k + 1, static_cast<size_t>(up - lo));
    memset(mvBits - (down - 1), 2 * k + 1, static_cast<size_t>(down - lo));
  }
  mem = nullptr;
  if (AlignedAlloc(context->logSinkRef, &mem, 16) != kOk) return kErrNoMemory;
  partitionSad = static_cast<int16_t*>(mem);
  mem = nullptr;
  if (AlignedAlloc(context->logSinkRef, &mem, 32) != kOk) return kErrNoMemory;
  partitionVector = static_cast<int32_t*>(mem);
  patternStride = 0;  // the pattern offsets are worked out at the first search
  measuredStartCount = 0;
  hexagonCentre = squareCentre = kNoCentre;
  return kOk;
}

void MotionSearchState::Release() {
  if (!codec) {
    mvBitsBuffer = mvBits = nullptr;
    partitionSad = nullptr;
    partitionVector = nullptr;
    mvBitsHalf = 0;
    return;
  }
  if (mvBitsBuffer) {
    void* mem = mvBitsBuffer;
    PlainFree(codec->logSinkRef, &mem);
  }
  if (partitionSad) {
    void* mem = partitionSad;
    AlignedFree(codec->logSinkRef, &mem);
  }
  if (partitionVector) {
    void* mem = partitionVector;
    AlignedFree(codec->logSinkRef, &mem);
  }
  mvBitsBuffer = mvBits = nullptr;
  partitionSad = nullptr;
  partitionVector = nullptr;
  mvBitsHalf = 0;
}

void MotionSearchState::SetWindow(const VectorWindow& w) {
  window_.minX = w.minX > -rangeX ? w.minX : 1 - rangeX;
  window_.minY = w.minY > -rangeY ? w.minY : 1 - rangeY;
  window_.maxX = w.maxX < rangeX ? w.maxX : rangeX - 1;
  window_.maxY = w.maxY < rangeY ? w.maxY : rangeY - 1;
  bestCost = kNoCost;
}

void MotionSearchState::Search(const uint8_t* ref, const uint8_t* src, int32_t lambda, int32_t level, int32_t width,
                               int32_t height, int32_t srcStride) {
  if (PlainSearch(*this, lambda)) {
    if (level == 2)
      RunSearch<false, true, 2>(this, ref, src, srcStride, lambda, 2, width, height);
    else if (level != 0)
      RunSearch<false, true, 1>(this, ref, src, srcStride, lambda, 1, width, height);
    else
      RunSearch<false, true, 0>(this, ref, src, srcStride, lambda, 0, width, height);
  } else {
    RunSearch<false, false, kAnyLevel>(this, ref, src, srcStride, lambda, level, width, height);
  }
}

void MotionSearchState::SearchPartition(const uint8_t* ref, const uint8_t* src, int32_t lambda, int32_t level,
                                        int32_t width, int32_t height, int32_t part) {
  // A minimum below its start value was set by a position of this
  // macroblock's search.
  const int32_t sad = part >= 0 ? partitionSad[part] : 0x7f80;
  if (sad >= 0x7f80 || !PlainSearch(*this, lambda)) {
    Search(ref, src, lambda, level, width, height);
    return;
  }
  if (level == 2)
    RunSearch<false, true, 2, true, true>(this, ref, src, 32, lambda, 2, width, height, sad);
  else if (level != 0)
    RunSearch<false, true, 1, true, true>(this, ref, src, 32, lambda, 1, width, height, sad);
  else
    RunSearch<false, true, 0, true, true>(this, ref, src, 32, lambda, 0, width, height, sad);
}

void MotionSearchState::SearchWithFirstSad(const uint8_t* ref, const uint8_t* src, int32_t lambda, int32_t level,
                                           int32_t firstSad) {
  if (!PlainSearch(*this, lambda)) {
    Search(ref, src, lambda, level, 16, 16);
    return;
  }
  if (level == 2)
    RunSearch<false, true, 2, true>(this, ref, src, 32, lambda, 2, 16, 16, firstSad);
  else if (level != 0)
    RunSearch<false, true, 1, true>(this, ref, src, 32, lambda, 1, 16, 16, firstSad);
  else
    RunSearch<false, true, 0, true>(this, ref, src, 32, lambda, 0, 16, 16, firstSad);
}

int32_t MotionSearchState::SearchGrid(const uint8_t* ref, const uint8_t* src, int32_t srcStride, int32_t lambda,
                                      int32_t level, int32_t up, GridBlock* out) {
  if (level == 2) return GridSearches<2>(this, ref, src, srcStride, lambda, 2, up, out);
  if (level != 0) return GridSearches<1>(this, ref, src, srcStride, lambda, 1, up, out);
  return GridSearches<0>(this, ref, src, srcStride, lambda, 0, up, out);
}

void MotionSearchState::SearchWithPartitions(const uint8_t* ref, const uint8_t* src, int32_t lambda, int32_t level) {
  // At level 2 with two starts or more each start inside the window is
  // measured with its diamond neighbours (a start a partition search
  // finds among these lies inside the same window).
  measuredStartCount = 0;
  hexagonCentre = squareCentre = kNoCentre;
  if (level >= 2 && candidateCount >= 2) {
    memcpy(measuredStarts, candidates, sizeof(measuredStarts));
    measuredStartCount = candidateCount;
  }
  // Level 1 (the one the partitioned modes search at) compiled apart.
  if (!PlainSearch(*this, lambda))
    RunSearch<true, false, kAnyLevel>(this, ref, src, 32, lambda, level, 16, 16);
  else if (level == 1)
    RunSearch<true, true, 1>(this, ref, src, 32, lambda, 1, 16, 16);
  else
    RunSearch<true, true, kAnyLevel>(this, ref, src, 32, lambda, level, 16, 16);
}

}  // namespace TLXVC
