// The orbit model's own consistency: the closed anomaly series against an
// iterated Kepler solution, rates against differences of positions, the
// propagated state against a direct computation, almanac states and the
// ephemeris variance by age.
#include <gtest/gtest.h>

#include <cmath>

#include "satdata/orbit/orbit_model.h"
#include "solution/nav_math/signal_models.h"

namespace {

// Harmonics, idot and delta_n are all non-zero here, so a path that wrongly applies or drops one
// shows up in the position; crc = 300 alone moves the radius by up to 300 m.
orbit_params circular_like(double e) {
  orbit_params p{};
  p.sqrt_a = 5153.6;
  p.e = e;
  p.i0 = 0.96;
  p.omega0 = 1.0;
  p.omega = -1.6;
  p.m0 = 2.8;
  p.omega_dot = -8e-9;
  p.toe = 518400;
  p.toc = 518400;
  p.week = 1316;
  p.af0 = 1e-4f;
  p.af1 = 1e-11f;
  p.crs = -50;
  p.crc = 300;
  p.cuc = -2.6e-6f;
  p.cus = 4e-6f;
  p.cic = 1e-7f;
  p.cis = -1e-7f;
  p.idot = -8e-12f;
  p.delta_n = 4e-9f;
  p.sv = 5;
  return p;
}

// Reference: Kepler's equation iterated to convergence, no harmonics.
void kepler_position(const orbit_params& p, double t, double out[3]) {
  const double A = p.sqrt_a * p.sqrt_a;
  // sqrt_a * A is the semi-major axis to the power 1.5. delta_n belongs in the reference: 4e-9
  // rad/s over 7200 s is about 765 m along the orbit.
  const double n = 19964981.843217388 / (p.sqrt_a * A) + p.delta_n;
  const double tk = t - p.toe;
  const double M = p.m0 + n * tk;
  double E = M;
  // The error shrinks by about a factor e per pass, so at e up to 0.02 only rounding is left.
  for (int i = 0; i < 50; ++i) E = M + p.e * std::sin(E);
  const double nu = std::atan2(std::sqrt(1 - p.e * p.e) * std::sin(E), std::cos(E) - p.e);
  const double u = nu + p.omega;
  const double r = A * (1 - p.e * std::cos(E));
  // omega0 refers to the start of the week, so the Earth's rotation up to toe is taken off as well
  // as that over tk.
  const double Om = p.omega0 + (p.omega_dot - 7.2921151467e-5) * tk - 7.2921151467e-5 * p.toe;
  const double x = r * std::cos(u), y = r * std::sin(u);
  // The inclination stays at i0. Applying idot would shift the position by up to 1.5 m at 7200 s,
  // so the 2e-3 tolerance also requires kind 2 to ignore it.
  out[0] = x * std::cos(Om) - y * std::cos(p.i0) * std::sin(Om);
  out[1] = x * std::sin(Om) + y * std::cos(p.i0) * std::cos(Om);
  out[2] = y * std::sin(p.i0);
}

TEST(OrbitModel, AnomalySeriesMatchesIteratedKepler) {
  for (double e : {0.0, 0.005, 0.02}) {
    const orbit_params p = circular_like(e);
    for (double dt = -7200; dt <= 7200; dt += 1800) {
      sv_state s{};
      sv_pos_vel_clock_from_eph(2, false, nullptr, 1316, p.toe + dt, &p, &s);  // no harmonics
      double want[3];
      kepler_position(p, p.toe + dt, want);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.pos[i], want[i], 2e-3) << e << " " << dt;
    }
  }
}

TEST(OrbitModel, RatesAreDerivativesAndPropagationHolds) {
  const orbit_params p = circular_like(0.012);
  const double t = p.toe + 3000;
  sv_state s{}, a{}, b{};
  sv_pos_vel_clock_from_eph(1, false, nullptr, 1316, t, &p, &s);
  // The samples are 1 s apart, so their plain difference is already the central derivative at t.
  sv_pos_vel_clock_from_eph(1, false, nullptr, 1316, t - 0.5, &p, &a);
  sv_pos_vel_clock_from_eph(1, false, nullptr, 1316, t + 0.5, &p, &b);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(s.vel[i], b.pos[i] - a.pos[i], 1e-3) << i;
    EXPECT_NEAR(s.acc[i], b.vel[i] - a.vel[i], 1e-6) << i;
  }
  // The drift's relativistic term is the first-order form: within 1e-13.
  EXPECT_NEAR(s.clk_drift, b.clk_bias - a.clk_bias, 1e-13);
  // A state 15 s ahead serves measurements around it to centimetres.
  for (double d : {-25.0, -10.0, 10.0, 25.0}) {
    sv_state direct{};
    sv_pos_vel_clock_from_eph(1, false, nullptr, 1316, t + d, &p, &direct);
    sv_state_ext x{};
    // At 25 s the third-order term of the motion is of the order of 0.1 m, so a step with constant
    // acceleration would miss the 0.02 m bound.
    ASSERT_EQ(sv_state_extrapolate(60, 1316, t + d, 0, &s, &x), 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x.pos[i], direct.pos[i], 0.02) << d;
    EXPECT_NEAR(x.clk_bias, direct.clk_bias, 5e-12);
  }
}

