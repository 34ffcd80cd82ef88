/*
 * Turns outside knowledge into pseudo-measurements for the navigation filter: position and time
 * aids, the stored position, the clock drift and a vertical velocity hold. The build functions
 * clear and fill the records in w->con, nav_inflate_constraint_variances then weakens them in
 * place, and nav_apply_constraints feeds them to the working UD factors, so the calls have to keep
 * that order. Building can do more than fill records: without a held position it may seed the
 * solution itself and request a filter reset.
 */
#include "solution/nav/nav_constraints.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/geodesy.h"
#include "satdata/nvrec.h"
#include "shell/log/diag.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/nav/nav_setup.h"
#include "solution/nav_math/local_frame.h"

namespace {

// Variance bounds in s squared by time class: 1.0 at class 5 is 1 s, 2.5e-7 at class 11 is 0.5 ms.
constexpr float kTimeClassLimit[12] = {1e20f, 360000.0f, 3600.0f, 100.0f, 9.0f, 1.0f,
                                       0.09f, 0.01f,     9e-4f,   1e-4f,  9e-6f, 2.5e-7f};
// Position variance growth by dynamics mode, in m squared per ms squared of age; 2.5e-3 at mode 5
// corresponds to 50 m/s.
constexpr float kGrowth[13] = {0.0f,    0.0f, 2.5e-5f, 1.44e-4f, 9e-4f, 2.5e-3f, 0.04f,
                               0.25f, 0.5625f, 1.0f,   1.5625f,  2.25f, 4.0f};
constexpr float kVertVelVar[13] = {0.01f, 0.01f, 0.05f, 0.25f, 0.36f, 0.64f, 1.0f,
                                   4.0f,  16.0f, 64.0f, 256.0f, 1024.0f, 4096.0f};

// A solution holds a position once it is off the start (the pole) and a fix
// or a seed has placed it.
bool holds_position(const ruk_nav_filter_state* f, const nav_epoch_work* w) {
  return w->pos_held != 0 || f->apriori_used != 0;
}

// Multiplies a record's variance by the factor its class earns against the
// filter's own variance v: heavy inflation when the record would dominate.
void inflate(nav_constraint* c, float v, float heavy) {
  // Class 0 records are taken at face value. For class 2 and v = 100, a variance of 120 is below
  // 150 and gets the heavy factor, 300 becomes 510, and 500 stays as it is. saved_var keeps the
  // value from before.
  if (!c->active || c->cls == 0) return;
  c->saved_var[0] = c->var[0];
  const float th = c->cls == 1 ? 0.75f * v : 1.5f * v;
  if (c->var[0] < th) c->var[0] *= heavy;
  else if (c->var[0] < 4.0f * v) c->var[0] *= 1.7f;
}

}  // namespace

float nav_position_growth(uint32_t m) { return m <= 12 ? kGrowth[m] : kGrowth[12]; }
// A class outside the table gets the loosest bound.
float nav_time_class_limit(uint32_t c) { return kTimeClassLimit[c < 12 ? c : 0]; }

void nav_stored_position_sigmas(int32_t o, int eph_channels, bool has_eph, float* vertical,
                                float* horizontal) {
  if (o < 3600) {
    // k runs from 0 to 999 over the first hour. An age of 1800 s gives k = 500, so 700 m vertical
    // and 15500 m horizontal; the ramp ends where the 1200 m and 30000 m of the next step begin.
    const int32_t k = (o < 0 ? 0 : o) * 1000 / 3600;
    *vertical = static_cast<float>(k + 200);
    *horizontal = static_cast<float>(29 * k + 1000);
  } else if (eph_channels >= 4 && (has_eph || o < 7200)) {
    *vertical = 1200.0f;
    *horizontal = 30000.0f;
  } else {
    *vertical = 4000.0f;
    *horizontal = 200000.0f;
  }
}

