/*
 * Evaluates a stored prediction at a GPS time, either as a plain state or as Keplerian elements.
 * Both paths first find the two-hour segment that holds the time and evaluate its polynomial. The
 * element path then builds precession, nutation and Earth rotation for the same instant, moves the
 * state into a pseudo-inertial frame and converts it there. A failing step ends the call with 0
 * before out is touched.
 */
#include "sv_elements.h"

#include <cmath>

#include "earth_orientation.h"
#include "frame.h"
#include "gen_state.h"
#include "gps_time.h"
#include "nutation.h"
#include "poly_eval.h"
#include "precession.h"
#include "sidereal.h"
#include "twobody.h"
#include "vecmat.h"

namespace {

constexpr double kEarthRate = 7.2921151467e-5;
constexpr double kTwoPi = 6.2831853071796;
// TT runs 32.184 s ahead of TAI and TAI 19 s ahead of GPS time, hence 51.184 s.
constexpr double kTtMinusGps = 51.184 / 86400.0;

double wrap_pi(double a) {
  // fmod keeps the sign and leaves less than one turn, so a single correction is enough: 4.0
  // becomes about -2.283.
  a = std::fmod(a, kTwoPi);
  if (a > kHrzPi) a -= kTwoPi;
  if (a < -kHrzPi) a += kTwoPi;
  return a;
}

// Index of the segment holding GPS time t, or -1.
int segment_of(const hrz_sv_workspace* ws, int64_t t) {
  if (ws->count < 1 || ws->count > kHrzStoreSegments || t < 0 || t < ws->start) return -1;
  // With start 7200, t = 14399 gives segment 0 and t = 14400 gives segment 1; the end of the last
  // segment is already outside.
  const int64_t k = (t - ws->start) / 7200;
  return k < ws->count ? static_cast<int>(k) : -1;
}

}  // namespace

int hrz_segment_state(int32_t time, const double seg[3][kHrzSegmentCoeffs], double state[6]) {
  if (seg == nullptr || state == nullptr) return 0;
  double rows[3][12] = {};
  for (int a = 0; a < 3; ++a)
    for (int j = 0; j < kHrzSegmentCoeffs; ++j) rows[a][j] = seg[a][j];
  // Segments start at multiples of 7200 s and a week is 84 of them, so seconds of week and full
  // GPS seconds leave the same remainder.
  return hrz_poly_eval(1, 10, 3, 7200.0, static_cast<double>(time % 7200), rows, state) == 0 ? 1
                                                                                             : 0;
}

int hrz_sv_state_at(int32_t week, int32_t tow, const hrz_sv_workspace* ws, double state[6]) {
  if (ws == nullptr || state == nullptr || hrz_mode_get() == HRZ_MODE_OFF) return 0;
  // Widened first, because week * 604800 no longer fits 32 bits from week 3551 on.
  const int k = segment_of(ws, static_cast<int64_t>(week) * 604800 + tow);
  if (k < 0) return 0;
  return hrz_segment_state(tow, ws->seg[k], state);
}

int hrz_sv_elements_at(int32_t week, int32_t tow, const hrz_sv_workspace* ws,
                       const hrz_model_areas* md, hrz_sv_elements* out, int* segment_out) {
  if (ws == nullptr || md == nullptr || out == nullptr || segment_out == nullptr ||
      hrz_mode_get() == HRZ_MODE_OFF)
    return 0;
  // 7210 becomes 7200. Since 7200 is itself a multiple of 16, rounding down cannot slip into the
  // previous segment.
  const int32_t toe = tow & ~0xF;
  const int k = segment_of(ws, static_cast<int64_t>(week) * 604800 + toe);
  if (k < 0) return 0;
  *segment_out = k;
  const double d = hrz_week_sow_to_mjd(week, toe);
  double xp, yp, ut1_utc, gps_utc;
  // From here on a refusal leaves *segment_out already set, so callers must go by the return
  // value.
  if (hrz_eop_at(d, &xp, &yp, &ut1_utc, &gps_utc, md->eop, md->header) != 0) return 0;
  const double tt = d + kTtMinusGps;
  double Pc[9], P[9], N[9], eqeq;
  hrz_precession_iau1976(tt, Pc);
  // Transposed for the frame conversion; for a rotation matrix, passing Pc unchanged would apply
  // the inverse rotation.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) P[3 * r + c] = Pc[3 * c + r];
  if (hrz_nutation_cached(2, 2.0, tt, N, &eqeq, md->context) != 0) return 0;
  // Subtracting gps_utc takes GPS time to UTC and adding ut1_utc takes that to UT1, both in days.
  const double theta = hrz_sidereal_angle(0, d - gps_utc + ut1_utc, tt, 0.0, eqeq);
  double W[9];
  hrz_earth_rotation_matrix(theta, xp, yp, W);
  double s[6];
  if (hrz_segment_state(toe, ws->seg[k], s) != 1) return 0;
  double r[3], v[3];
  if (hrz_frame_to_pseudo_inertial(d, P, N, theta, W, s, s + 3, r, v) != 0) return 0;
  double a, e, i, node, argp, t_p, M;
  // The epoch 0.0 affects only t_p, which is dropped here. M comes back within -pi..pi, so it
  // needs no wrapping.
  if (hrz_state_to_elements(0.0, r, v, &a, &e, &i, &node, &argp, &t_p, &M) != 0) return 0;
  out->week = static_cast<int16_t>(week);
  out->toe = static_cast<uint32_t>(toe);
  out->M0 = M;
  out->a = a;
  // node - theta is the Earth-fixed longitude at toe; adding the Earth's turn since the week began
  // refers it to the week's start, as broadcast users subtract that turn again.
  out->omega0 = wrap_pi(node + kEarthRate * toe - theta);
  out->i0 = i;
  out->e = e;
  out->argp = wrap_pi(argp);
  return 1;
}
