/*
 * Turns each epoch's solution into the fix record and prepares the records a session starts from.
 * At the start, nav_config_session_defaults sets the mode and the stored clock drift, and
 * nav_fix_record_init then reads both, adds the stored position and seeds the position ring. After
 * that nav_write_fix_record smooths speed and heading, applies the static hold and copies
 * accuracies and channel data. Its history lives in ruk_nav_filter_state, so it has to run once
 * per epoch and in time order. nav_pvt is the common form in between, converted by the get and put
 * functions.
 */
#include "solution/nav/nav_fix_record.h"

#include <cmath>
#include <cstring>

#include "satdata/geodesy.h"
#include "satdata/nvrec.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_setup.h"
#include "solution/nav_math/geoid.h"
#include "solution/nav_math/local_frame.h"
#include "solution/rm/pvt_ring.h"

namespace {

// Least-squares line through the six values, evaluated at the newest.
float line_fit_newest(const float* v, int n) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int i = 0; i < n; ++i) {
    sx += i;
    sy += v[i];
    sxx += static_cast<double>(i) * i;
    sxy += i * static_cast<double>(v[i]);
  }
  const double d = n * sxx - sx * sx;
  if (d == 0.0) return v[n - 1];
  // With x running from 0 to n - 1, the values 0, 0, 0, 0, 0, 6 give a slope of 90 / 105 = 0.857
  // and an intercept of -1.143, so 3.143 comes back instead of 6.
  const double slope = (n * sxy - sx * sy) / d;
  const double icpt = (sy - slope * sx) / n;
  return static_cast<float>(icpt + slope * (n - 1));
}

// Moves the output halfway (or by `gain`) towards value and fits a line
// through the last six outputs; a jump clears the history.
float smooth(float value, float prev, float gain, float limit, float* hist, uint8_t* n) {
  // With prev 2.00, gain 0.5 and limit 0.08, a value of 2.06 gives 2.03, while 2.10 is past the
  // limit and is returned unchanged.
  const float diff = value - prev;
  if (std::fabs(diff) >= limit) {
    *n = 0;
    return value;
  }
  float out = value - (1.0f - gain) * diff;
  if (*n == 6) {
    std::memmove(hist, hist + 1, 5 * sizeof(float));
    *n = 5;
  }
  hist[(*n)++] = out;
  // The history holds the values before the fit, and the fit waits for six of them; until then the
  // gain alone smooths.
  if (*n == 6) out = line_fit_newest(hist, 6);
  return out;
}

}  // namespace

void nav_sky_from_channels(const nav_epoch_work* w, ruk_sky_table* sky) {
  if (sky == nullptr) return;
  for (int k = 0; k < NAV_CH; ++k) {
    const uint8_t s = w->ch[k].sv;
    const float el = w->elevation[k];
    if (s < 1 || s > 32 || el == -99.0f || !std::isfinite(el) || !std::isfinite(w->azimuth[k])) continue;
    // Rounding can reach 360, which has to wrap: 359.6 becomes 0 and -10 becomes 350. SVs skipped
    // above keep their earlier table entries.
    long az = std::lround(w->azimuth[k]);
    if (az >= 360) az -= 360;
    sky->elevation[s - 1] = static_cast<int8_t>(std::lround(std::fmax(-90.0f, std::fmin(90.0f, el))));
    sky->azimuth[s - 1] = static_cast<int16_t>(az < 0 ? az + 360 : az);
    sky->sky_valid = 1;
  }
}

void fix_record_get_pvt(const ruk_fix_record* r, nav_pvt* p) {
  std::memset(p, 0, sizeof *p);
  p->tow = r->tow;
  p->tick = r->tick;
  for (int i = 0; i < 3; ++i) {
    p->pos[i] = r->pos_ecef[i];
    p->vel[i] = r->vel_ecef[i];
  }
  p->clock_bias = r->clock_bias;
  p->clock_drift = r->clock_drift;
  p->week = r->week;
  p->time_class = r->time_class;
  // The record's latitude, longitude, speeds and heading are not read; they are derived again, so
  // a smoothed or held heading does not come back through here.
  nav_pvt_derive(p);
}