void nav_build_position_constraints(uint8_t* has_eph_out, uint32_t tick, const ruk_sv_table* sv,
                                    nav_epoch_work* w, ruk_nav_filter_state* f) {
  nav_constraint& hz = w->con[NC_HORIZ];
  nav_constraint& ht = w->con[NC_HEIGHT];
  std::memset(&hz, 0, sizeof hz);
  std::memset(&ht, 0, sizeof ht);
  bool has_eph = false;
  int eph_channels = 0;
  for (int k = 0; k < NAV_CH && sv != nullptr; ++k) {
    const uint8_t s = w->ch[k].sv;
    if (s < 1 || s > 32) continue;
    if (sv->eph_state[s - 1] == 2 && w->kind[0].in_use[k]) has_eph = true;
    if (f->first_fix_tick == 0 && sv->eph_state[s - 1] != 0) ++eph_channels;
  }
  w->has_eph_in_use = has_eph ? 1 : 0;
  if (has_eph_out != nullptr) *has_eph_out = w->has_eph_in_use;
  const bool fixed = f->first_fix_tick != 0;
  // The host's position aid first, else the stored last position.
  double llh[3] = {};
  float var_h = 0.0f, var_v = 0.0f;
  uint32_t valid_tick = 0, cls = 0, source = 0;
  bool have = false;
  if (!holds_position(f, w) || !fixed) {
    uint32_t aid_tick = 0;
    float var[3] = {};
    uint8_t second = 0, kind = 0;
    if (assist_get_position(tick, &aid_tick, llh, var, &var_v, &second, &kind) == 1) {
      agps_debug_sentence("Core_Get_Pos_LLH");
      var_h = var[0];
      valid_tick = aid_tick;
      cls = kind <= 2 ? kind : 2;
      source = 1;
      have = true;
    }
  }
  if (!have && (!holds_position(f, w) || !fixed)) {
    uint8_t type = 0;
    int32_t stored = 0;
    if (nvrec_load_position(&type, &stored, llh) == 1) {
      // With no usable age the position is treated as just under an hour old, the loosest end of
      // the first-hour scale. Known ages of 30 days or more are refused below.
      int64_t o = 3599;
      if (stored != 0 && w->week >= 1025 && w->time_class > 0) {
        o = static_cast<int64_t>(w->week) * 604800 + static_cast<int64_t>(std::floor(w->tow)) - stored;
        if (o < 0) o = -o;
      }
      if (o < 2592000) {
        float sv_sd = 0.0f, sh_sd = 0.0f;
        nav_stored_position_sigmas(static_cast<int32_t>(o), eph_channels, has_eph, &sv_sd, &sh_sd);
        var_h = sh_sd * sh_sd;
        var_v = sv_sd * sv_sd;
        // The stored position may be older than the tick count reaches back; the tick then becomes
        // 0, and a record with tick 0 does not seed the solution below.
        const int64_t t0 = static_cast<int64_t>(tick) - 1000 * o;
        valid_tick = t0 > 0 ? static_cast<uint32_t>(t0) : 0;
        cls = 2;
        source = 2;
        have = true;
      }
    }
  }
  if (have) {
    const int64_t ad = static_cast<int64_t>(tick) - valid_tick;
    const uint32_t a = static_cast<uint32_t>(ad < 0 ? -ad : ad);
    const uint32_t mode = f->dyn_mode;
    bool keep = true;
    // Up to 5 s old, a record is kept as it is. From there to 60 s it needs a mode below 5, except
    // that an assisted epoch within 10 s keeps it in mode 5 alone and as class 2. Beyond 60 s it
    // takes class 2 and a mode below 5, up to 300 s.
    if (a > 5000) {
      if (w->assisted && a <= 10000) {
        keep = mode == 5;
        cls = 2;
      } else if (a > 60000) {
        keep = a <= 300000 && mode < 5 && cls == 2;
      } else {
        keep = mode < 5;
      }
    }
    if (keep) {
      if (cls <= 1) {
        // Uncertainty grows with the square of the age: 2000 ms in mode 4 add 4e6 * 9e-4 = 3600 m
        // squared, or 1800 for class 1. Class 2 variances do not grow.
        const float grow = static_cast<float>(a) * static_cast<float>(a) * nav_position_growth(mode) *
                           (cls == 1 ? 0.5f : 1.0f);
        var_h += grow;
        var_v += grow;
      }
      hz.active = 1;
      hz.source = source;
      hz.cls = cls;
      hz.tick = valid_tick;
      hz.value[0] = llh[0];
      hz.value[1] = llh[1];
      hz.var[0] = hz.var[1] = var_h;
      hz.gate = 25.0f;
      ht.active = 1;
      ht.source = source;
      ht.cls = cls;
      ht.tick = valid_tick;
      ht.value[0] = llh[2];
      ht.var[0] = var_v;
      ht.gate = 25.0f;
      // Seeding: a solution without a position starts from the record's.
      if (valid_tick != 0 && (!fixed || !holds_position(f, w))) {
        const double dn[2] = {w->pvt.llh[0], w->pvt.llh[1]};
        // A held position more than 200 km from the record is given up, so that the block below
        // can seed from the record.
        if (holds_position(f, w) && llh_hdist2(dn, llh, w->pvt.cos_lat) > 4e10f) {
          w->pos_held = 0;
          f->apriori_used = 0;
          diag_set_word(7, 8);
        }
        if (!holds_position(f, w)) {
          const geo_datum d = geo_datum_wgs84();
          geo_llh_to_ecef(llh, &d, w->pvt.pos);
          // The derived fields have to follow the new position, because later steps read the
          // latitude, longitude and local axes from w->pvt.
          nav_pvt_derive(&w->pvt);
          w->pos_held = 1;
          // After a first fix the covariance still describes the old position, so the jump asks
          // for a reset unless one is already pending.
          if (f->first_fix_tick != 0 && !f->reset_request) {
            f->reset_request = 1;
            f->reset_reason = 94;
          }
        }
      }
    }
  }
  // Default altitude while the vertical is unknown.
  const float hacc = w->acc[ACC_H];
  if ((!fixed || w->free_time) && w->acc[ACC_D] > 2000.0f && f->dyn_mode < 5 &&
      (!ht.active || (hacc < 1e5f && ht.var[0] > 1e6f))) {
    std::memset(&ht, 0, sizeof ht);
    ht.active = 1;
    ht.value[0] = 150.0;
    // The sigma follows the horizontal accuracy: 1 km below 100 km, 4 km below 250 km, otherwise
    // 10 km.
    ht.var[0] = hacc < 1e5f ? 1e6f : hacc < 2.5e5f ? 1.6e7f : 1e8f;
    ht.cls = 2;
    ht.source = 2;
    ht.tick = tick;
    ht.gate = 25.0f;
  }
  if (!holds_position(f, w) && hz.active && hz.source == 1 && ht.active) {
    w->pos_held = 1;
    diag_set_word(7, 4);
  }
  // Mirror into the filter state; a flag clears two minutes after its record.
  if (hz.active) {
    f->pos_held_tick = tick;
    f->pos_held_var = hz.var[0];
  }
  if (ht.active) {
    f->height_held = 1;
    f->height_held_tick = tick;
    f->height_held_var = ht.var[0];
  } else if (f->height_held && tick - f->height_held_tick > 120000) {
    f->height_held = 0;
  }
  if (f->bias_held && tick - f->bias_held_tick > 120000) f->bias_held = 0;
  // The calibrated clock drift while it is fresh.
  nav_constraint& dr = w->con[NC_DRIFT];
  std::memset(&dr, 0, sizeof dr);
  uint32_t drift_tick = 0;
  double drift = 0.0;
  float drift_var = 0.0f;
  uint8_t drift_status = 0;
  if (stored_clock_drift(tick, &drift_tick, &drift, &drift_var, &drift_status) == 1) {
    const int64_t age = static_cast<int64_t>(tick) - drift_tick;
    // The drift may be stamped before or after this tick, by up to 60 s. It arrives in s/s and is
    // scaled by the speed of light to m/s, its variance by the square.
    if ((age < 0 ? -age : age) <= 60000 && std::isfinite(drift) && std::isfinite(drift_var)) {
      dr.active = 1;
      dr.source = 1;
      dr.cls = drift_status <= 2 ? drift_status : 2;
      dr.tick = drift_tick;
      dr.value[0] = drift * 299792458.0;
      dr.var[0] = drift_var * 8.9875515e16f;
      dr.gate = 16.0f;
      agps_debug_sentence("Core_Get_Clk_Drift,Tick,%d,age,%d", static_cast<int>(drift_tick), static_cast<int>(age));
    }
  }
}

