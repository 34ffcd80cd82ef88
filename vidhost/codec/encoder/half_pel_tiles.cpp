#include "codec/encoder/half_pel_tiles.h"

#include <cstring>
#include <new>

#include "codec/kernels/dsp_table.h"

namespace TLXVC {

namespace {

// The widest area the build kernels take (their row buffers).
constexpr int32_t kMaxWidth = 4096;

}  // namespace

bool HalfPelTiles::Init(int32_t pictures, int32_t width, int32_t height, int32_t stride) {
  Release();
  if (pictures <= 0 || width <= 0 || height <= 0 || width > kMaxWidth) return false;
  // Strips and cells over the area's width + 8 columns, the last also
  // taking the remainder; a flag for each of its height + 8 rows.
  const int32_t cols = (width + 8) / kStripWidth > 0 ? (width + 8) / kStripWidth : 1, cells = (width + 8) / kCellWidth;
  if (height > 0x3FFFFFF) return false;
  const int32_t rows = height + 8, words = (rows + 63) / 64 + 1;
  const int64_t count = static_cast<int64_t>(pictures) * cols * words;
  if (count > 0x7FFFFFF / 8) return false;
  ready_ = new (std::nothrow) uint64_t[static_cast<size_t>(count)];
  spans_ = new (std::nothrow) Span[static_cast<size_t>(pictures) * static_cast<size_t>(cells)];
  if (!ready_ || !spans_) {
    Release();
    return false;
  }
  pictures_ = pictures;
  cols_ = cols;
  cells_ = cells;
  rows_ = rows;
  words_ = words;
  width_ = width;
  height_ = height;
  stride_ = stride;
  build_ = InitializedDsp().halfPelPlanes;
  cellsMode_ = true;
  memset(ready_, 0, static_cast<size_t>(count) * 8);
  memset(static_cast<void*>(spans_), 0, static_cast<size_t>(pictures) * cells * sizeof(Span));
  return true;
}

void HalfPelTiles::Release() {
  delete[] ready_;
  delete[] spans_;
  ready_ = nullptr;
  spans_ = nullptr;
  pictures_ = cols_ = cells_ = rows_ = words_ = 0;
  lastIndex_ = -1;
}

void HalfPelTiles::Invalidate(int32_t index) {
  if (index == lastIndex_) lastIndex_ = -1;
  if (ready_ && index >= 0 && index < pictures_) {
    memset(Flags(index, 0), 0, static_cast<size_t>(cols_) * words_ * 8);
    memset(static_cast<void*>(spans_ + static_cast<intptr_t>(index) * cells_), 0,
           static_cast<size_t>(cells_) * sizeof(Span));
  }
}

__attribute__((noinline)) void HalfPelTiles::TurnToStrips() {
  cellsMode_ = false;
  lastIndex_ = -1;
  memset(ready_, 0, static_cast<size_t>(pictures_) * cols_ * words_ * 8);
  memset(static_cast<void*>(spans_), 0, static_cast<size_t>(pictures_) * cells_ * sizeof(Span));
}

namespace {

// The flags of rows r .. r + 63 (r within the area; rows past it read 0).
inline uint64_t Window(const uint64_t* flags, int32_t r) {
  const int32_t w = r >> 6, o = r & 63;
  // The second word moved up 64 - o in two shifts: none is by 64.
  return (flags[w] >> o) | ((flags[w + 1] << (63 - o)) << 1);
}

// The first and last row of [first, end) whose flag is clear; false when
// every one is set.
bool UnbuiltSpan(const uint64_t* flags, int32_t first, int32_t end, int32_t* lo, int32_t* hi) {
  int32_t r = first;
  for (;; r += 64) {
    if (r >= end) return false;
    uint64_t clear = ~Window(flags, r);
    if (end - r < 64) clear &= (uint64_t{1} << (end - r)) - 1;
    if (clear) {
      *lo = r + __builtin_ctzll(clear);
      break;
    }
  }
  for (int32_t e = end;; e -= 64) {
    const int32_t from = e - 64 > *lo ? e - 64 : *lo;
    uint64_t clear = ~Window(flags, from);
    if (e - from < 64) clear &= (uint64_t{1} << (e - from)) - 1;
    if (clear) {
      *hi = from + 63 - __builtin_clzll(clear);
      return true;
    }
  }
}

// Sets the flags of rows [first, end) that span more than one word.
__attribute__((noinline)) void SetRowsAcross(uint64_t* flags, int32_t first, int32_t end) {
  for (int32_t r = first; r < end;) {
    const int32_t o = r & 63, n = end - r < 64 - o ? end - r : 64 - o;
    flags[r >> 6] |= (n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1)) << o;
    r += n;
  }
}

// Sets the flags of rows [first, end): mostly within one word.
inline void SetRows(uint64_t* flags, int32_t first, int32_t end) {
  if ((first >> 6) == ((end - 1) >> 6))
    flags[first >> 6] |= (~uint64_t{0} >> (64 - (end - first))) << (first & 63);
  else
    SetRowsAcross(flags, first, end);
}

}  // namespace

