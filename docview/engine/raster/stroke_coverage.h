// Stroke coverage: the line parameters of a stroke and its matrix in device
// terms, the path walked through a segment collector (curves split where
// dashed), the dash applicator, the stroker's outline or a hairline's centre
// line, and the coverage source that fills it. Raster arena; engine mutex
// held; walking, dashing and stroking spend the work budget.
#pragma once

#include <cstdint>

#include "engine/compositing/raster_buffer.h"
#include "engine/paths/path_points.h"
#include "engine/raster/dash_applicator.h"
#include "engine/raster/segment_collector.h"
#include "engine/raster/stroker.h"

namespace lumora {
namespace raster {

// The line parameters of the graphics state (16.16 lengths in user space).
struct LineParams {
  Fixed lineWidth = kFixedOne;
  Fixed miterLimit = 10 * kFixedOne;
  int32_t join = kJoinMiter;
  int32_t cap = kCapButt;
  Fixed dashPhase = 0;
  int32_t dashCount = 0;
  const Fixed* dashes = nullptr;  // dashCount entries
};

// Most dashes one stroke draws; a pattern that would make more is drawn
// solid (its dashes are finer than can be told apart on any page).
constexpr uint32_t kMaxDashesPerStroke = 100000;
// Chords of one curve segment at most, and of all curves of one stroke
// (beyond that each further curve is one chord).
constexpr uint32_t kMaxCurveSteps = 16383;
constexpr uint32_t kMaxStrokeChords = 1u << 20;

struct StrokeParams {
  // Derives the stroke's device terms; clip (device pixels; null: none) is
  // the box outside which segments are dropped, grown by the stroke's reach.
  // Runtime error 6 when the device width exceeds 32767 pixels (no outline
  // could be stored).
  static void init(StrokeParams* params, RasterContext* context, const LineParams& line,
                   const IntRect* clip, const Matrix& matrix);

  // The line parameters (16.16, user space).
  Fixed lineWidth = kFixedOne;
  Fixed miterLimit = 10 * kFixedOne;
  int32_t join = kJoinMiter;
  int32_t cap = kCapButt;
  Fixed scale = kFixedOne;  // wide lines are not rescaled
  // The dash pattern (doubled when odd, dashCount 0: solid) with its phase
  // inside the period and its gap allowances.
  Fixed* dashes = nullptr;
  int32_t dashCount = 0;
  Fixed dashPhase = 0;
  int64_t dashPeriod = 0;
  DashPattern pattern;
  // The clip box grown by the stroke's reach (inactive: unbounded, as for
  // miter limits above 20).
  SegmentClip margin;
  Fixed tolerance = 64;        // flattening tolerance in user space
  double flatness = 64.0 / 65536;  // the same unrounded
  uint8_t hairline = 0;        // device width below 0.3 pixel: drawn one pixel wide
  Fixed deviceHalfWidth = 0;
  int64_t halfWidthSquared = 0;  // of the device half width, 32.32

  // The terms the stroker works with, in stroking space (device for
  // hairlines, else user).
  StrokeMatrix toDevice;   // user space to device
  double largerScale = 1;  // singular values of the matrix
  double smallerScale = 1;
  double halfWidth = 0.5;
  double strokeTolerance = 0.2;
  double strokeMiterLimit = 10;
};

// One stroke to outline: its parameters, the path [start, end) in user
// space, and the point list that receives the outline (device pixels).
struct StrokeRecord {
  RasterContext* context;
  StrokeParams params;
  ArenaPathPointList::Iterator start, end;
  ArenaPathPointList* outline;
};

class StrokeOutliner {
 public:
  // Walks the path through the segment collector, the dash applicator when
  // dashed, and the sink: 0 for an undashed hairline (nothing written: the
  // path itself is its centre line), 1 for a dashed hairline (its dashed
  // centre line written), 2 for a thick line (its outline written).
  static int run(StrokeRecord* record);
};

// Outline of the stroke of path [start, end) (user space, mapped by matrix)
// in device pixels, as points appended to outline (for a hairline the
// outline its stroke coverage source fills). Curves wholly beyond the
// stroke's reach of clip (device pixels; null: none) are taken as their
// chords. Runtime error 6 as StrokeParams::init, 0 when the arena is
// exhausted.
void strokeOutline(RasterContext* context, ArenaPathPointList::Iterator start,
                   ArenaPathPointList::Iterator end, const LineParams& line, const Matrix& matrix,
                   const IntRect* clip, ArenaPathPointList* outline);

// The hairline sink: writes each subpath as it comes (a move, its lines and
// cubics cut to their ranges, a close when closed), so that a dashed centre
// line becomes a path; a subpath wholly outside the clip is left out.
class PassThroughStroker {
 public:
  void addSegments(const SegmentCollector& subpath, StrokeOutline* outline);
};

// The 4 x 4 coverage source of a hairline: the centre line [start, end)
// (mapped by matrix, curves flattened in device space) drawn one device
// pixel wide, with round joins and the ends capped by cap (a subpath of
// one point is a dot for round caps, nothing otherwise).
class StrokeCoverageSource final : public PixelSource {
 public:
  StrokeCoverageSource(RasterContext* context, const PaintBox& box,
                       ArenaPathPointList::Iterator start, ArenaPathPointList::Iterator end,
                       const Matrix& matrix, int32_t cap);
  void setRow(int32_t y) override { inner_->setRow(y); }
  void nextRow() override { inner_->nextRow(); }
  int32_t prepareRun(int32_t x, int32_t xEnd) override {
    const int32_t e = inner_->prepareRun(x, xEnd);
    activePlaneSet = inner_->activePlaneSet;
    return e;
  }
  void collect(RowCollector* collector) override { collectLeaf(collector); }
  void resetCollect() override {}

 private:
  PixelSource* inner_;
};

// The coverage source of the stroke within box: for a thick line the 4 x 4
// sampled source of its outline (non-zero rule), for a hairline the stroke
// coverage source of its centre line, dashed through the pass-through sink
// when the line is dashed.
PixelSource* createStrokeCoverage(RasterContext* context, const PaintBox& box,
                                  ArenaPathPointList::Iterator start,
                                  ArenaPathPointList::Iterator end, const LineParams& line,
                                  const Matrix& matrix);

}  // namespace raster
}  // namespace lumora