void nav_build_time_constraints(uint32_t tick, nav_epoch_work* w, ruk_nav_filter_state* f) {
  std::memset(&w->con[NC_TIME], 0, sizeof w->con[NC_TIME]);
  std::memset(&w->con[NC_BIAS], 0, sizeof w->con[NC_BIAS]);
  // Within 3 s of the week rollover no time record is built.
  if (w->tow <= 3.0 || w->tow >= 604797.0) return;
  int16_t week = 0;
  double stow = 0.0;
  float var = 0.0f;
  uint8_t quality = 0;
  if (assist_get_time_scaled(tick, &week, &stow, &var, &quality) != 1) return;
  // The stored time has to beat the bound of the class already reached: at class 9 its variance
  // must be below 1e-4, a sigma of 10 ms. The negated test also turns NaN away.
  if (!(var < nav_time_class_limit(w->time_class))) return;
  // The stored time against the solution's corrected time of week, in the
  // solution's week.
  const double stored = stow + (static_cast<double>(week) - w->week) * 604800.0;
  const double corrected = w->pvt.tow - w->pvt.clock_bias;
  const double ms = std::round((stored - corrected) * 1000.0);
  if (!(std::fabs(ms) < 2e9)) return;
  nav_constraint& t = w->con[NC_TIME];
  t.active = 1;
  t.source = 1;
  t.cls = quality <= 2 ? quality : 2;
  t.tick = tick;
  t.value[0] = ms;
  t.var[0] = var * 1e6f;
  t.gate = w->free_time ? 1e20f : 36.0f;
  if (var <= 2.5e-7f || w->time_class <= 8) {
    nav_constraint& b = w->con[NC_BIAS];
    b.active = 1;
    b.source = 1;
    b.cls = t.cls;
    b.tick = tick;
    // What remains after the whole milliseconds are taken out is the clock bias plus the rounding
    // rest. With tow 100.0004, bias 0.0002 and stored time 100.0032, ms is 3 and the value is
    // 0.0002 s, about 59958 m.
    b.value[0] = ((w->pvt.tow + ms / 1000.0) - stored) * 299792458.0;
    b.var[0] = var * 8.9875515e16f;
    b.gate = w->free_time ? 1e20f : 16.0f;
    // 2.25e10 is a sigma of 150 km, about half a millisecond of light travel.
    if (b.var[0] < 2.25e10f) {
      f->bias_held = 1;
      f->bias_held_tick = tick;
      f->bias_held_var = b.var[0];
    }
  }
}

