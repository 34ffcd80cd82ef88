// Nutation against eraNut00a, its node cache, and the frame conversions.
#include "ephext/nutation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ephext/frame.h"
#include "ephext/model_data.h"
#include "ephext/precession.h"
#include "ephext/sidereal.h"
#include "ephext/vecmat.h"
#include "py_oracle.h"

namespace {

// Checks the nutation series, the matrix built from it and the cached matrix in turn, each against
// a value formed independently or from the stage before. The frame tests then use the whole chain
// through hrz_frame_convert. The tests need the built-in model data loaded first; this helper does
// that and returns null when initialisation fails, which callers assert on before use. The
// precession and nutation caches outlive a single test, so tests that depend on their contents
// reset them first.
const uint8_t* context() {
  hrz_model_image_override(nullptr);
  if (hrz_model_data_init() != 1) return nullptr;
  return hrz_model_data_areas()->context;
}

TEST(HrzNutation, AgreesWithErfaWithinOneMas) {
  const uint8_t* ctx = context();
  ASSERT_NE(ctx, nullptr);
  // The 301 epochs are 146.1 days apart and span 120 years, MJD 44239 (1980) to 88069 (2100). repr
  // prints enough digits for the doubles to be read back exactly.
  const auto rows = py_rows(R"(
import erfa
for i in range(301):
    t = 44239.0 + i * (88069.0 - 44239.0) / 300
    dpsi, deps = erfa.nut00a(2400000.5, t)
    print(repr(t), repr(float(dpsi)), repr(float(deps)))
)");
  ASSERT_EQ(rows.size(), 301u) << "python3-erfa is a test dependency";
  // One milliarcsecond in radians.
  const double mas = 4.848136811095371e-9;
  double worst = 0;
  for (const auto& r : rows) {
    double res[3];
    hrz_nutation_series(r[0], ctx, res);
    worst = std::fmax(worst, std::fmax(std::fabs(res[0] - r[1]), std::fabs(res[1] - r[2])));
  }
  EXPECT_LT(worst, 1.0 * mas);
}

TEST(HrzNutation, MatrixIsTheRotationOfItsAngles) {
  const uint8_t* ctx = context();
  ASSERT_NE(ctx, nullptr);
  // T counts Julian centuries from J2000 (MJD 51544.5); here 5455.8 / 36525 = 0.149.
  const double t = 57000.3, T = (t - 51544.5) / 36525;
  double res[3], Nt[9], eqeq;
  hrz_nutation_series(t, ctx, res);
  hrz_nutation_matrix(t, Nt, &eqeq, ctx);
  const double eps0 =
      (84381.448 - 46.84024 * T - 0.00059 * T * T + 0.001813 * T * T * T) * 4.848136811095371e-6;
  double A[9], B[9], C[9], AB[9], N[9];
  // Order matters: rotate by the mean obliquity to the ecliptic, by -dpsi in longitude, then back
  // by the true obliquity eps0 + deps. N is therefore R1(-(eps0 + deps)) R3(-dpsi) R1(eps0).
  hrz_rotation_matrix(1, -(eps0 + res[1]), A);
  hrz_rotation_matrix(3, -res[0], B);
  hrz_rotation_matrix(1, eps0, C);
  hrz_mat3_mul(A, B, AB);
  hrz_mat3_mul(AB, C, N);
  // The function returns the transpose of N, hence the swapped indices.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(Nt[3 * i + j], N[3 * j + i], 1e-15);
  EXPECT_NEAR(eqeq, res[0] * std::cos(eps0 + res[1]) + res[2], 1e-18);
  // Complementary terms: about 2.64 mas sin(Omega) at most a few mas.
  EXPECT_LT(std::fabs(res[2]), 3.0e-3 * 4.848136811095371e-6);
}

TEST(HrzNutation, CacheInterpolatesBetweenNodes) {
  const uint8_t* ctx = context();
  ASSERT_NE(ctx, nullptr);
  double N[9], e;
  // A first argument of 1 is refused with code 24; the calls below use 2.
  EXPECT_EQ(hrz_nutation_cached(1, 2.0, 57000.0, N, &e, ctx), 24);
  hrz_nutation_cache_reset();
  // 0.3 h and 0.8 h past the node at 57000.0, so both epochs lie between the same two nodes, 0 h
  // and 2 h.
  const double t1 = 57000.0 + 0.3 / 24, t2 = t1 + 0.5 / 24;  // one 2-hour interval
  double N1[9], N2[9], e1, e2;
  ASSERT_EQ(hrz_nutation_cached(2, 2.0, t1, N1, &e1, ctx), 0);
  ASSERT_EQ(hrz_nutation_cached(2, 2.0, t2, N2, &e2, ctx), 0);
  double Na[9], Nb[9], ea, eb;
  hrz_nutation_matrix(57000.0, Na, &ea, ctx);
  hrz_nutation_matrix(57000.0 + 2.0 / 24, Nb, &eb, ctx);
  for (double t : {t1, t2}) {
    // Fraction of the 2-hour interval, with 12 intervals to a day: 0.15 for t1 and 0.4 for t2.
    const double f = (t - 57000.0) * 12;
    const double* got = t == t1 ? N1 : N2;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(got[3 * i + j], Na[3 * j + i] + f * (Nb[3 * j + i] - Na[3 * j + i]), 1e-16);
    EXPECT_NEAR(t == t1 ? e1 : e2, ea + f * (eb - ea), 1e-18);
  }
}

TEST(HrzFrame, RoundTripAndEarthRotation) {
  ASSERT_NE(context(), nullptr);
  const hrz_model_areas* md = hrz_model_data_areas();
  // Drops nodes left by other tests, so the conversions start from empty caches.
  hrz_precession_cache_reset();
  hrz_nutation_cache_reset();
  const double r0[3] = {15600e3, -21000e3, 7800e3};
  for (double t : {54900.0, 55100.37, 56000.9}) {
    double ri[3], re[3];
    // The Earth-fixed vector is the third argument and the integration-frame vector the last in
    // both directions; the direction decides which one is input. Here r0 is the input, and the
    // const_cast only fits it to the shared signature.
    ASSERT_EQ(hrz_frame_convert(HRZ_TO_INTEGRATION, t, const_cast<double*>(r0), md, ri), 0);
    ASSERT_EQ(hrz_frame_convert(HRZ_TO_EARTH_FIXED, t, re, md, ri), 0);
    // The pole enters in small-angle form, which is orthogonal only to first
    // order: (0.5")^2 at 27,000 km leaves about 1e-4 m.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(re[k], r0[k], 2e-4);
    EXPECT_NEAR(std::sqrt(hrz_dot3(ri, ri)), std::sqrt(hrz_dot3(r0, r0)), 2e-4);
  }
  // A fixed Earth point turns once per sidereal day in the integration frame.
  double a[3], b[3];
  const double sidereal_day = 0.99726957;
  ASSERT_EQ(hrz_frame_convert(HRZ_TO_INTEGRATION, 55000.0, const_cast<double*>(r0), md, a), 0);
  ASSERT_EQ(
      hrz_frame_convert(HRZ_TO_INTEGRATION, 55000.0 + sidereal_day, const_cast<double*>(r0), md, b),
      0);
  // The point is about 26,160 km from the axis and moves at about 1.9 km/s, so 50 m allows some 26
  // ms of rotation, which also covers the slow change of precession and nutation over one day.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 50.0);
  double ri[3];
  // An epoch this early is refused with code 49.
  EXPECT_EQ(hrz_frame_convert(HRZ_TO_INTEGRATION, 54000.0, const_cast<double*>(r0), md, ri), 49);
}

TEST(HrzFrame, PseudoInertial) {
  // With identity matrices the only rotation left is the angle 0.5, so the expected components are
  // plain sines and cosines.
  double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double r[3] = {1, 0, 0}, v[3] = {0, 1, 0};
  double ro[3], vo[3];
  EXPECT_EQ(hrz_frame_to_pseudo_inertial(49999.0, I, I, 0.5, I, r, v, ro, vo), 33);
  ASSERT_EQ(hrz_frame_to_pseudo_inertial(55000.0, I, I, 0.5, I, r, v, ro, vo), 0);
  EXPECT_NEAR(ro[0], std::cos(0.5), 1e-15);  // R3(-theta) turns x toward +y
  EXPECT_NEAR(ro[1], std::sin(0.5), 1e-15);
  // The velocity is rotated but gains no Earth-rotation term: omega x r, about 7e-5 for this unit
  // vector, would far exceed the tolerance.
  EXPECT_NEAR(vo[0], -std::sin(0.5), 1e-15);
}

}  // namespace
