#include "engine/raster/stroker.h"

#include <cmath>

#include "engine/raster/offset_piece.h"

namespace lumora {
namespace raster {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Points closer than this (1/4096 unit, 16 units of 16.16) are one point.
constexpr double kSamePoint = 1.0 / 4096;
// Device coordinates are kept inside the path point range.
constexpr double kDeviceLimit = 32767.0;

StrokePoint add(const StrokePoint& a, const StrokePoint& b) { return StrokePoint{a.x + b.x, a.y + b.y}; }
StrokePoint sub(const StrokePoint& a, const StrokePoint& b) { return StrokePoint{a.x - b.x, a.y - b.y}; }
StrokePoint scale(const StrokePoint& a, double s) { return StrokePoint{a.x * s, a.y * s}; }
// a turned by +90 degrees (the left normal of a direction).
StrokePoint perp(const StrokePoint& a) { return StrokePoint{-a.y, a.x}; }
double dotProduct(const StrokePoint& a, const StrokePoint& b) { return a.x * b.x + a.y * b.y; }
double cross(const StrokePoint& a, const StrokePoint& b) { return a.x * b.y - a.y * b.x; }
double length(const StrokePoint& a) { return std::hypot(a.x, a.y); }
bool near(const StrokePoint& a, const StrokePoint& b) {
  return std::fabs(a.x - b.x) <= kSamePoint && std::fabs(a.y - b.y) <= kSamePoint;
}

Fixed toDeviceFixed(double v) {
  if (!(v >= -kDeviceLimit)) v = -kDeviceLimit;  // NaN goes here too
  if (v > kDeviceLimit) v = kDeviceLimit;
  return static_cast<Fixed>(roundToInteger(v * 65536.0));
}

}  // namespace

StrokeMatrix StrokeMatrix::from(const Matrix& m) {
  const double k = 1.0 / 65536.0;
  return StrokeMatrix{m.a * k, m.b * k, m.c * k, m.d * k, m.e * k, m.f * k};
}

void StrokePolyline::init(RasterContext* context, uint32_t capacity) {
  points.init(context, &context->arena(), capacity);
  corner.init(context, &context->arena(), capacity);
  curved.init(context, &context->arena(), capacity);
  controls.init(context, &context->arena(), capacity);
  points.growth = 0;
  corner.growth = 0;
  curved.growth = 0;
  controls.growth = 0;
  closed = 0;
  direction = StrokePoint{0, 0};
}

void StrokePolyline::append(const StrokePoint& p, bool isCorner) {
  if (points.count > 0 && near(points[points.count - 1], p)) {
    if (isCorner) corner[corner.count - 1] = 1;
    return;
  }
  points.push(p);
  corner.push(isCorner ? 1 : 0);
  curved.push(0);
  controls.push(StrokeControls{p, p});
}

void StrokePolyline::appendCurve(const StrokePoint& c1, const StrokePoint& c2, const StrokePoint& p,
                                 bool isCorner) {
  const StrokePoint& last = points[points.count - 1];
  if (near(last, c1) && near(last, c2) && near(last, p)) {
    if (isCorner) corner[corner.count - 1] = 1;
    return;
  }
  points.push(p);
  corner.push(isCorner ? 1 : 0);
  curved.push(1);
  controls.push(StrokeControls{c1, c2});
}

void StrokePolyline::dropLast() {
  --points.count;
  --corner.count;
  --curved.count;
  --controls.count;
}

void StrokePolyline::clear() {
  points.count = corner.count = curved.count = controls.count = 0;
  closed = 0;
}

bool StrokePolyline::hasCurves() const {
  for (uint32_t i = 0; i < curved.count; ++i) {
    if (curved[i]) return true;
  }
  return false;
}

void StrokeOutline::write(const StrokePoint& p, int kind) {
  const StrokePoint d = toDevice_.apply(p);
  put(PathPoint::encode(toDeviceFixed(d.x), toDeviceFixed(d.y), kind));
}

Stroker::Stroker(RasterContext* context, double halfWidth, int32_t join, int32_t cap,
                 double miterLimit, double tolerance)
    : context_(context),
      h_(halfWidth),
      join_(join),
      cap_(cap),
      miterLimit_(miterLimit),
      tolerance_(tolerance) {
  // A join inside a curve is left as a chord where the arc it replaces
  // bulges by less than the tolerance: h (1 - cos(a / 2)) < tolerance.
  const double c = h_ > tolerance_ ? 1.0 - tolerance_ / h_ : 0.0;
  smoothCos_ = 2.0 * c * c - 1.0;
  capArc_ = arcSteps(-kPi);
  dotArc_ = arcSteps(2 * kPi);
}

StrokePoint Stroker::normal(const StrokePoint& from, const StrokePoint& to) const {
  return normalOf(sub(to, from));
}

StrokePoint Stroker::normalOf(const StrokePoint& d) const {
  const double len = length(d);
  if (!(len > 0)) return StrokePoint{0, 0};
  return perp(scale(d, h_ / len));
}

Stroker::Segment Stroker::segment(const StrokePolyline& line, bool reverse, uint32_t i) const {
  // Segment i runs from point i to point i + 1 (modulo the size when
  // closed) in walking order; a segment's curve data sits at its end point
  // in stored order.
  const uint32_t n = line.size();
  Segment s;
  if (!reverse) {
    const uint32_t j = (i + 1) % n;
    s.a = line.points[i];
    s.b = line.points[j];
    s.curved = line.curved[j] != 0;
    s.c1 = line.controls[j].c1;
    s.c2 = line.controls[j].c2;
  } else {
    const uint32_t from = n - 1 - i;
    const uint32_t j = (from + n - 1) % n;  // the point walked to
    s.a = line.points[from];
    s.b = line.points[j];
    s.curved = line.curved[from] != 0;
    s.c1 = line.controls[from].c2;
    s.c2 = line.controls[from].c1;
  }
  return s;
}

StrokePoint Stroker::startNormal(const Segment& s) const {
  if (!s.curved) return normal(s.a, s.b);
  if (!near(s.a, s.c1)) return normal(s.a, s.c1);
  if (!near(s.a, s.c2)) return normal(s.a, s.c2);
  return normal(s.a, s.b);
}

StrokePoint Stroker::endNormal(const Segment& s) const {
  if (!s.curved) return normal(s.a, s.b);
  if (!near(s.c2, s.b)) return normal(s.c2, s.b);
  if (!near(s.c1, s.b)) return normal(s.c1, s.b);
  return normal(s.a, s.b);
}

namespace {

StrokePoint cubicAt(const Stroker::Segment& s, double t) {
  const double u = 1 - t, a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return StrokePoint{a * s.a.x + b * s.c1.x + c * s.c2.x + d * s.b.x,
                     a * s.a.y + b * s.c1.y + c * s.c2.y + d * s.b.y};
}

StrokePoint cubicTangent(const Stroker::Segment& s, double t) {
  const double u = 1 - t;
  return StrokePoint{3 * u * u * (s.c1.x - s.a.x) + 6 * u * t * (s.c2.x - s.c1.x) + 3 * t * t * (s.b.x - s.c2.x),
                     3 * u * u * (s.c1.y - s.a.y) + 6 * u * t * (s.c2.y - s.c1.y) + 3 * t * t * (s.b.y - s.c2.y)};
}

// Offset geometry in 16.16 keeps 1/65536 of a unit: it serves curves whose
// coordinates about their midpoint, half width and tolerance it holds well.
constexpr double kFixedReach = 16000.0;
constexpr double kFixedFloor = 64.0 / 65536.0;

Fixed toFixed(double v) { return static_cast<Fixed>(roundToInteger(v * 65536.0)); }

}  // namespace

void Stroker::chordSide(StrokeOutline* out, const Segment& s, double t0, double t1,
                        const StrokePoint& nEnd) {
  const double dd = std::fmax(std::hypot(s.a.x - 2 * s.c1.x + s.c2.x, s.a.y - 2 * s.c1.y + s.c2.y),
                              std::hypot(s.c1.x - 2 * s.c2.x + s.b.x, s.c1.y - 2 * s.c2.y + s.b.y));
  double steps = std::ceil(std::sqrt(0.75 * dd / tolerance_) * (t1 - t0));
  if (!(steps >= 1)) steps = 1;
  if (steps > 16383) steps = 16383;
  if (steps > piecesLeft_) steps = piecesLeft_ > 1 ? piecesLeft_ : 1;
  const int n = static_cast<int>(steps);
  piecesLeft_ -= piecesLeft_ >= static_cast<uint32_t>(n) ? static_cast<uint32_t>(n) : piecesLeft_;
  context_->spend(n);
  StrokePoint tangent = cubicTangent(s, t0);
  StrokePoint nPrev = length(tangent) > 0 ? normalOf(tangent) : normal(cubicAt(s, t0), cubicAt(s, t1));
  StrokePoint a = cubicAt(s, t0);
  for (int k = 1; k <= n; ++k) {
    const StrokePoint b = k == n ? cubicAt(s, t1) : cubicAt(s, t0 + (t1 - t0) * k / n);
    if (near(a, b)) continue;
    const StrokePoint nChord = normal(a, b);
    join(out, a, nPrev, nChord, false);
    out->lineTo(add(b, nChord));
    nPrev = nChord;
    a = b;
  }
  join(out, a, nPrev, nEnd, false);
}

void Stroker::curveSide(StrokeOutline* out, const Segment& s, const StrokePoint& nEnd) {
  const StrokePoint mid{(s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2};
  const StrokePoint rel[4] = {sub(s.a, mid), sub(s.c1, mid), sub(s.c2, mid), sub(s.b, mid)};
  bool fits = h_ >= kFixedFloor && tolerance_ >= kFixedFloor && h_ < kFixedReach;
  for (const StrokePoint& p : rel) fits = fits && std::fabs(p.x) < kFixedReach && std::fabs(p.y) < kFixedReach;
  if (!fits) {
    chordSide(out, s, 0, 1, nEnd);
    return;
  }
  StrokerContext ctx;
  ctx.halfWidth = toFixed(h_);
  ctx.tolerance = toFixed(tolerance_);
  ctx.fitSamples = 6;
  FixedPoint fp[4];
  for (int i = 0; i < 4; ++i) fp[i] = FixedPoint{toFixed(rel[i].x), toFixed(rel[i].y)};
  OffsetPiece piece(&ctx, makeCubicSegment(fp[0], fp[1], fp[2], fp[3]));
  auto back = [&mid](const FixedPoint& p) { return StrokePoint{p.x / 65536.0 + mid.x, p.y / 65536.0 + mid.y}; };
  for (int steps = 0; piece.nextStart < kFixedOne; ++steps) {
    if (steps >= 16383 || piecesLeft_ == 0) {  // the step limits: the rest as chords
      chordSide(out, s, piece.nextStart / 65536.0, 1, nEnd);
      return;
    }
    piece.offset();
    --piecesLeft_;
    context_->spend(8);
    // A piece whose offset runs against the curve lies in the swallowtail
    // of a cusp: chords (joined through the path) cover it instead.
    const double forward =
        (static_cast<double>(piece.out[3].x) - piece.out[0].x) * (static_cast<double>(piece.endPoint.x) - piece.startPoint.x) +
        (static_cast<double>(piece.out[3].y) - piece.out[0].y) * (static_cast<double>(piece.endPoint.y) - piece.startPoint.y);
    if (piece.ok && forward > 0) {
      out->curveTo(back(piece.out[1]), back(piece.out[2]), back(piece.out[3]));
      continue;
    }
    const double t1 = piece.t1 / 65536.0;
    const StrokePoint tangent = cubicTangent(s, t1);
    const StrokePoint n = t1 >= 1 ? nEnd : (length(tangent) > 0 ? normalOf(tangent) : nEnd);
    chordSide(out, s, piece.t0 / 65536.0, t1, n);
  }
  const StrokePoint e = add(s.b, nEnd);
  out->lineTo(e);
}

Stroker::ArcSteps Stroker::arcSteps(double sweep) {
  ArcSteps a{static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)), 0, 0, 0};
  if (a.parts <= 0) return a;
  const double step = sweep / a.parts;
  a.k = 4.0 / 3.0 * std::tan(step / 4);
  a.cs = std::cos(step);
  a.sn = std::sin(step);
  return a;
}