void fix_record_put_pvt(const nav_pvt* p, ruk_fix_record* r) {
  r->tow = p->tow;
  r->tick = p->tick;
  for (int i = 0; i < 3; ++i) {
    r->pos_ecef[i] = p->pos[i];
    r->vel_ecef[i] = p->vel[i];
  }
  r->clock_bias = p->clock_bias;
  r->clock_drift = p->clock_drift;
  // These are copied as they stand, so p must be derived beforehand, and a heading changed after
  // that reaches the record.
  r->lat = p->llh[0];
  r->lon = p->llh[1];
  r->height = p->llh[2];
  r->geoid_sep = p->geoid_sep;
  r->speed3d = p->speed3d;
  r->speed_h = p->speed_h;
  r->heading = p->heading;
  r->week = p->week;
  r->time_class = p->time_class;
}

void nav_write_fix_record(const nav_epoch_work* w, ruk_nav_filter_state* f, ruk_fix_record* r,
                          float threshold) {
  r->fix_type = w->fix_code;
  r->vel_quality = w->vel_code;
  r->solution_class = w->solution_class;
  nav_pvt p = w->pvt;
  if (f->epoch_counter < 10) f->out_drift_ring[f->epoch_counter] = static_cast<float>(p.clock_drift * 1e9);
  // Smoothing starts more than 30000 ticks after the first fix. Until then the raw values go out
  // but are still remembered, so smoothing begins from the latest output.
  const bool settled = f->first_fix_tick != 0 && w->tick - f->first_fix_tick > 30000;
  float speed = p.speed_h;
  float heading = p.heading;
  if (settled) {
    speed = smooth(p.speed_h, f->speed_out_prev, 0.5f, 0.08f, f->speed_hist, &f->speed_hist_n);
    if (p.speed_h > 0.5f) {
      heading = smooth(p.heading, f->heading_out_prev, 0.3f, 10.0f, f->heading_hist,
                       &f->heading_hist_n);
    } else {
      // At low speed the direction of motion is mostly noise, so the last heading is kept.
      heading = f->heading_out_prev;
    }
  }
  // Stored before the static hold below can replace the heading, so the smoothing goes on from its
  // own output.
  f->speed_out_prev = speed;
  f->heading_out_prev = heading;
  // Static navigation: below the threshold speed a recent held position stays.
  const float t = threshold > 0.0f ? threshold : 0.4f;
  if (p.speed3d > t) {
    if (f->static_nav_count < 10) ++f->static_nav_count;
  } else {
    f->static_nav_count = 0;
  }
  const double here[2] = {p.llh[0], p.llh[1]};
  const double held[2] = {f->held_lat, f->held_lon};
  // The distance is squared, so 100 means within 10 of the held point. A zero hold count means
  // that no hold is running.
  const bool near = f->static_hold_count != 0 && llh_hdist2(here, held, p.cos_lat) < 100.0f;
  const bool slow = p.speed3d <= t || (p.speed3d < 3.0f && f->static_nav_count != 0 && false);
  if (slow && f->first_fix_tick != 0 && w->tick - f->first_fix_tick > 3000 && w->fix_code >= 4 &&
      (near || f->static_hold_count == 0)) {
    // Stopping at 65500 keeps the count from wrapping to 0, which would read as no hold.
    if (f->static_hold_count < 65500) ++f->static_hold_count;
    // The held point follows the solution for the first three epochs of a hold and is frozen from
    // the fourth.
    if (f->static_hold_count <= 3) {
      f->held_lat = p.llh[0];
      f->held_lon = p.llh[1];
      f->held_height = p.llh[2];
      f->held_heading = heading;
    }
    heading = f->held_heading;
  } else {
    // Leaving the hold moves the held point along, and the next slow epoch can start a new hold
    // from there.
    f->static_hold_count = 0;
    f->held_lat = p.llh[0];
    f->held_lon = p.llh[1];
    f->held_height = p.llh[2];
    f->held_heading = heading;
  }
  p.heading = heading;
  fix_record_put_pvt(&p, r);
  // speed_h in the record stays unsmoothed; the smoothed value has this field of its own.
  r->speed_h_smoothed = speed;
  r->status_bytes[0] = w->pos_held;
  r->fix_status_b = w->selection_result;
  r->lat_copy = p.llh[0];
  r->lon_copy = p.llh[1];
  r->speed_source = w->kind[1].n_used > 0 ? 1 : 0;
  for (int i = 0; i < 5; ++i) r->pos_acc[i] = w->acc[i];
  r->clock_bias_unc = w->acc[ACC_CLOCK];
  r->clock_unc = w->acc[ACC_TIME];
  r->vel_acc = w->acc[ACC_SPEED];
  r->acc_more[0] = w->acc[ACC_HEADING];
  r->clock_drift_unc = w->acc[ACC_DRIFT];
  const float dop[7] = {w->dop[0], w->dop[1], w->dop[2], w->dop[3], w->dop[4], 0.0f, 0.0f};
  std::memcpy(r->dop, dop, sizeof dop);
  for (int k = 0; k < NAV_CH; ++k) {
    r->slot_residual[k] = w->kind[0].in_use[k] ? w->kind[0].post[k] : 0.0f;
    r->slot_used[k] = w->kind[0].in_use[k];
    // Bit 0: its pseudorange, bit 1: its Doppler went into the fix.
    r->slot_use_bits[k] = static_cast<uint8_t>((w->kind[0].in_use[k] ? 1 : 0) | (w->kind[1].in_use[k] ? 2 : 0));
    r->slot_sv[k] = w->ch[k].sv;
    r->slot_cn0[k] = w->ch[k].cn0;
    r->slot_signal[k] = w->ch[k].signal;
  }
  for (int i = 0; i < 3; ++i) {
    r->screening[i].noise_scale[0] = w->kind[i].scale_out[0];
    r->screening[i].noise_scale[1] = w->kind[i].scale_out[1];
    r->screening[i].screened = w->kind[i].screened;
  }
  r->out_var[0] = w->noisy_var[3];
  r->out_var[1] = w->noisy_var[4];
  r->out_var[2] = w->noisy_var[6];
  r->out_var[3] = w->noisy_var[7];
}

