/*
 * Turns the last fix and the channel measurements into three chip settings, one function per
 * setting, each run once an epoch. Each step works out a mode, compares it with the one kept in
 * ctx->stored_time, and sends to the chip only when the two differ, so that record must keep
 * matching what the chip was last told. The signal step also leaves requests in the navigation
 * filter state, which is how a signal change leads to a filter reset.
 */
#include "shell/link/chip_modes.h"

#include <algorithm>

#include "shell/engine/fix_status.h"
#include "shell/link/chip_cmds.h"
#include "shell/log/dbglog.h"
#include "solution/engine_ctx.h"

namespace {

constexpr uint32_t kFilterReasonStrongSignal = 97;

bool gps_sv(int sv) { return sv >= 1 && sv <= 32; }
bool sbas_prn(int prn) { return prn >= 120 && prn <= 138; }

// Locked count of the channel tracking the slot's SV (0 when none).
uint32_t slot_lock(const ruk_engine_ctx* ctx, int slot) {
  // Callers check the slot with gps_sv first, since any number here is matched against chan_sv as
  // it stands. If two channels track the same SV, the larger count wins.
  const int sv = ctx->fix->slot_sv[slot];
  uint32_t lock = 0;
  for (int c = 0; c < NAV_CH; ++c)
    if (ctx->filter->chan_sv[c] == sv) lock = std::max<uint32_t>(lock, ctx->filter->chan_locked[c]);
  return lock;
}

}  // namespace

int chip_send_comd26(uint32_t value) { return chip_send_comd(2, 26, value); }
int chip_send_restart_mode(uint32_t value) { return chip_send_comd(2, 25, value); }

void chip_signal_mode_step(ruk_engine_ctx* ctx) {
  const ruk_fix_record* r = ctx->fix;
  ruk_nav_filter_state* f = ctx->filter;
  ruk_stored_time* st = ctx->stored_time;
  // cmin stays at 60 when no GPS slot is used, which would pass the cmin > 32 test below; the used
  // > 0 check there prevents that.
  int cmax = 0, n21 = 0, n25 = 0, cmin = 60, used = 0;
  for (int k = 0; k < RUK_MAX_SV; ++k) {
    if (!gps_sv(r->slot_sv[k]) || !r->slot_used[k]) continue;
    const int c = r->slot_cn0[k];
    ++used;
    cmax = std::max(cmax, c);
    cmin = std::min(cmin, c);
    if (c > 21) ++n21;
    if (c > 25) ++n25;
  }
  const float s = r->speed3d;
  const uint32_t first = f->first_fix_tick;
  // A score above 30 takes 31 epochs in a row at +1 or 7 at +5 (35). One epoch that meets neither
  // test starts it again from 0, and the first test wins when both hold.
  if (s >= 3.0f && first != 0 && cmax >= 30 && r->tick - first > 10000) st->strong_score += 1;
  else if (first != 0 && used >= 4 && ((s >= 8.0f && cmax >= 34) || (s >= 10.0f && cmax >= 25))) st->strong_score += 5;
  else st->strong_score = 0;
  if (st->strong_score > 30) st->strong_countdown = 1800;
  // Runs in the same step that sets 1800, so the mode tests below first see 1799. Low-signal mode
  // is barred until this reaches 0.
  if (st->strong_countdown > 0) --st->strong_countdown;
  uint8_t mode = 0;
  // Entry and exit differ on purpose of stability: entering takes ten epochs with at most one SV
  // above 21, staying needs only at most one above 25. Leaving clears the count, so the ten epochs
  // start over.
  if (st->low_signal == 1 && n25 <= 1 && st->strong_countdown == 0) {
    mode = 1;
  } else if (r->fix_type >= 4 && st->strong_countdown == 0 && n21 <= 1 && cmax > 0) {
    if (st->low_signal_count < 10) ++st->low_signal_count;
    mode = st->low_signal_count >= 10 ? 1 : 0;
  } else {
    st->low_signal_count = 0;
  }
  if (mode != st->low_signal) {
    st->low_signal = mode;
    if (mode == 0) f->low_signal_exit = 1;
    chip_send_comd(2, 27, mode);
  }
  // The reset waits until even the weakest used SV is above 32. This step does not clear
  // low_signal_exit, so the request is repeated while the flag stays set.
  if (used > 0 && cmin > 32 && f->low_signal_exit == 1) {
    f->reset_request = 1;
    f->reset_reason = kFilterReasonStrongSignal;
  }
}

