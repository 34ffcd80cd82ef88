// Vector, angle-wrap and local-frame routines.
#include <gtest/gtest.h>

#include <cmath>

#include "solution/nav_math/local_frame.h"
#include "solution/nav_math/vec.h"

namespace {

// Exercises the vector, angle and local-frame helpers on small inputs whose results can be worked
// out by hand. The look-angle cases go through a helper that turns elevation and azimuth into a
// north-east-down direction, then calls look_sincos before look_angles, since the second works on
// the pair filled by the first.
constexpr double kPi = 3.14159265358979323846;

TEST(NavVec, SinglePrecisionFormsRoundEachStep) {
  // 1e8 + 1 is not representable in float: the single form loses the 1.
  const double a[2] = {1e8 + 1.0, 0.0}, b[2] = {0.0, 0.0};
  EXPECT_EQ(vec_dist2_f(a, b, 1), 1e16f);
  EXPECT_DOUBLE_EQ(vec_dist2(a, b, 2), (1e8 + 1.0) * (1e8 + 1.0));
  const float f[3] = {3.0f, 4.0f, 12.0f};
  EXPECT_FLOAT_EQ(vec_norm_f(f, 3), 13.0f);
  EXPECT_FLOAT_EQ(vec_sum_f(f, 3), 19.0f);
  const double p[3] = {1, 2, 2}, q[3] = {0, 0, 0};
  EXPECT_DOUBLE_EQ(vec_distance(p, q, 3), 3.0);
}

TEST(NavVec, MatrixProductsAllowInPlace) {
  const double m[9] = {0, 1, 0, -1, 0, 0, 0, 0, 2};
  double v[3] = {1, 2, 3};
  // Input and output are the same array. Writing each element straight away would make the second
  // row read the new v[0] and give -2 instead of -1.
  mat3_mul_vec(v, m, v);
  EXPECT_DOUBLE_EQ(v[0], 2);
  EXPECT_DOUBLE_EQ(v[1], -1);
  EXPECT_DOUBLE_EQ(v[2], 6);
}

TEST(NavVec, WrapsTakeOneStep) {
  struct Case { float in, out; };
  // A single turn is added or removed: 540 - 360 = 180. The upper bound 180 itself stays as it is.
  for (const Case& c : {Case{540, 180}, Case{-181, 179}, Case{181, -179}, Case{180, 180}}) {
    float a = c.in;
    wrap_deg180(&a);
    EXPECT_FLOAT_EQ(a, c.out) << c.in;
  }
  double lat = kPi / 2 + 0.1;
  // A latitude past the pole is mirrored back, not wrapped: 0.1 rad beyond the north pole becomes
  // 0.1 rad short of it.
  fold_latitude(&lat);
  EXPECT_NEAR(lat, kPi / 2 - 0.1, 1e-15);
  lat = -kPi / 2 - 0.2;
  fold_latitude(&lat);
  EXPECT_NEAR(lat, -kPi / 2 + 0.2, 1e-15);
  double r = 3 * kPi;
  wrap_rad_pi(&r);
  EXPECT_NEAR(r, kPi, 1e-15);
}

// Look angles from a direction given by elevation and azimuth in degrees.
void look(double el_deg, double az_deg, look_angle* az, look_angle* el) {
  const double e = el_deg * kPi / 180, a = az_deg * kPi / 180;
  // The third axis points down, so a satellite above the horizon has a negative component.
  const double ned[3] = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), -std::sin(e)};
  look_sincos(ned, az, el);
  look_angles(az, el);
}

