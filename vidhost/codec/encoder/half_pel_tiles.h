// TLXVC::HalfPelTiles: the half-sample planes of the reference pictures,
// built where the sub-sample refinement reads them. The area the
// whole-picture build covers (columns -4 .. width + 3, rows -4 .. height + 3)
// is split into columns of one of two widths: strips with a flag per row,
// or cells keeping one span of rows known built. The first and last
// columns and rows also hold the 12-sample border beyond the area. The
// rows a refinement reads are built, and their border part replicated, the
// first time it reads them after its picture became a reference; its
// samples are then exactly those the whole-picture build and border
// extension give. Used from the encoder's thread only.
#pragma once

#include <cstdint>

#include "codec/common/dpb.h"
#include "codec/kernels/dsp_table.h"

namespace TLXVC {

class HalfPelTiles {
 public:
  // The refinements' reads are small and scattered. Where only macroblocks
  // are refined, a block's reads meet three cells of 8 columns, which the
  // build kernel's runs of eight columns fill with little spare: a
  // request's missing rows go in one build over the cells from the first to
  // the last lacking any (at least two: one is no wider than the kernel's
  // margins). Partitions' refinements read around their macroblock's reads,
  // which whole strips of 24 columns hold: the first request narrower than
  // a macroblock's (kCellsFrom columns) turns to strips for good. A build
  // takes at least kMinRows rows (the kernel fills rows -4 .. height + 3 of
  // a positive height), more below the rows asked for where there are any:
  // the next row of macroblocks reads there.
  static constexpr int32_t kStripWidth = 24, kCellWidth = 8, kCellsFrom = 17, kMinRows = 9;
  static_assert(kStripWidth > 8, "a strip holds more than the build kernel's margins");

  HalfPelTiles() = default;
  ~HalfPelTiles() { Release(); }
  HalfPelTiles(const HalfPelTiles&) = delete;
  HalfPelTiles& operator=(const HalfPelTiles&) = delete;

  // Maps for `pictures` DPB entries of a width x height luma with the given
  // plane stride, every row unbuilt. False (and nothing held) when the
  // maps cannot be allocated or the planes are wider than the build
  // kernels take: the planes are then built whole.
  bool Init(int32_t pictures, int32_t width, int32_t height, int32_t stride);
  void Release();
  bool Active() const { return ready_ != nullptr; }

  // Entry `index` holds a new reference picture: none of its rows is built.
  void Invalidate(int32_t index);

  // Builds the rows of the strips or cells of ref's planes that meet the
  // half-open rectangle [x0, x1) x [y0, y1) (luma sample positions; the
  // part outside the planes' border is ignored).
  void Ensure(const FrameStore& ref, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // Within the built rows of the columns the last request met (a block
    // refined again near the same vector): all built. (lastIndex_ is an
    // entry of the maps or -1, which leaves nothing to build either.)
    if (ref.index == lastIndex_ && x0 >= lastX0_ && y0 >= lastY0_ && x1 <= lastX1_ && y1 <= lastY1_) return;
    if (!ready_ || ref.index < 0 || ref.index >= pictures_) return;
    // BuildCells for a request as wide as a macroblock's reads while cells
    // are kept, else BuildStrips (which turns to strips first where cells
    // are kept): each pass is a function of its own, called straight from
    // here.
    if (cellsMode_ && static_cast<int64_t>(x1) - x0 >= kCellsFrom) return BuildCells(ref, x0, y0, x1, y1);
    BuildStrips(ref, x0, y0, x1, y1);
  }

 private:
  // Area rows [top, end) of a cell known built (empty: none).
  struct Span {
    int32_t top, end;
  };
  // Ensure past its quick tests, out of line.
  void BuildCells(const FrameStore& ref, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  void BuildStrips(const FrameStore& ref, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // BuildStrips of strips c0 .. c1, area rows [first, end), for requests
  // taller than its window.
  void BuildTall(const FrameStore& ref, int32_t c0, int32_t c1, int32_t first, int32_t end);
  // Strips from .. to, area rows [first, end), gathered for one build.
  struct Run {
    int32_t from = -1, to = -1, first = 0, end = 0;
  };
  void Extend(int32_t* lo, int32_t* end) const;
  void Add(const FrameStore& ref, Run* run, int32_t c, int32_t first, int32_t end);
  void BuildRun(const FrameStore& ref, const Run& run);
  // Columns c0 .. c1 of columnWidth samples (count of them; those at the
  // area's sides standing for the border beyond) are built over area rows
  // [top, bottom).
  void RememberColumns(int32_t index, int32_t c0, int32_t c1, int32_t columnWidth, int32_t count, int32_t top,
                       int32_t bottom);
  // The strip or cell of sample column x, the area row (0 .. rows_ - 1) of
  // sample row y: the border's columns and rows, and any beyond them,
  // stand for the area's first and last ones. (Unsigned: no x or y
  // overflows.)
  int32_t Strip(int32_t x) const {
    const int32_t c = static_cast<int32_t>((x < -4 ? 0u : static_cast<uint32_t>(x) + 4u) / kStripWidth);
    return c < cols_ ? c : cols_ - 1;
  }
  int32_t Cell(int32_t x) const {
    const int32_t c = static_cast<int32_t>((x < -4 ? 0u : static_cast<uint32_t>(x) + 4u) / kCellWidth);
    return c < cells_ ? c : cells_ - 1;
  }
  int32_t Row(int32_t y) const {
    const uint32_t r = y < -4 ? 0u : static_cast<uint32_t>(y) + 4u;
    return r < static_cast<uint32_t>(rows_) ? static_cast<int32_t>(r) : rows_ - 1;
  }
  // Builds area rows first .. end - 1 of area columns x0 .. x1 - 1 (x1 the
  // area's width + 8 at its right side).
  void Build(const FrameStore& ref, int32_t x0, int32_t x1, int32_t first, int32_t end);
  // Build of columns c0 .. c1 of columnWidth samples (count of them).
  void BuildColumns(const FrameStore& ref, int32_t c0, int32_t c1, int32_t columnWidth, int32_t count, int32_t first,
                    int32_t end);
  // The build from planes_ of sample columns x0 .. x1 - 1 and rows
  // y0 .. y1 - 1 meeting the area's left or right side, top or bottom, and
  // its border part.
  void BuildWithBorder(const FrameStore& ref, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
  // The entry's built-row flags of a strip, words_ words.
  uint64_t* Flags(int32_t index, int32_t strip) const {
    return ready_ + (static_cast<intptr_t>(index) * cols_ + strip) * words_;
  }
  // Forgets every entry's built rows, for strips from here on.
  void TurnToStrips();

  // Per entry and strip, a flag a row (bit r % 64 of word r / 64 for area
  // row r) and a spare zero word at the end; per entry and cell, a span.
  uint64_t* ready_ = nullptr;
  Span* spans_ = nullptr;
  bool cellsMode_ = true;  // cells, not yet strips
  int32_t pictures_ = 0, cols_ = 0, cells_ = 0, rows_ = 0, words_ = 0;
  int32_t width_ = 0, height_ = 0, stride_ = 0;
  HalfPelPlanesFn build_ = nullptr;  // the kernel table's build kernel
  HalfPelPlaneSet planes_ = {};      // the planes of the build being made
  // The entry and the sample area the last request found built
  // (lastIndex_ -1: none).
  int32_t lastIndex_ = -1;
  int32_t lastX0_ = 0, lastY0_ = 0, lastX1_ = 0, lastY1_ = 0;
};

}  // namespace TLXVC
