// Offset geometry of the stroker in 16.16: the offset of one piece of a line
// or cubic segment at half the line width (a cubic's offset fitted by least
// squares through sample points and halved until the fit is within the
// tolerance), the offset normal at a parameter, the round join and round cap
// arcs, the miter / bevel direction, and the adjustment of fitted control
// points that would make the curve double back. Pure computations; nothing
// allocates.
#pragma once

#include <cstdint>

#include "engine/raster/path_predicates.h"
#include "engine/raster/scan_helpers.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace raster {

// Control-point distance, relative to the radius, of a cubic arc spanning
// the angle whose cosine is i / 128: floor(65536 4/3 tan(acos(i/128) / 4)).
extern const int32_t arcControlFactor[129];
// Offset-fit tables by the number of interior samples v (rows 0 and 1 are
// zero) and sample k = 1..v at t_k = k / (v + 1): the first row of the
// least-squares pseudo-inverse of the basis 3t(1-t)^2, 3t^2(1-t) (16.16; the
// second control point reads it backwards), floor(t_k^3 65536) and
// floor((1 - t_k)^3 65536).
extern const int32_t fitWeight[7][8];
extern const int32_t fitCubeT[7][8];
extern const int32_t fitCubeU[7][8];

// What the offset geometry reads of the stroker: the clip box (when set),
// the fit tolerance (errors up to tolerance + 16 are accepted), the number
// of interior fit samples (0 to 6; the stroker uses 6) and the half width.
struct StrokerContext {
  ClipBox clip{0, 0, 0, 0};
  uint8_t clipped = 0;
  Fixed tolerance = 0;
  int32_t fitSamples = 6;
  Fixed halfWidth = 0;
};

// A line (kind 2) or cubic (kind 4) stroke segment from its points, with the
// cubic's power-form coefficients and its chords as reference directions.
StrokeSegment makeLineSegment(const FixedPoint& p0, const FixedPoint& p1);
StrokeSegment makeCubicSegment(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2,
                               const FixedPoint& p3);

// One segment being offset piece by piece: set the range with nextStart and
// endParam, call offset() until nextStart reaches endParam; after each call
// ok tells whether out holds an offset piece (four control points, two for
// a line) covering [t0, t1].
struct OffsetPiece {
  OffsetPiece(const StrokerContext* context, const StrokeSegment& s)
      : stroker(context), segment(s) {}

  void offset();
  // (-dy, dx) scaled to the half width; false when the direction is no
  // longer than minLength.
  bool offsetNormal(FixedPoint* out, const FixedPoint& direction) const;
  // The offset normal of the segment's tangent at t.
  bool offsetNormalAt(FixedPoint* out, Fixed t) const;
  // As offsetNormalAt with the tangent's end-point fallback; a segment
  // without any direction gives (halfWidth, 0). Returns the tangent's
  // length (0 without one).
  Fixed capNormalAt(FixedPoint* out, Fixed t) const;

  const StrokerContext* stroker;
  StrokeSegment segment;
  Fixed nextStart = 0;
  Fixed endParam = kFixedOne;
  uint8_t ok = 0;
  FixedPoint origin{0, 0};  // added to curve points for the clip test
  Fixed minLength = 0;
  FixedPoint out[4]{};
  Fixed t0 = 0, t1 = 0;          // the range covered
  FixedPoint startPoint{0, 0};   // the curve at t0 and at t1
  FixedPoint endPoint{0, 0};

 private:
  void offsetLine();
  bool fitAttempt(Fixed from, Fixed to);
};

// (x(t), y(t)) of a cubic segment from its power form by nested 16.16
// products; t = 0 gives its start and t = 1.0 its end point exactly.
void cubicPointAt(FixedPoint* out, const StrokeSegment& segment, Fixed t);

// Control points of the part [t0, t1] of the cubic p0..p3 (copied for
// [0, 1.0]; the last is p3 when t1 = 1.0), saturating.
void cubicSubrange(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2,
                   const FixedPoint& p3, Fixed t0, Fixed t1, FixedPoint* out);

// v with both components divided by s (16.16).
void scaleVectorDown(FixedPoint* out, const FixedPoint& v, Fixed s);

// Moves point along the unit direction into the interval that start and end
// project to, when its projection lies outside: to the nearer end, then on
// by 1/1000 of the interval's length.
void keepControlPointBetween(FixedPoint* point, const FixedPoint& unit, const FixedPoint& start,
                             const FixedPoint& end);

// Keeps both inner control points of curve (four points) between its ends
// along direction; true when the curve is still not monotonic along it
// (false also for a zero direction).
bool straightenFittedCurve(const OffsetPiece& piece, const FixedPoint& direction, FixedPoint* curve);

// Arc builder of a join: points relative to the centre.
struct ArcBuilder {
  FixedPoint centre{0, 0};
  Fixed radius = 0;
  int32_t count = 0;
  FixedPoint points[16]{};
};

// Seven control points of the half circle of radius |direction| round
// origin from origin + direction to origin - direction through the side of
// (dy, -dx).
void roundCapArc(FixedPoint* out, const FixedPoint& origin, const FixedPoint& direction);

// Appends to arc the cubic from s to e (relative to the centre; a and b the
// points the tangents at s and e are taken against); the count grows by 3.
void appendRoundJoin(ArcBuilder* arc, const FixedPoint& a, const FixedPoint& s,
                     const FixedPoint& b, const FixedPoint& e);

// Miter / bevel direction between offset normals n1 and n2 by their turn,
// halved and scaled to the half width (a zero vector stays zero).
void joinDirection(FixedPoint* out, const StrokerContext& stroker, const FixedPoint& n1,
                   const FixedPoint& n2);

}  // namespace raster
}  // namespace lumora
