/*
 * Screens the receiver clock once per epoch and sets the filter's clock process noise to match.
 * Channel tracking flags, the two drift rings and the clock quality can raise an event, which
 * makes the noise high for the epoch and, with a reason code, also requests a filter reset.
 * Counted events add up in the filter state until they switch the lasting noisy option on; quiet
 * stretches switch it off again. The event tests come before the noise settings, which depend on
 * their result.
 */
#include "solution/nav/nav_clock_events.h"

#include <cmath>

#include "shell/log/diag.h"
#include "solution/engine_ctx.h"

namespace {

constexpr float kQuietP1 = 0.002f, kQuietP2 = 0.005f, kNoisyP1 = 0.5f, kNoisyP2 = 0.05f;

// The epoch's event bookkeeping.
struct event_state {
  uint8_t flag_count = 0;
  bool event = false;
  bool counts = false;  // steps the event count
};

// Once one event of the epoch counts, a later uncounted one cannot undo that. Clearing the flag
// counts and the hold makes both start afresh from this event; reason 0 raises the noise without
// asking for a filter reset.
void raise_event(ruk_nav_filter_state* f, event_state* e, bool counts, uint32_t reason) {
  e->event = true;
  e->counts = e->counts || counts;
  f->clk_event = 1;
  diag_set_bit(26, 1);
  f->clk_flag_prev[0] = f->clk_flag_prev[1] = 0;
  f->clk_hold = 0;
  e->flag_count = 0;
  if (reason != 0) {
    f->reset_request = 1;
    f->reset_reason = reason;
  }
}

float ring_at(const float ring[10], uint8_t index, int age) { return ring[(index + 10 - age % 10) % 10]; }

}  // namespace

nav_drift_pattern nav_drift_history(const float r[10], uint8_t hold) {
  nav_drift_pattern p{};
  float d[9];
  // A ring value of 0 marks an empty entry, so a step next to it is taken as no change. Positive
  // steps mean a rising drift.
  for (int j = 0; j < 9; ++j) d[j] = (r[j] == 0.0f || r[j + 1] == 0.0f) ? 0.0f : r[j] - r[j + 1];
  int max_age = 0, min_age = 0;
  double sum = 0.0, sum2 = 0.0;
  for (int j = 0; j < 10; ++j) {
    if (r[j] > r[max_age]) max_age = j;
    if (r[j] < r[min_age]) min_age = j;
    sum += r[j];
    sum2 += static_cast<double>(r[j]) * r[j];
  }
  p.mean = static_cast<float>(sum / 10.0);
  const double var = sum2 / 10.0 - (sum / 10.0) * (sum / 10.0);
  p.sd = static_cast<float>(var > 0.0 ? std::sqrt(var) : 0.0);
  p.range = r[max_age] - r[min_age];
  float last_down = 0.0f, last_up = 0.0f;
  bool seen_big = false;
  for (int j = 0; j < 9; ++j) {
    if (d[j] > 0.5f) {
      ++p.up;
      last_up = d[j];
    } else if (d[j] < -0.5f) {
      ++p.down;
      last_down = d[j];
    }
    if (std::fabs(d[j]) > 20.0f) {
      ++p.big;
      seen_big = true;
    }
    if (!seen_big && d[j] != 0.0f && std::fabs(d[j]) <= 1.5f) {
      ++p.small;
      // The second small step can fall at j = 1 at the earliest, so the flag says that the two
      // newest steps are both small and that a big one, if there is one, is older.
      if (p.small == 2 && j <= 1) p.small_flag = true;
    }
  }
  if (std::fabs(p.range) > 3.0f && hold == 0) {
    // Ages: 0 newest. A rise has the newest values the largest.
    const bool rise = p.up >= 8 && p.down <= 1 && last_down > -1.0f && min_age >= 8 && max_age <= 1;
    const bool fall = p.up <= 1 && p.down >= 8 && last_up < 1.0f && min_age <= 1 && max_age >= 8;
    p.pattern = rise || fall;
  }
  return p;
}

bool nav_drift_ring_valid(const float r[10]) {
  for (int j = 0; j < 10; ++j) {
    if (r[j] == 0.0f) return false;
    if (j > 0 && r[j] == r[j - 1]) return false;
  }
  return true;
}

