/*
 * Adds up the accelerations of one satellite and returns them in linear form, as a gradient G and
 * the acceleration less G r. The environment is fetched first because its Sun, Moon, matrices and
 * time offsets feed the later steps. The gravity field and tides are worked out Earth-fixed, then
 * turned back and joined to the rest. The run settings must be filled through
 * hrz_force_run_settings beforehand; every evaluation reads them without a lock. Each error return
 * comes before the output steps, so the caller's arrays then keep their old contents.
 */
#include "force.h"

#include <cmath>

#include "environment.h"
#include "gravity.h"
#include "radiation.h"
#include "shadow.h"
#include "sidereal.h"
#include "tides.h"
#include "vecmat.h"

namespace {

constexpr double kGmSun = 1.327125e20;
constexpr double kGmMoon = 4.902789e12;
constexpr double kTtMinusGps = 51.184 / 86400.0;

hrz_force_run g_run;
uint64_t g_evaluations = 0;

}  // namespace

hrz_force_run* hrz_force_run_settings() { return &g_run; }
uint64_t hrz_force_eval_count() { return g_evaluations; }

void hrz_ecom_accel(const double p[9], double u, double f, const double e_d[3], const double e_y[3],
                    const double e_b[3], double acc[3]) {
  // p holds three groups of D, Y and B: constant, cosine and sine. At u = 0 the sine group drops
  // out and kd = p[0] + p[3].
  const double cu = std::cos(u), su = std::sin(u);
  const double kd = p[0] + p[3] * cu + p[6] * su, ky = p[1] + p[4] * cu + p[7] * su;
  const double kb = p[2] + p[5] * cu + p[8] * su;
  for (int i = 0; i < 3; ++i) acc[i] += f * (kd * e_d[i] + ky * e_y[i] + kb * e_b[i]);
}

void hrz_third_body_accel(double gm, const double r_sat[3], const double body[4], double acc[3]) {
  // The second term is the body's pull on the Earth itself, which a geocentric position must
  // discount. At the Earth's centre d = -body and |d| = body[3], so both terms cancel; that fixes
  // the signs.
  const double d[3] = {r_sat[0] - body[0], r_sat[1] - body[1], r_sat[2] - body[2]};
  const double nd = std::sqrt(hrz_dot3(d, d)), d3 = nd * nd * nd, s3 = body[3] * body[3] * body[3];
  for (int i = 0; i < 3; ++i) acc[i] += -gm * (d[i] / d3 + body[i] / s3);
}

void hrz_third_body_gradient(double gm, const double r_sat[3], const double body[4],
                             double m_out[9]) {
  const double d[3] = {r_sat[0] - body[0], r_sat[1] - body[1], r_sat[2] - body[2]};
  // The pull on the Earth does not depend on r_sat and so has no part here. The trace is k (3 - 3)
  // = 0, a handy check after a change.
  const double d2 = hrz_dot3(d, d), nd = std::sqrt(d2), k = gm / (d2 * nd);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      m_out[3 * i + j] = k * (3.0 * d[i] * d[j] / d2 - (i == j ? 1.0 : 0.0));
}

