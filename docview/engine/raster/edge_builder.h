// Edge builder of the supersampling coverage sources: path-space steps are
// clipped against the clip box expressed in path space, transformed to
// sub-pixel device space (the path matrix followed by a scale of the
// oversampling factor), curves are flattened, and the straight edges are
// filed as y-monotone chains whose topmost edges are listed. Edge records
// live in the raster arena. Engine mutex held; lineTo spends the work budget.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"
#include "engine/paths/path_points.h"
#include "engine/raster/clip_box_memo.h"
#include "engine/raster/raster_math.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace raster {

// One straight edge in sub-pixel units; top end first (yTop <= yBottom).
struct ChainEdge {
  ChainEdge* listLink;  // next chain head
  int32_t spare;
  ChainEdge* next;      // the edge below this one in its chain
  Fixed xTop, yTop, xBottom, yBottom;
  Fixed rowXMin, rowXMax;
  uint8_t extentPending;
  uint8_t pathEdge;     // 0 for edges joining a clipped curve to a line
  uint8_t stepped;
  int8_t direction;     // -1 drawn towards larger y, +1 towards smaller, 0 flat (in one
                        // sub-row, its centre not crossed)
  int8_t winding;       // -1 / +1 by the drawn direction, 0 for a horizontal edge
  int64_t step;         // dx / dy in 32.32 (sub-row stepping)
};

// The edge's 16.16 slope (xTop - xBottom) / (yTop - yBottom) by the
// saturating divide; 0 for an edge whose ends lie in one row, and when the
// divide would overflow. Worked out where it is read (few edges need it)
// instead of for every edge filed.
Fixed chainEdgeSlope(const ChainEdge& e);

// Counts of the filed edges (crossings size the span lists).
struct ChainTable {
  uint32_t edges = 0;
  uint32_t crossings = 0;
};

class EdgeBuilder {
 public:
  // Region code parts of a point against the clip box.
  enum : int32_t { kLeft = 1, kInX = 2, kRight = 4, kAbove = 8, kInY = 0x10, kBelow = 0x20,
                   kInside = 0x12 };

  // pathMatrix maps path space to device pixels; the builder's matrix adds
  // the oversampling scale. deviceClip is the clip in whole pixels.
  // tolerance is the flatness in sub-pixel units. Without listEdges the
  // edges are only chained (edges() stays empty). memo, when given, supplies
  // the clip box when it was worked out for the same matrix and clip, and
  // otherwise receives it.
  EdgeBuilder(RasterContext* context, const Matrix& pathMatrix, int32_t oversampling,
              const IntRect& deviceClip, Fixed tolerance, bool keepDegenerate, bool listEdges = true,
              ClipBoxMemo* memo = nullptr);

  // Feeds path points [begin, end): a move closes the open subpath and
  // starts another; a line or curve before any move is skipped, one after a
  // close starts again at the last move point; the last subpath is closed.
  void addPath(ArenaPathPointList::Iterator begin, ArenaPathPointList::Iterator end);
  void moveTo(const FixedPoint& p);
  void lineTo(const FixedPoint& p);
  void curveTo(const FixedPoint& c1, const FixedPoint& c2, const FixedPoint& p);
  void closeContour();

  // Told that every point to come lies within pathBox (path space): when
  // that box is inside the clip box, clipping would leave every segment and
  // curve as it is, so the builder stops testing them.
  void expectPointsWithin(const FixedRect& pathBox);

  // Region code of a point (all inside when unclipped).
  int32_t regionCode(const FixedPoint& p) const;
  static int32_t sharedOutsideCode(int32_t a, int32_t b);

  bool usable() const { return usable_; }
  bool contourOpen() const { return contourOpen_ != 0; }
  int32_t mode() const { return mode_; }
  const FixedRect& clipBox() const { return clipBox_; }
  const ChainTable& table() const { return table_; }
  ChainEdge* chainHeads() const { return chainHeads_; }
  // Every edge filed, in creation order (horizontal ones included), when
  // listed.
  const ArenaList<ChainEdge*>& edges() const { return edges_; }
  // {xMin, yMin, xMax, yMax} of every device point emitted.
  const FixedRect& bounds() const { return bounds_; }
  void widenDegenerateBounds();