__attribute__((noinline)) void HalfPelTiles::BuildStrips(const FrameStore& ref, int32_t x0, int32_t y0, int32_t x1,
                                                         int32_t y1) {
  if (cellsMode_) TurnToStrips();
  // Strip and Row take the border beyond the area, and anything past it,
  // for the first and last strips and rows: a request wholly beyond the
  // border builds those (rare, and right either way).
  if (x0 >= x1 || y0 >= y1) return;
  const int32_t c0 = Strip(x0), c1 = Strip(x1 - 1), first = Row(y0), end = Row(y1 - 1) + 1;
  // The strips' flags are read over a window of 64 rows from 32 above the
  // request, which also gives the built rows around it common to its
  // strips.
  const int32_t from = first > 32 ? first - 32 : 0;
  if (end - from > 64) return BuildTall(ref, c0, c1, first, end);
  const uint64_t request = (~uint64_t{0} >> (64 - (end - first))) << (first - from);
  uint64_t built = ~uint64_t{0};
  Run run;
  uint64_t* flags = Flags(ref.index, c0);
  for (int32_t c = c0; c <= c1; ++c, flags += words_) {
    uint64_t have = Window(flags, from);
    const uint64_t clear = request & ~have;
    if (clear) {
      int32_t lo = from + __builtin_ctzll(clear), e = from + 64 - __builtin_clzll(clear);
      Extend(&lo, &e);
      SetRows(flags, lo, e);
      // The rows set, within the window (lo is in it, e may be past it).
      const int32_t n = e - from < 64 ? e - lo : 64 - (lo - from);
      have |= (~uint64_t{0} >> (64 - n)) << (lo - from);
      Add(ref, &run, c, lo, e);
    }
    built &= have;
  }
  // Clear flags below the request's first row, and from its end on. (The
  // rows are remembered before the last build: then nothing but the build
  // is held across the kernel's call.)
  const uint64_t above = ~built & ((uint64_t{1} << (first - from)) - 1);
  const int32_t top = above ? from + 64 - __builtin_clzll(above) : from;
  const uint64_t below = end - from < 64 ? ~built >> (end - from) : 0;
  int32_t bottom = below ? end + __builtin_ctzll(below) : from + 64;
  bottom = bottom < rows_ ? bottom : rows_;
  RememberColumns(ref.index, c0, c1, kStripWidth, cols_, top, bottom);
  if (run.from >= 0) BuildColumns(ref, run.from, run.to, kStripWidth, cols_, run.first, run.end);
}

// Requests taller than the window (rare): each strip's unbuilt rows found
// word by word, and the request alone remembered.
__attribute__((noinline)) void HalfPelTiles::BuildTall(const FrameStore& ref, int32_t c0, int32_t c1, int32_t first,
                                                       int32_t end) {
  Run run;
  for (int32_t c = c0; c <= c1; ++c) {
    uint64_t* flags = Flags(ref.index, c);
    int32_t lo, e;
    if (UnbuiltSpan(flags, first, end, &lo, &e)) {
      ++e;
      Extend(&lo, &e);
      SetRows(flags, lo, e);
      Add(ref, &run, c, lo, e);
    }
  }
  if (run.from >= 0) BuildColumns(ref, run.from, run.to, kStripWidth, cols_, run.first, run.end);
  RememberColumns(ref.index, c0, c1, kStripWidth, cols_, first, end);
}