void nav_inflate_constraint_variances(ruk_nav_filter_state* f, nav_epoch_work* w) {
  nav_constraint& hz = w->con[NC_HORIZ];
  nav_constraint& ht = w->con[NC_HEIGHT];
  if ((hz.active && hz.cls != 0) || (ht.active && ht.cls != 0)) {
    const float rot[3][3] = {{w->pvt.ned[0], w->pvt.ned[1], w->pvt.ned[2]},
                             {w->pvt.ned[3], w->pvt.ned[4], w->pvt.ned[5]},
                             {w->pvt.ned[6], w->pvt.ned[7], w->pvt.ned[8]}};
    float ned[3];
    const float cov = ud_cov3_rotated(f->work_ud, NAV_STATES, 3, rot, ned);
    float major = 0.0f, minor = 0.0f, angle = 0.0f;
    error_ellipse(ned[0], ned[1], cov, &major, &minor, &angle);
    const float s = major * major;
    if (hz.active && hz.cls != 0) {
      hz.saved_var[0] = hz.var[0];
      hz.saved_var[1] = hz.var[1];
      const float v = hz.var[0];
      // s is the filter's largest horizontal variance. A class 2 record with a 100 m sigma against
      // s = 4000 falls under the first test and leaves with a 30 km sigma, so it hardly pulls the
      // filter.
      if ((hz.cls == 1 && s < 0.4f * v) || (hz.cls == 2 && s < 0.5f * v)) {
        hz.var[0] *= 90000.0f;
        hz.var[1] *= 90000.0f;
      } else if (s < 4.0f * v) {
        hz.var[0] *= 1.7f;
        hz.var[1] *= 1.7f;
      }
    }
    inflate(&ht, ned[2], 90000.0f);
  }
  // These three are compared with the default variances of their states, not with the filter's
  // present ones, so they do not depend on the block above.
  inflate(&w->con[NC_BIAS], w->default_var[0], 900.0f);
  inflate(&w->con[NC_TIME], w->default_var[2], 900.0f);
  inflate(&w->con[NC_DRIFT], w->default_var[1], 10000.0f);
}

