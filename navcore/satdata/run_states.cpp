/*
 * Moves the engine through its run states and lets the chip sleep between fixes. For each decoded
 * chip epoch pwr_cycle_step measures the elapsed time, then runs the step of the current state,
 * which adds to the on-time or off-time in the shared record g_pwr and may change the state. A
 * long sleep leads back through ruk_pipeline_start's state, a short one through the lighter
 * ruk_pipeline_reinit. Both of those functions reset their records first and then run the
 * processing steps of one epoch.
 */
#include "satdata/run_states.h"

#include <cstring>

#include "satdata/epoch_steps.h"
#include "satdata/satdata_hooks.h"
#include "shell/log/dbglog.h"
#include "solution/engine_ctx.h"
#include "solution/rm_steps.h"

namespace {

pwr_cycle_record g_pwr{};

// Remaining off periods above this take the long path, which restarts the pipeline on waking.
constexpr uint32_t kLongOffMs = 60000;

// Adds the step's elapsed time to the on-time while a duty cycle is set.
void accumulate(const ruk_engine_ctx* ctx) {
  if (ctx->nav_config->fix_interval2 != 0) g_pwr.on_time += g_pwr.elapsed;
}

// Off states: the off-time grows; once it exceeds the cycle period the
// excess is carried into the next on-time and the chip is woken.
void off_step(ruk_engine_ctx* ctx, uint32_t next_state) {
  g_pwr.off_time += g_pwr.elapsed;
  // The chip's epochs while it sleeps carry no measurements for the engine.
  dtt_buffer_clear();
  // The off-time starts from the on-time, so it is compared with the whole cycle and not with the
  // sleep alone. With a period of 30000 ms and an off-time of 30200, the next on-time starts at
  // 200.
  uint32_t period = ctx->nav_config->fix_interval3;
  if (g_pwr.off_time > period) {
    ruk_set_run_state(ctx, next_state);
    g_pwr.on_time = g_pwr.off_time - period;
    g_pwr.off_time = 0;
  }
}

void running_step(ruk_engine_ctx* ctx) {
  const ruk_nav_config* n = ctx->nav_config;
  if (n->fix_interval2 != 0) {
    uint32_t e = g_pwr.on_time + g_pwr.elapsed;
    g_pwr.on_time = e;
    const ruk_fix_record* f = ctx->fix;
    bool good = f->fix_type > 3 && f->solution_class > 2 && f->pos_acc[0] < n->fix_threshold1 &&
                f->pos_acc[1] < n->fix_threshold2;
    // The chip sleeps as soon as the fix is good enough, or when the on-time limit has passed
    // without one.
    if (good || e > n->fix_interval2) {
      // Signed 64-bit, because the on-time can exceed the period; the negative result then takes
      // the short path instead of wrapping to a huge one. A period of 120000 ms with 20000 used
      // leaves 100000, a long sleep.
      int64_t off = static_cast<int64_t>(n->fix_interval3) - e;
      if (off > kLongOffMs) {
        ruk_set_run_state(ctx, RUN_LONG_OFF);
        pwr_cycle_comd_long();
      } else {
        ruk_set_run_state(ctx, RUN_SHORT_OFF);
        pwr_cycle_comd_short();
      }
      // No next tick is asked for while the chip sleeps.
      dtt_set_expected_tick(0);
      g_pwr.off_time = g_pwr.on_time;
      g_pwr.on_time = 0;
    }
  }
  // In RUN_WAIT_WAKE each later step tries again to take an epoch and returns to RUN_RUNNING once
  // it has one.
  if (!dtt_take_epoch()) ruk_set_run_state(ctx, RUN_WAIT_WAKE);
}

// Call it after dtt_take_epoch, so that the emptied measurement block carries the new epoch's
// tick.
void zero_channels(ruk_engine_ctx* ctx) {
  ctx->meas_block->tick = ctx->tick->tick;
  std::memset(ctx->meas_block->status, 0, sizeof(ctx->meas_block->status));
  std::memset(ctx->meas_block->meas, 0, sizeof(ctx->meas_block->meas));
}

}  // namespace

pwr_cycle_record* pwr_cycle_rec() { return &g_pwr; }
void pwr_cycle_reset() { g_pwr = pwr_cycle_record{}; }

void ruk_set_run_state(ruk_engine_ctx* ctx, uint32_t state) {
  if (ctx->run_state != state)
    rir_log(DBG_FSM, DBG_IF1, "RunStat", "%u>%u", static_cast<unsigned>(ctx->run_state),
            static_cast<unsigned>(state));
  ctx->run_state = state;
}