// Takes slopes over two entries, then compares slopes two entries apart, so a constant drift and a
// steady ramp both give 0: the values 0 to 9 have slopes of 1 throughout. Dividing six squares by
// 12 gives half their mean.
float nav_output_ring_spread(const float x[10]) {
  float h[8], s = 0.0f;
  for (int i = 0; i < 8; ++i) h[i] = (x[i + 2] - x[i]) / 2.0f;
  for (int i = 0; i < 6; ++i) {
    const float d = h[i + 2] - h[i];
    s += d * d;
  }
  return std::sqrt(s / 12.0f);
}

void nav_clock_option_params(ruk_nav_filter_state* f, uint8_t option) {
  f->clk_option = option;
  if (option) {
    f->noise_p[1] = kNoisyP1;
    f->noise_p[2] = kNoisyP2;
  } else {
    f->noise_p[2] = kQuietP2;
    // A static receiver keeps the p1 it has, whatever set it.
    if (f->motion_static == 0) f->noise_p[1] = kQuietP1;
  }
}

void nav_clock_events(const ruk_nav_config* n, uint32_t epochs_per_second, ruk_nav_filter_state* f,
                      nav_epoch_work* w) {
  event_state e;
  f->clk_event = 0;
  // Tracking flags of the strong channels.
  for (int k = 0; k < NAV_CH; ++k) {
    const nav_channel_in& c = w->ch[k];
    if (c.sv < 1 || c.sv > 32 || c.lock_grade <= 48) continue;
    if (c.track_flags & 0x10) ++e.flag_count;
    if ((c.track_flags & 0x20) && (c.state & 0x8)) raise_event(f, &e, true, 70);
  }
  const bool fixed = f->first_fix_tick != 0;
  const uint32_t since = fixed ? w->tick - f->first_fix_tick : 0;
  const float D = static_cast<float>(w->pvt.clock_drift * 1e9);
  // The two drift rings are read only once their index has been set.
  if (fixed && since > 15000 && f->dyn_mode <= 4 && f->ring_index < 10) {
    float r[10], x[10];
    for (int j = 0; j < 10; ++j) {
      r[j] = ring_at(f->drift_ring, f->ring_index, j);
      x[j] = ring_at(f->out_drift_ring, f->ring_index, 9 - j);
    }
    const nav_drift_pattern p = nav_drift_history(r, f->clk_hold);
    const float off0 = std::fabs(D - r[0]);
    float d[3];
    for (int j = 0; j < 3; ++j) d[j] = (r[j] == 0.0f || r[j + 1] == 0.0f) ? 0.0f : r[j] - r[j + 1];
    if (std::fabs(p.range) > 20.0f && w->clock_jump_check == 1 && p.small_flag && f->jump_measure < 1.0f &&
        p.small >= 2 && off0 > 10.0f) {
      raise_event(f, &e, false, 67);
    } else if (((d[0] > 1 && d[1] > 1 && d[2] > 1 && d[0] + d[1] + d[2] > 4) ||
                (d[0] < -1 && d[1] < -1 && d[2] < -1 && d[0] + d[1] + d[2] < -4)) &&
               off0 > 2.0f && w->pvt.speed_h < 2.0f && f->moving_epochs > 2 && f->hspeed_now > 0.1f) {
      raise_event(f, &e, false, 67);
    } else if (p.pattern) {
      raise_event(f, &e, true, 0);
    }
    // The output ring against the snapshot ring's spread.
    const float s2 = nav_output_ring_spread(x);
    const bool young = since < 180000;
    if (young && ((nav_drift_ring_valid(r) && p.sd < 1.0f && s2 != 0.0f) || s2 > 2.0f)) {
      const float dev = std::fabs(D - p.mean);
      // The wider bound requests a reset, the narrower one just raises the noise. With p.sd = 0.1
      // and s2 = 0.05 the bounds are 1.5 and 1.1 ppb, so a deviation of 1.3 gives an event without
      // a reset.
      if (dev > 8.0f * p.sd + 14.0f * s2) raise_event(f, &e, s2 >= 2.0f, 67);
      else if (dev > 6.0f * p.sd + 10.0f * s2) raise_event(f, &e, s2 >= 2.0f, 0);
    }
    if (since > 3000) {
      const uint8_t b = w->kind[1].corrections_in_use;
      // Five flags are enough by themselves. With 4 or 5 corrections in use three suffice, with 6
      // it takes four.
      if (e.flag_count > 4 || f->clk_flag_prev[0] + f->clk_flag_prev[1] > 4 ||
          (b > 3 && ((e.flag_count > 2 && (b == 4 || b == 5)) || (e.flag_count > 3 && b == 6)))) {
        raise_event(f, &e, true, 68);
      }
    }
  } else {
    e.flag_count = 0;
  }
  // The clock-noise option.
  if (f->clk_option == 0 && f->noise_p[2] != kQuietP2) nav_clock_option_params(f, 0);
  if (e.event) {
    f->noise_p[1] = kNoisyP1;
    f->noise_p[2] = kNoisyP2;
    if (e.counts && f->clk_event_count < 255) ++f->clk_event_count;
  }
  if (f->clk_event_count > 2 && f->clk_option == 0) {
    nav_clock_option_params(f, 1);
    f->clk_event_count = 0;
  }
  if (f->clk_option == 1) {
    if (e.event) f->clk_option_epochs = 0;
    else if (f->clk_option_epochs < 65535) ++f->clk_option_epochs;
  }
  const bool osc_free = n == nullptr || n->osc_mode == 0;
  if (!f->clk_late_quiet && fixed && since > 90000 && osc_free) {
    f->clk_late_quiet = 1;
    if (f->clk_event_count < 3 && f->clk_option == 1) {
      nav_clock_option_params(f, 0);
      f->noise_p[1] = kQuietP1;
      f->clk_option_epochs = 0;
    }
  }
  const uint16_t limit = static_cast<uint16_t>(2400u * epochs_per_second);
  if (f->clk_option == 1 && f->clk_option_epochs > limit && osc_free) {
    nav_clock_option_params(f, 0);
    f->clk_option_epochs = 0;
    // Starting from 2, the next counted event makes 3 and brings the noisy option straight back.
    f->clk_event_count = 2;
  }
  if (w->clock_quality < 300) {
    if (f->clk_quality_epochs < 10) ++f->clk_quality_epochs;
  } else if (f->clk_option == 0) {
    nav_clock_option_params(f, 1);
    raise_event(f, &e, false, 0);
    f->clk_quality_epochs = 0;
  }
  if (f->clk_quality_epochs > 9 && f->clk_option == 1 && !e.event && osc_free) {
    nav_clock_option_params(f, 0);
    f->noise_p[1] = kQuietP1;
    f->clk_quality_epochs = 0;
  }
  diag_set_bit(24, f->clk_option);
  // An event epoch moves the hold from 0 to 1, and the next four epochs move it to 5, so clk_event
  // stays set for five epochs. A new event clears the hold and starts the five again.
  if ((f->clk_hold >= 1 && f->clk_hold <= 4) || (e.event && f->clk_hold == 0)) {
    f->clk_event = 1;
    if (f->clk_hold < 5) ++f->clk_hold;
    diag_set_bit(26, 1);
  } else if (!e.event) {
    f->clk_hold = 0;
  }
  f->clk_flag_prev[1] = f->clk_flag_prev[0];
  f->clk_flag_prev[0] = e.flag_count;
}

void nav_fix_status_a(const ruk_sv_table* sv, const ruk_nav_filter_state* f, const nav_epoch_work* w,
                      ruk_fix_record* fix) {
  uint8_t& a = fix->fix_status_a;
  const bool fixed = f->first_fix_tick != 0;
  const uint8_t predicted = sv != nullptr ? sv->aux_flag : 0;
  if (!fixed && w->tick < 6000 && predicted == 0 && a < 5) {
    // Signals of channels whose code phase came from assistance.
    const int counted = 0;
    if (counted < 4) {
      if (a == 6) a = 10;
    } else if (a == 0) {
      a = 1;
    }
  }
  // Values 1 to 7 step up by one while the earlier accuracy is worse than 100 m, so 3 becomes 4;
  // at 8 the stepping ends.
  if (fixed && a >= 1 && a <= 7) a = w->acc_prev_h > 100.0f ? static_cast<uint8_t>(a + 1) : 10;
}
