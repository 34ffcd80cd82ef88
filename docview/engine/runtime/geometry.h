// Affine 16.16 matrices, rectangles, vectors, oriented text boxes and cubic
// Bezier helpers. Small value types passed by pointer and copied freely;
// nothing here throws or keeps state. Where a plain operation overflows it
// wraps (documented per operation); checked ones saturate, raise the
// caller's flag or return 0.
#pragma once

#include <cstdint>

#include "engine/runtime/fixed.h"

namespace lumora {

struct FixedPoint {
  Fixed x;
  Fixed y;
};

struct IntPoint {
  int32_t x;
  int32_t y;
};

// {a, b, c, d, e, f}: (x, y) maps to (a x + c y + e, b x + d y + f).
struct Matrix {
  Fixed a, b, c, d, e, f;

  static Matrix identity() { return Matrix{kFixedOne, 0, 0, kFixedOne, 0, 0}; }

  // result = m1 x m2 (m1 applied first) with plain products; result must be
  // distinct from both operands.
  static void concat(Matrix* result, const Matrix& m1, const Matrix& m2);
  // The same with checked products and sums; the wrapped result is stored and
  // *flag raised on any overflow.
  static void concatChecked(Matrix* result, const Matrix& m1, const Matrix& m2, int* flag);
  // Quarter-turn rotation: 0, 90, 180; any other angle counts as 270.
  static void rotation(Matrix* result, int degrees);
  static void transformPoint(FixedPoint* result, const Matrix& m, const FixedPoint& p);
  static void transformInPlace(const Matrix& m, Fixed* x, Fixed* y);
  // Through fixedMulFast, skipping shear terms of axis-aligned matrices.
  static void transformPointFast(FixedPoint* result, const Matrix& m, const FixedPoint& p);
  static void transformPoints(const Matrix& m, const FixedPoint* src, FixedPoint* dst,
                              int count);
  // 1 and the inverse in *result, or 0 with *result untouched.
  static int invert(Matrix* result, const Matrix& m);
  // 1 when the 2x2 part is not tiny compared with its determinant.
  static int isSafelyInvertible(Fixed a, Fixed b, Fixed c, Fixed d);
  // The singular values of the 2x2 part, largest >= smallest.
  static void scaleExtrema(const Matrix& m, Fixed* largest, Fixed* smallest);
  // The absolute scale of the 2x2 part: |a| for a uniform scale (|a| = |d|,
  // b = c = 0), otherwise the square root of |determinant|.
  static Fixed scaleEstimate(const Matrix& m);
};

// Scales the four terms by a power of two into a comfortable range; returns
// 1 with scaled terms and *inverseScale = 1/s, or 0 with the terms untouched
// (*inverseScale = 1.0).
int computeMatrixScale(Fixed* a, Fixed* b, Fixed* c, Fixed* d, Fixed* inverseScale,
                       bool useProducts);
// Multiplies the four terms by 1/s; returns 1/s.
Fixed scaleTermsByInverse(Fixed* a, Fixed* b, Fixed* c, Fixed* d, Fixed s);
// a d - c b, or 0x7FFFFFFF on overflow.
Fixed checkedDeterminant(Fixed a, Fixed b, Fixed c, Fixed d);
// 1 when (x0, y0, x1, y1) can be transformed by (a..f) without overflow.
int rectProductsFit(Fixed a, Fixed b, Fixed c, Fixed d, Fixed e, Fixed f, Fixed x0, Fixed y0,
                    Fixed x1, Fixed y1);

// Integer device rectangle; empty when x0 >= x1 or y0 >= y1. Coordinates of
// 0x7FFFFFFF / 0x80000001 mean unbounded.
struct IntRect {
  int32_t x0, y0, x1, y1;

  bool isEmpty() const { return x0 >= x1 || y0 >= y1; }
  // Both non-empty and overlapping with positive area.
  static bool intersects(const IntRect& r1, const IntRect& r2);
  // Collapsed to zero width or height at the larger corner when disjoint.
  static void intersect(IntRect* result, const IntRect& r1, const IntRect& r2);
  // Bounding box of the non-empty inputs (the second as is when both empty).
  static void unite(IntRect* result, const IntRect& r1, const IntRect& r2);
  // Rotation by 0, 90, 180; anything else as 270.
  static void rotate(IntRect* result, int degrees, const IntRect& r);
};

// 16.16 rectangle with the same rules.
struct FixedRect {
  Fixed x0, y0, x1, y1;