void chip_channel_mode_step(ruk_engine_ctx* ctx) {
  const ruk_fix_record* r = ctx->fix;
  const ruk_nav_config* n = ctx->nav_config;
  ruk_stored_time* st = ctx->stored_time;
  uint8_t mode = 0;
  if (n->channel_mode_option && r->fix_type >= 4) {
    mode = 2;
  } else if (r->fix_type == 5) {
    // 0 means that the 3D period has not begun, so a real tick of 0 is stored as 1.
    if (st->start3d_tick == 0) st->start3d_tick = r->tick != 0 ? r->tick : 1;
    int k = 0;
    for (int s = 0; s < RUK_MAX_SV; ++s)
      if (gps_sv(r->slot_sv[s]) && slot_lock(ctx, s) > 149) ++k;
    const float h = r->pos_acc[2];
    const int c1 = ctx->aa->list1_count, c2 = 0;
    // With nine listed SVs and seven locked after 10 s, 9 - 7 > 1 and 7 < 8 rule out mode 2, and 9
    // - 7 < 3 gives mode 1; an eighth locked SV gives mode 2.
    if (r->tick - st->start3d_tick >= 10000 && h < 30 && !(k < 6 && c2 != 0) && !(c1 - k > 1 && k < 8)) mode = 2;
    else if (h < 30 && (k > 4 || c2 == 0) && (c1 - k < 3 || k > 5)) mode = 1;
    if (n->sbas_active && sbas_prn(ctx->sbas_status->geo_prn) && st->channel_mode != 0 && !sbas_prn(r->slot_sv[10])) {
      if (mode == 2 && gps_sv(r->slot_sv[11]) && slot_lock(ctx, 11) > 50) mode = 1;
      if (gps_sv(r->slot_sv[12]) && slot_lock(ctx, 12) >= 51) mode = 0;
    }
  } else {
    st->start3d_tick = 0;
  }
  if (mode == st->channel_mode) return;
  st->channel_mode = mode;
  chip_channel_control(&st->channel_ctl, mode);
}

void chip_restart_mode_step(ruk_engine_ctx* ctx) {
  ruk_stored_time* st = ctx->stored_time;
  const ruk_nav_filter_state* f = ctx->filter;
  const ruk_fix_record* r = ctx->fix;
  const meas_set* m = ctx->meas;
  if (st->restart_log && f->started) {
    const double e = static_cast<double>(r->tick - f->start_tick) / 1000.0;
    if (e >= 60.0) st->restart_log = 0;
    rir_log(DBG_TIM, DBG_IF1, "RstFSAg", "%.1f", e);
  }
  uint32_t type = 0;
  Core_Get_Fix_Status(&type);
  // A stored mode of 0 ends the selection: this step does not leave it again until other code
  // stores a non-zero mode.
  if (st->restart_mode == 0) return;
  int strong = 0, best = 0;
  for (int c = 0; c < MEAS_CHANNELS; ++c) {
    if (!gps_sv(m->sv[c]) || m->lock_grade[c] <= 63) continue;
    ++strong;
    best = std::max<int>(best, m->cn0[c]);
  }
  uint8_t mode;
  if (f->first_fix_tick != 0 && type > 4 && strong > 3) {
    mode = 0;
  } else {
    // The code-check flag of the time start-up is not kept by this build.
    const bool checked = false;
    const bool timed = ctx->gps_time->time_status != 0;
    switch (Core_Get_Restart_Condition(nullptr)) {
      // With no strong channel best is still 0, which also counts as below 33.
      case 2: mode = best < 33 && st->low_cn0_ok ? 2 : 1; break;
      case 0: mode = checked && timed ? 7 : 3; break;
      default: mode = checked && timed ? 6 : 5; break;
    }
  }
  if (mode == st->restart_mode) return;
  st->restart_mode = mode;
  chip_send_restart_mode(mode);
}
