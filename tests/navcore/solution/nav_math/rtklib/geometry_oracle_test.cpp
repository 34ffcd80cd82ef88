// Look angles, broadcast ionosphere and range against librtklib on random
// receiver-satellite geometries.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "navcore/rtklib_callbacks.inc"
#include "navcore/rtklib_oracle.h"
#include "solution/nav_math/local_frame.h"
#include "solution/nav_math/signal_models.h"
#include "solution/nav_math/vec.h"

namespace {

// Draws random receiver and satellite positions from a seeded generator and puts each pair through
// both the navigation code and librtklib, comparing range, line of sight, elevation, azimuth and
// Klobuchar delay. The line of sight found first feeds the look angles, and those feed the delay,
// so an early disagreement would spread to the later comparisons.
constexpr double kPi = 3.14159265358979323846;

struct Geometry {
  double llh[3];
  double rx[3];
  double sv[3];
};

// A receiver on the ground and a satellite at GPS height above its horizon.
Geometry random_geometry(std::mt19937* rng) {
  std::uniform_real_distribution<double> u(0, 1);
  Geometry g{};
  for (;;) {
    // The arcsine of a uniform value in -1..1 spreads points evenly over the sphere; a uniform
    // latitude would crowd them at the poles.
    g.llh[0] = std::asin(2 * u(*rng) - 1);
    g.llh[1] = (2 * u(*rng) - 1) * kPi;
    g.llh[2] = -100 + 3000 * u(*rng);
    pos2ecef(g.llh, g.rx);
    const double th = std::acos(2 * u(*rng) - 1), ph = 2 * kPi * u(*rng);
    const double r = 26560e3;
    const double sv[3] = {r * std::sin(th) * std::cos(ph), r * std::sin(th) * std::sin(ph),
                          r * std::cos(th)};
    double d[3];
    vec_sub(d, sv, g.rx, 3);
    // Up is taken as the geocentric direction, which differs from the ellipsoid normal by under
    // 0.2 degrees, so the 2 degree limit still leaves the satellite above the true horizon. A
    // rejected draw replaces the receiver too.
    if (vec_dot(d, g.rx, 3) / (vec_norm(d, 3) * vec_norm(g.rx, 3)) < std::sin(2 * kPi / 180)) continue;
    for (int i = 0; i < 3; ++i) g.sv[i] = sv[i];
    return g;
  }
}

void our_look(const Geometry& g, const double los[3], look_angle* az, look_angle* el) {
  float m[9];
  ned_matrix(g.llh[0], g.llh[1], m);
  double ned[3];
  ned_rotate(m, los, ned);
  look_sincos(ned, az, el);
  look_angles(az, el);
}

TEST(GeometryOracle, RangeLookAnglesAndKlobucharAgreeWithLibrary) {
  std::mt19937 rng(2005);
  std::uniform_real_distribution<double> u(0, 1);
  // Broadcast coefficients (signed 8-bit units) of a moderate day.
  const iono_params iono{1, {12, 7, -60, 60}, {80, 16, -128, 64}};
  const double ion[8] = {12 * 0x1p-30, 7 * 0x1p-27, -60 * 0x1p-24, 60 * 0x1p-24,
                         80 * 0x1p11,  16 * 0x1p14, -128 * 0x1p16, 64 * 0x1p16};
  int iono_checked = 0;
  for (int n = 0; n < 1000; ++n) {
    const Geometry g = random_geometry(&rng);
    double los[3], e[3];
    const double ours = sv_range_and_los(los, g.rx, g.sv);
    // geodist adds the Earth-rotation (Sagnac) term, tens of metres at most, so agreement to 1e-6
    // m requires the same term in sv_range_and_los.
    const double theirs = geodist(g.sv, g.rx, e);
    ASSERT_NEAR(ours, theirs, 1e-6) << n;
    for (int i = 0; i < 3; ++i) ASSERT_NEAR(los[i], e[i], 1e-12);

    double azel[2];
    satazel(g.llh, e, azel);
    look_angle az{}, el{};
    our_look(g, los, &az, &el);
    ASSERT_NEAR(el.rad, azel[1], 2e-6) << n;
    // Near the zenith the horizontal component vanishes and rounding dominates the azimuth, so it
    // is not compared there.
    if (azel[1] < 89.5 * kPi / 180) {
      double daz = az.deg - azel[0] * 180 / kPi;
      // Azimuths either side of north differ by almost a turn: 359.9999 against 0.0001 gives
      // 359.9998, which becomes -0.0002.
      if (daz > 180) daz -= 360;
      if (daz < -180) daz += 360;
      ASSERT_NEAR(daz, 0.0, 2e-4) << n;
    }

    const double tow = 604800 * u(rng);
    const rtk_gtime t = gpst2time(1316, tow);
    const double want = ionmodel(t, ion, g.llh, azel);
    const float got = iono_delay_klobuchar(tow, g.llh[0], g.llh[1], &az, &el, &iono);
    // Single-precision model: millimetres, except right at the day/night
    // switch of the cosine term, where rounding may pick the other side.
    if (std::fabs(got - want) > 0.01 + 2e-4 * want) {
      EXPECT_NEAR(got, want, 0.05 * want) << n;
    } else {
      ++iono_checked;
    }
  }
  // At most 9 of the 1000 delays may fall back on the 5 percent tolerance.
  EXPECT_GT(iono_checked, 990);
}

}  // namespace