int nav_apply_height(const nav_constraint* c, ruk_nav_filter_state* f, nav_epoch_work* w, uint16_t* rejected) {
  if (!c->active || !(c->var[0] > 0.0f)) return 0;
  ud_constraint u{};
  u.active = 1;
  u.reference = c->value[0];
  u.variance = c->var[0];
  u.threshold = c->gate;
  // The update reports a refusal by stepping the rejection counter, so comparing the counter
  // before and after shows whether the height was taken.
  const uint16_t before = *rejected;
  ud_constraint_update3(3, w->pvt.llh[2], &u, f->work_ud, NAV_STATES, rejected, &w->pvt.ned[6]);
  return *rejected == before ? 1 : 0;
}

void nav_apply_constraints(ruk_nav_filter_state* f, nav_epoch_work* w) {
  // Clock bias and time records pull their states; the drift record its own.
  static const unsigned kState[3] = {2, 0, 1};
  // The record number itself indexes kState, so the time, bias and drift records have to stay
  // numbers 0 to 2 in the order of that table. Each update works on the factors the one before it
  // left.
  for (int i = NC_TIME; i <= NC_DRIFT; ++i) {
    nav_constraint& c = w->con[i];
    if (!c.active || !(c.var[0] > 0.0f)) continue;
    ud_constraint u{};
    u.active = 1;
    u.reference = c.value[0];
    u.variance = c.var[0];
    u.threshold = c.gate;
    const uint16_t before = f->rejections[i];
    // The drift record holds the drift itself: its prediction is the solution's.
    const double predicted = i == NC_DRIFT ? w->pvt.clock_drift * 299792458.0 : 0.0;
    ud_constraint_update(kState[i], predicted, &u, f->work_ud, NAV_STATES, &f->rejections[i]);
    c.applied = f->rejections[i] == before ? 1 : 2;
  }
  nav_constraint& hz = w->con[NC_HORIZ];
  if (hz.active && hz.var[0] > 0.0f) {
    ud_constraint u{};
    u.active = 1;
    u.reference = hz.value[0];
    u.variance = hz.var[0];
    u.threshold = hz.gate;
    const double pos[2] = {w->pvt.llh[0], w->pvt.llh[1]};
    const uint16_t before = f->rejections[NC_HORIZ];
    ud_constraint_update_horizontal(3, pos, hz.value[1], w->pvt.ned, &u, f->work_ud, NAV_STATES,
                                    &f->rejections[NC_HORIZ]);
    hz.applied = f->rejections[NC_HORIZ] == before ? 1 : 2;
  }
  nav_constraint& ht = w->con[NC_HEIGHT];
  // A height record without a positive variance also ends as 2, the mark for a record not taken.
  if (ht.active) ht.applied = nav_apply_height(&ht, f, w, &f->rejections[NC_HEIGHT]) ? 1 : 2;
}

