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
  // Tiles over the area's width + 8 columns and height + 8 rows; the last
  // tile of a row or column also takes the remainder.
  const int32_t cols = (width + 8) / kTileWidth > 0 ? (width + 8) / kTileWidth : 1;
  const int32_t rows = (height + 8) / kTileHeight > 0 ? (height + 8) / kTileHeight : 1;
  const int64_t bytes = static_cast<int64_t>(pictures) * cols * rows;
  if (bytes > 0x7FFFFFF) return false;
  ready_ = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
  if (!ready_) return false;
  memset(ready_, 0, static_cast<size_t>(bytes));
  pictures_ = pictures;
  cols_ = cols;
  rows_ = rows;
  width_ = width;
  height_ = height;
  stride_ = stride;
  return true;
}

void HalfPelTiles::Release() {
  delete[] ready_;
  ready_ = nullptr;
  pictures_ = cols_ = rows_ = 0;
  lastIndex_ = -1;
}

void HalfPelTiles::Invalidate(int32_t index) {
  if (index == lastIndex_) lastIndex_ = -1;
  if (ready_ && index >= 0 && index < pictures_)
    memset(ready_ + static_cast<intptr_t>(index) * cols_ * rows_, 0, static_cast<size_t>(cols_) * rows_);
}

void HalfPelTiles::BuildMissing(const FrameStore& ref, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 = x0 < -16 ? -16 : x0;
  y0 = y0 < -16 ? -16 : y0;
  x1 = x1 > width_ + 16 ? width_ + 16 : x1;
  y1 = y1 > height_ + 16 ? height_ + 16 : y1;
  if (x0 >= x1 || y0 >= y1) return;
  const int32_t c0 = Column(x0), c1 = Column(x1 - 1), r0 = Row(y0), r1 = Row(y1 - 1);
  uint8_t* map = ready_ + static_cast<intptr_t>(ref.index) * cols_ * rows_;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      if (map[r * cols_ + c]) continue;
      // Unbuilt neighbours in the row are built with it, and so are the
      // same columns of the rows below when none of them is built, in one
      // pass.
      int32_t e = c;
      while (e < c1 && !map[r * cols_ + e + 1]) ++e;
      int32_t last = r;
      while (last < r1 && !memchr(map + (last + 1) * cols_ + c, 1, static_cast<size_t>(e - c + 1))) ++last;
      Build(ref, map, c, e, r, last);
      c = e;
    }
  // The samples those tiles stand for (the first and last tiles also for
  // everything beyond them).
  lastIndex_ = ref.index;
  lastX0_ = c0 == 0 ? INT32_MIN : -4 + c0 * kTileWidth;
  lastY0_ = r0 == 0 ? INT32_MIN : -4 + r0 * kTileHeight;
  lastX1_ = c1 == cols_ - 1 ? INT32_MAX : -4 + (c1 + 1) * kTileWidth;
  lastY1_ = r1 == rows_ - 1 ? INT32_MAX : -4 + (r1 + 1) * kTileHeight;
}

void HalfPelTiles::Build(const FrameStore& ref, uint8_t* map, int32_t firstCol, int32_t lastCol, int32_t firstRow,
                         int32_t lastRow) {
  for (int32_t row = firstRow; row <= lastRow; ++row)
    memset(map + row * cols_ + firstCol, 1, static_cast<size_t>(lastCol - firstCol + 1));
  if (!ref.luma || !ref.halfPel[0] || !ref.halfPel[1] || !ref.halfPel[2]) return;
  const int32_t x0 = -4 + firstCol * kTileWidth, x1 = lastCol == cols_ - 1 ? width_ + 4 : -4 + (lastCol + 1) * kTileWidth;
  const int32_t y0 = -4 + firstRow * kTileHeight,
                y1 = lastRow == rows_ - 1 ? height_ + 4 : -4 + (lastRow + 1) * kTileHeight;
  const intptr_t stride = stride_;
  // The build kernel fills its area's columns and rows -4 .. size + 3 (the
  // horizontal and vertical planes a few columns beyond on each side, with
  // the samples those columns have within the area; the edge tiles' extra
  // columns are replaced by the border below).
  const intptr_t at = (y0 + 4) * stride + (x0 + 4);
  const HalfPelPlaneSet planes = {ref.luma + at, ref.halfPel[0] + at, ref.halfPel[1] + at, ref.halfPel[2] + at};
  InitializedDsp().halfPelPlanes(&planes, x1 - x0 - 8, y1 - y0 - 8, stride_);
  // Border: the first and last columns repeated 12 samples out on their
  // rows, then the first and last rows (with those sides) 12 rows out.
  const bool first = firstCol == 0, last = lastCol == cols_ - 1;
  const int32_t left = first ? x0 - 12 : x0, right = last ? x1 + 12 : x1;
  for (uint8_t* plane : ref.halfPel) {
    if (first || last)
      for (int32_t y = y0; y < y1; ++y) {
        uint8_t* r = plane + y * stride;
        if (first) memset(r + x0 - 12, r[x0], 12);
        if (last) memset(r + x1, r[x1 - 1], 12);
      }
    if (firstRow == 0)
      for (int32_t y = y0 - 12; y < y0; ++y) memcpy(plane + y * stride + left, plane + y0 * stride + left, right - left);
    if (lastRow == rows_ - 1)
      for (int32_t y = y1; y < y1 + 12; ++y)
        memcpy(plane + y * stride + left, plane + (y1 - 1) * stride + left, right - left);
  }
}

}  // namespace TLXVC
