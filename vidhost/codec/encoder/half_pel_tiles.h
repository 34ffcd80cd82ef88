// TLXVC::HalfPelTiles: the half-sample planes of the reference pictures,
// built where the sub-sample refinement reads them. The area the
// whole-picture build covers (columns -4 .. width + 3, rows -4 .. height + 3)
// is split into tiles; the tiles along its edges also hold the 12-sample
// border beyond it. A tile is built, and its border part replicated, the
// first time a refinement reads it after its picture became a reference;
// its samples are then exactly those the whole-picture build and border
// extension give. Used from the encoder's thread only.
#pragma once

#include <cstdint>

#include "codec/common/dpb.h"

namespace TLXVC {

class HalfPelTiles {
 public:
  // The refinements' reads are small and scattered: narrow, low tiles
  // build less of the planes than they add in per-tile work.
  static constexpr int32_t kTileWidth = 32, kTileHeight = 10;
  // The build kernel fills rows -4 .. height + 3 of a positive height.
  static_assert(kTileWidth > 8 && kTileHeight > 8, "a tile holds more than the build kernel's margins");

  HalfPelTiles() = default;
  ~HalfPelTiles() { Release(); }
  HalfPelTiles(const HalfPelTiles&) = delete;
  HalfPelTiles& operator=(const HalfPelTiles&) = delete;

  // Maps for `pictures` DPB entries of a width x height luma with the given
  // plane stride, every tile unbuilt. False (and nothing held) when the
  // maps cannot be allocated or the planes are wider than the build
  // kernels take: the planes are then built whole.
  bool Init(int32_t pictures, int32_t width, int32_t height, int32_t stride);
  void Release();
  bool Active() const { return ready_ != nullptr; }

  // Entry `index` holds a new reference picture: none of its tiles is built.
  void Invalidate(int32_t index);

  // Builds the tiles of ref's planes that meet the half-open rectangle
  // [x0, x1) x [y0, y1) (luma sample positions; the part outside the planes'
  // border is ignored).
  void Ensure(const FrameStore& ref, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!ready_ || ref.index < 0 || ref.index >= pictures_) return;
    // Within the tiles of the last request (a block refined again near
    // the same vector): all built.
    if (ref.index == lastIndex_ && x0 >= lastX0_ && y0 >= lastY0_ && x1 <= lastX1_ && y1 <= lastY1_) return;
    BuildMissing(ref, x0, y0, x1, y1);
  }

 private:
  // Ensure past its quick tests, out of line.
  void BuildMissing(const FrameStore& ref, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // The tile column of sample column x (-16 .. width + 15), the tile row of
  // row y.
  int32_t Column(int32_t x) const {
    const int32_t c = (x < -4 ? 0 : x + 4) / kTileWidth;
    return c < cols_ ? c : cols_ - 1;
  }
  int32_t Row(int32_t y) const {
    const int32_t r = (y < -4 ? 0 : y + 4) / kTileHeight;
    return r < rows_ ? r : rows_ - 1;
  }
  // Builds tiles firstCol .. lastCol of tile rows firstRow .. lastRow.
  void Build(const FrameStore& ref, uint8_t* map, int32_t firstCol, int32_t lastCol, int32_t firstRow,
             int32_t lastRow);

  uint8_t* ready_ = nullptr;  // per entry, rows_ x cols_ flags
  int32_t pictures_ = 0, cols_ = 0, rows_ = 0;
  int32_t width_ = 0, height_ = 0, stride_ = 0;
  // The entry and the sample area of the tiles the last request met
  // (lastIndex_ -1: none).
  int32_t lastIndex_ = -1;
  int32_t lastX0_ = 0, lastY0_ = 0, lastX1_ = 0, lastY1_ = 0;
};

}  // namespace TLXVC
