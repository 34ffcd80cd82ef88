/*
 * Predicts the range and Doppler of a satellite signal at the receiver, with uncertainties, and
 * packs them into the integer entry used for acquisition. The elevation comes first, since the
 * range prediction needs it for the troposphere and for weighting the position error. The
 * prediction then goes to the entry builder, which chooses search windows and lowers the quality
 * of entries resting on doubtful orbits. The caller sets the prediction's age in between, because
 * the predictor leaves it at 0. A failed prediction is passed on through its valid byte.
 */
#include "satdata/meas/aa_predict.h"

#include <cmath>
#include <cstring>

#include "satdata/orbit/sv_state.h"
#include "solution/nav_math/signal_models.h"

namespace {

constexpr double kC = 299792458.0;
constexpr double kL1 = 0.19029367;
constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxExtrapolation = 14400.0;  // s

// Squares of half the time-class uncertainties (s^2); class 0 counts as 2e6 s.
constexpr double kClassFactor[12] = {4e12, 90000, 900, 25, 2.25, 0.25, 0.0225, 0.0025, 0.000225, 0.000025,
                                     2.25e-6, 2.5e-7};

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool finite3(const double v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

void aa_predict_sv(int16_t week, double tow, const sv_state* st, const aa_receiver* rx, int elev, int mode,
                   aa_prediction* out) {
  std::memset(out, 0, sizeof(*out));
  if (st == nullptr || rx == nullptr || st->kind == 0 || !finite3(rx->pos)) return;
  sv_state_ext a, b;
  // Two states one second apart, so plain differences of range and range rate are already per
  // second.
  if (!sv_state_extrapolate(kMaxExtrapolation, week, tow, 0.0, st, &a) ||
      !sv_state_extrapolate(kMaxExtrapolation, week, tow + 1.0, 0.0, st, &b))
    return;
  double los_a[3], los_b[3];
  const double ra = sv_range_and_los(los_a, rx->pos, a.pos);
  const double rb = sv_range_and_los(los_b, rx->pos, b.pos);
  if (!std::isfinite(ra) || !std::isfinite(rb)) return;
  out->sv = st->sv;
  out->eph_kind = static_cast<uint8_t>(st->kind == 1 ? 1 : 0);
  // Troposphere allowance in whole metres by integer division: 21 at the horizon, 14 at 45
  // degrees, 6 at the zenith.
  const int trop = 21 - elev * 91 / 512;
  out->range = std::floor(ra) + std::floor((rx->clock_bias - a.clk_bias) * kC) + trop;
  // Range rates along the line of sight, with and without the receiver's motion.
  double rel_a[3], rel_b[3];
  for (int k = 0; k < 3; ++k) {
    rel_a[k] = a.vel[k] - rx->vel[k];
    rel_b[k] = b.vel[k] - rx->vel[k];
  }
  const double rr_a = dot(los_a, rel_a), rr_b = dot(los_b, rel_b);
  const double clock_rate = (rx->clock_drift - a.clk_drift) * kC;
  // A shortening range gives a positive Doppler: -1902.9367 m/s becomes +10000 Hz.
  out->doppler = (rr_a + clock_rate) / -kL1;
  out->extra = (dot(los_a, a.vel) + clock_rate) / -kL1;
  // The order a minus b carries the same sign change as the Doppler. The clock rate is common to
  // both moments and drops out.
  out->doppler_rate = (rr_a - rr_b) / kL1;

  // Range uncertainty from the position's.
  double h = rx->h_unc, v = rx->v_unc, bias = 0.0, var = 0.0;
  // A good position gets a flat 100 m sigma instead of the elevation weighting.
  if (h < 100.0 && v < 100.0) {
    if (mode == 1) bias = 300.0;
    var = 10000.0;
  } else {
    // A large horizontal error also widens the vertical one, in tiers: h = 30000 m adds 1000 m to
    // v.
    if (h > 10000.0) v += h > 100000.0 ? 60000.0 : h > 50000.0 ? 2000.0 : h > 25000.0 ? 1000.0 : 150.0;
    double wh, wv;
    // The weights approximate cos² and sin² of the elevation and add up to 1: at 30 degrees wv is
    // 0.256 against a true 0.25.
    if (elev < 45) {
      const double w = elev * elev * 0.000284;
      wh = 1.0 - w;
      wv = w;
    } else {
      const double w = (90 - elev) * (90 - elev) * 0.000284;
      wh = w;
      wv = 1.0 - w;
    }
    if (mode == 1) {
      // Below about -59 degrees of elevation wh turns negative, so the root is guarded against
      // NaN.
      const double s = std::sqrt(wh > 0 ? wh : 0.0);
      bias = 1.5 * h * (1.0 + s) + 3.0 * h * s;
      // The range is pulled in by the bias, and the same bias is added to the uncertainty later.
      // The far edge of the window therefore stays three sigma beyond the unshifted range.
      out->range = std::trunc(out->range - bias);
      var = wv * v * v;
    } else {
      var = wh * h * h + wv * v * v;
    }
  }
  const double change = rb - ra;
  // An unknown time class falls back to class 0, the loosest.
  const int cls = rx->time_class < 0 || rx->time_class > 11 ? 0 : rx->time_class;
  // The last term is the time error turned into range, with the range change taken as at least 100
  // m/s. A change of 500 m in one second at class 5 gives 250000 x 0.25 = 62500 m², a sigma of 250
  // m.
  var += a.variance + 2.0 * (trop * trop + 60) + std::fmax(change * change, 10000.0) * kClassFactor[cls];
  double unc = std::trunc(3.0 * std::sqrt(var) + (mode == 1 ? bias : 0.0));
  // Written as a negation so that NaN is capped too; the cap fits an unsigned 32-bit value.
  if (!(unc < 4200000000.0)) unc = 4200000000.0;
  out->range_unc = unc;
  out->accuracy = unc;
  // Doppler window, three sigma: the receiver's velocity and clock drift
  // uncertainties, the range acceleration over half the time class's
  // uncertainty, and the line-of-sight rate error of the position error
  // (about 2e-4 m/s per metre at GPS orbit distance).
  const double vu = std::isfinite(rx->vel_unc) ? std::fabs(rx->vel_unc) : 1e6;
  const double du = std::isfinite(rx->drift_unc) ? std::fabs(rx->drift_unc) : 1e6;
  out->doppler_unc =
      3.0 * (vu + du + std::fabs(rr_a - rr_b) * std::sqrt(kClassFactor[cls]) + 2e-4 * std::hypot(h, v)) / kL1;
  out->valid = 1;
}

int aa_sv_elevation(const double rx_pos[3], const double sv_pos[3], int8_t* elev, int16_t* azim) {
  if (!finite3(rx_pos) || !finite3(sv_pos)) return 0;
  const double r = std::sqrt(dot(rx_pos, rx_pos));
  double d[3] = {sv_pos[0] - rx_pos[0], sv_pos[1] - rx_pos[1], sv_pos[2] - rx_pos[2]};
  const double n = std::sqrt(dot(d, d));
  if (r < 1.0 || n < 1.0) return 0;
  for (double& x : d) x /= n;
  // This is the geocentric latitude, at most about 0.2 degrees from the geodetic one, which is
  // enough for whole-degree results.
  const double lat = std::atan2(rx_pos[2], std::hypot(rx_pos[0], rx_pos[1]));
  const double lon = std::atan2(rx_pos[1], rx_pos[0]);
  const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
  const double east = -so * d[0] + co * d[1];
  const double north = -sl * co * d[0] - sl * so * d[1] + cl * d[2];
  const double up = cl * co * d[0] + cl * so * d[1] + sl * d[2];
  // Rounding can push the sine just past 1, where asin would return NaN.
  const double e = std::asin(up < -1.0 ? -1.0 : up > 1.0 ? 1.0 : up) * 180.0 / kPi;
  // Truncates toward zero before wrapping: -90.7 becomes -90 and then 270.
  int az = static_cast<int>(std::atan2(east, north) * 180.0 / kPi);
  if (az < 0) az += 360;
  if (az > 359) az -= 360;
  *elev = static_cast<int8_t>(static_cast<int>(e));
  *azim = static_cast<int16_t>(az);
  return 1;
}

uint8_t aa_entry_build(uint32_t tick, const aa_build_settings* s, const aa_prediction* p, double tow, aa_entry* e) {
  e->valid = p->valid;
  if (!p->valid) return 0;
  e->tick = tick;
  e->sv = p->sv;
  e->eph_based = p->eph_kind;
  e->doppler_rate = static_cast<int16_t>(std::lround(p->doppler_rate * 65.536));
  e->doppler = static_cast<int16_t>(std::lround(p->doppler));
  // An out-of-range value leaves the field as it was, so the caller should pass a zeroed entry.
  if (p->extra >= -32000.0 && p->extra <= 32700.0) e->extra = static_cast<int16_t>(std::lround(p->extra));

  // Doppler window.
  const double limit = s->doppler_limit;
  bool speed_rule = false;
  double window;
  if (s->fixed_window) {
    window = s->fixed_window_m * 3.0 / kL1;
  } else if (p->doppler_unc < limit) {
    // With an unknown speed source above 50 m/s the speed itself sets the window: 100 m/s gives
    // 525 Hz. The code phase then counts as unknown further down.
    if (s->speed_unknown && s->speed > 50.0) {
      speed_rule = true;
      window = std::fmin(s->speed / kL1, limit);
    } else {
      window = p->doppler_unc;
    }
    if (s->clock_option) window = s->nav_mode == 0x44 ? 100.0 : window + 150.0;
    window += s->extra_window;
  } else {
    // The prediction is looser than the widest window, so its Doppler is dropped for the common
    // centre.
    window = limit;
    e->doppler = s->doppler_centre;
  }
  if (s->wide_search && window < limit) window = 2705.0;
  e->doppler_unc = static_cast<uint16_t>(std::fmin(std::fmax(window, 0.0), 65535.0));

  e->code_known = p->age_ms < 120000 ? 1 : 0;
  e->quality = p->accuracy < 150000.0 ? 3 : p->accuracy < 899377.0 ? 2 : 0;
  // Rounded to units of 0.5 ms and held within a byte: 21000 km takes 70.05 ms, stored as 140.
  const double travel = p->range / 299792458.0 * 2000.0 + 0.5;
  e->travel = static_cast<uint8_t>(travel < 0 ? 0 : travel > 255 ? 255 : travel);

  // Time of transmission in blocks, chips and the chip fraction.
  double tt = tow - p->range / 299792458.0;
  // A signal sent before the week began belongs to the end of the previous week.
  if (tt < 0) tt += 604800.0;
  // A transmission time of 100.25 s gives block 66 (99 s) and 1.25 s x 1023000 = 1278750 chips.
  const double blocks = std::floor(tt / 1.5);
  const double chips = (tt - blocks * 1.5) * 1023000.0;
  const double whole = std::floor(chips);
  e->blocks = static_cast<int32_t>(blocks);
  e->chips = static_cast<int32_t>(whole);
  e->chip_frac = static_cast<uint16_t>((chips - whole) * 65536.0);

  const double u = p->range_unc;
  // One chip is about 293 m long. An uncertainty of 1000 m gives 1293 / 293 = 4, plus 1 = 5 chips;
  // 512 is the widest value.
  if (speed_rule || u > 149429.0) e->code_unc = 512;
  else if (u < 880.0) e->code_unc = 4;
  else e->code_unc = static_cast<uint16_t>(static_cast<int32_t>(u + 293) / 293 + 1);

  // An SV number outside 1..32 gets no bit, which also avoids an invalid shift.
  const uint32_t bit = p->sv >= 1 && p->sv <= 32 ? 1u << (p->sv - 1) : 0;
  // These overrides come last so that they replace the windows set above. A reset kind-1 ephemeris
  // loses its Doppler too, while an untrusted kind-2 one loses its code phase and quality but
  // keeps the Doppler.
  if (p->eph_kind == 1 && (s->reset_mask & bit)) {
    e->doppler_unc = static_cast<uint16_t>(limit);
    e->doppler = s->doppler_centre;
    e->code_unc = 512;
    e->quality = 0;
  } else if (p->eph_kind == 2 && s->trust_flag && !(s->trusted_mask & bit)) {
    e->code_unc = 512;
    e->quality = 0;
  } else if (p->eph_kind == 0 && s->alm_weeks_old >= 2) {
    e->quality = 0;
    e->code_unc = 512;
    // An almanac 3 weeks old adds 300 Hz; from 4 weeks on the cap of 384 Hz holds.
    const int widen = 100 * s->alm_weeks_old;
    e->doppler_unc = static_cast<uint16_t>(e->doppler_unc + (widen > 384 ? 384 : widen));
  }
  return e->valid;
}