int hrz_force_accel(double t, const double state[6], int n_params, const int32_t* param_kinds,
                    const hrz_force_options* options, double accel_out[3],
                    double* const gradient_rows[3], double* partials_out,
                    const hrz_model_areas* md) {
  // Counted on entry, so failing calls are included.
  ++g_evaluations;
  // 1. Environment at T.
  const double T = t + g_run.run_epoch;
  hrz_env_out env;
  int rc = hrz_environment_at(T, HRZ_ENV_ALL, 0, 0, 0, &env, md->eop, md->header);
  if (rc != 0) return rc;
  const double* r = state;

  // 2. Central attraction.
  const double r2 = hrz_dot3(r, r), rn = std::sqrt(r2), r3 = r2 * rn;
  double a_central[3], a_pert[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) a_central[i] = -kHrzGm * r[i] / r3;

  // 3. Sun and Moon.
  hrz_third_body_accel(kGmSun, r, env.sun, a_pert);
  hrz_third_body_accel(kGmMoon, r, env.moon, a_pert);
  double G_sun[9], G_moon[9];
  hrz_third_body_gradient(kGmSun, r, env.sun, G_sun);
  hrz_third_body_gradient(kGmMoon, r, env.moon, G_moon);

  // 4. Shadow.
  int shadow = 0;
  hrz_earth_shadow_test(r, env.sun, &shadow);
  // An override wins over the test: 0 forces sunlight, while any other value but -1 leaves f at 0
  // and so removes radiation, empirical terms and their partials.
  if (g_run.shadow_override != -1) shadow = g_run.shadow_override;
  double nu, depth, gap_o, gap_i;
  hrz_moon_shadow(r, env.moon, env.sun, &nu, &depth, &gap_o, &gap_i);

  // 5. Sun-oriented frame.
  const double d[3] = {env.sun[0] - r[0], env.sun[1] - r[1], env.sun[2] - r[2]};
  const double nd = std::sqrt(hrz_dot3(d, d));
  const double eD[3] = {d[0] / nd, d[1] / nd, d[2] / nd};
  double eY[3], eB[3];
  // This product must be scaled to unit length; eB needs no scaling, as eD and eY are
  // perpendicular unit vectors.
  hrz_cross3(r, eD, eY);
  const double ny = std::sqrt(hrz_dot3(eY, eY));
  for (double& v : eY) v /= ny;
  hrz_cross3(eD, eY, eB);

  // 6. Orbit angles.
  double u, beta, u_sun;
  hrz_argument_of_latitude(state, &u);
  if (hrz_sun_orbit_angles(T, env.sun, state, &beta, &u_sun) != 0) return 1;

  // 7. Radiation and the empirical accelerations.
  double f = 0.0;
  if (shadow == 0) {
    rc =
        hrz_srp_apriori(T, g_run.sv, state, env.sun, eY, u, beta, u_sun, a_pert, &f, md->radiation);
    if (rc != 0) return rc;
    // The negated comparison refuses NaN as well as zero and negative values.
    if (!(f > 0.0)) return 1;
    // ecom_off drops these accelerations but keeps f, so step 14 still forms their partials.
    if (options->ecom_off == 0) hrz_ecom_accel(g_run.ecom, u, f, eD, eY, eB, a_pert);
  }

  // 8. Earth-fixed position through Q = (W R) N P.
  const double theta =
      hrz_sidereal_angle(0, T - env.gps_utc + env.ut1_utc, T + kTtMinusGps, 0.0, env.eqeq);
  double WR[9], NP[9], Q[9], r_ef[3];
  hrz_earth_rotation_matrix(theta, env.xp, env.yp, WR);
  hrz_mat3_mul(env.N, env.P, NP);
  hrz_mat3_mul(WR, NP, Q);
  hrz_mat3_apply(r, Q, r_ef);

  // 9. Gravity field.
  hrz_gravity_field gf;
  hrz_gravity_field_load(md->gravity, &gf);
  double U, first[3], second[9], a_gf[3], G_gf[9];
  // Degree 4 names the tides' re-evaluation: a field truncated there is
  // evaluated as degree 5 with the degree-5 terms cleared.
  int degree = gf.degree;
  // hrz_geopotential would take degree 4 as a call to reuse its cached geometry, which still
  // belongs to an earlier position. Coefficients 15 to 20 are (5,0) to (5,5), as 5 * 6 / 2 = 15;
  // gf is a local copy, so the model data stay unchanged.
  if (degree == 4) {
    for (int m = 0; m <= 5; ++m) gf.C[15 + m] = gf.S[15 + m] = 0.0;
    degree = 5;
  }
  // Refreshes the cache that a degree-4 call reads, so it has to run before the tides.
  rc = hrz_geopotential(degree, gf.C, gf.S, r_ef, 2, &U, first, second);
  if (rc != 0) return rc;
  hrz_spherical_to_cartesian(r_ef, 0, first, second, a_gf, G_gf);
  double a_tot_ef[3] = {a_gf[0], a_gf[1], a_gf[2]};

  // 10. Tides.
  if (options->tide_model == HRZ_TIDES_ON)
    hrz_solid_tides(r_ef, env.sun, env.moon, T, theta, env.P, env.N, WR, env.xp, env.yp,
                    gf.permanent_tide, a_tot_ef);

  // 11. Back to the integration frame.
  double a_field[3], QtG[9], G_in[9];
  // Q is a rotation, so its transpose undoes it; the gradient needs it on both sides, G_in = Q^T
  // G_gf Q.
  hrz_mat3_apply_transposed(a_tot_ef, Q, a_field);
  double Qt[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Qt[3 * i + j] = Q[3 * j + i];
  hrz_mat3_mul(Qt, G_gf, QtG);
  hrz_mat3_mul(QtG, Q, G_in);

  // 12. Gradient.
  double G[9];
  // Tides, radiation and empirical terms enter the acceleration but not G.
  const double r5 = r3 * r2;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      G[3 * i + j] = G_in[3 * i + j] + G_sun[3 * i + j] + G_moon[3 * i + j] +
                     3.0 * kHrzGm / r5 * r[i] * r[j] - (i == j ? kHrzGm / r3 : 0.0);

  // 13. Outputs.
  for (int i = 0; i < 3; ++i) {
    const double a = a_central[i] + a_pert[i] + a_field[i];
    // With G r taken off, accel_out + G r' gives the acceleration at a nearby r' to first order.
    accel_out[i] = a - (G[3 * i] * r[0] + G[3 * i + 1] * r[1] + G[3 * i + 2] * r[2]);
    for (int j = 0; j < 3; ++j) gradient_rows[i][j] = G[3 * i + j];
  }

  // 14. Partials by the empirical parameters.
  const double g = shadow == 1 ? 0.0 : nu * f;
  const double cu = std::cos(u), su = std::sin(u);
  for (int k = 0; k < n_params; ++k) {
    const int c = param_kinds[k];
    double* out = partials_out + 3 * k;
    out[0] = out[1] = out[2] = 0.0;
    if (c < 7 || c > 15 || g == 0.0) continue;
    // Kinds follow the order of g_run.ecom. Kind 11 gives (11 - 7) % 3 = 1, so eY, and cu since 9
    // < 11 <= 12: that is ecom[4], YC. With the default scale of 1e7 the partial is by YC times
    // 1e7.
    const double* e = (c - 7) % 3 == 0 ? eD : (c - 7) % 3 == 1 ? eY : eB;
    const double w = c <= 9 ? 1.0 : c <= 12 ? cu : su;
    const double s = g / g_run.param_scale[c - 1] * w;
    for (int i = 0; i < 3; ++i) out[i] = s * e[i];
  }
  return 0;
}