void Stroker::arc(StrokeOutline* out, const StrokePoint& centre, StrokePoint from, const ArcSteps& a) {
  const int parts = a.parts;
  const double k = a.k, cs = a.cs, sn = a.sn;
  for (int i = 0; i < parts; ++i) {
    const StrokePoint to{from.x * cs - from.y * sn, from.x * sn + from.y * cs};
    const StrokePoint c1 = add(centre, add(from, scale(perp(from), k)));
    const StrokePoint c2 = add(centre, sub(to, scale(perp(to), k)));
    out->curveTo(c1, c2, add(centre, to));
    from = to;
  }
}

void Stroker::dot(StrokeOutline* out, const StrokePoint& p, const StrokePoint& dir) {
  if (cap_ == kCapRound) {
    const StrokePoint start{p.x + h_, p.y};
    out->moveTo(start);
    arc(out, p, StrokePoint{h_, 0}, dotArc_);
    out->close();
    return;
  }
  const double len = length(dir);
  if (cap_ != kCapSquare || !(len > 0)) return;
  const StrokePoint d = scale(dir, h_ / len);
  const StrokePoint n = perp(d);
  out->moveTo(add(p, sub(n, d)));
  out->lineTo(add(p, add(n, d)));
  out->lineTo(add(p, sub(d, n)));
  out->lineTo(sub(p, add(n, d)));
  out->close();
}

