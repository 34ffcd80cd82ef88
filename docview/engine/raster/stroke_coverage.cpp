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

double distance(const StrokePoint& a, const StrokePoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

StrokePoint lerp(const StrokePoint& a, const StrokePoint& b, double t) {
  return StrokePoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Grows the box by the device-space cubic q[0..3] where its coordinates
// turn (the roots of the derivative in (0, 1)).
void curveExtent(const StrokePoint* q, double* x0, double* y0, double* x1, double* y1) {
  for (int axis = 0; axis < 2; ++axis) {
    auto v = [&](int i) { return axis == 0 ? q[i].x : q[i].y; };
    const double a = -v(0) + 3 * v(1) - 3 * v(2) + v(3);
    const double b = 2 * (v(0) - 2 * v(1) + v(2));
    const double c = v(1) - v(0);
    double roots[2];
    int count = 0;
    if (std::fabs(a) < 1e-12) {
      if (std::fabs(b) > 1e-12) roots[count++] = -c / b;
    } else {
      const double disc = b * b - 4 * a * c;
      if (disc >= 0) {
        const double r = std::sqrt(disc);
        roots[count++] = (-b + r) / (2 * a);
        roots[count++] = (-b - r) / (2 * a);
      }
    }
    for (int k = 0; k < count; ++k) {
      const double t = roots[k];
      if (!(t > 0 && t < 1)) continue;
      const double u = 1 - t;
      const double p = u * u * u * v(0) + 3 * u * u * t * v(1) + 3 * u * t * t * v(2) + t * t * t * v(3);
      double* lo = axis == 0 ? x0 : y0;
      double* hi = axis == 0 ? x1 : y1;
      *lo = std::fmin(*lo, p);
      *hi = std::fmax(*hi, p);
    }
  }
}

// Walks a path into polylines and hands each finished subpath, dashed when
// the stroke is, to the stroker.
class StrokeBuilder {
 public:
  StrokeBuilder(RasterContext* context, const StrokeParams& params, ArenaPathPointList* outline,
                const IntRect* clip, bool passThrough)
      : context_(context),
        params_(params),
        passThrough_(passThrough),
        stroker_(context, params.halfWidth, params.join, params.cap, params.miterLimit,
                 params.hairline ? 0.2 : params.tolerance),
        outline_(outline, params.hairline ? StrokeMatrix::identity() : params.toDevice),
        dashed_(params.dashCount > 0),
        // Dashes are placed by the length of the chords, which falls short
        // of the curve's by about tolerance / (3 radius) of it: dashed
        // curves are flattened 64 times finer (8 times the chords).
        flatness_(dashed_ ? params.tolerance / 64 : params.tolerance) {
    line_.init(context, 64);
    dash_.init(context, 16);
    if (clip != nullptr) {
      // The device box a segment must meet to be drawn, grown by the
      // stroke's reach (miters included) and a margin.
      const double miter = params.join == kJoinMiter && params.miterLimit > 1 ? params.miterLimit : 1;
      const double reach =
          params.halfWidth * miter * (params.hairline ? 1 : params.largerScale) * 1.5 + 2;
      clipX0_ = clip->x0 - reach;
      clipY0_ = clip->y0 - reach;
      clipX1_ = clip->x1 + reach;
      clipY1_ = clip->y1 + reach;
      clipped_ = true;
    }
  }

  void moveTo(const StrokePoint& p) {
    finish();
    start_ = p;
    line_.clear();
    line_.append(p, true);
    open_ = true;
    hasSegment_ = false;
  }
  void lineTo(const StrokePoint& p) {
    reopen();
    line_.append(p, true);
    hasSegment_ = true;
    context_->spend(1);
  }
  void curveTo(const StrokePoint& c1, const StrokePoint& c2, const StrokePoint& p) {
    reopen();
    const StrokePoint p0 = line_.points[line_.points.count - 1];
    if (outside(p0, c1, c2, p)) {
      // Off the page: its chord keeps the subpath connected.
      line_.append(p, true);
      hasSegment_ = true;
      return;
    }
    if (!dashed_ && !params_.hairline) {
      // The stroker offsets the cubic itself.
      line_.appendCurve(c1, c2, p);
      hasSegment_ = true;
      context_->spend(1);
      return;
    }
    // Chords within the tolerance: the deviation of a cubic from its
    // chords of parameter step 1/n is at most 3/4 of its largest second
    // difference over n^2.
    const double dd = std::fmax(std::hypot(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y),
                                std::hypot(c1.x - 2 * c2.x + p.x, c1.y - 2 * c2.y + p.y));
    double steps = std::ceil(std::sqrt(0.75 * dd / flatness_));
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
    line_.append(p, true);
    hasSegment_ = true;
  }
  void close() {
    if (!open_) return;
    line_.closed = 1;
    finish();
  }
  // Strokes the open subpath, if any.
  void finish() {
    if (!open_) return;
    open_ = false;
    if (!hasSegment_) return;  // a lone move draws nothing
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
    if (dashed_) {
      dashSubpath();
    } else {
      emit(line_);
    }
  }

 private:
  // Whether the four points (user space) lie on one side of the clip box.
  bool outside(const StrokePoint& a, const StrokePoint& b, const StrokePoint& c,
               const StrokePoint& d) const {
    if (!clipped_) return false;
    const StrokePoint q[4] = {params_.toDevice.apply(a), params_.toDevice.apply(b),
                              params_.toDevice.apply(c), params_.toDevice.apply(d)};
    bool left = true, right = true, above = true, below = true;
    for (const StrokePoint& p : q) {
      left = left && p.x < clipX0_;
      right = right && p.x > clipX1_;
      above = above && p.y < clipY0_;
      below = below && p.y > clipY1_;
    }
    return left || right || above || below;
  }

  // Whether a whole subpath or dash lies on one side of the clip box.
  bool offPage(const StrokePolyline& line) const {
    if (!clipped_ || line.size() == 0) return false;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    auto extend = [&](const StrokePoint& p) {
      const StrokePoint q = params_.toDevice.apply(p);
      x0 = std::fmin(x0, q.x);
      y0 = std::fmin(y0, q.y);
      x1 = std::fmax(x1, q.x);
      y1 = std::fmax(y1, q.y);
    };
    const uint32_t n = line.size();
    for (uint32_t i = 0; i < n; ++i) {
      extend(line.points[i]);
      if (line.curved[i] && (i > 0 || line.closed)) {
        const StrokePoint q[4] = {params_.toDevice.apply(line.points[i > 0 ? i - 1 : n - 1]),
                                  params_.toDevice.apply(line.controls[i].c1),
                                  params_.toDevice.apply(line.controls[i].c2),
                                  params_.toDevice.apply(line.points[i])};
        curveExtent(q, &x0, &y0, &x1, &y1);
      }
    }
    return x1 < clipX0_ || x0 > clipX1_ || y1 < clipY0_ || y0 > clipY1_;
  }

  // A segment after a close starts again at the subpath's first point.
  void reopen() {
    if (open_) return;
    moveTo(start_);
  }

  void emit(StrokePolyline& line) {
    if (offPage(line)) return;
    if (params_.hairline) {
      for (uint32_t i = 0; i < line.points.count; ++i) line.points[i] = params_.toDevice.apply(line.points[i]);
      const StrokePoint o = params_.toDevice.apply(StrokePoint{0, 0});
      const StrokePoint d = params_.toDevice.apply(line.direction);
      line.direction = StrokePoint{d.x - o.x, d.y - o.y};
    }
    if (passThrough_) {
      passThroughSink_.addSubpath(line, &outline_);
    } else {
      stroker_.addSubpath(line, &outline_);
    }
  }

  // Splits the subpath into its "on" intervals; the pattern starts afresh
  // at the phase for every subpath.
  void dashSubpath() {
    const uint32_t n = line_.size();
    const uint32_t segments = line_.closed ? n : n - 1;
    if (n == 1) {
      // A subpath of length 0: one dash of length 0 if the phase is on.
      if (phaseIsOn()) emit(line_);
      return;
    }
    int32_t index = 0;
    double left = 0;
    bool on = true;
    startPattern(&index, &left, &on);
    bool inDash = false;
    for (uint32_t s = 0; s < segments; ++s) {
      const StrokePoint& a = line_.points[s];
      const StrokePoint& b = line_.points[(s + 1) % n];
      const double len = distance(a, b);
      const StrokePoint dir{b.x - a.x, b.y - a.y};
      double pos = 0;
      if (on && !inDash) beginDash(a, dir, line_.corner[s] != 0);
      inDash = on;
      while (len - pos > left) {
        pos += left;
        const StrokePoint p = lerp(a, b, pos / len);
        if (on) {
          dash_.append(p, true);
          endDash(dir);
        }
        index = (index + 1) % params_.dashCount;
        left = params_.dashes[index];
        on = !on;
        if (on) beginDash(p, dir, true);
        inDash = on;
      }
      left -= len - pos;
      if (on) dash_.append(b, line_.corner[(s + 1) % n] != 0);
    }
    if (inDash) endDash(StrokePoint{0, 0});
  }

  bool phaseIsOn() const {
    int32_t index;
    double left;
    bool on;
    startPattern(&index, &left, &on);
    return on;
  }
  void startPattern(int32_t* index, double* left, bool* on) const {
    double phase = params_.dashPhase;
    *index = 0;
    *on = true;
    while (phase >= params_.dashes[*index]) {
      phase -= params_.dashes[*index];
      *index = (*index + 1) % params_.dashCount;
      *on = !*on;
    }
    *left = params_.dashes[*index] - phase;
  }
  void beginDash(const StrokePoint& p, const StrokePoint& dir, bool corner) {
    dash_.clear();
    dash_.direction = dir;
    dash_.append(p, corner);
  }
  void endDash(const StrokePoint& dir) {
    if (dir.x != 0 || dir.y != 0) dash_.direction = dir;
    ++dashes_;
    context_->spend(8);
    emit(dash_);
  }

  RasterContext* context_;
  const StrokeParams& params_;
  bool passThrough_;
  PassThroughStroker passThroughSink_;
  Stroker stroker_;
  StrokeOutline outline_;
  StrokePolyline line_;
  StrokePolyline dash_;
  StrokePoint start_{0, 0};
  bool open_ = false;
  bool hasSegment_ = false;
  bool dashed_;
  double flatness_;
  uint32_t dashes_ = 0;
  double chordsLeft_ = kMaxStrokeChords;
  bool clipped_ = false;
  double clipX0_ = 0, clipY0_ = 0, clipX1_ = 0, clipY1_ = 0;
};

// Upper bound of the dashes a pattern makes on a path: the control polygon
// is at least as long as the curves, and every subpath restarts the pattern.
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
  return (length / p.dashPeriod + subpaths + 1) * (p.dashCount / 2 + 1);
}

}  // namespace