TEST(LocalFrame, LookAnglesRoundToWholeDegrees) {
  struct Case { double el, az; int el_int, az_int; };
  // Rounding goes to the nearest degree, with 45.5 going up to 46. An azimuth of 359.6 rounds to
  // 360 and must come out as 0, and at the zenith the given 123 is lost and 0 is reported.
  const Case cases[] = {{-0.6, 10, -1, 10}, {-0.4, 359.6, 0, 0}, {45.5, 90.4, 46, 90},
                        {30, 225, 30, 225}, {90, 123, 90, 0}};
  for (const Case& c : cases) {
    look_angle az{}, el{};
    look(c.el, c.az, &az, &el);
    EXPECT_EQ(el.deg_int, c.el_int) << c.el;
    EXPECT_EQ(az.deg_int, c.az_int) << c.az;
  }
  look_angle az{}, el{};
  look(90, 0, &az, &el);  // zenith: cos E exactly 0, azimuth pair (0, 1)
  // The cosine of kPi / 2 in double is about 6e-17, not zero, so this holds only if such a tiny
  // horizontal part is treated as none.
  EXPECT_EQ(el.cos, 0.0f);
  EXPECT_EQ(az.sin, 0.0f);
  EXPECT_EQ(az.cos, 1.0f);
}

TEST(LocalFrame, NedMatrixRowsAreLocalAxes) {
  float m[9];
  ned_matrix(0.0, kPi / 2, m);  // equator at 90E: north = +z, east = -x, down = -y
  const double z[3] = {0, 0, 1}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  double o[3];
  ned_rotate(m, z, o);
  EXPECT_NEAR(o[0], 1, 1e-7);
  ned_rotate(m, x, o);
  EXPECT_NEAR(o[1], -1, 1e-7);
  ned_rotate(m, y, o);
  EXPECT_NEAR(o[2], -1, 1e-7);
}

TEST(LocalFrame, HeadingAndItsVariance) {
  // Components this small give heading 0 instead of the 45 degrees their ratio implies.
  EXPECT_EQ(heading_from_ne(0.0004, 0.0004), 0.0f);
  EXPECT_FLOAT_EQ(heading_from_ne(0, 1), 90.0f);
  EXPECT_FLOAT_EQ(heading_from_ne(-1, -1), 225.0f);
  // Moving north at 10 m/s with 1 (m/s)^2 east variance: (1/10 rad)^2.
  EXPECT_NEAR(heading_variance(10, 0, 0, 1), std::pow(0.1 * 57.29578, 2), 1e-3);
  // Standing still: both squares raised to 1e-4, not a division by zero.
  EXPECT_TRUE(std::isfinite(heading_variance(0, 0, 1, 1)));
}

TEST(LocalFrame, ErrorEllipse) {
  struct Case { float va, vb, cov, major, minor, angle; };
  // Variances go in, semi-axes come out as square roots, and the angle runs from the first axis
  // towards the second. In the last case the eigenvalues are 2.5 + 1.5 = 4 and 2.5 - 1.5 = 1, so
  // the axes are 2 and 1 at 45 degrees. Equal variances without covariance have no direction and
  // give 0.
  const Case cases[] = {{4, 4, 0, 2, 2, 0}, {1, 4, 0, 2, 1, 90}, {4, 1, 0, 2, 1, 0},
                        {2.5f, 2.5f, 1.5f, 2, 1, 45}};
  for (const Case& c : cases) {
    float ma, mi, an;
    error_ellipse(c.va, c.vb, c.cov, &ma, &mi, &an);
    EXPECT_NEAR(ma, c.major, 1e-5) << c.va << "," << c.vb << "," << c.cov;
    EXPECT_NEAR(mi, c.minor, 1e-5);
    EXPECT_NEAR(an, c.angle, 1e-3);
  }
}

TEST(LocalFrame, NormsAndFlatDistance) {
  const double v[3] = {3, 4, 12};
  float h, t;
  vec3_hnorm_norm(v, &h, &t);
  EXPECT_FLOAT_EQ(h, 5);
  EXPECT_FLOAT_EQ(t, 13);
  const double a[2] = {1e-6, 2e-6}, b[2] = {0, 0};
  // The factor 0.5 scales the longitude difference, so 2e-6 rad counts as 1e-6 rad and both axes
  // contribute 6.378137 m. The result is the squared distance, about 81.36 square metres.
  EXPECT_NEAR(llh_hdist2(a, b, 0.5f), std::pow(6.378137, 2) + std::pow(6.378137, 2), 1e-3);
}

}  // namespace