void nav_config_session_defaults(const ruk_gps_time* t, int32_t search_ppb, uint8_t option1,
                                 uint8_t osc_mode, ruk_nav_config* n) {
  const double r = search_ppb;
  int32_t stime = 0;
  double d = 0.0;
  // A stored drift counts only when it is non-zero and below the search range plus 3000 ppb: with
  // search_ppb 2000 the bound is 5e-6.
  const bool have = nvrec_load_clock_drift(&stime, &d) == 1 && d != 0.0 &&
                    std::fabs(d) < (r + 3000.0) * 1e-9;
  double drift = 0.0, unc = r * 1e-9;
  if (have) {
    // Without a usable GPS time the age of the stored drift is unknown, so it is taken whole with
    // a fixed uncertainty.
    if (t->week <= 1024 || !t->week_valid || t->time_status == 0) {
      drift = d;
      unc = 5e-7;
    } else {
      int64_t e = static_cast<int64_t>(t->tow) + 604800LL * t->week - stime;
      if (e >= 31449600) {
        drift = 0.0;
        unc = r * 1e-9;
      } else {
        drift = d;
        unc = 5e-7;
        if (e > 1209600) {
          // Past 14 days the drift fades linearly and reaches 0 at 364 days. At 189 days g is 0.5,
          // so half the drift remains, and with search_ppb 2000 the uncertainty is 1.25e-6.
          const double g = static_cast<double>(e - 1209600) / 30240000.0;
          drift = d * (1.0 - g);
          unc = g * (r - 500.0) * 1e-9 + 5e-7;
          e -= 1209600;
        }
        if (e <= 119) {
          unc = 9e-8;
        } else if (e <= 899) {
          unc = 1.75e-7;
        } else if (e <= 21599) {
          unc = 2.5e-7;
        }
      }
    }
  }
  n->nav_mode = 2;
  n->option1 = option1;
  n->osc_mode = osc_mode;
  n->secondary_mode = 0;
  n->setting16 = 600;
  std::memset(n->sv_mask, 0, sizeof n->sv_mask);
  n->fix_interval = 1000;
  n->fix_interval2 = n->fix_interval3 = 0;
  n->fix_threshold1 = n->fix_threshold2 = 0.0f;
  n->stored_drift = drift;
  n->drift_uncertainty = static_cast<float>(unc);
  n->static_speed_threshold = 0.4f;
  n->final_byte = 0;
}

