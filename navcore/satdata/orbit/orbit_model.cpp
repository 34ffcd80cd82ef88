/*
 * Turns one set of orbit parameters and a time into a full satellite state in a single pass. The
 * time from toe gives the mean anomaly, two series give the sine and cosine of the true anomaly,
 * and the in-plane position is turned into Earth-fixed axes and differentiated term by term. Each
 * stage reuses the one before, so position, velocity, acceleration and jerk must stay in that
 * order. Almanacs take the same path once copied into the ephemeris form. Nothing is kept between
 * calls.
 */
#include "satdata/orbit/orbit_model.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kSqrtMu = 19964981.843217388;
constexpr double kOmegaE = 7.2921151467e-5;
constexpr double kRelF = -4.442807633e-10;

const float kUraVar[16] = {4,     8,      16,      32,      64,      128,    360,   1300,
                           5200,  21000,  83000,   340000,  1400000, 5400000, 2.2e7f, 9.9e11f};

// Added variance of a predicted ephemeris without harmonic terms by its
// prediction table index q3 and age index q1 (q1 > 2).
float predicted_table_variance(unsigned q3, unsigned q1) {
  if (q3 == 0) return 0.0f;
  if (q3 == 1) return 1300.0f * static_cast<float>(q1 - 3);
  // With q3 = 2 the value climbs and then stays flat: q1 = 5 gives 2600, q1 = 6 or more gives
  // 5200. The unsigned q1 - 3 relies on the caller's test for q1 > 2; a smaller q1 would wrap to a
  // huge number.
  if (q3 == 2) return q1 <= 5 ? 1300.0f * static_cast<float>(q1 - 3) : 5200.0f;
  if (q3 == 3) {
    if (q1 == 3) return 0.0f;
    return q1 <= 5 ? 5200.0f : 2.2e7f;
  }
  return q1 == 3 ? 0.0f : 2.2e7f;
}

}  // namespace

// The mask keeps the index inside the table: 16 reads entry 0.
float ura_variance(unsigned ura) { return kUraVar[ura & 15u]; }

