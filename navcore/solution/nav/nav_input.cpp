/*
 * Copies one measurement set into the epoch work record and updates the per-channel history in the
 * filter state. Time and status go first, then each channel is checked for a change of SV, counted
 * and copied with unusable measurements zeroed and flagged. The counters build up from call to
 * call, so it should run once per epoch.
 */
#include "solution/nav/nav_input.h"

#include <cmath>

#include "solution/engine_ctx.h"

int nav_epoch_input(const meas_set* m, ruk_nav_filter_state* f, nav_epoch_work* w) {
  if (m == nullptr) return 0;
  w->tick = m->tick;
  w->week = m->week;
  w->tow = std::isfinite(m->tow) ? m->tow : 0.0;
  // A status outside 1 to 11 becomes class 0, so 12 gives 0.
  w->time_class = m->time_status > 0 && m->time_status <= 11 ? static_cast<uint32_t>(m->time_status) : 0;
  w->status_byte = m->time_valid;
  w->clock_adjust_ms = m->clock_step_ms;
  for (int k = 0; k < NAV_CH; ++k) {
    nav_channel_in& c = w->ch[k];
    const uint8_t sv = m->sv[k];
    const uint32_t cls = m->chan_class[k];
    if (sv != f->chan_sv[k] || cls == MEAS_CLASS_IDLE) {
      f->chan_sv[k] = sv;
      f->chan_epochs[k] = 0;
      f->chan_locked[k] = 0;
      f->elev_valid[k] = 0;  // the direction was another SV's
    }
    if (sv < 1 || sv > 32 || cls == MEAS_CLASS_IDLE) continue;
    if (f->chan_epochs[k] < 65535) ++f->chan_epochs[k];
    // Steps of 3 end at exactly 65532, so a 16-bit count cannot wrap.
    if (cls >= MEAS_CLASS_CODE_LOCK && f->chan_locked[k] < 65532) f->chan_locked[k] += 3;
    c.sv = sv;
    c.cn0 = m->cn0[k];
    c.lock_grade = m->lock_grade[k];
    c.lock_byte = m->lock_byte[k];
    c.state = m->track_state[k];
    c.track_flags = m->track_flags[k];
    c.signal = cls;
    c.lock_a = m->lock_ms_a[k];
    c.lock_b = m->lock_ms_b[k];
    c.cont = m->cont_ms[k];
    c.track_count = f->chan_epochs[k];
    c.locked_count = f->chan_locked[k];
    // A non-finite measurement never enters the filter.
    const double pr = m->pseudorange[k];
    c.has_pr = std::isfinite(pr) && pr > 0.0;
    c.pr = c.has_pr ? pr : 0.0;
    const float d = m->doppler[k];
    // Doppler also needs code lock, unlike the pseudorange.
    c.has_dopp = std::isfinite(d) && cls >= MEAS_CLASS_CODE_LOCK;
    c.doppler = c.has_dopp ? d : 0.0f;
    const double ph = m->carrier_phase[k];
    c.phase = std::isfinite(ph) ? ph : 0.0;
  }
  return 1;
}
