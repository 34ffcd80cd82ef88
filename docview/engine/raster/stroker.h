// The stroker: turns the subpaths of a stroke (lines and cubics, dashes
// already applied) into closed outlines made of the
// two offset sides, the joins between segments and the caps at the ends,
// written as points of an arena path point list in device space. Cubics are
// offset as fitted cubics (offset_piece.h). Filled under the non-zero rule,
// an outline covers the stroke. Raster arena; engine mutex.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/compositing/pixel_source.h"
#include "engine/paths/path_points.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace raster {

enum LineJoin : int32_t { kJoinMiter = 0, kJoinRound = 1, kJoinBevel = 2 };
enum LineCap : int32_t { kCapButt = 0, kCapRound = 1, kCapSquare = 2 };

// v rounded half away from zero, as std::llround gives it; the library call
// only for NaN and magnitudes from 2^52 on.
inline int64_t roundToInteger(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return std::llround(v);
  const int64_t i = static_cast<int64_t>(v);
  const double f = v - static_cast<double>(i);  // exact below 2^52
  return f >= 0.5 ? i + 1 : (f <= -0.5 ? i - 1 : i);
}

// A point of stroking space.
struct StrokePoint {
  double x, y;
};

// Affine map from stroking space to device pixels.
struct StrokeMatrix {
  double a, b, c, d, e, f;
  static StrokeMatrix identity() { return StrokeMatrix{1, 0, 0, 1, 0, 0}; }
  static StrokeMatrix from(const Matrix& m);
  StrokePoint apply(const StrokePoint& p) const {
    return StrokePoint{a * p.x + c * p.y + e, b * p.x + d * p.y + f};
  }
};

// The inner control points of a cubic segment.
struct StrokeControls {
  StrokePoint c1, c2;
};

// One subpath to stroke: its points, which of them are corners of the path
// (joins there follow the join style; joins between the chords of a curve
// are round), which segments are cubics (curved[i]: the segment ending at
// point i, with controls[i]; in a closed subpath entry 0 is the closing
// segment), whether it is closed, and for a subpath of one point the
// direction its caps face (zero when unknown).
struct StrokePolyline {
  ArenaList<StrokePoint> points;
  ArenaList<uint8_t> corner;
  ArenaList<uint8_t> curved;
  ArenaList<StrokeControls> controls;
  uint8_t closed = 0;
  StrokePoint direction{0, 0};

  void init(RasterContext* context, uint32_t capacity);
  // Appends p unless it is within 1/4096 of the last point (a corner flag
  // then goes to the kept point).
  void append(const StrokePoint& p, bool isCorner);
  // Appends a cubic segment from the last point to p (a corner unless
  // isCorner is false), unless all its points are within 1/4096 of the last
  // point.
  void appendCurve(const StrokePoint& c1, const StrokePoint& c2, const StrokePoint& p,
                   bool isCorner = true);
  // Removes the last point (its segment, if a cubic, is lost).
  void dropLast();
  void clear();
  uint32_t size() const { return points.count; }
  bool hasCurves() const;
};

// Writes outline points: stroking-space coordinates mapped to device pixels
// (clamped to the path point range), packed into a small buffer and
// appended to the list a buffer at a time; whoever writes a subpath's
// points flushes them at its end.
class StrokeOutline {
 public:
  StrokeOutline(ArenaPathPointList* points, const StrokeMatrix& toDevice)
      : points_(points), toDevice_(toDevice) {}
  void moveTo(const StrokePoint& p) { write(p, kPointMove); }
  void lineTo(const StrokePoint& p) { write(p, kPointLine); }
  void curveTo(const StrokePoint& c1, const StrokePoint& c2, const StrokePoint& p) {
    write(c1, kPointCurve);
    write(c2, kPointCurve);
    write(p, kPointCurve);
  }
  void close() { put(PathPoint::encode(0, 0, kPointClose)); }
  // Appends the buffered points to the list.
  void flush() {
    if (pending_ == 0) return;
    points_->append(buffer_, pending_);
    pending_ = 0;
  }

