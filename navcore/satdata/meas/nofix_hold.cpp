/*
 * Runs one step of a staged hold on the chip's search while the filter has no first fix. Time
 * since the last fix tick raises the stage from 0 to 3, and during a hold the measured Doppler of
 * qualifying channels is compared with the assistance entry of their SV. Three or more agreeing
 * channels end the hold, while one outside its window forces a restart that resets position,
 * tables and filter. Stage, flags and exit request persist in the stored-time block between calls.
 */
#include "satdata/meas/nofix_hold.h"

#include <cstdlib>
#include <cstring>

#include "satdata/meas/meas_process.h"
#include "satdata/nvrec.h"
#include "satdata/satdata_hooks.h"
#include "shell/log/diag.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_fix_record.h"
#include "solution/rm_steps.h"

namespace {

constexpr uint32_t kRestartReason = 25;

// Leaves the hold: stage 0, the release command and the hold flag.
void leave(ruk_stored_time* st) {
  // Nothing happens at stage 0, so the release command goes out once per hold. hold_flag then
  // keeps later steps from running.
  if (st->hold_stage == 0) return;
  st->hold_stage = 0;
  chip_send_comd26(0);
  if (!st->no_reentry) st->hold_flag = 1;
}

// C/N0 a channel needs by its lock time (ms) to be examined; 0 for none.
int needed_cn0(uint32_t lock_ms) {
  if (lock_ms < 500) return 255;
  if (lock_ms < 800) return 46;
  if (lock_ms < 1200) return 41;
  if (lock_ms < 1500) return 36;
  if (lock_ms < 2000) return 31;
  return 0;
}

}  // namespace

void meas_nofix_mode_step(ruk_engine_ctx* ctx) {
  ruk_stored_time* st = ctx->stored_time;
  const ruk_fix_record* r = ctx->fix;
  ruk_nav_filter_state* f = ctx->filter;
  const bool may_run = r->status_bytes[0] != 0 && f->first_fix_tick == 0 && f->mode_flag != 1 && !st->hold_flag &&
                       !st->left_once && !st->no_reentry && Core_Get_Restart_Condition(nullptr) != 2;
  if (!may_run) {
    if (st->hold_stage != 0) {
      st->hold_stage = 0;
      chip_send_comd26(0);
      if (!st->no_reentry) st->hold_flag = 1;
    }
    return;
  }
  const ruk_gps_time* g = ctx->gps_time;
  // The signed tick difference copes with wrap. No last fix tick, or a negative difference, counts
  // as 0 ms, which starts no hold.
  const int64_t since = g->last_fix_tick != 0 ? static_cast<int64_t>(static_cast<int32_t>(g->tick - g->last_fix_tick)) : 0;
  const uint32_t dt = since > 0 ? static_cast<uint32_t>(since) : 0;
  // A call gains at most one stage, so with dt at 30000 it takes three calls to reach stage 3.
  if (st->hold_stage == 0 && dt >= 8000 && dt < 900000) {
    st->hold_stage = 1;
    st->hold_threshold = 8000;
    chip_send_comd26(1);
  } else if (st->hold_stage == 1 && dt >= 20000) {
    st->hold_stage = 2;
    st->hold_threshold = 20000;
  } else if (st->hold_stage == 2 && dt >= 24000) {
    st->hold_stage = 3;
    st->hold_threshold = 24000;
  }
  int confirming = 0;
  bool outside = false;
  if (st->hold_stage != 0) {
    const ruk_meas_block* mb = ctx->meas_block;
    for (int c = 0; c < MEAS_CHANNELS && st->exit_request == 0; ++c) {
      const chan_status_rec& s = mb->status[c];
      if (s.sv < 1 || s.sv > 32 || s.lock_grade < 64 || s.track_mode != 5) continue;
      if (s.cn0 < needed_cn0(s.lock_ms_b)) continue;
      // An SV whose search found a new state asks for the exit (request
      // 1); the per-SV search states are not kept by this build.
      const aa_entry* e = aa_entry_of(ctx->aa, s.sv);
      if (e == nullptr || !e->valid) continue;
      const int32_t dd = (mb->meas[c].doppler_q16 >> 16) - e->doppler;
      const uint8_t mode = ctx->nav_config->nav_mode;
      int32_t window = mode > 4 ? e->doppler_unc - 100 + 50 * mode : e->doppler_unc + 100;
      // Mode 5 with an uncertainty of 50 gives 50 - 100 + 250 = 200, raised here to 250.
      if (window < 250) window = 250;
      if (r->fix_type > 3 && ctx->sv_table->eph_state[s.sv - 1] == 0) window += 150;
      const int32_t a = std::abs(dd);
      if (a > window) outside = true;
      if ((a < 100 && s.cn0 >= 30) || (a < 50 && s.cn0 >= 25)) ++confirming;
    }
    // One channel outside its window outweighs any number of confirming ones.
    if (outside) {
      st->exit_request = 2;
    } else if (confirming >= 3 && !st->left_once) {
      st->left_once = 1;
      leave(st);
    }
  }
  st->over_threshold = dt >= st->hold_threshold ? dt - st->hold_threshold : 0;
  diag_set_byte(7, static_cast<int8_t>(st->exit_request));
  if (st->exit_request == 0) return;
  // The release is sent while the stage is still set. exit_request returns to 0 below, so one
  // request causes one restart.
  leave(st);
  const double zero[3] = {0, 0, 0};
  nvrec_save_position(0, 0, 0, zero);
  sv_elev_table_reset(ctx->sky);
  nav_fix_record_init(ctx->gps_time, ctx->nav_config, ctx->fix);
  aa_table_reset(ctx->fix, ctx->sv_table->usable, ctx->aa);
  nav_filter_init(ctx);
  f->reset_request = 1;
  f->reset_reason = kRestartReason;
  st->exit_request = 0;
  std::memset(ctx->filter_input->sv_flags, 0, sizeof(ctx->filter_input->sv_flags));
  ctx->filter_input->request = 0;
  diag_set_word_low(7, 1);
}