void nav_fix_record_init(ruk_gps_time* t, const ruk_nav_config* n, ruk_fix_record* fix) {
  nav_pvt p{};
  p.tow = t->tow;
  p.week = t->week;
  p.time_class = t->time_status;
  p.clock_bias = t->clock_bias;
  p.clock_drift = n->stored_drift;
  t->clock_term = n->stored_drift;
  uint8_t stored_type = 0;
  int32_t stime = 0;
  // Without a stored position the record starts at the north pole.
  double llh[3] = {1.5707963267948966, 0.0, 0.0};
  bool accepted = false;
  double stored[3];
  if (nvrec_load_position(&stored_type, &stime, stored) == 1) {
    llh[0] = stored[0];
    llh[1] = stored[1];
    llh[2] = stored[2];
    if (t->time_status > 0 && t->week > 1024) {
      // The age may be slightly negative, down to -30 s, and must stay below 30 days, or one
      // minute for nav_mode 5 and up. A position that is too old still serves as the start but is
      // not marked accepted.
      const double c = t->tow + 604800.0 * t->week - stime;
      accepted = c >= -30.0 && c <= (n->nav_mode < 5 ? 2591999.0 : 59.0);
    }
  }
  // Written as a negated range so that a NaN longitude also becomes 0.
  if (!(llh[1] >= -3.141592653589793 && llh[1] <= 3.141592653589793)) llh[1] = 0.0;
  const double sep = geoid_separation(llh[0], llh[1]);
  if (llh[2] - sep < -200.0 || llh[2] - sep > 18000.0 || !std::isfinite(llh[2])) {
    llh[2] = 500.0;
    accepted = false;
  }
  const geo_datum d = geo_datum_wgs84();
  // The ECEF position has to be set first, because nav_pvt_derive works from it.
  geo_llh_to_ecef(llh, &d, p.pos);
  nav_pvt_derive(&p);
  fix->fix_type = fix->vel_quality = fix->solution_class = 0;
  fix->fix_time_status = 0;
  fix_record_put_pvt(&p, fix);
  for (float& x : fix->dop) x = 99.9f;
  for (float& x : fix->pos_acc) x = accepted ? 1e6f : kNavMaxAcc;
  fix->clock_bias_unc = fix->clock_unc = t->time_status == 11 ? 3000.0f : kNavMaxAcc;
  fix->vel_acc = n->nav_mode <= 1 ? 3.0f : n->nav_mode <= 4 ? 20.0f : kNavMaxAcc;
  for (float& x : fix->acc_more) x = kNavMaxAcc;
  fix->clock_drift_unc = n->drift_uncertainty * 99930820.0f;
  fix->status_bytes[0] = accepted ? 1 : 0;
  fix->status_bytes[1] = accepted ? stored_type : 0;
  fix->lat_copy = llh[0];
  fix->lon_copy = llh[1];
  // The session's position history starts from this record.
  pvt_ring_seed(fix);
}