 private:
  static constexpr uint32_t kBuffered = 64;
  void write(const StrokePoint& p, int kind);
  void put(const PackedPoint& p) {
    if (pending_ == kBuffered) flush();
    buffer_[pending_++] = p;
  }
  ArenaPathPointList* points_;
  StrokeMatrix toDevice_;
  uint32_t pending_ = 0;
  PackedPoint buffer_[kBuffered];
};

// Offset pieces and chords of curves in one stroke at most.
constexpr uint32_t kMaxStrokePieces = 1u << 20;

// The thick-line sink.
class Stroker {
 public:
  // One segment in walking order: from a to b, a cubic when curved.
  struct Segment {
    StrokePoint a, b;
    bool curved;
    StrokePoint c1, c2;
  };
  // halfWidth and tolerance in stroking space; miterLimit is the limit on
  // the ratio of miter length to line width.
  Stroker(RasterContext* context, double halfWidth, int32_t join, int32_t cap, double miterLimit,
          double tolerance);
  // Writes the outline of one subpath: an open one as one contour (forward
  // side, end cap, backward side, start cap), a closed one as two (each side
  // with the join at the start point). A subpath of one point becomes a
  // round dot for round caps, a square for square caps when it has a
  // direction (a dash of length 0), and nothing otherwise.
  void addSubpath(const StrokePolyline& line, StrokeOutline* outline);

 private:
  Segment segment(const StrokePolyline& line, bool reverse, uint32_t i) const;
  StrokePoint startNormal(const Segment& s) const;
  StrokePoint endNormal(const Segment& s) const;
  // Writes the offset side of a cubic segment from a + nStart to b + nEnd:
  // fitted offset cubics where the fit holds and the offset runs forward,
  // offset chords elsewhere (through cusps of a tight inner side).
  void curveSide(StrokeOutline* out, const Segment& s, const StrokePoint& nEnd);
  // Offset chords of the cubic's part [t0, t1], joined as inside a curve,
  // from the offset at t0 (the current point) to nEnd at t1.
  void chordSide(StrokeOutline* out, const Segment& s, double t0, double t1,
                 const StrokePoint& nEnd);
  void side(const StrokePolyline& line, bool reverse, StrokeOutline* outline, bool firstSide);
  void join(StrokeOutline* out, const StrokePoint& c, const StrokePoint& nIn,
            const StrokePoint& nOut, bool corner);
  void cap(StrokeOutline* out, const StrokePoint& p, const StrokePoint& n);
  // An arc's cubics: parts of equal angle (each at most a quarter turn),
  // their control distance factor k and the cosine and sine of each part.
  struct ArcSteps {
    int parts;
    double k, cs, sn;
  };
  static ArcSteps arcSteps(double sweep);
  // The arc from centre + from turning by the steps' angle.
  void arc(StrokeOutline* out, const StrokePoint& centre, StrokePoint from, const ArcSteps& steps);
  void dot(StrokeOutline* out, const StrokePoint& p, const StrokePoint& dir);
  StrokePoint normal(const StrokePoint& from, const StrokePoint& to) const;
  StrokePoint normalOf(const StrokePoint& direction) const;

  RasterContext* context_;
  double h_;
  int32_t join_, cap_;
  double miterLimit_;
  double tolerance_;
  double smoothCos_;  // joins inside a curve turning less than this cosine are lines
  ArcSteps capArc_;   // the half turn of a round cap
  ArcSteps dotArc_;   // the full turn of a round dot
  // Offset pieces and chords the curves of one stroke may still make; once
  // spent, each further curve side is one chord.
  uint32_t piecesLeft_ = kMaxStrokePieces;
};

// Length of a dash of length d on a line of width w with the cap style,
// 16.16: d for butt caps, d + w for square caps, and for round caps d + w
// when d >= w / 2, else 2 sqrt(d (w - d)).
Fixed dashOnLength(Fixed d, Fixed w, int32_t cap);

}  // namespace raster
}  // namespace lumora