TEST(OrbitModel, VarianceByAgeAndAlmanacStates) {
  orbit_params p = circular_like(0.01);
  p.ura = 2;
  sv_state s{};
  EXPECT_EQ(sv_pos_vel_clock_from_eph(1, false, nullptr, 1316, p.toe + 7200, &p, &s), 0);
  EXPECT_FLOAT_EQ(s.variance, 16.0f);  // 120 min: no age term yet
  // 7319 s is 121 whole minutes, one past the limit of 120, and adds 2; the 59 s left over must
  // not count.
  sv_pos_vel_clock_from_eph(1, false, nullptr, 1316, p.toe + 7260 + 59, &p, &s);
  EXPECT_FLOAT_EQ(s.variance, 16.0f + 2);
  p.fit_flag = 1;
  // With fit_flag set the limit is 180 minutes, so 181 is again one minute over.
  sv_pos_vel_clock_from_eph(1, false, nullptr, 1316, p.toe + 181 * 60, &p, &s);
  EXPECT_FLOAT_EQ(s.variance, 16.0f + 2);
  EXPECT_EQ(s.kind, 1u);
  EXPECT_EQ(s.sv, 5);
  EXPECT_EQ(s.ref_tow, p.toe + 181 * 60);

  // A predicted ephemeris without harmonics ages by its prediction bytes.
  orbit_params q = circular_like(0.01);
  q.crs = q.crc = 0;
  q.cuc = q.cus = q.cic = q.cis = 0;
  uint8_t age[32] = {}, kind[32] = {}, table[32] = {};
  age[4] = 6;
  kind[4] = 1;
  table[4] = 2;
  const orbit_predict_info info{age, kind, table, 8, false};
  sv_pos_vel_clock_from_eph(1, true, &info, 1316, q.toe, &q, &s);
  // At toe there is no ordinary age term: 4 comes from ura 0 and the other 9148 from the
  // prediction entries at index 4, which is SV 5.
  EXPECT_FLOAT_EQ(s.variance, 4.0f + 16 * 3 + 5200 + 1300 * 3);

  alm_params alm{};
  alm.sqrt_a = 5153.6;
  alm.e = 0.01f;
  alm.i = 0.96f;
  alm.m0 = 1;
  alm.toa = 503808;
  alm.week = 1316;
  alm.af0 = 1e-4f;
  orbit_params ap{};
  orbit_params_from_alm(&alm, 9, &ap);
  EXPECT_EQ(ap.crs, 0.0f);
  EXPECT_EQ(ap.idot, 0.0f);
  // Before toa the variance stays at its base. Wrapping -400000 s by a week would give +204800 s,
  // an age at which it should have grown.
  sv_pos_vel_clock_from_eph(2, false, nullptr, 1316, 503808 - 400000, &ap, &s);
  EXPECT_FLOAT_EQ(s.variance, 1200.0f * 1200.0f);
  sv_pos_vel_clock_from_eph(2, false, nullptr, 1316, 503808 + 100000, &ap, &s);
  EXPECT_FLOAT_EQ(s.variance, (402 + 1200.0f) * (402 + 1200.0f));
  // Sixty weeks on, the sigma is held at its ceiling of 65500.
  sv_pos_vel_clock_from_eph(2, false, nullptr, 1376, 503808, &ap, &s);
  EXPECT_FLOAT_EQ(s.variance, 65500.0f * 65500.0f);
  // The radius of an ellipse stays within A(1 - e) and A(1 + e), so 0.011 just covers e = 0.01.
  EXPECT_NEAR(std::sqrt(s.pos[0] * s.pos[0] + s.pos[1] * s.pos[1] + s.pos[2] * s.pos[2]),
              5153.6 * 5153.6, 0.011 * 5153.6 * 5153.6 + 1);
}

}  // namespace
