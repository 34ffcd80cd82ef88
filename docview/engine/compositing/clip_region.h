// Clip regions: per-row ascending lists of x boundaries at which the region
// is entered or left (outside before the first), with a bounding rectangle;
// rectangles store only their two edges. Built once in the raster arena and
// never changed; iterated by pulls through setRow / nextRow / clipRun.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"

namespace lumora {
namespace raster {

class ClipRegion {
 public:
  // Chunk of the boundary list: header then chunkLength ints.
  struct Chunk {
    Chunk* previous;
    Chunk* next;
    int32_t* begin;
    int32_t* end;
  };

  // A rectangular region (an empty rectangle gives a region without rows).
  ClipRegion(RasterContext* context, MemoryContext* arena, const IntRect& rect);
  // The intersection of a and b: rectangular when both are, else a row
  // table and merged boundaries. Error 6 when the table sizes overflow, 0
  // when the arena is exhausted.
  static ClipRegion* initFromRect(RasterContext* context, MemoryContext* arena,
                                  const ClipRegion& a, const ClipRegion& b);
  // The same intersection under the name the clip set-up uses.
  static ClipRegion* initFromIntersection(RasterContext* context, MemoryContext* arena,
                                          const ClipRegion& a, const ClipRegion& b) {
    return initFromRect(context, arena, a, b);
  }

  // Span iteration of one pull.
  void setRow(int32_t y);
  void nextRow();
  // The run starting at x: returns its end (<= xEnd) and sets inside.
  int32_t clipRun(int32_t x, int32_t xEnd, bool* insideOut);

  // Boundaries of row y (empty outside the rows): count and element index
  // of the first. For rectangles the two edges.
  uint32_t rowBoundaryCount(int32_t y) const;
  // Element i of the boundary list, counted from the first chunk.
  int32_t boundaryAt(uint32_t i) const;
  uint32_t rowStart(int32_t y) const;

  // Appends one value to the boundary list (builders only).
  void appendBoundary(int32_t x);
  void addBoundaryChunk();

  IntRect rect;
  uint8_t isRect = 1;
  // Iteration state.
  uint8_t rowInside = 0;
  uint8_t inside = 0;
  int32_t lastX = INT32_MIN;
  int32_t currentY = 0;
  uint32_t position = 0;  // element index where the search stands
  int32_t searchState = -2;

  RasterContext* context;
  MemoryContext* arena;
  ArenaList<int32_t> rowTable;  // height + 1 entries for a general region
  // Boundary list.
  uint32_t chunkLength = 3;
  Chunk* firstChunk = nullptr;
  int32_t* writePosition = nullptr;
  Chunk* currentChunk = nullptr;
  uint32_t boundaryCount = 0;

 private:
  ClipRegion(RasterContext* context, MemoryContext* arena);
  friend class ClipRegionBuilder;
};

// Builds a general region row by row from y0 to y1 - 1: for every row
// beginRow, then that row's ascending boundaries; finish closes the table.
// This is the format the clip set-up produces from clip paths.
class ClipRegionBuilder {
 public:
  ClipRegionBuilder(RasterContext* context, MemoryContext* arena, const IntRect& rect);
  void beginRow();
  void addBoundary(int32_t x) { region_->appendBoundary(x); }
  ClipRegion* finish();
  ClipRegion* region() const { return region_; }

 private:
  ClipRegion* region_;
  int32_t rowsBegun_ = 0;
};

}  // namespace raster
}  // namespace lumora