int nav_velocity_hold(ruk_nav_filter_state* f, nav_epoch_work* w, nav_constraint* hold) {
  std::memset(hold, 0, sizeof *hold);
  const bool fixed = f->first_fix_tick != 0;
  const uint32_t mode = f->dyn_mode;
  if (mode > 4) return 0;
  const float u = kVertVelVar[mode];
  float e = 0.0f;
  {
    const float rot[3][3] = {{w->pvt.ned[0], w->pvt.ned[1], w->pvt.ned[2]},
                             {w->pvt.ned[3], w->pvt.ned[4], w->pvt.ned[5]},
                             {w->pvt.ned[6], w->pvt.ned[7], w->pvt.ned[8]}};
    float ned[3];
    ud_cov3_rotated(f->work_ud, NAV_STATES, 6, rot, ned);
    e = ned[2];
  }
  const nav_constraint& ht = w->con[NC_HEIGHT];
  bool on = false;
  // A static receiver is held at zero vertical speed with a 0.01 m/s sigma, unless a height record
  // of 0.2 m sigma or better is active; the rules for a moving receiver then decide.
  if (f->motion_static != 0 && (!ht.active || ht.var[0] > 0.04f)) {
    hold->value[0] = 0.0;
    hold->var[0] = 1e-4f;
    on = true;
  } else {
    const bool slow = fixed && !w->free_time && (mode == 2 || mode == 3) && w->pvt.speed_h < 2.0f;
    uint32_t need = w->time_class < 9 ? 5 : 4;
    if (slow) need = 32;
    const uint32_t still = f->motion_still;
    on = (still < need || e > u) && (still != 0 || f->motion_hold != 0);
    if (on && fixed && (mode == 2 || mode == 3) && (w->pvt.heading > 345.0f || w->pvt.heading < 15.0f)) on = false;
    if (on) {
      if (!fixed || w->free_time) {
        hold->value[0] = 0.0;
        hold->var[0] = u;
      } else {
        double v = -w->pvt.vel_ned[2];
        // The vertical speed is pulled to zero when it exceeds three sigmas of the filter's own
        // estimate, or when the receiver barely moves.
        if (v * v > 9.0 * e || (slow && w->pvt.speed_h < 0.3f)) v = 0.0;
        if (e > 9.0f * u) {
          hold->value[0] = 0.0;
          hold->var[0] = e + u;
        } else {
          hold->value[0] = v;
          // The variance has a floor of 1.25 * u, so the hold cannot become tighter than the mode
          // allows: in mode 2, u = 0.05 and e = 0.01 give 0.0125 + 0.05 = 0.0625.
          hold->var[0] = (0.25f * u > e ? 0.25f * u : e) + u;
        }
      }
    }
  }
  if (!on) return 0;
  hold->active = 1;
  hold->source = 2;
  hold->tick = w->tick;
  hold->gate = 100.0f;
  return 1;
}

// Splits the horizontal velocity along and across the held heading, cuts the cross part to a tenth
// and turns backward motion into a tenth of it forward. With heading 0, 10 m/s north and 2 m/s
// east become 10 and 0.2; 5 m/s south becomes 0.5 north.
void nav_damp_cross_track(float held_heading_deg, nav_epoch_work* w) {
  const double h = held_heading_deg * 0.017453292519943295;
  const double ch = std::cos(h), sh = std::sin(h);
  const double vn = w->pvt.vel_ned[0], ve = w->pvt.vel_ned[1], vd = w->pvt.vel_ned[2];
  double a = vn * ch + ve * sh;
  double x = vn * sh - ve * ch;
  if (a < 0.0) a = -0.1 * a;
  x *= 0.1;
  const double n2 = a * ch + x * sh, e2 = a * sh - x * ch;
  w->pvt.vel_ned[0] = n2;
  w->pvt.vel_ned[1] = e2;
  // Rebuilds vel from the damped components so that it agrees with vel_ned. The down speed stays
  // as it was, and the speed and heading fields of the solution are not recomputed here.
  for (int i = 0; i < 3; ++i) {
    w->pvt.vel[i] = n2 * w->pvt.ned[i] + e2 * w->pvt.ned[3 + i] + vd * w->pvt.ned[6 + i];
  }
}