void Core_Request_Reinit() {
  if (ruk_engine_ctx* c = Core_Get_Context()) ruk_set_run_state(c, RUN_PIPELINE_START);
}
void Core_Set_State_Halt() {
  if (ruk_engine_ctx* c = Core_Get_Context()) ruk_set_run_state(c, RUN_HALTED);
}
void Core_Clear_Cycle_Flag() { dtt_clear_cycle_flag(); }

void pwr_cycle_step(ruk_engine_ctx* ctx) {
  if (ctx == nullptr || dtt_cycle_flag() != 1) return;
  // Cleared before the halt test, so a halted engine also uses up the flag and no epoch is handled
  // twice.
  dtt_clear_cycle_flag();
  if (ctx->run_state == RUN_HALTED) return;
  // The setters without a context argument act on the current context.
  Core_Set_Context(ctx);
  g_pwr.previous_tick = g_pwr.current_tick;
  g_pwr.current_tick = dtt_epoch_tick();
  // The signed difference survives a wrap of the tick counter: from 0xFFFFFF00 to 0x100 gives 512
  // ms. A previous tick of 0 counts as no previous step.
  int32_t d = static_cast<int32_t>(g_pwr.current_tick - g_pwr.previous_tick);
  g_pwr.elapsed = g_pwr.previous_tick != 0 && d > 0 ? static_cast<uint32_t>(d) : 0;
  switch (ctx->run_state) {
    case RUN_LONG_OFF: off_step(ctx, RUN_SESSION_START); break;
    case RUN_SESSION_START:
      accumulate(ctx);
      if (dtt_take_epoch()) ruk_set_run_state(ctx, RUN_PIPELINE_START);
      break;
    case RUN_WAIT_WAKE:
      accumulate(ctx);
      if (dtt_take_epoch()) ruk_set_run_state(ctx, RUN_RUNNING);
      break;
    case RUN_RUNNING: running_step(ctx); break;
    case RUN_SHORT_OFF: off_step(ctx, RUN_WAKE_REINIT); break;
    case RUN_WAKE_REINIT:
      accumulate(ctx);
      if (dtt_take_epoch()) {
        zero_channels(ctx);
        ruk_set_run_state(ctx, RUN_REINIT);
      }
      break;
    // The other states do no power-cycle work, but their ticks were recorded above, so the next
    // elapsed time covers one step only.
    default: break;
  }
}

void ruk_pipeline_start(ruk_engine_ctx* ctx) {
  ruk_pipeline_records_init(ctx);
  ctx->meas_block->tick = ctx->tick->tick;
  navmsg_decoder_reset(ctx);
  // Fills the states here, before the measurement and filter steps below.
  sv_orbit_full_update(ctx);
  ruk_clear_aux_block(ctx);
  sbas_store_reset(ctx);
  nav_filter_init(ctx);
  acq_assist_state_reset(ctx);
  // The first epoch runs no orbit step and no post-fix step.
  ruk_step_data_decode(ctx);
  ruk_step_measurements(ctx);
  ctx->meas->new_set = 0;
  sbas_step(ctx);
  ruk_step_nav_filter(ctx);
  ctx->fix->epoch_done = 0;
  ruk_step_acq_assist(ctx);
}

// Unlike the pipeline start, this keeps the decoder and the SBAS store, clears only the listed
// status and filter fields, and runs the orbit step. The measurements come before the data decode
// here.
void ruk_pipeline_reinit(ruk_engine_ctx* ctx) {
  zero_channels(ctx);
  ruk_sbas_status* s = ctx->sbas_status;
  s->status = 0;
  s->geo_prn = 0;
  std::memset(s->geo_data, 0, sizeof(s->geo_data));
  ruk_nav_filter_state* f = ctx->filter;
  f->fix_count = 0;
  f->epochs_since_fix = 0;
  f->first_fix_tick = 0;
  f->time_set_tick = 0;
  f->start_tick = 0;
  f->started = 0;
  f->conv_flags[0] = f->conv_flags[1] = 0;
  std::memset(f->model_sv, 0, sizeof(f->model_sv));
  std::memset(f->sv_bytes_a, 0, sizeof(f->sv_bytes_a));
  std::memset(f->sv_bytes_b, 0, sizeof(f->sv_bytes_b));
  ruk_step_measurements(ctx);
  ruk_step_data_decode(ctx);
  ruk_step_sv_orbits(ctx);
  ctx->meas->new_set = 0;
  sbas_step(ctx);
  ruk_step_nav_filter(ctx);
  ctx->fix->epoch_done = 0;
  ruk_step_acq_assist(ctx);
}
