/*
 * Checks the 16.16 matrices, rectangles, vectors, oriented boxes and cubic curves. Results are
 * compared exactly where the inputs are whole numbers or binary fractions, and within a few raw
 * units where rounding enters. Many cases probe the ends of the number range, where an operation
 * has to clamp, raise a flag, return 0 or scale its operands first. Results come back through
 * pointers, with several calls returning 1 or 0 for success, so some tests also check what a
 * failed call leaves behind.
 */
#include "engine/runtime/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace lumora {

// Kept outside the unnamed namespace so that argument-dependent lookup finds it, and the stream
// operator below, from inside the gtest macros. The match is exact, with no tolerance.
inline bool operator==(const Matrix& l, const Matrix& r) {
  return l.a == r.a && l.b == r.b && l.c == r.c && l.d == r.d && l.e == r.e && l.f == r.f;
}
inline std::ostream& operator<<(std::ostream& os, const Matrix& m) {
  return os << "{" << m.a << "," << m.b << "," << m.c << "," << m.d << "," << m.e << "," << m.f
            << "}";
}

namespace {

// Decimals without an exact binary form, such as 0.8, are cut to the step below, which is why
// results built on them are checked with EXPECT_NEAR.
constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

TEST(Matrix, Concat) {
  Matrix id = Matrix::identity();
  Matrix m{F(1.5), F(-0.25), F(3), F(2), F(-7), F(9.5)};
  Matrix r;
  Matrix::concat(&r, id, m);
  EXPECT_EQ(r, m);
  Matrix::concat(&r, m, id);
  EXPECT_EQ(r, m);
  Matrix scale{F(2), 0, 0, F(2), 0, 0};
  Matrix move{F(1), 0, 0, F(1), F(10), F(20)};
  // The second argument is applied first-to-last: scaling and then moving keeps the offset at (10,
  // 20), while moving and then scaling doubles it to (20, 40).
  Matrix::concat(&r, scale, move);
  EXPECT_EQ(r, (Matrix{F(2), 0, 0, F(2), F(10), F(20)}));
  Matrix::concat(&r, move, scale);
  EXPECT_EQ(r, (Matrix{F(2), 0, 0, F(2), F(20), F(40)}));

  int flag = 0;
  Matrix::concatChecked(&r, move, scale, &flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(r, (Matrix{F(2), 0, 0, F(2), F(20), F(40)}));
  // 20000 * 20000 is far beyond the 16.16 limit of about 32768, so a single product is enough to
  // raise the flag.
  Matrix big{F(20000), 0, 0, F(20000), F(20000), 0};
  Matrix::concatChecked(&r, big, big, &flag);
  EXPECT_EQ(flag, 1);
  // Cleared so that the 1 below can come only from the sum; each product, 30000 * 1, fits on its
  // own.
  flag = 0;
  Matrix sum{F(1), 0, 0, F(1), F(30000), 0};
  Matrix::concatChecked(&r, sum, sum, &flag);  // e: 30000 + 30000 leaves 16.16
  EXPECT_EQ(flag, 1);
}

TEST(Matrix, RotationAndTransforms) {
  Matrix r;
  // A quarter turn sends (1, 0) to (0, 1). 45 is not a multiple of 90 and gets the same matrix as
  // 270.
  for (auto [deg, expect] : {std::pair<int, Matrix>{0, Matrix::identity()},
                             {90, Matrix{0, F(1), F(-1), 0, 0, 0}},
                             {180, Matrix{F(-1), 0, 0, F(-1), 0, 0}},
                             {270, Matrix{0, F(-1), F(1), 0, 0, 0}},
                             {45, Matrix{0, F(-1), F(1), 0, 0, 0}}}) {
    Matrix::rotation(&r, deg);
    EXPECT_EQ(r, expect) << deg;
  }
  Matrix m{F(2), F(0.5), F(-1), F(3), F(10), F(-4)};
  FixedPoint p{F(1.5), F(-2)}, q, fast;
  Matrix::transformPoint(&q, m, p);
  // x' = a*x + c*y + e = 3 + 2 + 10 = 15, and y' = b*x + d*y + f = 0.75 - 6 - 4 = -9.25.
  EXPECT_EQ(q.x, F(2 * 1.5 + -1 * -2 + 10));
  EXPECT_EQ(q.y, F(0.5 * 1.5 + 3 * -2 - 4));
  Matrix::transformPointFast(&fast, m, p);
  EXPECT_EQ(fast.x, q.x);
  EXPECT_EQ(fast.y, q.y);
  Matrix axis{F(2), 0, 0, F(-3), F(1), F(1)};
  Matrix::transformPointFast(&fast, axis, FixedPoint{0, F(2)});
  EXPECT_EQ(fast.x, F(1));
  EXPECT_EQ(fast.y, F(-5));
  Fixed x = p.x, y = p.y;
  // Both results need the old coordinates. If x were overwritten before y was computed, y would
  // become 7.5 - 6 - 4 = -2.5 instead of -9.25.
  Matrix::transformInPlace(m, &x, &y);
  EXPECT_EQ(x, q.x);
  EXPECT_EQ(y, q.y);
  // The origin as second point must map to the translation alone, hence -4 for its y.
  FixedPoint src[2] = {p, {0, 0}}, dst[2];
  Matrix::transformPoints(m, src, dst, 2);
  EXPECT_EQ(dst[0].x, q.x);
  EXPECT_EQ(dst[1].y, F(-4));
}

TEST(Matrix, Invert) {
  Matrix r{1, 2, 3, 4, 5, 6};
  // Holds recognisable values, so the loop below can show that a failed inversion leaves the
  // output untouched.
  const Matrix untouched = r;
  // The offset is undone in scaled units: -10 / 2 and -20 / 4 both give -5.
  ASSERT_EQ(Matrix::invert(&r, Matrix{F(2), 0, 0, F(4), F(10), F(20)}), 1);
  EXPECT_EQ(r, (Matrix{F(0.5), 0, 0, F(0.25), F(-5), F(-5)}));
  r = untouched;
  // Three ways to fail: no terms at all, raw terms of 3 whose determinant is far below 1/65536,
  // and two equal rows that cancel.
  for (const Matrix& singular : {Matrix{0, 0, 0, 0, F(5), F(5)}, Matrix{3, 0, 0, 3, 0, 0},
                                 Matrix{F(1), F(1), F(1), F(1), 0, 0}}) {
    EXPECT_EQ(Matrix::invert(&r, singular), 0) << singular;
    EXPECT_EQ(r, untouched);
  }
  // Large but well-conditioned terms.
  Matrix big{F(30000), F(100), F(-200), F(25000), F(50), F(-80)};
  // The determinant is about 750 million, which 16.16 cannot hold, yet the inversion has to
  // succeed.
  ASSERT_EQ(Matrix::invert(&r, big), 1);
  EXPECT_NEAR(r.a, 65536.0 / 30000, 1);  // as fine as 16.16 resolves
  EXPECT_NEAR(r.d, 65536.0 / 25000, 1);
  Matrix prod;
  // Rotation and shear round trip.
  Matrix rs{F(0.8), F(0.6), F(-0.6), F(0.8), F(3), F(4)};
  ASSERT_EQ(Matrix::invert(&r, rs), 1);
  Matrix::concat(&prod, rs, r);
  EXPECT_NEAR(prod.a, F(1), 8);
  EXPECT_NEAR(prod.e, 0, 8);
  EXPECT_NEAR(prod.f, 0, 8);
  // A translation whose inverse leaves 16.16 fails.
  EXPECT_EQ(Matrix::invert(&r, Matrix{F(0.001), 0, 0, F(0.001), F(30000), 0}), 0);
}

TEST(Matrix, ScaleExtremaAndHelpers) {
  Fixed hi, lo;
  // The largest and smallest stretch of the matrix. Signs, the position of the terms and the
  // translation do not matter: here 3 and 2 come from the off-diagonal pair.
  Matrix::scaleExtrema(Matrix{0, F(2), F(-3), 0, 0, 0}, &hi, &lo);
  EXPECT_EQ(hi, F(3));
  EXPECT_EQ(lo, F(2));
  Matrix::scaleExtrema(Matrix{F(-5), 0, 0, F(1), F(9), F(9)}, &hi, &lo);
  EXPECT_EQ(hi, F(5));
  EXPECT_EQ(lo, F(1));
  double c = std::cos(M_PI / 6) * 2, s = std::sin(M_PI / 6) * 2;
  Matrix::scaleExtrema(Matrix{F(c), F(s), F(-s), F(c), 0, 0}, &hi, &lo);
  EXPECT_NEAR(hi, F(2), 16);
  EXPECT_NEAR(lo, F(2), 16);
  Matrix::scaleExtrema(Matrix{F(3), F(1), F(1), F(3), 0, 0}, &hi, &lo);  // 4 and 2
  EXPECT_NEAR(hi, F(4), 16);
  EXPECT_NEAR(lo, F(2), 16);

  EXPECT_EQ(checkedDeterminant(F(2), F(1), F(3), F(4)), F(5));
  // 30000 * 30000 saturates to the limit instead of wrapping to a value that looks valid.
  EXPECT_EQ(checkedDeterminant(F(30000), 0, 0, F(30000)), 0x7FFFFFFF);
  EXPECT_EQ(Matrix::isSafelyInvertible(F(2), 0, 0, F(2)), 1);
  EXPECT_EQ(Matrix::isSafelyInvertible(F(100), F(100), F(100), F(100)), 0);

  Fixed a = F(0.25), b = 0, cc = 0, d = F(0.5), inv;
  // Small terms are scaled up until the largest is 1: 0.25 and 0.5 become 0.5 and 1, and inv holds
  // the 0.5 that undoes it. A return of 0 means that nothing was scaled, with inv at 1.
  EXPECT_EQ(computeMatrixScale(&a, &b, &cc, &d, &inv, false), 1);
  EXPECT_EQ(a, F(0.5));
  EXPECT_EQ(d, F(1));
  EXPECT_EQ(inv, F(0.5));
  a = F(2);
  d = F(3);
  EXPECT_EQ(computeMatrixScale(&a, &b, &cc, &d, &inv, false), 0);
  EXPECT_EQ(inv, F(1));
  a = F(200);
  d = F(200);
  EXPECT_EQ(computeMatrixScale(&a, &b, &cc, &d, &inv, true), 1);  // 40000 > 16000
  EXPECT_EQ(a, F(100));
  EXPECT_EQ(inv, F(2));
  // Divides the terms by the given value and returns its reciprocal: 100 / 2 = 50 and 1 / 2 = 0.5.
  EXPECT_EQ(scaleTermsByInverse(&a, &b, &cc, &d, F(2)), F(0.5));
  EXPECT_EQ(a, F(50));

  EXPECT_EQ(rectProductsFit(F(2), 0, 0, F(2), F(10), F(10), 0, 0, F(100), F(100)), 1);
  // The product 200 * 200 = 40000 is too large. In the next case the products fit, but 20000 plus
  // the offset of 20000 does not.
  EXPECT_EQ(rectProductsFit(F(200), 0, 0, F(2), 0, 0, 0, 0, F(200), F(1)), 0);
  EXPECT_EQ(rectProductsFit(F(1), 0, 0, F(1), F(20000), 0, 0, 0, F(20000), F(1)), 0);
}

TEST(Rect, Operations) {
  IntRect r;
  // Disjoint rectangles give an empty result whose edges coincide at 20, not one with its edges
  // crossed.
  IntRect::intersect(&r, IntRect{0, 0, 10, 10}, IntRect{20, 20, 30, 30});
  EXPECT_EQ(r.x0, 20);
  EXPECT_EQ(r.x1, 20);
  EXPECT_EQ(r.y1, 20);
  // The far edges are exclusive, so rectangles that merely touch at x = 10 do not intersect. An
  // empty one intersects nothing, even when it lies inside the other.
  EXPECT_FALSE(IntRect::intersects(IntRect{0, 0, 10, 10}, IntRect{10, 0, 20, 10}));
  EXPECT_TRUE(IntRect::intersects(IntRect{0, 0, 10, 10}, IntRect{9, 9, 20, 10}));
  EXPECT_FALSE(IntRect::intersects(IntRect{0, 0, 0, 10}, IntRect{-5, -5, 20, 20}));
  // The first rectangle has zero width and is ignored; counting it would stretch the union to y =
  // 9.
  IntRect::unite(&r, IntRect{5, 5, 5, 9}, IntRect{1, 2, 3, 4});
  EXPECT_EQ(r.x0, 1);
  EXPECT_EQ(r.y1, 4);
  IntRect::unite(&r, IntRect{1, 1, 0, 0}, IntRect{7, 7, 2, 2});
  EXPECT_EQ(r.x0, 7);  // two empties: the second as is
  IntRect::unite(&r, IntRect{0, 0, 5, 5}, IntRect{3, -2, 8, 4});
  EXPECT_EQ(r.x0, 0);
  EXPECT_EQ(r.y0, -2);
  EXPECT_EQ(r.x1, 8);
  EXPECT_EQ(r.y1, 5);

  const IntRect s{1, 2, 3, 4};
  // (x, y) goes to (-y, x), so y from 2 to 4 becomes x from -4 to -2. The corners are put back in
  // order, with the smaller edge first.
  IntRect::rotate(&r, 90, s);
  EXPECT_EQ((std::vector<int>{r.x0, r.y0, r.x1, r.y1}), (std::vector<int>{-4, 1, -2, 3}));
  IntRect::rotate(&r, 180, s);
  EXPECT_EQ((std::vector<int>{r.x0, r.y0, r.x1, r.y1}), (std::vector<int>{-3, -4, -1, -2}));
  // 45 maps (x, y) to (y, -x), the 270 degree case, in line with Matrix::rotation.
  IntRect::rotate(&r, 45, s);
  EXPECT_EQ((std::vector<int>{r.x0, r.y0, r.x1, r.y1}), (std::vector<int>{2, -3, 4, -1}));

  FixedRect f;
  // A negative inset grows the rectangle, 10 to 15. An edge at kFixedMin or kFixedMax stays put,
  // since moving it outwards would overflow.
  FixedRect::inset(&f, FixedRect{kFixedMin, 0, 10, 10}, -5, 0);
  EXPECT_EQ(f.x0, kFixedMin);
  EXPECT_EQ(f.x1, 15);
  FixedRect::inset(&f, FixedRect{0, 0, kFixedMax, 10}, -5, 2);
  EXPECT_EQ(f.x1, kFixedMax);
  EXPECT_EQ(f.y0, 2);
  EXPECT_EQ(f.y1, 8);
  FixedRect::fromIntRect(&f, IntRect{1, 2, 3, 4});
  EXPECT_EQ(f.x0, F(1));
  EXPECT_EQ(f.y1, F(4));
  FixedRect::fromIntRect(&f, IntRect{1, 2, 1, 4});
  // The OR is 0 only when the four edges are 0, so an empty input becomes the zero rectangle and
  // loses its position.
  EXPECT_EQ(f.x0 | f.y0 | f.x1 | f.y1, 0);
  Matrix rot;
  Matrix::rotation(&rot, 90);
  FixedRect::transformedBounds(&f, FixedRect{F(1), F(2), F(3), F(5)}, rot);
  EXPECT_EQ(f.x0, F(-5));
  EXPECT_EQ(f.x1, F(-2));
  EXPECT_EQ(f.y0, F(1));
  EXPECT_EQ(f.y1, F(3));
  // The unbounded rectangle is the neutral start for a chain of intersections: the other operand
  // comes back.
  FixedRect::intersect(&f, FixedRect::unbounded(), FixedRect{F(1), F(2), F(3), F(5)});
  EXPECT_EQ(f.x0, F(1));

  IntPoint h;
  halvePoint(&h, IntPoint{-3, 7});
  // Halving rounds toward zero; an arithmetic shift would turn -3 into -2.
  EXPECT_EQ(h.x, -1);
  EXPECT_EQ(h.y, 3);
}

TEST(Vector, RescaleDotAndIntersect) {
  Fixed x = F(1000), y = F(-1000);
  rescaleVector(&x, &y);
  // The mean magnitude must land above 8191 and at most at 0x80000, which keeps enough precision
  // and leaves room for later products. Both components share one scale, so the direction is
  // preserved.
  int64_t m = (std::llabs(x) + std::llabs(y)) / 2;
  EXPECT_GT(m, 8191);
  EXPECT_LE(m, 0x80000);
  EXPECT_EQ(x, -y);
  x = 1;
  y = 2;
  rescaleVector(&x, &y);
  // Scaling up loses no bits, so the 1 to 2 ratio stays exact.
  EXPECT_EQ(y, 2 * x);
  EXPECT_GT(normalizedDot(F(1), 0, F(1), F(0.1)), 0);
  EXPECT_LT(normalizedDot(F(1), 0, F(-1), 0), 0);
  EXPECT_GT(fixedCross(F(1), 0, 0, F(1)), 0);
  EXPECT_LT(fixedCross(0, F(1), F(1), 0), 0);

  Fixed ix, iy;
  FixedPoint p0{0, 0}, p1{F(1), F(1)}, p2{0, F(1)}, p3{F(1), 0};
  // The last argument asks for a crossing inside both segments. With false the lines are extended,
  // which is why the crossing at (2, 2) below is rejected first and found afterwards.
  EXPECT_EQ(intersectLines(&ix, &iy, p0, p1, p2, p3, true), 1);
  EXPECT_EQ(ix, F(0.5));
  EXPECT_EQ(iy, F(0.5));
  EXPECT_EQ(intersectLines(&ix, &iy, FixedPoint{0, 0}, FixedPoint{F(1), 0},
                           FixedPoint{0, F(1)}, FixedPoint{F(1), F(1)}, false),
            0);
  // Crossing at (2, 2) lies outside the segments.
  FixedPoint a0{0, 0}, a1{F(1), F(1)}, b0{F(4), 0}, b1{F(3), F(1)};
  EXPECT_EQ(intersectLines(&ix, &iy, a0, a1, b0, b1, true), 0);
  EXPECT_EQ(intersectLines(&ix, &iy, a0, a1, b0, b1, false), 1);
  EXPECT_NEAR(ix, F(2), 4);
  EXPECT_NEAR(iy, F(2), 4);
  // Far-away coordinates still intersect after centring.
  FixedPoint c0{F(20000), F(20000)}, c1{F(20010), F(20010)}, c2{F(20000), F(20010)},
      c3{F(20010), F(20000)};
  EXPECT_EQ(intersectLines(&ix, &iy, c0, c1, c2, c3, true), 1);
  EXPECT_NEAR(ix, F(20005), 16);
}

TEST(OrientedBounds, RelationTransformMerge) {
  // The fields are flags, a unit direction, then the extent along that direction and across it.
  // Flags of 2 let quarter turns be recognised, and flags of 1 mark a box that relates to nothing.
  OrientedBounds east{0, F(1), 0, 1, 2, 3, 4};
  OrientedBounds eastC{2, F(1), 0, 1, 2, 3, 4};
  OrientedBounds north{0, 0, F(1), 0, 0, 0, 0};
  OrientedBounds west{0, F(-1), 0, 0, 0, 0, 0};
  OrientedBounds south{0, 0, F(-1), 0, 0, 0, 0};
  OrientedBounds none{1, F(1), 0, 0, 0, 0, 0};
  EXPECT_EQ(east.relationTo(east), 1);
  // Without flag 2 a perpendicular box is unrelated and gives 32. With it the codes are 1 for the
  // same direction, 2, 4 and 8 for one, two and three quarter turns, and 16 for an oblique
  // direction.
  EXPECT_EQ(east.relationTo(north), 32);
  EXPECT_EQ(eastC.relationTo(north), 2);
  EXPECT_EQ(eastC.relationTo(south), 8);
  EXPECT_EQ(eastC.relationTo(west), 4);
  EXPECT_EQ(eastC.relationTo(OrientedBounds{0, F(0.7071), F(0.7071), 0, 0, 0, 0}), 16);
  EXPECT_EQ(eastC.relationTo(none), 32);
  // About 2.3 degrees off still counts as the same direction.
  EXPECT_EQ(eastC.relationTo(OrientedBounds{0, F(0.999), F(0.04), 0, 0, 0, 0}), 1);

  OrientedBounds r;
  // Turning the frame by a quarter makes the old across range 3..4 the along range, while the old
  // along range 1..2 becomes across, negated and swapped to -2..-1.
  OrientedBounds::transformed(&r, eastC, 2);
  EXPECT_EQ((std::vector<int>{r.flags, r.dirX, r.dirY, r.alongMin, r.alongMax, r.acrossMin,
                              r.acrossMax}),
            (std::vector<int>{2, 0, F(1), 3, 4, -2, -1}));
  OrientedBounds::transformed(&r, eastC, 4);
  EXPECT_EQ((std::vector<int>{r.dirX, r.alongMin, r.alongMax, r.acrossMin, r.acrossMax}),
            (std::vector<int>{F(-1), -2, -1, -4, -3}));
  OrientedBounds::transformed(&r, eastC, 8);
  EXPECT_EQ((std::vector<int>{r.dirX, r.dirY, r.alongMin, r.alongMax, r.acrossMin, r.acrossMax}),
            (std::vector<int>{0, F(-1), -4, -3, 1, 2}));
  // Code 32 has no matching turn, so the result is marked with flag 1 and its extents are cleared.
  OrientedBounds::transformed(&r, eastC, 32);
  EXPECT_EQ(r.flags, 1);
  EXPECT_EQ(r.alongMax, 0);
  EXPECT_EQ(OrientedBounds::alignTo(&r, eastC, north), 2);

  OrientedBounds::merge(&r, eastC, OrientedBounds{2, 0, F(1), -5, 1, 3, 9});
  EXPECT_EQ((std::vector<int>{r.flags, r.dirX, r.alongMin, r.alongMax, r.acrossMin, r.acrossMax}),
            (std::vector<int>{2, F(1), -5, 2, 3, 9}));
  // Flag 2 is set in only one of the two boxes and does not survive the merge.
  OrientedBounds::merge(&r, eastC, east);
  EXPECT_EQ(r.flags, 0);
}

TEST(Bezier, SplitEvaluateSubCurve) {
  Fixed stack[16];
  // The curve starts in the middle of the buffer because splitInHalf writes the first half into
  // the eight values before it and the second half over the curve. Without that space in front it
  // would write outside the array.
  Fixed* curve = stack + 8;
  // Adding two values this close to the limit would wrap to a negative sum, so midpoints have to
  // be formed without a plain 32-bit addition.
  const Fixed big = 0x7FFFFFF0;
  const Fixed src[8] = {big, 0, big, F(2), big - 2, F(4), big, F(6)};
  for (int i = 0; i < 8; ++i) curve[i] = src[i];
  Fixed* first = Bezier::splitInHalf(curve);
  EXPECT_EQ(first, stack);
  for (int i = 0; i < 16; i += 2) {
    EXPECT_GT(stack[i], 0x7FFFFF00) << i;  // no wrapped midpoints
  }
  EXPECT_EQ(stack[0], big);
  EXPECT_EQ(stack[14], big);
  // The halves share their joint: the end of the first is the start of the second. Its y is (0 +
  // 3*2 + 3*4 + 6) / 8 = 3.
  EXPECT_EQ(stack[6], stack[8]);
  EXPECT_EQ(stack[7], F(3));
  EXPECT_EQ(stack[15], F(6));

  const FixedPoint p[4] = {{0, 0}, {F(1), F(2)}, {F(3), F(2)}, {F(4), 0}};
  FixedPoint q;
  geom::cubicPointAt(&q, p, 0);
  EXPECT_EQ(q.x, 0);
  geom::cubicPointAt(&q, p, F(1));
  EXPECT_EQ(q.x, F(4));
  geom::cubicPointAt(&q, p, F(0.5));
  EXPECT_NEAR(q.x, F(2), 2);
  // At the middle the weights are 1, 3, 3, 1 over 8, so y is (0 + 6 + 6 + 0) / 8 = 1.5.
  EXPECT_NEAR(q.y, F(1.5), 2);
  geom::PathSegment cubic{p, 0, 0, 4};
  cubic.pointAt(&q, F(0.5));
  EXPECT_NEAR(q.y, F(1.5), 2);
  // The last field is the number of points: 4 makes a cubic, 2 a straight line through the first
  // two.
  geom::PathSegment line{p, 0, 0, 2};
  line.pointAt(&q, F(0.25));
  EXPECT_EQ(q.x, F(0.25));
  EXPECT_EQ(q.y, F(0.5));
  line.pointAt(&q, F(1));
  EXPECT_EQ(q.x, F(1));

  Fixed v[8];
  geom::evaluateCubicSteps(F(1), F(2), F(3), F(9), 1, v);
  EXPECT_EQ(v[0], F(1));
  EXPECT_EQ(v[1], F(9));
  // n steps write n + 1 values, so four steps fill v[0] to v[4] and the output must have room for
  // that. Both ends are exact; the inner values may drift by a few units.
  geom::evaluateCubicSteps(0, F(1), F(3), F(4), 4, v);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[4], F(4));
  for (int i = 1; i < 4; ++i) {
    FixedPoint pts[4] = {{0, 0}, {F(1), 0}, {F(3), 0}, {F(4), 0}}, e;
    geom::cubicPointAt(&e, pts, F(i / 4.0));
    EXPECT_NEAR(v[i], e.x, 16) << i;
  }

  // Sub-curve of [0.25, 0.75] matches the curve at its ends and midpoint.
  geom::CubicSpan span = geom::CubicSpan::make(F(0.25), F(0.75));
  Fixed sub[4];
  geom::cubicSubCurve(sub, 0, F(1), F(3), F(4), span);
  FixedPoint pts[4] = {{0, 0}, {F(1), 0}, {F(3), 0}, {F(4), 0}}, e;
  geom::cubicPointAt(&e, pts, F(0.25));
  EXPECT_NEAR(sub[0], e.x, 8);
  geom::cubicPointAt(&e, pts, F(0.75));
  EXPECT_NEAR(sub[3], e.x, 8);
  // cubicSubCurve works on one coordinate, so its four control values are given a y of 0 to be
  // evaluated as points. The middle of [0.25, 0.75] is 0.5 on the whole curve.
  FixedPoint subPts[4] = {{sub[0], 0}, {sub[1], 0}, {sub[2], 0}, {sub[3], 0}};
  geom::cubicPointAt(&e, subPts, F(0.5));
  FixedPoint whole;
  geom::cubicPointAt(&whole, pts, F(0.5));
  EXPECT_NEAR(e.x, whole.x, 16);
  // The full range has to return the original control values, exactly at the ends and within
  // rounding inside.
  geom::CubicSpan full = geom::CubicSpan::make(0, F(1));
  geom::cubicSubCurve(sub, F(1), F(2), F(5), F(7), full);
  EXPECT_EQ(sub[0], F(1));
  EXPECT_EQ(sub[3], F(7));
  EXPECT_NEAR(sub[1], F(2), 4);
  EXPECT_NEAR(sub[2], F(5), 4);
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

TEST(Matrix, ScaleEstimate) {
  // The estimate is the square root of the determinant's magnitude, so flips and translations do
  // not count. 1000 * 4000 exceeds 16.16 and 0x100 * 0x400 nearly vanishes in it, so both need
  // rescaling before the product. Larger results get a tolerance in proportion.
  struct Case {
    Matrix m;
    Fixed expected;
    Fixed tolerance;
  } cases[] = {
      {{2 * kFixedOne, 0, 0, -2 * kFixedOne, 5, 7}, 2 * kFixedOne, 0},  // uniform, flipped
      {{0, kFixedOne, -kFixedOne, 0, 0, 0}, kFixedOne, 16},            // quarter turn
      {{3 * kFixedOne, 0, 0, 12 * kFixedOne, 0, 0}, 6 * kFixedOne, 64},  // sqrt(36)
      {{1000 * kFixedOne, 0, 0, 4000 * kFixedOne, 0, 0}, 2000 * kFixedOne, 2000 * 64},
      {{0x100, 0, 0, 0x400, 0, 0}, 0x200, 8},  // tiny terms are scaled up first
      {{0, 0, 0, 0, 0, 0}, 0, 0x100},          // FixedSqrt's floor for 0
  };
  for (const Case& c : cases) {
    const Fixed got = Matrix::scaleEstimate(c.m);
    EXPECT_LE(std::abs(got - c.expected), c.tolerance) << c.m << " gave " << got;
  }
}

TEST(Geometry, VectorLengthHalvesLargeComponentsInPlace) {
  Fixed x = 100 * kFixedOne, y = 0;
  // The returned length belongs to the halved vector, 50 and not 100. A caller has to use it with
  // the changed x and y, not with the values it passed in.
  EXPECT_NEAR(geom::vectorLength(&x, &y), 50 * kFixedOne, 64);
  EXPECT_EQ(x, 50 * kFixedOne);
  EXPECT_EQ(y, 0);

  Fixed sx = 3 * kFixedOne, sy = -4 * kFixedOne;  // small: untouched
  EXPECT_NEAR(geom::vectorLength(&sx, &sy), 5 * kFixedOne, 64);
  EXPECT_EQ(sx, 3 * kFixedOne);
  EXPECT_EQ(sy, -4 * kFixedOne);

  Fixed bx = kFixedMax, by = kFixedMin;  // both halved together until in range, no overflow
  const Fixed len = geom::vectorLength(&bx, &by);
  // 0x59FFFF is just under 90.0, which is why 100 was halved once above and 3 and -4 were left
  // alone.
  EXPECT_LE(std::abs(bx), 0x59FFFF);
  EXPECT_EQ(bx, -by);
  EXPECT_NEAR(len, std::sqrt(2.0) * bx, 256);
}

}  // namespace
}  // namespace lumora