  static FixedRect unbounded() { return FixedRect{kFixedMin, kFixedMin, kFixedMax, kFixedMax}; }
  bool isEmpty() const { return x0 >= x1 || y0 >= y1; }
  static void intersect(FixedRect* result, const FixedRect& r1, const FixedRect& r2);
  static void unite(FixedRect* result, const FixedRect& r1, const FixedRect& r2);
  // Edges moved inward by (dx, dy), saturating.
  static void inset(FixedRect* result, const FixedRect& r, Fixed dx, Fixed dy);
  // Shifted to 16.16; all zero when r is empty.
  static void fromIntRect(FixedRect* result, const IntRect& r);
  // Bounding box of the four corners transformed with plain products.
  static void transformedBounds(FixedRect* result, const FixedRect& r, const Matrix& m);
};

// {x / 2, y / 2} truncated toward zero.
void halvePoint(IntPoint* result, const IntPoint& p);

// Rescales (x, y) by powers of 8 so that (|x| + |y|) / 2 ends in (8191, 0x80000].
void rescaleVector(Fixed* x, Fixed* y);
// a c + b d after rescaling both vectors; only sign and rough size matter.
Fixed normalizedDot(Fixed a, Fixed b, Fixed c, Fixed d);
// Sign of a d - b c (turn direction).
Fixed fixedCross(Fixed a, Fixed b, Fixed c, Fixed d);
// Crossing of lines P0P1 and P2P3 (of the segments when segments is set).
// 1 with the point, 0 for parallel lines, segments that do not cross, or an
// overflowing product (the outputs are written in that last case too).
int intersectLines(Fixed* x, Fixed* y, const FixedPoint& p0, const FixedPoint& p1,
                   const FixedPoint& p2, const FixedPoint& p3, bool segments);

// Box of a text run along a unit writing direction.
struct OrientedBounds {
  enum : int32_t { kNoDirection = 1, kComparable = 2 };
  int32_t flags;
  Fixed dirX, dirY;
  Fixed alongMin, alongMax;
  Fixed acrossMin, acrossMax;

  // 1 same direction, 2 / 8 quarter turns, 4 opposite, 16 other, 32 unusable.
  int relationTo(const OrientedBounds& other) const;
  // The source box expressed in the frame of a relation code (1, 2, 4, 8, 32;
  // other codes give flags with zero extents).
  static void transformed(OrientedBounds* result, const OrientedBounds& source, int code);
  // Transforms box by its relation to other; returns the relation code.
  static int alignTo(OrientedBounds* result, const OrientedBounds& box,
                     const OrientedBounds& other);
  static void merge(OrientedBounds* result, const OrientedBounds& a, const OrientedBounds& b);
};

struct Bezier {
  // curve points at eight words {x0, y0, .. x3, y3}; the first half is
  // written into the eight words before it and the second half replaces it.
  // Returns the first half's address. Midpoints never wrap.
  static Fixed* splitInHalf(Fixed* curve);
};

namespace geom {

// Length of (x, y). Components beyond 0x59FFFF in magnitude are first halved
// together (toward zero), as often as needed, and the halved values are
// written back; the result is the length of what is written back.
Fixed vectorLength(Fixed* x, Fixed* y);

// {points, two unused words, kind}; kind 4 is a cubic of four points, any
// other kind a line of two.
struct PathSegment {
  const FixedPoint* points;
  int32_t reserved0;
  int32_t reserved1;
  int32_t kind;

  void pointAt(FixedPoint* result, Fixed t) const;
};

// Parameter window of a sub-curve: {t0, t1, s = t1 - t0, s^2, s^3, t0^2, t0^3}.
struct CubicSpan {
  Fixed t0, t1, s, s2, s3, t0sq, t0cu;

  static CubicSpan make(Fixed t0, Fixed t1);
};

// Point of the cubic p[0..3] at t (exact end points at 0 and 1.0).
void cubicPointAt(FixedPoint* result, const FixedPoint* p, Fixed t);
// n + 1 values of one coordinate at steps of 1/n by forward differencing
// (two values A and D for n < 2); the last is exactly D.
void evaluateCubicSteps(Fixed a, Fixed b, Fixed c, Fixed d, int n, Fixed* values);
// Control values of the part [t0, t1] of one coordinate, saturating.
void cubicSubCurve(Fixed* out, Fixed a, Fixed b, Fixed c, Fixed d, const CubicSpan& span);

}  // namespace geom
}  // namespace lumora
