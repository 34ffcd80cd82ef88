#include "engine/raster/stroker.h"

#include <cmath>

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
  return static_cast<Fixed>(std::lround(v * 65536.0));
}

}  // namespace

StrokeMatrix StrokeMatrix::from(const Matrix& m) {
  const double k = 1.0 / 65536.0;
  return StrokeMatrix{m.a * k, m.b * k, m.c * k, m.d * k, m.e * k, m.f * k};
}

void StrokePolyline::init(RasterContext* context, uint32_t capacity) {
  points.init(context, &context->arena(), capacity);
  corner.init(context, &context->arena(), capacity);
  points.growth = 0;
  corner.growth = 0;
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
}

void StrokeOutline::write(const StrokePoint& p, int kind) {
  const StrokePoint d = toDevice_.apply(p);
  points_->appendPoint(toDeviceFixed(d.x), toDeviceFixed(d.y), kind);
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
}

StrokePoint Stroker::normal(const StrokePoint& from, const StrokePoint& to) const {
  const StrokePoint d = sub(to, from);
  const double len = length(d);
  if (!(len > 0)) return StrokePoint{0, 0};
  return perp(scale(d, h_ / len));
}

void Stroker::arc(StrokeOutline* out, const StrokePoint& centre, StrokePoint from, double sweep) {
  const int parts = static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9));
  if (parts <= 0) return;
  const double step = sweep / parts;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  const double cs = std::cos(step), sn = std::sin(step);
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
    arc(out, p, StrokePoint{h_, 0}, 2 * kPi);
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
  if (cap_ == kCapRound) arc(out, p, n, -kPi);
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
    arc(out, c, nIn, -std::fabs(std::atan2(turn, dotProduct(nIn, nOut))));
    out->lineTo(q);
    return;
  }
  out->lineTo(q);
}

void Stroker::side(const StrokePolyline& line, bool reverse, StrokeOutline* out, bool firstSide) {
  const uint32_t n = line.size();
  auto at = [&](uint32_t i) -> const StrokePoint& { return line.points[reverse ? n - 1 - i : i]; };
  auto isCorner = [&](uint32_t i) { return line.corner[reverse ? n - 1 - i : i] != 0; };
  if (line.closed) {
    // Segments i -> i + 1 (mod n); the contour starts after the join at 0.
    StrokePoint nPrev = normal(at(0), at(1 % n));
    out->moveTo(add(at(0), nPrev));
    for (uint32_t i = 1; i <= n; ++i) {
      const uint32_t k = i % n;
      out->lineTo(add(at(k), nPrev));
      const StrokePoint nNext = normal(at(k), at((k + 1) % n));
      join(out, at(k), nPrev, nNext, isCorner(k));
      nPrev = nNext;
    }
    out->close();
    return;
  }
  StrokePoint nCur = normal(at(0), at(1));
  // Square caps extend the side by the half width at both ends.
  const bool square = cap_ == kCapSquare;
  const StrokePoint first = add(at(0), square ? add(nCur, perp(nCur)) : nCur);
  if (firstSide) {
    out->moveTo(first);
  } else {
    out->lineTo(first);
  }
  for (uint32_t i = 1; i < n; ++i) {
    if (i + 1 < n) {
      out->lineTo(add(at(i), nCur));
      const StrokePoint nNext = normal(at(i), at(i + 1));
      join(out, at(i), nCur, nNext, isCorner(i));
      nCur = nNext;
    } else {
      out->lineTo(add(at(i), square ? sub(nCur, perp(nCur)) : nCur));
    }
  }
  cap(out, at(n - 1), nCur);
}

void Stroker::addSubpath(const StrokePolyline& line, StrokeOutline* out) {
  context_->spend(static_cast<int32_t>(line.size() > 100000 ? 100000 : line.size()) + 1);
  if (line.size() == 0) return;
  if (line.size() == 1) {
    dot(out, line.points[0], line.direction);
    return;
  }
  if (line.closed) {
    // Each side is one closed contour with its join at the start. Two
    // points make a line there and back whose one side already goes round
    // both ends (the other would cancel it).
    side(line, false, out, true);
    if (line.size() >= 3) side(line, true, out, true);
    return;
  }
  side(line, false, out, true);
  side(line, true, out, false);
  out->close();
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
  return static_cast<Fixed>(std::lround(v * 65536.0));
}

}  // namespace raster
}  // namespace lumora