 private:
  // The clip box in path space from the device clip (usable_ false for a
  // singular matrix).
  void setClipBox(const Matrix& m, const IntRect& deviceClip);
  // The matrix's values; for an axis-aligned one (b = c = 0) the products
  // that are 0 are left out.
  FixedPoint toDevice(const FixedPoint& p) const {
    if (axisAligned_) {
      return FixedPoint{saturate(((static_cast<int64_t>(p.x) * matrix_.a) >> 16) + matrix_.e),
                        saturate(((static_cast<int64_t>(p.y) * matrix_.d) >> 16) + matrix_.f)};
    }
    return transformSaturated(matrix_, p.x, p.y);
  }
  // toDevice of the current point, worked out once for the step ending there
  // and the one starting there.
  FixedPoint currentDevice() {
    if (!currentDeviceValid_) {
      currentDevice_ = toDevice(currentPoint_);
      currentDeviceValid_ = 1;
    }
    return currentDevice_;
  }
  void emitPiece(const FixedPoint& a, const FixedPoint& b);
  // emitPiece with a and b already through toDevice (da, db).
  void emitDevicePiece(const FixedPoint& a, const FixedPoint& b, const FixedPoint& da,
                       const FixedPoint& db);
  void projectPiece(FixedPoint a, FixedPoint b, int32_t code);
  void clipSegment(const FixedPoint& from, const FixedPoint& to);
  void addEdge(const FixedPoint& a, const FixedPoint& b);
  // addEdge for a != b whose start the bounds already hold.
  void fileEdge(const FixedPoint& a, const FixedPoint& b);
  ChainEdge* newEdge() {
    if (spareEdges_ == 0) return refillEdges();
    --spareEdges_;
    return edgeBlock_++;
  }
  ChainEdge* refillEdges();
  void pushHead(ChainEdge* e);
  bool cullCurve(const FixedPoint& c1, const FixedPoint& c2, const FixedPoint& p, int depth);
  void flattenCurve(const FixedPoint& c1, const FixedPoint& c2, const FixedPoint& p, int depth);
  void subdivide(const FixedPoint* q, int depth);
  // Whole-unit box classification of a curve: 0 inside, 1 outside, 2 partial.
  int classifyCurve(const FixedPoint* q) const;

  RasterContext* context_;
  Matrix matrix_;
  Fixed tolerance_;
  uint8_t keepDegenerate_;
  uint8_t listEdges_;
  uint8_t unclipped_ = 0;
  uint8_t axisAligned_ = 0;
  uint8_t currentDeviceValid_ = 0;
  bool usable_ = true;
  int32_t mode_ = 0;
  FixedRect clipBox_{};
  IntRect clipBoxWhole_{};
  FixedRect bounds_{kFixedMax, kFixedMax, kFixedMin, kFixedMin};
  ChainTable table_;
  ChainEdge* chainHeads_ = nullptr;
  ArenaList<ChainEdge*> edges_;
  uint8_t contourOpen_ = 0;
  FixedPoint contourStart_{0, 0};
  FixedPoint currentPoint_{0, 0};
  FixedPoint currentDevice_{0, 0};  // toDevice(currentPoint_) when currentDeviceValid_
  uint8_t edgeFlag_ = 1;
  ChainEdge* firstEdge_ = nullptr;
  ChainEdge* lastEdge_ = nullptr;
  uint8_t curveJustEnded_ = 0;
  uint8_t hasLastDevicePoint_ = 0;
  uint8_t pendingCurveStart_ = 0;
  FixedPoint pendingPoint_{0, 0};
  FixedPoint lastDevicePoint_{0, 0};
  static constexpr uint32_t kEdgeBlock = 8;
  ChainEdge* edgeBlock_ = nullptr;  // records not yet handed out
  uint32_t spareEdges_ = 0;
};

}  // namespace raster
}  // namespace lumora