void Stroker::cap(StrokeOutline* out, const StrokePoint& p, const StrokePoint& n) {
  // A round cap turns from p + n to p - n around the end; butt and square
  // caps are the line the next side starts with (a square cap's sides are
  // extended by the half width instead).
  if (cap_ == kCapRound) arc(out, p, n, capArc_);
}

void Stroker::join(StrokeOutline* out, const StrokePoint& c, const StrokePoint& nIn,
                   const StrokePoint& nOut, bool corner) {
  const StrokePoint e = add(c, nIn);
  const StrokePoint q = add(c, nOut);
  if (near(e, q)) return;
  const double h2 = h_ * h_;
  const double turn = cross(nIn, nOut);
  const double cosine = dotProduct(nIn, nOut) / h2;
  if (turn > 1e-6 * h2) {
    // Inner side: through the path point, so that the overlap of the two
    // offset pieces stays covered under the non-zero rule.
    out->lineTo(c);
    out->lineTo(q);
    return;
  }
  int32_t style = corner ? join_ : kJoinRound;
  if (!corner && cosine >= smoothCos_) style = kJoinBevel;
  if (style == kJoinMiter) {
    const double denom = h2 + dotProduct(nIn, nOut);
    if (denom > 1e-12 * h2) {
      const StrokePoint tip = add(c, scale(add(nIn, nOut), h2 / denom));
      if (length(sub(tip, c)) <= h_ * miterLimit_) out->lineTo(tip);
    }
    out->lineTo(q);
    return;
  }
  if (style == kJoinRound) {
    // The outer arc turns clockwise from nIn to nOut (a U-turn goes round
    // the far side).
    arc(out, c, nIn, arcSteps(-std::fabs(std::atan2(turn, dotProduct(nIn, nOut)))));
    out->lineTo(q);
    return;
  }
  out->lineTo(q);
}