// A strip's rows from its first to one past its last unbuilt one: one more
// below (the quarter-sample ring after a half step down reads a row below
// the half-sample one's), at least kMinRows (more below where the area has
// them). This and the helpers below are inlined into both passes, cells'
// and strips' (left to the compiler, some go out of line with their size).
__attribute__((always_inline)) inline void HalfPelTiles::Extend(int32_t* lo, int32_t* end) const {
  int32_t e = *end + 1 < rows_ ? *end + 1 : rows_;
  if (e - *lo < kMinRows) {
    e = *lo + kMinRows;
    if (e > rows_) {
      e = rows_;
      *lo = e - kMinRows;
    }
  }
  *end = e;
}

// Strip c's rows [first, end) to build: neighbours with the same rows go in
// one pass, others build the pass before.
__attribute__((always_inline)) inline void HalfPelTiles::Add(const FrameStore& ref, Run* run, int32_t c, int32_t first,
                                                             int32_t end) {
  if (run->from >= 0 && c == run->to + 1 && first == run->first && end == run->end) {
    run->to = c;
    return;
  }
  if (run->from >= 0) BuildRun(ref, *run);
  *run = {c, c, first, end};
}

// A run built before the request's last (strips that lack different rows,
// about one request in ten), out of line: the pass keeps one inlined copy
// of the build, for its last run.
__attribute__((noinline)) void HalfPelTiles::BuildRun(const FrameStore& ref, const Run& run) {
  BuildColumns(ref, run.from, run.to, kStripWidth, cols_, run.first, run.end);
}

// The request's cells c0 .. c1 and area rows [first, end): the first and
// last cell lacking requested rows, and the rows they lack (a cell's span
// overlapping the request's top or bottom leaves the rest, any other the
// whole request). Remembered: the rows all of those cells hold, gathered as
// their spans are read or made (a widened cell beyond them counts as well,
// which can only narrow them).
void HalfPelTiles::BuildCells(const FrameStore& ref, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // As in the strips (Ensure sends only requests wide across).
  if (y0 >= y1) return;
  const int32_t c0 = Cell(x0), c1 = Cell(x1 - 1), first = Row(y0), end = Row(y1 - 1) + 1;
  Span* const spans = spans_ + static_cast<intptr_t>(ref.index) * cells_;
  int32_t a = -1, b = -1, lo = rows_, hi = 0, top = 0, bottom = rows_;
  for (int32_t c = c0; c <= c1; ++c) {
    const Span t = spans[c];
    if (first >= t.top && end <= t.end) {
      top = t.top > top ? t.top : top;
      bottom = t.end < bottom ? t.end : bottom;
      continue;
    }
    int32_t l = first, h = end;
    if (first >= t.top && first < t.end)
      l = t.end;
    else if (end > t.top && end <= t.end)
      h = t.top;
    a = a < 0 ? c : a;
    b = c;
    lo = l < lo ? l : lo;
    hi = h > hi ? h : hi;
  }
  if (a >= 0) {
    Extend(&lo, &hi);
    // One cell is widened by its right neighbour (its left one at the
    // area's right side); rows already built in the cells are built again
    // alike. A cell's span takes the rows built where the two meet, else
    // becomes them.
    if (a == b && cells_ > 1) {
      if (b + 1 < cells_)
        ++b;
      else
        --a;
    }
    for (int32_t c = a; c <= b; ++c) {
      Span& t = spans[c];
      if (lo <= t.end && hi >= t.top && t.end > t.top)
        t = {lo < t.top ? lo : t.top, hi > t.end ? hi : t.end};
      else
        t = {lo, hi};
      top = t.top > top ? t.top : top;
      bottom = t.end < bottom ? t.end : bottom;
    }
    // Remembered first, as in the strips.
    RememberColumns(ref.index, c0, c1, kCellWidth, cells_, top, bottom);
    return BuildColumns(ref, a, b, kCellWidth, cells_, lo, hi);
  }
  RememberColumns(ref.index, c0, c1, kCellWidth, cells_, top, bottom);
}

