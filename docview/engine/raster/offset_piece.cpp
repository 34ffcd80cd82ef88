/*
 * Builds the outline of a stroke one side at a time: curves parallel to a line or cubic at half
 * the stroke width, plus arcs for round caps and joins. A segment is first stored with its
 * power-form coefficients, which the point evaluation reads. OffsetPiece::offset then covers the
 * range from nextStart towards endParam, leaves its curve in out and the range covered in t0 and
 * t1, and moves nextStart to t1. A cubic may need several calls, since a range that can't be
 * fitted is halved. Coordinates are 16.16, and sums and products saturate rather than wrap.
 */
#include "engine/raster/offset_piece.h"

#include <algorithm>

#include "engine/raster/raster_math.h"

namespace lumora {
namespace raster {

// Distance of an arc's control points from its ends, as a 16.16 fraction of the radius, indexed by
// 128 times the cosine of the arc's angle. Entry 0 is a quarter turn (36194, about 0.5523), entry
// 64 is 60 degrees (23413, about 0.3573), and entry 128 is no turn at all.
const int32_t arcControlFactor[129] = {
    36194, 35994, 35795, 35596, 35397, 35198, 35000, 34801, 34604, 34406,
    34208, 34011, 33814, 33617, 33420, 33223, 33027, 32830, 32634, 32437,
    32241, 32045, 31848, 31652, 31456, 31259, 31063, 30867, 30670, 30474,
    30277, 30081, 29884, 29687, 29490, 29292, 29095, 28897, 28699, 28501,
    28303, 28104, 27905, 27706, 27507, 27307, 27106, 26906, 26705, 26503,
    26301, 26099, 25896, 25692, 25488, 25284, 25079, 24873, 24666, 24459,
    24252, 24043, 23834, 23624, 23413, 23202, 22989, 22776, 22561, 22346,
    22129, 21912, 21693, 21474, 21253, 21031, 20807, 20582, 20356, 20128,
    19899, 19669, 19436, 19202, 18966, 18728, 18489, 18247, 18003, 17757,
    17508, 17257, 17004, 16748, 16489, 16227, 15962, 15694, 15422, 15146,
    14867, 14584, 14296, 14004, 13706, 13403, 13095, 12781, 12460, 12132,
    11796, 11452, 11098, 10735, 10360, 9973, 9572, 9156, 8721, 8265,
    7784, 7274, 6728, 6136, 5482, 4743, 3869, 2733, 0,
};

// Row v, column k: the 16.16 weight of interior sample k in the first inner control point when v
// evenly spaced samples are fitted. Read backwards, the same row gives the second one. Row 2 is
// 3.0 and -1.5, which solves two samples exactly.
const int32_t fitWeight[7][8] = {
    {0},
    {0},
    {0, 196608, -98304},
    {0, 147348, 41120, -85667},
    {0, 112027, 77018, -14003, -70017},
    {0, 87111, 81835, 27327, -33252, -56747},
    {0, 69284, 76930, 46063, -188, -38701, -46347},
};

// The cube of t = k / (v + 1) in 16.16, the share of the end point in sample k. For v = 2 and k =
// 1 that is 1/27, or 2427. It must use the same spacing as fitWeight.
const int32_t fitCubeT[7][8] = {
    {0},
    {0},
    {0, 2427, 19418},
    {0, 1024, 8192, 27648},
    {0, 524, 4194, 14155, 33554},
    {0, 303, 2427, 8192, 19418, 37925},
    {0, 191, 1528, 5158, 12228, 23883, 41270},
};

// The cube of 1 - t at the same samples, the share of the start point; each row is the fitCubeT
// row reversed.
const int32_t fitCubeU[7][8] = {
    {0},
    {0},
    {0, 19418, 2427},
    {0, 27648, 8192, 1024},
    {0, 33554, 14155, 4194, 524},
    {0, 37925, 19418, 8192, 2427, 303},
    {0, 41270, 23883, 12228, 5158, 1528, 191},
};

namespace {

Fixed mulSat(Fixed a, Fixed b) { return saturate((static_cast<int64_t>(a) * b) >> 16); }
FixedPoint addPoint(const FixedPoint& a, const FixedPoint& b) {
  return FixedPoint{satAdd(a.x, b.x), satAdd(a.y, b.y)};
}
// Sum of the absolute x and y differences, kept in 64 bits so that points at opposite ends of the
// 16.16 range can't overflow it.
int64_t distance1(const FixedPoint& a, const FixedPoint& b) {
  const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
  return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

}  // namespace

StrokeSegment makeLineSegment(const FixedPoint& p0, const FixedPoint& p1) {
  StrokeSegment s{};
  s.kind = 2;
  s.start = p0;
  s.end = p1;
  return s;
}

StrokeSegment makeCubicSegment(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2,
                               const FixedPoint& p3) {
  StrokeSegment s{};
  s.kind = 4;
  s.start = p0;
  s.end = p3;
  s.c2 = p2;
  s.c3 = p3;
  // Turns control values into a*t^3 + b*t^2 + c*t + start, each coefficient worked out in 64 bits
  // before saturating. Evenly spaced values 0, 1, 2, 3 give c = 3 and a = b = 0.
  auto power = [](int64_t a, int64_t b, int64_t c, int64_t d, Fixed* k3, Fixed* k2, Fixed* k1) {
    *k1 = saturate(3 * (b - a));
    *k2 = saturate(3 * (c - 2 * b + a));
    *k3 = saturate(d - 3 * c + 3 * b - a);
  };
  power(p0.x, p1.x, p2.x, p3.x, &s.ax, &s.bx, &s.cx);
  power(p0.y, p1.y, p2.y, p3.y, &s.ay, &s.by, &s.cy);
  // Reference directions for a tangent that vanishes: the chords from the
  // start to the end and to the second control point.
  s.reference1[0] = p0;
  s.reference1[1] = p3;
  s.reference2[0] = p0;
  s.reference2[1] = p1;
  return s;
}

// Evaluates by Horner's rule. Both ends return the stored points, so rounding in the coefficients
// can't open a gap between neighbouring segments.
void cubicPointAt(FixedPoint* out, const StrokeSegment& s, Fixed t) {
  if (t == 0) {
    *out = s.start;
    return;
  }
  if (t == kFixedOne) {
    *out = s.c3;
    return;
  }
  auto value = [t](Fixed a, Fixed b, Fixed c, Fixed d) {
    return satAdd(mulSat(satAdd(mulSat(satAdd(mulSat(a, t), b), t), c), t), d);
  };
  *out = FixedPoint{value(s.ax, s.bx, s.cx, s.start.x), value(s.ay, s.by, s.cy, s.start.y)};
}

void cubicSubrange(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2,
                   const FixedPoint& p3, Fixed t0, Fixed t1, FixedPoint* out) {
  if (t0 == 0 && t1 == kFixedOne) {
    out[0] = p0;
    out[1] = p1;
    out[2] = p2;
    out[3] = p3;
    return;
  }
  const geom::CubicSpan span = geom::CubicSpan::make(t0, t1);
  Fixed xs[4], ys[4];
  geom::cubicSubCurve(xs, p0.x, p1.x, p2.x, p3.x, span);
  geom::cubicSubCurve(ys, p0.y, p1.y, p2.y, p3.y, span);
  for (int i = 0; i < 4; ++i) out[i] = FixedPoint{xs[i], ys[i]};
  // Splitting rounds, so the end is put back exactly where the next segment begins.
  if (t1 == kFixedOne) out[3] = p3;
}

// Turns d by a quarter, to (-y, x), and scales it to halfWidth. With d = (3, 4) and halfWidth 10,
// the length is 5, the scale 2 and the result (-8, 6). Returns false and leaves out unwritten when
// d is no longer than minLength.
bool OffsetPiece::offsetNormal(FixedPoint* out, const FixedPoint& d) const {
  const Fixed length = FixedHypot(d.x, d.y);
  if (length <= minLength || length <= 0) return false;
  const Fixed s = FixedDiv(stroker->halfWidth, length);
  *out = FixedPoint{mulSat(saturate(-static_cast<int64_t>(d.y)), s), mulSat(d.x, s)};
  return true;
}

bool OffsetPiece::offsetNormalAt(FixedPoint* out, Fixed t) const {
  FixedPoint d;
  if (!segment.tangentAt(&d, t, true)) return false;
  return offsetNormal(out, d);
}

// Unlike offsetNormalAt, this yields a usable normal even without a direction: a horizontal one of
// halfWidth. The return value is the tangent's length, and 0 marks that substitute.
Fixed OffsetPiece::capNormalAt(FixedPoint* out, Fixed t) const {
  FixedPoint d;
  if (segment.tangentAt(&d, t, false) && offsetNormal(out, d)) return FixedHypot(d.x, d.y);
  *out = FixedPoint{stroker->halfWidth, 0};
  return 0;
}

void OffsetPiece::offsetLine() {
  t0 = nextStart;
  t1 = endParam;
  const FixedPoint d{satSub(segment.end.x, segment.start.x), satSub(segment.end.y, segment.start.y)};
  startPoint = FixedPoint{satAdd(segment.start.x, mulSat(t0, d.x)), satAdd(segment.start.y, mulSat(t0, d.y))};
  endPoint = FixedPoint{satAdd(segment.start.x, mulSat(t1, d.x)), satAdd(segment.start.y, mulSat(t1, d.y))};
  FixedPoint n;
  ok = offsetNormal(&n, d) ? 1 : 0;
  if (ok) {
    out[0] = addPoint(startPoint, n);
    out[1] = addPoint(endPoint, n);
  }
  // The range counts as consumed even when the line was too short for a normal, so ok must be
  // checked before out is read. Only out[0] and out[1] are set for a line.
  nextStart = t1;
}

// Tries one cubic for the offset of [a, b]. False asks the caller for a shorter range; out is
// written only on success, but startPoint and endPoint change either way.
bool OffsetPiece::fitAttempt(Fixed a, Fixed b) {
  const int64_t tolerance = static_cast<int64_t>(stroker->tolerance) + 16;
  FixedPoint e0, e1, n0, n1;
  cubicPointAt(&e0, segment, a);
  cubicPointAt(&e1, segment, b);
  startPoint = e0;
  endPoint = e1;
  if (!offsetNormalAt(&n0, a) || !offsetNormalAt(&n1, b)) return false;
  FixedPoint c[4];
  c[0] = addPoint(e0, n0);
  c[3] = addPoint(e1, n1);
  const bool outside = stroker->clipped != 0 &&
                       RectClipper::segmentOutside(stroker->clip, addPoint(e0, origin), addPoint(e1, origin));
  // A piece outside the clip, or one whose offset ends nearly meet, becomes a straight cubic with
  // its inner points on the ends, which skips the fit.
  if (outside || distance1(c[0], c[3]) < tolerance) {
    c[1] = c[0];
    c[2] = c[3];
    for (int i = 0; i < 4; ++i) out[i] = c[i];
    return true;
  }
  // Least squares through the interior offset samples with the ends fixed.
  const int v = std::max(0, std::min(6, stroker->fitSamples));
  FixedPoint samples[6];
  int64_t p1x = 0, p1y = 0, p2x = 0, p2y = 0;
  for (int k = 1; k <= v; ++k) {
    const Fixed t = static_cast<Fixed>(a + (static_cast<int64_t>(b) - a) * k / (v + 1));
    FixedPoint p, n;
    cubicPointAt(&p, segment, t);
    if (!offsetNormalAt(&n, t)) return false;
    samples[k - 1] = addPoint(p, n);
    // Removing the fixed ends' shares leaves what the two inner points must supply. In one
    // dimension, with ends 0 and 3 and samples 1 and 2, the remainders are 8/9 and 10/9, so the
    // first inner value is 3 * 8/9 - 1.5 * 10/9 = 1.
    const int64_t rx = static_cast<int64_t>(samples[k - 1].x) -
                       ((static_cast<int64_t>(fitCubeU[v][k]) * c[0].x) >> 16) -
                       ((static_cast<int64_t>(fitCubeT[v][k]) * c[3].x) >> 16);
    const int64_t ry = static_cast<int64_t>(samples[k - 1].y) -
                       ((static_cast<int64_t>(fitCubeU[v][k]) * c[0].y) >> 16) -
                       ((static_cast<int64_t>(fitCubeT[v][k]) * c[3].y) >> 16);
    p1x += (fitWeight[v][k] * rx) >> 16;
    p1y += (fitWeight[v][k] * ry) >> 16;
    p2x += (fitWeight[v][v + 1 - k] * rx) >> 16;
    p2y += (fitWeight[v][v + 1 - k] * ry) >> 16;
  }
  c[1] = FixedPoint{saturate(p1x), saturate(p1y)};
  c[2] = FixedPoint{saturate(p2x), saturate(p2y)};
  // The fitted curve must not double back along the tangents at its ends.
  bool adjusted = false;
  for (const FixedPoint& n : {n0, n1}) {
    // Undoes the quarter turn of offsetNormal, giving the source tangent's direction again.
    const FixedPoint tangent{n.y, saturate(-static_cast<int64_t>(n.x))};
    if (isCubicMonotonicAlong(c[0], c[1], c[2], c[3], tangent)) continue;
    // True here means the curve still doubles back after its inner points were moved.
    if (straightenFittedCurve(*this, tangent, c)) return false;
    adjusted = true;
  }
  // Two samples are met exactly by the solve, so checking them tells something only if the inner
  // points were moved afterwards. Larger sets are only approximated and are checked each time.
  if (v > 2 || adjusted) {
    const int32_t step = 65536 / (v + 1);
    for (int k = 1; k <= v; ++k) {
      FixedPoint q;
      geom::cubicPointAt(&q, c, k * step);
      if (distance1(q, samples[k - 1]) > tolerance) return false;
    }
  }
  // With two samples the middle lies farthest from the points already matched, so the error is
  // measured there.
  if (v == 2) {
    const Fixed mid = static_cast<Fixed>((static_cast<int64_t>(a) + b) >> 1);
    FixedPoint p, n, q;
    cubicPointAt(&p, segment, mid);
    if (!offsetNormalAt(&n, mid)) return false;
    geom::cubicPointAt(&q, c, 0x8000);
    if (distance1(q, addPoint(p, n)) > tolerance) return false;
  }
  for (int i = 0; i < 4; ++i) out[i] = c[i];
  return true;
}

void OffsetPiece::offset() {
  if (segment.kind != 4) {
    offsetLine();
    return;
  }
  const Fixed a = nextStart;
  Fixed b = endParam;
  // An empty range still yields a piece: all four points fall on the one offset point.
  if (a == b) {
    FixedPoint p, n;
    cubicPointAt(&p, segment, a);
    ok = offsetNormalAt(&n, a) ? 1 : 0;
    if (ok) out[0] = out[1] = out[2] = out[3] = addPoint(p, n);
    startPoint = endPoint = p;
  } else if (stroker->halfWidth == 0) {
    FixedPoint p[4];
    segment.points(p, false);
    cubicSubrange(p[0], p[1], p[2], p[3], a, b, out);
    startPoint = out[0];
    endPoint = out[3];
    ok = 1;
  } else {
    // Halve the range until the fit holds, down to 1/256.
    for (;;) {
      if (fitAttempt(a, b)) {
        ok = 1;
        break;
      }
      // Starting from a full range, the widths tried run 65536, 32768 and so on to 256 and 128; a
      // failure at 128 gives up. nextStart still moves past that last width, so repeated calls
      // make progress.
      if (static_cast<int64_t>(b) - a < 256) {
        ok = 0;
        break;
      }
      b = static_cast<Fixed>(a + ((static_cast<int64_t>(b) - a) >> 1));
    }
  }
  t0 = a;
  t1 = b;
  nextStart = b;
}

void scaleVectorDown(FixedPoint* out, const FixedPoint& v, Fixed s) {
  *out = FixedPoint{FixedDiv(v.x, s), FixedDiv(v.y, s)};
}

// Moves the point along unit until its projection lies between those of start and end, leaving its
// sideways position alone. unit must have length 1. It lands a thousandth of the span inside: with
// a span of 0 to 10.0 along x, a point at -1.0 moves to about 0.01.
void keepControlPointBetween(FixedPoint* point, const FixedPoint& unit, const FixedPoint& start,
                             const FixedPoint& end) {
  auto project = [&unit](const FixedPoint& p) {
    return (static_cast<int64_t>(p.x) * unit.x + static_cast<int64_t>(p.y) * unit.y) >> 16;
  };
  const int64_t a = project(start), b = project(end), p = project(*point);
  const int64_t lo = std::min(a, b), hi = std::max(a, b);
  int64_t shift;
  if (p < lo) {
    shift = lo - p + (hi - lo) / 1000;
  } else if (p > hi) {
    shift = hi - p - (hi - lo) / 1000;
  } else {
    return;
  }
  point->x = saturate(point->x + ((shift * unit.x) >> 16));
  point->y = saturate(point->y + ((shift * unit.y) >> 16));
}

// Returns true on failure, when the curve is still not monotonic along direction. Only the inner
// points move, so the ends keep joining their neighbours. A zero direction leaves the curve as it
// is and returns false.
bool straightenFittedCurve(const OffsetPiece&, const FixedPoint& direction, FixedPoint* curve) {
  if (direction.x == 0 && direction.y == 0) return false;
  const FixedPoint unit = normalizeVector(direction);
  keepControlPointBetween(&curve[1], unit, curve[0], curve[3]);
  keepControlPointBetween(&curve[2], unit, curve[0], curve[3]);
  return !isCubicMonotonicAlong(curve[0], curve[1], curve[2], curve[3], unit);
}

// Two quarter-circle cubics sharing out[3], running from origin + d to origin - d. The middle
// point is origin + (d.y, -d.x), so a normal from offsetNormal makes the cap bulge forward along
// the tangent. With d = (10, 0) around (0, 0), out[3] is (0, -10).
void roundCapArc(FixedPoint* out, const FixedPoint& origin, const FixedPoint& d) {
  constexpr Fixed k = 36194;
  static const Fixed kUnit[7][2] = {{kFixedOne, 0},  {kFixedOne, -k},  {k, -kFixedOne}, {0, -kFixedOne},
                                    {-k, -kFixedOne}, {-kFixedOne, -k}, {-kFixedOne, 0}};
  for (int i = 0; i < 7; ++i) {
    const Fixed u = kUnit[i][0], v = kUnit[i][1];
    out[i] = FixedPoint{saturate(static_cast<int64_t>(origin.x) +
                                 ((static_cast<int64_t>(u) * d.x - static_cast<int64_t>(v) * d.y) >> 16)),
                        saturate(static_cast<int64_t>(origin.y) +
                                 ((static_cast<int64_t>(u) * d.y + static_cast<int64_t>(v) * d.x) >> 16))};
  }
}

// Appends two control points and the end e; the start s is not added, so it must already be the
// arc's last point. Nothing is added when fewer than three of the 16 places remain.
void appendRoundJoin(ArcBuilder* arc, const FixedPoint& a, const FixedPoint& s, const FixedPoint& b,
                     const FixedPoint& e) {
  if (arc->count + 3 > 16) return;
  const Fixed r2 = mulSat(arc->radius, arc->radius);
  const Fixed dot = satAdd(mulSat(s.x, e.x), mulSat(s.y, e.y));
  // The dot product over the squared radius is the cosine, provided s and e are radius vectors.
  // Adding 0x8000 rounds to the nearest entry: a cosine of 0.5 gives 64. Negative cosines use
  // entry 0, the quarter-turn value.
  const int64_t scaled = static_cast<int64_t>(FixedDiv(dot, r2)) * 128 + 0x8000;
  const int64_t index = scaled > 0x7FFF7FFF ? 128 : std::max<int64_t>(0, std::min<int64_t>(128, scaled >> 16));
  const Fixed m = arcControlFactor[index];
  arc->points[arc->count++] = FixedPoint{satAdd(s.x, mulSat(m, satSub(s.y, a.y))),
                                         satAdd(s.y, mulSat(m, satSub(a.x, s.x)))};
  arc->points[arc->count++] = FixedPoint{satAdd(e.x, mulSat(m, satSub(b.y, e.y))),
                                         satAdd(e.y, mulSat(m, satSub(e.x, b.x)))};
  arc->points[arc->count++] = e;
}

// Gives a vector of length halfWidth midway between two normals, or zero when no direction comes
// out.
void joinDirection(FixedPoint* out, const StrokerContext& stroker, const FixedPoint& n1,
                   const FixedPoint& n2) {
  int64_t x = 0, y = 0;
  switch (classifyTurn(n1, n2)) {
    case 1:
      x = static_cast<int64_t>(n1.x) + n2.x;
      y = static_cast<int64_t>(n1.y) + n2.y;
      break;
    case 2:
    case 3:
      // The difference of the normals turned by a quarter lies along the same bisector but stays
      // long when they are nearly opposite. For (0, 10) and (0, -10) the sum vanishes, while this
      // gives (20, 0).
      x = static_cast<int64_t>(n1.y) - n2.y;
      y = static_cast<int64_t>(n2.x) - n1.x;
      break;
    case 4:
      x = -(static_cast<int64_t>(n1.x) + n2.x);
      y = -(static_cast<int64_t>(n1.y) + n2.y);
      break;
    default:
      break;
  }
  // Halved toward zero (the sums of two 16.16 values fit again).
  const FixedPoint v{saturate(x / 2), saturate(y / 2)};
  const Fixed length = FixedHypot(v.x, v.y);
  if (length <= 0) {
    *out = FixedPoint{0, 0};
    return;
  }
  const Fixed s = FixedDiv(stroker.halfWidth, length);
  *out = FixedPoint{mulSat(v.x, s), mulSat(v.y, s)};
}

}  // namespace raster
}  // namespace lumora