void Stroker::side(const StrokePolyline& line, bool reverse, StrokeOutline* out, bool firstSide) {
  const uint32_t n = line.size();
  auto at = [&](uint32_t i) -> const StrokePoint& { return line.points[reverse ? n - 1 - i : i]; };
  auto isCorner = [&](uint32_t i) { return line.corner[reverse ? n - 1 - i : i] != 0; };
  // The segment's side from its start offset (the current point) to its
  // end offset.
  auto body = [&](const Segment& s, const StrokePoint& nEnd) {
    if (s.curved) {
      curveSide(out, s, nEnd);
    } else {
      out->lineTo(add(s.b, nEnd));
    }
  };
  if (line.closed) {
    // Segments i -> i + 1 (mod n); the contour starts after the join at 0.
    // A line segment's end normal is its start normal.
    Segment s = segment(line, reverse, 0);
    StrokePoint nStart = startNormal(s);
    out->moveTo(add(at(0), nStart));
    for (uint32_t i = 1; i <= n; ++i) {
      const uint32_t k = i % n;
      const StrokePoint nEnd = s.curved ? endNormal(s) : nStart;
      body(s, nEnd);
      s = segment(line, reverse, k);
      nStart = startNormal(s);
      join(out, at(k), nEnd, nStart, isCorner(k));
    }
    out->close();
    return;
  }
  Segment s = segment(line, reverse, 0);
  StrokePoint nCur = startNormal(s);
  // Square caps extend the side by the half width at both ends.
  const bool square = cap_ == kCapSquare;
  const StrokePoint first = add(at(0), square ? add(nCur, perp(nCur)) : nCur);
  if (firstSide) {
    out->moveTo(first);
  } else {
    out->lineTo(first);
  }
  if (square && s.curved) out->lineTo(add(at(0), nCur));
  StrokePoint nEnd = nCur;
  for (uint32_t i = 1; i < n; ++i) {
    nEnd = s.curved ? endNormal(s) : nCur;
    const bool last = i + 1 == n;
    if (s.curved) {
      curveSide(out, s, nEnd);
      if (last && square) out->lineTo(add(at(i), sub(nEnd, perp(nEnd))));
    } else {
      out->lineTo(add(at(i), last && square ? sub(nEnd, perp(nEnd)) : nEnd));
    }
    if (last) break;
    s = segment(line, reverse, i);
    const StrokePoint nNext = startNormal(s);
    join(out, at(i), nEnd, nNext, isCorner(i));
    nCur = nNext;
  }
  cap(out, at(n - 1), nEnd);
}