void StrokeParams::init(StrokeParams* p, RasterContext* context, const LineParams& line,
                        const Matrix& m) {
  p->toDevice = StrokeMatrix::from(m);
  const StrokeMatrix& t = p->toDevice;
  const double sp = t.a * t.a + t.b * t.b, sq = t.c * t.c + t.d * t.d, g = t.a * t.c + t.b * t.d;
  const double h = std::sqrt((sp - sq) * (sp - sq) + 4 * g * g);
  p->largerScale = std::sqrt((sp + sq + h) / 2);
  p->smallerScale = std::sqrt(std::fmax(0.0, (sp + sq - h) / 2));
  const double width = line.lineWidth > 0 ? line.lineWidth * kFixedUnit : 0.0;
  const double deviceWidth = width * p->largerScale;
  if (deviceWidth > 32767.0) throwRuntimeError(kErrOverflow);
  p->hairline = deviceWidth < 19661 * kFixedUnit ? 1 : 0;
  p->halfWidth = p->hairline ? 0.5 : width / 2;
  // A fifth of a device pixel in user units, at least 64/65536.
  p->tolerance = p->largerScale > 0 ? 0.2 / p->largerScale : 0.2;
  if (p->tolerance < 64 * kFixedUnit) p->tolerance = 64 * kFixedUnit;
  p->join = line.join >= kJoinMiter && line.join <= kJoinBevel ? line.join : kJoinMiter;
  p->cap = line.cap >= kCapButt && line.cap <= kCapSquare ? line.cap : kCapButt;
  p->miterLimit = line.miterLimit * kFixedUnit;
  // Hairline miters stay within 3/4 pixel of the path.
  if (p->hairline && p->miterLimit > 1.5) p->miterLimit = 1.5;

  p->dashCount = 0;
  if (line.dashCount <= 0 || line.dashes == nullptr) return;
  double total = 0;
  for (int32_t i = 0; i < line.dashCount; ++i) {
    if (line.dashes[i] < 0) return;  // a negative entry: the dashes are ignored
    total += line.dashes[i] * kFixedUnit;
  }
  const bool odd = (line.dashCount & 1) != 0;
  if (odd) total *= 2;
  if (total <= 4 * kFixedUnit) return;  // [0 0] and the like stroke solid
  const int32_t n = odd ? line.dashCount * 2 : line.dashCount;
  p->dashes = static_cast<double*>(context->allocate(sizeof(double) * static_cast<size_t>(n)));
  for (int32_t i = 0; i < n; ++i) p->dashes[i] = line.dashes[i % line.dashCount] * kFixedUnit;
  p->dashCount = n;
  p->dashPeriod = total;
  double phase = std::fmod(line.dashPhase * kFixedUnit, total);
  if (phase < 0) phase += total;
  p->dashPhase = phase;
}

