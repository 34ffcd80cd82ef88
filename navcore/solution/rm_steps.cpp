/*
 * Resets the state a session builds up and forwards the per-epoch and restart steps to the modules
 * that do the work.
 */
#include "solution/rm_steps.h"

#include <cstring>

#include "satdata/epoch_steps.h"
#include "satdata/meas/meas_process.h"
#include "satdata/orbit/orbit_step.h"
#include "solution/engine_ctx.h"
#include "solution/rm/pvt_ring.h"
#include "solution/solution_hooks.h"

// The context's filter, meas and sv_states must be set: the records behind them are zeroed in
// place. The orbit schedule is reached through its own accessor, so clearing the context's records
// alone would leave it.
void ruk_session_clear(ruk_engine_ctx* ctx) {
  std::memset(ctx->filter, 0, sizeof(*ctx->filter));
  std::memset(ctx->meas, 0, sizeof(*ctx->meas));
  meas_state_reset();
  std::memset(ctx->sv_states, 0, sizeof(*ctx->sv_states));
  std::memset(sv_orbit_schedule(), 0, sizeof(sv_orbit_sched));
}

void rm_epoch_clear() {}
void rm_dt_step() {}
// The receiver manager's per-epoch step: the position history.
void env_detect_step(ruk_engine_ctx* ctx) { pvt_ring_update(ctx, pvt_ring_record()); }

void rm_session_restart(ruk_engine_ctx* ctx) {
  Core_Session_Init(ctx);
  dtt_buffer_bind();
}