uint8_t sv_pos_vel_clock_from_eph(uint32_t kind, bool predicted, const orbit_predict_info* pred,
                                  int16_t week, double t, const orbit_params* p, sv_state* out) {
  const bool harm = kind == 1;
  const double sa = p->sqrt_a;
  const double A = sa * sa;
  const double n = kSqrtMu / (sa * sa * sa) + p->delta_n;
  // Not wrapped to half a week, so p->week must be the full week of toe. With toe 600000 in week
  // 100 and t = 600 in week 101, tk = 600 + 604800 - 600000 = 5400.
  const double tk = t + static_cast<double>(week - p->week) * 604800.0 - p->toe;
  const double M = p->m0 + n * tk;
  const double s = std::sin(M), c = std::cos(M);
  const double e = p->e, e2 = e * e, e3 = e2 * e, e4 = e2 * e2, e5 = e4 * e, e6 = e3 * e3;
  const double s2 = s * s, s3 = s2 * s, s4 = s2 * s2, s5 = s4 * s, s6 = s3 * s3, s7 = s6 * s;
  // J is sin(nu) / sqrt(1 - e^2) and K is cos(nu), both as series in e up to e^6; at e = 0 they
  // reduce to sin(M) and cos(M). The cut-off makes them fit for small eccentricities only.
  const double J = (1 + 3 * e2 + 5 * e4 + 7 * e6) * s + (2 * e + 4 * e3 + 6 * e5) * s * c -
                   (4.5 * e2 + 28.333333333333332 * e4 + 96.83333333333333 * e6) * s3 -
                   (10.666666666666666 * e3 + 52 * e5) * s3 * c +
                   (26.041666666666668 * e4 + 247.975 * e6) * s5 + 64.8 * e5 * s5 * c -
                   163.4013888888889 * e6 * s7;
  const double K = c - (2 * e + 8 * e3 + 18 * e5) * s2 - (4.5 * e2 + 12.5 * e4 + 24.5 * e6) * s2 * c +
                   (10.666666666666666 * e3 + 78 * e5) * s4 +
                   (26.041666666666668 * e4 + 151.08333333333334 * e6) * s4 * c - 64.8 * e5 * s6 -
                   163.4013888888889 * e6 * s6 * c;
  const double one_e2 = 1 - e2;
  const double sq1e2 = std::sqrt(one_e2);
  const double snu = sq1e2 * J, cnu = K;
  const double sw = std::sin(p->omega), cw = std::cos(p->omega);
  const double sphi = snu * cw + cnu * sw, cphi = cnu * cw - snu * sw;
  const double sin2 = 2 * sphi * cphi, cos2 = cphi * cphi - sphi * sphi;

  double du = 0, dr = 0, di = 0, su = sphi, cu = cphi, inc = p->i0;
  if (harm) {
    du = p->cus * sin2 + p->cuc * cos2;
    dr = p->crs * sin2 + p->crc * cos2;
    di = p->cis * sin2 + p->cic * cos2;
    // Rotates by du with cos(du) taken as 1 - du^2/2 and sin(du) as du. At du = 1e-5 rad the
    // neglected du^3/6 is about 1.7e-16.
    const double h = 1 - du * du / 2;
    su = sphi * h + cphi * du;
    cu = cphi * h - sphi * du;
    inc = p->i0 + di + p->idot * tk;
  }
  const double ecnu = 1 + e * cnu;
  const double r = A * one_e2 / ecnu + dr;
  const double xp = r * cu, yp = r * su;
  // omega0 refers to the start of the week, so the Earth's turn during toe is subtracted besides
  // the turn during tk.
  const double Om = p->omega0 + (p->omega_dot - kOmegaE) * tk - kOmegaE * p->toe;
  const double sO = std::sin(Om), cO = std::cos(Om), si = std::sin(inc), ci = std::cos(inc);
  out->pos[0] = xp * cO - yp * ci * sO;
  out->pos[1] = xp * sO + yp * ci * cO;
  out->pos[2] = yp * si;

  const double p15 = one_e2 * sq1e2;
  const double nud = n * ecnu * ecnu / p15;
  double ud = nud, rd = A * e * n * snu / sq1e2, id = 0;
  // Half the derivatives of the harmonic sums by the angle; the factor 2 * nud below completes
  // them.
  const double ku = p->cus * cos2 - p->cuc * sin2, kr = p->crs * cos2 - p->crc * sin2,
               ki = p->cis * cos2 - p->cic * sin2;
  if (harm) {
    ud = nud * (1 + 2 * ku);
    rd += 2 * nud * kr;
    id = p->idot + 2 * nud * ki;
  }
  const double xpd = rd * cu - r * ud * su, ypd = rd * su + r * ud * cu;
  const double W = p->omega_dot - kOmegaE;
  const double z = out->pos[2];
  const double a = xpd - yp * ci * W, b = ypd * ci - z * id + xp * W;
  out->vel[0] = a * cO - b * sO;
  out->vel[1] = a * sO + b * cO;
  out->vel[2] = ypd * si + yp * ci * id;

  const double nudd = -2 * nud * n * e * snu * ecnu / p15;
  double rdd = A * e * n * cnu * nud / sq1e2, udd = nudd, idd = 0;
  if (harm) {
    rdd += 2 * nudd * kr - 4 * nud * nud * dr;
    udd = nudd + 2 * nudd * ku - 4 * nud * nud * du;
    idd = 2 * nudd * ki - 4 * nud * nud * di;
  }
  const double xpdd = rdd * cu - 2 * rd * ud * su - r * ud * ud * cu - r * udd * su;
  const double ypdd = rdd * su + 2 * rd * ud * cu - r * ud * ud * su + r * udd * cu;
  const double ad = xpdd - ypd * ci * W + yp * si * id * W;
  const double bd = ypdd * ci - ypd * si * id - out->vel[2] * id - z * idd + xpd * W;
  // The last term is the turning of the node frame at rate W, written through the finished
  // velocity.
  out->acc[0] = static_cast<float>(ad * cO - bd * sO - W * out->vel[1]);
  out->acc[1] = static_cast<float>(ad * sO + bd * cO + W * out->vel[0]);
  out->acc[2] = static_cast<float>(ypdd * si + 2 * ypd * id * ci + yp * idd * ci - z * id * id);

  // The factors are fixed and do not follow this orbit's radius, so the jerk is an approximation.
  // It reads vel and acc, which must be complete here.
  out->jerk[0] = static_cast<float>(-1.5952482993819467e-8 * out->vel[0] + 0.000145842302934 * out->acc[1]);
  out->jerk[1] = static_cast<float>(-1.5952482993819467e-8 * out->vel[1] - 0.000145842302934 * out->acc[0]);
  out->jerk[2] = static_cast<float>(-2.1269977325092622e-8 * out->vel[2]);

  // An ephemeris clock counts from toc, taken to lie in the week of toe. An almanac has toc = 0
  // and its toa in toe, so tk is already the right interval.
  const double dt = harm ? tk + p->toe - p->toc : tk;
  // snu * sq1e2 / ecnu is the sine of the eccentric anomaly. tgd is not applied to the bias.
  const double rel = kRelF * e * sa * snu * sq1e2 / ecnu;
  out->clk_bias = p->af0 + rel + (p->af1 + static_cast<double>(p->af2) * dt) * dt;
  out->clk_drift = p->af1 + kRelF * e * sa * n * (cnu + e) / ecnu + 2.0 * p->af2 * dt;

  if (harm) {
    float var = ura_variance(p->ura);
    const long m = static_cast<long>(tk / 60.0);
    // k is the minutes past the age at which the variance starts to grow. At tk = 9000, m = 150
    // and k = 30 adds 1800; with fit_flag set, k = -30 adds nothing, or for a prediction k = 7
    // adds 98.
    long k = m - 120;
    if (p->fit_flag) k = predicted ? static_cast<long>(m * 0.05) : m - 180;
    if (k > 0) var += 2.0f * static_cast<float>(k) * static_cast<float>(k);
    if (predicted && pred) {
      if (!pred->ext_source && pred->pred_ref_days >= 0) {
        const int32_t d = pred->pred_ref_days;
        // Both slopes add up: d = 15 gives 160 + 200 = 360.
        if (d > 5) var += 16.0f * static_cast<float>(d - 5);
        if (d > 13) var += 100.0f * static_cast<float>(d - 13);
      }
      // An sv outside 1..32 falls back to entry 0, which keeps the reads inside the 32-entry
      // arrays.
      const unsigned i = (p->sv >= 1 && p->sv <= 32) ? p->sv - 1u : 0u;
      const bool no_harmonics = p->cus == 0 && p->cuc == 0 && p->crs == 0 && p->crc == 0 &&
                                p->cis == 0 && p->cic == 0;
      if (no_harmonics && pred->age_index && pred->kind && pred->table_index &&
          pred->age_index[i] > 2 && pred->kind[i] <= 1) {
        const unsigned q1 = pred->age_index[i];
        var += predicted_table_variance(pred->table_index[i], q1);
        // Comes on top of the table value: q1 = 5 with table index 1 gives 2600 + 2600.
        if (pred->kind[i] == 1 && q1 > 3) var += 1300.0f * static_cast<float>(q1 - 3);
      }
    }
    out->variance = var;
  } else {
    // Sigma grows by 1 m per 1000 s, counted from half a week before toa: tk = 0 gives 302, so
    // 1502 m. Earlier times keep 1200 m and very late ones 65500 m.
    const long sv = static_cast<long>((tk + 302400.0) / 1000.0);
    const float sigma = sv <= 0 ? 1200.0f : (sv <= 31535 ? static_cast<float>(sv + 1200) : 65500.0f);
    out->variance = sigma * sigma;
  }
  out->ref_tow = static_cast<int32_t>(t);
  out->ref_week = week;
  out->kind = kind;
  out->spare = 0.0f;
  out->iode = p->iodc;
  out->sv = p->sv;
  out->health = p->health;
  return p->health;
}

void orbit_params_from_alm(const alm_params* alm, uint8_t sv, orbit_params* out) {
  // Clearing everything first leaves the harmonics, idot, delta_n, toc and ura at zero. The result
  // is meant for a kind other than 1, since kind 1 would read ura 0 as a variance of 4.
  std::memset(out, 0, sizeof *out);
  out->m0 = alm->m0;
  out->sqrt_a = alm->sqrt_a;
  out->omega0 = alm->omega0;
  out->omega = alm->omega;
  out->toe = static_cast<int32_t>(alm->toa);
  out->week = alm->week;
  out->sv = sv;
  out->health = alm->health;
  out->i0 = alm->i;
  out->e = alm->e;
  out->omega_dot = alm->omega_dot;
  out->af0 = alm->af0;
  out->af1 = alm->af1;
}