void Stroker::addSubpath(const StrokePolyline& line, StrokeOutline* out) {
  context_->spend(static_cast<int32_t>(line.size() > 100000 ? 100000 : line.size()) + 1);
  if (line.size() == 0) return;
  const bool curves = line.hasCurves();
  if (line.size() == 1 && !(line.closed && curves)) {
    dot(out, line.points[0], line.direction);
  } else if (line.closed) {
    // Each side is one closed contour with its join at the start. Two
    // points joined by lines make a line there and back whose one side
    // already goes round both ends (the other would cancel it).
    side(line, false, out, true);
    if (line.size() >= 3 || curves) side(line, true, out, true);
  } else {
    side(line, false, out, true);
    side(line, true, out, false);
    out->close();
  }
  out->flush();
}

Fixed dashOnLength(Fixed d, Fixed w, int32_t cap) {
  const int64_t sum = static_cast<int64_t>(d) + w;
  const Fixed dPlusW = sum > INT32_MAX ? INT32_MAX : (sum < -INT32_MAX ? -INT32_MAX : static_cast<Fixed>(sum));
  if (cap == kCapSquare) return dPlusW;
  if (cap != kCapRound) return d;
  if (d >= w / 2) return dPlusW;
  // 2 sqrt(d (w - d)) in 16.16: the chord of the two caps' overlap.
  const double dd = d / 65536.0, ww = w / 65536.0;
  const double v = 2.0 * std::sqrt(std::fmax(0.0, dd * (ww - dd)));
  return static_cast<Fixed>(roundToInteger(v * 65536.0));
}

}  // namespace raster
}  // namespace lumora