namespace {

// Walks the path through the builder: the stroker's outline, or with
// passThrough the (dashed) centre line in device pixels.
void walkStroke(RasterContext* context, ArenaPathPointList::Iterator it,
                ArenaPathPointList::Iterator end, StrokeParams& params, const IntRect* clip,
                ArenaPathPointList* outline, bool passThrough) {
  if (params.dashCount > 0 && dashEstimate(params, it, end) > kMaxDashesPerStroke) {
    params.dashCount = 0;
  }
  StrokeBuilder builder(context, params, outline, clip, passThrough);
  while (it != end) {
    const PackedPoint& pp = *it;
    const int kind = PathPoint::kind(pp);
    const StrokePoint p = toPoint(pp);
    ++it;
    if (kind == kPointMove) {
      builder.moveTo(p);
    } else if (kind == kPointLine) {
      builder.lineTo(p);
    } else if (kind == kPointClose) {
      builder.close();
    } else {
      if (it == end) break;
      const StrokePoint c2 = toPoint(*it);
      if (++it == end) break;
      const StrokePoint e = toPoint(*it);
      ++it;
      builder.curveTo(p, c2, e);
    }
  }
  builder.finish();
}

// The one-pixel outline of a hairline's centre line (path space, matrix).
void hairlineOutline(RasterContext* context, ArenaPathPointList::Iterator start,
                     ArenaPathPointList::Iterator end, const Matrix& matrix, int32_t cap,
                     const IntRect* clip, ArenaPathPointList* outline) {
  LineParams hair;
  hair.lineWidth = 0;
  hair.cap = cap;
  hair.join = kJoinRound;
  StrokeParams params;
  StrokeParams::init(&params, context, hair, matrix);
  walkStroke(context, start, end, params, clip, outline, false);
}

// For a dashed hairline, its dashes as a centre-line path in device pixels;
// null when the line is not dashed (the path itself is the centre line).
ArenaPathPointList* dashedCentreLine(RasterContext* context, ArenaPathPointList::Iterator start,
                                     ArenaPathPointList::Iterator end, StrokeParams& params,
                                     const IntRect* clip) {
  if (params.dashCount == 0) return nullptr;
  ArenaPathPointList* centre =
      context->create<ArenaPathPointList>(context->app(), &context->arena(), 256);
  walkStroke(context, start, end, params, clip, centre, true);
  return params.dashCount == 0 ? nullptr : centre;
}

}  // namespace

