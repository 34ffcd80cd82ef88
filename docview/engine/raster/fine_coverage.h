// The 16 x 16 supersampled coverage source of glyph outlines. The edge
// builder files the outline in sixteenths of a pixel; its chains are then
// bucketed by the sub-row their first edge (at or below the first row)
// starts in, each bucket ordered by that edge's x extent within the sub-row,
// so the row stepping merges them into its active list as it goes down.
// Every pixel row is cut into 16 sub-rows sampled at their centres; the
// covered intervals of the sub-rows (in sixteenths) give each pixel a count
// of 0 to 256. A row whose crossing chains lie apart with alternating
// windings adds every crossing's share straight into one difference array;
// other rows sort the crossings of each run of sub-rows. Runs of no and of
// full coverage come from the constant planes; partial pixels carry their
// count (1 to 255) in a one-row coverage view. Non-zero winding. Raster
// arena; engine mutex held; building and row stepping spend the work
// budget.
#pragma once

#include <cstdint>

#include "engine/compositing/raster_buffer.h"
#include "engine/fonts/glyph_path.h"
#include "engine/raster/edge_builder.h"

namespace lumora {
namespace raster {

class FineCoverageSource final : public PixelSource {
 public:
  enum : int32_t { kSubRows = 16, kFullCount = kSubRows * kSubRows };

  // Chains of the outline by starting sub-row: buckets[i] lists (through
  // listLink) the chains whose first edge starts in sub-row firstRow + i.
  struct ChainTable {
    int32_t firstRow = 0;
    int32_t rowCount = 0;
    ChainEdge** buckets = nullptr;
    uint32_t edges = 0;
    uint32_t crossings = 0;
  };

  // The coverage of path under transform (path space to device pixels; e
  // and f carry the glyph's sub-pixel phase) within clipRect (whole
  // pixels). The box is the outline's pixel box within clipRect; an empty
  // clip, an empty path, a path that does not start with a move, or an
  // outline more than 2047 pixels from the origin gives an empty box.
  // Runtime error 6 when the bucket array's size overflows. memo as the
  // edge builder's. Without rowPlanes the node has no plane sets and only
  // gives counts (writeMask, countAt); prepareRun must not be called.
  FineCoverageSource(RasterContext* context, const IntRect& clipRect, const Matrix& transform,
                     const fonts::GlyphPath& path, ClipBoxMemo* memo = nullptr, bool rowPlanes = true);

  void setRow(int32_t y) override;
  void nextRow() override { setRow(row_ + 1); }
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(RowCollector* collector) override { collectLeaf(collector); }
  void resetCollect() override {}

  const ChainTable& chainTable() const { return table_; }
  // The whole box as mask bytes, row after row (the bytes the row
  // coverage gives: the count, 255 for 256).
  void writeMask(uint8_t* bytes);
  // Coverage count (0 to 256) of pixel x in the current row.
  int32_t countAt(int32_t x);

 private:
  // A chain met so far: its current edge and the edge's values the
  // stepping reads.
  struct ActiveChain {
    ChainEdge* edge;
    int64_t sum;       // (centre - yTop) * step at the centre sumRow
    int64_t sumStep;   // step * 65536, the sum's change per sub-row
    int64_t sumRow;    // centre the sum belongs to; INT64_MIN for none
    int64_t step;
    Fixed xTop, xMin, xMax, yTop, yBottom;
    uint32_t order;    // joining order
    int32_t joinedAt;  // sub-row of the current pixel row it joined at (0 before)
    int32_t leftAt;    // sub-row of the current pixel row it left at (16: still active)
    int8_t edgeWinding;
    uint8_t incremental;  // the sum can be stepped by additions
    uint32_t changes;     // sub-rows of the current pixel row where the crossing changes
  };

  void build(const fonts::GlyphPath& path, EdgeBuilder* builder);
  ChainEdge* fileChain(ChainEdge* edge);
  static void takeEdge(ActiveChain* chain, ChainEdge* edge);
  void stepChain(uint32_t index, int32_t firstSubrow);
  void addSubrow(int32_t k);
  bool addSteadySubrows(int32_t from, int32_t end);
  bool addSeparatedRun(int32_t from, int32_t end);
  void buildRow();
  int32_t stepChainWhole(uint32_t index, int64_t centre0, int32_t lo, int32_t* d);
  bool buildRowDirect(int32_t first);
  void addRowRuns(int32_t first);

  RasterContext* context_;
  PixelBufferView rowView_;
  PlaneSet sets_[3];
  IntRect clipBox_;
  ChainTable table_;
  // The chains met so far in joining order; the crossing (sixteenths, or
  // kNoCrossing) and winding of chain i at sub-row k of the current pixel
  // row are crossingX_[16 i + k] and crossingW_[16 i + k]; ranked_ lists
  // the chains in the order of their last crossings, sorted_ the chains
  // crossing the current sub-row by crossing, and roles_ what each of them
  // does to the count (+1 opens an interval, -1 closes one, 0 neither).
  ActiveChain* active_ = nullptr;
  ChainEdge** savedEdges_ = nullptr;  // the chains' edges before a direct row
  uint32_t activeCount_ = 0;
  uint32_t activeCapacity_ = 0;
  uint32_t joined_ = 0;
  int32_t* crossingX_ = nullptr;
  int8_t* crossingW_ = nullptr;
  uint32_t* ranked_ = nullptr;
  uint32_t* sorted_ = nullptr;
  int8_t* sortedW_ = nullptr;
  int8_t* roles_ = nullptr;
  uint32_t* renumber_ = nullptr;
  // Per chain crossing a run: the least and greatest crossing and their sum.
  int32_t* runLow_ = nullptr;
  int32_t* runHigh_ = nullptr;
  int32_t* runSum_ = nullptr;
  uint32_t sortedCount_ = 0;
  bool rolesValid_ = false;
  int32_t steppedTo_ = INT32_MIN;  // the sub-row after the last row built
  // The filed chains bucket by bucket, with the sub-rows they join at.
  ChainEdge** joins_ = nullptr;
  int32_t* joinRows_ = nullptr;
  uint32_t joinCount_ = 0;
  uint32_t nextJoin_ = 0;
  // Per pixel of the box: partial counts and the steps of full sixteenths.
  int32_t* counts_ = nullptr;
  int32_t* fullSteps_ = nullptr;
  int32_t row_ = 0;
  uint8_t rowBuilt_ = 0;
  bool crossingsInBox_ = false;  // no crossing needs clamping to the box
};

}  // namespace raster
}  // namespace lumora
