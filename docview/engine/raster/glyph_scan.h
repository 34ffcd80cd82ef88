// Mask-only scan conversion of glyph outlines that the clip leaves whole.
// The outline is flattened into a flat array of line edges in sixteenths
// of a pixel, the same edges the edge builder files. Row by row, the edges
// crossing a row that meet in one order at every sub-row with alternating
// windings add their crossings straight into the row's count differences;
// other rows sort each sub-row's crossings and resolve them by non-zero
// winding. The masks
// are those of FineCoverageSource. Raster arena; engine mutex held; spends
// the work budget.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"
#include "engine/fonts/glyph_path.h"
#include "engine/raster/clip_box_memo.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace raster {

class GlyphScan {
 public:
  explicit GlyphScan(RasterContext* context) : context_(context) {}

  // The edges of path under transform (path space to device pixels) within
  // clip (whole pixels); memo as the edge builder's. False when the outline
  // is not one this scan takes: the clip cuts it (its points leave the
  // clip box, or the clip cuts the outline's columns), a device point lies
  // 2^13 sixteenths or more from the origin, or its box is empty. On true,
  // box is the mask's box (not empty).
  bool build(const fonts::GlyphPath& path, const Matrix& transform, const IntRect& clip,
             ClipBoxMemo* memo);
  // The box's coverage bytes row after row (the count, 255 for 256). False
  // (the bytes then partly written) when in a sub-row whose windings do
  // not sum to zero equal crossings of both windings meet: the node orders
  // those by its chains.
  bool write(uint8_t* bytes);

  IntRect box{0, 0, 0, 0};

 private:
  // An edge's crossings: sub-rows k0 to k1 - 1 (from the box's first; while
  // lines are filed, from the device's sub-row 0 and x 0); the
  // crossing at sub-row k, in sixteenths from the box's left, is the top 16
  // bits of v + (k - k0) * step (modulo 2^64); up is 1 for an edge drawn
  // towards smaller y; next links the edges whose first crossing lies in
  // one pixel row.
  struct Edge {
    uint64_t v;
    uint64_t step;
    int32_t k0, k1;
    uint32_t up;
    int32_t next;
  };

  bool fileLine(const FixedPoint& a, const FixedPoint& b, bool mayBeVertical);
  void widen(const FixedPoint& p);
  void addLine(const FixedPoint& a, const FixedPoint& b);
  void addJoin(const FixedPoint& b);
  void growEdges();
  void flatten(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2, const FixedPoint& p3);
  template <bool kChecked>
  bool fileOutline(const fonts::GlyphPoint* begin, const fonts::GlyphPoint* end, const Matrix& m, bool joins);
  void placeCrossings(bool rowsWhole);

  RasterContext* context_;
  FixedRect bounds_{kFixedMax, kFixedMax, kFixedMin, kFixedMin};  // the filed lines' ends' box
  FixedPoint lastEnd_{0, 0};  // the end of the last line filed
  uint8_t hasLastEnd_ = 0;    // a line was filed in the open contour
  Edge* edges_ = nullptr;
  uint32_t edgeCount_ = 0;
  uint32_t edgeCapacity_ = 0;
  int32_t* rowEdges_ = nullptr;  // per pixel row of the box, its first edge (-1 none)
};

}  // namespace raster
}  // namespace lumora