__attribute__((always_inline)) inline void HalfPelTiles::RememberColumns(int32_t index, int32_t c0, int32_t c1,
                                                                         int32_t columnWidth, int32_t count,
                                                                         int32_t top, int32_t bottom) {
  lastIndex_ = index;
  lastX0_ = c0 == 0 ? INT32_MIN : -4 + c0 * columnWidth;
  lastX1_ = c1 == count - 1 ? INT32_MAX : -4 + (c1 + 1) * columnWidth;
  lastY0_ = top == 0 ? INT32_MIN : top - 4;
  lastY1_ = bottom == rows_ ? INT32_MAX : bottom - 4;
}

__attribute__((always_inline)) inline void HalfPelTiles::BuildColumns(const FrameStore& ref, int32_t c0, int32_t c1,
                                                                      int32_t columnWidth, int32_t count, int32_t first,
                                                                      int32_t end) {
  Build(ref, c0 * columnWidth, c1 == count - 1 ? width_ + 8 : (c1 + 1) * columnWidth, first, end);
}

__attribute__((always_inline)) inline void HalfPelTiles::Build(const FrameStore& ref, int32_t x0, int32_t x1,
                                                               int32_t first, int32_t end) {
  if (!ref.luma || !ref.halfPel[0] || !ref.halfPel[1] || !ref.halfPel[2]) return;
  // The build kernel fills its area's columns and rows -4 .. size + 3 (the
  // vertical plane a few columns beyond on each side, with the samples
  // those columns have within the area; the edge columns' extra ones are
  // replaced by the border). Its planes are a member: a build inside the
  // area, clear of every border (most are), is the pass's last call.
  const intptr_t at = first * static_cast<intptr_t>(stride_) + x0;
  planes_ = {ref.luma + at, ref.halfPel[0] + at, ref.halfPel[1] + at, ref.halfPel[2] + at};
  if (x0 == 0 || x1 == width_ + 8 || first == 0 || end == rows_)
    return BuildWithBorder(ref, x0 - 4, x1 - 4, first - 4, end - 4);
  build_(&planes_, x1 - x0 - 8, end - first - 8, stride_);
}

// Out of line: few builds reach the border.
__attribute__((noinline)) void HalfPelTiles::BuildWithBorder(const FrameStore& ref, int32_t x0, int32_t x1, int32_t y0,
                                                             int32_t y1) {
  build_(&planes_, x1 - x0 - 8, y1 - y0 - 8, stride_);
  // The first and last columns repeated 12 samples out on their rows, then
  // the first and last rows (with those sides) 12 rows out.
  const bool left = x0 == -4, right = x1 == width_ + 4;
  const intptr_t stride = stride_;
  const int32_t from = left ? x0 - 12 : x0, to = right ? x1 + 12 : x1;
  for (uint8_t* plane : ref.halfPel) {
    if (left)
      for (uint8_t *r = plane + y0 * stride + x0, *const e = r + (y1 - y0) * stride; r != e; r += stride)
        memset(r - 12, *r, 12);
    if (right)
      for (uint8_t *r = plane + y0 * stride + x1 - 1, *const e = r + (y1 - y0) * stride; r != e; r += stride)
        memset(r + 1, *r, 12);
    if (y0 == -4)
      for (int32_t y = y0 - 12; y < y0; ++y) memcpy(plane + y * stride + from, plane + y0 * stride + from, to - from);
    if (y1 == rows_ - 4)
      for (int32_t y = y1; y < y1 + 12; ++y)
        memcpy(plane + y * stride + from, plane + (y1 - 1) * stride + from, to - from);
  }
}

}  // namespace TLXVC