void PassThroughStroker::addSubpath(const StrokePolyline& line, StrokeOutline* outline) {
  if (line.size() == 0) return;
  outline->moveTo(line.points[0]);
  // A subpath of one point keeps its length 0 (a dot for round caps).
  if (line.size() == 1) outline->lineTo(line.points[0]);
  for (uint32_t i = 1; i < line.size(); ++i) outline->lineTo(line.points[i]);
  if (line.closed) outline->close();
}

void strokeOutline(RasterContext* context, ArenaPathPointList::Iterator it,
                   ArenaPathPointList::Iterator end, const LineParams& line, const Matrix& matrix,
                   const IntRect* clip, ArenaPathPointList* outline) {
  StrokeParams params;
  StrokeParams::init(&params, context, line, matrix);
  if (!params.hairline) {
    walkStroke(context, it, end, params, clip, outline, false);
    return;
  }
  ArenaPathPointList* centre = dashedCentreLine(context, it, end, params, clip);
  if (centre == nullptr) {
    hairlineOutline(context, it, end, matrix, params.cap, clip, outline);
  } else {
    hairlineOutline(context, centre->begin(), centre->end(), Matrix::identity(), params.cap, clip,
                    outline);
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
  StrokeParams params;
  StrokeParams::init(&params, context, line, matrix);
  if (params.hairline) {
    ArenaPathPointList* centre = dashedCentreLine(context, start, end, params, &clip);
    if (centre == nullptr) {
      return context->create<StrokeCoverageSource>(context, box, start, end, matrix, params.cap);
    }
    return context->create<StrokeCoverageSource>(context, box, centre->begin(), centre->end(),
                                                 Matrix::identity(), params.cap);
  }
  ArenaPathPointList* outline =
      context->create<ArenaPathPointList>(context->app(), &context->arena(), 256);
  walkStroke(context, start, end, params, &clip, outline, false);
  return context->create<SampledCoverageSource>(context, box, outline->begin(), outline->end(),
                                                Matrix::identity(), 0, 0);
}

}  // namespace raster
}  // namespace lumora
