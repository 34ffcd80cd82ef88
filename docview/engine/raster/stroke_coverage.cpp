#include "engine/raster/stroke_coverage.h"

#include <cmath>

#include "engine/raster/sampled_coverage.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace raster {

namespace {

constexpr double kFixedUnit = 1.0 / 65536.0;

StrokePoint toPoint(const PackedPoint& p) {
  return StrokePoint{PathPoint::x(p) * kFixedUnit, PathPoint::y(p) * kFixedUnit};
}
StrokePoint toPoint(const FixedPoint& p) { return StrokePoint{p.x * kFixedUnit, p.y * kFixedUnit}; }
FixedPoint toFixedPoint(const PackedPoint& p) { return FixedPoint{PathPoint::x(p), PathPoint::y(p)}; }

double distance(const StrokePoint& a, const StrokePoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

StrokePoint lerp(const StrokePoint& a, const StrokePoint& b, double t) {
  return StrokePoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

Fixed toFixed(double v) {
  if (!(v > -32767.0)) v = -32767.0;
  if (v > 32767.0) v = 32767.0;
  return static_cast<Fixed>(roundToInteger(v * 65536.0));
}

// A segment of a collected subpath in stroking-space doubles, cut to its
// parameter range: q[0..1] for a line, q[0..3] for a cubic.
struct CutSegment {
  StrokePoint q[4];
  bool curved;
};

CutSegment cutSegment(const SegmentCollector& c, const StrokeSegment& s) {
  CutSegment out;
  out.curved = s.kind == kSegmentCurve;
  const double t0 = s.t0 * kFixedUnit, t1 = s.t1 * kFixedUnit;
  if (!out.curved) {
    const StrokePoint a = toPoint(c.point(s, 0)), b = toPoint(c.point(s, 1));
    out.q[0] = s.t0 == 0 ? a : lerp(a, b, t0);
    out.q[1] = s.t1 == 65536 ? b : lerp(a, b, t1);
    return out;
  }
  StrokePoint q[4];
  for (uint32_t k = 0; k < 4; ++k) q[k] = toPoint(c.point(s, k));
  if (s.t1 != 65536) {
    // The part [0, t1], then of it the part [t0 / t1, 1].
    const StrokePoint a = lerp(q[0], q[1], t1), b = lerp(q[1], q[2], t1), d = lerp(q[2], q[3], t1);
    const StrokePoint ab = lerp(a, b, t1), bd = lerp(b, d, t1);
    q[3] = lerp(ab, bd, t1);
    q[1] = a;
    q[2] = ab;
  }
  if (s.t0 != 0) {
    const double u = s.t1 != 65536 ? (t1 > 0 ? t0 / t1 : 0.0) : t0;
    const StrokePoint a = lerp(q[0], q[1], u), b = lerp(q[1], q[2], u), d = lerp(q[2], q[3], u);
    const StrokePoint ab = lerp(a, b, u), bd = lerp(b, d, u);
    q[0] = lerp(ab, bd, u);
    q[1] = bd;
    q[2] = d;
  }
  for (uint32_t k = 0; k < 4; ++k) out.q[k] = q[k];
  return out;
}

// The direction a subpath of one point faces: its first segment's, at its
// start.
StrokePoint directionOf(const SegmentCollector& c, const StrokeSegment& s) {
  if (s.kind != kSegmentCurve) {
    const StrokePoint a = toPoint(c.point(s, 0)), b = toPoint(c.point(s, 1));
    return StrokePoint{b.x - a.x, b.y - a.y};
  }
  StrokePoint q[4];
  for (uint32_t k = 0; k < 4; ++k) q[k] = toPoint(c.point(s, k));
  const double t = s.t0 * kFixedUnit, u = 1 - t;
  StrokePoint d{3 * (u * u * (q[1].x - q[0].x) + 2 * u * t * (q[2].x - q[1].x) + t * t * (q[3].x - q[2].x)),
                3 * (u * u * (q[1].y - q[0].y) + 2 * u * t * (q[2].y - q[1].y) + t * t * (q[3].y - q[2].y))};
  if (d.x == 0 && d.y == 0) d = StrokePoint{q[3].x - q[0].x, q[3].y - q[0].y};
  return d;
}

// Whether every segment of the subpath lies beyond the clip box (its
// stroke cannot reach the box). A subpath partly inside is stroked whole,
// its outside segments included: leaving them out changes how the outline
// meets the box's edges, and with it the edge pixels.
bool whollyOutside(const SegmentCollector& c) {
  for (uint32_t i = 0; i < c.count(); ++i) {
    if (!(c.segment(i).flags & kSegmentOutside)) return false;
  }
  return true;
}

// The thick-line sink's front: a collected subpath becomes the stroker's
// polyline, its curves kept as cubics when undashed and flattened when
// dashed. For a centre line (stroked one pixel wide) curves are flattened
// and the polyline is mapped to device pixels before stroking.
class ThickLineSink final : public SegmentSink {
 public:
  ThickLineSink(RasterContext* context, const StrokeParams& params, ArenaPathPointList* outline,
                bool centreLine, bool dashed)
      : context_(context),
        params_(params),
        centreLine_(centreLine),
        dashed_(dashed),
        stroker_(context, params.halfWidth, params.join, params.cap, params.strokeMiterLimit,
                 params.strokeTolerance),
        outline_(outline, centreLine ? StrokeMatrix::identity() : params.toDevice) {
    line_.init(context, 64);
  }

  void addSegments(const SegmentCollector& c) override {
    if (!whollyOutside(c)) stroke(c);
  }

 private:
  void stroke(const SegmentCollector& c) {
    line_.clear();
    line_.direction = StrokePoint{0, 0};
    const StrokeSegment& head = c.segment(0);
    const CutSegment h = cutSegment(c, head);
    line_.append(h.q[0], (head.flags & kSegmentCornerAtStart) != 0 || head.t0 != 0);
    for (uint32_t k = 0; k < c.count(); ++k) {
      const StrokeSegment& s = c.segment(k);
      const CutSegment cut = k == 0 ? h : cutSegment(c, s);
      const bool corner = (s.flags & kSegmentCornerAtEnd) != 0 || s.t1 != 65536;
      if (!cut.curved) {
        line_.append(cut.q[1], corner);
      } else if (!centreLine_ && !dashed_) {
        // The stroker offsets the cubic itself.
        line_.appendCurve(cut.q[1], cut.q[2], cut.q[3], corner);
      } else {
        // A centre line, or a dash's curve piece, which is short: chords
        // within the tolerance are cheaper than fitted offsets and as close.
        flatten(cut, corner);
      }
    }
    if (dashed_ && line_.size() == 1) line_.direction = directionOf(c, head);
    line_.closed = c.closed() ? 1 : 0;
    if (line_.closed && line_.size() >= 2 &&
        distance(line_.points[0], line_.points[line_.size() - 1]) <= 4 * kFixedUnit) {
      // The last segment ends at the first point: it becomes the closing
      // segment, whose curve data sits at point 0.
      const uint32_t last = line_.size() - 1;
      line_.curved[0] = line_.curved[last];
      line_.controls[0] = line_.controls[last];
      line_.dropLast();
      line_.corner[0] = 1;
    }
    if (centreLine_) {
      for (uint32_t i = 0; i < line_.points.count; ++i) line_.points[i] = params_.toDevice.apply(line_.points[i]);
      const StrokePoint o = params_.toDevice.apply(StrokePoint{0, 0});
      const StrokePoint d = params_.toDevice.apply(line_.direction);
      line_.direction = StrokePoint{d.x - o.x, d.y - o.y};
    }
    stroker_.addSubpath(line_, &outline_);
  }

  // Chords within the tolerance from the polyline's last point: the
  // deviation of a cubic from its chords of parameter step 1/n is at most
  // 3/4 of its largest second difference over n^2.
  void flatten(const CutSegment& cut, bool corner) {
    const StrokePoint p0 = line_.points[line_.points.count - 1];
    const StrokePoint& c1 = cut.q[1];
    const StrokePoint& c2 = cut.q[2];
    const StrokePoint& p = cut.q[3];
    const double dd = std::fmax(std::hypot(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y),
                                std::hypot(c1.x - 2 * c2.x + p.x, c1.y - 2 * c2.y + p.y));
    double steps = std::ceil(std::sqrt(0.75 * dd / params_.flatness));
    if (!(steps >= 1)) steps = 1;
    if (steps > kMaxCurveSteps) steps = kMaxCurveSteps;
    // Past the stroke's share of chords the curves get one chord each.
    if (steps > chordsLeft_) steps = chordsLeft_ > 1 ? chordsLeft_ : 1;
    const uint32_t n = static_cast<uint32_t>(steps);
    chordsLeft_ -= n;
    context_->spend(static_cast<int32_t>(n));
    for (uint32_t i = 1; i < n; ++i) {
      const double t = static_cast<double>(i) / n, u = 1 - t;
      const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      line_.append(StrokePoint{a * p0.x + b * c1.x + c * c2.x + d * p.x,
                               a * p0.y + b * c1.y + c * c2.y + d * p.y},
                   false);
    }
    line_.append(p, corner);
  }

  RasterContext* context_;
  const StrokeParams& params_;
  bool centreLine_;
  bool dashed_;
  Stroker stroker_;
  StrokeOutline outline_;
  StrokePolyline line_;
  double chordsLeft_ = kMaxStrokeChords;
};

// The hairline sink as a stroke sink writing the dashed centre line.
class CentreLineSink final : public SegmentSink {
 public:
  CentreLineSink(ArenaPathPointList* points, const StrokeMatrix& toDevice) : outline_(points, toDevice) {}
  void addSegments(const SegmentCollector& c) override { sink_.addSegments(c, &outline_); }

 private:
  PassThroughStroker sink_;
  StrokeOutline outline_;
};

// Walks the path [it, end) into subpaths for the sink: a move starts one
// (finishing the open one), a segment after a close starts again at the
// subpath's first point, a lone move draws nothing.
void walkPath(ArenaPathPointList::Iterator it, ArenaPathPointList::Iterator end,
              SegmentCollector* collector, SegmentSink* sink) {
  bool open = false;
  FixedPoint start{0, 0};
  auto finish = [&] {
    if (open && collector->count() > 0) sink->addSegments(*collector);
    open = false;
  };
  auto reopen = [&] {
    if (open) return;
    collector->begin(start);
    open = true;
  };
  while (it != end) {
    const PackedPoint& pp = *it;
    const int kind = PathPoint::kind(pp);
    const FixedPoint p = toFixedPoint(pp);
    ++it;
    if (kind == kPointMove) {
      finish();
      start = p;
      collector->begin(p);
      open = true;
    } else if (kind == kPointLine) {
      reopen();
      collector->addLine(p);
    } else if (kind == kPointClose) {
      if (!open) continue;
      collector->closeTo();
      finish();
    } else {
      if (it == end) break;
      const FixedPoint c2 = toFixedPoint(*it);
      if (++it == end) break;
      const FixedPoint e = toFixedPoint(*it);
      ++it;
      reopen();
      collector->addCurve(p, c2, e);
    }
  }
  finish();
}

// Upper bound of the dashes a pattern makes on a path: every subpath
// restarts the pattern, and the length the dasher measures is at most 3/2 of
// the control polygon (a curve piece's end-speed length is 3/2 of its two
// outer control legs).
double dashEstimate(const StrokeParams& p, ArenaPathPointList::Iterator it,
                    ArenaPathPointList::Iterator end) {
  double length = 0;
  double subpaths = 0;
  StrokePoint last{0, 0};
  for (; it != end; ++it) {
    const int kind = PathPoint::kind(*it);
    if (kind == kPointClose) continue;
    const StrokePoint q = toPoint(*it);
    if (kind == kPointMove) {
      subpaths += 1;
    } else {
      length += distance(last, q);
    }
    last = q;
  }
  return (1.5 * length / (p.dashPeriod * kFixedUnit) + subpaths + 1) * (p.dashCount / 2 + 1);
}

}  // namespace

void StrokeParams::init(StrokeParams* p, RasterContext* context, const LineParams& line, const IntRect* clip,
                        const Matrix& m) {
  p->toDevice = StrokeMatrix::from(m);
  const StrokeMatrix& t = p->toDevice;
  const double sp = t.a * t.a + t.b * t.b, sq = t.c * t.c + t.d * t.d, g = t.a * t.c + t.b * t.d;
  const double h = std::sqrt((sp - sq) * (sp - sq) + 4 * g * g);
  p->largerScale = std::sqrt((sp + sq + h) / 2);
  p->smallerScale = std::sqrt(std::fmax(0.0, (sp + sq - h) / 2));
  p->lineWidth = line.lineWidth > 0 ? line.lineWidth : 0;
  const double width = p->lineWidth * kFixedUnit;
  const double deviceWidth = width * p->largerScale;
  if (deviceWidth > 32767.0) throwRuntimeError(kErrOverflow);
  p->hairline = deviceWidth < 19661 * kFixedUnit ? 1 : 0;
  p->halfWidth = p->hairline ? 0.5 : width / 2;
  p->deviceHalfWidth = toFixed(p->hairline ? 0.5 : deviceWidth / 2);
  p->halfWidthSquared = static_cast<int64_t>(p->deviceHalfWidth) * p->deviceHalfWidth;
  // A fifth of a device pixel in user units, at least 64/65536.
  double tolerance = p->largerScale > 0 ? 0.2 / p->largerScale : 0.2;
  if (tolerance < 64 * kFixedUnit) tolerance = 64 * kFixedUnit;
  p->flatness = tolerance;
  p->tolerance = toFixed(tolerance);
  p->strokeTolerance = p->hairline ? 0.2 : tolerance;
  p->join = line.join >= kJoinMiter && line.join <= kJoinBevel ? line.join : kJoinMiter;
  p->cap = line.cap >= kCapButt && line.cap <= kCapSquare ? line.cap : kCapButt;
  p->miterLimit = line.miterLimit;
  p->strokeMiterLimit = line.miterLimit * kFixedUnit;
  // Hairline miters stay within 3/4 pixel of the path.
  if (p->hairline && p->strokeMiterLimit > 1.5) p->strokeMiterLimit = 1.5;

  // The reach of the stroke beyond its path: 3/4 of E times the line width
  // (E the miter limit for miter joins above 1, else 1) and two pixels for
  // antialiasing; unbounded beyond a miter limit of 20.
  p->margin = SegmentClip();
  const double e = p->join == kJoinMiter ? p->miterLimit * kFixedUnit : 1.0;
  if (clip != nullptr && e <= 20.0) {
    const double reach = p->halfWidth * (e > 1.0 ? e : 1.0) * (p->hairline ? 1.0 : p->largerScale) * 1.5 + 2.0;
    p->margin.active = true;
    p->margin.toDevice = m;
    p->margin.x0 = static_cast<int64_t>(std::floor((clip->x0 - reach) * 65536.0));
    p->margin.y0 = static_cast<int64_t>(std::floor((clip->y0 - reach) * 65536.0));
    p->margin.x1 = static_cast<int64_t>(std::ceil((clip->x1 + reach) * 65536.0));
    p->margin.y1 = static_cast<int64_t>(std::ceil((clip->y1 + reach) * 65536.0));
  }

  p->dashCount = 0;
  p->dashes = nullptr;
  p->pattern = DashPattern();
  if (line.dashCount <= 0 || line.dashes == nullptr) return;
  int64_t total = 0;
  for (int32_t i = 0; i < line.dashCount; ++i) {
    if (line.dashes[i] < 0) return;  // a negative entry: the dashes are ignored
    total += line.dashes[i];
  }
  const bool odd = (line.dashCount & 1) != 0;
  if (odd) total *= 2;
  if (total <= 4) return;  // [0 0] and the like stroke solid
  const int32_t n = odd ? line.dashCount * 2 : line.dashCount;
  p->dashes = static_cast<Fixed*>(context->allocate(sizeof(Fixed) * static_cast<size_t>(n)));
  Fixed longestGap = 0;
  for (int32_t i = 0; i < n; ++i) {
    p->dashes[i] = line.dashes[i % line.dashCount];
    if ((i & 1) != 0 && p->dashes[i] > longestGap) longestGap = p->dashes[i];
  }
  p->dashCount = n;
  p->dashPeriod = total;
  int64_t phase = line.dashPhase % total;
  if (phase < 0) phase += total;
  p->dashPhase = static_cast<Fixed>(phase);

  // The gap allowances in user units, with px one device pixel and w the
  // line width: gaps the caps close anyway.
  const double px = p->largerScale > 0 ? 1.0 / p->largerScale : 32767.0;
  double capGap = px;
  if (p->cap == kCapButt) {
    capGap = px < width / 2 ? 0 : px - width;
  } else if (p->cap == kCapSquare) {
    capGap = px < width * (13565 * kFixedUnit) ? 0 : width + px;
  } else if (p->cap == kCapRound) {
    capGap = px < width / 2 ? 0 : width;
  }
  // A hairline is drawn one pixel wide: its square and round caps close a
  // gap of one pixel.
  const double hairlineGap = p->cap == kCapButt ? 0 : px;
  p->pattern.entries = p->dashes;
  p->pattern.count = n;
  p->pattern.phase = p->dashPhase;
  p->pattern.longestGap = longestGap;
  p->pattern.capGap = capGap < 0 ? -toFixed(-capGap) : toFixed(capGap);
  p->pattern.hairlineGap = toFixed(hairlineGap);
  p->pattern.hairline = p->hairline != 0;
}

int StrokeOutliner::run(StrokeRecord* record) {
  StrokeParams& params = record->params;
  RasterContext* context = record->context;
  if (params.dashCount > 0 && dashEstimate(params, record->start, record->end) > kMaxDashesPerStroke) {
    params.dashCount = 0;  // finer than can be told apart: solid
  }
  const bool dashed = params.dashCount > 0;
  if (params.hairline && !dashed) return 0;
  CurveSplit split;
  split.split = dashed;
  split.measured = true;
  split.tolerance = params.tolerance;
  split.piecesLeft = kMaxStrokeChords;
  SegmentCollector collector(context, &params.margin, &split);
  ThickLineSink thick(context, params, record->outline, false, dashed);
  CentreLineSink centre(record->outline, params.toDevice);
  SegmentSink* sink = params.hairline ? static_cast<SegmentSink*>(&centre) : &thick;
  DashApplicator dasher(context, sink, &params.pattern, !dashed);
  walkPath(record->start, record->end, &collector, &dasher);
  return params.hairline ? 1 : 2;
}

namespace {

// The one-pixel outline of a hairline's centre line (path space, matrix).
void hairlineOutline(RasterContext* context, ArenaPathPointList::Iterator start,
                     ArenaPathPointList::Iterator end, const Matrix& matrix, int32_t cap,
                     const IntRect* clip, ArenaPathPointList* outline) {
  LineParams hair;
  hair.lineWidth = 0;
  hair.cap = cap;
  hair.join = kJoinRound;
  StrokeParams params;
  StrokeParams::init(&params, context, hair, clip, matrix);
  SegmentCollector collector(context, &params.margin, nullptr);
  ThickLineSink sink(context, params, outline, true, false);
  walkPath(start, end, &collector, &sink);
}

// A stroke record for the path with its parameters derived; its outline
// list is the one given for a thick line, a new one (for the dashed centre
// line) for a hairline.
StrokeRecord* newRecord(RasterContext* context, ArenaPathPointList::Iterator start,
                        ArenaPathPointList::Iterator end, const LineParams& line, const Matrix& matrix,
                        const IntRect* clip, ArenaPathPointList* outline) {
  StrokeRecord* record = context->create<StrokeRecord>();
  record->context = context;
  StrokeParams::init(&record->params, context, line, clip, matrix);
  record->start = start;
  record->end = end;
  record->outline = record->params.hairline
                        ? context->create<ArenaPathPointList>(context->app(), &context->arena(), 256)
                        : outline;
  return record;
}

}  // namespace

void PassThroughStroker::addSegments(const SegmentCollector& c, StrokeOutline* outline) {
  if (c.count() == 0 || whollyOutside(c)) return;
  for (uint32_t i = 0; i < c.count(); ++i) {
    const CutSegment cut = cutSegment(c, c.segment(i));
    if (i == 0) outline->moveTo(cut.q[0]);
    if (cut.curved) {
      outline->curveTo(cut.q[1], cut.q[2], cut.q[3]);
    } else {
      // A subpath of one point keeps its length 0 (a dot for round caps).
      outline->lineTo(cut.q[1]);
    }
  }
  if (c.closed()) outline->close();
  outline->flush();
}

void strokeOutline(RasterContext* context, ArenaPathPointList::Iterator it,
                   ArenaPathPointList::Iterator end, const LineParams& line, const Matrix& matrix,
                   const IntRect* clip, ArenaPathPointList* outline) {
  StrokeRecord* record = newRecord(context, it, end, line, matrix, clip, outline);
  const int kind = StrokeOutliner::run(record);
  if (kind == 1) {
    hairlineOutline(context, record->outline->begin(), record->outline->end(), Matrix::identity(),
                    record->params.cap, clip, outline);
  } else if (kind == 0) {
    hairlineOutline(context, it, end, matrix, record->params.cap, clip, outline);
  }
}

StrokeCoverageSource::StrokeCoverageSource(RasterContext* context, const PaintBox& box,
                                           ArenaPathPointList::Iterator start,
                                           ArenaPathPointList::Iterator end, const Matrix& matrix,
                                           int32_t cap) {
  ArenaPathPointList* outline =
      context->create<ArenaPathPointList>(context->app(), &context->arena(), 256);
  const IntRect clip = box.rect();
  hairlineOutline(context, start, end, matrix, cap, &clip, outline);
  inner_ = context->create<SampledCoverageSource>(context, box, outline->begin(), outline->end(),
                                                  Matrix::identity(), 0, 0);
  planeSetCount = inner_->planeSetCount;
  planeSets = inner_->planeSets;
  flags = inner_->flags;
  this->box = inner_->box;
}

PixelSource* createStrokeCoverage(RasterContext* context, const PaintBox& box,
                                  ArenaPathPointList::Iterator start,
                                  ArenaPathPointList::Iterator end, const LineParams& line,
                                  const Matrix& matrix) {
  const IntRect clip = box.rect();
  ArenaPathPointList* outline =
      context->create<ArenaPathPointList>(context->app(), &context->arena(), 256);
  StrokeRecord* record = newRecord(context, start, end, line, matrix, &clip, outline);
  const int kind = StrokeOutliner::run(record);
  if (kind == 2) {
    return context->create<SampledCoverageSource>(context, box, outline->begin(), outline->end(),
                                                  Matrix::identity(), 0, 0);
  }
  if (kind == 1) {
    return context->create<StrokeCoverageSource>(context, box, record->outline->begin(),
                                                 record->outline->end(), Matrix::identity(),
                                                 record->params.cap);
  }
  return context->create<StrokeCoverageSource>(context, box, start, end, matrix, record->params.cap);
}

}  // namespace raster
}  // namespace lumora
