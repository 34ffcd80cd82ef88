// The 4 x 4 sampled coverage source of a path: the edge builder files the
// outline in quarter-pixel units, every pixel row is cut into four sub-rows
// whose covered intervals (quarter pixels) are built once per row, and a
// pixel's coverage is the covered length of its four sub-rows, 0 to 16.
// Runs of no and of full coverage come from the constant planes; partial
// pixels are written into a one-row coverage view. Raster arena; engine
// mutex held; building and row stepping spend the work budget.
#pragma once

#include <cstdint>

#include "engine/compositing/raster_buffer.h"
#include "engine/paths/path_points.h"
#include "engine/raster/edge_builder.h"
#include "engine/raster/edge_table.h"

namespace lumora {
namespace raster {

// Covered intervals of one sub-row: alternating start and end positions,
// ascending, closed by INT32_MAX.
struct SpanList {
  ArenaList<int32_t> positions;
  uint32_t cursor = 0;  // first interval whose end may lie beyond the pixel examined
};

// Coverage of pixel x from n sub-row span lists in units of 1 / scale pixel
// (scale sub-pixels per pixel): *count is the covered length of
// [scale x, scale x + scale) summed over the lists, *next the smallest
// boundary beyond scale x at which the count can change. Cursors only move
// forward; reset them (cursor 0) before going back.
void coverageAt(SpanList* lists, int n, int32_t scale, int32_t x, int32_t* count, int32_t* next);

// Fills a glyph image (box {x0, y0, x1, y1}, then (x1 - x0) coverage bytes
// per row, rows one after another) from a coverage source's runs: plane set
// 0 writes 0, plane set 1 writes 255, plane set 2 copies the source's shape
// bytes.
void writeGlyphCoverage(const IntRect& box, uint8_t* bytes, PixelSource* source);

// A node that is inside exactly on [start, end) of every row when its range
// flag is set (plane set 1, the full plane) and outside elsewhere (plane
// set 0, the zero plane); without the flag it is outside everywhere.
class ClippedRangeSource final : public PixelSource {
 public:
  ClippedRangeSource(RasterContext* context, bool ranged, int32_t start, int32_t end);
  void setRow(int32_t y) override { row_ = y; }
  void nextRow() override { setRow(row_ + 1); }
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(RowCollector* collector) override { collectLeaf(collector); }
  void resetCollect() override {}

 private:
  PlaneSet sets_[2];
  uint8_t ranged_;
  int32_t start_, end_;
  int32_t row_ = 0;
};

class SampledCoverageSource final : public PixelSource {
 public:
  enum : int32_t { kSubRows = 4 };

  // Scan-converts [start, end) of a path through matrix (path space to
  // device pixels) within box; fillRule 0 is non-zero winding, anything else
  // even-odd. An empty box, path or edge set gives a source with an empty
  // box that yields only runs of nothing.
  SampledCoverageSource(RasterContext* context, const PaintBox& box,
                        ArenaPathPointList::Iterator start, ArenaPathPointList::Iterator end,
                        const Matrix& matrix, int32_t fillRule, int32_t flag);

  void setRow(int32_t y) override;
  void nextRow() override { setRow(row_ + 1); }
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(RowCollector* collector) override { collectLeaf(collector); }
  void resetCollect() override {}

  // Coverage count (0-16) of pixel x in the current row, 0 outside the
  // box; for tests.
  int32_t countAt(int32_t x);

 private:
  // An edge crossing sub-row centres, with what stepping it needs.
  struct ActiveEdge {
    // x at sub-row steppedTo_ as whole << 32 plus the 32-bit fraction,
    // plus 2^47 for the rounding, modulo 2^64.
    uint64_t x;
    const ChainEdge* edge;
    Fixed yBottom;
    int32_t winding;
  };

  struct Cells;
  // Edges starting in a row built at once, at most.
  static constexpr uint32_t kMaxContinued = 16;
  static ActiveEdge activeEdge(const ChainEdge* e);
  // prepareRun of a row not built yet.
  int32_t prepareRowStart(int32_t x, int32_t xEnd);
  void buildRow();
  // Steps the active edges to the sub-row's centre and adds its spans'
  // boundaries to cells.
  void buildSubrow(int32_t subRow, Cells* cells);
  // Sets unordered when the edges' order differs at some sub-row; the row
  // is then built from the crossings sorted for each sub-row.
  bool buildRowAtOnce(int32_t firstSubRow, bool* unordered);
  void sortBySubRow(int32_t k);
  bool continueEdge(const ActiveEdge& e, int64_t ys64, Fixed ysLast, uint32_t starting,
                    uint32_t continued, int32_t* q);
  void findSpanEdges();
  void sortActiveByKeys(uint32_t m);

  RasterContext* context_;
  PixelBufferView rowView_;
  PlaneSet sets_[3];
  uint8_t evenOdd_;
  // Non-horizontal edges sorted by yTop, the next one to activate, and the
  // active ones in x order with their x (quarter pixels) at the current
  // sub-row (at the row's sub-rows when built at once).
  ChainEdge** edges_ = nullptr;
  uint32_t edgeCount_ = 0;
  uint32_t nextEdge_ = 0;
  ActiveEdge* active_ = nullptr;
  // A row built at once: each edge's kSubRows crossings, one after another;
  // a single sub-row: one crossing per edge.
  int32_t* crossingX_ = nullptr;
  uint32_t activeCount_ = 0;
  // Indices into the active edges where spans begin and end; they stay
  // valid while the active set and its order do not change.
  int32_t* spanEdges_ = nullptr;
  uint32_t spanEdgeCount_ = 0;
  uint8_t spanEdgesValid_ = 0;
  // Room for sorting the active edges by keys: edges, crossings, keys.
  ActiveEdge* sortEdges_ = nullptr;
  int32_t* sortX_ = nullptr;
  uint64_t* sortKeys_ = nullptr;
  // Per pixel of the box: the coverage added at the pixel, and what it adds
  // to every pixel right of it (counts of quarter-pixel sub-samples).
  int32_t* cellCover_ = nullptr;
  int32_t* cellAfter_ = nullptr;
  uint8_t* cellMarked_ = nullptr;
  // The current row as runs; partial pixels are in the coverage row.
  ArenaList<CoverageRun> runs_;
  ArenaList<int32_t> pixels_;  // box pixels (from box.x0) holding a span boundary
  const CoverageRun* run_ = nullptr;  // the run the last prepareRun found
  int32_t firstRow_ = 0;
  int32_t endRow_ = 0;
  int32_t row_ = 0;
  int32_t lastSubRow_ = INT32_MIN;
  // The sub-row at which every active edge holds its x (after a row built
  // at once), INT32_MIN when none.
  int32_t steppedTo_ = INT32_MIN;
  // A row built at once: which active edges end in it, and the edges of
  // their chains that take their places.
  uint32_t* continuedAt_ = nullptr;
  const ChainEdge** continuedBy_ = nullptr;
  uint8_t rowBuilt_ = 0;
};

}  // namespace raster
}  // namespace lumora
